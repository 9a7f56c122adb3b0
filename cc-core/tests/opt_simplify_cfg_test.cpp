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
#include <random>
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

// A function of clamps in random shapes: each reached from the entry's
// switch or only from the join of another, some joins shared by two
// clamps (one phi may serve both), the first test's arm sometimes leading
// elsewhere, the in-range value of a second phi drawn from constants,
// parameters, values of A, of B, of E2 and of other joins, and the blocks
// after the entry in random order.
std::string random_clamps(std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](std::uint32_t n) { return static_cast<int>(rng() % n); };
  const int units = 2 + pick(7);
  struct Unit {
    int k = 0, k2 = 0;
    bool first_shape = false, t1_is_j = false, t1_away = false, b_extra = false;
    bool reached_from_switch = true;
    int join = 0;          // the unit whose join block this one uses
    std::string x, zero;   // the clamped value; the second phi's in-range value
    std::string ty = "i32";
    bool shares_phi = false;  // joins an earlier unit's phi instead of its own
  };
  std::vector<Unit> u(units);
  auto blk = [](int unit, int role) { return 1 + unit * 6 + role; };  // A T1 B T2 E2 J
  auto val = [](int unit, int role) { return 100 + unit * 10 + role; };
  // roles: 0 c1, 1 c2, 2 m, 3 r, 4 o, 5 w (in A), 6 b (in B), 7 e2 phi
  std::vector<int> jump_to(units, -1);  // the A a join jumps to, or -1 for ret
  for (int i = 0; i < units; ++i) {
    Unit& n = u[i];
    const int ks[] = {1, 7, 100};
    n.k = ks[pick(3)];
    n.k2 = pick(8) == 0 ? -n.k + 1 : -n.k;
    n.first_shape = pick(2) == 0;
    n.t1_is_j = !n.first_shape && pick(4) == 0;
    n.t1_away = n.first_shape && pick(5) == 0;
    n.b_extra = pick(4) == 0;
    if (pick(10) == 0) n.ty = "i16";
    n.join = i;
    if (i > 0 && pick(3) == 0) {
      n.join = pick(static_cast<std::uint32_t>(i));
      while (u[n.join].join != n.join) n.join = u[n.join].join;
    }
    const int xs = pick(4);
    n.x = xs == 0 ? "%1" : xs == 1 ? fmt::format("%{}", val(i, 5)) : "%1";
    if (xs == 2 && i > 0) {
      const int from = pick(static_cast<std::uint32_t>(i));
      n.x = fmt::format("%{}", val(u[from].join == from ? from : u[from].join, 3));
      if (u[from].join != from) n.x = "%1";
    }
    if (n.join != i && u[n.join].x == n.x && u[n.join].k == n.k && u[n.join].k2 == n.k2 &&
        u[n.join].ty == n.ty && u[n.join].first_shape == n.first_shape && pick(2) == 0)
      n.shares_phi = true;
    const int zs = pick(7);
    const std::string zeros[] = {"3", "%2", fmt::format("%{}", val(i, 5)),
                                 fmt::format("%{}", val(i, 6)), fmt::format("%{}", val(i, 7)),
                                 fmt::format("%{}", val(pick(static_cast<std::uint32_t>(units)), 3)),
                                 "%1"};
    n.zero = zeros[zs];
    if (zs == 4 && !n.first_shape) n.zero = "%2";
    if (zs == 3 && !n.b_extra) n.zero = "3";
  }
  // Joins of units that own them either return or jump to another A.
  for (int i = 0; i < units; ++i)
    if (u[i].join == i && pick(2) == 0) {
      jump_to[i] = pick(static_cast<std::uint32_t>(units));
      if (jump_to[i] > i && pick(2) == 0) u[jump_to[i]].reached_from_switch = false;
    }
  std::map<int, std::string> body;  // block id -> text
  std::string arms;
  for (int i = 0; i < units; ++i)
    if (u[i].reached_from_switch) arms += fmt::format("{}{}: bb{}", arms.empty() ? "" : ", ", i, blk(i, 0));
  body[0] = fmt::format("bb0:\n  switch %2, bb{} [{}]\n", blk(0, 0), arms);
  // What each join receives: (value of the unit's phi r or o, operand, block).
  std::map<int, std::vector<std::tuple<int, std::string, int>>> entries;
  for (int i = 0; i < units; ++i) {
    const Unit& n = u[i];
    const int a = blk(i, 0), t1 = n.t1_is_j ? blk(n.join, 5) : blk(i, 1), b = blk(i, 2);
    const int t2 = blk(i, 3), e2 = blk(i, 4), j = blk(n.join, 5);
    const int r = n.shares_phi ? val(n.join, 3) : val(i, 3), o = val(i, 4);
    std::string text = fmt::format("bb{}:\n", a);
    text += fmt::format("  %{} = add.{} %1, {}\n", val(i, 5), n.ty, i);
    text += pick(2) ? fmt::format("  %{} = cgt.{} {}, {}\n", val(i, 0), n.ty, n.x, n.k)
                    : fmt::format("  %{} = clt.{} {}, {}\n", val(i, 0), n.ty, n.k, n.x);
    text += fmt::format("  br %{}, bb{}, bb{}\n", val(i, 0), t1, b);
    body[a] = text;
    if (!n.t1_is_j)
      body[t1] = n.t1_away ? fmt::format("bb{}:\n  ret 0\n", t1) : fmt::format("bb{}:\n  jmp bb{}\n", t1, j);
    text = fmt::format("bb{}:\n", b);
    if (n.b_extra) text += fmt::format("  %{} = add.{} {}, 1\n", val(i, 6), n.ty, n.x);
    text += pick(2) ? fmt::format("  %{} = clt.{} {}, {}\n", val(i, 1), n.ty, n.x, n.k2)
                    : fmt::format("  %{} = cgt.{} {}, {}\n", val(i, 1), n.ty, n.k2, n.x);
    text += fmt::format("  br %{}, bb{}, bb{}\n", val(i, 1), t2, e2);
    body[b] = text;
    const int from_t1 = n.t1_is_j ? a : t1;
    entries[j].emplace_back(r, std::to_string(n.k), from_t1);
    entries[j].emplace_back(o, "1", from_t1);
    if (n.first_shape) {
      body[t2] = fmt::format("bb{}:\n  jmp bb{}\n", t2, e2);
      body[e2] = fmt::format(
          "bb{0}:\n  %{1} = phi.{2} [{3}, bb{4}], [{5}, bb{6}]\n"
          "  %{7} = phi.{2} [2, bb{4}], [{8}, bb{6}]\n  jmp bb{9}\n",
          e2, val(i, 2), n.ty, n.k2, t2, n.x, b, val(i, 7),
          n.zero == fmt::format("%{}", val(i, 7)) ? "%2" : n.zero, j);
      entries[j].emplace_back(r, fmt::format("%{}", val(i, 2)), e2);
      entries[j].emplace_back(o, fmt::format("%{}", val(i, 7)), e2);
    } else {
      body[t2] = fmt::format("bb{}:\n  jmp bb{}\n", t2, j);
      body[e2] = fmt::format("bb{}:\n  jmp bb{}\n", e2, j);
      entries[j].emplace_back(r, std::to_string(n.k2), t2);
      entries[j].emplace_back(o, "2", t2);
      entries[j].emplace_back(r, n.x, e2);
      entries[j].emplace_back(o, n.zero, e2);
    }
  }
  for (int i = 0; i < units; ++i) {
    if (u[i].join != i) continue;
    const int j = blk(i, 5);
    // Every phi of the join names every block that comes in.
    std::vector<int> preds, phis;
    for (const auto& [v, op, from] : entries[j]) {
      if (std::find(preds.begin(), preds.end(), from) == preds.end()) preds.push_back(from);
      if (std::find(phis.begin(), phis.end(), v) == phis.end()) phis.push_back(v);
    }
    std::string text = fmt::format("bb{}:\n", j);
    for (int v : phis) {
      std::string args;
      for (int from : preds) {
        std::string op = (v % 10 == 3) ? "5" : "%1";
        for (const auto& [w, o2, f2] : entries[j])
          if (w == v && f2 == from) op = o2;
        args += fmt::format("{}[{}, bb{}]", args.empty() ? "" : ", ", op, from);
      }
      text += fmt::format("  %{} = phi.{} {}\n", v, u[(v - 100) / 10].ty, args);
    }
    text += jump_to[i] < 0 ? fmt::format("  ret %{}\n", phis.front())
                           : fmt::format("  jmp bb{}\n", blk(jump_to[i], 0));
    body[j] = text;
  }
  std::vector<int> order;
  for (const auto& [id, text] : body)
    if (id != 0) order.push_back(id);
  for (std::size_t k = order.size(); k > 1; --k) std::swap(order[k - 1], order[rng() % k]);
  std::string fn = "fn @clamps(i32 %1, i32 %2) -> i32 {\n" + body[0];
  for (int id : order) fn += body[id];
  return fn + "}\n";
}

// The clamp pass's worklist rewrites what searching again from the first
// block after every rewrite does, on the test files and on generated
// functions with shared joins, loops and blocks in any order.
TEST(SimplifyCfgRangeClamps, WorklistMatchesRestartingSearch) {
  std::vector<std::string> texts;
  for (const char* file : {"shapes", "twice", "shared_join", "new_way_in"}) {
    std::ifstream in(std::string(KZ_TEST_DATA_DIR) + "/opt/range_clamps/" + file + ".ir");
    std::stringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  for (std::uint32_t seed = 1; seed <= 400; ++seed) texts.push_back(random_clamps(seed));
  int rewritten = 0, several = 0;
  for (const std::string& text : texts) {
    auto m = ir::parse_module(text);
    ASSERT_TRUE(m.ok()) << m.error() << "\n" << text;
    for (const auto& f : m->functions) {
      IrFunction quick = ir::clone_function(f), slow = ir::clone_function(f);
      const bool a = simplify_cfg::symmetric_range_clamps(quick);
      const bool b = simplify_cfg::symmetric_range_clamps_restart(slow);
      EXPECT_EQ(a, b) << text;
      EXPECT_EQ(ir::dump_function(quick), ir::dump_function(slow)) << text;
      rewritten += a;
      several += slow.blocks.size() >= f.blocks.size() + 4;
    }
  }
  // The generated functions reach the rewrite, often more than once.
  EXPECT_GT(rewritten, 200);
  EXPECT_GT(several, 60);
}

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
      if (std::string(c.file) == "generated") {
        EXPECT_TRUE(a);
      }
      EXPECT_EQ(ir::dump_function(once), ir::dump_function(steps)) << c.file << " " << f.name;
    }
  }
}

}  // namespace
}  // namespace cc_core
