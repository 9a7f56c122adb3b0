// The property table: one assignment of a build file applied to a scope.
#pragma once

#include <string>
#include <string_view>

#include "zmk/scope.hpp"

namespace zmk::graph {

// Checks the key and the operator, converts the value and changes the
// scope; on an error the scope is as it was.
base::Result<void, BuildError> set_target_property(EvalContext& ctx, const StmtAssign& stmt, TargetScope& scope,
                                                   std::string_view base_dir, const std::string& file);

}  // namespace zmk::graph
