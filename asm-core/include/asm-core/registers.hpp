// Register-name tests for Identifier tokens: the 680x0 control registers,
// address registers written by number, and the FP, PC and SP aliases.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace asm_core::registers {

bool lookup_control_register(std::string_view name);
// (is an address register, its number 0..7): An, and R8..R15 for A0..A7.
std::pair<bool, std::uint8_t> match_numbered_register(std::string_view name);
bool is_fp_name(std::string_view name);
bool is_pc_name(std::string_view name);
bool is_sp_name(std::string_view name);

}  // namespace asm_core::registers
