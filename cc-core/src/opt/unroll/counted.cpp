// Counted loops for the unroller: a header holding the phis and the exit
// test, a single latch that is the branch's then-target and jumps straight
// back, and the trip count from the counter's start, step, predicate and
// bound. Also the small instruction operations every route copies with.
//
// Trip counts are signed 64-bit arithmetic with every overflow refusing:
// a count that would wrap is no count. Start, bound and final value must
// also fit 32 bits and the compare's own type, so the copies compute what
// the loop computed.
#include <limits>

#include "cc-core/ir/query.hpp"
#include "opt/unroll/shared.hpp"

namespace cc_core::unroll {
namespace {

// The one 64-bit value whose negation overflows. The code below tests for it before negating a
// constant or a step, and before dividing a distance by -1.
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();

// A block id doubles as a position in the vector here, so an id is checked against the size before
// it indexes blocks.
bool valid(const std::vector<IrBlock>& blocks, BlockId id) {
  return id < blocks.size();
}

// The first instruction of the block whose result is v.
const IrInst* defining(const IrBlock& b, ValId v) {
  for (const auto& i : b.insts) {
    auto d = inst_dst(i);
    if (d && *d == v) return &i;
  }
  return nullptr;
}

const inst::Phi* header_phi(const IrBlock& b, ValId v) {
  for (const auto& i : b.insts)
    if (const auto* p = inst_as<inst::Phi>(i); p && p->dst == v) return p;
  return nullptr;
}

bool in_i32(std::int64_t x) {
  return x >= std::numeric_limits<std::int32_t>::min() && x <= std::numeric_limits<std::int32_t>::max();
}

// For U32, U64 and Ptr only the sign is tested. The caller has already run in_i32, so values stay
// below 2^31, where signed and unsigned order agree.
bool fits_type(IrType ty, std::int64_t x) {
  switch (ty) {
    case IrType::I8: return x >= -128 && x <= 127;
    case IrType::U8: return x >= 0 && x <= 255;
    case IrType::I16: return x >= -32768 && x <= 32767;
    case IrType::U16: return x >= 0 && x <= 65535;
    case IrType::U32:
    case IrType::U64:
    case IrType::Ptr: return x >= 0;
    default: return true;
  }
}

// I64, U64 and Ptr are not in the list, so a loop whose exit test compares in one of them is
// refused by match_exit_compare.
bool is_narrow_int(IrType ty) {
  return ty == IrType::I8 || ty == IrType::I16 || ty == IrType::I32 || ty == IrType::U8 ||
         ty == IrType::U16 || ty == IrType::U32;
}

bool is_unsigned_narrow(IrType ty) {
  return ty == IrType::U8 || ty == IrType::U16 || ty == IrType::U32;
}

}  // namespace

// Keeps a pointer to the caller's vector, not a copy, so the vector must outlive the index.
PredecessorIndex::PredecessorIndex(const std::vector<IrBlock>& blocks) : blocks_(&blocks) { rebuild(); }

// Must run again after an edit that changes edges or moves blocks. find() compares only the
// vector's address and its size, so a retargeted jump in a vector of unchanged size goes
// unnoticed.
void PredecessorIndex::rebuild() {
  const auto& blocks = *blocks_;
  preds_.assign(blocks.size(), {});
  valid_ = true;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // The lists are filled by successor id but read by position. One block whose id differs from
    // its position therefore disables the whole index.
    if (blocks[i].id != i) valid_ = false;
    for (BlockId s : ir::unique_successors(blocks[i].term))
      if (s < blocks.size() && (preds_[s].empty() || preds_[s].back() != i)) preds_[s].push_back(i);
  }
}

// Null means "not known here", not "no predecessors"; a block without predecessors yields an empty
// list. Asking about another vector, such as the blocks of a cloned function, also gives null.
const std::vector<std::size_t>* PredecessorIndex::find(const std::vector<IrBlock>& blocks,
                                                       std::size_t pos) const {
  if (blocks_ != &blocks || !valid_ || pos >= preds_.size() || preds_.size() != blocks.size())
    return nullptr;
  return &preds_[pos];
}

// Both paths list a predecessor once and in ascending position. Without a usable index each call
// scans all blocks.
std::vector<std::size_t> block_predecessors(const std::vector<IrBlock>& blocks, std::size_t pos,
                                            const PredecessorIndex* index) {
  if (const auto* known = index ? index->find(blocks, pos) : nullptr) return *known;
  const BlockId b = blocks[pos].id;
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // One flag per block, so a branch with both targets on b, or a switch with several arms to it,
    // still counts as one predecessor. Callers rely on this when they test for a size of 1.
    bool names = false;
    const auto& t = blocks[i].term;
    if (const auto* br = std::get_if<term::Br>(&t)) {
      names = br->then_bb == b || br->else_bb == b;
    } else if (const auto* j = std::get_if<term::Jmp>(&t)) {
      names = j->target == b;
    } else if (const auto* s = std::get_if<term::Switch>(&t)) {
      names = s->default_bb == b;
      for (const auto& a : s->arms) names = names || a.target == b;
    }
    if (names) out.push_back(i);
  }
  return out;
}

std::optional<ExitCompare> match_exit_compare(const std::vector<IrBlock>& blocks, std::size_t header,
                                              ValId cond) {
  const IrInst* def = defining(blocks[header], cond);
  if (!def) return std::nullopt;
  const auto* b = inst_as<inst::BinOp>(*def);
  // Relies on the order of IrBinOp: operators declared before CmpNe, which include the arithmetic
  // ones, are turned away by this single comparison.
  if (!b || b->op < IrBinOp::CmpNe || !is_narrow_int(b->ty)) return std::nullopt;
  // The constant must stand on the right. A test written as 10 > i is refused, not turned round.
  if (!b->lhs.is_value() || !b->rhs.is_const()) return std::nullopt;
  // The trip count is worked out in signed arithmetic. A U8 bound held as -1 would order below
  // every start there, although as a U8 it stands for 255.
  if (is_unsigned_narrow(b->ty) && b->rhs.constant() < 0) return std::nullopt;
  // The tested value must be the phi itself. A test on the already stepped value would see each
  // number one turn earlier and give a different count.
  if (!header_phi(blocks[header], b->lhs.id())) return std::nullopt;
  // The cast needs TripPredicate to list its members in the order IrBinOp has from CmpNe on, with
  // the first at 0. Reordering either enum silently changes predicates.
  return ExitCompare{b->rhs.constant(), b->lhs.id(),
                     static_cast<TripPredicate>(static_cast<int>(b->op) - static_cast<int>(IrBinOp::CmpNe)),
                     b->ty};
}

// Follows the phi's incoming value from the latch back to its definition there, and returns that
// value with the signed step. Only phi + constant and phi - constant match; constant + phi does
// not.
std::optional<std::pair<ValId, std::int64_t>> iv_step_from_latch(const std::vector<IrBlock>& blocks,
                                                                 std::size_t header, std::size_t latch,
                                                                 ValId phi) {
  const auto* p = header_phi(blocks[header], phi);
  if (!p) return std::nullopt;
  const PhiIncoming* in = nullptr;
  for (const auto& a : p->args)
    if (a.block == blocks[latch].id) {
      in = &a;
      break;
    }
  if (!in || !in->value.is_value()) return std::nullopt;
  const ValId v = in->value.id();
  const IrInst* def = defining(blocks[latch], v);
  if (!def) return std::nullopt;
  const auto* b = inst_as<inst::BinOp>(*def);
  if (!b || !b->lhs.is_value_of(phi) || !b->rhs.is_const()) return std::nullopt;
  if (b->op == IrBinOp::Add) return std::pair{v, b->rhs.constant()};
  // Subtraction becomes a negative step: i - 4 gives -4.
  if (b->op == IrBinOp::Sub && b->rhs.constant() != kMin64) return std::pair{v, -b->rhs.constant()};
  return std::nullopt;
}

// Every entry from outside the latch must bring the same constant. With no such entry the result
// is empty.
std::optional<std::int64_t> iv_start_constant(const std::vector<IrBlock>& blocks, std::size_t header,
                                              std::size_t latch, ValId phi) {
  const auto* p = header_phi(blocks[header], phi);
  if (!p) return std::nullopt;
  std::optional<std::int64_t> start;
  for (const auto& a : p->args) {
    if (a.block == blocks[latch].id) continue;
    if (!a.value.is_const()) return std::nullopt;
    if (start && *start != a.value.constant()) return std::nullopt;
    // Relies on IrType placing the unsigned types from U8 on. Testing the first constant is
    // enough, since later ones must equal it.
    if (!start && p->ty >= IrType::U8 && a.value.constant() < 0) return std::nullopt;
    start = a.value.constant();
  }
  return start;
}

// Returns how often the body runs, at least 1. A loop that would not run at all gives nothing
// rather than 0.
std::optional<std::int64_t> constant_trip_count(IrType ty, std::int64_t start, std::int64_t step,
                                                TripPredicate pred, std::int64_t bound) {
  if (step == 0) return std::nullopt;
  std::int64_t count = 0;
  switch (pred) {
    case TripPredicate::Lt:
    case TripPredicate::Le: {
      if (step < 0) return std::nullopt;
      std::int64_t last = 0;
      // Lt is turned into Le by lowering the bound. For start 0, step 3 and i < 10, last is 9, d
      // is 9 and the count is 9 / 3 + 1 = 4, for the values 0, 3, 6 and 9.
      if (__builtin_sub_overflow(bound, pred == TripPredicate::Lt ? 1 : 0, &last)) return std::nullopt;
      if (last < start) return std::nullopt;
      std::int64_t d = 0;
      if (__builtin_sub_overflow(last, start, &d)) return std::nullopt;
      count = d / step + 1;
      break;
    }
    case TripPredicate::Gt:
    case TripPredicate::Ge: {
      // The step is negated below for the division, which kMin64 would overflow.
      if (step > 0 || step == kMin64) return std::nullopt;
      std::int64_t b = bound;
      // The mirror of the case above. From 10 down by 4 while i > 0, b is 1, d is 9 and the count
      // is 9 / 4 + 1 = 3, for the values 10, 6 and 2.
      if (pred == TripPredicate::Gt && __builtin_add_overflow(bound, 1, &b)) return std::nullopt;
      if (start < b) return std::nullopt;
      std::int64_t d = 0;
      if (__builtin_sub_overflow(start, b, &d)) return std::nullopt;
      count = d / (-step) + 1;
      break;
    }
    case TripPredicate::Ne: {
      std::int64_t d = 0;
      if (__builtin_sub_overflow(bound, start, &d) || d == 0) return std::nullopt;
      // This quotient does not fit 64 bits and the division is undefined, so the test has to come
      // before the % and / below.
      if (d == kMin64 && step == -1) return std::nullopt;
      // With Ne the counter must land exactly on the bound. From 0 to 10 by 3 leaves remainder 1
      // and steps over it; by -2 the quotient is -5, meaning it moves away.
      if (d % step != 0 || d / step < 0) return std::nullopt;
      count = d / step;
      break;
    }
  }
  // The final value is the one that fails the exit test. A U8 loop from 0 while i <= 255 by 1
  // gives count 256 and final value 256, which fits_type refuses: in U8 the counter would wrap to
  // 0 and never leave.
  std::int64_t prod = 0, final_value = 0;
  if (__builtin_mul_overflow(step, count, &prod) || __builtin_add_overflow(start, prod, &final_value))
    return std::nullopt;
  if (!in_i32(start) || !in_i32(step) || !in_i32(bound) || !in_i32(final_value)) return std::nullopt;
  if (!fits_type(ty, start) || !fits_type(ty, bound) || !fits_type(ty, final_value)) return std::nullopt;
  return count;
}

std::optional<CountedLoop> match_counted_loop(const std::vector<IrBlock>& blocks, std::size_t h,
                                              const PredecessorIndex* index) {
  const auto* br = std::get_if<term::Br>(&blocks[h].term);
  if (!br || !br->cond.is_value()) return std::nullopt;
  const BlockId t = br->then_bb;
  if (!valid(blocks, t)) return std::nullopt;
  const auto* j = std::get_if<term::Jmp>(&blocks[t].term);
  // Compares a block id with the position h, so this matcher needs ids equal to positions.
  if (!j || j->target != h) return std::nullopt;
  // The header must be the latch's only way in; otherwise the latch could run without the exit
  // test that the count is based on.
  const auto preds = block_predecessors(blocks, t, index);
  if (preds.size() != 1 || preds[0] != h) return std::nullopt;
  if (!insts_all_of_kinds(blocks[t].insts, false)) return std::nullopt;
  // insts_all_of_kinds lets phis through, so they are refused separately.
  for (const auto& i : blocks[t].insts)
    if (inst_kind(i) == IrInstKind::Phi) return std::nullopt;
  // The header runs once more than the latch, for the test that fails, so its work does not follow
  // the trip count.
  if (!detail::free_of_effects(blocks[h])) return std::nullopt;
  auto ec = match_exit_compare(blocks, h, br->cond.id());
  if (!ec) return std::nullopt;
  auto step = iv_step_from_latch(blocks, h, t, ec->phi);
  if (!step) return std::nullopt;
  auto start = iv_start_constant(blocks, h, t, ec->phi);
  if (!start) return std::nullopt;
  // The range checks use the type of the compare, not that of the phi.
  auto count = constant_trip_count(ec->type, *start, step->second, ec->predicate, ec->bound);
  if (!count || *count < 2) return std::nullopt;
  return CountedLoop{h, t, *count};
}

// ---- Instruction operations ----

std::optional<ValId> inst_dst(const IrInst& i) {
  switch (inst_kind(i)) {
    case IrInstKind::BinOp: return inst_as<inst::BinOp>(i)->dst;
    case IrInstKind::Cast: return inst_as<inst::Cast>(i)->dst;
    case IrInstKind::Neg: return inst_as<inst::Neg>(i)->dst;
    case IrInstKind::Not: return inst_as<inst::Not>(i)->dst;
    case IrInstKind::Load: return inst_as<inst::Load>(i)->dst;
    case IrInstKind::Gep: return inst_as<inst::Gep>(i)->dst;
    case IrInstKind::GlobalAddr: return inst_as<inst::GlobalAddr>(i)->dst;
    case IrInstKind::Phi: return inst_as<inst::Phi>(i)->dst;
    // A call keeps its result in its shared data record, and the result is optional: a call that
    // returns nothing yields nothing here.
    case IrInstKind::Call: return inst_as<inst::Call>(i)->data->dst;
    default: return std::nullopt;
  }
}

// Covers the same kinds as inst_dst. A kind added there but not here would leave a copy defining
// the same value as its original.
void set_inst_dst(IrInst& i, ValId v) {
  switch (inst_kind(i)) {
    case IrInstKind::BinOp: inst_as<inst::BinOp>(i)->dst = v; break;
    case IrInstKind::Cast: inst_as<inst::Cast>(i)->dst = v; break;
    case IrInstKind::Neg: inst_as<inst::Neg>(i)->dst = v; break;
    case IrInstKind::Not: inst_as<inst::Not>(i)->dst = v; break;
    case IrInstKind::Load: inst_as<inst::Load>(i)->dst = v; break;
    case IrInstKind::Gep: inst_as<inst::Gep>(i)->dst = v; break;
    case IrInstKind::GlobalAddr: inst_as<inst::GlobalAddr>(i)->dst = v; break;
    case IrInstKind::Phi: inst_as<inst::Phi>(i)->dst = v; break;
    case IrInstKind::Call: {
      auto& d = inst_as<inst::Call>(i)->data->dst;
      // A call without a result stays without one; assigning regardless would give it a value it
      // never had.
      if (d) d = v;
      break;
    }
    default: break;
  }
}

void remap_inst_operands(IrInst& i, const ValueMap& m) {
  if (m.empty()) return;
  auto remap = [&](IrOperand& op) {
    if (!op.is_value()) return;
    // Replaces once and does not follow chains: with a mapped to b and b to c, an operand a
    // becomes b. The replacement may be a constant.
    if (auto it = m.find(op.id()); it != m.end()) op = it->second;
  };
  if (auto* c = inst_as<inst::Call>(i)) {
    // The func operand is rewritten only when the call has no name to go by.
    if (!c->data->fn_name) remap(c->data->func);
    for (auto& a : c->data->args) remap(a);
    return;
  }
  ir::for_each_operand(i, remap);
}

std::vector<ValId> terminator_value_use(const IrTerminator& t) {
  std::vector<ValId> out;
  ir::for_each_terminator_operand(t, [&](const IrOperand& op) {
    if (op.is_value()) out.push_back(op.id());
  });
  return out;
}

IrInst clone_inst(const IrInst& i) {
  return ir::clone_inst(i);
}

// Nops are left out, unlike in the driver's count_insts. An id listed twice is counted twice, and
// an unknown id adds nothing.
std::size_t count_block_insts(const std::vector<BlockId>& ids, const std::vector<IrBlock>& blocks) {
  std::size_t n = 0;
  for (BlockId id : ids)
    for (const auto& b : blocks)
      if (b.id == id) {
        for (const auto& i : b.insts) n += inst_kind(i) != IrInstKind::Nop;
        break;
      }
  return n;
}

// The cursor moves past whatever was returned or skipped, so repeated calls walk the list once.
// With positions 3, 5, 7 and block 5 in the set, the calls give 3, then 7, then nothing.
std::optional<std::size_t> next_block_not_in_set(const std::vector<std::size_t>& positions,
                                                 std::size_t& cursor, const HashSet<BlockId>& set,
                                                 const std::vector<IrBlock>& blocks) {
  while (cursor < positions.size()) {
    const std::size_t p = positions[cursor++];
    if (!set.contains(blocks[p].id)) return p;
  }
  return std::nullopt;
}

// An empty span passes. Kinds not listed, such as Asm, are refused, but volatile loads are not
// told apart from plain ones.
bool insts_all_of_kinds(std::span<const IrInst> insts, bool allow_calls) {
  for (const auto& i : insts) {
    switch (inst_kind(i)) {
      case IrInstKind::BinOp:
      case IrInstKind::Cast:
      case IrInstKind::Neg:
      case IrInstKind::Not:
      case IrInstKind::Load:
      case IrInstKind::Store:
      case IrInstKind::Gep:
      case IrInstKind::GlobalAddr:
      case IrInstKind::Phi:
      case IrInstKind::Nop: break;
      case IrInstKind::Call:
        if (!allow_calls) return false;
        break;
      default: return false;
    }
  }
  return true;
}

// Looks at instructions only; a use in the block's terminator has to be checked through
// terminator_value_use.
bool any_inst_uses(std::span<const IrInst> insts, ValId v) {
  for (const auto& i : insts)
    if (ir::inst_uses_value(i, v)) return true;
  return false;
}

}  // namespace cc_core::unroll
