// Counted loops: the one rule for "this loop ends" that exit values, loop
// deletion and dead-code removal share.
//
// Back edges are found by position (an edge to an earlier block or to
// itself) and each loop's body by walking predecessors from the latch; a
// body that reaches the entry block is refused, which also refuses an edge
// to a block that does not dominate its source. The header's branch must
// be the loop's only exit and test a header phi against a bound; the
// counter steps by a constant in the test's own type (a narrower counter
// wraps before it reaches a wider bound). The trip count is computed
// exactly and every value it visits must fit the counter's type and the
// signed 32-bit range; anything else fails towards "may not end".
#include "opt/scev_final_value/counted_loops.hpp"

#include "cc-core/ir/query.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::scev_final_value {
namespace {

using i64 = std::int64_t;
using i128 = __int128;

std::optional<ExitRelation> relation_of(IrBinOp op, bool mirrored) {
  switch (op) {
    case IrBinOp::CmpNe:
      return ExitRelation::Ne;
    case IrBinOp::CmpLt:
      return mirrored ? ExitRelation::Gt : ExitRelation::Lt;
    case IrBinOp::CmpLe:
      return mirrored ? ExitRelation::Ge : ExitRelation::Le;
    case IrBinOp::CmpGt:
      return mirrored ? ExitRelation::Lt : ExitRelation::Gt;
    case IrBinOp::CmpGe:
      return mirrored ? ExitRelation::Le : ExitRelation::Ge;
    default:
      return std::nullopt;
  }
}

// The relation under which the loop runs when it continues on the false
// edge; `!=` has none that the analysis accepts.
std::optional<ExitRelation> negate(ExitRelation r) {
  switch (r) {
    case ExitRelation::Lt:
      return ExitRelation::Ge;
    case ExitRelation::Ge:
      return ExitRelation::Lt;
    case ExitRelation::Le:
      return ExitRelation::Gt;
    case ExitRelation::Gt:
      return ExitRelation::Le;
    case ExitRelation::Ne:
      return std::nullopt;
  }
  return std::nullopt;
}

bool counter_type(IrType ty) {
  return ir::is_integer_type(ty) || ty == IrType::Ptr;
}

bool fits_i32(i128 v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

// The value as the counter's type holds it, for a value already in the
// signed 32-bit range: unsigned counters have no values below zero.
bool fits_type(i128 v, IrType ty) {
  if (ty == IrType::U64 || ty == IrType::Ptr) return v >= 0;
  return ir::normalize_to_type(static_cast<i64>(v), ty) == v;
}

// f = a + s x n, then the range checks shared by both trip-count rules.
std::optional<TripCount> finish(IrType ty, i128 a, i128 s, i128 b, i128 n) {
  const i128 f = a + s * n;
  if (f < INT64_MIN || f > INT64_MAX) return std::nullopt;
  for (i128 v : {a, s, b, f})
    if (!fits_i32(v)) return std::nullopt;
  for (i128 v : {a, b, f})
    if (!fits_type(v, ty)) return std::nullopt;
  return TripCount{static_cast<i64>(n), static_cast<i64>(f)};
}

}  // namespace

std::optional<TripCount> relational_trip_count(IrType ty, ExitRelation rel, i64 a, i64 s, i64 b) {
  const i128 A = a, S = s, B = b;
  i128 n = 0;
  switch (rel) {
    case ExitRelation::Lt:  // n = ceil((b - a) / s)
      if (A >= B) break;
      if (S < 1) return std::nullopt;
      n = (B - A + S - 1) / S;
      break;
    case ExitRelation::Le:  // n = floor((b - a) / s) + 1
      if (B < A) break;
      if (S < 1) return std::nullopt;
      n = (B - A) / S + 1;
      break;
    case ExitRelation::Gt:  // n = ceil((a - b) / -s)
      if (A <= B) break;
      if (S >= 0) return std::nullopt;
      n = (A - B - S - 1) / (-S);
      break;
    case ExitRelation::Ge:  // n = floor((a - b) / -s) + 1
      if (A < B) break;
      if (S >= 0) return std::nullopt;
      n = (A - B) / (-S) + 1;
      break;
    case ExitRelation::Ne:
      return ne_trip_count(ty, a, s, b);
  }
  return finish(ty, A, S, B, n);
}

std::optional<TripCount> ne_trip_count(IrType ty, i64 a, i64 s, i64 b) {
  if (a == b) return TripCount{0, a};
  if (s == 0) return std::nullopt;
  const i128 d = i128{b} - a;
  // n = (b - a) / s, exactly and not negative: a counter stepping past
  // its bound runs until it wraps.
  if (d < INT64_MIN || d > INT64_MAX || d % s != 0 || d / s < 0) return std::nullopt;
  return finish(ty, a, s, b, d / s);
}

LoopIndex::LoopIndex(const IrFunction& f) : f_(f), graph_(f.blocks) {
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const auto& insts = f.blocks[b].insts;
    for (std::size_t k = 0; k < insts.size(); ++k)
      ir::for_each_def(insts[k], [&](ValId d) { defs_.try_emplace(d, Site{b, k}); });
  }
}

std::optional<LoopIndex::Site> LoopIndex::def_site(ValId v) const {
  auto it = defs_.find(v);
  // A definition in a block since emptied is gone.
  if (it == defs_.end() || it->second.index >= f_.blocks[it->second.block].insts.size())
    return std::nullopt;
  return it->second;
}

const IrInst* LoopIndex::def(ValId v) const {
  const auto s = def_site(v);
  return s ? &f_.blocks[s->block].insts[s->index] : nullptr;
}

std::optional<BaseOffset> split_base_offset(const LoopIndex& index, ValId x) {
  BaseOffset r;
  i64 off = 0;
  for (int examined = 0;; ++examined) {
    if (examined == 16) return std::nullopt;
    const IrInst* d = index.def(x);
    std::optional<ValId> next;
    i64 add = 0;
    if (d) {
      if (const auto* bin = inst_as<inst::BinOp>(*d); bin && bin->ty == IrType::Ptr) {
        if (bin->op == IrBinOp::Add && bin->lhs.is_const() && bin->rhs.is_value()) {
          add = bin->lhs.constant();
          next = bin->rhs.id();
        } else if (bin->op == IrBinOp::Add && bin->rhs.is_const() && bin->lhs.is_value()) {
          add = bin->rhs.constant();
          next = bin->lhs.id();
        } else if (bin->op == IrBinOp::Sub && bin->rhs.is_const() && bin->lhs.is_value()) {
          if (__builtin_sub_overflow(i64{0}, bin->rhs.constant(), &add)) return std::nullopt;
          next = bin->lhs.id();
        }
      } else if (const auto* c = inst_as<inst::Cast>(*d);
                 c && c->from == IrType::Ptr && c->to == IrType::Ptr && c->src.is_value()) {
        next = c->src.id();
      } else if (const auto* g = inst_as<inst::Gep>(*d);
                 g && g->base.is_value() && g->offset.is_const()) {
        if (__builtin_mul_overflow(g->offset.constant(), static_cast<i64>(g->stride), &add))
          return std::nullopt;
        next = g->base.id();
      } else if (const auto* ga = inst_as<inst::GlobalAddr>(*d)) {
        r.global = ga->name;
      }
    }
    if (!next) {
      r.root = x;
      r.offset = off;
      return r;
    }
    if (__builtin_add_overflow(off, add, &off)) return std::nullopt;
    x = *next;
  }
}

std::optional<LoopEvolution> analyze_loop(const IrFunction& f, std::size_t header,
                                          std::size_t latch) {
  return analyze_loop(LoopIndex(f), header, latch);
}

std::optional<LoopEvolution> analyze_loop(const LoopIndex& index, std::size_t header,
                                          std::size_t latch) {
  const IrFunction& f = index.function();
  const std::size_t n = f.blocks.size();
  if (header >= n || latch >= n) return std::nullopt;

  // 1. The body, without the entry block.
  const std::vector<std::size_t> body = index.graph().body(header, latch);
  if (body.empty() || body.front() == 0) return std::nullopt;
  LoopEvolution r;
  licm::positions_to_block_ids(licm::LoopBlockSet(body.begin(), body.end()), f.blocks, r.blocks);
  auto in_loop = [&](BlockId b) { return r.blocks.contains(b); };
  auto defined_in_loop = [&](ValId v) {
    const auto s = index.def_site(v);
    return s && in_loop(f.blocks[s->block].id);
  };
  const BlockId latch_id = f.blocks[latch].id;

  // 2 and 3. The header's branch, the loop's only exit.
  const auto* br = std::get_if<term::Br>(&f.blocks[header].term);
  if (!br || !br->cond.is_value()) return std::nullopt;
  const bool then_in = in_loop(br->then_bb);
  if (then_in == in_loop(br->else_bb)) return std::nullopt;
  std::size_t exits = 0;
  for (std::size_t b : body)
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (!in_loop(s)) ++exits;
  if (exits != 1) return std::nullopt;

  // 6. The induction phi: two entries, a value from the latch and the
  // start from outside (a constant or a value the loop does not define).
  struct Iv {
    IrOperand start;
    ValId next = 0;
    IrType ty = IrType::I32;
    BlockId entry = 0;
  };
  auto match_iv_phi = [&](ValId v) -> std::optional<Iv> {
    for (const auto& i : f.blocks[header].insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi || phi->dst != v) continue;
      if (phi->args.size() != 2) return std::nullopt;
      for (int k = 0; k < 2; ++k) {
        const PhiIncoming& back = phi->args[k];
        const PhiIncoming& in = phi->args[1 - k];
        if (back.block != latch_id || !back.value.is_value() || in_loop(in.block)) continue;
        if (in.value.is_value() && defined_in_loop(in.value.id())) continue;
        return Iv{in.value, back.value.id(), phi->ty, in.block};
      }
      return std::nullopt;
    }
    return std::nullopt;
  };

  // 4 and 5. The exit test, oriented as iv REL bound.
  const inst::BinOp* test = nullptr;
  for (const auto& i : f.blocks[header].insts)
    if (const auto* bin = inst_as<inst::BinOp>(i); bin && bin->dst == br->cond.id()) {
      test = bin;
      break;
    }
  if (!test || !counter_type(test->ty)) return std::nullopt;
  ValId iv = 0;
  IrOperand bound;
  std::optional<ExitRelation> rel;
  if (test->lhs.is_value() && test->rhs.is_const()) {
    iv = test->lhs.id(), bound = test->rhs, rel = relation_of(test->op, false);
  } else if (test->lhs.is_const() && test->rhs.is_value()) {
    iv = test->rhs.id(), bound = test->lhs, rel = relation_of(test->op, true);
  } else if (test->lhs.is_value() && test->rhs.is_value()) {
    if (match_iv_phi(test->lhs.id()) && !defined_in_loop(test->rhs.id()))
      iv = test->lhs.id(), bound = test->rhs, rel = relation_of(test->op, false);
    else if (match_iv_phi(test->rhs.id()) && !defined_in_loop(test->lhs.id()))
      iv = test->rhs.id(), bound = test->lhs, rel = relation_of(test->op, true);
  }
  if (rel && !then_in) rel = negate(*rel);
  if (!rel) return std::nullopt;
  const auto ivp = match_iv_phi(iv);
  if (!ivp || ivp->ty != test->ty) return std::nullopt;

  // 7. The step: the latch value is iv plus or minus a constant in the
  // counter's type, or a gep of iv by a constant.
  const auto next_site = index.def_site(ivp->next);
  if (!next_site || !in_loop(f.blocks[next_site->block].id)) return std::nullopt;
  std::optional<i64> step;
  const IrInst& next_def = f.blocks[next_site->block].insts[next_site->index];
  if (const auto* bin = inst_as<inst::BinOp>(next_def); bin && bin->ty == test->ty) {
    if (bin->op == IrBinOp::Add && bin->lhs.is_value_of(iv) && bin->rhs.is_const())
      step = bin->rhs.constant();
    else if (bin->op == IrBinOp::Add && bin->rhs.is_value_of(iv) && bin->lhs.is_const())
      step = bin->lhs.constant();
    else if (bin->op == IrBinOp::Sub && bin->lhs.is_value_of(iv) && bin->rhs.is_const() &&
             bin->rhs.constant() != INT64_MIN)
      step = -bin->rhs.constant();
  } else if (const auto* g = inst_as<inst::Gep>(next_def);
             g && test->ty == IrType::Ptr && g->base.is_value_of(iv) && g->offset.is_const()) {
    i64 d = 0;
    if (!__builtin_mul_overflow(g->offset.constant(), static_cast<i64>(g->stride), &d)) step = d;
  }
  if (!step) return std::nullopt;

  // 8. Trip count and final value.
  const IrOperand& start = ivp->start;
  if (start.is_const() && bound.is_const()) {
    // The constants as written: one outside the counter's type (an I8
    // test against 200, a U32 one against -1) refuses the loop.
    const auto t = relational_trip_count(test->ty, *rel, start.constant(), *step, bound.constant());
    if (!t) return std::nullopt;
    r.trip_count = IrOperand::c(t->n);
    r.final_value = IrOperand::c(t->final_value);
  } else if (start.is_value() && bound.is_value()) {
    const auto a = split_base_offset(index, start.id());
    const auto b = split_base_offset(index, bound.id());
    if (!a || !b) return std::nullopt;
    const bool same_root = (a->global && b->global)
                               ? *a->global == *b->global
                               : (!a->global && !b->global && a->root == b->root);
    if (!same_root) return std::nullopt;
    const auto t = relational_trip_count(test->ty, *rel, a->offset, *step, b->offset);
    if (!t || (*rel != ExitRelation::Ne && t->final_value != b->offset)) return std::nullopt;
    r.trip_count = IrOperand::c(t->n);
    r.final_value = bound;
  } else {
    return std::nullopt;
  }

  // 9.
  r.start = start;
  r.step = *step;
  r.iv = iv;
  r.header = f.blocks[header].id;
  r.latch = latch_id;
  r.entry_block = ivp->entry;
  return r;
}

std::vector<LoopEvolution> find_counted_loops(const IrFunction& f) {
  std::vector<LoopEvolution> out;
  const LoopIndex index(f);
  for (std::size_t i = 0; i < f.blocks.size(); ++i)
    for (BlockId s : ir::unique_successors(f.blocks[i].term)) {
      const auto j = index.graph().position(s);
      if (!j || *j > i) continue;
      if (auto r = analyze_loop(index, *j, i)) out.push_back(std::move(*r));
    }
  return out;
}

}  // namespace cc_core::scev_final_value
