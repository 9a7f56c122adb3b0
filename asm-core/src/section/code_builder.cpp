// The instruction word builder: fixed 68000 instructions as big-endian
// words, each remembered as the last instruction begun.
#include "asm-core/code_builder.hpp"

namespace asm_core::section {
namespace {

void begin(CodeBuilder& b) {
  b.last_instruction = static_cast<std::uint32_t>(b.bytes.size());
}

void word(CodeBuilder& b, std::uint32_t w) {
  b.bytes.push_back(static_cast<std::uint8_t>(w >> 8));
  b.bytes.push_back(static_cast<std::uint8_t>(w));
}

void instruction(CodeBuilder& b, std::uint32_t w) {
  begin(b);
  word(b, w);
}

void register_pair(CodeBuilder& b, std::uint32_t base, std::uint8_t dm, std::uint8_t dn) {
  instruction(b, base + (dn % 8u) * 512u + dm % 8u);
}

void absolute_long(CodeBuilder& b, std::uint32_t opcode, std::uint32_t address) {
  instruction(b, opcode);
  word(b, address >> 16);
  word(b, address);
}

}  // namespace

void code_add_l(CodeBuilder& b, std::uint8_t dm, std::uint8_t dn) {
  register_pair(b, 0xD080, dm, dn);
}
void code_sub_l(CodeBuilder& b, std::uint8_t dm, std::uint8_t dn) {
  register_pair(b, 0x9080, dm, dn);
}
void code_move_l(CodeBuilder& b, std::uint8_t dm, std::uint8_t dn) {
  register_pair(b, 0x2000, dm, dn);
}
void code_move_w(CodeBuilder& b, std::uint8_t dm, std::uint8_t dn) {
  register_pair(b, 0x3000, dm, dn);
}

void code_moveq(CodeBuilder& b, std::int32_t immediate, std::uint8_t dn) {
  instruction(b, 0x7000 + (dn % 8u) * 512u + (static_cast<std::uint32_t>(immediate) & 0xFF));
}

void code_trap(CodeBuilder& b, std::uint8_t vector) {
  instruction(b, 0x4E40 + vector % 16u);
}
void code_nop(CodeBuilder& b) {
  instruction(b, 0x4E71);
}
void code_nops(CodeBuilder& b, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) code_nop(b);
}
void code_rts(CodeBuilder& b) {
  instruction(b, 0x4E75);
}
void code_rte(CodeBuilder& b) {
  instruction(b, 0x4E73);
}
void code_rtr(CodeBuilder& b) {
  instruction(b, 0x4E77);
}
void code_reset(CodeBuilder& b) {
  instruction(b, 0x4E70);
}
void code_illegal(CodeBuilder& b) {
  instruction(b, 0x4AFC);
}
void code_jmp_abs(CodeBuilder& b, std::uint32_t address) {
  absolute_long(b, 0x4EF9, address);
}
void code_jsr_abs(CodeBuilder& b, std::uint32_t address) {
  absolute_long(b, 0x4EB9, address);
}
void code_lea_abs(CodeBuilder& b, std::uint32_t address, std::uint8_t an) {
  absolute_long(b, 0x41F9 + (an % 8u) * 512u, address);
}

void code_word(CodeBuilder& b, std::uint16_t value) {
  word(b, value);
}
void code_long(CodeBuilder& b, std::uint32_t value) {
  word(b, value >> 16);
  word(b, value);
}

}  // namespace asm_core::section
