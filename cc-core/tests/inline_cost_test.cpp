// The cost model's measurement: IR modules lowered and assembled in
// measurement mode, printed as the fields of their cost record (data
// files); the incremental re-measurement's affected set, the shape of a
// function and the record lookups (C++ tables).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>

#include "cc-core/ir/reader.hpp"
#include "fs/mem_fs.hpp"
#include "opt/inline_cost/trial_lowering.hpp"
#include "opt/inline_cost/trial_module.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

using inline_cost::CostRecord;

std::string word_text(const inline_native_word::WordValue& v) {
  if (!v) return "?";
  if (auto* p = std::get_if<inline_native_word::WordOfValue>(&*v)) return fmt::format("%{}", p->id);
  return fmt::format("#{}", std::get<inline_native_word::WordConst>(*v).value);
}

std::string record_text(const CostRecord& r) {
  std::string out = fmt::format("text_bytes {}\n", r.text_bytes);
  for (const auto& c : r.function_costs) {
    const auto& a = c.allocation;
    out += fmt::format("cost {} bytes {} pressure {}/{}/{} spilled {} frame {} saved {}/{}\n",
                       c.symbol, c.text_bytes, a.pressure.data, a.pressure.address,
                       a.pressure.floating, a.spilled_values, a.frame_bytes,
                       a.saved_integer_registers, a.saved_float_registers);
  }
  for (const auto& [sym, cycles] : r.model_cycles)
    out += fmt::format("cycles {} {}\n", sym, cycles ? fmt::format("{}", *cycles) : "uncounted");
  for (const auto& [sym, calls] : r.call_targets) {
    out += fmt::format("calls {}", sym);
    for (const auto& c : calls) out += " " + c.value_or("(indirect)");
    out += "\n";
  }
  for (const auto& [sym, lines] : r.inline_asm)
    for (const auto& l : lines) out += fmt::format("asm {} {}\n", sym, l.text);
  for (const auto& [sym, w] : r.native_words) {
    out += fmt::format("native {} fixed {}..{}", sym, w.fixed_min_cycles, w.fixed_max_cycles);
    for (const auto& m : w.multiplies)
      out += fmt::format(" {} {} {}", m.is_signed ? "muls" : "mulu", word_text(m.lhs), word_text(m.rhs));
    out += "\n";
  }
  for (const auto& [sym, f] : r.flows) {
    std::uint64_t blocks = 0;
    for (const auto& [id, w] : f.blocks) blocks += w.serial_cycles.amount;
    out += fmt::format("flow {} entry {} blocks {} control {} matches {} variable {}\n", sym,
                       f.entry.serial_cycles.amount, blocks, f.control.size(),
                       f.native_control_matches_ir ? 1 : 0, f.native_variable_arithmetic ? 1 : 0);
  }
  for (const auto& r2 : r.function_records)
    if (r2.untimed_allowed) out += fmt::format("untimed {}\n", r2.symbol);
  return out;
}

CompileOptions measure_options(const std::string& input) {
  CompileOptions o;
  o.opt_flags.level = 2;
  if (test_support::case_header(input).value("level") == "1") o.opt_flags.level = 1;
  return o;
}

// An IR module, optionally with "; options level=1".
std::string run_measure_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  auto r = inline_cost::measure_function(*m, measure_options(c.input), ctx, true);
  if (!r) return fmt::format("failed {}\n", r.error());
  return record_text(*r);
}

KZ_GOLDEN_SUITE(InlineCostMeasure, KZ_TEST_DATA_DIR "/inline_cost", ".ir", run_measure_case);

IrModule parse_cost_module(const std::string& text) {
  auto m = ir::parse_module(text);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m.ok() ? std::move(*m) : IrModule{};
}

constexpr const char* kCallChain =
    "fn @leaf(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n"
    "fn @mid(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @leaf(%1)\n  ret %2\n}\n"
    "fn @top(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @mid(%1)\n  ret %2\n}\n"
    "fn @taker() -> ptr {\nbb0:\n  %1 = global_addr @leaf\n  ret %1\n}\n"
    "fn @alone(i32 %1) -> i32 {\nbb0:\n  ret %1\n}\n";

// The module with its first function, a leaf `%2 = add %1, 1`, adding 1
// to the square of its parameter instead.
IrModule with_squared_leaf(const IrModule& m) {
  IrModule changed = m;
  auto& leaf = changed.functions[0].blocks[0];
  leaf.insts.insert(leaf.insts.begin(), inst::BinOp{7, IrBinOp::Mul, IrType::I32, IrOperand::v(1),
                                                    IrOperand::v(1)});
  leaf.lines.insert(leaf.lines.begin(), 0);
  std::get<inst::BinOp>(leaf.insts[1]).lhs = IrOperand::v(7);
  changed.functions[0].value_types[7] = IrType::I32;
  changed.functions[0].next_value = 8;
  return changed;
}

// A changed leaf affects every caller and address taker, transitively;
// nothing else. A function new to the module is changed.
TEST(InlineCostRemeasure, AffectedSet) {
  const IrModule before = parse_cost_module(kCallChain);
  IrModule after = before;
  EXPECT_TRUE(inline_cost::affected_functions(after, before.functions).empty());
  after.functions[0].blocks[0].insts.push_back(inst::Nop{});
  after.functions[0].blocks[0].lines.push_back(0);
  EXPECT_EQ(inline_cost::affected_functions(after, before.functions),
            (std::set<std::string>{"leaf", "mid", "taker", "top"}));
  IrModule grown = before;
  grown.functions.push_back(before.functions[4]);
  grown.functions.back().name = "alone2";
  EXPECT_EQ(inline_cost::affected_functions(grown, before.functions),
            (std::set<std::string>{"alone2"}));
}

// A trial kept as its changes (a changed leaf, an added function, a static
// nothing reaches pruned): put into the module and taken out again, the
// module is as it was; built whole, it is the module with the changes in;
// measured in place, its record is that of the whole trial module.
TEST(InlineCostRemeasure, TrialChangesInPlace) {
  IrModule before = parse_cost_module(kCallChain);
  before.functions[4].external = false;
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  o.opt_flags.level = 2;
  auto full = inline_cost::measure_function(before, o, ctx, true);
  ASSERT_TRUE(full.ok());
  inline_cost::TrialModule t;
  t.replaced.emplace_back(0, with_squared_leaf(before).functions[0]);
  t.added.push_back(before.functions[1]);
  t.added.back().name = "mid2";
  IrModule scratch = before;
  inline_cost::prune_trial(scratch, t);
  EXPECT_EQ(scratch, before);
  EXPECT_EQ(t.removed, (std::vector<std::size_t>{4}));
  EXPECT_FALSE(inline_cost::trial_has_function(before, t, "alone"));
  EXPECT_TRUE(inline_cost::trial_has_function(before, t, "mid2"));
  const IrModule whole = inline_cost::materialize_trial(before, t);
  ASSERT_EQ(whole.functions.size(), 5u);
  EXPECT_EQ(whole.functions[0], t.replaced[0].second);
  EXPECT_EQ(whole.functions[4].name, "mid2");
  {
    const inline_cost::AppliedTrial applied(scratch, t);
    EXPECT_EQ(scratch, whole);
  }
  EXPECT_EQ(scratch, before);
  auto in_place =
      inline_cost::trial_cost_report(scratch, t, inline_cost::index_referrers(before), *full, o, ctx);
  auto reported = inline_cost::cost_report(whole, before.functions, *full, o, ctx);
  ASSERT_TRUE(in_place.ok() && reported.ok());
  EXPECT_EQ(record_text(*in_place), record_text(*reported));
  EXPECT_EQ(scratch, before);
  EXPECT_EQ(inline_cost::materialize_trial(before, t), whole);
}

// The incremental measure of an unchanged module is the full measure; after
// a change it agrees with a full measure on the affected functions.
TEST(InlineCostRemeasure, MatchesTheFullMeasure) {
  const IrModule before = parse_cost_module(kCallChain);
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  o.opt_flags.level = 2;
  auto full = inline_cost::measure_function(before, o, ctx, true);
  ASSERT_TRUE(full.ok());
  auto again = inline_cost::cost_report(before, before.functions, *full, o, ctx);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(record_text(*again), record_text(*full));
  // A changed leaf: only it and the functions reaching it are emitted
  // again, the others' texts are taken over, and the figures are those of
  // a full measure of the changed module.
  ASSERT_TRUE(full->emission);
  const IrModule changed = with_squared_leaf(before);
  auto fresh = inline_cost::measure_function(changed, o, ctx, true);
  auto reported = inline_cost::cost_report(changed, before.functions, *full, o, ctx);
  ASSERT_TRUE(fresh.ok() && reported.ok());
  EXPECT_EQ(record_text(*reported), record_text(*fresh));
  EXPECT_NE(record_text(*reported), record_text(*full));
  // Names for size optimisation: never measured.
  CompileOptions sized = o;
  sized.opt_size_names.insert("leaf");
  auto none = inline_cost::measure_function(before, sized, ctx, true);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), inline_cost::kMeasurementFailed);
}

std::uint32_t bytes_of(const CostRecord& r, std::string_view symbol) {
  for (const auto& c : r.function_costs)
    if (c.symbol == symbol) return c.text_bytes;
  ADD_FAILURE() << "no cost for " << symbol;
  return 0;
}

// A function's bytes follow from its own text: a long function placed
// between a caller and its callee leaves the caller's bytes as they were.
// A re-measure takes an unchanged function's piece over and assembles a
// changed one again.
TEST(InlineCostRemeasure, FunctionPiecesStandAlone) {
  const std::string leaf = "fn @leaf(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n";
  const std::string mid =
      "fn @mid(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @leaf(%1)\n  %3 = add.i32 %2, %1\n"
      "  ret %3\n}\n";
  std::string big = "fn @big(i32 %1) -> i32 {\nbb0:\n";
  for (int k = 1; k <= 120; ++k) big += fmt::format("  %{} = add.i32 %{}, %1\n", k + 1, k);
  big += "  ret %121\n}\n";
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  o.opt_flags.level = 2;
  const IrModule close = parse_cost_module(leaf + mid);
  const IrModule apart = parse_cost_module(leaf + big + mid);
  auto near = inline_cost::measure_function(close, o, ctx, true);
  auto far = inline_cost::measure_function(apart, o, ctx, true);
  ASSERT_TRUE(near.ok() && far.ok());
  EXPECT_EQ(bytes_of(*far, "_mid"), bytes_of(*near, "_mid"));
  EXPECT_EQ(far->text_bytes, near->text_bytes + bytes_of(*far, "_big"));
  ASSERT_TRUE(far->pieces);
  const IrModule changed = with_squared_leaf(apart);
  auto again = inline_cost::cost_report(changed, apart.functions, *far, o, ctx);
  ASSERT_TRUE(again.ok() && again->pieces);
  EXPECT_EQ(again->pieces->functions.at("_big"), far->pieces->functions.at("_big"));
  EXPECT_NE(again->pieces->functions.at("_leaf"), far->pieces->functions.at("_leaf"));
  EXPECT_GT(bytes_of(*again, "_leaf"), bytes_of(*far, "_leaf"));
}

// A branch past a body the word form cannot reach: the module is measured
// with far branches, and a re-measure against that record lowers with
// them too.
TEST(InlineCostRemeasure, FarBranchesWhenOutOfReach) {
  constexpr int kAdds = 17000;  // two bytes each: past 32767
  std::string text = "fn @leaf(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n"
                     "fn @long(i32 %1) -> i32 {\nbb0:\n  %2 = cgt.i32 %1, 0\n  br %2, bb1, bb2\nbb1:\n"
                     "  %3 = call.fc.i32 @leaf(%1)\n";
  for (int k = 3; k < 3 + kAdds; ++k) text += fmt::format("  %{} = add.i32 %{}, %1\n", k + 1, k);
  text += fmt::format("  jmp bb2\nbb2:\n  %{} = phi.i32 [%1, bb0], [%{}, bb1]\n  ret %{}\n}}\n",
                      kAdds + 4, kAdds + 3, kAdds + 4);
  const IrModule m = parse_cost_module(text);
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  o.opt_flags.level = 2;
  auto r = inline_cost::measure_function(m, o, ctx, true);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->far_branches);
  EXPECT_GT(bytes_of(*r, "_long"), 32767u);
  const IrModule changed = with_squared_leaf(m);
  auto again = inline_cost::cost_report(changed, m.functions, *r, o, ctx);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->far_branches);
  EXPECT_GT(bytes_of(*again, "_leaf"), bytes_of(*r, "_leaf"));
  // A module within reach keeps the word form.
  auto near = inline_cost::measure_function(parse_cost_module(kCallChain), o, ctx, true);
  ASSERT_TRUE(near.ok());
  EXPECT_FALSE(near->far_branches);
}

// Measured calls take their long form; the ordinary emission, after it on
// the same thread, keeps the short one.
TEST(InlineCostMeasureText, LongCallFormOnlyWhileMeasuring) {
  // A call that is no tail call.
  const IrModule m = parse_cost_module(
      "fn @leaf(i32 %1) -> i32 {\nbb0:\n  %2 = add.i32 %1, 1\n  ret %2\n}\n"
      "fn @mid(i32 %1) -> i32 {\nbb0:\n  %2 = call.fc.i32 @leaf(%1)\n  %3 = add.i32 %2, %1\n"
      "  ret %3\n}\n");
  const CcContext ctx = context::new_cc_context(fs::shared_posix_mem_fs());
  CompileOptions o;
  o.opt_flags.level = 2;
  auto lowered = inline_cost::lower_for_measurement(m, o, ctx);
  ASSERT_TRUE(lowered.ok());
  EXPECT_NE(lowered->text.find("jsr (_leaf).L"), std::string::npos) << lowered->text;
  auto plain = codegen::codegen_module_text(m, 0, 0, ctx.ambient);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->find("jsr (_leaf).L"), std::string::npos);
  EXPECT_NE(plain->find("jsr _leaf"), std::string::npos);
}

TEST(InlineCostShape, CountsAndPressure) {
  const IrModule m = parse_cost_module(
      "fn @f(i32 %1) -> i32 {\nbb0:\n  %2 = alloca i8 [16]\n  %3 = alloca f80\n"
      "  %4 = call.fc.i32 @g(%1)\n  ret %4\n}\n");
  const auto sigs = inline_cost::module_signatures(m);
  const auto s = inline_cost::measure_shape(m.functions[0], sigs, CompileOptions{});
  EXPECT_EQ(s.blocks, 1u);
  EXPECT_EQ(s.calls, 1u);
  EXPECT_EQ(s.stack_bytes, 28u);
  EXPECT_TRUE(s.register_pressure.has_value());
  const auto empty = inline_cost::measure_shape(IrFunction{}, sigs, CompileOptions{});
  EXPECT_EQ(empty.instructions, 0u);
  EXPECT_EQ(empty.blocks, 0u);
}

// A layered map or list reads as the whole one with the same edits made:
// entries put over, taken out and added, in key or list order; layering
// on an edited one reads that one as it stands.
TEST(InlineCostLayered, ReadsAsTheEditedWhole) {
  inline_cost::LayeredMap<int> below;
  std::map<std::string, int, std::less<>> whole{{"a", 1}, {"c", 3}, {"e", 5}, {"g", 7}};
  below.assign(whole);
  inline_cost::LayeredMap<int> map;
  map.layer_on(below);
  map.insert_or_assign("c", 30);
  map.erase("e");
  map.insert_or_assign("d", 4);
  map.insert_or_assign("h", 8);
  map["a"] += 10;
  map.erase("h");
  map.insert_or_assign("e", 50);
  map.erase("g");
  EXPECT_FALSE(map.emplace("d", 40));
  whole = {{"a", 11}, {"c", 30}, {"d", 4}, {"e", 50}};
  const auto read = [](const auto& m) {
    std::string out;
    for (const auto& [k, v] : m) out += fmt::format("{}={} ", k, v);
    return out;
  };
  EXPECT_EQ(read(map), read(whole));
  EXPECT_EQ(map.size(), whole.size());
  for (const char* k : {"a", "b", "c", "d", "e", "g", "h"}) {
    EXPECT_EQ(map.contains(k), whole.contains(k)) << k;
    if (whole.contains(k)) EXPECT_EQ(map.find(k)->second, whole.at(k)) << k;
  }
  EXPECT_EQ(read(below), "a=1 c=3 e=5 g=7 ");
  inline_cost::LayeredMap<int> again;
  again.layer_on(map);
  EXPECT_EQ(read(again), read(whole));

  inline_cost::LayeredList<int> list;
  list.assign({0, 1, 2, 3, 4});
  inline_cost::LayeredList<int> edited;
  edited.layer_on(list);
  edited.remove(0);
  edited.replace(1, 10);
  edited.remove(2);
  edited.replace(4, 40);
  edited.push_back(5);
  std::vector<int> seen(edited.begin(), edited.end());
  EXPECT_EQ(seen, (std::vector<int>{10, 3, 40, 5}));
  EXPECT_EQ(edited.size(), 4u);
  edited.freeze();
  EXPECT_EQ(std::vector<int>(edited.begin(), edited.end()), seen);
  EXPECT_EQ(std::vector<int>(list.begin(), list.end()), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(InlineCostLookups, FirstEntryAndUncounted) {
  std::vector<inline_cost::FunctionCost> costs(2);
  costs[0].symbol = costs[1].symbol = "_f";
  costs[0].allocation.spilled_values = 1;
  costs[1].allocation.spilled_values = 2;
  EXPECT_EQ(inline_policy::find_function_cost(costs, "_f")->spilled_values, 1u);
  EXPECT_FALSE(inline_policy::find_function_cost(costs, "_f2").has_value());
  EXPECT_FALSE(inline_policy::find_function_cost(costs, "_").has_value());
  CostRecord r;
  r.model_cycles["_a"] = 12;
  r.model_cycles["_b"] = std::nullopt;
  EXPECT_EQ(inline_policy::lookup_symbol_value(r, "_a"), std::optional<std::uint64_t>(12));
  EXPECT_FALSE(inline_policy::lookup_symbol_value(r, "_b").has_value());
  EXPECT_FALSE(inline_policy::lookup_symbol_value(r, "_c").has_value());
}

}  // namespace
}  // namespace cc_core
