// How many bytes one final machine instruction takes on the 68000.
//
// The answer comes from an encoder: the instruction's kind, size and
// operands are turned into MC68000 machine code and the caller reads the
// length. The bytes are never emitted (the assembler writes the real ones);
// they exist so the length is the one a real encoding has. Later
// processors' instructions, the PC-with-index form and symbolic operands
// have no size here: the caller then keeps the instruction it has.
#pragma once

#include <680x0/instr_kind.hpp>
#include <680x0/op_size.hpp>
#include <680x0/operand.hpp>

#include "backend/machine/mi_instr.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace cc_core::mi_size {

// Why an instruction has no encoding.
enum class EncodeFailure : std::uint8_t {
  NotEncodable = 0,  // an operand is missing or of a form the kind does not take
  Unsupported = 1,   // a kind beyond the 68000 set, or a PC-with-index operand
};

using Encoding = base::Result<std::vector<std::uint8_t>, EncodeFailure>;

// The operation word and its extension words, high byte first. `size` is
// OpSize::B, W, L or None; `address` is where the first word would sit, the
// base of PC-relative displacements.
Encoding encode_instruction(m680x0::InstrKind kind, m680x0::OpSize size,
                            const std::optional<m680x0::Operand>& src,
                            const std::optional<m680x0::Operand>& dst, std::int32_t address);

// The size code of a list entry's optional size.
m680x0::OpSize op_size_of(const std::optional<machine::MiSize>& size);

// The encoded length of a list entry at address 0 (kind, size and the two
// operands), or none when it has no encoding.
std::optional<std::uint32_t> encoded_length(const machine::MiInstr& mi);

}  // namespace cc_core::mi_size
