// Wide loads whose only use truncates them, narrowed to the bytes kept.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {

// True when it narrowed a load.
bool narrow_truncated_loads(IrFunction& f);

}  // namespace cc_core::fold
