// Table devirtualization: an indirect call whose callee is loaded from a
// slot of a global holding function addresses, or is a function's own
// address, becomes a direct call of that function.
//
// The slots of a global are its initial relocations, so a table only counts
// when its initial contents are what every load sees: not volatile, not
// weak (another unit's definition may win), and constant or never written
// through its address (outside the exposure record).
#include <limits>

#include "cc-core/lto/passes.hpp"

namespace cc_core::lto {

bool devirtualize_tables(IrModule& m, const ExposureFacts& exposure) {
  HashSet<std::string> functions;
  for (const auto& f : m.functions) functions.insert(f.name);
  HashMap<std::string, HashMap<std::uint32_t, std::string>> tables;
  for (const auto& g : m.globals) {
    if (g.is_volatile || g.weak || (!g.read_only && exposure.exposed.contains(g.name))) continue;
    for (const auto& r : g.relocs)
      if (functions.contains(r.symbol)) tables[g.name][r.offset] = r.symbol;
  }
  bool changed = false;
  for (auto& f : m.functions) {
    if (f.blocks.empty()) continue;
    HashMap<ValId, std::string> addresses;
    HashMap<ValId, std::pair<std::string, std::int64_t>> offsets;
    HashMap<ValId, std::string> callees;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
          addresses[g->dst] = g->name;
        } else if (const auto* x = inst_as<inst::Gep>(i)) {
          if (!x->base.is_value() || !x->offset.is_const() || x->offset.constant() < 0) continue;
          auto base = addresses.find(x->base.id());
          if (base == addresses.end()) continue;
          std::int64_t at = 0;
          if (__builtin_mul_overflow(x->offset.constant(), static_cast<std::int64_t>(x->stride), &at)) continue;
          offsets[x->dst] = {base->second, at};
        }
      }
    auto slot = [&](const std::string& g, std::int64_t at) -> const std::string* {
      auto t = tables.find(g);
      if (t == tables.end() || at < 0 || at > std::numeric_limits<std::uint32_t>::max()) return nullptr;
      auto s = t->second.find(static_cast<std::uint32_t>(at));
      return s == t->second.end() ? nullptr : &s->second;
    };
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        const auto* l = inst_as<inst::Load>(i);
        if (!l || !l->ptr.is_value()) continue;
        const std::string* target = nullptr;
        if (auto o = offsets.find(l->ptr.id()); o != offsets.end())
          target = slot(o->second.first, o->second.second);
        else if (auto a = addresses.find(l->ptr.id()); a != addresses.end())
          target = slot(a->second, 0);
        if (target) callees[l->dst] = *target;
      }
    for (auto& b : f.blocks)
      for (auto& i : b.insts) {
        auto* c = inst_as<inst::Call>(i);
        if (!c || c->data->fn_name || !c->data->func.is_value()) continue;
        const ValId v = c->data->func.id();
        if (auto t = callees.find(v); t != callees.end()) {
          c->data->fn_name = t->second;
        } else if (auto a = addresses.find(v); a != addresses.end() && functions.contains(a->second)) {
          c->data->fn_name = a->second;
        } else {
          continue;
        }
        c->data->func = IrOperand::c(0);
        changed = true;
      }
  }
  return changed;
}

}  // namespace cc_core::lto
