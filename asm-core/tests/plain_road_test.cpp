// The short road of the plain instructions against the general road.
//
// Both roads encode the same generated lines (the forms the short road
// takes and the near misses it must leave alone) under every CPU, several
// dialects, switch masks and both kinds of pass, and must leave the same
// bytes, relocations, staged fragment and reports. Whole generated sources
// are then assembled both ways and must give the same object and reports.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/pass_state.hpp"
#include "support/road_switch.hpp"

namespace asm_core {
namespace {

// One point of the test matrix. setups() fills it by position, so a new field belongs at the end
// or that braced list must change with it. The defaults stand only where a setup is built without
// naming every field.
struct RoadSetup {
  std::uint8_t cpu = 0;
  std::uint8_t dialect = kDialectGas;
  std::uint32_t switches = switch_bit::kDefaultMask;
  bool final_pass = true;
};

std::string describe(const RoadSetup& s) {
  return fmt::format("cpu {} dialect {} switches {:#x} {}", s.cpu, s.dialect, s.switches,
                     s.final_pass ? "final" : "early");
}

// Names are staged as start and length in the section set's fragment pool. They are resolved to
// text here, so two pools with different layouts still compare equal when the names agree.
std::string fragment_text(const SectionSet& set) {
  const StagedFragment& f = set.staged;
  auto name = [&](const NameSpan& n) -> std::string {
    if (!n.present) return "-";
    // A span that runs past the pool prints as "?" instead of reading beyond its end, so a bad
    // span shows up as a difference in the trace, not as a crash of the test.
    if (n.start + n.length > set.fragment_pool.size()) return "?";
    return std::string(reinterpret_cast<const char*>(set.fragment_pool.data()) + n.start, n.length);
  };
  // The family prints as an address, so two traces agree only when both roads staged a pointer to
  // the same object. The flags print as one row of digits, in the order of the last ten arguments.
  return fmt::format(
      "state {} key {}/{} names {} {} {} span {}-{} family {} numeric {} tag {} forms {} {} {} {} "
      "{} target {} addend {} scale {} {} {} candidate {} run {} item {} bias {} flags "
      "{:d}{:d}{:d}{:d}{:d}{:d}{:d}{:d}{:d}{:d}",
      set.stage_state, f.key_kind, f.key_index, name(f.name_a), name(f.name_b), name(f.name_c),
      f.span_start, f.span_end, static_cast<const void*>(f.family), f.numeric_label, f.operand_tag,
      f.derived_form, f.recorded_form, f.lowest_form, f.highest_form, f.encoder_form,
      f.fixed_target, f.addend, f.multiplier, f.second_addend, f.divisor, f.candidate_kind,
      f.target_run, f.target_item, f.pc_bias, f.is_expression, f.take_last_form,
      f.zero_displacement_ok, f.absolute_selects_form, f.restricted, f.plain_number, f.scaled,
      f.keep, f.far_when_placed, f.short_written);
}

// A target is either a symbol name or a section. The names print as they are and a section prints
// as its kind's number, so a relocation against a symbol differs from one against the section that
// holds it.
std::string reloc_text(const AsmReloc& r) {
  std::string target;
  if (const auto* n = std::get_if<std::string>(&r.target))
    target = *n;
  else
    target = fmt::format("section {}", static_cast<int>(std::get<SymbolSection>(r.target).kind));
  return fmt::format("{} @{} {:+} kind {} span {}-{}", target, r.offset, r.addend,
                     static_cast<int>(r.kind), r.span_start, r.span_end);
}

// Everything an encoding leaves behind, as text.
struct Trace {
  // The encoder's return value. It is also written into the text, so comparing the texts alone
  // catches a line that one road encodes and the other declines.
  bool taken = false;
  std::string text;
};

// Encodes one instruction into a symbol table, section set and sink of its own, so no bytes,
// staged fragment or report of an earlier call can leak into the trace. The road is no argument:
// the switch behind plain::set_enabled picks it, and the caller must set that before calling.
Trace encode_once(const AsmInstruction& in, const RoadSetup& s) {
  SymbolTable symbols;
  // The distances are counted from the location 0x100 set below: "lab" lies 0x20 bytes ahead,
  // "back" 0x10 bytes behind, and "farlab" 40000 bytes ahead, past the 32767 a signed word
  // displacement reaches. "dat" lies in another section, "five" is absolute and "ext" external.
  // Names such as "fwd" and ".loc" from kTargets are left undefined on purpose, as a case of their
  // own.
  symbol::define_label(symbols, "lab", 0x120, SymbolSection::text(), 0, 0);
  symbol::define_label(symbols, "back", 0xF0, SymbolSection::text(), 0, 0);
  symbol::define_label(symbols, "farlab", 0x100 + 40000, SymbolSection::text(), 0, 0);
  symbol::define_label(symbols, "dat", 0x10, SymbolSection::data(), 0, 0);
  symbol::define_symbol(symbols, "five", 5, SymbolSection::absolute(), 0, 0);
  symbol::declare_external(symbols, "ext");
  SectionSet sections;
  // The base of the text section and the location in the context must name the same address. If
  // only one of them changes, the distances to the labels above no longer hold.
  sections.text.base = 0x100;
  ExprContext ctx;
  ctx.symbols = &symbols;
  ctx.location = 0x100;
  ctx.section_number = 1;
  ctx.switch_mask = s.switches;
  // The full extension flag goes with CPU values 2 to 5 only, so 0, 1 and 6 are encoded without
  // it. The cast is needed because the bitwise operators promote their operands to int.
  ctx.encode_flags = static_cast<std::uint16_t>(
      encode_flag::kElfOutput | (s.cpu >= 2 && s.cpu <= 5 ? encode_flag::kFullExtension : 0));
  ctx.final_pass = s.final_pass;
  EncodeSettings settings;
  settings.cpu = s.cpu;
  settings.dialect = s.dialect;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  Trace t;
  t.taken = encoder::encode_by_cpu(in, ctx, sections, symbols, settings, sink, "t.s");
  t.text = fmt::format("taken {}\nbytes", t.taken);
  // The finished bytes are read after the encoding, followed by the relocations, the staged
  // fragment, the reports in the order they were made and the PC-relative counters. A road that
  // emits the right bytes but counts or reports differently still fails the comparison.
  for (std::uint8_t b : section::finished_bytes(sections.text)) t.text += fmt::format(" {:02x}", b);
  for (const AsmReloc& r : sections.text.relocs) t.text += "\nreloc " + reloc_text(r);
  t.text += "\n" + fragment_text(sections);
  for (const AsmDiagnostic& d : sink.records)
    t.text += fmt::format("\ndiag {} {} {}-{} {}", d.severity, static_cast<int>(d.category),
                          d.start, d.end, d.message);
  t.text += fmt::format("\npcrel {} {} {} {}", ctx.pcrel_sites[0], ctx.pcrel_sites[1],
                        ctx.pcrel_candidates[0], ctx.pcrel_candidates[1]);
  return t;
}

// Asks the short road directly, on scratch state, whether it encodes the line itself; a result
// other than 1 counts as not taken. The symbol table stays empty and nothing is compared here: the
// answer feeds only the count that shows the test exercised the short road.
bool short_road_takes(const AsmInstruction& in, const RoadSetup& s) {
  SymbolTable symbols;
  SectionSet sections;
  ExprContext ctx;
  ctx.symbols = &symbols;
  ctx.switch_mask = s.switches;
  ctx.final_pass = s.final_pass;
  EncodeSettings settings;
  settings.cpu = s.cpu;
  settings.dialect = s.dialect;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  EncodeEnv env{ctx, sections, symbols, settings, sink, "t.s"};
  return plain::encode(in, env) == 1;
}

// The lines of a source parsed under a dialect; the statements own what
// the instructions borrow.
struct Parsed {
  // The joined source has to be kept with the result, because statement spans are offsets into it
  // and the test cuts the failing line out of it for its message.
  std::string text;
  ParseResult result;
};

// Each line gets a leading tab, so that its first word stands where a mnemonic goes and not in the
// label column. Reports of the lexer and parser end in a local sink and are dropped: a line that
// does not parse as an instruction is simply not among those the test picks.
Parsed parse_lines(const std::vector<std::string>& lines, std::uint8_t dialect) {
  const DialectProfile profile = dialect::profile_for(static_cast<Dialect>(dialect));
  Parsed p;
  for (const std::string& l : lines) p.text += "\t" + l + "\n";
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(p.text, "t.s", profile.options);
  std::vector<AsmToken> tokens = lexer::tokenize(lx, sink);
  p.result = parser::parse_statements(
      parser::new_parser_with_profile(std::move(tokens), "t.s", p.text, profile.syntax), sink);
  return p;
}

// Operands by shape. The plain forms come first in each group; the rest
// are the near misses of that shape.
const std::vector<std::string> kData = {"d0", "d3", "d7"};
const std::vector<std::string> kAddr = {"a0", "a5", "a7", "sp"};
// The order matters: plain_of() with 12 draws from "(a0)" up to "4(sp)". The next entry,
// "32768(a3)", is the first displacement beyond a signed word. A new near miss goes behind the
// twelfth entry, and a new plain form in front of it needs the 12 in the callers raised.
const std::vector<std::string> kMemory = {
    "(a0)",      "(sp)",       "(a1)+",    "-(a2)",  "4(a6)",    "-2(a0)",     "0(a3)",
    "32767(a1)", "-32768(a2)", "8(a5)",    "1(a0)",  "4(sp)",    "32768(a3)",  "65535(a4)",
    "lab(a0)",   "2+2(a1)",    "five(a2)", "(8,a1)", "2(a0,d1)", "0(a1,a2.l)", "$1234",
    "$12345678", "lab",        "ext",      "1234.w", "dat",      "lab(pc)",    "4(pc)"};
// The first 16 entries, up to "#-129", are the ones plain_of() uses. They sit on the edges of the
// fields: 8 and 9 around the quick range, 127 and 128 around a signed byte, 32767 and 32768 around
// a signed word, 65535 and 65536 around an unsigned one.
const std::vector<std::string> kImmediate = {
    "#0",     "#1",     "#8",         "#9",         "#-1",          "#-128",       "#127",
    "#128",   "#255",   "#256",       "#-32768",    "#32767",       "#32768",      "#65535",
    "#65536", "#-129",  "#$7fffffff", "#$ffffffff", "#-2147483648", "#$100000000", "#lab",
    "#ext",   "#lab-4", "#1+2",       "#five",      "#-5",          "#$ff"};
const std::vector<std::string> kSpecial = {"sr", "ccr", "usp"};
const std::vector<std::string> kTargets = {"lab",  "back",  "farlab", "ext", "fwd", "dat",
                                           "$200", "lab+2", "*+4",    "*",   "d0",  "(a0)",
                                           "#4",   ".loc",  "1f",     "1b",  "five"};

// The first 39 names, up to "rtr", are the ones any_line() prefers. Behind them come spellings in
// other letter cases, size letters joined to the name and further instructions, so adding a name
// in front of "MOVE" shifts that boundary.
const std::vector<std::string> kMnemonics = {
    "move", "movea", "moveq", "add",  "adda", "sub",   "suba",  "addi", "subi",    "andi", "ori",
    "eori", "cmpi",  "addq",  "subq", "and",  "or",    "eor",   "cmp",  "lea",     "pea",  "clr",
    "tst",  "not",   "neg",   "ext",  "swap", "asl",   "asr",   "lsl",  "lsr",     "rol",  "ror",
    "roxl", "roxr",  "nop",   "rts",  "rte",  "rtr",   "MOVE",  "Add",  "LeA",     "cmpa", "cmpm",
    "addx", "negx",  "extb",  "tas",  "mulu", "movem", "movel", "addl", "moveq.l", "jmp",  "jsr"};
// any_line() knows the decrement-and-branch names by their first two letters, "db" or "DB", and
// gives them a register as well as a target. A name starting with "Db" would be written with one
// operand only.
const std::vector<std::string> kBranches = {"bra",  "bsr", "bne",  "beq",  "bhs",  "blo",  "ble",
                                            "BGT",  "bt",  "bf",   "bz",   "bras", "jbra", "jra",
                                            "dbra", "dbf", "dbne", "DBEQ", "dbt"};
const std::vector<std::string> kSizes = {"", ".b", ".w", ".l", ".s"};

// The list must not be empty, since size() - 1 would wrap round. The order in which a call's
// arguments are evaluated is left to the compiler, so where several of them draw, one seed can
// give other lines elsewhere. The tests do not mind: both roads get the same finished text.
std::string any(std::mt19937& rng, const std::vector<std::string>& v) {
  return v[std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng)];
}

// The plain forms of each group: the first entries.
std::string plain_of(std::mt19937& rng, const std::vector<std::string>& v, std::size_t n) {
  // The upper index is clamped to the list, so n may exceed its size, but n must be at least 1.
  // With n = 12 the index runs from 0 to 11.
  return v[std::uniform_int_distribution<std::size_t>(0, std::min(n, v.size()) - 1)(rng)];
}

// Twelve of the sixteen outcomes draw a register or one of the leading plain forms; the other four
// take the whole memory or immediate list, a special register or a branch target. That keeps near
// misses present without letting them crowd out the plain lines.
std::string any_operand(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 15)(rng)) {
    case 0:
    case 1:
    case 2:
    case 3:
      return any(rng, kData);
    case 4:
    case 5:
      return any(rng, kAddr);
    case 6:
    case 7:
    case 8:
      return plain_of(rng, kMemory, 12);
    case 9:
      return any(rng, kMemory);
    case 10:
    case 11:
    case 12:
      return plain_of(rng, kImmediate, 16);
    case 13:
      return any(rng, kImmediate);
    case 14:
      return any(rng, kSpecial);
    default:
      return any(rng, kTargets);
  }
}

// A line in a shape the short road is meant for, mostly.
std::string shaped_line(std::mt19937& rng) {
  auto reg_or_memory = [&] {
    return std::uniform_int_distribution<int>(0, 1)(rng) ? any(rng, kData)
                                                         : plain_of(rng, kMemory, 12);
  };
  // A quarter of the sources are address registers and a quarter immediates; the remaining half
  // splits evenly between data registers and plain memory forms.
  auto source = [&] {
    switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
      case 0:
        return any(rng, kAddr);
      case 1:
        return plain_of(rng, kImmediate, 16);
      default:
        return reg_or_memory();
    }
  };
  // The repeated entries are weights: ".w" and ".l" come up two times in six each, ".b" and no
  // size once each. The size is drawn without regard to the operands, so a byte operation on an
  // address register turns up too.
  const std::string size = any(rng, {"", ".b", ".w", ".l", ".l", ".w"});
  switch (std::uniform_int_distribution<int>(0, 6)(rng)) {
    case 0:
      return fmt::format(
          "{}{} {},{}", any(rng, {"move", "add", "sub", "cmp", "and", "or", "eor"}), size, source(),
          std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? any(rng, kAddr) : reg_or_memory());
    case 1:
      return fmt::format(
          "{}{} {},{}",
          any(rng, {"addi", "subi", "cmpi", "andi", "ori", "eori", "addq", "subq", "moveq", "movea",
                    "adda", "suba"}),
          size, plain_of(rng, kImmediate, 16),
          std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? any(rng, kAddr) : reg_or_memory());
    case 2:
      // PEA takes a single operand, so the third of these lines that draw it carry one too many.
      // Both roads have to turn such a line down in the same way.
      return fmt::format("{} {},{}", any(rng, {"lea", "lea", "pea"}), plain_of(rng, kMemory, 12),
                         any(rng, kAddr));
    case 3:
      return fmt::format("{}{} {}", any(rng, {"clr", "tst", "not", "neg", "ext", "swap", "pea"}),
                         size, reg_or_memory());
    case 4:
      // Shift counts run from 1 to 8 in the instruction, so "#0" and "#9" lie just outside on
      // either side.
      return fmt::format("{}{} {},{}",
                         any(rng, {"asl", "asr", "lsl", "lsr", "rol", "ror", "roxl", "roxr"}), size,
                         any(rng, {"#1", "#8", "#3", "#0", "#9", "d1", "d6"}), any(rng, kData));
    case 5:
      return fmt::format("{}{} {}", any(rng, {"asl", "lsr", "roxl", "ror"}), size, reg_or_memory());
    default:
      return fmt::format("{}{} {},{}", any(rng, {"movea", "adda", "suba", "move", "cmp"}), size,
                         source(), any(rng, kAddr));
  }
}

std::string any_line(std::mt19937& rng) {
  // Half of the lines come from shaped_line(). Of the rest a tenth are branches, one line in
  // twenty overall, and the others pair mnemonics, sizes and operands blindly, so that operand
  // counts and sizes an instruction does not have are tried as well.
  if (std::uniform_int_distribution<int>(0, 1)(rng)) return shaped_line(rng);
  const int shape = std::uniform_int_distribution<int>(0, 9)(rng);
  if (shape == 0) {
    const std::string b = any(rng, kBranches);
    if (b.starts_with("db") || b.starts_with("DB"))
      return fmt::format("{} {},{}", b, any(rng, kData), any(rng, kTargets));
    return fmt::format("{}{} {}", b, any(rng, {"", "", "", ".s", ".w", ".l"}), any(rng, kTargets));
  }
  const bool plain_mnemonic = std::uniform_int_distribution<int>(0, 4)(rng) != 0;
  const std::string m =
      (plain_mnemonic ? plain_of(rng, kMnemonics, 39) : any(rng, kMnemonics)) + any(rng, kSizes);
  // One line in ten has no operand, two have one, one has three and six have two, whatever the
  // mnemonic wants.
  switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
    case 0:
      return m;
    case 1:
    case 2:
      return fmt::format("{} {}", m, any_operand(rng));
    case 3:
      return fmt::format("{} {},{},{}", m, any_operand(rng), any_operand(rng), any_operand(rng));
    default:
      return fmt::format("{} {},{}", m, any_operand(rng), any_operand(rng));
  }
}

std::vector<RoadSetup> setups() {
  // Seven CPUs, three dialects, four switch masks and two kinds of pass give 168 setups, 56 for
  // each dialect. The dialects here must be those the encoding test parses under, since it passes
  // over setups of any other.
  std::vector<RoadSetup> out;
  for (std::uint8_t cpu = 0; cpu <= 6; ++cpu)
    for (std::uint8_t dialect : {kDialectGas, std::uint8_t{0}, std::uint8_t{3}})
      for (std::uint32_t sw : {std::uint32_t{0}, switch_bit::kDefaultMask, switch_bit::kGnuAsMask,
                               std::uint32_t{0x7FFFF}})
        for (bool final_pass : {true, false}) out.push_back({cpu, dialect, sw, final_pass});
  return out;
}

TEST(PlainRoad, EncodesGeneratedLinesAsTheGeneralRoad) {
  std::mt19937 rng(20261217);
  std::vector<std::string> lines;
  for (int i = 0; i < 2500; ++i) lines.push_back(any_line(rng));
  std::size_t compared = 0, taken_by_plain = 0;
  for (std::uint8_t dialect : {kDialectGas, std::uint8_t{0}, std::uint8_t{3}}) {
    // The statement pointers and the instruction views taken below refer into this result, so it
    // has to outlive the loop over the setups.
    const Parsed parsed = parse_lines(lines, dialect);
    std::vector<const AsmStatement*> instructions;
    for (const AsmStatement& st : parsed.result.statements)
      if (st.kind == stmt_kind::kInstruction) instructions.push_back(&st);
    // Checks that enough lines survived parsing for the comparison to mean something, and keeps
    // the count from being zero where it serves as a divisor below.
    ASSERT_GT(instructions.size(), lines.size() / 2);
    std::size_t k = 0;
    for (const RoadSetup& s : setups()) {
      if (s.dialect != dialect) continue;
      // Each setup takes its share of the lines, so that every line meets
      // several setups and every setup many lines.
      for (std::size_t n = 0; n < 120; ++n, ++k) {
        // k runs on from one setup to the next, so each starts where the last one stopped: the
        // first covers positions 0, 7, 14 up to 833, the second begins at 840, wrapped to the
        // number of instructions.
        const AsmStatement& st = *instructions[(k * 7) % instructions.size()];
        const AsmInstruction in = ast::view_of(st);
        // The guard lives inside the lambda, so it is gone before the second encoding runs.
        // Declared in the loop body it would last through both, and the general road would be
        // compared with itself.
        const Trace general = [&] {
          const testing::RoadOff off(&plain::set_enabled);
          return encode_once(in, s);
        }();
        const Trace both = encode_once(in, s);
        ++compared;
        taken_by_plain += short_road_takes(in, s);
        // The first difference ends the test, because one fault on a road would otherwise print a
        // long trace for very many lines.
        if (both.text != general.text) {
          ADD_FAILURE() << describe(s) << "\n  line: "
                        << parsed.text.substr(st.span_start, st.span_end - st.span_start)
                        << "\n  short road:\n"
                        << both.text << "\n  general road:\n"
                        << general.text;
          return;
        }
      }
    }
  }
  // The comparison means something only if the short road took a good
  // share of the lines itself.
  EXPECT_GT(taken_by_plain, compared / 5);
  std::printf("%zu of %zu encodings taken by the short road\n", taken_by_plain, compared);
  // Three dialects with 56 setups of 120 lines each make 20160 comparisons, so this fails if a
  // good part of the setups is ever passed over.
  EXPECT_GT(compared, 10000u);
}

// Sources of labels, plain instructions, near misses and branches in both
// directions, assembled with and without the short road.
std::string any_source(std::mt19937& rng, int lines) {
  std::string src;
  for (int i = 0; i < lines; ++i) {
    if (i % 7 == 0) src += fmt::format("L{}:\n", i / 7);
    const int pick = std::uniform_int_distribution<int>(0, 9)(rng);
    if (pick < 2) {
      const int to = std::uniform_int_distribution<int>(0, lines / 7)(rng);
      src += fmt::format("\t{}{} L{}\n", any(rng, {"bne", "beq", "bra", "bsr", "bgt", "dbra d0,"}),
                         any(rng, {"", "", "", ".s", ".w"}), to);
      continue;
    }
    std::string line = any_line(rng);
    // Symbols of the line generator that a source does not define.
    for (std::string_view undefined : {"lab", "back", "farlab", "dat", "five", "fwd"})
      for (std::size_t at = line.find(undefined); at != std::string::npos;
           at = line.find(undefined, at + 1))
        line.replace(at, undefined.size(), fmt::format("L{}", i % 5));
    src += "\t" + line + "\n";
  }
  src += fmt::format("L{}:\n\tnop\n", lines / 7);
  src += "\t.data\ndatum:\tdc.l 0\n";
  return src;
}

// Sources of typical code: the plain forms with numbers of every range
// their sizes allow, labels, branches, PC-relative and absolute references
// and a few instructions the short road leaves to the general one.
std::string clean_source(std::mt19937& rng, int lines) {
  auto r = [&] { return std::uniform_int_distribution<int>(0, 7)(rng); };
  auto pick = [&](std::initializer_list<int> v) {
    return *(v.begin() + std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng));
  };
  const int labels = lines / 6 + 1;
  auto label = [&] { return std::uniform_int_distribution<int>(0, labels - 1)(rng); };
  std::string src;
  for (int i = 0; i < lines; ++i) {
    if (i % 6 == 0) src += fmt::format("L{}:\n", i / 6);
    // All of these fit a signed word, so they serve both as displacements and as word immediates.
    // 128, 255 and 1000 no longer fit a signed byte.
    const int word = pick({0, 1, 2, 8, -1, -4, 127, 128, 255, -128, 32767, -32768, 1000});
    const int quick = pick({1, 2, 4, 7, 8});
    // Values for long operations, some beyond a signed word, such as 40000. The name hides the
    // helper any() for the rest of the loop body.
    const long long any = pick({0, 1, 8, 100, -1, -129, 32767, 40000, -40000, 0x7fffffff});
    const std::string line = [&]() -> std::string {
      switch (std::uniform_int_distribution<int>(0, 39)(rng)) {
        case 0:
          return fmt::format("move.l d{},d{}", r(), r());
        case 1:
          return fmt::format("move.w {}(a{}),d{}", word, r(), r());
        case 2:
          return fmt::format("addi.w #{},d{}", word, r());
        case 3:
          return fmt::format("lea {}(a{}),a{}", word, r(), r());
        case 4:
          return fmt::format("cmpi.l #{},d{}", any, r());
        case 5:
          return fmt::format("subq.l #{},d{}", quick, r());
        case 6:
          return fmt::format("addq.w #{},a{}", quick, r());
        case 7:
          return fmt::format("clr.l d{}", r());
        case 8:
          return fmt::format("tst.w (a{})+", r());
        case 9:
          return fmt::format("move.b d{},-(a{})", r(), r());
        case 10:
          return fmt::format("and.w #{},d{}", word, r());
        case 11:
          return fmt::format("or.l d{},{}(a{})", r(), word, r());
        case 12:
          return fmt::format("eor.w d{},d{}", r(), r());
        case 13:
          return fmt::format("cmp.w (a{}),d{}", r(), r());
        case 14:
          return fmt::format("ext.l d{}", r());
        case 15:
          return fmt::format("swap d{}", r());
        case 16:
          return fmt::format("lsl.l #{},d{}", quick, r());
        case 17:
          return fmt::format("asr.w d{},d{}", r(), r());
        case 18:
          return fmt::format("neg.l d{}", r());
        case 19:
          return fmt::format("pea {}(a{})", word, r());
        case 20:
          return fmt::format("movea.l a{},a{}", r(), r());
        case 21:
          // MOVEQ holds a signed byte, so it has its own short list; most of the values in the
          // lists above would not fit.
          return fmt::format("moveq #{},d{}", pick({0, 1, -1, 127, -128}), r());
        case 22:
          return fmt::format("adda.l d{},a{}", r(), r());
        case 23:
          return fmt::format("sub.l #{},a{}", any, r());
        case 24:
          return fmt::format("add.l #{},d{}", any, r());
        case 25:
          return fmt::format("move.l #{},d{}", any, r());
        case 26:
          return fmt::format("move.l #{},-(sp)", any);
        case 27:
          return fmt::format("{} L{}", pick({0, 1, 2}) ? "bne" : "bra", label());
        case 28:
          return fmt::format("dbra d{},L{}", r(), label());
        case 29:
          return fmt::format("jsr L{}", label());
        case 30:
          return fmt::format("move.l L{},d{}", label(), r());
        case 31:
          return fmt::format("lea L{}(pc),a{}", label(), r());
        case 32:
          return fmt::format("move.l #L{},d{}", label(), r());
        case 33:
          return fmt::format("cmpa.l a{},a{}", r(), r());
        case 34:
          return fmt::format("movem.l d0-d2/a{},-(sp)", r());
        case 35:
          return fmt::format("add.w {}(a{}),d{}", word, r(), r());
        case 36:
          return fmt::format("move.l {}(a{}),{}(a{})", word, r(), word, r());
        case 37:
          // The label may lie anywhere in the source, further away than the 8-bit displacement of
          // a short branch reaches. Both roads must settle that case alike.
          return fmt::format("beq.s L{}", label());
        case 38:
          return fmt::format("cmp.l #{},d{}", any, r());
        default:
          return pick({0, 1}) ? "nop" : "rts";
      }
    }();
    src += "\t" + line + "\n";
  }
  // This label lies one past the range label() draws from, so it repeats none of those in the
  // loop.
  src += fmt::format("L{}:\n\tnop\n", labels);
  return src;
}

struct Assembled {
  std::string text;
};

// Turns a whole assembly into one text, the object in hex followed by the reports in order, so a
// single comparison covers both. The road is again chosen by the caller through the switch, not by
// an argument.
Assembled plain_road_assemble(const std::string& src, Dialect dialect, std::uint8_t cpu, std::uint32_t sw) {
  AsmOptions o = lib::default_options();
  // With the date and time fixed, two runs a moment apart cannot differ by the clock.
  o.fixed_date = 0;
  o.fixed_time = 0;
  o.dialect = dialect;
  o.cpu = cpu;
  o.switch_mask = sw;
  auto out = lib::assemble_in_memory(src, "case.s", o);
  Assembled a;
  const std::vector<AsmDiagnostic>* diags = nullptr;
  if (out) {
    for (std::uint8_t b : out->object) a.text += fmt::format("{:02x}", b);
    diags = &out->diagnostics;
  } else {
    // The word cannot be mistaken for an object, since "i" is no hex digit. The test below relies
    // on that when it counts the sources that assembled.
    a.text = "failed";
    diags = &out.error();
  }
  for (const AsmDiagnostic& d : *diags)
    a.text += fmt::format("\n{}:{} {} {}", d.line, d.column, d.severity, d.message);
  return a;
}

TEST(PlainRoad, AssemblesTypicalSourcesAsTheGeneralRoad) {
  // The stages have to be in place before lib::assemble_in_memory() runs. The encoding test does
  // without them because it calls the encoder directly.
  encoder::install_stages();
  std::mt19937 rng(2026);
  int objects = 0;
  for (Dialect dialect : {Dialect::Gas, Dialect::Vasm, Dialect::Devpac3})
    for (std::uint8_t cpu : {0, 1, 2, 3, 4, 5, 6})
      for (std::uint32_t sw :
           {switch_bit::kDefaultMask, switch_bit::kGnuAsMask, std::uint32_t{0}}) {
        // The source is drawn once for each combination and then assembled on both roads, so the
        // random sequence advances only between comparisons.
        const std::string src = clean_source(rng, 400);
        const Assembled general = [&] {
          const testing::RoadOff off(&plain::set_enabled);
          return plain_road_assemble(src, dialect, cpu, sw);
        }();
        const Assembled both = plain_road_assemble(src, dialect, cpu, sw);
        ASSERT_EQ(both.text, general.text) << "dialect " << static_cast<int>(dialect) << " cpu "
                                           << static_cast<int>(cpu) << " switches " << sw << "\n"
                                           << src;
        // Counted after the texts were found equal, so it holds for both roads. There are 63
        // combinations of dialect, CPU and mask.
        objects += !general.text.starts_with("failed");
      }
  // Most of them must assemble, or only the reports were compared.
  EXPECT_GT(objects, 40);
}

TEST(PlainRoad, AssemblesGeneratedSourcesAsTheGeneralRoad) {
  encoder::install_stages();
  std::mt19937 rng(1217);
  int n = 0;
  for (Dialect dialect : {Dialect::Gas, Dialect::Vasm, Dialect::Devpac3})
    for (std::uint8_t cpu : {0, 1, 2, 4, 5, 6})
      for (std::uint32_t sw : {switch_bit::kDefaultMask, std::uint32_t{0}}) {
        // n is odd for the default mask and even for mask 0, so mask 0 runs only with CPU 0. That
        // leaves seven sources for each dialect, 21 in all. A combination passed over draws
        // nothing from the generator.
        if (++n % 2 == 0 && cpu != 0) continue;
        const std::string src = any_source(rng, 300);
        const Assembled general = [&] {
          const testing::RoadOff off(&plain::set_enabled);
          return plain_road_assemble(src, dialect, cpu, sw);
        }();
        const Assembled both = plain_road_assemble(src, dialect, cpu, sw);
        ASSERT_EQ(both.text, general.text) << "dialect " << static_cast<int>(dialect) << " cpu "
                                           << static_cast<int>(cpu) << " switches " << sw << "\n"
                                           << src;
      }
}

}  // namespace
}  // namespace asm_core
