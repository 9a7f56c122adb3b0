// String values as the items of a data directive: one expression per data
// unit of the directive's size.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "asm-core/expr.hpp"
#include "asm-core/strlit.hpp"

namespace asm_core::parser {

// Bytes packed into units of the size code (0 byte, 1 word, 2 long, first
// byte most significant; a short last unit is left-aligned); other codes
// give nothing. Each item carries the span.
void bytes_as_data_items(std::uint8_t unit, std::string_view bytes, std::uint32_t start,
                         std::uint32_t end, std::vector<AsmExpr>& out);
// A raw value becomes its bytes; a list value one item per element:
// numbers ($hex, %binary, decimal) as numbers, names as symbols (a leading
// '.' makes a local symbol), anything else as its bytes. Symbol items view
// the element texts, which must outlive the items.
void string_value_as_data_items(std::uint8_t unit, const StringValue& value, std::uint32_t start,
                                std::uint32_t end, std::vector<AsmExpr>& out);

}  // namespace asm_core::parser
