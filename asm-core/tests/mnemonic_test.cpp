// The mnemonic matcher, condition codes, size-carrying aliases, the typed
// view of statements, and the deep copies of instruction records.
#include <gtest/gtest.h>

#include "asm-core/encoder.hpp"
#include "encoder/m68000/alias.hpp"

namespace asm_core {
namespace {

using m680x0::InstrKind;
using mnemonic::match_mnemonic;

// Gives the byte code of a kind, the form in which match_mnemonic answers. A bare 255 in the
// expectations means that no instruction matched.
std::uint8_t k(InstrKind kind) {
  return m680x0::kind_code(kind);
}

// The second argument is the size: 1 for word, 2 for long, 255 when none was written.
TEST(Mnemonic, Kinds) {
  EXPECT_EQ(match_mnemonic("move", 255), k(InstrKind::Move));
  EXPECT_EQ(match_mnemonic("Move", 1), k(InstrKind::Move));
  EXPECT_EQ(match_mnemonic("MOVE.Q", 255), k(InstrKind::Moveq));
  EXPECT_EQ(match_mnemonic("TPF.W", 255), k(InstrKind::Tpf));
  EXPECT_EQ(match_mnemonic("ORI.B", 255), 255);
  // MULU picks its kind by size: word or unsized is Mulu, long is the shared MulDivL. DIVSL is
  // MulDivL even at size 1, and MULUL does not match, since the trailing L is not split off here.
  EXPECT_EQ(match_mnemonic("MULU", 1), k(InstrKind::Mulu));
  EXPECT_EQ(match_mnemonic("MULU", 2), k(InstrKind::MulDivL));
  EXPECT_EQ(match_mnemonic("MULU", 255), k(InstrKind::Mulu));
  EXPECT_EQ(match_mnemonic("DIVSL", 1), k(InstrKind::MulDivL));
  EXPECT_EQ(match_mnemonic("MULUL", 2), 255);
  // TRAP plus a condition (EQ, HS, T) is Trapcc, but TRAPV and TRAP have kinds of their own and
  // must not be read as conditional forms. X is no condition, so TRAPX fails.
  EXPECT_EQ(match_mnemonic("TRAPEQ", 255), k(InstrKind::Trapcc));
  EXPECT_EQ(match_mnemonic("TRAPHS", 255), k(InstrKind::Trapcc));
  EXPECT_EQ(match_mnemonic("TRAPT", 255), k(InstrKind::Trapcc));
  EXPECT_EQ(match_mnemonic("TRAPV", 255), k(InstrKind::Trapv));
  EXPECT_EQ(match_mnemonic("TRAP", 255), k(InstrKind::Trap));
  EXPECT_EQ(match_mnemonic("TRAPX", 255), 255);
  EXPECT_EQ(match_mnemonic("EXTB", 255), k(InstrKind::Ext));
  EXPECT_EQ(match_mnemonic("TSTB", 255), k(InstrKind::Tst));
  EXPECT_EQ(match_mnemonic("DBRA", 255), k(InstrKind::Dbcc));
  EXPECT_EQ(match_mnemonic("BZ", 255), k(InstrKind::Bcc));
  EXPECT_EQ(match_mnemonic("BT", 255), k(InstrKind::Bcc));
  // No match here, although condition_code reads HS from the same name and gives 4 in the next
  // test; the two answers are independent.
  EXPECT_EQ(match_mnemonic("SHS", 255), 255);
  EXPECT_EQ(match_mnemonic(std::string(40, 'A'), 255), 255);
  EXPECT_EQ(match_mnemonic("A", 255), 255);
  EXPECT_EQ(match_mnemonic("JBEQ", 255), k(InstrKind::Bcc));
  EXPECT_EQ(match_mnemonic("FMOVE", 255), 255);
}

// The numbers are the condition field of the 68000 encoding: T 0, F 1, CC or HS 4, CS or LO 5, NE
// 6, EQ 7. DBRA counts as DBF, hence 1, while BRA and BSR carry no condition and give 255.
TEST(Mnemonic, Conditions) {
  EXPECT_EQ(mnemonic::condition_code("DBRA"), 1);
  EXPECT_EQ(mnemonic::condition_code("BZ"), 7);
  EXPECT_EQ(mnemonic::condition_code("SHS"), 4);
  EXPECT_EQ(mnemonic::condition_code("BT"), 0);
  EXPECT_EQ(mnemonic::condition_code("BF"), 1);
  EXPECT_EQ(mnemonic::condition_code("dbnz"), 6);
  EXPECT_EQ(mnemonic::condition_code("BEQS"), 7);
  EXPECT_EQ(mnemonic::condition_code("JBLO"), 5);
  EXPECT_EQ(mnemonic::condition_code("BRA"), 255);
  EXPECT_EQ(mnemonic::condition_code("BSR"), 255);
}

TEST(Mnemonic, UpperCaseCutsAtCharacterBoundary) {
  std::array<char, 32> buf;
  // The text is 31 + 2 = 33 bytes, so a plain cut at 32 would keep half of the last character. The
  // result must stop at 31.
  std::string text(31, 'a');
  text += "\xc3\xa9";  // a two-byte character across the 32-byte limit
  EXPECT_EQ(mnemonic::upper_mnemonic(text, buf), std::string(31, 'A'));
  EXPECT_EQ(mnemonic::upper_mnemonic("move.l", buf), "MOVE.L");
}

TEST(Mnemonic, Aliases) {
  auto alias = [](std::string_view s) { return m68000::normalize_alias(s); };
  // An ASSERT, because the lines below dereference the result.
  ASSERT_TRUE(alias("MOVEL"));
  EXPECT_EQ(alias("MOVEL")->base, "MOVE");
  EXPECT_EQ(alias("MOVEL")->size, 2);
  EXPECT_EQ(alias("ADDQW")->size, 1);
  // Names that must stay whole: the final letter belongs to a real mnemonic (EXTB), or the
  // instruction gets no alias of that size (LEAW, MOVEAB). The lower-case movel shows that the
  // caller has to pass upper case.
  for (auto none : {"MOVEAB", "MOVEMB", "LEAW", "PEAW", "EXTB", "BTSTW", "MOVEQW", "movel", "MOVE",
                    "BRA", "JMP", "JSR", "DBRA", "MULUW", "ADDXL", "BNZS", "BRAW", "BRAB"})
    EXPECT_FALSE(alias(none)) << none;
  // Size 3 is the short branch. A glued L on a branch gives 1, not the 2 it gives on MOVEL.
  EXPECT_EQ(alias("BRAS")->size, 3);
  EXPECT_EQ(alias("JRA")->base, "BRA");
  EXPECT_EQ(alias("BRAL")->size, 1);
  EXPECT_EQ(alias("BEQL")->size, 1);
  EXPECT_EQ(alias("JBSR")->base, "BSR");
  // HS and CC are one condition, as are LO and CS, so the base takes a single spelling for each
  // pair.
  EXPECT_EQ(alias("JHS")->base, "BCC");
  EXPECT_EQ(alias("BLOL")->base, "BCS");
  EXPECT_EQ(alias("MOVE.Q")->base, "MOVEQ");
  EXPECT_EQ(alias("MOVQ")->size, 2);
}

TEST(Mnemonic, TypedView) {
  AsmStatement s;
  s.kind = stmt_kind::kInstruction;
  s.mnemonic = "ADDW";
  AsmOperand a;
  a.kind = operand_kind::kImmediate;
  a.set_address(std::make_unique<AsmExpr>(AsmExpr::integer(1)));
  s.operands.push_back(std::move(a));
  AsmOperand b;
  b.kind = operand_kind::kDataReg;
  s.operands.push_back(std::move(b));
  AsmOperand c;
  c.kind = operand_kind::kCtrlReg;
  c.payload().name = "sr";
  s.operands.push_back(std::move(c));
  const TypedInstr t = mnemonic::typed_view(s);
  EXPECT_EQ(t.kind, k(InstrKind::Add));
  EXPECT_EQ(t.size, 1);
  EXPECT_EQ(t.op0.tag, TypedOperand::Other);
  EXPECT_EQ(t.op1.tag, TypedOperand::DataReg);
  // The view points at the statement it was made from, so s has to outlive t.
  EXPECT_EQ(t.statement, &s);
  s.mnemonic = "nosuch";
  // An unknown name shows as size 254 in the view, and decode_statement gives a false result for
  // it.
  EXPECT_EQ(mnemonic::typed_view(s).size, 254);
  EXPECT_FALSE(mnemonic::decode_statement(s));
}

TEST(InstructionRecords, DeepCopies) {
  AsmStatement s;
  s.kind = stmt_kind::kInstruction;
  s.mnemonic = "move";
  s.size = 1;
  AsmOperand a;
  a.kind = operand_kind::kImmediate;
  a.set_address(std::make_unique<AsmExpr>(
      AsmExpr::binary(BinaryOp::Add, AsmExpr::symbol("x"), AsmExpr::integer(2))));
  s.operands.push_back(std::move(a));
  AsmOperand b;
  b.kind = operand_kind::kMemIndirectPost;
  b.payload().indirect = std::make_unique<MemoryIndirect>();
  b.extra().indirect->base_disp = std::make_unique<AsmExpr>(AsmExpr::integer(8));
  s.operands.push_back(std::move(b));
  const AsmInstruction in = ast::instruction_of(s);
  EXPECT_EQ(in.operands.form(), OperandList::Form::Two);
  AsmInstruction copy = ast::clone_instruction(in);
  EXPECT_EQ(copy.operands.form(), OperandList::Form::Two);
  // Different pointers at the root, at a child and in the memory-indirect record show that the
  // copy shares no node at these places.
  EXPECT_NE(copy.op(0).address().get(), in.op(0).address().get());
  EXPECT_NE(copy.op(0).address()->left.get(), in.op(0).address()->left.get());
  EXPECT_NE(copy.op(1).extra().indirect.get(), in.op(1).extra().indirect.get());
  EXPECT_EQ(copy.op(1).extra().indirect->base_disp->int_value, 8);
  // Clearing the address in the copy must leave the original tree whole, so its right side still
  // reads 2.
  copy.operands[0].operand.set_address(nullptr);
  EXPECT_EQ(in.op(0).address()->right->int_value, 2);
  // An empty list has the tag 27; a filled one answers with the kind of its first operand, here
  // the immediate.
  EXPECT_EQ(OperandList::from_vec({}).tag(), 27);
  EXPECT_EQ(copy.operands.tag(), operand_kind::kImmediate);
  AsmOperand sym;
  sym.kind = operand_kind::kAbs;
  sym.set_address(std::make_unique<AsmExpr>(AsmExpr::symbol("name")));
  EXPECT_EQ(operand::symbol_name(sym), "name");
}

}  // namespace
}  // namespace asm_core
