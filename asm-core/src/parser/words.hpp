// Word tests of the statement parser that the parser's own parts share.
#pragma once

#include <string>
#include <string_view>

namespace asm_core::parser {

struct Parser;

bool is_operandless_mnemonic(std::string_view upper_word);
bool is_rare_operandless_mnemonic(std::string_view upper_word, bool gas);
bool is_branch_word(std::string_view upper_word);
bool is_fpu_word(std::string_view upper_word);
bool is_mnemonic_or_alias(const Parser& p, std::string_view upper_word);
bool is_extended_mnemonic_or_alias(const Parser& p, std::string_view upper_word);
bool is_directive_or_alias(const Parser& p, std::string_view upper_word);
bool is_known_macro(const Parser& p, std::string_view word, std::string_view base);
std::string upper_word32(std::string_view word);

}  // namespace asm_core::parser
