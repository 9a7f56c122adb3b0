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

// One run over a function: the state each step leaves for the next.
class SlotSplitter {
 public:
  SlotSplitter(IrFunction& f, bool allow_bitcast) : f_(f), allow_bitcast_(allow_bitcast) {}

  bool run() {
    find_candidates();
    if (cand_.empty()) return false;
    scan_addresses();
    scan_fields();
    choose_splits();
    if (split_.empty()) return false;
    make_new_slots();
    map_addresses();
    for (auto& b : f_.blocks) rewrite_block(b);
    insert_new_slots();
    return true;
  }

 private:
  bool is_cand(const IrOperand& op) const { return op.is_value() && cand_.contains(op.id()); }

  // 1. Candidates, in order of appearance.
  void find_candidates() {
    for (const auto& b : f_.blocks)
      for (const auto& i : b.insts)
        if (const auto* a = inst_as<inst::Alloca>(i); a && a->size != 0 && cand_.emplace(a->dst, a->size).second)
          cand_order_.push_back(a->dst);
  }

  // 2. First scan: the constant-offset addresses of candidates; any other
  // use disqualifies.
  void scan_addresses() {
    for (const auto& b : f_.blocks) {
      for (const auto& i : b.insts) {
        if (const auto* l = inst_as<inst::Load>(i); l && is_cand(l->ptr)) continue;
        if (const auto* s = inst_as<inst::Store>(i); s && is_cand(s->ptr) && !is_cand(s->val)) continue;
        if (const auto* g = inst_as<inst::Gep>(i); g && is_cand(g->base)) {
          std::int64_t off;
          std::int64_t stride = g->stride == 0 ? 1 : g->stride;
          if (g->offset.is_const() && !mul_overflows(g->offset.constant(), stride, off))
            addr_[g->dst] = SlotOffset{g->base.id(), off};
          else
            disq_.insert(g->base.id());
          continue;
        }
        if (const auto* g = inst_as<inst::Gep>(i); g && !is_cand(g->base)) {
          // The offset may still name a candidate.
          if (is_cand(g->offset)) disq_.insert(g->offset.id());
          continue;
        }
        ir::for_each_used_value(i, [&](ValId v) {
          if (cand_.contains(v)) disq_.insert(v);
        });
      }
    }
  }

  std::optional<SlotOffset> access_of(const IrOperand& ptr) const {
    if (!ptr.is_value()) return std::nullopt;
    if (auto it = addr_.find(ptr.id()); it != addr_.end()) return it->second;
    if (cand_.contains(ptr.id())) return SlotOffset{ptr.id(), 0};
    return std::nullopt;
  }

  // The field at an offset takes the type accessed there; two types
  // disqualify the slot, unless a bitcast bridges an integer and a float
  // of one size (the integer is kept).
  void merge_field(const SlotOffset& so, IrType ty) {
    auto& fm = fields_[so.slot];
    auto it = fm.find(so.offset);
    if (it == fm.end()) {
      fm.emplace(so.offset, ty);
      return;
    }
    IrType rec = it->second;
    if (rec == ty) return;
    if (allow_bitcast_) {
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
    disq_.insert(so.slot);
  }

  // 3. Second scan: field types per offset.
  void scan_fields() {
    for (const auto& b : f_.blocks) {
      for (const auto& i : b.insts) {
        const auto* l = inst_as<inst::Load>(i);
        const auto* s = inst_as<inst::Store>(i);
        if (l || s) {
          const IrOperand& ptr = l ? l->ptr : s->ptr;
          if (ptr.is_value()) {
            if (auto so = access_of(ptr)) {
              if (l ? l->is_volatile : s->is_volatile)
                disq_.insert(so->slot);
              else
                merge_field(*so, l ? l->ty : s->ty);
            }
          }
          if (s && s->val.is_value()) {
            if (auto it = addr_.find(s->val.id()); it != addr_.end()) disq_.insert(it->second.slot);
            if (cand_.contains(s->val.id())) disq_.insert(s->val.id());
          }
          continue;
        }
        ir::for_each_used_value(i, [&](ValId v) {
          if (auto it = addr_.find(v); it != addr_.end()) disq_.insert(it->second.slot);
        });
      }
      for (ValId v : ir::terminator_used_values(b.term)) {
        if (auto it = addr_.find(v); it != addr_.end()) disq_.insert(it->second.slot);
        if (cand_.contains(v)) disq_.insert(v);
      }
    }
  }

  // 4. Choice: the slots left whose fields lie inside and do not overlap.
  void choose_splits() {
    for (ValId slot : cand_order_) {
      if (disq_.contains(slot)) continue;
      auto fit = fields_.find(slot);
      if (fit == fields_.end() || fit->second.empty()) continue;
      bool ok = true;
      std::int64_t prev_end = INT64_MIN;
      for (const auto& [off, ty] : fit->second) {
        std::int64_t end = off + static_cast<std::int64_t>(ir::type_byte_size(ty));
        if (off < 0 || end > static_cast<std::int64_t>(cand_[slot]) || off < prev_end) {
          ok = false;
          break;
        }
        prev_end = end;
      }
      if (ok) split_.push_back(slot);
    }
  }

  // 5. New slots.
  void make_new_slots() {
    ValId maxv = 0;
    for (const auto& [k, v] : f_.value_types) maxv = std::max(maxv, k);
    if (f_.next_value <= maxv) f_.next_value = maxv + 1;
    for (ValId slot : split_) {
      for (const auto& [off, ty] : fields_[slot]) {
        ValId v = f_.next_value++;
        f_.value_types[v] = ty;
        new_slots_.push_back(inst::Alloca{v, ty, 0, 1});
        field_slot_[fkey(slot, off)] = v;
        slot_type_[v] = ty;
      }
    }
    split_set_.insert(split_.begin(), split_.end());
  }

  // 6. Value map: old address to new slot.
  void map_addresses() {
    for (ValId slot : split_)
      if (auto it = field_slot_.find(fkey(slot, 0)); it != field_slot_.end()) vmap_[slot] = it->second;
    for (const auto& [g, so] : addr_) {
      if (!split_set_.contains(so.slot)) continue;
      if (auto it = field_slot_.find(fkey(so.slot, so.offset)); it != field_slot_.end()) vmap_[g] = it->second;
    }
  }

  IrType type_of_slot(ValId v) const {
    auto it = slot_type_.find(v);
    if (it == slot_type_.end()) ir::internal_error("sroa: new slot without a type");
    return it->second;
  }

  // A load through a split address reads its new slot, bitcast when the
  // slot keeps the other type of its size.
  void rewrite_load(inst::Load& l, IrInst& i, std::uint32_t line, std::vector<IrInst>& insts,
                    std::vector<std::uint32_t>& lines) {
    ValId ns = vmap_[l.ptr.id()];
    IrType st = type_of_slot(ns);
    if (l.ty == st) {
      l.ptr = IrOperand::v(ns);
      insts.push_back(std::move(i));
      lines.push_back(line);
      return;
    }
    ValId t = f_.next_value++;
    f_.value_types[t] = st;
    inst::Load nl = l;
    nl.dst = t;
    nl.ty = st;
    nl.ptr = IrOperand::v(ns);
    insts.push_back(nl);
    lines.push_back(0);
    insts.push_back(inst::Cast{l.dst, IrCastKind::Bitcast, st, l.ty, IrOperand::v(t)});
    lines.push_back(0);
  }

  void rewrite_store(inst::Store& s, IrInst& i, std::uint32_t line, std::vector<IrInst>& insts,
                     std::vector<std::uint32_t>& lines) {
    ValId ns = vmap_[s.ptr.id()];
    IrType st = type_of_slot(ns);
    if (s.ty == st) {
      s.ptr = IrOperand::v(ns);
      insts.push_back(std::move(i));
      lines.push_back(line);
      return;
    }
    ValId t = f_.next_value++;
    f_.value_types[t] = st;
    insts.push_back(inst::Cast{t, IrCastKind::Bitcast, s.ty, st, s.val});
    lines.push_back(0);
    inst::Store ns2 = s;
    ns2.ty = st;
    ns2.val = IrOperand::v(t);
    ns2.ptr = IrOperand::v(ns);
    insts.push_back(ns2);
    lines.push_back(0);
  }

  // 7. Rewriting.
  void rewrite_block(IrBlock& b) {
    std::vector<IrInst> insts;
    std::vector<std::uint32_t> lines;
    insts.reserve(b.insts.size());
    for (std::size_t k = 0; k < b.insts.size(); ++k) {
      std::uint32_t line = k < b.lines.size() ? b.lines[k] : 0;
      IrInst i = b.insts[k];
      if (const auto* a = inst_as<inst::Alloca>(i); a && split_set_.contains(a->dst)) {
        insts.push_back(inst::Nop{});
        lines.push_back(line);
        continue;
      }
      // Every address of a split slot goes: one that no access reads
      // through (an unused `&b[3]`) has no new slot to point at.
      if (const auto* g = inst_as<inst::Gep>(i);
          g && (vmap_.contains(g->dst) || (g->base.is_value() && split_set_.contains(g->base.id())))) {
        insts.push_back(inst::Nop{});
        lines.push_back(line);
        continue;
      }
      if (auto* l = inst_as<inst::Load>(i); l && l->ptr.is_value() && vmap_.contains(l->ptr.id())) {
        rewrite_load(*l, i, line, insts, lines);
        continue;
      }
      if (auto* s = inst_as<inst::Store>(i); s && s->ptr.is_value() && vmap_.contains(s->ptr.id())) {
        rewrite_store(*s, i, line, insts, lines);
        continue;
      }
      insts.push_back(std::move(i));
      lines.push_back(line);
    }
    b.insts = std::move(insts);
    b.lines = std::move(lines);
  }

  // 8. New slots at the start of the entry block.
  void insert_new_slots() {
    IrBlock& entry = f_.blocks[0];
    entry.insts.insert(entry.insts.begin(), new_slots_.begin(), new_slots_.end());
    entry.lines.insert(entry.lines.begin(), new_slots_.size(), 0);
  }

  IrFunction& f_;
  const bool allow_bitcast_;
  HashMap<ValId, std::uint32_t> cand_;
  std::vector<ValId> cand_order_;
  HashSet<ValId> disq_;
  HashMap<ValId, SlotOffset> addr_;
  HashMap<ValId, std::map<std::int64_t, IrType>> fields_;
  std::vector<ValId> split_;
  HashSet<ValId> split_set_;
  std::vector<IrInst> new_slots_;
  HashMap<std::uint64_t, ValId> field_slot_;
  HashMap<ValId, IrType> slot_type_;
  HashMap<ValId, ValId> vmap_;
};

}  // namespace

bool run_sroa(IrFunction& f, bool allow_bitcast) { return SlotSplitter(f, allow_bitcast).run(); }

}  // namespace cc_core::mem2reg
