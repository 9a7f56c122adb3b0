// Pointers recovered from another pointer through integer arithmetic.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::combine {

// Gep(p, (int)q - (int)p + C) with stride 1 becomes q + C; true when it
// rewrote one.
bool fold_pointer_differences(IrFunction& f);

}  // namespace cc_core::combine
