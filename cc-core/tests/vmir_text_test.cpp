// The machine-IR text form: files read and printed back unchanged, records
// of every operand form and field surviving print and parse, and the reader's
// errors naming their line.
#include <gtest/gtest.h>

#include "backend/vmir/vmir_text.hpp"
#include "test_support/golden.hpp"

namespace cc_core::vmir {
namespace {

namespace ea = m680x0::ea;

// Checks that the printer and the parser of the machine-IR text are each other's inverse.
// round_trip does it for whole files: it parses, prints, parses again, compares the two records
// and returns the printed text for comparison with the expected file. The next test does the same
// for single instructions built in code, which reach operand forms and field combinations
// directly. The last one feeds broken text and pins the exact message, including its line number.
std::string round_trip(const test_support::GoldenCase& c) {
  auto fns = parse_functions(c.input);
  if (!fns.ok()) return "parse error: " + fns.error() + "\n";
  std::string out;
  for (const auto& f : *fns) {
    std::string once = function_text(f.fn, f.name, &f.assignment);
    auto again = parse_functions(once);
    // The printed text goes along with the error, because the line number in it refers to that
    // text and not to the input file.
    if (!again.ok()) return "re-read failed: " + again.error() + "\n" + once;
    // Each function is printed alone, so exactly one must come back. The register assignment is
    // compared separately because it is kept beside fn, not inside it.
    if (again->size() != 1 || !((*again)[0].fn == f.fn) || (*again)[0].assignment != f.assignment)
      return "not stable:\n" + once;
    out += once;
  }
  return out;
}
KZ_GOLDEN_SUITE(VmirText, KZ_TEST_DATA_DIR "/vmir_text", ".vm", round_trip);

TEST(VmirText, EveryFieldSurvivesPrintAndParse) {
  VReg a = VReg::virt(1, RegClass::Addr), d = VReg::virt(2, RegClass::Data);
  VReg f = VReg::virt(9, RegClass::Float), a6 = VReg::phys(PhysReg::a(6));
  // Holds the forms that are easily confused or lost in text: a displacement of 0 that must not
  // turn into plain indirection, both ends of the number ranges, a table operand without a name,
  // and negative symbol offsets. Virtual, physical and machine registers are all present, as each
  // must come back as the same kind.
  std::vector<VmOperand> ops = {
      VmOperand::reg(d), VmOperand::reg(f), VmOperand::reg(a6), VmOperand::pair(d, VReg::virt(3, RegClass::Data)),
      VmOperand::ind(a), VmOperand::post_inc(a), VmOperand::pre_dec(a), VmOperand::disp(a, -32768),
      VmOperand::disp(a, 0), VmOperand(op::Indexed{a, d, -3, 4, 0}), VmOperand(op::Indexed{a, d, 100000, 1, 1}),
      VmOperand(op::PcIndexed{std::string(".Ljt4"), d, 2, 0}), VmOperand(op::PcIndexed{std::nullopt, d, -6, 1}),
      VmOperand::imm(-5), VmOperand::imm(0x7fffffff), VmOperand::machine(ea::AddrDisp{5, -8}),
      VmOperand::machine(ea::AddrInd{0}), VmOperand::machine(ea::AddrPreDec{7}),
      VmOperand::machine(ea::AddrPostInc{7}), VmOperand::machine(ea::DataReg{0}),
      VmOperand::machine(ea::AddrReg{7}), VmOperand::machine(ea::FpReg{1}),
      VmOperand::machine(ea::Sym{"_g", 4}), VmOperand::machine(ea::Sym{"_g", -2}),
      VmOperand::machine(ea::SymPc{"_t", 0}), VmOperand::machine(ea::SymBase{"_s", 2, 6}),
      VmOperand::machine(ea::AbsShort{0xFFFF8000u}), VmOperand::machine(ea::AbsLong{0xFFFA00}),
      VmOperand::machine(ea::AddrIdx{0, {m680x0::IndexKind::Addr, 3, m680x0::IndexSize::Long, 2, false}, 6, std::nullopt, false}),
      VmOperand::machine(ea::RegList{0x3cfc}), VmOperand::machine(ea::Ccr{}),
  };
  for (const auto& o : ops) {
    VmInstr i = make_instr(InstrKind::Move, Size::Long, o, VmOperand::reg(d));
    auto back = parse_instr(instr_text(i));
    ASSERT_TRUE(back.ok()) << instr_text(i) << ": " << back.error();
    EXPECT_EQ(*back, i) << instr_text(i);
    // The operand now stands alone and must return to the source slot. The scc record below has a
    // lone destination, so the reader cannot treat every single operand alike.
    VmInstr one = make_instr(InstrKind::Tst, Size::Word, o, std::nullopt);
    auto back1 = parse_instr(instr_text(one));
    ASSERT_TRUE(back1.ok()) << instr_text(one);
    EXPECT_EQ(*back1, one) << instr_text(one);
  }
  // Has no operands, only a target and side fields, so all of those must travel in the text.
  VmInstr call = make_instr(InstrKind::Jsr, std::nullopt, std::nullopt, std::nullopt);
  call.target = MachineSymbol::fastcall("_f");
  call.clobbers = 0x303;
  call.uses = 0x101;
  call.line = 12;
  call.soft_float = SoftFloat{SoftFloat::Origin::SoftFloat, SoftFloat::Op::Compare, IrType::F64, IrOperand::v(4), IrOperand::c(-1)};
  call.marked = MarkedLine{3, 4};
  // Two constraints name the same slot; both must survive, and in this order.
  call.constraints = {{OperandSlot::Dst, RegConstraint::fixed(PhysReg::d(0))},
                      {OperandSlot::Src, RegConstraint::in_class(RegClass::Addr)},
                      {OperandSlot::Dst, RegConstraint::pair(PhysReg::d(0), PhysReg::d(1))}};
  // Keeps every field of call and swaps only the soft_float, to cover another origin with two
  // value operands.
  VmInstr mul = call;
  mul.soft_float = SoftFloat{SoftFloat::Origin::Mul32, SoftFloat::Op::Add, IrType::F64, IrOperand::v(1), IrOperand::v(2)};
  VmInstr cmp = make_instr(InstrKind::Cmp, Size::Byte, VmOperand::imm(3), VmOperand::reg(d));
  cmp.compare = CompareDescriptor{IrOperand::v(7), IrOperand::c(3), IrType::U8, IrBinOp::CmpLt};
  // The three flags are set together, so each must be printed even beside the others.
  cmp.reads_dst = cmp.opaque = cmp.volatile_access = true;
  VmInstr bcc = make_instr(InstrKind::Bcc, std::nullopt, std::nullopt, std::nullopt);
  bcc.cond = CondCode::Cc;
  bcc.target = MachineSymbol::local(3);
  VmInstr scc = make_instr(InstrKind::Scc, Size::Byte, std::nullopt, VmOperand::reg(d));
  scc.cond = CondCode::T;
  // The text holds a newline, a tab, quotes and a backslash. They must be escaped, or the record
  // would spill over its line or end early.
  VmInstr raw = make_raw("bne.s .Lne5\n\t\"x\\y\"", false);
  raw.cond = CondCode::Ne;
  VmInstr raw_kind = make_raw("dc.w 1", false);
  // Changed after make_raw, so the reader cannot infer the kind from the fact that the record
  // carries raw text.
  raw_kind.kind = InstrKind::Nop;
  VmInstr move_cond = make_instr(InstrKind::Move, Size::Long, VmOperand::imm(1), VmOperand::reg(d));
  // The mnemonic of a move has no place for a condition as a branch has, yet the field must not be
  // dropped.
  move_cond.cond = CondCode::Eq;
  // Has a symbol target and a destination but no source; the next record pairs a target with a
  // source and no destination.
  VmInstr lea = make_instr(InstrKind::Lea, std::nullopt, std::nullopt, VmOperand::reg(a));
  lea.target = MachineSymbol::string_lit(2);
  VmInstr fp = make_instr(InstrKind::Move, std::nullopt, VmOperand::reg(d), std::nullopt);
  fp.target = MachineSymbol::float_const(1);
  for (const VmInstr& i : {call, mul, cmp, bcc, scc, raw, raw_kind, move_cond, lea, fp,
                           make_label(MachineSymbol::local_raw(".Lsw3")), make_raw("bra .bb7", true)}) {
    auto back = parse_instr(instr_text(i));
    ASSERT_TRUE(back.ok()) << instr_text(i) << ": " << back.error();
    EXPECT_EQ(*back, i) << instr_text(i);
  }
  // A round trip would also pass if printer and parser agreed on a wrong spelling, so two
  // spellings are fixed here: bcc for condition Cc and st for T.
  EXPECT_EQ(instr_text(bcc), "bcc @.bb3");
  EXPECT_EQ(instr_text(scc), "st.b v2d");
}

TEST(VmirText, ErrorsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"vmfunction @f\nblock 0\n  frob v1d\nend\n", "line 3: unknown mnemonic 'frob'"},
      {"vmfunction @f\nblock 1\nend\n", "line 2: blocks must be numbered in order from 0"},
      {"vmfunction @f\nblock 0\n  move.l #1,v1q\nend\n", "line 3: bad operand 'v1q'"},
      {"vmfunction @f\nblock 0\n", "line 2: missing 'end'"},
      {"block 0\n", "line 1: text outside a function"},
      {"vmfunction @f\nblock 0\n  nop {bogus}\nend\n", "line 3: bad attribute 'bogus'"},
      {"vmfunction @f\nblock 0\n  bcc {nocond}\n  move.q v1d\nend\n", "line 4: bad size in 'move.q'"},
  };
  for (const auto& [in, want] : cases) {
    auto r = parse_functions(in);
    // Stops the test here on success, since a result that parsed has no error to read below.
    ASSERT_FALSE(r.ok()) << in;
    EXPECT_EQ(r.error(), want);
  }
}

}  // namespace
}  // namespace cc_core::vmir
