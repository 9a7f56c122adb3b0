// Encoder behaviour that the GNU comparison cannot show: the operand forms
// the statement parser does not produce yet (built by hand here), the
// behaviours where da-zo chooses differently from the letter of older
// assemblers, and the diagnostics of invalid operands and values.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/dialect.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core {
namespace {

namespace ok = operand_kind;

// One test case's target and switches. The defaults describe a plain 68000 with no FPU, gas
// syntax, no rewrites and a statement at 0x100 in the final pass, so a test sets only what it is
// about.
struct Opts {
  // Target code as the reports name it: 0 is the 68000, 3 the 68030 and 5 the 68060. The ColdFire
  // tests use 6. encode() derives the full extension format from this value, so it must agree with
  // the operands under test.
  std::uint8_t cpu = 0;
  // FPU code, chosen apart from the CPU: 1 is reported as the 68881 and 2 as the 68882, while 0
  // makes FMOVE or FADD report that no FPU is selected. The ColdFire FPU is switched on by cf_fpu
  // instead.
  std::uint8_t fpu = 0;
  bool cf_fpu = false;
  std::uint8_t dialect = kDialectGas;
  // Zero leaves the optional rewrites off, so a test that expects a shortened form has to name its
  // bit. That lets one source line be checked with and without the rewrite, as "clr.l d3" is.
  std::uint32_t switches = 0;
  std::uint16_t flags = encode_flag::kElfOutput;
  // Address of the encoded statement. Branch expectations follow from it: a target at 0x120 lies
  // 0x1e past the extension word at 0x102, which gives "6000 001e" for a word branch.
  std::uint32_t location = 0x100;
  // Range reports appear in the final pass only. With this false, "moveq #300,d0" still gives its
  // word but no diagnostic.
  bool final_pass = true;
  SeverityPolicy policy = error::default_policy();
};

// What one encoding left behind, copied out of the section and the sink so that it outlives both.
struct Result {
  // The section's bytes as lower-case words separated by blanks; empty when nothing was written.
  std::string hex;
  std::vector<AsmDiagnostic> diags;
  std::vector<AsmReloc> relocs;
  // Whether the encoder recognised the mnemonic, not whether it succeeded. "bf.w l" is taken,
  // writes nothing and reports an error, while "frobnicate d0" is not taken and reports nothing.
  bool taken = false;

  // Joins the reports with " | ". Comparing the result with one message therefore also proves that
  // there was exactly one report, and comparing it with "" proves that there was none.
  std::string messages() const {
    std::string out;
    for (const auto& d : diags) out += (out.empty() ? "" : " | ") + d.message;
    return out;
  }
};

// Groups bytes in pairs because the expected values are written as 16-bit words. A trailing odd
// byte becomes a group of two digits: 4e, 71, 12 gives "4e71 12".
std::string hex(const std::vector<std::uint8_t>& b) {
  std::string out;
  for (std::size_t i = 0; i < b.size(); i += 2) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{:02x}", b[i]);
    // The bound check keeps an odd-length section from being read past its end.
    if (i + 1 < b.size()) out += fmt::format("{:02x}", b[i + 1]);
  }
  return out;
}

// Shared core of line() and built(). The sections and the sink are new in each call, so relocation
// offsets count from this one instruction. The symbol table belongs to the caller and can be kept
// across several calls.
Result encode(const AsmInstruction& in, SymbolTable& symbols, const Opts& s) {
  SectionSet sections;
  // The section base and the context's location must hold the same address. Set apart, label
  // addresses and the instruction's own address would no longer share one origin, and the
  // displacements would be off.
  sections.text.base = s.location;
  ExprContext ctx;
  ctx.symbols = &symbols;
  ctx.location = s.location;
  ctx.section_number = 1;
  ctx.switch_mask = s.switches;
  // Adds the full extension format for CPU codes 2 to 5 only. With it "(40000,a0)" gets a 32-bit
  // base displacement; without it a displacement of -129 beside an index register is reported as
  // out of range. ColdFire, code 6, stays without it.
  ctx.encode_flags = static_cast<std::uint16_t>(
      s.flags | (s.cpu >= 2 && s.cpu <= 5 ? encode_flag::kFullExtension : 0));
  ctx.final_pass = s.final_pass;
  EncodeSettings settings;
  settings.cpu = s.cpu;
  settings.fpu = s.fpu;
  settings.cf_fpu = s.cf_fpu;
  settings.dialect = s.dialect;
  AsmDiagnosticSink sink = error::new_sink(s.policy);
  Result r;
  r.taken = encoder::encode_by_cpu(in, ctx, sections, symbols, settings, sink, "t.s");
  // The bytes are read only after encoding, since encode_by_cpu fills the section in place.
  r.hex = hex(section::finished_bytes(sections.text));
  r.diags = sink.records;
  r.relocs = sections.text.relocs;
  return r;
}

// Parses one line under the setup's dialect and encodes its instruction.
Result line(const std::string& source, const Opts& s = {}, SymbolTable* table = nullptr) {
  // Two syntaxes serve all dialect codes: kDialectGas is parsed as gas and any other code as Vasm.
  // The encoder still receives the exact code through Opts, so codes 1 and 5 share a parser but
  // can differ in encoding.
  static const Dialect kDialects[] = {Dialect::Vasm, Dialect::Gas};
  const DialectProfile profile =
      dialect::profile_for(s.dialect == kDialectGas ? kDialects[1] : kDialects[0]);
  // The tab keeps the mnemonic out of the first column, where assemblers traditionally look for a
  // label, and the newline ends the statement.
  const std::string text = "\t" + source + "\n";
  // Parser reports go to a sink of their own and are dropped, so Result::diags holds the encoder's
  // reports alone.
  AsmDiagnosticSink psink = error::new_sink(error::default_policy());
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  std::vector<AsmToken> tokens = lexer::tokenize(lx, psink);
  ParseResult parsed = parser::parse_statements(
      parser::new_parser_with_profile(std::move(tokens), "t.s", text, profile.syntax), psink);
  // Encodes the first instruction found and returns; later statements on the line would be
  // ignored.
  for (const AsmStatement& st : parsed.statements)
    if (st.kind == stmt_kind::kInstruction) {
      // Without a caller's table the names in the source stay undefined. A caller that needs
      // labels defines them first and passes its table.
      SymbolTable local;
      return encode(ast::instruction_of(st), table ? *table : local, s);
    }
  // A source that yields no instruction fails the test here. The empty Result alone would look
  // like a mnemonic the encoder did not take.
  ADD_FAILURE() << "no instruction parsed from " << source;
  return {};
}

// Hand-built operands.
AsmOperand dreg(std::uint8_t n) {
  AsmOperand o;
  o.kind = ok::kDataReg;
  o.reg = n;
  return o;
}
AsmOperand areg_ind(std::uint8_t n) {
  AsmOperand o;
  o.kind = ok::kAddrInd;
  o.reg = n;
  return o;
}
// Wraps a constant as an immediate. No range is checked here, so a test can pass a value that the
// encoder must judge. The operand takes ownership of the expression.
AsmOperand imm(std::int64_t v) {
  AsmOperand o;
  o.kind = ok::kImmediate;
  o.set_address(std::make_unique<AsmExpr>(AsmExpr::integer(v)));
  return o;
}
AsmOperand disp(std::int64_t d, std::uint8_t an) {
  AsmOperand o;
  o.kind = ok::kAddrDisp;
  o.reg = an;
  o.set_address(std::make_unique<AsmExpr>(AsmExpr::integer(d)));
  return o;
}
// Registers in source order, a before b. For the long multiply and divide forms a is the high half
// or remainder and b the low half or quotient: pair(3, 4) is d3:d4 and puts 4 in the top field of
// "4403".
AsmOperand pair(std::uint8_t a, std::uint8_t b) {
  AsmOperand o;
  o.kind = ok::kRegPair;
  o.reg = a;
  o.reg2 = b;
  return o;
}
// The two pointer registers of CAS2. Each has a kind beside its number: 1 is an address register
// and sets the top bit of its extension word, 0 is a data register and leaves the bit clear.
AsmOperand indirect_pair(std::uint8_t ka, std::uint8_t a, std::uint8_t kb, std::uint8_t b) {
  AsmOperand o;
  o.kind = ok::kIndirectPair;
  o.reg = a;
  o.reg_kind = ka;
  o.reg2 = b;
  o.reg2_kind = kb;
  return o;
}
// Index register of an indexed mode. Kind 0 is a data register, size 1 a word index and 2 a long
// one. The scale is the factor itself, not its logarithm: a scale of 4 becomes the field value 2
// in the extension word.
IndexSpec index(std::uint8_t kind, std::uint8_t reg, std::uint8_t size, std::uint8_t scale) {
  IndexSpec ix;
  ix.kind = kind;
  ix.reg = reg;
  ix.size = size;
  ix.scale = scale;
  return ix;
}
// Builds both memory indirect modes. An absent optional means that the part is left out of the
// address, which is encoded differently from a part with the value zero.
AsmOperand memory_indirect(bool post, std::optional<std::int64_t> bd, bool pc,
                           std::optional<std::uint8_t> base, std::optional<IndexSpec> ix,
                           std::optional<std::int64_t> od) {
  AsmOperand o;
  o.kind = post ? ok::kMemIndirectPost : ok::kMemIndirectPre;
  auto m = std::make_unique<MemoryIndirect>();
  // A displacement that is not given leaves its pointer null. The encoder then marks it as a null
  // displacement and writes no word for it, as "3031 0151" shows.
  if (bd) m->base_disp = std::make_unique<AsmExpr>(AsmExpr::integer(*bd));
  if (od) m->outer_disp = std::make_unique<AsmExpr>(AsmExpr::integer(*od));
  m->pc_relative = pc;
  // Presence is kept apart from the number because register 0 is a valid base. The 0 stored for an
  // absent base is only a filler and must not be read as a0.
  m->base_present = base.has_value();
  m->base_reg = base.value_or(0);
  if (ix) m->index = *ix;
  o.payload().indirect = std::move(m);
  return o;
}

// Assembles an instruction without the parser. Size 1 is a word, 2 a long and 255 means that the
// source named no size, which is not the same as naming the default: unsized TRAPcc picks its form
// from the operand.
AsmInstruction instr(std::string_view mnemonic, std::uint8_t size, std::vector<AsmOperand> ops) {
  AsmInstruction in;
  in.mnemonic = MnemonicText(mnemonic);
  in.size = size;
  std::vector<OperandEntry> entries;
  // Iterates by reference and moves each operand out, since an operand can own its expression. The
  // vector passed in is spent afterwards.
  for (auto& o : ops) entries.push_back({std::move(o), 0, 0});
  in.operands = OperandList::from_vec(std::move(entries));
  return in;
}

// Encodes a hand-built instruction with an empty symbol table, so its operands should use
// registers and constants rather than names.
Result built(std::string_view mnemonic, std::uint8_t size, std::vector<AsmOperand> ops,
             Opts s = {}) {
  SymbolTable t;
  return encode(instr(mnemonic, size, std::move(ops)), t, s);
}

// ---------------------------------------------------------------------------
// Forms the parser does not produce yet; the expected words are GNU's.

TEST(Encode68020, BitFields) {
  // Operand order is the addressed field, the offset, the width and then the destination register,
  // if there is one. The vectors are filled by push_back because an initializer list would copy
  // its elements instead of moving them.
  Opts s020;
  s020.cpu = 2;
  // Constant offset and width share the extension word: offset 4 goes to bit 6 and up (0x0100) and
  // width 8 to the low bits, giving 0108.
  EXPECT_EQ(built(
                "bftst", 255,
                [] {
                  std::vector<AsmOperand> v;
                  v.push_back(dreg(1));
                  v.push_back(imm(4));
                  v.push_back(imm(8));
                  return v;
                }(),
                s020)
                .hex,
            "e8c1 0108");
  // A register offset sets bit 11 and puts its number in the offset field: destination d6 gives
  // 0x6000, the flag 0x0800, d3 0x00c0 and width 12 0x000c, together 68cc.
  EXPECT_EQ(built(
                "bfextu", 255,
                [] {
                  std::vector<AsmOperand> v;
                  v.push_back(areg_ind(0));
                  v.push_back(dreg(3));
                  v.push_back(imm(12));
                  v.push_back(dreg(6));
                  return v;
                }(),
                s020)
                .hex,
            "e9d0 68cc");
  // BFINS takes its source register first, so the field's operands move along by one. With both
  // offset and width in registers the word is 2925. The address displacement of 100 (0x0064)
  // follows the bit field word.
  EXPECT_EQ(built(
                "bfins", 255,
                [] {
                  std::vector<AsmOperand> v;
                  v.push_back(dreg(2));
                  v.push_back(disp(100, 1));
                  v.push_back(dreg(4));
                  v.push_back(dreg(5));
                  return v;
                }(),
                s020)
                .hex,
            "efe9 2925 0064");
  // The width field has five bits, so a width of 32 is written as 0.
  EXPECT_EQ(built(
                "bfset", 255,
                [] {
                  std::vector<AsmOperand> v;
                  v.push_back(dreg(1));
                  v.push_back(imm(0));
                  v.push_back(imm(32));
                  return v;
                }(),
                s020)
                .hex,
            "eec1 0000");
  // A bit field operand without offset and width has no encoding: nothing is written, not even the
  // opcode word.
  const Result partial = built(
      "bfchg", 255,
      [] {
        std::vector<AsmOperand> v;
        v.push_back(dreg(1));
        return v;
      }(),
      s020);
  EXPECT_EQ(partial.hex, "");
  EXPECT_EQ(partial.messages(), "bitfield instruction requires a full `{offset:width}` specifier");
}

TEST(Encode68020, RegisterPairs) {
  Opts s020;
  s020.cpu = 2;
  auto two = [](AsmOperand a, AsmOperand b) {
    std::vector<AsmOperand> v;
    v.push_back(std::move(a));
    v.push_back(std::move(b));
    return v;
  };
  // The 64-bit forms set bit 10 (0x0400) of the extension word: d4 in the top field, that bit and
  // d3 in the low bits give 4403. A single destination register, as in the MULS case, leaves the
  // bit clear.
  EXPECT_EQ(built("mulu", 2, two(dreg(1), pair(3, 4)), s020).hex, "4c01 4403");
  EXPECT_EQ(built("muls", 2, two(dreg(1), dreg(2)), s020).hex, "4c01 2800");
  EXPECT_EQ(built("divu", 2, two(dreg(1), pair(3, 4)), s020).hex, "4c41 4403");
  // DIVSL has two result registers but divides a 32-bit value, so the 64-bit bit stays clear and
  // only the signed bit 0x0800 is set: 4803, where DIVU gives 4403.
  EXPECT_EQ(built("divsl", 2, two(dreg(1), pair(3, 4)), s020).hex, "4c41 4803");
  std::vector<AsmOperand> cas;
  cas.push_back(pair(0, 1));
  cas.push_back(pair(2, 3));
  cas.push_back(indirect_pair(1, 0, 1, 1));
  // CAS2 has one extension word per operand half. The first combines a0 (0x8000), update register
  // d2 (0x0080) and compare register d0; the second a1 (0x9000), d3 (0x00c0) and d1.
  EXPECT_EQ(built("cas2", 1, std::move(cas), s020).hex, "0cfc 8080 90c1");
  std::vector<AsmOperand> cas_l;
  cas_l.push_back(pair(4, 5));
  cas_l.push_back(pair(6, 7));
  cas_l.push_back(indirect_pair(0, 0, 1, 2));
  // Here the first pointer is a data register, so its word has no top bit: d6 in the update field
  // gives 0x0180 and d4 makes it 0184. The second pointer, a2, brings in 0xa000.
  EXPECT_EQ(built("cas2", 2, std::move(cas_l), s020).hex, "0efc 0184 a1c5");
  std::vector<AsmOperand> bad;
  bad.push_back(dreg(0));
  bad.push_back(pair(2, 3));
  bad.push_back(indirect_pair(1, 0, 1, 1));
  EXPECT_EQ(built("cas2", 1, std::move(bad), s020).messages(),
            "CAS2 first operand must be a data-register pair Dc1:Dc2");
}

TEST(Encode68020, MemoryIndirect) {
  Opts s020;
  s020.cpu = 2;
  // With this switch set, the base displacements 8, 100 and 1000 below take one word each.
  s020.switches = switch_bit::kWordBaseDisp;
  auto move_to_d0 = [&](AsmOperand src) {
    std::vector<AsmOperand> v;
    v.push_back(std::move(src));
    v.push_back(dreg(0));
    return built("move", 1, std::move(v), s020).hex;
  };
  // This case and the next differ only in when the index is added. Indexing after the memory fetch
  // sets bit 2 of the extension word, 0126 against 0122; the displacement words are the same.
  EXPECT_EQ(move_to_d0(memory_indirect(true, 8, false, 0, index(0, 0, 1, 1), 4)),
            "3030 0126 0008 0004");
  EXPECT_EQ(move_to_d0(memory_indirect(false, 8, false, 0, index(0, 0, 1, 1), 4)),
            "3030 0122 0008 0004");
  // Only the base register is present. The word 0151 marks the index as suppressed and both
  // displacements as null, so no further words follow.
  EXPECT_EQ(move_to_d0(memory_indirect(false, std::nullopt, false, 1, std::nullopt, std::nullopt)),
            "3031 0151");
  // The index part is d1 as a long scaled by 4, which makes the upper byte 1d. The base
  // displacement 1000 (03e8) comes before the outer displacement 100 (0064).
  EXPECT_EQ(move_to_d0(memory_indirect(true, 1000, false, 2, index(0, 1, 2, 4), 100)),
            "3032 1d26 03e8 0064");
  // The program counter is the base here, so no base register is given, yet the base-suppress bit
  // stays clear: 1125, not 11a5. An encoder that looked at base_present alone would suppress the
  // PC.
  EXPECT_EQ(
      move_to_d0(memory_indirect(true, 100, true, std::nullopt, index(0, 1, 1, 1), std::nullopt)),
      "303b 1125 0064");
  EXPECT_EQ(
      move_to_d0(memory_indirect(false, std::nullopt, false, 3, index(0, 2, 2, 2), std::nullopt)),
      "3033 2b11");
}

TEST(Encode68020, TrapccWithOperand) {
  Opts s020;
  s020.cpu = 2;
  auto one = [](AsmOperand a) {
    std::vector<AsmOperand> v;
    v.push_back(std::move(a));
    return v;
  };
  // The low three bits of a TRAPcc opcode name its operand: 2 for a word, 3 for a long and 4 for
  // none. An unsized TRAPcc takes the word form when an operand is present, as traphs shows, and
  // the bare form otherwise.
  EXPECT_EQ(built("trapt", 1, one(imm(0x1234)), s020).hex, "50fa 1234");
  EXPECT_EQ(built("trapeq", 2, one(imm(0x12345678)), s020).hex, "57fb 1234 5678");
  EXPECT_EQ(built("traphs", 255, one(imm(1)), s020).hex, "54fa 0001");
  EXPECT_EQ(built("trapne", 255, {}, s020).hex, "56fc");
}

// ---------------------------------------------------------------------------
// Unsized MOVE, MOVEA and CMPA are word operations in every dialect.

TEST(EncodeMends, UnsizedMoveIsWord) {
  // Only kDialectGas changes the syntax used for parsing; the other codes test that the encoder
  // itself does not make the default size depend on the dialect.
  for (std::uint8_t d : {std::uint8_t{0}, kDialectGas, std::uint8_t{1}, std::uint8_t{5}}) {
    Opts s;
    s.dialect = d;
    s.switches = switch_bit::kDefaultMask;
    // MOVE to an address register must give the MOVEA word, so this expectation equals the next
    // one. The int cast in the failure text keeps the code from printing as a raw character.
    EXPECT_EQ(line("move d0,a1", s).hex, "3240") << int(d);
    EXPECT_EQ(line("movea d0,a1", s).hex, "3240") << int(d);
    EXPECT_EQ(line("move #5,d3", s).hex, "363c 0005") << int(d);
    EXPECT_EQ(line("cmpa d0,a1", s).hex, "b2c0") << int(d);
    EXPECT_EQ(line("cmpa #1000,a0", s).hex, "b0fc 03e8") << int(d);
  }
  // An explicit .l must still win over the word default.
  EXPECT_EQ(line("move.l d0,a1").hex, "2240");
  EXPECT_EQ(line("cmpa.l d0,a1").hex, "b3c0");
}

// The single-register MOVEM load becomes MOVE only for an address
// register: the MOVEM load of a data register leaves the flags alone.
TEST(EncodeMends, SingleRegisterMovem) {
  Opts s;
  s.dialect = 0;
  s.switches = switch_bit::kSingleMovem;
  // MOVEA.W sign-extends into the whole register as a MOVEM.W load does, and it leaves the flags
  // alone, so the shorter form is equivalent.
  EXPECT_EQ(line("movem.w 4(a6),a2", s).hex, "346e 0004");
  EXPECT_EQ(line("movem.l (a0),a1", s).hex, "2250");
  // MOVE to d1 would set the flags, so the mask form stays. In the mask of a load d1 is bit 1
  // (0002) and a1 is bit 9 (0200).
  EXPECT_EQ(line("movem.l (a0),d1", s).hex, "4cd0 0002");
  // The register mask comes before the address displacement. Both words are 0004 here: bit 2 for
  // d2, then the offset 4.
  EXPECT_EQ(line("movem.w 4(a6),d2", s).hex, "4cae 0004 0004");
  // With the switch off even an address register keeps the MOVEM form.
  s.switches = 0;
  EXPECT_EQ(line("movem.l (a0),a1", s).hex, "4cd0 0200");
}

// A weak symbol defined in this unit may be replaced at link time: every
// reference relocates against it, none is resolved here.
TEST(EncodeMends, WeakSymbolsAreRelocated) {
  SymbolTable t;
  // Both labels sit at the same address in the same section, so any difference between their
  // encodings comes from the weak declaration alone.
  symbol::define_label(t, "wk", 0x120, SymbolSection::text(), 0, 0);
  symbol::declare_weak(t, "wk");
  symbol::define_label(t, "strong", 0x120, SymbolSection::text(), 0, 0);
  Opts s;
  // The shortening switches are on deliberately. They turn "jsr strong" into a PC-relative call,
  // so the long relocated "jsr wk" proves that a weak target is excluded from them.
  s.switches = switch_bit::kAbsToPcrel | switch_bit::kAbsLongToShort | switch_bit::kBranchShort;
  // Renders relocations as target@offset+addend, with the offset in hexadecimal and the sign
  // always shown, so "wk@2+0" checks all three at once. A relocation that does not name a symbol
  // prints as "section".
  auto targets = [](const Result& r) {
    std::string out;
    for (const AsmReloc& rel : r.relocs)
      out += fmt::format("{}{}@{:x}{:+}", out.empty() ? "" : " ",
                         rel.targets_symbol() ? std::get<std::string>(rel.target) : "section",
                         rel.offset, rel.addend);
    return out;
  };
  const Result bra = line("bra.w wk", s, &t);
  EXPECT_EQ(bra.hex, "6000 0000");
  EXPECT_EQ(targets(bra), "wk@2+0");
  // The strong twin is resolved on the spot: 0x120 - 0x102 = 0x1e, with no relocation needed.
  EXPECT_EQ(line("bra.w strong", s, &t).hex, "6000 001e");
  const Result jsr = line("jsr wk", s, &t);
  EXPECT_EQ(jsr.hex, "4eb9 0000 0000");
  EXPECT_EQ(targets(jsr), "wk@2+0");
  EXPECT_EQ(line("jsr strong", s, &t).hex, "4eba 001e");
  const Result lea = line("lea wk+4,a0", s, &t);
  // The constant part of the expression appears twice: in the instruction field and as the
  // relocation's addend.
  EXPECT_EQ(lea.hex, "41f9 0000 0004");
  EXPECT_EQ(targets(lea), "wk@2+4");
  const Result mv = line("move.l #wk,d0", s, &t);
  EXPECT_EQ(mv.hex, "203c 0000 0000");
  EXPECT_EQ(targets(mv), "wk@2+0");
  // An explicit PC-relative operand stays PC-relative, but its displacement is left to the linker.
  // It is measured from the extension word at offset 2, so no correction is needed in the addend.
  const Result pc = line("move.w (wk,pc),d0", s, &t);
  EXPECT_EQ(pc.hex, "303a 0000");
  EXPECT_EQ(targets(pc), "wk@2+0");
  const Result db = line("dbra d0,wk", s, &t);
  EXPECT_EQ(db.hex, "51c8 0000");
  EXPECT_EQ(targets(db), "wk@2+0");
}

// BT branches always; BF (never) has no encoding, and no name falls back
// to BRA.
TEST(EncodeMends, BranchTrueAndFalse) {
  SymbolTable t;
  symbol::define_label(t, "l", 0x120, SymbolSection::text(), 0, 0);
  EXPECT_EQ(line("bt.w l", {}, &t).hex, "6000 001e");
  // The short form keeps the displacement in the low byte of the opcode, so 0x1e turns 6000 into
  // 601e.
  EXPECT_EQ(line("bt.s l", {}, &t).hex, "601e");
  const Result bf = line("bf.w l", {}, &t);
  // BF is recognised and refused, not passed on as unknown, so the user gets one clear error and
  // no bytes.
  EXPECT_TRUE(bf.taken);
  EXPECT_EQ(bf.hex, "");
  ASSERT_EQ(bf.diags.size(), 1u);
  EXPECT_EQ(bf.diags[0].category, DiagnosticCategory::OperandError);
  EXPECT_TRUE(bf.diags[0].is_error());
  // Returns the four-bit condition of the opcode. In this instruction group the code 1, which
  // elsewhere means "false", belongs to BSR, so BF cannot have one.
  EXPECT_EQ(m68000::branch_condition("BT"), 0);
  EXPECT_EQ(m68000::branch_condition("BF"), std::nullopt);
  EXPECT_EQ(m68000::branch_condition("BXX"), std::nullopt);
  EXPECT_EQ(m68000::branch_condition("BRA"), 0);
  EXPECT_EQ(m68000::branch_condition("BSR"), 1);
}

// Every branch spelling with its condition, and names that are none.
TEST(EncodeMends, BranchConditionSpellings) {
  // A code of -1 stands for "no branch name". Names match in upper case only and with no size
  // letter attached. The byte c5 shares its low seven bits with 'E', so a comparison that dropped
  // the top bit would take that row for BEQ.
  const std::pair<std::string_view, int> rows[] = {
      {"BRA", 0},  {"BSR", 1},  {"BHI", 2},  {"BLS", 3},  {"BCC", 4},     {"BHS", 4},  {"BCS", 5},
      {"BLO", 5},  {"BNE", 6},  {"BNZ", 6},  {"BNS", 6},  {"BEQ", 7},     {"BZE", 7},  {"BSE", 7},
      {"BVC", 8},  {"BVS", 9},  {"BPL", 10}, {"BMI", 11}, {"BGE", 12},    {"BLT", 13}, {"BGT", 14},
      {"BLE", 15}, {"BZ", 7},   {"BS", 7},   {"BT", 0},   {"B", -1},      {"", -1},    {"BEQS", -1},
      {"beq", -1}, {"JEQ", -1}, {"BE", -1},  {"BQE", -1}, {"B\xc5Q", -1}, {"BRAL", -1}};
  for (const auto& [name, code] : rows) {
    const auto got = m68000::branch_condition(name);
    if (code < 0) {
      EXPECT_EQ(got, std::nullopt) << name;
    } else {
      EXPECT_EQ(got, std::optional<std::uint8_t>(static_cast<std::uint8_t>(code))) << name;
    }
  }
}

// A BSR site the layout pinned to the word form stays a word; once the
// target is known the short form is written again.
TEST(EncodeBranches, PinnedAndTableTargets) {
  SymbolTable t;
  // This entry matches the BSR encoded below: attaching the list is the only change between the
  // first two expectations.
  std::vector<WordPinnedSite> pinned{{0, 0, 0}};
  SectionSet sections;
  ExprContext ctx;
  ctx.symbols = &t;
  ctx.section_number = 1;
  ctx.switch_mask = switch_bit::kBranchShort;
  // Lets a target that is still unknown be written in the short form, which is what makes pinning
  // visible in this test.
  ctx.encode_flags = encode_flag::kForwardShort;
  EncodeSettings settings;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  // Starts from an empty section in each call while sharing the symbol table and context, so the
  // three results differ only through what the test changes in between.
  auto encode_bsr = [&](ExprContext& c) {
    SectionSet s;
    std::vector<AsmOperand> ops;
    AsmOperand target;
    target.kind = ok::kAbs;
    target.set_address(std::make_unique<AsmExpr>(AsmExpr::symbol("later")));
    ops.push_back(std::move(target));
    encoder::encode_by_cpu(instr("bsr", 255, std::move(ops)), c, s, t, settings, sink, "t.s");
    return hex(section::finished_bytes(s.text));
  };
  // The short form is a placeholder. In a finished program a zero displacement byte announces a
  // following word, so 6100 alone is right only while sizes are still being settled.
  EXPECT_EQ(encode_bsr(ctx), "6100");
  // The context keeps a pointer to the list rather than a copy, so the list has to outlive the
  // encodings that use it.
  ctx.word_pinned = &pinned;
  EXPECT_EQ(encode_bsr(ctx), "6100 0000");
  symbol::define_label(t, "later", 0x40, SymbolSection::text(), 0, 0);
  // A global definition can still be resolved here, unlike a weak one. The branch sits at address
  // 0, so 0x40 - 2 gives the byte 3e.
  symbol::declare_global(t, "later");
  ctx.word_pinned = nullptr;
  ctx.final_pass = true;
  EXPECT_EQ(encode_bsr(ctx), "613e");
}

// ---------------------------------------------------------------------------
// Diagnostics.

struct ErrorCase {
  const char* source;
  std::uint8_t cpu;
  // Empty means that nothing was written; otherwise these are the words that accompany the report.
  const char* hex;
  const char* message;
  DiagnosticCategory category;
};

class EncodeErrors : public ::testing::TestWithParam<ErrorCase> {};

// Compares only the first report, so a statement that goes on to report more still passes.
// Category and text are checked apart because a policy works on categories.
TEST_P(EncodeErrors, Reports) {
  const ErrorCase& c = GetParam();
  Opts s;
  s.cpu = c.cpu;
  s.policy = error::policy_strict();
  SymbolTable t;
  // Lies 40000 bytes on, which makes the word displacement 40000 - 2 = 39998, beyond the limit of
  // 32767. Its low 16 bits are the 9c3e in the expected words.
  symbol::define_label(t, "far", 0x100 + 40000, SymbolSection::text(), 0, 0);
  const Result r = line(c.source, s, &t);
  EXPECT_EQ(r.hex, c.hex) << c.source;
  ASSERT_FALSE(r.diags.empty()) << c.source;
  EXPECT_EQ(r.diags[0].message, c.message) << c.source;
  EXPECT_EQ(r.diags[0].category, c.category) << c.source;
}

// Where a value is out of range, the expected word holds its low bits: 300 is 0x12c and leaves 2c
// in MOVEQ, 70000 is 0x11170 and leaves 1170, -129 leaves 7f and a SUBQ of 9 leaves 1. Where no
// form exists at all, as for a byte-sized address register destination, the expected text is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Messages, EncodeErrors,
    ::testing::Values(
        ErrorCase{"swap", 0, "", "instruction requires 1 operand(s)",
                  DiagnosticCategory::OperandError},
        ErrorCase{"exg d0", 0, "", "instruction requires 2 operand(s)",
                  DiagnosticCategory::OperandError},
        ErrorCase{"exg d0,(a0)", 0, "", "EXG requires two data or address registers",
                  DiagnosticCategory::OperandError},
        ErrorCase{"move.w d0", 0, "", "instruction requires 2 operands",
                  DiagnosticCategory::OperandError},
        ErrorCase{"moveq #300,d0", 0, "702c", "MOVEQ immediate 300 out of range (-128..255)",
                  DiagnosticCategory::ImmediateRange},
        ErrorCase{"moveq #200,d0", 0, "70c8",
                  "MOVEQ immediate 200 exceeds the signed 8-bit range (-128..127)",
                  DiagnosticCategory::NonstandardSize},
        ErrorCase{"subq.w #9,d0", 0, "5340", "SUBQ immediate 9 out of range (1..8)",
                  DiagnosticCategory::ImmediateRange},
        ErrorCase{"addq.b #1,a0", 0, "",
                  "An destination is not valid at byte size: there is no ADDQ/SUBQ.B form",
                  DiagnosticCategory::IllegalEa},
        ErrorCase{"asr.w #9,d0", 0, "",
                  "shift/rotate count 9 has no immediate encoding — the count field holds 1..8; "
                  "load 9 into a "
                  "data register and use the register-count form",
                  DiagnosticCategory::ImmediateRange},
        ErrorCase{"move.b d0,a1", 0, "",
                  "An destination is not valid at byte size: there is no MOVEA.B form",
                  DiagnosticCategory::IllegalEa},
        ErrorCase{"move.s d0,d1", 0, "3200", "MOVE size must be .B, .W, or .L",
                  DiagnosticCategory::NonstandardSize},
        ErrorCase{"move.s d0,a1", 0, "3240", "MOVE size must be .B, .W, or .L",
                  DiagnosticCategory::NonstandardSize},
        ErrorCase{"move.d #1,a0", 0, "307c 0001", "MOVE size must be .B, .W, or .L",
                  DiagnosticCategory::NonstandardSize},
        ErrorCase{"clr.b a0", 0, "", "cannot use '.b' with an address register",
                  DiagnosticCategory::OperandError},
        ErrorCase{"cmpm.w (a0),(a1)", 0, "", "CMPM requires (An)+,(An)+",
                  DiagnosticCategory::OperandError},
        ErrorCase{"abcd d0,(a0)", 0, "", "ABCD/SBCD requires Dn,Dn or -(An),-(An)",
                  DiagnosticCategory::OperandError},
        ErrorCase{"pea d0", 0, "4840", "EA mode 'Dn' not allowed here",
                  DiagnosticCategory::IllegalEa},
        ErrorCase{"move.w d0,(8,pc)", 0, "35c0 0008", "EA mode '(d16,PC)' not allowed here",
                  DiagnosticCategory::EaMode},
        ErrorCase{"move.w #70000,d0", 0, "303c 1170",
                  "word immediate 70000 out of range (-32768..=65535)",
                  DiagnosticCategory::ImmediateRange},
        ErrorCase{"move.b #0x12345,d0", 0, "103c 2345",
                  "byte immediate 74565 out of range (16-bit extension word)",
                  DiagnosticCategory::ImmediateRange},
        ErrorCase{
            "move.w (65536,a1),d0", 0, "3029 0000",
            "displacement 65536 out of range for (d16,An) — must fit a 16-bit displacement (this "
            "target has "
            "no full extension format; load the displacement into a register, or build for 68020+)",
            DiagnosticCategory::ImmediateRange},
        ErrorCase{"move.w (-129,a0,d0.w),d1", 0, "3230 007f",
                  "displacement out of range for (d8,An,Xn) — too far for 8-bit (needs a 68020+ "
                  "target for the full "
                  "extension format)",
                  DiagnosticCategory::ImmediateRange},
        ErrorCase{"move.w (0,a0,d0.w*3),d1", 2, "3230 0000",
                  "index scale must be 1, 2, 4, or 8 (got 3)", DiagnosticCategory::OperandError},
        ErrorCase{"bra.w far", 0, "6000 9c3e",
                  "branch displacement 39998 does not fit the 16-bit word form (-32768..=32767) "
                  "and the 68000 has no "
                  "long conditional branch — this target cannot be encoded (vasm: error 2029)",
                  DiagnosticCategory::BranchRange},
        ErrorCase{"bra.s far", 0, "6000 9c3e",
                  "branch displacement 39998 does not fit the 16-bit word form (-32768..=32767) "
                  "and the 68000 has no "
                  "long conditional branch — this target cannot be encoded (vasm: error 2029)",
                  DiagnosticCategory::BranchRange},
        ErrorCase{"bra.w far", 2, "6000 9c3e",
                  "branch displacement 39998 does not fit the 16-bit word form (-32768..=32767) "
                  "— write the branch with .L to reach this target",
                  DiagnosticCategory::BranchRange},
        ErrorCase{"dbra d0,far", 2, "51c8 9c3e",
                  "DBcc displacement 39998 does not fit the 16-bit word form (-32768..=32767), its "
                  "only form — this target cannot be encoded",
                  DiagnosticCategory::BranchRange},
        ErrorCase{"clr a2", 0, "94ca", "CLR An is not valid on 68000 (synthesized as SUBA.W An,An)",
                  DiagnosticCategory::CpuAvailability},
        ErrorCase{"clr.l a2", 3, "95ca",
                  "CLR An is not valid on 68030 (synthesized as SUBA.L An,An)",
                  DiagnosticCategory::CpuAvailability},
        ErrorCase{
            "tst a0", 0, "4a48",
            "TST An is not valid on 68000 (use TST on a Dn after MOVEA, or compare against 0)",
            DiagnosticCategory::CpuAvailability},
        ErrorCase{"tst.b a0", 2, "4a08",
                  "TST.B An is not encodable on any 680x0: the address-register form is word/long "
                  "only (write "
                  "TST.W An or TST.L An)",
                  DiagnosticCategory::CpuAvailability},
        ErrorCase{"ext.b d0", 0, "4880", "EXT needs .W or .L", DiagnosticCategory::NonstandardSize},
        ErrorCase{"link a6,d0", 0, "4e56 0000", "expected immediate #n",
                  DiagnosticCategory::EqurUnresolved},
        ErrorCase{"line_a (a0)", 0, "a000", "line_a requires a numeric trap vector",
                  DiagnosticCategory::OperandError},
        ErrorCase{"movec d0,d1", 1, "", "MOVEC requires a control register operand",
                  DiagnosticCategory::OperandError},
        ErrorCase{"extb.l (a0)", 2, "", "EXTB requires Dn", DiagnosticCategory::OperandError},
        ErrorCase{"pack (a0),d1", 2, "", "PACK/UNPK requires Dn,Dn,#adj or -(An),-(An),#adj",
                  DiagnosticCategory::OperandError},
        ErrorCase{
            "pmovefd tc,(a0)", 3, "",
            "PMOVEFD is only valid loading memory into a paged MMU register (TC/CRP/SRP/TT0/TT1)",
            DiagnosticCategory::OperandError},
        ErrorCase{"ptest #1,(a0),#1", 3, "",
                  "PTEST: 68851-only MMU instruction — not available on the 68030",
                  DiagnosticCategory::OperandError},
        ErrorCase{"fmove.x fp0,fp1", 2, "",
                  "'FMOVE' is an FPU instruction and no FPU is selected (-m68881 or the FPU "
                  "directive selects one)",
                  DiagnosticCategory::CpuAvailability},
        ErrorCase{"fadd.s #1,fp0", 0, "",
                  "'FADD' is an FPU instruction and no FPU is selected (-m68881 or the FPU "
                  "directive selects one)",
                  DiagnosticCategory::CpuAvailability}));

// The same statement is encoded in more than one pass. Reporting in the last one alone avoids
// repeats, while the bytes are the same in both kinds of pass.
TEST(EncodeErrors, FinalPassOnly) {
  Opts s;
  s.final_pass = false;
  const Result r = line("moveq #300,d0", s);
  EXPECT_EQ(r.hex, "702c");
  EXPECT_TRUE(r.diags.empty());
}

// A name that is not taken leaves no trace, neither bytes nor a report, so the caller can still
// treat it otherwise or report it itself.
TEST(EncodeErrors, UnknownMnemonicIsNotTaken) {
  const Result r = line("frobnicate d0");
  EXPECT_FALSE(r.taken);
  EXPECT_EQ(r.hex, "");
  EXPECT_TRUE(r.diags.empty());
}

// ---------------------------------------------------------------------------
// System instructions of the 68010 and later, and the 68030 MMU.

TEST(EncodeSystem, Words) {
  struct Case {
    const char* source;
    std::uint8_t cpu;
    const char* hex;
  };
  // Small fields are packed by hand in these words. "bkpt #9" keeps three bits and gives 4849
  // without a report. "pflush #3,#5" puts mask 5 at bit 5 (0xa0) beside function code 3 with its
  // immediate marker (0x13), giving b3. "ptestr #1,(a0),#7,a1" adds level 7 (0x1c00) and result
  // register a1 to reach 9f31.
  const Case cases[] = {
      {"movec vbr,d0", 1, "4e7a 0801"},
      {"movec a0,cacr", 1, "4e7b 8002"},
      {"movec sp,usp", 1, "4e7b f800"},
      {"moves.l d0,(a0)", 1, "0e90 0800"},
      {"moves (a0),a1", 1, "0e50 9000"},
      {"bkpt #9", 1, "4849"},
      {"rtd #-4", 1, "4e74 fffc"},
      {"cinva bc", 4, "f4d8"},
      {"cpushl dc,(a1)", 4, "f469"},
      {"move16 (a0)+,(a1)+", 4, "f620 9000"},
      {"pflushn (a3)", 4, "f503"},
      {"ptestr (a2)", 4, "f56a"},
      {"lpstop #0x2700", 5, "f800 01c0 2700"},
      {"plpar (a1)", 5, "f5c9"},
      {"pmove tc,(a0)", 3, "f010 4200"},
      {"pmove (a0),crp", 3, "f010 4c00"},
      {"pmovefd (a0),srp", 3, "f010 4900"},
      {"pmove (a0),psr", 3, "f010 6000"},
      {"pflusha", 3, "f000 2400"},
      {"pflush #3,#5", 3, "f000 30b3"},
      {"pflush sfc,#1,(a0)", 3, "f010 3820"},
      {"ptestr #1,(a0),#7,a1", 3, "f010 9f31"},
      {"ploadw d0,(a0)", 3, "f010 2008"},
      {"ploadr d0,(a0)", 3, "f010 2208"},
      {"movec vbr,d0", 4, "4e7a 0801"},
      {"movec vbr,d0", 5, "4e7a 0801"},
  };
  for (const Case& c : cases) {
    Opts s;
    s.cpu = c.cpu;
    const Result r = line(c.source, s);
    // Prints the encoder's reports with a mismatch, since missing words are usually explained by
    // one of them.
    EXPECT_EQ(r.hex, c.hex) << c.source << " on cpu " << int(c.cpu) << ": " << r.messages();
    EXPECT_TRUE(r.diags.empty()) << c.source << ": " << r.messages();
  }
  // The plain PTESTR, valid for code 4 above, must be refused for the 68060 although both share
  // other MMU instructions.
  Opts s060;
  s060.cpu = 5;
  EXPECT_EQ(line("ptestr (a2)", s060).messages(),
            "PTESTR: hardware PTEST is not available on the 68060");
}

// ---------------------------------------------------------------------------
// Optimisations of the switch word and the 68020 displacement choices.

TEST(EncodeSwitches, Rewrites) {
  struct Case {
    const char* source;
    std::uint32_t switches;
    std::uint8_t cpu;
    const char* hex;
  };
  // Rewrites apply only where the meaning survives. LEA becomes ADDQ only if source and
  // destination register agree. A MOVEM pop is split only if no data register would set flags.
  // 0x7ffe fits a short address, but 0x8000 would sign-extend to 0xffff8000. An explicit "100.l"
  // keeps its 32-bit displacement even though 100 is small.
  const Case cases[] = {
      {"clr.l d3", switch_bit::kClrlToMoveq, 0, "7600"},
      {"clr.l d3", 0, 0, "4283"},
      {"lea 4(a3),a3", switch_bit::kLeaToAddq, 0, "584b"},
      {"lea 4(a3),a3", 0, 0, "47eb 0004"},
      {"lea 4(a2),a3", switch_bit::kLeaToAddq, 0, "47ea 0004"},
      {"adda.l #-100,a3", switch_bit::kAddaWordToLea, 0, "47eb ff9c"},
      {"add.w #8,sp", switch_bit::kQuickAddrReg, 0, "504f"},
      {"cmpa.l #1000,a0", switch_bit::kCmpalWordToCmpaw, 0, "b0fc 03e8"},
      {"cmpa.l #1000,a0", 0, 0, "b1fc 0000 03e8"},
      {"movem.l (sp)+,a2/a3", switch_bit::kJumpRelax, 0, "245f 265f"},
      {"movem.l (sp)+,d2/a2", switch_bit::kJumpRelax, 0, "4cdf 0404"},
      {"move.w (40000,a0),d0", 0, 2, "3030 0170 0000 9c40"},
      {"move.w (100.l,a0),d0", 0, 2, "3030 0170 0000 0064"},
      {"move.w (0,a3),d0", switch_bit::kZeroDispToInd, 0, "3013"},
      {"move.w (0,a3),d0", 0, 0, "302b 0000"},
      {"move.w 0x7ffe,d0", switch_bit::kAbsLongToShort, 0, "3038 7ffe"},
      {"move.w 0x8000,d0", switch_bit::kAbsLongToShort, 0, "3039 0000 8000"},
  };
  for (const Case& c : cases) {
    Opts s;
    s.cpu = c.cpu;
    // Sets exactly the bits of the row, not the default mask, so another rewrite cannot account
    // for the result.
    s.switches = c.switches;
    const Result r = line(c.source, s);
    EXPECT_EQ(r.hex, c.hex) << c.source << ": " << r.messages();
  }
}

// A record is staged for the layout outside the final pass only.
TEST(EncodeRelaxation, StagesOutsideTheFinalPass) {
  SymbolTable t;
  Opts s;
  s.final_pass = false;
  // The value of "later" is unknown, so this MOVE could still shrink to MOVEQ once the layout
  // knows it; that makes it a candidate for staging.
  s.switches = switch_bit::kMovelToMoveq;
  // The test drives the encoder directly because line() keeps its SectionSet to itself and
  // stage_state would be lost.
  SectionSet sections;
  ExprContext ctx;
  ctx.symbols = &t;
  ctx.section_number = 1;
  ctx.switch_mask = s.switches;
  EncodeSettings settings;
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  const std::string text = "\tmove.l #later,d0\n";
  const DialectProfile profile = dialect::profile_for(Dialect::Gas);
  AsmLexer lx = lexer::make(text, "t.s", profile.options);
  ParseResult parsed = parser::parse_statements(
      parser::new_parser_with_profile(lexer::tokenize(lx, sink), "t.s", text, profile.syntax),
      sink);
  ASSERT_FALSE(parsed.statements.empty());
  const AsmInstruction in = ast::instruction_of(parsed.statements.back());
  ASSERT_TRUE(encoder::encode_by_cpu(in, ctx, sections, t, settings, sink, "t.s"));
  // The long form with a zero immediate is written for the time being; six bytes is the largest
  // size this statement can need.
  EXPECT_EQ(hex(section::finished_bytes(sections.text)), "203c 0000 0000");
  EXPECT_EQ(sections.stage_state, 1u);
  SectionSet final_sections;
  // The same instruction, context and table go through again, now with empty sections, so the
  // final pass flag alone explains why nothing is staged.
  ctx.final_pass = true;
  ASSERT_TRUE(encoder::encode_by_cpu(in, ctx, final_sections, t, settings, sink, "t.s"));
  EXPECT_EQ(final_sections.stage_state, 0u);
}

}  // namespace
}  // namespace asm_core

namespace asm_core {
namespace {

// The re-encoding road: a typed record goes back to its statement; a
// spelling that carries a size is only rebuilt in the gas dialect.
TEST(EncodeTyped, RecordsThroughTheirStatements) {
  auto statement = [](std::string_view mnemonic, AsmOperand op) {
    AsmStatement s;
    s.kind = stmt_kind::kInstruction;
    s.mnemonic = mnemonic;
    s.operands.push_back(std::move(op));
    return s;
  };
  // Encodes a statement through its typed record into new sections. The answer is 1 when the
  // record was encoded and 2 when it was declined, which leaves the statement to the other road.
  // Bytes are returned through the parameter.
  auto run = [](const AsmStatement& s, std::uint8_t cpu, std::uint8_t dialect, std::string& bytes,
                AsmDiagnosticSink& sink) {
    SymbolTable t;
    SectionSet sections;
    ExprContext ctx;
    ctx.symbols = &t;
    ctx.section_number = 1;
    ctx.final_pass = true;
    EncodeSettings settings;
    settings.cpu = cpu;
    settings.dialect = dialect;
    const std::uint8_t answer = encoder::encode_typed_by_cpu(mnemonic::typed_view(s), ctx, sections,
                                                             t, settings, sink, "t.s");
    bytes = hex(section::finished_bytes(sections.text));
    return answer;
  };
  AsmDiagnosticSink sink = error::new_sink(error::default_policy());
  std::string bytes;
  const AsmStatement bkpt_reg = statement("bkpt", dreg(1));
  // BKPT needs an immediate. The typed road declines a register without reporting, so that the
  // statement road can give the message once.
  EXPECT_EQ(run(bkpt_reg, 1, 0, bytes, sink), 2);
  EXPECT_TRUE(sink.records.empty());
  const AsmStatement bkpt = statement("bkpt", imm(9));
  // Only the low three bits of the breakpoint number are kept, so 9 gives 4849.
  EXPECT_EQ(run(bkpt, 1, 0, bytes, sink), 1);
  EXPECT_EQ(bytes, "4849");
  const AsmStatement lslw = statement("LSLW", dreg(2));
  // The trailing W is a size only in gas, so dialect 0 declines the name and the gas run accepts
  // it. One register operand means a shift by one, hence e34a.
  EXPECT_EQ(run(lslw, 0, 0, bytes, sink), 2);
  EXPECT_EQ(run(lslw, 0, kDialectGas, bytes, sink), 1);
  EXPECT_EQ(bytes, "e34a");
  AsmStatement movec;
  movec.kind = stmt_kind::kInstruction;
  movec.mnemonic = "movec";
  AsmOperand vbr;
  vbr.kind = ok::kCtrlReg;
  // A control register is carried by name in the operand's payload, not by number; the encoder
  // maps "vbr" to 801.
  vbr.payload().name = "vbr";
  movec.operands.push_back(std::move(vbr));
  movec.operands.push_back(dreg(0));
  for (std::uint8_t cpu : {1, 4, 5}) {
    EXPECT_EQ(run(movec, cpu, 0, bytes, sink), 1) << int(cpu);
    EXPECT_EQ(bytes, "4e7a 0801") << int(cpu);
  }
  // A record no statement backs: a fixed word is written from the kind;
  // a kind that needs its statement's fields cannot be.
  SymbolTable t;
  SectionSet sections;
  ExprContext ctx;
  EncodeSettings settings;
  TypedInstr synthetic;
  synthetic.kind = m680x0::kind_code(m680x0::InstrKind::Nop);
  // The context has no symbol table or section number here. NOP needs neither, because its kind
  // alone determines the word.
  EXPECT_EQ(encoder::encode_typed_by_cpu(synthetic, ctx, sections, t, settings, sink, "t.s"), 1);
  EXPECT_EQ(hex(section::finished_bytes(sections.text)), "4e71");
  TypedInstr shift;
  // A kind, a size and a register tag are set, but no statement stands behind them, so the encoder
  // must decline instead of guessing the missing operand fields.
  shift.kind = m680x0::kind_code(m680x0::InstrKind::Lsl);
  shift.size = 1;
  shift.op0.tag = TypedOperand::DataReg;
  SectionSet untouched;
  EXPECT_EQ(encoder::encode_typed_by_cpu(shift, ctx, untouched, t, settings, sink, "t.s"), 2);
  EXPECT_EQ(untouched.text.size(), 0u);
}

// The typed road of the 68000 kinds writes what the statement road writes
// for the same statement, reports included, or declines before writing
// anything. Each case names the answer the typed road must give.
TEST(EncodeTyped, SixtyEightThousandKindsMatchTheStatementRoad) {
  struct Case {
    const char* source;
    // 1 means that the typed road must write the instruction, 2 that it must decline before
    // writing.
    std::uint8_t answer;
    const char* hex;  // both roads
    std::uint8_t cpu = 0;
    std::uint8_t dialect = 0;
    // The default mask applies unless a row gives another. That is why "clr.l d3" appears twice:
    // 7600 under the default and 4283 with the switches cleared.
    std::uint32_t switches = switch_bit::kDefaultMask;
  };
  // Unsized operations and those the statement road turns into another instruction are typical
  // declines: "move.l #1,d0" becomes the MOVEQ word 7001. Values too wide for their field are cut
  // alike on both roads: "trap #17" gives 4e41. For a push the MOVEM mask is reversed, so d0, d1
  // and a0 are bits 15, 14 and 7, giving c080.
  const Case cases[] = {
      {"move.l d0,d1", 1, "2200"},
      {"move d0,d1", 2, "3200"},
      {"move.l #1,d0", 2, "7001"},
      {"move.w (a0)+,4(a1,d2.w)", 1, "3398 2004"},
      {"move.w d3,a1", 1, "3243"},
      {"move.l 8(a0),sp", 1, "2e68 0008"},
      {"move.b a0,d0", 1, "1008"},
      // MOVE's own report for a size that is not .B, .W or .L, then .W.
      {"move.s d0,d1", 1, "3200"},
      {"move.d (a0),4(a1)", 1, "3350 0004"},
      {"move.b d0,a0", 2, ""},
      {"move.w sr,d0", 2, "40c0"},
      {"movea.l (a0),a1", 1, "2250"},
      {"movea.w #-1,a4", 1, "387c ffff"},
      {"movea d0,a0", 2, "3040"},
      {"moveq #-1,d3", 1, "76ff"},
      {"moveq #200,d1", 1, "72c8"},
      {"moveq #300,d2", 1, "742c"},
      {"moveq d0,d1", 2, "7200"},
      {"movem.l d0-d1/a0,-(sp)", 1, "48e7 c080"},
      {"movep.w d0,4(a0)", 1, "0188 0004"},
      {"lea 4(a2),a2", 1, "584a", 0, 0, switch_bit::kLeaToAddq},
      {"lea 8(a2),a2", 1, "504a", 0, 0, switch_bit::kLeaToAddqAlt},
      {"lea 4(a2),a3", 1, "47ea 0004", 0, 0, switch_bit::kLeaToAddq},
      {"lea d0,a0", 1, "41c0"},
      {"pea (a0)+", 1, "4858"},
      {"swap d3", 1, "4843"},
      {"swap a0", 2, "4840"},
      {"exg a4,d5", 1, "cb8c"},
      {"exg sp,a1", 1, "cf49"},
      {"ext.w d0", 1, "4880"},
      {"ext.l d0", 2, "48c0"},
      // EXTB is the 68020's own instruction, whatever its suffix.
      {"extb.w d3", 2, "49c3", 2},
      {"extb.l d3", 2, "49c3", 2},
      {"extb d3", 2, "49c3", 2},
      {"link a6,#-8", 1, "4e56 fff8"},
      {"unlk a6", 1, "4e5e"},
      {"add.l d3,(a1)", 1, "d791"},
      {"sub.b a0,d0", 1, "9008"},
      {"add.w (a0),(a1)", 2, "d050"},
      {"add.l #5,d0", 2, "5a80"},
      {"sub.s d0,d1", 1, "9240"},
      {"adda.w d0,a0", 2, "d0c0"},
      {"addi.w #1,d0", 1, "0640 0001"},
      {"cmpi.w #5,8(pc)", 1, "0c7a 0005 0008", 2},
      {"andi #$fe,ccr", 1, "023c 00fe"},
      {"ori #$700,sr", 1, "007c 0700"},
      {"addi #1,d0", 2, "0640 0001"},
      {"addq.w #9,d0", 1, "5240"},
      {"addq.b #1,a0", 2, ""},
      {"and.b d3,(a1)", 1, "c711"},
      {"or.w a0,d0", 1, "8048"},
      {"eor.b #1,d3", 1, "0a03 0001"},
      {"eor.w #1,ccr", 1, "0a3c 0001"},
      {"eor.l #$700,sr", 1, "0a7c 0700"},
      {"eor #1,ccr", 2, "0a3c 0001"},
      {"eor.l d2,(a0)", 1, "b590"},
      {"negx.l 4(a1)", 1, "40a9 0004"},
      {"not d0", 2, "4640"},
      {"clr.l d3", 1, "7600"},
      {"clr.l d3", 1, "4283", 0, 0, 0},
      {"clr.l a0", 2, "91c8"},
      {"tst.w 8(pc)", 1, "4a7a 0008", 2},
      {"tst.w 8(pc)", 1, "4a7a 0008"},
      {"tst.l a0", 2, "4a88"},
      {"cmp.w (a0),d2", 1, "b450"},
      {"cmp.b (a0)+,(a1)+", 2, "b308"},
      {"mulu.w #10,d3", 1, "c6fc 000a"},
      {"lsl.w #1,d0", 1, "e348"},
      {"roxr (a0)", 1, "e4d0"},
      {"bset #31,d2", 1, "08c2 001f"},
      {"bra *+4", 1, "6000 0002"},
      {"bras *+4", 2, "6002", 0, kDialectGas},
      {"bt *+4", 2, "6000 0002"},
      {"dbra d0,*", 1, "51c8 fffe"},
      {"seq (a0)", 1, "57d0"},
      {"jmp (a0)", 1, "4ed0"},
      {"jsr 4(a1)", 1, "4ea9 0004"},
      {"abcd -(a0),-(a1)", 1, "c308"},
      {"nbcd d0", 1, "4800"},
      {"chk #10,d2", 1, "45bc 000a"},
      {"trap #17", 1, "4e41"},
      {"stop #$2700", 1, "4e72 2700"},
      {"illegal", 1, "4afc"},
      {"addqw #3,d2", 1, "5642", 0, kDialectGas},
      // Spellings that carry a size are the gas dialect's only.
      {"addqw #3,d2", 2, ""},
      {"moveql #1,d0", 2, ""},
      {"extw d0", 2, ""},
      {"leal (a0),a1", 2, ""},
      {"extw %d0", 1, "4880", 0, kDialectGas},
      {"moveml %d0,%sp@-", 1, "48e7 8000", 0, kDialectGas},
      {"lslw #2,%d0", 1, "e548", 0, kDialectGas},
      {"movel.w %d0,%d1", 2, "", 0, kDialectGas},
      {"cmpw #1,%d0", 2, "0c40 0001", 0, kDialectGas},
      {"adda.w d0,a0", 2, "d0c0", 1},
      {"cmpm.w (a0)+,(a1)+", 2, "b348", 1},
      // The rest of the rows, one case each.
      {"exg d1,d2", 1, "c342"},
      {"exg d3,a2", 1, "c78a"},
      {"subi.l #$10000,(a0)", 1, "0490 0001 0000"},
      {"eori.b #1,4(a1)", 1, "0a29 0001 0004"},
      {"ori.b #1,d0", 1, "0000 0001"},
      {"andi.l #$ff,d1", 1, "0281 0000 00ff"},
      {"subq.l #8,a3", 1, "518b"},
      {"neg.b -(a2)", 1, "4422"},
      {"not.w d0", 1, "4640"},
      {"clr.b (a0)", 1, "4210"},
      {"cmp.l a0,d1", 1, "b288"},
      {"rts", 1, "4e75"},
      {"rtr", 1, "4e77"},
      {"rte", 1, "4e73"},
      {"trapv", 1, "4e76"},
      {"nop", 1, "4e71"},
      {"reset", 1, "4e70"},
      {"muls.w d1,d2", 1, "c5c1"},
      {"divu.w (a0),d3", 1, "86d0"},
      {"divs.w #3,d4", 1, "89fc 0003"},
      {"asr.l #2,d1", 1, "e481"},
      {"ror.w d1,d2", 1, "e27a"},
      {"roxl.b #1,d3", 1, "e313"},
      {"bchg #1,d0", 1, "0840 0001"},
      {"bclr d1,(a0)", 1, "0390"},
      {"btst #0,d0", 1, "0800 0000"},
      {"movem.w (sp)+,d0-d1", 1, "4c9f 0003"},
      {"sbcd d0,d1", 1, "8300"},
      {"tas (a5)", 1, "4ad5"},
      {"link.l a6,#-8", 1, "480e ffff fff8", 2},
      {"move.l usp,a0", 2, "4e68"},
      {"addx.w d0,d1", 2, "d340"},
      {"subx.l -(a0),-(a1)", 2, "9388"},
      {"suba.l a0,a1", 2, "93c8"},
      {"cmpa.w d0,a2", 2, "b4c0"},
  };
  static const Dialect kDialects[] = {Dialect::Vasm, Dialect::Gas};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const std::string text = std::string("\t") + c.source + "\n";
    AsmDiagnosticSink psink = error::new_sink(error::default_policy());
    const DialectProfile profile =
        dialect::profile_for(c.dialect == kDialectGas ? kDialects[1] : kDialects[0]);
    AsmLexer lx = lexer::make(text, "t.s", profile.options);
    ParseResult parsed = parser::parse_statements(
        parser::new_parser_with_profile(lexer::tokenize(lx, psink), "t.s", text, profile.syntax),
        psink);
    // Exactly one statement is required, so front() stands for the whole row and no label or
    // directive is skipped unnoticed.
    ASSERT_EQ(parsed.statements.size(), 1u);
    const AsmStatement& st = parsed.statements.front();
    // Runs the same statement on either road with its own symbols, sections and sink but identical
    // settings. A difference in bytes or reports can therefore come only from the road itself.
    auto run = [&](bool typed, std::uint8_t& answer) {
      SymbolTable symbols;
      SectionSet sections;
      sections.text.base = 0x100;
      ExprContext ctx;
      ctx.symbols = &symbols;
      ctx.location = 0x100;
      ctx.section_number = 1;
      ctx.switch_mask = c.switches;
      // The rows go no higher than CPU code 2, so this needs no upper bound like the one in
      // encode().
      ctx.encode_flags = c.cpu >= 2 ? encode_flag::kFullExtension : 0;
      ctx.final_pass = true;
      EncodeSettings settings;
      settings.cpu = c.cpu;
      settings.dialect = c.dialect;
      AsmDiagnosticSink sink = error::new_sink(error::default_policy());
      answer = typed ? encoder::encode_typed_by_cpu(mnemonic::typed_view(st), ctx, sections,
                                                    symbols, settings, sink, "t.s")
                     : static_cast<std::uint8_t>(encoder::encode_by_cpu(
                           ast::view_of(st), ctx, sections, symbols, settings, sink, "t.s"));
      // The pair copies the records, so the reports remain after the local sink is gone.
      return std::pair{hex(section::finished_bytes(sections.text)), sink.records};
    };
    std::uint8_t answer = 0, taken = 0;
    const auto [typed_hex, typed_diags] = run(true, answer);
    const auto [hex_text, diags] = run(false, taken);
    EXPECT_EQ(answer, c.answer);
    // The expected words are checked on the statement road whatever the typed answer is. A
    // declined row thus still pins down what the fallback must produce.
    EXPECT_EQ(hex_text, c.hex);
    if (answer == 1) {
      EXPECT_EQ(typed_hex, hex_text);
      EXPECT_EQ(typed_diags, diags);
    } else {
      // A decline after some bytes or a report would make the fallback write or report them a
      // second time, so both must be empty.
      EXPECT_EQ(typed_hex, "");
      EXPECT_TRUE(typed_diags.empty());
    }
  }
}

}  // namespace
}  // namespace asm_core

// ---------------------------------------------------------------------------
// The FPU, ColdFire and MAC encoders: words the GNU comparison cannot give
// (unsized forms, extended and packed immediates, da-zo's own spellings),
// and their reports.

namespace asm_core {
namespace {

// A statement that must encode without any report. Statements that report have tables of their own
// with the message beside the words.
struct WordCase {
  const char* source;
  const char* hex;
};

// Labels around the statement at 0x100: fwd 100 bytes on, far 40000 on,
// loop 10 bytes back; ext is external.
SymbolTable branch_labels() {
  // From the extension word at 0x102, fwd is 98 away (0062) and far 39998 (9c3e), too much for a
  // word. FDBcc counts from 0x104 because its condition word comes first, so loop at 0xf6 is -14,
  // or fff2.
  SymbolTable t;
  symbol::define_label(t, "fwd", 0x100 + 100, SymbolSection::text(), 0, 0);
  symbol::define_label(t, "far", 0x100 + 40000, SymbolSection::text(), 0, 0);
  symbol::define_label(t, "loop", 0x100 - 10, SymbolSection::text(), 0, 0);
  symbol::declare_external(t, "ext");
  return t;
}

// Runs a table that tolerates no report at all. Each row gets new labels, so a symbol touched by
// one statement cannot affect the next.
void expect_words(const Opts& s, std::span<const WordCase> cases) {
  for (const WordCase& c : cases) {
    SymbolTable t = branch_labels();
    const Result r = line(c.source, s, &t);
    EXPECT_TRUE(r.taken) << c.source;
    EXPECT_EQ(r.hex, c.hex) << c.source << ": " << r.messages();
    EXPECT_TRUE(r.diags.empty()) << c.source << ": " << r.messages();
  }
}

// Uses the 68020 with FPU code 1, the one reported as a 68881, because these tests concern general
// FPU encoding rather than the later rounding forms.
Opts fpu_target() {
  Opts s;
  s.cpu = 2;
  s.fpu = 1;
  return s;
}

TEST(EncodeFpu, Words) {
  // Packed decimals can be read off directly: -123.25 is -1.2325 times ten squared, so 8002 holds
  // sign and exponent, 0001 the first digit and 2325 the fraction. A static k-factor is seven
  // bits, so -3 becomes 7d and, with fp1's bit, fd. The unsized "fbeq far" grows to the long form
  // by itself.
  static constexpr WordCase kCases[] = {
      {"fadd.x fp1,fp2", "f200 0522"},
      {"fadd fp1,fp2", "f200 0522"},
      {"fabs fp3", "f200 0d98"},
      {"fmove fp0", "f200 0000"},
      {"ftst fp5", "f200 143a"},
      {"fmove.p fp1,(a0),#-3", "f210 6cfd"},
      {"fmove.p fp1,(a0),d2", "f210 7ca0"},
      {"fmove.p fp1,(a0)", "f210 6c80"},
      // gas spellings with the size as the last letter
      {"fmovel d0,fp1", "f200 4080"},
      {"faddd (a0),fp2", "f210 5522"},
      {"fmovemx fp0-fp3,-(sp)", "f227 e00f"},
      // an unsized instruction names the extended format, and so does its
      // immediate: 12 bytes, whatever the literal
      {"fmove #1.5,fp0", "f23c 4800 3fff 0000 c000 0000 0000 0000"},
      {"fadd #2,fp1", "f23c 48a2 4000 0000 8000 0000 0000 0000"},
      {"fmove #{0x3fff0000,0x80000000,0},fp0", "f23c 4800 3fff 0000 8000 0000 0000 0000"},
      // extended and packed immediates
      {"fmove.x #1.0,fp0", "f23c 4800 3fff 0000 8000 0000 0000 0000"},
      {"fmove.x #-2.5,fp0", "f23c 4800 c000 0000 a000 0000 0000 0000"},
      {"fmove.x #-0.0,fp0", "f23c 4800 8000 0000 0000 0000 0000 0000"},
      {"fmove.x #1e999,fp0", "f23c 4800 7fff 0000 0000 0000 0000 0000"},
      {"fmove.x #-1e999,fp0", "f23c 4800 ffff 0000 0000 0000 0000 0000"},
      {"fmove.p #1.5,fp0", "f23c 4c00 0000 0001 5000 0000 0000 0000"},
      {"fmove.p #-123.25,fp0", "f23c 4c00 8002 0001 2325 0000 0000 0000"},
      {"fmove.p #0.001,fp0", "f23c 4c00 4003 0001 0000 0000 0000 0000"},
      {"fmove.p #0,fp0", "f23c 4c00 0000 0000 0000 0000 0000 0000"},
      {"fmove.p #{0x00000001,0x50000000,0},fp0", "f23c 4c00 0000 0001 5000 0000 0000 0000"},
      // integer immediates: a byte sits in the low half of its word
      {"fmove.b #-1,fp0", "f23c 5800 00ff"},
      {"fmove.b #255,fp0", "f23c 5800 00ff"},
      {"fmove.b #65535,fp0", "f23c 5800 ffff"},
      {"fmove.w #-32768,fp0", "f23c 5000 8000"},
      {"fmove.l #4294967295,fp0", "f23c 4000 ffff ffff"},
      {"fmove.l #1.5,fp0", "f23c 4000 3fc0 0000"},
      {"fmove.s #{0x3fc00000},fp0", "f23c 4400 3fc0 0000"},
      // control registers and multiple moves
      {"fmove fpcr,d0", "f200 b000"},
      {"fmove.l #0,fpsr", "f23c 8800 0000 0000"},
      {"fmovem.l d0,fpsr", "f200 8800"},
      {"fmovem.l fpiar,d1", "f201 a400"},
      {"fmovem fpcr,(a0)", "f210 b000"},
      {"fmovem.l #1,fpcr", "f23c 9000 0000 0001"},
      {"fmovecr #0x80,fp0", "f200 5c00"},
      {"frestore (sp)+", "f35f"},
      // conditionals
      {"fsf (a0)", "f250 0000"},
      {"fdbne d2,loop", "f24a 000e fff2"},
      {"ftrapeq", "f27c 0001"},
      {"ftrapeq #70000", "f27a 0001 1170"},
      {"ftrapeq.l #5", "f27b 0001 0000 0005"},
      {"fbeq fwd", "f281 0062"},
      {"fbeq.l fwd", "f2c1 0000 0062"},
      {"fbeq far", "f2c1 0000 9c3e"},
      {"fbfbeq fwd", "f281 0062"},
      {"fbngle fwd", "f298 0062"},
  };
  expect_words(fpu_target(), kCases);
}

TEST(EncodeFpu, ExternalBranchTargets) {
  SymbolTable t = branch_labels();
  const Result w = line("fbeq ext", fpu_target(), &t);
  // The field is zero and the relocation carries the target. An unsized FBcc to an external symbol
  // keeps the word form, so the linker gets a 16-bit field.
  EXPECT_EQ(w.hex, "f281 0000");
  ASSERT_EQ(w.relocs.size(), 1u);
  EXPECT_EQ(w.relocs[0].kind, RelocKind::Pc16);
  EXPECT_EQ(w.relocs[0].offset, 2u);
  const Result l = line("fbeq.l ext", fpu_target(), &t);
  EXPECT_EQ(l.hex, "f2c1 0000 0000");
  ASSERT_EQ(l.relocs.size(), 1u);
  EXPECT_EQ(l.relocs[0].kind, RelocKind::Pc32);
  // The jump spelling reaches a symbol of another object with the long
  // form, as GNU does.
  const Result j = line("fjeq ext", fpu_target(), &t);
  EXPECT_EQ(j.hex, "f2c1 0000 0000");
  ASSERT_EQ(j.relocs.size(), 1u);
  EXPECT_EQ(j.relocs[0].kind, RelocKind::Pc32);
  // The displacement follows the condition word, so its relocation lies at offset 4, not 2 as for
  // FBcc.
  const Result d = line("fdbne d1,ext", fpu_target(), &t);
  EXPECT_EQ(d.hex, "f249 000e 0000");
  ASSERT_EQ(d.relocs.size(), 1u);
  EXPECT_EQ(d.relocs[0].offset, 4u);
}

// An FBcc whose target is not known yet is written in the word form and
// tells the layout which ladder it is on.
TEST(EncodeFpu, BranchesStageTheirLadder) {
  Opts s = fpu_target();
  s.final_pass = false;
  SymbolTable t;
  const Result r = line("fbeq later", s, &t);
  // An unknown target is no error outside the final pass: a zero displacement is written and
  // nothing is reported.
  EXPECT_EQ(r.hex, "f281 0000");
  EXPECT_TRUE(r.diags.empty()) << r.messages();
}

TEST(EncodeFpu, Reports) {
  struct Case {
    const char* source;
    const char* hex;
    const char* message;
    DiagnosticCategory category;
  };
  // A bad immediate leaves the two instruction words without operand bytes, while a bad k-factor
  // of 64 keeps its low seven bits (0040) and gives 6cc0. FDBcc to far reports 39996 and not
  // 39998, because its displacement starts two bytes later than that of a branch.
  static constexpr Case kCases[] = {
      {"fsincos fp0,fp1", "", "FSINCOS destination must be an FPc:FPs register pair",
       DiagnosticCategory::OperandError},
      {"fmove.p fp1,(a0),#64", "f210 6cc0", "FMOVE.P static k-factor must fit in 7 bits (-64..63)",
       DiagnosticCategory::ImmediateRange},
      {"fmove.p d0,(a0),#1", "", "FMOVE.P store source must be an FP register",
       DiagnosticCategory::OperandError},
      {"fmove.p fp1,(a0),(a1)", "f210 6c80", "FMOVE.P k-factor must be `#k` or a data register",
       DiagnosticCategory::OperandError},
      {"fmove.w #1.5,fp0", "f23c 5000",
       "FPU immediate: a floating-point literal needs a .l/.s/.d/.x size",
       DiagnosticCategory::NonstandardSize},
      {"fmove.b #256,fp0", "f23c 5800", "FPU .b integer immediate 256 out of range (-128..255)",
       DiagnosticCategory::ImmediateRange},
      {"fmove.l #undefined_name,fp0", "f23c 4000", "FPU immediate: cannot evaluate expression",
       DiagnosticCategory::ExprError},
      {"fmove.p #1e999,fp0", "f23c 4c00", "FPU packed immediate must be a finite value",
       DiagnosticCategory::OperandError},
      {"fmove.d #{0x3fc00000},fp0", "f23c 5400",
       "raw FPU immediate is 4 bytes but the size needs 8", DiagnosticCategory::OperandError},
      {"fmove #{0x3fc00000,0},fp0", "f23c 4800",
       "raw FPU immediate is 8 bytes but the size needs 12", DiagnosticCategory::OperandError},
      {"fmove.l #{0x3fc00000},fp0", "f23c 4000", "raw FPU immediate is only valid for .s/.d/.x/.p",
       DiagnosticCategory::OperandError},
      {"fabs.x (a0)", "f200 0018", "expected FPU register FPn", DiagnosticCategory::OperandError},
      {"fadd.x fp0,(a0)", "f210 6800",
       "'FADD' has no FPn,<ea> form: only FMOVE stores an FP register",
       DiagnosticCategory::OperandError},
      {"fbra fwd", "",
       "unknown FPU branch condition (FBCC/FBRA/FBSR/FBUNE are not valid FP predicates)",
       DiagnosticCategory::OperandError},
      {"fseq (8,pc)", "", "FScc destination cannot be PC-relative",
       DiagnosticCategory::OperandError},
      {"ftrapeq d0", "", "FTRAPcc immediate must be #imm", DiagnosticCategory::OperandError},
      {"fdbne d2", "", "FDBcc requires 2 operands", DiagnosticCategory::OperandError},
      {"fdbne d2,far", "f24a 000e 9c3c",
       "FDBcc displacement 39996 does not fit in 16 bits (-32768..=32767)",
       DiagnosticCategory::BranchRange},
      {"fmovecr #1", "", "FMOVECR requires 2 operands: #index,FPn",
       DiagnosticCategory::OperandError},
      {"fmovecr d0,fp1", "f200 5c80", "FMOVECR: expected #<index>",
       DiagnosticCategory::OperandError},
      {"fmovem.x (a0),(a1)", "", "FMOVEM: unsupported operand combination",
       DiagnosticCategory::OperandError},
      {"fmovem.x fp0", "", "instruction requires 2 operands", DiagnosticCategory::OperandError},
      {"fsave", "", "instruction requires 1 operand(s)", DiagnosticCategory::OperandError},
      {"fmovem.l #1,fpcr/fpsr", "f23c 9800 0000 0000 0000 0000",
       "an immediate source gives one control register: FMOVEM of 2 control registers needs a "
       "memory source",
       DiagnosticCategory::OperandError},
  };
  for (const Case& c : kCases) {
    Opts s = fpu_target();
    s.policy = error::policy_strict();
    SymbolTable t = branch_labels();
    const Result r = line(c.source, s, &t);
    EXPECT_TRUE(r.taken) << c.source;
    EXPECT_EQ(r.hex, c.hex) << c.source;
    ASSERT_FALSE(r.diags.empty()) << c.source;
    EXPECT_EQ(r.diags[0].message, c.message) << c.source;
    EXPECT_EQ(r.diags[0].category, c.category) << c.source;
  }
}

TEST(EncodeFpu, NotFpuMnemonics) {
  // fsins is no gas suffix form; outside gas the suffix spellings are
  // plain names.
  Opts vasm = fpu_target();
  vasm.dialect = 0;
  // These names start like FPU instructions but match none, and must be left untaken rather than
  // reported as FPU errors.
  for (const char* source : {"fsins fp0", "ftrapxx", "fjxx fwd"})
    EXPECT_FALSE(line(source, fpu_target()).taken) << source;
  // In gas syntax the same spelling is FMOVE.L and gives "f200 4080", so the dialect alone decides
  // here.
  EXPECT_FALSE(line("fmovel d0,fp1", vasm).taken);
}

// The single- and double-rounding operations exist on the FPUs of the
// 68040, the 68060 and ColdFire; for a 68881 or 68882 they are written
// all the same and reported.
TEST(EncodeFpu, RoundingFormsNeedTheFpuOfA68040) {
  struct Case {
    std::uint8_t cpu, fpu;
    bool cf_fpu;
    const char* message;  // empty: accepted
  };
  // The FPU decides, not the CPU: code 4 with a 68881 is still reported, while the same CPU with
  // FPU code 3 is accepted. ColdFire has FPU code 0 and passes through its own flag.
  static constexpr Case kCases[] = {
      {2, 1, false, "'FSADD' requires 68040 or later (target is 68881)"},
      {3, 2, false, "'FSADD' requires 68040 or later (target is 68882)"},
      {4, 1, false, "'FSADD' requires 68040 or later (target is 68881)"},
      {4, 3, false, ""},
      {5, 4, false, ""},
      {6, 0, true, ""},
  };
  for (const Case& c : kCases) {
    Opts s;
    s.cpu = c.cpu;
    s.fpu = c.fpu;
    s.cf_fpu = c.cf_fpu;
    s.policy = error::policy_strict();
    const Result r = line("fsadd.x fp1,fp2", s);
    EXPECT_TRUE(r.taken);
    // The word is the same whether or not it is reported: fp1 as source (0x0400), fp2 as
    // destination (0x0100) and the operation 0x62.
    EXPECT_EQ(r.hex, "f200 0562") << int(c.fpu);
    EXPECT_EQ(r.messages(), c.message) << int(c.cpu) << "/" << int(c.fpu);
    if (!r.diags.empty()) {
      EXPECT_EQ(r.diags[0].category, DiagnosticCategory::CpuAvailability);
    }
  }
}

// CPU code 4 together with FPU code 3, the pair for which the rounding forms are accepted without
// a report.
Opts fpu68040_target() {
  Opts s;
  s.cpu = 4;
  s.fpu = 3;
  return s;
}

TEST(EncodeFpu, Fpu68040Forms) {
  // In gas the notation of a literal matters: for .s, #16 is the number 41800000 but #0x10 is the
  // bit pattern 00000010. An .x source does not follow this, so 0x3fe0000000000000 is converted as
  // an integer just below 2^62, with exponent 403c. For a one-operand form the register fills both
  // fields: fp3 gives 0c00 and 0180, with 58 for FSABS.
  static constexpr WordCase kCases[] = {
      // one register: the operation on itself, as for the other operations
      {"fsabs fp3", "f200 0dd8"},
      {"fdsqrt fp1", "f200 04c5"},
      {"fsadd #1.5,fp1", "f23c 48e2 3fff 0000 c000 0000 0000 0000"},
      // an FMOVEM mask given as an immediate is the command word's byte
      {"fmovem #4,-(sp)", "f227 e004"},
      {"fmovem (sp)+,#32", "f21f d020"},
      {"fmovem #12,(a0)", "f210 f00c"},
      // gas: a hexadecimal literal of an .s or .d source is its bit
      // pattern, GCC's zero included; decimal and .x stay numbers
      {"fcmp.d #0x3fe0000000000000,fp0", "f23c 5438 3fe0 0000 0000 0000"},
      {"fmove.d #0x000000000,fp0", "f23c 5400 0000 0000 0000 0000"},
      {"fmove.d #0x100000000,fp0", "f23c 5400 0000 0001 0000 0000"},
      {"fcmp.s #0x10,fp0", "f23c 4438 0000 0010"},
      {"fcmp.s #16,fp0", "f23c 4438 4180 0000"},
      {"fcmp.x #0x3fe0000000000000,fp0", "f23c 4838 403c 0000 ff80 0000 0000 0000"},
      // fjcc relaxes like fbcc
      {"fjeq fwd", "f281 0062"},
      {"fjngle far", "f2d8 0000 9c3e"},
      {"fbnel fwd", "f2ce 0000 0062"},
  };
  expect_words(fpu68040_target(), kCases);
  Opts vasm = fpu68040_target();
  vasm.dialect = 0;
  // Outside gas a hexadecimal literal is a number like any other.
  const Result r = line("fcmp.s #$40500000,fp0", vasm);
  // Here $40500000 is the integer 1079050240, whose single-precision form is 4e80a000. Read as a
  // bit pattern it would have stayed 4050 0000.
  EXPECT_EQ(r.hex, "f23c 4438 4e80 a000") << r.messages();
}

TEST(EncodeFpu, Fpu68040Reports) {
  struct Case {
    const char* source;
    const char* hex;
    const char* message;
  };
  // A mask that cannot be used is written as zero, so the words keep their length: 256 needs a
  // ninth bit and an undefined name has no value.
  static constexpr Case kCases[] = {
      {"fsmove.x fp0,(a0)", "f210 6800",
       "'FSMOVE' has no FPn,<ea> form: only FMOVE stores an FP register"},
      {"fmovem #256,-(sp)", "f227 e000", "FMOVEM register mask must fit in 8 bits (0..255)"},
      {"fmovem (sp)+,#undefined_mask", "f21f d000", "FMOVEM register mask must be a constant"},
  };
  for (const Case& c : kCases) {
    const Result r = line(c.source, fpu68040_target());
    EXPECT_TRUE(r.taken) << c.source;
    EXPECT_EQ(r.hex, c.hex) << c.source;
    // Compares the joined text, so a second report for the same mistake would fail the row.
    EXPECT_EQ(r.messages(), c.message) << c.source;
  }
}

// ColdFire without its FPU. CPU code 6 lies outside the range for which encode() enables the full
// extension format.
Opts coldfire_target() {
  Opts s;
  s.cpu = 6;
  return s;
}

TEST(EncodeColdFire, Words) {
  // The low byte ff in a branch opcode announces a 32-bit displacement, so "bra.l fwd" is 60ff
  // followed by 98. "intouch sp" is accepted as if it were (sp). The byte immediate -2 fills its
  // whole extension word with the sign: fffe. REMS puts quotient register d6 in the top field and
  // d5 in the low bits.
  static constexpr WordCase kCases[] = {
      {"intouch (a3)", "f42b"},
      {"intouch sp", "f42f"},
      {"stldsr #0x2700", "40e7 46fc 2700"},
      {"bitrev d0", "00c0"},
      {"wddata (a0)", "fb90"},
      {"mvs.b #-2,d1", "733c fffe"},
      {"bra.l fwd", "60ff 0000 0062"},
      {"rems.l d4,d5:d6", "4c44 6805"},
      {"move mask,d0", "ad80"},
      {"mac.w d0u,d1l", "a200 0040"},
  };
  expect_words(coldfire_target(), kCases);
  SymbolTable t = branch_labels();
  const Result r = line("bsr.l ext", coldfire_target(), &t);
  EXPECT_EQ(r.hex, "61ff 0000 0000");
  ASSERT_EQ(r.relocs.size(), 1u);
  EXPECT_EQ(r.relocs[0].kind, RelocKind::Pc32);
  EXPECT_EQ(r.relocs[0].offset, 2u);
  // A program's own label named like a MAC register is an ordinary operand.
  symbol::define_label(t, "mask", 0x200, SymbolSection::text(), 0, 0);
  // Only the MAC register reading, ad80, is ruled out; the ordinary form that takes its place is
  // not pinned down here.
  EXPECT_NE(line("move mask,d0", coldfire_target(), &t).hex, "ad80");
}

TEST(EncodeColdFire, Reports) {
  struct Case {
    const char* source;
    const char* hex;
    const char* message;
  };
  // Operands of the wrong shape mostly give no bytes, while wrong values or sizes still give a
  // word: "mvs.l d0,d1" falls back to the word form 7340 and 70000 keeps its low half, 1170. MOV3Q
  // cannot hold 0 because its field value 0 stands for -1.
  static constexpr Case kCases[] = {
      {"mov3q #0,d0", "a140", "MOV3Q immediate must be -1 or in the range 1..7"},
      {"mov3q d0,d1", "", "MOV3Q source must be immediate"},
      {"tpf.b #1", "", "TPF supports only unsized, .W, or .L"},
      {"tpf #1", "", "unsized TPF takes no operand"},
      {"tpf.w #70000", "51fa 1170", "TPF.W immediate does not fit in 16 bits"},
      {"sats", "", "instruction requires a Dn operand"},
      {"mvz.b d0", "", "instruction requires a Dn destination"},
      {"mvs.l d0,d1", "7340", "MVS/MVZ size must be .B or .W"},
      {"intouch d0", "f428", "INTOUCH operand must be An or (An)"},
      {"wdebug", "", "WDEBUG requires an (An) or (d16,An) operand"},
      {"wddata.s (a0)", "fb90", "WDDATA size must be .B, .W, or .L"},
      {"bra.l", "", "branch instruction requires a target operand"},
      {"mac.w d0,d1", "", "ColdFire MAC.W requires a register half selector (e.g. d0u or d1l)"},
      {"mac.w d0x,d1l", "", "ColdFire MAC.W operand needs a u/l half selector (e.g. d0u)"},
      {"mac.l d0,d1,acc0,d2", "", "ColdFire MAC: expected Ry,Rx[,<<|>>][,ACCn]"},
      {"mac.l d0,d1,(a0)+,#1", "", "MAC load destination Rw must be a register"},
      {"mac.l d0,d1,(a0)+,d2,d3", "", "expected an accumulator (ACC0..3)"},
      {"mac.l d0", "", "MAC requires at least Ry,Rx"},
      {"mac.l (a0),d1", "", "MAC operand must be a data or address register"},
      {"move acc0,acc1", "", "MOVE between two MAC registers is not supported"},
      {"move acc0,(a0)", "", "MOVE to/from a MAC register requires a data register (Dn)"},
      {"movclr macsr,d0", "", "MOVCLR source must be an accumulator (ACC0..3)"},
  };
  for (const Case& c : kCases) {
    Opts s = coldfire_target();
    s.policy = error::policy_strict();
    SymbolTable t = branch_labels();
    const Result r = line(c.source, s, &t);
    // The statement must be refused by the encoder that knows the instruction, not by being
    // unknown.
    EXPECT_TRUE(r.taken) << c.source;
    EXPECT_EQ(r.hex, c.hex) << c.source;
    ASSERT_FALSE(r.diags.empty()) << c.source;
    EXPECT_EQ(r.diags[0].message, c.message) << c.source;
  }
}

// The 68030 refuses the forms only the separate 68851 has.
TEST(EncodeSystem, Mmu68851OnlyForms) {
  Opts s;
  s.cpu = 3;
  // Each form is valid 68851 syntax, so the refusal must come from the selected CPU and leave the
  // section empty.
  for (const char* source :
       {"ptest #1,(a0),#1", "pload #1,(a0)", "pflushr (a0)", "pflushs #1,#1", "pvalid val,(a0)"}) {
    const Result r = line(source, s);
    EXPECT_TRUE(r.taken) << source;
    EXPECT_EQ(r.hex, "") << source;
    // The expected report starts with the mnemonic in upper case, so it is derived from the
    // source: "pload #1,(a0)" is cut at the first blank and becomes PLOAD.
    std::string name = source;
    name = name.substr(0, name.find(' '));
    // toupper is defined only for values of unsigned char and EOF, so the character is converted
    // first; a plain char may be negative.
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(r.messages(), name + ": 68851-only MMU instruction — not available on the 68030");
  }
}

}  // namespace
}  // namespace asm_core
