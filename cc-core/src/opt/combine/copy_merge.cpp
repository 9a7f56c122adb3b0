// Adjacent narrow copies merged into one copy of twice the width: two byte
// copies into a halfword copy, then two halfword copies into a 32-bit copy.
// The 680x0 is big-endian, so the wider load and store of the same two
// adjacent locations move the same bytes.
//
// A merged access must be legal and must read what the pair read:
//  - a halfword access at an odd address faults on the 68000, and only a
//    frame slot or a global this module lays out with `even` is known to
//    start at an even address; a string literal or a global the module
//    only declares may start anywhere;
//  - the merged copy loads the second source before it stores the first
//    destination, so the first store must not write what the second load
//    reads.
#include <algorithm>
#include <optional>
#include <tuple>

#include "cc-core/ir/query.hpp"
#include "opt/combine/copy_merge.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

constexpr int kOffsetSteps = 64;

struct Based {
  ValId base = 0;
  std::int64_t offset = 0;
};

struct Candidate {
  std::size_t load = 0, store = 0;
  std::int64_t load_offset = 0;
  ValId loaded = 0;
  ValId load_base = 0, store_base = 0;
  std::int64_t store_offset = 0;
  bool taken = false;
};

// What a base value is known to point at.
struct BaseFact {
  enum class Kind : std::uint8_t { Alloca, Global, Param } kind = Kind::Alloca;
  std::string global;
};

struct CopyMergeTables {
  UseCounts uses;
  HashMap<ValId, Based> offsets;
  HashMap<ValId, BaseFact> bases;
  HashSet<ValId> excluded;
};

CopyMergeTables copy_merge_build_tables(const IrFunction& f, const NameSet& excluded_globals,
                                        TableMemo* kept) {
  CopyMergeTables t;
  t.uses = use_counts(f, kept);
  for (const auto& p : f.params) t.bases[p.id] = BaseFact{BaseFact::Kind::Param, {}};
  for (const auto& blk : f.blocks) {
    for (const auto& i : blk.insts) {
      if (const auto* b = inst_as<inst::BinOp>(i)) {
        if (b->ty == IrType::Ptr && b->op == IrBinOp::Add && b->lhs.is_value() && b->rhs.is_const())
          t.offsets[b->dst] = Based{b->lhs.id(), b->rhs.constant()};
      } else if (const auto* g = inst_as<inst::Gep>(i)) {
        if (!g->base.is_value() || !g->offset.is_const()) continue;
        std::int64_t off = 0;
        if (__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(), &off))
          continue;
        t.offsets[g->dst] = Based{g->base.id(), off};
      } else if (const auto* a = inst_as<inst::Alloca>(i)) {
        t.bases[a->dst] = BaseFact{BaseFact::Kind::Alloca, {}};
      } else if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
        t.bases[ga->dst] = BaseFact{BaseFact::Kind::Global, ga->name};
        if (excluded_globals.contains(ga->name)) t.excluded.insert(ga->dst);
      }
    }
  }
  return t;
}

Based resolve(const CopyMergeTables& t, ValId p) {
  Based r{p, 0};
  for (int n = 0; n < kOffsetSteps; ++n) {
    auto it = t.offsets.find(r.base);
    if (it == t.offsets.end()) break;
    r.offset += it->second.offset;
    r.base = it->second.base;
  }
  return r;
}

bool narrow(IrType ty, bool bytes) {
  return bytes ? ty == IrType::I8 || ty == IrType::U8 : ty == IrType::I16 || ty == IrType::U16;
}

IrType widened(IrType ty) {
  switch (ty) {
    case IrType::I8: return IrType::I16;
    case IrType::U8: return IrType::U16;
    case IrType::I16: return IrType::I32;
    default: return IrType::U32;
  }
}

bool blocks_merge(const IrInst& i) {
  return inst_as<inst::DynAlloca>(i) || inst_as<inst::Load>(i) || inst_as<inst::Store>(i) ||
         inst_as<inst::StdArgBase>(i) || inst_as<inst::Call>(i) || inst_as<inst::Asm>(i);
}

struct Pass {
  IrFunction& f;
  const NameSet& excluded_globals;
  const WritableInits& writable_inits;
  bool bytes;  // byte copies (else halfword copies)
  TableMemo* kept;  // the combiner's kept tables, or null
  // The tables, made at the first narrow load whose value a narrow store
  // of its block writes (no copy changes the function before that).
  std::optional<CopyMergeTables> built;
  const CopyMergeTables& tables() {
    if (!built) built.emplace(copy_merge_build_tables(f, excluded_globals, kept));
    return *built;
  }

  // A root whose address is known even: a frame slot, or a global the
  // module defines with two bytes or more.
  bool even_root(ValId base) const {
    const CopyMergeTables& t = *built;
    auto it = t.bases.find(base);
    if (it == t.bases.end()) return false;
    if (it->second.kind == BaseFact::Kind::Alloca) return true;
    if (it->second.kind != BaseFact::Kind::Global) return false;
    auto w = writable_inits.find(it->second.global);
    return w != writable_inits.end() && w->second && w->second->size() >= 2;
  }

  // Whether the first store (at `store`) can write what the second load
  // (at `load`, `width` bytes each) reads.
  bool may_overlap(const Based& store, const Based& load, std::int64_t width) const {
    const CopyMergeTables& t = *built;
    const auto sb = t.bases.find(store.base), lb = t.bases.find(load.base);
    const bool known_s = sb != t.bases.end(), known_l = lb != t.bases.end();
    const bool same = store.base == load.base ||
                      (known_s && known_l && sb->second.kind == BaseFact::Kind::Global &&
                       lb->second.kind == BaseFact::Kind::Global &&
                       sb->second.global == lb->second.global);
    if (same)
      return store.offset < load.offset + width && load.offset < store.offset + width;
    auto object = [](const auto& it) { return it->second.kind != BaseFact::Kind::Param; };
    if (known_s && known_l && object(sb) && object(lb)) return false;
    // A parameter the function owns alone does not meet another parameter
    // or an object of the frame or the module.
    const auto& noalias = f.noalias_params.view();
    if (known_s && known_l &&
        (noalias.contains(store.base) || noalias.contains(load.base)))
      return false;
    return true;
  }

  bool run() {
    bool changed = false;
    for (auto& blk : f.blocks) {
      struct NarrowStore {
        std::size_t pos;
        ValId val, ptr;
      };
      // The narrow stores of each value, in block order.
      HashMap<ValId, std::vector<NarrowStore>> stores;
      for (std::size_t n = 0; n < blk.insts.size(); ++n)
        if (const auto* s = inst_as<inst::Store>(blk.insts[n]))
          if (s->val.is_value() && s->ptr.is_value() && narrow(s->ty, bytes) && !s->is_volatile)
            stores[s->val.id()].push_back({n, s->val.id(), s->ptr.id()});
      std::vector<Candidate> cands;
      for (std::size_t n = 0; n < blk.insts.size(); ++n) {
        const auto* l = inst_as<inst::Load>(blk.insts[n]);
        if (!l || !l->ptr.is_value() || !narrow(l->ty, bytes) || l->is_volatile) continue;
        auto of = stores.find(l->dst);
        if (of == stores.end()) continue;
        const CopyMergeTables& t = tables();
        if (use_count(t.uses, l->dst) != 1) continue;
        auto s = std::find_if(of->second.begin(), of->second.end(),
                              [&](const NarrowStore& s) { return s.pos > n; });
        if (s == of->second.end()) continue;
        const Based from = resolve(t, l->ptr.id()), to = resolve(t, s->ptr);
        if (t.excluded.contains(from.base) || t.excluded.contains(to.base)) continue;
        if (bytes && (!even_root(from.base) || !even_root(to.base))) continue;
        cands.push_back(
            {n, s->pos, from.offset, l->dst, from.base, to.base, to.offset, false});
      }
      std::stable_sort(cands.begin(), cands.end(),
                       [](const Candidate& a, const Candidate& b) { return a.load < b.load; });
      const std::int64_t width = bytes ? 1 : 2;
      // The candidates of each pair of bases and offsets, in block order.
      using Place = std::tuple<ValId, ValId, std::int64_t, std::int64_t>;
      HashMap<Place, std::vector<std::size_t>> at_place;
      for (std::size_t n = 0; n < cands.size(); ++n)
        at_place[Place{cands[n].load_base, cands[n].store_base, cands[n].load_offset,
                       cands[n].store_offset}]
            .push_back(n);
      for (std::size_t a = 0; a < cands.size(); ++a) {
        Candidate& ca = cands[a];
        if (ca.taken || (ca.load_offset & 1) != 0 || (ca.store_offset & 1) != 0) continue;
        // The partner copies the next bytes and loads after the first
        // copy's store. Past the first such candidate whose load is still
        // in place no partner can be clear: that load lies between the
        // first copy and the partner's store.
        auto place = at_place.find(Place{ca.load_base, ca.store_base, ca.load_offset + width,
                                         ca.store_offset + width});
        if (place == at_place.end()) continue;
        const auto& partners = place->second;
        for (auto b = std::upper_bound(partners.begin(), partners.end(), ca.store,
                                       [&](std::size_t pos, std::size_t n) { return pos < cands[n].load; });
             b != partners.end(); ++b) {
          Candidate& cb = cands[*b];
          if (cb.taken) {
            if (inst_as<inst::Load>(blk.insts[cb.load])) break;
            continue;
          }
          bool clear = true;
          for (std::size_t k = ca.load + 1; k < cb.store && clear; ++k)
            if (k != ca.store && k != cb.load && blocks_merge(blk.insts[k])) clear = false;
          if (!clear) break;
          if (may_overlap({ca.store_base, ca.store_offset}, {cb.load_base, cb.load_offset}, width))
            break;
          auto* la = inst_as<inst::Load>(blk.insts[ca.load]);
          auto* sa = inst_as<inst::Store>(blk.insts[ca.store]);
          la->ty = widened(la->ty);
          sa->ty = widened(sa->ty);
          f.value_types[la->dst] = la->ty;
          blk.insts[cb.load] = inst::Nop{};
          blk.insts[cb.store] = inst::Nop{};
          ca.taken = cb.taken = true;
          changed = true;
          break;
        }
      }
    }
    return changed;
  }
};

// Whether the function has a narrow store of a loaded value, the second
// half of every copy the pass merges.
bool has_narrow_copy_store(const IrFunction& f, bool bytes) {
  return any_inst(f, [&](const IrInst& i) {
    const auto* s = inst_as<inst::Store>(i);
    return s && s->val.is_value() && s->ptr.is_value() && narrow(s->ty, bytes) && !s->is_volatile;
  });
}

}  // namespace

bool merge_byte_copies(IrFunction& f, const NameSet& excluded_globals,
                       const WritableInits& writable_inits, TableMemo* tables) {
  if (!has_narrow_copy_store(f, true)) return false;
  return Pass{f, excluded_globals, writable_inits, true, tables, std::nullopt}.run();
}

bool merge_half_copies(IrFunction& f, const NameSet& excluded_globals, TableMemo* tables) {
  if (!has_narrow_copy_store(f, false)) return false;
  const WritableInits none;
  return Pass{f, excluded_globals, none, false, tables, std::nullopt}.run();
}

}  // namespace cc_core::combine
