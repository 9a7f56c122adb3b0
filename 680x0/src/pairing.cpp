// The pairing test: a class per kind, a permission table of class pairs, and
// a check on the cycle counts modulo 4 (indexed operands add two cycles the
// table model does not show).
#include "680x0/pairing.hpp"

#include <array>

#include "680x0/timing.hpp"

namespace m680x0::pairing {

namespace {

using K = InstrKind;
constexpr int kClasses = 41;
// Class 40 has no permission set in its row or column, so a kind left in it pairs with nothing in
// either position.
constexpr std::uint8_t kNever = 40;

constexpr std::array<std::uint8_t, 66> make_classes() {
  std::array<std::uint8_t, 66> t{};
  // The fill must come before the sets: a kind that no set names would otherwise keep 0, the class
  // of Sub.
  for (auto& v : t) v = kNever;
  auto set = [&t](std::uint8_t c, std::initializer_list<K> kinds) {
    for (K k : kinds) t[kind_code(k)] = c;
  };
  set(0, {K::Sub, K::Subi, K::Subq});
  set(1, {K::Suba});
  set(2, {K::Subx});
  set(3, {K::Sbcd});
  set(4, {K::Add, K::Addi, K::Addq});
  set(5, {K::Adda});
  set(6, {K::Addx});
  set(7, {K::Abcd});
  set(8, {K::Neg});
  set(9, {K::Negx});
  set(10, {K::Clr});
  set(11, {K::Not});
  set(12, {K::Tst});
  set(13, {K::Btst});
  set(14, {K::Bchg});
  set(15, {K::Bclr});
  set(16, {K::Bset});
  set(17, {K::Cmp, K::Cmpi});
  set(18, {K::Cmpm});
  set(19, {K::Cmpa});
  set(20, {K::Move, K::Moveq});
  set(21, {K::Movea});
  set(22, {K::Swap});
  set(23, {K::Exg});
  set(24, {K::Ext});
  set(25, {K::Jsr});
  set(26, {K::Jmp});
  set(27, {K::Bra, K::Bsr, K::Bcc});
  set(28, {K::Lea});
  set(29, {K::Pea});
  set(30, {K::Dbcc});
  set(31, {K::Scc});
  set(32, {K::Divu});
  set(33, {K::Divs});
  set(34, {K::Mulu});
  set(35, {K::Muls});
  set(36, {K::Lsl, K::Lsr, K::Asl, K::Asr, K::Rol, K::Ror, K::Roxl, K::Roxr});
  set(37, {K::Or, K::Ori});
  set(38, {K::And, K::Andi});
  set(39, {K::Eor, K::Eori});
  return t;
}

using Permission = std::array<std::array<std::uint8_t, kClasses>, kClasses>;

// Rows are the first instruction's class and columns the second's, so a permission runs one way:
// allow(0, {20}) lets a Sub lead a Move, but class 20 has no row of its own, so a Move never leads
// a pair.
constexpr Permission make_permission() {
  Permission p{};
  auto allow = [&p](int first, std::initializer_list<int> seconds) {
    for (int s : seconds) p[first][s] = 1;
  };
  allow(0, {20});
  allow(1, {27});
  allow(3, {30});
  allow(4, {20});
  allow(5, {27});
  allow(7, {30});
  allow(13, {27});
  allow(17, {27});
  allow(19, {27});
  allow(23, {20, 21, 30});
  allow(34, {20, 21, 25, 32, 33});
  allow(35, {20, 21, 25, 32, 33});
  allow(36, {0, 2, 3, 4, 6, 7, 8, 10, 11, 20, 21, 26, 28, 30, 37, 38, 39});
  return p;
}

constexpr auto kClassOf = make_classes();
constexpr auto kPermission = make_permission();

bool indexed(const std::optional<Operand>& o) {
  auto t = operand_tag(o);
  return t == OperandTag::AddrIdx || t == OperandTag::PcIdx;
}

// Two cycles for each indexed operand; for a Cmp only its second operand counts.
std::uint32_t index_adjustment(const DecodedInstr& d) {
  // instruction_timing already adds 2 for a Cmp's indexed first operand, so adding it here would
  // count it twice.
  std::uint32_t x = indexed(d.operands[1]) ? 2 : 0;
  if (d.kind != K::Cmp && indexed(d.operands[0])) x += 2;
  return x;
}

}  // namespace

std::uint8_t pairing_class(InstrKind kind) {
  auto n = kind_code(kind);
  // Codes past the table become kNever, which keeps both indexes into kPermission in range.
  return n < kClassOf.size() ? kClassOf[n] : kNever;
}

std::uint32_t can_pair(const DecodedInstr& first, const DecodedInstr& second, std::uint8_t model) {
  if (model >= 2) return 0;
  if (!kPermission[pairing_class(first.kind)][pairing_class(second.kind)]) return 0;
  std::uint32_t t1 = timing::instruction_timing(first, model).total;
  // On model 0, Lsl.w #2,d0 takes 6 + 2*2 = 10 cycles, which leaves 2 modulo 4, so it can lead;
  // with #1 it takes 8 and cannot. If Add.l (a0),d1 follows, at 6 + 8 = 14, both counts leave 2
  // and the saving is 4.
  if ((t1 + index_adjustment(first)) % 4 != 2) return 0;
  std::uint32_t t2 = timing::instruction_timing(second, model).total;
  if (t2 % 4 == 2) return 4;
  return index_adjustment(second) != 0 ? 4 : 0;
}

}  // namespace m680x0::pairing
