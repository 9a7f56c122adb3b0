// Function names to the symbols the back end writes for them, as the cost
// model's records are keyed (string literals, which the policy never asks
// for, are left out).
#include "opt/inline_policy/symbols.hpp"

namespace cc_core::inline_policy {

std::string policy_symbol_name(std::string_view name, IrCallConv conv, bool register_convention) {
  if (name.starts_with("__tu_")) return std::string(name);
  if (conv == IrCallConv::Fastcall && register_convention) {
    if (!name.empty() && name.front() == '_') return std::string(name);
    return "@" + std::string(name);
  }
  return "_" + std::string(name);
}

}  // namespace cc_core::inline_policy
