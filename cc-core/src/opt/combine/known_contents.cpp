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

namespace cc_core::fold {
namespace {

// The entries every predecessor's end state holds alike; nothing when one
// of them has no end state yet.
SlotState meet(const std::vector<BlockId>& preds, const HashMap<BlockId, SlotState>& out) {
  if (preds.empty() || out.empty()) return {};
  auto first = out.find(preds.front());
  if (first == out.end()) return {};
  std::vector<const SlotState*> others;
  for (std::size_t k = 1; k < preds.size(); ++k) {
    auto it = out.find(preds[k]);
    if (it == out.end()) return {};
    others.push_back(&it->second);
  }
  SlotState r;
  for (const auto& [a, entries] : first->second) {
    std::vector<KnownStore> kept;
    for (const KnownStore& e : entries) {
      bool everywhere = true;
      for (const SlotState* o : others) {
        auto it = o->find(a);
        everywhere = everywhere && it != o->end() &&
                     std::find(it->second.begin(), it->second.end(), e) != it->second.end();
      }
      if (everywhere) kept.push_back(e);
    }
    if (!kept.empty()) r.emplace(a, std::move(kept));
  }
  return r;
}

bool same_state(const SlotState& x, const SlotState& y) {
  if (x.size() != y.size()) return false;
  for (const auto& [a, entries] : x) {
    auto it = y.find(a);
    if (it == y.end() || it->second.size() != entries.size()) return false;
    for (const KnownStore& e : entries)
      if (std::find(it->second.begin(), it->second.end(), e) == it->second.end()) return false;
  }
  return true;
}

}  // namespace

void RuleBody::apply_slot_store(SlotState& state, const inst::Store& st,
                                bool constants_only) const {
  if (!st.ptr.is_value()) return;
  const ValId p = st.ptr.id();
  if (auto it = alloca_offsets.find(p);
      it != alloca_offsets.end() && !escaped_allocas.contains(it->second.alloca)) {
    const std::int64_t o = it->second.offset;
    const auto end = static_cast<std::int64_t>(o + ir::type_byte_size(st.ty));
    auto& entries = state[it->second.alloca];
    std::erase_if(entries, [&](const KnownStore& k) {
      return k.offset < end && o < k.offset + static_cast<std::int64_t>(ir::type_byte_size(k.ty));
    });
    bool record = !st.is_volatile;
    if (record && constants_only && st.val.is_value()) {
      auto c = cast_facts.find(st.val.id());
      record = c != cast_facts.end() && c->second.kind == IrCastKind::Bitcast &&
               c->second.from == IrType::I64 && ir::is_float_type(c->second.to) &&
               c->second.src.is_const();
    }
    if (record) entries.push_back({o, st.ty, st.val});
    if (entries.empty()) state.erase(it->second.alloca);
    return;
  }
  if (f.noalias_params.contains(p) || alloca_offsets.contains(p) || alloca_ids.contains(p)) return;
  if (global_addr_names.contains(p)) return;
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
      SlotState state = meet(pr == preds.end() ? kNone : pr->second, slot_out);
      for (const IrInst& i : b.insts)
        if (const auto* st = inst_as<inst::Store>(i)) apply_slot_store(state, *st, true);
      auto it = slot_out.find(b.id);
      if (it == slot_out.end() || !same_state(it->second, state)) {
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
  slot_state = meet(pr == preds.end() ? kNone : pr->second, slot_out);
}

}  // namespace cc_core::fold
