// IR liveness by backward sweeps to a fixed point.
//
// Local use and definition sets are computed once per block; sweeps run from
// the last block to the first until one changes nothing.
#include "cc-core/liveness.hpp"

#include "cc-core/ir/query.hpp"

namespace cc_core::liveness {

Liveness compute_liveness(const IrFunction& f) {
  const std::size_t n = f.blocks.size();
  HashMap<BlockId, std::size_t> index;
  for (std::size_t p = 0; p < n; ++p) index.try_emplace(f.blocks[p].id, p);
  std::vector<HashSet<ValId>> phi_uses(n), uses(n), defs(n), live_in(n), live_out(n);
  std::vector<std::vector<BlockId>> succ(n);

  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (const auto* phi = inst_as<inst::Phi>(i)) {
        for (const auto& a : phi->args) {
          if (!a.value.is_value()) continue;
          if (auto it = index.find(a.block); it != index.end())
            phi_uses[it->second].insert(a.value.id());
        }
      }
    }
  }
  for (std::size_t p = 0; p < n; ++p) {
    const IrBlock& b = f.blocks[p];
    for (const auto& i : b.insts) {
      if (const auto* phi = inst_as<inst::Phi>(i)) {
        defs[p].insert(phi->dst);
        continue;
      }
      for (ValId v : ir::inst_used_values(i))
        if (!defs[p].contains(v)) uses[p].insert(v);
      ir::insert_inst_defs(i, defs[p]);
    }
    for (ValId v : ir::terminator_used_values(b.term))
      if (!defs[p].contains(v)) uses[p].insert(v);
    succ[p] = ir::unique_successors(b.term);
  }

  bool changed = true;
  while (changed) {
    changed = false;
    for (std::size_t k = n; k-- > 0;) {
      HashSet<ValId> out = phi_uses[k];
      for (BlockId s : succ[k]) {
        auto it = index.find(s);
        if (it == index.end()) continue;
        const auto& sin = live_in[it->second];
        out.reserve(out.size() + sin.size());
        for (ValId v : sin) out.insert(v);
      }
      HashSet<ValId> in = uses[k];
      for (ValId v : out)
        if (!defs[k].contains(v)) in.insert(v);
      if (out != live_out[k] || in != live_in[k]) {
        live_out[k] = std::move(out);
        live_in[k] = std::move(in);
        changed = true;
      }
    }
  }

  Liveness result;
  for (std::size_t p = 0; p < n; ++p) {
    auto& e = result[f.blocks[p].id];
    e.live_in = std::move(live_in[p]);
    e.live_out = std::move(live_out[p]);
  }
  return result;
}

}  // namespace cc_core::liveness
