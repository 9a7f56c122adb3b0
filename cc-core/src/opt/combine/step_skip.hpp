// The combiner's passing over whole-function steps that found nothing: a
// step that reads nothing but the function (and fixed flags) finds nothing
// again until something changes the function, so a count of the changes
// settles when it may be passed over.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::combine {

// The steps are told apart by their index, below `Steps`. The count takes
// the changes of the function the caller sees: every step run through
// `run` and every other change handed to `note`. A step that came back
// empty at the current count is passed over. That holds only when every
// step reports each edit it makes; with the edit checks on, a step passed
// over is run on a copy instead, and one that would find something, or
// changes the copy while saying it did not, is counted as a failed check.
template <std::size_t Steps>
class StepSkip {
 public:
  // Counts a change of the function.
  bool note(bool changed) {
    if (changed) ++edits_;
    return changed;
  }

  // Runs step `which` (a callable taking the function) unless it found
  // nothing at the current count; true when it changed the function.
  template <typename Step>
  bool run(std::size_t which, IrFunction& f, Step&& step) {
    if (settled_at_[which] == edits_) {
      if (mi_liveness::edit_checks()) check_settled(f, step);
      return false;
    }
    // A change moves the count past the mark, so only an empty run sets it.
    const bool changed = note(step(f));
    if (!changed) settled_at_[which] = edits_;
    return changed;
  }

 private:
  template <typename Step>
  static void check_settled(const IrFunction& f, Step& step) {
    IrFunction copy = f;
    const bool found = step(copy);
    if (found || !(copy == f)) mi_liveness::count_edit_check_failure();
  }

  // The count starts above the zero marks, so no step starts settled.
  std::uint64_t edits_ = 1;
  std::array<std::uint64_t, Steps> settled_at_{};
};

}  // namespace cc_core::combine
