// The parameter records shared by the declaration parser and the
// register-call checks: each parameter paired with its register binding,
// under its own name or, for the register-call checks, the name they give
// an unnamed one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/types.hpp"

namespace cc_core::parse {

// One parameter as the declaration and register-call checks see it.
struct ParamRecord {
  std::string name;
  // The register the parameter is bound to, when the function has one.
  std::optional<std::string> binding;
  types::CType type;
  // The parameter's own `__reg` hint.
  std::optional<std::string> reg;
  bool is_const = false;
  bool is_volatile = false;
  bool is_restrict = false;
  bool array_const = false;
  bool array_volatile = false;
  bool array_restrict = false;
  bool operator==(const ParamRecord&) const = default;
};

// The parameters paired with their register bindings, as far as the
// shorter list goes; a parameter without a name is called "__arg<n>", n its
// position counted from `first_position`.
std::vector<ParamRecord> regcall_param_records(
    const std::vector<types::Param>& params,
    const std::vector<std::optional<std::string>>& bindings, std::size_t first_position = 0);
// The same pairing; a parameter without a name keeps an empty one.
std::vector<ParamRecord> declaration_param_records(
    const std::vector<types::Param>& params,
    const std::vector<std::optional<std::string>>& bindings);
// The first of the names, in order, that the set holds.
std::optional<std::string> first_known_name(const std::vector<std::string>& names,
                                            const HashSet<std::string>& known);

}  // namespace cc_core::parse
