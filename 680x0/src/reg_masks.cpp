// Operand register masks: which registers an instruction reads and writes and
// whether it touches memory, from its kind and two operand positions.
//
// The rules are built from a few derived sets of the operands (the registers
// an operand names, the address registers it uses to form an address, the
// registers it receives as a destination, the register an addressing mode
// updates) combined per kind. PC-relative indexed operands report their
// index register in both of their forms, so no instruction can be moved
// across a write of the index.
#include <fmt/format.h>

#include "680x0/timing.hpp"

namespace m680x0 {

namespace timing {

namespace {

using K = InstrKind;

RegSet index_regs(const IndexReg& i) {
  return i.kind == IndexKind::Addr ? reg_a(i.reg) : reg_d(i.reg);
}

template <class T>
const T* as(const std::optional<Operand>& o) {
  return o ? std::get_if<T>(&*o) : nullptr;
}

// An addressing mode that updates its address register: (An)+ and -(An).
bool updates(OperandTag t) { return t == OperandTag::AddrPostInc || t == OperandTag::AddrPreDec; }

// The modes whose registers only form an address.
bool forms_address(OperandTag t) {
  switch (t) {
    case OperandTag::AddrInd:
    case OperandTag::AddrPostInc:
    case OperandTag::AddrPreDec:
    case OperandTag::AddrDisp:
    case OperandTag::SymBase:
    case OperandTag::AddrIdx:
    case OperandTag::PcIdx:
    case OperandTag::PcIdxEnc:
      return true;
    default:
      return false;
  }
}

// The modes whose registers a destination receives.
bool receives(OperandTag t) {
  switch (t) {
    case OperandTag::DataReg:
    case OperandTag::RegPair:
    case OperandTag::AddrReg:
    case OperandTag::AddrPostInc:
    case OperandTag::AddrPreDec:
    case OperandTag::RegList:
    case OperandTag::FpReg:
      return true;
    default:
      return false;
  }
}

bool is_memory(const std::optional<Operand>& o) {
  if (!o) return false;
  auto t = static_cast<unsigned>(operand_tag(*o));
  return t >= static_cast<unsigned>(OperandTag::AddrInd) &&
         t <= static_cast<unsigned>(OperandTag::PcIdxEnc);
}

}  // namespace

RegSet operand_regs(const Operand& o) {
  return std::visit(
      [](const auto& v) -> RegSet {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ea::DataReg>) {
          return reg_d(v.reg);
        } else if constexpr (std::is_same_v<T, ea::RegPair>) {
          return reg_d(v.hi) | reg_d(v.lo);
        } else if constexpr (std::is_same_v<T, ea::AddrReg> || std::is_same_v<T, ea::AddrInd> ||
                             std::is_same_v<T, ea::AddrPostInc> ||
                             std::is_same_v<T, ea::AddrPreDec>) {
          return reg_a(v.reg);
        } else if constexpr (std::is_same_v<T, ea::AddrDisp> || std::is_same_v<T, ea::SymBase>) {
          return reg_a(v.an);
        } else if constexpr (std::is_same_v<T, ea::AddrIdx>) {
          RegSet s = v.idx.suppressed ? 0 : index_regs(v.idx);
          if (v.an != ea::kNoBase) s |= reg_a(v.an);
          return s;
        } else if constexpr (std::is_same_v<T, ea::PcIdx>) {
          return v.idx.suppressed ? 0 : index_regs(v.idx);
        } else if constexpr (std::is_same_v<T, ea::PcIdxEnc>) {
          return index_regs(v.idx);
        } else if constexpr (std::is_same_v<T, ea::RegList>) {
          return v.mask;
        } else if constexpr (std::is_same_v<T, ea::FpReg>) {
          return reg_fp(v.reg);
        } else {
          return 0;
        }
      },
      o);
}

RegMasks operand_reg_masks(InstrKind kind, std::optional<OpSize>,
                           const std::optional<Operand>& first,
                           const std::optional<Operand>& second) {
  // Each operand is read once: its mode and the registers it names; the
  // sets below are those registers when the mode plays the part.
  const OperandTag tf = operand_tag(first), ts = operand_tag(second);
  const RegSet rf = first ? operand_regs(*first) : 0, rs = second ? operand_regs(*second) : 0;
  const RegSet pf = updates(tf) ? rf : 0;  // the register the first operand's mode updates
  const RegSet as_ = forms_address(ts) ? rs : 0;  // the registers forming the second's address
  const RegSet ws = receives(ts) ? rs : 0;  // the registers the second receives
  const RegSet qs = updates(ts) ? rs : 0;
  const bool s_areg = ts == OperandTag::AddrReg;
  RegMasks m;
  switch (kind) {
    case K::Move:
      m.written = ws | pf | (s_areg ? 0 : kRegCcr);
      m.read = as_ | rf;
      break;
    case K::Movea:
      m = {ws | pf, rf};
      break;
    case K::Moveq:
      m = {ws | kRegCcr, 0};
      break;
    case K::Movem: {
      auto list = as<ea::RegList>(first);
      auto list2 = as<ea::RegList>(second);
      if (first && second) {
        if (auto p = as<ea::AddrPostInc>(first); p && list2) {
          m = {RegSet{list2->mask} | reg_a(p->reg), reg_a(p->reg)};
          break;
        }
        if (list) {
          if (auto p = as<ea::AddrPreDec>(second)) {
            m = {reg_a(p->reg), RegSet{list->mask} | reg_a(p->reg)};
          } else {
            m = {0, RegSet{list->mask} | rs};
          }
          break;
        }
        if (list2) {
          m = {list2->mask, rf};
          break;
        }
      }
      m = {ws | rs | rf, rs | rf};
      break;
    }
    case K::Lea:
      m = {ws, rf};
      break;
    case K::Pea:
      m = {pf | reg_a(7), rf | reg_a(7)};
      break;
    case K::Swap:
      m = {ws | kRegCcr, rs | rf};
      break;
    case K::Exg:
      m = {rs | rf, rs | rf};
      break;
    case K::Ext:
    case K::Not:
    case K::Clr:
      m = {ws | kRegCcr, rs};
      break;
    case K::Link:
    case K::Unlk:
      m = {ws | reg_a(7), ws | reg_a(7)};
      break;
    case K::Add:
    case K::Addi:
    case K::Addx:
    case K::Sub:
    case K::Subi:
    case K::Subx:
    case K::And:
    case K::Andi:
    case K::Or:
    case K::Ori:
    case K::Eor:
    case K::Eori:
    case K::Mulu:
    case K::Muls:
    case K::Divu:
    case K::Divs:
    case K::Bset:
    case K::Bclr:
    case K::Bchg:
      m = {ws | pf | kRegCcr, rs | rf};
      break;
    case K::Adda:
    case K::Suba:
      m = {ws | pf, rs | rf};
      break;
    case K::Addq:
    case K::Subq:
      if (!second)
        m = {kRegCcr, 0};
      else
        m = {ws | (s_areg ? 0 : kRegCcr), rs};
      break;
    case K::Neg:
    case K::Negx:
      m = {ws | kRegCcr, rs};
      break;
    case K::Cmp:
    case K::Cmpi:
    case K::Tst:
    case K::Btst:
      m = {pf | qs | kRegCcr, rs | rf};
      break;
    case K::Cmpa:
      m = {pf | kRegCcr, rs | rf};
      break;
    case K::Lsl:
    case K::Lsr:
    case K::Asl:
    case K::Asr:
    case K::Rol:
    case K::Ror:
    case K::Roxl:
    case K::Roxr:
      m = {ws | kRegCcr, rs | rf};
      break;
    case K::Bra:
    case K::Nop:
      m = {0, 0};
      break;
    case K::Bsr:
    case K::Jsr:
      m = {kRegCall | kRegCcr, rf | kRegCall};
      break;
    case K::Bcc:
      m = {0, kRegCcr};
      break;
    case K::Dbcc: {
      RegSet dn = 0;
      if (auto d = as<ea::DataReg>(first))
        dn = reg_d(d->reg);
      else if (auto d2 = as<ea::DataReg>(second))
        dn = reg_d(d2->reg);
      m = {dn | kRegCcr, dn};
      break;
    }
    case K::Scc:
      m = {ws, rs | kRegCcr};
      break;
    case K::Rts:
      m = {reg_a(7), reg_a(7)};
      break;
    default:
      m = {kRegAll, kRegAll};
      break;
  }
  if (kind == K::Addx || kind == K::Subx || kind == K::Negx || kind == K::Roxl || kind == K::Roxr) {
    m.read |= kRegCcr;
  }
  return m;
}

OperandAccess operand_access(InstrKind kind, std::optional<OpSize> size,
                             const std::optional<Operand>& first,
                             const std::optional<Operand>& second) {
  RegMasks m = operand_reg_masks(kind, size, first, second);
  OperandAccess a{m.read, m.written, false, false};
  const bool mf = is_memory(first), ms = is_memory(second);
  switch (kind) {
    case K::Move:
    case K::Movea:
    case K::Moveq:
    case K::Movem:
    case K::Clr:
    case K::Scc:
    case K::Bfins:
      a.reads_memory = mf;
      a.writes_memory = ms;
      break;
    case K::Unlk:
    case K::Rts:
    case K::Rtr:
    case K::Rte:
    case K::Rtd:
      a.reads_memory = true;
      break;
    case K::Cmp:
    case K::Cmpa:
    case K::Cmpi:
    case K::Cmpm:
    case K::Tst:
    case K::Btst:
      a.reads_memory = mf || ms;
      break;
    case K::Pea:
    case K::Link:
    case K::Bsr:
    case K::Jsr:
      a.writes_memory = true;
      break;
    case K::Lea:
      break;
    default:
      a.reads_memory = mf || ms;
      a.writes_memory = ms || (mf && !second);
      break;
  }
  return a;
}

}  // namespace timing

std::string regset_text(RegSet s) {
  std::string out = "RegSet({";
  bool first = true;
  auto add = [&](std::string name) {
    if (!first) out += ',';
    out += name;
    first = false;
  };
  for (int i = 0; i < 8; ++i)
    if (s & reg_d(i)) add(fmt::format("d{}", i));
  for (int i = 0; i < 8; ++i)
    if (s & reg_a(i)) add(fmt::format("a{}", i));
  if (s & kRegCcr) add("ccr");
  return out + "})";
}

}  // namespace m680x0
