// Geps with a variable index whose address the memory operand of their
// load or store forms itself: base register, index register (a long, or a
// sign-extended word), scale and displacement. The arithmetic around the
// address (constant offsets after the gep, constant offsets of its base,
// additions, multiplications and shifts of the index) is swallowed.
//
// Only definitions in the gep's own block are looked through, so every
// register the operand reads is one the block's selection already has.
// Index arithmetic is looked through only at 32 bits: a 16-bit sum or
// product wraps where the scaled index register would not. An unsigned
// 16-bit index gives the gep up, since the hardware sign-extends a word
// index and an index of 32768 or more would address 64 KB too low.
#include <cstdint>
#include <limits>

#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

bool fits_i32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

bool is_word32(IrType t) { return t == IrType::I32 || t == IrType::U32; }

struct Indexer {
  const IrFunction& f;
  std::uint8_t cpu;
  const HashMap<ValId, DisplacementFold>& displacement_folds;
  const HashSet<ValId>& data_bank;
  const HashSet<ValId>& folded;
  const HashMap<ValId, std::uint32_t>& counts;
  HashSet<ValId> stepped;  // keys and stepped pointers of the step hints
  HashMap<ValId, std::uint32_t> extension_counts;

  // One block's definitions by position, and the positions of the
  // instructions reading each value, in order.
  const IrBlock* block = nullptr;
  HashMap<ValId, std::size_t> defs;
  HashMap<ValId, std::vector<std::size_t>> readers;

  std::vector<std::size_t> readers_after(ValId v, std::size_t from) const {
    std::vector<std::size_t> out;
    if (auto it = readers.find(v); it != readers.end())
      for (std::size_t k : it->second)
        if (k > from && (out.empty() || out.back() != k)) out.push_back(k);
    return out;
  }

  std::uint32_t uses(ValId v) const {
    auto it = counts.find(v);
    return it == counts.end() ? 0 : it->second;
  }
  const IrInst* def(const IrOperand& o) const {
    if (!o.is_value()) return nullptr;
    auto it = defs.find(o.id());
    return it == defs.end() ? nullptr : &block->insts[it->second];
  }
  std::optional<IrType> type_of(ValId v) const {
    auto it = f.value_types.find(v);
    if (it == f.value_types.end()) return std::nullopt;
    return it->second;
  }
  bool displacement_ok(std::int64_t d) const { return fits_i32(d) && (cpu != 0 || (d >= -128 && d <= 127)); }

  // The constant byte offset of a gep with a constant offset, or of an
  // add of a pointer and a constant, with the pointer it is added to.
  std::optional<std::pair<IrOperand, std::int64_t>> constant_step(const IrInst& i) const {
    if (const auto* g = std::get_if<inst::Gep>(&i)) {
      std::int64_t k = 0;
      if (!g->offset.is_const() || __builtin_mul_overflow(g->offset.constant(), std::int64_t{g->stride}, &k) ||
          !fits_i32(k))
        return std::nullopt;
      return std::pair{g->base, k};
    }
    if (const auto* a = std::get_if<inst::BinOp>(&i); a && a->op == IrBinOp::Add && a->ty == IrType::Ptr) {
      if (a->lhs.is_const() == a->rhs.is_const()) return std::nullopt;
      const IrOperand& c = a->lhs.is_const() ? a->lhs : a->rhs;
      if (!fits_i32(c.constant())) return std::nullopt;
      return std::pair{a->lhs.is_const() ? a->rhs : a->lhs, c.constant()};
    }
    return std::nullopt;
  }

  // Loads and stores through a pointer value after position `from`.
  struct Accesses {
    std::optional<std::size_t> first;
    std::uint32_t loads = 0, stores = 0;
    std::optional<std::size_t> first_load;
  };
  Accesses accesses(ValId p, std::size_t from) const {
    Accesses a;
    for (std::size_t k : readers_after(p, from)) {
      const IrInst& i = block->insts[k];
      if (const auto* l = std::get_if<inst::Load>(&i); l && l->ptr == IrOperand::v(p)) {
        ++a.loads;
        if (!a.first) a.first = k;
        if (!a.first_load) a.first_load = k;
      } else if (const auto* s = std::get_if<inst::Store>(&i); s && s->ptr == IrOperand::v(p)) {
        ++a.stores;
        if (!a.first) a.first = k;
      }
    }
    return a;
  }

  // A value read once, or read by exactly one load and one store of the
  // block (a read-modify-write through it).
  bool single_or_rmw(ValId v, std::size_t from) const {
    std::uint32_t n = uses(v);
    if (n == 1) return true;
    if (n != 2) return false;
    Accesses a = accesses(v, from);
    return a.loads == 1 && a.stores == 1;
  }

  // The read-modify-write entry form: a load through the gep's result, and
  // a store through it of an operation on the loaded value.
  bool rmw_entry(ValId a0, std::size_t g_at) const {
    Accesses acc = accesses(a0, g_at);
    if (!acc.first_load) return false;
    ValId loaded = std::get<inst::Load>(block->insts[*acc.first_load]).dst;
    auto from_load = [&](const IrOperand& o) {
      if (o == IrOperand::v(loaded)) return true;
      const IrInst* d = def(o);
      const auto* c = d ? std::get_if<inst::Cast>(d) : nullptr;
      return c && c->src == IrOperand::v(loaded);
    };
    for (std::size_t k : readers_after(a0, g_at)) {
      const auto* s = std::get_if<inst::Store>(&block->insts[k]);
      if (!s || s->ptr != IrOperand::v(a0) || !s->val.is_value()) continue;
      IrOperand v = s->val;
      const IrInst* d = def(v);
      if (d)
        if (const auto* c = std::get_if<inst::Cast>(d); c && c->src.is_value() && def(c->src)) d = def(c->src);
      if (!d) continue;
      if (const auto* n = std::get_if<inst::Neg>(d); n && n->src == IrOperand::v(loaded)) return true;
      if (const auto* n = std::get_if<inst::Not>(d); n && n->src == IrOperand::v(loaded)) return true;
      if (const auto* b = std::get_if<inst::BinOp>(d); b && (from_load(b->lhs) || from_load(b->rhs))) return true;
    }
    return false;
  }

  void gep_at(const inst::Gep& g, std::size_t g_at, HashMap<ValId, IndexedAddress>& out, HashSet<ValId>& absorbed) {
    if (!g.offset.is_value()) return;
    if (g.base.is_value() && data_bank.contains(g.base.id())) return;
    if (stepped.contains(g.dst)) return;
    std::uint32_t n = uses(g.dst);
    if (n != 1 && !(n == 2 && rmw_entry(g.dst, g_at))) return;
    std::vector<ValId> swallowed;

    // Constant offsets added after the gep.
    ValId a = g.dst;
    std::size_t a_at = g_at;
    std::int64_t disp = 0;
    while (uses(a) == 1) {
      std::optional<std::size_t> next;
      std::int64_t k = 0;
      for (std::size_t j : readers_after(a, a_at)) {
        if (next) break;
        auto step = constant_step(block->insts[j]);
        if (step && step->first == IrOperand::v(a)) {
          next = j;
          k = step->second;
        }
      }
      if (!next) break;
      ValId nv = *ir::inst_dst(block->insts[*next]);
      if (stepped.contains(nv) || !single_or_rmw(nv, *next) || !displacement_ok(disp + k)) break;
      swallowed.push_back(a);
      disp += k;
      a = nv;
      a_at = *next;
    }

    // Constant offsets of the base.
    IrOperand base = g.base;
    while (base.is_value()) {
      ValId b = base.id();
      const IrInst* bi = def(base);
      if (!bi || stepped.contains(b)) break;
      if (auto fo = displacement_folds.find(b); fo != displacement_folds.end()) {
        std::int64_t d = disp + fo->second.displacement;
        if (!displacement_ok(d)) break;
        disp = d;
        if (uses(b) == 1) swallowed.push_back(b);
        base = fo->second.base;
        break;
      }
      auto step = constant_step(*bi);
      if (!step || !step->first.is_value() || !displacement_ok(disp + step->second)) break;
      disp += step->second;
      if (uses(b) == 1) swallowed.push_back(b);
      base = step->first;
    }
    // The base must have a register of its own at the access.
    if (base.is_value() && folded.contains(base.id())) return;
    for (ValId s : swallowed)
      if (base == IrOperand::v(s)) return;

    // The access through the final address.
    Accesses acc = accesses(a, a_at);
    if (!acc.first) return;
    const IrInst& mem = block->insts[*acc.first];
    IrType mt = std::holds_alternative<inst::Load>(mem) ? std::get<inst::Load>(mem).ty : std::get<inst::Store>(mem).ty;
    if (mt == IrType::U64 || mt == IrType::I64 || mt == IrType::F32 || mt == IrType::F64 || mt == IrType::F80) return;

    // Scale and the index walk.
    std::uint64_t stride = g.stride == 0 ? 1 : g.stride;
    std::uint32_t scale = 1;
    std::uint64_t mult = 1;
    if (cpu != 0) {
      while (scale < 8 && stride % (scale * 2) == 0) scale *= 2;
    }
    ValId index = g.offset.id();
    std::vector<ValId> extensions;  // casts looked through, counted once the gep is recorded
    for (;;) {
      const IrInst* d = def(IrOperand::v(index));
      if (!d) break;
      if (const auto* c = std::get_if<inst::Cast>(d); c && c->src.is_value()) {
        ValId x = c->src.id();
        const IrInst* xd = def(c->src);
        bool noop = (c->kind == IrCastKind::Bitcast || c->kind == IrCastKind::Trunc) && is_word32(c->from) &&
                    is_word32(c->to) && uses(index) == 1 && xd;
        if (noop) {
          const auto* xc = std::get_if<inst::Cast>(xd);
          const auto* xb = std::get_if<inst::BinOp>(xd);
          noop = (xc && xc->kind == IrCastKind::Sext) ||
                 (xb && (xb->op == IrBinOp::Add || xb->op == IrBinOp::Sub || xb->op == IrBinOp::Mul ||
                         xb->op == IrBinOp::Shl));
        }
        if (noop) {
          extensions.push_back(index);
          index = x;
          continue;
        }
        if (c->kind == IrCastKind::Sext && type_of(x) == IrType::I16 && (cpu != 0 || stride <= 2)) {
          extensions.push_back(index);
          bool more = uses(index) == 1;
          index = x;
          if (!more) break;
          continue;
        }
        break;
      }
      const auto* b = std::get_if<inst::BinOp>(d);
      if (!b || uses(index) != 1 || !is_word32(b->ty)) break;
      auto grow = [&](std::int64_t k) {
        std::int64_t step = 0, d2 = 0;
        if (__builtin_mul_overflow(k, static_cast<std::int64_t>(stride * mult), &step) ||
            __builtin_add_overflow(disp, step, &d2) || !displacement_ok(d2))
          return false;
        disp = d2;
        return true;
      };
      auto times = [&](std::int64_t k) {
        if (cpu != 0) {
          if (scale * k > 8) return false;
          scale *= static_cast<std::uint32_t>(k);
        }
        mult *= static_cast<std::uint64_t>(k);
        return true;
      };
      std::optional<ValId> next;
      if (b->op == IrBinOp::Add && b->lhs.is_const() != b->rhs.is_const()) {
        const IrOperand& k = b->lhs.is_const() ? b->lhs : b->rhs;
        const IrOperand& x = b->lhs.is_const() ? b->rhs : b->lhs;
        if (grow(k.constant())) next = x.id();
      } else if (b->op == IrBinOp::Sub && b->lhs.is_value() && b->rhs.is_const() &&
                 b->rhs.constant() != std::numeric_limits<std::int64_t>::min()) {
        if (grow(-b->rhs.constant())) next = b->lhs.id();
      } else if (b->op == IrBinOp::Mul && b->lhs.is_const() != b->rhs.is_const()) {
        const IrOperand& k = b->lhs.is_const() ? b->lhs : b->rhs;
        const IrOperand& x = b->lhs.is_const() ? b->rhs : b->lhs;
        std::int64_t kv = k.constant();
        if ((kv == 2 || kv == 4 || kv == 8) && times(kv)) next = x.id();
      } else if (b->op == IrBinOp::Shl && b->lhs.is_value() && b->rhs.is_const()) {
        std::int64_t kv = b->rhs.constant();
        if (kv >= 1 && kv <= 3 && times(std::int64_t{1} << kv)) next = b->lhs.id();
      }
      if (!next) break;
      swallowed.push_back(index);
      index = *next;
    }

    // The index register's width: a value the hardware sign-extends from a
    // word, or a long.
    bool is_long = true;
    if (auto t = type_of(index)) {
      if (*t == IrType::I16) is_long = false;
      else if (*t != IrType::I32 && *t != IrType::U32 && *t != IrType::Ptr) return;
    }
    std::uint64_t m = mult * stride / scale;
    if (m > 0xFFFFFFFFu) return;  // a factor no 32-bit multiply forms
    IndexedAddress ia{base, index, static_cast<std::int32_t>(disp), static_cast<std::uint32_t>(m), is_long,
                      static_cast<std::uint8_t>(scale)};
    out[a] = ia;
    for (ValId e : extensions) ++extension_counts[e];
    absorbed.insert(swallowed.begin(), swallowed.end());
  }
};

}  // namespace

HashMap<ValId, IndexedAddress> find_indexed_addresses(const IrFunction& f, std::uint8_t cpu,
                                                      const HashMap<ValId, DisplacementFold>& displacement_folds,
                                                      const HashSet<ValId>& data_bank_pointers,
                                                      const HashMap<ValId, std::uint32_t>& use_counts,
                                                      HashSet<ValId>& folded) {
  HashMap<ValId, IndexedAddress> out;
  Indexer x{f, cpu, displacement_folds, data_bank_pointers, folded, use_counts, {}, {}, nullptr, {}, {}};
  for (const auto* steps : {&f.iv_rewrites, &f.iv_rewrites_late})
    for (const auto& [k, e] : *steps) {
      x.stepped.insert(k);
      x.stepped.insert(e.first);
    }
  HashSet<ValId> absorbed;
  for (const auto& b : f.blocks) {
    bool any = false;
    for (const auto& i : b.insts)
      if (const auto* g = std::get_if<inst::Gep>(&i); g && g->offset.is_value()) any = true;
    if (!any) continue;
    x.block = &b;
    x.defs = {};
    x.readers = {};
    for (std::size_t k = 0; k < b.insts.size(); ++k) {
      if (auto d = first_def(b.insts[k])) x.defs.emplace(*d, k);
      ir::for_each_operand(b.insts[k], [&](const IrOperand& o) {
        if (o.is_value()) x.readers[o.id()].push_back(k);
      });
    }
    for (std::size_t k = 0; k < b.insts.size(); ++k)
      if (const auto* g = std::get_if<inst::Gep>(&b.insts[k])) x.gep_at(*g, k, out, absorbed);
  }
  for (const auto& [v, n] : x.extension_counts)
    if (n == x.uses(v)) absorbed.insert(v);
  for (const auto& [a, ia] : out) folded.insert(a);
  folded.insert(absorbed.begin(), absorbed.end());
  return out;
}

}  // namespace cc_core::vmir_select
