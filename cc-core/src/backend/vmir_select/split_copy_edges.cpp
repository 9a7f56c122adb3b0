// Edge splitting before selection. Selection puts the phi copies of all
// outgoing edges at the end of a block; on an edge where such a copy would
// overwrite a phi value still live into another successor, or on some loop
// exits, the edge is split so its copies get a block of their own.
//
// An edge the live-value rule needs split but the IR declines to split
// would lose a value, so the function is then refused.
#include <algorithm>

#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::vmir_select {

namespace {

std::vector<BlockId> sorted_unique(std::vector<BlockId> v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

// Whether some block of two or more successors passes a phi of one of them
// a value other than the phi's own: only such an edge can need a split.
bool has_phi_copy_edge(const IrFunction& func, const HashMap<BlockId, std::size_t>& pos) {
  for (const IrBlock& blk : func.blocks) {
    auto succs = sorted_unique(ir::successors(blk.term));
    if (succs.size() < 2) continue;
    for (BlockId s : succs) {
      auto sp = pos.find(s);
      if (sp == pos.end()) continue;
      for (const auto& i : func.blocks[sp->second].insts)
        if (auto* p = std::get_if<inst::Phi>(&i))
          for (const auto& a : p->args)
            if (a.block == blk.id && !a.value.is_value_of(p->dst)) return true;
    }
  }
  return false;
}

}  // namespace

std::optional<IrFunction> split_copy_edges(const IrFunction& func, bool* declined) {
  if (declined) *declined = false;
  const std::size_t n = func.blocks.size();
  HashMap<BlockId, std::size_t> pos = ir::block_index_map(func);
  if (!has_phi_copy_edge(func, pos)) return std::nullopt;
  std::vector<HashSet<ValId>> defs(n), uses(n), live_in(n);
  for (std::size_t b = 0; b < n; ++b) {
    for (const auto& i : func.blocks[b].insts) ir::insert_inst_defs(i, defs[b]);
    for (const auto& i : func.blocks[b].insts)
      for (ValId v : ir::non_phi_used_values(i))
        if (!defs[b].contains(v)) uses[b].insert(v);
    for (ValId v : ir::terminator_used_values(func.blocks[b].term))
      if (!defs[b].contains(v)) uses[b].insert(v);
  }
  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t b = n; b-- > 0;) {
      HashSet<ValId> in = uses[b];
      for (BlockId s : ir::successors(func.blocks[b].term)) {
        auto sp = pos.find(s);
        if (sp == pos.end()) continue;
        for (ValId v : live_in[sp->second])
          if (!defs[b].contains(v)) in.insert(v);
        for (const auto& i : func.blocks[sp->second].insts)
          if (auto* p = std::get_if<inst::Phi>(&i))
            for (const auto& a : p->args)
              if (a.block == func.blocks[b].id && a.value.is_value() && !defs[b].contains(a.value.id()))
                in.insert(a.value.id());
      }
      if (in != live_in[b]) {
        live_in[b] = std::move(in);
        changed = true;
      }
    }
  }
  licm::LoopDepths depths = licm::loop_depths(func);
  auto depth = [&](BlockId b) -> std::uint32_t {
    auto it = depths.find(b);
    return it == depths.end() ? 0 : it->second;
  };
  struct Edge {
    std::size_t from;
    BlockId to;
    bool live_value;
  };
  std::vector<Edge> edges;
  for (std::size_t b = 0; b < n; ++b) {
    const IrBlock& blk = func.blocks[b];
    auto succs = sorted_unique(ir::successors(blk.term));
    if (succs.size() < 2) continue;
    for (BlockId s : succs) {
      auto sp = pos.find(s);
      if (sp == pos.end()) continue;
      const IrBlock& sb = func.blocks[sp->second];
      std::size_t phi_count = 0;
      for (const auto& i : sb.insts) phi_count += std::holds_alternative<inst::Phi>(i);
      for (const auto& i : sb.insts) {
        auto* p = std::get_if<inst::Phi>(&i);
        if (!p) continue;
        auto from_b = std::find_if(p->args.begin(), p->args.end(), [&](const PhiIncoming& a) {
          return a.block == blk.id && !a.value.is_value_of(p->dst);
        });
        if (from_b == p->args.end()) continue;
        bool split = false, live = false;
        if (depth(blk.id) > depth(s)) {
          if (phi_count > 1 || p->args.size() > 2) split = true;
          else if (from_b->value.is_const()) {
            for (const auto& a : p->args) {
              if (a.block == blk.id) continue;
              if (depth(a.block) > depth(s)) split = true;
              for (std::size_t q = 0; q < n && !split; ++q)
                if (depth(func.blocks[q].id) > depth(s)) {
                  auto qs = ir::successors(func.blocks[q].term);
                  if (std::find(qs.begin(), qs.end(), a.block) != qs.end()) split = true;
                }
            }
          }
        }
        for (BlockId c : succs) {
          if (c == s) continue;
          auto cp = pos.find(c);
          if (cp == pos.end()) continue;
          bool hit = live_in[cp->second].contains(p->dst);
          for (const auto& ci : func.blocks[cp->second].insts)
            if (auto* cphi = std::get_if<inst::Phi>(&ci))
              for (const auto& a : cphi->args)
                if (a.block == blk.id && a.value.is_value_of(p->dst)) hit = true;
          if (hit) split = live = true;
        }
        if (split) {
          edges.push_back({b, s, live});
          break;
        }
      }
    }
  }
  if (edges.empty()) return std::nullopt;
  IrFunction copy = func;
  bool any = false;
  for (const Edge& e : edges) {
    auto to = ir::block_index_map(copy).at(e.to);
    auto [ok, id] = cfg_edit::split_edge(copy, e.from, to);
    (void)id;
    if (ok) any = true;
    else if (e.live_value && declined) *declined = true;
  }
  if (!any) return std::nullopt;
  return copy;
}

}  // namespace cc_core::vmir_select
