// A block entered along one edge only knows what the branch that led
// there tested: on the else edge of a branch on c, c is 0; on the then
// edge of a branch on a comparison, c is 1; an equality that held gives
// one operand's value to the other; on a switch arm the selector is the
// arm's value. The facts are substituted into that block's operands
// (not into the blocks it dominates).
#include <cstdint>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/compare_facts.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

struct EdgeFacts {
  HashMap<ValId, std::int64_t> consts;
  HashMap<ValId, IrOperand> values;
  BlockId target = 0;
};

// Enters x == y: a value compared with a constant gets the constant, of
// two values the left one gets the right one. Only values of the
// comparison's width take part: a narrower comparison of a wider value
// says nothing about its upper bits.
void add_equality(const BinopFact& b, const IrFunction& f, EdgeFacts& e) {
  auto own_width = [&](const IrOperand& op) {
    auto t = f.value_types.find(op.id());
    return t != f.value_types.end() &&
           ir::type_byte_size(t->second) == ir::type_byte_size(b.ty);
  };
  auto constant_for = [&](const IrOperand& v, std::int64_t c) {
    const IrType t = f.value_types.find(v.id())->second;
    return ir::is_integer_type(t) ? ir::normalize_to_type(c, t) : c;
  };
  if (b.lhs.is_value() && b.rhs.is_const()) {
    if (own_width(b.lhs)) e.consts[b.lhs.id()] = constant_for(b.lhs, b.rhs.constant());
  } else if (b.rhs.is_value() && b.lhs.is_const()) {
    if (own_width(b.rhs)) e.consts[b.rhs.id()] = constant_for(b.rhs, b.lhs.constant());
  } else if (b.lhs.is_value() && b.rhs.is_value()) {
    if (own_width(b.lhs) && own_width(b.rhs)) e.values[b.lhs.id()] = b.rhs;
  }
}

bool is_key(ValId v, const EdgeFacts& e) { return e.consts.contains(v) || e.values.contains(v); }

bool reads_key(const IrInst& i, const EdgeFacts& e) {
  bool reads = false;
  ir::for_each_used_value(i, [&](ValId v) { reads = reads || is_key(v, e); });
  return reads;
}

bool reads_key(const IrTerminator& t, const EdgeFacts& e) {
  bool reads = false;
  ir::for_each_terminator_operand(t, [&](const IrOperand& op) {
    reads = reads || (op.is_value() && is_key(op.id(), e));
  });
  return reads;
}

}  // namespace

bool apply_edge_facts(IrFunction& f) {
  if (!any_value_branch(f, true)) return false;
  const HashMap<BlockId, std::size_t> index = ir::block_index_map(f);
  HashMap<BlockId, std::uint64_t> preds;
  // The entry has an extra edge from outside the function.
  preds[f.blocks.front().id] = 1;
  for (const auto& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term)) ++preds[s];
  auto single = [&](BlockId t) {
    const auto it = preds.find(t);
    return it != preds.end() && it->second == 1;
  };
  const BinopTable binops = binop_table(f.blocks);
  auto scan = [&](BlockId t, const BinopFact& c, bool holds, EdgeFacts& e) {
    if (const auto it = index.find(t); it != index.end())
      float_compare_implications(f.blocks[it->second].insts, {c.lhs, c.rhs, c.ty, c.op}, holds,
                                 e.consts);
  };

  std::vector<EdgeFacts> edge_facts;
  for (const auto& b : f.blocks) {
    if (const auto* br = std::get_if<term::Br>(&b.term)) {
      if (!br->cond.is_value() || br->then_bb == br->else_bb) continue;
      const ValId c = br->cond.id();
      const auto def = binops.find(c);
      if (single(br->else_bb)) {
        EdgeFacts e;
        e.target = br->else_bb;
        e.consts[c] = 0;
        if (def != binops.end()) {
          scan(br->else_bb, def->second, false, e);
          if (def->second.op == IrBinOp::CmpNe && !ir::is_float_type(def->second.ty))
            add_equality(def->second, f, e);
        }
        edge_facts.push_back(std::move(e));
      }
      if (single(br->then_bb) && def != binops.end()) {
        EdgeFacts e;
        e.target = br->then_bb;
        scan(br->then_bb, def->second, true, e);
        if (is_comparison(def->second.op)) {
          e.consts[c] = 1;
          if (def->second.op == IrBinOp::CmpEq && !ir::is_float_type(def->second.ty))
            add_equality(def->second, f, e);
        }
        if (!e.consts.empty() || !e.values.empty()) edge_facts.push_back(std::move(e));
      }
    } else if (const auto* sw = std::get_if<term::Switch>(&b.term)) {
      if (!sw->val.is_value()) continue;
      HashMap<BlockId, std::size_t> arms_to;
      for (const auto& arm : sw->arms) ++arms_to[arm.target];
      for (const auto& arm : sw->arms) {
        if (arm.target == sw->default_bb || !single(arm.target)) continue;
        if (arms_to[arm.target] != 1) continue;
        EdgeFacts e;
        e.target = arm.target;
        e.consts[sw->val.id()] = arm.value;
        edge_facts.push_back(std::move(e));
      }
    }
  }

  bool changed = false;
  for (const EdgeFacts& e : edge_facts) {
    const auto it = index.find(e.target);
    if (it == index.end()) continue;
    IrBlock& t = f.blocks[it->second];
    bool applies = false;
    for (const auto& i : t.insts)
      if (reads_key(i, e)) {
        applies = true;
        break;
      }
    if (!applies) applies = reads_key(t.term, e);
    if (!applies) continue;
    const dce::Replacements named(f, e.consts, e.values);
    for (auto& i : t.insts) dce::rewrite_operands(i, named);
    dce::rewrite_operands(t.term, named);
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::combine
