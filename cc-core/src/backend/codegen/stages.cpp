// The driver's entry into instruction selection (allocation is in
// allocation.cpp).
#include "backend/codegen/stages.hpp"
#include "backend/vmir_select/select.hpp"

namespace cc_core::codegen::stages {

std::optional<vmir::VmFunction> select(const IrFunction& f, const FunctionEnv& env, const BackendSwitches& sw) {
  static const vmir_select::Prototypes kNoPrototypes;
  const vmir_select::Prototypes& protos = env.module ? env.module->register_signatures : kNoPrototypes;
  return vmir_select::select_function(f, protos, sw.level, sw.cpu, sw.fpu, sw.mulsi3_inline, sw.far_branches,
                                      env.clobber_map, nullptr, sw.ambient, env.module);
}

}  // namespace cc_core::codegen::stages
