// The assembler symbol under which the cost model files a function.
#pragma once

#include <string>
#include <string_view>

#include "cc-core/ir/ir.hpp"

namespace cc_core::inline_policy {

// Link-time names of statics ("__tu_...") are kept; a register-convention
// fastcall function is "@name" (or its own name when it begins with "_");
// every other function is "_name".
std::string policy_symbol_name(std::string_view name, IrCallConv conv, bool register_convention);

}  // namespace cc_core::inline_policy
