// Plain-text questions about inline-assembly lines, asked without
// assembling them: comments, label fields, register words, which registers
// a statement names (A6 above all, the small-data base), and whether a line
// is a branch, jump or call and what its parts are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/machine/mi_instr.hpp"

namespace cc_core::sda_globals {

// A name-EQUR-register alias; codes 0-7 are D0-D7, 8-15 A0-A7.
struct EqurAlias {
  std::string name;
  std::uint8_t code = 0;
  bool operator==(const EqurAlias&) const = default;
};
using AliasTable = std::vector<EqurAlias>;

// Two flags, in double and in single quotes; each quote character toggles
// its flag unless the other one is set.
struct QuoteState {
  bool dq = false;
  bool sq = false;
  bool outside() const { return !dq && !sq; }
  // True when `c` is a quote character or stands inside quotes.
  bool step(char c) {
    bool was_inside = !outside();
    if (c == '"' && !sq) dq = !dq;
    else if (c == '\'' && !dq) sq = !sq;
    return was_inside || !outside();
  }
};

// The text before its first ';' outside quotes.
std::string_view cut_at_semicolon(std::string_view text);

// The first character after left trim is '#', '*' or ';'.
bool is_comment_line(std::string_view line);
// The statement text without its comment: ';' outside quotes, or a '*' or
// text after the blank that ends the operand field.
std::string_view strip_asm_comment(std::string_view statement, const AliasTable& aliases);
std::string_view strip_asm_comment_plain(std::string_view statement);
// (label field, statement): colon labels at the start of the trimmed line.
std::pair<std::string_view, std::string_view> split_label_field(std::string_view line);

std::string_view strip_size_suffix(std::string_view word);
// Bank 0 data, 1 address, 2 none; and the register number.
struct RegisterWord {
  std::uint8_t bank = 2;
  std::uint8_t number = 0;
};
RegisterWord parse_register_word(std::string_view word);

// Bit n for register code n (D0-D7 bits 0-7, A0-A7 bits 8-15), ranges
// such as d0-d3 included.
std::uint16_t text_register_mask(std::string_view statement, const AliasTable& aliases);
// The alias that a "name equr An" (or "name: equr An") line defines for an
// address register.
std::optional<EqurAlias> parse_equr_alias(std::string_view line);
bool line_mentions_a6(std::string_view line, const AliasTable& aliases);
// True when a non-empty, non-comment line names A6, directly or through an
// alias defined by an earlier line.
bool lines_mention_a6(const std::vector<std::string_view>& lines);

// A branch, jump or call statement split into its parts.
struct TransferStatement {
  std::string_view label_field;
  std::string_view statement;
  std::string_view operand;
};
std::optional<TransferStatement> split_transfer_statement(std::string_view line, const AliasTable& aliases);
// Bra, Bcc, DBcc or Jmp (not Bsr or Jsr).
bool is_branch_or_jump(std::string_view line);
bool is_conditional_branch(std::string_view statement);
// RTS, RTE or RTD: the statement leaves the function, not just the block.
// RTR is not among them: a staged jump through a register is written as a
// push of the target and an RTR, and its range check decides where it lands.
bool is_return_statement(std::string_view line);

// JBRA, JBSR, JBEQ ... and JRA, JEQ ... become bra, bsr, beq ...; the rest
// of the line stays byte for byte.
std::string rewrite_branch_mnemonics(std::string_view line);
// A template line with its indentation settled (instructions with operands
// and operandless instructions trimmed, other lines keep their indentation)
// and its jump-branch mnemonic rewritten.
std::string normalize_template_line(std::string_view line);
// Word classes over a mnemonic field's base (size suffix cut, any case).
bool is_instruction_word(std::string_view word);
bool is_known_word(std::string_view word);
bool is_operandless_mnemonic(std::string_view word);
// An instruction word with an optional size suffix (b, w, l, s, d, x or p,
// any case) after a '.': whether the word is one, and its mnemonic.
std::pair<bool, std::string_view> split_mnemonic_field(std::string_view word);

// The line tests inline-assembly selection asks by these names.
inline bool first_flagged_asm_line(const std::vector<std::string_view>& lines) { return lines_mention_a6(lines); }
inline std::optional<TransferStatement> split_asm_statement(std::string_view line, const AliasTable& classified) {
  return split_transfer_statement(line, classified);
}

// Whether the function saves address register r on the stack and
// restores it by popping (or from a copy around an inline-asm block) in a
// shape the emitter can trust with its writes of r.
bool inline_asm_pops_register(const std::vector<machine::MiInstr>& list, std::uint8_t r);
// Whether, in a function that passes the test above, an inline-asm block
// may leave for outside code while r may not hold the value the function
// was entered with. A block's transfer through a register counts as
// leaving it.
bool scan_inline_asm_blocks(const std::vector<machine::MiInstr>& list, std::uint8_t r);

// Every line of each present text that holds the inline-assembly marker
// ("; >>>kz-inline-asm"), in order; other texts give none.
std::vector<std::string> inline_asm_marker_lines(const std::vector<std::optional<std::string>>& texts);

}  // namespace cc_core::sda_globals
