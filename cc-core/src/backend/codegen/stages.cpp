// The driver's entry into instruction selection (allocation is in
// allocation.cpp).
#include "backend/codegen/stages.hpp"
#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select.hpp"

namespace cc_core::codegen::stages {

std::optional<vmir::VmFunction> select(const IrFunction& f, const FunctionEnv& env, const BackendSwitches& sw) {
  static const vmir_select::Prototypes kNoPrototypes;
  const vmir_select::Prototypes& protos = env.module ? env.module->register_signatures : kNoPrototypes;
  // Edges whose phi copies would overwrite a value live into another
  // successor get a block of their own first; an edge the IR refuses to
  // split leaves the function unselected rather than wrong.
  bool declined = false;
  const std::optional<IrFunction> split = vmir_select::split_copy_edges(f, &declined);
  if (declined) {
    vmir_select::set_bailout_reason("phi-edge-split-declined");
    return std::nullopt;
  }
  return vmir_select::select_function(split ? *split : f, protos, sw.level, sw.cpu, sw.fpu, sw.mulsi3_inline, sw.far_branches,
                                      env.clobber_map, nullptr, sw.ambient);
}

}  // namespace cc_core::codegen::stages
