// Small text helpers of the build system.
#pragma once

#include <string>
#include <string_view>

namespace zmk {

// The length of the Unicode White_Space character at the start (or end) of
// a UTF-8 text, 0 when it begins (ends) with none.
std::size_t leading_space_length(std::string_view t);
std::size_t trailing_space_length(std::string_view t);

// The text without White_Space at both ends, or at its front only.
std::string_view trim(std::string_view t);
std::string_view trim_start(std::string_view t);

// ASCII lower-casing; other bytes unchanged.
std::string ascii_lower(std::string_view t);
std::string ascii_upper(std::string_view t);
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace zmk
