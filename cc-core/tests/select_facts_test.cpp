// The function-wide facts selection computes before any block: edge
// splitting, the slots of deep frames moved to run time, division pairs,
// hot multiplies, stack-slot offsets, the block selection order, constant
// extensions and switch bit tests. IR files in, the facts out.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "backend/vmir_select/select.hpp"
#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/reader.hpp"
#include "cc-core/ir/types.hpp"
#include "select_test_text.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir_select {
namespace {

// Prints one header line per function and dumps the body only when the splitting returned a new
// function, so an unchanged function costs the golden file a single line. The declined mark is
// printed apart from the split or unchanged word, as the two are reported through different
// channels.
std::string split_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    // Declared inside the loop so that a flag set for one function cannot show up in the next
    // one's header.
    bool declined = false;
    auto split = split_copy_edges(f, &declined);
    out += fmt::format("; {}: {}{}\n", f.name, split ? "split" : "unchanged", declined ? ", declined" : "");
    if (split) out += ir::dump_function(*split);
  }
  return out;
}
KZ_GOLDEN_SUITE(SplitEdges, KZ_TEST_DATA_DIR "/split_edges", ".ir", split_case);

std::string deep_slots_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  std::string out;
  for (const auto& f : m->functions) {
    // An empty result stands for a function that stays as it is; only a moved one is dumped, so a
    // golden diff shows at once which functions the step began or ceased to touch.
    auto moved = deep_slots_at_run_time(f);
    out += fmt::format("; {}: {}\n", f.name, moved ? "moved" : "unchanged");
    if (moved) out += ir::dump_function(*moved);
  }
  return out;
}
KZ_GOLDEN_SUITE(DeepSlots, KZ_TEST_DATA_DIR "/deep_slots", ".ir", deep_slots_case);

std::string pairs_text(const char* name, const DivRemPairs& p) {
  // Copied and sorted so the text does not depend on the container's iteration order: pairs 7 to 9
  // and 3 to 4 print as "%3->%4 %7->%9".
  std::vector<std::pair<ValId, ValId>> v(p.begin(), p.end());
  std::sort(v.begin(), v.end());
  std::string s = fmt::format("  {}:", name);
  for (auto [a, b] : v) s += fmt::format(" %{}->%{}", a, b);
  return s + "\n";
}

// Writes the facts of one function as labelled lines in a fixed order, which is also the order the
// golden files hold. Some calls feed later ones: the ranges go to the long and short division
// pairs, and the use counts to the narrow multiplies, the stored global addresses and the switch
// and load steps. Adding, renaming or moving a line here changes the expected text of every case.
std::string facts_case(const test_support::GoldenCase& c) {
  return each_function(c.input, [](const IrFunction& f, std::string& out) {
    auto r = range::analyze_ranges(f, {});
    out += pairs_text("long_div (68000)", long_div_pairs(f, r, 0));
    out += pairs_text("long_div (68020)", long_div_pairs(f, r, 1));
    out += pairs_text("udiv_const", udiv_const_pairs(f));
    out += pairs_text("short_div", pair_div_rem_short(f, r));
    out += pairs_text("divl (68030)", divl_pairs(f, 2));
    out += pairs_text("divl (68060)", divl_pairs(f, 4));
    out += pairs_text("i64_div", pair_div_rem_i64(f));
    out += set_text("hot_i64_muls", hot_i64_multiplies(f, 2));
    // Only the size is printed for the lower level, which is enough to show whether the level gate
    // holds; the members are listed by the line above. The 32-bit multiplies and the inline shifts
    // below use the same pattern.
    out += fmt::format("  hot at -O0: {}\n", hot_i64_multiplies(f, 0).size());
    out += set_text("hot_i32_muls", hot_i32_multiplies(f, true));
    out += fmt::format("  hot_i32_muls without the flag: {}\n", hot_i32_multiplies(f, false).size());
    out += set_text("inline_i64_shifts (-O2)", inline_i64_shifts(f, 2));
    out += fmt::format("  inline_i64_shifts at -O1: {}\n", inline_i64_shifts(f, 1).size());
    WordUse words = word_use_sets(f);
    out += set_text("high_word_read", words.high);
    out += set_text("low_word_read", words.low);
    auto counts = use_counts(f);
    out += map_text("use_counts", counts, "x");
    out += set_text("narrow_muls", narrow_multiplies(f, counts));
    out += map_text("stored_global_addresses", stored_global_addresses(f, counts), "=@");
    // An output parameter: fold_displacements fills it, so it is printed only after that call.
    HashSet<ValId> folded;
    // The fused compares are a temporary that lives until the end of this statement, long enough
    // for the analysis to read them. The bank result is kept for its data_bank_pointers, which the
    // displacement folding takes as input.
    auto banks = analyze_register_banks(f, *build_fused_compares(f.blocks), {}, nullptr, 0);
    auto folds = fold_displacements(f, banks.data_bank_pointers, folded);
    HashMap<ValId, std::string> fold_text;
    for (const auto& [v, d] : folds)
      fold_text[v] = fmt::format("({}{}, {})", d.base.is_value() ? "%" : "", d.base.constant(), d.displacement);
    out += map_text("displacement_folds", fold_text, "=");
    out += set_text("folded_values", folded);
    FunctionFacts sf;
    // The facts object gets its own copy of the counts, so whatever the next two calls do to it
    // leaves the local counts as they were.
    sf.use_counts = counts;
    narrow_switches(f, sf);
    // The check reads the counts after narrow_switches has had the facts object. When they are
    // empty the load combining is skipped, and the two lines about combined loads print from empty
    // containers.
    if (!sf.use_counts.empty()) combine_byte_loads(f, nullptr, sf, false, first_defs(f));
    HashMap<ValId, std::string> narrowed;
    for (const auto& [blk, n] : sf.switch_narrowing)
      narrowed[blk] = fmt::format("{} {} %{}", n.extension == IrCastKind::Sext ? "sext" : "zext",
                                  ir::type_name(n.source_ty), n.source.id());
    out += map_text("switch_narrowing (by block)", narrowed, ": ");
    HashMap<ValId, std::string> combined;
    for (const auto& [v, cl] : sf.combined_loads)
      combined[v] = fmt::format("({}{}, {}{})", cl.base.is_value() ? "%" : "", cl.base.constant(), cl.displacement,
                                cl.aligned ? ", aligned" : "");
    out += map_text("combined_loads", combined, "=");
    out += set_text("combined folded", sf.folded_values);
    // The order is printed as block numbers in sequence, and the mark at its end tells an order
    // that came from the fallback from one that did not, even when the numbers agree.
    BlockOrder o = block_selection_order(f);
    out += "  order:";
    for (auto p : o.order) out += fmt::format(" {}", p);
    out += o.fell_back ? " (fell back)\n" : "\n";
    auto slots = stack_slot_offsets(f);
    // An empty result is a frame too large to lay out. It gets a text of its own, so it cannot be
    // taken for a function that merely has no slots, which goes through map_text instead.
    if (!slots) {
      out += "  slots: too large\n";
    } else {
      out += map_text("slots", *slots, "@");
    }
    out += map_text("const_extensions", const_extensions(f), "=");
  });
}
KZ_GOLDEN_SUITE(SelectFacts, KZ_TEST_DATA_DIR "/arith_facts", ".ir", facts_case);

// The narrow-value width sets on the 68000 and the 68020.
std::string widths_case(const test_support::GoldenCase& c) {
  auto m = ir::parse_module(c.input);
  if (!m.ok()) return "parse error: " + m.error() + "\n";
  Prototypes protos;
  // A first pass over the whole module collects parameter types, so that the analysis of a
  // function can look up a callee defined further down in the file.
  for (const auto& f : m->functions) {
    std::vector<IrType> ps;
    for (const auto& p : f.params) ps.push_back(p.ty);
    protos[f.name] = ps;
  }
  std::string out;
  for (const auto& f : m->functions) {
    out += fmt::format("fn {}:\n", f.name);
    // The element type matters only for the call below; fmt prints std::uint8_t as a number, not
    // as a character.
    for (std::uint8_t cpu : {0, 1}) {
      // Built anew for each CPU, so the sets found for the 68000 cannot leak into the text for the
      // 68020. The filling order counts as well: narrow_multiplies reads the use counts, and
      // analyze_narrow_widths takes the object with ranges, counts and narrow multiplies already
      // in place and adds the width sets printed below.
      FunctionFacts facts;
      facts.range_facts = range::analyze_ranges(f, {});
      facts.use_counts = use_counts(f);
      facts.narrow_muls = narrow_multiplies(f, facts.use_counts);
      analyze_narrow_widths(f, facts, protos, cpu);
      out += fmt::format(" cpu {}:\n", cpu);
      out += set_text("narrow_results", facts.narrow_results);
      out += set_text("narrow_store_truncs", facts.narrow_store_truncs);
      out += set_text("mul16_extensions", facts.mul16_extensions);
      out += set_text("narrow_loads", facts.narrow_loads);
      out += set_text("short_sign_extensions", facts.short_sign_extensions);
      out += set_text("plain_sign_extensions", facts.plain_sign_extensions);
    }
  }
  return out;
}
KZ_GOLDEN_SUITE(NarrowWidths, KZ_TEST_DATA_DIR "/narrow_widths", ".ir", widths_case);

// The percent sign keeps values and constants apart: value 7 prints as "%7" and constant 7 as "7".
std::string operand_text(const IrOperand& o) {
  return o.is_value() ? fmt::format("%{}", o.id()) : fmt::format("{}", o.constant());
}

// The memory-operand fusions of every block.
std::string scans_case(const test_support::GoldenCase& c) {
  return each_function(c.input, [](const IrFunction& f, std::string& out) {
    FunctionFacts facts;
    // Set once for the function and shared by its blocks, since a value may be read in a block
    // other than the one being scanned.
    facts.read_counts = use_counts(f);
    for (const auto& b : f.blocks) {
      // Fresh for each block, because the printed positions are keys within one block and the
      // facts of two blocks would otherwise mix under the same numbers.
      BlockFacts bf;
      scan_block_memory(f, b, facts, bf);
      std::vector<std::string> lines;
      for (const auto& [k, r] : bf.stepped_copies)
        lines.push_back(fmt::format("  @{} stepped copy {} -> {} {}{}", k, operand_text(r.src), operand_text(r.dst),
                                    ir::type_name(r.ty), r.is_volatile ? " volatile" : ""));
      for (auto k : bf.copied_stores) lines.push_back(fmt::format("  @{} copied store", k));
      for (const auto& [k, r] : bf.memory_moves)
        lines.push_back(fmt::format("  @{} move {} -> {} {} store @{}{}", k, operand_text(r.src), operand_text(r.dst),
                                    ir::type_name(r.ty), r.store_pos, r.is_volatile ? " volatile" : ""));
      // The second operand is optional and prints as "-" when absent, so a line keeps the same
      // number of fields. An entry with key 2, operation 3 and store 4 starts with "@2 rmw" and
      // ends with "op @3 store @4".
      for (const auto& [k, r] : bf.memory_rmw)
        lines.push_back(fmt::format("  @{} rmw {} {} {} op @{} store @{}{}", k, m680x0::instr_kind_name(r.kind),
                                    operand_text(r.ptr), r.other ? operand_text(*r.other) : "-", r.op_pos,
                                    r.store_pos, r.is_volatile ? " volatile" : ""));
      for (const auto& [k, r] : bf.load_operands)
        lines.push_back(fmt::format("  @{} source of {} {} with {} op @{}", k, m680x0::instr_kind_name(r.kind),
                                    operand_text(r.ptr), operand_text(r.other), r.op_pos));
      // Gathers the five kinds of lines into one order that does not depend on how their
      // containers iterate. The order is that of text, not of numbers: "@10" comes before "@2".
      std::sort(lines.begin(), lines.end());
      out += fmt::format(" bb{}:\n", b.id);
      for (const auto& l : lines) out += l + "\n";
    }
  });
}
KZ_GOLDEN_SUITE(BlockMemoryScans, KZ_TEST_DATA_DIR "/block_scans", ".ir", scans_case);

// Rotate, half-word pack and byte-swap matches at levels 0 and 1.
std::string idioms_case(const test_support::GoldenCase& c) {
  return each_function(c.input, [](const IrFunction& f, std::string& out) {
    auto counts = use_counts(f);
    auto ranges = range::analyze_ranges(f, {});
    for (std::uint8_t level : {0, 1}) {
      // The matches and the absorbed values come back together and are printed as two lines per
      // level. The counts and ranges are worked out once above, as neither depends on the level.
      auto [matches, absorbed] = recognize_idioms(f, counts, {}, {}, ranges, level);
      HashMap<ValId, std::string> text;
      // The order of the tests picks the text: a byte swap first, then a pack if a low half is
      // present, else a rotate. The optional low half is dereferenced only on the branch that has
      // just found it set.
      for (const auto& [v, im] : matches)
        text[v] = im.byte_swap ? fmt::format("swap {}", operand_text(im.value))
                  : im.low     ? fmt::format("pack {}:{}", operand_text(im.value), operand_text(*im.low))
                               : fmt::format("rotate {} by {}", operand_text(im.value), operand_text(im.amount));
      out += map_text(level == 0 ? "-O0 idioms" : "-O1 idioms", text, ": ");
      out += set_text(level == 0 ? "-O0 absorbed" : "-O1 absorbed", absorbed);
    }
  });
}
KZ_GOLDEN_SUITE(Idioms, KZ_TEST_DATA_DIR "/idioms", ".ir", idioms_case);

// The reads are the operand counts less a named call's callee operand. For
// every function of the selection fixtures, and again with each indirect
// call given a name (a target both known and computed, which IR text cannot
// spell), they match what ir::for_each_used_value and the terminators read:
// counting an operand kind the other walk skips, or the reverse, shows.
TEST(ReadCounts, MatchTheUsedValues) {
  // These counters back the two checks at the end, which keep the test from passing when the
  // directories yield little or nothing to compare.
  std::size_t functions = 0, named = 0;
  for (const char* dir : {"select", "arith_facts", "block_scans", "idioms"}) {
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(KZ_TEST_DATA_DIR) / dir)) {
      if (e.path().extension() != ".ir") continue;
      auto m = ir::parse_module(test_support::read_file_bytes(e.path()));
      // A file the reader rejects is passed over without a failure, so a reader that began to
      // reject many fixtures would show only through the floor on the function count.
      if (!m.ok()) continue;
      // Taken by value because the second round writes names into its calls. Both rounds work on
      // this one copy, so the unnamed round has to come first.
      for (IrFunction f : m->functions) {
        for (bool name_calls : {false, true}) {
          if (name_calls)
            for (auto& b : f.blocks)
              for (auto& i : b.insts)
                if (auto* c = std::get_if<inst::Call>(&i);
                    c && !c->data->fn_name && c->data->func.is_value()) {
                  // The computed callee operand is left in place, which gives the call a name and
                  // a value target together.
                  c->data->fn_name = "known";
                  ++named;
                }
          // Filled by use_counts with the values whose use must not count as a read, then handed
          // to read_counts, which takes those uses off the totals.
          std::vector<ValId> unread;
          HashMap<ValId, std::uint32_t> reads;
          // Entries that drop to zero are left out, since the expected map never holds a zero. A
          // value used once, as the callee of a named call, goes from 1 to 0 and must compare
          // equal to one that is missing from the map.
          for (const auto& [v, n] : read_counts(use_counts(f, &unread), unread))
            if (n != 0) reads[v] = n;
          // Built by the other walk: one count for each operand an instruction reports as used,
          // plus those of the terminator. A value used twice by one instruction counts as often as
          // the walk reports it.
          HashMap<ValId, std::uint32_t> expected;
          for (const auto& b : f.blocks) {
            for (const auto& i : b.insts)
              ir::for_each_used_value(i, [&](ValId v) { ++expected[v]; });
            for (ValId v : ir::terminator_used_values(b.term)) ++expected[v];
          }
          EXPECT_EQ(reads, expected)
              << e.path().filename() << " " << f.name << (name_calls ? " (named)" : "");
          // Runs once per round, so a function adds two. More than 100 therefore means at least 51
          // functions were compared.
          ++functions;
        }
      }
    }
  }
  EXPECT_GT(functions, 100u);
  // Without at least one renamed call the second round would only repeat the first.
  EXPECT_GT(named, 0u);
}

// The last argument asks for a line on standard error for each refusal. Of the five calls three
// print: the successful one has nothing to report, and the last refusal passes false.
TEST(BaseKnownEven, CensusLines) {
  IrFunction f;
  // Value 1 has no entry in defs, so it can be recognised as a parameter only through the
  // function's own list.
  f.params.push_back({1, IrType::Ptr});
  HashMap<ValId, const IrInst*> defs;
  // The map holds plain pointers to these two locals, so they must outlive it.
  IrInst one_byte = inst::Alloca{2, IrType::I8, 1, 1};
  IrInst two_bytes = inst::Alloca{3, IrType::I8, 2, 2};
  defs[2] = &one_byte;
  defs[3] = &two_bytes;
  testing::internal::CaptureStderr();
  // The address 0x1000 is itself an even number, yet it is refused: the query answers for values
  // only, as the first expected line says.
  EXPECT_FALSE(base_known_even(IrOperand::c(0x1000), defs, f, nullptr, true));
  EXPECT_FALSE(base_known_even(IrOperand::v(2), defs, f, nullptr, true));
  EXPECT_TRUE(base_known_even(IrOperand::v(3), defs, f, nullptr, true));
  EXPECT_FALSE(base_known_even(IrOperand::v(1), defs, f, nullptr, true));
  EXPECT_FALSE(base_known_even(IrOperand::v(1), defs, f, nullptr, false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "da-zo: be-decline: non-value-base\n"
            "da-zo: be-decline: alloca-under-2-bytes\n"
            "da-zo: be-decline: param, no alignment claim, exported\n");
}

// A global's address is even for code, for a global defined with two bytes
// or more, and for a declared global aligned to two or more; a byte string
// literal or a byte declared array may lie at an odd address.
// A pointer parameter is even only for a private function whose
// even-parameter set holds it: then four byte loads through it combine into
// one aligned long load; exported, or without the entry, they stay byte
// reads put together.
TEST(BaseKnownEven, EvenParametersAlignCombinedLoads) {
  // The four bytes form one big-endian word: offset 0 is shifted by 24, offset 1 by 16, offset 2
  // by 8 and offset 3 not at all. Bytes 12 34 56 78 in hex give 0x12345678 in %18. Changing a
  // shift or an offset would stop the reads from forming a long.
  const char* text =
      "fn @get32(ptr %1) -> u32 {\n"
      "bb0:\n"
      "  %2 = load.u8 %1\n"
      "  %3 = gep.i8 %1, 1\n"
      "  %4 = load.u8 %3\n"
      "  %5 = gep.i8 %1, 2\n"
      "  %6 = load.u8 %5\n"
      "  %7 = gep.i8 %1, 3\n"
      "  %8 = load.u8 %7\n"
      "  %9 = zext.u8.u32 %2\n"
      "  %10 = zext.u8.u32 %4\n"
      "  %11 = zext.u8.u32 %6\n"
      "  %12 = zext.u8.u32 %8\n"
      "  %13 = shl.u32 %9, 24\n"
      "  %14 = shl.u32 %10, 16\n"
      "  %15 = shl.u32 %11, 8\n"
      "  %16 = or.u32 %13, %14\n"
      "  %17 = or.u32 %16, %15\n"
      "  %18 = or.u32 %17, %12\n"
      "  ret %18\n"
      "}\n";
  struct Case {
    const char* what;
    bool exported;
    bool in_set;
    bool aligned;
  };
  const Case kCases[] = {
      {"private, in the set", false, true, true},
      {"private, not in the set", false, false, false},
      {"exported, in the set", true, true, false},
  };
  for (const auto& c : kCases) {
    // Parsed again for each row, so the external flag and the parameter set of one row do not
    // reach the next.
    auto parsed = ir::parse_function(text);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    IrFunction f = *parsed;
    f.external = c.exported;
    // The 1 is the value number of the pointer parameter %1 in the text above.
    if (c.in_set) f.even_params.get().insert(1);
    FunctionFacts sf;
    sf.use_counts = use_counts(f);
    combine_byte_loads(f, nullptr, sf, false, first_defs(f));
    // The combined load is filed under the value it replaces, the last "or". It is expected in all
    // three rows; only its alignment differs.
    auto it = sf.combined_loads.find(18);
    // Guards the dereference below. A missing entry ends the whole test, so later rows are not
    // run.
    ASSERT_NE(it, sf.combined_loads.end()) << c.what;
    EXPECT_EQ(it->second.aligned, c.aligned) << c.what;
  }
}

TEST(BaseKnownEven, GlobalAddresses) {
  IrModule m;
  auto global = [&](const char* name, std::uint32_t size, std::uint32_t align, bool external) {
    IrGlobal g;
    g.name = name;
    g.size = size;
    g.align = align;
    g.external = external;
    m.globals.push_back(g);
  };
  // The four globals separate the two rules. "defined_word" has alignment 1 and is even through
  // its size of 2, while "declared_bytes" has size 10 and is still not even, because a declared
  // global is judged by its alignment.
  global("defined_word", 2, 1, false);
  global("defined_byte", 1, 1, false);
  global("declared_bytes", 10, 1, true);
  global("declared_aligned", 10, 2, true);
  // Three bytes with alignment 1: the size would be enough for a defined global, but a literal is
  // refused all the same.
  m.strings.push_back({"__str0", {'h', 'i', 0}, 1});
  IrFunction code;
  code.name = "code";
  m.functions.push_back(code);
  // A name known only by its signature, with no body in the module, must count as code just as
  // "code" does.
  m.register_signatures["declared_function"] = {IrType::I32};
  const std::pair<const char*, bool> kCases[] = {
      {"defined_word", true},     {"defined_byte", false}, {"declared_bytes", false}, {"declared_aligned", true},
      {"__str0", false},          {"code", true},          {"declared_function", true}, {"unknown", false},
  };
  IrFunction f;
  for (const auto& [name, even] : kCases) {
    IrInst g = inst::GlobalAddr{5, name};
    HashMap<ValId, const IrInst*> defs{{5, &g}};
    EXPECT_EQ(base_known_even(IrOperand::v(5), defs, f, &m, false), even) << name;
    // Without a module the name cannot be looked up, so even the names that are even above are
    // refused.
    EXPECT_FALSE(base_known_even(IrOperand::v(5), defs, f, nullptr, false)) << name;
  }
  // Starts after the loop, whose calls pass false for printing, so the captured text holds just
  // the two refusals below.
  testing::internal::CaptureStderr();
  IrInst s = inst::GlobalAddr{5, "__str0"};
  IrInst b = inst::GlobalAddr{6, "declared_bytes"};
  HashMap<ValId, const IrInst*> defs{{5, &s}, {6, &b}};
  base_known_even(IrOperand::v(5), defs, f, &m, true);
  base_known_even(IrOperand::v(6), defs, f, &m, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "da-zo: be-decline: string-literal\n"
            "da-zo: be-decline: global-not-even\n");
}

// Judges whether a switch reduces to testing one bit of a mask. The first argument is the default
// block, and the list pairs case values with their targets.
TEST(SwitchBitTest, Shapes) {
  auto shape = switch_bit_test(3, {{1, 2}, {3, 2}, {5, 3}});
  ASSERT_TRUE(shape);
  // The mask counts from the lowest case: 1 sets bit 0 and 3 sets bit 2, giving 0b00101. Case 5
  // goes to the default block, so bit 4 stays clear, yet it still stretches the range to 5.
  EXPECT_EQ(*shape, (BitTestShape{1, 5, 0b00101, 2, 3}));
  EXPECT_FALSE(switch_bit_test(3, {{1, 2}, {3, 4}, {5, 3}}));     // two other targets
  EXPECT_FALSE(switch_bit_test(3, {{0, 2}, {16, 2}, {32, 2}}));   // span 33
  EXPECT_FALSE(switch_bit_test(3, {{0, 2}, {1, 2}}));             // fewer than 3
  EXPECT_FALSE(switch_bit_test(3, {{0, 3}, {1, 3}, {2, 3}}));     // all to the default
  // The distance between these ends does not fit in a signed 64-bit integer; in wrapped arithmetic
  // it would be -1 and pass for a small span. The list must be refused.
  EXPECT_FALSE(switch_bit_test(3, {{INT64_MIN, 2}, {0, 2}, {INT64_MAX, 2}}));
}

}  // namespace
}  // namespace cc_core::vmir_select
