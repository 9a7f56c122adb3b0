// The driver's register-allocation stage: the memory-folding steps on the
// selected function, then the main allocator (the fallback allocator for
// functions of more than 4000 IR instructions, or when the main one gives
// up within its work budget), then validation of the result against the
// function it allocated. A failed validation names its first complaint.
// With a memo, a word-branch attempt keeps what the main allocator made of
// each function, and the far-branch attempt takes it for a function whose
// folded form differs only in its branch lines (allocation_memo.hpp).
#include "backend/codegen/allocation_memo.hpp"
#include "backend/codegen/stages.hpp"
#include "backend/codegen/symbols.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::codegen {

namespace {

AllocationFailure failure_of(const vmir_regalloc::AllocError& e) {
  return {e.kind == vmir_regalloc::AllocErrorKind::FrameTooLarge ? AllocFailure::FrameTooLarge : AllocFailure::Other,
          std::nullopt};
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

namespace {

std::size_t machine_instruction_count(const vmir::VmFunction& fn) {
  std::size_t n = 0;
  for (const vmir::VmBlock& b : fn.blocks) n += b.instrs.size();
  return n;
}

// What allocating a folded function did besides its result.
struct FoldedFacts {
  bool keep_input = false;                 // asked: the input the main allocator replaced
  bool kept_input = true;                  // the allocator left the function as it was given
  std::optional<vmir::VmFunction> input;   // the replaced input, when asked for
  vmir_regalloc::AllocWork work;           // the spilling driver's spending, if it ran
};

// The main allocator (or the fallback allocator) on the folded function,
// then the validation.
base::Result<Allocation, AllocationFailure> allocate_folded(vmir::VmFunction work, std::size_t count, std::uint8_t cpu,
                                                            bool reserve_a6, bool omit_frame_pointer,
                                                            FoldedFacts& facts) {
  Allocation out;
  // The liveness of `work` while it is the function the allocator was given.
  std::optional<vmir::VmLiveness> live;
  bool fallback = count > vmir_memfold::kLargeFunction;
  if (!fallback) {
    live = vmir::compute_liveness(work);
    auto outcome = vmir_regalloc::allocate_function(work, *live, vmir_regalloc::kWorkBudget, cpu, reserve_a6,
                                                    omit_frame_pointer);
    if (auto* u = std::get_if<vmir_regalloc::AllocUnchanged>(&outcome)) {
      out.assignment = std::move(u->assignment);
    } else if (auto* r = std::get_if<vmir_regalloc::AllocRewritten>(&outcome)) {
      if (facts.keep_input) facts.input = std::move(work);
      work = std::move(r->function);
      live.reset();
      facts.kept_input = false;
      facts.work = r->work;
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
    facts.kept_input = false;
    out.assignment = std::move(r->assignment);
    out.spill_slots = std::move(r->slots);
    out.region = true;
  }
  // A rewritten function's liveness is computed only if its validation
  // finds something to word.
  auto complaints = live ? vmir_regalloc::validate_allocation(work, *live, out.assignment, omit_frame_pointer)
                         : vmir_regalloc::validate_allocation(work, out.assignment, omit_frame_pointer);
  if (complaints) {
    return base::err(AllocationFailure{AllocFailure::ValidateFail, vmir_regalloc::validation_detail(*complaints)});
  }
  out.rewritten = std::move(work);
  return out;
}

// The word attempt's allocation of the function, in far forms, when the
// far attempt's folded function is that attempt's with far branches. It was
// validated against that attempt's function, which differs from this one
// only in lines that name no register.
std::optional<Allocation> remembered_allocation(const AllocationMemo& memo, vmir::VmFunction& work,
                                                const IrFunction& f, bool reserve_a6, bool omit_frame_pointer) {
  auto it = memo.entries.find(f.name);
  if (it == memo.entries.end()) return std::nullopt;
  for (const AllocationMemo::Entry& e : it->second) {
    if (e.reserve_a6 != reserve_a6 || e.omit_frame_pointer != omit_frame_pointer) continue;
    // The spilling driver pays for every instruction in every attempt: the
    // far lines must not take it past its budget, where it would have given
    // the function to the region allocator.
    const std::size_t lines = machine_instruction_count(work);
    if (lines < e.instructions) continue;
    if (e.work.spent + (lines - e.instructions) * e.work.widest_sum > vmir_regalloc::kWorkBudget) continue;
    std::optional<vmir::VmFunction> rewritten;
    if (!far_form_of_allocation(e, work, rewritten)) continue;
    Allocation kept;
    kept.assignment = e.assignment;
    kept.spill_slots = e.spill_slots;
    kept.rewritten = rewritten ? std::move(*rewritten) : std::move(work);
    return kept;
  }
  return std::nullopt;
}

}  // namespace

namespace stages {

base::Result<Allocation, AllocationFailure> allocate(vmir::VmFunction work, const IrFunction& f,
                                                    const BackendSwitches& sw, bool reserve_a6,
                                                    bool omit_frame_pointer) {
  const std::size_t count = ir_instruction_count(f);
  vmir_memfold::FoldOptions options;
  options.level = sw.level;
  options.ir_instruction_count = count;
  options.wide_indexed = sw.cpu != 0;
  options.symbol_name = [](const std::string& name) { return asm_symbol_name(name, false); };
  vmir_memfold::run_pipeline(work, options);
  if (sw.allocation_observer) (*sw.allocation_observer)(work, f, sw, reserve_a6);

  AllocationMemo* memo = sw.allocation_memo;
  if (memo && !memo->recording && sw.far_branches) {
    if (auto kept = remembered_allocation(*memo, work, f, reserve_a6, omit_frame_pointer)) {
      ++memo->reused;
      return std::move(*kept);
    }
  }
  // The region allocator measures its ranges in instruction positions,
  // which the far forms move: what it makes is not kept.
  const bool record = memo && memo->recording && count <= vmir_memfold::kLargeFunction;
  FoldedFacts facts;
  facts.keep_input = record;
  auto out = allocate_folded(std::move(work), count, sw.cpu, reserve_a6, omit_frame_pointer, facts);
  if (out && record && !out->region) {
    AllocationMemo::Entry& e = memo->entries[f.name].emplace_back();
    e.reserve_a6 = reserve_a6;
    e.omit_frame_pointer = omit_frame_pointer;
    e.work = facts.work;
    if (facts.kept_input) {
      e.folded = *out->rewritten;
    } else {
      e.folded = std::move(*facts.input);
      e.rewritten = *out->rewritten;
    }
    e.instructions = machine_instruction_count(e.folded);
    e.assignment = out->assignment;
    e.spill_slots = out->spill_slots;
  }
  return out;
}

}  // namespace stages
}  // namespace cc_core::codegen
