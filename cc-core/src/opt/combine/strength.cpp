// Multiplications and 64-bit divisions by constants, rewritten without
// the multiply or divide: each group classifies the whole function, then
// rewrites from the last plan to the first so that inserting instructions
// never moves a position still to be used.
#include "opt/combine/strength.hpp"

#include <bit>

#include "cc-core/ir/query.hpp"
#include "opt/combine/const_plans.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

// Comparison results, masks with 1, and casts of either.
BoolSet boolean_values(const IrFunction& f) {
  // A cast counts when its source is already in the set, so what one walk in block order finds
  // depends on that order. A source met after its cast leaves the cast out, which loses a rewrite
  // but adds no false entry.
  BoolSet out;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) {
      if (const auto* b = inst_as<inst::BinOp>(i)) {
        const bool one = (b->lhs.is_const() && b->lhs.constant() == 1) ||
                         (b->rhs.is_const() && b->rhs.constant() == 1);
        // Masking with 1 leaves 0 or 1 whichever side the constant is on. The 1 must be a literal
        // operand; a value known to hold 1 is not looked up.
        if (is_comparison(b->op) || (b->op == IrBinOp::And && one)) out.insert(b->dst);
      } else if (const auto* c = inst_as<inst::Cast>(i)) {
        if (c->src.is_value() && out.contains(c->src.id())) out.insert(c->dst);
      }
    }
  return out;
}

// Replaces the instruction at (block, index) by the list.
void put_in_place(IrFunction& f, std::size_t block, std::size_t index, std::vector<IrInst> list) {
  IrBlock& blk = f.blocks.at(block);
  // The list must hold at least one instruction because its front is taken below. The index is
  // checked because a plan's position is a plain number that an earlier insertion could have made
  // stale.
  if (index >= blk.insts.size() || list.empty())
    ir::internal_error("a strength-reduction plan outside its block");
  // The first instruction overwrites the old one and the rest follow it in order: three
  // instructions at index 5 fill 5, 6 and 7, and what stood at 6 moves to 8.
  blk.insts[index] = std::move(list.front());
  for (std::size_t n = 1; n < list.size(); ++n)
    ir::block_insert_inst(blk, index + n, std::move(list[n]));
}

ValId need(const std::optional<ValId>& t) {
  if (!t) ir::internal_error("a multiply plan without its temporary");
  return *t;
}

// The instructions of a prepared multiply of a kind other than `Naf`.
std::vector<IrInst> multiply_insts(const PreparedMultiply& p, ValId d) {
  // The last instruction of every list writes `d`, the product's own destination, so readers of
  // the product need no change.
  const IrType ty = p.ty;
  const IrOperand x = p.x;
  auto op = [&](ValId dst, IrBinOp o, IrOperand l, IrOperand r) -> IrInst {
    return inst::BinOp{dst, o, ty, l, r};
  };
  auto val = [](ValId id) { return IrOperand::v(id); };
  auto num = [](std::uint64_t c) { return IrOperand::c(static_cast<std::int64_t>(c)); };
  const IrOperand zero = IrOperand::c(0);
  std::vector<IrInst> out;
  if (const auto* b = std::get_if<BoolScale>(&p.kind)) {
    const ValId t1 = need(p.t1);
    // With x either 0 or 1, zero minus x is 0 or all ones, and the mask then gives 0 or the
    // constant: for 12, x = 1 gives -1 & 12 = 12.
    out.push_back(op(t1, IrBinOp::Sub, zero, x));
    out.push_back(op(d, IrBinOp::And, val(t1), IrOperand::c(b->constant)));
  } else if (const auto* s = std::get_if<Shift>(&p.kind)) {
    if (!s->negate) {
      out.push_back(op(d, IrBinOp::Shl, x, num(s->shift)));
    } else {
      const ValId t1 = need(p.t1);
      out.push_back(op(t1, IrBinOp::Shl, x, num(s->shift)));
      out.push_back(op(d, IrBinOp::Sub, zero, val(t1)));
    }
  } else if (const auto* a = std::get_if<ShiftAddSub>(&p.kind)) {
    const ValId t1 = need(p.t1);
    // A negated product puts the sum in the third temporary and leaves `d` to the closing
    // subtraction, so `d` is defined once either way.
    const ValId u = a->negate ? need(p.t3) : d;
    out.push_back(op(t1, IrBinOp::Shl, x, num(a->shift)));
    // A shift of 3 gives 8x + x = 9x when adding and 8x - x = 7x when subtracting.
    out.push_back(op(u, a->add ? IrBinOp::Add : IrBinOp::Sub, val(t1), x));
    if (a->negate) out.push_back(op(d, IrBinOp::Sub, zero, val(u)));
  } else if (const auto* w = std::get_if<TwoShifts>(&p.kind)) {
    const ValId t1 = need(p.t1), t2 = need(p.t2);
    const ValId u = w->negate ? need(p.t3) : d;
    out.push_back(op(t1, IrBinOp::Shl, x, num(w->high)));
    out.push_back(op(t2, IrBinOp::Shl, x, num(w->low)));
    // Shifts of 3 and 1 give 8x + 2x = 10x.
    out.push_back(op(u, IrBinOp::Add, val(t1), val(t2)));
    if (w->negate) out.push_back(op(d, IrBinOp::Sub, zero, val(u)));
  } else {
    ir::internal_error("a non-adjacent form product is built with its plan");
  }
  return out;
}

}  // namespace

bool expand_wide_divisions(IrFunction& f) {
  // The table is completed before the first instruction is classified, since the classifier is
  // given just this table, the position and the instruction.
  ConstTable consts = wide_cast_constants(f);
  record_shift_of_one(f.blocks, consts);
  record_wide_constant_arith(f.blocks, consts);
  std::vector<DivPlan> plans;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t n = 0; n < f.blocks[b].insts.size(); ++n)
      if (auto p = classify_const_divide(consts, b, n, f.blocks[b].insts[n]))
        plans.push_back(std::move(*p));
  if (plans.empty()) return false;
  QuotientMap quotients;
  // Every quotient is entered before the first expansion, so a remainder's expansion is handed
  // those that stand after it too. For equal keys `try_emplace` keeps the first in block and
  // instruction order.
  for (const auto& p : plans)
    if (!p.remainder) quotients.try_emplace(quotient_key(p), AvailableQuotient{p.index, p.dst});
  FreshValues fresh(f);
  std::vector<DivideExpansion> expansions;
  expansions.reserve(plans.size());
  for (const auto& p : plans) expansions.push_back(expand_divide_plan(p, fresh, quotients));
  // With plans at 4 and 9 of one block, replacing 9 first leaves 4 valid; three instructions put
  // at 4 first would push the other division to 11.
  for (auto it = expansions.rbegin(); it != expansions.rend(); ++it)
    put_in_place(f, it->block, it->index, std::move(it->insts));
  return true;
}

bool decompose_constant_multiplies(IrFunction& f) {
  const ConstTable consts = wide_cast_constants(f);
  const BoolSet bools = boolean_values(f);
  std::vector<MulPlan> plans;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t n = 0; n < f.blocks[b].insts.size(); ++n)
      if (auto p = classify_const_multiply(consts, bools, b, n, f.blocks[b].insts[n]))
        plans.push_back(std::move(*p));
  if (plans.empty()) return false;
  FreshValues fresh(f);
  std::vector<PreparedMultiply> prepared;
  prepared.reserve(plans.size());
  for (const auto& p : plans) prepared.push_back(expand_multiply_plan(p, fresh));
  for (auto it = prepared.rbegin(); it != prepared.rend(); ++it) {
    // The destination is read back from the instruction still in place. A position that holds no
    // binop is passed over.
    const auto* b = inst_as<inst::BinOp>(f.blocks.at(it->block).insts.at(it->index));
    if (!b) continue;
    std::vector<IrInst> list =
        it->prebuilt ? std::move(*it->prebuilt) : multiply_insts(*it, b->dst);
    put_in_place(f, it->block, it->index, std::move(list));
  }
  return true;
}

bool fold_pow2_wide_divisions(IrFunction& f) {
  // Each rewrite here is one instruction for one, edited in place, so no position moves and no
  // list of plans is needed.
  ConstTable consts = wide_cast_constants(f);
  record_shift_of_one(f.blocks, consts);
  record_wide_constant_arith(f.blocks, consts);
  bool changed = false;
  for (auto& blk : f.blocks)
    for (auto& i : blk.insts) {
      auto* b = inst_as<inst::BinOp>(i);
      // A signed quotient rounds toward zero but a right shift rounds down: -7 / 2 is -3, while -7
      // >> 1 is -4. So the rule is kept to U64.
      if (!b || b->ty != IrType::U64 || (b->op != IrBinOp::Div && b->op != IrBinOp::Rem)) continue;
      std::optional<std::int64_t> d;
      if (b->rhs.is_const()) d = b->rhs.constant();
      else if (auto it = consts.find(b->rhs.id()); it != consts.end()) d = it->second;
      if (!d) continue;
      // Read as unsigned, 2^63 qualifies although its stored word is negative. Divisors 0 and 1
      // are left as they are.
      const auto ud = static_cast<std::uint64_t>(*d);
      if (ud < 2 || (ud & (ud - 1)) != 0) continue;
      if (b->op == IrBinOp::Div) {
        b->op = IrBinOp::Shr;
        // Dividing by 16 becomes a shift by 4, and the remainder by 16 becomes a mask with 15.
        b->rhs = IrOperand::c(std::countr_zero(ud));
      } else {
        b->op = IrBinOp::And;
        b->rhs = IrOperand::c(static_cast<std::int64_t>(ud - 1));
      }
      changed = true;
    }
  return changed;
}

}  // namespace cc_core::combine
