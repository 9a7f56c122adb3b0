// Shared float compares: a floating-point compare whose result steers
// several branches, arranged so that one evaluation can serve them all, is
// taken out of selection's fused compares; selection then computes it once
// as a value and each branch tests that value, instead of repeating a
// costly compare (a runtime call without an FPU) at every branch.
#pragma once

#include <cstdint>

#include "backend/vmir_select/select_context.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::vmir_shared_float {

// Removes the compares that can be shared from `fused`; does nothing
// unless `fpu` is below 2 (no floating-point unit).
void run(const IrFunction& f, HashMap<ValId, vmir_select::FusedCompare>& fused, std::uint8_t fpu);

}  // namespace cc_core::vmir_shared_float
