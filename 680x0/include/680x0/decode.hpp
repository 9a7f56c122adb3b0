// Classification of opcode words: which instruction kind a 16-bit word starts
// on a given processor, from the word alone.
//
// Classification is deliberately coarse: it checks only the addressing modes
// that decide between two instructions or that the target cannot encode, and
// leaves the remaining operand checks to the decoder. Whether the target has
// the kind at all is asked separately (isa::mnemonic_available).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "680x0/instr_kind.hpp"
#include "680x0/isa.hpp"

namespace m680x0::decode {

// The only form in which classification sees the processor.
struct CpuFeatures {
  bool has_68010 = false;
  bool has_68020 = false;
  bool is_68030 = false;
  bool has_68040 = false;
  bool is_68060 = false;
  bool is_coldfire = false;
};

CpuFeatures cpu_features(Cpu cpu);

InstrKind classify_opcode(std::uint16_t op, const CpuFeatures& f);
InstrKind classify_opcode_for_cpu(std::uint16_t op, Cpu cpu);

// For a line-0 word: Cas or Illegal for the CAS encodings, nothing otherwise.
std::optional<InstrKind> classify_cas(std::uint16_t op);

// The kind of every opcode word 0x0000-0xFFFF for one processor.
std::vector<InstrKind> build_opcode_table(Cpu cpu);

}  // namespace m680x0::decode
