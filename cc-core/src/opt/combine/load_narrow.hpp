// Wide loads whose only use truncates them, or extracts one byte of them,
// narrowed to the bytes kept.
#pragma once

#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"

namespace cc_core::combine {

// True when it narrowed a load.
bool narrow_truncated_loads(IrFunction& f);
// A 16- or 32-bit load whose only use picks one byte (through extensions,
// truncations, right shifts by whole bytes, then a mask with 255 or a
// truncation to 8 bits) becomes a byte load of that byte; from level 1.
bool narrow_byte_extract_loads(IrFunction& f, const OptFlags& flags);

}  // namespace cc_core::combine
