// Entry points shared by the type-context and the layout sources.
#pragma once

#include <string>
#include <vector>

#include "cc-core/type_context.hpp"

namespace cc_core::sema::detail {

// Expands `type` with `in_progress` as the names (typedefs and tags) already
// being expanded; with `refs` a complete definition equal to its tag's
// registered one becomes a TagRef.
types::CType expand_in_progress(const TypeContext& ctx, const types::CType& type, bool refs,
                                std::vector<std::string>& in_progress);

}  // namespace cc_core::sema::detail
