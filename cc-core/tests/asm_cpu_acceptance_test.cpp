// What the assembler accepts for each processor, against GNU as. Every
// instruction form of the assembler's form lists goes into one file (each
// list's labels renamed apart), which GNU as assembles once per processor
// with -m<cpu> and which da-zo assembles with the options -c gives a .s
// file for the same -m<cpu> (with -mhard-float from the 68020 on, as GNU as
// gives those processors a floating-point unit by default). A line is
// accepted when neither reports an error on it; the two must agree on every
// line except the documented differences below. The ColdFire list goes the
// same way, its family chosen by the processor directive.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/encoder.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/peer.hpp"

namespace {

using namespace cc_core;

const std::string kForms = KZ_TEST_DATA_DIR "/../../../asm-core/tests/data/encode/";
constexpr std::string_view kFormFiles[] = {"forms68000.s", "forms68010.s",    "forms68020.s",
                                           "forms68030.s", "forms68040fpu.s", "formsfpu.s"};

struct Processor {
  std::string_view name;  // as -m<name> spells it
  std::uint8_t cpu;       // the compiler's index
  FpuKind fpu;
};
constexpr Processor kProcessors[] = {{"68000", 0, FpuKind::None},
                                     {"68020", 1, FpuKind::M68881},
                                     {"68030", 2, FpuKind::M68881},
                                     {"68040", 3, FpuKind::M68040},
                                     {"68060", 4, FpuKind::M68060}};

// Where da-zo and GNU as part on purpose: the processors (by -m name, "*"
// for all), the start of the line's form and why.
struct Difference {
  std::string_view processors;
  std::string_view form;
  std::string_view reason;
};
constexpr Difference kDifferences[] = {
    // GNU as assumes a 68851 beside a 68020; da-zo takes the MMU
    // instructions only where the processor has them.
    {"68020", "pmove", "68851 MMU assumed by GNU as"},
    {"68020", "pload", "68851 MMU assumed by GNU as"},
    {"68020", "ptest", "68851 MMU assumed by GNU as"},
    {"68020", "pflush", "68851 MMU assumed by GNU as"},
    // The 68060 has no MOVEP in hardware (its support package emulates
    // it); GNU as still writes it.
    {"68060", "movep", "MOVEP traps on the 68060"},
};

bool documented(std::string_view processor, std::string_view form) {
  for (const auto& d : kDifferences)
    if ((d.processors == "*" || d.processors.find(processor) != std::string_view::npos) &&
        form.substr(0, d.form.size()) == d.form)
      return true;
  return false;
}

struct Corpus {
  std::string ours, gnu;
  std::vector<std::string> forms;  // per line of the texts, "" for labels
};

// The lists in one text. A ";; gnu: ..." tail gives GNU's spelling; lines
// GNU can only write as data are left out, as are ";; skip" lines.
Corpus read_corpus(std::span<const std::string_view> files) {
  Corpus c;
  const std::regex float_imm(R"(#(-?)(\d+)(?=[.e]))");
  for (std::size_t f = 0; f < files.size(); ++f) {
    std::ifstream in(kForms + std::string(files[f]));
    EXPECT_TRUE(in) << files[f];
    std::vector<std::string> lines, labels;
    for (std::string s; std::getline(in, s);) lines.push_back(s);
    for (const auto& s : lines)
      if (!s.empty() && s.back() == ':' && s.find(' ') == std::string::npos)
        labels.push_back(s.substr(0, s.size() - 1));
    std::string alternatives;
    for (const auto& l : labels) alternatives += (alternatives.empty() ? "" : "|") + l;
    const std::regex label_use("\\b(" + alternatives + ")\\b");
    const std::string suffix = fmt::format("$1_{}", f);
    auto rename = [&](const std::string& text) {
      return labels.empty() ? text : std::regex_replace(text, label_use, suffix);
    };
    for (std::string s : lines) {
      if (s.empty() || s.rfind("//", 0) == 0) continue;
      std::string tail;
      if (auto mark = s.find(";;"); mark != std::string::npos) {
        tail = s.substr(mark + 2);
        s = s.substr(0, mark);
        tail.erase(0, tail.find_first_not_of(' '));
      }
      while (!s.empty() && s.back() == ' ') s.pop_back();
      if (tail.rfind("skip:", 0) == 0) continue;
      std::string gnu = std::regex_replace(s, float_imm, "#$010r$2");
      if (tail.rfind("gnu:", 0) == 0) {
        gnu = tail.substr(tail.find_first_not_of(' ', 4));
        if (gnu.find(".dc") != std::string::npos || gnu.find(".word") != std::string::npos)
          continue;
      }
      const bool label = !s.empty() && s.back() == ':';
      c.ours += (label ? "" : "\t") + rename(s) + "\n";
      c.gnu += (label ? "" : "\t") + rename(gnu) + "\n";
      c.forms.push_back(label ? std::string() : s);
    }
  }
  return c;
}

// `cpu` as GNU as takes it after -m: "68020", "cpu=5475".
std::set<std::uint32_t> gnu_refusals(const test_support::TempDir& dir, std::string_view cpu) {
  const auto run = test_support::run_peer(
      fmt::format("m68k-linux-gnu-as --register-prefix-optional -m{} -o {} {}", cpu,
                  dir.file("f.o").string(), dir.file("f.s").string()),
      test_support::PeerOutput::WithErrors);
  std::set<std::uint32_t> lines;
  const std::regex error_line(R"(^[^:\n]*f\.s:(\d+): Error:)");
  std::istringstream out(run.output);
  for (std::string l; std::getline(out, l);) {
    std::smatch m;
    if (std::regex_search(l, m, error_line)) lines.insert(std::stoul(m[1].str()));
  }
  return lines;
}

// The lines da-zo refuses, with the first message of each; `first` lines
// of the text come before the corpus (a processor directive).
// `coldfire` selects a ColdFire core by its switches (div, MAC, EMAC, USP,
// FPU, ISA level) instead of the compiler's processor.
std::map<std::uint32_t, std::string> own_refusals(
    const std::string& text, const Processor& p, std::uint32_t first = 0,
    std::optional<std::array<std::uint8_t, 6>> coldfire = std::nullopt) {
  lib::install_assembler();
  CompileOptions options;
  options.cpu = p.cpu;
  options.fpu = p.fpu;
  asm_core::AsmOptions a = lib::asm_options_from_compile_options(options);
  if (coldfire) {
    a.cpu = 6;
    a.coldfire_core = *coldfire;
  }
  a.dialect = asm_core::Dialect::Gas;
  a.switch_mask = asm_core::switch_bit::kGnuAsMask;
  a.policy[static_cast<std::size_t>(asm_core::DiagnosticCategory::ImplicitExtern)] = 0;
  fs::MemFs mem(fs::Flavor::posix());
  auto r = asm_core::lib::assemble_source(text, "f.s", a, mem);
  std::map<std::uint32_t, std::string> lines;
  for (const auto& d : r.ok() ? r.value().diagnostics : r.error())
    if (d.is_error() && d.line > first) lines.emplace(d.line - first, d.message);
  return lines;
}

// Compares the two verdicts on every form of the corpus, failing on each
// line where they part and `on_purpose` does not excuse the form; gives
// the number of forms compared.
template <typename Excused>
std::size_t compare_verdicts(const Corpus& c, const std::set<std::uint32_t>& gnu,
                             const std::map<std::uint32_t, std::string>& own,
                             std::string_view cpu, Excused on_purpose) {
  std::size_t compared = 0;
  for (std::uint32_t line = 1; line <= c.forms.size(); ++line) {
    const std::string& form = c.forms[line - 1];
    if (form.empty()) continue;
    ++compared;
    const bool gnu_ok = !gnu.contains(line);
    const auto it = own.find(line);
    const bool own_ok = it == own.end();
    if (gnu_ok == own_ok || on_purpose(form)) continue;
    ADD_FAILURE() << "-m" << cpu << ": " << form << ": GNU as " << (gnu_ok ? "accepts" : "refuses")
                  << ", da-zo " << (own_ok ? "accepts" : "refuses: " + it->second);
  }
  return compared;
}

TEST(AsmCpuAcceptance, EachProcessorAcceptsWhatGnuAsAccepts) {
  if (!test_support::have_tool("m68k-linux-gnu-as")) GTEST_SKIP() << "no m68k-linux-gnu-as";
  const Corpus c = read_corpus(kFormFiles);
  const test_support::TempDir dir("kz_cpu_accept");
  dir.write("f.s", c.gnu);
  for (const Processor& p : kProcessors) {
    const auto gnu = gnu_refusals(dir, p.name);
    const auto own = own_refusals(c.ours, p);
    ASSERT_LT(gnu.size(), c.forms.size()) << "GNU as refused everything for " << p.name;
    const std::size_t compared = compare_verdicts(
        c, gnu, own, p.name, [&](std::string_view form) { return documented(p.name, form); });
    EXPECT_GT(compared, 2000u);
  }
}

// The ColdFire families come through the dialects' processor directive,
// which names no ISA_C core: `.cpu CF548X` gives the V4e (ISA_B, EMAC,
// FPU) of GNU as's -mcpu=5475, over the ColdFire form lists, the ISA_C
// instructions among them refused with their level's message as GNU as
// refuses them for that core. The ISA_C level itself, which the
// assembler's options select, accepts what -mcpu=54455 accepts.
TEST(AsmCpuAcceptance, ColdFireByItsProcessorDirective) {
  if (!test_support::have_tool("m68k-linux-gnu-as")) GTEST_SKIP() << "no m68k-linux-gnu-as";
  constexpr std::string_view kFiles[] = {"formscf5475.s", "formscf54455.s"};
  // The MAC unit's MSAC without an accumulator operand: GNU as gives these
  // cores only EMAC's form, da-zo takes both.
  constexpr std::string_view kMacForms[] = {"msac.l d0,d1", "msac.w d2u,d3l",
                                            "msac.l d0,d1,(a0)+,d2", "msac.w d0u,d1l,(a0)+,d2"};
  struct Core {
    std::string_view gnu;        // after -m
    std::string_view directive;  // before the corpus
    std::optional<std::array<std::uint8_t, 6>> switches;  // else the directive's
    std::vector<std::string_view> differences;            // form starts da-zo takes on purpose
  };
  // The 54455: ISA_C with the divide unit, EMAC and USP, no FPU. da-zo's
  // ISA levels do not take the 32-bit branch displacement away from
  // ISA_C, which GNU as gives ISA_B alone.
  const Core cores[] = {{"cpu=5475", "\t.cpu CF548X\n", std::nullopt, {}},
                        {"cpu=54455", "", std::array<std::uint8_t, 6>{1, 0, 1, 1, 0, 3}, {"bra.l"}}};
  const Corpus c = read_corpus(kFiles);
  const test_support::TempDir dir("kz_cpu_accept_cf");
  dir.write("f.s", c.gnu);
  for (const Core& core : cores) {
    const auto gnu = gnu_refusals(dir, core.gnu);
    const auto own = own_refusals(std::string(core.directive) + c.ours,
                                  Processor{core.gnu, 0, FpuKind::None},
                                  core.directive.empty() ? 0 : 1, core.switches);
    const std::size_t compared =
        compare_verdicts(c, gnu, own, core.gnu, [&](std::string_view form) {
          const auto starts = [&](std::string_view d) { return form.rfind(d, 0) == 0; };
          return std::find(std::begin(kMacForms), std::end(kMacForms), form) !=
                     std::end(kMacForms) ||
                 std::any_of(core.differences.begin(), core.differences.end(), starts);
        });
    const auto isa_c = std::count_if(own.begin(), own.end(), [](const auto& r) {
      return r.second.find("requires ColdFire ISA_c or later") != std::string::npos;
    });
    EXPECT_GT(compared, 180u);
    // BITREV and STLDSR are ISA_C's own.
    if (!core.switches) {
      EXPECT_GE(isa_c, 10) << core.gnu;
    }
  }
}

}  // namespace
