// Terminator selection: returns, jumps, conditional branches with their
// fused compares, and switches, with the block's successors as positions.
//
// Branches are raw lines naming block labels. A jump to the block that
// follows in layout is left out, and a conditional branch whose then block
// follows is inverted to a single branch to the else block.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "backend/vmir/vmir_usedefs.hpp"
#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select_internal.hpp"
#include "backend/vmir_select/selectors.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::vmir_select {

using vmir::InstrKind;
using vmir::Size;
using vmir::VmInstr;

// Pointers and floating-point types count as unsigned here, so pointer order compares use the
// carry-based branches.
bool is_signed(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::I64;
}

Size width_of(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return Size::Byte;
    case IrType::I16: case IrType::U16: return Size::Word;
    // The 64-bit types give Long as well, which describes one half of the pair. The branch
    // selector therefore takes 64-bit and floating compares aside before it asks for a width.
    default: return Size::Long;
  }
}

// A constant reduced to a width, sign- or zero-extended by signedness.
std::int32_t reduce(std::int64_t c, Size w, bool sign) {
  // A byte constant of 200 becomes -56 when signed and stays 200 when unsigned. At long width the
  // low 32 bits are kept whatever the signedness, so 0xFFFFFFFF becomes -1.
  switch (w) {
    case Size::Byte: return sign ? static_cast<std::int8_t>(c) : static_cast<std::uint8_t>(c);
    case Size::Word: return sign ? static_cast<std::int16_t>(c) : static_cast<std::uint16_t>(c);
    case Size::Long: break;
  }
  return static_cast<std::int32_t>(c);
}

// Assumes the compare set the flags from left minus right. The type decides between the signed
// conditions and the carry-based ones; equality needs no distinction.
std::string_view branch_mnemonic(IrBinOp op, IrType ty) {
  bool s = is_signed(ty);
  switch (op) {
    case IrBinOp::CmpEq: return "beq";
    case IrBinOp::CmpNe: return "bne";
    case IrBinOp::CmpLt: return s ? "blt" : "bcs";
    case IrBinOp::CmpLe: return s ? "ble" : "bls";
    case IrBinOp::CmpGt: return s ? "bgt" : "bhi";
    case IrBinOp::CmpGe: return s ? "bge" : "bcc";
    default: return "bra";
  }
}

// The branch taken exactly when the given one is not. An FPU comparison
// with a NaN is unordered, where fblt and fbge are both false: the inverse
// of an ordered floating-point condition is its "not" form.
std::string_view invert_branch(std::string_view m) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kPairs = {{
      {"beq", "bne"}, {"blt", "bge"}, {"ble", "bgt"}, {"bcs", "bcc"}, {"bls", "bhi"},
      {"bpl", "bmi"}, {"bvc", "bvs"}, {"fbeq", "fbne"}, {"fblt", "fbnlt"}, {"fble", "fbnle"},
      {"fbgt", "fbngt"}, {"fbge", "fbnge"},
  }};
  // Each pair is searched in both directions, so a condition needs to be listed once. A mnemonic
  // outside the table yields bne, so a new condition has to be added above before it is inverted.
  for (const auto& [a, b] : kPairs) {
    if (m == a) return b;
    if (m == b) return a;
  }
  return "bne";
}

VmInstr branch_line(std::string text) {
  return vmir::make_raw(std::move(text), true);
}

// Emits the jump unconditionally. Callers compare the target with the next block in layout first
// and leave the call out when control falls through.
void emit_jump(std::vector<VmInstr>& out, BlockId target, bool far) {
  out.push_back(branch_line(fmt::format("{} .bb{}", far ? "jmp" : "bra", target)));
}

void emit_cond_branch(std::vector<VmInstr>& out, std::string_view m, BlockId target, bool far) {
  if (!far) {
    out.push_back(branch_line(fmt::format("{} .bb{}", m, target)));
    return;
  }
  // The far form of "beq .bb7" is a bne to a fresh label, "jmp .bb7" and the label. For FPU
  // conditions the inverse must also be true for unordered operands, or a NaN would run into the
  // JMP.
  std::string label = fmt::format(".Ltm{}", next_label_number());
  out.push_back(branch_line(fmt::format("{} {}", invert_branch(m), label)));
  out.push_back(branch_line(fmt::format("jmp .bb{}", target)));
  out.push_back(branch_line(label + ":"));
}

namespace {

// Immediates and memory operands are not registers and give false. A fixed register is judged by
// its bank, a virtual one by its class.
bool is_addr_operand(const VmOperand& o) {
  auto r = o.as_reg();
  if (!r) return false;
  return r->is_phys() ? r->phys_reg().bank == 1 : r->reg_class() == RegClass::Addr;
}

}  // namespace

// Extends a data register holding a narrow value to 32 bits.
void extend_to_long(std::vector<VmInstr>& out, VReg r, IrType ty) {
  // Works in place. A signed byte takes two steps, because EXT.L extends from a word and would
  // otherwise read a stale bit 15. Types of 32 bits and more are left untouched.
  switch (ty) {
    case IrType::I8:
      out.push_back(vmir::make_instr(InstrKind::Ext, Size::Word, std::nullopt, VmOperand::reg(r)));
      out.push_back(vmir::make_instr(InstrKind::Ext, Size::Long, std::nullopt, VmOperand::reg(r)));
      break;
    case IrType::I16:
      out.push_back(vmir::make_instr(InstrKind::Ext, Size::Long, std::nullopt, VmOperand::reg(r)));
      break;
    case IrType::U8:
      out.push_back(vmir::make_instr(InstrKind::And, Size::Long, VmOperand::imm(0xFF), VmOperand::reg(r)));
      break;
    case IrType::U16:
      out.push_back(vmir::make_instr(InstrKind::And, Size::Long, VmOperand::imm(0xFFFF), VmOperand::reg(r)));
      break;
    default: break;
  }
}

namespace {

// Moves an operand of a narrow type into a fresh data register extended to 32 bits.
VmOperand widen_to_register(std::vector<VmInstr>& out, const VmOperand& src, IrType ty, VRegCounter& counter) {
  // The extension goes to a fresh register, so the source keeps its value for other readers. A
  // constant is reduced first: 0xFF as a signed byte is moved as -1.
  VReg t = counter.fresh(RegClass::Data);
  VmOperand s = src;
  if (auto imm = src.as_imm()) s = VmOperand::imm(reduce(*imm, width_of(ty), is_signed(ty)));
  out.push_back(vmir::make_instr(InstrKind::Move, width_of(ty), s, VmOperand::reg(t)));
  extend_to_long(out, t, ty);
  return VmOperand::reg(t);
}

// State shared by the selectors of one terminator. The block's earlier instructions are consulted
// for their flags only, while new instructions and successor positions collect in the two lists at
// the end and are handed out on success.
struct Ctx {
  FunctionState& st;
  std::size_t pos;
  const IrBlock& block;
  const std::vector<VmInstr>& so_far;
  const ValueRegs& regs;
  const PairRegs& pairs;
  std::vector<VmInstr> out;
  std::vector<std::size_t> succs;

  bool far() const { return st.settings.far_branches; }
  std::optional<std::size_t> layout_next() const { return st.layout_next[pos]; }
  // A constant becomes its low 32 bits. A value without a register gives nothing, and the callers
  // turn that into a failed selection.
  std::optional<VmOperand> operand(const IrOperand& o) const {
    if (o.is_const()) return VmOperand::imm(static_cast<std::int32_t>(o.constant()));
    auto it = regs.find(o.id());
    if (it == regs.end()) return std::nullopt;
    return VmOperand::reg(it->second);
  }
  std::optional<std::size_t> index_of(BlockId b) const {
    auto it = st.bid_to_idx.find(b);
    if (it == st.bid_to_idx.end()) return std::nullopt;
    return it->second;
  }
  // The type recorded for a value, or the given default for constants and values without a record.
  IrType recorded(const IrOperand& o, IrType dflt) const {
    if (!o.is_value()) return dflt;
    auto it = st.func->value_types.find(o.id());
    return it == st.func->value_types.end() ? dflt : it->second;
  }
};

bool select_jump(Ctx& c, BlockId target, bool detail) {
  auto idx = c.index_of(target);
  if (!idx) {
    // The detail text lists the known block ids and is built just for unconditional jumps; the
    // other callers pass false.
    if (detail) {
      std::string keys;
      for (const auto& [k, v] : c.st.bid_to_idx) keys += fmt::format("{}BlockId({})", keys.empty() ? "" : ", ", k);
      set_bailout_detail(fmt::format("in func '{}' block BlockId({}): Term::Jmp(BlockId({})) not found in bid_to_idx ([{}])",
                                     c.st.func->name, c.block.id, target, keys));
    }
    return false;
  }
  if (c.layout_next() != *idx) emit_jump(c.out, target, c.far());
  // The successor is recorded even when the jump itself was left out, since control still reaches
  // that block.
  c.succs.push_back(*idx);
  return true;
}

bool select_ret(Ctx& c, const term::Ret& r) {
  const IrFunction& f = *c.st.func;
  auto rts = [&] { c.out.push_back(vmir::make_instr(InstrKind::Rts, std::nullopt, std::nullopt, std::nullopt)); };
  // Without a value, or in a void function, no result register is touched.
  if (!r.value || f.ret_ty == IrType::Void) {
    rts();
    return true;
  }
  const IrOperand& v = *r.value;
  IrType t = f.ret_ty;
  VmOperand d0 = VmOperand::reg(VReg::phys(vmir::PhysReg::d(0)));
  bool floating = t == IrType::F32 || t == IrType::F64 || t == IrType::F80;
  // With this setting floating results leave in FP0. An F32 result first goes through a data
  // register, and FP0 is loaded from there.
  if (c.st.settings.fpu >= 2 && floating) {
    auto src = c.operand(v);
    if (!src) return false;
    VmOperand fp0 = VmOperand::reg(VReg::phys(vmir::PhysReg::fp(0)));
    if (t == IrType::F32) {
      VReg tmp = c.st.counter.fresh(RegClass::Data);
      c.out.push_back(vmir::make_instr(InstrKind::Move, std::nullopt, *src, VmOperand::reg(tmp)));
      src = VmOperand::reg(tmp);
    }
    c.out.push_back(vmir::make_instr(InstrKind::Move, std::nullopt, *src, fp0));
    rts();
    return true;
  }
  // The high half goes to D0 and the low half to D1. A constant 0x0000000100000002 gives D0 = 1
  // and D1 = 2. Floating types that reach this point travel as the same kind of pair.
  if (t == IrType::I64 || t == IrType::U64 || t == IrType::F64 || t == IrType::F80) {
    VmOperand hi, lo;
    if (v.is_const()) {
      auto u = static_cast<std::uint64_t>(v.constant());
      hi = VmOperand::imm(static_cast<std::int32_t>(u >> 32));
      lo = VmOperand::imm(static_cast<std::int32_t>(u));
    } else {
      auto it = c.pairs.find(v.id());
      if (it == c.pairs.end()) return false;
      hi = VmOperand::reg(it->second.first);
      lo = VmOperand::reg(it->second.second);
    }
    c.out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, hi, d0));
    c.out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, lo, VmOperand::reg(VReg::phys(vmir::PhysReg::d(1)))));
    rts();
    return true;
  }
  auto src = c.operand(v);
  if (!src) return false;
  // A byte result fills all 32 bits of D0. The extension is skipped for a value already known to
  // be extended, but a constant always takes it.
  if (t == IrType::I8 || t == IrType::U8) {
    if (v.is_const() || !c.st.extended_values.contains(v.id())) src = widen_to_register(c.out, *src, t, c.st.counter);
    c.out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, *src, d0));
  } else if (t == IrType::I16 || t == IrType::U16) {
    // A 16-bit result is moved as a word, which leaves the upper half of D0 as it was.
    if (auto imm = src->as_imm()) src = VmOperand::imm(reduce(*imm, Size::Word, is_signed(t)));
    c.out.push_back(vmir::make_instr(InstrKind::Move, Size::Word, *src, d0));
  } else {
    // The value's own type governs the extension here, not the return type. A U8 value of 200
    // returned as I32 must arrive as 200, which needs zero extension.
    IrType vt = c.recorded(v, IrType::I32);
    bool narrow = vt == IrType::I8 || vt == IrType::I16 || vt == IrType::U8 || vt == IrType::U16;
    if (v.is_value() && narrow && !c.st.extended_values.contains(v.id()))
      src = widen_to_register(c.out, *src, vt, c.st.counter);
    c.out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, *src, d0));
    // Under these conventions a pointer result is placed in A0 as well as in D0, so D0 must be
    // loaded first.
    if (t == IrType::Ptr && (f.conv == IrCallConv::Stdargs || f.conv == IrCallConv::PureC ||
                             f.conv == IrCallConv::PureCCdecl))
      c.out.push_back(vmir::make_instr(InstrKind::Movea, Size::Long, d0,
                                       VmOperand::reg(VReg::phys(vmir::PhysReg::a(0)))));
  }
  rts();
  return true;
}

// Whether the condition codes the block's instructions left already
// describe register R at this size, so no test is needed. The walk goes
// backwards over instructions that leave the flags alone; the first one
// that sets them decides.
bool flags_set_for_register(const std::vector<VmInstr>& so_far, const VmOperand& o, Size size, bool arith) {
  auto r = o.as_reg();
  if (!r) return false;
  // Writes to an address register leave the condition codes unchanged, so they can never describe
  // its value.
  if (r->is_phys() ? r->phys_reg().bank == 1 : r->reg_class() == RegClass::Addr) return false;
  // For a virtual register only a full 32-bit test is ever left out; narrower tests are always
  // emitted.
  if (!r->is_phys() && size != Size::Long) return false;
  // When a virtual register is tested, an instruction that defines a different virtual register
  // ends the search with no, even if its kind leaves the flags alone.
  auto writes_other = [&](const VmInstr& i) {
    if (r->is_phys()) return false;
    for (VReg d : vmir::instr_uses_defs(i).defs)
      if (d.is_virtual() && d != *r) return true;
    return false;
  };
  auto dst_is_r = [&](const VmInstr& i) { return i.dst && i.dst->as_reg() == *r; };
  for (auto it = so_far.rbegin(); it != so_far.rend(); ++it) {
    const VmInstr& i = *it;
    // A raw line is plain text whose effect on the flags is not examined. It may also be a label
    // that other paths reach, so the search stops.
    if (i.text) return false;
    if (writes_other(i)) return false;
    switch (i.kind) {
      case InstrKind::Movea: case InstrKind::Movem: case InstrKind::Lea: case InstrKind::Pea:
      case InstrKind::Adda: case InstrKind::Suba: case InstrKind::Bra: case InstrKind::Bcc: case InstrKind::Nop:
        continue;
      // MOVEQ loads -128 to 127 sign-extended, so sign and zero of the low byte agree with the
      // full value. That makes its flags valid for a byte test, and zero is zero at every width.
      case InstrKind::Moveq:
        return dst_is_r(i) && ((i.src && i.src->as_imm() == 0) || size == Size::Byte || i.size == size);
      // A long clear makes the narrower parts zero too, so it answers a test of any size.
      case InstrKind::Clr:
        return dst_is_r(i) && (i.size == Size::Long || i.size == size);
      // Logical operations clear V and C and set N and Z from the result, exactly as TST would, so
      // they serve every condition at the same size.
      case InstrKind::And: case InstrKind::Andi: case InstrKind::Or: case InstrKind::Ori:
      case InstrKind::Eor: case InstrKind::Eori: case InstrKind::Not:
        return dst_is_r(i) && i.size == size;
      // Arithmetic sets V and C from the operation and not from the result alone, so it can
      // replace a TST only when the branch reads nothing but Z. The caller states that through the
      // last argument.
      case InstrKind::Add: case InstrKind::Addq: case InstrKind::Sub: case InstrKind::Subq: case InstrKind::Neg:
        return arith && dst_is_r(i) && i.size == size;
      // A move counts only at the tested size, and not when it copies from a virtual or a data
      // register. For a virtual destination some loads through A5 and A6 are refused as well.
      case InstrKind::Move: {
        if (!dst_is_r(i) || i.size != size || !i.src) return false;
        if (auto s = i.src->as_reg(); s && (s->is_virtual() || s->phys_reg().bank == 0)) return false;
        if (r->is_virtual())
          if (auto* m = i.src->as<vmir::op::Machine>())
            if (auto* d = std::get_if<m680x0::ea::AddrDisp>(&m->op); d && ((d->an == 5 && d->disp >= 8) || d->an == 6))
              return false;
        return true;
      }
      default: return false;
    }
  }
  return false;
}

// A 64-bit compare-and-branch on register pairs: the high halves decide
// unless they are equal, then the low halves compare unsigned.
bool wide_compare_branch(Ctx& c, FusedCompare cmp, BlockId then_bb, BlockId else_bb, bool jump_else) {
  // An operand known to be an extended constant is replaced first, so the cheaper constant forms
  // below also apply to it.
  const auto& ce = c.st.facts.const_extensions;
  for (IrOperand* o : {&cmp.lhs, &cmp.rhs})
    if (o->is_value())
      if (auto it = ce.find(o->id()); it != ce.end()) *o = IrOperand::c(it->second);
  // CMPI needs the register as its destination, so a constant on the left moves to the right and
  // the condition is mirrored: 5 < x becomes x > 5.
  if (cmp.lhs.is_const() && cmp.rhs.is_value()) {
    std::swap(cmp.lhs, cmp.rhs);
    cmp.op = ir::mirrored_compare(cmp.op);
  }
  if (cmp.lhs.is_const()) {
    // Two constants, left unfolded: the branch always goes one way.
    std::int64_t a = cmp.lhs.constant(), b = cmp.rhs.constant();
    bool sign = cmp.ty == IrType::I64;
    auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
    bool lt = sign ? a < b : ua < ub;
    bool taken = cmp.op == IrBinOp::CmpEq   ? a == b
                 : cmp.op == IrBinOp::CmpNe ? a != b
                 : cmp.op == IrBinOp::CmpLt ? lt
                 : cmp.op == IrBinOp::CmpLe ? lt || a == b
                 : cmp.op == IrBinOp::CmpGt ? !lt && a != b
                                            : !lt;
    // The caller has already stored both targets as successors. The list is emptied so that it
    // ends up holding just the block that is really reached.
    c.succs.clear();
    return select_jump(c, taken ? then_bb : else_bb, false);
  }
  auto l = c.pairs.find(cmp.lhs.id());
  if (l == c.pairs.end()) return false;
  VmOperand lh = VmOperand::reg(l->second.first), ll = VmOperand::reg(l->second.second);
  VmOperand rh, rl;
  InstrKind kind = InstrKind::Cmp;
  if (cmp.rhs.is_const()) {
    // The constant is split like the register pair, and each half is compared as a 32-bit
    // immediate.
    auto u = static_cast<std::uint64_t>(cmp.rhs.constant());
    rh = VmOperand::imm(static_cast<std::int32_t>(u >> 32));
    rl = VmOperand::imm(static_cast<std::int32_t>(u));
    kind = InstrKind::Cmpi;
  } else {
    auto r = c.pairs.find(cmp.rhs.id());
    if (r == c.pairs.end()) return false;
    rh = VmOperand::reg(r->second.first);
    rl = VmOperand::reg(r->second.second);
  }
  // The left operand is the destination, so the flags show left minus right, as the branch
  // conditions expect.
  auto compare = [&](const VmOperand& src, const VmOperand& dst) {
    c.out.push_back(vmir::make_instr(kind, Size::Long, src, dst));
  };
  bool sign = cmp.ty == IrType::I64;
  bool far = c.far();
  switch (cmp.op) {
    // Unequal high halves already settle the result, so the low compare is skipped. The label
    // stands before the jump to the else block, so both ways of being unequal take the same exit.
    case IrBinOp::CmpEq: {
      std::string label = fmt::format(".Lne{}", next_label_number());
      compare(rh, lh);
      c.out.push_back(vmir::make_raw(fmt::format("bne {}", label), false));
      compare(rl, ll);
      emit_cond_branch(c.out, "beq", then_bb, far);
      c.out.push_back(vmir::make_raw(label + ":", false));
      break;
    }
    // A difference in either half is enough, so both compares branch to the then block. Falling
    // through means that both halves are equal.
    case IrBinOp::CmpNe:
      compare(rh, lh);
      emit_cond_branch(c.out, "bne", then_bb, far);
      compare(rl, ll);
      emit_cond_branch(c.out, "bne", then_bb, far);
      break;
    case IrBinOp::CmpLt: case IrBinOp::CmpLe: case IrBinOp::CmpGt: case IrBinOp::CmpGe: {
      // Below zero or not is decided by the sign bit in the high half, so one TST suffices. The <=
      // and > forms also depend on whether the low half is zero and take the full path.
      if (sign && cmp.rhs.is_const() && cmp.rhs.constant() == 0 &&
          (cmp.op == IrBinOp::CmpLt || cmp.op == IrBinOp::CmpGe)) {
        c.out.push_back(vmir::make_instr(InstrKind::Tst, Size::Long, std::nullopt, lh));
        emit_cond_branch(c.out, cmp.op == IrBinOp::CmpLt ? "blt" : "bge", then_bb, far);
        break;
      }
      // The first branch settles a true result and the second a false one, so the low compare runs
      // only for equal high halves. It is unsigned even for I64: -1 and -2 share the high half
      // 0xFFFFFFFF, and 0xFFFFFFFF above 0xFFFFFFFE makes -1 the greater.
      bool less = cmp.op == IrBinOp::CmpLt || cmp.op == IrBinOp::CmpLe;
      std::string_view h1 = less ? (sign ? "blt" : "bcs") : (sign ? "bgt" : "bhi");
      std::string_view h2 = less ? (sign ? "bgt" : "bhi") : (sign ? "blt" : "bcs");
      std::string_view low = cmp.op == IrBinOp::CmpLt ? "bcs" : cmp.op == IrBinOp::CmpLe ? "bls"
                             : cmp.op == IrBinOp::CmpGt ? "bhi" : "bcc";
      compare(rh, lh);
      emit_cond_branch(c.out, h1, then_bb, far);
      emit_cond_branch(c.out, h2, else_bb, far);
      compare(rl, ll);
      emit_cond_branch(c.out, low, then_bb, far);
      break;
    }
    default: return false;
  }
  // The low compare falls through when the condition is false, so the jump can be left out only if
  // the else block comes next.
  if (jump_else) emit_jump(c.out, else_bb, far);
  return true;
}

// A floating-point compare-and-branch: the FPU's compare, or the runtime's
// compare routine, whose unordered flag in D1 is folded into D0 so a NaN
// takes exactly the branches IEEE comparison gives it.
bool float_compare_branch(Ctx& c, const FusedCompare& cmp, BlockId then_bb, BlockId else_bb, bool jump_else) {
  // Both tables are indexed by the distance of the operation from CmpEq, so their order must match
  // the order of the comparison enumerators.
  static constexpr std::array<std::string_view, 6> kFpu = {"fbeq", "fbne", "fblt", "fble", "fbgt", "fbge"};
  static constexpr std::array<std::string_view, 6> kInt = {"beq", "bne", "blt", "ble", "bgt", "bge"};
  if (!is_comparison(cmp.op)) return false;
  auto k = static_cast<std::size_t>(cmp.op) - static_cast<std::size_t>(IrBinOp::CmpEq);
  bool far = c.far();
  VRegCounter& counter = c.st.counter;
  if (c.st.settings.fpu >= 2) {
    auto left = c.operand(cmp.lhs), right = c.operand(cmp.rhs);
    if (!left || !right) return false;
    // The FPU compare needs a floating-point register as its destination. A constant, or a value
    // held in another register class, is therefore loaded into a fresh one first.
    if (cmp.lhs.is_const() || left->as_reg()->reg_class() != RegClass::Float) {
      VReg t = counter.fresh(RegClass::Float);
      c.out.push_back(vmir::make_instr(InstrKind::Move, std::nullopt, *left, VmOperand::reg(t)));
      left = VmOperand::reg(t);
    }
    c.out.push_back(vmir::make_instr(InstrKind::Cmp, std::nullopt, *right, *left));
    emit_cond_branch(c.out, kFpu[k], then_bb, far);
    if (jump_else) emit_jump(c.out, else_bb, far);
    return true;
  }
  // A value is neither less nor greater than itself, even when it is a NaN, so the runtime call is
  // dropped and control goes to the else block.
  bool self = cmp.lhs == cmp.rhs;
  if (self && cmp.ty != IrType::F80 && (cmp.op == IrBinOp::CmpLt || cmp.op == IrBinOp::CmpGt)) {
    if (jump_else) emit_jump(c.out, else_bb, far);
    return true;
  }
  auto d = [](std::uint8_t n) { return VmOperand::reg(VReg::phys(vmir::PhysReg::d(n))); };
  auto move = [&](VmOperand src, std::uint8_t n) {
    c.out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, std::move(src), d(n)));
  };
  VmInstr call = vmir::make_instr(InstrKind::Jsr, std::nullopt, std::nullopt, std::nullopt);
  // The operands go to D0 and D1, one register each. The wider types below fill D0 to D3, high
  // half first, and the call's use mask grows from 0x3 to 0xF with them.
  if (cmp.ty == IrType::F32) {
    auto left = c.operand(cmp.lhs), right = c.operand(cmp.rhs);
    if (!left || !right) return false;
    move(*left, 0);
    move(*right, 1);
    call.target = machine::MachineSymbol::global("__cmpsf2");
    call.uses = 0x3;
    call.clobbers = 0x303;
  } else {
    // A 64-bit constant is split into the same high and low halves that a register pair holds.
    auto halves = [&](const IrOperand& o) -> std::optional<std::pair<VmOperand, VmOperand>> {
      if (o.is_const()) {
        auto u = static_cast<std::uint64_t>(o.constant());
        return std::pair{VmOperand::imm(static_cast<std::int32_t>(u >> 32)), VmOperand::imm(static_cast<std::int32_t>(u))};
      }
      auto it = c.pairs.find(o.id());
      if (it == c.pairs.end()) return std::nullopt;
      return std::pair{VmOperand::reg(it->second.first), VmOperand::reg(it->second.second)};
    };
    auto left = halves(cmp.lhs), right = halves(cmp.rhs);
    if (!left || !right) return false;
    move(left->first, 0);
    move(left->second, 1);
    move(right->first, 2);
    move(right->second, 3);
    call.target = machine::MachineSymbol::global("__cmpdf2");
    call.uses = 0xF;
    call.clobbers = 0x30F;
  }
  call.soft_float = vmir::SoftFloat{vmir::SoftFloat::Origin::SoftFloat, vmir::SoftFloat::Op::Compare, cmp.ty,
                                    cmp.lhs, cmp.rhs};
  c.out.push_back(std::move(call));
  // An ordered result leaves D1 zero and D0 unchanged. For an unordered one with D0 = 0 and D1 =
  // 1, OR gives 1, so beq and ble fail and bne is taken, while SUB gives -1, so bge fails. For <
  // and > D0 is tested as it is, and 0 satisfies neither.
  if (cmp.op == IrBinOp::CmpEq || cmp.op == IrBinOp::CmpNe || cmp.op == IrBinOp::CmpLe)
    c.out.push_back(vmir::make_instr(InstrKind::Or, Size::Long, d(1), d(0)));
  else if (cmp.op == IrBinOp::CmpGe)
    c.out.push_back(vmir::make_instr(InstrKind::Sub, Size::Long, d(1), d(0)));
  // The test sets the flags from D0 after the call or after the folding step, so the branch below
  // does not depend on flags left by the routine.
  c.out.push_back(vmir::make_instr(InstrKind::Tst, Size::Long, std::nullopt, d(0)));
  emit_cond_branch(c.out, kInt[k], then_bb, far);
  if (jump_else) emit_jump(c.out, else_bb, far);
  return true;
}

void emit_branches(Ctx& c, std::string_view m, BlockId then_bb, BlockId else_bb, std::size_t then_pos,
                   std::size_t else_pos) {
  // The last block in layout has no successor position, so neither comparison matches and both a
  // conditional branch and a jump are emitted.
  if (c.layout_next() == then_pos) {
    emit_cond_branch(c.out, invert_branch(m), else_bb, c.far());
    return;
  }
  emit_cond_branch(c.out, m, then_bb, c.far());
  if (c.layout_next() != else_pos) emit_jump(c.out, else_bb, c.far());
}

// The memory a value sits in when the branch is reached: a load only the
// branch reads, or the destination of a read-modify-write.
const MemoryValue* memory_value(const Ctx& c, ValId v) {
  // The result points into the maps of the selection facts and stays valid only while those maps
  // are unchanged. Null means that the value has to be read from its register.
  const auto& bm = c.st.facts.branch_memory_operands;
  if (auto it = bm.find(v); it != bm.end()) return &it->second;
  const auto& rm = c.st.facts.rmw_memory_values;
  if (auto it = rm.find(v); it != rm.end()) return &it->second;
  return nullptr;
}

// The memory operand `extra` bytes past an IR address: an absolute address
// for a constant, else the address register of the value or of the base a
// displacement fold reaches.
std::optional<VmOperand> memory_at(Ctx& c, const IrOperand& address, std::int64_t extra) {
  if (address.is_value())
    if (auto ix = c.st.facts.indexed_addresses.find(address.id()); ix != c.st.facts.indexed_addresses.end()) {
      IndexedAddress plan = ix->second;
      std::int64_t d = std::int64_t{plan.displacement} + extra;
      // The indexed mode of the basic CPU setting has an 8-bit displacement, the others take 32
      // bits. A sum that does not fit gives up, and the selection fails.
      if (c.st.settings.cpu == 0 ? d < -128 || d > 127 : d < INT32_MIN || d > INT32_MAX) return std::nullopt;
      plan.displacement = static_cast<std::int32_t>(d);
      // The cache is local to this call, so a scaled index computed here is not shared with other
      // operands.
      ScaledIndexCache cache;
      auto m = indexed_operand(plan, c.st.settings.cpu, c.regs, c.st.counter, cache);
      if (!m) return std::nullopt;
      // These instructions prepare registers the operand uses, so they must come before the
      // instruction that reads it.
      for (auto& x : m->setup) c.out.push_back(std::move(x));
      return m->op;
    }
  std::int64_t d = extra;
  IrOperand base = address;
  auto it = c.regs.end();
  // Follows address additions back to the first value that has a register and sums their
  // displacements. If v is p + 8, p is q + 4 and q has a register, one extra byte gives 13 bytes
  // past q.
  while (base.is_value()) {
    it = c.regs.find(base.id());
    if (it != c.regs.end()) break;
    auto fold = c.st.facts.displacement_folds.find(base.id());
    if (fold == c.st.facts.displacement_folds.end()) return std::nullopt;
    d += fold->second.displacement;
    base = fold->second.base;
  }
  if (base.is_const())
    return VmOperand::machine(m680x0::ea::AbsLong{static_cast<std::uint32_t>(base.constant() + d)});
  VReg a = it->second;
  // Memory can be addressed only through an address register, so a pointer held in a virtual data
  // register is copied first.
  if (a.is_virtual() && a.reg_class() != RegClass::Addr) {
    VReg n = c.st.counter.fresh(RegClass::Addr);
    c.out.push_back(vmir::make_instr(InstrKind::Movea, Size::Long, VmOperand::reg(a), VmOperand::reg(n)));
    a = n;
  }
  // The register form takes a signed 16-bit displacement. When the sum exceeds it, LEA adds the
  // folded part and the extra bytes stay in the operand: 32768 with 1 extra byte becomes LEA 32767
  // and then displacement 1.
  if (d < -32768 || d > 32767) {
    std::int64_t step = d - extra;
    if (step < -32768 || step > 32767) return std::nullopt;
    VReg n = c.st.counter.fresh(RegClass::Addr);
    c.out.push_back(vmir::make_instr(InstrKind::Lea, std::nullopt, VmOperand::disp(a, static_cast<std::int16_t>(step)),
                                     VmOperand::reg(n)));
    a = n;
    d = extra;
  }
  return d == 0 ? VmOperand::ind(a) : VmOperand::disp(a, static_cast<std::int16_t>(d));
}

// The bit test of a one-bit branch: BTST of a data register, or of the
// byte in memory that holds the bit.
bool emit_bit_test(Ctx& c, const BitTestBranch& t) {
  VmOperand bit = VmOperand::imm(t.bit);
  if (t.form == 1) {
    if (!t.operand.is_value()) return false;
    VReg r;
    // A 64-bit value has no single register, so its low half is used and the bit number counts
    // from the bottom of that half.
    if (auto it = c.regs.find(t.operand.id()); it != c.regs.end()) r = it->second;
    else if (auto p = c.pairs.find(t.operand.id()); p != c.pairs.end()) r = p->second.second;
    else return false;
    // BTST does not accept an address register, so the value is copied to a data register.
    if (r.is_virtual() && r.reg_class() != RegClass::Data) {
      VReg d = c.st.counter.fresh(RegClass::Data);
      c.out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, VmOperand::reg(r), VmOperand::reg(d)));
      r = d;
    }
    c.out.push_back(vmir::make_instr(InstrKind::Btst, std::nullopt, bit, VmOperand::reg(r)));
    return true;
  }
  // BTST on memory reads a single byte and numbers its bits 0 to 7. The displacement therefore has
  // to select the byte that holds the bit.
  auto mem = memory_at(c, t.operand, t.displacement);
  if (!mem) return false;
  c.out.push_back(vmir::make_instr(InstrKind::Btst, std::nullopt, bit, *mem));
  return true;
}

bool select_br(Ctx& c, const term::Br& br) {
  // With equal targets the condition has no effect on control flow and is not evaluated at all.
  if (br.then_bb == br.else_bb) return select_jump(c, br.then_bb, false);
  set_bailout_reason("select-term-branch");
  if (br.cond.is_const()) return select_jump(c, br.cond.constant() != 0 ? br.then_bb : br.else_bb, false);
  auto tp = c.index_of(br.then_bb), ep = c.index_of(br.else_bb);
  if (!tp || !ep) return false;
  // The then block comes first and the else block second. A compare of two constants in the 64-bit
  // path replaces this list with its one target.
  c.succs = {*tp, *ep};
  std::string_view m = "bne";
  // The forms are tried from the most specific to the plain one: a bit test, a fused compare, a
  // value in memory, and last a register tested against zero.
  if (auto bt = c.st.facts.bit_test_branches.find(br.cond.id()); bt != c.st.facts.bit_test_branches.end()) {
    if (!emit_bit_test(c, bt->second)) return false;
    // BTST sets Z when the bit is clear, so a true polarity takes the then block on a clear bit.
    emit_branches(c, bt->second.polarity ? "beq" : "bne", br.then_bb, br.else_bb, *tp, *ep);
    return true;
  }
  const auto& fc = c.st.facts.fused_compares;
  if (auto it = fc.find(br.cond.id()); it != fc.end()) {
    // Works on a copy, because swapping the operands below must not change the recorded fact.
    FusedCompare cmp = it->second;
    bool jump_else = c.layout_next() != *ep;
    if (cmp.ty == IrType::I64 || cmp.ty == IrType::U64)
      return wide_compare_branch(c, cmp, br.then_bb, br.else_bb, jump_else);
    if (cmp.ty == IrType::F32 || cmp.ty == IrType::F64 || cmp.ty == IrType::F80)
      return float_compare_branch(c, cmp, br.then_bb, br.else_bb, jump_else);
    // The instructions below take a constant on the right-hand side only. Swapping needs the
    // mirrored condition, not the inverted one: 5 < x is x > 5.
    if (cmp.lhs.is_const() && cmp.rhs.is_value()) {
      std::swap(cmp.lhs, cmp.rhs);
      cmp.op = ir::mirrored_compare(cmp.op);
    }
    Size w = width_of(cmp.ty);
    if (const MemoryValue* mo = cmp.lhs.is_value() ? memory_value(c, cmp.lhs.id()) : nullptr;
        mo && cmp.rhs.is_const()) {
      // The compared value is only a load, or sits in memory after a
      // read-modify-write: compare the memory operand.
      auto mem = memory_at(c, mo->address, 0);
      if (!mem) return false;
      // The memory's own type sets the width, so no bytes beside the value are read, and the
      // constant is reduced to the same width.
      Size mw = width_of(mo->ty);
      if (cmp.rhs.constant() == 0)
        c.out.push_back(vmir::make_instr(InstrKind::Tst, mw, std::nullopt, *mem));
      else
        c.out.push_back(vmir::make_instr(InstrKind::Cmpi, mw,
                                         VmOperand::imm(reduce(cmp.rhs.constant(), mw, is_signed(mo->ty))), *mem));
      emit_branches(c, branch_mnemonic(cmp.op, cmp.ty), br.then_bb, br.else_bb, *tp, *ep);
      return true;
    }
    auto left = c.operand(cmp.lhs);
    if (!left || cmp.lhs.is_const()) {
      if (!left) return false;
      // Two constants: bring the left one into a register.
      VReg t = c.st.counter.fresh(RegClass::Data);
      c.out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, *left, VmOperand::reg(t)));
      left = VmOperand::reg(t);
    }
    bool addr = is_addr_operand(*left) || (!left->as_reg() && cmp.ty == IrType::Ptr);
    if (addr) {
      // TST accepts an address register only on the later CPUs, so the basic setting compares with
      // zero through CMPA.
      if (c.st.settings.cpu != 0 && cmp.rhs.is_const() && cmp.rhs.constant() == 0) {
        c.out.push_back(vmir::make_instr(InstrKind::Tst, Size::Long, std::nullopt, *left));
      } else {
        auto right = c.operand(cmp.rhs);
        if (!right) return false;
        c.out.push_back(vmir::make_instr(InstrKind::Cmpa, Size::Long, *right, *left));
      }
    } else if (cmp.rhs.is_const() && cmp.rhs.constant() == 0) {
      // Equality reads Z alone and may reuse the flags of an addition or subtraction. Ordering
      // conditions also read V or C, which only a TST or a logical operation leaves in the right
      // state.
      bool arith = cmp.op == IrBinOp::CmpEq || cmp.op == IrBinOp::CmpNe;
      if (!flags_set_for_register(c.so_far, *left, w, arith))
        c.out.push_back(vmir::make_instr(InstrKind::Tst, w, std::nullopt, *left));
    } else if (cmp.rhs.is_const()) {
      // The constant is cut to the compare's width with the type's signedness, so its immediate
      // fits the instruction size.
      c.out.push_back(vmir::make_instr(InstrKind::Cmpi, w, VmOperand::imm(reduce(cmp.rhs.constant(), w, is_signed(cmp.ty))),
                                       *left));
    } else {
      auto right = c.operand(cmp.rhs);
      if (!right) return false;
      c.out.push_back(vmir::make_instr(InstrKind::Cmp, w, *right, *left));
    }
    m = branch_mnemonic(cmp.op, cmp.ty);
  } else if (const MemoryValue* mo = memory_value(c, br.cond.id())) {
    // The condition itself lies in memory, so it is tested there without a load. The default bne
    // then takes the then block for any nonzero value.
    auto mem = memory_at(c, mo->address, 0);
    if (!mem) return false;
    c.out.push_back(vmir::make_instr(InstrKind::Tst, width_of(mo->ty), std::nullopt, *mem));
  } else {
    IrType vt = c.recorded(br.cond, IrType::I32);
    bool small = vt == IrType::I8 || vt == IrType::I16 || vt == IrType::I32 || vt == IrType::U8 ||
                 vt == IrType::U16 || vt == IrType::U32;
    // A condition that is neither a compare result nor an integer of up to 32 bits is refused,
    // because a single register test would not cover a 64-bit value.
    if (!c.st.compare_results.contains(br.cond.id()) && !small) return false;
    auto r = c.operand(br.cond);
    if (!r) return false;
    // The test uses the value's recorded width, so stale upper bits of a narrow value do not
    // count. Only Z matters for the bne, so flags left by arithmetic may be reused.
    Size w = width_of(vt);
    if (is_addr_operand(*r)) c.out.push_back(vmir::make_instr(InstrKind::Cmpa, w, VmOperand::imm(0), *r));
    else if (!flags_set_for_register(c.so_far, *r, w, true))
      c.out.push_back(vmir::make_instr(InstrKind::Tst, w, std::nullopt, *r));
  }
  emit_branches(c, m, br.then_bb, br.else_bb, *tp, *ep);
  return true;
}

}  // namespace

std::optional<TerminatorResult> select_terminator(FunctionState& st, std::size_t pos,
                                                  const std::vector<VmInstr>& so_far,
                                                  const ValueRegs& value_regs, const PairRegs& pair_regs) {
  // The position indexes the function's block list and the layout table alike, so the two must be
  // in the same order.
  const IrBlock& b = st.func->blocks[pos];
  Ctx c{st, pos, b, so_far, value_regs, pair_regs, {}, {}};
  bool ok = true;
  // Each case names its bailout reason before selecting, so a failure below can be attributed to
  // the kind of terminator. The branch case does this itself, after handling equal targets.
  if (auto* r = std::get_if<term::Ret>(&b.term)) {
    set_bailout_reason("select-term-ret");
    ok = select_ret(c, *r);
  } else if (auto* br = std::get_if<term::Br>(&b.term)) {
    ok = select_br(c, *br);
  } else if (auto* j = std::get_if<term::Jmp>(&b.term)) {
    set_bailout_reason("select-term-jmp");
    ok = select_jump(c, j->target, true);
  } else if (auto* sw = std::get_if<term::Switch>(&b.term)) {
    set_bailout_reason("select-term-switch");
    // The switch context refers to the same output and successor lists, so what the switch
    // selector appends becomes part of this result.
    SwitchCtx sc{st, pos, b, value_regs, c.out, c.succs};
    ok = select_switch(sc, *sw);
  }
  // On failure the partly filled lists are dropped, and the caller sees none of the instructions
  // selected so far.
  if (!ok) return std::nullopt;
  return TerminatorResult{std::move(c.out), std::move(c.succs)};
}

}  // namespace cc_core::vmir_select
