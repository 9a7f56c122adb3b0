// The instruction combiner, IR files in, IR out: every function of a file
// goes through the combiner under the option settings of the file's
// "; run KEY=VALUE ..." lines (level, opt_size, const_fold, dce, gvn,
// strength_reduce; "; run level=1" when there is none), and the output
// shows each function's result and the rewritten module. A line
// "; literal NAME TEXT" makes TEXT (with \0 for a zero byte) the bytes of
// the read-only global NAME; "; writable NAME N" gives the writable global
// NAME N zero bytes; "; noalias FN N" marks parameter %N of @FN as one no
// other pointer of the function reaches.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/combine/combine.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

// The option block of one run line; an error text for an unknown key.
std::string parse_run(const std::string& line, OptFlags& o) {
  std::istringstream w(line);
  std::string word;
  while (w >> word) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) return "bad run item " + word;
    const std::string key = word.substr(0, eq);
    const auto value = static_cast<std::uint8_t>(std::stoi(word.substr(eq + 1)));
    if (key == "level") o.level = value;
    else if (key == "opt_size") o.opt_size = value;
    else if (key == "const_fold") o.const_fold = value;
    else if (key == "dce") o.dce = value;
    else if (key == "gvn") o.gvn = value;
    else if (key == "strength_reduce") o.strength_reduce = value;
    else return "unknown run key " + key;
  }
  return "";
}

std::string combine_case(const GoldenCase& c) {
  std::vector<std::string> runs;
  fold::ReadonlyInits ro;
  fold::WritableInits wr;
  std::vector<std::pair<std::string, ValId>> noalias;
  std::istringstream lines(c.input);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("; run ", 0) == 0) runs.push_back(line.substr(6));
    if (line.rfind("; literal ", 0) == 0) {
      std::istringstream w(line.substr(10));
      std::string name, text, bytes;
      w >> name >> text;
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (text.compare(k, 2, "\\0") == 0) {
          bytes += '\0';
          ++k;
        } else {
          bytes += text[k];
        }
      }
      ro[name] = bytes;
    }
    if (line.rfind("; writable ", 0) == 0) {
      std::istringstream w(line.substr(11));
      std::string name;
      std::size_t n = 0;
      w >> name >> n;
      wr[name] = std::vector<std::uint8_t>(n, 0);
    }
    if (line.rfind("; noalias ", 0) == 0) {
      std::istringstream w(line.substr(10));
      std::string fn;
      ValId v = 0;
      w >> fn >> v;
      noalias.emplace_back(fn, v);
    }
  }
  if (runs.empty()) runs.push_back("level=1");
  std::string out;
  for (const auto& run : runs) {
    OptFlags o;
    if (std::string e = parse_run(run, o); !e.empty()) return e + "\n";
    auto m = ir::parse_module(c.input);
    if (!m.ok()) return "parse error: " + m.error() + "\n";
    out += "; run " + run + "\n";
    const fold::GlobalRelocs relocs;
    const fold::NameSet none;
    for (auto& f : m->functions) {
      for (const auto& [fn, v] : noalias)
        if (fn == f.name) f.noalias_params.insert(v);
      const bool changed = fold::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{});
      out += fmt::format("; {}: {}\n", f.name, changed);
    }
    out += ir::dump_module(*m);
    for (const auto& f : m->functions)
      if (!f.blocks.empty())
        for (const auto& e : ir_verify::verify_ir(f)) out += fmt::format("; {}: {}\n", f.name, e);
  }
  return out;
}

KZ_GOLDEN_SUITE(OptCombine, KZ_TEST_DATA_DIR "/opt/combine", ".ir", combine_case);

// A chain of constant adds whose blocks are listed against the order in
// which they run: each round of the rule body settles one more link, so
// the round loop stops at its limit of 100 rounds with links left and
// still reports the change.
TEST(OptCombineRounds, StopAfterHundredRounds) {
  constexpr int kLinks = 150;
  std::string text = "fn @chain() -> i32 {\nbb0:\n  jmp bb" + std::to_string(kLinks) + "\n";
  for (int k = 1; k <= kLinks; ++k) {
    text += fmt::format("bb{}:\n", k);
    if (k == kLinks)
      text += fmt::format("  %{} = add.i32 1, 1\n", k);
    else
      text += fmt::format("  %{} = add.i32 %{}, 1\n", k, k + 1);
    if (k == 1)
      text += "  ret %1\n";
    else
      text += fmt::format("  jmp bb{}\n", k - 1);
  }
  text += "}\n";
  auto m = ir::parse_module(text);
  ASSERT_TRUE(m.ok()) << m.error();
  OptFlags o;
  o.level = 1;
  const fold::ReadonlyInits ro;
  const fold::WritableInits wr;
  const fold::GlobalRelocs relocs;
  const fold::NameSet none;
  IrFunction& f = m->functions.front();
  EXPECT_TRUE(fold::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{}));
  int adds = 0;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) adds += inst_as<inst::BinOp>(i) != nullptr;
  EXPECT_EQ(adds, kLinks - 100);
  // The next call finishes the chain and the one after it finds nothing.
  EXPECT_TRUE(fold::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{}));
  EXPECT_FALSE(fold::run_fold(f, o, ro, wr, relocs, none, none, none, CcAmbient{}));
  EXPECT_EQ(ir::terminator_text(f.blocks[1].term), "  ret 151");
}

}  // namespace
}  // namespace cc_core
