// The use counts, 32-bit load and demand tables of a function, and the loop
// blocks of header phis.
#include "opt/combine/pattern_tables.hpp"

#include <algorithm>
#include <cstdint>
#include <variant>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::fold {
namespace {

bool is_int32(IrType t) {
  return t == IrType::I32 || t == IrType::U32;
}

}  // namespace

PatternTables build_pattern_tables(const IrFunction& f) {
  PatternTables t;
  for (const IrBlock& b : f.blocks) {
    auto demand = [&](const IrOperand& op, std::size_t pos) {
      if (op.is_value()) t.demands32[demand_key(b.id, op.id())] = pos;
    };
    for (std::size_t pos = 0; pos < b.insts.size(); ++pos) {
      const IrInst& i = b.insts[pos];
      if (const auto* bo = inst_as<inst::BinOp>(i)) {
        t.binop_sites[bo->dst] = {b.id, pos};
        if ((bo->op == IrBinOp::Div || bo->op == IrBinOp::Rem) && is_int32(bo->ty)) {
          demand(bo->lhs, pos);
          demand(bo->rhs, pos);
        }
      } else if (const auto* st = inst_as<inst::Store>(i)) {
        if (is_int32(st->ty)) demand(st->val, pos);
      } else if (const auto* call = inst_as<inst::Call>(i)) {
        const CallData& d = *call->data;
        const std::size_t n = std::min(d.args.size(), d.param_tys.size());
        for (std::size_t k = 0; k < n; ++k)
          if (is_int32(d.param_tys[k])) demand(d.args[k], pos);
      } else if (const auto* ld = inst_as<inst::Load>(i)) {
        if (!ld->is_volatile && is_int32(ld->ty)) t.loads32.insert(ld->dst);
      }
      ir::for_each_used_value(i, [&](ValId v) { ++t.use_counts[v]; });
    }
    const std::vector<ValId> used = ir::terminator_used_values(b.term);
    for (ValId v : used) ++t.use_counts[v];
    const bool demands = std::holds_alternative<term::Br>(b.term) ||
                         (std::holds_alternative<term::Ret>(b.term) && is_int32(f.ret_ty));
    if (demands)
      for (ValId v : used) t.demands32[demand_key(b.id, v)] = b.insts.size();
  }
  return t;
}

bool single_use_load_test(const PatternTables& t, ValId e, const IrOperand& v, ValId x) {
  auto site = t.binop_sites.find(x);
  if (site == t.binop_sites.end()) return false;
  if (!v.is_value() || !t.loads32.contains(v.id())) return false;
  auto count = [&](ValId w) -> std::uint64_t {
    auto it = t.use_counts.find(w);
    return it == t.use_counts.end() ? 0 : it->second;
  };
  if (count(v.id()) != 1 || count(e) < 2) return false;
  auto d = t.demands32.find(demand_key(site->second.block, e));
  return d != t.demands32.end() && d->second > site->second.pos;
}

HashMap<ValId, HashSet<std::size_t>> header_phi_loop_blocks(const IrFunction& f) {
  HashMap<ValId, HashSet<std::size_t>> out;
  // Only a header with phis gets an entry: without one there is no loop
  // body to find.
  std::vector<std::uint8_t> has_phi(f.blocks.size(), 0);
  bool any_phi = false;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (const IrInst& i : f.blocks[p].insts)
      if (inst_as<inst::Phi>(i)) {
        has_phi[p] = 1;
        any_phi = true;
        break;
      }
  if (!any_phi) return out;
  const DomTree tree = dom::compute_dominators(f);
  const std::size_t n = tree.idom.size();
  std::vector<std::size_t> work;
  // One loop body at a time: its blocks in `body`, flagged in `in_body`.
  std::vector<std::size_t> body;
  std::vector<std::uint8_t> in_body(n, 0);
  auto enter = [&](std::size_t x) {
    in_body[x] = 1;
    body.push_back(x);
  };
  for (std::size_t m = 0; m < f.blocks.size(); ++m) {
    for (BlockId succ : ir::unique_successors(f.blocks[m].term)) {
      const std::size_t t = succ;
      if (t >= n || m >= n || !has_phi[t]) continue;
      if (t != m && !tree.dominates_pos(t, m)) continue;
      for (std::size_t x : body) in_body[x] = 0;
      body.clear();
      enter(t);
      work.clear();
      if (m != t) {
        enter(m);
        work.push_back(m);
      }
      while (!work.empty()) {
        const std::size_t x = work.back();
        work.pop_back();
        for (std::size_t o : tree.preds[x]) {
          if (o >= n || in_body[o]) continue;
          if (o == t || tree.dominates_pos(t, o)) {
            enter(o);
            work.push_back(o);
          }
        }
      }
      for (const IrInst& i : f.blocks[t].insts)
        if (const auto* phi = inst_as<inst::Phi>(i)) out[phi->dst].insert(body.begin(), body.end());
    }
  }
  return out;
}

}  // namespace cc_core::fold
