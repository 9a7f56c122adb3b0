// Cycle counts of final machine instructions.
//
// The 680x0 timing model times decoded instructions; this adapter turns a
// list entry into that form (operands in the slots the decoder fills), maps
// the compiler's CPU index to a timing model and answers the lines that are
// not instructions itself.
#pragma once

#include <680x0/disasm.hpp>
#include <680x0/timing.hpp>

#include "backend/machine/mi_instr.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace cc_core::mi {

using machine::MiInstr;

// The timing model of a CPU index (0 68000, 1 68020, 2 68030, 3 68040,
// 4 68060); the 68020 is timed with the 68030's tables. An index above 4
// counts as the 68000.
std::uint8_t timing_model_of(std::uint8_t cpu);

// The decoded form of an entry: the source in slot 0 and the destination in
// slot 1; a kind whose one operand the decoder stores in slot 0 gets it
// there from whichever slot of the entry holds it.
m680x0::DecodedInstr to_timing_instruction(const MiInstr& mi);
m680x0::DecodedInstr parts_to_timing_instruction(m680x0::InstrKind kind,
                                                 std::optional<machine::MiSize> size,
                                                 const std::optional<m680x0::Operand>& src,
                                                 const std::optional<m680x0::Operand>& dst);

// Label and data lines count 0, a Nop line 4 and an Illegal line 0; the
// rest goes to the timing model of the CPU.
m680x0::timing::InstrTiming instruction_timing(const MiInstr& mi, std::uint8_t cpu);
std::uint32_t instruction_cycles(const MiInstr& mi, std::uint8_t cpu);
// The sum over a run, wrapping at 32 bits.
std::uint32_t sequence_cycles(std::span<const MiInstr> run, std::uint8_t cpu);
std::uint32_t parts_cycles(m680x0::InstrKind kind, std::optional<machine::MiSize> size,
                           const std::optional<m680x0::Operand>& src,
                           const std::optional<m680x0::Operand>& dst, std::uint8_t cpu);

}  // namespace cc_core::mi
