// The induction-variable framework and the strength-reduction passes, IR
// files in: for the framework the loops it admits, their basic induction
// variables with the no-wrap flag and the affine form of every value of
// the loop; for each pass the changed flag of every function and the IR it
// leaves, checked by the verifier.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/verify.hpp"
#include "opt/ivopts/ivopts.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using test_support::GoldenCase;

std::string sorted_set(const HashSet<std::size_t>& s) {
  std::vector<std::size_t> v(s.begin(), s.end());
  std::sort(v.begin(), v.end());
  return fmt::format("{{{}}}", fmt::join(v, ", "));
}

std::string operand_text(const IrOperand& op) {
  return op.is_value() ? fmt::format("%{}", op.id()) : fmt::format("{}", op.constant());
}

std::string form_text(const ivopts::AffineForm& a) {
  std::string s = fmt::format("{} * %{} + {}", a.coef, a.iv, a.offset);
  if (a.has_invariant) s += fmt::format(" + %{}", a.invariant);
  return s;
}

// The framework's view of every function: loops, admission, induction
// variables and affine forms.
std::string framework_case(const GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    out += fmt::format("fn @{}\n", f.name);
    if (f.blocks.empty()) continue;
    const DomTree dom = dom::compute_dominators(f);
    const ivopts::LoopMap loops = ivopts::build_loop_map(f, dom);
    const ivopts::DefBlockMap defs = ivopts::build_def_blocks(f);
    for (auto [latch, header] : ivopts::find_back_edges(f, dom))
      out += fmt::format("  back edge bb{} -> bb{}: blocks {}\n", latch, header,
                         sorted_set(ivopts::collect_loop_blocks(header, latch, dom)));
    for (std::size_t h : loops.headers) {
      out += fmt::format("  loop bb{}: blocks {} latches [{}]\n", h, sorted_set(loops.blocks.at(h)),
                         fmt::join(loops.latches.at(h), ", "));
      auto l = ivopts::admit_loop(loops, dom, h);
      if (!l) {
        out += "    not admitted\n";
        continue;
      }
      out += fmt::format("    admitted: entry bb{} latch bb{}\n", l->entry, l->latch);
      const ivopts::BasicIvs b = ivopts::find_basic_ivs(f, h, l->entry, l->latch, *l->blocks, defs);
      std::vector<ValId> ivs;
      for (const auto& [v, _] : b.ivs) ivs.push_back(v);
      std::sort(ivs.begin(), ivs.end());
      for (ValId v : ivs) {
        const ivopts::IvInfo& iv = b.ivs.at(v);
        const std::string step = iv.step_kind == ivopts::IvStepKind::Const
                                     ? fmt::format("{}", iv.step_const)
                                     : fmt::format("%{}", iv.step_value);
        out += fmt::format("    iv %{}: init {} step {} no-wrap {}\n", v, operand_text(iv.init), step,
                           b.no_wrap.at(v));
      }
      std::vector<std::size_t> order(l->blocks->begin(), l->blocks->end());
      std::sort(order.begin(), order.end());
      for (std::size_t blk : order)
        for (const auto& i : f.blocks[blk].insts) {
          auto r = ivopts::inst_result(i);
          if (!r || b.ivs.contains(*r)) continue;
          auto form = ivopts::affine_form(f, b.ivs, b.no_wrap, defs, *l->blocks, *r, 0);
          out += fmt::format("    %{}: {}\n", *r, form ? form_text(*form) : "no form");
        }
    }
  }
  return out;
}

// The step tables of a function, sorted: the count-down counters, then the
// stepped pointers (p -> next, spacing) and the pre-decremented ones.
std::string step_tables(const IrFunction& f) {
  std::string out;
  std::vector<ValId> counters(f.iv_pointer_values.begin(), f.iv_pointer_values.end());
  std::sort(counters.begin(), counters.end());
  for (ValId v : counters) out += fmt::format("; {}: countdown %{}\n", f.name, v);
  auto table = [&](const HashMap<ValId, std::pair<ValId, std::int64_t>>& t, const char* what) {
    std::vector<ValId> keys;
    for (const auto& [k, _] : t) keys.push_back(k);
    std::sort(keys.begin(), keys.end());
    for (ValId k : keys)
      out += fmt::format("; {}: {} %{} -> %{}, {}\n", f.name, what, k, t.at(k).first, t.at(k).second);
  };
  table(f.iv_rewrites, "stepped");
  table(f.iv_rewrites_late, "pre-decrement");
  return out;
}

template <class Fn>
std::string run_each(const GoldenCase& c, Fn fn) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string head;
  for (auto& f : m->functions) head += fmt::format("; {}: {}\n", f.name, fn(f));
  std::string tables, errors;
  for (const auto& f : m->functions) tables += step_tables(f);
  for (const auto& f : m->functions)
    if (!f.blocks.empty())
      for (const auto& e : ir_verify::verify_ir(f)) errors += fmt::format("; {}: {}\n", f.name, e);
  return head + ir::dump_module(*m) + tables + errors;
}

// A function whose name ends in "_only_N" or "_only" is reduced with the
// value set {N} or the empty set.
std::string addresses_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f) {
    const auto at = f.name.rfind("_only");
    if (at == std::string::npos) return ivopts::strength_reduce_addresses(f);
    HashSet<ValId> set;
    if (at + 5 < f.name.size()) set.insert(static_cast<ValId>(std::stoul(f.name.substr(at + 6))));
    return ivopts::strength_reduce_addresses(f, &set);
  });
}
std::string values_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f) { return ivopts::strength_reduce_values(f); });
}
std::string shifts_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f) { return ivopts::strength_reduce_shift_ivs(f); });
}
std::string mul_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f) {
    bool a = ivopts::strength_reduce_invariant_mul(f);
    bool b = ivopts::strength_reduce_distributive_mul(f);
    return fmt::format("invariant {} distributive {}", a, b);
  });
}
std::string flatten_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f) { return ivopts::flatten_nested_loops(f); });
}
std::string sink_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f) { return ivopts::sink_iv_steps(f); });
}

// The four late loop rewrites, chosen by the function's name prefix:
// reverse_, steps_, pointer_.
std::string countdown_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f) -> std::string {
    if (f.name.starts_with("steps_")) {
      ivopts::reduce_constant_step_countdowns(f);
      return "ran";
    }
    if (f.name.starts_with("pointer_")) return fmt::format("{}", ivopts::pointer_loop_countdown(f));
    ivopts::reverse_constant_trip_counters(f);
    return "ran";
  });
}

// The marking steps, by name prefix: counter_ marks count-down counters,
// multi_ runs the multi-access rewrite, auto_ the one-access marking.
std::string marks_case(const GoldenCase& c) {
  return run_each(c, [](IrFunction& f) -> std::string {
    if (f.name.starts_with("counter_")) {
      ivopts::mark_countdown_counters(f);
      return "ran";
    }
    if (f.name.starts_with("multi_")) return fmt::format("{}", ivopts::multi_access_pointer_iv_rewrite(f));
    ivopts::mark_auto_increment_pointers(f);
    return "ran";
  });
}

// The three marks in the late pipeline's order, each function's loop
// tables shared through one memo, leave every marking input as the three
// do with tables of their own: the same code and the same step tables,
// the pointer rewrite's change included.
// The last input steps one pointer past one access in the loop whose two
// word copies the rewrite takes, after the addresses it removes.
TEST(OptIvMarks, SharedTablesMarkAsFreshOnes) {
  std::vector<std::string> inputs;
  for (const char* name : {"auto", "counters", "multi"})
    inputs.push_back(test_support::read_file_bytes(std::string(KZ_TEST_DATA_DIR "/opt/iv_marks/") + name + ".ir"));
  inputs.push_back(
      "fn @multi_then_auto(ptr %1, ptr %2, ptr %21, u16 %3) -> i32 {\nbb0:\n  %4 = zext.u16.i32 %3\n"
      "  jmp bb1\nbb1:\n  %5 = phi.ptr [%1, bb0], [%6, bb2]\n  %7 = phi.ptr [%2, bb0], [%8, bb2]\n"
      "  %20 = phi.ptr [%21, bb0], [%22, bb2]\n  %23 = phi.i32 [0, bb0], [%24, bb2]\n"
      "  %9 = phi.i32 [%4, bb0], [%10, bb2]\n  %11 = cne.i32 %9, 0\n  br %11, bb2, bb3\nbb2:\n"
      "  %12 = load.i16 %7\n  store.i16 %12, %5\n  %13 = add.ptr %7, 2\n  %14 = load.i16 %13\n"
      "  %15 = add.ptr %5, 2\n  store.i16 %14, %15\n  %25 = load.u8 %20\n  %26 = zext.u8.i32 %25\n"
      "  %24 = add.i32 %23, %26\n  %22 = add.ptr %20, 1\n  %6 = add.ptr %5, 4\n  %8 = add.ptr %7, 4\n"
      "  %10 = sub.i32 %9, 1\n  jmp bb1\nbb3:\n  ret %23\n}\n");
  bool rewritten = false;
  ivopts::LoopTablesMemo memo;
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 60));
    auto fresh = ir::parse_module(input);
    auto shared = ir::parse_module(input);
    ASSERT_TRUE(fresh.ok() && shared.ok());
    std::string fresh_changes, shared_changes;
    for (auto& f : fresh->functions) {
      ivopts::mark_countdown_counters(f);
      fresh_changes += fmt::format("{}", ivopts::multi_access_pointer_iv_rewrite(f));
      ivopts::mark_auto_increment_pointers(f);
    }
    for (auto& f : shared->functions) {
      ivopts::mark_countdown_counters(f, memo);
      shared_changes += fmt::format("{}", ivopts::multi_access_pointer_iv_rewrite(f, memo));
      ivopts::mark_auto_increment_pointers(f, memo);
    }
    EXPECT_EQ(shared_changes, fresh_changes);
    rewritten = rewritten || fresh_changes.find("true") != std::string::npos;
    EXPECT_EQ(ir::dump_module(*shared), ir::dump_module(*fresh));
    std::string fresh_tables, shared_tables;
    for (const auto& f : fresh->functions) fresh_tables += step_tables(f);
    for (const auto& f : shared->functions) shared_tables += step_tables(f);
    EXPECT_EQ(shared_tables, fresh_tables);
  }
  EXPECT_TRUE(rewritten) << "no input the pointer rewrite changes";
}

// The two orders a group's accesses must run in, sorted by offset: a
// later access must come later by layout position (then index) and be
// dominated by the one before it (then index within one block).
TEST(OptIvMarks, AccessOrders) {
  auto m = ir::parse_module(
      "fn @f(i32 %1) -> i32 {\nbb0:\n  jmp bb1\nbb1:\n  %2 = cne.i32 %1, 0\n  br %2, bb2, bb3\n"
      "bb2:\n  jmp bb3\nbb3:\n  ret 0\n}\n");
  ASSERT_TRUE(m.ok());
  const DomTree dom = dom::compute_dominators(m->functions[0]);
  auto at = [](std::size_t block, std::uint64_t layout, std::size_t index) {
    ivopts::PointerAccess a;
    a.block = block;
    a.layout_position = layout;
    a.index = index;
    return a;
  };
  struct Case {
    std::vector<ivopts::PointerAccess> sorted;
    bool out_of_layout, out_of_dominance;
  };
  const Case cases[] = {
      {{at(1, 1, 0), at(1, 1, 1)}, false, false},  // one block, in order
      {{at(1, 1, 1), at(1, 1, 0)}, true, true},    // one block, swapped
      {{at(1, 1, 0), at(3, 3, 0)}, false, false},  // bb1 dominates bb3, laid out first
      {{at(1, 3, 0), at(3, 1, 0)}, true, false},   // dominance holds, layout swapped
      {{at(2, 1, 0), at(3, 2, 0)}, false, true},   // laid out in order, bb2 does not dominate bb3
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ivopts::accesses_out_of_program_order(c.sorted), c.out_of_layout);
    EXPECT_EQ(ivopts::accesses_out_of_dominance_order(c.sorted, dom), c.out_of_dominance);
  }
}

KZ_GOLDEN_SUITE(OptIvFramework, KZ_TEST_DATA_DIR "/opt/iv_framework", ".ir", framework_case);
KZ_GOLDEN_SUITE(OptIvAddresses, KZ_TEST_DATA_DIR "/opt/iv_addresses", ".ir", addresses_case);
KZ_GOLDEN_SUITE(OptIvValues, KZ_TEST_DATA_DIR "/opt/iv_values", ".ir", values_case);
KZ_GOLDEN_SUITE(OptIvShifts, KZ_TEST_DATA_DIR "/opt/iv_shifts", ".ir", shifts_case);
KZ_GOLDEN_SUITE(OptIvMul, KZ_TEST_DATA_DIR "/opt/iv_mul", ".ir", mul_case);
KZ_GOLDEN_SUITE(OptIvFlatten, KZ_TEST_DATA_DIR "/opt/iv_flatten", ".ir", flatten_case);
KZ_GOLDEN_SUITE(OptIvSink, KZ_TEST_DATA_DIR "/opt/iv_sink", ".ir", sink_case);
KZ_GOLDEN_SUITE(OptIvCountdown, KZ_TEST_DATA_DIR "/opt/iv_countdown", ".ir", countdown_case);
KZ_GOLDEN_SUITE(OptIvMarks, KZ_TEST_DATA_DIR "/opt/iv_marks", ".ir", marks_case);

}  // namespace
}  // namespace cc_core
