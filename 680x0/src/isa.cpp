// The availability table: one CpuSet per instruction kind, and the test of
// one target processor against it.
#include "680x0/isa.hpp"

#include <array>

namespace m680x0::isa {

namespace {

using K = InstrKind;

// Bit b of an entry stands for the model at position b in the name list of cpu_set_text: bit 0 is
// the 68000, bit 5 the 68060, bits 6 to 9 the ColdFire models. So 0x03F means the six 680x0
// models, and 0x3BF means all but CF_A.
constexpr std::array<std::uint16_t, kInstrKindCount> make_table() {
  std::array<std::uint16_t, kInstrKindCount> t{};
  // Everything not listed below exists on every 680x0 and ColdFire model.
  for (auto& v : t) v = 0x3FF;
  // Overwrites the entry instead of adding bits, so a kind named in two calls keeps the mask of
  // the later one.
  auto set = [&t](std::uint16_t bits, std::initializer_list<K> kinds) {
    for (K k : kinds) t[kind_code(k)] = bits;
  };
  set(0x03F, {K::Exg, K::Cmpm, K::Rol, K::Ror, K::Roxl, K::Roxr, K::Dbcc, K::Rtr, K::Abcd, K::Sbcd,
              K::Nbcd, K::Chk, K::Trapv, K::Reset});
  set(0x01F, {K::Movep});
  set(0x3BF, {K::Tas});
  set(0x3FE, {K::MoveCcrFrom, K::Movec});
  set(0x03E, {K::Moves, K::Bkpt, K::Rtd});
  set(0x03C, {K::Bfextu, K::Bfexts, K::Bfchg, K::Bfclr, K::Bfins, K::Bfset, K::Bftst, K::Bfffo,
              K::Chk2Cmp2, K::Trapcc, K::Cas, K::Cas2, K::Pack, K::Unpk});
  set(0x3FC, {K::MulDivL});
  set(0x004, {K::Callm, K::Rtm});
  set(0x008, {K::Pmove});
  set(0x038, {K::PtestPflush});
  set(0x030, {K::MmuBuiltin, K::CacheOp, K::Move16});
  set(0x020, {K::MmuLpa});
  set(0x300, {K::Mvs, K::Mvz, K::Mov3q, K::Byterev, K::Ff1, K::Sats});
  set(0x200, {K::Bitrev, K::Intouch, K::Stldsr});
  set(0x3C0, {K::Tpf, K::Wdebug, K::Wddata, K::Halt, K::Pulse, K::Mac, K::Msac, K::Maac, K::MoveAcc,
              K::MoveMacsr, K::MoveMask, K::Movclr});
  return t;
}

// Built during compilation, so a lookup needs no start-up initialisation.
constexpr auto kTable = make_table();

}  // namespace

// A number outside the table gives a set with no bits.
CpuSet mnemonic_cpu_set(InstrKind kind) {
  auto n = kind_code(kind);
  return CpuSet{n < kInstrKindCount ? kTable[n] : std::uint16_t{0}};
}

bool mnemonic_available(InstrKind kind, Cpu cpu) {
  auto c = static_cast<std::uint8_t>(cpu);
  // Values 0 to 5 shift to their own bit, so 2 becomes 0x004; higher values are all tested as
  // kCfC.
  std::uint16_t bit = c < 6 ? static_cast<std::uint16_t>(1u << c) : CpuSet::kCfC;
  return mnemonic_cpu_set(kind).has(bit);
}

// Joins the names of the set bits from low to high: 0x024 gives "CpuSet{68020|68060}", and no bits
// give "CpuSet{}".
std::string cpu_set_text(CpuSet set) {
  static constexpr const char* kNames[10] = {"68000", "68010", "68020", "68030", "68040",
                                             "68060", "CF_A",  "CF_A+", "CF_B",  "CF_C"};
  std::string out = "CpuSet{";
  bool first = true;
  for (int b = 0; b < 10; ++b) {
    if (!(set.bits & (1u << b))) continue;
    if (!first) out += '|';
    out += kNames[b];
    first = false;
  }
  return out + "}";
}

}  // namespace m680x0::isa
