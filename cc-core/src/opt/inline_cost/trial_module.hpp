// A trial's module as the changes it makes to the module it was made on:
// the functions it rewrote, the functions it added, the functions pruning
// removed and the signatures it declared. A trial copies only those; the
// rest is read from the module as it stands. The changes are put into a
// working copy of that module for as long as a measurement needs them,
// and taken out again after, or built into a module of their own.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "opt/inline_cost/trial_lowering.hpp"

namespace cc_core::inline_cost {

struct TrialModule {
  // Position in the module and the function that stands there instead.
  std::vector<std::pair<std::size_t, IrFunction>> replaced;
  // Appended after the module's functions, in order.
  std::vector<IrFunction> added;
  // Positions (ascending) in the function list with the replacements and
  // additions made, of the functions pruning removes.
  std::vector<std::size_t> removed;
  // Register signatures set, and fastcall names added.
  std::vector<std::pair<std::string, std::vector<IrType>>> signatures;
  std::vector<std::string> fastcall;
};

// While it lives, `m` holds the trial's changes (its functions swapped in,
// the removed ones taken out); on destruction `m` is as it was. `m` is the
// module the trial was made on, and neither it nor the trial may be
// changed otherwise meanwhile.
class AppliedTrial {
 public:
  AppliedTrial(IrModule& m, TrialModule& t, bool with_removals = true);
  ~AppliedTrial();
  AppliedTrial(const AppliedTrial&) = delete;
  AppliedTrial& operator=(const AppliedTrial&) = delete;

 private:
  IrModule& m_;
  TrialModule& t_;
  bool removals_;
  std::vector<IrFunction> taken_out_;
  std::vector<std::pair<std::string, std::optional<std::vector<IrType>>>> old_signatures_;
  std::vector<std::string> new_fastcall_;
};

// The trial's module built whole from the module it was made on.
IrModule materialize_trial(const IrModule& base, const TrialModule& t);

// Pruning of the module with the replacements and additions in: the
// statics nothing reaches are recorded as removed. `m` is the module the
// trial was made on; it is changed meanwhile and restored.
void prune_trial(IrModule& m, TrialModule& t);

// Whether the trial module has a function of that name after pruning.
bool trial_has_function(const IrModule& base, const TrialModule& t, std::string_view name);

// The names of the functions whose bodies the trial changed or added
// (the removed ones are absent from the trial module).
std::vector<std::string> trial_changed_names(const IrModule& base, const TrialModule& t);

// The trial module measured against the module the trial was made on
// (`m`, restored before the return; `referrers` is its index) and that
// module's record: what `cost_report` of the whole trial module gives.
base::Result<CostRecord, std::uint8_t> trial_cost_report(IrModule& m, TrialModule& t,
                                                         const ReferrerIndex& referrers,
                                                         const CostRecord& baseline,
                                                         const CompileOptions& o, const CcContext& ctx);

}  // namespace cc_core::inline_cost
