// The unswitch pass: at most 16 iterations, each finding the loops afresh
// and making at most one attempt, innermost loop first. An attempt works on
// a copy of the function: the loop is closed (exit phis), checked, and
// duplicated; the copy replaces the function only when all of that
// succeeded and, in the budgeted form, the growth budget accepts it. A
// refused attempt is remembered so that later iterations skip it.
//
// The maps every loop's search needs (the defining block of each value and
// the phis) are built once per iteration, not once per loop: a function
// with many loops costs its size per iteration, not size times loops.
#include <algorithm>

#include "cc-core/lib/pipeline.hpp"
#include "opt/growth/growth.hpp"
#include "opt/unswitch/unswitch.hpp"

namespace cc_core::unswitch {
namespace {

bool holds_call_or_asm(const IrFunction& f, const LoopBlockSet& loop, bool& asm_inside) {
  bool calls = false;
  for (std::size_t b : loop) {
    for (const auto& i : f.blocks[b].insts) {
      if (inst_as<inst::Asm>(i)) asm_inside = true;
      if (inst_as<inst::Call>(i) || inst_as<inst::Asm>(i)) calls = true;
    }
  }
  return calls;
}

std::vector<UnswitchLoop> collect_loops(const IrFunction& f, const DomTree& t) {
  std::vector<UnswitchLoop> loops;
  for (auto& [h, blocks] : licm::loops_by_position(f, t)) loops.push_back({h, std::move(blocks)});
  // Headers are distinct: sorting by position first makes the stable
  // order below independent of the map's.
  std::sort(loops.begin(), loops.end(),
            [](const UnswitchLoop& a, const UnswitchLoop& b) { return a.header < b.header; });
  order_loops(loops, t);
  return loops;
}

// For each loop, the loops listed before it whose header it holds, and
// whether some loop listed after it holds its header.
struct Nesting {
  std::vector<std::vector<std::size_t>> inner;
  std::vector<char> enclosed;
};
Nesting nesting_of(const std::vector<UnswitchLoop>& loops, std::size_t blocks) {
  std::vector<std::vector<std::size_t>> holding(blocks);  // block -> loops holding it
  for (std::size_t k = 0; k < loops.size(); ++k)
    for (std::size_t b : loops[k].blocks)
      if (b < blocks) holding[b].push_back(k);
  Nesting n{std::vector<std::vector<std::size_t>>(loops.size()),
            std::vector<char>(loops.size(), 0)};
  for (std::size_t j = 0; j < loops.size(); ++j) {
    const std::size_t h = loops[j].header;
    if (h >= blocks) continue;
    for (std::size_t k : holding[h]) {
      if (k > j) n.inner[k].push_back(j);
      if (k > j) n.enclosed[j] = 1;
    }
  }
  return n;
}

// Where each value is read: the block, and for a phi entry the block the
// entry arrives from.
struct UseSite {
  std::size_t block = 0;
  std::size_t from = 0;
  bool phi = false;
};
using UseMap = HashMap<ValId, std::vector<UseSite>>;

UseMap build_uses(const IrFunction& f) {
  UseMap uses;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    for (const auto& i : f.blocks[b].insts) {
      if (const auto* p = inst_as<inst::Phi>(i)) {
        for (const auto& a : p->args)
          if (a.value.is_value()) uses[a.value.id()].push_back({b, a.block, true});
      } else {
        ir::for_each_used_value(i, [&](ValId v) { uses[v].push_back({b, 0, false}); });
      }
    }
    for (ValId v : ir::terminator_used_values(f.blocks[b].term)) uses[v].push_back({b, 0, false});
  }
  return uses;
}

// Whether closing the loop (exit phis, then the escape test) would succeed,
// told from the use map without touching the function: an attempt that is
// bound to fail there costs the loop's size, not a copy of the function.
bool loop_can_be_closed(const IrFunction& f, const LoopBlockSet& loop, const DomTree& t,
                        const UseMap& uses) {
  std::vector<std::pair<ValId, std::size_t>> values;
  for (std::size_t b : loop)
    for (const auto& i : f.blocks[b].insts) ir::for_each_def(i, [&](ValId v) { values.push_back({v, b}); });
  std::vector<std::size_t> exits;
  for (std::size_t b : loop)
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (s < f.blocks.size() && !loop.contains(s) &&
          std::find(exits.begin(), exits.end(), s) == exits.end())
        exits.push_back(s);
  std::sort(exits.begin(), exits.end());
  auto covers = [&](std::size_t e, std::size_t m) { return e == m || t.dominates_pos(e, m); };
  for (const auto& [v, d] : values) {
    auto it = uses.find(v);
    if (it == uses.end()) continue;
    HashSet<std::size_t> closing;  // exits that get a phi for v
    for (const auto& u : it->second)
      if (!u.phi && !loop.contains(u.block))
        for (std::size_t e : exits)
          if (covers(e, u.block)) closing.insert(e);
    for (const auto& u : it->second) {
      if (loop.contains(u.block) || (u.phi && loop.contains(u.from))) continue;
      bool rewritten = false;
      for (std::size_t e : closing) rewritten |= u.phi ? e != u.block && t.dominates_pos(e, u.block)
                                                       : covers(e, u.block);
      if (!rewritten) return false;
    }
    for (std::size_t e : closing) {
      for (std::size_t p : t.preds[e]) {
        if (!loop.contains(p)) return false;
        if (p != d && !t.dominates_pos(d, p)) return false;
      }
    }
  }
  return true;
}

enum class Attempt : std::uint8_t { None, Installed, Refused, Stop };

// One iteration: the first loop with a transformable candidate gives one
// attempt.
Attempt iterate(IrFunction& f, UnswitchBudgetContext* ctx, RejectedSet& rejected) {
  const DomTree t = dom::compute_dominators(f);
  const std::vector<UnswitchLoop> loops = collect_loops(f, t);
  if (loops.empty()) return Attempt::None;
  const Nesting nest = nesting_of(loops, f.blocks.size());
  DefinitionMap defs;
  ir::PhiEntriesMap phis;
  record_definitions_and_phis(f, defs, phis);
  const UseMap uses = build_uses(f);

  for (std::size_t k = 0; k < loops.size(); ++k) {
    const UnswitchLoop& l = loops[k];
    bool asm_inside = false;
    const bool calls = holds_call_or_asm(f, l.blocks, asm_inside);
    if (asm_inside) continue;
    // Nothing can be copied without a single preheader that jumps in.
    if (!loop_preheader(f, l.header, l.blocks, t.preds) ||
        !loop_can_be_closed(f, l.blocks, t, uses))
      continue;
    const auto& inner = nest.inner[k];
    bool big_inner = false;
    for (std::size_t j : inner) big_inner |= loops[j].blocks.size() > 5;
    const bool restricted =
        inner.size() > 1 || (inner.size() == 1 && (big_inner || nest.enclosed[k] || calls));
    const BlockId header_id = f.blocks[l.header].id;

    std::optional<IrFunction> copy;
    UnswitchAttemptKey key{header_id, 0, 0};
    if (auto b = find_invariant_branch(f, k, loops, l.blocks, restricted, header_id, rejected, t,
                                       &defs)) {
      key = {header_id, 1, f.blocks[b->block].id};
      IrFunction w = ir::clone_function(f);
      if (!insert_loop_exit_phis(w, l.blocks, t) || loop_values_escape(w.blocks, l.blocks) ||
          !clone_loop_for_condition(w, l.header, l.blocks, t.preds, *b))
        continue;
      copy = std::move(w);
    } else {
      if (rejected.contains(key)) continue;
      auto v = find_specializable_value(f, l.header, l.blocks, t, defs, phis);
      if (!v) continue;
      IrFunction w = ir::clone_function(f);
      if (!insert_loop_exit_phis(w, l.blocks, t) || loop_values_escape(w.blocks, l.blocks) ||
          !clone_loop_for_value(w, l.header, l.blocks, t.preds, *v))
        continue;
      copy = std::move(w);
    }
    if (!ctx) {
      f = std::move(*copy);
      return Attempt::Installed;
    }
    switch (commit_clone_transaction(f, std::move(*copy), *ctx)) {
      case CommitResult::Committed:
        return Attempt::Installed;
      case CommitResult::Refused:
        rejected.insert(key);
        return Attempt::Refused;
      case CommitResult::StopRequested:
        return Attempt::Stop;
    }
  }
  return Attempt::None;
}

bool run(IrFunction& f, UnswitchBudgetContext* ctx) {
  if (f.blocks.size() < 3) return false;
  RejectedSet rejected;
  bool changed = false;
  for (int it = 0; it < kMaxIterations; ++it) {
    const Attempt a = iterate(f, ctx, rejected);
    if (a == Attempt::None) break;
    if (a == Attempt::Installed) changed = true;
    if (a == Attempt::Stop) return true;
    if (ctx && ctx->stop_requested) break;
  }
  return changed;
}

}  // namespace

CommitResult commit_clone_transaction(IrFunction& f, IrFunction copy, UnswitchBudgetContext& ctx) {
  // The growth reports verify like the pipeline's own growth steps.
  if (!ir_verify::after_pass_function(ctx.records, copy, "unswitch-clone-output",
                                      PassOutcome::applied(), true, ctx.remarks)) {
    ctx.stop_requested = true;
    f = std::move(copy);
    return CommitResult::StopRequested;
  }
  const std::uint8_t code =
      growth::scope_code(growth::fits_function_growth(ctx.budget, copy, ctx.rest_size));
  if (code == 255) {
    f = std::move(copy);
    return CommitResult::Committed;
  }
  const PassOutcome declined =
      PassOutcome::declined(DeclineReason::growth_budget(static_cast<GrowthScope>(code)));
  if (!ir_verify::after_pass_function(ctx.records, copy, "growth-unswitch", declined, true,
                                      ctx.remarks))
    ctx.stop_requested = true;
  return CommitResult::Refused;
}

bool run_unswitch(IrFunction& f) { return run(f, nullptr); }

bool run_unswitch_budgeted(IrFunction& f, UnswitchBudgetContext& ctx) { return run(f, &ctx); }

}  // namespace cc_core::unswitch
