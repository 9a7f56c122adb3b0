// Strength reduction of multiplications: a product iv * k inside a loop,
// with k invariant and iv stepping by a constant, becomes a phi growing by
// step * k; and a 64-bit product (x + c) * y anywhere becomes x * y + c * y
// from products already computed that dominate it.
//
// A cast of a constant stands for the constant the cast yields (as the
// constant folder computes it), never for its unextended operand.
#include <algorithm>
#include <map>
#include <tuple>

#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/ivopts/ivopts.hpp"

namespace cc_core::ivopts {

namespace {

// Every sext or zext of a constant, by result, with the value it yields.
void note_constant_extension(const IrInst& i, HashMap<ValId, std::int64_t>& out) {
  // A cast the folder cannot evaluate is left unrecorded, so its result stays an ordinary value to
  // the readers of this map.
  const auto* c = inst_as<inst::Cast>(i);
  if (!c || !c->src.is_const() || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext))
    return;
  if (auto v = ir::fold_int_cast_const(c->kind, c->from, c->to, c->src.constant())) out[c->dst] = *v;
}

// A literal answers directly and a value only if note_constant_extension recorded it. The order
// matters: the id is looked up only once the operand is known not to be a constant.
std::optional<std::int64_t> const_or_extension(const IrOperand& op,
                                               const HashMap<ValId, std::int64_t>& ext) {
  if (op.is_const()) return op.constant();
  if (auto it = ext.find(op.id()); it != ext.end()) return it->second;
  return std::nullopt;
}

// A header phi with its value on entry and its nonzero signed step. A subtraction is stored as a
// negative step, so i - 4 gives step -4.
struct ConstStepIv {
  IrOperand init;
  std::int64_t step = 0;
  IrType ty = IrType::I32;
};

// A product chosen for replacement. header, latch and entry are positions in f.blocks, not block
// ids; the ids are read from the blocks when the phi is built.
struct MulCandidate {
  IrOperand init, factor;
  std::size_t header = 0, latch = 0, entry = 0;
  std::int64_t step = 0;
  ValId result = 0;
  IrType ty = IrType::I32;
};

// A multiplication found by the scan. block and index are positions before any insertion, and
// serve both for the dominance test and as the place to insert.
struct MulSite {
  IrOperand lhs, rhs;
  std::size_t block = 0, index = 0;
  ValId result = 0;
  IrType ty = IrType::I32;
};

// A sum read as base + offset. x - 5 is held as base x and offset -5, so later steps deal with one
// shape.
struct AddOffset {
  IrOperand base;
  std::int64_t offset = 0;
  IrType ty = IrType::I32;
};

// The instruction first op second that takes over from the product result, to be placed at the old
// product's position.
struct MulRewrite {
  IrOperand first, second;
  std::size_t block = 0, index = 0;
  ValId result = 0;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::Add;
};

}  // namespace

// Candidates are gathered from all admitted loops before anything is changed, because the analysis
// results and the instruction references describe the untouched function. Returns true only if at
// least one product was replaced.
bool strength_reduce_invariant_mul(IrFunction& f) {
  const auto fl = analyze_function_loops(f);
  if (!fl) return false;
  const DomTree& dom = fl->dom;
  const LoopMap& loops = fl->loops;
  const DefBlockMap& defs = fl->defs;
  const UseBlockMap& users = fl->uses;
  HashMap<ValId, std::int64_t> ext;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) note_constant_extension(i, ext);
  std::vector<MulCandidate> cands;
  for (const AdmittedLoop& l : admitted_loops(loops, dom)) {
    const LoopBlockSet& loop = *l.blocks;
    HashMap<ValId, ConstStepIv> ivs;
    for (const auto& i : f.blocks[l.header].insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi || !ir::is_integer_type(phi->ty) || phi->args.size() != 2) continue;
      const PhiIncoming* in_entry = incoming_from(*phi, static_cast<BlockId>(l.entry));
      const PhiIncoming* in_latch = incoming_from(*phi, static_cast<BlockId>(l.latch));
      if (!in_entry || !in_latch || !in_latch->value.is_value()) continue;
      const ValId next = in_latch->value.id();
      // find_definition is dereferenced unchecked below, so this test has to come first.
      if (!defined_in_loop(defs, loop, next)) continue;
      const auto* bin = inst_as<inst::BinOp>(*find_definition(f, defs, next));
      // The phi must be the left operand. i + 3 and i - 3 are recognised, 3 + i is not, and for a
      // subtraction the order decides the meaning.
      if (!bin || !bin->lhs.is_value_of(phi->dst)) continue;
      if (bin->op != IrBinOp::Add && bin->op != IrBinOp::Sub) continue;
      auto c = const_or_extension(bin->rhs, ext);
      if (!c) continue;
      std::int64_t step = *c;
      if (bin->op == IrBinOp::Sub) {
        // The negation of INT64_MIN does not fit in 64 bits.
        if (step == INT64_MIN) continue;
        step = -step;
      }
      if (step == 0) continue;
      ivs[phi->dst] = ConstStepIv{in_entry->value, step, phi->ty};
    }
    if (ivs.empty()) continue;
    // The block set is copied and sorted so that products are met in block order, whatever order
    // the set iterates in.
    std::vector<std::size_t> order(loop.begin(), loop.end());
    std::sort(order.begin(), order.end());
    for (std::size_t b : order) {
      for (const auto& i : f.blocks[b].insts) {
        const auto* m = inst_as<inst::BinOp>(i);
        if (!m || m->op != IrBinOp::Mul) continue;
        if (m->ty != IrType::I32 && m->ty != IrType::I64 && m->ty != IrType::U32 &&
            m->ty != IrType::U64)
          continue;
        // A product with a use outside the loop is left alone. One with no recorded use passes
        // this test.
        bool inside = true;
        if (auto u = users.find(m->dst); u != users.end())
          for (std::size_t r : u->second) inside = inside && loop.contains(r);
        if (!inside) continue;
        // Accepts the pair if ivop is a recorded induction variable of the product's own type and
        // factor is a constant or a value defined outside the loop. i * i fails because its factor
        // is the phi itself.
        auto match = [&](const IrOperand& ivop, const IrOperand& factor) -> const ConstStepIv* {
          if (!ivop.is_value()) return nullptr;
          auto it = ivs.find(ivop.id());
          if (it == ivs.end() || it->second.ty != m->ty) return nullptr;
          if (factor.is_value() && defined_in_loop(defs, loop, factor.id())) return nullptr;
          // At 32 bits only a counter from 0 by 1 qualifies. Its phi starts at 0 and grows by the
          // factor itself, so no multiplication has to be added to the entry block.
          if (ir::int_width(m->ty) == 32 &&
              !(it->second.init == IrOperand::c(0) && it->second.step == 1))
            return nullptr;
          return &it->second;
        };
        // The left operand is tried as the induction variable first. For 4 * i that fails, since 4
        // is no value, and the swapped call finds i with factor 4.
        const ConstStepIv* iv = match(m->lhs, m->rhs);
        IrOperand factor = m->rhs;
        if (!iv) {
          iv = match(m->rhs, m->lhs);
          factor = m->lhs;
        }
        if (!iv) continue;
        cands.push_back(MulCandidate{iv->init, factor, l.header, l.latch, l.entry, iv->step, m->dst,
                                     m->ty});
      }
    }
  }
  if (cands.empty()) return false;
  // This order fixes which fresh ids each candidate receives and how the new phis stack up in a
  // header.
  std::stable_sort(cands.begin(), cands.end(), [](const MulCandidate& a, const MulCandidate& b) {
    return std::make_tuple(a.header, a.entry, a.latch, a.step, a.result) <
           std::make_tuple(b.header, b.entry, b.latch, b.step, b.result);
  });
  gvn::ReplacementMap repl;
  for (const MulCandidate& c : cands) {
    // start is init * factor and inc is step * factor. With init 2, step 3 and factor 5 the new
    // phi runs 10, 25, 40 while the old variable runs 2, 5, 8. Trivial products (init 0 or 1, step
    // 1) use an existing operand, and only the others get a multiplication in the entry block.
    IrOperand start, inc;
    std::optional<ValId> start_v, inc_v;
    if (c.init == IrOperand::c(0)) {
      start = IrOperand::c(0);
    } else if (c.init == IrOperand::c(1)) {
      start = c.factor;
    } else {
      start_v = ir::fresh_value(f, c.ty);
      start = IrOperand::v(*start_v);
    }
    if (c.step == 1) {
      inc = c.factor;
    } else {
      inc_v = ir::fresh_value(f, c.ty);
      inc = IrOperand::v(*inc_v);
    }
    const ValId p = ir::fresh_value(f, c.ty);
    const ValId u = ir::fresh_value(f, c.ty);
    IrBlock& entry = f.blocks[c.entry];
    // Appended at the end of the entry block, so the values are ready on the edge into the header
    // and computed once per entry to the loop.
    if (start_v) ir::block_push_inst(entry, inst::BinOp{*start_v, IrBinOp::Mul, c.ty, c.init, c.factor});
    if (inc_v)
      ir::block_push_inst(entry, inst::BinOp{*inc_v, IrBinOp::Mul, c.ty, IrOperand::c(c.step), c.factor});
    // Index 0 keeps the phi ahead of the header's ordinary instructions.
    ir::block_insert_inst(f.blocks[c.header], 0,
                          inst::Phi{p, c.ty,
                                    {PhiIncoming{start, f.blocks[c.entry].id},
                                     PhiIncoming{IrOperand::v(u), f.blocks[c.latch].id}}});
    // The sum sits at the end of the latch, so the phi advances once per trip round the loop,
    // together with the variable it follows.
    ir::block_push_inst(f.blocks[c.latch], inst::BinOp{u, IrBinOp::Add, c.ty, IrOperand::v(p), inc});
    repl[c.result] = IrOperand::v(p);
  }
  // Uses are renamed only after the last candidate is built. The factor or init of an inner loop's
  // product may itself be an outer loop's product that is being replaced, and the new instructions
  // name it by its old id.
  gvn::replace_uses(f, repl);
  return true;
}

// Scans the whole function for sums and products, plans the rewrites against that snapshot, and
// only then inserts. A rewrite adds one addition or subtraction and no multiplication.
bool strength_reduce_distributive_mul(IrFunction& f) {
  // Vector positions are handed to dominates_pos as they are, so block ids and positions have to
  // agree.
  if (f.blocks.empty() || !licm::ids_are_positions(f)) return false;
  const DomTree dom = dom::compute_dominators(f);
  HashMap<ValId, std::int64_t> ext;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) note_constant_extension(i, ext);
  HashMap<ValId, AddOffset> adds;
  std::vector<MulSite> muls;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const auto& insts = f.blocks[b].insts;
    for (std::size_t k = 0; k < insts.size(); ++k) {
      const auto* x = inst_as<inst::BinOp>(insts[k]);
      if (!x) continue;
      if (x->op == IrBinOp::Add) {
        // For an addition the constant may stand on either side; for the subtraction below only on
        // the right, as 3 - x is not x plus a constant.
        if (auto c = const_or_extension(x->rhs, ext))
          adds[x->dst] = AddOffset{x->lhs, *c, x->ty};
        else if (auto c2 = const_or_extension(x->lhs, ext))
          adds[x->dst] = AddOffset{x->rhs, *c2, x->ty};
      } else if (x->op == IrBinOp::Sub) {
        if (auto c = const_or_extension(x->rhs, ext); c && *c != INT64_MIN)
          adds[x->dst] = AddOffset{x->lhs, -*c, x->ty};
      } else if (x->op == IrBinOp::Mul && ir::is_integer_type(x->ty)) {
        // Products of other integer types are listed too, but find_product compares types and only
        // 64-bit products are rewritten.
        muls.push_back(MulSite{x->lhs, x->rhs, b, k, x->dst, x->ty});
      }
    }
  }
  // The products by their operands in either order, each list in site
  // order, so that the first match is the scan's.
  auto pair_key = [](const IrOperand& a, const IrOperand& b) {
    auto ka = std::make_pair(static_cast<int>(a.kind), a.constant());
    auto kb = std::make_pair(static_cast<int>(b.kind), b.constant());
    return ka < kb ? std::make_tuple(ka.first, ka.second, kb.first, kb.second)
                   : std::make_tuple(kb.first, kb.second, ka.first, ka.second);
  };
  std::map<std::tuple<int, std::int64_t, int, std::int64_t>, std::vector<std::size_t>> by_operands;
  for (std::size_t k = 0; k < muls.size(); ++k)
    by_operands[pair_key(muls[k].lhs, muls[k].rhs)].push_back(k);
  // Returns an earlier product of a and b with the same type as the site at, or nothing. The
  // result may be used at that site because it is defined earlier in the same block or in a
  // dominating block.
  auto find_product = [&](const IrOperand& a, const IrOperand& b,
                          const MulSite& at) -> std::optional<ValId> {
    auto found = by_operands.find(pair_key(a, b));
    if (found == by_operands.end()) return std::nullopt;
    for (std::size_t k : found->second) {
      const MulSite& s = muls[k];
      if (s.result == at.result || s.ty != at.ty) continue;
      if (!((s.lhs == a && s.rhs == b) || (s.lhs == b && s.rhs == a))) continue;
      if (s.block == at.block ? s.index < at.index : dom.dominates_pos(s.block, at.block))
        return s.result;
    }
    return std::nullopt;
  };
  std::vector<MulRewrite> rewrites;
  for (const MulSite& m : muls) {
    if (m.ty != IrType::I64 && m.ty != IrType::U64) continue;
    // For (x + 3) * y the sum gives base x and offset 3. p1 is an existing x * y, p2 an existing 3
    // * y, and the rewrite is p1 + p2. If either is not available, the product stays.
    auto distribute = [&](const IrOperand& sum, const IrOperand& other) -> std::optional<MulRewrite> {
      if (!sum.is_value()) return std::nullopt;
      auto it = adds.find(sum.id());
      if (it == adds.end() || it->second.offset == 0 || it->second.ty != m.ty) return std::nullopt;
      auto p1 = find_product(it->second.base, other, m);
      if (!p1) return std::nullopt;
      const std::int64_t c = it->second.offset;
      // As set up here the rewrite is right for offset 1: (x + 1) * y is x * y + y. Offset -1 only
      // changes the operation, giving x * y - y, and neither needs a second product.
      MulRewrite r{IrOperand::v(*p1), other, m.block, m.index, m.result, m.ty, IrBinOp::Add};
      if (c == -1) {
        r.op = IrBinOp::Sub;
      } else if (c != 1) {
        auto p2 = find_product(IrOperand::c(c), other, m);
        if (!p2) return std::nullopt;
        r.second = IrOperand::v(*p2);
      }
      return r;
    };
    auto r = distribute(m.lhs, m.rhs);
    if (!r) r = distribute(m.rhs, m.lhs);
    if (r) rewrites.push_back(*r);
  }
  if (rewrites.empty()) return false;
  // Within a block the highest index comes first, so an insertion does not shift a position still
  // to be used. With sites 4 and 9, inserting at 4 first would move the other to 10.
  std::stable_sort(rewrites.begin(), rewrites.end(), [](const MulRewrite& a, const MulRewrite& b) {
    if (a.block != b.block) return a.block < b.block;
    return a.index > b.index;
  });
  gvn::ReplacementMap repl;
  for (const MulRewrite& r : rewrites) {
    const ValId v = ir::fresh_value(f, r.ty);
    ir::block_insert_inst(f.blocks[r.block], r.index, inst::BinOp{v, r.op, r.ty, r.first, r.second});
    repl[r.result] = IrOperand::v(v);
  }
  // A rewrite may read a product that is itself rewritten, as in ((x + 1) + 2) * y built on (x +
  // 1) * y. Renaming at the end also catches those reads, and the replacement stands where the old
  // product stood, so it still dominates them.
  gvn::replace_uses(f, repl);
  return true;
}

}  // namespace cc_core::ivopts
