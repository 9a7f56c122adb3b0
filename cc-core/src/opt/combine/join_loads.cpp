// A load at the top of a join block whose every predecessor loaded the
// same place at its end, with nothing after that load that could write
// memory, reads what those loads read: a Phi of their values replaces it.
#include <algorithm>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/early_groups.hpp"

namespace cc_core::combine {
namespace {

// Whether the instruction ends a walk looking for an unchanged memory
// value: it may write memory or is a volatile read.
bool memory_barrier(const IrInst& i) {
  if (const auto* l = inst_as<inst::Load>(i)) return l->is_volatile;
  const auto k = inst_kind(i);
  return k == IrInstKind::Store || k == IrInstKind::Call || k == IrInstKind::Asm;
}

// The value the last load of `ptr` as `ty` in the block gives at its end,
// when nothing after that load may change memory.
std::optional<ValId> value_at_end(const IrBlock& b, IrType ty, const IrOperand& ptr) {
  for (auto it = b.insts.rbegin(); it != b.insts.rend(); ++it) {
    if (memory_barrier(*it)) return std::nullopt;
    if (const auto* l = inst_as<inst::Load>(*it); l && l->ty == ty && l->ptr == ptr) return l->dst;
  }
  return std::nullopt;
}

}  // namespace

bool merge_join_loads(IrFunction& f) {
  // Only a block after the entry can be a join.
  if (f.blocks.size() < 2) return false;
  const auto positions = ir::block_index_map(f);
  HashMap<BlockId, std::vector<BlockId>> preds;
  for (const auto& blk : f.blocks)
    for (BlockId s : ir::successors(blk.term)) preds[s].push_back(blk.id);
  bool changed = false;
  for (auto& blk : f.blocks) {
    // The entry block is also entered from the caller, past no such load.
    if (&blk == &f.blocks.front()) continue;
    auto pit = preds.find(blk.id);
    if (pit == preds.end() || pit->second.size() < 2) continue;
    const auto& ps = pit->second;
    std::vector<BlockId> sorted = ps;
    std::sort(sorted.begin(), sorted.end());
    if (std::unique(sorted.begin(), sorted.end()) != sorted.end()) continue;
    if (std::find(ps.begin(), ps.end(), blk.id) != ps.end()) continue;
    if (!std::all_of(ps.begin(), ps.end(), [&](BlockId p) { return positions.contains(p); }))
      continue;
    HashSet<ValId> defined;
    for (const auto& i : blk.insts) ir::insert_inst_defs(i, defined);
    std::vector<IrInst> phis;
    for (auto& i : blk.insts) {
      if (memory_barrier(i)) break;
      const auto* l = inst_as<inst::Load>(i);
      if (!l || (l->ptr.is_value() && defined.contains(l->ptr.id()))) continue;
      inst::Phi phi{l->dst, l->ty, {}};
      for (BlockId p : ps) {
        auto v = value_at_end(f.blocks[positions.at(p)], l->ty, l->ptr);
        if (!v) break;
        phi.args.push_back(PhiIncoming{IrOperand::v(*v), p});
      }
      if (phi.args.size() != ps.size()) continue;
      phis.emplace_back(std::move(phi));
      i = inst::Nop{};
    }
    if (phis.empty()) continue;
    ir::splice_insts(blk, 0, 0, std::move(phis));
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::combine
