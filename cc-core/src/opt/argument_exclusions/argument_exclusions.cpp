// Argument exclusions: proves, for each parameter of a function whose calls
// are all visible, that no call passes zero, by constants, guarded phis,
// extensions and loads at a variable index from read-only tables without a
// zero element; the tests of such a parameter against zero then fold.
#include "opt/argument_exclusions/argument_exclusions.hpp"

#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/argument_relations/argument_relations.hpp"
#include "opt/dce/dce.hpp"

namespace cc_core::argument_exclusions {
namespace {

bool integer_type(IrType t) { return ir::is_integer_type(t); }

unsigned type_bytes(IrType t) { return ir::type_byte_size(t); }

std::int64_t normalise(std::int64_t c, IrType t) {
  switch (t) {
    case IrType::I8:
    case IrType::I16:
    case IrType::I32:
    case IrType::U8:
    case IrType::U16:
    case IrType::U32:
      return ir::normalize_to_type(c, t);
    default:
      return c;
  }
}

std::uint64_t successor_cost(const IrTerminator& t) {
  if (const auto* s = std::get_if<term::Switch>(&t)) return s->arms.size() + 1;
  if (std::holds_alternative<term::Br>(t)) return 2;
  if (std::holds_alternative<term::Jmp>(t)) return 1;
  return 0;
}

const IrInst* definition(const FunctionIndex& x, const IrOperand& op) {
  if (!op.is_value()) return nullptr;
  auto it = x.defs.find(op.id());
  return it == x.defs.end() ? nullptr : it->second;
}

}  // namespace

bool call_matches(const CallData& c, const IrFunction& callee) {
  if (!c.func.is_const() || c.func.constant() != 0 || c.conv != callee.conv ||
      c.ret_ty != callee.ret_ty || c.args.size() != callee.params.size() ||
      c.param_tys.size() != callee.params.size())
    return false;
  for (std::size_t j = 0; j < c.param_tys.size(); ++j)
    if (c.param_tys[j] != callee.params[j].ty) return false;
  return true;
}

bool qualifies(const IrFunction& f) {
  return !f.external && f.conv == IrCallConv::Fastcall && !f.saveds && !f.noreturn &&
         !f.returns_twice && !f.weak && f.param_regs.empty() && !f.section;
}

std::optional<std::int64_t> operand_constant(const FunctionIndex& x, const IrOperand& op,
                                             IrType ty, StepBudget& budget) {
  if (!budget.charge(1)) return std::nullopt;
  if (op.is_const()) return normalise(op.constant(), ty);
  const IrInst* d = definition(x, op);
  if (!d) return std::nullopt;
  const auto* c = inst_as<inst::Cast>(*d);
  if (!c || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext) || !c->src.is_const() ||
      c->to != ty || !integer_type(c->from) || (ty != IrType::I64 && ty != IrType::U64))
    return std::nullopt;
  return c->src.constant();
}

std::optional<int> table_excludes(const FunctionIndex& x, const IrOperand& start, IrType start_ty,
                                  std::int64_t excluded, const ConstTables& tables,
                                  StepBudget& budget) {
  if (!integer_type(start_ty)) return std::nullopt;
  IrOperand op = start;
  IrType ty = start_ty;
  const inst::Load* load = nullptr;
  for (;;) {
    if (!budget.charge(1)) return 2;
    const IrInst* d = definition(x, op);
    if (!d) return std::nullopt;
    if (const auto* c = inst_as<inst::Cast>(*d)) {
      if ((c->kind == IrCastKind::Trunc || c->kind == IrCastKind::Bitcast) && c->to == ty &&
          integer_type(c->from) && type_bytes(c->from) == type_bytes(ty)) {
        op = c->src;
        ty = c->from;
        continue;
      }
      return std::nullopt;
    }
    if (const auto* n = inst_as<inst::Neg>(*d)) {
      if (n->ty != ty) return std::nullopt;
      excluded = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(excluded));
      op = n->src;
      continue;
    }
    if (const auto* n = inst_as<inst::Not>(*d)) {
      if (n->ty != ty) return std::nullopt;
      excluded = ~excluded;
      op = n->src;
      continue;
    }
    if (const auto* l = inst_as<inst::Load>(*d)) {
      if (l->is_volatile || l->ty != ty) return std::nullopt;
      load = l;
      break;
    }
    return std::nullopt;
  }
  const unsigned size = type_bytes(ty);
  std::vector<IrOperand> work{load->ptr};
  HashSet<ValId> visited;
  std::optional<std::string> symbol;
  bool indexed = false;
  while (!work.empty()) {
    IrOperand a = work.back();
    work.pop_back();
    if (!budget.charge(1)) return 2;
    if (!a.is_value()) return std::nullopt;
    if (!visited.insert(a.id()).second) continue;
    const IrInst* d = definition(x, a);
    if (!d) return std::nullopt;
    if (const auto* b = inst_as<inst::BinOp>(*d)) {
      if ((b->op != IrBinOp::Add && b->op != IrBinOp::Sub) || b->ty != IrType::Ptr ||
          !b->rhs.is_const() || b->rhs.constant() % static_cast<std::int64_t>(size) != 0)
        return std::nullopt;
      work.push_back(b->lhs);
    } else if (const auto* c = inst_as<inst::Cast>(*d)) {
      if (c->kind != IrCastKind::Bitcast || c->from != IrType::Ptr || c->to != IrType::Ptr)
        return std::nullopt;
      work.push_back(c->src);
    } else if (const auto* g = inst_as<inst::Gep>(*d)) {
      if (g->offset.is_const()) {
        const std::int64_t bytes =
            static_cast<std::int64_t>(static_cast<std::uint64_t>(g->offset.constant()) * g->stride);
        if (bytes % static_cast<std::int64_t>(size) != 0) return std::nullopt;
      } else {
        if (g->stride == 0 || g->stride % size != 0) return std::nullopt;
        indexed = true;
      }
      work.push_back(g->base);
    } else if (const auto* p = inst_as<inst::Phi>(*d)) {
      if (p->ty != IrType::Ptr) return std::nullopt;
      if (!budget.charge(p->args.size())) return 2;
      indexed = true;
      for (const auto& in : p->args) work.push_back(in.value);
    } else if (const auto* ga = inst_as<inst::GlobalAddr>(*d)) {
      if (symbol && *symbol != ga->name) return std::nullopt;
      symbol = ga->name;
    } else {
      return std::nullopt;
    }
  }
  if (!symbol || !indexed) return std::nullopt;
  auto t = tables.find(*symbol);
  if (t == tables.end() || t->second->empty() || t->second->size() % size != 0)
    return std::nullopt;
  if (!budget.charge(t->second->size())) return 2;
  return ir::be_elements_match(*t->second, size, ty, normalise(excluded, ty)) ? 0 : 1;
}

int edge_guard_nonzero(const FunctionIndex& x, const IrOperand& op, IrType ty, BlockId from,
                       BlockId to, StepBudget& budget) {
  for (int steps = 0; steps < 32; ++steps) {
    auto it = x.blocks.find(from);
    if (it == x.blocks.end()) return 0;
    const IrBlock& b = *it->second;
    if (!budget.charge(1 + b.insts.size())) return 2;
    if (const auto* j = std::get_if<term::Jmp>(&b.term)) {
      if (j->target != to) return 0;
      for (const auto& i : b.insts)
        if (!inst_as<inst::Nop>(i)) return 0;
      auto p = x.preds.find(from);
      if (p == x.preds.end() || p->second.size() != 1) return 0;
      to = from;
      from = p->second.front();
      continue;
    }
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || !br->cond.is_value() || br->then_bb == br->else_bb ||
        (br->then_bb != to && br->else_bb != to))
      return 0;
    const IrInst* d = definition(x, br->cond);
    const auto* cmp = d ? inst_as<inst::BinOp>(*d) : nullptr;
    if (!cmp || (cmp->op != IrBinOp::CmpEq && cmp->op != IrBinOp::CmpNe) || cmp->ty != ty) return 0;
    IrOperand other;
    if (cmp->lhs == op) other = cmp->rhs;
    else if (cmp->rhs == op) other = cmp->lhs;
    else return 0;
    auto k = operand_constant(x, other, ty, budget);
    if (budget.exhausted) return 2;
    if (!k || *k != 0) return 0;
    const bool true_edge = br->then_bb == to;
    return (cmp->op == IrBinOp::CmpNe) == true_edge ? 1 : 0;
  }
  return 0;
}

int argument_nonzero(const FunctionIndex& x, const IrOperand& op, IrType ty,
                     const ConstTables& tables, StepBudget& budget, unsigned depth) {
  if (budget.exhausted) return 2;
  if (!budget.charge(1)) return 2;
  if (depth >= 32) return 0;
  if (auto k = operand_constant(x, op, ty, budget)) return *k != 0 ? 1 : 0;
  if (budget.exhausted) return 2;
  if (auto t = table_excludes(x, op, ty, 0, tables, budget)) {
    if (*t == 2) return 2;
    if (*t == 1) return 1;
  }
  if (budget.exhausted) return 2;
  const IrInst* d = definition(x, op);
  if (!d) return 0;
  if (const auto* p = inst_as<inst::Phi>(*d)) {
    if (p->ty != ty || p->args.empty()) return 0;
    if (!budget.charge(p->args.size())) return 2;
    auto pb = x.phi_blocks.find(p->dst);
    if (pb == x.phi_blocks.end()) return 0;
    for (const auto& in : p->args) {
      int g = edge_guard_nonzero(x, in.value, ty, in.block, pb->second, budget);
      if (g == 2) return 2;
      if (g == 1) continue;
      int a = argument_nonzero(x, in.value, ty, tables, budget, depth + 1);
      if (a != 1) return a;
    }
    return 1;
  }
  if (const auto* n = inst_as<inst::Neg>(*d)) {
    if (n->ty != ty) return 0;
    return argument_nonzero(x, n->src, ty, tables, budget, depth + 1);
  }
  if (const auto* c = inst_as<inst::Cast>(*d)) {
    if (c->to != ty || !integer_type(c->from) || !integer_type(ty)) return 0;
    const bool same = type_bytes(c->from) == type_bytes(ty) &&
                      (c->kind == IrCastKind::Trunc || c->kind == IrCastKind::Bitcast);
    const bool widen = (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) &&
                       type_bytes(c->from) <= type_bytes(ty);
    if (!same && !widen) return 0;
    return argument_nonzero(x, c->src, c->from, tables, budget, depth + 1);
  }
  return 0;
}

namespace {

struct Entry {
  std::vector<std::pair<ValId, bool>> tests;
  std::uint64_t sites = 0;
  std::uint8_t state = 1;
};

// The side of a comparison that may be a parameter, and the other side.
std::pair<IrOperand, IrOperand> parameter_side(const inst::BinOp& b,
                                               const HashMap<ValId, std::pair<std::uint64_t, IrType>>& params) {
  if (b.lhs.is_const()) return {b.rhs, b.lhs};
  if (b.lhs.is_value() && params.contains(b.lhs.id())) return {b.lhs, b.rhs};
  return {b.rhs, b.lhs};
}

}  // namespace

ArgumentFacts run_argument_exclusions(const IrModule& m, std::uint64_t steps) {
  StepBudget budget{std::min<std::uint64_t>(steps, 4096), false};
  if (!m.asm_blocks.empty()) return {};
  if (!budget.charge(m.functions.size() + m.aliases.size())) return {};
  ModuleScan scan;
  for (const auto& [a, b] : m.aliases) {
    scan.excluded.insert(a);
    scan.excluded.insert(b);
  }
  scan.indexes.resize(m.functions.size());
  scan.costs.assign(m.functions.size(), 0);
  for (std::size_t fi = 0; fi < m.functions.size(); ++fi) {
    const IrFunction& f = m.functions[fi];
    FunctionIndex& x = scan.indexes[fi];
    x.f = &f;
    if (!scan.positions.emplace(f.name, fi).second) scan.excluded.insert(f.name);
    const std::uint64_t before = budget.left;
    if (!budget.charge(f.params.size())) return {};
    for (const auto& b : f.blocks) {
      if (!budget.charge(b.insts.size() + 1)) return {};
      x.blocks.emplace(b.id, &b);
      if (!budget.charge(successor_cost(b.term))) return {};
      for (BlockId s : ir::unique_successors(b.term)) x.preds[s].push_back(b.id);
      for (const auto& i : b.insts) {
        std::uint64_t extra = 0;
        if (const auto* c = inst_as<inst::Call>(i)) extra = c->data->args.size() + c->data->param_tys.size();
        else if (const auto* p = inst_as<inst::Phi>(i)) extra = p->args.size();
        if (!budget.charge(extra)) return {};
        if (inst_as<inst::Asm>(i)) return {};
        if (auto d = ir::inst_dst(i)) x.defs.emplace(*d, &i);
        if (const auto* p = inst_as<inst::Phi>(i)) {
          if (!budget.charge(1)) return {};
          x.phi_blocks.emplace(p->dst, b.id);
        }
        if (const auto* g = inst_as<inst::GlobalAddr>(i)) scan.excluded.insert(g->name);
      }
    }
    scan.costs[fi] = before - budget.left;
  }
  for (const auto& g : m.globals) {
    if (!budget.charge(g.relocs.size())) return {};
    for (const auto& r : g.relocs) scan.excluded.insert(r.symbol);
  }
  for (const auto& g : m.globals) {
    if (!budget.charge(1)) return {};
    if (g.read_only && !g.external && !g.is_volatile && !g.weak && g.relocs.empty() && g.init &&
        g.size == g.init->size())
      scan.tables.emplace(g.name, &*g.init);
  }

  // Tests of parameters against zero, per (function, parameter position).
  std::vector<std::pair<std::size_t, std::uint64_t>> order;
  HashMap<std::uint64_t, Entry> entries;
  auto key = [](std::size_t fi, std::uint64_t j) { return (static_cast<std::uint64_t>(fi) << 32) | j; };
  for (std::size_t fi = 0; fi < m.functions.size(); ++fi) {
    const IrFunction& f = m.functions[fi];
    if (!qualifies(f) || scan.excluded.contains(f.name)) continue;
    if (!budget.charge(f.params.size())) return {};
    const auto params = argument_relations::index_parameters(f.params, 0);
    for (const auto& b : f.blocks) {
      if (!budget.charge(b.insts.size() + 1)) return {};
      for (const auto& i : b.insts) {
        const auto* bin = inst_as<inst::BinOp>(i);
        if (!bin || (bin->op != IrBinOp::CmpEq && bin->op != IrBinOp::CmpNe) || !integer_type(bin->ty))
          continue;
        auto [side, other] = parameter_side(*bin, params);
        if (!side.is_value()) continue;
        auto p = params.find(side.id());
        if (p == params.end() || p->second.second != bin->ty) continue;
        auto k = operand_constant(scan.indexes[fi], other, bin->ty, budget);
        if (budget.exhausted) return {};
        if (!k || *k != 0) continue;
        auto [it, fresh] = entries.try_emplace(key(fi, p->second.first));
        if (fresh) order.emplace_back(fi, p->second.first);
        it->second.tests.emplace_back(bin->dst, bin->op == IrBinOp::CmpNe);
      }
    }
  }

  for (std::size_t fi = 0; fi < m.functions.size(); ++fi) {
    for (const auto& b : m.functions[fi].blocks) {
      if (!budget.charge(b.insts.size() + 1)) return {};
      for (const auto& i : b.insts) {
        const auto* call = inst_as<inst::Call>(i);
        if (!call || !call->data->fn_name) continue;
        auto pos = scan.positions.find(*call->data->fn_name);
        if (pos == scan.positions.end()) continue;
        const CallData& c = *call->data;
        const IrFunction& callee = m.functions[pos->second];
        if (!budget.charge(c.param_tys.size())) return {};
        const bool match = call_matches(c, callee);
        for (std::uint64_t j = 0; j < callee.params.size(); ++j) {
          if (!budget.charge(1)) return {};
          auto e = entries.find(key(pos->second, j));
          if (e == entries.end() || e->second.state != 1) continue;
          if (!match) {
            e->second.state = 0;
            continue;
          }
          ++e->second.sites;
          const int r = argument_nonzero(scan.indexes[fi], c.args[j], c.param_tys[j], scan.tables,
                                         budget, 0);
          if (r == 2) return {};
          e->second.state = static_cast<std::uint8_t>(r);
        }
      }
    }
  }

  ArgumentFacts facts;
  for (const auto& [fi, j] : order) {
    const Entry& e = entries[key(fi, j)];
    if (e.state != 1 || e.sites == 0 || e.tests.empty()) continue;
    if (scan.charged.insert(fi).second && !budget.charge(scan.costs[fi])) return {};
    if (!budget.charge(e.tests.size())) return {};
    auto& map = facts[m.functions[fi].name];
    for (const auto& [dst, ne] : e.tests) map.insert_or_assign(dst, ne ? 1 : 0);
  }
  if (auto rel = argument_relations::compute_argument_relations(m, scan, budget))
    for (auto& [name, map] : *rel)
      for (const auto& [v, c] : map) facts[name].insert_or_assign(v, c);
  return facts;
}

bool apply_argument_facts(const ArgumentFacts& facts, IrFunction& f) {
  auto it = facts.find(f.name);
  if (it == facts.end()) return false;
  const HashMap<ValId, IrOperand> none;
  const dce::Replacements r(f, it->second, none);
  bool changed = false;
  const auto resolve = [&](IrOperand& op) {
    const IrOperand now = r.resolve(op);
    if (now == op) return;
    op = now;
    changed = true;
  };
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) {
      if (const auto* bin = inst_as<inst::BinOp>(i); bin && it->second.contains(bin->dst)) {
        i = inst::Nop{};
        changed = true;
        continue;
      }
      ir::for_each_operand(i, resolve);
    }
    ir::for_each_terminator_operand(b.term, resolve);
  }
  return changed;
}

}  // namespace cc_core::argument_exclusions
