// The disassembler: the bytes of one 680x0 or ColdFire instruction in, a
// DecodedInstr out.
//
// It never fails. A word that starts no instruction of the target, or bytes
// that end before the instruction does, still produce a record, marked by its
// status. PC-relative operands and branch targets are stored as absolute
// addresses computed from the address the caller passes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "680x0/instr_kind.hpp"
#include "680x0/isa.hpp"
#include "680x0/op_size.hpp"
#include "680x0/operand.hpp"

namespace m680x0 {

inline constexpr int kMaxInstrBytes = 22;  // the longest 680x0 instruction

// Status values of a DecodedInstr.
inline constexpr std::uint8_t kDecoded = 0;
inline constexpr std::uint8_t kNotDecoded = 1;  // a "dc.w" data word, or the bytes ended early
inline constexpr std::uint8_t kFpuWord = 2;     // an F-line word reported as "fpu"

struct DecodedInstr {
  // Slot 0 is the source (the first operand in assembler order), slot 1 the
  // destination; slots 2 and 3 only serve the 68030 PFLUSH and PTEST forms.
  std::array<std::optional<Operand>, 4> operands{};
  std::string_view mnemonic = "dc.w";  // upper case; "dc.w" or "fpu" otherwise
  std::uint32_t address = 0;
  std::array<std::uint8_t, kMaxInstrBytes> bytes{};
  std::uint8_t length = 0;
  InstrKind kind = InstrKind::Illegal;
  std::optional<OpSize> size;  // B, W or L
  std::uint8_t status = kNotDecoded;
};

// A cursor over the supplied bytes. Reading past their end yields zero but
// still advances, so the position ends at the full encoded length.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> bytes, std::uint32_t address)
      : bytes_(bytes), address_(address) {}
  std::uint16_t word();
  std::uint32_t long_word();
  std::size_t pos() const { return pos_; }
  std::uint32_t address() const { return address_; }
  bool overran() const { return pos_ > bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint32_t address_;
  std::size_t pos_ = 2;  // after the opcode word
};

namespace disasm {

DecodedInstr decode_instruction(std::span<const std::uint8_t> bytes, std::uint32_t address, Cpu cpu,
                                bool fpu_words = false);
DecodedInstr disassemble(std::span<const std::uint8_t> bytes, std::uint32_t address, Cpu cpu,
                         bool fpu_words = false);

// One effective address from its mode and register fields; size_bytes is the
// operand size for immediates (1, 2 or 4).
Operand decode_ea(Reader& r, unsigned mode, unsigned reg, unsigned size_bytes, Cpu cpu);

// A compact summary of what one opcode word decodes to on its own.
struct OpcodeSummary {
  bool src_is_reg = false;
  std::uint8_t src_reg = 0;
  bool dst_is_reg = false;
  std::uint8_t dst_reg = 0;
  bool conditional = false;
  std::uint8_t condition = 0;
  bool quick_imm = false;
  std::uint8_t quick_value = 0;
  bool has_size = false;
  std::uint8_t size_code = 0;
  std::uint16_t opcode = 0;
  std::uint8_t status = 0;
  std::uint8_t src_kind = 255;
  std::uint8_t dst_kind = 255;
  InstrKind kind = InstrKind::Illegal;
};
static_assert(sizeof(OpcodeSummary) == 16);

OpcodeSummary summarise_opcode(std::uint16_t op, Cpu cpu, bool fpu_words);
OpcodeSummary summarise_opcode(std::uint16_t op);

}  // namespace disasm
}  // namespace m680x0
