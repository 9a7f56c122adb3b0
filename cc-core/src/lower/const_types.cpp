// The type queries of the constant evaluators, answered by the front
// end's typing, and the lookup of a named object's declared type.
#include <algorithm>

#include "cc-core/lower/const_eval.hpp"
#include "cc-core/sema.hpp"

namespace cc_core::lower {

using namespace types;
using ast::CBinaryOp;
using ast::UnaryOp;


std::optional<CType> object_type_of(const TypeContext& ctx, NameRef name) {
  if (auto it = ctx.object_types.find_ref(name); it != ctx.object_types.end()) return it->second;
  if (auto it = ctx.static_types.find_ref(name); it != ctx.static_types.end()) return it->second;
  if (auto it = ctx.file_types.find_ref(name); it != ctx.file_types.end()) return it->second;
  return std::nullopt;
}

CType promoted_type(const TypeContext& ctx, const CType& t) {
  return sema::strip_enum_type(ctx, sema::resolve_type(ctx, t));
}

CType common_type(const TypeContext& ctx, const CType& a, const CType& b) {
  return sema::common_type(ctx, a, b);
}

bool types_compatible(const CType& a, const CType& b, const TypeContext& ctx) {
  return sema::types_compatible(ctx, a, b);
}

}  // namespace cc_core::lower
