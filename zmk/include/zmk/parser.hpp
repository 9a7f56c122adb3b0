// The build-file parser: text to statements, or the first error (with a
// position, without a file).
#pragma once

#include <string_view>

#include "zmk/ast.hpp"

namespace zmk::parser {

// Blocks, lists, maps, call arguments and conditions nest at most this deep;
// the next level fails with "build file nesting is too deep".
inline constexpr std::size_t kMaxNesting = 1000;

BuildResult<StmtList> parse_build_file(std::string_view text);

}  // namespace zmk::parser
