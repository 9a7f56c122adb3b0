// The size-optimising pre-pass and the optimisation words.
#include "asm-core/size_opt.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"

namespace asm_core {
namespace {

// The operand owns its expression tree, which is why the value is handed over in a unique_ptr.
AsmOperand imm(std::int64_t v) {
  AsmOperand o;
  o.kind = operand_kind::kImmediate;
  o.set_address(std::make_unique<AsmExpr>(AsmExpr::integer(v)));
  return o;
}
// Makes an immediate whose value is a name and not a literal, to show that the rewrite does not
// fire on it.
AsmOperand imm_symbol(std::string_view name) {
  AsmOperand o;
  o.kind = operand_kind::kImmediate;
  o.set_address(std::make_unique<AsmExpr>(AsmExpr::symbol(name)));
  return o;
}
AsmOperand reg(std::uint8_t kind, std::uint8_t n) {
  AsmOperand o;
  o.kind = kind;
  o.reg = n;
  // The positions are set to recognisable numbers so that a test can tell whether an operand built
  // by the rewrite took them over.
  o.start = 10;
  o.end = 12;
  return o;
}
// Sizes are coded 0 for byte, 1 for word and 2 for long; 255 means that the statement carries no
// separate size.
AsmStatement instr(std::string_view m, std::uint8_t size, AsmOperand a, AsmOperand b) {
  AsmStatement s;
  s.kind = stmt_kind::kInstruction;
  s.mnemonic = m;
  s.size = size;
  s.operands.push_back(std::move(a));
  s.operands.push_back(std::move(b));
  return s;
}
AsmStatement opt(std::string word) {
  AsmStatement s;
  s.kind = stmt_kind::kOpt;
  s.payload().texts.push_back(std::move(word));
  return s;
}

constexpr auto D = operand_kind::kDataReg;
constexpr auto A = operand_kind::kAddrReg;

// The pass edits the statements in place and keeps their number and order, so v[i] can be compared
// with the i-th statement pushed.
TEST(SizeOptimizations, TstAndSubaRewrites) {
  std::vector<AsmStatement> v;
  v.push_back(instr("cmp", 1, imm(0), reg(D, 1)));     // CMP.W #0,D1
  v.push_back(instr("CMPB", 255, imm(0), reg(D, 1)));  // fused size
  v.push_back(instr("cmp", 1, imm_symbol("ZERO"), reg(D, 1)));
  v.push_back(instr("cmp", 255, imm(0), reg(D, 1)));  // no size at all
  v.push_back(instr("move", 2, imm(0), reg(A, 3)));
  v.push_back(instr("move", 2, imm(0), reg(D, 0)));
  size_opt::apply_size_optimizations(v, 0x73FEF, Dialect::Devpac3, 1);
  EXPECT_EQ(v[0].mnemonic, "TST");
  EXPECT_EQ(v[0].size, 1);
  ASSERT_EQ(v[0].operands.size(), 1u);
  EXPECT_EQ(v[0].operands[0].kind, D);
  EXPECT_EQ(v[1].mnemonic, "TST");
  // The size was part of the mnemonic CMPB. Since TST has no such letter, the rewrite must move it
  // into the size field, from 255 to 0. Plain cmp with 255 has no size to move and stays as
  // written.
  EXPECT_EQ(v[1].size, 0);
  // A symbol is not taken as zero, whatever it may be defined as, so the compare is kept.
  EXPECT_EQ(v[2].mnemonic, "cmp");
  EXPECT_EQ(v[3].mnemonic, "cmp");
  // MOVE.L #0,A3 becomes SUBA.L A3,A3. The register is kept as destination and also becomes the
  // source, with its source position, hence the start of 10 checked below. The same move to a data
  // register is left alone.
  EXPECT_EQ(v[4].mnemonic, "SUBA");
  EXPECT_EQ(v[4].size, 2);
  ASSERT_EQ(v[4].operands.size(), 2u);
  EXPECT_EQ(v[4].operands[1].kind, A);
  EXPECT_EQ(v[4].operands[1].reg, 3);
  EXPECT_EQ(v[4].operands[0].start, 10u);
  EXPECT_EQ(v[5].mnemonic, "move");
}

// The same word gives different results by dialect: for Vasm it turns the rewrite off for the
// compare that follows, while for Devpac3 the compare is still rewritten. The OPT statement stays
// in the list, so the instruction is v[1].
TEST(SizeOptimizations, OptWordsChangeTheRunningMask) {
  for (auto [dialect, rewritten] :
       {std::pair{Dialect::Vasm, false}, std::pair{Dialect::Devpac3, true}}) {
    std::vector<AsmStatement> v;
    v.push_back(opt("~st"));
    v.push_back(instr("cmp", 1, imm(0), reg(D, 1)));
    size_opt::apply_size_optimizations(v, 0x73FEF, dialect, 1);
    EXPECT_EQ(v[1].mnemonic == "TST", rewritten);
  }
  std::vector<AsmStatement> v;
  v.push_back(instr("cmp", 1, imm(0), reg(D, 1)));
  size_opt::apply_size_optimizations(v, 0, Dialect::Vasm, 1);
  EXPECT_EQ(v[0].mnemonic, "cmp");
}

// The .text bytes of a source assembled through the entry, as hex; empty
// when the assembly failed.
std::string text_hex(std::string_view source, Dialect dialect, std::uint32_t mask) {
  // A function-local static is initialised once, so the stages are installed on the first call and
  // not again. The comma expression merely gives the call a value to store.
  static const bool installed = (encoder::install_stages(), true);
  (void)installed;
  AsmOptions options = lib::default_options();
  options.dialect = dialect;
  options.switch_mask = mask;
  auto r = lib::assemble_in_memory(source, "t.s", options);
  if (!r) return {};
  const auto& elf = r.value().object;
  // Reads n bytes at offset o as a big-endian number. at() throws on an offset outside the object
  // instead of reading past it.
  auto be = [&](std::size_t o, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | elf.at(o + i);
    return v;
  };
  // Fields of the 32-bit ELF header: offset of the section headers, size of one header and their
  // count.
  const std::uint32_t shoff = be(0x20, 4), shentsize = be(0x2E, 2), shnum = be(0x30, 2);
  // The halfword at 0x32 is the index of the section that holds the section names; the long 16
  // bytes into its header is that section's file offset. Names are then found by adding the first
  // long of each header.
  const std::uint32_t names = be(shoff + be(0x32, 2) * shentsize + 16, 4);
  for (std::uint32_t i = 0; i < shnum; ++i) {
    const std::size_t h = shoff + i * shentsize;
    if (std::string_view(reinterpret_cast<const char*>(elf.data() + names + be(h, 4))) != ".text")
      continue;
    std::string out;
    // Within a section header, offset 20 holds the size in bytes and offset 16 the place of the
    // contents in the file.
    for (std::uint32_t k = 0; k < be(h + 20, 4); ++k)
      out += fmt::format("{:02x}", elf[be(h + 16, 4) + k]);
    return out;
  }
  // An object without a .text section gives the same empty string as a failed assembly, so callers
  // first check that the result is not empty.
  return {};
}

// The assembler's entry runs the pre-pass with the options' switch mask:
// the rewritten statements are what the rounds encode. OPSYN anywhere in
// the source, a zero mask or OPT words that clear the switches leave the
// instructions as written.
TEST(SizeOptimizations, EntryRunsThePrePass) {
  const std::string written = "\tcmp.w #0,d1\n\tmove.l #0,a0\n\tcmp.b #0,d2\n";
  struct Row {
    Dialect dialect;
    std::string source;
    bool rewritten;
  };
  // The OPSYN row hides the directive in a REPT block and renames nop, which the three
  // instructions don't use. It still stops the rewriting of the whole source.
  const Row rows[] = {
      {Dialect::Devpac3, written, true},
      {Dialect::Vasm, written, true},
      {Dialect::Vasm, "\topt ~st\n" + written, false},
      {Dialect::Devpac3, "\topt ~st\n" + written, true},
      {Dialect::Vasm, "\trept 1\nx\topsyn nop\n\tendr\n" + written, false},
  };
  // The zero-mask result is the yardstick for the rows that must not be rewritten, so it has to be
  // non-empty before it is compared with anything.
  const std::string plain = text_hex(written, Dialect::Vasm, 0);
  ASSERT_FALSE(plain.empty());
  // Checks the expected bytes against hand-written short forms: 4A41, 91C8 and 4A02, 6 bytes
  // together. The written forms take 4, 6 and 4 bytes in the standard encoding.
  EXPECT_EQ(text_hex("\ttst.w d1\n\tsuba.l a0,a0\n\ttst.b d2\n", Dialect::Vasm, 0x73FEF),
            "4a4191c84a02");
  for (const Row& r : rows) {
    const std::string got = text_hex(r.source, r.dialect, 0x73FEF);
    ASSERT_FALSE(got.empty()) << r.source;
    EXPECT_EQ(got, r.rewritten ? "4a4191c84a02" : plain) << r.source;
  }
  // The yardstick was made under Vasm, so this also requires both dialects to encode the three
  // instructions alike.
  EXPECT_EQ(text_hex(written, Dialect::Devpac3, 0), plain);
}

TEST(OptimizationWords, Table) {
  // Recognised and changed are separate results: "speed" and "OW+" are accepted but leave the mask
  // as it was. Both columns are needed to tell such words from refused ones.
  struct Row {
    Dialect dialect;
    std::string_view word;
    std::uint32_t before, after;
    bool recognised;
  };
  // For Vasm the digit is the bit number, so +O5 sets 0x20 and ~O1 turns 0x3 into 0x1, while +O12
  // is accepted without effect. Devpac numbers go through a mapping: O2+ sets 0x8 and, in Devpac3
  // but not Devpac2, O11+ sets 0x8000. ~phxass is not the inverse of phxass: it removes just
  // 0x12000 from 0x73FEF.
  const Row rows[] = {
      {Dialect::Madmac, "OALL", 0, 0x61FFF, true},
      {Dialect::Gas, "OALL", 0, 0x2100A, true},
      {Dialect::Vasm, "o-", 0x73FEF, 0, true},
      {Dialect::Vasm, "+O5", 0, 0x20, true},
      {Dialect::Vasm, "+O+5", 0, 0x20, true},
      {Dialect::Vasm, "~O1", 0x3, 0x1, true},
      {Dialect::Vasm, "+O12", 0, 0, true},
      {Dialect::Vasm, "+O+", 0, 0, false},
      {Dialect::Vasm, "+Ox", 0, 0, false},
      {Dialect::Devpac3, "O11+", 0, 0x8000, true},
      {Dialect::Devpac2, "O11+", 0, 0, false},
      {Dialect::Devpac2, "O2+", 0, 0x8, true},
      {Dialect::Devpac3, "O4-", 0x2, 0, true},
      {Dialect::Devpac3, "OW+", 5, 5, true},
      {Dialect::Gas, "O2+", 0, 0, false},
      {Dialect::Vasm, "opt-clr", 0, 0x80, true},
      {Dialect::Vasm, "~opt_size", 0x21, 0, true},
      {Dialect::Vasm, "phxass", 0, 0x73FEF, true},
      {Dialect::Vasm, "~phxass", 0x73FEF, 0x61FEF, true},
      {Dialect::Vasm, "opt-phxass", 0, 0, false},
      {Dialect::Vasm, "~", 0, 0, false},
      {Dialect::Vasm, "speed", 7, 7, true},
  };
  for (const Row& r : rows) {
    std::uint32_t mask = r.before;
    EXPECT_EQ(size_opt::apply_opt_word(mask, r.word, r.dialect, true), r.recognised) << r.word;
    EXPECT_EQ(mask, r.after) << r.word;
  }
  std::uint32_t mask = 0;
  EXPECT_TRUE(size_opt::apply_opt_word_any_dialect(mask, "jbra", Dialect::Devpac3));
  EXPECT_EQ(mask, 0x4u);
  // The native check sticks to the given dialect's own words, so it refuses a word that the
  // any-dialect call has just accepted.
  EXPECT_FALSE(size_opt::apply_opt_word_native(mask, "jbra", Dialect::Devpac3));
}

}  // namespace
}  // namespace asm_core
