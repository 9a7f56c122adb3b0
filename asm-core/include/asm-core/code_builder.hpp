// A builder of fixed 68000 instructions appended straight to a byte list,
// without the statement parser or the encoders: register moves and
// arithmetic, the operand-less control instructions, TRAP, MOVEQ and
// absolute-long jumps, calls and address loads. Register numbers are taken
// modulo 8, the TRAP vector modulo 16, the MOVEQ immediate as its low byte.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace asm_core {

struct CodeBuilder {
  // Where the most recent instruction begins in `bytes`; absent until the
  // first one.
  std::optional<std::uint32_t> last_instruction;
  std::vector<std::uint8_t> bytes;  // big-endian words
};

namespace section {

void code_add_l(CodeBuilder& b, std::uint8_t dm, std::uint8_t dn);   // ADD.L Dm,Dn
void code_sub_l(CodeBuilder& b, std::uint8_t dm, std::uint8_t dn);   // SUB.L Dm,Dn
void code_move_l(CodeBuilder& b, std::uint8_t dm, std::uint8_t dn);  // MOVE.L Dm,Dn
void code_move_w(CodeBuilder& b, std::uint8_t dm, std::uint8_t dn);  // MOVE.W Dm,Dn
void code_moveq(CodeBuilder& b, std::int32_t immediate, std::uint8_t dn);
void code_trap(CodeBuilder& b, std::uint8_t vector);
void code_nop(CodeBuilder& b);
// `count` NOPs, each an instruction of its own.
void code_nops(CodeBuilder& b, std::uint32_t count);
void code_rts(CodeBuilder& b);
void code_rte(CodeBuilder& b);
void code_rtr(CodeBuilder& b);
void code_reset(CodeBuilder& b);
void code_illegal(CodeBuilder& b);
void code_jmp_abs(CodeBuilder& b, std::uint32_t address);
void code_jsr_abs(CodeBuilder& b, std::uint32_t address);
void code_lea_abs(CodeBuilder& b, std::uint32_t address, std::uint8_t an);
// Data words that mark no instruction.
void code_word(CodeBuilder& b, std::uint16_t value);
void code_long(CodeBuilder& b, std::uint32_t value);

}  // namespace section
}  // namespace asm_core
