// Entry points shared by the type-context and the layout sources.
#pragma once

#include <string>
#include <vector>

#include "cc-core/type_context.hpp"

namespace cc_core::sema::detail {

// The first level below any Array and Vla levels.
inline types::CType* first_non_array(types::CType& t) {
  types::CType* cur = &t;
  for (;;) {
    if (auto* a = cur->get_if<types::ArrayType>())
      cur = &*a->element;
    else if (auto* v = cur->get_if<types::VlaType>())
      cur = &*v->element;
    else
      return cur;
  }
}
// Reads only: children shared between copies stay shared.
inline const types::CType* first_non_array(const types::CType& t) {
  const types::CType* cur = &t;
  for (;;) {
    if (const auto* a = cur->get_if<types::ArrayType>())
      cur = &*a->element;
    else if (const auto* v = cur->get_if<types::VlaType>())
      cur = &*v->element;
    else
      return cur;
  }
}

// ORs object qualifiers into the own flags of the first pointer level.
inline void or_into_pointer(types::CType& t, bool c, bool v) {
  if (!c && !v) return;
  if (auto* p = first_non_array(t)->get_if<types::PointerType>()) {
    p->self_const = p->self_const || c;
    p->self_volatile = p->self_volatile || v;
  }
}

// Expands `type` with `in_progress` as the names (typedefs and tags) already
// being expanded; with `refs` a complete definition equal to its tag's
// registered one becomes a TagRef.
types::CType expand_in_progress(const TypeContext& ctx, const types::CType& type, bool refs,
                                std::vector<std::string>& in_progress);

}  // namespace cc_core::sema::detail
