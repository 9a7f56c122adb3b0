// A diamond whose arms extract one bit field of a value, once directly
// (z >> s) and once with some bits flipped first ((z ^ C) >> s, perhaps
// then or-ed or xor-ed with a constant): the shift moves into the
// branching block and the other arm's result becomes one Xor of it.
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/branch_rules.hpp"

namespace cc_core::combine {
namespace {

// A width exists here only for the unsigned types of up to 32 bits; 0 tells the caller to pass the
// diamond over.
unsigned field_width(IrType t) {
  switch (t) {
    case IrType::U8: return 8;
    case IrType::U16: return 16;
    case IrType::U32: return 32;
    default: return 0;
  }
}

// The test for 64 keeps the shift count below the width of the type, as a shift by 64 would be
// undefined.
std::uint64_t ones(unsigned bits) {
  return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1;
}

// The instructions of a block other than Nop.
std::vector<const IrInst*> live_insts(const IrBlock& b) {
  // The pointers lead into the block's own instruction list, so they hold only until that list is
  // changed.
  std::vector<const IrInst*> out;
  for (const auto& i : b.insts)
    if (!std::holds_alternative<inst::Nop>(i)) out.push_back(&i);
  return out;
}

const inst::BinOp* binop_of(const IrInst* i, IrBinOp op, IrType ty) {
  const auto* bo = inst_as<inst::BinOp>(*i);
  return bo && bo->op == op && bo->ty == ty ? bo : nullptr;
}

// The constant operand of a BinOp whose other operand is `v`.
std::optional<std::int64_t> constant_beside(const inst::BinOp& bo, const IrOperand& v) {
  // The side on which the constant stood is lost, so this suits only operators whose operands can
  // be swapped; the callers pass Xor and Or.
  if (bo.lhs == v && bo.rhs.is_const()) return bo.rhs.constant();
  if (bo.rhs == v && bo.lhs.is_const()) return bo.lhs.constant();
  return std::nullopt;
}

// A matched diamond: x = z >> s is the plain arm's result and y = x ^ k the other's. It holds
// copies, because the rewrite erases the instructions they were read from.
struct Plan {
  ValId x, y;
  IrOperand z;
  std::int64_t s;
  std::int64_t k;
  bool q_is_then;
};

}  // namespace

// Rests on (z ^ C) >> s being (z >> s) ^ (C >> s). For U8 with z = 0xA5, C = 0xF0 and s = 4, both
// sides are 5: 0x55 >> 4, and 0xA ^ 0xF. A rewrite adds and removes no block and keeps the same
// set of edges, so `position` and `preds` stay valid for the diamonds after it.
bool hoist_diamond_shifts(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  HashMap<BlockId, std::size_t> position;
  HashMap<ValId, std::uint64_t> uses;
  HashMap<BlockId, std::vector<BlockId>> preds;
  for (std::size_t p = 0; p < n; ++p) {
    const IrBlock& b = f.blocks[p];
    position.try_emplace(b.id, p);
    for (const auto& i : b.insts)
      ir::for_each_used_value(i, [&](ValId v) { ++uses[v]; });
    for (ValId v : ir::terminator_used_values(b.term)) ++uses[v];
    for (BlockId s : ir::successors(b.term)) {
      auto& l = preds[s];
      if (l.empty() || l.back() != b.id) l.push_back(b.id);  // repeats are adjacent
    }
  }
  auto use_count = [&](ValId v) {
    const auto it = uses.find(v);
    return it == uses.end() ? std::uint64_t{0} : it->second;
  };
  auto sole_pred = [&](BlockId blk, BlockId p) {
    const auto it = preds.find(blk);
    return it != preds.end() && it->second.size() == 1 && it->second.front() == p;
  };
  bool changed = false;
  for (std::size_t bp = 0; bp < n; ++bp) {
    const IrBlock& b = f.blocks[bp];
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || br->then_bb == br->else_bb) continue;
    const auto tp = position.find(br->then_bb);
    const auto ep = position.find(br->else_bb);
    if (tp == position.end() || ep == position.end() || !sole_pred(br->then_bb, b.id) ||
        !sole_pred(br->else_bb, b.id))
      continue;
    const auto* tj = std::get_if<term::Jmp>(&f.blocks[tp->second].term);
    const auto* ej = std::get_if<term::Jmp>(&f.blocks[ep->second].term);
    if (!tj || !ej || tj->target != ej->target) continue;
    const auto jp = position.find(tj->target);
    // The join must be a fourth block, entered from the two arms and nowhere else.
    if (jp == position.end() || jp->second == ep->second || jp->second == bp ||
        jp->second == tp->second || preds[tj->target].size() != 2)
      continue;
    IrBlock& j = f.blocks[jp->second];
    inst::Phi* phi = nullptr;
    std::size_t phis = 0;
    for (auto& i : j.insts)
      if (auto* p = inst_as<inst::Phi>(i)) {
        phi = p;
        ++phis;
      }
    // A second phi would still name its inputs by arm, and the swap of branch targets below would
    // then give it the wrong ones.
    if (phis != 1 || phi->args.size() != 2) continue;
    const IrType ty = phi->ty;
    const unsigned width = field_width(ty);
    if (width == 0) continue;
    const PhiIncoming* from_t = nullptr;
    const PhiIncoming* from_e = nullptr;
    for (const auto& a : phi->args) {
      if (a.block == br->then_bb && !from_t) from_t = &a;
      if (a.block == br->else_bb && !from_e) from_e = &a;
    }
    if (!from_t || !from_e || !from_t->value.is_value() || !from_e->value.is_value()) continue;
    std::optional<Plan> plan;
    // Either arm may hold the plain shift: pb is tried as that arm and qb as the one that flips
    // bits.
    for (const bool p_is_else : {true, false}) {
      const IrBlock& pb = f.blocks[p_is_else ? ep->second : tp->second];
      const IrBlock& qb = f.blocks[p_is_else ? tp->second : ep->second];
      const ValId x = (p_is_else ? from_e : from_t)->value.id();
      const ValId y = (p_is_else ? from_t : from_e)->value.id();
      // The phi has to be the only reader, since both values are redefined in other terms.
      if (use_count(x) != 1 || use_count(y) != 1) continue;
      const auto pi = live_insts(pb);
      // Both arms are wiped later, so an instruction outside the pattern rules the diamond out.
      if (pi.size() != 1) continue;
      const inst::BinOp* shr = binop_of(pi[0], IrBinOp::Shr, ty);
      if (!shr || shr->dst != x || !shr->lhs.is_value() || !shr->rhs.is_const() ||
          shr->rhs.constant() <= 0 || shr->rhs.constant() >= static_cast<std::int64_t>(width))
        continue;
      // The arm's single instruction is the shift, so z is defined before the arm and can be read
      // in the branching block.
      const IrOperand z = shr->lhs;
      const std::int64_t s = shr->rhs.constant();
      const auto qi = live_insts(qb);
      if (qi.size() != 2 && qi.size() != 3) continue;
      const inst::BinOp* i1 = binop_of(qi[0], IrBinOp::Xor, ty);
      const auto c = i1 ? constant_beside(*i1, z) : std::nullopt;
      // The Xor result disappears with the arm, so only the following shift may read it.
      if (!c || use_count(i1->dst) != 1) continue;
      const inst::BinOp* i2 = binop_of(qi[1], IrBinOp::Shr, ty);
      if (!i2 || !i2->lhs.is_value_of(i1->dst) || !(i2->rhs == IrOperand::c(s))) continue;
      const std::uint64_t mask = ones(width);
      const std::uint64_t low = ones(width - static_cast<unsigned>(s));
      // The bits of C that survive the shift. For U8, C = -16 and s = 4: masked to 0xF0, shifted
      // to 0x0F.
      const std::uint64_t field = ((static_cast<std::uint64_t>(*c) & mask) >> s) & low;
      std::uint64_t k = field;
      if (qi.size() == 2) {
        if (i2->dst != y) continue;
      } else {
        if (use_count(i2->dst) != 1) continue;
        const auto* i3 = inst_as<inst::BinOp>(*qi[2]);
        if (!i3 || i3->ty != ty || i3->dst != y ||
            (i3->op != IrBinOp::Or && i3->op != IrBinOp::Xor))
          continue;
        const auto d = constant_beside(*i3, IrOperand::v(i2->dst));
        if (!d) continue;
        const std::uint64_t dm = static_cast<std::uint64_t>(*d) & mask;
        if (i3->op == IrBinOp::Xor) {
          k = field ^ dm;
        } else {
          // Or equals Xor only on bits known to be 0, which are those above the shifted field. For
          // U8 and s = 4, d = 0x30 passes and a field of 0x0F gives k = 0x3F; d = 0x01 is refused,
          // as that bit may already be set.
          if ((dm & low) != 0) continue;
          k = field | dm;
        }
      }
      plan = Plan{x, y, z, s, static_cast<std::int64_t>(k), p_is_else};
      break;
    }
    if (!plan) continue;
    // The arm listed first computes y; the other stays empty.
    const bool then_first = tp->second < ep->second;
    const std::size_t a_pos = then_first ? tp->second : ep->second;
    const std::size_t z_pos = then_first ? ep->second : tp->second;
    const BlockId a_id = f.blocks[a_pos].id;
    const BlockId z_id = f.blocks[z_pos].id;
    // True when the arm that computes y already comes first in block order.
    const bool q_is_a = plan->q_is_then == then_first;
    // A copy, because br points into the terminator that may be replaced below.
    const term::Br old = *br;
    // x keeps its id but is now computed on both paths, so the Xor in one arm and the phi can both
    // read it.
    ir::block_push_inst(f.blocks[bp], inst::BinOp{plan->x, IrBinOp::Shr, ty, plan->z,
                                                  IrOperand::c(plan->s)});
    for (const std::size_t arm : {tp->second, ep->second})
      for (auto& i : f.blocks[arm].insts) i = inst::Nop{};
    ir::block_push_inst(f.blocks[a_pos], inst::BinOp{plan->y, IrBinOp::Xor, ty,
                                                     IrOperand::v(plan->x), IrOperand::c(plan->k)});
    // With y's arm second in block order, the work moves to the other arm, and exchanging the
    // targets keeps each outcome of the condition paired with its value.
    if (!q_is_a) f.blocks[bp].term = term::Br{old.cond, old.else_bb, old.then_bb};
    // phi is still valid here: the join is neither the branching block nor an arm, so its
    // instruction list was not touched.
    phi->args = {PhiIncoming{IrOperand::v(plan->y), a_id}, PhiIncoming{IrOperand::v(plan->x), z_id}};
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::combine
