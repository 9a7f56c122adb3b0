// The driver's register-allocation stage: the memory-folding steps on the
// selected function, then the main allocator (the fallback allocator for
// functions of more than 4000 IR instructions, or when the main one gives
// up within its work budget), then validation of the result against the
// function it allocated. A failed validation names its first complaint.
#include "backend/codegen/stages.hpp"
#include "backend/codegen/symbols.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::codegen {

namespace {

thread_local std::optional<std::string> t_alloc_detail;
thread_local std::optional<AllocationObserver> t_observer;

std::size_t ir_count(const IrFunction& f) {
  std::size_t n = 0;
  for (const IrBlock& b : f.blocks) n += b.insts.size();
  return n;
}

AllocFailure failure_of(const vmir_regalloc::AllocError& e) {
  return e.kind == vmir_regalloc::AllocErrorKind::FrameTooLarge ? AllocFailure::FrameTooLarge : AllocFailure::Other;
}

}  // namespace

const char* alloc_failure_reason(AllocFailure f) {
  switch (f) {
    case AllocFailure::FrameTooLarge: return "frame-too-large";
    case AllocFailure::ValidateFail: return "validate-fail";
    case AllocFailure::Other: break;
  }
  return "regalloc-spill";
}

std::optional<std::string> take_alloc_failure_detail() { return std::exchange(t_alloc_detail, std::nullopt); }

void set_allocation_observer(AllocationObserver o) { t_observer = std::move(o); }
void clear_allocation_observer() { t_observer.reset(); }

namespace stages {

base::Result<Allocation, AllocFailure> allocate(vmir::VmFunction work, const IrFunction& f,
                                                const BackendSwitches& sw, bool reserve_a6, bool omit_frame_pointer) {
  t_alloc_detail.reset();
  const std::size_t count = ir_count(f);
  vmir_memfold::FoldOptions options;
  options.level = sw.level;
  options.ir_instruction_count = count;
  options.wide_indexed = sw.cpu != 0;
  options.symbol_name = [](const std::string& name) { return asm_symbol_name(name, false); };
  vmir_memfold::run_pipeline(work, options);
  if (t_observer) (*t_observer)(work, f, sw, reserve_a6);

  Allocation out;
  // The liveness of `work` while it is the function the allocator was given.
  std::optional<vmir::VmLiveness> live;
  bool fallback = count > vmir_memfold::kLargeFunction;
  if (!fallback) {
    live = vmir::compute_liveness(work);
    auto outcome = vmir_regalloc::allocate_function(work, *live, vmir_regalloc::kWorkBudget, sw.cpu, reserve_a6,
                                                    omit_frame_pointer);
    if (auto* u = std::get_if<vmir_regalloc::AllocUnchanged>(&outcome)) {
      out.assignment = std::move(u->assignment);
    } else if (auto* r = std::get_if<vmir_regalloc::AllocRewritten>(&outcome)) {
      work = std::move(r->function);
      live.reset();
      out.assignment = std::move(r->assignment);
      out.spill_slots = std::move(r->slots);
    } else if (auto* e = std::get_if<vmir_regalloc::AllocFailed>(&outcome)) {
      return base::err(failure_of(e->error));
    } else {
      fallback = true;
    }
  }
  if (fallback) {
    auto r = vmir_regalloc::allocate_fallback(work, reserve_a6);
    if (!r) return base::err(failure_of(r.error()));
    work = std::move(r->function);
    live.reset();
    out.assignment = std::move(r->assignment);
    out.spill_slots = std::move(r->slots);
    out.region = true;
  }
  if (!live) live = vmir::compute_liveness(work);
  if (auto complaints = vmir_regalloc::validate_allocation(work, *live, out.assignment, omit_frame_pointer)) {
    t_alloc_detail = vmir_regalloc::validation_detail(*complaints);
    return base::err(AllocFailure::ValidateFail);
  }
  out.rewritten = std::move(work);
  return out;
}

}  // namespace stages
}  // namespace cc_core::codegen
