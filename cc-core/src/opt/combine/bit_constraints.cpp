// Known one bits: constants, And as the intersection and Or as the union
// of their operands' bits, and extensions, truncations and same-size casts
// carrying their source's bits. A value whose known ones include a bit that
// is clear in a constant can never equal that constant; complements,
// negations and same-size casts are peeled off first by transforming the
// constant instead. Both walks stop at depth 32.
#include "opt/combine/bit_constraints.hpp"

#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::combine::bit_constraints {
namespace {

// Decides integer equality comparisons against constants by looking for a bit that must be one on
// one side and is zero on the other. `fold_bit_constraints` indexes all definitions, then asks
// `known_bits` about each comparison; that peels reversible operations and hands the rest to
// `known_ones`. One `VisitMeter` is shared by the whole call, and running out anywhere abandons
// it. Decisions are collected first and applied last, so an abandoned call has changed nothing.
constexpr unsigned kMaxDepth = 32;
// The depth limit alone would not bound the work: an And or Or reading the same value twice
// doubles the visits at each level.
constexpr std::uint64_t kBudget = 4096;

const IrInst* definition(const IrOperand& op, const DefTable& defs) {
  if (!op.is_value()) return nullptr;
  const auto it = defs.find(op.id());
  return it == defs.end() ? nullptr : it->second;
}

// Sign- or zero-extends the low bits of c from an integer type.
std::int64_t extend_from(std::int64_t c, IrType from, bool sign) {
  const unsigned w = ir::int_width(from);
  // A shift by 64 is undefined in C++, so the full width returns before the mask is built.
  if (w >= 64) return c;
  const std::uint64_t mask = (std::uint64_t{1} << w) - 1;
  const std::uint64_t low = static_cast<std::uint64_t>(c) & mask;
  // For I8 0xF0 the sign bit is set and the result is -16; with zero extension it is 240.
  if (sign && (low >> (w - 1)) != 0) return static_cast<std::int64_t>(low | ~mask);
  return static_cast<std::int64_t>(low);
}

}  // namespace

std::optional<std::uint64_t> type_width_mask(IrType ty) {
  if (!ir::is_integer_type(ty)) return std::nullopt;
  const unsigned w = ir::int_width(ty);
  return w >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << w) - 1;
}

// None means either that the operand is no known constant or that the meter ran out, so callers
// must test `meter.stopped` before treating it as the former.
std::optional<std::int64_t> operand_constant(const IrOperand& op, IrType ty, const DefTable& defs,
                                             VisitMeter& meter) {
  if (!meter.pay()) return std::nullopt;
  if (op.is_const()) return ir::normalize_to_type(op.constant(), ty);
  if (ty != IrType::I64 && ty != IrType::U64) return std::nullopt;
  const IrInst* d = definition(op, defs);
  const auto* c = d ? inst_as<inst::Cast>(*d) : nullptr;
  if (!c || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext) || c->to != ty ||
      !ir::is_integer_type(c->from) || !c->src.is_const())
    return std::nullopt;
  return extend_from(c->src.constant(), c->from, c->kind == IrCastKind::Sext);
}

// Zero means that no bit is known, while none means that the meter stopped; callers must keep the
// two apart. The result may miss ones but must not claim a bit that can be zero.
std::optional<std::uint64_t> known_ones(const IrOperand& op, IrType ty, const DefTable& defs,
                                        VisitMeter& meter, unsigned depth) {
  if (!meter.pay()) return std::nullopt;
  if (depth >= kMaxDepth) return 0;
  const auto mask = type_width_mask(ty);
  if (mask) {
    const auto k = operand_constant(op, ty, defs, meter);
    if (meter.stopped) return std::nullopt;
    if (k) return static_cast<std::uint64_t>(*k) & *mask;
  }
  const IrInst* d = definition(op, defs);
  if (!d || !mask) return 0;
  std::uint64_t bits = 0;
  if (const auto* b = inst_as<inst::BinOp>(*d);
      b && (b->op == IrBinOp::And || b->op == IrBinOp::Or) && b->ty == ty) {
    const auto l = known_ones(b->lhs, ty, defs, meter, depth + 1);
    if (!l) return std::nullopt;
    const auto r = known_ones(b->rhs, ty, defs, meter, depth + 1);
    if (!r) return std::nullopt;
    // For (x | 0x0C) & 0x06 the Or contributes 0x0C and the And leaves 0x04, whatever x is.
    bits = b->op == IrBinOp::Or ? (*l | *r) : (*l & *r);
  } else if (const auto* c = inst_as<inst::Cast>(*d);
             c && c->to == ty && ir::is_integer_type(c->from)) {
    const std::uint32_t s = ir::type_byte_size(c->from), t = ir::type_byte_size(ty);
    // A Sext reports only the source's bits, even when a known sign bit would make the upper ones
    // known too: I8 0x80 widened to I32 still gives 0x80.
    const bool carries = ((c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) && s <= t) ||
                         (c->kind == IrCastKind::Trunc && s >= t) ||
                         (c->kind == IrCastKind::Bitcast && s == t);
    if (carries) {
      const auto k = known_ones(c->src, c->from, defs, meter, depth + 1);
      if (!k) return std::nullopt;
      bits = *k;
    }
  }
  // Drops source bits that a truncation cuts off.
  return bits & *mask;
}

// `c` must already be masked to the type's width, since it is compared with masked values; each
// recursive call keeps that true.
Verdict known_bits(const IrOperand& op, IrType ty, std::uint64_t c, const DefTable& defs,
                   VisitMeter& meter, unsigned depth) {
  if (!meter.pay()) return Verdict::Stopped;
  if (depth >= kMaxDepth) return Verdict::Undecided;
  const auto mask = type_width_mask(ty);
  if (mask) {
    const auto k = operand_constant(op, ty, defs, meter);
    if (meter.stopped) return Verdict::Stopped;
    // Equal constants give Undecided, because the verdict can only express a proven difference.
    if (k) return (static_cast<std::uint64_t>(*k) & *mask) != c ? Verdict::Differs : Verdict::Undecided;
  }
  if (const IrInst* d = definition(op, defs); d && mask) {
    // ~x equals c exactly when x equals ~c: at I8, ~x == 0xF0 becomes x == 0x0F.
    if (const auto* n = inst_as<inst::Not>(*d); n && n->ty == ty)
      return known_bits(n->src, ty, ~c & *mask, defs, meter, depth + 1);
    // Negation modulo the width is its own inverse: at I8, -x == 1 becomes x == 0xFF.
    if (const auto* n = inst_as<inst::Neg>(*d); n && n->ty == ty)
      return known_bits(n->src, ty, (~c + 1) & *mask, defs, meter, depth + 1);
    // With equal sizes the bits are unchanged, so `c` stays and only the type switches to the
    // source's, which the next definition is matched against.
    if (const auto* k = inst_as<inst::Cast>(*d);
        k && (k->kind == IrCastKind::Trunc || k->kind == IrCastKind::Bitcast) && k->to == ty &&
        ir::is_integer_type(k->from) && ir::type_byte_size(k->from) == ir::type_byte_size(ty))
      return known_bits(k->src, k->from, c, defs, meter, depth + 1);
  }
  const auto ones = known_ones(op, ty, defs, meter, depth + 1);
  if (!ones) return Verdict::Stopped;
  // For x | 1 against 4, bit 0 is known to be one but is clear in 4, so the two differ.
  return (*ones & ~c) != 0 ? Verdict::Differs : Verdict::Undecided;
}

bool fold_bit_constraints(IrFunction& f, const OptFlags& flags) {
  if (!(flags.gvn == 1 || (flags.gvn == 2 && flags.level != 0)) || f.blocks.empty()) return false;
  // Both passes pay for each block and instruction, so size alone can exhaust the budget: one
  // block of 2048 instructions costs 2049 per pass, 4098 in total.
  VisitMeter meter{kBudget, false};
  DefTable defs;
  for (const auto& b : f.blocks) {
    if (!meter.pay()) return false;
    for (const auto& i : b.insts) {
      if (!meter.pay()) return false;
      std::optional<ValId> d;
      ir::for_each_def(i, [&](ValId v) {
        // Only an instruction's first defined value is entered in the table.
        if (!d) d = v;
      });
      // A value defined twice has no single definition to look through, so the whole call gives
      // up.
      if (d && !defs.emplace(*d, &i).second) return false;
    }
  }
  // The position of a decided comparison and whether it was CmpNe, which fixes the answer to
  // write.
  struct Decision {
    std::size_t block, inst;
    bool was_ne;
  };
  std::vector<Decision> decided;
  for (std::size_t bp = 0; bp < f.blocks.size(); ++bp) {
    if (!meter.pay()) return false;
    const auto& insts = f.blocks[bp].insts;
    for (std::size_t ip = 0; ip < insts.size(); ++ip) {
      if (!meter.pay()) return false;
      const auto* b = inst_as<inst::BinOp>(insts[ip]);
      if (!b || (b->op != IrBinOp::CmpEq && b->op != IrBinOp::CmpNe) || !ir::is_integer_type(b->ty))
        continue;
      const std::uint64_t mask = *type_width_mask(b->ty);
      Verdict v = Verdict::Undecided;
      // The constant may stand on either side; the second order is tried only if the first does
      // not prove a difference.
      for (const bool constant_right : {true, false}) {
        const IrOperand& k_side = constant_right ? b->rhs : b->lhs;
        const IrOperand& asked = constant_right ? b->lhs : b->rhs;
        const auto k = operand_constant(k_side, b->ty, defs, meter);
        if (meter.stopped) return false;
        if (!k) continue;
        // The mask turns a sign-extended constant into the form `known_bits` expects: -1 at I8
        // becomes 0xFF.
        v = known_bits(asked, b->ty, static_cast<std::uint64_t>(*k) & mask, defs, meter, 0);
        if (v == Verdict::Stopped || meter.stopped) return false;
        if (v == Verdict::Differs) break;
      }
      if (v == Verdict::Differs) decided.push_back({bp, ip, b->op == IrBinOp::CmpNe});
    }
  }
  // `defs` points at these instructions, so they are rewritten only after the last query has read
  // them.
  for (const Decision& d : decided) {
    IrInst& i = f.blocks[d.block].insts[d.inst];
    if (auto* b = inst_as<inst::BinOp>(i)) {
      // The operands are known to differ, so CmpNe becomes 0 == 0, which is true, and CmpEq
      // becomes 0 != 0, which is false.
      b->op = d.was_ne ? IrBinOp::CmpEq : IrBinOp::CmpNe;
      b->lhs = IrOperand::c(0);
      b->rhs = IrOperand::c(0);
    }
  }
  return !decided.empty();
}

}  // namespace cc_core::combine::bit_constraints
