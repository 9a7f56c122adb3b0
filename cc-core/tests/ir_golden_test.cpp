// IR files in, IR files out: the reader and printer, the verifier, the
// dominator and post-dominator trees, promotion of stack slots and scalar
// replacement, block renumbering, trivial phis, forwarder pass-through,
// shift masks, constant propagation and constant branches, boolean
// diamonds and constant evaluation of functions, each a directory of .ir
// cases with their expected output.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <vector>

#include "cc-core/bool_select_fold.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/options.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/mem2reg.hpp"
#include "ir_fixture_modules.hpp"
#include "cc-core/pdom.hpp"
#include "cc-core/sccp.hpp"
#include "opt/fold/const_function.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

template <class Fn>
std::string with_module(const GoldenCase& c, Fn fn) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  return fn(*m);
}

std::string verify_text(const IrModule& m) {
  std::string out;
  for (const auto& f : m.functions) {
    auto errs = ir_verify::verify_ir(f);
    if (errs.empty()) out += fmt::format("fn {}: ok\n", f.name);
    for (const auto& e : errs) out += e + "\n";
  }
  return out;
}

// The text form must read back to the same text.
std::string round_trip(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string once = ir::dump_module(m);
    auto again = ir::parse_module(once);
    if (!again.ok()) return "re-read failed: " + again.error() + "\n";
    std::string twice = ir::dump_module(*again);
    if (twice != once) return "not stable:\n" + once + "----\n" + twice;
    // The print that lets the module go as it writes gives the same text.
    std::string released = ir::dump_module_releasing(std::move(*again));
    if (released != once) return "releasing print differs:\n" + once + "----\n" + released;
    return once;
  });
}

std::string verify_case(const GoldenCase& c) {
  return with_module(c, verify_text);
}

std::string list(const std::vector<std::size_t>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}
template <class T>
std::string nums(const std::vector<T>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
  return s + "]";
}
std::string opt_list(const std::vector<std::optional<std::size_t>>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i)
    s += (i ? ", " : "") + (v[i] ? std::to_string(*v[i]) : std::string("-"));
  return s + "]";
}
std::string nested(const std::vector<std::vector<std::size_t>>& v) {
  std::string s = "[";
  for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + list(v[i]);
  return s + "]";
}

std::string dom_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string out;
    for (const auto& f : m.functions) {
      DomTree t = dom::compute_dominators(f);
      std::vector<std::size_t> rpo_index;
      for (auto x : t.rpo_index) rpo_index.push_back(x == SIZE_MAX ? 999 : x);
      out += fmt::format("fn {}\n", f.name);
      out += "  rpo " + list(t.rpo) + "\n";
      out += "  rpo_index " + list(rpo_index) + "\n";
      out += "  idom " + opt_list(t.idom) + "\n";
      out += "  children " + nested(t.children) + "\n";
      out += "  preds " + nested(t.preds) + "\n";
      out += "  pre " + nums(t.pre) + "\n";
      out += "  post " + nums(t.post) + "\n";
      out += fmt::format("  acyclic {} reducible {}\n", dom::cfg_is_acyclic(f.blocks.size(), f),
                         dom::cfg_is_acyclic_policy(f.blocks.size(), f, t));
      PostDomTree p = pdom::compute_post_dominators(f);
      out += "  ipdom " + opt_list(p.ipdom) + "\n";
      out += "  pchildren " + nested(p.children) + "\n";
      out += "  ppre " + nums(p.pre) + "\n";
      out += "  ppost " + nums(p.post) + "\n";
      out += "  control_deps " + nested(p.control_deps) + "\n";
    }
    return out;
  });
}

// Promotes every function until stable; prints the result and verifies it.
std::string mem2reg_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string calls;
    for (auto& f : m.functions) {
      int n = 0;
      while (mem2reg::promote_slots(f)) ++n;
      calls += fmt::format("; {}: {} promoting call(s)\n", f.name, n);
    }
    return calls + ir::dump_module(m) + verify_text(m);
  });
}

std::string sroa_case(const GoldenCase& c) {
  return with_module(c, [&c](IrModule& m) {
    std::string head;
    const bool bitcast = test_support::case_header(c.input).has("allow_bitcast");
    for (auto& f : m.functions) {
      bool split = mem2reg::run_sroa(f, bitcast);
      head += fmt::format("; {}: split {}\n", f.name, split);
    }
    std::string after = ir::dump_module(m);
    for (auto& f : m.functions) mem2reg::promote_until_stable(f);
    return head + after + "; promoted\n" + ir::dump_module(m) + verify_text(m);
  });
}

std::string renumber_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    for (auto& f : m.functions) fold::renumber_blocks(f);
    return ir::dump_module(m);
  });
}

// "; step prune" in the input runs the phi-input pruning alone.
std::string trivial_phis_case(const GoldenCase& c) {
  return with_module(c, [&c](IrModule& m) {
    const bool prune = test_support::case_header(c.input).step == "prune";
    std::string head;
    for (auto& f : m.functions) {
      if (prune)
        fold::prune_dead_phi_inputs(f);
      else
        head += fmt::format("; {}: changed {}\n", f.name, fold::remove_trivial_phis(f));
    }
    return head + ir::dump_module(m);
  });
}

std::string passthrough_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string head;
    for (auto& f : m.functions) head += fmt::format("; {}: changed {}\n", f.name, fold::run_passthrough(f));
    return head + ir::dump_module(m) + verify_text(m);
  });
}

// The cases run at level 2 with every flag left to the level.
std::string shift_masks_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    OptFlags o;
    o.level = 2;
    std::string head;
    for (auto& f : m.functions) head += fmt::format("; {}: changed {}\n", f.name, fold::fold_shift_masks(f, o));
    return head + ir::dump_module(m) + verify_text(m);
  });
}

std::string sccp_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string head;
    for (auto& f : m.functions) head += fmt::format("; {}: changed {}\n", f.name, sccp::run_sccp(f));
    return head + ir::dump_module(m);
  });
}

std::string const_branches_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string head;
    for (auto& f : m.functions)
      head += fmt::format("; {}: changed {}\n", f.name, fold::fold_const_branches(f));
    return head + ir::dump_module(m);
  });
}

// Lists the diamonds whose phi is their condition and the phis that only
// hold 0 or 1, then folds every diamond.
std::string bool_select_case(const GoldenCase& c) {
  return with_module(c, [](IrModule& m) {
    std::string head;
    for (auto& f : m.functions) {
      std::string equal;
      for (const auto& d : bool_select_fold::condition_equal_phis(f))
        equal += fmt::format(" %{}=%{} (bb{} to bb{})", d.dst, d.cond.id(), d.head, d.join);
      const auto set = bool_select_fold::boolean_phi_set(f);
      std::vector<ValId> phis(set.begin(), set.end());
      std::sort(phis.begin(), phis.end());
      std::string bools;
      for (ValId v : phis) bools += fmt::format(" %{}", v);
      head += fmt::format("; {}: condition phis [{}] boolean phis [{}] changed {}\n", f.name, equal, bools,
                          bool_select_fold::run_bool_select_fold(f));
    }
    return head + ir::dump_module(m) + verify_text(m);
  });
}

// "; options budget=N" in the input sets the step budget (the pipeline's 5,000,000
// otherwise).
std::string const_function_case(const GoldenCase& c) {
  std::uint64_t budget = 5'000'000;
  if (auto n = test_support::case_header(c.input).value("budget")) budget = std::stoull(*n);
  return with_module(c, [budget](IrModule& m) {
    std::string head;
    for (auto& f : m.functions)
      head += fmt::format("; {}: changed {}\n", f.name, const_eval::evaluate_constant_function(f, budget));
    return head + ir::dump_module(m) + verify_text(m);
  });
}

KZ_GOLDEN_SUITE(IrRoundTrip, KZ_TEST_DATA_DIR "/ir/text", ".ir", round_trip);
KZ_GOLDEN_SUITE(IrVerify, KZ_TEST_DATA_DIR "/ir/verify", ".ir", verify_case);
KZ_GOLDEN_SUITE(IrDom, KZ_TEST_DATA_DIR "/ir/dom", ".ir", dom_case);
KZ_GOLDEN_SUITE(IrMem2reg, KZ_TEST_DATA_DIR "/ir/mem2reg", ".ir", mem2reg_case);
KZ_GOLDEN_SUITE(IrSroa, KZ_TEST_DATA_DIR "/ir/sroa", ".ir", sroa_case);
KZ_GOLDEN_SUITE(IrRenumber, KZ_TEST_DATA_DIR "/ir/renumber", ".ir", renumber_case);
KZ_GOLDEN_SUITE(IrTrivialPhis, KZ_TEST_DATA_DIR "/ir/trivial_phis", ".ir", trivial_phis_case);
KZ_GOLDEN_SUITE(IrPassthrough, KZ_TEST_DATA_DIR "/ir/passthrough", ".ir", passthrough_case);
KZ_GOLDEN_SUITE(IrShiftMasks, KZ_TEST_DATA_DIR "/ir/shift_masks", ".ir", shift_masks_case);
KZ_GOLDEN_SUITE(IrSccp, KZ_TEST_DATA_DIR "/ir/sccp", ".ir", sccp_case);
KZ_GOLDEN_SUITE(IrConstBranches, KZ_TEST_DATA_DIR "/ir/const_branches", ".ir", const_branches_case);
KZ_GOLDEN_SUITE(IrBoolSelect, KZ_TEST_DATA_DIR "/ir/bool_select", ".ir", bool_select_case);
KZ_GOLDEN_SUITE(IrConstFunction, KZ_TEST_DATA_DIR "/ir/const_function", ".ir", const_function_case);

// One tree carried from function to function (many blocks to one block and
// back, broken ones among them) must answer as a fresh tree does, and hold
// the same tree.
TEST(IrVerify, ReusedTreeAnswersAsAFreshOne) {
  const std::vector<IrModule> modules =
      ir_modules_of({KZ_TEST_DATA_DIR "/ir/verify", KZ_TEST_DATA_DIR "/ir/dom"});
  std::vector<const IrFunction*> fns;
  for (const auto& m : modules)
    for (const auto& f : m.functions) fns.push_back(&f);
  ASSERT_GT(fns.size(), 20u);
  std::vector<const IrFunction*> order = fns;
  order.insert(order.end(), fns.rbegin(), fns.rend());
  ir_verify::VerifyScratch reused;
  for (const IrFunction* f : order) {
    ir_verify::VerifyScratch fresh;
    EXPECT_EQ(ir_verify::verify_ir(*f, reused), ir_verify::verify_ir(*f, fresh)) << f->name;
    // A function with no blocks stops before its lists, one with broken
    // blocks or targets before its tree.
    if (f->blocks.empty()) continue;
    EXPECT_EQ(reused.succs, fresh.succs) << f->name;
    const DomTree& r = reused.tree;
    const DomTree& t = fresh.tree;
    if (t.idom.size() != f->blocks.size()) continue;
    EXPECT_EQ(r.rpo, t.rpo) << f->name;
    EXPECT_EQ(r.rpo_index, t.rpo_index) << f->name;
    EXPECT_EQ(r.idom, t.idom) << f->name;
    EXPECT_EQ(r.children, t.children) << f->name;
    EXPECT_EQ(r.preds, t.preds) << f->name;
    EXPECT_EQ(r.pre, t.pre) << f->name;
    EXPECT_EQ(r.post, t.post) << f->name;
  }
}

// The passes that keep their tables from one function to the next, per
// thread: every function, taken in turn in one thread (large ones to small
// ones and back, broken ones among them), must come out as it does in a
// thread of its own, which starts with empty tables.
TEST(IrPasses, CarryNothingFromFunctionToFunction) {
  const std::vector<IrModule> modules =
      ir_modules_of({KZ_TEST_DATA_DIR "/ir/verify", KZ_TEST_DATA_DIR "/ir/dom",
                     KZ_TEST_DATA_DIR "/ir/mem2reg", KZ_TEST_DATA_DIR "/ir/sroa"});
  std::vector<const IrFunction*> order;
  for (const auto& m : modules)
    for (const auto& f : m.functions) order.push_back(&f);
  ASSERT_GT(order.size(), 30u);
  order.insert(order.end(), order.rbegin(), order.rend());
  auto answer = [](const IrFunction& f) {
    std::string out;
    for (const auto& e : ir_verify::verify_ir(f)) out += e + "\n";
    if (f.blocks.empty() || !out.empty()) return out;  // promotion wants verified input
    IrFunction g = f;
    out += fmt::format("promoted {}\n", mem2reg::promote_until_stable(g));
    out += ir::dump_function(g);
    for (const auto& e : ir_verify::verify_ir(g)) out += e + "\n";
    return out;
  };
  for (const IrFunction* f : order) {
    std::string alone;
    std::thread([&] { alone = answer(*f); }).join();
    EXPECT_EQ(answer(*f), alone) << f->name;
  }
}

}  // namespace
}  // namespace cc_core
