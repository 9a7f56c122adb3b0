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

namespace cc_core::fold {

void RuleBody::apply_slot_store(SlotState& state, const inst::Store& st,
                                bool constants_only) const {
  if (!st.ptr.is_value()) return;
  const ValId p = st.ptr.id();
  if (auto it = alloca_offsets.find(p);
      it != alloca_offsets.end() && !escaped_allocas.contains(it->second.alloca)) {
    const std::int64_t o = it->second.offset;
    auto& entries = state[it->second.alloca];
    drop_overlapping(entries, o, ir::type_byte_size(st.ty));
    if (!st.is_volatile && (!constants_only || constant_store_value(st.val)))
      entries.push_back({o, st.ty, st.val});
    if (entries.empty()) state.erase(it->second.alloca);
    return;
  }
  if (f.noalias_params.contains(p) || alloca_offsets.contains(p) || alloca_ids.contains(p)) return;
  if (global_ptr_names.contains(p)) return;
  state.clear();
}

void RuleBody::build_known_contents() {
  for (const IrBlock& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term)) preds[s].push_back(b.id);
  if (alloca_ids.empty()) return;
  bool tracked = false;
  for (ValId a : alloca_ids) tracked = tracked || !escaped_allocas.contains(a);
  if (!tracked) return;
  static const std::vector<BlockId> kNone;
  for (std::size_t pass = 0; pass <= f.blocks.size(); ++pass) {
    bool grew = false;
    for (const IrBlock& b : f.blocks) {
      auto pr = preds.find(b.id);
      SlotState state = meet_states(pr == preds.end() ? kNone : pr->second, slot_out);
      for (const IrInst& i : b.insts)
        if (const auto* st = inst_as<inst::Store>(i)) apply_slot_store(state, *st, true);
      auto it = slot_out.find(b.id);
      if (it == slot_out.end() || !same_states(it->second, state)) {
        slot_out[b.id] = std::move(state);
        grew = true;
      }
    }
    if (!grew) break;
  }
}

void RuleBody::seed_block_head(BlockId b) {
  static const std::vector<BlockId> kNone;
  auto pr = preds.find(b);
  slot_state = meet_states(pr == preds.end() ? kNone : pr->second, slot_out);
  global_state = meet_states(pr == preds.end() ? kNone : pr->second, global_out);
}

}  // namespace cc_core::fold
