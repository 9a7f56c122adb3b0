// Shift-mask folding: shift pairs that only clear bits become masks or sign
// extensions, and tests of masked, shifted or zero-extended values become
// compares of the plain value or one-bit tests.
//
// Three stages, each a scan that records replacements and then applies them
// in place, so positions stay valid; each sees what the one before left.
#include <bit>
#include <optional>
#include <vector>

#include "cc-core/const_arith.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "cc-core/options.hpp"

namespace cc_core::fold {
namespace {

// Rewrites shift pairs and compares by looking through the instruction that defines their operand.
// Each stage first maps result ids to the facts of their defining shift, mask or extension, then
// scans for users that match, and queues replacements instead of changing the code under the scan.
// A replacement keeps the result id and the slot of the instruction it replaces, so readers of
// that id need no update. Where a stage also changes the defining instruction, it first checks
// through the use counts that nobody else reads the old value. Masks left by the shift stages are
// matched again by the compare stage.
bool is_int(IrType t) { return ir::is_integer_type(t); }
bool shift_masks_is_word(IrType t) { return t == IrType::I32 || t == IrType::U32; }
std::uint32_t bits_of(IrType t) { return ir::type_byte_size(t) * 8; }

// k in the canonical form of an integer type.
std::int64_t canonical(IrType t, std::int64_t k) { return dce::eval_binop(IrBinOp::Or, t, k, 0).value_or(k); }

// A shift of the value `x` by a constant. The amount is stored as found in the code, so a user
// must check its range unless the collector did.
struct Shift {
  IrOperand x;
  IrType ty;
  std::int64_t amount;
  std::uint32_t uses_of_dst = 0;
};
// A bitwise and with a constant. `mask` holds only the bits within the type's width, and `block`
// and `index` locate the instruction so that it can be rewritten later.
struct Mask {
  IrOperand x;
  IrType ty;
  std::uint64_t mask;
  std::size_t block, index;
};

struct ShiftMaskRewrite {
  std::size_t block, index;
  IrInst inst;
};

// Moves the queued instructions into their slots and empties the queue. Nothing is inserted or
// erased, so the recorded positions hold for the whole batch.
void apply(IrFunction& f, std::vector<ShiftMaskRewrite>& out) {
  for (auto& r : out) f.blocks[r.block].insts[r.index] = std::move(r.inst);
  out.clear();
}

// Terminator reads count too; without them a value that a branch or return also needs could pass
// for one with a single reader.
HashMap<ValId, std::uint32_t> use_counts(const IrFunction& f) {
  HashMap<ValId, std::uint32_t> n;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts)
      ir::for_each_used_value(i, [&](ValId v) { ++n[v]; });
    for (ValId v : ir::terminator_used_values(b.term)) ++n[v];
  }
  return n;
}

// Maps the result of each integer shift `op` of a value by a constant to its operand, type and
// amount. Shifts of constants are left out.
HashMap<ValId, Shift> shifts(const IrFunction& f, IrBinOp op) {
  HashMap<ValId, Shift> out;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* s = std::get_if<inst::BinOp>(&i);
          s && s->op == op && is_int(s->ty) && s->rhs.is_const() && s->lhs.is_value())
        out.emplace(s->dst, Shift{s->lhs, s->ty, s->rhs.constant()});
  return out;
}

// A: (x >> c) << c is x with its low c bits cleared.
bool right_then_left(IrFunction& f) {
  const auto facts = shifts(f, IrBinOp::Shr);
  std::vector<ShiftMaskRewrite> out;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (std::size_t k = 0; k < f.blocks[p].insts.size(); ++k) {
      const auto* s = std::get_if<inst::BinOp>(&f.blocks[p].insts[k]);
      if (!s || s->op != IrBinOp::Shl || !is_int(s->ty) || !s->lhs.is_value() || !s->rhs.is_const()) continue;
      auto it = facts.find(s->lhs.id());
      if (it == facts.end()) continue;
      const Shift& r = it->second;
      const std::int64_t c = s->rhs.constant();
      // The pair must shift by the same amount within the width, and both types must be equally
      // wide. Signedness may differ: the bits an arithmetic right shift copies in at the top are
      // pushed out again by the left shift.
      if (c != r.amount || c < 1 || c >= bits_of(s->ty) || ir::type_byte_size(r.ty) != ir::type_byte_size(s->ty)) continue;
      // For c = 4 the mask is ...FFF0, which is -16, then put into the form the type uses for its
      // constants.
      const auto m = static_cast<std::int64_t>(~std::uint64_t{0} << c);
      out.push_back({p, k, inst::BinOp{s->dst, IrBinOp::And, s->ty, r.x, IrOperand::c(canonical(s->ty, m))}});
    }
  const bool changed = !out.empty();
  apply(f, out);
  return changed;
}

// B: (x << c) >> c keeps the low bits of x, zero- or sign-extended.
bool left_then_right(IrFunction& f) {
  const auto facts = shifts(f, IrBinOp::Shl);
  const auto uses = use_counts(f);
  // Positions of the left shifts, needed because the signed case rewrites the left shift as well
  // as the right one.
  HashMap<ValId, std::pair<std::size_t, std::size_t>> where;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (std::size_t k = 0; k < f.blocks[p].insts.size(); ++k)
      if (const auto* s = std::get_if<inst::BinOp>(&f.blocks[p].insts[k]); s && s->op == IrBinOp::Shl)
        where.emplace(s->dst, std::pair{p, k});
  std::vector<ShiftMaskRewrite> out;
  HashSet<ValId> narrowed;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (std::size_t k = 0; k < f.blocks[p].insts.size(); ++k) {
      const auto* s = std::get_if<inst::BinOp>(&f.blocks[p].insts[k]);
      if (!s || s->op != IrBinOp::Shr || !is_int(s->ty) || !s->lhs.is_value() || !s->rhs.is_const()) continue;
      auto it = facts.find(s->lhs.id());
      if (it == facts.end()) continue;
      const Shift& l = it->second;
      const std::int64_t c = s->rhs.constant();
      const std::uint32_t w = bits_of(s->ty);
      if (c != l.amount || c <= 0 || c >= w || ir::type_byte_size(l.ty) != ir::type_byte_size(s->ty)) continue;
      if (ir::is_unsigned_type(s->ty)) {
        // With a width of 32 and c = 24 this is (1 << 8) - 1 = 0xFF. As c is at least 1, the shift
        // count stays below 64 even for 64-bit types.
        const auto m = static_cast<std::int64_t>((std::uint64_t{1} << (w - c)) - 1);
        out.push_back({p, k, inst::BinOp{s->dst, IrBinOp::And, s->ty, l.x, IrOperand::c(canonical(s->ty, m))}});
        continue;
      }
      // Signed pairs are folded only where the kept part is exactly 8 or 16 bits of a 32-bit
      // value; other amounts stay as shifts.
      if (s->ty != IrType::I32 || (c != 24 && c != 16)) continue;
      // The extension reads a narrow value: the left shift, read only here,
      // becomes the truncation it extends.
      const ValId t = s->lhs.id();
      auto u = uses.find(t);
      // The left shift's result is about to change its meaning and type, so a second reader would
      // receive the wrong value.
      if (u == uses.end() || u->second != 1 || narrowed.contains(t)) continue;
      const IrType narrow = c == 24 ? IrType::I8 : IrType::I16;
      // The lookup cannot fail: `facts` holds only results of left shifts, and each of those was
      // entered in `where`.
      const auto [tp, tk] = where.at(t);
      narrowed.insert(t);
      out.push_back({tp, tk, inst::Cast{t, IrCastKind::Trunc, l.ty, narrow, l.x}});
      out.push_back({p, k, inst::Cast{s->dst, IrCastKind::Sext, narrow, IrType::I32, IrOperand::v(t)}});
    }
  const bool changed = !out.empty();
  // The truncated values keep their ids but become narrower, so the type table must follow. This
  // has to happen before `apply`, which moves the instructions out and clears the queue.
  for (const auto& r : out)
    if (const auto* c = std::get_if<inst::Cast>(&r.inst); c && c->kind == IrCastKind::Trunc)
      f.value_types[c->dst] = c->to;
  apply(f, out);
  return changed;
}

// C: compares of masked, shifted and zero-extended values.
bool compares(IrFunction& f) {
  const auto uses = use_counts(f);
  HashMap<ValId, Mask> masks;
  HashMap<ValId, Shift> right;
  HashMap<ValId, std::pair<IrOperand, IrType>> zexts;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (std::size_t k = 0; k < f.blocks[p].insts.size(); ++k) {
      const IrInst& i = f.blocks[p].insts[k];
      if (const auto* b = std::get_if<inst::BinOp>(&i)) {
        if (b->op == IrBinOp::And && is_int(b->ty) && b->rhs.is_const() && b->lhs.is_value()) {
          std::uint64_t m = static_cast<std::uint64_t>(b->rhs.constant());
          // A constant such as -16 is sign-extended in 64 bits; cutting it to a 32-bit type gives
          // 0xFFFFFFF0. The width test avoids a shift by 64, which is undefined.
          if (bits_of(b->ty) < 64) m &= (std::uint64_t{1} << bits_of(b->ty)) - 1;
          masks.emplace(b->dst, Mask{b->lhs, b->ty, m, p, k});
        } else if (b->op == IrBinOp::Shr && is_int(b->ty) && b->rhs.is_const() && b->lhs.is_value() &&
                   b->rhs.constant() > 0 && b->rhs.constant() < bits_of(b->ty)) {
          right.emplace(b->dst, Shift{b->lhs, b->ty, b->rhs.constant()});
        }
      } else if (const auto* c = std::get_if<inst::Cast>(&i); c && c->kind == IrCastKind::Zext && is_int(c->to)) {
        zexts.emplace(c->dst, std::pair{c->src, c->from});
      }
    }
  std::vector<ShiftMaskRewrite> out;
  HashSet<ValId> masks_taken;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    for (std::size_t k = 0; k < f.blocks[p].insts.size(); ++k) {
      const auto* b = std::get_if<inst::BinOp>(&f.blocks[p].insts[k]);
      if (!b) continue;
      if (b->op == IrBinOp::CmpEq || b->op == IrBinOp::CmpNe) {
        // Equality is symmetric, so the zero may stand on either side without changing the
        // operator.
        const bool zero_right = b->rhs.is_const() && b->rhs.constant() == 0 && b->lhs.is_value();
        const bool zero_left = b->lhs.is_const() && b->lhs.constant() == 0 && b->rhs.is_value();
        if (!zero_right && !zero_left) continue;
        const ValId v = (zero_right ? b->lhs : b->rhs).id();
        // The tested value is zero exactly when the source lies at or below a bound, so equality
        // becomes "at most" and inequality becomes "above".
        const IrBinOp to_range = b->op == IrBinOp::CmpEq ? IrBinOp::CmpLe : IrBinOp::CmpGt;
        if (auto m = masks.find(v); m != masks.end() && shift_masks_is_word(m->second.ty)) {
          const auto low = static_cast<std::uint32_t>(m->second.mask);
          // Zero must be excluded because it has 32 trailing zeros, and shifting a 32-bit value by
          // 32 is undefined. An all-ones mask clears nothing and gives no bound to test.
          if (low != 0 && low != 0xFFFFFFFFu) {
            const int s = std::countr_zero(low);
            // Only a mask of the form "all bits from s upward" describes a range. With 0xFFFFFFF0,
            // s is 4 and (x & mask) == 0 becomes x <= 15. The compare is unsigned, so a signed x
            // with its top bit set correctly counts as large.
            if ((~std::uint32_t{0} << s) == low) {
              out.push_back({p, k, inst::BinOp{b->dst, to_range, IrType::U32, m->second.x,
                                               IrOperand::c((std::int64_t{1} << s) - 1)}});
              continue;
            }
          }
        }
        // An unsigned x >> 4 is zero exactly when x <= 15, so the bound is (1 << amount) - 1 here
        // too.
        if (auto r = right.find(v); r != right.end() && r->second.ty == IrType::U32 && r->second.amount <= 31) {
          out.push_back({p, k, inst::BinOp{b->dst, to_range, IrType::U32, r->second.x,
                                           IrOperand::c((std::int64_t{1} << r->second.amount) - 1)}});
          continue;
        }
        // Zero extension adds only zero bits, so the narrow source can be tested for zero in its
        // own type.
        if (auto z = zexts.find(v); z != zexts.end()) {
          out.push_back({p, k, inst::BinOp{b->dst, b->op, z->second.second, z->second.first, IrOperand::c(0)}});
          continue;
        }
        continue;
      }
      if (b->op != IrBinOp::CmpLt && b->op != IrBinOp::CmpLe && b->op != IrBinOp::CmpGt && b->op != IrBinOp::CmpGe)
        continue;
      // Exactly one side must be constant; the masked value is expected on the other.
      if (b->lhs.is_const() == b->rhs.is_const()) continue;
      IrBinOp op = b->op;
      IrOperand e = b->lhs, k_op = b->rhs;
      if (b->lhs.is_const()) {
        // Moving the constant to the right reverses the direction: 5 < x becomes x > 5.
        op = ir::mirrored_compare(op);
        std::swap(e, k_op);
      }
      auto m = masks.find(e.id());
      if (m == masks.end() || !shift_masks_is_word(m->second.ty) || m->second.ty != b->ty || m->second.mask == 0) continue;
      // The mask itself is reduced to one bit below, so this compare must be its only reader, and
      // it may be rewritten only once.
      if (auto u = uses.find(e.id()); u == uses.end() || u->second != 1 || masks_taken.contains(e.id())) continue;
      // The highest bit h of the mask decides the result, as the mask's lower bits together add up
      // to less than h. With mask 0xC0, h is 0x80.
      const std::uint64_t h = std::bit_floor(m->second.mask);
      // With the sign bit in the mask the result could be negative, and the order would no longer
      // follow the highest bit.
      if (b->ty == IrType::I32 && m->second.mask > 0x7FFFFFFFu) continue;
      // Below h and at most h - 1 both mean the bit is clear; at least h and above h - 1 both mean
      // it is set. Thus (x & 0xC0) < 0x80 and (x & 0xC0) <= 0x7F both become (x & 0x80) == 0.
      const std::uint64_t expected = op == IrBinOp::CmpLt || op == IrBinOp::CmpGe ? h : h - 1;
      // Only the low 32 bits are compared, so the sign-extended and the zero-extended form of a
      // constant match alike.
      if ((static_cast<std::uint64_t>(k_op.constant()) & 0xFFFFFFFFu) != expected) continue;
      masks_taken.insert(e.id());
      out.push_back({m->second.block, m->second.index,
                     inst::BinOp{e.id(), IrBinOp::And, m->second.ty, m->second.x,
                                 IrOperand::c(canonical(m->second.ty, static_cast<std::int64_t>(h)))}});
      const IrBinOp test = op == IrBinOp::CmpLt || op == IrBinOp::CmpLe ? IrBinOp::CmpEq : IrBinOp::CmpNe;
      out.push_back({p, k, inst::BinOp{b->dst, test, b->ty, e, IrOperand::c(0)}});
    }
  const bool changed = !out.empty();
  apply(f, out);
  return changed;
}

}  // namespace

// Returns whether anything was rewritten. The order lets folds build on each other: ((x >> 4) <<
// 4) == 0 on a 32-bit value first becomes (x & ~15) == 0 and then x <= 15 unsigned.
bool fold_shift_masks(IrFunction& f, const OptFlags& o) {
  // A strength_reduce of 1 turns the shift stages on regardless of the other options; 2 does so
  // only with a nonzero level and an opt_size of 0.
  const bool shifts_on = o.strength_reduce == 1 || (o.strength_reduce == 2 && o.level != 0 && o.opt_size == 0);
  bool changed = false;
  if (shifts_on) {
    // The compound assignment runs each stage even after an earlier one changed something, where a
    // short-circuiting "or" would skip it.
    changed |= right_then_left(f);
    changed |= left_then_right(f);
  }
  if (o.const_fold != 0 || shifts_on) changed |= compares(f);
  return changed;
}

}  // namespace cc_core::fold
