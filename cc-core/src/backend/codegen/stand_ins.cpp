// Stand-in for register allocation until the allocator lands: allocation
// fails, so a function that selection could take still fails with
// "regalloc-spill".
#include "backend/codegen/stages.hpp"

namespace cc_core::codegen::stages {

base::Result<Allocation, AllocFailure> allocate(const vmir::VmFunction&, const vmir::VmLiveness&, const IrFunction&,
                                                const BackendSwitches&, bool, bool) {
  return base::err(AllocFailure::Other);
}

}  // namespace cc_core::codegen::stages
