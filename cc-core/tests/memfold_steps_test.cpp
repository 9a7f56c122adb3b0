// The memory-folding steps on machine-IR files: the function before, the
// function after one step.
#include <gtest/gtest.h>

#include <sstream>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/vmir/vmir_text.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "edit_checks_on.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_memfold {
namespace {

// A step that reads reference counts is given a memo of each function's.
std::string run_step(const test_support::GoldenCase& c, const std::function<bool(VmFunction&, RefCountMemo&)>& step) {
  std::string text = c.input;
  if (auto at = text.find("\noptions wide\n"); at != std::string::npos) text.erase(at + 1, 13);
  auto fns = vmir::parse_functions(text);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (auto& f : *fns) {
    RefCountMemo memo(f.fn);
    bool changed = step(f.fn, memo);
    out += std::string(changed ? "changed\n" : "unchanged\n") + vmir::function_text(f.fn, f.name);
  }
  return out;
}

std::string run_step(const test_support::GoldenCase& c, bool (*step)(VmFunction&)) {
  return run_step(c, [step](VmFunction& f, RefCountMemo&) { return step(f); });
}

// "options wide" as a line of its own allows 32-bit indexed displacements.
std::string run_lea_uses(const test_support::GoldenCase& c) {
  const bool wide = c.input.find("\noptions wide\n") != std::string::npos;
  return run_step(c, [wide](VmFunction& f, RefCountMemo& memo) { return fold_lea_into_uses(f, wide, memo); });
}

// "fold v3d" as a line of its own names the register; the site (or its
// absence) and the function after applying the site are written.
std::string run_allocator_fold(const test_support::GoldenCase& c) {
  std::string text = c.input;
  const auto at = text.find("\nfold v");
  if (at == std::string::npos) return "no fold line\n";
  const auto end = text.find('\n', at + 1);
  const std::string name = text.substr(at + 7, end - at - 7);
  text.erase(at + 1, end - at);
  auto fns = vmir::parse_functions(text);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  const char tag = name.back();
  const RegClass cls = tag == 'a' ? RegClass::Addr : tag == 'f' ? RegClass::Float : RegClass::Data;
  const auto index = static_cast<std::uint32_t>(std::stoul(name.substr(0, name.size() - 1)));
  std::string out;
  for (auto& f : *fns) {
    auto site = collect_foldable_uses(f.fn, index, cls);
    auto all = collect_all_foldable_uses(f.fn, cls);
    const auto in_all = all.find(VReg::virt(index, cls));
    if (static_cast<bool>(site) != (in_all != all.end())) out += "the one-walk answer differs\n";
    // Asked after a register the function never names, the register is
    // found at the second place exactly when it has a site.
    const VReg asked[] = {VReg::virt(1000000, cls), VReg::virt(index, cls)};
    if (first_foldable(f.fn, cls, asked) != (site ? std::optional<std::size_t>(1) : std::nullopt))
      out += "the first-foldable answer differs\n";
    // The same search from lists kept per block.
    std::vector<InstrRegisterLists> kept(f.fn.blocks.size());
    for (std::size_t b = 0; b < f.fn.blocks.size(); ++b) kept[b] = vmir_memfold::block_register_lists(f.fn.blocks[b]);
    const std::function<const InstrRegisterLists&(std::size_t)> lists = [&](std::size_t b) -> const InstrRegisterLists& {
      return kept[b];
    };
    const auto from_lists = first_fold_site(f.fn, cls, asked, lists);
    if (static_cast<bool>(from_lists) != static_cast<bool>(site) ||
        (site && (from_lists->first != 1 || from_lists->second.def_index != site->def_index ||
                  from_lists->second.uses != site->uses)))
      out += "the kept-lists answer differs\n";
    RegisterRefIndex index;
    index.build(f.fn.blocks.size(), lists);
    const auto from_index = first_fold_site(f.fn, cls, asked, index, lists);
    if (static_cast<bool>(from_index) != static_cast<bool>(site) ||
        (site && (from_index->first != 1 || from_index->second.def_index != site->def_index ||
                  from_index->second.uses != site->uses)))
      out += "the indexed answer differs\n";
    if (!site) {
      out += "no site\n";
      continue;
    }
    out += "site block " + std::to_string(site->block) + " load " + std::to_string(site->def_index) + " uses";
    for (std::size_t u : site->uses) out += " " + std::to_string(u);
    out += " from " + vmir::operand_text(site->source) + "\n";
    out += vmir::function_text(substitute_operand_at_uses(f.fn, *site), f.name);
  }
  return out;
}

// "test v1d" as a line of its own names the register, and an optional
// "model N" line the timing model (0 when absent); whether the load became a
// test, and the function after it, are written.
std::string run_move_test_fold(const test_support::GoldenCase& c) {
  std::string text = c.input;
  std::uint8_t model = 0;
  if (auto at = text.find("\nmodel "); at != std::string::npos) {
    const auto end = text.find('\n', at + 1);
    model = static_cast<std::uint8_t>(std::stoul(text.substr(at + 7, end - at - 7)));
    text.erase(at + 1, end - at);
  }
  const auto at = text.find("\ntest v");
  if (at == std::string::npos) return "no test line\n";
  const auto end = text.find('\n', at + 1);
  const std::string name = text.substr(at + 7, end - at - 7);
  text.erase(at + 1, end - at);
  auto fns = vmir::parse_functions(text);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  const char tag = name.back();
  const RegClass cls = tag == 'a' ? RegClass::Addr : tag == 'f' ? RegClass::Float : RegClass::Data;
  const auto index = static_cast<std::uint32_t>(std::stoul(name.substr(0, name.size() - 1)));
  std::string out;
  for (auto& f : *fns) {
    const VmFunction before = f.fn;
    const bool changed = fold_move_if_cheaper(f.fn, index, cls, model);
    if (!changed && !(f.fn == before)) out += "unchanged answer but the function changed\n";
    out += changed ? "folded\n" : "kept\n";
    out += vmir::function_text(f.fn, f.name);
  }
  return out;
}

KZ_GOLDEN_SUITE(MemfoldAllocatorFolds, KZ_TEST_DATA_DIR "/memfold_allocator", ".vm", run_allocator_fold);
KZ_GOLDEN_SUITE(MemfoldMoveAsTest, KZ_TEST_DATA_DIR "/memfold_move_test", ".vm", run_move_test_fold);
KZ_GOLDEN_SUITE(MemfoldHoist, KZ_TEST_DATA_DIR "/memfold_hoist", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, hoist_lea_constants); });
KZ_GOLDEN_SUITE(MemfoldPark, KZ_TEST_DATA_DIR "/memfold_park", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, park_arguments_across_calls); });
KZ_GOLDEN_SUITE(MemfoldArgLoads, KZ_TEST_DATA_DIR "/memfold_argloads", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, place_argument_loads); });
// The whole pipeline under its gates: a first line
// "options level=N count=M" gives the optimisation level and the function's
// IR instruction count.
std::string run_pipeline_case(const test_support::GoldenCase& c) {
  std::string text = c.input;
  FoldOptions options;
  options.symbol_name = [](const std::string& n) { return n; };
  if (auto at = text.find("options "); at != std::string::npos) {
    const auto end = text.find('\n', at);
    std::istringstream words(text.substr(at + 8, end - at - 8));
    for (std::string w; words >> w;) {
      if (w.starts_with("level=")) options.level = static_cast<unsigned>(std::stoul(w.substr(6)));
      else if (w.starts_with("count=")) options.ir_instruction_count = std::stoul(w.substr(6));
      else return "bad option " + w + "\n";
    }
    text.erase(at, end - at + 1);
  }
  auto fns = vmir::parse_functions(text);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (auto& f : *fns) {
    run_pipeline(f.fn, options);
    out += vmir::function_text(f.fn, f.name);
  }
  return out;
}

KZ_GOLDEN_SUITE(MemfoldPipeline, KZ_TEST_DATA_DIR "/memfold_pipeline", ".vm", run_pipeline_case);
KZ_GOLDEN_SUITE(MemfoldLeaChains, KZ_TEST_DATA_DIR "/memfold_lea_chains", ".vm", [](const test_support::GoldenCase& c) {
  return run_step(c, [](VmFunction& f) { return fold_lea_chains(f, [](const std::string& n) { return n; }); });
});
KZ_GOLDEN_SUITE(MemfoldLeaUses, KZ_TEST_DATA_DIR "/memfold_lea_uses", ".vm", run_lea_uses);
KZ_GOLDEN_SUITE(MemfoldLoads, KZ_TEST_DATA_DIR "/memfold_loads", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, fold_loads_into_operands); });
KZ_GOLDEN_SUITE(MemfoldCompares, KZ_TEST_DATA_DIR "/memfold_compares", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, fold_compares); });
KZ_GOLDEN_SUITE(MemfoldStoreRuns, KZ_TEST_DATA_DIR "/memfold_store_runs", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, fold_move_chains); });
KZ_GOLDEN_SUITE(MemfoldZeroPushes, KZ_TEST_DATA_DIR "/memfold_zero_pushes", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, share_zero_extended_pushes); });
KZ_GOLDEN_SUITE(MemfoldCopies, KZ_TEST_DATA_DIR "/memfold_copies", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, fold_memory_copies); });
KZ_GOLDEN_SUITE(MemfoldCopyOpCopy, KZ_TEST_DATA_DIR "/memfold_copy_op_copy", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, fold_copy_op_copy); });
KZ_GOLDEN_SUITE(MemfoldConstants, KZ_TEST_DATA_DIR "/memfold_constants", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, share_repeated_constants); });
KZ_GOLDEN_SUITE(MemfoldTests, KZ_TEST_DATA_DIR "/memfold_tests", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, fold_tests); });
KZ_GOLDEN_SUITE(MemfoldPrune, KZ_TEST_DATA_DIR "/memfold_prune", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, prune_dead_instructions); });
KZ_GOLDEN_SUITE(MemfoldScc, KZ_TEST_DATA_DIR "/memfold_scc", ".vm",
                [](const test_support::GoldenCase& c) { return run_step(c, fold_scc_and_add); });

// The store marks and the dead-lea filter on each block. A first line
// names the operation and its registers: "wild v1a v2a" (the registers
// that may point anywhere), "slots v1a=-8" (registers holding a5 plus an
// offset) or "dead v1a" (registers nobody reads). A mark prints as "*"
// before the instruction; the filter prints the function after it.
std::string run_order_case(const test_support::GoldenCase& c) {
  const auto end = c.input.find('\n');
  std::istringstream words(c.input.substr(0, end));
  std::string what;
  words >> what;
  const auto reg_of = [](const std::string& w) {
    const char tag = w.back();
    const RegClass cls = tag == 'a' ? RegClass::Addr : tag == 'f' ? RegClass::Float : RegClass::Data;
    return VReg::virt(static_cast<std::uint32_t>(std::stoul(w.substr(1, w.size() - 2))), cls);
  };
  VRegSet regs;
  vmir::VRegMap<std::int32_t> offsets;
  for (std::string w; words >> w;) {
    if (const auto eq = w.find('='); eq != std::string::npos)
      offsets.insert_or_assign(reg_of(w.substr(0, eq)), std::stoi(w.substr(eq + 1)));
    else regs.insert(reg_of(w));
  }
  auto fns = vmir::parse_functions(c.input.substr(end + 1));
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (auto& f : *fns) {
    if (what == "dead") {
      for (VmBlock& b : f.fn.blocks) remove_dead_symbol_leas(b.instrs, regs);
      out += vmir::function_text(f.fn, f.name);
      continue;
    }
    out += "vmfunction @" + f.name + "\n";
    for (std::size_t b = 0; b < f.fn.blocks.size(); ++b) {
      const auto& ins = f.fn.blocks[b].instrs;
      // Each block starts from the sets as given.
      VRegSet wild = regs;
      vmir::VRegMap<std::int32_t> slots = offsets;
      const std::vector<char> marks =
          what == "wild" ? mark_wild_pointer_stores(ins, wild) : mark_local_slot_stores(ins, slots);
      out += "block " + std::to_string(b) + "\n";
      for (std::size_t i = 0; i < ins.size(); ++i) out += (marks[i] ? "* " : "  ") + vmir::instr_text(ins[i]) + "\n";
    }
  }
  return out;
}
KZ_GOLDEN_SUITE(MemfoldOrders, KZ_TEST_DATA_DIR "/memfold_orders", ".vm", run_order_case);

// Registers of both sets count by class; machine registers by bank, a5 to
// a7 never; the exclusion list wins.
TEST(MemfoldOrders, RegistersCountByClass) {
  const VReg v1d = VReg::virt(1, RegClass::Data), v2a = VReg::virt(2, RegClass::Addr),
             v3f = VReg::virt(3, RegClass::Float), v4d = VReg::virt(4, RegClass::Data);
  const auto ph = [](vmir::PhysReg p) { return VReg::phys(p); };
  using vmir::PhysReg;
  const VRegSet a{v1d, v2a, v3f, v4d, ph(PhysReg::d(2)), ph(PhysReg::a(3)), ph(PhysReg::a(5)), ph(PhysReg::a(6)),
                  ph(PhysReg::a(7)), ph(PhysReg::fp(1))};
  VRegSet b = a;
  b.erase(v4d);
  const VReg excluded[] = {v3f};
  EXPECT_EQ(count_registers_by_class(a, b, excluded), (RegisterClassCounts{2, 2, 1}));
  EXPECT_EQ(count_registers_by_class(a, {}, {}), (RegisterClassCounts{}));
  const VRegSet frame{ph(PhysReg::a(5)), ph(PhysReg::a(6)), ph(PhysReg::a(7))};
  EXPECT_EQ(count_registers_by_class(frame, frame, {}), (RegisterClassCounts{}));
}

// Each descriptor gives its operand, its own flag and the volatile flag of
// the instruction it names.
TEST(MemfoldOrders, LoadDescriptorRecords) {
  std::vector<VmInstr> ins(3);
  ins[1].volatile_access = true;
  const VmOperand m = VmOperand::disp(VReg::virt(1, RegClass::Addr), 4);
  const LoadDescriptor d[] = {{m, 1, false}, {VmOperand::imm(3), 2, true}, {m, 0, true}};
  EXPECT_EQ(load_descriptor_records(d, ins),
            (std::vector<LoadRecord>{{m, true, false}, {VmOperand::imm(3), false, true}, {m, false, true}}));
  EXPECT_TRUE(load_descriptor_records({}, ins).empty());
}

// Ascending by the second word of the second list's first pair, equal keys
// in their order, by insertion up to 20 records and by merging past it;
// the key is unsigned.
TEST(MemfoldOrders, ReturnPathRecordsSortStably) {
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{20}, std::size_t{21},
                              std::size_t{64}}) {
    std::vector<ReturnPathRecord> records;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t key = i % 5 == 4 ? 0x80000000u : static_cast<std::uint32_t>((i * 7) % 5);
      records.push_back({{{static_cast<std::uint32_t>(i), 0}}, {{99, key}, {0, 0}}});
    }
    std::vector<ReturnPathRecord> want = records;
    std::stable_sort(want.begin(), want.end(), [](const ReturnPathRecord& x, const ReturnPathRecord& y) {
      return x.second[0].second < y.second[0].second;
    });
    sort_return_path_records(records);
    EXPECT_EQ(records, want) << n;
  }
}

// A run of word stores is accepted up to 32767 bytes in all; at 32768 it
// is left alone.
TEST(MemfoldStoreRuns, WidthsUpTo32767) {
  for (const std::size_t words : {std::size_t{16383}, std::size_t{16384}}) {
    VmFunction fn;
    fn.blocks.resize(1);
    auto& ins = fn.blocks[0].instrs;
    const VReg base = VReg::virt(1, RegClass::Addr);
    ins.push_back(vmir::make_instr(m680x0::InstrKind::Lea, std::nullopt,
                                   VmOperand::machine(m680x0::ea::Sym{"s", 0}), VmOperand::reg(base)));
    for (std::size_t k = 0; k < words; ++k)
      ins.push_back(vmir::make_instr(m680x0::InstrKind::Move, vmir::Size::Word, VmOperand::imm(1),
                                     k ? VmOperand::disp(base, static_cast<std::int16_t>(2 * k))
                                       : VmOperand::ind(base)));
    if (words == 16383) ins.push_back(vmir::make_instr(m680x0::InstrKind::Move, vmir::Size::Byte, VmOperand::imm(1),
                                                      VmOperand::disp(base, 32766)));
    RefCountMemo memo(fn);
    EXPECT_EQ(fold_move_chains(fn, memo), words == 16383) << words;
  }
}

// The one-pass cycle test agrees with the per-block search on assorted
// graphs, successors out of range included.
TEST(MemfoldShared, CycleBlocksAgreeWithPerBlockSearch) {
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  for (int round = 0; round < 200; ++round) {
    VmFunction fn;
    const std::size_t n = 1 + next() % 12;
    fn.blocks.resize(n);
    for (auto& b : fn.blocks) {
      const std::size_t k = next() % 3;
      for (std::size_t j = 0; j < k; ++j) b.succs.push_back(next() % (n + 1));
    }
    auto all = blocks_on_cycles(fn);
    for (std::size_t b = 0; b < n; ++b)
      ASSERT_EQ(static_cast<bool>(all[b]), block_reaches_itself(fn, b)) << "round " << round << " block " << b;
  }
}

// The counts by register number agree with a count kept in a map, for
// registers that share a number across classes and for numbers past the
// table's reach, and a register the function never names has no entry.
TEST(MemfoldShared, RefCountsAgreeWithMapCount) {
  const std::string text =
      "vmfunction @f\n"
      "block 0 term=ret:1\n"
      "  moveq #3,v3d\n"
      "  move.l 8(v3a),v3d\n"
      "  add.l v3d,v7d\n"
      "  addq.l #4,v3a\n"
      "  move.l v3a,v2000000a\n"
      "  move.l 4(v2000000a),v2000000d\n"
      "  add.l v2000000d,v3d\n"
      "  move.l v3d,v9d\n"
      "  rts\n"
      "end\n";
  auto fns = vmir::parse_functions(text);
  ASSERT_TRUE(fns.ok()) << fns.error();
  const VmFunction& fn = (*fns)[0].fn;
  vmir::VRegMap<RefCount> expected;
  vmir::UsesDefs ud;
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs) {
      vmir::instr_uses_defs_into(in, ud);
      for (const VReg& k : ud.defs)
        if (k.is_virtual()) ++expected[k].defs;
      for (const VReg& k : ud.uses)
        if (k.is_virtual()) ++expected[k].uses;
    }
  const RefCounts counts = vreg_ref_counts(fn.blocks);
  ASSERT_FALSE(counts.empty());
  for (const auto& [k, c] : expected) {
    const auto* got = counts.find(k);
    ASSERT_NE(got, counts.end()) << "v" << k.index;
    EXPECT_EQ(got->first, k);
    EXPECT_EQ(got->second.defs, c.defs) << "v" << k.index;
    EXPECT_EQ(got->second.uses, c.uses) << "v" << k.index;
  }
  EXPECT_TRUE(expected.contains(VReg::virt(3, RegClass::Data)));
  EXPECT_TRUE(expected.contains(VReg::virt(3, RegClass::Addr)));
  EXPECT_TRUE(expected.contains(VReg::virt(2000000, RegClass::Addr)));
  for (const VReg& absent : {VReg::virt(3, RegClass::Float), VReg::virt(4, RegClass::Data),
                             VReg::virt(2000000, RegClass::Float), VReg::virt(2000001, RegClass::Data)})
    EXPECT_EQ(counts.find(absent), counts.end()) << "v" << absent.index;
  EXPECT_TRUE(vreg_ref_counts({}).empty());
}

// The pipeline's kept counts: kept while no step reports a change, counted
// afresh after one; with the edit checks on, a change nobody reported is
// caught and answered with fresh counts.
TEST(MemfoldShared, KeptCountsFollowReportedChanges) {
  const std::string text =
      "vmfunction @f\n"
      "block 0 term=ret:1\n"
      "  moveq #3,v3d\n"
      "  move.l v3d,v4d\n"
      "  add.l v3d,v4d\n"
      "  move.l v4d,d0\n"
      "  rts\n"
      "end\n";
  auto parsed = vmir::parse_functions(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  const auto uses_of_v3 = [](const RefCounts& c) {
    const auto* e = c.find(VReg::virt(3, RegClass::Data));
    return e ? e->second.uses : 0u;
  };
  // Drops the add, the second use of v3.
  const auto drop_add = [](VmFunction& fn) { fn.blocks[0].instrs.erase(fn.blocks[0].instrs.begin() + 2); };
  const struct {
    const char* name;
    bool report;
    bool checks;
    unsigned uses_after;  // of v3, as the next step is told
    std::size_t failures;
  } cases[] = {
      {"reported change", true, true, 1, 0},
      {"reported change, checks off", true, false, 1, 0},
      {"unreported change caught", false, true, 1, 1},
      {"unreported change, checks off: the kept counts", false, false, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VmFunction fn = (*parsed)[0].fn;
    const bool was = mi_liveness::edit_checks();
    mi_liveness::set_edit_checks(c.checks);
    mi_liveness::take_edit_check_failures();
    unsigned after = 0;
    {
      RefCountMemo memo(fn);
      EXPECT_EQ(uses_of_v3(memo.counts()), 2u);
      drop_add(fn);
      EXPECT_TRUE(memo.note_change(c.report) == c.report);
      after = uses_of_v3(memo.counts());
    }
    const std::size_t failed = mi_liveness::take_edit_check_failures();
    mi_liveness::set_edit_checks(was);
    EXPECT_EQ(after, c.uses_after);
    EXPECT_EQ(failed, c.failures);
    // A new memo counts the function as it stands.
    EXPECT_EQ(uses_of_v3(RefCountMemo(fn).counts()), 1u);
  }
}

}  // namespace
}  // namespace cc_core::vmir_memfold
