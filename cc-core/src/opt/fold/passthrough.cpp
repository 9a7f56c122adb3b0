// Forwarder-block pass-through: blocks that only jump on are bypassed, their
// predecessors branching straight to the block they forward to.
//
// A bypass never gives a block two edges to one successor nor a phi two
// inputs from one block: a forwarder whose redirection would is left alone,
// and so is a cycle of forwarders (an empty endless loop).
#include <algorithm>
#include <utility>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::fold {
namespace {

bool is_forwarder(const IrBlock& b, BlockId entry, BlockId& target) {
  if (b.id == entry) return false;
  const auto* j = std::get_if<term::Jmp>(&b.term);
  if (!j || j->target == b.id) return false;
  for (const auto& i : b.insts)
    if (!std::holds_alternative<inst::Nop>(i)) return false;
  target = j->target;
  return true;
}

struct Bypass {
  BlockId target = 0;
  std::vector<BlockId> preds;
};

// One sweep; true when a forwarder was removed.
bool sweep(IrFunction& f) {
  if (f.blocks.empty()) return false;
  const BlockId entry = f.blocks.front().id;
  HashMap<BlockId, BlockId> forwarders;
  std::vector<BlockId> order;
  for (const auto& b : f.blocks) {
    BlockId t = 0;
    if (is_forwarder(b, entry, t)) {
      forwarders.emplace(b.id, t);
      order.push_back(b.id);
    }
  }
  if (order.empty()) return false;
  // A cycle of forwarders is an endless empty loop: it stays as it is.
  HashSet<BlockId> cyclic;
  for (BlockId fw : order) {
    BlockId x = forwarders.at(fw);
    for (std::size_t n = 0; n < forwarders.size(); ++n) {
      if (x == fw) {
        cyclic.insert(fw);
        break;
      }
      auto it = forwarders.find(x);
      if (it == forwarders.end()) break;
      x = it->second;
    }
  }

  // Edges and phi sources are asked for by pair: a switch's block has many
  // successors and a join's phis many sources. Flat sorted lists hold
  // them, as a table entry per block would cost an allocation each.
  using Edge = std::pair<BlockId, BlockId>;
  std::vector<Edge> into;         // (successor, block), blocks in block order
  std::vector<Edge> edges;        // (block, successor), sorted
  std::vector<Edge> phi_sources;  // (block, a phi's source block), sorted
  for (const auto& b : f.blocks) {
    for (BlockId t : ir::unique_successors(b.term)) {
      into.emplace_back(t, b.id);
      edges.emplace_back(b.id, t);
    }
    for (const auto& i : b.insts)
      if (const auto* p = std::get_if<inst::Phi>(&i))
        for (const auto& a : p->args) phi_sources.emplace_back(b.id, a.block);
  }
  auto first_less = [](const Edge& a, const Edge& b) { return a.first < b.first; };
  std::stable_sort(into.begin(), into.end(), first_less);
  std::sort(edges.begin(), edges.end());
  std::sort(phi_sources.begin(), phi_sources.end());
  auto has = [](const std::vector<Edge>& sorted, Edge e) {
    return std::binary_search(sorted.begin(), sorted.end(), e);
  };
  auto has_phi_sources = [&](BlockId b) {
    auto it = std::lower_bound(phi_sources.begin(), phi_sources.end(), Edge{b, 0});
    return it != phi_sources.end() && it->first == b;
  };
  auto preds_of = [&](BlockId b) {
    auto [lo, hi] = std::equal_range(into.begin(), into.end(), Edge{b, 0}, first_less);
    std::vector<BlockId> out;
    for (; lo != hi; ++lo) out.push_back(lo->second);
    return out;
  };

  // A (predecessor, target) edge one bypass of this sweep already makes:
  // a second would give the predecessor two edges to the target.
  HashSet<std::pair<BlockId, BlockId>> claimed;
  HashMap<BlockId, Bypass> bypass;
  for (BlockId fw : order) {
    if (cyclic.contains(fw)) continue;
    const BlockId t = forwarders.at(fw);
    const std::vector<BlockId> ps = preds_of(fw);
    if (ps.empty()) {
      bypass[fw] = Bypass{t, {}};
    } else if (ps.size() == 1) {
      const BlockId p = ps.front();
      if (forwarders.contains(p) || has(edges, {p, t}) || has(phi_sources, {t, p}) ||
          claimed.contains({p, t}))
        continue;
      claimed.insert({p, t});
      bypass[fw] = Bypass{t, {p}};
    } else {
      if (has_phi_sources(t)) continue;
      bool clash = false;
      for (BlockId p : ps) clash = clash || has(edges, {p, t}) || claimed.contains({p, t});
      if (clash) continue;
      for (BlockId p : ps) claimed.insert({p, t});
      bypass[fw] = Bypass{t, ps};
    }
  }

  // Forwarders on a cycle of bypasses stay.
  for (bool again = true; again && !bypass.empty();) {
    again = false;
    std::vector<BlockId> on_cycle;
    for (BlockId fw : order) {
      if (!bypass.contains(fw)) continue;
      BlockId x = bypass.at(fw).target;
      for (std::size_t n = 0; n < bypass.size(); ++n) {
        if (x == fw) {
          on_cycle.push_back(fw);
          break;
        }
        auto it = bypass.find(x);
        if (it == bypass.end()) break;
        x = it->second.target;
      }
    }
    for (BlockId fw : on_cycle) bypass.erase(fw);
    again = !on_cycle.empty();
  }
  if (bypass.empty()) return false;

  const std::size_t limit = bypass.size() + 1;
  auto resolve = [&](BlockId x) {
    for (std::size_t n = 0; n <= limit; ++n) {
      auto it = bypass.find(x);
      if (it == bypass.end()) break;
      x = it->second.target;
    }
    return x;
  };
  for (auto& b : f.blocks) {
    if (auto* br = std::get_if<term::Br>(&b.term)) {
      br->then_bb = resolve(br->then_bb);
      br->else_bb = resolve(br->else_bb);
    } else if (auto* j = std::get_if<term::Jmp>(&b.term)) {
      j->target = resolve(j->target);
    } else if (auto* sw = std::get_if<term::Switch>(&b.term)) {
      sw->default_bb = resolve(sw->default_bb);
      for (auto& a : sw->arms) a.target = resolve(a.target);
    }
  }
  // Only the phis with sources can name a bypassed block.
  for (auto& b : f.blocks) {
    if (!has_phi_sources(b.id)) continue;
    for (auto& i : b.insts) {
      auto* p = std::get_if<inst::Phi>(&i);
      if (!p) continue;
      std::vector<PhiIncoming> args;
      args.reserve(p->args.size());
      for (const auto& a : p->args) {
        auto it = bypass.find(a.block);
        if (it == bypass.end()) {
          args.push_back(a);
          continue;
        }
        for (BlockId q : it->second.preds) args.push_back(PhiIncoming{a.value, q});
      }
      p->args = std::move(args);
    }
  }
  std::erase_if(f.blocks, [&](const IrBlock& b) { return bypass.contains(b.id); });
  renumber_blocks(f);
  return true;
}

}  // namespace

bool run_passthrough(IrFunction& f) {
  bool changed = false;
  while (sweep(f)) changed = true;
  return changed;
}

}  // namespace cc_core::fold
