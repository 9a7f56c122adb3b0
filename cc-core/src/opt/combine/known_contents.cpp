// The constants known to sit in the function's non-escaping stack slots at
// the end of every block: a forward fixed point of what holds on every
// path, iterated over the blocks in stored order at most blocks + 1 times.
// The walk seeds each block with the meet over its predecessors and hands
// its own end state on, so a store before a branch or a loop reaches the
// loads after it.
#include <algorithm>
#include <cstdint>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/rule_state.hpp"
#include "opt/combine/state_meet.hpp"

namespace cc_core::combine {

void RuleBody::apply_slot_store(SlotState& state, const inst::Store& st,
                                bool constants_only) const {
  if (!st.ptr.is_value()) return;
  const ValId p = st.ptr.id();
  if (const AllocaOffset* it = alloca_offsets.find(p);
      it && !escaped_allocas.contains(it->alloca)) {
    const std::int64_t o = it->offset;
    const ValId slot = it->alloca;
    const bool keep = !st.is_volatile && (!constants_only || constant_store_value(st.val));
    if (!keep) {
      // A store that records nothing only drops what it overlaps.
      auto e = state.find(slot);
      if (e == state.end()) return;
      overwrite_known(e->second, o, ir::type_byte_size(st.ty), nullptr);
      if (e->second.empty()) state.erase(e);
      return;
    }
    auto& entries = state[slot];
    const KnownStore k{o, st.ty, st.val};
    overwrite_known(entries, o, ir::type_byte_size(st.ty), &k);
    return;
  }
  // alloca_offsets holds every slot itself, at offset 0.
  if (f.noalias_params.contains(p) || alloca_offsets.contains(p)) return;
  if (global_ptr_names.contains(p)) return;
  clear_if_any(state);
}

void RuleBody::build_known_contents() {
  for (const IrBlock& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term)) preds[s].push_back(b.id);
  // End states are read only by the blocks they flow into, never by the
  // entry block: with one block, or no edge, every block starts knowing
  // nothing.
  if (preds.empty() || f.blocks.size() == 1 || alloca_ids.empty()) return;
  bool tracked = false;
  for (ValId a : alloca_ids) tracked = tracked || !escaped_allocas.contains(a);
  if (!tracked) return;
  // Each block's stores, gathered once for all the passes.
  std::vector<const inst::Store*> stores;
  std::vector<std::size_t> first(f.blocks.size() + 1, 0);
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    for (const IrInst& i : f.blocks[p].insts)
      if (const auto* st = inst_as<inst::Store>(i)) stores.push_back(st);
    first[p + 1] = stores.size();
  }
  known_state_fixed_point(
      f, preds, slot_out, [](std::size_t) { return false; },
      [&](SlotState& state, std::size_t p) {
        for (std::size_t k = first[p]; k < first[p + 1]; ++k)
          apply_slot_store(state, *stores[k], true);
      });
}

void RuleBody::seed_block_head(std::size_t pos) {
  static const std::vector<BlockId> kNone;
  auto pr = preds.find(f.blocks[pos].id);
  const std::vector<BlockId>& from = pr == preds.end() ? kNone : pr->second;
  slot_state = head_state(pos, from, slot_out);
  global_state = head_state(pos, from, global_out);
}

}  // namespace cc_core::combine
