// Argument relations: candidates are tests of a parameter against a
// constant in blocks entered only where another parameter equals a
// constant; each is checked at every call site of its function by the known
// bits of the two arguments, the constant tables they are read from, the
// sum two counters of one loop keep, and through casts and phis.
#include "opt/argument_relations/argument_relations.hpp"

#include <algorithm>
#include <bit>

#include "cc-core/ir/query.hpp"
#include "opt/combine/bit_constraints.hpp"

namespace cc_core::argument_relations {
namespace {

using argument_exclusions::ConstTables;
using argument_exclusions::FunctionIndex;
using argument_exclusions::StepBudget;

// Finds parameter tests whose outcome is fixed because no call pairs the two constants involved,
// and returns them as facts without changing the module. compute_argument_relations gathers
// candidates, with entry_guard supplying the equality that dominates a test, then visits the calls
// of each candidate's function and hands both arguments to relate_values. That proof tries
// never_equals on one side alone, then linear_form and relate_phi_pair for two loop counters, then
// goes through casts and phis. One StepBudget is shared throughout, and running out discards the
// facts gathered so far.
bool integer_type(IrType t) { return ir::is_integer_type(t); }

bool same_size(IrType a, IrType b) { return ir::type_byte_size(a) == ir::type_byte_size(b); }

const IrInst* definition(const FunctionIndex& x, const IrOperand& op) {
  if (!op.is_value()) return nullptr;
  auto it = x.defs.find(op.id());
  return it == x.defs.end() ? nullptr : it->second;
}

// Whether the operand at its type can never equal the constant: 1, 0, or
// 2 when the budget ran out.
int never_equals(const FunctionIndex& x, const IrOperand& op, IrType ty, std::int64_t c,
                 const ConstTables& tables, StepBudget& budget) {
  if (!integer_type(ty)) return 0;
  // A known constant settles the question either way. Both sides are compared in normalised form,
  // so c may arrive with bits beyond the width of ty.
  if (auto k = argument_exclusions::operand_constant(x, op, ty, budget))
    return *k != ir::normalize_to_type(c, ty) ? 1 : 0;
  // operand_constant also returns nothing when the budget runs out, so that case has to be told
  // apart from an operand that is simply not constant.
  if (budget.exhausted) return 2;
  const auto mask = combine::bit_constraints::type_width_mask(ty);
  if (!mask) return 0;
  // The bit walk counts on its own meter, started with what is left here; writing the remainder
  // back below charges its visits to the shared budget.
  combine::bit_constraints::VisitMeter meter{budget.left, false};
  const auto v = combine::bit_constraints::known_bits(op, ty, static_cast<std::uint64_t>(c) & *mask,
                                                      x.defs, meter, 0);
  budget.left = meter.left;
  if (v == combine::bit_constraints::Verdict::Stopped) {
    budget.exhausted = true;
    return 2;
  }
  if (v == combine::bit_constraints::Verdict::Differs) return 1;
  // A table verdict of 0 is no final answer and falls through, while 1 and 2 go straight back to
  // the caller.
  if (auto t = argument_exclusions::table_excludes(x, op, ty, c, tables, budget)) {
    if (*t != 0) return *t;
  }
  return budget.exhausted ? 2 : 0;
}

// A test to be checked at the call sites: guard and tested are parameter positions, which also
// index the call's arguments, c is the constant the guard parameter equals, and k is the one the
// other is compared with. dst is the comparison's result and ne tells != from ==. The field order
// matters, as candidates are built by position.
struct Candidate {
  std::uint64_t guard = 0, tested = 0;
  std::int64_t c = 0, k = 0;
  std::size_t function = 0;
  bool ne = false;
  ValId dst = 0;
};

}  // namespace

ParamIndex index_parameters(const std::vector<IrParam>& params, std::uint64_t start) {
  ParamIndex out;
  // The position advances even for a repeated id, so the parameters after it still line up with
  // their arguments.
  for (const auto& p : params) out.insert_or_assign(p.id, std::make_pair(start++, p.ty));
  return out;
}

std::optional<std::pair<std::uint64_t, std::int64_t>> entry_guard(const FunctionIndex& x,
                                                                  BlockId block,
                                                                  const ParamIndex& params,
                                                                  IrType, StepBudget& budget) {
  BlockId below = block;
  // The cap bounds the climb, which could otherwise circle through empty blocks that jump to one
  // another.
  for (int steps = 0; steps < 32; ++steps) {
    auto preds = x.preds.find(below);
    // A second predecessor could enter the block without passing the test above, so the equality
    // would no longer be certain.
    if (preds == x.preds.end() || preds->second.size() != 1) return std::nullopt;
    const BlockId up = preds->second.front();
    auto it = x.blocks.find(up);
    if (it == x.blocks.end()) return std::nullopt;
    const IrBlock& b = *it->second;
    if (!budget.charge(1 + b.insts.size())) return std::nullopt;
    if (const auto* j = std::get_if<term::Jmp>(&b.term)) {
      if (j->target != below) return std::nullopt;
      for (const auto& i : b.insts)
        if (!inst_as<inst::Nop>(i)) return std::nullopt;
      below = up;
      continue;
    }
    const auto* br = std::get_if<term::Br>(&b.term);
    // When both branch targets are the same block, arriving there says nothing about the
    // condition.
    if (!br || !br->cond.is_value() || br->then_bb == br->else_bb) return std::nullopt;
    const IrInst* d = definition(x, br->cond);
    const auto* cmp = d ? inst_as<inst::BinOp>(*d) : nullptr;
    if (!cmp || !integer_type(cmp->ty)) return std::nullopt;
    // Equality holds on the then edge of == and on the else edge of !=. For a branch on p != 3,
    // only the else block knows that p is 3.
    const bool taken = (cmp->op == IrBinOp::CmpEq && br->then_bb == below) ||
                       (cmp->op == IrBinOp::CmpNe && br->else_bb == below);
    if (!taken) return std::nullopt;
    IrOperand side = cmp->lhs, other = cmp->rhs;
    // The parameter may stand on either side. is_const is asked first so that id() is not called
    // on a constant.
    if (cmp->lhs.is_const() || !params.contains(cmp->lhs.id())) std::swap(side, other);
    if (!side.is_value()) return std::nullopt;
    auto p = params.find(side.id());
    if (p == params.end() || p->second.second != cmp->ty) return std::nullopt;
    auto k = argument_exclusions::operand_constant(x, other, cmp->ty, budget);
    if (!k) return std::nullopt;
    return std::make_pair(p->second.first, *k);
  }
  return std::nullopt;
}

std::optional<LinearForm> linear_form(const FunctionIndex& x, const IrOperand& op, IrType ty,
                                      StepBudget& budget, unsigned depth) {
  const auto mask = combine::bit_constraints::type_width_mask(ty);
  // Depth and budget both bound the recursion, and a failure here looks the same as an operand of
  // the wrong shape; callers that care must look at budget.exhausted.
  if (!mask || !integer_type(ty) || depth >= 32 || !budget.charge(1)) return std::nullopt;
  const IrInst* d = definition(x, op);
  if (!d) return std::nullopt;
  auto masked = [&](LinearForm f) {
    f.scale &= *mask;
    f.offset &= *mask;
    f.ty = ty;
    return f;
  };
  auto fits = [&](IrType t) { return integer_type(t) && same_size(t, ty); };
  if (const auto* c = inst_as<inst::Cast>(*d)) {
    if ((c->kind != IrCastKind::Trunc && c->kind != IrCastKind::Bitcast) || c->to != ty || !fits(c->from))
      return std::nullopt;
    auto f = linear_form(x, c->src, c->from, budget, depth + 1);
    if (!f) return std::nullopt;
    return masked(*f);
  }
  // A phi ends the descent and becomes the base with scale 1 and offset 0. Its incoming values are
  // not followed, so a loop cannot make this recurse round itself.
  if (const auto* p = inst_as<inst::Phi>(*d)) {
    if (!fits(p->ty)) return std::nullopt;
    return masked(LinearForm{1, 0, p->dst, ty});
  }
  const auto* b = inst_as<inst::BinOp>(*d);
  if (!b || !fits(b->ty)) return std::nullopt;
  const unsigned width = ir::type_byte_size(ty) * 8;
  if (b->rhs.is_const() || b->lhs.is_const()) {
    const bool right = b->rhs.is_const();
    // Only Add and Mul may have the constant on the left, since swapping the sides of a
    // subtraction or shift changes its value.
    if (!right && b->op != IrBinOp::Add && b->op != IrBinOp::Mul) return std::nullopt;
    const auto k = static_cast<std::uint64_t>(right ? b->rhs.constant() : b->lhs.constant());
    auto f = linear_form(x, right ? b->lhs : b->rhs, ty, budget, depth + 1);
    if (!f) return std::nullopt;
    switch (b->op) {
      case IrBinOp::Add: f->offset += k; break;
      case IrBinOp::Sub: f->offset -= k; break;
      // Multiplication scales both parts: 4 * (2p + 3) becomes scale 8 and offset 12.
      case IrBinOp::Mul: f->scale *= k; f->offset *= k; break;
      case IrBinOp::Shl:
        // A negative count becomes a huge unsigned number and is refused here too, which also
        // keeps the two shifts below within 64 bits.
        if (k >= width) return std::nullopt;
        f->scale <<= k;
        f->offset <<= k;
        break;
      default: return std::nullopt;
    }
    return masked(*f);
  }
  if (b->op != IrBinOp::Add && b->op != IrBinOp::Sub) return std::nullopt;
  auto l = linear_form(x, b->lhs, ty, budget, depth + 1);
  if (!l) return std::nullopt;
  auto r = linear_form(x, b->rhs, ty, budget, depth + 1);
  // Terms of different phis cannot share one scale. With the same base they combine: (3p + 5) - (p
  // + 1) gives scale 2 and offset 4.
  if (!r || r->base != l->base) return std::nullopt;
  if (b->op == IrBinOp::Add) {
    l->scale += r->scale;
    l->offset += r->offset;
  } else {
    l->scale -= r->scale;
    l->offset -= r->offset;
  }
  return masked(*l);
}

namespace {

// The trailing zero bits of v within `width` bits: `width` for 0.
unsigned low_zeros(std::uint64_t v, unsigned width) {
  const unsigned n = v == 0 ? 64u : static_cast<unsigned>(std::countr_zero(v));
  return std::min(n, width);
}

// The bits below which x + y equals the phis' sum: both scales are 1 and
// the offsets cancel there.
unsigned kept_bits(const LinearForm& a, const LinearForm& b, std::uint64_t mask, unsigned width) {
  // Take 5p + 8 and q - 4 at 32 bits: the scales less 1 are 4 and 0, the offsets add to 4, so the
  // counts are 2, 32 and 2. The sum therefore agrees with p + q in its low 2 bits.
  return std::min({low_zeros((a.scale - 1) & mask, width), low_zeros((b.scale - 1) & mask, width),
                   low_zeros((a.offset + b.offset) & mask, width)});
}

}  // namespace

int relate_phi_pair(const FunctionIndex& x, const LinearForm& a, const LinearForm& b,
                    std::int64_t c, std::int64_t k, StepBudget& budget) {
  // A result of 2 lets relate_values try its other methods, whereas 0 makes it give up at once.
  if (a.base == b.base || !same_size(a.ty, b.ty)) return 2;
  const auto pa = x.phi_blocks.find(a.base), pb = x.phi_blocks.find(b.base);
  // Both phis must sit in one block so that they take their new values on the same edge, which is
  // what lets their sum be followed from one round to the next.
  if (pa == x.phi_blocks.end() || pb == x.phi_blocks.end() || pa->second != pb->second) return 2;
  const auto* first = inst_as<inst::Phi>(*x.defs.at(a.base));
  const auto* second = inst_as<inst::Phi>(*x.defs.at(b.base));
  if (!first || !second || first->args.empty() || first->args.size() != second->args.size())
    return 2;
  if (!budget.charge(first->args.size() + second->args.size() + 1)) return 2;
  const auto mask = *combine::bit_constraints::type_width_mask(a.ty);
  const unsigned width = ir::type_byte_size(a.ty) * 8;
  // t counts the low bits in which the sum is known to survive; it starts at the full width and
  // can only shrink.
  unsigned t = width;
  std::vector<std::uint64_t> sums;
  for (const auto& in : first->args) {
    const IrOperand* other = nullptr;
    for (const auto& o : second->args) {
      if (o.block != in.block) continue;
      // Two entries of the second phi for one predecessor leave the pairing ambiguous.
      if (other) return 0;
      other = &o.value;
    }
    if (!other) return 0;
    // An edge with two constants contributes a starting sum. Other edges must compute both values
    // from their own phis, and they narrow t to the bits that step preserves.
    if (in.value.is_const() && other->is_const()) {
      sums.push_back((static_cast<std::uint64_t>(in.value.constant()) +
                      static_cast<std::uint64_t>(other->constant())) & mask);
      continue;
    }
    auto fa = linear_form(x, in.value, a.ty, budget, 0);
    auto fb = linear_form(x, *other, b.ty, budget, 0);
    if (budget.exhausted || !fa || !fb) return 2;
    if (fa->base != a.base || fb->base != b.base) return 0;
    t = std::min(t, kept_bits(*fa, *fb, mask, width));
  }
  // The forms being asked about need not be the bare phis, so their own scales and offsets narrow
  // t as well.
  t = std::min(t, kept_bits(a, b, mask, width));
  if (t == 0 || sums.empty()) return 2;
  // Shifting a 64-bit value by 64 is undefined, so the full mask is spelled out.
  const std::uint64_t low = t >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << t) - 1;
  const std::uint64_t target = (static_cast<std::uint64_t>(c) + static_cast<std::uint64_t>(k)) & low;
  // Let i start at 0 and step by +1 while j starts at 10 and steps by -1: sums holds 10 and t
  // stays at 32. For c = 0 and k = 0 the target 0 differs, giving 1; for c = 4 and k = 6 it is 10,
  // giving 0.
  for (std::uint64_t s : sums)
    if ((s & low) == target) return 0;
  return 1;
}

int relate_values(const FunctionIndex& x, const IrOperand& a, IrType ta, const IrOperand& b,
                  IrType tb, std::int64_t c, std::int64_t k, const ConstTables& tables,
                  StepBudget& budget, unsigned depth) {
  if (budget.exhausted) return 2;
  if (!budget.charge(1)) return 2;
  if (depth >= 32) return 0;
  {
    // Ruling out one side is enough, because then the pair cannot occur whatever the other side
    // holds.
    const int r = never_equals(x, a, ta, c, tables, budget);
    if (r == 1 || r == 2) return r;
  }
  {
    const int r = never_equals(x, b, tb, k, tables, budget);
    if (r == 1 || r == 2) return r;
  }
  if (auto fa = linear_form(x, a, ta, budget, 0)) {
    if (auto fb = linear_form(x, b, tb, budget, 0)) {
      const int r = relate_phi_pair(x, *fa, *fb, c, k, budget);
      if (r != 2) return r;
    }
  }
  // The 2 from relate_phi_pair may mean undecided or exhausted; only the latter stops the proof.
  if (budget.exhausted) return 2;
  // A same-size cast keeps the bits, so the question moves to its source. c and k pass through
  // unchanged because never_equals normalises them to the type it is given.
  auto peel = [&](const IrOperand& op, IrType ty) -> std::optional<std::pair<IrOperand, IrType>> {
    const IrInst* d = definition(x, op);
    const auto* cast = d ? inst_as<inst::Cast>(*d) : nullptr;
    if (!cast || (cast->kind != IrCastKind::Trunc && cast->kind != IrCastKind::Bitcast) ||
        cast->to != ty || !integer_type(cast->from) || !integer_type(ty) || !same_size(cast->from, ty))
      return std::nullopt;
    return std::make_pair(cast->src, cast->from);
  };
  if (auto p = peel(a, ta)) return relate_values(x, p->first, p->second, b, tb, c, k, tables, budget, depth + 1);
  if (auto p = peel(b, tb)) return relate_values(x, a, ta, p->first, p->second, c, k, tables, budget, depth + 1);
  auto phi = [&](const IrOperand& op, IrType ty) -> const inst::Phi* {
    const IrInst* d = definition(x, op);
    const auto* p = d ? inst_as<inst::Phi>(*d) : nullptr;
    return p && p->ty == ty && !p->args.empty() ? p : nullptr;
  };
  // The proof is needed for all incoming values, each against the whole of the other operand, so
  // the first 0 or 2 ends the loop. The depth limit stops phis that feed one another.
  if (const auto* p = phi(a, ta)) {
    if (!budget.charge(p->args.size())) return 2;
    for (const auto& in : p->args) {
      const int r = relate_values(x, in.value, ta, b, tb, c, k, tables, budget, depth + 1);
      if (r != 1) return r;
    }
    return 1;
  }
  if (const auto* p = phi(b, tb)) {
    if (!budget.charge(p->args.size())) return 2;
    for (const auto& in : p->args) {
      const int r = relate_values(x, a, ta, in.value, tb, c, k, tables, budget, depth + 1);
      if (r != 1) return r;
    }
    return 1;
  }
  return 0;
}

std::optional<argument_exclusions::ArgumentFacts> compute_argument_relations(
    const IrModule& m, argument_exclusions::ModuleScan& scan, StepBudget& budget) {
  std::vector<Candidate> candidates;
  for (std::size_t fi = 0; fi < m.functions.size(); ++fi) {
    const IrFunction& f = m.functions[fi];
    if (!budget.charge(1)) return std::nullopt;
    // An unseen caller could pass the very pair being ruled out, so such functions yield no
    // candidates.
    if (!argument_exclusions::qualifies(f) || scan.excluded.contains(f.name)) continue;
    if (!budget.charge(f.params.size())) return std::nullopt;
    const ParamIndex params = index_parameters(f.params, 0);
    const FunctionIndex& x = scan.indexes[fi];
    for (const auto& b : f.blocks) {
      if (!budget.charge(b.insts.size() + 1)) return std::nullopt;
      for (const auto& i : b.insts) {
        const auto* bin = inst_as<inst::BinOp>(i);
        if (!bin || (bin->op != IrBinOp::CmpEq && bin->op != IrBinOp::CmpNe) || !integer_type(bin->ty))
          continue;
        IrOperand side = bin->lhs, other = bin->rhs;
        if (bin->lhs.is_const() || !params.contains(bin->lhs.id())) std::swap(side, other);
        if (!side.is_value()) continue;
        auto p = params.find(side.id());
        if (p == params.end() || p->second.second != bin->ty) continue;
        auto k = argument_exclusions::operand_constant(x, other, bin->ty, budget);
        if (budget.exhausted) return std::nullopt;
        if (!k) continue;
        auto guard = entry_guard(x, b.id, params, bin->ty, budget);
        if (budget.exhausted) return std::nullopt;
        // A guard on the tested parameter itself concerns one argument, not a pair.
        if (!guard || guard->first == p->second.first) continue;
        candidates.push_back(
            Candidate{guard->first, p->second.first, guard->second, *k, fi, bin->op == IrBinOp::CmpNe, bin->dst});
      }
    }
  }
  if (candidates.empty()) return std::nullopt;
  argument_exclusions::ArgumentFacts facts;
  for (const Candidate& cand : candidates) {
    const IrFunction& callee = m.functions[cand.function];
    bool holds = true;
    std::uint64_t sites = 0;
    for (std::size_t fi = 0; fi < m.functions.size(); ++fi) {
      for (const auto& b : m.functions[fi].blocks) {
        if (!budget.charge(b.insts.size() + 1)) return std::nullopt;
        for (const auto& i : b.insts) {
          const auto* call = inst_as<inst::Call>(i);
          if (!call || !call->data->fn_name || *call->data->fn_name != callee.name) continue;
          const CallData& c = *call->data;
          if (!budget.charge(c.args.size())) return std::nullopt;
          // The arguments are indexed by parameter position further down, so a call of another
          // shape must be turned away before that and defeats the candidate.
          if (!argument_exclusions::call_matches(c, callee)) {
            holds = false;
            continue;
          }
          ++sites;
          if (!holds) continue;
          // Arguments are values of the calling function, hence the index of fi, while their types
          // come from the callee's parameters.
          const int r = relate_values(scan.indexes[fi], c.args[cand.guard], callee.params[cand.guard].ty,
                                      c.args[cand.tested], callee.params[cand.tested].ty, cand.c, cand.k,
                                      scan.tables, budget, 0);
          if (r == 2) return std::nullopt;
          if (r == 0) holds = false;
        }
      }
    }
    // With no call seen, holds is still true without anything having been checked, so no fact is
    // recorded.
    if (!holds || sites == 0) continue;
    // insert reports true only the first time, so a function with several facts pays its walk cost
    // once.
    if (scan.charged.insert(cand.function).second && !budget.charge(scan.costs[cand.function]))
      return std::nullopt;
    if (!budget.charge(1)) return std::nullopt;
    // Where the guard parameter equals c, the tested one is never k, so == gives 0 and != gives 1.
    // With f(2, 5) and f(1, 0) as the only calls, n == 0 under mode == 2 is 0: the first call
    // fails on n, the second on mode.
    facts[callee.name].insert_or_assign(cand.dst, cand.ne ? 1 : 0);
  }
  if (facts.empty()) return std::nullopt;
  return facts;
}

}  // namespace cc_core::argument_relations
