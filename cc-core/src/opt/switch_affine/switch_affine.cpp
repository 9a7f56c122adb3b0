// Affine switches. The arms are taken in ascending case order; the returned
// constants only count in the return type's width, so a progression may
// wrap around. A progression of case values with a step above 1 needs a
// second test that the selector hits a case exactly: a multiply by the
// step's inverse modulo 65536 when the step is odd and the range fits 16
// bits, a remainder otherwise.
#include "opt/switch_affine/switch_affine.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::switch_affine {
namespace {

// Only 16- and 32-bit types give a width, so later code can read "not 16" as 32. Any other type
// yields no width, and run_switch_affine then leaves the switch alone.
std::optional<unsigned> int_width(IrType t) {
  switch (t) {
    case IrType::I16:
    case IrType::U16:
      return 16;
    case IrType::I32:
    case IrType::U32:
      return 32;
    default:
      return std::nullopt;
  }
}

// The constant a block returns when it does nothing else.
std::optional<std::int64_t> returned_constant(const IrFunction& f, BlockId id) {
  // The id serves directly as a position in the block list, which holds only once
  // run_switch_affine has made ids and positions agree.
  if (id >= f.blocks.size()) return std::nullopt;
  const IrBlock& b = f.blocks[id];
  for (const auto& i : b.insts)
    if (!inst_as<inst::Nop>(i)) return std::nullopt;
  const auto* r = std::get_if<term::Ret>(&b.term);
  if (!r || !r->value || !r->value->is_const()) return std::nullopt;
  return r->value->constant();
}

// The inverse of an odd number modulo 65536 (Newton's iteration doubles
// the correct low bits each round).
std::uint16_t inverse_mod_65536(std::uint32_t a) {
  std::uint32_t x = a;  // correct to 3 bits for odd a
  // The correct low bits go 3, 6, 12, 24, 48, so four rounds cover all 16. For a = 3 the result is
  // 43691, and 3 * 43691 = 131073, which is 1 modulo 65536.
  for (int k = 0; k < 4; ++k) x *= 2 - a * x;
  return static_cast<std::uint16_t>(x);
}

std::int64_t signed_in_width(std::uint64_t v, unsigned w) {
  return w == 16 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
}

// In ascending order, case i has the value min + i * step and returns r0 + i * d, wrapped to the
// return width. n is the number of arms, and range is the last case value less min.
struct Plan {
  std::int64_t min = 0;
  std::int64_t range = 0;
  std::int64_t step = 0;
  std::uint64_t n = 0;
  std::int64_t r0 = 0;
  std::int64_t d = 0;
};

// Checks everything without touching the function, so a refusal at any point leaves the switch as
// it was.
std::optional<Plan> plan_switch(const IrFunction& f, const term::Switch& sw, unsigned sel_w,
                                unsigned ret_w) {
  if (sw.arms.size() < 2 || !sw.val.is_value()) return std::nullopt;
  std::vector<SwitchArm> arms = sw.arms;
  std::stable_sort(arms.begin(), arms.end(),
                   [](const SwitchArm& a, const SwitchArm& b) { return a.value < b.value; });
  Plan p;
  p.n = arms.size();
  p.min = arms.front().value;
  // The difference of two 64-bit case values can overflow 64 bits, hence the wider type.
  const __int128 range = static_cast<__int128>(arms.back().value) - p.min;
  const __int128 step = static_cast<__int128>(arms[1].value) - p.min;
  // Two equal lowest case values give a step of 0 and are refused here; later duplicates fail the
  // progression test below.
  if (range < 1 || range > (sel_w == 16 ? 0xFFFF : 0x7FFFFFFF) || step < 1) return std::nullopt;
  if (step == 1) {
    if (static_cast<__int128>(p.n) != range + 1) return std::nullopt;
  } else if (step > 0xFFFF || p.n < 8 || p.n > 65536) {
    // The upper bound on n keeps n - 1 within the 16-bit compare of the inverse route.
    return std::nullopt;
  }
  for (std::size_t i = 0; i < arms.size(); ++i)
    if (static_cast<__int128>(arms[i].value) != p.min + static_cast<__int128>(i) * step)
      return std::nullopt;
  p.range = static_cast<std::int64_t>(range);
  p.step = static_cast<std::int64_t>(step);
  // The constant itself is not needed, because the new branches still go to the default block.
  // That block holds nothing but nops, so it has no phis to update for its new predecessors.
  if (!returned_constant(f, sw.default_bb)) return std::nullopt;
  std::vector<std::uint64_t> rets;
  const std::uint64_t mask = ret_w == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  for (const auto& a : arms) {
    auto r = returned_constant(f, a.target);
    if (!r) return std::nullopt;
    rets.push_back(static_cast<std::uint64_t>(*r) & mask);
  }
  // The difference wraps in the return width: 16-bit returns of 5, 3, 1 give 0xFFFE, which the
  // plan stores as -2.
  const std::uint64_t d = (rets[1] - rets[0]) & mask;
  for (std::size_t i = 0; i < rets.size(); ++i)
    if (((rets[0] + static_cast<std::uint64_t>(i) * d) & mask) != rets[i]) return std::nullopt;
  p.r0 = signed_in_width(rets[0], ret_w);
  p.d = signed_in_width(d, ret_w);
  return p;
}

IrInst binop(ValId dst, IrBinOp op, IrType ty, IrOperand lhs, IrOperand rhs) {
  return inst::BinOp{dst, op, ty, lhs, rhs};
}

IrInst cast(ValId dst, IrCastKind kind, IrType from, IrType to, IrOperand src) {
  return inst::Cast{dst, kind, from, to, src};
}

void rewrite(IrFunction& f, std::size_t pos, const Plan& p, unsigned sel_w, unsigned ret_w) {
  // This is a copy because the block's terminator is overwritten below while the selector and
  // default are still in use.
  const auto sw = std::get<term::Switch>(f.blocks[pos].term);
  const IrType index_ty = sel_w == 16 ? IrType::I16 : IrType::I32;
  const IrType unsigned_ty = sel_w == 16 ? IrType::U16 : IrType::U32;
  const IrType result_ty = ret_w == 16 ? IrType::I16 : IrType::I32;
  const BlockId n_blocks = static_cast<BlockId>(f.blocks.size());

  std::vector<IrInst> head;
  IrOperand idx = sw.val;
  if (p.min != 0) {
    const ValId v = ir::fresh_value(f, index_ty);
    head.push_back(binop(v, IrBinOp::Sub, index_ty, sw.val, IrOperand::c(p.min)));
    idx = IrOperand::v(v);
  }
  const ValId inrange = ir::fresh_value(f, IrType::I32);
  // The compare is unsigned, so one test covers both ends. With min 10 and range 4, a 16-bit
  // selector of 9 becomes 0xFFFF and fails just as 15 does, which becomes 5.
  head.push_back(binop(inrange, IrBinOp::CmpLe, unsigned_ty, idx, IrOperand::c(p.range)));
  ir::block_extend_insts(f.blocks[pos], std::move(head));
  // The id n_blocks belongs to whichever block is appended first: the exact-hit check when the
  // step is above 1, otherwise the computation.
  f.blocks[pos].term = term::Br{IrOperand::v(inrange), n_blocks, sw.default_bb};

  IrOperand k = idx;
  bool k_u16 = false;  // k came from the inverse route
  std::vector<IrBlock> made;
  if (p.step > 1) {
    std::vector<IrInst> check;
    IrOperand ok;
    if (p.range <= 0xFFFF && p.step % 2 == 1) {
      // Multiplying by an odd number permutes the 16-bit values, so only exact multiples of the
      // step land on 0 to n - 1. With step 3 and 8 arms, index 6 gives 2, a hit and also the arm
      // number, while index 7 gives 43693 and goes to the default.
      const std::int64_t inv = inverse_mod_65536(static_cast<std::uint32_t>(p.step));
      ValId q = 0;
      if (sel_w == 16) {
        q = ir::fresh_value(f, IrType::U16);
        check.push_back(binop(q, IrBinOp::Mul, IrType::U16, idx, IrOperand::c(inv)));
      } else {
        const ValId prod = ir::fresh_value(f, IrType::U32);
        // Only the low 16 bits of the product matter, so the 32-bit multiply may wrap before the
        // truncation.
        check.push_back(binop(prod, IrBinOp::Mul, IrType::U32, idx, IrOperand::c(inv)));
        q = ir::fresh_value(f, IrType::U16);
        check.push_back(cast(q, IrCastKind::Trunc, IrType::U32, IrType::U16, IrOperand::v(prod)));
      }
      const ValId okv = ir::fresh_value(f, IrType::I32);
      check.push_back(binop(okv, IrBinOp::CmpLe, IrType::U16, IrOperand::v(q),
                            IrOperand::c(static_cast<std::int64_t>(p.n - 1))));
      ok = IrOperand::v(okv);
      k = IrOperand::v(q);
      k_u16 = true;
    } else {
      const ValId rem = ir::fresh_value(f, unsigned_ty);
      check.push_back(binop(rem, IrBinOp::Rem, unsigned_ty, idx, IrOperand::c(p.step)));
      // When every arm returns the same constant, the arm number is never used and the division is
      // left out.
      if (p.d != 0) {
        const ValId quo = ir::fresh_value(f, index_ty);
        check.push_back(binop(quo, IrBinOp::Div, unsigned_ty, idx, IrOperand::c(p.step)));
        k = IrOperand::v(quo);
      }
      const ValId okv = ir::fresh_value(f, IrType::I32);
      check.push_back(binop(okv, IrBinOp::CmpEq, unsigned_ty, IrOperand::v(rem), IrOperand::c(0)));
      ok = IrOperand::v(okv);
    }
    IrBlock b;
    b.id = n_blocks;
    ir::block_append_body(b, ir::insts_with_zero_lines(std::move(check)));
    b.term = term::Br{ok, n_blocks + 1, sw.default_bb};
    made.push_back(std::move(b));
  }

  IrBlock compute;
  // The id is n_blocks, or n_blocks + 1 when a check block precedes it; it must match the branch
  // targets set above.
  compute.id = n_blocks + static_cast<BlockId>(made.size());
  std::vector<IrInst> body;
  if (p.d == 0) {
    compute.term = term::Ret{IrOperand::c(p.r0)};
  } else {
    // Converts k to the result type and leaves k naming the converted value for the arithmetic
    // that follows.
    auto to_result = [&](IrCastKind kind, IrType from) {
      const ValId c = ir::fresh_value(f, result_ty);
      body.push_back(cast(c, kind, from, result_ty, k));
      k = IrOperand::v(c);
    };
    if (k_u16) {
      if (ret_w == 32) to_result(IrCastKind::Zext, IrType::U16);
    } else if (sel_w == 16 && ret_w == 32) {
      // The index is an unsigned distance from min and can reach 0xFFFF, so sign extension would
      // turn 0x8000 and above negative.
      to_result(IrCastKind::Zext, IrType::U16);
    } else if (sel_w == 32 && ret_w == 16) {
      // Dropping the high half is harmless, since the result counts only modulo 65536.
      to_result(IrCastKind::Trunc, IrType::U32);
    }
    IrOperand m = k;
    if (p.d != 1) {
      const ValId mv = ir::fresh_value(f, result_ty);
      // With r0 = 5 and d = -2, arm 3 yields -6 here and -1 after the addition. A factor of 1 or
      // an r0 of 0 needs no instruction.
      body.push_back(binop(mv, IrBinOp::Mul, result_ty, k, IrOperand::c(p.d)));
      m = IrOperand::v(mv);
    }
    IrOperand result = m;
    if (p.r0 != 0) {
      const ValId rv = ir::fresh_value(f, result_ty);
      body.push_back(binop(rv, IrBinOp::Add, result_ty, IrOperand::c(p.r0), m));
      result = IrOperand::v(rv);
    }
    compute.term = term::Ret{result};
  }
  ir::block_append_body(compute, ir::insts_with_zero_lines(std::move(body)));
  made.push_back(std::move(compute));
  for (auto& b : made) f.blocks.push_back(std::move(b));
}

}  // namespace

bool run_switch_affine(IrFunction& f) {
  const auto ret_w = int_width(f.ret_ty);
  if (!ret_w) return false;
  // Positions stay valid across rewrites because new blocks are only appended at the end.
  std::vector<std::size_t> candidates;
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (std::holds_alternative<term::Switch>(f.blocks[p].term)) candidates.push_back(p);
  if (candidates.empty()) return false;
  // Targets are read by position and new blocks take their positions as ids.
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (f.blocks[p].id != p) {
      fold::renumber_blocks(f);
      break;
    }
  bool changed = false;
  for (std::size_t pos : candidates) {
    const auto* sw = std::get_if<term::Switch>(&f.blocks[pos].term);
    if (!sw || !sw->val.is_value()) continue;
    auto ty = f.value_types.find(sw->val.id());
    if (ty == f.value_types.end()) continue;
    const auto sel_w = int_width(ty->second);
    if (!sel_w) continue;
    const auto plan = plan_switch(f, *sw, *sel_w, *ret_w);
    if (!plan) continue;
    // The rewrite replaces the terminator and may reallocate the block list, so sw must not be
    // used after this call.
    rewrite(f, pos, *plan, *sel_w, *ret_w);
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::switch_affine
