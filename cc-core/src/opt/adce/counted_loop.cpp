// The loop shape whose trip count follows from constants: one exit, the
// header's branch on `iv REL bound`, iv a header phi with a start from
// outside and a constant step from the latch. Start and bound are both
// constants, or both values at known byte offsets from one root (a pointer
// walking to the end of its array). Every check fails towards "may not
// end".
#include "opt/adce/counted_loop.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"

namespace cc_core::adce {
namespace {

using i64 = std::int64_t;
using i128 = __int128;

enum class Rel { Lt, Le, Gt, Ge, Ne };

std::optional<Rel> rel_of(IrBinOp op, bool mirrored) {
  switch (op) {
    case IrBinOp::CmpNe:
      return Rel::Ne;
    case IrBinOp::CmpLt:
      return mirrored ? Rel::Gt : Rel::Lt;
    case IrBinOp::CmpLe:
      return mirrored ? Rel::Ge : Rel::Le;
    case IrBinOp::CmpGt:
      return mirrored ? Rel::Lt : Rel::Gt;
    case IrBinOp::CmpGe:
      return mirrored ? Rel::Le : Rel::Ge;
    default:
      return std::nullopt;
  }
}

std::optional<Rel> negate(Rel r) {
  switch (r) {
    case Rel::Lt:
      return Rel::Ge;
    case Rel::Ge:
      return Rel::Lt;
    case Rel::Le:
      return Rel::Gt;
    case Rel::Gt:
      return Rel::Le;
    case Rel::Ne:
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

bool fits_type(i128 v, IrType ty) {
  switch (ty) {
    case IrType::I8:
      return v >= -128 && v <= 127;
    case IrType::I16:
      return v >= -32768 && v <= 32767;
    case IrType::U8:
      return v >= 0 && v <= 255;
    case IrType::U16:
      return v >= 0 && v <= 65535;
    case IrType::U32:
    case IrType::U64:
    case IrType::Ptr:
      return v >= 0;
    default:
      return true;
  }
}

struct Trip {
  i128 n = 0;
  i128 final_value = 0;
};

// The number of runs of the body and the counter's value at the exit, or
// nothing when the arithmetic leaves the ranges the counter can hold.
std::optional<Trip> trip_count(IrType ty, Rel rel, i64 a, i64 s, i64 b) {
  Trip t;
  const i128 A = a, S = s, B = b;
  if (rel == Rel::Ne) {
    if (a == b) return Trip{0, A};
    if (s == 0) return std::nullopt;
    const i128 d = B - A;
    if (d < INT64_MIN || d > INT64_MAX || d % S != 0 || d / S < 0) return std::nullopt;
    t.n = d / S;
  } else {
    switch (rel) {
      case Rel::Lt:
        if (A >= B) break;
        if (S < 1) return std::nullopt;
        t.n = (B - A + S - 1) / S;
        break;
      case Rel::Le:
        if (B < A) break;
        if (S < 1) return std::nullopt;
        t.n = (B - A) / S + 1;
        break;
      case Rel::Gt:
        if (A <= B) break;
        if (S >= 0) return std::nullopt;
        t.n = (A - B - S - 1) / (-S);
        break;
      case Rel::Ge:
        if (A < B) break;
        if (S >= 0) return std::nullopt;
        t.n = (A - B) / (-S) + 1;
        break;
      case Rel::Ne:
        break;
    }
  }
  t.final_value = A + S * t.n;
  if (t.final_value < INT64_MIN || t.final_value > INT64_MAX) return std::nullopt;
  for (i128 v : {A, S, B, t.final_value})
    if (!fits_i32(v)) return std::nullopt;
  for (i128 v : {A, B, t.final_value})
    if (!fits_type(v, ty)) return std::nullopt;
  return t;
}

using Defs = HashMap<ValId, const IrInst*>;

const IrInst* def_of(const Defs& defs, ValId v) {
  auto it = defs.find(v);
  return it == defs.end() ? nullptr : it->second;
}

struct BaseOffset {
  ValId root = 0;
  std::optional<std::string> global;
  i64 offset = 0;
};

std::optional<BaseOffset> split_base_offset(const Defs& defs, ValId x) {
  BaseOffset r;
  i64 off = 0;
  for (int examined = 0;; ++examined) {
    if (examined == 16) return std::nullopt;
    const IrInst* d = def_of(defs, x);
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

}  // namespace

CountedLoops::CountedLoops(const IrFunction& f) : f_(f), preds_(f.blocks.size()) {
  const std::size_t n = f.blocks.size();
  for (std::size_t b = 0; b < n; ++b) {
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (s < n) preds_[s].push_back(b);
    for (const auto& i : f.blocks[b].insts) ir::for_each_def(i, [&](ValId d) { defs_.try_emplace(d, &i); });
  }
}

bool CountedLoops::is_counted(std::size_t header, std::size_t latch) const {
  const IrFunction& f = f_;
  const auto& preds = preds_;
  const std::size_t n = f.blocks.size();
  if (header >= n || latch >= n || header == 0) return false;

  // The body: the header, the latch and every block reaching the latch
  // without passing the header; reaching the entry refuses the loop.
  // The walk costs what the body holds, not the function: many small
  // loops stay linear.
  HashSet<std::size_t> members{header, latch};
  std::vector<std::size_t> work{latch};
  while (!work.empty()) {
    std::size_t b = work.back();
    work.pop_back();
    if (b == header) continue;
    for (std::size_t p : preds[b]) {
      if (members.contains(p)) continue;
      if (p == 0) return false;
      members.insert(p);
      work.push_back(p);
    }
  }
  auto in_body = [&](std::size_t b) { return members.contains(b); };
  // Body blocks in ascending order, for the scans below.
  std::vector<std::size_t> body(members.begin(), members.end());
  std::sort(body.begin(), body.end());

  // The header's branch is the loop's only exit.
  const auto* br = std::get_if<term::Br>(&f.blocks[header].term);
  if (!br || !br->cond.is_value()) return false;
  const bool then_in = in_body(br->then_bb);
  const bool else_in = in_body(br->else_bb);
  if (then_in == else_in) return false;
  std::size_t exits = 0;
  for (std::size_t b : body)
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (!in_body(s)) ++exits;
  if (exits != 1) return false;

  auto defined_in_body = [&](ValId v) {
    for (std::size_t b : body)
      for (const auto& i : f.blocks[b].insts) {
        bool hit = false;
        ir::for_each_def(i, [&](ValId d) { hit = hit || d == v; });
        if (hit) return true;
      }
    return false;
  };
  // The induction phi: two entries, the start from outside the body and a
  // value from the latch.
  struct Iv {
    IrOperand start;
    ValId next = 0;
    IrType ty = IrType::I32;
  };
  auto match_iv = [&](ValId v) -> std::optional<Iv> {
    for (const auto& i : f.blocks[header].insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi || phi->dst != v || phi->args.size() != 2) continue;
      std::optional<Iv> r;
      for (int k = 0; k < 2; ++k) {
        const PhiIncoming& from_latch = phi->args[k];
        const PhiIncoming& from_out = phi->args[1 - k];
        if (from_latch.block != latch || !from_latch.value.is_value()) continue;
        if (from_out.block >= n || in_body(from_out.block)) continue;
        if (from_out.value.is_value() && defined_in_body(from_out.value.id())) continue;
        r = Iv{from_out.value, from_latch.value.id(), phi->ty};
      }
      if (r) return r;
    }
    return std::nullopt;
  };

  // The exit test, oriented as iv REL bound.
  const inst::BinOp* test = nullptr;
  for (const auto& i : f.blocks[header].insts)
    if (const auto* bin = inst_as<inst::BinOp>(i); bin && bin->dst == br->cond.id()) test = bin;
  if (!test || !counter_type(test->ty)) return false;
  ValId iv = 0;
  IrOperand bound;
  std::optional<Rel> rel;
  if (test->lhs.is_value() && test->rhs.is_const()) {
    iv = test->lhs.id(), bound = test->rhs, rel = rel_of(test->op, false);
  } else if (test->lhs.is_const() && test->rhs.is_value()) {
    iv = test->rhs.id(), bound = test->lhs, rel = rel_of(test->op, true);
  } else if (test->lhs.is_value() && test->rhs.is_value()) {
    if (match_iv(test->lhs.id()) && !defined_in_body(test->rhs.id()))
      iv = test->lhs.id(), bound = test->rhs, rel = rel_of(test->op, false);
    else if (match_iv(test->rhs.id()) && !defined_in_body(test->lhs.id()))
      iv = test->rhs.id(), bound = test->lhs, rel = rel_of(test->op, true);
  }
  if (!rel) return false;
  if (!then_in) rel = negate(*rel);
  if (!rel) return false;
  const auto ivp = match_iv(iv);
  // The counter, its step and the test in one type: a narrower counter
  // wraps before it reaches a wider bound.
  if (!ivp || ivp->ty != test->ty) return false;

  // The step: the latch value is iv plus or minus a constant, or a gep of
  // iv by a constant.
  std::optional<i64> step;
  for (std::size_t b : body) {
    if (step) break;
    for (const auto& i : f.blocks[b].insts) {
      bool defines = false;
      ir::for_each_def(i, [&](ValId d) { defines = defines || d == ivp->next; });
      if (!defines) continue;
      if (const auto* bin = inst_as<inst::BinOp>(i); bin && bin->ty == test->ty) {
        if (bin->op == IrBinOp::Add && bin->lhs.is_value_of(iv) && bin->rhs.is_const())
          step = bin->rhs.constant();
        else if (bin->op == IrBinOp::Add && bin->rhs.is_value_of(iv) && bin->lhs.is_const())
          step = bin->lhs.constant();
        else if (bin->op == IrBinOp::Sub && bin->lhs.is_value_of(iv) && bin->rhs.is_const() &&
                 bin->rhs.constant() != INT64_MIN)
          step = -bin->rhs.constant();
      } else if (const auto* g = inst_as<inst::Gep>(i);
                 g && test->ty == IrType::Ptr && g->base.is_value_of(iv) && g->offset.is_const()) {
        i64 d = 0;
        if (!__builtin_mul_overflow(g->offset.constant(), static_cast<i64>(g->stride), &d))
          step = d;
      }
      if (!step) return false;
      break;
    }
  }
  if (!step) return false;

  const IrOperand& start = ivp->start;
  if (start.is_const() && bound.is_const())
    // The constants as written: one outside the counter's type (an I8
    // test against 200, a U32 one against -1) refuses the loop.
    return trip_count(test->ty, *rel, start.constant(), *step, bound.constant()).has_value();
  if (!start.is_value() || !bound.is_value()) return false;
  const auto a = split_base_offset(defs_, start.id());
  const auto b = split_base_offset(defs_, bound.id());
  if (!a || !b) return false;
  const bool same_root = (a->global && b->global) ? *a->global == *b->global
                                                   : (!a->global && !b->global && a->root == b->root);
  if (!same_root) return false;
  const auto t = trip_count(test->ty, *rel, a->offset, *step, b->offset);
  if (!t) return false;
  return *rel == Rel::Ne || t->final_value == b->offset;
}

}  // namespace cc_core::adce
