// The specialisation trial: a copy of the callee with the call's constant
// and function-address arguments built in, under a name of its own (or an
// identical copy made earlier, reused), and the call redirected to it with
// the remaining arguments in a copy of the caller; measured.
#pragma once

#include <cstdint>
#include <variant>
#include <vector>

#include "opt/inline_cost/cost_record.hpp"
#include "opt/inline_cost/inline_trial.hpp"
#include "opt/inline_cost/resolve.hpp"
#include "opt/inline_cost/trial_module.hpp"

namespace cc_core::inline_cost {

struct SpecializationTrial {
  FunctionShape caller_before;
  FunctionShape caller_after;
  IrFunction trial_caller;  // before pruning
  IrFunction clone;         // under its chosen (or reused) name
  std::vector<std::uint64_t> bound_arguments;  // ascending
  TrialModule changes;  // against the module it was made on
  bool callee_survives = false;
};

// The prefix of every clone's name; a function so named, private and not
// weak, is a clone an identical later specialisation may reuse.
inline constexpr std::string_view kSpecPrefix = "__kz_spec_";

// The module is changed meanwhile and restored before the return; `facts`
// as for the site inline.
std::variant<SpecializationTrial, TrialRefusal> evaluate_site_specialization(
    IrModule& m, std::size_t caller, std::size_t block, std::size_t inst,
    const CompileOptions& o, std::uint64_t size_limit, std::uint64_t repeat_limit,
    const ModuleFacts* facts = nullptr);

// Some `global_addr` of the module names the function.
bool function_address_taken(const IrModule& m, const IrFunction& f);
// Some function of the module holds an `asm` statement.
bool module_has_inline_asm(const IrModule& m);
void collect_bound_parameters(const std::vector<std::uint64_t>& positions, const IrFunction& callee,
                              HashSet<ValId>& out);

}  // namespace cc_core::inline_cost
