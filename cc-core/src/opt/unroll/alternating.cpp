// Unrolling by two of a header-and-latch loop that carries a value
// alternating between two constants (x = k - x, x = x ^ k) and at least
// one value advanced by it (s = s + x, a pointer stepped by x elements).
// The latch then holds two iterations, the toggle constant in each, so that
// later folding settles both halves; a counter stepping by one decides
// before each doubled iteration whether two more remain, and a remainder
// block runs the last odd one.
//
// Three refusals keep the meaning: a count-up bound must not change inside
// the loop (a constant or a value defined before it); no value of the
// header may be read after the loop other than by the exit's phis (the
// remainder path would see it from before its iteration); and the latch
// must read no value that a non-phi instruction of the header computes,
// since the second half would otherwise read the first half's one.
#include <algorithm>
#include <memory>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/dce/dce.hpp"
#include "opt/unroll/shared.hpp"

namespace cc_core::unroll {
namespace {

// The counter is compared on the left and moves by one in the latch. Counting up it runs while
// counter < bound; counting down it runs while counter != 0 or counter > 0, and bound is then the
// constant zero. The type is that of the comparison and also types the new counter arithmetic and
// tests.
struct StepOneLoop {
  bool count_up = true;
  IrOperand bound;
  ValId counter = 0;
  ValId next = 0;
  IrBinOp op = IrBinOp::CmpLt;
  IrType type = IrType::I32;
};

// A phi of period two: first holds in iterations 1, 3, 5 and so on, second in the others. With x =
// 5 - x starting at 2, first is 2, second is 3 and sum is 5, the total advance over one pair of
// iterations.
struct TogglePhi {
  std::int64_t first = 0, second = 0, sum = 0;
  ValId phi = 0, latch_value = 0;
  IrType type = IrType::I32;
};

// What an accumulator gains in the first iteration of a pair, in the second, and in both. For a
// pointer these are bytes, the stride already multiplied in, so that a plain Add can apply them.
struct ToggleAccumulator {
  std::int64_t odd = 0, even = 0, pair = 0;
  ValId phi = 0, toggle = 0, latch_value = 0;
  IrType type = IrType::I32;
};

// How a header phi's later values can be had: all but Other are computed straight from the phi,
// without copying the latch instruction that steps them. Other takes its value from a copied latch
// instruction.
enum class Role : std::uint8_t { Counter, Toggle, Accumulator, ConstantStep, InvariantOffsetStep, Other };

// The pointers toggle and acc lead into the vectors of the AlternatingLoop that owns this role, so
// those vectors must not grow or be replaced once roles exist.
struct PhiRole {
  Role role = Role::Other;
  ValId phi = 0, latch_value = 0;
  IrType type = IrType::I32;
  std::int64_t step = 0;          // ConstantStep
  const TogglePhi* toggle = nullptr;
  const ToggleAccumulator* acc = nullptr;
  ValId offset = 0;               // InvariantOffsetStep
  std::uint32_t stride = 1;
  IrType element = IrType::I8;
};

// Adds through unsigned numbers because signed overflow is undefined in C++; the result wraps at
// 64 bits as the IR constants here are expected to.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// Types without a case, the 64-bit ones among them, accept any value, since the constant is itself
// held in 64 bits.
bool in_range(IrType ty, std::int64_t x) {
  switch (ty) {
    case IrType::I8: return x >= -128 && x <= 127;
    case IrType::I16: return x >= -32768 && x <= 32767;
    case IrType::I32: return x >= INT32_MIN && x <= INT32_MAX;
    case IrType::U8: return x >= 0 && x <= 255;
    case IrType::U16: return x >= 0 && x <= 65535;
    case IrType::U32: return x >= 0 && x <= 4294967295LL;
    default: return true;
  }
}

// The pointer leads into the block's instruction vector, so it is good only until that vector
// changes.
const IrInst* def_in(const IrBlock& b, ValId v) {
  for (const auto& i : b.insts)
    if (auto d = inst_dst(i); d && *d == v) return &i;
  return nullptr;
}

// The phi's two incomings as (from the latch, the other), when it has
// exactly two and the latch one is a value.
std::optional<std::pair<ValId, IrOperand>> two_incomings(const inst::Phi& p, BlockId latch) {
  if (p.args.size() != 2) return std::nullopt;
  const auto& a = p.args[0].block == latch ? p.args[0] : p.args[1];
  const auto& b = p.args[0].block == latch ? p.args[1] : p.args[0];
  // With no incoming from the latch, a falls back to the second argument and its block fails the
  // test; with both from the latch, b fails it.
  if (a.block != latch || b.block == latch || !a.value.is_value()) return std::nullopt;
  return std::pair{a.value.id(), b.value};
}

// Both forms return to the start after two steps: k - (k - x) is x, and (x ^ k) ^ k is x. The
// start must be a constant, so that both values are known numbers.
std::vector<TogglePhi> find_toggle_phis(const IrFunction& f, std::size_t h, std::size_t l) {
  std::vector<TogglePhi> out;
  for (const auto& i : f.blocks[h].insts) {
    const auto* p = inst_as<inst::Phi>(i);
    if (!p || p->ty > IrType::U64) continue;
    auto in = two_incomings(*p, f.blocks[l].id);
    if (!in || !in->second.is_const()) continue;
    const std::int64_t first = in->second.constant();
    const auto* b = def_in(f.blocks[l], in->first) ? inst_as<inst::BinOp>(*def_in(f.blocks[l], in->first)) : nullptr;
    if (!b) continue;
    std::optional<std::int64_t> second;
    // Only constant minus phi alternates; phi minus constant walks away from its start, so the
    // operands' order matters here, while for Xor either order does.
    if (b->op == IrBinOp::Sub && b->lhs.is_const() && b->rhs.is_value_of(p->dst)) {
      second = static_cast<std::int64_t>(static_cast<std::uint64_t>(b->lhs.constant()) -
                                         static_cast<std::uint64_t>(first));
    } else if (b->op == IrBinOp::Xor) {
      if (b->lhs.is_value_of(p->dst) && b->rhs.is_const()) second = first ^ b->rhs.constant();
      else if (b->rhs.is_value_of(p->dst) && b->lhs.is_const()) second = first ^ b->lhs.constant();
    }
    // A second value outside the type would differ from what the program holds after wrapping. For
    // a U8 phi starting at 1 with x = 0 - x, the 64-bit result is -1 and the phi is passed over.
    if (!second || (p->ty != IrType::U64 && !in_range(p->ty, *second))) continue;
    out.push_back({first, *second, wrap_add(first, *second), p->dst, in->first, p->ty});
  }
  return out;
}

// Accepts an Add of the phi and a toggle in either order, or a Gep whose base is the phi and whose
// offset is a toggle. The operand must be the toggle's header phi, not its latch value, which
// would already be the next iteration's number.
std::vector<ToggleAccumulator> find_toggle_accumulators(const IrFunction& f, std::size_t h, std::size_t l,
                                                        const std::vector<TogglePhi>& toggles) {
  std::vector<ToggleAccumulator> out;
  auto toggle_of = [&](const IrOperand& op) -> const TogglePhi* {
    if (!op.is_value()) return nullptr;
    for (const auto& t : toggles)
      if (t.phi == op.id()) return &t;
    return nullptr;
  };
  for (const auto& i : f.blocks[h].insts) {
    const auto* p = inst_as<inst::Phi>(i);
    if (!p) continue;
    auto in = two_incomings(*p, f.blocks[l].id);
    if (!in) continue;
    const IrInst* def = def_in(f.blocks[l], in->first);
    if (!def) continue;
    if (const auto* b = inst_as<inst::BinOp>(*def); b && b->op == IrBinOp::Add) {
      const TogglePhi* t = nullptr;
      if (b->lhs.is_value_of(p->dst)) t = toggle_of(b->rhs);
      else if (b->rhs.is_value_of(p->dst)) t = toggle_of(b->lhs);
      if (t) out.push_back({t->first, t->second, t->sum, p->dst, t->phi, in->first, p->ty});
    } else if (const auto* g = inst_as<inst::Gep>(*def); g && g->base.is_value_of(p->dst)) {
      const TogglePhi* t = toggle_of(g->offset);
      if (!t) continue;
      // Turns element steps into bytes: stride 4 with a toggle of 1 and 3 gives odd 4, even 12 and
      // pair 16. A product that overflows drops the candidate, which may still get another role
      // later.
      const std::int64_t s = g->stride;
      std::int64_t odd = 0, even = 0, pair = 0;
      if (__builtin_mul_overflow(s, t->first, &odd) || __builtin_mul_overflow(s, t->second, &even) ||
          __builtin_mul_overflow(s, t->sum, &pair))
        continue;
      out.push_back({odd, even, pair, p->dst, t->phi, in->first, IrType::Ptr});
    }
  }
  return out;
}

// Starts from the branch condition and follows it to its compare, to the header phi on the
// compare's left, and to the latch instruction that feeds that phi. The step must be written as
// phi plus or minus the constant 1; adding -1 does not match.
std::optional<StepOneLoop> match_step_one_loop(const std::vector<IrBlock>& blocks, std::size_t h,
                                               std::size_t l, ValId cond) {
  const IrInst* d = def_in(blocks[h], cond);
  const auto* cmp = d ? inst_as<inst::BinOp>(*d) : nullptr;
  if (!cmp || !cmp->lhs.is_value()) return std::nullopt;
  const ValId g = cmp->lhs.id();
  const inst::Phi* phi = nullptr;
  for (const auto& i : blocks[h].insts)
    if (const auto* p = inst_as<inst::Phi>(i); p && p->dst == g) phi = p;
  if (!phi) return std::nullopt;
  auto from_l = detail::incoming_from(*phi, blocks[l].id);
  if (!from_l || !from_l->is_value()) return std::nullopt;
  const IrInst* fd = def_in(blocks[l], from_l->id());
  const auto* step = fd ? inst_as<inst::BinOp>(*fd) : nullptr;
  if (!step || !step->lhs.is_value_of(g) || !step->rhs.is_const() || step->rhs.constant() != 1)
    return std::nullopt;
  // Down-counting is taken only against zero, which is what lets the rewritten header ask whether
  // at least two iterations remain by comparing the counter with 2.
  if ((cmp->op == IrBinOp::CmpNe || cmp->op == IrBinOp::CmpGt) && cmp->rhs.is_const() &&
      cmp->rhs.constant() == 0 && step->op == IrBinOp::Sub)
    return StepOneLoop{false, cmp->rhs, g, from_l->id(), cmp->op, cmp->ty};
  if (cmp->op == IrBinOp::CmpLt && step->op == IrBinOp::Add)
    return StepOneLoop{true, cmp->rhs, g, from_l->id(), cmp->op, cmp->ty};
  return std::nullopt;
}

HashSet<ValId> defined_values(const std::vector<IrInst>& insts) {
  HashSet<ValId> out;
  for (const auto& i : insts)
    if (auto d = inst_dst(i)) out.insert(*d);
  return out;
}

// Places i where v is already available. Behind a phi it moves past the whole phi group, which
// must stay together at the head of the block. When no block defines v, as with a parameter, the
// entry block takes the instruction.
void insert_after_definition(std::vector<IrBlock>& blocks, ValId v, IrInst i) {
  for (auto& b : blocks)
    for (std::size_t k = 0; k < b.insts.size(); ++k) {
      if (!ir::inst_defines_value(b.insts[k], v)) continue;
      std::size_t at = k + 1;
      if (inst_kind(b.insts[k]) == IrInstKind::Phi)
        while (at < b.insts.size() && inst_kind(b.insts[at]) == IrInstKind::Phi) ++at;
      ir::block_insert_inst(b, at, std::move(i));
      return;
    }
  std::size_t at = 0;
  while (at < blocks[0].insts.size() && inst_kind(blocks[0].insts[at]) == IrInstKind::Phi) ++at;
  ir::block_insert_inst(blocks[0], at, std::move(i));
}

// An alternating loop at header h: its latch l, its exit, its toggles and
// accumulators, its counter, the role of each header phi, and the latch's
// instructions.
struct AlternatingLoop {
  std::size_t h = 0, l = 0;
  BlockId hid = 0, lid = 0, xid = 0;
  // Position of the exit block, empty when no block has that id; the rewrite then has no exit phis
  // to extend.
  std::optional<std::size_t> xp;
  std::vector<TogglePhi> toggles;
  std::vector<ToggleAccumulator> accs;
  StepOneLoop loop;
  std::vector<PhiRole> roles;
  // The latch values of every phi whose role is not Other. Their defining instructions are left
  // out of the copies, so this set decides what is copied and what is recomputed.
  HashSet<ValId> role_set;
  // A copy rather than a reference, because the rewrite reads these instructions while it adds to
  // the function and finally replaces the latch's own list.
  std::vector<IrInst> saved;
};

// Whether what the latch defines stays inside the loop, and the header's
// values reach the exit's phis only, and there only as header phis, which
// the remainder path rewrites; the latch reads no value a non-phi
// instruction of the header computes.
bool values_stay_in_loop(const std::vector<IrBlock>& blocks, std::size_t h, std::size_t l, BlockId xid,
                         const HashSet<ValId>& latch_defined, const HashSet<ValId>& header_values,
                         const HashSet<ValId>& header_non_phi) {
  // Ordinary instructions and terminators outside the loop may not read header values. An exit phi
  // may read a header phi, whose value after the remainder is known, but not a computed header
  // value, which has no counterpart on that path.
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (b == h || b == l) continue;
    const bool is_exit = blocks[b].id == xid;
    for (const auto& i : blocks[b].insts) {
      if (!is_exit && ir::inst_uses_any_of(i, latch_defined)) return false;
      if (is_exit)
        if (const auto* p = inst_as<inst::Phi>(i)) {
          for (const auto& a : p->args)
            if (a.value.is_value() && header_non_phi.contains(a.value.id())) return false;
          continue;
        }
      if (ir::inst_uses_any_of(i, header_values)) return false;
    }
    for (ValId v : terminator_value_use(blocks[b].term))
      if (header_values.contains(v)) return false;
  }
  for (const auto& i : blocks[l].insts)
    if (ir::inst_uses_any_of(i, header_non_phi)) return false;
  return true;
}

// The role of one header phi; none when its latch value is not the
// latch's own.
std::optional<PhiRole> phi_role(const inst::Phi& p, const AlternatingLoop& a, const IrBlock& latch,
                                const HashSet<ValId>& latch_defined, const HashSet<ValId>& header_values) {
  // The order of the tests counts. The counter also looks like a phi stepped by a constant, so it
  // is claimed first; toggles and accumulators come before the plain steps. What fits nothing
  // stays Other.
  auto in = detail::incoming_from(p, a.lid);
  if (!in || !in->is_value() || !latch_defined.contains(in->id())) return std::nullopt;
  PhiRole r;
  r.phi = p.dst;
  r.latch_value = in->id();
  r.type = p.ty;
  if (p.dst == a.loop.counter) {
    r.role = Role::Counter;
  } else if (auto t = std::find_if(a.toggles.begin(), a.toggles.end(), [&](const auto& t) { return t.phi == p.dst; });
             t != a.toggles.end()) {
    r.role = Role::Toggle;
    r.toggle = &*t;
  } else if (auto c = std::find_if(a.accs.begin(), a.accs.end(), [&](const auto& c) { return c.phi == p.dst; });
             c != a.accs.end()) {
    r.role = Role::Accumulator;
    r.acc = &*c;
  } else if (const IrInst* d = def_in(latch, in->id())) {
    if (const auto* b = inst_as<inst::BinOp>(*d);
        b && b->op == IrBinOp::Add && b->lhs.is_value_of(p.dst) && b->rhs.is_const()) {
      r.role = Role::ConstantStep;
      r.step = b->rhs.constant();
    } else if (const auto* g = inst_as<inst::Gep>(*d); g && g->base.is_value_of(p.dst)) {
      std::int64_t s = 0;
      // A constant offset becomes a byte step: offset 3 with stride 4 gives 12. If the product
      // overflows, the role stays Other and the Gep is copied like any other latch instruction.
      if (g->offset.is_const()) {
        if (!__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(), &s)) {
          r.role = Role::ConstantStep;
          r.step = s;
        }
      } else if (!latch_defined.contains(g->offset.id()) && !header_values.contains(g->offset.id())) {
        r.role = Role::InvariantOffsetStep;
        r.offset = g->offset.id();
        r.stride = g->stride;
        r.element = g->ty;
      }
    }
  }
  return r;
}

// Finds the loop at header h: a two-block loop whose latch only computes,
// with phis that toggle between two constants and accumulators that step
// by them, counted by one.
std::unique_ptr<AlternatingLoop> match_alternating_loop(const IrFunction& f, std::size_t h,
                                                        const PredecessorIndex* index) {
  const auto& blocks = f.blocks;
  if (h >= blocks.size()) return nullptr;
  const auto* br = std::get_if<term::Br>(&blocks[h].term);
  if (!br || !br->cond.is_value()) return nullptr;
  const ValId c = br->cond.id();
  auto lp = detail::position_of(blocks, br->then_bb);
  if (!lp || *lp == h) return nullptr;
  const std::size_t l = *lp;
  const auto* lj = std::get_if<term::Jmp>(&blocks[l].term);
  // The header and latch must form the whole loop, with the latch entered from the header alone.
  // The rewrite gives the latch new predecessors and contents, which another way in would not
  // expect.
  if (!lj || lj->target != blocks[h].id) return nullptr;
  const auto lpreds = block_predecessors(blocks, l, index);
  if (lpreds.size() != 1 || lpreds[0] != h) return nullptr;
  if (!insts_all_of_kinds(blocks[l].insts, false)) return nullptr;
  for (const auto& i : blocks[l].insts)
    if (inst_kind(i) == IrInstKind::Phi) return nullptr;
  // After the rewrite the header runs once for each pair of iterations instead of once for each
  // iteration, so an effect in it would happen too seldom.
  if (!detail::free_of_effects(blocks[h])) return nullptr;
  auto a = std::make_unique<AlternatingLoop>();
  a->toggles = find_toggle_phis(f, h, l);
  if (a->toggles.empty()) return nullptr;
  a->accs = find_toggle_accumulators(f, h, l, a->toggles);
  if (a->accs.empty()) return nullptr;
  auto loop = match_step_one_loop(blocks, h, l, c);
  if (!loop) return nullptr;
  a->loop = *loop;
  a->h = h;
  a->l = l;
  a->hid = blocks[h].id;
  a->lid = blocks[l].id;
  a->xid = br->else_bb;
  if (a->xid == a->hid || a->xid == a->lid) return nullptr;
  a->xp = detail::position_of(blocks, a->xid);
  const HashSet<ValId> latch_defined = defined_values(blocks[l].insts);
  HashSet<ValId> header_values, header_non_phi;
  for (const auto& i : blocks[h].insts)
    if (auto d = inst_dst(i)) {
      header_values.insert(*d);
      if (inst_kind(i) != IrInstKind::Phi) header_non_phi.insert(*d);
    }
  if (!values_stay_in_loop(blocks, h, l, a->xid, latch_defined, header_values, header_non_phi))
    return nullptr;
  // A count-up bound is fixed for the whole loop.
  if (loop->count_up && loop->bound.is_value() &&
      (header_values.contains(loop->bound.id()) || latch_defined.contains(loop->bound.id())))
    return nullptr;
  for (const auto& i : blocks[h].insts) {
    const auto* p = inst_as<inst::Phi>(i);
    if (!p) continue;
    auto r = phi_role(*p, *a, blocks[l], latch_defined, header_values);
    if (!r) return nullptr;
    a->roles.push_back(*r);
  }
  // Two phis fed by one latch value cannot both have a role, since the maps that follow record a
  // single result for each latch value.
  for (const auto& r : a->roles)
    if (r.role != Role::Other && !a->role_set.insert(r.latch_value).second) return nullptr;
  // An Other phi needs a copy of its latch value, but values in role_set are not copied, so
  // sharing one with a role phi is refused.
  for (const auto& r : a->roles)
    if (r.role == Role::Other && a->role_set.contains(r.latch_value)) return nullptr;
  a->saved = blocks[l].insts;
  // A copied instruction may not read a stepped value such as s + x directly, because the
  // instruction that defines it is dropped and no map holds its replacement while the copies are
  // made. Reading the phi itself is fine.
  for (const auto& i : a->saved) {
    auto d = inst_dst(i);
    if ((!d || !a->role_set.contains(*d)) && ir::inst_uses_any_of(i, a->role_set)) return nullptr;
  }
  return a;
}

// The rewriting of a matched loop: the latch becomes two iterations, a
// new block tests for the remainder iteration, and another holds it.
struct AlternatingRewrite {
  IrFunction& f;
  const AlternatingLoop& a;
  // The body becomes the new latch and rest becomes the remainder block. Instructions are appended
  // in execution order, so each step must add what later ones read before they run.
  std::vector<IrInst> body{}, rest{};
  // The values of the first half, the second, after two iterations, and of
  // the remainder iteration.
  ValueMap m1{}, m2{}, m3{}, m4{};

  void copy_with(const IrInst& i, ValueMap& m, std::vector<IrInst>& out) {
    out.push_back(detail::copy_remapped(f, i, m));
  }
  // An instruction without a result, or whose result feeds no role phi, is copied; the others are
  // replaced by arithmetic on the phis.
  bool copied(const IrInst& i) const {
    auto d = inst_dst(i);
    return !d || !a.role_set.contains(*d);
  }
  ValId binop(std::vector<IrInst>& out, IrBinOp op, IrType ty, IrOperand x, IrOperand y) {
    const ValId w = ir::fresh_value(f, ty);
    out.emplace_back(inst::BinOp{w, op, ty, x, y});
    return w;
  }
  ValId gep(std::vector<IrInst>& out, const PhiRole& r, IrOperand off) {
    const ValId w = ir::fresh_value(f, r.type);
    out.emplace_back(inst::Gep{w, r.element, IrOperand::v(r.phi), off, r.stride});
    return w;
  }
  // Counts from the header phi rather than from an earlier sum, so the values after one and after
  // two iterations do not depend on each other.
  ValId counter_plus(std::vector<IrInst>& out, std::int64_t k) {
    const IrBinOp step_op = a.loop.count_up ? IrBinOp::Add : IrBinOp::Sub;
    return binop(out, step_op, a.loop.type, IrOperand::v(a.loop.counter), IrOperand::c(k));
  }

  // Only the toggles are mapped, to their first constant. The other phis stand for themselves,
  // since at the top of the latch they hold exactly the values of the first iteration.
  void first_half() {
    for (const auto& t : a.toggles) m1[t.phi] = IrOperand::c(t.first);
    for (const auto& i : a.saved)
      if (copied(i)) copy_with(i, m1, body);
  }
  // Builds each phi's value for the second iteration before copying. With odd 4, an accumulator s
  // becomes s + 4 and its toggle the second constant; an Other phi takes the value its latch
  // instruction had in the first half.
  void second_half() {
    HashMap<ValId, std::pair<ValId, std::int64_t>> step_offsets;
    for (const auto& t : a.toggles) m2[t.phi] = IrOperand::c(t.second);
    for (const auto& r : a.roles) {
      switch (r.role) {
        case Role::Counter: m2[r.phi] = IrOperand::v(counter_plus(body, 1)); break;
        case Role::Toggle: break;
        case Role::Accumulator:
          step_offsets[r.phi] = {r.phi, r.acc->odd};
          m2[r.phi] = IrOperand::v(binop(body, IrBinOp::Add, r.acc->type, IrOperand::v(r.phi), IrOperand::c(r.acc->odd)));
          break;
        case Role::ConstantStep:
          step_offsets[r.phi] = {r.phi, r.step};
          m2[r.phi] = IrOperand::v(binop(body, IrBinOp::Add, r.type, IrOperand::v(r.phi), IrOperand::c(r.step)));
          break;
        case Role::InvariantOffsetStep:
          m2[r.phi] = IrOperand::v(gep(body, r, IrOperand::v(r.offset)));
          break;
        case Role::Other:
          if (auto it = m1.find(r.latch_value); it != m1.end()) m2[r.phi] = it->second;
          else m2[r.phi] = IrOperand::v(r.phi);
          break;
      }
    }
    for (const auto& i : a.saved) {
      if (!copied(i)) continue;
      const auto* g = inst_as<inst::Gep>(i);
      std::int64_t si = 0;
      // A Gep on a stepped phi with a constant offset is joined with the step, so both halves
      // address from the same base. With stride 4, offset 1 and a step of 12 bytes, t is 16 and
      // the offset becomes 4; with a step of 6, t is 10, no multiple of 4, so it becomes offset 10
      // with stride 1.
      if (g && g->base.is_value() && g->offset.is_const() && step_offsets.contains(g->base.id()) &&
          !__builtin_mul_overflow(static_cast<std::int64_t>(g->stride), g->offset.constant(), &si)) {
        const auto [b, o] = step_offsets.at(g->base.id());
        const std::int64_t t = wrap_add(si, o);
        inst::Gep ng = *g;
        ng.base = IrOperand::v(b);
        // The test for zero comes first because the remainder and the division by the stride would
        // otherwise divide by zero.
        if (g->stride != 0 && t % static_cast<std::int64_t>(g->stride) == 0) {
          ng.offset = IrOperand::c(t / static_cast<std::int64_t>(g->stride));
        } else {
          ng.offset = IrOperand::c(t);
          ng.stride = 1;
        }
        auto it = f.value_types.find(g->dst);
        ng.dst = ir::fresh_value(f, it == f.value_types.end() ? IrType::I32 : it->second);
        // The new result must be entered by hand, as copy_with is bypassed here; later copies in
        // this half look up the old id.
        m2[g->dst] = IrOperand::v(ng.dst);
        body.emplace_back(std::move(ng));
        continue;
      }
      copy_with(i, m2, body);
    }
  }
  // The phis' values after two iterations.
  void after_two() {
    for (const auto& r : a.roles) {
      switch (r.role) {
        case Role::Counter: m3[r.phi] = IrOperand::v(counter_plus(body, 2)); break;
        // After two steps a toggle is back where it began, so its phi receives itself. It then
        // merges only its start constant and itself, which makes it a trivial phi for the
        // clean-up.
        case Role::Toggle: m3[r.phi] = IrOperand::v(r.phi); break;
        case Role::Accumulator:
          m3[r.phi] = IrOperand::v(binop(body, IrBinOp::Add, r.acc->type, IrOperand::v(r.phi), IrOperand::c(r.acc->pair)));
          break;
        case Role::ConstantStep:
          m3[r.phi] = IrOperand::v(binop(body, IrBinOp::Add, r.type, IrOperand::v(r.phi),
                                         IrOperand::c(wrap_add(r.step, r.step))));
          break;
        case Role::InvariantOffsetStep: {
          const ValId d = ir::fresh_value(f, IrType::I32);
          // The doubled offset goes next to the offset's definition, outside the two loop blocks,
          // so it is not computed again in each round.
          insert_after_definition(f.blocks, r.offset,
                                  inst::BinOp{d, IrBinOp::Add, IrType::I32, IrOperand::v(r.offset), IrOperand::v(r.offset)});
          m3[r.phi] = IrOperand::v(gep(body, r, IrOperand::v(d)));
          break;
        }
        case Role::Other:
          if (auto it = m2.find(r.latch_value); it != m2.end()) m3[r.phi] = it->second;
          break;
      }
    }
  }
  // The remainder iteration.
  void remainder() {
    for (const auto& t : a.toggles) m4[t.phi] = IrOperand::c(t.first);
    for (const auto& i : a.saved)
      if (copied(i)) copy_with(i, m4, rest);
    // The phis are mapped to their advanced values only after the copies are made. Done earlier,
    // the copied instructions would read the state after the remainder iteration instead of the
    // state before it.
    for (const auto& r : a.roles) {
      std::optional<IrOperand> after;
      switch (r.role) {
        case Role::Counter: after = IrOperand::v(counter_plus(rest, 1)); break;
        case Role::Toggle: after = IrOperand::c(r.toggle->second); break;
        case Role::Accumulator:
          after = IrOperand::v(binop(rest, IrBinOp::Add, r.acc->type, IrOperand::v(r.phi), IrOperand::c(r.acc->odd)));
          break;
        case Role::ConstantStep:
          after = IrOperand::v(binop(rest, IrBinOp::Add, r.type, IrOperand::v(r.phi), IrOperand::c(r.step)));
          break;
        case Role::InvariantOffsetStep:
          after = IrOperand::v(gep(rest, r, IrOperand::v(r.offset)));
          break;
        case Role::Other:
          if (auto it = m4.find(r.latch_value); it != m4.end()) m4[r.phi] = it->second;
          break;
      }
      // Both ids get the result, as m4 serves the exit's phis, which ask for the value of a header
      // phi once this iteration is over.
      if (after) m4[r.phi] = m4[r.latch_value] = *after;
    }
  }
  // The tests, the new latch, the header phis, the remainder block and the
  // exit's phis.
  void rebuild() {
    auto& blocks = f.blocks;
    const StepOneLoop& loop = a.loop;
    const std::size_t h = a.h, l = a.l;
    const BlockId hid = a.hid, lid = a.lid, xid = a.xid;
    BlockId top = 0;
    // New ids start above the highest in use. The blocks themselves are appended at the very end,
    // so the positions h, l and xp stay valid throughout.
    for (const auto& b : blocks) top = std::max(top, b.id);
    const BlockId b1 = top + 1, b2 = top + 2;
    IrBlock B1;
    B1.id = b1;
    std::vector<IrInst> b1_insts;
    // Counting down, the header enters the latch while at least two iterations remain and
    // otherwise goes to b1, which repeats the original test. From 5 the counter goes to 3, then 1;
    // 1 >= 2 fails, b1 sees 1 and sends control to the remainder block, then the exit.
    if (!loop.count_up) {
      const ValId t1 = binop(b1_insts, loop.op, loop.type, IrOperand::v(loop.counter), IrOperand::c(0));
      IrType ty = loop.type;
      // A loop running until the counter equals zero treats a negative start as a large count, so
      // the test against 2 must be unsigned. An I32 counter of -1 stands for 4294967295
      // iterations, where a signed test would find none. With CmpGt the signed type is kept.
      if (loop.op == IrBinOp::CmpNe) {
        if (ty == IrType::I8) ty = IrType::U8;
        else if (ty == IrType::I16) ty = IrType::U16;
        else if (ty == IrType::I32) ty = IrType::U32;
        else if (ty == IrType::I64) ty = IrType::U64;
      }
      std::vector<IrInst> h_insts;
      const ValId t0 = binop(h_insts, IrBinOp::CmpGe, ty, IrOperand::v(loop.counter), IrOperand::c(2));
      ir::block_extend_insts(blocks[h], std::move(h_insts));
      blocks[h].term = term::Br{IrOperand::v(t0), lid, b1};
      B1.term = term::Br{IrOperand::v(t1), b2, xid};
    } else {
      // Counting up, the header keeps its test and b1 asks whether a second iteration follows.
      // With bound 5 and a start of 0, the latch runs at 0 and 2; at 4 the first test holds, 5 < 5
      // fails, and the remainder block runs. Adding 1 cannot overflow, since the counter was just
      // found below the bound.
      std::vector<IrInst> h_insts;
      const ValId t0 = binop(h_insts, IrBinOp::CmpLt, loop.type, IrOperand::v(loop.counter), loop.bound);
      ir::block_extend_insts(blocks[h], std::move(h_insts));
      blocks[h].term = term::Br{IrOperand::v(t0), b1, xid};
      const ValId i1 = binop(b1_insts, IrBinOp::Add, loop.type, IrOperand::v(loop.counter), IrOperand::c(1));
      const ValId t1 = binop(b1_insts, IrBinOp::CmpLt, loop.type, IrOperand::v(i1), loop.bound);
      B1.term = term::Br{IrOperand::v(t1), lid, b2};
    }
    for (std::size_t k = 0; k < b1_insts.size(); ++k) ir::block_push_inst(B1, std::move(b1_insts[k]));
    // The latch and the header phis.
    for (auto& i : blocks[h].insts)
      if (auto* p = inst_as<inst::Phi>(i))
        if (auto it = m3.find(p->dst); it != m3.end())
          for (auto& in : p->args)
            if (in.block == lid) in.value = it->second;
    {
      auto lined = ir::insts_with_zero_lines(std::move(body));
      blocks[l].insts = std::move(lined.insts);
      blocks[l].lines = std::move(lined.lines);
      blocks[l].term = term::Jmp{hid};
    }
    // The remainder block.
    IrBlock B2;
    B2.id = b2;
    {
      auto lined = ir::insts_with_zero_lines(std::move(rest));
      B2.insts = std::move(lined.insts);
      B2.lines = std::move(lined.lines);
    }
    B2.term = term::Jmp{xid};
    // The exit's phis.
    if (a.xp) {
      for (auto& i : blocks[*a.xp].insts) {
        auto* p = inst_as<inst::Phi>(i);
        if (!p) continue;
        // Gathered apart because adding to p->args inside the loop over it would invalidate the
        // iteration.
        std::vector<PhiIncoming> added;
        for (auto& in : p->args) {
          if (in.block != hid) continue;
          IrOperand v = in.value;
          if (v.is_value())
            if (auto it = m4.find(v.id()); it != m4.end()) v = it->second;
          added.push_back({v, b2});
          // Counting down, the header no longer branches to the exit and b1 does so in its place,
          // with the values unchanged. Counting up, the header keeps that edge, so its incoming
          // stays and b2's is added.
          if (!loop.count_up) in.block = b1;
        }
        for (auto& in : added) p->args.push_back(in);
      }
    }
    blocks.push_back(std::move(B1));
    blocks.push_back(std::move(B2));
  }
};

}  // namespace

// The order of the steps is fixed: each half reads the maps of the one before, and rebuild moves
// body and rest away, so it comes last. The clean-up then turns toggle phis into constants and
// drops the replaced header test. A loop that does not match is left as it was.
bool unroll_alternating_by_two(IrFunction& f, std::size_t h, const PredecessorIndex* index) {
  const std::unique_ptr<AlternatingLoop> loop = match_alternating_loop(f, h, index);
  if (!loop) return false;
  AlternatingRewrite w{f, *loop};
  w.first_half();
  w.second_half();
  w.after_two();
  w.remainder();
  w.rebuild();
  fold::remove_trivial_phis(f);
  dce::run_dce(f);
  return true;
}

}  // namespace cc_core::unroll
