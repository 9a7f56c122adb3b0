// The sixteen 680x0 conditions, numbered as the 4-bit condition field of
// Bcc, DBcc, Scc and TRAPcc stores them.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string_view>

namespace m680x0 {

enum class CondCode : std::uint8_t { T, F, Hi, Ls, Cc, Cs, Ne, Eq, Vc, Vs, Pl, Mi, Ge, Lt, Gt, Le };

// The debug text of a condition: "T", "F", "Hi", ... "Le".
constexpr std::string_view cond_code_name(CondCode c) {
  constexpr std::string_view names[16] = {"T",  "F",  "Hi", "Ls", "Cc", "Cs", "Ne", "Eq",
                                          "Vc", "Vs", "Pl", "Mi", "Ge", "Lt", "Gt", "Le"};
  return names[static_cast<std::uint8_t>(c) & 15];
}

}  // namespace m680x0

template <>
struct fmt::formatter<m680x0::CondCode> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(m680x0::CondCode c, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(m680x0::cond_code_name(c), ctx);
  }
};
