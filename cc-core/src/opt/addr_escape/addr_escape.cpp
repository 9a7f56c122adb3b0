// The alias set of one address grows from its start value (and every
// global_addr of the same symbol) through pointer arithmetic on its left
// operand, pointer casts, geps on their base and phis; then every use of
// every alias is judged. The growth follows use lists from a worklist, so
// a chain of derived addresses costs one visit per link whatever the order
// of its definitions, and only the uses of the aliases are judged: with
// one index per function, a query costs what its own address touches.
#include "opt/addr_escape/addr_escape.hpp"

#include <vector>

#include "cc-core/ir/query.hpp"

namespace cc_core::addr_escape {
namespace {

bool in(const AddressAliasSet& s, const IrOperand& op) {
  return op.is_value() && s.contains(op.id());
}

// The alias a derivation gives when `v` is in the set: an add of type Ptr
// on its left operand, a cast to Ptr, a gep on its base and (when phis are
// followed) a phi.
std::optional<ValId> derived_from(const IrInst& i, ValId v, bool through_phis) {
  if (const auto* bo = inst_as<inst::BinOp>(i)) {
    if (bo->op == IrBinOp::Add && bo->ty == IrType::Ptr && bo->lhs.is_value_of(v)) return bo->dst;
  } else if (const auto* c = inst_as<inst::Cast>(i)) {
    if (c->to == IrType::Ptr && c->src.is_value_of(v)) return c->dst;
  } else if (const auto* g = inst_as<inst::Gep>(i)) {
    if (g->base.is_value_of(v)) return g->dst;
  } else if (const auto* p = inst_as<inst::Phi>(i)) {
    if (through_phis) return p->dst;
  }
  return std::nullopt;
}

bool inst_escapes(const IrInst& i, const AddressAliasSet& set, bool mixed_phi) {
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, inst::BinOp>) {
          if (x.ty == IrType::Ptr && x.op == IrBinOp::Add) return in(set, x.rhs);
          if (x.ty == IrType::Ptr && is_comparison(x.op)) {
            if (!in(set, x.lhs) && !in(set, x.rhs)) return false;
            return mixed_phi || !in(set, x.lhs) || !in(set, x.rhs);
          }
          return in(set, x.lhs) || in(set, x.rhs);
        } else if constexpr (std::is_same_v<T, inst::Cast>) {
          return in(set, x.src) && (x.kind == IrCastKind::PtrToInt || x.to != IrType::Ptr);
        } else if constexpr (std::is_same_v<T, inst::Load> || std::is_same_v<T, inst::Phi>) {
          return false;
        } else if constexpr (std::is_same_v<T, inst::Store>) {
          return in(set, x.val);
        } else if constexpr (std::is_same_v<T, inst::Gep>) {
          return in(set, x.offset);
        } else if constexpr (std::is_same_v<T, inst::Call>) {
          if (in(set, x.data->func)) return true;
          for (const auto& a : x.data->args)
            if (in(set, a)) return true;
          return false;
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          for (const auto& in_op : x.data->inputs)
            if (in(set, in_op.operand)) return true;
          return false;
        } else {
          bool hit = false;
          ir::for_each_used_value(i, [&](ValId v) { hit = hit || set.contains(v); });
          return hit;
        }
      },
      i);
}

}  // namespace

bool is_tracked_phi(const AddressAliasSet& set, const IrInst& i) {
  const auto* p = inst_as<inst::Phi>(i);
  if (!p || !set.contains(p->dst)) return false;
  for (const auto& a : p->args)
    if (!in(set, a.value)) return true;
  return false;
}

EscapeIndex::EscapeIndex(const IrFunction& f) : f_(f) {
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      ir::for_each_operand(i, [&](const IrOperand& op) {
        if (!op.is_value()) return;
        auto& u = users_[op.id()];
        if (u.empty() || u.back() != &i) u.push_back(&i);
      });
      ir::for_each_def(i, [&](ValId d) { defs_.try_emplace(d, &i); });
      if (const auto* ga = inst_as<inst::GlobalAddr>(i)) symbol_addrs_[ga->name].push_back(ga->dst);
    }
    ir::for_each_terminator_operand(b.term, [&](const IrOperand& op) {
      if (op.is_value()) term_users_[op.id()].push_back(&b.term);
    });
  }
}

std::vector<ValId> EscapeIndex::aliases(ValId start, bool through_phis,
                                        AddressAliasSet& set) const {
  set.insert(start);
  std::vector<ValId> work{start};
  // Every global_addr of the start's symbol is the same address.
  if (auto d = defs_.find(start); d != defs_.end())
    if (const auto* ga = inst_as<inst::GlobalAddr>(*d->second))
      for (ValId v : symbol_addrs_.at(ga->name))
        if (set.insert(v).second) work.push_back(v);
  std::vector<ValId> members;
  while (!work.empty()) {
    ValId v = work.back();
    work.pop_back();
    members.push_back(v);
    auto it = users_.find(v);
    if (it == users_.end()) continue;
    for (const IrInst* i : it->second) {
      auto d = derived_from(*i, v, through_phis);
      if (d && set.insert(*d).second) work.push_back(*d);
    }
  }
  return members;
}

bool EscapeIndex::escapes(ValId start) const {
  if (f_.blocks.empty()) return false;
  AddressAliasSet set;
  const std::vector<ValId> members = aliases(start, true, set);
  bool mixed_phi = false;
  for (ValId v : members)
    if (auto d = defs_.find(v); d != defs_.end() && is_tracked_phi(set, *d->second)) {
      mixed_phi = true;
      break;
    }
  for (ValId v : members) {
    if (auto it = users_.find(v); it != users_.end())
      for (const IrInst* i : it->second)
        if (inst_escapes(*i, set, mixed_phi)) return true;
    if (term_users_.contains(v)) return true;
  }
  return false;
}

bool EscapeIndex::global_symbol_unescaped(ValId start) const {
  if (f_.blocks.empty()) return true;
  if (escapes(start)) return false;
  AddressAliasSet set;
  for (ValId v : aliases(start, false, set))
    if (auto it = users_.find(v); it != users_.end())
      for (const IrInst* i : it->second)
        if (const auto* p = inst_as<inst::Phi>(*i))
          for (const auto& a : p->args)
            if (in(set, a.value)) return false;
  return true;
}

bool analyze_address(const IrFunction& f, ValId start) {
  if (f.blocks.empty()) return false;
  return EscapeIndex(f).escapes(start);
}

bool analyze_global_symbol(const IrFunction& f, ValId start) {
  if (f.blocks.empty()) return true;
  return EscapeIndex(f).global_symbol_unescaped(start);
}

}  // namespace cc_core::addr_escape
