// The driver's entry into instruction selection (allocation is in
// allocation.cpp).
#include "backend/codegen/stages.hpp"
#include "backend/vmir_select/select.hpp"

namespace cc_core::codegen::stages {

namespace {
const vmir_select::Prototypes& prototypes_of(const FunctionEnv& env) {
  static const vmir_select::Prototypes kNoPrototypes;
  return env.module ? env.module->register_signatures : kNoPrototypes;
}
}  // namespace

std::optional<const char*> precheck(const IrFunction& f, const FunctionEnv& env) {
  return vmir_select::precheck_function(f, prototypes_of(env));
}

std::optional<vmir::VmFunction> select(const IrFunction& f, const FunctionEnv& env, const BackendSwitches& sw) {
  const vmir_select::Prototypes& protos = prototypes_of(env);
  return vmir_select::select_function(f, protos, sw.level, sw.cpu, sw.fpu, sw.mulsi3_inline, sw.far_branches,
                                      env.clobber_map, nullptr, sw.ambient, env.module);
}

}  // namespace cc_core::codegen::stages
