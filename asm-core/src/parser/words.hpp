// Word tests of the statement parser on upper-cased words.
#pragma once

#include <string_view>

namespace asm_core::parser {

bool is_mnemonic_name(std::string_view upper_word);
bool is_operandless_mnemonic(std::string_view upper_word);

}  // namespace asm_core::parser
