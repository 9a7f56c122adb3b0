// Identities that only show across two instructions: an Or or Xor of two
// Ands sharing an operand needs one And, two products of the same operands
// are equal, an addition undoes a subtraction (and the reverse), and two
// disjoint masks of one 64-bit value add up to one mask.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/dce/dce.hpp"

namespace cc_core::combine {
namespace {

// Each fold here first scans the whole function into tables keyed by value id, then matches
// instructions against them, so the two halves of a pair may stand in different blocks.
// fold_pair_identities runs equal_products, which turns compares into constants, and then
// cancel_pairs, which edits adds and subtracts in place. factor_common_and is a separate entry
// that inserts instructions and runs dead-code removal itself. The tables hold copies of operands,
// not references to instructions, so they stay readable while blocks change.
struct Operands {
  IrOperand lhs, rhs;
  IrType ty;
};

// Values that are the same-size integer copy of another operand.
using CopyMap = HashMap<ValId, IrOperand>;

// Every operand on the chain has the same bits, so stopping at the cap of 64 steps still gives a
// usable answer, and the cap ends the walk should copies form a cycle. A constant ends the chain,
// having no id to look up.
IrOperand through_copies(IrOperand o, const CopyMap& copies) {
  for (int step = 0; step < 64 && o.is_value(); ++step) {
    const auto it = copies.find(o.id());
    if (it == copies.end()) break;
    o = it->second;
  }
  return o;
}

struct Product {
  IrOperand lhs, rhs;
  unsigned size;
};

// Strips copies at both levels: from the compared operand to reach its multiply, then from the two
// factors, so that products of x and of a same-size cast of x meet as one pair. Gives nothing for
// a constant or for a value that no integer multiply makes.
std::optional<Product> resolved_product(const IrOperand& o, const CopyMap& copies,
                                        const HashMap<ValId, Product>& muls) {
  const IrOperand v = through_copies(o, copies);
  if (!v.is_value()) return std::nullopt;
  const auto it = muls.find(v.id());
  if (it == muls.end()) return std::nullopt;
  return Product{through_copies(it->second.lhs, copies), through_copies(it->second.rhs, copies),
                 it->second.size};
}

bool equal_products(IrFunction& f) {
  CopyMap copies;
  HashMap<ValId, Product> muls;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* bo = inst_as<inst::BinOp>(i);
          bo && bo->op == IrBinOp::Mul && ir::is_integer_type(bo->ty))
        muls[bo->dst] = Product{bo->lhs, bo->rhs, ir::type_byte_size(bo->ty)};
      else if (const auto* c = inst_as<inst::Cast>(i);
               c && ir::is_integer_type(c->from) && ir::is_integer_type(c->to) &&
               ir::type_byte_size(c->from) == ir::type_byte_size(c->to))
        copies[c->dst] = c->src;
    }
  // The tables are filled in a pass of their own, since a multiply or cast may stand later in the
  // block list than the compare that depends on it.
  if (muls.empty()) return false;
  HashMap<ValId, std::int64_t> decided;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* bo = inst_as<inst::BinOp>(i);
      if (!bo || (bo->op != IrBinOp::CmpEq && bo->op != IrBinOp::CmpNe)) continue;
      const auto p = resolved_product(bo->lhs, copies, muls);
      const auto q = resolved_product(bo->rhs, copies, muls);
      // Products of different sizes are cut off at different bits: 16 * 16 is 0 in 8 bits but 256
      // in 32.
      if (!p || !q || p->size != q->size) continue;
      // Both orders count because multiplication commutes. Signedness is not compared, as the low
      // bits of a product do not depend on it.
      if ((p->lhs == q->lhs && p->rhs == q->rhs) || (p->lhs == q->rhs && p->rhs == q->lhs))
        decided[bo->dst] = bo->op == IrBinOp::CmpEq ? 1 : 0;
    }
  if (decided.empty()) return false;
  const HashMap<ValId, IrOperand> none;
  const dce::Replacements named(f, decided, none);
  // Terminators are updated along with the instructions, so that no branch still reads a compare
  // that has become a Nop.
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) {
      dce::rewrite_operands(i, named);
      if (const auto* bo = inst_as<inst::BinOp>(i); bo && decided.contains(bo->dst))
        i = inst::Nop{};
    }
    ir::for_each_terminator_operand(
        b.term, [&](IrOperand& o) { o = ir::resolve_replaced_operand(o, decided, none); });
  }
  return true;
}

// The add and subtract identities hold in wrapping arithmetic, so no overflow test is needed: in 8
// unsigned bits 250 + 10 is 4, and 4 - 10 is 250 again.
bool cancel_pairs(IrFunction& f) {
  struct AddSub {
    IrOperand lhs, rhs;
    IrType ty;
    IrBinOp op;
  };
  struct Mask {
    IrOperand x;
    IrType ty;
    std::int64_t m;
  };
  HashMap<ValId, AddSub> addsubs;
  HashMap<ValId, Mask> masks;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* bo = inst_as<inst::BinOp>(i);
      if (!bo || !ir::is_integer_type(bo->ty)) continue;
      if (bo->op == IrBinOp::Add || bo->op == IrBinOp::Sub)
        addsubs[bo->dst] = AddSub{bo->lhs, bo->rhs, bo->ty, bo->op};
      else if (bo->op == IrBinOp::And && bo->rhs.is_const())
        masks[bo->dst] = Mask{bo->lhs, bo->ty, bo->rhs.constant()};
    }
  // The type has to match exactly: a sum formed in another width would have wrapped at another bit
  // and would not cancel.
  auto entry = [&](const IrOperand& e, IrBinOp op, IrType ty) -> const AddSub* {
    if (!e.is_value()) return nullptr;
    const auto it = addsubs.find(e.id());
    return it != addsubs.end() && it->second.op == op && it->second.ty == ty ? &it->second
                                                                             : nullptr;
  };
  auto mask = [&](const IrOperand& e, IrType ty) -> const Mask* {
    if (!e.is_value()) return nullptr;
    const auto it = masks.find(e.id());
    return it != masks.end() && it->second.ty == ty ? &it->second : nullptr;
  };
  // `at` points into a block's instruction vector, which holds because nothing is inserted or
  // erased before the list is applied.
  struct Rewrite {
    inst::BinOp* at;
    IrBinOp op;
    IrOperand v;
    std::int64_t k;
  };
  std::vector<Rewrite> rewrites;
  for (auto& b : f.blocks)
    for (auto& i : b.insts) {
      auto* bo = inst_as<inst::BinOp>(i);
      if (!bo || !ir::is_integer_type(bo->ty)) continue;
      const IrType t = bo->ty;
      if (bo->op == IrBinOp::Sub) {
        // (a + b) - b leaves a, and (a + b) - a leaves b. The result is written as an add of 0,
        // which keeps the instruction and its value id, so its readers need no change.
        if (const AddSub* e = entry(bo->lhs, IrBinOp::Add, t)) {
          if (bo->rhs == e->rhs) rewrites.push_back({bo, IrBinOp::Add, e->lhs, 0});
          else if (bo->rhs == e->lhs) rewrites.push_back({bo, IrBinOp::Add, e->rhs, 0});
        }
        continue;
      }
      if (bo->op != IrBinOp::Add) continue;
      // b + (a - b) gives a; the next test takes the mirrored (a - b) + b.
      if (const AddSub* e = entry(bo->rhs, IrBinOp::Sub, t); e && e->rhs == bo->lhs) {
        rewrites.push_back({bo, IrBinOp::Add, e->lhs, 0});
        continue;
      }
      if (const AddSub* e = entry(bo->lhs, IrBinOp::Sub, t); e && e->rhs == bo->rhs) {
        rewrites.push_back({bo, IrBinOp::Add, e->lhs, 0});
        continue;
      }
      if (t != IrType::I64 && t != IrType::U64) continue;
      const Mask* p = mask(bo->lhs, t);
      const Mask* q = mask(bo->rhs, t);
      // Masks without a common bit cannot carry, so the add acts as an Or: (x & 15) + (x & 240) is
      // x & 255. With a shared bit it would differ: for x = 1, (x & 1) + (x & 1) is 2.
      if (!p || !q || !(p->x == q->x) || (p->m & q->m) != 0) continue;
      const std::int64_t m = p->m | q->m;
      // -1 has all 64 bits set: the two masks together cover the value, and no And is left to do.
      if (m == -1) rewrites.push_back({bo, IrBinOp::Add, p->x, 0});
      else rewrites.push_back({bo, IrBinOp::And, p->x, m});
    }
  for (const Rewrite& r : rewrites) {
    r.at->op = r.op;
    r.at->lhs = r.v;
    r.at->rhs = IrOperand::c(r.k);
  }
  return !rewrites.empty();
}

}  // namespace

// Uses (a & c) | (b & c) = (a | b) & c, and the same for Xor. With a = 12, b = 10 and c = 6 the
// left side is 4 | 2 = 6 and the right side is 14 & 6 = 6.
bool factor_common_and(IrFunction& f) {
  // Taken once, before the rewrites: an Or that becomes an And below is not in it, so a pattern
  // built on that new And is not seen in this call.
  HashMap<ValId, Operands> ands;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* bo = inst_as<inst::BinOp>(i); bo && bo->op == IrBinOp::And)
        ands[bo->dst] = Operands{bo->lhs, bo->rhs, bo->ty};
  if (ands.empty()) return false;
  struct Rewrite {
    std::size_t inst;
    IrOperand a, b, c;
    IrType ty;
    IrBinOp op;
  };
  bool changed = false;
  for (auto& blk : f.blocks) {
    std::vector<Rewrite> rewrites;
    for (std::size_t ii = 0; ii < blk.insts.size(); ++ii) {
      const auto* bo = inst_as<inst::BinOp>(blk.insts[ii]);
      if (!bo || (bo->op != IrBinOp::Or && bo->op != IrBinOp::Xor) || !bo->lhs.is_value() ||
          !bo->rhs.is_value())
        continue;
      const auto p = ands.find(bo->lhs.id());
      const auto q = ands.find(bo->rhs.id());
      if (p == ands.end() || q == ands.end() || p->second.ty != bo->ty || q->second.ty != bo->ty)
        continue;
      const Operands& l = p->second;
      const Operands& r = q->second;
      // The common operand: L2 with R2, L2 with R1, L1 with R2, L1 with R1.
      std::optional<Rewrite> w;
      if (l.rhs == r.rhs) w = Rewrite{ii, l.lhs, r.lhs, l.rhs, bo->ty, bo->op};
      else if (l.rhs == r.lhs) w = Rewrite{ii, l.lhs, r.rhs, l.rhs, bo->ty, bo->op};
      else if (l.lhs == r.rhs) w = Rewrite{ii, l.rhs, r.lhs, l.lhs, bo->ty, bo->op};
      else if (l.lhs == r.lhs) w = Rewrite{ii, l.rhs, r.rhs, l.lhs, bo->ty, bo->op};
      if (w) rewrites.push_back(*w);
    }
    // Back to front, because each insertion shifts what follows it. With hits at 3 and 7, handling
    // 7 first leaves 3 in place; the other way round the second hit would have moved to 8.
    for (auto it = rewrites.rbegin(); it != rewrites.rend(); ++it) {
      const ValId t = ir::fresh_value(f, it->ty);
      ir::block_insert_inst(blk, it->inst, inst::BinOp{t, it->op, it->ty, it->a, it->b});
      // The insertion pushed the old Or or Xor one position down. It keeps its own id and type, so
      // its readers still find the value, and `t` is defined just before it is read.
      if (auto* outer = inst_as<inst::BinOp>(blk.insts[it->inst + 1])) {
        outer->op = IrBinOp::And;
        outer->lhs = IrOperand::v(t);
        outer->rhs = it->c;
      }
      changed = true;
    }
  }
  // The two old Ands go to dead-code removal.
  if (changed) dce::run_dce(f);
  return changed;
}

bool fold_pair_identities(IrFunction& f) {
  bool changed = equal_products(f);
  // The compound assignment does not short-circuit, so cancel_pairs runs even when a compare was
  // already folded.
  changed |= cancel_pairs(f);
  return changed;
}

}  // namespace cc_core::combine
