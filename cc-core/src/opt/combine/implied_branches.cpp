// Branches over empty arms whose join picks a value x or 0 (or 1 or 0)
// record what the condition said about bit fields, (v >> s) == K, as facts
// that hold whenever the phi is non-zero. When the facts already known for
// x imply the condition, the phi is x either way: it becomes a copy of x
// and the branch a jump. Facts flow from phi to phi along the walk, so a
// chain of tests of one value's fields collapses as it goes.
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/compare_facts.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

bool only_nops(const IrBlock& b) {
  for (const auto& i : b.insts)
    if (!std::holds_alternative<inst::Nop>(i)) return false;
  return true;
}

}  // namespace

bool drop_implied_branches(IrFunction& f, TableMemo* tables) {
  const std::size_t n = f.blocks.size();
  HashMap<BlockId, std::size_t> position;
  HashMap<BlockId, std::vector<BlockId>> preds;
  for (std::size_t p = 0; p < n; ++p) {
    const IrBlock& b = f.blocks[p];
    position.try_emplace(b.id, p);
    for (BlockId s : ir::unique_successors(b.term)) {
      auto& l = preds[s];
      if (l.empty() || l.back() != b.id) l.push_back(b.id);  // repeats are adjacent
    }
  }
  const BinopTable binops = binop_table(f.blocks);
  const UseCounts uses = use_counts(f, tables);
  auto pred_count = [&](BlockId x) {
    const auto it = preds.find(x);
    return it == preds.end() ? std::size_t{0} : it->second.size();
  };
  HashMap<ValId, std::vector<ShiftFact>> facts_by_value;
  HashMap<ValId, IrOperand> replaced;

  bool changed = false;
  for (std::size_t bp = 0; bp < n; ++bp) {
    const IrBlock& b = f.blocks[bp];
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || !br->cond.is_value() || br->then_bb == br->else_bb ||
        !position.contains(br->then_bb) || !position.contains(br->else_bb))
      continue;
    // An empty arm that jumps on, or the direct edge.
    auto arm_of = [&](BlockId x) -> std::optional<std::pair<std::size_t, BlockId>> {
      const std::size_t p = position.at(x);
      const auto* j = std::get_if<term::Jmp>(&f.blocks[p].term);
      if (pred_count(x) == 1 && only_nops(f.blocks[p]) && j && j->target != b.id)
        return std::make_pair(p, j->target);
      return std::nullopt;
    };
    const auto then_arm = arm_of(br->then_bb);
    const BlockId join = then_arm ? then_arm->second : br->then_bb;
    const BlockId then_from = then_arm ? br->then_bb : b.id;
    const auto else_arm = arm_of(br->else_bb);
    if ((else_arm ? else_arm->second : br->else_bb) != join) continue;
    const BlockId else_from = else_arm ? br->else_bb : b.id;
    if (then_from == else_from || !position.contains(join) || pred_count(join) != 2) continue;

    IrBlock& j = f.blocks[position.at(join)];
    std::optional<std::size_t> live;
    std::vector<std::size_t> dead;
    bool one = true;
    for (std::size_t k = 0; k < j.insts.size(); ++k)
      if (const auto* phi = inst_as<inst::Phi>(j.insts[k])) {
        if (use_count(uses, phi->dst) > 0) {
          one &= !live;
          live = k;
        } else {
          dead.push_back(k);
        }
      }
    if (!one || !live) continue;
    const inst::Phi phi = *inst_as<inst::Phi>(j.insts[*live]);
    if ((phi.ty != IrType::I32 && phi.ty != IrType::U32) || phi.args.size() != 2) continue;
    auto incoming = [&](BlockId from) -> std::optional<IrOperand> {
      for (const auto& a : phi.args)
        if (a.block == from) return a.value;
      return std::nullopt;
    };
    const auto t = incoming(then_from), e = incoming(else_from);
    if (!t || !e) continue;
    auto is_c = [](const IrOperand& o, std::int64_t k) { return o.is_const() && o.constant() == k; };
    std::optional<IrOperand> candidate;
    bool polarity = true;
    if (t->is_value() && is_c(*e, 0)) candidate = *t;
    else if (is_c(*t, 1) && is_c(*e, 0)) polarity = true;
    else if (is_c(*t, 0) && is_c(*e, 1)) polarity = false;
    else if (is_c(*t, 0) && e->is_value()) candidate = *e, polarity = false;
    else continue;

    std::vector<ShiftFact> facts;
    if (candidate) {
      IrOperand cur = *candidate;
      // Earlier rewrites leave copies; the chain is bounded by the map.
      for (std::size_t step = 0; step <= replaced.size() && cur.is_value(); ++step) {
        const auto r = replaced.find(cur.id());
        if (r == replaced.end()) break;
        cur = r->second;
      }
      if (cur.is_const()) {
        if (cur.constant() != 1) continue;
        candidate.reset();
      } else if (const auto it = facts_by_value.find(cur.id()); it != facts_by_value.end()) {
        facts = it->second;
      }
    }
    const auto fact = shift_fact_from_condition(binops, br->cond.id(), polarity);
    const bool implied =
        fact && candidate && find_shift_fact(facts, fact->x, fact->ty, fact->count, fact->v);
    if (fact && !implied) facts.push_back(*fact);
    if (!facts.empty()) facts_by_value[phi.dst] = facts;
    if (!implied) continue;

    j.insts[*live] = inst::Cast{phi.dst, IrCastKind::Bitcast, phi.ty, phi.ty, *candidate};
    for (std::size_t d : dead) j.insts[d] = inst::Nop{};
    if (then_arm) f.blocks[then_arm->first].term = term::Unreachable{};
    if (else_arm) f.blocks[else_arm->first].term = term::Unreachable{};
    f.blocks[bp].term = term::Jmp{join};
    replaced[phi.dst] = *candidate;
    changed = true;
  }
  if (changed) pipeline::remove_unreachable_blocks(f);
  return changed;
}

}  // namespace cc_core::combine
