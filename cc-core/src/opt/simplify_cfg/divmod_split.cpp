// Loop divides by a 16-bit divisor. The 680x0 word divide delivers a
// 16-bit quotient and remainder of a 32-bit dividend, so an unsigned
// quotient/remainder pair whose divisor fits 16 bits but whose dividend
// may not is split in two: a test of the dividend picks a copy where both
// operands are known to fit 16 bits, or the general one.
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/licm/loops.hpp"
#include "opt/range/range_facts.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"

namespace cc_core::simplify_cfg {
namespace {

constexpr std::int64_t kWordMax = 0xFFFF;

struct DivRemPair {
  std::size_t block = 0;  // position of L
  std::size_t first = 0;  // index of P in L
  std::size_t second = 0;  // index of Q in L
};

bool fits_word(ValueRange r) { return 0 <= r.lo && r.lo <= r.hi && r.hi <= kWordMax; }

bool divisor_shape_ok(const IrOperand& d) {
  if (d.is_value()) return true;
  const std::int64_t c = d.constant();
  return c >= 1 && c <= kWordMax && (c & (c - 1)) != 0;
}

const inst::BinOp* u32_div_or_rem(const IrInst& i) {
  const auto* b = inst_as<inst::BinOp>(i);
  if (!b || b->ty != IrType::U32 || (b->op != IrBinOp::Div && b->op != IrBinOp::Rem)) return nullptr;
  return b;
}

std::optional<DivRemPair> find_pair(const IrFunction& f, const licm::LoopDepths& depths,
                                    const range::RangeFacts& facts) {
  for (std::size_t p = 1; p < f.blocks.size(); ++p) {
    const IrBlock& l = f.blocks[p];
    auto d = depths.find(l.id);
    if (d == depths.end() || d->second == 0) continue;
    for (std::size_t i = 0; i < l.insts.size(); ++i) {
      const auto* a = u32_div_or_rem(l.insts[i]);
      if (!a || !divisor_shape_ok(a->rhs)) continue;
      if (!fits_word(range::operand_range(facts, a->rhs, p))) continue;
      if (fits_word(range::operand_range(facts, a->lhs, p))) continue;
      const IrBinOp other = a->op == IrBinOp::Div ? IrBinOp::Rem : IrBinOp::Div;
      for (std::size_t j = i + 1; j < l.insts.size(); ++j) {
        const auto* b = u32_div_or_rem(l.insts[j]);
        if (b && b->op == other && b->lhs == a->lhs && b->rhs == a->rhs)
          return DivRemPair{p, i, j};
      }
    }
  }
  return std::nullopt;
}

IrInst binop(ValId dst, IrBinOp op, IrType ty, IrOperand lhs, IrOperand rhs) {
  return inst::BinOp{dst, op, ty, lhs, rhs};
}

// The values read anywhere but in L's kept instructions and X3's moved
// ones: they keep a Cast or Gep of L where it is.
HashSet<ValId> reads_outside(const IrFunction& f, std::size_t l_pos, BlockId x3) {
  HashSet<ValId> out;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    const IrBlock& b = f.blocks[p];
    if (p == l_pos || b.id == x3) continue;
    for (const auto& i : b.insts)
      ir::for_each_used_value(i, [&](ValId v) { out.insert(v); });
    for (ValId v : ir::terminator_used_values(b.term)) out.insert(v);
  }
  for (ValId v : ir::terminator_used_values(f.blocks[l_pos].term)) out.insert(v);
  return out;
}

// Moves the Casts and Geps of L that only X3 reads to the head of X3,
// right after its phis. X1 and X2, not yet in the list, read the pair's
// operands.
void sink_into_tail(IrFunction& f, std::size_t l_pos, IrBlock& x3, const IrOperand& x,
                    const IrOperand& d) {
  IrBlock& l = f.blocks[l_pos];
  HashSet<ValId> outside = reads_outside(f, l_pos, x3.id);
  for (const IrOperand* o : {&x, &d})
    if (o->is_value()) outside.insert(o->id());
  std::vector<bool> moves(l.insts.size(), false);
  HashSet<ValId> kept_reads;
  bool any = false;
  for (std::size_t k = l.insts.size(); k-- > 0;) {
    const IrInst& i = l.insts[k];
    std::optional<ValId> dst;
    if (const auto* c = inst_as<inst::Cast>(i)) dst = c->dst;
    if (const auto* g = inst_as<inst::Gep>(i)) dst = g->dst;
    if (dst && !outside.contains(*dst) && !kept_reads.contains(*dst)) {
      moves[k] = true;
      any = true;
      continue;
    }
    ir::for_each_used_value(i, [&](ValId v) { kept_reads.insert(v); });
  }
  if (!any) return;
  std::vector<IrInst> insts = std::move(l.insts);
  ir::block_clear_insts(l);
  std::vector<IrInst> moved;
  for (std::size_t k = 0; k < insts.size(); ++k) {
    if (moves[k]) moved.push_back(std::move(insts[k]));
    else ir::block_push_inst(l, std::move(insts[k]));
  }
  ir::splice_insts(x3, 2, 2, std::move(moved));
}

}  // namespace

bool split_loop_u32_divmod_u16(IrFunction& f) {
  const licm::LoopDepths depths = licm::loop_depths(f);
  if (std::none_of(depths.begin(), depths.end(), [](const auto& e) { return e.second > 0; }))
    return false;
  const range::RangeFacts facts = range::analyze_ranges(f, {});
  const auto pair = find_pair(f, depths, facts);
  if (!pair) return false;

  BlockId top = 0;
  for (const auto& b : f.blocks) top = std::max(top, b.id);
  const BlockId x1_id = top + 1, x2_id = top + 2, x3_id = top + 3;
  const BlockId l_id = f.blocks[pair->block].id;

  const auto p_inst = *inst_as<inst::BinOp>(f.blocks[pair->block].insts[pair->first]);
  const auto q_inst = *inst_as<inst::BinOp>(f.blocks[pair->block].insts[pair->second]);
  const ValId quot = p_inst.op == IrBinOp::Div ? p_inst.dst : q_inst.dst;
  const ValId rem = p_inst.op == IrBinOp::Div ? q_inst.dst : p_inst.dst;
  const IrOperand x = p_inst.lhs, d = p_inst.rhs;

  const ValId c = ir::fresh_value(f, IrType::I8);
  const ValId q1 = ir::fresh_value(f, IrType::U32), r1 = ir::fresh_value(f, IrType::U32);
  const ValId q2 = ir::fresh_value(f, IrType::U32), r2 = ir::fresh_value(f, IrType::U32);

  IrBlock x1, x2, x3;
  x1.id = x1_id;
  x2.id = x2_id;
  x3.id = x3_id;
  ir::block_push_inst(x1, binop(q1, IrBinOp::Div, IrType::U32, x, d));
  ir::block_push_inst(x1, binop(r1, IrBinOp::Rem, IrType::U32, x, d));
  x1.term = term::Jmp{x3_id};
  ir::block_push_inst(x2, binop(q2, IrBinOp::Div, IrType::U32, x, d));
  ir::block_push_inst(x2, binop(r2, IrBinOp::Rem, IrType::U32, x, d));
  x2.term = term::Jmp{x3_id};
  ir::block_push_inst(x3, inst::Phi{quot, IrType::U32, {{IrOperand::v(q1), x1_id}, {IrOperand::v(q2), x2_id}}});
  ir::block_push_inst(x3, inst::Phi{rem, IrType::U32, {{IrOperand::v(r1), x1_id}, {IrOperand::v(r2), x2_id}}});

  {
    IrBlock& l = f.blocks[pair->block];
    std::vector<IrInst> tail(std::make_move_iterator(l.insts.begin() + static_cast<std::ptrdiff_t>(pair->first)),
                             std::make_move_iterator(l.insts.end()));
    ir::block_truncate_insts(l, pair->first);
    for (std::size_t k = 0; k < tail.size(); ++k)
      if (k != 0 && k != pair->second - pair->first) ir::block_push_inst(x3, std::move(tail[k]));
    x3.term = std::move(l.term);
    ir::block_push_inst(l, binop(c, IrBinOp::CmpLe, IrType::U32, x, IrOperand::c(kWordMax)));
    l.term = term::Br{IrOperand::v(c), x1_id, x2_id};
  }
  sink_into_tail(f, pair->block, x3, x, d);

  // L's successors now follow X3.
  const auto rename_entries = [&](IrBlock& b) {
    for (auto& i : b.insts)
      if (auto* phi = std::get_if<inst::Phi>(&i))
        for (auto& e : phi->args)
          if (e.block == l_id) e.block = x3_id;
  };
  for (auto& b : f.blocks) rename_entries(b);
  rename_entries(x3);

  const auto at = f.blocks.begin() + static_cast<std::ptrdiff_t>(pair->block) + 1;
  const auto x1_at = f.blocks.insert(at, std::move(x1));
  f.blocks.insert(x1_at + 1, std::move(x3));
  f.blocks.push_back(std::move(x2));
  fold::renumber_blocks(f);
  return true;
}

}  // namespace cc_core::simplify_cfg
