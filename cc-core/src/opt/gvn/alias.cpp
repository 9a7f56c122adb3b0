// The alias record of one function and the question it answers: can two
// accesses, each a pointer and a byte size, touch the same bytes? "May
// alias" is the safe answer; a rule answers "no" only when it proves the
// accesses disjoint. Every walk over the record is bounded, so a cycle in
// its tables cannot hang a query.
#include <limits>

#include "cc-core/gvn.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/memory_objects.hpp"
#include "opt/addr_escape/addr_escape.hpp"

namespace cc_core::gvn {
namespace {

// Follows the parent map from v to its first value without a parent.
ValId parent_walk(ValId v, const AliasInfo& info) {
  if (info.parents.empty()) return v;
  // Queries write this memo even through a const record, so `parents` must not change once the
  // first walk has run: a remembered root would go stale.
  if (auto m = info.root_memo.find(v); m != info.root_memo.end()) return m->second;
  const ValId start = v;
  // A chain without a cycle takes at most one hop per entry plus the lookup that misses, so this
  // bound never cuts one short.
  std::size_t steps = info.parents.size() + 1;
  while (steps-- > 0) {
    auto it = info.parents.find(v);
    if (it == info.parents.end()) break;
    v = it->second;
  }
  info.root_memo.emplace(start, v);
  return v;
}

std::pair<ValId, std::int64_t> offset_base(ValId v, const AliasInfo& info) {
  if (info.constant_offsets.empty()) return {v, 0};
  if (auto m = info.offset_memo.find(v); m != info.offset_memo.end()) return m->second;
  auto r = constant_offset_base(v, info.constant_offsets);
  info.offset_memo.emplace(v, r);
  return r;
}

// True when following parents from x reaches p (or x is p), within n + 1
// steps for a map of n entries.
bool derives_from(ValId x, ValId p, const HashMap<ValId, ValId>& parents) {
  if (x == p) return true;
  std::size_t steps = parents.size() + 1;
  while (steps-- > 0) {
    auto it = parents.find(x);
    if (it == parents.end()) return false;
    x = it->second;
    if (x == p) return true;
  }
  return false;
}

// Treats each access as a half-open range, so accesses that only touch do not overlap: 4 bytes at
// 0 and 4 bytes at 4 give 4 > 4, which is false. Moved to offset 2, the first ends at 6, and 6 > 4
// with 8 > 2 is an overlap.
bool overlap(std::int64_t oa, std::uint32_t sa, std::int64_t ob, std::uint32_t sb) {
  // Offsets and sizes are small in practice; the sums are formed without
  // overflow in 128 bits to keep the comparison exact.
  __int128 ea = static_cast<__int128>(oa) + sa, eb = static_cast<__int128>(ob) + sb;
  return ea > ob && eb > oa;
}

// The result points into the record's own table, and address_base hands it on in its AddressBase,
// so neither may outlive the record or a change to that table.
const std::string* global_name(const AliasInfo& info, ValId v) {
  auto it = info.global_addresses.find(v);
  return it == info.global_addresses.end() ? nullptr : &it->second;
}

}  // namespace

std::uint32_t access_size(IrType ty) {
  return ir::type_byte_size(ty);
}

AliasInfo compute_alias_info(const IrFunction& f, const GlobalNameSets& names) {
  AliasInfo info;
  if (f.blocks.empty()) return info;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (const auto* a = inst_as<inst::Alloca>(i)) {
        info.allocas.insert(a->dst);
      } else if (const auto* ga = inst_as<inst::GlobalAddr>(i)) {
        info.global_addresses.emplace(ga->dst, ga->name);
      } else if (const auto* g = inst_as<inst::Gep>(i); g && g->base.is_value() && g->offset.is_const()) {
        std::int64_t off;
        // With stride 4 and index 3 the entry is (base, 12). If the product overflows there is no
        // entry, and the value counts as its own offset base; the next pass still gives it a
        // parent, so it shares a root with its base but is never separated from it by offset.
        if (!__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(), &off))
          info.constant_offsets.emplace(g->dst, std::make_pair(g->base.id(), off));
      }
    }
  }
  // These edges must all be in place before the phi pass, because a loop's phi usually comes
  // before the instruction that advances its pointer.
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (const auto* bo = inst_as<inst::BinOp>(i)) {
        // A pointer sum gets a parent but no constant offset, even when the addend is constant. It
        // therefore keeps its object, while a comparison with another pointer into that object
        // answers "may alias".
        if (bo->op == IrBinOp::Add && bo->ty == IrType::Ptr && bo->lhs.is_value())
          info.parents[bo->dst] = bo->lhs.id();
      } else if (const auto* c = inst_as<inst::Cast>(i)) {
        if (c->src.is_value()) info.parents[c->dst] = c->src.id();
      } else if (const auto* g = inst_as<inst::Gep>(i)) {
        if (g->base.is_value()) info.parents[g->dst] = g->base.id();
      }
    }
  }
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      const auto* p = inst_as<inst::Phi>(i);
      if (!p || p->ty != IrType::Ptr || p->args.size() != 2) continue;
      if (!p->args[0].value.is_value() || !p->args[1].value.is_value()) continue;
      if (info.parents.contains(p->dst)) continue;
      ValId x = p->args[0].value.id(), y = p->args[1].value.id();
      bool dx = derives_from(x, p->dst, info.parents), dy = derives_from(y, p->dst, info.parents);
      // For p = phi(start, q) with q = p + 4, only q leads back to p, so p's parent becomes start
      // and the whole loop shares start's root. The chosen argument does not reach the phi, so the
      // new edge closes no cycle. When both or neither lead back, the phi stays its own root. The
      // test uses derives_from, which keeps no memo, because the map is still growing here.
      if (dx != dy) info.parents[p->dst] = dx ? y : x;
    }
  }
  // The escape index reads the whole function: only worth it when there
  // is a stack slot to ask about.
  if (!info.allocas.empty()) {
    addr_escape::EscapeIndex escapes(f);
    for (ValId a : info.allocas)
      if (escapes.escapes(a)) info.escaping_allocas.insert(a);
  }
  // Parameters are recorded by their own ids only; a pointer computed from one gets the same
  // treatment because queries look up its root.
  for (ValId v : f.noalias_params.view()) info.noalias_values.insert(v);
  for (const auto& p : f.params) info.params.insert(p.id);
  info.private_globals = names.private_unescaped;
  return info;
}

// With empty name sets no global counts as private, so the rules that rest on privacy never apply.
AliasInfo compute_alias_info_fresh(const IrFunction& f) {
  return compute_alias_info(f, GlobalNameSets{});
}

std::pair<ValId, std::int64_t> constant_offset_base(
    ValId v, const HashMap<ValId, std::pair<ValId, std::int64_t>>& offsets) {
  // The sum is unsigned so that wrapping is defined. For c = b + 8 and b = a + 4 the result is (a,
  // 12). Stopping at the hop limit still gives a true pair, only with a base partway along the
  // chain; two pointers that stop at different bases are then not compared by offset.
  std::uint64_t sum = 0;
  for (int hits = 0; hits < 64; ++hits) {
    auto it = offsets.find(v);
    if (it == offsets.end()) break;
    sum += static_cast<std::uint64_t>(it->second.second);
    v = it->second.first;
  }
  return {v, static_cast<std::int64_t>(sum)};
}

ValId pointer_root(ValId v, const AliasInfo& info, const ReplacementMap& repl) {
  v = parent_walk(v, info);
  if (repl.empty()) return v;
  // Each hop follows one replacement and then the parents of its target. Running out of hops just
  // ends at the value reached so far, and a constant replacement leaves the value as its own root.
  for (int hop = 0; hop < 8; ++hop) {
    auto it = repl.find(v);
    if (it == repl.end() || !it->second.is_value() || it->second.id() == v) break;
    ValId next = parent_walk(it->second.id(), info);
    if (next == v) break;
    v = next;
  }
  return v;
}

std::optional<AddressBase> address_base(ValId v, const AliasInfo& info,
                                        const ReplacementMap& repl) {
  std::int64_t offset = 0;
  for (int hops = 0;; ++hops) {
    auto [base, sum] = offset_base(v, info);
    // An offset that does not fit in 64 bits yields no address at all, since a wrapped one could
    // match an unrelated location.
    if (__builtin_add_overflow(offset, sum, &offset)) return std::nullopt;
    v = base;
    if (repl.empty()) break;
    auto it = repl.find(v);
    if (it == repl.end() || !it->second.is_value() || it->second.id() == v) break;
    // Up to seven replacements are followed; needing an eighth gives no answer, unlike
    // pointer_root, which returns where it stopped.
    if (hops == 7) return std::nullopt;
    v = it->second.id();
  }
  return AddressBase{v, offset, global_name(info, v)};
}

// Only constant offsets are followed, so a pointer into a slot at a variable index answers false
// even if the slot does not escape. That is the cautious side: global value numbering keeps what
// it remembers across a call only for pointers that pass this test.
bool is_private_stack_pointer(const AliasInfo& info, ValId v) {
  ValId base = offset_base(v, info).first;
  return info.allocas.contains(base) && !info.escaping_allocas.contains(base);
}

// Does the walks for one side once, so that one store can be checked against many locations.
// `root` ignores replacements and `obj` follows them; the query needs both to tell whether a
// replacement was involved.
AliasQueryPointer prepare_alias_pointer(ValId v, const AliasInfo& info, const ReplacementMap& repl) {
  const auto [base, offset] = offset_base(v, info);
  return AliasQueryPointer{v, parent_walk(v, info), pointer_root(v, info, repl), base, offset};
}

bool pointers_may_alias(ValId a, std::uint32_t size_a, ValId b, std::uint32_t size_b,
                        const AliasInfo& info, const ReplacementMap& repl) {
  // The same value is the same address, so sizes do not matter.
  if (a == b) return true;
  return pointers_may_alias(a, size_a, prepare_alias_pointer(b, info, repl), size_b, info, repl);
}

bool pointers_may_alias(ValId a, std::uint32_t size_a, const AliasQueryPointer& b,
                        std::uint32_t size_b, const AliasInfo& info, const ReplacementMap& repl) {
  if (a == b.v) return true;
  const ValId root_a = parent_walk(a, info);
  const ValId obj_a = pointer_root(a, info, repl);
  auto offsets_decide = [&] {
    auto [base_a, oa] = offset_base(a, info);
    // Different bases under one object mean the distance between the pointers is unknown, as with
    // two variable indexes into one array.
    if (base_a != b.base) return true;
    return overlap(oa, size_a, b.offset, size_b);
  };
  if (obj_a == b.obj) {
    // Different roots mean the two pointers meet only through a replacement, and their offsets are
    // not compared then.
    if (root_a != b.root || info.constant_offsets.empty()) return true;
    return offsets_decide();
  }
  if (auto answer = objects_may_alias(obj_a, b.obj, info)) return *answer;
  auto [base_a, oa] = offset_base(a, info);
  // Reached only when both objects are addresses of the same global under different value ids. The
  // offsets share a starting point only if no replacement moved either root and constant offsets
  // lead all the way to it; otherwise the answer stays "may alias".
  if (root_a == obj_a && b.root == b.obj && base_a == root_a && b.base == b.root)
    return overlap(oa, size_a, b.offset, size_b);
  return true;
}

// The two ids must differ, as both callers ensure: one slot passed twice would be reported as
// disjoint from itself. False means disjoint, true means possibly the same memory, and no value
// means two addresses of one global, which only offsets can settle.
std::optional<bool> objects_may_alias(ValId obj_a, ValId obj_b, const AliasInfo& info) {
  const bool slot_a = info.allocas.contains(obj_a), slot_b = info.allocas.contains(obj_b);
  const std::string* name_a = global_name(info, obj_a);
  const std::string* name_b = global_name(info, obj_b);
  const bool na_a = info.noalias_values.contains(obj_a), na_b = info.noalias_values.contains(obj_b);
  const bool par_a = info.params.contains(obj_a), par_b = info.params.contains(obj_b);
  // Two different stack slots, or a stack slot and a global.
  if (slot_a && (slot_b || name_b)) return false;
  if (name_a && slot_b) return false;
  // A parameter never points into this call's own stack slots.
  if ((par_a && slot_b) || (par_b && slot_a)) return false;
  if (name_a && name_b) {
    if (*name_a != *name_b) return false;
    return std::nullopt;
  }
  // From here on at most one side is a named global. A private one cannot be reached through a
  // pointer whose root is not a global address.
  if (name_a && !name_b && info.private_globals.contains(*name_a)) return false;
  if (!name_a && name_b)
    return !(na_a || (slot_a && na_b) || info.private_globals.contains(*name_b));
  // A noalias value is disjoint from slots and from other noalias values, but not from a pointer
  // of unknown origin, which might have been copied from it.
  if (na_a) return !(slot_b || na_b);
  // A slot against an unknown pointer ends here as "may alias"; whether the slot escapes is not
  // consulted.
  return !((name_a || slot_a) && na_b);
}

void invalidate_aliased_entries(RememberedLoads& loads, ValId store_ptr, std::uint32_t store_size,
                                const AliasInfo& info, MemoryObjects& objects, std::size_t& budget) {
  static const ReplacementMap none;
  std::vector<LocationKey> doomed;
  const AliasQueryPointer store = prepare_alias_pointer(store_ptr, info, none);
  for (const auto& [key, value] : loads) {
    if (!pointers_may_alias(key.first, access_size(key.second), store, store_size, info, none))
      continue;
    // An entry survives if either test proves it disjoint from the store; this one runs, and may
    // draw on the budget, only when the alias rules could not.
    if (memory_objects::distinct_objects(objects, IrOperand::v(key.first), IrOperand::v(store_ptr),
                                         budget))
      continue;
    // Keys are collected first because erasing from the map would disturb the loop over it.
    doomed.push_back(key);
  }
  for (const auto& k : doomed) loads.erase(k);
}

}  // namespace cc_core::gvn
