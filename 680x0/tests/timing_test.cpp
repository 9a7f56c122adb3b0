// Register masks, cycle timing, the pairing test and the list scheduler.
#include "680x0/timing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "680x0/pairing.hpp"
#include "680x0/schedule.hpp"
#include "680x0/simple_bus.hpp"

namespace m680x0 {
namespace {

using K = InstrKind;
using timing::operand_access;
using timing::operand_reg_masks;
using timing::RegMasks;

std::optional<Operand> none() {
  return std::nullopt;
}
// The int is narrowed to a byte without a range check, so n has to stay a real register number, 0
// to 7; the same holds for the operand builders that follow.
Operand D(int n) {
  return ea::DataReg{static_cast<std::uint8_t>(n)};
}
Operand A(int n) {
  return ea::AddrReg{static_cast<std::uint8_t>(n)};
}
Operand Ind(int n) {
  return ea::AddrInd{static_cast<std::uint8_t>(n)};
}
Operand Inc(int n) {
  return ea::AddrPostInc{static_cast<std::uint8_t>(n)};
}
Operand Dec(int n) {
  return ea::AddrPreDec{static_cast<std::uint8_t>(n)};
}
Operand Disp(int n, int d) {
  return ea::AddrDisp{static_cast<std::uint8_t>(n), static_cast<std::int16_t>(d)};
}
// This is (4,An,Dn.w) with scale 1 and a live index, so the operand names two registers. The
// scheduler tests choose dn to create or remove a dependency: Idx(0, 1) reads a0 and d1.
Operand Idx(int an, int dn) {
  return ea::AddrIdx{
      static_cast<std::uint8_t>(an),
      IndexReg{IndexKind::Data, static_cast<std::uint8_t>(dn), IndexSize::Word, 1, false}, 4,
      std::nullopt, false};
}
// The index is the one register this operand contributes to a mask, since the PC has no bit in a
// RegSet.
Operand PcIx(int dn) {
  return ea::PcIdx{
      0x100, IndexReg{IndexKind::Data, static_cast<std::uint8_t>(dn), IndexSize::Word, 1, false}};
}
Operand PcD() {
  return ea::PcDisp{0x40};
}
Operand Imm(std::uint32_t v) {
  return ea::Immediate{v};
}
// The mask uses the same bit order as a RegSet, d0 at bit 0 and a0 at bit 8. List(3) is d0 and d1,
// List(0x0100) is a0.
Operand List(std::uint16_t m) {
  return ea::RegList{m};
}
// Lower case d and a give mask bits for expected sets, while upper case D and A build operands.
constexpr RegSet d(int n) {
  return reg_d(n);
}
constexpr RegSet a(int n) {
  return reg_a(n);
}

// The expected sets are spelled out by hand for each row, so this test does not depend on
// rule_by_rule, which derives its own.
TEST(RegMasks, KindRules) {
  struct Case {
    const char* what;
    K kind;
    std::optional<Operand> f, s;
    RegSet written, read;
  };
  // Bits 3 to 7 are d3-d7 and bits 10 to 14 are a2-a6. Joined they make 0x7CF8, the ten-register
  // list that the timing table uses for MOVEM.
  const RegSet d3_7 = 0xF8, a2_6 = 0x7C00;
  // Each row gives the written set before the read set, the member order of RegMasks. An address
  // register that (An)+ or -(An) updates belongs in both: move (a0)+,d1 reads a0 and writes d1, a0
  // and the flags.
  const Case cases[] = {
      {"move (a0)+,d1", K::Move, Inc(0), D(1), d(1) | a(0) | kRegCcr, a(0)},
      {"move d0,a2 sets no flags", K::Move, D(0), A(2), a(2), d(0)},
      {"move with no destination", K::Move, Dec(3), none(), a(3) | kRegCcr, a(3)},
      {"addq to a3", K::Addq, Imm(1), A(3), a(3), a(3)},
      {"cmp (a0)+,(a1)+", K::Cmp, Inc(0), Inc(1), a(0) | a(1) | kRegCcr, a(0) | a(1)},
      {"movem store", K::Movem, List(d3_7 | a2_6), Dec(7), a(7), d3_7 | a2_6 | a(7)},
      {"movem load", K::Movem, Inc(7), List(d3_7 | a2_6), d3_7 | a2_6 | a(7), a(7)},
      {"movem to (a0)", K::Movem, List(0x0003), Ind(0), 0, d(0) | d(1) | a(0)},
      {"movem from (d8,a0,d1)", K::Movem, Idx(0, 1), List(0x0100), a(0), a(0) | d(1)},
      {"jsr (a2)", K::Jsr, Ind(2), none(), kRegCall | kRegCcr, a(2) | kRegCall},
      {"bcc", K::Bcc, ea::BranchTarget{0}, none(), 0, kRegCcr},
      {"bra", K::Bra, ea::BranchTarget{0}, none(), 0, 0},
      {"nop", K::Nop, none(), none(), 0, 0},
      {"addx reads X", K::Addx, D(0), D(1), d(1) | kRegCcr, d(0) | d(1) | kRegCcr},
      {"roxl reads X", K::Roxl, Imm(1), D(4), d(4) | kRegCcr, d(4) | kRegCcr},
      {"dbra d2", K::Dbcc, D(2), ea::BranchTarget{0}, d(2) | kRegCcr, d(2)},
      {"dbcc without register", K::Dbcc, ea::BranchTarget{0}, none(), kRegCcr, 0},
      {"scc d5", K::Scc, none(), D(5), d(5), d(5) | kRegCcr},
      {"lea (4,a1),a2", K::Lea, Disp(1, 4), A(2), a(2), a(1)},
      {"pea (a1)", K::Pea, Ind(1), none(), a(7), a(1) | a(7)},
      {"link a6", K::Link, Imm(0), A(6), a(6) | a(7), a(6) | a(7)},
      {"rts", K::Rts, none(), none(), a(7), a(7)},
      {"trap: everything", K::Trap, Imm(1), none(), kRegAll, kRegAll},
      {"stop onwards with fp registers", K::FLine, ea::FpReg{3}, ea::FpReg{4}, kRegAll, kRegAll},
      {"cmpi #1,(d8,pc,d3) reports the index", K::Cmpi, Imm(1), PcIx(3), kRegCcr, d(3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(operand_reg_masks(c.kind, std::nullopt, c.f, c.s), (RegMasks{c.written, c.read}))
        << c.what << ": got written "
        << regset_text(operand_reg_masks(c.kind, {}, c.f, c.s).written) << " read "
        << regset_text(operand_reg_masks(c.kind, {}, c.f, c.s).read);
  }
}

TEST(RegMasks, OperandRegistersAndText) {
  // With no base and a suppressed index the set must be empty, although the index still carries
  // register number 2.
  ea::AddrIdx none_at_all{ea::kNoBase, IndexReg{IndexKind::Data, 2, IndexSize::Word, 1, true}, 0,
                          std::nullopt, false};
  EXPECT_EQ(timing::operand_regs(none_at_all), 0u);
  EXPECT_EQ(timing::operand_regs(Idx(5, 2)), a(5) | d(2));
  // Floating point registers follow the sixteen integer ones, so fp3 is bit 16 + 3 = 19.
  EXPECT_EQ(timing::operand_regs(ea::FpReg{3}), 1u << 19);
  // For PcIdxEnc the index counts even with its suppressed flag set, unlike AddrIdx above.
  // visited_regs keeps the same difference.
  EXPECT_EQ(
      timing::operand_regs(ea::PcIdxEnc{0, IndexReg{IndexKind::Addr, 4, IndexSize::Long, 1, true}}),
      a(4));
  EXPECT_EQ(timing::operand_regs(PcIx(6)), d(6));
  EXPECT_EQ(timing::operand_regs(ea::RegPair{3, 1}), d(3) | d(1));
  EXPECT_EQ(regset_text(d(0) | a(7) | kRegCcr), "RegSet({d0,a7,ccr})");
  EXPECT_EQ(regset_text(d(2) | a(6)), "RegSet({d2,a6})");
  EXPECT_EQ(regset_text(0), "RegSet({})");
  // Bits 16 to 23 are the floating point registers, and the text leaves them out. A failure
  // message can therefore show two equal sets when the masks differ in those bits alone.
  EXPECT_EQ(regset_text(0xFF0000), "RegSet({})");
}

// The masks worked out rule by rule from the derived sets of the operands,
// beside which the table-driven routine is checked on every mode pair.
RegSet index_regs(const IndexReg& i) {
  return i.kind == IndexKind::Addr ? reg_a(i.reg) : reg_d(i.reg);
}

template <class T>
const T* as(const std::optional<Operand>& o) {
  // Gives null both for an empty slot and for another mode, so callers test once. The pointer
  // refers into the optional and is valid only while that operand is alive and unchanged.
  return o ? std::get_if<T>(&*o) : nullptr;
}

// An addressing mode that updates its address register: (An)+ and -(An).
bool updates(OperandTag t) {
  // These modes write a register even where the operand is just a source or is merely compared,
  // which is why rule_by_rule keeps separate sets for them.
  return t == OperandTag::AddrPostInc || t == OperandTag::AddrPreDec;
}

// The modes whose registers only form an address.
bool forms_address(OperandTag t) {
  // For a MOVE destination this separates reading from overwriting: move d0,(a1) reads a1 to find
  // the address, while move d0,d1 does not read d1.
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
  // (An), (d,An) and the indexed modes are absent because writing through them changes memory and
  // no register. (An)+ and -(An) are here as well as in forms_address, since their register is
  // both read and written.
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

RegSet visited_regs(const Operand& o) {
  // The branch is picked at compile time from the operand's type. The explicit RegSet return type
  // is needed because std::visit requires the same result type from every alternative, and some
  // branches would otherwise yield a plain int.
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
          // kNoBase marks a missing base and is not a register number, so it must be tested before
          // reg_a turns the field into a bit.
          if (v.an != ea::kNoBase) s |= reg_a(v.an);
          return s;
        } else if constexpr (std::is_same_v<T, ea::PcIdx>) {
          return v.idx.suppressed ? 0 : index_regs(v.idx);
        } else if constexpr (std::is_same_v<T, ea::PcIdxEnc>) {
          // The suppressed flag is ignored on purpose of the rule tested above: a PcIdxEnc with
          // index a4 gives a4 either way.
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

// Splits each operand's registers into the parts they can play, then combines those parts by kind.
// For move (a0)+,d1 the first operand gives rf = pf = a0 and the second gives rs = ws = d1 with
// as_ empty, so written is d1, a0 and the flags, and read is a0.
RegMasks rule_by_rule(InstrKind kind, const std::optional<Operand>& first,
                      const std::optional<Operand>& second) {
  // Each operand is read once: its mode and the registers it names; the
  // sets below are those registers when the mode plays the part.
  const OperandTag tf = operand_tag(first), ts = operand_tag(second);
  // An empty slot yields an empty set, so the formulas below need no special case for missing
  // operands.
  const RegSet rf = first ? visited_regs(*first) : 0, rs = second ? visited_regs(*second) : 0;
  const RegSet pf = updates(tf) ? rf : 0;         // the register the first operand's mode updates
  const RegSet as_ = forms_address(ts) ? rs : 0;  // the registers forming the second's address
  const RegSet ws = receives(ts) ? rs : 0;        // the registers the second receives
  // Compares do not store into their second operand, yet cmp (a0)+,(a1)+ still advances a1. This
  // set carries that update where ws would claim too much: cmp d0,d1 must not count d1 as written.
  const RegSet qs = updates(ts) ? rs : 0;
  const bool s_areg = ts == OperandTag::AddrReg;
  RegMasks m;
  switch (kind) {
    case K::Move:
      // A MOVE into an address register leaves the flags alone, so it must not look like a flag
      // producer to anything that orders instructions by these masks.
      m.written = ws | pf | (s_areg ? 0 : kRegCcr);
      m.read = as_ | rf;
      break;
    case K::Movea:
      m = {ws | pf, rf};
      break;
    case K::Moveq:
      // Nothing is read whatever the first slot holds. The exhaustive test also passes registers
      // there, and the table-driven routine has to ignore them too.
      m = {ws | kRegCcr, 0};
      break;
    case K::Movem: {
      // The order of the tests matters. A load through (An)+ is taken first, because it also
      // writes its base; then a list in the first slot means a store, even if the second slot is a
      // list as well; what remains with a list second is a plain load.
      auto list = as<ea::RegList>(first);
      auto list2 = as<ea::RegList>(second);
      if (first && second) {
        if (auto p = as<ea::AddrPostInc>(first); p && list2) {
          m = {RegSet{list2->mask} | reg_a(p->reg), reg_a(p->reg)};
          break;
        }
        if (list) {
          if (auto p = as<ea::AddrPreDec>(second)) {
            // The base register is written only by the -(An) form. A store to (a0) writes no
            // register but still reads a0 along with the listed registers.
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
      // Reached when a slot is empty or neither operand is a list. The direction is then unknown,
      // so all registers named count as both read and written.
      m = {ws | rs | rf, rs | rf};
      break;
    }
    case K::Lea:
      m = {ws, rf};
      break;
    case K::Pea:
      // The push reads and moves a7 even though no operand names it.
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
      // These rules look at the second slot alone. If the operand sits in the first slot they
      // yield just the flags, which is why the scheduler's own view of one-operand kinds has a
      // separate test further down.
      m = {ws | kRegCcr, rs};
      break;
    case K::Link:
    case K::Unlk:
      // The frame register comes from the second slot and a7 is added in both sets, because the
      // stack pointer is used and changed without being named.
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
    // The first operand is not counted, as it is the immediate. addq #1,a3 reads and writes a3 and
    // leaves the flags untouched, whereas a data register destination adds the flags.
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
      // Both operands are read and neither is stored to, so the written set holds just address
      // register updates and the flags.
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
      // The counter may be in either slot, and the first one wins. With no data register at all
      // the sets shrink to flags written and nothing read.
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
      // Kinds without a rule claim all registers in both sets. That errs towards too many
      // dependencies, so an unlisted kind can never seem independent of its neighbours.
      m = {kRegAll, kRegAll};
      break;
  }
  // These kinds take the X flag as an input, and X lives in the CCR. Their shared rules above
  // cover only the written flags, so the read is added here: addx d0,d1 reads d0, d1 and the
  // flags.
  if (kind == K::Addx || kind == K::Subx || kind == K::Negx || kind == K::Roxl || kind == K::Roxr) {
    m.read |= kRegCcr;
  }
  return m;
}

// One operand of every mode (several for the modes with optional parts), in
// two register choices so the positions can name the same or other registers.
std::vector<std::optional<Operand>> every_mode(std::uint8_t r) {
  std::vector<std::optional<Operand>> out{std::nullopt};
  // Builds each variant alternative by its position with default contents, so an operand type
  // added to the variant is covered without touching this list.
  auto add_default = [&]<std::size_t... I>(std::index_sequence<I...>) {
    (out.push_back(Operand{std::in_place_index<I>}), ...);
  };
  add_default(std::make_index_sequence<std::variant_size_v<Operand>>{});
  // The index registers are offset from r so that they differ from the base: r = 1 gives d3 and
  // a2, r = 2 gives d4 and a3.
  const IndexReg dn{IndexKind::Data, static_cast<std::uint8_t>(r + 2), IndexSize::Word, 1, false};
  const IndexReg an{IndexKind::Addr, static_cast<std::uint8_t>(r + 1), IndexSize::Long, 4, false};
  IndexReg off = dn;
  off.suppressed = true;
  // These add what default contents cannot show: real register numbers, a missing base and a
  // suppressed index. The list mask also shifts with r: r = 1 gives 0x1E1E, d1-d4 and a1-a4, and r
  // = 2 gives 0x0F0F, d0-d3 and a0-a3.
  for (Operand o :
       {D(r), A(r), Ind(r), Inc(r), Dec(r), Disp(r, 6), Operand{ea::RegPair{r, 7}},
        Operand{ea::AddrIdx{r, dn, 2, std::nullopt, false}},
        Operand{ea::AddrIdx{ea::kNoBase, an, 0, 4, true}},
        Operand{ea::AddrIdx{r, off, 0, std::nullopt, false}}, Operand{ea::SymBase{"s", 4, r}},
        Operand{ea::PcIdx{8, an}}, Operand{ea::PcIdx{8, off}}, Operand{ea::PcIdxEnc{2, off}},
        List(static_cast<std::uint16_t>(0x0F0F << (r & 1))), Operand{ea::FpReg{r}}, Imm(r)})
    out.push_back(o);
  return out;
}

TEST(RegMasks, EveryKindAndModePairMatchesTheRules) {
  const auto firsts = every_mode(1), seconds = every_mode(2);
  for (int k = 0; k < kInstrKindCount; ++k) {
    const auto kind = static_cast<K>(k);
    // Both slots draw from both sets, so pairs naming the same register are tried as well as pairs
    // naming different ones. Overlaps are where a mask that drops or doubles a part would show.
    for (const auto* set : {&firsts, &seconds})
      for (const auto& f : *set)
        for (const auto* other : {&firsts, &seconds})
          for (const auto& s : *other) {
            const RegMasks want = rule_by_rule(kind, f, s), got = operand_reg_masks(kind, {}, f, s);
            if (got == want) continue;
            ADD_FAILURE() << instr_kind_name(kind) << " " << operand_debug(f) << ", "
                          << operand_debug(s) << ": written " << regset_text(got.written)
                          << " want " << regset_text(want.written) << ", read "
                          << regset_text(got.read) << " want " << regset_text(want.read);
            // Stops at the first mismatch, since one wrong rule would otherwise report hundreds of
            // pairs.
            return;
          }
  }
}

TEST(RegMasks, MemoryFlags) {
  auto acc = operand_access(K::Move, OpSize::W, Inc(0), D(1));
  EXPECT_TRUE(acc.reads_memory);
  EXPECT_FALSE(acc.writes_memory);
  acc = operand_access(K::Not, OpSize::W, Ind(0), none());  // operand in the first position
  EXPECT_TRUE(acc.reads_memory && acc.writes_memory);
  // LEA computes the address without touching memory, so a memory mode alone must not set either
  // flag.
  acc = operand_access(K::Lea, std::nullopt, Ind(0), A(1));
  EXPECT_FALSE(acc.reads_memory || acc.writes_memory);
  acc = operand_access(K::Pea, std::nullopt, Ind(0), none());
  EXPECT_TRUE(!acc.reads_memory && acc.writes_memory);
  acc = operand_access(K::Cmp, OpSize::W, D(0), Ind(1));
  EXPECT_TRUE(acc.reads_memory && !acc.writes_memory);
  // The return address comes off the stack, so RTS reads memory with no operand to show it.
  acc = operand_access(K::Rts, std::nullopt, none(), none());
  EXPECT_TRUE(acc.reads_memory && !acc.writes_memory);
  acc = operand_access(K::Add, OpSize::L, D(0), Disp(2, 8));
  EXPECT_TRUE(acc.reads_memory && acc.writes_memory);
}

// Builds an instruction directly, without a decoder. The status has to be set by hand to mark it
// as decoded, and length, in bytes, defaults to a single word; rows with extension words pass
// their own.
DecodedInstr I(K kind, std::optional<OpSize> size, std::optional<Operand> f,
               std::optional<Operand> s = std::nullopt, std::uint8_t length = 2) {
  DecodedInstr d;
  d.kind = kind;
  d.size = size;
  d.operands[0] = std::move(f);
  d.operands[1] = std::move(s);
  d.length = length;
  d.status = kDecoded;
  return d;
}

TEST(Timing, TablePerModel) {
  struct Case {
    const char* what;
    DecodedInstr instr;
    // Indexed by model number, so the position in each row matters and a missing last value would
    // silently become 0.
    std::array<std::uint32_t, 7> totals;  // models 0-6
  };
  const auto W = OpSize::W, L = OpSize::L;
  // On model 0 an immediate shift count adds two cycles per bit: lsl.w #3,d0 is 6 + 2*3 = 12. A
  // count held in a register is not known here and adds nothing, giving 6. MOVEM grows with its
  // list: ten long registers to -(a7) cost 8 + 10*8 = 88. The rows for divs.l expect 0 on models
  // 0, 1 and 6.
  const Case cases[] = {
      {"move.w d1,d2", I(K::Move, W, D(1), D(2)), {4, 4, 2, 2, 1, 1, 4}},
      {"move.l (a1),d2", I(K::Move, L, Ind(1), D(2)), {12, 12, 5, 5, 2, 1, 12}},
      {"move.w d0,-(a7)", I(K::Move, W, D(0), Dec(7)), {8, 8, 5, 5, 2, 1, 8}},
      {"move.l d0,-(a7)", I(K::Move, L, D(0), Dec(7)), {12, 14, 5, 5, 2, 1, 12}},
      {"add.l d0,d1", I(K::Add, L, D(0), D(1)), {8, 6, 2, 2, 1, 1, 6}},
      {"add.l (a0),d1", I(K::Add, L, Ind(0), D(1)), {14, 14, 5, 5, 2, 1, 14}},
      {"add.w d0,(a0)", I(K::Add, W, D(0), Ind(0)), {12, 12, 9, 9, 6, 5, 12}},
      {"addi.l #1,d0", I(K::Addi, L, Imm(1), D(0), 6), {16, 14, 6, 6, 1, 1, 14}},
      {"addq.l #1,a0", I(K::Addq, L, Imm(1), A(0)), {8, 8, 8, 8, 8, 8, 8}},
      {"subq.w #1,a0", I(K::Subq, W, Imm(1), A(0)), {8, 4, 8, 8, 8, 8, 8}},
      {"adda.l d0,a1", I(K::Adda, L, D(0), A(1)), {8, 8, 4, 4, 3, 3, 8}},
      {"lsl.w #3,d0", I(K::Lsl, W, Imm(3), D(0)), {12, 12, 4, 4, 4, 4, 12}},
      {"lsl.w d1,d0", I(K::Lsl, W, D(1), D(0)), {6, 6, 8, 8, 8, 8, 6}},
      {"asr.l d1,d0", I(K::Asr, L, D(1), D(0)), {8, 8, 10, 10, 10, 10, 8}},
      {"roxl.w #1,d0", I(K::Roxl, W, Imm(1), D(0)), {8, 8, 12, 12, 12, 12, 8}},
      {"asl.w (a0)", I(K::Asl, W, Imm(1), Ind(0)), {12, 12, 13, 13, 7, 5, 12}},
      {"movem.l ten to -(a7)",
       I(K::Movem, L, List(0x7CF8), Dec(7), 4),
       {88, 88, 88, 88, 88, 88, 88}},
      {"movem.l (a7)+ to ten",
       I(K::Movem, L, Inc(7), List(0x7CF8), 4),
       {92, 92, 84, 84, 82, 81, 92}},
      {"movem.w (4,a0) to two",
       I(K::Movem, W, Disp(0, 4), List(3), 6),
       {24, 24, 16, 16, 14, 13, 24}},
      {"bcc.s", I(K::Bcc, {}, ea::BranchTarget{0}), {10, 10, 6, 4, 3, 1, 10}},
      {"bcc.w", I(K::Bcc, {}, ea::BranchTarget{0}, {}, 4), {10, 10, 6, 4, 3, 1, 10}},
      {"bsr.w", I(K::Bsr, {}, ea::BranchTarget{0}, {}, 4), {18, 18, 14, 12, 5, 2, 18}},
      {"dbra", I(K::Dbcc, {}, D(0), ea::BranchTarget{0}, 4), {10, 10, 6, 4, 3, 1, 10}},
      {"mulu.w d0,d1", I(K::Mulu, W, D(0), D(1)), {70, 40, 28, 28, 13, 2, 70}},
      {"mulu.w (4,a0),d1", I(K::Mulu, W, Disp(0, 4), D(1), 4), {78, 48, 33, 33, 14, 2, 78}},
      {"divs.w d0,d1", I(K::Divs, W, D(0), D(1)), {158, 122, 56, 56, 27, 22, 158}},
      {"divu.w d0,d1", I(K::Divu, W, D(0), D(1)), {140, 108, 44, 44, 20, 22, 140}},
      {"cmp.w (4,a0,d1),d2", I(K::Cmp, W, Idx(0, 1), D(2), 4), {16, 16, 11, 11, 6, 4, 16}},
      {"cmpi.l #1,d0", I(K::Cmpi, L, Imm(1), D(0), 6), {14, 12, 10, 10, 9, 9, 14}},
      {"cmpi.b #1,(a0)", I(K::Cmpi, OpSize::B, Imm(1), Ind(0), 4), {12, 12, 9, 9, 6, 5, 12}},
      {"clr.l (a0)", I(K::Clr, L, Ind(0)), {18, 18, 9, 9, 6, 5, 18}},
      {"tst.l d0", I(K::Tst, L, D(0)), {4, 4, 2, 2, 1, 1, 4}},
      {"btst #1,d0", I(K::Btst, L, Imm(1), D(0), 4), {10, 10, 6, 6, 1, 1, 10}},
      {"bset d1,(a0)", I(K::Bset, OpSize::B, D(1), Ind(0)), {16, 16, 11, 11, 7, 5, 16}},
      {"lea (4,a0,d0),a1", I(K::Lea, {}, Idx(0, 0), A(1), 4), {12, 12, 9, 9, 5, 3, 12}},
      {"pea (a0)", I(K::Pea, {}, Ind(0)), {12, 12, 7, 7, 3, 1, 12}},
      {"jsr (d16,pc)", I(K::Jsr, {}, PcD(), {}, 4), {18, 18, 7, 14, 12, 3, 18}},
      {"jmp (a0)", I(K::Jmp, {}, Ind(0)), {8, 8, 6, 4, 6, 5, 8}},
      {"jsr abs.l (6 bytes)", I(K::Jsr, {}, ea::AbsLong{0}, {}, 6), {20, 20, 7, 16, 6, 3, 20}},
      {"scc d0", I(K::Scc, {}, D(0)), {6, 4, 4, 4, 3, 1, 6}},
      {"scc (a0)", I(K::Scc, {}, Ind(0)), {12, 10, 8, 8, 3, 1, 12}},
      {"nbcd with no operand", I(K::Nbcd, OpSize::B, none()), {8, 8, 8, 8, 8, 8, 8}},
      {"tas (a0)+", I(K::Tas, OpSize::B, Inc(0)), {16, 18, 15, 15, 13, 12, 16}},
      {"abcd -(a0),-(a1)", I(K::Abcd, OpSize::B, Dec(0), Dec(1)), {18, 18, 18, 18, 18, 18, 18}},
      {"abcd d0,d1", I(K::Abcd, OpSize::B, D(0), D(1)), {6, 6, 6, 6, 6, 6, 6}},
      {"addx.l -(a0),-(a1)", I(K::Addx, L, Dec(0), Dec(1)), {30, 30, 24, 24, 23, 23, 30}},
      {"exg", I(K::Exg, {}, D(0), D(1)), {6, 6, 4, 4, 1, 1, 6}},
      {"rts", I(K::Rts, {}, none()), {16, 16, 10, 4, 10, 7, 16}},
      {"rte", I(K::Rte, {}, none()), {20, 20, 21, 14, 15, 17, 20}},
      {"rtd", I(K::Rtd, {}, Imm(4), {}, 4), {16, 16, 10, 10, 12, 7, 16}},
      {"move sr,d0", I(K::MoveSrFrom, W, ea::Sr{}, D(0)), {6, 6, 6, 6, 6, 6, 6}},
      {"move sr,(a0)", I(K::MoveSrFrom, W, ea::Sr{}, Ind(0)), {12, 12, 11, 11, 9, 8, 12}},
      {"move (a0),ccr", I(K::MoveCcr, W, Ind(0), ea::Ccr{}), {16, 16, 15, 15, 13, 12, 16}},
      {"chk.w (a0),d0", I(K::Chk, W, Ind(0), D(0)), {14, 12, 11, 11, 5, 3, 14}},
      {"divs.l d0,d1", I(K::MulDivL, L, D(0), D(1), 4), {0, 0, 44, 44, 20, 2, 0}},
      {"trap", I(K::Trap, {}, Imm(1)), {34, 34, 20, 20, 12, 8, 34}},
      {"reset", I(K::Reset, {}, none()), {132, 132, 518, 518, 300, 200, 132}},
      {"cas", I(K::Cas, W, Ind(0), ea::RawWord{0}, 4), {4, 4, 4, 4, 4, 4, 4}},
      {"fline", I(K::FLine, {}, ea::RawWord{0xF200}), {4, 4, 4, 4, 4, 4, 4}},
      {"aline", I(K::ALine, {}, ea::RawWord{0xA000}), {34, 34, 20, 20, 12, 8, 34}},
  };
  for (const auto& c : cases) {
    for (std::uint8_t m = 0; m < 7; ++m) {
      auto t = timing::instruction_timing(c.instr, m);
      EXPECT_EQ(t.total, c.totals[m]) << c.what << " on model " << int(m);
      // The three parts must add up on each model, so a wrong split fails here even when the total
      // is right.
      EXPECT_EQ(t.total, t.base + t.source_ea + t.dest_ea);
    }
  }
}

TEST(Timing, SplitOfTheTotal) {
  // move.l (a1),(4,a2) on model 0 splits into 4 base, 8 for the source and 12 for the destination,
  // 24 in all.
  auto t = timing::instruction_timing(I(K::Move, OpSize::L, Ind(1), Disp(2, 4), 4), 0);
  EXPECT_EQ(t, (timing::InstrTiming{4, 8, 12, 24}));
  // A register source costs nothing, so the 12 cycles seen for this instruction in the table are 4
  // base and 8 for the memory destination.
  t = timing::instruction_timing(I(K::Add, OpSize::W, D(0), Ind(0)), 0);
  EXPECT_EQ(t, (timing::InstrTiming{4, 0, 8, 12}));
}

TEST(Pairing, Classes) {
  EXPECT_EQ(pairing::pairing_class(K::Sub), 0);
  EXPECT_EQ(pairing::pairing_class(K::Moveq), 20);
  EXPECT_EQ(pairing::pairing_class(K::Roxr), 36);
  // Class 40 is shared by kinds such as MOVEM and NBCD, and the raw value 250 must come back as 40
  // too. In the next test the pairs with a MOVEM or NBCD yield 0.
  EXPECT_EQ(pairing::pairing_class(K::Movem), 40);
  EXPECT_EQ(pairing::pairing_class(K::Nbcd), 40);
  EXPECT_EQ(pairing::pairing_class(static_cast<K>(250)), 40);
}

TEST(Pairing, CanPair) {
  auto exg = I(K::Exg, {}, D(5), D(6));
  auto move_reg = I(K::Move, OpSize::W, D(0), D(1));
  auto move_idx = I(K::Move, OpSize::W, Idx(0, 1), D(2), 4);
  // The result is an amount, 4 or 0 in these cases, and not a yes or no. The same EXG gains
  // nothing before a register move but 4 before an indexed one.
  EXPECT_EQ(pairing::can_pair(exg, move_reg, 0), 0u);
  EXPECT_EQ(pairing::can_pair(exg, move_idx, 0), 4u);
  EXPECT_EQ(pairing::can_pair(exg, move_idx, 1), 4u);
  // Model 6 shares the 6-cycle EXG of models 0 and 1 and still expects 0, so the model itself
  // decides and not just the cycle counts.
  for (std::uint8_t m = 2; m < 7; ++m) EXPECT_EQ(pairing::can_pair(exg, move_idx, m), 0u);

  auto lsl = I(K::Lsl, OpSize::W, Imm(2), D(0));  // 10 cycles
  EXPECT_EQ(pairing::can_pair(lsl, I(K::Movem, OpSize::L, List(3), Dec(7), 4), 0), 0u);
  auto add_idx = I(K::Add, OpSize::L, Idx(0, 1), D(2), 4);  // 20 cycles, indexed source
  EXPECT_EQ(pairing::can_pair(lsl, add_idx, 0), 4u);
  // A CMP counts only its second operand as indexed: 16 cycles, no adjustment.
  auto cmp_idx = I(K::Cmp, OpSize::W, Idx(0, 1), D(2), 4);
  EXPECT_EQ(pairing::can_pair(cmp_idx, I(K::Bcc, {}, ea::BranchTarget{0}), 0), 0u);
  auto nbcd = I(K::Nbcd, OpSize::B, D(0));
  EXPECT_EQ(pairing::can_pair(nbcd, move_idx, 0), 0u);
  EXPECT_EQ(pairing::can_pair(exg, nbcd, 0), 0u);
}

// Finds where input instruction i ended up in the schedule. An index missing from the order gives
// order.size(), so comparisons are meaningful only when the order holds both indices.
std::ptrdiff_t position(const std::vector<std::size_t>& order, std::size_t i) {
  return std::find(order.begin(), order.end(), i) - order.begin();
}

// The order that means nothing was moved: entry i is input index i.
std::vector<std::size_t> identity(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

TEST(Schedule, TrivialRuns) {
  EXPECT_TRUE(schedule::schedule_block({}, 0).empty());
  std::vector<DecodedInstr> one = {I(K::Nop, {}, none())};
  EXPECT_EQ(schedule::schedule_block(one, 0), identity(1));
}

TEST(Schedule, MovesAPairIntoPlaceWhenFree) {
  // A schedule lists input indices in their new order. MOVEQ and MOVE both write the flags and so
  // cannot swap; EXG shares nothing with either and is free to slide between them.
  std::vector<DecodedInstr> run = {
      I(K::Exg, {}, D(5), D(6)),
      I(K::Moveq, {}, Imm(0), D(7)),
      I(K::Move, OpSize::W, Idx(0, 4), D(2), 4),
  };
  // The MOVEQ goes first (it leads the flag chain), then EXG pairs with the indexed MOVE.
  EXPECT_EQ(schedule::schedule_block(run, 0), (std::vector<std::size_t>{1, 0, 2}));
  EXPECT_EQ(schedule::schedule_block(run, 2), identity(3));  // no pairing on the 68020
  // Two loads into different registers may swap for a pairing.
  run[1] = I(K::Movea, OpSize::W, Ind(3), A(4));
  // MOVEA sets no flags, so the chain that held MOVEQ in front of the MOVE is gone and the indexed
  // load can move up behind EXG.
  EXPECT_EQ(schedule::schedule_block(run, 0), (std::vector<std::size_t>{0, 2, 1}));
  // Two writes of the same register keep their order.
  run[1] = I(K::Movea, OpSize::W, Ind(3), A(2));
  // Both instructions now load a2, and swapping them would leave the wrong value there, even
  // though the indexed one would pair with EXG.
  run[2] = I(K::Movea, OpSize::W, Idx(0, 4), A(2), 4);
  auto order = schedule::schedule_block(run, 0);
  EXPECT_LT(position(order, 1), position(order, 2));
}

TEST(Schedule, EqualSumKeepsTheInput) {
  std::vector<DecodedInstr> run = {
      I(K::Moveq, {}, Imm(0), D(7)),
      I(K::Exg, {}, D(5), D(6)),
      I(K::Move, OpSize::W, Idx(0, 4), D(2), 4),
  };
  // EXG already stands before the indexed MOVE, so the input has its pairing. An order that only
  // ties must not replace it, which keeps the result stable.
  EXPECT_EQ(schedule::schedule_block(run, 0), identity(3));
}

TEST(Schedule, FlagsKeepTheirProducer) {
  // EXG and MOVEA leave the flags alone, so they may move around TST, but the branch must still
  // see the flags that TST set.
  std::vector<DecodedInstr> run = {
      I(K::Tst, OpSize::W, D(0)),
      I(K::Exg, {}, D(5), D(6)),
      I(K::Movea, OpSize::W, Idx(0, 4), A(2), 4),
      I(K::Bcc, {}, ea::BranchTarget{0}),
  };
  auto order = schedule::schedule_block(run, 0);
  EXPECT_LT(position(order, 0), position(order, 3));
  EXPECT_EQ(order.back(), 3u);
  // A flag reader with no earlier producer stays before every later one.
  std::vector<DecodedInstr> run2 = {
      I(K::Bcc, {}, ea::BranchTarget{0}),
      I(K::Exg, {}, D(5), D(6)),
      I(K::Move, OpSize::W, Idx(0, 4), D(2), 4),
  };
  auto order2 = schedule::schedule_block(run2, 0);
  // The MOVE writes the flags, so lifting it above the branch would change the condition the
  // branch tests.
  EXPECT_EQ(order2.front(), 0u);
}

// One-operand kinds carry their operand in slot 0; the scheduler counts it
// where the register rules read it, so a reader of that register never
// moves above it.
TEST(Schedule, SingleSlotOperandsAreCounted) {
  // Pairing tempts the scheduler to lift the MOVEA next to EXG, but it would then index with d1
  // from before the CLR. The write of d1 has to be found in slot 0 for this to be prevented.
  std::vector<DecodedInstr> run = {
      I(K::Exg, {}, D(5), D(6)), I(K::Clr, OpSize::W, D(1)),
      I(K::Movea, OpSize::W, Idx(0, 1), A(2), 4),  // reads D1, sets no flags
  };
  auto order = schedule::schedule_block(run, 0);
  EXPECT_LT(position(order, 1), position(order, 2));
  // Without the reader of D1 the indexed MOVEA moves up to pair with EXG.
  run[2] = I(K::Movea, OpSize::W, Idx(0, 3), A(2), 4);
  EXPECT_EQ(schedule::schedule_block(run, 0), (std::vector<std::size_t>{0, 2, 1}));

  struct Case {
    DecodedInstr instr;
    // Holds registers that must be among those written; others, such as the flags or a7, may be
    // reported as well.
    RegSet written;
    bool writes_memory;
  };
  const Case cases[] = {
      {I(K::Clr, OpSize::L, D(3)), d(3), false},
      {I(K::Not, OpSize::L, D(4)), d(4), false},
      {I(K::Neg, OpSize::L, D(5)), d(5), false},
      {I(K::Negx, OpSize::L, D(6)), d(6), false},
      {I(K::Ext, OpSize::L, D(7)), d(7), false},
      {I(K::Scc, {}, D(2)), d(2), false},
      {I(K::Unlk, {}, A(6)), a(6), false},
      {I(K::Swap, {}, D(1)), d(1), false},
      {I(K::Link, {}, A(5), Imm(0xFFFC), 4), a(5), true},
      {I(K::Clr, OpSize::W, Ind(0)), 0, true},
      {I(K::Scc, {}, Disp(1, 2), {}, 4), 0, true},
  };
  for (const auto& c : cases) {
    auto acc = schedule::instruction_access(c.instr);
    // Masking first makes this a subset test, whereas the memory flag below must match exactly. A
    // CLR to (a0) expects no particular register but does need the memory write.
    EXPECT_EQ(acc.written & c.written, c.written) << instr_kind_name(c.instr.kind);
    EXPECT_EQ(acc.writes_memory, c.writes_memory) << instr_kind_name(c.instr.kind);
  }
  EXPECT_TRUE(schedule::instruction_access(I(K::Swap, {}, D(1))).read & d(1));
}

// A PC-indexed operand reports its index, so its reader stays below a write of it.
TEST(Schedule, PcIndexRegisterIsADependency) {
  // The MOVEA uses d1 just as the index of a PC-relative address. If that read were not reported,
  // it would move above the MOVEQ that loads d1, to pair with EXG.
  std::vector<DecodedInstr> run = {
      I(K::Exg, {}, D(5), D(6)),
      I(K::Moveq, {}, Imm(0), D(1)),
      I(K::Movea, OpSize::W, PcIx(1), A(2), 4),
  };
  auto order = schedule::schedule_block(run, 0);
  EXPECT_LT(position(order, 1), position(order, 2));
  run[2] = I(K::Movea, OpSize::W, PcIx(3), A(2), 4);
  // With d3 as the index nothing ties the two together, so the pairing move is allowed again.
  EXPECT_EQ(schedule::schedule_block(run, 0), (std::vector<std::size_t>{0, 2, 1}));
}

TEST(SimpleBus, LoadAndSlice) {
  auto bus = vm::SimpleBus::new_default();
  EXPECT_EQ(bus.size(), 16u * 1024 * 1024);
  const std::uint8_t four[] = {1, 2, 3, 4};
  // 0xFFFFFC + 4 is exactly 0x1000000, the size of the bus, so a range ending on the last byte is
  // accepted.
  ASSERT_TRUE(bus.load(0xFFFFFC, four).ok());
  auto tail = bus.slice(0xFFFFFC, 4);
  ASSERT_TRUE(tail.ok());
  EXPECT_EQ((*tail)[3], 4);
  auto over = bus.load(0xFFFFFD, four);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), "SimpleBus::load: address 0xfffffd + 4 bytes overflows 0x1000000");
  EXPECT_EQ((*bus.slice(0xFFFFFC, 4))[0], 1);  // nothing written by the refused load
  // An empty range may start right at the end, because 0x1000000 + 0 does not go past the size.
  // One byte there would.
  EXPECT_TRUE(bus.load(0x1000000, {}).ok());
  auto empty = bus.slice(0x1000000, 0);
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // In 32 bits 0xFFFFFFFF + 2 wraps round to 1 and would look in range, so the check has to hold
  // for the unwrapped sum.
  EXPECT_FALSE(bus.slice(0xFFFFFFFF, 2).ok());
  auto small = vm::SimpleBus::new_with_size(8);
  auto zeros = small.slice(0, 8);
  ASSERT_TRUE(zeros.ok());
  EXPECT_TRUE(std::all_of(zeros->begin(), zeros->end(), [](std::uint8_t b) { return b == 0; }));
  // 6 + 4 = 10 exceeds this bus's 8 bytes, so the limit follows the size given at construction and
  // not the default.
  EXPECT_FALSE(small.load(6, four).ok());
}

}  // namespace
}  // namespace m680x0
