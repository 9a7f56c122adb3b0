// Strength allocation: both forms of the module are lowered in measurement
// mode (not assembled); a suspect, whose spills, frame or saved float
// registers grew, is confirmed only by its blocks: the same blocks with the
// same calls, none faster and one slower. Every doubt keeps the module
// without the value part for the policy functions.
#include "opt/inline_cost/strength.hpp"

#include <map>

#include "opt/inline_cost/trial_lowering.hpp"
#include "opt/work_records.hpp"

namespace cc_core::inline_cost {
namespace {

using codegen::AllocatedBlockWork;
using codegen::CostValue;

// With block cycles 10 and 20 before, 10 and 24 after confirms the suspect, while 8 and 24 does
// not, since one block got faster. Blocks are not weighted by how often they run.
bool confirmed(const FunctionAllocation& before, const FunctionAllocation& after) {
  if (!before.block_works || !after.block_works || before.block_works->empty() ||
      before.block_works->size() != after.block_works->size())
    return false;
  bool slower = false;
  for (const auto& [id, b] : *before.block_works) {
    auto it = after.block_works->find(id);
    // With equal sizes checked above, finding every earlier id in the later map means both hold
    // the same blocks.
    if (it == after.block_works->end()) return false;
    const AllocatedBlockWork& a = it->second;
    if (b.extension_floor || a.extension_floor || b.calls != a.calls) return false;
    // An unknown figure's amount says nothing, so the comparison ends before amounts are read.
    if (b.serial_cycles.kind == CostValue::Kind::Unknown ||
        a.serial_cycles.kind == CostValue::Kind::Unknown)
      return false;
    if (a.serial_cycles.amount < b.serial_cycles.amount) return false;
    slower = slower || a.serial_cycles.amount > b.serial_cycles.amount;
  }
  return slower;
}

}  // namespace

base::Result<std::vector<FunctionAllocation>, std::uint8_t> allocate_strength(
    const IrModule& m, const CompileOptions& o, const CcContext& ctx) {
  auto lowered = lower_for_measurement(m, o, ctx);
  if (!lowered) return base::err(lowered.error());
  std::vector<WorkSummary> works = summarize_work_records(std::move(lowered->records));
  std::vector<FunctionAllocation> out;
  std::size_t k = 0;
  // Summaries are paired with the defined functions by position alone. Declarations must be
  // skipped without advancing k, or later functions would get a neighbour's figures.
  for (const auto& f : m.functions) {
    if (f.blocks.empty()) continue;
    if (k == works.size()) return base::err(kMeasurementFailed);
    WorkSummary& w = works[k++];
    out.push_back({f.name, w.allocation, std::move(w.block_works)});
  }
  if (k != works.size()) return base::err(kMeasurementFailed);
  return out;
}

base::Result<std::vector<std::string>, std::uint8_t> compare_strength_allocations(
    const std::vector<FunctionAllocation>& before, const std::vector<FunctionAllocation>& after) {
  if (before.size() != after.size()) return base::err(kMeasurementFailed);
  std::map<std::string, const FunctionAllocation*> old;
  for (const auto& b : before)
    if (!old.emplace(b.name, &b).second) return base::err(kMeasurementFailed);
  std::set<std::string> seen;
  std::vector<const FunctionAllocation*> pairs_before;
  for (const auto& a : after) {
    // Equal counts, no duplicates on either side and every name found make the match one to one,
    // whatever the order of the two lists.
    if (!seen.insert(a.name).second) return base::err(kMeasurementFailed);
    auto it = old.find(a.name);
    if (it == old.end()) return base::err(kMeasurementFailed);
    // One function that spilled all fails the whole comparison, not just its own entry.
    if (a.allocation.spill_all || it->second->allocation.spill_all)
      return base::err(kMeasurementFailed);
    pairs_before.push_back(it->second);
  }
  std::vector<std::string> worse;
  for (std::size_t i = 0; i < after.size(); ++i) {
    const AllocationCost& b = pairs_before[i]->allocation;
    const AllocationCost& a = after[i].allocation;
    // Growth in one figure is enough: with spills falling from 3 to 1 but the frame going from 32
    // to 40 bytes, the function is still a suspect.
    const bool suspect = a.spilled_values > b.spilled_values || a.frame_bytes > b.frame_bytes ||
                         a.saved_float_registers > b.saved_float_registers;
    if (suspect && confirmed(*pairs_before[i], after[i])) worse.push_back(after[i].name);
  }
  return worse;
}

void settle_strength_allocation(IrModule& m, IrModule input, const HashSet<std::string>& policy,
                                const CompileOptions& o, const CcContext& ctx) {
  const std::size_t n = std::min(input.functions.size(), m.functions.size());
  // Functions outside the policy take their current form in `input`, so moving it into `m` later
  // undoes the value part for the policy functions alone. Pairing by position expects the same
  // order in both modules.
  for (std::size_t k = 0; k < n; ++k)
    if (!policy.contains(input.functions[k].name))
      input.functions[k] = ir::clone_function(m.functions[k]);
  auto before = allocate_strength(input, o, ctx);
  auto after = before ? allocate_strength(m, o, ctx) : before;
  if (!before || !after) {
    m = std::move(input);
    return;
  }
  auto worse = compare_strength_allocations(*before, *after);
  if (!worse) {
    m = std::move(input);
    return;
  }
  for (const auto& name : *worse) {
    if (!policy.contains(name)) continue;
    const IrFunction* from = nullptr;
    for (const auto& f : input.functions)
      if (f.name == name) from = &f;
    // Cloned, not moved, since `input` may still have to replace the whole module below.
    for (auto& f : m.functions)
      if (from && f.name == name) f = ir::clone_function(*from);
  }
  // The mixed module is a third form, so it is measured against the same baseline. There is no
  // second retry: a failed measurement or a policy function still worse gives up the value part
  // for all of them.
  auto again = allocate_strength(m, o, ctx);
  auto still = again ? compare_strength_allocations(*before, *again)
                     : base::Result<std::vector<std::string>, std::uint8_t>(base::err(again.error()));
  bool fall_back = !still;
  if (still)
    for (const auto& name : *still) fall_back = fall_back || policy.contains(name);
  if (fall_back) m = std::move(input);
}

}  // namespace cc_core::inline_cost
