// The small routines that passes share over their records: global address
// lookup through casts, the fastcall callee set and the alias symbol pairs, the allocator's order
// and preferred register, the registers operands read, selection's set
// update, the boolean-phi dominance filter, and the memory-value, purity,
// induction-variable and cost-model list steps; each at its edge cases.
#include <gtest/gtest.h>

#include <tuple>

#include "backend/codegen/frame_pointer.hpp"
#include "backend/codegen/global_addr.hpp"
#include "backend/codegen/symbols.hpp"
#include "backend/peephole/text_lines.hpp"
#include "backend/sda_globals/register_copy.hpp"
#include "backend/sda_globals/sda_globals.hpp"
#include "backend/vmir/vmir_bind.hpp"
#include "backend/vmir_memfold/operand_slots.hpp"
#include "backend/vmir_regalloc/allocation_order.hpp"
#include "backend/vmir_select/missing_values.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/pp.hpp"
#include "cc-core/record_routines.hpp"
#include "opt/fold/cfg_dominators.hpp"
#include "opt/work_records.hpp"

namespace cc_core {
namespace {

IrModule module_of(std::string_view text) {
  auto m = ir::parse_module(text);
  EXPECT_TRUE(m.ok()) << (m.ok() ? "" : m.error());
  return m.ok() ? std::move(m).value() : IrModule{};
}

TEST(SharedRoutines, GlobalAddressBehindCastsAndFastcallCallees) {
  const IrModule m = module_of(R"(fn @f() -> i32 {
bb0:
  %1 = global_addr @g
  %2 = ptr2int.ptr.i32 %1
  %3 = trunc.i32.i16 %2
  %4 = sext.i16.i32 %3
  %5 = load.i32 %1
  %6 = add.i32 %2, 1
  call.fc.void @h(1)
  call.sa.i32 @printf(%1)
  ret %4
}
)");
  ASSERT_EQ(m.functions.size(), 1u);
  const auto& blocks = m.functions[0].blocks;
  // Three lookups from %3: a cast source, another, then the name.
  auto first = codegen::find_global_addr(blocks, 3);
  ASSERT_TRUE(std::holds_alternative<IrOperand>(first.match));
  auto second = codegen::find_global_addr(blocks, std::get<IrOperand>(first.match).id());
  ASSERT_TRUE(std::holds_alternative<IrOperand>(second.match));
  auto third = codegen::find_global_addr(blocks, std::get<IrOperand>(second.match).id());
  ASSERT_TRUE(std::holds_alternative<std::string>(third.match));
  EXPECT_EQ(std::get<std::string>(third.match), "g");
  EXPECT_EQ(third.next.block, 0u);
  EXPECT_EQ(third.next.inst, 1u);
  // A resumed walk past the definition finds nothing more for it.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(codegen::find_global_addr(blocks, 1, third.next).match));
  // A load or an add of a global address is no match.
  for (ValId v : {5u, 6u})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(codegen::find_global_addr(blocks, v).match)) << v;

  HashSet<std::string> callees;
  codegen::collect_fastcall_callees(m.functions, callees);
  EXPECT_EQ(callees, (HashSet<std::string>{"h"}));
}

TEST(SharedRoutines, ExternSymbolPairs) {
  const std::vector<std::pair<std::string, std::string>> pairs = {
      {"alias", "target"}, {"fast", "plain"}, {"__str_1", "_under"}};
  const HashSet<std::string> names = {"fast", "_under"};
  // Off, every name is an ordinary C symbol; on, only names of the set take
  // the alias form (a name with a leading underscore keeps it as it is).
  // Literal names stay as they are in both.
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(codegen::extern_symbol_pairs(pairs, false, names),
            (Pairs{{"_alias", "_target"}, {"_fast", "_plain"}, {"__str_1", "__under"}}));
  EXPECT_EQ(codegen::extern_symbol_pairs(pairs, true, names),
            (Pairs{{"_alias", "_target"}, {"@fast", "_plain"}, {"__str_1", "_under"}}));
  EXPECT_TRUE(codegen::extern_symbol_pairs({}, true, names).empty());

  // A module's aliases take the alias form of the names its fastcall
  // functions and calls give; a name the module only names stays plain.
  IrModule m = module_of(R"(fn @f() -> void {
bb0:
  call.fc.void @h(1)
  ret void
}
)");
  m.aliases = {{"h_alias", "h"}, {"f_alias", "f"}, {"g", "elsewhere"}};
  EXPECT_EQ(codegen::module_extern_symbols(m, true),
            (Pairs{{"_h_alias", "@h"}, {"_f_alias", "@f"}, {"_g", "_elsewhere"}}));
}

TEST(SharedRoutines, AllocationOrderAndPreferredRegister) {
  using vmir::PhysReg;
  using vmir::VReg;
  const VReg a = VReg::virt(1, vmir::RegClass::Data), b = VReg::virt(2, vmir::RegClass::Data),
             c = VReg::virt(3, vmir::RegClass::Data);
  vmir_regalloc::VRegMap<std::uint64_t> weights, counts, priorities;
  vmir_regalloc::AllocationOrder order{&weights, &counts, &priorities};
  // Counts of 0 tie; the larger priority goes first, then the smaller index.
  priorities[b] = 5;
  EXPECT_TRUE(order(b, a));
  EXPECT_FALSE(order(a, b));
  EXPECT_TRUE(order(a, c));
  EXPECT_FALSE(order(a, a));
  // Ascending count / weight: 4/2 before 3/1.
  counts[a] = 4;
  weights[a] = 2;
  counts[c] = 3;
  EXPECT_TRUE(order(a, c));
  // A product past 2^64 - 1 saturates: both sides tie and the index decides.
  counts[a] = counts[c] = ~std::uint64_t{0};
  weights[a] = 2;
  weights[c] = 3;
  EXPECT_TRUE(order(a, c));
  EXPECT_FALSE(order(c, a));

  vmir_regalloc::VRegMap<PhysReg> map;
  map[a] = PhysReg::d(3);
  const PhysReg candidates[] = {PhysReg::d(2), PhysReg::d(3)};
  EXPECT_EQ(vmir_regalloc::preferred_register(map, candidates, 0, a), PhysReg::d(3));
  EXPECT_EQ(vmir_regalloc::preferred_register(map, candidates, PhysReg::d(3).mask(), a), std::nullopt);
  EXPECT_EQ(vmir_regalloc::preferred_register(map, std::span<const PhysReg>(candidates, 1), 0, a), std::nullopt);
  EXPECT_EQ(vmir_regalloc::preferred_register(map, candidates, 0, b), std::nullopt);
}

TEST(SharedRoutines, OperandRegistersAndMissingValues) {
  using vmir::VmOperand;
  using vmir::VReg;
  const VReg base = VReg::virt(7, vmir::RegClass::Addr), index = VReg::virt(8, vmir::RegClass::Data);
  const std::vector<VmOperand> ops = {VmOperand::reg(index), VmOperand::disp(base, 4),
                                      VmOperand(vmir::op::Indexed{base, index, 0, 1, 1}),
                                      VmOperand::machine(m680x0::ea::AddrDisp{5, 8})};
  EXPECT_EQ(vmir_memfold::operand_register_slots(ops), (std::vector<VReg>{index, base, base, index}));

  std::vector<HashSet<ValId>> per_block(2);
  per_block[1] = {1, 2};
  HashSet<ValId> target = {9};
  vmir_select::extend_missing_values({1, 3, 2, 4}, per_block, 1, target);
  EXPECT_EQ(target, (HashSet<ValId>{9, 3, 4}));
  vmir_select::extend_missing_values({1}, per_block, 5, target);
  EXPECT_TRUE(target.contains(1));
}

TEST(SharedRoutines, BoolPhiCandidatesByDominance) {
  // bb0 -> bb1 -> bb2; bb3 is unreachable.
  const IrModule m = module_of(R"(fn @f(i32 %1) -> i32 {
bb0:
  jmp bb1
bb1:
  jmp bb2
bb2:
  ret %1
bb3:
  ret 0
}
)");
  ASSERT_EQ(m.functions.size(), 1u);
  const DomTree tree = dom::compute_dominators(m.functions[0]);
  HashSet<ValId> values = {1, 2};
  HashMap<ValId, std::vector<std::size_t>> blocks_of;
  blocks_of[1] = {3, 0};
  blocks_of[2] = {};
  std::vector<dom::BoolPhiCandidate> c = {
      {false, 1, 11, 2, 1, 0},  // bb1 dominates bb2, bb0 dominates bb1: kept
      {true, 1, 12, 2, 1, 0},   // skipped
      {false, 5, 13, 2, 1, 0},  // value not in the set
      {false, 1, 14, 1, 2, 0},  // bb2 does not dominate bb1
      {false, 1, 15, 9, 9, 0},  // blocks the tree does not know
      {false, 2, 16, 2, 2, 0},  // the value's block list is empty
      {false, 1, 17, 3, 3, 0},  // the same unreachable block, listed: kept
  };
  dom::match_records_in_map(c, values, blocks_of, tree);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].payload, 11u);
  EXPECT_EQ(c[1].payload, 17u);
}

TEST(SharedRoutines, MemoryValuePurityInductionAndCostLists) {
  IrGlobal g;
  g.name = "counter";
  g.size = 4;
  g.init = std::vector<std::uint8_t>{0, 0, 0, 7};
  HashMap<std::string, std::set<std::uint64_t>> sets;
  sets["counter"] = {7};
  EXPECT_EQ(memfold::single_value_global(sets, g), (memfold::SingleValueGlobal{"counter", 4, 7}));
  sets["counter"] = {7, 8};
  EXPECT_EQ(memfold::single_value_global(sets, g), std::nullopt);
  HashMap<std::string, std::vector<std::uint64_t>> lists;
  EXPECT_EQ(memfold::global_value_list(lists, g), std::nullopt);
  lists["counter"] = {3, 1};
  EXPECT_EQ(memfold::global_value_list(lists, g), (memfold::GlobalValueList{"counter", g.init, 4, {3, 1}}));

  const IrModule m = module_of("fn @f() -> void {\nbb0:\n  br 1, bb1, bb2\nbb1:\n  jmp bb2\nbb2:\n  ret void\n}\n");
  ASSERT_EQ(m.functions.size(), 1u);
  const auto branches = memfold::block_branches_to({0, 2}, 2);
  EXPECT_TRUE(branches(m.functions[0].blocks[0]));
  EXPECT_FALSE(branches(m.functions[0].blocks[1])) << "bb1 is not in the set";
  EXPECT_FALSE(branches(m.functions[0].blocks[2]));

  HashMap<std::string, bool> into = {{"a", false}, {"b", true}}, from = {{"a", true}, {"c", false}};
  purity::merge_name_flags(std::move(from), into);
  EXPECT_EQ(into, (HashMap<std::string, bool>{{"a", true}, {"b", true}, {"c", false}}));
  HashSet<ValId> ids = {1}, more = {1, 2};
  ivopts::merge_id_sets(std::move(more), ids);
  EXPECT_EQ(ids, (HashSet<ValId>{1, 2}));

  const auto marked = inline_cost::mark_defined_names({"f", "F", "f ", "g"}, m);
  const std::vector<std::pair<std::string, bool>> want = {{"f", true}, {"F", false}, {"f ", false}, {"g", false}};
  EXPECT_EQ(marked, want);
}

// The inliner's record names, the cost model's pairings and the link-time
// relocation map: order kept, the shorter list ends a pairing, a missing
// entry stops the match, a later global replaces an earlier one's list.
TEST(SharedRoutines, InlineCostAndLinkTimeRecords) {
  std::vector<IrGlobal> records(2);
  records[0].name = "b";
  records[1].name = "a";
  std::set<std::string> names = {"c"};
  inline_::collect_record_names(std::move(records), names);
  EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c"}));

  const IrModule m = module_of(
      "fn @f() -> void {\nbb0:\n  ret void\n}\nfn @g() -> void {\nbb0:\n  ret void\n}\n");
  ASSERT_EQ(m.functions.size(), 2u);
  const auto three = inline_cost::pair_function_results(m, std::vector<int>{7, 8, 9});
  EXPECT_EQ(three, (std::vector<std::pair<std::string, int>>{{"f", 7}, {"g", 8}}));
  EXPECT_EQ(inline_cost::pair_function_results(m, std::vector<int>{5}),
            (std::vector<std::pair<std::string, int>>{{"f", 5}}));

  std::uint8_t status = 0;
  const std::vector<inline_cost::LoweredFigures> lowered = {{"f", 12, 40}, {"g", 6, 9}};
  EXPECT_TRUE(inline_cost::match_function_entries(lowered, {}, status).empty());
  EXPECT_EQ(status, inline_cost::kNoEntry);
  status = 0;
  const auto matched =
      inline_cost::match_function_entries(lowered, {{"g", 2}, {"f", 1}, {"f", 3}}, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(matched, (std::vector<inline_cost::MatchedFunction>{{"f", 12, 40, 1}, {"g", 6, 9, 2}}));
  const auto stopped = inline_cost::match_function_entries(lowered, {{"f", 1}}, status);
  EXPECT_EQ(stopped, (std::vector<inline_cost::MatchedFunction>{{"f", 12, 40, 1}}));
  EXPECT_EQ(status, inline_cost::kNoEntry);

  std::vector<IrGlobal> globals(3);
  globals[0].name = "t";
  globals[0].relocs = {{0, "x"}};
  globals[1].name = "u";
  globals[2].name = "t";
  globals[2].relocs = {{4, "y"}};
  HashMap<std::string, std::vector<GlobalReloc>> relocs = {{"u", {{8, "z"}}}};
  lto::clone_global_records(globals, relocs);
  EXPECT_EQ(relocs.size(), 2u);
  EXPECT_EQ(relocs["t"], (std::vector<GlobalReloc>{{4, "y"}}));
  EXPECT_EQ(relocs["u"], (std::vector<GlobalReloc>{{8, "z"}})) << "a global without relocations enters nothing";
}

// The cost model's measurement records: a summary keeps each record's own
// figures in order and lets its lists go; a report entry takes everything
// over, and lets untimed lines pass only for text the back end kept
// itself (some raw line, no inline assembly in a known IR function).
TEST(SharedRoutines, MeasurementWorkRecords) {
  const IrModule m = module_of(
      "fn @plain() -> void {\nbb0:\n  ret void\n}\n"
      "fn @with_asm() -> void {\nbb0:\n  asm \"nop\" :  :  : \n  ret void\n}\n");
  ASSERT_EQ(m.functions.size(), 2u);
  const auto record = [](std::string symbol, std::uint64_t spilled, bool raw, bool works, bool flow) {
    codegen::FunctionMeasurementRecord r;
    r.symbol = std::move(symbol);
    r.call_targets = {std::string("_g"), std::nullopt};
    r.inline_asm = {{"\tnop", 1, 2}};
    r.allocation.spilled_values = spilled;
    r.allocation.frame_bytes = 8;
    r.has_raw_text = raw;
    codegen::AllocatedBlockWork w;
    w.serial_cycles = codegen::CostValue::known(12);
    w.calls = {{std::string("_g")}};
    if (works) r.block_works = codegen::BlockWorks{{0, w}};
    if (flow) {
      r.flow.emplace();
      r.flow->total = w;
    }
    return r;
  };

  std::vector<codegen::FunctionMeasurementRecord> records;
  records.push_back(record("_b", 1, true, true, false));
  records.push_back(record("_a", 2, false, false, true));
  records.push_back(record("_c", 0, false, false, false));
  const std::vector<codegen::FunctionMeasurementRecord> copies = records;
  const auto summaries = inline_cost::summarize_work_records(std::move(records));
  EXPECT_TRUE(records.empty()) << "the records are consumed";
  ASSERT_EQ(summaries.size(), copies.size());
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const inline_cost::WorkSummary want{copies[i].symbol, copies[i].allocation, copies[i].has_raw_text,
                                        copies[i].block_works, copies[i].flow};
    EXPECT_EQ(summaries[i], want) << "record " << i;
  }
  EXPECT_TRUE(inline_cost::summarize_work_records({}).empty());

  struct Case {
    const char* what;
    bool raw;
    const IrFunction* f;
    bool untimed_allowed;
  };
  const Case cases[] = {
      {"raw text, plain IR function", true, &m.functions[0], true},
      {"raw text, inline assembly in the IR function", true, &m.functions[1], false},
      {"raw text, IR function unknown", true, nullptr, false},
      {"no raw text, plain IR function", false, &m.functions[0], false},
      {"no raw text, inline assembly", false, &m.functions[1], false},
  };
  for (const Case& c : cases) {
    for (const bool present : {true, false}) {
      const codegen::FunctionMeasurementRecord trial = record("_f", 3, c.raw, present, !present);
      const inline_cost::FunctionMeasurement e = inline_cost::scan_block_records(trial, c.f);
      EXPECT_EQ(e.untimed_allowed, c.untimed_allowed) << c.what;
      EXPECT_EQ(e.symbol, "_f");
      EXPECT_EQ(e.allocation, trial.allocation);
      EXPECT_EQ(e.call_targets, trial.call_targets);
      EXPECT_EQ(e.inline_asm, trial.inline_asm);
      EXPECT_EQ(e.block_works, trial.block_works) << c.what << (present ? "" : ", no block works");
      EXPECT_EQ(e.flow, trial.flow) << c.what << (present ? ", no flow" : "");
    }
  }
}

// One memo's kept tree answers as a fresh one for each function asked in
// turn: the same control flow again, another function, a branch
// retargeted, a switch, one block.
TEST(SharedRoutines, KeptDominatorTrees) {
  IrModule m = module_of(R"(fn @diamond(i32 %1) -> void {
bb0:
  br %1, bb1, bb2
bb1:
  jmp bb3
bb2:
  jmp bb3
bb3:
  ret void
}

fn @looped(i32 %1) -> void {
bb0:
  jmp bb1
bb1:
  switch %1, bb3 [1: bb2, 2: bb1, 3: bb2]
bb2:
  jmp bb1
bb3:
  ret void
}

fn @single() -> void {
bb0:
  ret void
}

fn @same_targets(i32 %1) -> void {
bb0:
  br %1, bb1, bb1
bb1:
  ret void
}
)");
  ASSERT_EQ(m.functions.size(), 4u);
  IrFunction& diamond = m.functions[0];
  auto same_trees = [](const DomTree& kept, const DomTree& fresh, const std::string& what) {
    EXPECT_EQ(kept.rpo, fresh.rpo) << what;
    EXPECT_EQ(kept.rpo_index, fresh.rpo_index) << what;
    EXPECT_EQ(kept.idom, fresh.idom) << what;
    EXPECT_EQ(kept.children, fresh.children) << what;
    EXPECT_EQ(kept.preds, fresh.preds) << what;
    EXPECT_EQ(kept.pre, fresh.pre) << what;
    EXPECT_EQ(kept.post, fresh.post) << what;
  };
  fold::DominatorMemo memo;
  auto same_as_fresh = [&](const IrFunction& f) {
    same_trees(memo.tree(f), dom::compute_dominators(f), f.name);
  };
  auto lists_as_fresh = [&](const std::vector<std::vector<std::size_t>>& succs) {
    same_trees(memo.tree(succs), dom::compute_idoms(succs, succs.size()), "lists");
  };
  same_as_fresh(diamond);
  same_as_fresh(diamond);
  same_as_fresh(m.functions[1]);
  same_as_fresh(diamond);
  diamond.blocks[1].term = term::Jmp{2};
  same_as_fresh(diamond);
  EXPECT_EQ(memo.tree(diamond).idom[2], std::optional<std::size_t>{0});
  diamond.blocks[0].term = term::Br{IrOperand::v(1), 2, 1};
  same_as_fresh(diamond);
  same_as_fresh(m.functions[2]);
  same_as_fresh(m.functions[1]);
  // A branch with one target twice, asked twice, and lists by position
  // (the diamond's as the function gives them, then another order).
  same_as_fresh(m.functions[3]);
  same_as_fresh(m.functions[3]);
  lists_as_fresh({{1, 2}, {3}, {3}, {}});
  lists_as_fresh({{1, 2}, {3}, {3}, {}});
  same_as_fresh(diamond);
  lists_as_fresh({{2, 1}, {}, {1}});
  same_as_fresh(m.functions[1]);
}

TEST(SharedRoutines, AssemblyTextLines) {
  EXPECT_TRUE(peephole::text_lines("").empty());
  EXPECT_EQ(peephole::text_lines("one\r\ntwo\n"), (std::vector<std::string_view>{"one", "two"}));
  EXPECT_EQ(peephole::text_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
  // Unicode white space trims too: a no-break space and an ideographic space.
  const std::vector<peephole::LineView> split =
      peephole::split_line_views("\t  move.l d0,d1  \n\xC2\xA0rts\xE3\x80\x80");
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].indent, "\t  ");
  EXPECT_EQ(split[0].content, "move.l d0,d1");
  EXPECT_EQ(split[1].indent, "\xC2\xA0");
  EXPECT_EQ(split[1].content, "rts");
  // ASCII and Unicode white space mixed at both ends, and bytes above 0x7F
  // that start none.
  const std::tuple<const char*, std::size_t, std::size_t> spaces[] = {
      {"", 0, 0},
      {" \t\r\n", 4, 4},
      {" \xC2\xA0\tx\t\xE3\x80\x80 ", 4, 5},
      {"\xE2\x80\x8A\xE2\x81\x9Fx", 6, 0},
      {"x\xE2\x80\xAF \xE2\x80\xA8", 0, 7},
      {"\xC3\xA9 x \xC3\xA9", 0, 0},
      {"\xA0x \xC2", 0, 0},
      {"x\xC2\x85\v", 0, 3},
      // Only 0x80-0x8A after E2 80 makes U+2000-U+200A: a malformed
      // sequence with an ASCII third byte is no white space.
      {"\xE2\x80x", 0, 0},
      {"\xE2\x80\tx\xE2\x80\t", 0, 1},
      {"\xE2\x80\x80x\xE2\x80\x80", 3, 3},
      {"\xE2\x80\x8B x", 0, 0},
  };
  for (const auto& [text, lead, trail] : spaces) {
    EXPECT_EQ(peephole::leading_space(text), lead) << text;
    EXPECT_EQ(peephole::trailing_space(text), trail) << text;
  }

  const std::pair<const char*, const char*> labels[] = {
      {"  MOVE.L D0,D1 ; copy", "  move.l d0,d1"},
      {"Func .L12:", ".l12:"},
      {"Func:", "func:"},
      {" Func .L12:", " func .l12:"},
      {" Func:", " func:"},
  };
  for (const auto& [line, want] : labels)
    EXPECT_EQ(peephole::normalized_label_lines(line), std::vector<std::string>{want}) << line;

  const std::vector<std::optional<std::string>> texts = {
      std::string("\tmove.l d0,d1\n"), std::nullopt,
      std::string("; >>>kz-inline-asm\n\tnop\n; <<<kz-inline-asm")};
  EXPECT_EQ(sda_globals::inline_asm_marker_lines(texts),
            (std::vector<std::string>{"; >>>kz-inline-asm", "\tnop", "; <<<kz-inline-asm"}));
}

TEST(SharedRoutines, IfExpressionTokens) {
  using pp::PpToken;
  using K = pp::PpTokenKind;
  const std::vector<PpToken> expanded = {{"UNDEFINED", {}, K::Identifier}, {" ", {}, K::Space},
                                         {"+", {}, K::Punct},          {"1", {}, K::Number},
                                         {"L", {}, K::Identifier},     {"'x'", {}, K::CharLiteral}};
  const auto zeroed = pp::undefined_to_zero(expanded);
  ASSERT_EQ(zeroed.size(), expanded.size());
  EXPECT_EQ(zeroed[0].text, "0");
  EXPECT_EQ(zeroed[0].kind, K::Number);
  for (std::size_t i = 1; i < expanded.size(); ++i) EXPECT_EQ(zeroed[i].text, expanded[i].text) << i;

  const std::vector<PpToken> layout = {{" ", {}, K::Space}, {"\n", {}, K::Newline}, {"(", {}, K::Punct},
                                       {" ", {}, K::Space}};
  std::size_t pos = 0;
  EXPECT_EQ(pp::next_value_token(layout, pos), std::optional<std::size_t>(2));
  EXPECT_EQ(pos, 3u);
  EXPECT_EQ(pp::next_value_token(layout, pos), std::nullopt);
  EXPECT_EQ(pos, layout.size());
}

// Without A5 the incoming stack arguments, read through machine operands
// on A5, move to SP like every other argument displacement: past the frame,
// the register saves, the return address and what the block has pushed.
TEST(FramePointerOmission, StackArgumentsMoveToSp) {
  using vmir::VmOperand;
  using vmir::VReg;
  namespace ea = m680x0::ea;
  const VReg v = VReg::virt(1, vmir::RegClass::Data);
  std::vector<vmir::VmBlock> blocks(1);
  auto& l = blocks[0].instrs;
  l.push_back(vmir::make_instr(m680x0::InstrKind::Move, vmir::Size::Long, VmOperand::machine(ea::AddrDisp{5, 8}),
                               VmOperand::reg(v)));
  l.push_back(vmir::make_instr(m680x0::InstrKind::Move, vmir::Size::Long, VmOperand::reg(v),
                               VmOperand::pre_dec(VReg::phys(vmir::PhysReg::a(7)))));
  l.push_back(vmir::make_instr(m680x0::InstrKind::Move, vmir::Size::Long, VmOperand::machine(ea::AddrDisp{5, 12}),
                               VmOperand::reg(v)));
  l.push_back(vmir::make_instr(m680x0::InstrKind::Addq, vmir::Size::Long, VmOperand::imm(4),
                               VmOperand::reg(VReg::phys(vmir::PhysReg::a(7)))));
  l.push_back(vmir::make_instr(m680x0::InstrKind::Move, vmir::Size::Long, VmOperand::reg(v),
                               VmOperand::machine(ea::AddrDisp{5, -6})));
  ASSERT_TRUE(codegen::can_omit_frame_pointer(blocks));
  ASSERT_TRUE(codegen::omit_frame_pointer(blocks, 72, 44));
  // 8(a5) is 4(sp) at entry: 72 + 44 above that; the second read is 4 deeper.
  EXPECT_EQ(l[0].src, VmOperand::machine(ea::AddrDisp{7, 8 + 72 + 44 - 4}));
  EXPECT_EQ(l[2].src, VmOperand::machine(ea::AddrDisp{7, 12 + 72 + 44 - 4 + 4}));
  // A frame slot sits the frame size above SP.
  EXPECT_EQ(l[4].dst, VmOperand::machine(ea::AddrDisp{7, 72 - 6}));
  // A displacement into the saved A5 and return address has no SP form.
  std::vector<vmir::VmBlock> low(1);
  low[0].instrs.push_back(vmir::make_instr(m680x0::InstrKind::Move, vmir::Size::Long,
                                           VmOperand::machine(ea::AddrDisp{5, 4}), VmOperand::reg(v)));
  EXPECT_FALSE(codegen::can_omit_frame_pointer(low));
}

TEST(SharedRoutines, RegisterCopySearch) {
  namespace ea = m680x0::ea;
  using m680x0::InstrKind;
  const auto instr = [](InstrKind k, std::optional<m680x0::Operand> src, std::optional<m680x0::Operand> dst) {
    machine::MiInstr in;
    in.kind = k;
    in.size = machine::MiSize::Long;
    in.src = std::move(src);
    in.dst = std::move(dst);
    return in;
  };
  machine::MiInstr marker;
  marker.raw = "; >>>kz-inline-asm";
  machine::MiInstr raw_push;
  raw_push.raw = "  move.l a6,-(sp)  ";
  const machine::MiInstr save_a6 = instr(InstrKind::Movem, ea::RegList{1u << 14}, ea::AddrPreDec{7});
  const machine::MiInstr copy = instr(InstrKind::Move, ea::AddrReg{4}, ea::DataReg{3});
  const machine::MiInstr save_a4 = instr(InstrKind::Movem, ea::RegList{1u << 12}, ea::AddrPreDec{7});
  const machine::MiInstr write_a6 = instr(InstrKind::Movea, ea::DataReg{0}, ea::AddrReg{6});
  const auto search = [](std::uint32_t limit, std::size_t window_start) {
    sda_globals::RegisterCopySearch s;
    s.searches_left = limit;
    s.tracked = 4;
    s.excluded_mask = 1u << 14;
    s.excluded_reg = 6;
    s.excluded_name = "a6";
    s.window_start = window_start;
    s.window_count = 8;
    s.guarded = 6;
    return s;
  };
  {
    const std::vector<machine::MiInstr> list = {save_a6, raw_push, copy};
    auto s = search(2, 0);
    EXPECT_EQ(sda_globals::find_register_copy(list, s), m680x0::Operand(ea::DataReg{3}));
    EXPECT_EQ(sda_globals::find_register_copy(list, s), m680x0::Operand(ea::DataReg{3}));
    EXPECT_EQ(sda_globals::find_register_copy(list, s), std::nullopt) << "the searches are used up";
  }
  {
    // A movem of the tracked register alone is a copy as well.
    const std::vector<machine::MiInstr> list = {save_a4};
    auto s = search(1, 0);
    EXPECT_EQ(sda_globals::find_register_copy(list, s), m680x0::Operand(ea::AddrPreDec{7}));
  }
  {
    // Saves of the excluded register on the stack are no copies even when
    // it is the tracked one.
    const std::vector<machine::MiInstr> list = {save_a6, instr(InstrKind::Move, ea::AddrReg{6}, ea::AddrPreDec{7}),
                                                instr(InstrKind::Move, ea::AddrReg{6}, ea::DataReg{2})};
    auto s = search(1, 0);
    s.tracked = 6;
    s.guarded = 5;
    EXPECT_EQ(sda_globals::find_register_copy(list, s), m680x0::Operand(ea::DataReg{2}));
  }
  for (const machine::MiInstr& blocker : {marker, write_a6}) {
    const std::vector<machine::MiInstr> list = {blocker, copy};
    auto inside = search(1, 0), after = search(1, 1);
    EXPECT_EQ(sda_globals::find_register_copy(list, inside), std::nullopt);
    EXPECT_EQ(sda_globals::find_register_copy(list, after), m680x0::Operand(ea::DataReg{3}));
  }
}

TEST(SharedRoutines, BindErrorMessages) {
  using vmir::PhysReg;
  const std::pair<vmir::BindError, const char*> cases[] = {
      {vmir::bind_error::Unbound{vmir::VReg::virt(4, vmir::RegClass::Addr)}, "virtual register v4 (Addr) is unbound"},
      {vmir::bind_error::BaseNotAddress{PhysReg::d(3)}, "memory base resolved to non-address register D(3)"},
      {vmir::bind_error::IndexNotIndexable{PhysReg::fp(1)}, "index resolved to non-indexable register F(1)"},
      {vmir::bind_error::PairNotData{PhysReg::a(2)}, "data register pair slot resolved to non-data register A(2)"},
  };
  for (const auto& [error, message] : cases) EXPECT_EQ(vmir::bind_error_message(error), message);
}

}  // namespace
}  // namespace cc_core
