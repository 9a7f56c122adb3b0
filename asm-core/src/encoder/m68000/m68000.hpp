// The 68000 instruction families behind the statement encoder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "asm-core/encoder.hpp"
#include "encoder/ea/ea.hpp"

namespace asm_core::m68000 {

// Operand access: the i-th operand or none.
const AsmOperand* operand(const AsmInstruction& in, std::size_t i);
// Reports "instruction requires {n} operand(s)" (or the given text) when
// fewer than n operands were written.
bool need(const AsmInstruction& in, std::size_t n, EncodeEnv& env, std::string_view message = {});

std::uint8_t expect_data_reg_eval(const AsmOperand& op, EncodeEnv& env);
std::uint8_t expect_addr_reg_eval(const AsmOperand& op, EncodeEnv& env);
std::uint32_t expect_immediate_u32(const AsmOperand& op, EncodeEnv& env);
// A data byte in the low half of the word written next (MOVEQ's data,
// CALLM's argument count), read just before that word is written: a value
// the linker places gets an 8-bit relocation at the word's low byte.
std::uint8_t immediate_low_byte(const AsmOperand& op, EncodeEnv& env);
// A data word (or long) of its own that is not an effective address
// (STOP, RTD, LPSTOP, TRAPcc, PACK/UNPK), read just before it is written:
// a value the linker places gets an Abs16 (Abs32) relocation at the field;
// a constant is written as its low bits; any other operand is reported as
// by expect_immediate_u32 and written as 0.
std::uint32_t immediate_field(const AsmOperand& op, bool is_long, EncodeEnv& env);
// A count or number kept in the opcode word itself (ADDQ, SUBQ, shift
// counts, TRAP, BKPT) has no room for a relocation: in the final pass an
// immediate that is not a constant is an error, reported over [s, e).
void refuse_relocatable_quick(const AsmOperand& op, EncodeEnv& env, std::uint32_t s,
                              std::uint32_t e, std::string_view field, std::string_view range);
std::uint8_t check_bwl_size(std::uint8_t size, EncodeEnv& env, const AsmInstruction& in);
void emit_immediate_or_zero(const AsmOperand& op, std::uint8_t size, EncodeEnv& env);
bool is_bare(const AsmOperand& op, std::string_view upper_name);
bool is_addr(const AsmOperand& op);  // An or SP
std::uint8_t addr_num(const AsmOperand& op);
void illegal_at(EncodeEnv& env, const AsmOperand& op, std::string_view message);
std::string_view cpu_name(std::uint8_t cpu);

struct DialectEncodeFlags {
  bool gas_syntax = false;
  bool move_ccr_as_sr = false;
  bool clr_an_quiet = false;
  bool movem_single_as_move = true;
};
DialectEncodeFlags dialect_encode_flags(std::uint8_t dialect);

// The statement encoders for a mnemonic already upper-cased (`upper` is
// in.text() upper-cased), so that a chain of encoders upper-cases it once.
bool encode_statement_upper(const AsmInstruction& in, std::string_view upper, EncodeEnv& env);

// Families.
void encode_move(const AsmInstruction& in, EncodeEnv& env);
void encode_movem(const AsmInstruction& in, bool single_as_move, EncodeEnv& env);
void encode_movep(const AsmInstruction& in, EncodeEnv& env);
void encode_add_sub(const AsmInstruction& in, std::uint16_t base, bool gas, EncodeEnv& env);
void encode_unary(const AsmInstruction& in, std::uint16_t base, std::uint16_t dest_mask,
                  EncodeEnv& env);
void encode_addq_subq(const AsmInstruction& in, bool sub, EncodeEnv& env);
void encode_addx_subx(const AsmInstruction& in, bool sub, EncodeEnv& env);
void encode_abcd_sbcd(const AsmInstruction& in, std::uint16_t base, EncodeEnv& env);
void encode_or_and(const AsmInstruction& in, std::uint16_t base, bool gas, EncodeEnv& env);
void encode_eor(const AsmInstruction& in, EncodeEnv& env);
void encode_cmp(const AsmInstruction& in, bool pc_destinations, EncodeEnv& env);
void encode_cmpa(const AsmInstruction& in, EncodeEnv& env);
void encode_cmpm(const AsmInstruction& in, EncodeEnv& env);
void encode_word_ea_to_dreg(const AsmInstruction& in, std::uint16_t base, EncodeEnv& env);
void encode_shift(const AsmInstruction& in, std::uint8_t type, bool left, EncodeEnv& env);
void encode_bit_op(const AsmInstruction& in, std::uint8_t op, EncodeEnv& env);
bool check_movea_byte(const AsmInstruction& in, std::uint8_t size, const AsmOperand& dest,
                      EncodeEnv& env, std::string_view name = "MOVEA");

// Branches.
std::optional<std::uint8_t> branch_condition(std::string_view upper);
void encode_branch(const AsmInstruction& in, std::string_view upper, EncodeEnv& env,
                   bool relaxing = false);
// The common case of encode_branch for condition `cc`: an unsized,
// non-relaxing Bcc or BRA to a name, written as encode_branch writes it.
// False, with nothing written or reported, for any other branch.
bool encode_plain_branch(std::uint8_t cc, const AsmOperand& target, std::uint32_t span_start,
                         std::uint32_t span_end, EncodeEnv& env);
void encode_dbcc(const AsmInstruction& in, std::string_view upper, EncodeEnv& env);
void encode_scc(const AsmInstruction& in, std::string_view upper, EncodeEnv& env);
bool is_scc_mnemonic(std::string_view upper);
bool is_dbcc_mnemonic(std::string_view upper);
std::uint8_t dbcc_condition(std::string_view upper);
std::uint8_t scc_condition(std::string_view upper);
bool near_in_section(const AsmOperand& op, EncodeEnv& env);
bool encode_jsr_external_pcrel(const AsmOperand& op, EncodeEnv& env);
std::optional<const AsmExpr*> trailing_comment_target(EncodeEnv& env, const AsmExpr& e);
// How a branch target evaluates in this pass: an address of the current
// section, a symbol the linker resolves (with the relocation's name and
// addend), not known yet, or an error with its message.
struct BranchTarget {
  enum Kind : std::uint8_t { Address, Symbol, Unknown, Error } kind = Unknown;
  std::uint32_t value = 0;
  bool absolute = false;  // Address: a plain number, not an offset in the section
  std::string name;
  std::int32_t addend = 0;
  bool undeclared = false;
  std::string_view message;
};
BranchTarget resolve_branch_target(EncodeEnv& env, const AsmExpr& e);

// PC-relative rewrites.
bool encode_pcrel_lea(const AsmOperand& src, std::uint8_t size, std::uint8_t an, EncodeEnv& env,
                      std::uint32_t span_start, std::uint32_t span_end);
void stage_jump_candidate(const AsmOperand& target, EncodeEnv& env, std::uint32_t start_offset,
                          bool jsr, std::uint8_t size, bool cpu020);

}  // namespace asm_core::m68000

namespace asm_core::m68020 {
bool encode_m68020_upper(const AsmInstruction& in, std::string_view upper, EncodeEnv& env);
}  // namespace asm_core::m68020
