// Count-down counters: an up-counting counter that serves only its loop's
// `<` test becomes one that starts at the trip count and steps down by one
// to zero; a count-down counter with a constant step k of two or more that
// starts at a multiple of k is divided by k; and (behind its own flag) a
// pointer loop bounded by an end pointer base + n elements gets a new
// counter from n down to zero that replaces the pointer test.
//
// Each pass analyses the unchanged function first, collects plans sorted by
// header, and only then rewrites in place, so the stored positions hold.
#include <algorithm>
#include <tuple>

#include "cc-core/ir/query.hpp"
#include "opt/ivopts/ivopts.hpp"
#include "opt/range/range_facts.hpp"

namespace cc_core::ivopts {

namespace {

using UseCounts = HashMap<ValId, std::uint32_t>;

// The first instruction of the block whose result is v.
std::optional<std::size_t> countdown_def_index(const IrBlock& b, ValId v) {
  // A value defined in another block, or by no instruction, gives nothing. The passes rely on this
  // to insist that the compare, the cast and the phi all sit in the header.
  for (std::size_t k = 0; k < b.insts.size(); ++k)
    if (inst_result(b.insts[k]) == std::optional<ValId>(v)) return k;
  return std::nullopt;
}

bool countdown_unsigned(IrType t) {
  return t == IrType::U8 || t == IrType::U16 || t == IrType::U32 || t == IrType::U64;
}

// These are the blocks from which the loop is entered. A header beyond the predecessor table gives
// an empty list, and no counter qualifies then.
std::vector<std::size_t> outside_preds(const DomTree& dom, std::size_t header,
                                       const LoopBlockSet& loop) {
  std::vector<std::size_t> out;
  if (header >= dom.preds.size()) return out;
  for (std::size_t p : dom.preds[header])
    if (!loop.contains(p)) out.push_back(p);
  return out;
}

bool contains_pos(const std::vector<std::size_t>& v, std::size_t p) {
  return std::find(v.begin(), v.end(), p) != v.end();
}

// The index of a two-entry phi's first incoming from an entry block, when
// it carries a constant and the other carries a value from a latch.
std::optional<std::size_t> constant_entry_incoming(const inst::Phi& phi, const std::vector<std::size_t>& entries,
                                                   const std::vector<std::size_t>& latches) {
  // The phi must have exactly two entries, which callers check first; the other entry is therefore
  // at 1 - index.
  std::optional<std::size_t> ei;
  for (std::size_t k = 0; k < 2 && !ei; ++k)
    if (contains_pos(entries, phi.args[k].block)) ei = k;
  if (!ei) return std::nullopt;
  const PhiIncoming& ein = phi.args[*ei];
  const PhiIncoming& lin = phi.args[1 - *ei];
  if (!ein.value.is_const() || !lin.value.is_value() || !contains_pos(latches, lin.block)) return std::nullopt;
  return ei;
}

// Holds positions in the unchanged function. The rewrite overwrites instructions or appends at a
// block's end, so these stay valid while several plans are applied. `last_step` is the add that
// feeds the phi, and `other_steps` are the adds before it in the chain.
struct TripCounterPlan {
  bool has_cast = false;
  std::size_t cast_index = 0;
  std::vector<DefSite> other_steps;
  IrOperand entry_operand;
  std::size_t header = 0, phi_index = 0, entry_incoming = 0;
  BlockId entry_block = 0;
  std::size_t compare_index = 0;
  DefSite last_step;
  ValId counter = 0;
  IrType counter_ty = IrType::I32, compare_ty = IrType::I32;
};

// `start` is the divided start value. `sign` is the new step operand: 1 for a subtraction, -1 for
// an addition of a negative constant.
struct CountdownStepPlan {
  std::size_t header = 0, phi_index = 0, entry_incoming = 0;
  std::int64_t start = 0;
  DefSite step;
  std::int64_t sign = 1;
};

// The compare and the pointer are kept as value ids, because this rewrite inserts phis into
// headers and would shift stored indices.
struct PointerCountdownPlan {
  IrOperand count;
  std::size_t header = 0, latch = 0;
  ValId compare = 0, pointer = 0;
  BlockId entry_block = 0;
};

// The loop map of a function these passes look at: nothing when it has
// fewer than two blocks, ids that are not positions, or no back edge.
std::optional<std::pair<DomTree, LoopMap>> countdown_loops(const IrFunction& f) {
  if (f.blocks.size() < 2 || !licm::ids_are_positions(f)) return std::nullopt;
  DomTree dom = dom::compute_dominators(f);
  LoopMap loops = build_loop_map(f, dom);
  if (loops.empty()) return std::nullopt;
  return std::pair{std::move(dom), std::move(loops)};
}

}  // namespace

TypeLimits int_type_limits(IrType t) {
  switch (t) {
    case IrType::I8: return {-128, 127};
    case IrType::I16: return {-32768, 32767};
    case IrType::I32: return {INT32_MIN, INT32_MAX};
    case IrType::I64: return {INT64_MIN, INT64_MAX};
    case IrType::U8: return {0, 255};
    case IrType::U16: return {0, 65535};
    case IrType::U32: return {0, 4294967295LL};
    // U64 falls here too: its real maximum does not fit the signed field, so the trip-count
    // arithmetic refuses that type separately.
    default: return {0, INT64_MAX};
  }
}

std::optional<std::pair<ValId, std::size_t>> counter_widening_cast(const IrBlock& header,
                                                                   std::size_t index, IrType compare_ty,
                                                                   const HashMap<ValId, std::uint32_t>& uses,
                                                                   ValId x) {
  if (index >= header.insts.size()) return std::nullopt;
  const auto* c = inst_as<inst::Cast>(header.insts[index]);
  if (!c || c->dst != x || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext)) return std::nullopt;
  if (!c->src.is_value() || c->to != compare_ty) return std::nullopt;
  if (c->from != IrType::I8 && c->from != IrType::I16 && c->from != IrType::U8 && c->from != IrType::U16)
    return std::nullopt;
  // The compare must be the cast's one use, because the rewrite removes the cast and lets the
  // compare read the narrow counter.
  if (value_use_count(uses, x) != 1) return std::nullopt;
  return std::pair{c->src.id(), index};
}

// Shows from the type alone that a bound fits a narrow counter. A bound zero-extended from U8 is
// at most 255 and fits an I16 counter with maximum 32767; one from U16 may reach 65535 and does
// not.
bool bound_fits_counter(const LoopBlockSet& loop, const std::vector<IrBlock>& blocks, std::int64_t max,
                        bool signed_compare, const DefSite& def) {
  if (loop.contains(def.block) || def.block >= blocks.size()) return false;
  const auto& insts = blocks[def.block].insts;
  if (def.index >= insts.size()) return false;
  const auto* c = inst_as<inst::Cast>(insts[def.index]);
  if (!c) return false;
  // Sign extension is accepted for a signed compare only: an unsigned compare would read a
  // negative bound as a huge one.
  if (c->kind != IrCastKind::Zext && !(c->kind == IrCastKind::Sext && signed_compare)) return false;
  const std::int64_t src_max = ir::is_integer_type(c->from) ? int_type_limits(c->from).max : INT64_MAX;
  return src_max <= max;
}

// Turns `i = 0; i < 10; i += 3` into a counter that starts at 4 and runs to 0, which gives the
// same four passes. This is possible because the loop reads the counter nowhere but in its test
// and its step, so the values it takes do not matter, just their number.
void reverse_constant_trip_counters(IrFunction& f) {
  auto fl = countdown_loops(f);
  if (!fl) return;
  const auto& [dom, loops] = *fl;
  const UseCounts uses = count_value_uses(f);
  const DefBlockMap defs = build_def_blocks(f);
  std::optional<range::RangeFacts> ranges;  // computed when a value bound first asks
  std::vector<TripCounterPlan> plans;
  for (std::size_t h : loops.headers) {
    const LoopBlockSet& loop = loops.blocks.at(h);
    const IrBlock& hb = f.blocks[h];
    const auto* br = std::get_if<term::Br>(&hb.term);
    // The true side must stay in the loop and the false side leave it, since the new test `counter
    // != 0` keeps that sense.
    if (!br || !br->cond.is_value() || !loop.contains(br->then_bb) || loop.contains(br->else_bb)) continue;
    const ValId c = br->cond.id();
    const std::vector<std::size_t> entries = outside_preds(dom, h, loop);
    const auto lit = loops.latches.find(h);
    const std::vector<std::size_t> latches = lit == loops.latches.end() ? std::vector<std::size_t>{} : lit->second;
    auto ci = countdown_def_index(hb, c);
    if (!ci) continue;
    const auto* cmp = inst_as<inst::BinOp>(hb.insts[*ci]);
    if (!cmp || cmp->op != IrBinOp::CmpLt || !cmp->lhs.is_value()) continue;
    const IrType T = cmp->ty;
    const bool is_unsigned = countdown_unsigned(T);
    // The compare gets a new operator, type and operands, so nothing but the branch may read it.
    if (value_use_count(uses, c) != 1) continue;
    const ValId x = cmp->lhs.id();
    TripCounterPlan plan;
    ValId counter = x;
    std::optional<IrCastKind> cast_kind;
    IrType cast_from = IrType::I32;
    if (auto xi = countdown_def_index(hb, x)) {
      if (auto w = counter_widening_cast(hb, *xi, T, uses, x)) {
        counter = w->first;
        plan.has_cast = true;
        plan.cast_index = w->second;
        const auto* cast = inst_as<inst::Cast>(hb.insts[*xi]);
        cast_kind = cast->kind;
        cast_from = cast->from;
      }
    }
    // The two uses are the test, or the cast in front of it, and the first add of the step chain.
    // A further use would see the changed values.
    if (value_use_count(uses, counter) != 2) continue;
    auto pi = countdown_def_index(hb, counter);
    if (!pi) continue;
    const auto* phi = inst_as<inst::Phi>(hb.insts[*pi]);
    if (!phi || !ir::is_integer_type(phi->ty) || phi->args.size() != 2) continue;
    const IrType P = phi->ty;
    if (!plan.has_cast && P != T) continue;
    if (plan.has_cast) {
      // The cast must start from the phi's own type, and its kind must match the signedness of
      // that type: Sext for I8 and I16, Zext for U8 and U16.
      if (cast_from != P) continue;
      if (*cast_kind == IrCastKind::Sext && P != IrType::I8 && P != IrType::I16) continue;
      if (*cast_kind == IrCastKind::Zext && P != IrType::U8 && P != IrType::U16) continue;
    }
    auto ei = constant_entry_incoming(*phi, entries, latches);
    if (!ei) continue;
    const PhiIncoming& ein = phi->args[*ei];
    const PhiIncoming& lin = phi->args[1 - *ei];
    const std::int64_t init = ein.value.constant();
    // Step chain from the carried value back to the counter.
    ValId v = lin.value.id();
    std::int64_t step = 0;
    std::vector<DefSite> chain;
    bool chain_ok = true;
    // Walks backwards through adds of positive constants and sums them, so `+1` followed by `+2`
    // gives a step of 3. Each intermediate value must have a single use, as all but one of the
    // adds are removed. The length limit stops a ring of adds that does not pass through the
    // counter.
    while (v != counter) {
      auto d = defs.find(v);
      if (d == defs.end() || !loop.contains(d->second.block) || value_use_count(uses, v) != 1 ||
          chain.size() >= defs.size()) {
        chain_ok = false;
        break;
      }
      const auto* add = inst_as<inst::BinOp>(f.blocks[d->second.block].insts[d->second.index]);
      if (!add || add->op != IrBinOp::Add || add->ty != P || !add->lhs.is_value() || !add->rhs.is_const() ||
          add->rhs.constant() < 1 || __builtin_add_overflow(step, add->rhs.constant(), &step)) {
        chain_ok = false;
        break;
      }
      chain.push_back(d->second);
      v = add->lhs.id();
    }
    if (!chain_ok || chain.empty()) continue;
    const TypeLimits pl = int_type_limits(P);
    if (cmp->rhs.is_const()) {
      const std::int64_t C = cmp->rhs.constant();
      std::int64_t d = 0;
      // A distance below 1 means the loop does not run. The trip count would be zero or negative,
      // and such loops are left as they are.
      if (__builtin_sub_overflow(C, init, &d) || d < 1) continue;
      // Rounds up: from 0 to 10 by 3 gives 10 / 3 = 3 with remainder 1, so 4 passes.
      std::int64_t n = d / step + (d % step != 0 ? 1 : 0);
      std::int64_t span = 0, end = 0;
      if (__builtin_mul_overflow(n, step, &span) || __builtin_add_overflow(init, span, &end)) continue;
      // Both the count and the old counter's final value must fit the counter type. A U8 counter
      // from 0 by 100 to 250 gives n = 3 and end = 300: it would wrap from 200 to 44 instead of
      // leaving the loop, so three passes would be wrong.
      if (P == IrType::U64 || init < pl.min || n > pl.max || C > pl.max || end > pl.max) continue;
      // Under an unsigned compare a negative start reads as a huge number:
      // the loop would not run at all.
      if (is_unsigned && init < 0) continue;
      plan.entry_operand = IrOperand::c(n);
    } else {
      const ValId b = cmp->rhs.id();
      // With start 0 and step 1 the bound is itself the trip count, so no instructions are needed
      // to compute it.
      if (init != 0 || step != 1) continue;
      auto bd = defs.find(b);
      // The count is read once on entry, so a bound recomputed inside the loop cannot be used. A
      // bound without a defining instruction passes.
      if (bd != defs.end() && loop.contains(bd->second.block)) continue;
      if (!ranges) ranges = range::analyze_ranges(f, {});
      const ValueRange r = range::operand_bounds(*ranges, cmp->rhs);
      // A signed bound must be known to be non-negative. With a bound of -1 the old loop does not
      // run, whereas a counter starting at -1 is not zero and would start running.
      if (!is_unsigned && !(0 <= r.lo && r.lo <= r.hi)) continue;
      // The counter is narrower than the bound, so the bound must also fit it. A usable range can
      // prove that, or the type of the widening cast that defines the bound; when the range is
      // empty or may be negative, the cast has to prove it alone. One entry block is required
      // because a truncation may have to be placed there.
      if (plan.has_cast) {
        if (entries.size() != 1) continue;
        const std::int64_t M = pl.max;
        if (bd != defs.end()) {
          const bool fits = bound_fits_counter(loop, f.blocks, M, !is_unsigned, bd->second);
          if (r.lo > r.hi || r.lo < 0) {
            if (!fits) continue;
          } else if (!fits && r.hi > M) {
            continue;
          }
        } else if (!(r.lo <= r.hi && r.lo >= 0 && r.hi <= M)) {
          continue;
        }
      }
      plan.entry_operand = cmp->rhs;
    }
    // The chain was collected backwards, so its front is the add whose result the phi reads. That
    // add becomes the decrement and the rest are dropped.
    plan.other_steps.assign(chain.begin() + 1, chain.end());
    plan.header = h;
    plan.phi_index = *pi;
    plan.entry_incoming = *ei;
    plan.entry_block = ein.block;
    plan.compare_index = *ci;
    plan.last_step = chain.front();
    plan.counter = counter;
    plan.counter_ty = P;
    plan.compare_ty = T;
    plans.push_back(std::move(plan));
  }
  // The fixed order makes the numbering of new values independent of the order in which the
  // headers were visited.
  std::sort(plans.begin(), plans.end(), [](const TripCounterPlan& a, const TripCounterPlan& b) {
    return std::tuple(a.header, a.phi_index, a.compare_index, a.last_step.block) <
           std::tuple(b.header, b.phi_index, b.compare_index, b.last_step.block);
  });
  for (const TripCounterPlan& p : plans) {
    IrOperand entry = p.entry_operand;
    // The count must have the counter's type. If the bound is a widening cast from that same type,
    // its source is used directly; otherwise the value is truncated at the end of the entry block.
    // A U8 counter bounded by a U8 value widened to I32 takes the U8 value, while an I16 counter
    // bounded by a plain I32 value gets a truncation.
    if (entry.is_value() && p.counter_ty != p.compare_ty) {
      ValId cand = entry.id();
      IrType cand_ty = p.compare_ty;
      if (auto d = defs.find(cand); d != defs.end()) {
        const auto* cast = inst_as<inst::Cast>(f.blocks[d->second.block].insts[d->second.index]);
        if (cast && (cast->kind == IrCastKind::Sext || cast->kind == IrCastKind::Zext) && cast->src.is_value() &&
            ir::type_byte_size(cast->from) >= ir::type_byte_size(p.counter_ty)) {
          cand = cast->src.id();
          cand_ty = cast->from;
        }
      }
      if (cand_ty == p.counter_ty) {
        entry = IrOperand::v(cand);
      } else {
        const ValId t = ir::fresh_value(f, p.counter_ty);
        ir::block_push_inst(f.blocks[p.entry_block],
                            inst::Cast{t, IrCastKind::Trunc, cand_ty, p.counter_ty, IrOperand::v(cand)});
        entry = IrOperand::v(t);
      }
    }
    IrBlock& hb = f.blocks[p.header];
    if (auto* phi = inst_as<inst::Phi>(hb.insts[p.phi_index])) phi->args[p.entry_incoming].value = entry;
    // Overwritten with a Nop instead of erased, so that the indices held by this plan and later
    // ones still point at the right instructions.
    if (p.has_cast) hb.insts[p.cast_index] = inst::Nop{};
    if (auto* cmp = inst_as<inst::BinOp>(hb.insts[p.compare_index])) {
      cmp->op = IrBinOp::CmpNe;
      cmp->ty = p.counter_ty;
      cmp->lhs = IrOperand::v(p.counter);
      cmp->rhs = IrOperand::c(0);
    }
    if (auto* last = inst_as<inst::BinOp>(f.blocks[p.last_step.block].insts[p.last_step.index])) {
      last->op = IrBinOp::Sub;
      // The decrement reads the phi directly, because the intermediate adds it might have read are
      // removed below.
      last->lhs = IrOperand::v(p.counter);
      last->rhs = IrOperand::c(1);
    }
    for (const DefSite& s : p.other_steps) f.blocks[s.block].insts[s.index] = inst::Nop{};
  }
}

// Divides start and step by the same factor: a counter from 12 down by 4 becomes one from 3 down
// by 1, with three passes either way. The test against zero needs no change.
void reduce_constant_step_countdowns(IrFunction& f) {
  auto fl = countdown_loops(f);
  if (!fl) return;
  const auto& [dom, loops] = *fl;
  const UseCounts uses = count_value_uses(f);
  const DefBlockMap defs = build_def_blocks(f);
  std::vector<CountdownStepPlan> plans;
  for (std::size_t h : loops.headers) {
    const LoopBlockSet& loop = loops.blocks.at(h);
    const IrBlock& hb = f.blocks[h];
    const auto* br = std::get_if<term::Br>(&hb.term);
    if (!br || !br->cond.is_value() || !loop.contains(br->then_bb) || loop.contains(br->else_bb)) continue;
    const ValId c = br->cond.id();
    auto ci = countdown_def_index(hb, c);
    if (!ci) continue;
    const auto* cmp = inst_as<inst::BinOp>(hb.insts[*ci]);
    if (!cmp || cmp->op != IrBinOp::CmpNe || !cmp->lhs.is_value() || !(cmp->rhs == IrOperand::c(0))) continue;
    const ValId x = cmp->lhs.id();
    // The counter may be read by the test and the step alone, since its values shrink by the
    // factor k.
    if (value_use_count(uses, c) != 1 || value_use_count(uses, x) != 2) continue;
    auto pi = countdown_def_index(hb, x);
    if (!pi) continue;
    const auto* phi = inst_as<inst::Phi>(hb.insts[*pi]);
    if (!phi || !ir::is_integer_type(phi->ty) || phi->args.size() != 2) continue;
    const std::vector<std::size_t> entries = outside_preds(dom, h, loop);
    const auto lit = loops.latches.find(h);
    const std::vector<std::size_t> latches = lit == loops.latches.end() ? std::vector<std::size_t>{} : lit->second;
    auto ei = constant_entry_incoming(*phi, entries, latches);
    if (!ei) continue;
    const PhiIncoming& ein = phi->args[*ei];
    const PhiIncoming& lin = phi->args[1 - *ei];
    const std::int64_t init = ein.value.constant();
    if (init < 1) continue;
    const ValId y = lin.value.id();
    auto d = defs.find(y);
    if (d == defs.end() || !loop.contains(d->second.block) || value_use_count(uses, y) != 1) continue;
    auto si = countdown_def_index(f.blocks[d->second.block], y);
    if (!si) continue;
    const auto* st = inst_as<inst::BinOp>(f.blocks[d->second.block].insts[*si]);
    // The step must work on the phi itself; unlike the up-counting pass, no chain of steps is
    // followed here.
    if (!st || !st->lhs.is_value_of(x) || !st->rhs.is_const()) continue;
    std::int64_t k = st->rhs.constant(), sign = 0;
    // A step of 1 is already reduced. Adding a negative constant also counts down, and keeps its
    // operator with -1 as the new operand.
    if (st->op == IrBinOp::Sub && k >= 2) {
      sign = 1;
    } else if (st->op == IrBinOp::Add && k <= -2) {
      k = -k;
      sign = -1;
    } else {
      continue;
    }
    const std::int64_t q = init / k;
    // The start must be an exact multiple. From 10 by 4 the counter goes 10, 6, 2, -2 and steps
    // over zero, so it has no matching count of single steps.
    if (init - q * k != 0 || q == 0) continue;
    plans.push_back({h, *pi, *ei, q, DefSite{d->second.block, *si}, sign});
  }
  std::sort(plans.begin(), plans.end(), [](const CountdownStepPlan& a, const CountdownStepPlan& b) {
    return std::tuple(a.header, a.phi_index, a.step.block) < std::tuple(b.header, b.phi_index, b.step.block);
  });
  for (const CountdownStepPlan& p : plans) {
    if (auto* phi = inst_as<inst::Phi>(f.blocks[p.header].insts[p.phi_index]))
      phi->args[p.entry_incoming].value = IrOperand::c(p.start);
    if (auto* st = inst_as<inst::BinOp>(f.blocks[p.step.block].insts[p.step.index])) st->rhs = IrOperand::c(p.sign);
  }
}

// Returns the count unchanged when it is known to lie in 0 to 65535 and is available in the entry
// block; otherwise it returns nothing. It adds no instructions, and a value that is narrower than
// the new counter is widened by the caller.
std::optional<IrOperand> dbra_count_operand(const IrFunction& f, const IrOperand& n, std::int64_t step,
                                            const DefBlockMap& defs, const DomTree& dom, std::size_t entry) {
  if (step == 0) return std::nullopt;
  if (n.is_const()) {
    if (n.constant() >= 0 && n.constant() <= 65535) return n;
    return std::nullopt;
  }
  const ValId v = n.id();
  auto d = defs.find(v);
  // The count will be read at the end of the entry block, so its definition must be in that block
  // or dominate it. A value without a defining instruction passes this test.
  if (d != defs.end() && d->second.block != entry && !dom.dominates_pos(d->second.block, entry))
    return std::nullopt;
  // The recorded type settles the range for U8 and U16. Any other value has to be the result of a
  // zero extension from an 8-bit or 16-bit type.
  if (auto t = f.value_types.find(v); t != f.value_types.end() && (t->second == IrType::U8 || t->second == IrType::U16))
    return n;
  if (d == defs.end()) return std::nullopt;
  const IrBlock& b = f.blocks[d->second.block];
  auto k = countdown_def_index(b, v);
  if (!k) return std::nullopt;
  const auto* c = inst_as<inst::Cast>(b.insts[*k]);
  if (!c || c->kind != IrCastKind::Zext) return std::nullopt;
  if (c->from != IrType::I8 && c->from != IrType::I16 && c->from != IrType::U8 && c->from != IrType::U16)
    return std::nullopt;
  return n;
}

// For a pointer that moves by s from base to base + n elements of stride s, adds a counter that
// starts at n and makes the header test it against zero. With three elements of stride 4 the
// pointer is at offsets 0, 4, 8 and 12 when the counter is 3, 2, 1 and 0, so both tests end the
// loop at the same visit.
bool pointer_loop_countdown(IrFunction& f) {
  auto fl = countdown_loops(f);
  if (!fl) return false;
  const auto& [dom, loops] = *fl;
  const UseCounts uses = count_value_uses(f);
  const DefBlockMap defs = build_def_blocks(f);
  std::vector<PointerCountdownPlan> plans;
  for (std::size_t h : loops.headers) {
    const LoopBlockSet& loop = loops.blocks.at(h);
    const IrBlock& hb = f.blocks[h];
    const auto* br = std::get_if<term::Br>(&hb.term);
    // Either side may be the exit. The old and new compares are both `!=` and agree at each visit
    // of the header, so the branch itself is left alone.
    if (!br || !br->cond.is_value() || loop.contains(br->then_bb) == loop.contains(br->else_bb)) continue;
    const ValId c = br->cond.id();
    if (value_use_count(uses, c) != 1) continue;
    auto ci = countdown_def_index(hb, c);
    if (!ci) continue;
    const auto* cmp = inst_as<inst::BinOp>(hb.insts[*ci]);
    if (!cmp || cmp->op != IrBinOp::CmpNe || cmp->ty != IrType::Ptr || !cmp->lhs.is_value() || !cmp->rhs.is_value())
      continue;
    const ValId p = cmp->lhs.id(), e = cmp->rhs.id();
    auto pi = countdown_def_index(hb, p);
    if (!pi) continue;
    const auto* phi = inst_as<inst::Phi>(hb.insts[*pi]);
    if (!phi || phi->ty != IrType::Ptr || phi->args.size() != 2) continue;
    const bool in0 = loop.contains(phi->args[0].block), in1 = loop.contains(phi->args[1].block);
    if (in0 == in1) continue;
    const PhiIncoming& back = in0 ? phi->args[0] : phi->args[1];
    const PhiIncoming& start = in0 ? phi->args[1] : phi->args[0];
    if (!back.value.is_value() || value_use_count(uses, back.value.id()) != 1) continue;
    const ValId q = back.value.id();
    auto qd = defs.find(q);
    if (qd == defs.end() || !loop.contains(qd->second.block)) continue;
    auto qi = countdown_def_index(f.blocks[qd->second.block], q);
    if (!qi) continue;
    const auto* add = inst_as<inst::BinOp>(f.blocks[qd->second.block].insts[*qi]);
    if (!add || add->op != IrBinOp::Add || add->ty != IrType::Ptr || !add->lhs.is_value_of(p) || !add->rhs.is_const())
      continue;
    const std::int64_t s = add->rhs.constant();
    auto ed = defs.find(e);
    if (ed == defs.end()) continue;
    auto eix = countdown_def_index(f.blocks[ed->second.block], e);
    if (!eix) continue;
    const auto* gep = inst_as<inst::Gep>(f.blocks[ed->second.block].insts[*eix]);
    // The end must be built from the very value the pointer starts with, and in steps of the same
    // size. Otherwise the element count would not be the number of passes.
    if (!gep || !(gep->base == start.value) || static_cast<std::int64_t>(gep->stride) != s) continue;
    auto n = dbra_count_operand(f, gep->offset, s, defs, dom, start.block);
    if (!n) continue;
    plans.push_back({*n, h, back.block, c, p, start.block});
  }
  if (plans.empty()) return false;
  std::sort(plans.begin(), plans.end(), [](const PointerCountdownPlan& a, const PointerCountdownPlan& b) {
    return std::tuple(a.header, a.pointer, a.latch, a.compare) < std::tuple(b.header, b.pointer, b.latch, b.compare);
  });
  for (const PointerCountdownPlan& pl : plans) {
    // Both ids are created first because the phi and the decrement refer to each other.
    const ValId z = ir::fresh_value(f, IrType::I32);
    const ValId z_next = ir::fresh_value(f, IrType::I32);
    IrBlock& hb = f.blocks[pl.header];
    // The compare keeps its result id, so the branch still reads it; just its type and operands
    // change.
    if (auto ci = countdown_def_index(hb, pl.compare))
      hb.insts[*ci] = inst::BinOp{pl.compare, IrBinOp::CmpNe, IrType::I32, IrOperand::v(z), IrOperand::c(0)};
    // The counter's phi takes an I32 value: a narrower count is widened at
    // the end of the entry block first.
    IrOperand count = pl.count;
    if (count.is_value()) {
      auto t = f.value_types.find(count.id());
      // A value with no recorded type is taken as I32 and used without a cast.
      const IrType ty = t == f.value_types.end() ? IrType::I32 : t->second;
      if (ty != IrType::I32) {
        const ValId w = ir::fresh_value(f, IrType::I32);
        ir::block_push_inst(f.blocks[pl.entry_block], inst::Cast{w, IrCastKind::Zext, ty, IrType::I32, count});
        count = IrOperand::v(w);
      }
    }
    // Placed directly after the pointer's phi, which remains because the loop body may still use
    // the pointer. The latch position can serve as a block id because functions whose ids differ
    // from positions were turned away at the start.
    if (auto pi = countdown_def_index(hb, pl.pointer))
      ir::block_insert_inst(hb, *pi + 1,
                            inst::Phi{z, IrType::I32, {PhiIncoming{count, pl.entry_block},
                                                       PhiIncoming{IrOperand::v(z_next), static_cast<BlockId>(pl.latch)}}});
    // Appended to the block the back edge comes from, so it runs once per pass and its result is
    // ready when the phi reads it.
    ir::block_push_inst(f.blocks[pl.latch], inst::BinOp{z_next, IrBinOp::Sub, IrType::I32, IrOperand::v(z), IrOperand::c(1)});
  }
  return true;
}

}  // namespace cc_core::ivopts
