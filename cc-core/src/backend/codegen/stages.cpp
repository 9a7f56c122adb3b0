// The driver's entries into instruction selection and register allocation.
#include "backend/codegen/stages.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "backend/vmir_select/select.hpp"

namespace cc_core::codegen::stages {

std::optional<vmir::VmFunction> select(const IrFunction& f, const FunctionEnv& env, const BackendSwitches& sw) {
  static const vmir_select::Prototypes kNoPrototypes;
  const vmir_select::Prototypes& protos = env.module ? env.module->register_signatures : kNoPrototypes;
  return vmir_select::select_function(f, protos, sw.level, sw.cpu, sw.fpu, sw.mulsi3_inline, sw.far_branches,
                                      env.clobber_map, nullptr, sw.ambient);
}

namespace {

Allocation kept(vmir_regalloc::AllocRewritten r, bool region) {
  Allocation a;
  a.assignment = std::move(r.assignment);
  a.spill_slots = std::move(r.slots);
  a.region = region;
  a.rewritten = std::move(r.function);
  return a;
}

AllocFailure failure_of(const vmir_regalloc::AllocError& e) {
  return e.kind == vmir_regalloc::AllocErrorKind::FrameTooLarge ? AllocFailure::FrameTooLarge : AllocFailure::Other;
}

base::Result<Allocation, AllocFailure> region(const vmir::VmFunction& fn, bool reserve_a6) {
  auto r = vmir_regalloc::allocate_fallback(fn, reserve_a6);
  if (!r) return base::err(failure_of(r.error()));
  return kept(std::move(*r), true);
}

}  // namespace

base::Result<Allocation, AllocFailure> allocate(const vmir::VmFunction& fn, const vmir::VmLiveness& live,
                                                const IrFunction& f, const BackendSwitches& sw, bool reserve_a6,
                                                bool omit_frame_pointer) {
  if (ir_instruction_count(f) > 4000) return region(fn, reserve_a6);
  auto outcome = vmir_regalloc::allocate_function(fn, live, vmir_regalloc::kWorkBudget, sw.cpu, reserve_a6,
                                                  omit_frame_pointer);
  if (auto* r = std::get_if<vmir_regalloc::AllocRewritten>(&outcome)) return kept(std::move(*r), false);
  if (auto* u = std::get_if<vmir_regalloc::AllocUnchanged>(&outcome)) {
    Allocation a;
    a.assignment = std::move(u->assignment);
    return a;
  }
  if (auto* e = std::get_if<vmir_regalloc::AllocFailed>(&outcome)) return base::err(failure_of(e->error));
  return region(fn, reserve_a6);
}

}  // namespace cc_core::codegen::stages
