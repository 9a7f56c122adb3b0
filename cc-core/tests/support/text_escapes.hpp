// Test tables write a line feed as "\n" and a tab as "\t"; these turn the
// escapes into the characters and back.
#pragma once

#include <string>
#include <string_view>

namespace cc_core::test_tables {

std::string unescape(std::string_view s);
std::string escape(std::string_view s);

}  // namespace cc_core::test_tables
