// Global coalescing: private globals that nothing writes, with the same
// initial bytes, size, alignment and relocations, are stored once. The
// first of each group stays; references to the others name it.
//
// A global takes part only when merging cannot be seen: it is not weak (a
// strong definition may replace it at link time), has no section of its
// own, no alias names it, and its address reaches nothing but the address
// operands of loads (a compared, converted, passed or returned address
// would tell two merged objects apart).
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "cc-core/lto/passes.hpp"
#include "lto/lto.hpp"
#include "lto/pass_support.hpp"
#include "opt/devirt/devirt.hpp"

namespace cc_core::lto {
namespace {

struct CoalesceKey {
  const IrGlobal* g;
  bool operator==(const CoalesceKey& o) const {
    return *g->init == *o.g->init && g->size == o.g->size && g->align == o.g->align &&
           g->relocs == o.g->relocs;
  }
};

struct CoalesceKeyHash {
  std::size_t operator()(const CoalesceKey& k) const {
    std::size_t h = k.g->init->size() * 31 + k.g->size * 7 + k.g->align;
    for (std::uint8_t b : *k.g->init) h = h * 1099511628211ull + b;
    for (const auto& r : k.g->relocs) h = h * 31 + r.offset + std::hash<std::string>{}(r.symbol);
    return h;
  }
};

// Drops from `cands` every global whose address, in some function, reaches
// anything but a load's address: values derived from a candidate's address
// (geps, pointer adds, pointer casts and phis) are followed to a fixed point.
void drop_observed_addresses(const IrModule& m, HashSet<std::string>& cands) {
  for (const auto& f : m.functions) {
    HashMap<ValId, std::vector<std::string>> from;  // value -> candidates it may address
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* g = inst_as<inst::GlobalAddr>(i); g && cands.contains(g->name))
          from[g->dst].push_back(g->name);
    if (from.empty()) continue;
    auto join = [&](ValId dst, const std::vector<std::string>& names) {
      bool grew = false;
      auto& to = from[dst];
      for (const auto& n : names)
        if (std::find(to.begin(), to.end(), n) == to.end()) {
          to.push_back(n);
          grew = true;
        }
      return grew;
    };
    auto origins = [&](const IrOperand& op) -> const std::vector<std::string>* {
      if (!op.is_value()) return nullptr;
      auto it = from.find(op.id());
      return it == from.end() ? nullptr : &it->second;
    };
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& b : f.blocks)
        for (const auto& i : b.insts) {
          if (const auto* g = inst_as<inst::Gep>(i)) {
            if (const auto* o = origins(g->base)) grew |= join(g->dst, std::vector<std::string>(*o));
          } else if (const auto* x = inst_as<inst::BinOp>(i); x && x->op == IrBinOp::Add && x->ty == IrType::Ptr) {
            for (const IrOperand* op : {&x->lhs, &x->rhs})
              if (const auto* o = origins(*op)) grew |= join(x->dst, std::vector<std::string>(*o));
          } else if (const auto* c = inst_as<inst::Cast>(i);
                     c && c->kind == IrCastKind::Bitcast && c->from == IrType::Ptr && c->to == IrType::Ptr) {
            if (const auto* o = origins(c->src)) grew |= join(c->dst, std::vector<std::string>(*o));
          } else if (const auto* p = inst_as<inst::Phi>(i)) {
            for (const auto& a : p->args)
              if (const auto* o = origins(a.value)) grew |= join(p->dst, std::vector<std::string>(*o));
          }
        }
    }
    auto observed = [&](const IrOperand& op) {
      if (const auto* o = origins(op))
        for (const auto& n : *o) cands.erase(n);
    };
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        if (inst_as<inst::Load>(i)) continue;
        if (const auto* g = inst_as<inst::Gep>(i)) {
          observed(g->offset);
          continue;
        }
        if (const auto* x = inst_as<inst::BinOp>(i); x && x->op == IrBinOp::Add && x->ty == IrType::Ptr) continue;
        if (const auto* c = inst_as<inst::Cast>(i);
            c && c->kind == IrCastKind::Bitcast && c->from == IrType::Ptr && c->to == IrType::Ptr)
          continue;
        if (inst_as<inst::Phi>(i)) continue;
        ir::for_each_operand(i, observed);
      }
      ir::for_each_terminator_operand(b.term, observed);
    }
  }
}

}  // namespace

bool coalesce_globals(IrModule& m, const ExposureFacts& exposure) {
  HashSet<std::string> cands;
  for (const auto& g : m.globals)
    if (!g.is_volatile && !g.external && !g.weak && !g.section && g.init && !g.init->empty() &&
        !exposure.exposed.contains(g.name))
      cands.insert(g.name);
  if (cands.empty()) return false;
  for (const auto& g : m.globals)
    for (const auto& r : g.relocs) cands.erase(r.symbol);
  for (const auto& [a, b] : m.aliases) {
    cands.erase(a);
    cands.erase(b);
  }
  HashSet<std::string> in_asm;
  for (const auto& text : m.asm_blocks) devirt::scan_text_for_function_names(text, cands, in_asm);
  for (const auto& f : m.functions)
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* a = inst_as<inst::Asm>(i)) devirt::scan_text_for_function_names(a->data->templ, cands, in_asm);
  for (const auto& n : in_asm) cands.erase(n);
  drop_observed_addresses(m, cands);

  boost::unordered_flat_map<CoalesceKey, std::string, CoalesceKeyHash> groups;
  HashMap<std::string, std::string> alias;
  for (const auto& g : m.globals) {
    if (!cands.contains(g.name)) continue;
    auto [it, fresh] = groups.try_emplace(CoalesceKey{&g}, g.name);
    if (!fresh) alias[g.name] = it->second;
  }
  if (alias.empty()) return false;
  // Representatives are never aliases, so every chain is one step long.
  for (auto& f : m.functions)
    for (auto& b : f.blocks)
      for (auto& i : b.insts) {
        if (auto* g = inst_as<inst::GlobalAddr>(i)) {
          if (auto it = alias.find(g->name); it != alias.end()) g->name = it->second;
        } else if (auto* a = inst_as<inst::Asm>(i)) {
          a->data->templ = rename_asm_symbols(a->data->templ, alias);
        }
      }
  for (auto& g : m.globals)
    for (auto& r : g.relocs)
      if (auto it = alias.find(r.symbol); it != alias.end()) r.symbol = it->second;
  std::erase_if(m.globals, [&](const IrGlobal& g) { return alias.contains(g.name); });
  return true;
}

}  // namespace cc_core::lto
