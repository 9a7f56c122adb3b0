// Global promotion: facts per global symbol of one function (its address
// values, accesses, their type), the gates (no loop, no stack-pointer work
// or assembly, no call that may touch the global, no access through a
// pointer that may reach it), then one walk in reverse postorder that
// carries the global's value, phis at joins, a load at the entry and a
// store-back in every returning block.
#include "opt/global_promote/global_promote.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/memory_objects.hpp"
#include "opt/addr_escape/addr_escape.hpp"

namespace cc_core::global_promote {
namespace {

// Replaces the loads and stores of a global with the value known at each point of the function.
// `promote_globals` rejects unsuitable functions, gathers facts per global name in one scan, and
// passes the globals that survive its checks to `promote` one after another. A global is ruled out
// once its address is used for anything but a direct load or store, or when an access is volatile
// or differs in type. `promote` relies on these checks: it needs reachable blocks, ids equal to
// positions and no loops, so that one walk finds the needed predecessor values ready.
struct GlobalFacts {
  HashSet<ValId> addrs;
  std::uint64_t accesses = 0;
  std::optional<IrType> ty;
  bool stored = false;
  bool excluded = false;
};

// An edge closes a loop when its target is the block itself or dominates it. Block ids serve as
// positions here, which `promote_globals` has checked before the call.
bool has_loop(const IrFunction& f, const DomTree& dom) {
  for (std::size_t p : dom.rpo)
    for (BlockId s : ir::unique_successors(f.blocks[p].term))
      if (s < f.blocks.size() && (s == p || dom.dominates_pos(s, p))) return true;
  return false;
}

// Tries the name as written, then without its leading underscores, so `__foo` can find the entry
// of `foo`. Null means there is no summary, which `calls_touch` takes as "may touch".
const CallEffects* effects_of(const IrFunction& f, std::string_view name) {
  const auto& table = f.module_facts.view();
  if (auto it = table.find(std::string(name)); it != table.end()) return &it->second;
  while (!name.empty() && name.front() == '_') name.remove_prefix(1);
  if (auto it = table.find(std::string(name)); it != table.end()) return &it->second;
  return nullptr;
}

bool lists(const std::vector<std::string>& names, const std::string& n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

// Whether some call may touch global `n`.
bool calls_touch(const IrFunction& f, const std::string& n) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* c = inst_as<inst::Call>(i);
      if (!c) continue;
      // Without a function name there is no summary to consult, so the call is assumed to reach
      // the global.
      if (!c->data->fn_name) return true;
      const CallEffects* e = effects_of(f, *c->data->fn_name);
      if (!e || e->other_effects || lists(e->reads, n) || lists(e->writes, n)) return true;
    }
  return false;
}

// Whether a load or store through a pointer other than the global's own
// addresses may reach the global.
bool other_access_may_alias(const IrFunction& f, const GlobalFacts& g,
                            const HashMap<std::string, bool>& globals) {
  MemoryObjects ctx = memory_objects::new_context(f, globals);
  // One address can stand for the whole set, since they all name the same global.
  const IrOperand own = IrOperand::v(*g.addrs.begin());
  std::size_t budget = 1u << 20;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      std::optional<IrOperand> ptr;
      if (const auto* l = inst_as<inst::Load>(i)) ptr = l->ptr;
      if (const auto* s = inst_as<inst::Store>(i)) ptr = s->ptr;
      if (!ptr || (ptr->is_value() && g.addrs.contains(ptr->id()))) continue;
      // Anything not shown to be a distinct object counts as a possible alias, which keeps the
      // global in memory.
      if (!memory_objects::distinct_objects(ctx, own, *ptr, budget)) return true;
    }
  return false;
}

// Follows replacements to the end: a removed load may map to a stored value that was itself the
// result of a removed load. `seen` stops the loop if the entries should form a cycle.
IrOperand resolve(const HashMap<ValId, IrOperand>& map, IrOperand op) {
  HashSet<ValId> seen;
  while (op.is_value()) {
    auto it = map.find(op.id());
    if (it == map.end() || !seen.insert(op.id()).second) break;
    op = it->second;
  }
  return op;
}

std::size_t first_non_phi(const IrBlock& b) {
  std::size_t k = 0;
  while (k < b.insts.size() && inst_as<inst::Phi>(b.insts[k])) ++k;
  return k;
}

void promote(IrFunction& f, const DomTree& dom, const std::string& name, const GlobalFacts& g) {
  const IrType ty = *g.ty;
  const std::size_t n = f.blocks.size();
  std::vector<std::vector<std::size_t>> preds(n);
  for (std::size_t p = 0; p < n; ++p) {
    if (!dom.reachable(p)) continue;
    // A switch can name one target several times; it is still one predecessor and must give the
    // phi one input.
    for (BlockId s : ir::successors(f.blocks[p].term))
      if (s < n && std::find(preds[s].begin(), preds[s].end(), p) == preds[s].end())
        preds[s].push_back(p);
  }
  // Sorted by position, so the phi inputs come in a fixed order.
  for (auto& ps : preds) std::sort(ps.begin(), ps.end());
  // 1. Phis at joins.
  std::vector<std::optional<ValId>> phi(n);
  // Each join gets a phi whose inputs stay empty for now, because the values leaving its
  // predecessors are known only after the walk.
  for (std::size_t p = 0; p < n; ++p) {
    if (!dom.reachable(p) || preds[p].size() < 2) continue;
    phi[p] = ir::fresh_value(f, ty);
    ir::block_insert_inst(f.blocks[p], first_non_phi(f.blocks[p]), inst::Phi{*phi[p], ty, {}});
  }
  // 2. The load at the entry.
  const ValId entry_addr = ir::fresh_value(f, IrType::Ptr);
  const ValId entry_value = ir::fresh_value(f, ty);
  {
    const std::size_t at = first_non_phi(f.blocks[0]);
    ir::block_insert_inst(f.blocks[0], at, inst::GlobalAddr{entry_addr, name});
    ir::block_insert_inst(f.blocks[0], at + 1, inst::Load{entry_value, ty, IrOperand::v(entry_addr), false, false});
  }
  // 3. The walk.
  HashMap<ValId, IrOperand> map;
  std::vector<std::optional<IrOperand>> exit(n);
  auto own = [&](const IrOperand& op) { return op.is_value() && g.addrs.contains(op.id()); };
  // Reverse postorder visits a block with a single predecessor after that predecessor, so the exit
  // value read below is already set.
  for (std::size_t p : dom.rpo) {
    IrOperand cur;
    // The value on entry is the join's phi, the loaded value in the first block, or what the sole
    // predecessor left behind.
    if (phi[p]) cur = IrOperand::v(*phi[p]);
    else if (p == 0) cur = IrOperand::v(entry_value);
    else cur = *exit[preds[p].front()];
    for (auto& i : f.blocks[p].insts) {
      if (const auto* l = inst_as<inst::Load>(i); l && own(l->ptr)) {
        // For "a = load; store b; c = load" at the entry, a maps to the entry value and c maps to
        // b.
        map[l->dst] = cur;
        // A nop keeps the instruction's slot, so the list does not shift under the iteration.
        i = inst::Nop{};
      } else if (const auto* s = inst_as<inst::Store>(i); s && own(s->ptr)) {
        // The stored value may be the result of a load already removed, which must not survive as
        // an operand.
        cur = resolve(map, s->val);
        i = inst::Nop{};
      }
    }
    exit[p] = resolve(map, cur);
  }
  // 4. The removed loads' readers.
  gvn::ReplacementMap flat;
  // Chains are flattened first, so each removed load leads straight to its final value.
  for (const auto& [v, op] : map) flat[v] = resolve(map, op);
  gvn::replace_uses(f, flat);
  // 5. Phi inputs.
  for (std::size_t p = 0; p < n; ++p) {
    if (!phi[p]) continue;
    // The new phi was inserted behind the block's existing ones, so it is the last in the leading
    // run of phis.
    auto* ph = inst_as<inst::Phi>(f.blocks[p].insts[first_non_phi(f.blocks[p]) - 1]);
    for (std::size_t q : preds[p])
      ph->args.push_back({resolve(flat, *exit[q]), f.blocks[q].id});
  }
  // 6. Store-backs.
  for (std::size_t p = 0; p < n; ++p) {
    // The final value goes back to memory before each return, because the stores that used to put
    // it there are gone. This is done after the walk, which would otherwise have to tell these
    // stores from the old ones.
    if (!std::holds_alternative<term::Ret>(f.blocks[p].term)) continue;
    const ValId a = ir::fresh_value(f, IrType::Ptr);
    ir::block_push_inst(f.blocks[p], inst::GlobalAddr{a, name});
    ir::block_push_inst(f.blocks[p], inst::Store{ty, resolve(flat, *exit[p]), IrOperand::v(a), false, false});
  }
}

}  // namespace

bool promote_globals(IrFunction& f, const HashMap<std::string, bool>& globals) {
  if (f.blocks.empty() || f.returns_twice) return false;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (f.blocks[p].id != p) return false;
  const DomTree dom = dom::compute_dominators(f);
  if (has_loop(f, dom)) return false;
  // A block no road reaches would leave phis of its successors with
  // inputs the new phis lack.
  if (dom.rpo.size() != f.blocks.size()) return false;
  // Facts, by name in order so that the candidates come in a fixed order.
  std::map<std::string, GlobalFacts> facts;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* ga = inst_as<inst::GlobalAddr>(i)) facts[ga->name].addrs.insert(ga->dst);
  if (facts.empty()) return false;
  // The pointers stay valid because the map keeps its nodes in place and gains no entries after
  // this point.
  HashMap<ValId, GlobalFacts*> by_addr;
  for (auto& [n, g] : facts)
    for (ValId v : g.addrs) by_addr[v] = &g;
  auto global_of = [&](const IrOperand& op) -> GlobalFacts* {
    if (!op.is_value()) return nullptr;
    auto it = by_addr.find(op.id());
    return it == by_addr.end() ? nullptr : it->second;
  };
  auto access = [](GlobalFacts& g, IrType ty, bool is_volatile) {
    ++g.accesses;
    // A global read or written under two types has no single type for its phis and entry load.
    if (g.ty && *g.ty != ty) g.excluded = true;
    g.ty = ty;
    if (is_volatile) g.excluded = true;
  };
  // An address that is stored, passed on or otherwise read as a value could be used in ways this
  // pass does not follow.
  auto exclude_read = [&](ValId v) {
    if (auto it = by_addr.find(v); it != by_addr.end()) it->second->excluded = true;
  };
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      if (inst_as<inst::DynAlloca>(i) || inst_as<inst::SaveSP>(i) || inst_as<inst::RestoreSP>(i) ||
          inst_as<inst::Asm>(i))
        return false;
      if (const auto* l = inst_as<inst::Load>(i)) {
        if (GlobalFacts* g = global_of(l->ptr)) access(*g, l->ty, l->is_volatile);
      } else if (const auto* s = inst_as<inst::Store>(i)) {
        if (GlobalFacts* g = global_of(s->ptr)) {
          access(*g, s->ty, s->is_volatile);
          g->stored = true;
        }
        // Only the stored value is tested: using the address as the store's target is an ordinary
        // access, while writing the address itself to memory is not.
        if (s->val.is_value()) exclude_read(s->val.id());
      } else if (!inst_as<inst::GlobalAddr>(i)) {
        ir::for_each_used_value(i, exclude_read);
      }
    }
    for (ValId v : ir::terminator_used_values(b.term)) exclude_read(v);
  }
  bool changed = false;
  std::optional<addr_escape::EscapeIndex> index;
  for (auto& [name, g] : facts) {
    // Promotion adds one load and a store per return, so it asks for at least six accesses. A
    // global that is never stored is left alone.
    if (g.excluded || !g.stored || !g.ty || g.accesses < 6) continue;
    // Built only when a candidate gets this far, and built again after a promotion.
    if (!index) index.emplace(f);
    if (index->escapes(*g.addrs.begin())) continue;
    if (dom.rpo.empty()) continue;
    bool returns_unreachable = false;
    for (std::size_t p = 0; p < f.blocks.size(); ++p)
      if (std::holds_alternative<term::Ret>(f.blocks[p].term) && !dom.reachable(p)) returns_unreachable = true;
    if (returns_unreachable || calls_touch(f, name) || other_access_may_alias(f, g, globals)) continue;
    // Promotion changes instructions but neither blocks nor edges, so `dom` stays correct for the
    // next global.
    promote(f, dom, name, g);
    changed = true;
    index.reset();  // the function has new instructions
  }
  return changed;
}

}  // namespace cc_core::global_promote
