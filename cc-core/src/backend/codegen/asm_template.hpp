// Register names in inline-assembly constraints and clobbers, and the
// rewrite of a GNU-style template into the built-in assembler's syntax with
// the operand texts put in (numbered references, "%" prefixes, C hex
// numbers, (disp,An) pairs, "|" comment lines).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/reg_name.hpp"

namespace cc_core::codegen {

// A register name, optionally in braces ("{a1}", "{%d2}"), else the whole
// text; leading '%' skipped as in `parse_reg_name`.
RegName parse_reg_constraint(std::string_view text);
// As `parse_reg_constraint` for the braces; a braced name of only '%' is none.
std::optional<std::uint8_t> parse_fp_reg_constraint(std::string_view text);
// "%12" -> 12, "%%3" -> 3; only decimal digits after the '%' characters.
std::optional<std::uint64_t> parse_operand_index(std::string_view text);

// Rewrites the template: "%N" becomes operand text N (a "#" before an
// operand text that starts with "#" is not doubled), "%%" and a lone "%"
// before another character vanish, 0x1F becomes $1F, (d,An) becomes d(An)
// within one line, and a line whose first non-blank is "|" starts with ";".
// Quoted text ('...' and "...") is left as written by the hex and pair
// rewrites. Never fails.
std::string substitute_asm_operands(std::string_view templ, const std::vector<std::string>& operands);

}  // namespace cc_core::codegen
