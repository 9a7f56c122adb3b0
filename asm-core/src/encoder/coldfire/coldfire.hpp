// The ColdFire-only encoders: the instructions of the ColdFire ISA that
// the 680x0 lack, and the MAC/EMAC unit's multiply-accumulate group.
#pragma once

#include <cstdint>
#include <optional>

#include "asm-core/encoder.hpp"
#include "encoder/ea/ea.hpp"

namespace asm_core::coldfire {

struct MacRegister {
  enum Kind : std::uint8_t { Accumulator, Status, Mask, Ext01, Ext23 } kind = Accumulator;
  std::uint8_t index = 0;  // accumulators 0..3
};

// A MAC register named by a bare name or a plain-symbol address operand.
std::optional<MacRegister> mac_register(const AsmOperand& op);

void encode_mac(const AsmInstruction& in, bool subtract, EncodeEnv& env);
// False when neither operand names a MAC register (nothing reported).
bool encode_move_mac_register(const AsmInstruction& in, EncodeEnv& env);
void encode_movclr(const AsmInstruction& in, EncodeEnv& env);

}  // namespace asm_core::coldfire
