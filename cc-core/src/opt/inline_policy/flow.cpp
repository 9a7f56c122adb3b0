// The flow simulation proof, walked with an explicit list of block pairs
// and one step budget for the walk and the chain merging.
#include "opt/inline_policy/flow.hpp"

#include <limits>
#include <set>

namespace cc_core::inline_policy {
namespace {

using codegen::CostValue;

// Null when the block has no control record; otherwise a pointer into the flow, which must outlive
// it.
const codegen::ControlRecord* find_control(const codegen::AllocatedFlowWork& flow, BlockId b) {
  for (const auto& c : flow.control)
    if (c.block == b) return &c;
  return nullptr;
}

bool any_untargeted(const std::vector<codegen::AllocatedCallWork>& calls) {
  for (const auto& c : calls)
    if (!c.target) return true;
  return false;
}

}  // namespace

// The lists must agree in order as well as in content. Two calls without a target compare equal
// here, so callers that need named targets test for that separately.
bool same_call_targets(const std::vector<codegen::AllocatedCallWork>& a,
                       const std::vector<codegen::AllocatedCallWork>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k].target != b[k].target) return false;
  return true;
}

// Follows `jmp` after `jmp` and adds the blocks up, so chains cut in different places can be
// compared: blocks of 4 and 6 cycles joined by a jump count like a single block of 10.
std::optional<MergedBlockWork> merged_block_work(const codegen::AllocatedFlowWork& flow,
                                                 BlockId b, std::uint64_t& budget) {
  MergedBlockWork out;
  out.serial_cycles = CostValue::known(0);
  bool dynamic = false;
  for (;;) {
    if (budget == 0) return std::nullopt;
    // The budget is the caller's own, taken by reference. It is also what ends a chain of jumps
    // that runs in a circle.
    --budget;
    auto it = flow.blocks.find(b);
    if (it == flow.blocks.end() || it->second.extension_floor) return std::nullopt;
    const auto& w = it->second;
    if (any_untargeted(w.calls)) return std::nullopt;
    out.calls.insert(out.calls.end(), w.calls.begin(), w.calls.end());
    if (w.serial_cycles.kind == CostValue::Kind::Unknown) return std::nullopt;
    // The test comes before the addition, since a wrapped sum would look cheap.
    if (out.serial_cycles.amount > std::numeric_limits<std::uint64_t>::max() - w.serial_cycles.amount)
      return std::nullopt;
    // One dynamic block makes the whole chain dynamic, and later known blocks do not change it
    // back.
    dynamic = dynamic || w.serial_cycles.kind == CostValue::Kind::Dynamic;
    out.serial_cycles.amount += w.serial_cycles.amount;
    out.serial_cycles.kind = dynamic ? CostValue::Kind::Dynamic : CostValue::Kind::Known;
    const codegen::ControlRecord* c = find_control(flow, b);
    if (!c) return std::nullopt;
    if (const auto* j = std::get_if<term::Jmp>(&c->term)) {
      b = j->target;
      continue;
    }
    out.term = c->term;
    return out;
  }
}

bool simulates_flow(const codegen::AllocatedFlowWork& old_flow,
                    const codegen::AllocatedFlowWork& new_flow, std::uint64_t budget) {
  const auto& oe = old_flow.entry;
  const auto& ne = new_flow.entry;
  if (oe.extension_floor || ne.extension_floor || !same_call_targets(oe.calls, ne.calls) ||
      any_untargeted(oe.calls) || oe.serial_cycles.kind == CostValue::Kind::Unknown ||
      ne.serial_cycles.kind == CostValue::Kind::Unknown ||
      oe.serial_cycles.amount < ne.serial_cycles.amount)
    return false;
  if (old_flow.control.empty() || new_flow.control.empty()) return false;
  // The first control record is taken as the entry block in both flows.
  std::vector<std::pair<BlockId, BlockId>> work{{old_flow.control.front().block,
                                                 new_flow.control.front().block}};
  std::set<std::pair<BlockId, BlockId>> compared;
  while (!work.empty()) {
    if (budget == 0) return false;
    --budget;
    const auto pair = work.back();
    work.pop_back();
    // A pair already compared is not walked again, which lets the walk end on graphs with loops.
    // Around a loop the same pair returns, and its cycles and calls have been checked for each
    // pass through it.
    if (!compared.insert(pair).second) continue;
    auto a = merged_block_work(old_flow, pair.first, budget);
    auto b = merged_block_work(new_flow, pair.second, budget);
    if (!a || !b) return false;
    if (!same_call_targets(a->calls, b->calls) || any_untargeted(a->calls)) return false;
    // Each merged pair must hold by itself; cycles saved earlier on a path are not carried over.
    if (a->serial_cycles.amount < b->serial_cycles.amount) return false;
    if (const auto* ra = std::get_if<term::Ret>(&a->term)) {
      const auto* rb = std::get_if<term::Ret>(&b->term);
      if (!rb || ra->value != rb->value) return false;
    } else if (const auto* ba = std::get_if<term::Br>(&a->term)) {
      const auto* bb = std::get_if<term::Br>(&b->term);
      // Successors are paired by position, so a branch with its condition negated and its targets
      // swapped is not recognised.
      if (!bb || !(ba->cond == bb->cond)) return false;
      work.emplace_back(ba->then_bb, bb->then_bb);
      work.emplace_back(ba->else_bb, bb->else_bb);
    } else if (const auto* sa = std::get_if<term::Switch>(&a->term)) {
      const auto* sb = std::get_if<term::Switch>(&b->term);
      // Switch arms must have the same values in the same order, because their targets are then
      // paired by index.
      if (!sb || !(sa->val == sb->val) || sa->arms.size() != sb->arms.size()) return false;
      for (std::size_t k = 0; k < sa->arms.size(); ++k)
        if (sa->arms[k].value != sb->arms[k].value) return false;
      work.emplace_back(sa->default_bb, sb->default_bb);
      for (std::size_t k = 0; k < sa->arms.size(); ++k)
        work.emplace_back(sa->arms[k].target, sb->arms[k].target);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace cc_core::inline_policy
