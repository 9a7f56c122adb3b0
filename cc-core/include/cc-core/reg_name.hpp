// Register names as C sources write them in `__asm("d3")` after a
// declarator, in `__reg("a0")` hints and in register-parameter functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cc_core::codegen {

enum class RegBank : std::uint8_t { None, Data, Address };

struct RegName {
  RegBank bank = RegBank::None;
  std::uint8_t number = 0;
  bool operator==(const RegName&) const = default;
};

// "d0".."d7", "a0".."a7" in either letter case, and "sp" (a7), after white
// space is trimmed and leading '%' characters are skipped; anything else is
// bank None.
RegName parse_reg_name(std::string_view text);

// "fp0".."fp7" (either letter in either case) after the same trimming; anything
// else is no register.
std::optional<std::uint8_t> parse_fp_reg_name(std::string_view text);

}  // namespace cc_core::codegen
