// The code-growth budget's services: the size measure of one function, the
// creation of the budget from a module, the tests of one function and of a
// whole module against it, and the raise by the inliner's own growth.
#pragma once

#include <cstdint>
#include <optional>

#include "cc-core/ir/ir.hpp"
#include "cc-core/lib/pass_outcome.hpp"
#include "cc-core/lib/pipeline.hpp"

namespace cc_core::growth {

// Every instruction but nop (phis count, terminators do not), over all
// blocks and over the blocks inside at least one natural loop.
FunctionSize function_size(const IrFunction& f);

GrowthBudgetState new_growth_budget(const IrModule& m, std::uint64_t module_allowance,
                                    std::uint64_t caller_allowance, std::uint64_t loop_allowance);

// Whether one function fits, `rest` being the size of all the others as
// the caller counts it; nothing when it fits.
std::optional<GrowthScope> fits_function_growth(const GrowthBudgetState& budget,
                                                const IrFunction& f, std::uint64_t rest);

// Whether the whole module fits: its total first, then each function in
// module order (the first that fails answers).
std::optional<GrowthScope> module_size_within_budget(const GrowthBudgetState& budget,
                                                     const IrModule& m);

// Excuses the growth the inliner made from `before` to `after` and raises
// the module limit by the module's growth (never lowers anything).
void remeasure_module(GrowthBudgetState& budget, const IrModule& before, const IrModule& after);

// The byte form of an answer: the scope's code, 255 when it fits.
inline std::uint8_t scope_code(std::optional<GrowthScope> s) {
  return s ? static_cast<std::uint8_t>(*s) : 255;
}

}  // namespace cc_core::growth
