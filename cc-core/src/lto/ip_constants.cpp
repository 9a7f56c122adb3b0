// Interprocedural constants: a parameter of a private function that every
// direct call gives the same integer constant becomes that constant inside
// the function; calls with differing constant patterns reach copies of the
// function (at most four), each simplified for its constants.
//
// Patterns are taken in the order of their first call site and the copies
// searched in the order made, so the result does not depend on hash order.
// Functions that can be entered from outside the program (main, saveds and
// interrupt routines) and those whose address is taken are left alone.
#include <fmt/format.h>

#include "cc-core/ir/query.hpp"
#include "cc-core/lto/passes.hpp"
#include "cc-core/sccp.hpp"
#include "lto/pass_support.hpp"
#include "opt/dce/dce.hpp"

namespace cc_core::lto {
namespace {

using Pattern = std::vector<std::optional<std::int64_t>>;

void substitute_operand(IrOperand& op, const HashMap<ValId, std::int64_t>& consts) {
  if (!op.is_value()) return;
  if (auto it = consts.find(op.id()); it != consts.end()) op = IrOperand::c(it->second);
}

void substitute_function(IrFunction& f, const HashMap<ValId, std::int64_t>& consts) {
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) substitute_constant_params(i, consts);
    substitute_constant_params(b.term, consts);
  }
}

bool entered_from_outside(const IrFunction& f) {
  return f.name == "main" || f.name == "_main" || f.saveds || f.conv == IrCallConv::Interrupt || f.weak;
}

std::string copy_name(const std::string& name, const Pattern& p) {
  std::string out = name + "__spec";
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (!p[k]) continue;
    const std::int64_t c = *p[k];
    if (c >= 0)
      out += fmt::format("_p{}_{}", k, c);
    else
      out += fmt::format("_p{}_m{}", k, 0 - static_cast<std::uint64_t>(c));
  }
  return out;
}

// The integer constant a call gives parameter k, in the parameter's type.
std::optional<std::int64_t> constant_at(const std::vector<IrOperand>& args, std::size_t k, IrType ty) {
  if (k >= args.size() || !args[k].is_const()) return std::nullopt;
  return ir::is_integer_type(ty) ? ir::normalize_to_type(args[k].constant(), ty) : args[k].constant();
}

bool matches(const std::vector<IrOperand>& args, const std::vector<IrParam>& params, const Pattern& p) {
  if (args.size() < p.size()) return false;
  for (std::size_t k = 0; k < p.size(); ++k)
    if (p[k] && constant_at(args, k, params[k].ty) != p[k]) return false;
  return true;
}

}  // namespace

void substitute_constant_params(IrInst& i, const HashMap<ValId, std::int64_t>& consts) {
  if (auto* x = inst_as<inst::BinOp>(i)) {
    substitute_operand(x->lhs, consts);
    substitute_operand(x->rhs, consts);
  } else if (auto* c = inst_as<inst::Cast>(i)) {
    substitute_operand(c->src, consts);
  } else if (auto* n = inst_as<inst::Neg>(i)) {
    substitute_operand(n->src, consts);
  } else if (auto* t = inst_as<inst::Not>(i)) {
    substitute_operand(t->src, consts);
  } else if (auto* s = inst_as<inst::Store>(i)) {
    substitute_operand(s->val, consts);
  } else if (auto* call = inst_as<inst::Call>(i)) {
    for (auto& a : call->data->args) substitute_operand(a, consts);
  } else if (auto* p = inst_as<inst::Phi>(i)) {
    for (auto& a : p->args) substitute_operand(a.value, consts);
  }
}

void substitute_constant_params(IrTerminator& t, const HashMap<ValId, std::int64_t>& consts) {
  if (auto* r = std::get_if<term::Ret>(&t)) {
    if (r->value) substitute_operand(*r->value, consts);
  } else if (auto* b = std::get_if<term::Br>(&t)) {
    substitute_operand(b->cond, consts);
  } else if (auto* s = std::get_if<term::Switch>(&t)) {
    substitute_operand(s->val, consts);
  }
}

bool interprocedural_constants(IrModule& m) {
  const HashSet<std::string> taken = support::address_taken_set(m);
  HashMap<std::string, std::vector<std::vector<IrOperand>>> sites;
  support::for_each_call(m, [&](const IrFunction&, const CallData& c) {
    if (c.fn_name) sites[*c.fn_name].push_back(c.args);
  });
  auto eligible = [&](const IrFunction& f) {
    return !f.external && !f.blocks.empty() && !taken.contains(f.name) && !entered_from_outside(f);
  };
  bool changed = false;
  for (auto& f : m.functions) {
    if (!eligible(f)) continue;
    auto it = sites.find(f.name);
    if (it == sites.end() || it->second.empty()) continue;
    const auto& list = it->second;
    HashMap<ValId, std::int64_t> consts;
    for (std::size_t k = 0; k < f.params.size(); ++k) {
      auto c = constant_at(list.front(), k, f.params[k].ty);
      if (!c) continue;
      bool all = true;
      for (const auto& args : list) all = all && constant_at(args, k, f.params[k].ty) == c;
      if (all) consts[f.params[k].id] = *c;
    }
    if (consts.empty()) continue;
    substitute_function(f, consts);
    changed = true;
  }

  HashSet<std::string> names;
  for (const auto& f : m.functions) names.insert(f.name);
  struct Copy {
    std::string of;
    Pattern pattern;
    std::string name;
  };
  std::vector<Copy> copies;
  std::vector<IrFunction> made;
  for (const auto& f : m.functions) {
    if (!eligible(f) || f.name.find("__spec_") != std::string::npos) continue;
    auto it = sites.find(f.name);
    if (it == sites.end() || it->second.size() < 2) continue;
    bool recursive = false;
    std::size_t size = 0;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        size += inst_as<inst::Nop>(i) == nullptr;
        if (const auto* c = inst_as<inst::Call>(i); c && c->data->fn_name == f.name) recursive = true;
      }
    if (recursive || size > 80) continue;
    std::vector<Pattern> order;
    std::vector<std::size_t> counts;
    for (const auto& args : it->second) {
      Pattern p(f.params.size());
      bool any = false;
      for (std::size_t k = 0; k < f.params.size(); ++k) {
        p[k] = constant_at(args, k, f.params[k].ty);
        any = any || p[k].has_value();
      }
      if (!any) continue;
      auto at = std::find(order.begin(), order.end(), p);
      if (at == order.end()) {
        order.push_back(std::move(p));
        counts.push_back(1);
      } else {
        ++counts[static_cast<std::size_t>(at - order.begin())];
      }
    }
    std::size_t made_here = 0;
    for (std::size_t k = 0; k < order.size() && made_here < 4; ++k) {
      // A pattern every call shares was substituted in f itself above.
      if (counts[k] == it->second.size()) continue;
      std::string name = copy_name(f.name, order[k]);
      if (!names.insert(name).second) continue;
      IrFunction copy = ir::clone_function(f);
      copy.name = name;
      HashMap<ValId, std::int64_t> consts;
      for (std::size_t n = 0; n < order[k].size(); ++n)
        if (order[k][n]) consts[f.params[n].id] = *order[k][n];
      substitute_function(copy, consts);
      sccp::run_sccp(copy);
      dce::run_dce(copy);
      copies.push_back({f.name, order[k], name});
      made.push_back(std::move(copy));
      ++made_here;
    }
  }
  if (copies.empty()) return changed;
  const auto at = support::function_positions(m);
  HashMap<std::string, std::vector<std::size_t>> copies_of;  // in the order made
  for (std::size_t k = 0; k < copies.size(); ++k) copies_of[copies[k].of].push_back(k);
  support::for_each_call(m, [&](IrFunction&, CallData& c) {
    if (!c.fn_name) return;
    auto list = copies_of.find(*c.fn_name);
    if (list == copies_of.end()) return;
    const auto& params = m.functions[at.find(*c.fn_name)->second].params;
    for (std::size_t k : list->second)
      if (matches(c.args, params, copies[k].pattern)) {
        c.fn_name = copies[k].name;
        break;
      }
  });
  for (auto& f : made) m.functions.push_back(std::move(f));
  return true;
}

}  // namespace cc_core::lto
