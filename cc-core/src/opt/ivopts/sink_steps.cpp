// Sinking induction-variable steps: the header instruction that computes
// what a header phi receives over the back edge (i + 1, i << 2, ...) moves
// to the end of the loop's single latch when the phi is its only reader.
// The header then no longer keeps both the old and the new counter alive
// across its test. It runs at every optimisation level.
//
// The latch reaches the header's phi only through the back edge, and the
// step reads just the phi (defined before it in the header, which dominates
// the latch) and a constant, so the moved step computes the same value.
#include <algorithm>
#include <map>

#include "cc-core/ir/query.hpp"
#include "opt/ivopts/ivopts.hpp"

namespace cc_core::ivopts {

bool sink_iv_steps(IrFunction& f) {
  if (f.blocks.size() < 2) return false;
  if (!licm::ids_are_positions(f)) return false;
  const DomTree dom = dom::compute_dominators(f);
  const auto edges = find_back_edges(f, dom);
  if (edges.empty()) return false;
  std::map<std::size_t, std::vector<std::size_t>> latches;
  for (auto [latch, header] : edges) latches[header].push_back(latch);
  const ir::BlockPositions pos(f);
  const HashMap<ValId, std::uint32_t> use_counts = count_value_uses(f);
  struct Move {
    std::size_t header, latch;
    ValId next;
  };
  std::vector<Move> moves;
  for (const auto& [header, ls] : latches) {
    if (ls.size() != 1 || ls[0] == header) continue;
    const std::size_t latch = ls[0];
    const auto& insts = f.blocks[header].insts;
    for (const auto& i : insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi) continue;
      const PhiIncoming* in = nullptr;
      for (const auto& a : phi->args) {
        if (pos(a.block) == std::optional<std::size_t>(latch)) {
          in = &a;
          break;
        }
      }
      if (!in || !in->value.is_value()) continue;
      const ValId next = in->value.id();
      const inst::BinOp* step = nullptr;
      bool found = false;
      for (const auto& d : insts) {
        if (inst_result(d) == std::optional<ValId>(next)) {
          step = inst_as<inst::BinOp>(d);
          found = true;
          break;
        }
      }
      if (!found || !step) continue;
      const bool shape = (step->lhs.is_value_of(phi->dst) && step->rhs.is_const()) ||
                         (step->rhs.is_value_of(phi->dst) && step->lhs.is_const());
      if (!shape) continue;
      auto uc = use_counts.find(next);
      if (uc == use_counts.end() || uc->second != 1) continue;
      moves.push_back({header, latch, next});
    }
  }
  for (const Move& m : moves) {
    IrBlock& h = f.blocks[m.header];
    for (std::size_t k = 0; k < h.insts.size(); ++k) {
      if (inst_result(h.insts[k]) == std::optional<ValId>(m.next)) {
        IrInst moved = ir::block_remove_inst(h, k);
        ir::block_push_inst(f.blocks[m.latch], std::move(moved));
        break;
      }
    }
  }
  return !moves.empty();
}

}  // namespace cc_core::ivopts
