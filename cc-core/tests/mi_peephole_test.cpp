// The machine-instruction peephole on parsed lists: the shared rules, the
// driver and the late passes on data files (a list in, the list out), and
// tables of the library's scans and edits.
//
// A data file holds assembly lines as the printer writes them; lines the
// parsers do not read stay text lines. An options line names the settings
// of the run: "; options level=N size off prezero multiuse" (the level,
// optimising for size, the immediate pass switched off, the Scc pre-zeroing
// switch, the two-use global fold); a word the runner does not know fails
// the case. Lines beginning ";;" state facts of the list: ";; live_out N",
// ";; widths N", ";; scratch N", ";; slot D" (one tracked frame slot per
// line), ";; volatile N" (entry N of the list is a volatile access),
// ";; stack_calls" (every call takes its arguments on the stack); other
// ";;" lines are comments. The lines from "; >>>kz-inline-asm" to
// "; <<<kz-inline-asm" are one raw entry, as inline assembly reaches the
// list.
#include "backend/mi_peephole/mi_peephole.hpp"
#include "backend/mi_peephole/phase2.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include <fmt/format.h>

#include "backend/codegen/backend.hpp"
#include "backend/machine/mi_parse.hpp"
#include "backend/mi_immediate/mi_immediate.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "test_support/golden.hpp"

namespace cc_core::mi_peephole {
namespace {

using machine::MiInstr;

// One line as a record: the printer's lines without operands are not
// read back by the parser.
void add_line(std::vector<MiInstr>& out, std::string_view text) {
  using K = m680x0::InstrKind;
  // The directives the back end places in a function's list stay text.
  for (std::string_view d : {"xdef ", "weak ", ".loc "})
    if (text.starts_with(d)) {
      out.push_back(machine::mi_directive("    " + std::string(text)));
      return;
    }
  for (auto [name, kind] : {std::pair{"rts", K::Rts}, {"rte", K::Rte}})
    if (text == name) {
      out.push_back(machine::mi_op(kind, std::nullopt, std::nullopt, std::nullopt));
      return;
    }
  // The line parser leaves register lists to the text passes; the save and
  // restore forms are read here.
  if (text.starts_with("movem.l ") || text.starts_with("movem.w ")) {
    const std::string_view ops = text.substr(8);
    const auto size = text[6] == 'l' ? machine::MiSize::Long : machine::MiSize::Word;
    const auto mask = [](std::string_view list) {
      return m680x0::ea::RegList{static_cast<std::uint16_t>(mi_liveness::parse_register_list(list) & 0xffffu)};
    };
    std::optional<MiInstr> mi;
    if (ops.ends_with(",-(sp)"))
      mi = machine::mi_op(K::Movem, size, mask(ops.substr(0, ops.size() - 6)), m680x0::ea::AddrPreDec{7});
    else if (ops.starts_with("(sp)+,"))
      mi = machine::mi_op(K::Movem, size, m680x0::ea::AddrPostInc{7}, mask(ops.substr(6)));
    if (mi && machine::vasm_text(*mi) == text) {
      out.push_back(std::move(*mi));
      return;
    }
  }
  codegen::parse_asm_line(out, text);
}

struct Input {
  std::vector<MiInstr> list;
  std::uint64_t live_out = 0, widths = 0, scratch = 0, level = 2;
  bool off = false, size = false, prezero = false, stack_calls = false, multiuse = false;
  std::vector<std::int16_t> slots;  // the tracked frame slots
  std::vector<std::size_t> volatile_entries;
  // ";; bsr NAME": the unit defines NAME in the function's section, so a
  // call of it assembles as bsr.
  std::set<std::string> bsr_callees;
  std::function<bool(const std::string&)> bsr_callee() const {
    if (bsr_callees.empty()) return {};
    return [names = bsr_callees](const std::string& n) { return names.contains(n); };
  }
};

// A label text as the back end names it: .bbN is block N's label.
machine::MachineSymbol hint_label(const std::string& text) {
  if (text.starts_with(".bb") && text.size() > 3 &&
      std::all_of(text.begin() + 3, text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return machine::MachineSymbol::local(static_cast<std::uint32_t>(std::stoul(text.substr(3))));
  return machine::MachineSymbol::local_raw(text);
}

// The settings words of an options line.
constexpr std::string_view kPeepholeSettingWords[] = {"level=", "size", "off", "prezero",
                                                      "multiuse"};

Input parse(const std::string& text) {
  Input in;
  const test_support::CaseHeader header = test_support::case_header(text);
  if (auto w = header.unknown_word(kPeepholeSettingWords))
    ADD_FAILURE() << "unknown options word " << *w;
  if (auto level = header.value("level")) in.level = std::stoull(*level);
  in.off = header.has("off");
  in.size = header.has("size");
  in.prezero = header.has("prezero");
  in.multiuse = header.has("multiuse");
  // ";; hint FIRST SECOND BLOCK ROUNDS FLAGS": the branch hint of the next label.
  std::optional<machine::MiAux> hint;
  // ";; declared READS WRITES" (hex masks): the registers the next block of
  // inline assembly declares.
  std::optional<machine::DeclaredRegs> declared;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(";; ")) {
      std::istringstream words(line.substr(3));
      std::string key;
      std::uint64_t value = 0;
      words >> key;
      if (key == "slot") {
        int slot = 0;
        words >> slot;
        in.slots.push_back(static_cast<std::int16_t>(slot));
        continue;
      }
      if (key == "hint") {
        std::string a, b, c;
        machine::MiAux aux;
        words >> a >> b >> c >> aux.iterations;
        unsigned flags = 0;
        words >> flags;
        aux.a = hint_label(a);
        aux.b = hint_label(b);
        aux.c = hint_label(c);
        aux.flags = static_cast<std::uint8_t>(flags);
        hint = std::move(aux);
        continue;
      }
      if (key == "bsr") {
        std::string name;
        words >> name;
        in.bsr_callees.insert(name);
        continue;
      }
      if (key == "declared") {
        machine::DeclaredRegs regs;
        words >> std::hex >> regs.reads >> regs.writes;
        declared = regs;
        continue;
      }
      for (std::string_view w : kPeepholeSettingWords)
        if (w.substr(0, w.find('=')) == key)
          ADD_FAILURE() << "\";; " << key << "\" is a setting of the options line";
      words >> value;
      if (key == "live_out") in.live_out = value;
      else if (key == "widths") in.widths = value;
      else if (key == "scratch") in.scratch = value;
      else if (key == "stack_calls") in.stack_calls = true;
      else if (key == "volatile") in.volatile_entries.push_back(value);
      continue;
    }
    if (line.empty() || line.starts_with("; options ")) continue;
    const std::string_view text = line.starts_with("    ") ? std::string_view(line).substr(4) : std::string_view(line);
    // A block of inline assembly is one raw entry, its lines joined.
    if (text.starts_with("; >>>kz-inline-asm")) {
      std::string block(text);
      for (std::string body; std::getline(lines, body);) {
        block += "\n" + body;
        if (body.starts_with("; <<<kz-inline-asm")) break;
      }
      in.list.push_back(machine::mi_raw(std::move(block)));
      if (declared) in.list.back().declared = *declared;
      declared.reset();
      continue;
    }
    add_line(in.list, text);
    if (hint && !in.list.empty() && in.list.back().label) {
      in.list.back().aux = std::move(*hint);
      hint.reset();
    }
  }
  for (const std::size_t v : in.volatile_entries)
    if (v < in.list.size()) in.list[v].volatile_access = true;
  if (in.stack_calls)
    for (MiInstr& mi : in.list)
      if (mi.kind == m680x0::InstrKind::Jsr || mi.kind == m680x0::InstrKind::Bsr) {
        mi.arg_data_regs = 0;
        mi.arg_addr_regs = 0;
      }
  return in;
}

std::string printed(const std::vector<MiInstr>& list) { return codegen::print_instruction_list(list); }

// A run, and the same run with the families' start gates off: a gate that
// turned away a list its family would have rewritten shows as a first line
// no expected text has.
template <class Run>
std::string gates_agree(Run&& run) {
  std::string gated = run(StartGates::On);
  std::string open = run(StartGates::Off);
  return gated == open ? gated : "a start gate turned a rewrite away\n" + gated;
}

// A rule run as the driver runs it: passed over, with the gates on, when
// the list lacks its start kinds.
struct OneRule {
  RuleList& list;
  DeletedMap deleted;
  void (*rule)(RuleList&, DeletedMap&);
};

std::string run_rule(const test_support::GoldenCase& c, void (*rule)(RuleList&, DeletedMap&),
                     const StartKinds* starts = nullptr) {
  return gates_agree([&](StartGates gates) {
    Input in = parse(c.input);
    {
      RuleRun run(in.list);
      OneRule one{run.list(), DeletedMap(run.list().size(), 0), rule};
      const Family<OneRule> step[] = {{starts, [](OneRule& r) { r.rule(r.list, r.deleted); }}};
      run_families<OneRule>(one, step, gates);
      insert_pending(run.list(), one.deleted, {});
    }
    return printed(in.list);
  });
}

std::string run_driver_once(const test_support::GoldenCase& c, StartGates gates);

std::string run_driver(const test_support::GoldenCase& c) {
  return gates_agree([&](StartGates gates) { return run_driver_once(c, gates); });
}

std::string run_driver_once(const test_support::GoldenCase& c, StartGates gates) {
  Input in = parse(c.input);
  PeepholeSettings s;
  s.start_gates = gates;
  s.live_out = static_cast<RegSet>(in.live_out);
  s.live_out_widths = in.widths;
  s.opt_level = static_cast<std::uint8_t>(in.level);
  s.opt_size = in.size;
  s.scc_prezero = in.prezero;
  s.multiuse_global_fold = in.multiuse;
  s.frame_slots = FrameSlots{};
  s.bsr_callee = in.bsr_callee();
  // The driver's families report their edits; a change one of them made
  // without reporting it shows in the output.
  const bool checks = mi_liveness::edit_checks();
  mi_liveness::set_edit_checks(true);
  const std::size_t failures = mi_liveness::edit_check_failures();
  run_mi_peephole(in.list, s);
  mi_liveness::set_edit_checks(checks);
  const std::size_t unreported = mi_liveness::edit_check_failures() - failures;
  return (unreported ? fmt::format("{} unreported edits\n", unreported) : std::string()) + printed(in.list);
}

std::string run_region(const test_support::GoldenCase& c) {
  return gates_agree([&](StartGates gates) {
    Input in = parse(c.input);
    optimize_region_allocated(in.list, {}, gates);
    return printed(in.list);
  });
}

std::string run_immediate(const test_support::GoldenCase& c) {
  Input in = parse(c.input);
  const std::size_t n = mi_immediate::run(in.list, in.widths, in.off, static_cast<RegSet>(in.scratch), false);
  return std::to_string(n) + " rewritten\n" + printed(in.list);
}

std::string run_pcrel(const test_support::GoldenCase& c) {
  Input in = parse(c.input);
  const bool changed = mi::use_pc_relative_symbols(in.list);
  const bool again = mi::use_pc_relative_symbols(in.list);
  return std::string(changed ? "changed" : "unchanged") + (again ? ", changed again\n" : "\n") + printed(in.list);
}

KZ_GOLDEN_SUITE(MiPeepCanonical, KZ_TEST_DATA_DIR "/mi_peephole/canonicalize", ".s",
                [](const test_support::GoldenCase& c) { return run_rule(c, canonicalize_instructions); });
KZ_GOLDEN_SUITE(MiPeepBranchToNext, KZ_TEST_DATA_DIR "/mi_peephole/branch_to_next", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_rule(c, remove_branch_to_next, &kBranchToNextStarts);
                });
KZ_GOLDEN_SUITE(MiPeepInvertBranch, KZ_TEST_DATA_DIR "/mi_peephole/invert", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_rule(c, invert_branch_over_bra, &kInvertBranchStarts);
                });
KZ_GOLDEN_SUITE(MiPeepMergeBranches, KZ_TEST_DATA_DIR "/mi_peephole/merge_branches", ".s",
                [](const test_support::GoldenCase& c) { return run_rule(c, merge_branches_to_same_target); });
KZ_GOLDEN_SUITE(MiPeepRedundantTests, KZ_TEST_DATA_DIR "/mi_peephole/redundant_tests", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_rule(c, remove_redundant_tests, &kRedundantTestStarts);
                });
KZ_GOLDEN_SUITE(MiPeepLoadOpStore, KZ_TEST_DATA_DIR "/mi_peephole/load_op_store", ".s",
                [](const test_support::GoldenCase& c) { return run_rule(c, fold_load_op_store); });
KZ_GOLDEN_SUITE(MiPeepUnaryToMemory, KZ_TEST_DATA_DIR "/mi_peephole/unary_to_memory", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_rule(c, fold_unary_to_memory, &kUnaryToMemoryStarts);
                });
KZ_GOLDEN_SUITE(MiPeepReturnTails, KZ_TEST_DATA_DIR "/mi_peephole/return_tails", ".s",
                [](const test_support::GoldenCase& c) {
                  Input in = parse(c.input);
                  const RegSet scratch = codegen::scratch_regs_written(in.list, IrType::I32, 0);
                  merge_return_tails(in.list);
                  // The clobber mask taken before the tails are shared holds after.
                  EXPECT_EQ(codegen::scratch_regs_written(in.list, IrType::I32, 0), scratch);
                  return printed(in.list);
                });
// A second-phase family on its own, then the same list through the whole
// driver, so that the family's place in the order is exercised too.
template <class F>
std::string run_second_phase_family(const test_support::GoldenCase& c, F&& family) {
  const std::string alone = gates_agree([&](StartGates gates) {
    Input in = parse(c.input);
    {
      RuleRun run(in.list);
      if constexpr (std::is_invocable_v<F&, RuleList&, RegSet, StartGates>)
        family(run.list(), static_cast<RegSet>(in.live_out), gates);
      else
        family(run.list(), static_cast<RegSet>(in.live_out));
    }
    return printed(in.list);
  });
  return alone + ";; through the driver\n" + run_driver(c);
}

KZ_GOLDEN_SUITE(MiPeepBoolIdioms, KZ_TEST_DATA_DIR "/mi_peephole/bool_idioms", ".s",
                [](const test_support::GoldenCase& c) { return run_second_phase_family(c, boolean_idioms); });
KZ_GOLDEN_SUITE(MiPeepBitOps, KZ_TEST_DATA_DIR "/mi_peephole/bit_ops", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(
                      c, [](RuleList& l, RegSet, StartGates gates) { single_bit_operations(l, gates); });
                });
KZ_GOLDEN_SUITE(MiPeepWriterTests, KZ_TEST_DATA_DIR "/mi_peephole/writer_tests", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { tests_made_by_writers(l); });
                });
KZ_GOLDEN_SUITE(MiPeepPredecrement, KZ_TEST_DATA_DIR "/mi_peephole/predecrement", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { fold_predecrement(l); });
                });
KZ_GOLDEN_SUITE(MiPeepShiftAdd, KZ_TEST_DATA_DIR "/mi_peephole/shift_add", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { shift_by_one_to_add(l); });
                });
KZ_GOLDEN_SUITE(MiPeepPostIncrement, KZ_TEST_DATA_DIR "/mi_peephole/post_increment", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { post_increment_from_steps(l); });
                });
KZ_GOLDEN_SUITE(MiPeepAccessRuns, KZ_TEST_DATA_DIR "/mi_peephole/access_runs", ".s",
                [](const test_support::GoldenCase& c) { return run_second_phase_family(c, auto_increment_runs); });
KZ_GOLDEN_SUITE(MiPeepAddressAdjustments, KZ_TEST_DATA_DIR "/mi_peephole/address_adjustments", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet live_out) {
                    address_register_adjustments(l, live_out);
                    large_address_adds_to_lea(l);
                  });
                });
KZ_GOLDEN_SUITE(MiPeepDeadCopies, KZ_TEST_DATA_DIR "/mi_peephole/dead_copies", ".s",
                [](const test_support::GoldenCase& c) { return run_second_phase_family(c, forward_through_dead_copies); });
KZ_GOLDEN_SUITE(MiPeepLeaSteps, KZ_TEST_DATA_DIR "/mi_peephole/lea_steps", ".s",
                [](const test_support::GoldenCase& c) { return run_second_phase_family(c, post_increment_from_lea_steps); });
KZ_GOLDEN_SUITE(MiPeepTestLoops, KZ_TEST_DATA_DIR "/mi_peephole/test_loops", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { post_increment_in_test_loops(l); });
                });
KZ_GOLDEN_SUITE(MiPeepCopyForwarding, KZ_TEST_DATA_DIR "/mi_peephole/copy_forwarding", ".s",
                [](const test_support::GoldenCase& c) { return run_second_phase_family(c, forward_memory_copies); });
KZ_GOLDEN_SUITE(MiPeepSingleRegisterSaves, KZ_TEST_DATA_DIR "/mi_peephole/single_register_saves", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { single_register_saves(l); });
                });
KZ_GOLDEN_SUITE(MiPeepTailCalls, KZ_TEST_DATA_DIR "/mi_peephole/tail_calls", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { tail_calls(l); });
                });
KZ_GOLDEN_SUITE(MiPeepClosingGroup, KZ_TEST_DATA_DIR "/mi_peephole/closing", ".s",
                [](const test_support::GoldenCase& c) {
                  const std::uint64_t widths = parse(c.input).widths;
                  return run_second_phase_family(c, [widths](RuleList& l, RegSet) {
                    swap_word_multiply_operands(l, widths);
                    reuse_boolean_register(l, widths);
                    volatile_loads_to_tests(l, widths);
                  });
                });
KZ_GOLDEN_SUITE(MiPeepZeroStores, KZ_TEST_DATA_DIR "/mi_peephole/zero_stores", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { zero_stores_and_lea_merging(l); });
                });
KZ_GOLDEN_SUITE(MiPeepKnownWidth, KZ_TEST_DATA_DIR "/mi_peephole/known_width", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { narrow_known_width_compares(l); });
                });
KZ_GOLDEN_SUITE(MiPeepLoopCounter, KZ_TEST_DATA_DIR "/mi_peephole/loop_counter", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) { narrow_loop_counter_compares(l); });
                });
KZ_GOLDEN_SUITE(MiPeepBorrowTests, KZ_TEST_DATA_DIR "/mi_peephole/borrow_tests", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet live_out) {
                    DeletedMap deleted(l.size(), 0);
                    test_count_by_borrow(l, deleted, live_out);
                    insert_pending(l, deleted, {});
                  });
                });
// The rotated counts become subq / bcc closes, which the long-loop rule then
// counts with dbf.
KZ_GOLDEN_SUITE(MiPeepRotatedCounts, KZ_TEST_DATA_DIR "/mi_peephole/rotated_counts", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet live_out) {
                    PendingList pending;
                    DeletedMap deleted(l.size(), 0);
                    count_rotated_loops_by_borrow(l, deleted, pending, live_out);
                    count_long_loops_to_dbf(l, deleted, pending);
                    insert_pending(l, deleted, std::move(pending));
                  });
                });
KZ_GOLDEN_SUITE(MiPeepLongLoops, KZ_TEST_DATA_DIR "/mi_peephole/long_loops", ".s",
                [](const test_support::GoldenCase& c) {
                  return run_second_phase_family(c, [](RuleList& l, RegSet) {
                    PendingList pending;
                    DeletedMap deleted(l.size(), 0);
                    count_long_loops_to_dbf(l, deleted, pending);
                    insert_pending(l, deleted, std::move(pending));
                  });
                });
// The two operand rewrites on their own: each line of a case is one
// instruction, answered by its rewrite (or "none" when the fold refuses).
// The header names the address register, the symbol and, for the rebase,
// the base offset An holds.
std::string run_symbol_operand_lines(const test_support::GoldenCase& c, bool fold) {
  std::istringstream lines(c.input);
  std::uint8_t an = 0;
  std::string name;
  std::int32_t base = 0;
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(";; ")) {
      std::istringstream words(line.substr(3));
      std::string key;
      words >> key;
      if (key == "register") {
        int r = 0;
        words >> r;
        an = static_cast<std::uint8_t>(r);
      } else if (key == "symbol") {
        words >> name;
      } else if (key == "base") {
        words >> base;
      }
      continue;
    }
    const std::string_view text = trimmed(line);
    if (text.empty()) continue;
    std::vector<MiInstr> one;
    add_line(one, text);
    std::string answer = "none";
    if (one.size() == 1 && fold) {
      if (const auto folded = fold_symbol_into_user(one[0], an, name)) answer = machine::instr_to_string(*folded);
    } else if (one.size() == 1) {
      MiInstr mi = one[0];
      const bool src = rebase_symbol_operand(mi.src, name, base, an);
      const bool dst = rebase_symbol_operand(mi.dst, name, base, an);
      answer = machine::instr_to_string(mi) + (src || dst ? "" : "  (unchanged)");
    }
    out += std::string(text) + "  =>  " + answer + "\n";
  }
  return out;
}
KZ_GOLDEN_SUITE(MiPeepFoldSymbolIntoUser, KZ_TEST_DATA_DIR "/mi_peephole/fold_symbol_into_user", ".s",
                [](const test_support::GoldenCase& c) { return run_symbol_operand_lines(c, true); });
KZ_GOLDEN_SUITE(MiPeepRebaseSymbolOperand, KZ_TEST_DATA_DIR "/mi_peephole/rebase_symbol_operand", ".s",
                [](const test_support::GoldenCase& c) { return run_symbol_operand_lines(c, false); });
KZ_GOLDEN_SUITE(MiPeepDriver, KZ_TEST_DATA_DIR "/mi_peephole/driver", ".s", run_driver);
// The live-out-mask entry: ";; live_out N" is the mask of data registers
// live at the returns.
KZ_GOLDEN_SUITE(MiPeepLiveMask, KZ_TEST_DATA_DIR "/mi_peephole/live_mask", ".s", [](const test_support::GoldenCase& c) {
  Input in = parse(c.input);
  run_with_live_mask(in.list, static_cast<RegSet>(in.live_out), CcAmbient{});
  return printed(in.list);
});
// The same for the families that read more of the settings; lines the
// parser did not read are named first, so that a case cannot pass on text
// no rule looks at.
template <class F>
std::string run_settings_family(const test_support::GoldenCase& c, F&& family, StartGates gates) {
  Input in = parse(c.input);
  std::string out;
  for (const MiInstr& mi : in.list)
    if (mi.kind == m680x0::InstrKind::Illegal && mi.raw) out += ";; unparsed: " + *mi.raw + "\n";
  {
    RuleRun run(in.list);
    family(run.list(), in, gates);
  }
  return out + printed(in.list) + ";; through the driver\n" + run_driver(c);
}
#define KZ_SETTINGS_SUITE(name, dir, call)                                                         \
  KZ_GOLDEN_SUITE(name, KZ_TEST_DATA_DIR "/mi_peephole/" dir, ".s",                                \
                  [](const test_support::GoldenCase& c) {                                          \
                    return gates_agree([&](StartGates gates) {                                     \
                      return run_settings_family(                                                  \
                          c,                                                                       \
                          [](RuleList& l, const Input& in, StartGates gates) {                     \
                            (void)in;                                                              \
                            (void)gates;                                                           \
                            call;                                                                  \
                          },                                                                       \
                          gates);                                                                  \
                    });                                                                            \
                  })
KZ_SETTINGS_SUITE(MiPeepLoopConstants, "loop_constants", hold_loop_constants(l, static_cast<RegSet>(in.live_out)));
KZ_SETTINGS_SUITE(MiPeepLiveWidths, "live_widths",
                  live_width_rules(l, static_cast<RegSet>(in.live_out), in.widths, gates));
KZ_SETTINGS_SUITE(MiPeepCopyRewinds, "copy_rewinds", remove_copy_rewinds(l));
KZ_SETTINGS_SUITE(MiPeepSymbolFolding, "symbol_folding",
                  fold_symbol_addresses(l, static_cast<RegSet>(in.live_out), in.multiuse));
KZ_SETTINGS_SUITE(MiPeepSymbolBases, "symbol_bases", reuse_symbol_base_registers(l));
KZ_SETTINGS_SUITE(MiPeepCopyRuns, "copy_runs", copy_runs_to_auto_addressing(l));
KZ_SETTINGS_SUITE(MiPeepStackAddresses, "stack_addresses", propagate_stack_addresses(l, static_cast<RegSet>(in.live_out)));
KZ_SETTINGS_SUITE(MiPeepLoadLoops, "load_loops", post_increment_in_load_loops(l, static_cast<RegSet>(in.live_out)));
KZ_SETTINGS_SUITE(MiPeepTargetTests, "target_tests", remove_tests_at_branch_targets(l));
KZ_SETTINGS_SUITE(MiPeepMoveqConstants, "moveq_constants", {
  moveq_compares_and_loads(l, static_cast<RegSet>(in.live_out), in.widths);
  moveq_adds_and_known_constants(l, static_cast<RegSet>(in.live_out));
});
KZ_SETTINGS_SUITE(MiPeepMovemRuns, "movem_runs", form_movem_runs(l, static_cast<RegSet>(in.live_out)));
KZ_SETTINGS_SUITE(MiPeepStdioCalls, "stdio_calls", tidy_stdio_call_arguments(l));
KZ_SETTINGS_SUITE(MiPeepAddressCache, "address_cache", cache_frequent_addresses(l, in.bsr_callee()));
KZ_SETTINGS_SUITE(MiPeepBodyFirst, "body_first", rotate_body_first(l));
KZ_SETTINGS_SUITE(MiPeepBranchBooleans, "branch_booleans", booleans_from_branches(l, in.prezero));
KZ_SETTINGS_SUITE(MiPeepLoadTests, "load_tests", {
  DeletedMap d(l.size(), 0);
  predecrement_prepass(l, d);
  insert_pending(l, d, {});
});
// The frame-address fold with the liveness the driver hands it, then
// without (as the region step runs it).
KZ_SETTINGS_SUITE(MiPeepFrameAddressRegisters, "frame_address_registers", {
  RuleList bare(std::vector<MiInstr>(l.begin(), l.end()));
  const LiveOnDemand live(l, static_cast<RegSet>(in.live_out));
  DeletedMap d(l.size(), 0);
  fold_frame_address_registers(l, d, &live);
  insert_pending(l, d, {});
  DeletedMap e(bare.size(), 0);
  fold_frame_address_registers(bare, e, nullptr);
  insert_pending(bare, e, {});
  l.push_back(machine::mi_op(m680x0::InstrKind::Illegal, std::nullopt, std::nullopt, std::nullopt));
  l.back().raw = ";; without liveness";
  l.insert(l.end(), bare.begin(), bare.end());
});

// A first-phase family alone, then the same input through the whole first
// phase (its fixed order and the rules around the family).
std::string run_family(const test_support::GoldenCase& c,
                       void (*family)(RuleList&, DeletedMap&, const PeepholeSettings&), StartGates gates) {
  Input in = parse(c.input);
  PeepholeSettings s;
  s.live_out = static_cast<RegSet>(in.live_out);
  s.live_out_widths = in.widths;
  s.opt_level = static_cast<std::uint8_t>(in.level);
  s.opt_size = in.size;
  s.frame_slots = FrameSlots{};
  s.start_gates = gates;
  std::vector<MiInstr> alone = in.list;
  {
    RuleRun run(alone);
    DeletedMap deleted(run.list().size(), 0);
    family(run.list(), deleted, s);
    insert_pending(run.list(), deleted, {});
  }
  run_first_phase(in.list, s);
  return printed(alone) + ";; first phase\n" + printed(in.list);
}

#define KZ_FAMILY_SUITE(name, dir, call)                                                        \
  KZ_GOLDEN_SUITE(                                                                              \
      name, KZ_TEST_DATA_DIR "/mi_peephole/" dir, ".s", [](const test_support::GoldenCase& c) { \
        return gates_agree([&](StartGates gates) {                                              \
          return run_family(                                                                    \
              c,                                                                                \
              [](RuleList& l, DeletedMap& d, const PeepholeSettings& s) {                       \
                (void)s;                                                                        \
                call;                                                                           \
              },                                                                                \
              gates);                                                                           \
        });                                                                                     \
      })
KZ_FAMILY_SUITE(MiPeepClearAfterSwap, "clear_after_swap", remove_clear_after_swap(l, d));
KZ_FAMILY_SUITE(MiPeepByteGather, "byte_gather", gather_bytes_in_one_register(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepQuickRuns, "quick_runs", merge_quick_add_runs(l, d));
KZ_FAMILY_SUITE(MiPeepCopiedTest, "copied_test", test_copied_data_register(l, d));
KZ_FAMILY_SUITE(MiPeepHoistMoveq, "hoist_moveq", hoist_moveq_before_flag_setter(l, d));
KZ_FAMILY_SUITE(MiPeepSharedCompare, "shared_compare", share_compare_of_two_scc(l, d));
KZ_FAMILY_SUITE(MiPeepBooleanCopy, "boolean_copy", copy_normalised_boolean(l, d));
KZ_FAMILY_SUITE(MiPeepOverwrittenLoads, "overwritten_loads", remove_overwritten_loads(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepExtensionThroughD0, "extension_d0", fold_extension_through_d0(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepByteLoads, "byte_loads", load_zero_extended_bytes(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepIndexed, "indexed", fold_indexed_addressing(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepSmallCompare, "small_compare", compare_small_constant_to_subq(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepLoopRotation, "loop_rotation", {
  PendingList pending;
  rotate_loops(l, d, pending, s.opt_level, s.opt_size, s.live_out);
  insert_pending(l, d, std::move(pending));
  d.assign(l.size(), 0);
});
KZ_FAMILY_SUITE(MiPeepDeadFrameStores, "dead_frame_stores", remove_dead_frame_stores(l, d));
KZ_FAMILY_SUITE(MiPeepDeadStackStores, "dead_stack_stores", remove_dead_stack_stores(l, d, {0, 4, 8}));
KZ_FAMILY_SUITE(MiPeepRepeatedTest, "repeated_test", remove_repeated_test_after_branch(l, d));
KZ_FAMILY_SUITE(MiPeepCountedLoops, "counted_loops", count_loops_to_dbf(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepByteStores, "byte_stores", merge_byte_stores(l, d));
KZ_FAMILY_SUITE(MiPeepFrameAddressReloads, "frame_address_reloads", reuse_frame_slot_addresses(l, d, nullptr));
KZ_FAMILY_SUITE(MiPeepFrameDataReloads, "frame_data_reloads", {
  reuse_frame_slot_data(l, d, nullptr);
  carry_frame_slot_constants(l, nullptr);
});
const std::vector<std::int16_t> kStackSlots = {0, 4, 8, 12};
KZ_FAMILY_SUITE(MiPeepStackSlotReloads, "stack_slot_reloads", {
  reuse_frame_slot_addresses(l, d, &kStackSlots);
  reuse_frame_slot_data(l, d, &kStackSlots);
  carry_frame_slot_constants(l, &kStackSlots);
});
KZ_FAMILY_SUITE(MiPeepCopyBack, "copy_back", work_on_copied_register(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepClosedLoops, "closed_loops", count_closed_loops_to_dbf(l, d, s.live_out));

KZ_FAMILY_SUITE(MiPeepCachedAddresses, "cached_addresses", reuse_cached_addresses(l, d));
KZ_FAMILY_SUITE(MiPeepAddressCopies, "address_copies", {
  remove_redundant_address_copies(l, d);
  remove_dead_address_copy(l, d);
});
KZ_FAMILY_SUITE(MiPeepAddressPropagation, "address_propagation", propagate_address_copies(l, d, true));
KZ_FAMILY_SUITE(MiPeepRegisterCopies, "register_copies", remove_redundant_register_moves(l, d));
KZ_FAMILY_SUITE(MiPeepLoadToStore, "load_to_store", propagate_data_copies(l, d));
KZ_FAMILY_SUITE(MiPeepAndMasks, "and_masks", {
  merge_and_masks(l, d);
  zero_extend_by_clear(l, d, s.live_out);
});
KZ_FAMILY_SUITE(MiPeepCopyUnary, "copy_unary", fold_copy_into_unary(l, d));
KZ_FAMILY_SUITE(MiPeepExitCopyBack, "exit_copy_back", exit_liveness_pass(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepFrameTrim, "frame_trim", frame_slot_pass(l, d, false));
KZ_FAMILY_SUITE(MiPeepDbra, "dbra", branch_liveness_pass(l, d, s.live_out));
KZ_FAMILY_SUITE(MiPeepLeaPushes, "lea_pushes", lea_push_to_pea(l, d));
KZ_FAMILY_SUITE(MiPeepSymbolStores, "symbol_stores", store_symbol_address_directly(l, d));

KZ_GOLDEN_SUITE(MiPeepRegion, KZ_TEST_DATA_DIR "/mi_peephole/region", ".s", run_region);
KZ_GOLDEN_SUITE(MiPeepRegionSlots, KZ_TEST_DATA_DIR "/mi_peephole/region_slots", ".s",
                [](const test_support::GoldenCase& c) {
                  Input in = parse(c.input);
                  optimize_region_allocated(in.list, in.slots);
                  return printed(in.list);
                });
KZ_GOLDEN_SUITE(MiImmediate, KZ_TEST_DATA_DIR "/mi_peephole/immediate", ".s", run_immediate);
KZ_GOLDEN_SUITE(MiPcRelative, KZ_TEST_DATA_DIR "/mi_peephole/pcrel", ".s", run_pcrel);

std::vector<MiInstr> lines(std::initializer_list<const char*> ts) {
  std::vector<MiInstr> out;
  for (const char* t : ts) add_line(out, t);
  return out;
}

// One edit of a list, reported to the edit journal as the passes report
// theirs: `line` null removes the entry at `pos`, else `line` is inserted
// there or replaces it.
void apply_reported_edit(RuleList& list, std::size_t pos, const char* line, bool insert) {
  const auto at = list.begin() + static_cast<std::ptrdiff_t>(pos);
  if (!line) {
    list.erase(at);
    note_removed(list, {pos});
  } else if (insert) {
    list.insert(at, lines({line}).front());
    note_inserted(list, {pos});
  } else {
    list[pos] = lines({line}).front();
    note_rewritten(list, pos);
  }
}

// A list of lines with analyses of its own, as a run keeps them.
struct KeptList {
  explicit KeptList(std::initializer_list<const char*> ts) : list(lines(ts), &analyses) {}
  ListAnalyses analyses;
  RuleList list;
};

TEST(MiPeepScans, ConditionCodesDeadAfter) {
  struct Case {
    const char* name;
    std::vector<MiInstr> list;
    int mode;
    bool dead;
  };
  const Case cases[] = {
      {"end of the list", lines({}), 1, true},
      {"only deleted entries", {MiInstr{}, MiInstr{}}, 1, true},
      {"a return", lines({"rts"}), 1, true},
      {"a call", lines({"jsr _f", "beq .bb1"}), 1, true},
      {"a redefining move", lines({"move.l d1,d2", "beq .bb1", ".bb1:", "rts"}), 1, true},
      {"a reader", lines({"beq .bb1", ".bb1:", "rts"}), 1, false},
      {"mode 0 passes beq on both paths", lines({"beq .bb1", "rts", ".bb1:", "rts"}), 0, true},
      {"mode 0 follows the beq target to a carry reader", lines({"beq .bb1", "rts", ".bb1:", "bcs .bb2", ".bb2:", "rts"}),
       0, false},
      {"mode 0 stops at bcs", lines({"bcs .bb1", ".bb1:", "rts"}), 0, false},
      {"transparent lea then a test", lines({"lea 4(a0),a1", "move.l a1,a2", "tst.l d0", "blt .bb1", ".bb1:", "rts"}),
       1, true},
      {"address arithmetic sets no flags", lines({"addq.l #4,a0", "adda.l d0,a1", "beq .bb1", ".bb1:", "rts"}), 1,
       false},
      {"a compare with an address register sets them", lines({"cmpa.l a0,a1", "beq .bb1", ".bb1:", "rts"}), 1, true},
      {"an extend reader", lines({"addx.l d0,d1"}), 1, false},
      {"scc reads", lines({"seq d0"}), 1, false},
      {"a bit test then beq, target redefines",
       lines({"btst #0,d1", "beq .bb1", "rts", ".bb1:", "moveq #0,d0", "rts"}), 1, true},
      {"a dbf", lines({"dbf d0,.bb1", ".bb1:", "rts"}), 1, false},
      {"a jump through a register", lines({"jmp (a0)"}), 1, false},
      {"a raw line", lines({"foo bar"}), 1, false},
      {"a bra to a missing label", lines({"bra .bb9"}), 1, false},
      {"four bras are followed",
       lines({"bra .bb1", ".bb1:", "bra .bb2", ".bb2:", "bra .bb3", ".bb3:", "bra .bb4", ".bb4:", "rts"}), 1, true},
      {"a fifth bra is not",
       lines({"bra .bb1", ".bb1:", "bra .bb2", ".bb2:", "bra .bb3", ".bb3:", "bra .bb4", ".bb4:", "bra .bb5", ".bb5:",
              "rts"}),
       1, false},
      {"a loop without a reader", lines({".bb1:", "bra .bb1"}), 1, true},
  };
  for (const Case& c : cases) EXPECT_EQ(condition_codes_dead_after(c.list, 0, c.mode), c.dead) << c.name;
}

// The cycles a branch hint weighs: lo = 10 + (n - 1)(u + 8) and
// hi = 10(n - 1) + 12 + w, u and w 10 unless the hint's labels stand after
// the back branch; nothing for a set flag byte, no rounds or an overflow.
TEST(MiPeepHints, CycleRanges) {
  using Range = std::optional<std::pair<std::uint64_t, std::uint64_t>>;
  const struct {
    std::uint64_t n;
    bool b, c;
    std::uint8_t flags;
    Range want;
  } cases[] = {
      {1, false, false, 0, std::pair{10ull, 22ull}},
      {10, false, false, 0, std::pair{172ull, 112ull}},
      {10, true, true, 0, std::pair{82ull, 102ull}},
      {10, false, false, 1, std::nullopt},
      {0, false, false, 0, std::nullopt},
      {~0ull, false, false, 0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mi::hint_decision(c.n, c.b, c.c, c.flags), c.want) << c.n;
}

TEST(MiPeepEffects, FlagEffects) {
  namespace ea = m680x0::ea;
  using K = m680x0::InstrKind;
  struct Case {
    K kind;
    std::optional<m680x0::Operand> dst;
    CcrEffects want;
  };
  const Case cases[] = {
      {K::Move, ea::AddrReg{0}, {0, 0, 0, 0, 0}}, {K::Move, ea::DataReg{0}, {0, 1, 1, 2, 2}},
      {K::Addq, ea::AddrReg{1}, {0, 0, 0, 0, 0}}, {K::Addq, std::nullopt, {1, 1, 1, 1, 1}},
      {K::Add, ea::AddrReg{1}, {0, 0, 0, 0, 0}},  {K::Sub, ea::AddrReg{1}, {0, 0, 0, 0, 0}},
      {K::Addi, ea::AddrReg{1}, {0, 0, 0, 0, 0}}, {K::Subi, ea::AddrReg{1}, {0, 0, 0, 0, 0}},
      {K::Cmp, ea::AddrReg{1}, {0, 1, 1, 1, 1}},  {K::Cmpa, ea::AddrReg{1}, {0, 1, 1, 1, 1}},
      {K::Clr, ea::DataReg{2}, {0, 2, 3, 2, 2}},  {K::Btst, ea::DataReg{2}, {0, 0, 1, 0, 0}},
      {K::Lea, ea::AddrReg{0}, {0, 0, 0, 0, 0}},  {K::Rol, ea::DataReg{0}, {0, 1, 1, 2, 1}},
      {K::Chk2Cmp2, std::nullopt, {4, 4, 4, 4, 4}},
  };
  for (const Case& c : cases) {
    const CcrEffects e = ccr_effects(c.kind, c.dst);
    EXPECT_TRUE(e.x == c.want.x && e.n == c.want.n && e.z == c.want.z && e.v == c.want.v && e.c == c.want.c)
        << m680x0::instr_kind_name(c.kind);
  }
  // The register effects agree: adding to an address register writes no
  // condition codes.
  auto adda = lines({"adda.l d0,a1", "addq.l #2,a1", "add.l d0,d1"});
  EXPECT_FALSE(register_effects(adda[0]).written & m680x0::kRegCcr);
  EXPECT_FALSE(register_effects(adda[1]).written & m680x0::kRegCcr);
  EXPECT_TRUE(register_effects(adda[2]).written & m680x0::kRegCcr);
}

TEST(MiPeepEdits, CompactionKeepsQueueOrder) {
  auto list = lines({"moveq #0,d0", "moveq #1,d1", "moveq #2,d2"});
  DeletedMap deleted(list.size(), 0);
  PendingList pending;
  // Two at the deleted middle entry, one at the last, one before them at
  // the first: equal positions stay in queue order.
  queue_insertion(pending, 1, lines({"moveq #5,d5"})[0]);
  queue_insertion(pending, 2, lines({"moveq #7,d7"})[0]);
  queue_insertion(pending, 1, lines({"moveq #6,d6"})[0]);
  queue_insertion(pending, 0, lines({"moveq #4,d4"})[0]);
  delete_instruction(list, deleted, 1);
  EXPECT_TRUE(is_blank_entry(list[1]));
  EXPECT_EQ(deleted[1], 1);
  insert_pending(list, deleted, std::move(pending));
  EXPECT_EQ(printed(list),
            "    moveq #0,d0\n    moveq #4,d4\n    moveq #5,d5\n    moveq #6,d6\n    moveq #2,d2\n    moveq #7,d7\n");
  // Deleting the last entry keeps the length until compaction.
  auto two = lines({"moveq #0,d0", "rts"});
  DeletedMap d2(two.size(), 0);
  delete_instruction(two, d2, 1);
  EXPECT_EQ(two.size(), 2u);
  insert_pending(two, d2, {});
  EXPECT_EQ(two.size(), 1u);
}

TEST(MiPeepEntries, SuccessorsAndLabels) {
  auto list = lines({"_f:", "beq .bb1", "jmp (a0)", ".bb1:", "bra .bb9", "bsr _g", "rts"});
  const LabelMap labels = label_positions(list);
  EXPECT_EQ(successors(list, labels, 1), (std::vector<std::size_t>{3, 2}));
  EXPECT_FALSE(successors(list, labels, 2));  // through a register
  EXPECT_FALSE(successors(list, labels, 4));  // a label not in the function
  EXPECT_EQ(successors(list, labels, 5), (std::vector<std::size_t>{6}));  // a call falls through
  EXPECT_EQ(successors(list, labels, 6), (std::vector<std::size_t>{}));
  EXPECT_EQ(label_index(list, ".bb1"), std::optional<std::size_t>(3));
}

// A table stays the one for the list it was taken from while the labels
// of other lists, or of the same list after an edit, are asked for.
TEST(MiPeepEntries, LabelTablesOutliveLaterOnes) {
  KeptList kept({".bb1:", "moveq #1,d0", ".bb2:", "rts"});
  RuleList& list = kept.list;
  const LabelTable first = label_positions(list);
  list.erase(list.begin() + 1);
  const LabelTable second = label_positions(list);
  // Another list asking of the same analyses.
  const RuleList other(lines({".bb2:", ".bb3:", "rts"}), &kept.analyses);
  const LabelTable third = label_positions(other);
  const auto at = [](const LabelTable& t, const char* name) -> std::optional<std::size_t> {
    const auto it = t.find(std::string(name));
    return it == t.end() ? std::nullopt : std::optional<std::size_t>(it->second);
  };
  EXPECT_EQ(at(first, ".bb2"), std::optional<std::size_t>(2));
  EXPECT_EQ(at(second, ".bb2"), std::optional<std::size_t>(1));
  EXPECT_EQ(at(third, ".bb2"), std::optional<std::size_t>(0));
  EXPECT_EQ(at(third, ".bb1"), std::nullopt);
  // The same list again gets the answer of the last table.
  EXPECT_EQ(at(label_positions(other), ".bb3"), std::optional<std::size_t>(1));
  EXPECT_EQ(at(label_positions(list), ".bb2"), std::optional<std::size_t>(1));
  EXPECT_EQ(at(LabelTable(), ".bb1"), std::nullopt);
}

// Entries going or coming around labels that stay move the labels: the
// kept table gives their new positions (the first of two equal labels
// still wins), and a table taken before keeps the old ones.
TEST(MiPeepEntries, LabelTablesFollowMovedLabels) {
  KeptList kept({"moveq #0,d0", ".bb1:", "moveq #1,d0", ".bb2:", "moveq #2,d1", ".bb1:", "rts"});
  RuleList& list = kept.list;
  const auto expected = [&] {
    LabelMap map;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].label) map.try_emplace(machine::fmt_symbol(*list[i].label), i);
    return map;
  };
  struct Step {
    const char* what;
    bool insert;
    std::size_t pos;
  };
  static const Step kSteps[] = {
      {"the entry before every label gone", false, 0},
      {"an entry between two labels gone", false, 1},
      {"an entry put before every label", true, 0},
      {"an entry put between the equal labels", true, 3},
      {"an entry put after the last label", true, 7},
  };
  const LabelTable before = label_positions(list);
  const LabelMap first = expected();
  for (const Step& step : kSteps) {
    const auto at = list.begin() + static_cast<std::ptrdiff_t>(step.pos);
    if (step.insert) list.insert(at, lines({"moveq #7,d2"}).front());
    else list.erase(at);
    EXPECT_EQ(label_positions(list).map(), expected()) << step.what;
  }
  EXPECT_EQ(before.map(), first);
}

// Inside a tracked scope the kept label table takes the reported rewrites
// instead of comparing every label: a label made, dropped or renamed where
// it stands gives a new table, other rewrites keep it; with checks on an
// unreported change is counted and its table still right.
TEST(MiPeepEntries, LabelTablesFollowReportedEdits) {
  KeptList kept({".bb1:", "moveq #1,d0", ".bb2:", "moveq #2,d1", "rts"});
  RuleList& list = kept.list;
  const auto expected = [&] {
    LabelMap map;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].label) map.try_emplace(machine::fmt_symbol(*list[i].label), i);
    return map;
  };
  struct Step {
    const char* what;
    std::size_t pos;
    const char* line;  // nullptr: a deleted entry
  };
  static const Step kSteps[] = {
      {"an instruction rewritten", 1, "moveq #3,d0"},
      {"an instruction became a label", 3, ".bb4:"},
      {"a label became an instruction", 0, "moveq #4,d2"},
      {"a label renamed", 2, ".bb5:"},
      {"a label deleted", 3, nullptr},
  };
  const mi_liveness::TrackedEdits tracked(kept.analyses.journal);
  const bool checks = mi_liveness::edit_checks();
  mi_liveness::set_edit_checks(true);
  const std::size_t failures = mi_liveness::edit_check_failures();
  EXPECT_EQ(label_positions(list).map(), expected());
  for (const Step& step : kSteps) {
    list[step.pos] = step.line ? lines({step.line}).front() : MiInstr{};
    note_rewritten(list, step.pos);
    EXPECT_EQ(label_positions(list).map(), expected()) << step.what;
  }
  EXPECT_EQ(mi_liveness::edit_check_failures(), failures);
  list[1] = lines({".bb6:"}).front();
  EXPECT_EQ(label_positions(list).map(), expected()) << "an edit nobody reported";
  // The planted failure is taken out of the count the program checks at its
  // end.
  EXPECT_EQ(mi_liveness::take_edit_check_failures(), failures + 1);
  mi_liveness::set_edit_checks(checks);
}

// Whether a list takes a frame address, kept as the reported edits go, and
// whether A5 holds the frame: each step's answers are those of the list as
// it stands. With checks on an unreported change is counted and answered
// fresh.
TEST(MiPeepEntries, FrameAnswersFollowReportedEdits) {
  KeptList kept({"move.l d0,d1", "movem.l (sp)+,d2-d2/a5-a5", "rts"});
  RuleList& list = kept.list;
  struct Step {
    const char* what;
    std::size_t pos;
    const char* line;  // nullptr: the entry removed
    bool insert;
    bool takes, holds;
  };
  static const Step kSteps[] = {
      {"a link inserted", 0, "link a5,#-8", true, false, true},
      {"a frame address taken", 1, "lea -4(a5),a0", false, true, true},
      {"the address rewritten away", 1, "move.l d0,d1", false, false, true},
      {"the link removed", 0, nullptr, false, false, false},
      {"the restore removed", 1, nullptr, false, false, true},
      {"a restore inserted", 1, "movem.l (sp)+,a5-a5", true, false, false},
  };
  const mi_liveness::TrackedEdits tracked(kept.analyses.journal);
  const bool checks = mi_liveness::edit_checks();
  mi_liveness::set_edit_checks(false);
  EXPECT_FALSE(takes_frame_address(list));
  EXPECT_FALSE(a5_holds_frame(list));
  for (const Step& step : kSteps) {
    apply_reported_edit(list, step.pos, step.line, step.insert);
    EXPECT_EQ(takes_frame_address(list), step.takes) << step.what;
    EXPECT_EQ(a5_holds_frame(list), step.holds) << step.what;
  }
  mi_liveness::set_edit_checks(true);
  const std::size_t failures = mi_liveness::edit_check_failures();
  list[0] = lines({"pea -8(a5)"}).front();
  EXPECT_TRUE(takes_frame_address(list)) << "an edit nobody reported";
  EXPECT_EQ(mi_liveness::take_edit_check_failures(), failures + 1);
  mi_liveness::set_edit_checks(checks);
}

// The kinds a list holds, kept as the reported edits go: a rewrite or an
// insertion adds its kind, a removal keeps the set; a kind absent from the
// set is absent from the list. With checks on an unreported change is
// counted and its set still holds the list's kinds.
TEST(MiPeepEntries, KindSetsFollowReportedEdits) {
  using K = m680x0::InstrKind;
  KeptList kept({".bb1:", "moveq #1,d0", "add.l d0,d1", "rts"});
  RuleList& list = kept.list;
  const auto holds_list = [&](const KindSet& kinds) {
    for (const MiInstr& mi : list)
      if (!kinds.has(mi.kind)) return false;
    return true;
  };
  struct Step {
    const char* what;
    std::size_t pos;
    const char* line;  // nullptr: the entry removed
    bool insert;
  };
  static const Step kSteps[] = {
      {"an instruction rewritten", 2, "tst.l d1", false},
      {"an instruction inserted", 1, "swap d0", true},
      {"an instruction removed", 1, nullptr, false},
      {"a label became an instruction", 0, "sne d2", false},
  };
  const mi_liveness::TrackedEdits tracked(kept.analyses.journal);
  const bool checks = mi_liveness::edit_checks();
  mi_liveness::set_edit_checks(true);
  const std::size_t failures = mi_liveness::edit_check_failures();
  EXPECT_TRUE(holds_list(kinds_present(list)));
  EXPECT_FALSE(kinds_present(list).any({K::Tst, K::Swap, K::Scc}));
  for (const Step& step : kSteps) {
    apply_reported_edit(list, step.pos, step.line, step.insert);
    EXPECT_TRUE(holds_list(kinds_present(list))) << step.what;
  }
  EXPECT_TRUE(kinds_present(list).has(K::Swap)) << "a removal keeps the kind";
  EXPECT_EQ(mi_liveness::edit_check_failures(), failures);
  list[1] = lines({"ext.l d0"}).front();
  EXPECT_TRUE(kinds_present(list).has(K::Ext)) << "an edit nobody reported";
  EXPECT_EQ(mi_liveness::take_edit_check_failures(), failures + 1);
  mi_liveness::set_edit_checks(checks);
}

// A compaction inside a tracked scope reports what it removes and inserts:
// the kept label table moves its labels past them, and the kept liveness
// follows, with no check finding a change nobody reported.
TEST(MiPeepEntries, CompactionsReportTheirInsertions) {
  KeptList kept({".bb1:", "moveq #1,d0", ".bb2:", "move.l d0,d1", ".bb3:", "rts"});
  RuleList& list = kept.list;
  const auto expected = [&] {
    LabelMap map;
    for (std::size_t i = 0; i < list.size(); ++i)
      if (list[i].label) map.try_emplace(machine::fmt_symbol(*list[i].label), i);
    return map;
  };
  struct Step {
    const char* what;
    std::vector<std::size_t> deleted;
    std::vector<std::pair<std::size_t, const char*>> queued;
  };
  const Step steps[] = {
      {"one in at the start", {}, {{0, "moveq #2,d2"}}},
      {"two in at one place, one deleted before them", {1}, {{3, "moveq #3,d3"}, {3, "moveq #4,d4"}}},
      {"in after a deleted entry and at the end", {2, 6}, {{2, "moveq #5,d5"}, {7, "move.l d5,d0"}}},
      {"a label in", {0}, {{1, ".bb4:"}}},
      {"a label deleted, one in elsewhere", {3}, {{0, "moveq #6,d6"}}},
  };
  const mi_liveness::TrackedEdits tracked(kept.analyses.journal);
  const bool checks = mi_liveness::edit_checks();
  mi_liveness::set_edit_checks(true);
  const std::size_t failures = mi_liveness::edit_check_failures();
  const auto fresh_liveness = [&] {
    mi_liveness::KeptAnalyses inner;
    return mi_liveness::liveness_at_exit(list, RegSet{1}, &inner);
  };
  EXPECT_EQ(label_positions(list).map(), expected());
  EXPECT_EQ(mi_liveness::liveness_at_exit(list, RegSet{1}, list.liveness()), fresh_liveness());
  for (const Step& step : steps) {
    DeletedMap deleted(list.size(), 0);
    PendingList pending;
    for (const std::size_t pos : step.deleted) delete_instruction(list, deleted, pos);
    for (const auto& [pos, line] : step.queued) queue_insertion(pending, pos, lines({line}).front());
    EXPECT_EQ(label_positions(list).map(), expected()) << step.what << ", before the compaction";
    insert_pending(list, deleted, std::move(pending));
    EXPECT_EQ(label_positions(list).map(), expected()) << step.what;
    EXPECT_EQ(mi_liveness::liveness_at_exit(list, RegSet{1}, list.liveness()), fresh_liveness()) << step.what;
  }
  EXPECT_EQ(mi_liveness::edit_check_failures(), failures);
  mi_liveness::set_edit_checks(checks);
}

TEST(MiPeepDriver, DumpLines) {
  auto list = lines({"rts", "move.l d0,-4(a5)", "beq .bb2", "_f:"});
  list.push_back(machine::mi_raw("foo \"x\""));
  EXPECT_EQ(dump_line(0, list[0]),
            "MIP   0 kind=Rts cc=None sz=None src=None dst=None tgt=None lbl=None raw=None");
  EXPECT_EQ(dump_line(12, list[1]),
            "MIP  12 kind=Move cc=None sz=Some(Long) src=Some(DataReg(0)) dst=Some(AddrDisp { an: 5, disp: -4 }) tgt=None "
            "lbl=None raw=None");
  EXPECT_EQ(dump_line(2, list[2]),
            "MIP   2 kind=Bcc cc=Some(Eq) sz=None src=None dst=None tgt=Some(Local(2)) lbl=None raw=None");
  EXPECT_EQ(dump_line(3, list[3]),
            "MIP   3 kind=Nop cc=None sz=None src=None dst=None tgt=None lbl=Some(Global(\"_f\")) raw=None");
  EXPECT_EQ(dump_line(4, list[4]).substr(0, 20), "MIP   4 kind=Illegal");
  // An empty list stays empty.
  std::vector<MiInstr> empty;
  run_mi_peephole(empty, PeepholeSettings{});
  EXPECT_TRUE(empty.empty());
}

TEST(MiStraightLine, Bodies) {
  struct Case {
    const char* name;
    std::vector<MiInstr> list;
    bool straight;
  };
  const Case cases[] = {
      {"empty", {}, false},
      {"label, moves, rts", lines({"_f:", "moveq #0,d0", "rts"}), true},
      {"a call", lines({"_f:", "jsr _g", "rts"}), true},
      {"a branch", lines({"_f:", "bra .bb1", ".bb1:", "rts"}), false},
      {"a dbf", lines({"_f:", ".bb1:", "dbf d0,.bb1", "rts"}), false},
      {"two function labels", lines({"_f:", "_g:", "rts"}), false},
      {"a shift", lines({"_f:", "lsl.l #1,d0", "rts"}), false},
      {"code after rts", lines({"_f:", "rts", "moveq #0,d0"}), false},
      {"no rts", lines({"_f:", "moveq #0,d0"}), false},
      {"a raw line", lines({"_f:", "foo bar", "rts"}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(mi::is_straight_line_body(c.list), c.straight) << c.name;
}

// Accesses marked volatile keep their width and their form: a one-bit test
// reads the byte only when the load was a byte, and a zero store stays a
// store (clr reads before it writes).
TEST(MiPeepPhase2, VolatileAccessesKeepTheirForm) {
  struct Case {
    const char* name;
    std::vector<const char*> in;
    std::size_t volatile_at;
    void (*family)(RuleList&);
    const char* want;
  };
  const Case cases[] = {
      {"a long load is not narrowed", {"move.l (a0),d2", "and.l #256,d2", "beq .bb1", ".bb1:", "rts"}, 0,
       [](RuleList& l) { single_bit_operations(l, StartGates::On); },
       "move.l (a0),d2\nbtst #8,d2\nbeq .bb1\n.bb1:\nrts"},
      {"a byte load becomes a marked btst", {"move.b (a0),d2", "and.b #4,d2", "beq .bb1", ".bb1:", "rts"}, 0,
       [](RuleList& l) { single_bit_operations(l, StartGates::On); }, "btst #2,(a0)\nbeq .bb1\n.bb1:\nrts"},
      {"a word update in place stays", {"or.w #16,(a0)", "rts"}, 0,
       [](RuleList& l) { single_bit_operations(l, StartGates::On); }, "or.w #16,(a0)\nrts"},
      {"a byte update in place", {"or.b #16,(a0)", "rts"}, 0,
       [](RuleList& l) { single_bit_operations(l, StartGates::On); }, "bset #4,(a0)\nrts"},
      {"a zero store stays a move", {"move.w #0,4(a6)", "rts"}, 0, zero_stores_and_lea_merging,
       "move.w #0,4(a6)\nrts"},
      {"a dead volatile load is a test", {"move.w 4(a0),d1", "moveq #0,d1", "rts"}, 0,
       [](RuleList& l) { volatile_loads_to_tests(l, 0); }, "tst.w 4(a0)\nmoveq #0,d1\nrts"},
      {"a dead volatile post-increment load", {"move.l (a1)+,d2", "rts"}, 0,
       [](RuleList& l) { volatile_loads_to_tests(l, 0); }, "tst.l (a1)+\nrts"},
      {"a live volatile load stays", {"move.w 4(a0),d1", "move.l d1,d0", "rts"}, 0,
       [](RuleList& l) { volatile_loads_to_tests(l, 0); }, "move.w 4(a0),d1\nmove.l d1,d0\nrts"},
      {"a volatile load from a symbol stays", {"move.w _x,d1", "rts"}, 0,
       [](RuleList& l) { volatile_loads_to_tests(l, 0); }, "move.w _x,d1\nrts"},
      {"the last entry stays", {"move.w 4(a0),d1"}, 0,
       [](RuleList& l) { volatile_loads_to_tests(l, 0); }, "move.w 4(a0),d1"},
  };
  for (const Case& c : cases) {
    RuleList list;
    for (const char* t : c.in) add_line(list, t);
    list.at(c.volatile_at).volatile_access = true;
    c.family(list);
    std::string text;
    for (const MiInstr& mi : list) text += (text.empty() ? "" : "\n") + machine::vasm_text(mi);
    EXPECT_EQ(text, c.want) << c.name;
    const bool marked = std::any_of(list.begin(), list.end(), [](const MiInstr& mi) { return mi.volatile_access; });
    EXPECT_TRUE(marked) << c.name << ": the volatile mark is lost";
  }
}

// The load folded into a test keeps its source only where the test reads
// the same location: not through an index that is the loaded register, not
// at a short address the processor sign-extends, not at a symbol whose name
// is no C or numeric label.
TEST(MiPeepLoadFolds, SourcesTheTestMayRead) {
  namespace ea = m680x0::ea;
  using K = m680x0::InstrKind;
  const auto idx = [](std::uint8_t reg) {
    m680x0::IndexReg r;
    r.reg = reg;
    r.size = m680x0::IndexSize::Long;
    return Operand(ea::AddrIdx{0, r, 0, std::nullopt, false});
  };
  const struct {
    const char* name;
    Operand src;
    bool folds;
  } cases[] = {
      {"indexed by another register", idx(3), true},
      {"indexed by the loaded register", idx(2), false},
      {"short address below 0x8000", ea::AbsShort{0x1000}, true},
      {"short address at 0x9000", ea::AbsShort{0x9000}, false},
      {"long address", ea::AbsLong{0xff8240}, true},
      {"C symbol", ea::Sym{"_x", 2}, true},
      {"numeric label", ea::Sym{"1$", 0}, true},
      {"other symbol", ea::Sym{"x", 0}, false},
      {"register source", ea::DataReg{1}, false},
  };
  for (const auto& c : cases) {
    RuleList list;
    list.push_back(machine::mi_op(K::Move, MiSize::Byte, c.src, ea::DataReg{2}));
    list.push_back(machine::mi_op(K::Tst, MiSize::Byte, std::nullopt, ea::DataReg{2}));
    list.push_back(machine::mi_op(K::Scc, std::nullopt, std::nullopt, ea::DataReg{2}));
    list.back().cond = m680x0::CondCode::Ne;
    DeletedMap deleted(list.size(), 0);
    predecrement_prepass(list, deleted);
    insert_pending(list, deleted, {});
    ASSERT_EQ(list.size(), c.folds ? 2u : 3u) << c.name;
    if (c.folds) {
      EXPECT_EQ(list[0].kind, K::Tst) << c.name;
      EXPECT_EQ(list[0].dst, c.src) << c.name;
    }
  }
}

}  // namespace
}  // namespace cc_core::mi_peephole

namespace cc_core::mi_peephole {
namespace {

// Rewrites that merge, rebuild or drop memory accesses leave device
// accesses alone: a list with one volatile entry comes out unchanged.
TEST(MiPeepFirstPhase, VolatileAccessesStay) {
  struct Case {
    const char* name;
    std::vector<MiInstr> list;
    std::size_t marked;  // the entry that carries the volatile flag
    void (*rule)(RuleList&, DeletedMap&);
  };
  const auto gather = [](RuleList& l, DeletedMap& d) { gather_bytes_in_one_register(l, d, 0); };
  const Case cases[] = {
      {"byte gather",
       lines({"moveq #0,d0", "move.b (a0),d0", "swap d0", "lsl.l #8,d0", "moveq #0,d1", "move.b 1(a0),d1", "swap d1",
              "or.l d1,d0", "moveq #0,d1", "move.b 2(a0),d1", "lsl.l #8,d1", "or.l d1,d0", "moveq #0,d1",
              "move.b 3(a0),d1", "or.l d1,d0", "rts"}),
       9, gather},
      {"repeated test", lines({"move.w d2,(a0)", "bne .bb1", "tst.w (a0)", "beq .bb1", ".bb1:", "rts"}), 2,
       remove_repeated_test_after_branch},
      {"repeated compare", lines({"cmp.l (a0),d0", "bhi .bb1", "cmp.l (a0),d0", "beq .bb1", ".bb1:", "rts"}), 0,
       remove_repeated_test_after_branch},
      {"frame store", lines({"move.l d0,-4(a5)", "move.l d1,-4(a5)", "rts"}), 0,
       [](RuleList& l, DeletedMap& d) { remove_dead_frame_stores(l, d); }},
  };
  for (const Case& c : cases) {
    RuleList list(c.list);
    list.at(c.marked).volatile_access = true;
    const std::string before = printed(list);
    DeletedMap deleted(list.size(), 0);
    c.rule(list, deleted);
    insert_pending(list, deleted, {});
    EXPECT_EQ(printed(list), before) << c.name;
  }
}

TEST(MiPeepLibrary, RecognisersAndWrittenRegisters) {
  const auto one = [](const char* text) { return lines({text}).at(0); };
  EXPECT_EQ(written_data_register(one("swap d3")), std::optional<std::uint8_t>(3));
  EXPECT_EQ(written_data_register(one("exg d0,d1")), std::nullopt);
  EXPECT_EQ(written_data_register(one("tst.l d2")), std::nullopt);
  EXPECT_EQ(written_data_register(one("add.l d1,d4")), std::optional<std::uint8_t>(4));
  EXPECT_EQ(zero_tested_register(one("tst.w d5")), (std::optional<std::pair<std::uint8_t, MiSize>>{{5, MiSize::Word}}));
  EXPECT_EQ(zero_tested_register(one("tst.l (a0)")), std::nullopt);
  EXPECT_TRUE(tested_operand(one("tst.l (a0)")));
  EXPECT_FALSE(tested_operand(one("tst.l (a0)+")));
  EXPECT_TRUE(byte_load_source(one("move.b 3(a1),d2"), 2));
  EXPECT_FALSE(byte_load_source(one("move.b (a1)+,d2"), 2));
  EXPECT_FALSE(byte_load_source(one("move.w (a1),d2"), 2));
  EXPECT_TRUE(moves_into_data_register(one("moveq #1,d3"), 3));
  EXPECT_FALSE(moves_into_data_register(one("move.w d1,d3"), 3));
  EXPECT_TRUE(moves_into_data_register(one("move.l a1,d3"), 3));
  // The constant on the path into a loop head: a referenced label between
  // stops the search, an unreferenced one does not.
  const auto list = lines({"moveq #7,d2", ".bb1:", "move.l d0,d1", ".bb2:", "rts", "bra .bb2"});
  const LabelReferences refs(list);
  EXPECT_EQ(known_constant_before(list, 2, 2, refs), std::optional<std::uint32_t>(7));
  EXPECT_EQ(known_constant_before(list, 4, 2, refs), std::nullopt);
  EXPECT_EQ(known_constant_before(list, 2, 1, refs), std::nullopt);
}

// Shapes the text form cannot carry: a trap before a loop head, a compare
// that carries the branch target's label, fresh labels that must not
// collide.
TEST(MiPeepSecondPhase, TrapFallsIntoRotatedLoop) {
  using K = m680x0::InstrKind;
  RuleList list(lines({"_f:", "moveq #0,d0", ".bb1:", "tst.l d1", "beq .bb3", ".bb2:", "subq.l #1,d1", "bra .bb1",
                       ".bb3:", "rts"}));
  // A trap returns to the instruction after it: the loop is still entered
  // at its test.
  list[1] = machine::mi_op(K::Trap, std::nullopt, m680x0::ea::Immediate{1}, std::nullopt);
  rotate_body_first(list);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list[2].kind, K::Bra);
  EXPECT_EQ(machine::fmt_symbol(*list[2].target), ".bb1");
  EXPECT_EQ(machine::fmt_symbol(*list[3].label), ".bb2");
}

TEST(MiPeepSecondPhase, LabelledTestAtBranchTargetKeepsItsLabel) {
  using K = m680x0::InstrKind;
  RuleList list(lines({"_f:", "cmp.l d1,d0", "bgt .bb2", "moveq #0,d0", "rts", "cmp.l d1,d0", "blt .bb3",
                       "moveq #1,d0", ".bb3:", "rts"}));
  list[5].label = machine::parse_block_label(".bb2");
  remove_tests_at_branch_targets(list);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_TRUE(is_label_only(list[5]));
  EXPECT_EQ(machine::fmt_symbol(*list[5].label), ".bb2");
  EXPECT_EQ(list[6].kind, K::Bcc);
}

TEST(MiPeepSecondPhase, FreshLabelsSkipUsedNames) {
  const auto list = lines({".Lpzs_0:", "bra .Lpzs_2", "rts"});
  FreshLabels fresh(list);
  EXPECT_EQ(machine::fmt_symbol(fresh.next()), ".Lpzs_1");
  EXPECT_EQ(machine::fmt_symbol(fresh.next()), ".Lpzs_3");
  EXPECT_EQ(fresh.next().kind, machine::MachineSymbol::Kind::LocalRaw);
}

}  // namespace
}  // namespace cc_core::mi_peephole
