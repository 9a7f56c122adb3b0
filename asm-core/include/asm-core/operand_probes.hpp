// Questions the compiler's back end asks the assembler's own lexer and
// parser about a piece of assembly text, instead of guessing: whether a
// text is a register list, whether a '/' or '\' separates registers of a
// list, and whether an offset lies in the first statement. Each probe lexes
// and parses afresh under the given profile and drops every diagnostic.
#pragma once

#include <cstdint>
#include <string_view>

#include "asm-core/dialect.hpp"

namespace asm_core::parser {

struct RegisterListProbe {
  bool is_list = false;
  // The start offset of the token the parser stands at after the operand
  // (the end of the text when the operand took all of it).
  std::uint32_t end = 0;
};

// One operand parsed from the whole text is a register, FP register or FP
// control register list.
RegisterListProbe text_is_register_list(std::string_view text, const DialectProfile& profile);
// The byte at `offset` ("/" or "\") separates registers of a list.
bool slash_in_register_list(std::string_view text, std::uint32_t offset,
                            const DialectProfile& profile);
// 1 when `offset` lies in the part of the text the parser consumes for
// the first statement, 0 when not (or no statement was found), 2 when the
// text does not parse or the offset is no character boundary.
std::uint8_t offset_in_first_statement(std::string_view text, std::uint32_t offset,
                                       const DialectProfile& profile);

}  // namespace asm_core::parser
