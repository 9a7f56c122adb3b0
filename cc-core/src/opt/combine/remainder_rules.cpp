// Two folds over remainders: an unsigned remainder is always below its
// divisor, and a non-zero signed remainder has its dividend's sign.
//
// Both work under a budget of 4096 units so that a large function costs a
// bounded census rather than one that grows with its size; an overrun
// leaves the function untouched.
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

using Budget = WorkBudget;

bool is_unsigned_int(IrType t) {
  return t == IrType::U8 || t == IrType::U16 || t == IrType::U32 || t == IrType::U64;
}
bool is_signed_int(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::I64;
}

// A missing entry means zero; find is used so that asking does not add one.
std::uint64_t count_of(const HashMap<ValId, std::uint64_t>& m, ValId v) {
  const auto it = m.find(v);
  return it == m.end() ? 0 : it->second;
}

}  // namespace

namespace remainder {

// Finds comparisons of an unsigned remainder with its own divisor, whose outcome is known, and
// replaces them only when they are the sole readers of that remainder. Edits start after the last
// budget charge, so each early return leaves the function as it was.
bool fold_remainder(IrFunction& f, const OptFlags& flags) {
  if (!switch_on(flags.gvn, flags.level >= 1) || f.blocks.empty()) return false;
  struct Divisor {
    IrType ty;
    IrOperand d;
  };
  struct Match {
    std::size_t block, inst;
    ValId r;
    bool result;
  };
  HashMap<ValId, Divisor> remainders;
  // `uses` counts the reads of a value by instructions and terminators, `compares` only those by
  // matched comparisons.
  HashMap<ValId, std::uint64_t> uses, compares;
  Budget budget;
  for (const auto& b : f.blocks) {
    if (!budget.take(1)) return false;
    for (const auto& i : b.insts) {
      const std::vector<ValId> read = ir::inst_used_values(i);
      // An instruction with two reads costs 3 units here and 1 more in the matching pass, so about
      // a thousand of them use up the budget.
      if (!budget.take(1 + read.size())) return false;
      for (ValId v : read) ++uses[v];
      const auto* bo = inst_as<inst::BinOp>(i);
      // Signed remainders stay out because a negative divisor breaks r < d: 7 % -3 is 1. A
      // constant zero divisor has no remainder below it.
      if (bo && bo->op == IrBinOp::Rem && is_unsigned_int(bo->ty) &&
          (bo->rhs.is_value() || bo->rhs.constant() != 0))
        remainders[bo->dst] = Divisor{bo->ty, bo->rhs};
    }
    const std::vector<ValId> read = ir::terminator_used_values(b.term);
    if (!budget.take(read.size())) return false;
    for (ValId v : read) ++uses[v];
  }
  std::vector<Match> matches;
  for (std::size_t bi = 0; bi < f.blocks.size(); ++bi) {
    const auto& insts = f.blocks[bi].insts;
    for (std::size_t ii = 0; ii < insts.size(); ++ii) {
      if (!budget.take(1)) return false;
      const auto* bo = inst_as<inst::BinOp>(insts[ii]);
      if (!bo || remainders.empty() || !is_comparison(bo->op)) continue;
      // The outcome of r op d and of d op r, by operator from CmpEq on.
      static constexpr bool kRemFirst[] = {false, true, true, true, false, false};
      // Both tables rely on the enumerators standing in the order equal, not equal, less, less or
      // equal, greater, greater or equal. r < d has index 2 and is true in the first table; d < r
      // has the same index and is false in the second.
      static constexpr bool kRemSecond[] = {false, true, false, false, true, true};
      const auto k = static_cast<std::size_t>(bo->op) - static_cast<std::size_t>(IrBinOp::CmpEq);
      // The compared operand must be the very divisor of the remainder, and the comparison must
      // have the same type, or r < d says nothing about it.
      auto entry = [&](const IrOperand& r, const IrOperand& d) -> std::optional<ValId> {
        if (!r.is_value()) return std::nullopt;
        const auto it = remainders.find(r.id());
        if (it == remainders.end() || it->second.ty != bo->ty || !(it->second.d == d))
          return std::nullopt;
        return r.id();
      };
      if (auto r = entry(bo->lhs, bo->rhs)) {
        matches.push_back({bi, ii, *r, kRemFirst[k]});
        ++compares[*r];
      } else if (auto r2 = entry(bo->rhs, bo->lhs)) {
        matches.push_back({bi, ii, *r2, kRemSecond[k]});
        ++compares[*r2];
      }
    }
  }
  bool changed = false;
  for (const Match& m : matches) {
    // All or nothing for each remainder: with three reads of which two are matched comparisons,
    // both comparisons stay as they are. When the counts agree, the edits leave the remainder
    // without readers.
    if (count_of(uses, m.r) != count_of(compares, m.r)) continue;
    auto* bo = inst_as<inst::BinOp>(f.blocks.at(m.block).insts.at(m.inst));
    if (!bo) continue;
    // The outcome is written as 0 == 0 for true or 0 != 0 for false, which keeps the instruction a
    // comparison with the same result value.
    bo->op = m.result ? IrBinOp::CmpEq : IrBinOp::CmpNe;
    bo->lhs = IrOperand::c(0);
    bo->rhs = IrOperand::c(0);
    changed = true;
  }
  return changed;
}

}  // namespace remainder

namespace remainder_sign {
namespace {

struct BinFact {
  IrOperand lhs, rhs;
  IrType ty;
  IrBinOp op;
};

// Facts gathered in one pass before any edit. `zeros` holds the results of extending a constant 0,
// and `preds` lists the blocks with an edge into each block.
struct Tables {
  HashMap<ValId, std::uint64_t> uses;
  HashMap<ValId, BinFact> binops;
  HashSet<ValId> zeros;
  std::vector<std::vector<std::size_t>> preds;

  bool is_zero(const IrOperand& o) const {
    return o.is_const() ? o.constant() == 0 : zeros.contains(o.id());
  }
  std::uint64_t use_count(ValId v) const { return count_of(uses, v); }
  // The pointer leads into the map, so it holds only while no entry is added to `binops`.
  const BinFact* binop(const IrOperand& o) const {
    if (!o.is_value()) return nullptr;
    const auto it = binops.find(o.id());
    return it == binops.end() ? nullptr : &it->second;
  }
};

bool is_int(IrType t) {
  return is_signed_int(t) || is_unsigned_int(t);
}

// The remainder among the xor's operands whose dividend is the other one,
// read by the xor and the guarding branch only.
std::optional<ValId> find_remainder_operand(const IrOperand& a0, const IrOperand& b0,
                                            const Tables& t, IrType ty) {
  // Xor is symmetric, so the remainder may stand on either side.
  for (int k = 0; k < 2; ++k) {
    const IrOperand& a = k == 0 ? a0 : b0;
    const IrOperand& b = k == 0 ? b0 : a0;
    const BinFact* rem = t.binop(a);
    if (rem && rem->op == IrBinOp::Rem && rem->ty == ty && rem->lhs == b &&
        t.use_count(a.id()) == 2)
      return a.id();
  }
  return std::nullopt;
}

// An instruction without a result gives nothing, which the block check in fold_remainder_sign
// treats as a reason to give up.
std::optional<ValId> result_value(const IrInst& i) {
  if (const auto* a = inst_as<inst::Asm>(i)) {
    if (a->data->outputs.empty()) return std::nullopt;
    return a->data->outputs.front().value;
  }
  if (const auto* c = inst_as<inst::Call>(i)) return c->data->dst;
  return ir::inst_dst(i);
}

// The extra edge of a Switch is its default. The count is used to charge the budget before the
// edges are walked.
std::uint64_t edge_count(const IrTerminator& t) {
  if (const auto* s = std::get_if<term::Switch>(&t)) return s->arms.size() + 1;
  if (std::holds_alternative<term::Br>(t)) return 2;
  if (std::holds_alternative<term::Jmp>(t)) return 1;
  return 0;
}

}  // namespace

// Looks for a block P that branches on r = n % d being non-zero to a block B, which tests (r ^ n)
// < 0. For -7 % 3 the xor of -1 and -7 is 6, not negative, so the test is false. The guard
// matters: -6 % 3 is 0, and 0 ^ -6 is negative.
bool fold_remainder_sign(IrFunction& f, const OptFlags& flags) {
  const bool level = flags.level >= 1;
  if (!switch_on(flags.gvn, level) || f.blocks.empty()) return false;
  const std::size_t nb = f.blocks.size();
  Tables t;
  t.preds.resize(nb);
  Budget budget;
  for (std::size_t bi = 0; bi < nb; ++bi) {
    const IrBlock& b = f.blocks[bi];
    // Block ids are used below as indices into `f.blocks`, so the step gives up unless the two
    // agree.
    if (!budget.take(1) || b.id != bi) return false;
    for (const auto& i : b.insts) {
      const std::vector<ValId> read = ir::inst_used_values(i);
      if (!budget.take(1 + read.size())) return false;
      for (ValId v : read) ++t.uses[v];
      if (const auto* bo = inst_as<inst::BinOp>(i)) {
        t.binops[bo->dst] = BinFact{bo->lhs, bo->rhs, bo->ty, bo->op};
      } else if (const auto* c = inst_as<inst::Cast>(i)) {
        if ((c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) && is_int(c->from) &&
            is_int(c->to) && c->src.is_const() && c->src.constant() == 0)
          t.zeros.insert(c->dst);
      }
    }
    const std::vector<ValId> read = ir::terminator_used_values(b.term);
    if (!budget.take(read.size() + edge_count(b.term))) return false;
    for (ValId v : read) ++t.uses[v];
    for (BlockId s : ir::successors(b.term)) {
      if (s >= nb) return false;
      t.preds[s].push_back(bi);
    }
  }
  if (switch_on(flags.dce, level)) {
    // Sign tests nobody reads do not count as readers of what they test.
    std::vector<ValId> discounted;
    for (const auto& b : f.blocks) {
      if (!budget.take(1)) return false;
      for (const auto& i : b.insts) {
        const auto* bo = inst_as<inst::BinOp>(i);
        // A dead test is a signed x < 0 whose result has no reader. Its reads would otherwise push
        // x or r over the exact use counts demanded below.
        const bool dead_test = bo && bo->op == IrBinOp::CmpLt && is_signed_int(bo->ty) &&
                               !t.uses.contains(bo->dst) && t.is_zero(bo->rhs);
        if (!budget.take(dead_test ? 3 : 1)) return false;
        if (!dead_test) continue;
        if (bo->lhs.is_value()) discounted.push_back(bo->lhs.id());
        if (bo->rhs.is_value()) discounted.push_back(bo->rhs.id());
      }
    }
    // The discounts come after the scan, so removing one test's reads cannot make another look
    // dead. Entries that reach zero are erased because `contains` stands for "is read".
    for (ValId v : discounted) {
      const auto it = t.uses.find(v);
      if (it == t.uses.end()) return false;
      if (--it->second == 0) t.uses.erase(it);
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> candidates;
  for (std::size_t bi = 0; bi < nb; ++bi) {
    if (!budget.take(1)) return false;
    // The entry block is also reached from outside the function, so no predecessor can guard it.
    if (bi == 0) continue;
    const IrBlock& b = f.blocks[bi];
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || !br->cond.is_value() || br->then_bb == br->else_bb) continue;
    const BlockId e = br->else_bb;
    // With a single incoming edge, the condition checked in P holds whenever B runs.
    if (t.preds[bi].size() != 1) continue;
    const std::size_t p = t.preds[bi].front();
    const ValId c = br->cond.id();
    const BinFact* test = t.binop(br->cond);
    // c may be read only by the branch and x only by the test, so nothing else sees the values
    // that the fold makes useless.
    if (t.use_count(c) != 1 || !test || test->op != IrBinOp::CmpLt || !is_signed_int(test->ty) ||
        !test->lhs.is_value() || !t.is_zero(test->rhs))
      continue;
    const IrType ty = test->ty;
    const ValId x = test->lhs.id();
    const BinFact* xr = t.binop(test->lhs);
    if (t.use_count(x) != 1 || !xr || xr->op != IrBinOp::Xor || xr->ty != ty) continue;
    const auto r = find_remainder_operand(xr->lhs, xr->rhs, t, ty);
    if (!r) continue;
    const auto* pbr = std::get_if<term::Br>(&f.blocks[p].term);
    if (!pbr || !pbr->cond.is_value() || pbr->then_bb == pbr->else_bb) continue;
    bool guarded = false;
    // P must enter B exactly when r is non-zero and otherwise go to E, the false arm of B. A
    // branch on r itself or on r != 0 has B as its true arm; a branch on r == 0 has it as its
    // false arm.
    if (pbr->cond.is_value_of(*r)) {
      guarded = pbr->then_bb == bi && pbr->else_bb == e;
    } else if (const BinFact* g = t.binop(pbr->cond);
               g && g->ty == ty && t.use_count(pbr->cond.id()) == 1 &&
               ((g->lhs.is_value_of(*r) && t.is_zero(g->rhs)) ||
                (g->rhs.is_value_of(*r) && t.is_zero(g->lhs)))) {
      if (g->op == IrBinOp::CmpNe) guarded = pbr->then_bb == bi && pbr->else_bb == e;
      else if (g->op == IrBinOp::CmpEq) guarded = pbr->then_bb == e && pbr->else_bb == bi;
    }
    if (!guarded) continue;
    // B computes nothing anybody else reads and has no effects.
    bool plain = true;
    for (const auto& i : b.insts) {
      if (std::holds_alternative<inst::Nop>(i)) continue;
      if (!budget.take(1)) return false;
      const auto v = result_value(i);
      const IrInstKind k = inst_kind(i);
      const bool pure_kind = k == IrInstKind::BinOp || k == IrInstKind::Cast ||
                             k == IrInstKind::Neg || k == IrInstKind::Not ||
                             k == IrInstKind::Gep || k == IrInstKind::GlobalAddr;
      // Allowed in B are the xor, the test, known zeros and unread results of the listed kinds. A
      // store, a call or a value read elsewhere rules the block out.
      if (!v || !(*v == x || *v == c || t.zeros.contains(*v) || (pure_kind && !t.uses.contains(*v)))) {
        plain = false;
        break;
      }
    }
    if (!plain || e >= nb) continue;
    // Every phi of E must see the same value from P and from B.
    bool phis_agree = true;
    for (const auto& i : f.blocks[e].insts) {
      if (!budget.take(1)) return false;
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi) continue;
      if (!budget.take(2 * phi->args.size())) return false;
      const PhiIncoming* from_p = nullptr;
      const PhiIncoming* from_b = nullptr;
      for (const auto& a : phi->args) {
        if (a.block == p && !from_p) from_p = &a;
        if (a.block == bi && !from_b) from_b = &a;
      }
      // Once the test is false, P reaches E by both ways, directly and through B. Equal incoming
      // values mean that E cannot tell which way was taken.
      if (!from_p || !from_b || !(from_p->value == from_b->value)) {
        phis_agree = false;
        break;
      }
    }
    if (!phis_agree) continue;
    if (!budget.take(b.insts.size())) return false;
    std::optional<std::size_t> at;
    // The test may have been defined in another block; then no position is found and B is not a
    // candidate.
    for (std::size_t ii = 0; ii < b.insts.size() && !at; ++ii) {
      const auto* bo = inst_as<inst::BinOp>(b.insts[ii]);
      if (bo && bo->dst == c) at = ii;
    }
    if (at) candidates.emplace_back(bi, *at);
  }
  for (const auto& [bi, ii] : candidates) {
    auto* bo = inst_as<inst::BinOp>(f.blocks.at(bi).insts.at(ii));
    if (!bo) continue;
    // 0 != 0 is false, so B goes to E. Only the comparison is edited; it no longer reads the xor,
    // which is left without readers.
    bo->op = IrBinOp::CmpNe;
    bo->lhs = IrOperand::c(0);
    bo->rhs = IrOperand::c(0);
  }
  return !candidates.empty();
}

}  // namespace remainder_sign
}  // namespace cc_core::combine
