// Invariant globals: one scan of the module for each candidate's stores
// and escaping uses, then, for each global stored exactly once with a
// value, in a function that is not entered again while it runs, the loads
// of the stored type that the store dominates read the stored value.
//
// Beyond the plain address tests a global is no candidate when a
// relocation, an alias or top-level assembly names it, when it is
// volatile or weak, or when any access to it is volatile.
#include "opt/invariant_global/invariant_global.hpp"

#include "opt/inline/inline.hpp"

#include <algorithm>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/dce/dce.hpp"

namespace cc_core::invariant_global {
namespace {

// The value is empty when the store writes a constant, and selection then passes the global over.
struct LastStore {
  std::size_t function = 0;
  std::optional<ValId> value;
};

// The dominator tree reads block ids as positions.
bool ids_are_positions(const IrFunction& f) {
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (f.blocks[p].id != p) return false;
  return true;
}

}  // namespace

HashSet<std::string> reentrant_functions(const IrModule& m) { return inline_::opaque_call_closure(m); }

void note_escaping_operands(const IrInst& i, const IrOperand& ptr,
                            const std::optional<IrOperand>& stored,
                            const HashMap<ValId, std::string>& addrs,
                            HashSet<std::string>& escaped) {
  auto note = [&](ValId v) {
    if (auto it = addrs.find(v); it != addrs.end()) escaped.insert(it->second);
  };
  // The stored operand is noted before the walk, so that storing a global's address through that
  // same address still marks it as escaped. The walk alone would take the matching value for the
  // pointer and skip it.
  if (stored && stored->is_value()) note(stored->id());
  bool skipped_ptr = false;
  ir::for_each_used_value(i, [&](ValId v) {
    // One match is forgiven as the pointer operand; a further one goes on to the tests below.
    if (!skipped_ptr && ptr.is_value_of(v)) {
      skipped_ptr = true;
      return;
    }
    if (stored && stored->is_value_of(v)) return;  // counted above
    note(v);
  });
}

bool run_invariant_global(IrModule& m, Mode mode) {
  return run_invariant_global(m, mode, reentrant_functions(m));
}

bool run_invariant_global(IrModule& m, Mode mode, const HashSet<std::string>& reentrant) {
  HashSet<std::string> cands;
  // An external global qualifies only in whole-program mode, where the stores counted in this
  // module are taken to be all there are.
  for (const auto& g : m.globals)
    if ((mode == Mode::WholeProgram || !g.external) && !g.is_volatile && !g.weak)
      cands.insert(g.name);
  if (cands.empty()) return false;
  HashSet<std::string> escaped;
  // An address placed in another global's data can be used without a GlobalAddr naming this
  // global, so its stores could not be counted. Names that are no candidates may enter the set
  // too; it is consulted for candidates alone.
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) escaped.insert(r.symbol);
  for (const auto& [a, b] : m.aliases) {
    escaped.insert(a);
    escaped.insert(b);
  }
  // A plain substring search that errs towards refusing: a global named `n` is given up when the
  // text contains `count`.
  for (const auto& text : m.asm_blocks)
    for (const auto& n : cands)
      if (text.find(n) != std::string::npos) escaped.insert(n);
  // Counts store instructions, not executions, so one store inside a loop is still 1. The two maps
  // beside it keep the latest store seen and are read only when the count is exactly 1.
  HashMap<std::string, std::uint32_t> store_count;
  HashMap<std::string, LastStore> last;
  HashMap<std::string, IrType> stored_type;
  for (std::size_t p = 0; p < m.functions.size(); ++p) {
    const IrFunction& f = m.functions[p];
    // Value ids belong to one function, so the map is rebuilt for each. It is filled before the
    // uses are scanned, because a block may use an address defined in a block placed later.
    HashMap<ValId, std::string> addrs;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* ga = inst_as<inst::GlobalAddr>(i); ga && cands.contains(ga->name))
          addrs[ga->dst] = ga->name;
    if (addrs.empty()) continue;
    auto named = [&](const IrOperand& op) -> const std::string* {
      if (!op.is_value()) return nullptr;
      auto it = addrs.find(op.id());
      return it == addrs.end() ? nullptr : &it->second;
    };
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        if (const auto* l = inst_as<inst::Load>(i)) {
          note_escaping_operands(i, l->ptr, std::nullopt, addrs, escaped);
          if (const std::string* n = named(l->ptr); n && l->is_volatile) escaped.insert(*n);
        } else if (const auto* s = inst_as<inst::Store>(i)) {
          note_escaping_operands(i, s->ptr, s->val, addrs, escaped);
          if (const std::string* n = named(s->ptr)) {
            if (s->is_volatile) escaped.insert(*n);
            ++store_count[*n];
            last[*n] = {p, s->val.is_value() ? std::optional<ValId>(s->val.id()) : std::nullopt};
            stored_type[*n] = s->ty;
          }
        } else {
          // Any other use of the address counts as an escape, including a phi, a call argument or
          // pointer arithmetic. Accesses through a derived address therefore need no tracking.
          ir::for_each_used_value(i, [&](ValId v) {
            if (auto it = addrs.find(v); it != addrs.end()) escaped.insert(it->second);
          });
        }
      }
      for (ValId v : ir::terminator_used_values(b.term))
        if (auto it = addrs.find(v); it != addrs.end()) escaped.insert(it->second);
    }
  }
  // Selection, in the module's global order.
  struct Selected {
    std::string name;
    std::size_t function;
    ValId value;
    IrType ty;
  };
  std::vector<Selected> selected;
  for (const auto& g : m.globals) {
    const std::string& n = g.name;
    if (!cands.contains(n) || escaped.contains(n)) continue;
    auto c = store_count.find(n);
    if (c == store_count.end() || c->second != 1) continue;
    const LastStore& ls = last.at(n);
    // If the function could be entered again while running, the inner activation would overwrite
    // the global, and this activation's value would no longer be what a later load reads.
    if (!ls.value || reentrant.contains(m.functions[ls.function].name)) continue;
    selected.push_back({n, ls.function, *ls.value, stored_type.at(n)});
  }
  // The storing functions in module order, each rewritten once for all the
  // globals it stores.
  HashMap<std::size_t, std::vector<const Selected*>> by_function;
  // Map iteration has no fixed order, so the functions are listed on first sight and then sorted.
  // The lists point into `selected`, which must not grow from here on.
  std::vector<std::size_t> order;
  for (const auto& sel : selected) {
    auto& list = by_function[sel.function];
    if (list.empty()) order.push_back(sel.function);
    list.push_back(&sel);
  }
  std::sort(order.begin(), order.end());
  bool changed = false;
  for (std::size_t fp : order) {
    IrFunction& f = m.functions[fp];
    if (!ids_are_positions(f)) continue;
    const DomTree dom = dom::compute_dominators(f);
    HashMap<std::string, const Selected*> wanted;
    for (const Selected* sel : by_function[fp]) wanted[sel->name] = sel;
    // Each address of a selected global, and the first store through one.
    HashMap<ValId, const Selected*> addr;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* ga = inst_as<inst::GlobalAddr>(i))
          if (auto it = wanted.find(ga->name); it != wanted.end()) addr[ga->dst] = it->second;
    auto selected_of = [&](const IrOperand& op) -> const Selected* {
      if (!op.is_value()) return nullptr;
      auto it = addr.find(op.id());
      return it == addr.end() ? nullptr : it->second;
    };
    // A selected global has one store in the module, so the first store found here is that store.
    HashMap<const Selected*, std::pair<std::size_t, std::size_t>> first_store;
    for (std::size_t b = 0; b < f.blocks.size(); ++b)
      for (std::size_t i = 0; i < f.blocks[b].insts.size(); ++i)
        if (const auto* s = inst_as<inst::Store>(f.blocks[b].insts[i]))
          if (const Selected* sel = selected_of(s->ptr)) first_store.try_emplace(sel, b, i);
    HashMap<ValId, IrOperand> map;
    for (std::size_t b = 0; b < f.blocks.size(); ++b) {
      const auto& insts = f.blocks[b].insts;
      for (std::size_t i = 0; i < insts.size(); ++i) {
        const auto* l = inst_as<inst::Load>(insts[i]);
        const Selected* sel = l ? selected_of(l->ptr) : nullptr;
        // A load of another type would read the stored bits differently, so the value cannot stand
        // in for it.
        if (!sel || l->ty != sel->ty) continue;
        auto at = first_store.find(sel);
        if (at == first_store.end() || !dom.dominates_pos(at->second.first, b)) continue;
        // Within the store's own block, order decides: with the store at index 3, a load at 5 is
        // replaced and one at 1 is not, since it may read what an earlier pass through the block
        // left.
        if (b == at->second.first && i <= at->second.second) continue;
        // The stored value is computed before the store, so it is available wherever the store
        // dominates.
        map[l->dst] = IrOperand::v(sel->value);
      }
    }
    if (map.empty()) continue;
    const HashMap<ValId, std::int64_t> no_consts;
    const dce::Replacements r(f, no_consts, map);
    for (auto& b : f.blocks) {
      // Only operands change. The replaced loads remain in their blocks and merely lose their
      // uses.
      for (auto& i : b.insts) dce::rewrite_operands(i, r);
      dce::rewrite_operands(b.term, r);
    }
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::invariant_global
