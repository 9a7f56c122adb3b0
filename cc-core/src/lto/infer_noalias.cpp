// No-alias inference over the whole program.
//
// A pointer parameter of a private function joins its no-alias set when
// every call passes an object nothing else of the call reaches: a local of
// the caller whose address does not escape, a no-alias parameter of the
// caller, or a global no other pointer can reach. A global counts only when
// no initialiser holds its address, its address escapes nowhere, and
// neither the function nor anything it calls (directly, transitively) names
// it; a closure with an indirect call, a call of a routine without a body
// or inline assembly accepts no global at all.
//
// Loads whose address derives from a global that nothing writes through its
// address and whose address does not escape (outside the exposure record)
// are marked no-alias.
#include "cc-core/gvn.hpp"
#include "cc-core/lto/passes.hpp"
#include "lto/pass_support.hpp"
#include "opt/module_scan/module_scan.hpp"

namespace cc_core::lto {
namespace {

struct CallSite {
  const std::vector<IrOperand>* args;
  std::size_t caller;
};

ValId resolve_base(ValId v, const gvn::AliasInfo& info) {
  for (std::size_t n = 0; n < info.parents.size(); ++n) {
    auto it = info.parents.find(v);
    if (it == info.parents.end()) break;
    v = it->second;
  }
  return v;
}

// The globals that f, or anything it reaches through direct calls, names;
// none at all (nullopt) when the closure holds an indirect call, a call of a
// routine without a body or inline assembly.
std::optional<HashSet<std::string>> closure_names(const IrModule& m, std::size_t f,
                                                  const HashMap<std::string, std::size_t>& at) {
  HashSet<std::string> names;
  std::vector<std::size_t> work{f};
  HashSet<std::size_t> seen{f};
  while (!work.empty()) {
    const IrFunction& g = m.functions[work.back()];
    work.pop_back();
    for (const auto& b : g.blocks)
      for (const auto& i : b.insts) {
        if (const auto* ga = inst_as<inst::GlobalAddr>(i)) names.insert(ga->name);
        if (inst_as<inst::Asm>(i)) return std::nullopt;
        const auto* c = inst_as<inst::Call>(i);
        if (!c) continue;
        if (!c->data->fn_name) return std::nullopt;
        auto callee = at.find(*c->data->fn_name);
        if (callee == at.end() || m.functions[callee->second].blocks.empty()) return std::nullopt;
        if (seen.insert(callee->second).second) work.push_back(callee->second);
      }
  }
  return names;
}

bool noalias_parameters(IrModule& m) {
  const HashSet<std::string> taken = support::address_taken_set(m);
  const HashSet<std::string> referenced = module_scan::collect_module_references(m);
  HashMap<std::string, std::vector<CallSite>> sites;
  for (std::size_t k = 0; k < m.functions.size(); ++k)
    for (const auto& b : m.functions[k].blocks)
      for (const auto& i : b.insts)
        if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name)
          sites[*c->data->fn_name].push_back({&c->data->args, k});
  std::vector<gvn::AliasInfo> infos;
  infos.reserve(m.functions.size());
  for (const auto& f : m.functions) infos.push_back(gvn::compute_alias_info_fresh(f));
  const auto at = support::function_positions(m);
  HashMap<std::size_t, std::vector<ValId>> found;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    const IrFunction& f = m.functions[k];
    if (f.external || f.blocks.empty() || f.params.empty() || taken.contains(f.name)) continue;
    auto list = sites.find(f.name);
    if (list == sites.end() || list->second.empty()) continue;
    std::optional<std::optional<HashSet<std::string>>> reach;  // computed on first need
    auto global_accepted = [&](const std::string& name) {
      if (referenced.contains(name)) return false;
      if (!reach) reach = closure_names(m, k, at);
      return reach->has_value() && !(*reach)->contains(name);
    };
    for (std::size_t p = 0; p < f.params.size(); ++p) {
      const IrParam& param = f.params[p];
      if (param.ty != IrType::Ptr || f.noalias_params.contains(param.id)) continue;
      bool ok = true;
      for (const CallSite& s : list->second) {
        const std::vector<IrOperand>& args = *s.args;
        const gvn::AliasInfo& info = infos[s.caller];
        if (p >= args.size() || !args[p].is_value()) {
          ok = false;
          break;
        }
        const ValId base = resolve_base(args[p].id(), info);
        bool accepted = false;
        if (info.allocas.contains(base)) {
          accepted = !info.escaping_allocas.contains(base);
        } else if (info.noalias_values.contains(base) && info.params.contains(base)) {
          accepted = true;
        } else if (auto g = info.global_addresses.find(base); g != info.global_addresses.end()) {
          accepted = global_accepted(g->second);
        }
        for (std::size_t q = 0; accepted && q < args.size(); ++q)
          if (q != p && args[q].is_value() && resolve_base(args[q].id(), info) == base) accepted = false;
        if (!accepted) {
          ok = false;
          break;
        }
      }
      if (ok) found[k].push_back(param.id);
    }
  }
  bool changed = false;
  for (std::size_t k = 0; k < m.functions.size(); ++k) {
    auto it = found.find(k);
    if (it == found.end()) continue;
    for (ValId v : it->second) changed |= m.functions[k].noalias_params.get().insert(v).second;
  }
  return changed;
}

bool noalias_loads(IrModule& m, const ExposureFacts& exposure) {
  HashSet<std::string> kept_out;
  for (const auto& g : m.globals)
    if (g.is_volatile || g.weak) kept_out.insert(g.name);
  bool changed = false;
  for (auto& f : m.functions) {
    HashSet<ValId> from;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* g = inst_as<inst::GlobalAddr>(i);
            g && !exposure.exposed.contains(g->name) && !kept_out.contains(g->name))
          from.insert(g->dst);
    if (from.empty()) continue;
    auto in = [&](const IrOperand& op) { return op.is_value() && from.contains(op.id()); };
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& b : f.blocks)
        for (const auto& i : b.insts) {
          std::optional<ValId> joins;
          if (const auto* x = inst_as<inst::BinOp>(i)) {
            if (x->op == IrBinOp::Add && in(x->lhs)) joins = x->dst;
          } else if (const auto* c = inst_as<inst::Cast>(i)) {
            if ((c->kind == IrCastKind::IntToPtr || c->kind == IrCastKind::PtrToInt ||
                 c->kind == IrCastKind::Bitcast) &&
                in(c->src))
              joins = c->dst;
          } else if (const auto* g = inst_as<inst::Gep>(i)) {
            if (in(g->base)) joins = g->dst;
          } else if (const auto* p = inst_as<inst::Phi>(i)) {
            bool all = !p->args.empty();
            for (const auto& a : p->args) all = all && in(a.value);
            if (all) joins = p->dst;
          }
          if (joins) grew |= from.insert(*joins).second;
        }
    }
    for (auto& b : f.blocks)
      for (auto& i : b.insts)
        if (auto* l = inst_as<inst::Load>(i); l && in(l->ptr) && !l->is_volatile && !l->noalias) {
          l->noalias = true;
          changed = true;
        }
  }
  return changed;
}

}  // namespace

bool infer_noalias(IrModule& m, const ExposureFacts& exposure) {
  const bool params = noalias_parameters(m);
  const bool loads = noalias_loads(m, exposure);
  return params || loads;
}

}  // namespace cc_core::lto
