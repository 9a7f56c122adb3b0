// Processor models and which instruction kinds each one has.
//
// A CpuSet is a bit set of models (the six 680x0 models, then four ColdFire
// ISA families). Every kind has one set; a target processor tests its own
// bit, and a ColdFire target tests the ISA_C bit, the family that has the
// most.
#pragma once

#include <cstdint>
#include <string>

#include "680x0/instr_kind.hpp"

namespace m680x0 {

enum class Cpu : std::uint8_t { M68000, M68010, M68020, M68030, M68040, M68060, ColdFire };

namespace isa {

struct CpuSet {
  std::uint16_t bits = 0;
  static constexpr std::uint16_t k68000 = 0x001, k68010 = 0x002, k68020 = 0x004, k68030 = 0x008,
                                 k68040 = 0x010, k68060 = 0x020, kCfA = 0x040, kCfAPlus = 0x080,
                                 kCfB = 0x100, kCfC = 0x200;
  constexpr bool has(std::uint16_t b) const { return (bits & b) != 0; }
  friend bool operator==(const CpuSet&, const CpuSet&) = default;
};

// The set of models that have the kind.
CpuSet mnemonic_cpu_set(InstrKind kind);

// Whether the kind may be used on the target processor.
bool mnemonic_available(InstrKind kind, Cpu cpu);

// "CpuSet{68000|68010}"-style text; bits 10-15 are not shown.
std::string cpu_set_text(CpuSet set);

}  // namespace isa
}  // namespace m680x0
