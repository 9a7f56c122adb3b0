// Scalar replacement of aggregate stack slots.
//
// A byte slot whose every use is a plain load or store at a constant,
// non-overlapping offset (directly or through one Gep of the slot) is split
// into one scalar slot per accessed offset; the old slot and its address
// computations become Nop, and the accesses point at the new slots. With
// allow_bitcast a field may be read and written both as an integer and as
// a float of the same size, bridged by Bitcast casts.
#include <algorithm>
#include <map>

#include "cc-core/ir/query.hpp"
#include "cc-core/mem2reg.hpp"

namespace cc_core::mem2reg {
namespace {

struct SlotOffset {
  ValId slot = 0;
  std::int64_t offset = 0;
};

bool mul_overflows(std::int64_t a, std::int64_t b, std::int64_t& out) {
  return __builtin_mul_overflow(a, b, &out);
}

std::uint64_t fkey(ValId slot, std::int64_t off) {
  return (static_cast<std::uint64_t>(slot) << 32) ^ static_cast<std::uint64_t>(off);
}

}  // namespace

bool run_sroa(IrFunction& f, bool allow_bitcast) {
  // 1. Candidates, in order of appearance.
  HashMap<ValId, std::uint32_t> cand;
  std::vector<ValId> cand_order;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* a = inst_as<inst::Alloca>(i);
          a && a->size != 0 && cand.emplace(a->dst, a->size).second)
        cand_order.push_back(a->dst);
  if (cand.empty()) return false;

  HashSet<ValId> disq;
  HashMap<ValId, SlotOffset> addr;
  auto is_cand = [&](const IrOperand& op) { return op.is_value() && cand.contains(op.id()); };
  auto disq_used = [&](const IrInst& i) {
    ir::for_each_used_value(i, [&](ValId v) {
      if (cand.contains(v)) disq.insert(v);
    });
  };

  // 2. First scan.
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (const auto* l = inst_as<inst::Load>(i); l && is_cand(l->ptr)) continue;
      if (const auto* s = inst_as<inst::Store>(i); s && is_cand(s->ptr) && !is_cand(s->val))
        continue;
      if (const auto* g = inst_as<inst::Gep>(i); g && is_cand(g->base)) {
        std::int64_t off;
        std::int64_t stride = g->stride == 0 ? 1 : g->stride;
        if (g->offset.is_const() && !mul_overflows(g->offset.constant(), stride, off))
          addr[g->dst] = SlotOffset{g->base.id(), off};
        else
          disq.insert(g->base.id());
        continue;
      }
      if (const auto* g = inst_as<inst::Gep>(i); g && !is_cand(g->base)) {
        // The offset may still name a candidate.
        if (is_cand(g->offset)) disq.insert(g->offset.id());
        continue;
      }
      disq_used(i);
    }
  }

  // 3. Second scan: field types per offset.
  HashMap<ValId, std::map<std::int64_t, IrType>> fields;
  auto access_of = [&](const IrOperand& ptr) -> std::optional<SlotOffset> {
    if (!ptr.is_value()) return std::nullopt;
    if (auto it = addr.find(ptr.id()); it != addr.end()) return it->second;
    if (cand.contains(ptr.id())) return SlotOffset{ptr.id(), 0};
    return std::nullopt;
  };
  auto merge = [&](const SlotOffset& so, IrType ty) {
    auto& fm = fields[so.slot];
    auto it = fm.find(so.offset);
    if (it == fm.end()) {
      fm.emplace(so.offset, ty);
      return;
    }
    IrType rec = it->second;
    if (rec == ty) return;
    if (allow_bitcast) {
      bool rec_i32 = rec == IrType::I32 || rec == IrType::U32;
      bool ty_i32 = ty == IrType::I32 || ty == IrType::U32;
      bool rec_i64 = rec == IrType::I64 || rec == IrType::U64;
      bool ty_i64 = ty == IrType::I64 || ty == IrType::U64;
      if (rec_i32 && ty == IrType::F32) return;
      if (rec == IrType::F32 && ty_i32) {
        it->second = ty;
        return;
      }
      if (rec_i64 && ty == IrType::F64) return;
      if (rec == IrType::F64 && ty_i64) {
        it->second = ty;
        return;
      }
    }
    disq.insert(so.slot);
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      const auto* l = inst_as<inst::Load>(i);
      const auto* s = inst_as<inst::Store>(i);
      if (l || s) {
        const IrOperand& ptr = l ? l->ptr : s->ptr;
        if (ptr.is_value()) {
          if (auto so = access_of(ptr)) {
            if (l ? l->is_volatile : s->is_volatile)
              disq.insert(so->slot);
            else
              merge(*so, l ? l->ty : s->ty);
          }
        }
        if (s && s->val.is_value()) {
          if (auto it = addr.find(s->val.id()); it != addr.end()) disq.insert(it->second.slot);
          if (cand.contains(s->val.id())) disq.insert(s->val.id());
        }
        continue;
      }
      ir::for_each_used_value(i, [&](ValId v) {
        if (auto it = addr.find(v); it != addr.end()) disq.insert(it->second.slot);
      });
    }
    for (ValId v : ir::terminator_used_values(b.term)) {
      if (auto it = addr.find(v); it != addr.end()) disq.insert(it->second.slot);
      if (cand.contains(v)) disq.insert(v);
    }
  }

  // 4. Choice.
  std::vector<ValId> split;
  for (ValId slot : cand_order) {
    if (disq.contains(slot)) continue;
    auto fit = fields.find(slot);
    if (fit == fields.end() || fit->second.empty()) continue;
    bool ok = true;
    std::int64_t prev_end = INT64_MIN;
    for (const auto& [off, ty] : fit->second) {
      std::int64_t end = off + static_cast<std::int64_t>(ir::type_byte_size(ty));
      if (off < 0 || end > static_cast<std::int64_t>(cand[slot]) || off < prev_end) {
        ok = false;
        break;
      }
      prev_end = end;
    }
    if (ok) split.push_back(slot);
  }
  if (split.empty()) return false;

  // 5. New slots.
  ValId maxv = 0;
  for (const auto& [k, v] : f.value_types) maxv = std::max(maxv, k);
  if (f.next_value <= maxv) f.next_value = maxv + 1;
  std::vector<IrInst> new_slots;
  HashMap<std::uint64_t, ValId> field_slot;
  HashMap<ValId, IrType> slot_type;
  for (ValId slot : split) {
    for (const auto& [off, ty] : fields[slot]) {
      ValId v = f.next_value++;
      f.value_types[v] = ty;
      new_slots.push_back(inst::Alloca{v, ty, 0, 1});
      field_slot[fkey(slot, off)] = v;
      slot_type[v] = ty;
    }
  }
  HashSet<ValId> split_set(split.begin(), split.end());

  // 6. Value map: old address to new slot.
  HashMap<ValId, ValId> vmap;
  for (ValId slot : split)
    if (auto it = field_slot.find(fkey(slot, 0)); it != field_slot.end()) vmap[slot] = it->second;
  for (const auto& [g, so] : addr) {
    if (!split_set.contains(so.slot)) continue;
    if (auto it = field_slot.find(fkey(so.slot, so.offset)); it != field_slot.end())
      vmap[g] = it->second;
  }
  auto type_of_slot = [&](ValId v) {
    auto it = slot_type.find(v);
    if (it == slot_type.end()) ir::internal_error("sroa: new slot without a type");
    return it->second;
  };

  // 7. Rewriting.
  for (auto& b : f.blocks) {
    std::vector<IrInst> insts;
    std::vector<std::uint32_t> lines;
    insts.reserve(b.insts.size());
    for (std::size_t k = 0; k < b.insts.size(); ++k) {
      std::uint32_t line = k < b.lines.size() ? b.lines[k] : 0;
      IrInst i = b.insts[k];
      if (const auto* a = inst_as<inst::Alloca>(i); a && split_set.contains(a->dst)) {
        insts.push_back(inst::Nop{});
        lines.push_back(line);
        continue;
      }
      // Every address of a split slot goes: one that no access reads
      // through (an unused `&b[3]`) has no new slot to point at.
      if (const auto* g = inst_as<inst::Gep>(i);
          g && (vmap.contains(g->dst) || (g->base.is_value() && split_set.contains(g->base.id())))) {
        insts.push_back(inst::Nop{});
        lines.push_back(line);
        continue;
      }
      if (auto* l = inst_as<inst::Load>(i); l && l->ptr.is_value() && vmap.contains(l->ptr.id())) {
        ValId ns = vmap[l->ptr.id()];
        IrType st = type_of_slot(ns);
        if (l->ty == st) {
          l->ptr = IrOperand::v(ns);
          insts.push_back(std::move(i));
          lines.push_back(line);
        } else {
          ValId t = f.next_value++;
          f.value_types[t] = st;
          inst::Load nl = *l;
          nl.dst = t;
          nl.ty = st;
          nl.ptr = IrOperand::v(ns);
          insts.push_back(nl);
          lines.push_back(0);
          insts.push_back(inst::Cast{l->dst, IrCastKind::Bitcast, st, l->ty, IrOperand::v(t)});
          lines.push_back(0);
        }
        continue;
      }
      if (auto* s = inst_as<inst::Store>(i); s && s->ptr.is_value() && vmap.contains(s->ptr.id())) {
        ValId ns = vmap[s->ptr.id()];
        IrType st = type_of_slot(ns);
        if (s->ty == st) {
          s->ptr = IrOperand::v(ns);
          insts.push_back(std::move(i));
          lines.push_back(line);
        } else {
          ValId t = f.next_value++;
          f.value_types[t] = st;
          insts.push_back(inst::Cast{t, IrCastKind::Bitcast, s->ty, st, s->val});
          lines.push_back(0);
          inst::Store ns2 = *s;
          ns2.ty = st;
          ns2.val = IrOperand::v(t);
          ns2.ptr = IrOperand::v(ns);
          insts.push_back(ns2);
          lines.push_back(0);
        }
        continue;
      }
      insts.push_back(std::move(i));
      lines.push_back(line);
    }
    b.insts = std::move(insts);
    b.lines = std::move(lines);
  }

  // 8. New slots at the start of the entry block.
  IrBlock& entry = f.blocks[0];
  entry.insts.insert(entry.insts.begin(), new_slots.begin(), new_slots.end());
  entry.lines.insert(entry.lines.begin(), new_slots.size(), 0);
  return true;
}

}  // namespace cc_core::mem2reg
