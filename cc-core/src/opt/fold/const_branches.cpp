// Constant-branch folding: branches and switches on constants known from
// constant operands and integer binops of known operands become jumps; the
// blocks no longer reached are deleted and the function tidied.
#include <algorithm>

#include "cc-core/const_arith.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::fold {

bool fold_const_branches(IrFunction& f) {
  HashMap<ValId, std::int64_t> known;
  auto value_of = [&](const IrOperand& op) -> std::optional<std::int64_t> {
    if (op.is_const()) return op.constant();
    auto it = known.find(op.id());
    if (it == known.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* bo = inst_as<inst::BinOp>(i)) {
        auto l = value_of(bo->lhs), r = value_of(bo->rhs);
        if (!l || !r) continue;
        if (auto v = dce::eval_binop(bo->op, bo->ty, *l, *r)) known.insert_or_assign(bo->dst, *v);
      }

  bool folded = false;
  for (auto& b : f.blocks) {
    if (const auto* br = std::get_if<term::Br>(&b.term)) {
      if (auto c = value_of(br->cond)) {
        b.term = term::Jmp{*c != 0 ? br->then_bb : br->else_bb};
        folded = true;
      }
    } else if (const auto* s = std::get_if<term::Switch>(&b.term)) {
      if (auto c = value_of(s->val)) {
        BlockId to = s->default_bb;
        for (const auto& a : s->arms)
          if (static_cast<std::uint32_t>(a.value) == static_cast<std::uint32_t>(*c)) {
            to = a.target;
            break;
          }
        b.term = term::Jmp{to};
        folded = true;
      }
    }
  }
  if (!folded) return false;

  prune_dead_phi_inputs(f);
  const std::vector<std::uint8_t> mark = reachable_blocks(f);
  std::erase_if(f.blocks, [&](const IrBlock& b) { return !mark[b.id]; });
  renumber_blocks(f);
  remove_trivial_phis(f);
  return true;
}

}  // namespace cc_core::fold
