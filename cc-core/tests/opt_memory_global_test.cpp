// The global-value memory steps, IR files in, IR out: read-only load
// reuse, memory-value folding, memory values of counted loops, invariant
// globals and global promotion, with the terminator rewrite they share.
//
// Module cases carry what the IR text does not hold as header lines:
// "; global @NAME SIZE [bytes HEX] [exported] [volatile] [read_only]
// [weak] [reloc TARGET]" for a global definition, "; effects NAME
// [reads A,B] [writes C] [other]" for one entry of the call-effects
// summary every function gets, "; reentrant NAME..." for the functions
// that may be entered again while they run (without the line: none),
// "; returns_twice NAME" for a function that returns twice, "; whole_program" for the invariant-global step's whole-program mode,
// "; options gvn=N gvn_load=N level=N" and "; limit N" for the load reuse,
// and "; loop FN header=H trip=N blocks=A,B" for a counted-loop record
// handed to the counted-loop step in place of its own analysis.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "ir_fixture_modules.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/dce/dce.hpp"
#include "opt/global_promote/global_promote.hpp"
#include "opt/invariant_global/invariant_global.hpp"
#include "opt/memfold/memfold.hpp"
#include "opt/readonly_loads/readonly_loads.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string part; std::getline(s, part, sep);)
    if (!part.empty()) out.push_back(part);
  return out;
}

std::vector<std::uint8_t> hex_bytes(const std::string& hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t k = 0; k + 1 < hex.size(); k += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(k, 2), nullptr, 16)));
  return out;
}

struct Header {
  HashSet<std::string> reentrant;
  bool whole_program = false;
  OptFlags flags;
  std::size_t limit = 4096;
  HashMap<std::string, std::vector<scev_final_value::LoopEvolution>> loops;
  bool loops_given = false;
};

// Applies the header lines to the module; an error text for a line it
// cannot apply.
std::string read_header(IrModule& m, const std::string& text, Header& h) {
  h.flags.level = 2;
  HashMap<std::string, CallEffects> effects;
  bool any_effects = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key;
    w >> semi >> key;
    if (semi != ";") continue;
    std::vector<std::string> words;
    for (std::string x; w >> x;) words.push_back(x);
    if (key == "global") {
      if (words.size() < 2 || words[0].size() < 2) return "bad global line\n";
      IrGlobal g;
      g.name = words[0].substr(1);
      g.size = static_cast<std::uint32_t>(std::stoul(words[1]));
      for (std::size_t k = 2; k < words.size(); ++k) {
        if (words[k] == "bytes" && k + 1 < words.size()) g.init = hex_bytes(words[++k]);
        else if (words[k] == "reloc" && k + 1 < words.size()) g.relocs.push_back({0, words[++k]});
        else if (words[k] == "exported") g.external = true;
        else if (words[k] == "volatile") g.is_volatile = true;
        else if (words[k] == "read_only") g.read_only = true;
        else if (words[k] == "weak") g.weak = true;
        else return "bad global word " + words[k] + "\n";
      }
      m.globals.push_back(std::move(g));
    } else if (key == "effects") {
      if (words.empty()) return "bad effects line\n";
      CallEffects e;
      for (std::size_t k = 1; k < words.size(); ++k) {
        if (words[k] == "reads" && k + 1 < words.size()) e.reads = split(words[++k], ',');
        else if (words[k] == "writes" && k + 1 < words.size()) e.writes = split(words[++k], ',');
        else if (words[k] == "other") e.other_effects = true;
        else return "bad effects word " + words[k] + "\n";
      }
      effects[words[0]] = std::move(e);
      any_effects = true;
    } else if (key == "reentrant") {
      for (const auto& n : words) h.reentrant.insert(n);
    } else if (key == "returns_twice") {
      for (auto& f : m.functions)
        if (!words.empty() && f.name == words[0]) f.returns_twice = true;
    } else if (key == "whole_program") {
      h.whole_program = true;
    } else if (key == "options") {
      for (const auto& x : words) {
        const auto eq = x.find('=');
        if (eq == std::string::npos) return "bad flag " + x + "\n";
        const auto v = static_cast<std::uint8_t>(std::stoul(x.substr(eq + 1)));
        const std::string k = x.substr(0, eq);
        if (k == "gvn") h.flags.gvn = v;
        else if (k == "gvn_load") h.flags.gvn_load = v;
        else if (k == "level") h.flags.level = v;
        else return "bad flag " + x + "\n";
      }
    } else if (key == "limit") {
      if (words.empty()) return "bad limit line\n";
      h.limit = std::stoul(words[0]);
    } else if (key == "loop") {
      if (words.empty()) return "bad loop line\n";
      scev_final_value::LoopEvolution l;
      for (std::size_t k = 1; k < words.size(); ++k) {
        const auto eq = words[k].find('=');
        if (eq == std::string::npos) return "bad loop word " + words[k] + "\n";
        const std::string name = words[k].substr(0, eq), value = words[k].substr(eq + 1);
        if (name == "header") l.header = static_cast<BlockId>(std::stoul(value));
        else if (name == "trip") l.trip_count = IrOperand::c(std::stoll(value));
        else if (name == "blocks")
          for (const auto& b : split(value, ',')) l.blocks.insert(static_cast<BlockId>(std::stoul(b)));
        else return "bad loop word " + words[k] + "\n";
      }
      h.loops[words[0]].push_back(std::move(l));
      h.loops_given = true;
    }
  }
  if (any_effects) {
    auto table = std::make_shared<HashMap<std::string, CallEffects>>(std::move(effects));
    for (auto& f : m.functions) f.module_facts.share(table);
  }
  return "";
}

template <class Fn>
std::string with_module(const GoldenCase& c, Fn fn) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  Header h;
  if (std::string e = read_header(*m, c.input, h); !e.empty()) return e;
  std::string head = fn(*m, h);
  return head + ir::dump_module(*m) + verify_module_text(*m);
}

std::string readonly_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m, const Header& h) {
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    std::string out;
    for (auto& f : m.functions)
      out += fmt::format("; {}: {}\n", f.name,
                         readonly_loads::reuse_readonly_loads(f, h.flags, names, h.limit));
    return out;
  });
}

std::string memfold_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m, const Header&) {
    return fmt::format("; fold_memory_values: {}\n", memfold::fold_memory_values(m));
  });
}

std::string memory_value_scev_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m, const Header& h) {
    memfold::CountedLoops loops = [&](const IrFunction& f) {
      if (!h.loops_given) return scev_final_value::find_counted_loops(f);
      auto it = h.loops.find(f.name);
      return it == h.loops.end() ? std::vector<scev_final_value::LoopEvolution>{} : it->second;
    };
    return fmt::format("; memory_value_scev: {}\n", memfold::memory_value_scev(m, h.reentrant, loops));
  });
}

std::string invariant_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m, const Header& h) {
    const auto mode = h.whole_program ? invariant_global::Mode::WholeProgram : invariant_global::Mode::Unit;
    return fmt::format("; run_invariant_global: {}\n",
                       invariant_global::run_invariant_global(m, mode, h.reentrant));
  });
}

std::string promote_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m, const Header&) {
    const GlobalNameSets names = pipeline::collect_global_name_sets(m, 4096);
    std::string out;
    for (auto& f : m.functions)
      out += fmt::format("; {}: {}\n", f.name, global_promote::promote_globals(f, names.named_globals));
    return out;
  });
}

// The re-entered functions are the inliner's closure: a function on a
// cycle of calls and its caller are in it, a leaf called once is not.
TEST(OptMemoryGlobal, ReenteredFunctionsAreTheCallClosure) {
  auto m = ir::parse_module(
      "fn @fill(i32 %1) -> void {\nbb0:\n  call.fc.void @fill(%1)\n  ret void\n}\n\n"
      "fn @top() -> void {\nbb0:\n  call.fc.void @fill(1)\n  call.fc.void @leaf()\n  ret void\n}\n\n"
      "fn @leaf() -> void {\nbb0:\n  ret void\n}\n");
  ASSERT_TRUE(m.ok()) << m.error();
  const auto set = invariant_global::reentrant_functions(*m);
  EXPECT_TRUE(set.contains("fill"));
  EXPECT_TRUE(set.contains("top"));
  EXPECT_FALSE(set.contains("leaf"));
}

// The terminator rewrite: the returned value, the condition and the
// selector go through the constants and then the replacement chain; a
// jump and a return without value stay.
TEST(OptMemoryGlobal, TerminatorOperandsFollowTheTables) {
  const HashMap<ValId, std::int64_t> consts{{3, 42}};
  const HashMap<ValId, IrOperand> values{{1, IrOperand::v(2)}, {2, IrOperand::v(3)}, {5, IrOperand::v(6)}};
  IrTerminator ret = term::Ret{IrOperand::v(1)};
  IrTerminator br = term::Br{IrOperand::v(5), 1, 2};
  IrTerminator sw = term::Switch{IrOperand::v(7), 0, {{1, 1}}};
  IrTerminator none = term::Ret{};
  IrTerminator jmp = term::Jmp{4};
  for (auto* t : {&ret, &br, &sw, &none, &jmp}) dce::rewrite_terminator_operands(*t, consts, values);
  EXPECT_EQ(std::get<term::Ret>(ret).value, IrOperand::c(42));
  EXPECT_EQ(std::get<term::Br>(br).cond, IrOperand::v(6));
  EXPECT_EQ(std::get<term::Switch>(sw).val, IrOperand::v(7));
  EXPECT_FALSE(std::get<term::Ret>(none).value.has_value());
  EXPECT_EQ(std::get<term::Jmp>(jmp).target, 4u);
}

KZ_GOLDEN_SUITE(OptReadonlyLoads, KZ_TEST_DATA_DIR "/opt/readonly_loads", ".ir", readonly_case);
KZ_GOLDEN_SUITE(OptMemfold, KZ_TEST_DATA_DIR "/opt/memfold", ".ir", memfold_case);
KZ_GOLDEN_SUITE(OptMemoryValueScev, KZ_TEST_DATA_DIR "/opt/memory_value_scev", ".ir",
                memory_value_scev_case);
KZ_GOLDEN_SUITE(OptInvariantGlobal, KZ_TEST_DATA_DIR "/opt/invariant_global", ".ir", invariant_case);
KZ_GOLDEN_SUITE(OptGlobalPromote, KZ_TEST_DATA_DIR "/opt/global_promote", ".ir", promote_case);

}  // namespace
}  // namespace cc_core
