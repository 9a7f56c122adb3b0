// The code-growth budget: sizes are instruction counts (all, and inside
// loops), limits are per function (a floor for small functions, the
// baseline for the others, plus what the inliner was excused) and for the
// module; every sum saturates and every difference stops at 0.
#include "opt/growth/growth.hpp"

#include <limits>

#include "opt/licm/loops.hpp"

namespace cc_core::growth {
namespace {

// Measures functions by counting instructions and compares the counts with limits kept in a
// `GrowthBudgetState`. `new_growth_budget` records the starting size of each function and sets the
// module limit; the two tests measure again and name the first limit exceeded, or return nothing.
// `remeasure_module` widens the limits by growth that is not to be held against later checks.
// Baselines and excused growth are looked up by function name, so a renamed function counts as
// unknown.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  return a > top - b ? top : a + b;
}

std::uint64_t sub_floor(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// An unknown name has size zero, so a function without a baseline is held to the allowances alone.
FunctionSize size_or_zero(const std::map<std::string, FunctionSize, std::less<>>& map,
                          const std::string& name) {
  auto it = map.find(name);
  return it == map.end() ? FunctionSize{} : it->second;
}

std::optional<GrowthScope> function_limits(const GrowthBudgetState& budget,
                                           const std::string& name, FunctionSize now) {
  const FunctionSize b = size_or_zero(budget.baselines, name);
  const FunctionSize x = size_or_zero(budget.excused, name);
  // With an allowance of 200 and 10 excused, a baseline of 50 gives a limit of 210 and a baseline
  // of 500 gives 510.
  const std::uint64_t caller_limit = add_sat(std::max(b.size, budget.caller_allowance), x.size);
  // Here the allowance is added to the baseline instead of acting as a minimum, so a function with
  // large loops may still grow them.
  const std::uint64_t loop_limit =
      add_sat(add_sat(b.loop_size, budget.loop_allowance), x.loop_size);
  // Reaching a limit exactly still fits. The total size is tested first and hides a loop excess.
  if (now.size > caller_limit) return GrowthScope::Caller;
  if (now.loop_size > loop_limit) return GrowthScope::Loop;
  return std::nullopt;
}

}  // namespace

FunctionSize function_size(const IrFunction& f) {
  FunctionSize out;
  if (f.blocks.empty()) return out;
  const licm::LoopDepths depths = licm::loop_depths(f);
  for (const auto& b : f.blocks) {
    std::uint64_t n = 0;
    for (const auto& i : b.insts)
      if (inst_kind(i) != IrInstKind::Nop) ++n;
    out.size = add_sat(out.size, n);
    auto d = depths.find(b.id);
    // A block without a depth entry counts as outside loops; one in nested loops is counted once,
    // whatever its depth.
    if (d != depths.end() && d->second != 0) out.loop_size = add_sat(out.loop_size, n);
  }
  return out;
}

GrowthBudgetState new_growth_budget(const IrModule& m, std::uint64_t module_allowance,
                                    std::uint64_t caller_allowance, std::uint64_t loop_allowance) {
  GrowthBudgetState b;
  std::uint64_t total = 0;
  for (const auto& f : m.functions) {
    const FunctionSize s = function_size(f);
    total = add_sat(total, s.size);
    b.baselines.insert_or_assign(f.name, s);
  }
  // The allowance is shared by the whole module on top of its starting size.
  b.module_limit = add_sat(module_allowance, total);
  b.caller_allowance = caller_allowance;
  b.loop_allowance = loop_allowance;
  return b;
}

std::optional<GrowthScope> fits_function_growth(const GrowthBudgetState& budget,
                                                const IrFunction& f, std::uint64_t rest) {
  const FunctionSize s = function_size(f);
  // The module limit comes first, so `Module` is returned even if the function's own limit is
  // exceeded too.
  if (add_sat(rest, s.size) > budget.module_limit) return GrowthScope::Module;
  return function_limits(budget, f.name, s);
}

std::optional<GrowthScope> module_size_within_budget(const GrowthBudgetState& budget,
                                                     const IrModule& m) {
  // The sizes are kept so that each function is measured once, though both the total and its own
  // limits need the result.
  std::vector<FunctionSize> sizes;
  sizes.reserve(m.functions.size());
  std::uint64_t total = 0;
  for (const auto& f : m.functions) {
    sizes.push_back(function_size(f));
    total = add_sat(total, sizes.back().size);
  }
  if (total > budget.module_limit) return GrowthScope::Module;
  for (std::size_t i = 0; i < m.functions.size(); ++i)
    if (auto s = function_limits(budget, m.functions[i].name, sizes[i])) return s;
  return std::nullopt;
}

// Excused growth adds up over repeated calls. A function that went from 100 to 130 is excused 30
// more, and one that shrank gets nothing.
void remeasure_module(GrowthBudgetState& budget, const IrModule& before, const IrModule& after) {
  std::map<std::string, FunctionSize, std::less<>> old;
  std::uint64_t total_before = 0;
  for (const auto& f : before.functions) {
    const FunctionSize s = function_size(f);
    total_before = add_sat(total_before, s.size);
    old.insert_or_assign(f.name, s);
  }
  std::uint64_t total_after = 0;
  for (const auto& f : after.functions) {
    const FunctionSize s = function_size(f);
    total_after = add_sat(total_after, s.size);
    // A function absent from `before` keeps its full size here, so all of it is excused.
    FunctionSize grew = s;
    if (auto it = old.find(f.name); it != old.end())
      grew = {sub_floor(s.size, it->second.size), sub_floor(s.loop_size, it->second.loop_size)};
    FunctionSize& x = budget.excused[f.name];
    x.size = add_sat(x.size, grew.size);
    x.loop_size = add_sat(x.loop_size, grew.loop_size);
  }
  // The module is credited with net growth only: if one function gains 30 and another loses 20,
  // the limit rises by 10 although 30 were excused.
  budget.module_limit = add_sat(budget.module_limit, sub_floor(total_after, total_before));
}

}  // namespace cc_core::growth
