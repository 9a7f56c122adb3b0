// The loop queries unswitching stands on: which branches of a loop test a
// value the loop never changes, whether a loop is small and simple enough
// to be copied for one of them, the order loops are visited in, and the
// operand probes and measures of one loop. None of them edits the IR.
//
// A condition is invariant when nothing in the loop defines it; the
// verifier guarantees that every operand is defined somewhere, so a value
// no instruction defines is a parameter or comes from outside every loop.
#include <algorithm>

#include "opt/unswitch/unswitch.hpp"

namespace cc_core::licm {
namespace {

// The position of the block an id names: the id itself while ids are
// positions (as the pass keeps them), else found by a walk.
std::optional<std::size_t> position_of(const IrFunction& f, BlockId id) {
  if (id < f.blocks.size() && f.blocks[id].id == id) return id;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    if (f.blocks[b].id == id) return b;
  return std::nullopt;
}

// Whether a target names one of the loop's blocks.
bool target_in_loop(const IrFunction& f, const LoopBlockSet& loop, BlockId id) {
  auto p = position_of(f, id);
  return p && loop.contains(*p);
}

bool holds_kind(const IrBlock& b, std::initializer_list<IrInstKind> kinds) {
  for (const auto& i : b.insts)
    if (std::find(kinds.begin(), kinds.end(), inst_kind(i)) != kinds.end()) return true;
  return false;
}

}  // namespace

std::vector<UnswitchCandidate> find_invariant_branches(const IrFunction& f,
                                                       const LoopBlockSet& loop) {
  HashMap<ValId, std::size_t> defs;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (const auto& i : f.blocks[b].insts) ir::record_inst_defs(i, defs, b);
  return find_invariant_branches(f, loop, defs);
}

std::vector<UnswitchCandidate> find_invariant_branches(const IrFunction& f,
                                                       const LoopBlockSet& loop,
                                                       const HashMap<ValId, std::size_t>& defs) {
  std::vector<std::size_t> order(loop.begin(), loop.end());
  std::sort(order.begin(), order.end());
  std::vector<UnswitchCandidate> out;
  for (std::size_t b : order) {
    const auto* br = std::get_if<term::Br>(&f.blocks[b].term);
    if (!br || !br->cond.is_value() || br->then_bb == br->else_bb) continue;
    const ValId c = br->cond.id();
    // A parameter has no definition; neither has a value from outside.
    if (auto it = defs.find(c); it != defs.end() && loop.contains(it->second)) continue;
    const bool both = target_in_loop(f, loop, br->then_bb) && target_in_loop(f, loop, br->else_bb);
    out.push_back({b, c, br->then_bb, br->else_bb, both});
  }
  return out;
}

bool is_exit_chain_arm(const IrFunction& f, const LoopBlockSet& loop, const UnswitchCandidate& c,
                       BlockId x, BlockId y) {
  auto xp = position_of(f, x);
  if (!xp || !loop.contains(*xp)) return false;
  const auto* xbr = std::get_if<term::Br>(&f.blocks[*xp].term);
  if (!xbr) return false;
  const bool then_out = !target_in_loop(f, loop, xbr->then_bb);
  const bool else_out = !target_in_loop(f, loop, xbr->else_bb);
  if (!((then_out && xbr->else_bb == y) || (xbr->then_bb == y && else_out))) return false;
  if (holds_kind(f.blocks[*xp], {IrInstKind::Store, IrInstKind::Call, IrInstKind::Phi,
                                 IrInstKind::Asm}))
    return false;
  auto yp = position_of(f, y);
  if (!yp || holds_kind(f.blocks[*yp], {IrInstKind::Phi})) return false;
  const BlockId b_id = f.blocks[c.block].id;
  for (std::size_t b : loop) {
    const auto* br = std::get_if<term::Br>(&f.blocks[b].term);
    if (br && ((br->then_bb == y && br->else_bb == b_id) ||
               (br->then_bb == b_id && br->else_bb == y)))
      return true;
  }
  return false;
}

bool small_enough_to_duplicate(const IrFunction& f, const LoopBlockSet& loop,
                               const UnswitchCandidate& c, std::uint64_t limit) {
  if (!c.both_in_loop) return false;
  if (is_exit_chain_arm(f, loop, c, c.then_bb, c.else_bb) ||
      is_exit_chain_arm(f, loop, c, c.else_bb, c.then_bb))
    return false;
  std::size_t exiting = 0;
  for (std::size_t b : loop) {
    for (BlockId s : ir::unique_successors(f.blocks[b].term)) {
      if (!target_in_loop(f, loop, s)) {
        ++exiting;
        break;
      }
    }
  }
  if (exiting > 2) return false;
  return unswitch::loop_inst_count(f, loop, 0) <= limit;
}

}  // namespace cc_core::licm

namespace cc_core::unswitch {

void order_loops(std::vector<UnswitchLoop>& loops, const DomTree& t) {
  auto rpo = [&](const UnswitchLoop& l) {
    return l.header < t.rpo_index.size() ? t.rpo_index[l.header] : SIZE_MAX;
  };
  std::stable_sort(loops.begin(), loops.end(),
                   [&](const UnswitchLoop& a, const UnswitchLoop& b) { return rpo(a) > rpo(b); });
}

void probe_inst_operands(const IrInst& i, ReaderScan& scan) {
  ir::for_each_used_value(i, [&](ValId v) {
    if (!scan.defs.contains(v)) return;
    scan.found.insert(v);
    scan.uses.emplace_back(scan.block, v);
  });
}

void probe_inst_operands_clone(const IrInst& i, const DefinitionMap& defs, std::size_t block,
                               HashSet<ValId>& found) {
  ir::for_each_used_value(i, [&](ValId v) {
    if (auto it = defs.find(v); it != defs.end() && it->second == block) found.insert(v);
  });
}

void probe_inst_operands_map(const IrInst& i, const DefinitionMap& defs,
                             const HashSet<std::size_t>& blocks, HashSet<ValId>& found) {
  ir::for_each_used_value(i, [&](ValId v) {
    if (auto it = defs.find(v); it != defs.end() && !blocks.contains(it->second)) found.insert(v);
  });
}

void loop_block_ids(const IrFunction& f, const LoopBlockSet& loop, HashSet<BlockId>& out) {
  licm::positions_to_block_ids(loop, f.blocks, out);
}

std::uint64_t loop_inst_count(const IrFunction& f, const LoopBlockSet& loop, std::uint64_t start) {
  for (std::size_t b : loop) start += f.blocks[b].insts.size();
  return start;
}

}  // namespace cc_core::unswitch
