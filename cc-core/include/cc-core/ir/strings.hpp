// String literals: decoding literal tokens into target bytes, interning
// them in the module's literal table, and the file tag used in generated
// symbol names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::ir {

// Drops an encoding prefix directly followed by a quote (u8, L, u, U), then
// one leading and one trailing double quote.
std::string_view strip_string_literal_quotes(std::string_view text);

// The bytes of a narrow literal token (Atari ST character set, escapes
// decoded). The body may hold U+001E between pieces decoded separately.
std::vector<std::uint8_t> decode_string_literal(std::string_view text);

// The code units of a wide literal token, each `width` bytes (2 or 4),
// big-endian.
std::vector<std::uint8_t> decode_wide_string_literal(std::string_view text, unsigned width);

// Returns the symbol of the literal with these bytes and width, appending a
// new record ("__str_N" or "__str_TAG_N") when there is none yet.
std::string intern_string_literal(std::vector<StringLiteral>& strings,
                                  std::vector<std::uint8_t> bytes, std::uint32_t width,
                                  std::string_view unit_tag);

// The identifier form of a file name's last component, at most 16
// characters ("main.c" -> "MAIN_C").
std::string file_tag_from_path(std::string_view path);

}  // namespace cc_core::ir

namespace cc_core::lto {

// Appends to `out` at most n + 1 characters made from `text`: ASCII letters
// upper-cased, digits and other alphanumeric characters kept, everything
// else "_". True when the text was used up within the first n characters.
bool sanitize_unit_tag(std::string_view text, std::size_t n, std::string& out);

}  // namespace cc_core::lto
