// Reading the printer's text back into machine instructions.
//
// The parsers are narrow: they accept the subset of the syntax the printer
// writes and answer "no parse" for anything else, never an error. A line the
// back end generates is kept as a record only when the record prints back to
// the very same bytes; otherwise it stays a text line.
#pragma once

#include "backend/machine/mi_instr.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace cc_core::machine {

std::optional<MiInstr> parse_instruction(std::string_view text);
std::optional<MiInstr> parse_data_directive(std::string_view text);
std::optional<MiInstr> parse_label_line(std::string_view text);
MachineSymbol parse_block_label(std::string_view text);
std::optional<Operand> parse_operand(std::string_view text);
std::optional<std::uint16_t> parse_reglist(std::string_view text);
std::optional<m680x0::IndexReg> parse_index_reg(std::string_view text);
std::optional<Operand> parse_stack_operand(std::string_view text);
std::optional<std::int32_t> parse_int32(std::string_view text);
bool is_label_name(std::string_view text);
// The parts before and after the first comma outside parentheses, trimmed;
// the whole trimmed text alone; nothing for empty text.
std::vector<std::string_view> split_operands(std::string_view text);
// The parts around the first comma, untrimmed.
std::optional<std::pair<std::string_view, std::string_view>> split_at_comma(std::string_view text);

}  // namespace cc_core::machine

namespace cc_core::codegen {

// Appends one record for the line: the parsed instruction, label or data line
// when it prints back exactly as given, else an Illegal line with the text.
void parse_asm_line(std::vector<machine::MiInstr>& out, std::string_view line);

}  // namespace cc_core::codegen
