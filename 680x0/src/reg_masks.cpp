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

#include <algorithm>
#include <array>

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
constexpr bool updates(OperandTag t) {
  return t == OperandTag::AddrPostInc || t == OperandTag::AddrPreDec;
}

// The modes whose registers only form an address.
constexpr bool forms_address(OperandTag t) {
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
constexpr bool receives(OperandTag t) {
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

// The registers an operand names, inline for the mask routine's two reads.
[[gnu::always_inline]] inline RegSet regs_of(const Operand& o) {
  switch (operand_tag(o)) {
    case OperandTag::DataReg:
      return reg_d(std::get_if<ea::DataReg>(&o)->reg);
    case OperandTag::RegPair: {
      const auto* p = std::get_if<ea::RegPair>(&o);
      return reg_d(p->hi) | reg_d(p->lo);
    }
    case OperandTag::AddrReg:
      return reg_a(std::get_if<ea::AddrReg>(&o)->reg);
    case OperandTag::AddrInd:
      return reg_a(std::get_if<ea::AddrInd>(&o)->reg);
    case OperandTag::AddrPostInc:
      return reg_a(std::get_if<ea::AddrPostInc>(&o)->reg);
    case OperandTag::AddrPreDec:
      return reg_a(std::get_if<ea::AddrPreDec>(&o)->reg);
    case OperandTag::AddrDisp:
      return reg_a(std::get_if<ea::AddrDisp>(&o)->an);
    case OperandTag::SymBase:
      return reg_a(std::get_if<ea::SymBase>(&o)->an);
    case OperandTag::AddrIdx: {
      const auto* v = std::get_if<ea::AddrIdx>(&o);
      RegSet s = v->idx.suppressed ? 0 : index_regs(v->idx);
      if (v->an != ea::kNoBase) s |= reg_a(v->an);
      return s;
    }
    case OperandTag::PcIdx: {
      const auto* v = std::get_if<ea::PcIdx>(&o);
      return v->idx.suppressed ? 0 : index_regs(v->idx);
    }
    case OperandTag::PcIdxEnc:
      return index_regs(std::get_if<ea::PcIdxEnc>(&o)->idx);
    case OperandTag::RegList:
      return std::get_if<ea::RegList>(&o)->mask;
    case OperandTag::FpReg:
      return reg_fp(std::get_if<ea::FpReg>(&o)->reg);
    default:
      return 0;
  }
}

}  // namespace

RegSet operand_regs(const Operand& o) {
  return regs_of(o);
}

namespace {

// The parts a mode can play, as bits: every mode that names registers plays
// kNames; the others as above.
constexpr std::uint8_t kNames = 1, kUpdates = 2, kFormsAddress = 4, kReceives = 8;

constexpr std::array<std::uint8_t, 256> kModeParts = [] {
  std::array<std::uint8_t, 256> t{};
  for (unsigned i = 0; i < 255; ++i) {
    const auto tag = static_cast<OperandTag>(i);
    t[i] = kNames | (updates(tag) ? kUpdates : 0) | (forms_address(tag) ? kFormsAddress : 0) |
           (receives(tag) ? kReceives : 0);
  }
  return t;  // an absent operand names nothing and plays no part
}();

// A kind's rule: which parts of each operand's registers it writes and reads,
// the registers it always writes and reads, and whether the condition codes
// are written unless the destination is an address register. Movem and dbcc
// look at the operands' modes together and take their own path.
struct KindRule {
  RegSet fixed_written = 0, fixed_read = 0;
  std::uint8_t first_written = 0, first_read = 0, second_written = 0, second_read = 0;
  bool ccr_unless_address = false;
  bool own_path = false;
};

constexpr KindRule rule_of(InstrKind kind) {
  constexpr std::uint8_t N = kNames, U = kUpdates, F = kFormsAddress, R = kReceives;
  KindRule r;
  auto set = [&r](std::uint8_t fw, std::uint8_t fr, std::uint8_t sw, std::uint8_t sr, RegSet xw,
                  RegSet xr) {
    r.first_written = fw;
    r.first_read = fr;
    r.second_written = sw;
    r.second_read = sr;
    r.fixed_written = xw;
    r.fixed_read = xr;
  };
  switch (kind) {
    case K::Move:
      set(U, N, R, F, 0, 0);
      r.ccr_unless_address = true;
      break;
    case K::Movea:
      set(U, N, R, 0, 0, 0);
      break;
    case K::Moveq:
      set(0, 0, R, 0, kRegCcr, 0);
      break;
    case K::Movem:
    case K::Dbcc:
      r.own_path = true;
      break;
    case K::Lea:
      set(0, N, R, 0, 0, 0);
      break;
    case K::Pea:
      set(U, N, 0, 0, reg_a(7), reg_a(7));
      break;
    case K::Swap:
      set(0, N, R, N, kRegCcr, 0);
      break;
    case K::Exg:
      set(N, N, N, N, 0, 0);
      break;
    case K::Ext:
    case K::Not:
    case K::Clr:
    case K::Neg:
    case K::Negx:
      set(0, 0, R, N, kRegCcr, 0);
      break;
    case K::Link:
    case K::Unlk:
      set(0, 0, R, R, reg_a(7), reg_a(7));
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
      set(U, N, R, N, kRegCcr, 0);
      break;
    case K::Adda:
    case K::Suba:
      set(U, N, R, N, 0, 0);
      break;
    case K::Addq:
    case K::Subq:
      set(0, 0, R, N, 0, 0);
      r.ccr_unless_address = true;
      break;
    case K::Cmp:
    case K::Cmpi:
    case K::Tst:
    case K::Btst:
      set(U, N, U, N, kRegCcr, 0);
      break;
    case K::Cmpa:
      set(U, N, 0, N, kRegCcr, 0);
      break;
    case K::Lsl:
    case K::Lsr:
    case K::Asl:
    case K::Asr:
    case K::Rol:
    case K::Ror:
    case K::Roxl:
    case K::Roxr:
      set(0, N, R, N, kRegCcr, 0);
      break;
    case K::Bra:
    case K::Nop:
      break;
    case K::Bsr:
    case K::Jsr:
      set(0, N, 0, 0, kRegCall | kRegCcr, kRegCall);
      break;
    case K::Bcc:
      set(0, 0, 0, 0, 0, kRegCcr);
      break;
    case K::Scc:
      set(0, 0, R, N, 0, kRegCcr);
      break;
    case K::Rts:
      set(0, 0, 0, 0, reg_a(7), reg_a(7));
      break;
    default:
      set(0, 0, 0, 0, kRegAll, kRegAll);
      break;
  }
  if (kind == K::Addx || kind == K::Subx || kind == K::Negx || kind == K::Roxl || kind == K::Roxr)
    r.fixed_read |= kRegCcr;
  return r;
}

// Per kind and operand mode, which of the operand's registers the kind
// writes and reads in each position, whether the condition codes are written
// with that destination, and whether the kind takes its own path. Modes are
// numbered by their tag's low six bits, which puts an absent operand at 63.
constexpr std::uint8_t kFirstWritten = 1, kFirstRead = 2, kSecondWritten = 4, kSecondRead = 8,
                       kCcrWritten = 16, kOwnPath = 32;
constexpr unsigned kModeColumns = 64,
                   kRuleRows = kInstrKindCount + 1;  // the last row: any other value

constexpr unsigned mode_column(OperandTag t) {
  return static_cast<std::uint8_t>(t) & (kModeColumns - 1);
}

struct RuleTable {
  std::array<std::array<std::uint8_t, kModeColumns>, kRuleRows> parts{};
  std::array<RegMasks, kRuleRows> fixed{};
};

constexpr RuleTable kRules = [] {
  RuleTable t;
  for (unsigned k = 0; k < kRuleRows; ++k) {
    const KindRule r = rule_of(static_cast<InstrKind>(k < kRuleRows - 1 ? k : 255));
    t.fixed[k] = {r.fixed_written, r.fixed_read};
    auto column = [&](OperandTag tag) {
      const std::uint8_t p = kModeParts[static_cast<std::uint8_t>(tag)];
      std::uint8_t b = 0;
      if (p & r.first_written) b |= kFirstWritten;
      if (p & r.first_read) b |= kFirstRead;
      if (p & r.second_written) b |= kSecondWritten;
      if (p & r.second_read) b |= kSecondRead;
      if (r.ccr_unless_address && tag != OperandTag::AddrReg) b |= kCcrWritten;
      if (r.own_path) b |= kOwnPath;
      t.parts[k][mode_column(tag)] = b;
    };
    for (unsigned j = 0; j <= static_cast<unsigned>(OperandTag::MacRegHalf); ++j)
      column(static_cast<OperandTag>(j));
    column(OperandTag::None);
  }
  return t;
}();
static_assert(static_cast<unsigned>(OperandTag::MacRegHalf) < kModeColumns - 1);

// All of `s` when `bit` is set in `parts`, else nothing.
constexpr RegSet when(std::uint8_t parts, std::uint8_t bit, RegSet s) {
  return s & (0u - static_cast<RegSet>((parts & bit) != 0));
}

RegMasks own_path_masks(InstrKind kind, const std::optional<Operand>& first,
                        const std::optional<Operand>& second, RegSet rf, RegSet rs) {
  if (kind == K::Dbcc) {
    RegSet dn = 0;
    if (auto d = as<ea::DataReg>(first))
      dn = reg_d(d->reg);
    else if (auto d2 = as<ea::DataReg>(second))
      dn = reg_d(d2->reg);
    return {dn | kRegCcr, dn};
  }
  auto list = as<ea::RegList>(first);
  auto list2 = as<ea::RegList>(second);
  if (first && second) {
    if (auto p = as<ea::AddrPostInc>(first); p && list2)
      return {RegSet{list2->mask} | reg_a(p->reg), reg_a(p->reg)};
    if (list) {
      if (auto p = as<ea::AddrPreDec>(second))
        return {reg_a(p->reg), RegSet{list->mask} | reg_a(p->reg)};
      return {0, RegSet{list->mask} | rs};
    }
    if (list2) return {list2->mask, rf};
  }
  const RegSet ws = receives(operand_tag(second)) ? rs : 0;
  return {ws | rs | rf, rs | rf};
}

}  // namespace

RegMasks operand_reg_masks(InstrKind kind, std::optional<OpSize>,
                           const std::optional<Operand>& first,
                           const std::optional<Operand>& second) {
  // Each operand is read once: its mode and the registers it names; the
  // table says which of them the kind writes and reads in each position.
  const unsigned row = std::min<unsigned>(static_cast<std::uint8_t>(kind), kRuleRows - 1);
  const auto& parts = kRules.parts[row];
  const std::uint8_t bf = parts[mode_column(operand_tag(first))];
  const std::uint8_t bs = parts[mode_column(operand_tag(second))];
  const RegSet rf = first ? regs_of(*first) : 0, rs = second ? regs_of(*second) : 0;
  if (bf & kOwnPath) [[unlikely]]
    return own_path_masks(kind, first, second, rf, rs);
  const RegMasks& fixed = kRules.fixed[row];
  RegMasks m;
  m.written = fixed.written | when(bf, kFirstWritten, rf) | when(bs, kSecondWritten, rs) |
              when(bs, kCcrWritten, kRegCcr);
  m.read = fixed.read | when(bf, kFirstRead, rf) | when(bs, kSecondRead, rs);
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
