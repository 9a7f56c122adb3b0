// Control-flow simplifications, IR files in, IR out: each file names the
// pass it runs with a "; step NAME" line; the output gives each function's
// result (or the module's), the IR after the pass and whatever the
// verifier finds in it. "; weak NAME", "; returns_twice NAME",
// "; noinline NAME" and "; conv NAME interrupt|stdargs" lines set those
// properties of a function before the pass runs; "; declared_returns_twice
// NAME" enters a routine into the module's set of those that return twice.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "cc-core/fold.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"
#include "opt/switch_affine/switch_affine.hpp"
#include "opt/tco/tco.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

struct Directives {
  std::string step;
  std::vector<std::pair<std::string, std::string>> flags;  // (flag, function)
  std::vector<std::pair<std::string, IrCallConv>> convs;
  std::vector<std::string> returns_twice_routines;
};

Directives directives_of(const std::string& text) {
  Directives d;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string semi, key, name, arg;
    w >> semi >> key >> name >> arg;
    if (semi != ";") continue;
    if (key == "step") d.step = name;
    if (key == "weak" || key == "returns_twice" || key == "noinline")
      d.flags.emplace_back(key, name);
    if (key == "declared_returns_twice") d.returns_twice_routines.push_back(name);
    if (key == "conv")
      d.convs.emplace_back(name, arg == "interrupt" ? IrCallConv::Interrupt : IrCallConv::Stdargs);
  }
  return d;
}

using FunctionPass = std::function<bool(IrFunction&)>;

const std::map<std::string, FunctionPass>& function_passes() {
  static const std::map<std::string, FunctionPass> passes = {
      {"run_switch_affine", switch_affine::run_switch_affine},
      {"merge_boolean_branches",
       [](IrFunction& f) { return simplify_cfg::merge_boolean_branches(f); }},
      // What follows a merge in a function compiled for size.
      {"merge_boolean_branches_for_size",
       [](IrFunction& f) {
         OptFlags size;
         size.level = 2;
         size.opt_size = 1;
         const bool merged = simplify_cfg::merge_boolean_branches(f);
         return simplify_cfg::fold_merged_range_tests(f, size) && merged;
       }},
      {"collapse_phi_forwarders",
       [](IrFunction& f) { return simplify_cfg::collapse_phi_forwarders(f); }},
      {"symmetric_range_clamps", simplify_cfg::symmetric_range_clamps},
      // The second run's answer: a rewritten clamp no longer qualifies.
      {"symmetric_range_clamps_twice",
       [](IrFunction& f) {
         simplify_cfg::symmetric_range_clamps(f);
         return simplify_cfg::symmetric_range_clamps(f);
       }},
      {"coalesce_div_rem_pairs", simplify_cfg::coalesce_div_rem_pairs},
      {"coalesce_dead_init",
       [](IrFunction& f) { return simplify_cfg::coalesce_dead_init(f, true); }},
      {"coalesce_dead_init_without_facts",
       [](IrFunction& f) { return simplify_cfg::coalesce_dead_init(f, false); }},
      {"split_loop_u32_divmod_u16", simplify_cfg::split_loop_u32_divmod_u16},
      {"self_tco", [](IrFunction& f) { return tco::self_tco(f); }},
      // The second run's answer: the first leaves no sites behind.
      {"self_tco_twice",
       [](IrFunction& f) {
         tco::self_tco(f);
         return tco::self_tco(f);
       }},
  };
  return passes;
}

std::string cfg_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  const Directives d = directives_of(c.input);
  for (const auto& [flag, name] : d.flags)
    for (auto& f : m->functions)
      if (f.name == name)
        (flag == "weak" ? f.weak : flag == "noinline" ? f.noinline : f.returns_twice) = true;
  for (const auto& [name, conv] : d.convs)
    for (auto& f : m->functions)
      if (f.name == name) f.conv = conv;
  for (const auto& name : d.returns_twice_routines) m->returns_twice_functions.insert(name);
  std::string head = "; " + d.step + "\n", tail;
  if (d.step == "mutual_tco") {
    head += fmt::format("; module: {}\n", tco::mutual_tco(*m));
  } else if (d.step == "tco_pipeline") {
    const bool mutual = tco::mutual_tco(*m);
    head += fmt::format("; module: {} {}\n", mutual, tco::self_tco(*m));
  } else {
    auto it = function_passes().find(d.step);
    if (it == function_passes().end()) return "unknown step " + d.step + "\n";
    for (auto& f : m->functions) head += fmt::format("; {}: {}\n", f.name, it->second(f));
  }
  for (const auto& f : m->functions)
    if (!f.blocks.empty())
      for (const auto& e : ir_verify::verify_ir(f)) tail += fmt::format("; {}: {}\n", f.name, e);
  return head + ir::dump_module(*m) + tail;
}

KZ_GOLDEN_SUITE(OptSwitchAffine, KZ_TEST_DATA_DIR "/opt/switch_affine", ".ir", cfg_case);
KZ_GOLDEN_SUITE(OptBooleanMerge, KZ_TEST_DATA_DIR "/opt/boolean_merge", ".ir", cfg_case);
KZ_GOLDEN_SUITE(OptPhiForwarders, KZ_TEST_DATA_DIR "/opt/phi_forwarders", ".ir", cfg_case);
KZ_GOLDEN_SUITE(OptCoalesce, KZ_TEST_DATA_DIR "/opt/coalesce", ".ir", cfg_case);
KZ_GOLDEN_SUITE(OptRangeClamps, KZ_TEST_DATA_DIR "/opt/range_clamps", ".ir", cfg_case);
KZ_GOLDEN_SUITE(OptDivmodSplit, KZ_TEST_DATA_DIR "/opt/divmod_split", ".ir", cfg_case);
KZ_GOLDEN_SUITE(OptTco, KZ_TEST_DATA_DIR "/opt/tco", ".ir", cfg_case);

// The coalescing passes merge in one scan what repeated single merges
// (each the first candidate in block order) merge, in every mode.
TEST(SimplifyCfgCoalesce, ScanMatchesRepeatedSingleMerges) {
  for (const char* file : {"div_rem", "dead_init", "without_facts"}) {
    const std::string path = std::string(KZ_TEST_DATA_DIR) + "/opt/coalesce/" + file + ".ir";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    auto m = ir::parse_module(text.str());
    ASSERT_TRUE(m.ok()) << m.error();
    for (const auto& f : m->functions) {
      for (int mode = 0; mode < 3; ++mode) {
        IrFunction fast = ir::clone_function(f), slow = ir::clone_function(f);
        bool a = false, b = false;
        if (mode == 0) {
          a = simplify_cfg::coalesce_div_rem_pairs(fast);
          while (simplify_cfg::coalesce_blocks(slow)) b = true;
        } else {
          a = simplify_cfg::coalesce_dead_init(fast, mode == 1);
          simplify_cfg::DeadInitContext ctx;
          if (mode == 1) ctx = simplify_cfg::build_dead_init_facts(slow);
          while (simplify_cfg::coalesce_blocks(slow, ctx)) b = true;
        }
        if (b) fold::renumber_blocks(slow);
        EXPECT_EQ(a, b) << file << " " << f.name << " mode " << mode;
        EXPECT_EQ(ir::dump_function(fast), ir::dump_function(slow))
            << file << " " << f.name << " mode " << mode;
      }
    }
  }
}

// The boolean merge and the forwarder collapse give in one run what single
// steps, each taking the first candidate in block order, give.
TEST(SimplifyCfgWorklists, OneRunMatchesSingleSteps) {
  struct Case {
    const char* file;
    bool (*run)(IrFunction&);
    bool (*single)(IrFunction&);
  };
  const Case cases[] = {
      {"boolean_merge/shapes", simplify_cfg::merge_boolean_branches,
       [](IrFunction& f) { return simplify_cfg::merge_boolean_branches(f, 1); }},
      {"boolean_merge/chains", simplify_cfg::merge_boolean_branches,
       [](IrFunction& f) { return simplify_cfg::merge_boolean_branches(f, 1); }},
      {"phi_forwarders/shapes", simplify_cfg::collapse_phi_forwarders,
       [](IrFunction& f) { return simplify_cfg::collapse_phi_forwarders(f, 1); }},
      {"phi_forwarders/chains", simplify_cfg::collapse_phi_forwarders,
       [](IrFunction& f) { return simplify_cfg::collapse_phi_forwarders(f, 1); }},
      {"generated", simplify_cfg::merge_boolean_branches,
       [](IrFunction& f) { return simplify_cfg::merge_boolean_branches(f, 1); }},
      {"generated", simplify_cfg::collapse_phi_forwarders,
       [](IrFunction& f) { return simplify_cfg::collapse_phi_forwarders(f, 1); }},
  };
  // Forty links of alternating range tests and forwarder diamonds, whose
  // merges and collapses follow one another down the chain.
  std::string generated = "fn @links(i32 %1, i32 %2) -> i32 {\nbb0:\n  jmp bb1\n";
  ValId v = 10;
  BlockId at = 1;
  for (int k = 0; k < 40; ++k, at += 4, v += 3) {
    const BlockId next = at + 4;
    if (k % 2 == 0) {
      generated += fmt::format(
          "bb{0}:\n  %{3} = clt.i32 %1, {4}\n  br %{3}, bb{2}, bb{1}\n"
          "bb{1}:\n  %{5} = cgt.i32 %1, {6}\n  br %{5}, bb{2}, bb{7}\n"
          "bb{2}:\n  jmp bb{7}\nbb{8}:\n  jmp bb{7}\n",
          at, at + 1, at + 2, v, k, v + 1, k + 10, next, at + 3);
    } else {
      generated += fmt::format(
          "bb{0}:\n  br %2, bb{1}, bb{2}\nbb{1}:\n  jmp bb{3}\nbb{2}:\n  jmp bb{3}\n"
          "bb{3}:\n  %{4} = phi.i32 [{5}, bb{1}], [{6}, bb{2}]\n  jmp bb{7}\n",
          at, at + 1, at + 2, at + 3, v, k, k + 1, next);
    }
  }
  generated += fmt::format("bb{}:\n  ret %1\n}}\n", at);
  for (const Case& c : cases) {
    std::stringstream text;
    if (std::string(c.file) == "generated") {
      text << generated;
    } else {
      std::ifstream in(std::string(KZ_TEST_DATA_DIR) + "/opt/" + c.file + ".ir");
      text << in.rdbuf();
    }
    auto m = ir::parse_module(text.str());
    ASSERT_TRUE(m.ok()) << c.file << ": " << m.error();
    for (const auto& f : m->functions) {
      IrFunction once = ir::clone_function(f), steps = ir::clone_function(f);
      const bool a = c.run(once);
      bool b = false;
      while (c.single(steps)) b = true;
      EXPECT_EQ(a, b) << c.file << " " << f.name;
      if (std::string(c.file) == "generated") EXPECT_TRUE(a);
      EXPECT_EQ(ir::dump_function(once), ir::dump_function(steps)) << c.file << " " << f.name;
    }
  }
}

}  // namespace
}  // namespace cc_core
