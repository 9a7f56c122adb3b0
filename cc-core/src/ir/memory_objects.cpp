// Memory objects: the object a pointer points into, their distinctness, and
// the unchanged-location query of loop-invariant motion and sinking.
//
// A trace follows one chain of definitions (at most 16 lookups); a
// classification walks pointer phis with a work list (at most 4096 entries)
// and insists that every path reaches the same base. Every step takes one
// unit of the caller's budget; running out answers "undetermined".
#include "cc-core/memory_objects.hpp"

#include <algorithm>

#include "cc-core/ir/query.hpp"

namespace cc_core::memory_objects {
namespace {

// Charges one unit and reports whether it could be paid. A budget of 0 stays 0, so the unsigned
// counter cannot wrap and later charges against it keep failing.
bool take(std::size_t& budget) {
  if (budget == 0) return false;
  --budget;
  return true;
}

// Gives nullptr for a value with no recorded site and for a site outside the current blocks or
// instructions. Callers turn that into AnyObject, which objects_distinct never reports as
// distinct.
const IrInst* def_inst(const DefSiteMap& defs, const IrFunction& f, ValId v) {
  auto it = defs.find(v);
  if (it == defs.end()) return nullptr;
  auto [b, i] = it->second;
  if (b >= f.blocks.size() || i >= f.blocks[b].insts.size()) return nullptr;
  return &f.blocks[b].insts[i];
}

// A name missing from the table and a name whose entry is true get separate kinds, because
// objects_distinct pairs them by different rules.
MemoryObject global_object(const std::string& name, const GlobalTable& globals) {
  MemoryObject o;
  o.name = name;
  auto it = globals.find(name);
  if (it == globals.end())
    o.kind = MemoryObject::Kind::UnlistedGlobal;
  else
    o.kind = it->second ? MemoryObject::Kind::FlaggedGlobal : MemoryObject::Kind::ListedGlobal;
  return o;
}

// An empty result means the budget ran out, while AnyObject means the walk ended without a known
// base. The lookup count is passed by reference, so both operands of an addition draw on the same
// 16.
std::optional<MemoryObject> trace(const IrOperand& start, const DefSiteMap& defs,
                                  const IrFunction& f, std::size_t& budget,
                                  const GlobalTable& globals, int& lookups) {
  IrOperand op = start;
  while (true) {
    if (!take(budget)) return std::nullopt;
    if (op.is_const()) return MemoryObject::any();
    if (lookups >= 16) return MemoryObject::any();
    ++lookups;
    const IrInst* d = def_inst(defs, f, op.id());
    if (!d) return MemoryObject::any();
    if (const auto* b = inst_as<inst::BinOp>(*d)) {
      if (b->op != IrBinOp::Add) return MemoryObject::any();
      // The left operand is tried first and the right one only if the left has no known base. For
      // 8 + &g, the constant costs one unit and gives AnyObject, then the right side finds g.
      auto l = trace(b->lhs, defs, f, budget, globals, lookups);
      if (!l) return std::nullopt;
      if (l->kind != MemoryObject::Kind::AnyObject) return l;
      return trace(b->rhs, defs, f, budget, globals, lookups);
    }
    if (const auto* c = inst_as<inst::Cast>(*d)) {
      op = c->src;
      continue;
    }
    if (const auto* g = inst_as<inst::Gep>(*d)) {
      op = g->base;
      continue;
    }
    if (const auto* a = inst_as<inst::Alloca>(*d)) {
      MemoryObject o;
      o.kind = MemoryObject::Kind::StackSlot;
      o.slot = a->dst;
      return o;
    }
    if (const auto* ga = inst_as<inst::GlobalAddr>(*d)) return global_object(ga->name, globals);
    // Control passes to classify_value, which keeps its own entry limit. The mutual recursion ends
    // because classify_value calls back only for allocas and global addresses, which are answered
    // here without another step.
    if (const auto* p = inst_as<inst::Phi>(*d); p && p->ty == IrType::Ptr)
      return classify_value(p->dst, defs, f, budget, globals);
    return MemoryObject::any();
  }
}

bool same_object(const MemoryObject& a, const MemoryObject& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == MemoryObject::Kind::StackSlot) return a.slot == b.slot;
  return a.name == b.name;
}

}  // namespace

// The map records positions, not instructions, so inserting, removing or moving instructions makes
// it stale and it has to be rebuilt. If a value had two definitions, the later site would win.
DefSiteMap definition_sites(const IrFunction& f) {
  DefSiteMap m;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t i = 0; i < f.blocks[b].insts.size(); ++i)
      ir::for_each_def(f.blocks[b].insts[i], [&](ValId d) { m[d] = {b, i}; });
  return m;
}

// The context keeps the addresses of the function and the table, so both must outlive it. Its
// cache is valid only as long as the function's definitions stay as they are now.
MemoryObjects new_context(const IrFunction& f, const GlobalTable& globals) {
  MemoryObjects ctx;
  ctx.function = &f;
  ctx.defs = definition_sites(f);
  ctx.globals = &globals;
  return ctx;
}

std::optional<MemoryObject> trace_object(const IrOperand& op, const DefSiteMap& defs,
                                         const IrFunction& f, std::size_t& budget,
                                         const GlobalTable& globals) {
  int lookups = 0;
  return trace(op, defs, f, budget, globals, lookups);
}

// Pops operands until none are left and keeps the first base found in `current`. A constant, an
// unknown definition or a second, different base on any path ends the walk with AnyObject.
std::optional<MemoryObject> classify_value(ValId v, const DefSiteMap& defs, const IrFunction& f,
                                           std::size_t& budget, const GlobalTable& globals) {
  constexpr std::size_t kLimit = 4096;
  std::vector<IrOperand> work{IrOperand::v(v)};
  HashSet<ValId> visited;
  std::optional<MemoryObject> current;
  std::size_t entries = 0;
  while (!work.empty()) {
    if (entries >= kLimit) return std::nullopt;
    ++entries;
    IrOperand op = work.back();
    work.pop_back();
    if (!take(budget)) return std::nullopt;
    if (op.is_const()) return MemoryObject::any();
    // Skipping visited values is what ends loops. For p = phi(a, p + 8), the addition leads back
    // to p, which is dropped here, and a alone decides the result.
    if (!visited.insert(op.id()).second) continue;
    const IrInst* d = def_inst(defs, f, op.id());
    if (!d) return MemoryObject::any();
    if (const auto* b = inst_as<inst::BinOp>(*d)) {
      if (b->op != IrBinOp::Add || b->ty != IrType::Ptr) return MemoryObject::any();
      // One operand must be constant so that the other is clearly the base. If both are constant,
      // the left one is pushed and yields AnyObject when popped.
      if (b->rhs.is_const())
        work.push_back(b->lhs);
      else if (b->lhs.is_const())
        work.push_back(b->rhs);
      else
        return MemoryObject::any();
    } else if (const auto* c = inst_as<inst::Cast>(*d)) {
      if (c->kind != IrCastKind::Bitcast || c->from != IrType::Ptr || c->to != IrType::Ptr)
        return MemoryObject::any();
      work.push_back(c->src);
    } else if (const auto* g = inst_as<inst::Gep>(*d)) {
      // The index is ignored, since the answer names the whole object and not an offset within it.
      work.push_back(g->base);
    } else if (inst_as<inst::Alloca>(*d) || inst_as<inst::GlobalAddr>(*d)) {
      auto o = trace_object(op, defs, f, budget, globals);
      if (!o) return std::nullopt;
      if (!current)
        current = *o;
      else if (!same_object(*current, *o))
        return MemoryObject::any();
    } else if (const auto* p = inst_as<inst::Phi>(*d); p && p->ty == IrType::Ptr) {
      std::size_t k = p->args.size();
      // Arguments are paid for before they are pushed, so a huge phi cannot grow the work list
      // past the limit. A phi with 3 arguments costs 1 unit when popped, 3 here and 1 more as each
      // argument is popped. The subtraction cannot wrap, because entries is at most kLimit at this
      // point.
      if (budget < k || kLimit - entries < k) return std::nullopt;
      budget -= k;
      entries += k;
      for (const auto& a : p->args) work.push_back(a.value);
    } else {
      return MemoryObject::any();
    }
  }
  // No base is found when phis refer only to each other, and that counts as AnyObject.
  return current ? *current : MemoryObject::any();
}

// True is a promise that the two never overlap; false only means that this could not be shown. A
// stack slot is distinct from every global, and two slots are compared by id.
bool objects_distinct(const MemoryObject& a, const MemoryObject& b) {
  using K = MemoryObject::Kind;
  if (a.kind == K::AnyObject || b.kind == K::AnyObject) return false;
  if (a.kind == K::StackSlot && b.kind == K::StackSlot) return a.slot != b.slot;
  if (a.kind == K::StackSlot || b.kind == K::StackSlot) return true;
  // Both globals.
  bool names_differ = a.name != b.name;
  auto pair = [&](K x, K y) {
    return (a.kind == x && b.kind == y) || (a.kind == y && b.kind == x);
  };
  // Differing names prove nothing between two unlisted globals, or between an unlisted and a
  // flagged one. The remaining pairs are decided by name, so a listed "a" and an unlisted "b" are
  // distinct.
  if (a.kind == K::UnlistedGlobal && b.kind == K::UnlistedGlobal) return false;
  if (pair(K::UnlistedGlobal, K::FlaggedGlobal)) return false;
  return names_differ;
}

// False covers both a constant operand and an exhausted budget. Only finished answers are cached,
// AnyObject among them, so a failed query can be repeated with more budget. A cache hit still
// costs one unit.
bool classify_pointer(MemoryObjects& ctx, const IrOperand& op, std::size_t& budget) {
  if (!take(budget)) return false;
  if (op.is_const()) return false;
  if (ctx.cache.contains(op.id())) return true;
  auto o = classify_value(op.id(), ctx.defs, *ctx.function, budget, *ctx.globals);
  if (!o) return false;
  ctx.cache[op.id()] = std::move(*o);
  return true;
}

std::optional<MemoryObject> object_of_operand(MemoryObjects& ctx, const IrOperand& op,
                                              std::size_t& budget) {
  if (!classify_pointer(ctx, op, budget)) return std::nullopt;
  return ctx.cache.at(op.id());
}

// An undetermined operand gives false, the same as a possible overlap, so callers may act only on
// true.
bool distinct_objects(MemoryObjects& ctx, const IrOperand& a, const IrOperand& b,
                      std::size_t& budget) {
  auto oa = object_of_operand(ctx, a, budget);
  if (!oa) return false;
  auto ob = object_of_operand(ctx, b, budget);
  if (!ob) return false;
  return objects_distinct(*oa, *ob);
}

// Returns 1 if nothing on the paths from s to t can change the loaded location, 0 if that is not
// shown, and 2 if the budget ran out. The load sits at index l of block s.
int analyze_function_memory(std::size_t s, std::size_t l, bool scan_target, std::size_t t,
                            const IrInst& load, const IrFunction& f,
                            const std::vector<std::vector<std::size_t>>& preds,
                            const DefSiteMap& defs, std::size_t& budget,
                            const GlobalTable& globals) {
  const auto* ld = inst_as<inst::Load>(load);
  if (!ld || ld->is_volatile) return 0;
  // AnyObject is accepted here. Any store on the way then gives 0, but paths without stores can
  // still give 1.
  auto x = trace_object(ld->ptr, defs, f, budget, globals);
  if (!x) return 2;
  const std::size_t n = f.blocks.size();
  // Backward region from t, not expanding s.
  std::vector<char> back(n, 0), fwd(n, 0);
  bool reached = false;
  std::vector<std::size_t> work{t};
  while (!work.empty()) {
    if (!take(budget)) return 2;
    std::size_t b = work.back();
    work.pop_back();
    if (b >= n || back[b]) continue;
    back[b] = 1;
    // The walk stops at s because a path that re-enters s runs the load again, so what happened
    // before that does not matter.
    if (b == s) {
      reached = true;
      continue;
    }
    // A block beyond the end of preds is treated as having no predecessors.
    if (b >= preds.size()) continue;
    for (std::size_t p : preds[b]) {
      if (!take(budget)) return 2;
      if (p < n && !back[p]) work.push_back(p);
    }
  }
  if (!reached) return 0;
  reached = false;
  work = {s};
  while (!work.empty()) {
    if (!take(budget)) return 2;
    std::size_t b = work.back();
    work.pop_back();
    if (b >= n || fwd[b]) continue;
    fwd[b] = 1;
    if (b == t) {
      reached = true;
      continue;
    }
    for (BlockId sid : ir::unique_successors(f.blocks[b].term)) {
      if (!take(budget)) return 2;
      if (sid < n && !fwd[sid]) work.push_back(sid);
    }
  }
  if (!reached) return 0;
  for (std::size_t i = 0; i < n; ++i) {
    // Only blocks in both regions lie on a path from s to t. A side branch that leaves s and never
    // reaches t is in fwd but not in back, so its stores are ignored.
    if (!back[i] || !fwd[i]) continue;
    if (i == t && !scan_target) continue;
    if (!take(budget)) return 2;
    const auto& insts = f.blocks[i].insts;
    // In s itself, only instructions after the load count: with l = 2 the scan starts at index 3.
    std::size_t from = i == s ? l + 1 : 0;
    for (std::size_t k = from; k < insts.size(); ++k) {
      if (!take(budget)) return 2;
      const IrInst& in = insts[k];
      if (const auto* st = inst_as<inst::Store>(in)) {
        if (st->is_volatile) return 0;
        auto o = trace_object(st->ptr, defs, f, budget, globals);
        if (!o) return 2;
        if (!objects_distinct(*o, *x)) return 0;
      } else if (inst_as<inst::DynAlloca>(in) || inst_as<inst::SaveSP>(in) ||
                 inst_as<inst::RestoreSP>(in) || inst_as<inst::Call>(in) ||
                 inst_as<inst::Asm>(in)) {
        return 0;
      }
    }
  }
  return 1;
}

// Covers the paths up to the entry of the target and leaves the target's own instructions out.
int location_unchanged_to_block(const LoadSite& site, const IrInst& load, const IrFunction& f,
                                const std::vector<std::vector<std::size_t>>& preds,
                                const DefSiteMap& defs, std::size_t& budget,
                                const GlobalTable& globals) {
  return analyze_function_memory(site.start, site.load_index, false, site.target, load, f, preds,
                                 defs, budget, globals);
}

// Also scans the target block to its end, so a store anywhere in it can turn the answer to 0.
int location_unchanged_through_block(const LoadSite& site, const IrInst& load, const IrFunction& f,
                                     const std::vector<std::vector<std::size_t>>& preds,
                                     const DefSiteMap& defs, std::size_t& budget,
                                     const GlobalTable& globals) {
  return analyze_function_memory(site.start, site.load_index, true, site.target, load, f, preds,
                                 defs, budget, globals);
}

}  // namespace cc_core::memory_objects
