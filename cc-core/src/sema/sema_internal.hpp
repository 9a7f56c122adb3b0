// Helpers shared by the sources of the typing queries.
#pragma once

#include "cc-core/sema.hpp"
#include "types/types_internal.hpp"

namespace cc_core::sema::detail {

// The unit's int: short under the 16-bit-int option.
types::CType unit_int(const TypeContext& ctx);
types::CType int32();
types::CType uint32();
bool pointer_like(const types::CType& t);
// The element of an array or VLA, the pointee of a pointer; null otherwise.
const types::CType* element_or_pointee(const types::CType& t);
// A pointer with every flag clear.
types::CType plain_pointer(types::CType pointee);
// The type a member expression reads as: an unsigned bit-field narrower than
// int holds only values an int holds, so it is an int (C99 6.3.1.1p2) and the
// operators around it work in signed arithmetic; other members keep theirs.
types::CType member_value_type(const TypeContext& ctx, const types::Member& m);

}  // namespace cc_core::sema::detail
