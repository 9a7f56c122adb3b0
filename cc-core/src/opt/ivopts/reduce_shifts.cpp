// Strength reduction of shifts by an induction variable: c << i and c >> i
// with c a single bit, inside a counted loop of 2 to 32 iterations, become a
// phi that starts at the first iteration's mask and moves by one bit per
// iteration. The trip count bounds every amount the shift will see, so the
// bit never leaves the type (and never reaches a signed type's sign bit
// while moving right, where an arithmetic shift would smear it).
#include <algorithm>
#include <map>
#include <tuple>

#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/dce/dce.hpp"
#include "opt/ivopts/ivopts.hpp"

namespace cc_core::ivopts {

namespace {

// Shifts that one phi can serve, since they share first value, type and direction. amount is the
// shift amount of the first member found and is used only to judge whether the phi pays.
struct ShiftGroup {
  ValId amount = 0;
  std::vector<ValId> results;
};

// One phi to build: it begins at start and is shifted by one with op in the latch. results are the
// shift values it replaces; header, latch and entry are positions in f.blocks.
struct ShiftCandidate {
  std::vector<ValId> results;
  std::size_t header = 0, latch = 0, entry = 0;
  std::int64_t start = 0;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::Shl;
};

// The trip count of the loop's header test, from an induction variable
// stepping by +1 or -1 from a constant; nothing for any other test.
std::optional<std::int64_t> shift_trip_count(const IrFunction& f, const AdmittedLoop& l,
                                             const BasicIvs& bivs) {
  // Only a header that stays in the loop when its condition is true and leaves when it is false is
  // understood. The comparison must be in the header too, with a value on the left and a constant
  // on the right.
  const IrBlock& h = f.blocks[l.header];
  const auto* br = std::get_if<term::Br>(&h.term);
  if (!br || !br->cond.is_value() || !l.blocks->contains(br->then_bb) ||
      l.blocks->contains(br->else_bb))
    return std::nullopt;
  const inst::BinOp* cmp = nullptr;
  for (const auto& i : h.insts) {
    if (inst_result(i) == std::optional<ValId>(br->cond.id())) {
      cmp = inst_as<inst::BinOp>(i);
      break;
    }
  }
  if (!cmp || !is_comparison(cmp->op) || !cmp->lhs.is_value() || !cmp->rhs.is_const())
    return std::nullopt;
  ValId x = cmp->lhs.id();
  IrType counted = cmp->ty;
  const inst::Cast* widen = nullptr;
  // The test may read the counter through one sign or zero extension in the header. x then becomes
  // the narrow counter and counted its type, because the counter wraps at the narrow width and not
  // at the width of the test.
  for (const auto& i : h.insts) {
    const auto* c = inst_as<inst::Cast>(i);
    if (c && c->dst == x && (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) &&
        c->src.is_value()) {
      widen = c;
      x = c->src.id();
      counted = c->from;
      break;
    }
  }
  auto it = bivs.ivs.find(x);
  if (it == bivs.ivs.end()) return std::nullopt;
  const IvInfo& iv = it->second;
  if (iv.step_kind != IvStepKind::Const || (iv.step_const != 1 && iv.step_const != -1) ||
      !iv.init.is_const())
    return std::nullopt;
  const std::int64_t a = iv.init.constant();
  const std::int64_t b = cmp->rhs.constant();
  // The count holds only when the counter meets the bound before it wraps:
  // the bound (and one past it for <= and >=) must lie within the values
  // the counter takes in its own width, read as the test reads them.
  if (widen && (widen->kind == IrCastKind::Sext) != ir::is_signed_type(widen->from))
    return std::nullopt;
  if (!ir::is_integer_type(counted)) return std::nullopt;
  const unsigned cw = ir::int_width(counted);
  // These defaults serve an unsigned 64-bit counter, limited to the bounds a signed 64-bit
  // constant can hold. A signed 8-bit counter gets -128 to 127, an unsigned one 0 to 255.
  std::int64_t mn = 0, mx = INT64_MAX;
  if (cw < 64) {
    mn = ir::is_signed_type(counted) ? -(std::int64_t{1} << (cw - 1)) : 0;
    mx = ir::is_signed_type(counted) ? (std::int64_t{1} << (cw - 1)) - 1
                                     : static_cast<std::int64_t>((std::uint64_t{1} << cw) - 1);
  } else if (ir::is_signed_type(counted)) {
    mn = INT64_MIN;
  }
  // For <= the bound itself must be passed to leave the loop. A signed 8-bit i <= 127 would hold
  // for each value of i, so 127 is excluded; >= loses the lowest value in the same way.
  std::int64_t blo = mn, bhi = mx;
  if (cmp->op == IrBinOp::CmpLe) --bhi;
  if (cmp->op == IrBinOp::CmpGe) ++blo;
  if (a < mn || a > mx || b < blo || b > bhi) return std::nullopt;
  std::int64_t n;
  bool ok = false;
  // From 0 upward, i < 8 and i != 8 give 8 trips and i <= 8 gives 9. From 7 downward, i >= 0 gives
  // 8. A test that fails at once, or a counter moving away from its bound, leaves ok false.
  if (iv.step_const == 1) {
    if ((cmp->op == IrBinOp::CmpNe || cmp->op == IrBinOp::CmpLt) && a < b)
      ok = !__builtin_sub_overflow(b, a, &n);
    else if (cmp->op == IrBinOp::CmpLe && a <= b)
      ok = !__builtin_sub_overflow(b, a, &n) && !__builtin_add_overflow(n, 1, &n);
  } else {
    if ((cmp->op == IrBinOp::CmpNe || cmp->op == IrBinOp::CmpGt) && a > b)
      ok = !__builtin_sub_overflow(a, b, &n);
    else if (cmp->op == IrBinOp::CmpGe && a >= b)
      ok = !__builtin_sub_overflow(a, b, &n) && !__builtin_add_overflow(n, 1, &n);
  }
  if (!ok) return std::nullopt;
  return n;
}

}  // namespace

// Works out for each shift the full range of amounts and bit positions from the trip count, groups
// shifts that follow the same sequence, and changes the function only after the last loop has been
// examined.
bool strength_reduce_shift_ivs(IrFunction& f) {
  const auto fl = analyze_function_loops(f);
  if (!fl) return false;
  const DomTree& dom = fl->dom;
  const LoopMap& loops = fl->loops;
  const DefBlockMap& defs = fl->defs;
  const UseBlockMap& users = fl->uses;
  const HashMap<ValId, std::uint32_t> use_counts = count_value_uses(f);
  std::vector<ShiftCandidate> cands;
  for (const AdmittedLoop& l : admitted_loops(loops, dom)) {
    const LoopBlockSet& loop = *l.blocks;
    std::vector<std::size_t> order(loop.begin(), loop.end());
    std::sort(order.begin(), order.end());
    // A loop holding a call or inline assembly is passed over entirely.
    bool has_call = false;
    for (std::size_t b : order)
      for (const auto& i : f.blocks[b].insts)
        if (inst_as<inst::Call>(i) || inst_as<inst::Asm>(i)) has_call = true;
    if (has_call) continue;
    const BasicIvs bivs = find_basic_ivs(f, l.header, l.entry, l.latch, loop, defs);
    if (bivs.ivs.empty()) continue;
    auto trips = shift_trip_count(f, l, bivs);
    if (!trips || *trips < 2 || *trips > 32) continue;
    const std::int64_t n = *trips;
    // The number of integer phis already in the header, weighed below when a group is accepted.
    int int_phis = 0;
    for (const auto& i : f.blocks[l.header].insts)
      if (const auto* p = inst_as<inst::Phi>(i); p && ir::is_integer_type(p->ty)) ++int_phis;
    std::map<std::tuple<std::int64_t, IrType, IrBinOp>, ShiftGroup> groups;
    for (std::size_t b : order) {
      for (const auto& i : f.blocks[b].insts) {
        const auto* s = inst_as<inst::BinOp>(i);
        if (!s || (s->op != IrBinOp::Shl && s->op != IrBinOp::Shr) || !s->lhs.is_const() ||
            !s->rhs.is_value() || !is_int_of_32_bits_or_less(s->ty))
          continue;
        auto uc = use_counts.find(s->dst);
        // A shift without uses is skipped first, which is why users.at can be called below without
        // a lookup test.
        if (uc == use_counts.end() || uc->second == 0) continue;
        bool inside = true;
        for (std::size_t r : users.at(s->dst)) inside = inside && loop.contains(r);
        if (!inside) continue;
        const ValId t = s->rhs.id();
        // The amount is reduced to a1 on the first iteration plus s1 per iteration, with s1 being
        // 1 or -1. Either it is an induction variable itself or an affine form of one.
        std::int64_t a1, s1;
        if (auto it = bivs.ivs.find(t); it != bivs.ivs.end()) {
          const IvInfo& iv = it->second;
          if (iv.step_kind != IvStepKind::Const || (iv.step_const != 1 && iv.step_const != -1) ||
              !iv.init.is_const())
            continue;
          a1 = iv.init.constant();
          s1 = iv.step_const;
        } else {
          // For 31 - i with i counting up from 0, coef is -1 and offset 31, so a1 is 31 and s1 is
          // -1. A loop-invariant term is refused because the first amount would not be a known
          // constant.
          auto fm = affine_form(f, bivs.ivs, bivs.no_wrap, defs, loop, t, 0);
          if (!fm || fm->has_invariant || (fm->coef != 1 && fm->coef != -1)) continue;
          const IvInfo& iv = bivs.ivs.at(fm->iv);
          if (iv.step_kind != IvStepKind::Const || !iv.init.is_const()) continue;
          std::int64_t ca;
          if (__builtin_mul_overflow(fm->coef, iv.step_const, &s1) || (s1 != 1 && s1 != -1))
            continue;
          if (__builtin_mul_overflow(fm->coef, iv.init.constant(), &ca) ||
              __builtin_add_overflow(fm->offset, ca, &a1))
            continue;
        }
        // The amount on the last of the n iterations. As it moves by one each time, checking both
        // ends covers the amounts between: a1 31, s1 -1 and n 32 give the range 0 to 31.
        std::int64_t last;
        if (__builtin_mul_overflow(s1, n - 1, &last) || __builtin_add_overflow(last, a1, &last))
          continue;
        const std::int64_t lo = std::min(a1, last), hi = std::max(a1, last);
        const int w = static_cast<int>(ir::int_width(s->ty));
        if (lo < 0 || hi >= w) continue;
        const std::uint64_t mask = w >= 64 ? ~0ull : (1ull << w) - 1;
        // Masking to the type's width drops the copies of the sign bit. A signed 32-bit
        // -2147483648 becomes bit 31 alone and passes the single-bit test.
        const std::uint64_t cm = static_cast<std::uint64_t>(s->lhs.constant()) & mask;
        if (cm == 0 || (cm & (cm - 1)) != 0) continue;
        const int k = __builtin_ctzll(cm);
        const bool is_signed = ir::is_signed_type(s->ty);
        // up is the direction in which the phi moves, and emin and emax are the lowest and highest
        // positions its bit takes. A falling amount reverses the shift: unsigned 1 << (31 - i)
        // starts at bit 31 and moves right. For 128 >> i with amounts 0 to 7, the bit goes from
        // position 7 down to 0.
        IrBinOp up;
        std::int64_t emin, emax;
        std::uint64_t start;
        if (s->op == IrBinOp::Shl) {
          up = s1 == 1 ? IrBinOp::Shl : IrBinOp::Shr;
          emin = k + lo;
          emax = k + hi;
          start = cm << a1;
        } else {
          // Here the constant is the sign bit of a signed type, so an arithmetic right shift
          // yields several set bits and not one moving bit.
          if (is_signed && k == w - 1) continue;
          up = s1 == 1 ? IrBinOp::Shr : IrBinOp::Shl;
          emin = k - hi;
          emax = k - lo;
          start = cm >> a1;
        }
        if (emin < 0 || emax >= w) continue;
        // In a signed 32-bit type 1 << (31 - i) from i = 0 is refused, as it would start at bit
        // 31, while 1 << (30 - i) may be taken.
        if (is_signed && up == IrBinOp::Shr && emax >= w - 1) continue;
        // The start is brought to the type's normal constant form, so equal masks make equal keys.
        // With i starting at 1, 1 << i and 2 << (i - 1) both start at 2 and double, and share one
        // phi.
        const std::int64_t canon = ir::normalize_to_type(static_cast<std::int64_t>(start & mask), s->ty);
        auto [git, fresh] = groups.try_emplace(std::make_tuple(canon, s->ty, up));
        if (fresh) git->second.amount = t;
        git->second.results.push_back(s->dst);
      }
    }
    for (auto& [key, g] : groups) {
      auto uc = use_counts.find(g.amount);
      // own counts the uses of the amount that the group accounts for: one per shift, plus one for
      // the step if the amount is an induction variable.
      const std::size_t own = g.results.size() + (bivs.ivs.contains(g.amount) ? 1 : 0);
      // With fewer than seven integer phis a group is always accepted. From seven on, the amount
      // must have no further use. If i feeds two shifts, its step and the loop test, own is 3
      // against 4 uses and the group is dropped.
      if (!(uc == use_counts.end() || int_phis < 7 || own >= uc->second)) continue;
      ShiftCandidate c;
      c.results = g.results;
      // Sorting puts the smallest id in front, where the ordering of candidates below reads it.
      std::sort(c.results.begin(), c.results.end());
      c.header = l.header;
      c.latch = l.latch;
      c.entry = l.entry;
      c.start = std::get<0>(key);
      c.ty = std::get<1>(key);
      c.op = std::get<2>(key);
      cands.push_back(std::move(c));
    }
  }
  if (cands.empty()) return false;
  std::stable_sort(cands.begin(), cands.end(), [](const ShiftCandidate& a, const ShiftCandidate& b) {
    auto ka = std::make_tuple(a.header, a.latch, a.results.empty() ? 0u : a.results.front(), a.start);
    auto kb = std::make_tuple(b.header, b.latch, b.results.empty() ? 0u : b.results.front(), b.start);
    return ka < kb;
  });
  gvn::ReplacementMap repl;
  for (const ShiftCandidate& c : cands) {
    const ValId p = ir::fresh_value(f, c.ty);
    const ValId u = ir::fresh_value(f, c.ty);
    // The first mask is a constant, so nothing has to be computed in the entry block.
    ir::block_insert_inst(f.blocks[c.header], 0,
                          inst::Phi{p, c.ty,
                                    {PhiIncoming{IrOperand::c(c.start), f.blocks[c.entry].id},
                                     PhiIncoming{IrOperand::v(u), f.blocks[c.latch].id}}});
    // Placed at the end of the latch, so uses in the loop body see the mask of the current
    // iteration.
    ir::block_push_inst(f.blocks[c.latch],
                        inst::BinOp{u, c.op, c.ty, IrOperand::v(p), IrOperand::c(1)});
    for (ValId r : c.results) repl[r] = IrOperand::v(p);
  }
  // Renaming comes first, because the old shifts become dead only when their uses have moved to
  // the phi. A counter and its step that use only each other still have uses, so such cycles get a
  // separate removal at the end.
  gvn::replace_uses(f, repl);
  dce::run_dce(f);
  dce::remove_phi_cycles(f);
  return true;
}

}  // namespace cc_core::ivopts
