// The value-range analysis: seeds for loads from read-only tables, the facts
// branches give the blocks they lead to, interval transfer rules per
// operator and cast, and a block worklist with induction bounds, trip
// counts of counted loops and widening of loop phis.
//
// Every step must stay sound where the machine wraps: 8- and 16-bit
// arithmetic and unsigned arithmetic wrap by definition, so a bound is only
// carried through an addition when the whole interval maps back without
// wrapping, and unsigned 64-bit comparisons, whose upper half is held as
// negative numbers, give no facts at all.
#include <algorithm>
#include <bit>
#include <cmath>
#include <deque>
#include <utility>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/op_facts.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/fold/cfg_dominators.hpp"
#include "opt/range/range_facts.hpp"

namespace cc_core::range {
namespace {

using i64 = std::int64_t;

std::optional<i64> add_exact(i64 a, i64 b) {
  i64 r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}
std::optional<i64> sub_exact(i64 a, i64 b) {
  i64 r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}
std::optional<i64> mul_exact(i64 a, i64 b) {
  i64 r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}
i64 add_sat(i64 a, i64 b) { return add_exact(a, b).value_or(b > 0 ? kMaxBound : kMinBound); }

bool inside(ValueRange r, ValueRange t) { return r.lo >= t.lo && r.hi <= t.hi; }
bool in_range(i64 v, ValueRange t) { return v >= t.lo && v <= t.hi; }
ValueRange hull(ValueRange a, ValueRange b) {
  if (is_empty(a)) return b;
  if (is_empty(b)) return a;
  return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
}
bool is_narrow_int(IrType t) { return ir::is_integer_type(t) && t != IrType::I64 && t != IrType::U64; }
i64 canonical(i64 c, IrType ty) { return ir::is_integer_type(ty) ? ir::normalize_to_type(c, ty) : c; }

int shift_limit(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 7;
    case IrType::I16: case IrType::U16: return 15;
    case IrType::I32: case IrType::U32: case IrType::F32: case IrType::Ptr: return 31;
    case IrType::Void: return -1;
    default: return 62;
  }
}
int width_less_one(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 7;
    case IrType::I16: case IrType::U16: return 15;
    case IrType::I32: case IrType::U32: case IrType::F32: case IrType::Ptr: return 31;
    case IrType::F80: return 95;
    case IrType::Void: return -1;
    default: return 63;
  }
}

// ---------------------------------------------------------------------------
// Read-only load seeds.

struct Pointee {
  bool known = false;
  int align = 0;
  std::string name;
  bool operator==(const Pointee&) const = default;
};

RangeMap load_seeds(const IrFunction& f, const ReadonlyIntegerDomains& domains) {
  RangeMap seeds;
  if (domains.empty()) return seeds;
  HashMap<ValId, Pointee> rec;
  bool any = false;
  for (const auto& p : f.params) rec[p.id] = Pointee{};
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (inst_as<inst::Gep>(i)) continue;
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
        if (domains.contains(g->name)) {
          rec[g->dst] = Pointee{true, 4, g->name};
          any = true;
        } else {
          rec[g->dst] = Pointee{};
        }
        continue;
      }
      if (const auto* ph = inst_as<inst::Phi>(i); ph && ph->ty == IrType::Ptr) continue;
      if (const auto* a = inst_as<inst::Asm>(i)) {
        if (!a->data->outputs.empty()) rec[a->data->outputs[0].value] = Pointee{};
        continue;
      }
      if (auto d = ir::inst_dst(i)) rec[*d] = Pointee{};
    }
  if (!any) return seeds;
  bool converged = false;
  for (int sweep = 0; sweep < 8 && !converged; ++sweep) {
    bool changed = false;
    auto write = [&](ValId d, const Pointee& p) {
      auto it = rec.find(d);
      if (it != rec.end() && it->second == p) return;
      rec[d] = p;
      changed = true;
    };
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* g = inst_as<inst::Gep>(i)) {
          if (g->base.is_const()) {
            write(g->dst, Pointee{});
            continue;
          }
          auto it = rec.find(g->base.id());
          if (it == rec.end()) continue;
          if (!it->second.known) {
            write(g->dst, Pointee{});
            continue;
          }
          std::uint64_t s = g->stride == 0 ? 1 : g->stride;
          std::uint64_t m = g->offset.is_const() ? s * static_cast<std::uint64_t>(g->offset.constant()) : s;
          int a = m % 4 == 0 ? 4 : (m % 2 == 1 ? 1 : 2);
          write(g->dst, Pointee{true, std::min(a, it->second.align), it->second.name});
        } else if (const auto* ph = inst_as<inst::Phi>(i); ph && ph->ty == IrType::Ptr) {
          std::optional<Pointee> state;
          for (const auto& in : ph->args) {
            if (in.value.is_const()) {
              state = Pointee{};
              continue;
            }
            if (in.value.id() == ph->dst) continue;
            auto it = rec.find(in.value.id());
            if (it == rec.end()) continue;
            if (!state) state = it->second;
            else if (!state->known) continue;
            else if (!it->second.known || it->second.name != state->name) state = Pointee{};
            else state->align = std::min(state->align, it->second.align);
          }
          if (state) write(ph->dst, *state);
        }
      }
    converged = !changed;
  }
  if (!converged) return seeds;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* l = inst_as<inst::Load>(i);
      if (!l || l->is_volatile || !l->ptr.is_value()) continue;
      auto it = rec.find(l->ptr.id());
      if (it == rec.end() || !it->second.known) continue;
      auto d = domains.find(it->second.name);
      if (d == domains.end()) continue;
      const IntegerDomain& dom = d->second;
      const int a = it->second.align;
      std::optional<ValueRange> r;
      switch (l->ty) {
        case IrType::I8: r = dom.i8; break;
        case IrType::U8: r = dom.u8; break;
        case IrType::I16: if (a % 2 == 0) r = dom.i16; break;
        case IrType::U16: if (a % 2 == 0) r = dom.u16; break;
        case IrType::I32: if (a == 4) r = dom.i32; break;
        case IrType::U32: if (a == 4) r = dom.u32; break;
        default: break;
      }
      if (r) seeds[l->dst] = *r;
    }
  return seeds;
}

// ---------------------------------------------------------------------------
// The state of one run.

struct Analysis {
  const IrFunction& f;
  // The thread's kept tree of the successor lists by position.
  const DomTree* dom = nullptr;
  BinopDefs defs;
  IndexMap<BlockId, std::size_t> pos_of;
  RangeFacts r;
  RangeMap seeds;
  IndexMap<ValId, std::uint32_t> visits;

  explicit Analysis(const IrFunction& fn) : f(fn) {}

  std::optional<IrType> type_of(ValId v) const {
    auto it = f.value_types.find(v);
    if (it == f.value_types.end()) return std::nullopt;
    return it->second;
  }
  // The position of a block id; none for an id that names no block, which
  // the analysis reads as an edge it knows nothing about.
  std::optional<std::size_t> position(BlockId id) const {
    auto it = pos_of.find(id);
    if (it == pos_of.end()) return std::nullopt;
    return it->second;
  }
  // The range of an operand read as a value of type `as`: a constant is
  // taken in the type's width; a value of another type keeps its range only
  // when that range means the same numbers in `as`.
  ValueRange read(const IrOperand& o, std::optional<std::size_t> block, IrType as) const {
    if (o.is_const()) {
      i64 c = canonical(o.constant(), as);
      return {c, c};
    }
    ValueRange v = block ? range_in_two_maps(r.value_ranges, r.block_facts[*block], o)
                         : map_range(r.value_ranges, o);
    auto t = type_of(o.id());
    if (t && *t != as && !is_empty(v) && !inside(v, type_range(as))) return kFullRange;
    return v;
  }
  ValueRange base_range(ValId v, std::optional<std::size_t> block, IrType as) const {
    return read(IrOperand::v(v), block, as);
  }
  bool same_type(ValId v, IrType ty) const {
    auto t = type_of(v);
    return t && *t == ty;
  }
};

// ---------------------------------------------------------------------------
// Transfer rules.

struct Scaled {
  ValId base;
  i64 scale;
};

bool scaled_fits(const Analysis& a, ValId base, i64 s, IrType ty, ValueRange bounds,
                 std::optional<std::size_t> blk) {
  ValueRange r = a.base_range(base, blk, ty);
  if (is_empty(r) || is_full(r)) return false;
  if (ty == IrType::U64 && (s < 0 || r.lo < 0)) return false;
  auto p = mul_exact(s, r.lo), q = mul_exact(s, r.hi);
  if (!p || !q) return false;
  return std::min(*p, *q) >= bounds.lo && std::max(*p, *q) <= bounds.hi;
}

std::optional<Scaled> scaled_form(const Analysis& a, const IrOperand& o, IrType ty, ValueRange bounds,
                                  int depth, std::optional<std::size_t> blk) {
  if (o.is_const()) return std::nullopt;
  if (depth > 0) {
    if (auto d = defining_binop(a.defs, o.id()); d && d->ty == ty) {
      if (d->op == IrBinOp::Add || d->op == IrBinOp::Sub) {
        auto l = scaled_form(a, d->lhs, ty, bounds, depth - 1, blk);
        auto rr = l ? scaled_form(a, d->rhs, ty, bounds, depth - 1, blk) : std::nullopt;
        if (l && rr && l->base == rr->base) {
          auto s = d->op == IrBinOp::Add ? add_exact(l->scale, rr->scale) : sub_exact(l->scale, rr->scale);
          if (s && scaled_fits(a, l->base, *s, ty, bounds, blk)) return Scaled{l->base, *s};
        }
      } else if (d->op == IrBinOp::Shl && d->rhs.is_const() && d->rhs.constant() >= 0 &&
                 d->rhs.constant() <= shift_limit(ty)) {
        if (auto l = scaled_form(a, d->lhs, ty, bounds, depth - 1, blk)) {
          auto s = mul_exact(i64{1} << d->rhs.constant(), l->scale);
          if (s && scaled_fits(a, l->base, *s, ty, bounds, blk)) return Scaled{l->base, *s};
        }
      }
    }
  }
  ValueRange r = a.base_range(o.id(), blk, ty);
  if (is_empty(r) || is_full(r) || !inside(r, bounds)) return std::nullopt;
  if (ty == IrType::U64 && r.lo < 0) return std::nullopt;
  return Scaled{o.id(), 1};
}

std::optional<ValueRange> same_base_rule(const Analysis& a, const inst::BinOp& b, ValueRange A, ValueRange B,
                                         std::optional<std::size_t> blk) {
  if (!b.lhs.is_value() || !b.rhs.is_value()) return std::nullopt;
  if (is_empty(A) || is_empty(B) || is_full(A) || is_full(B)) return std::nullopt;
  const ValueRange t = type_range(b.ty);
  auto l = scaled_form(a, b.lhs, b.ty, t, 4, blk);
  auto r = l ? scaled_form(a, b.rhs, b.ty, t, 4, blk) : std::nullopt;
  if (!l || !r || l->base != r->base) return std::nullopt;
  auto s = b.op == IrBinOp::Add ? add_exact(l->scale, r->scale) : sub_exact(l->scale, r->scale);
  if (!s || (b.ty == IrType::U64 && *s < 0)) return std::nullopt;
  ValueRange R = a.base_range(l->base, blk, b.ty);
  if (is_empty(R)) return kEmptyRange;
  auto p = mul_exact(*s, R.lo), q = mul_exact(*s, R.hi);
  if (!p || !q) return std::nullopt;
  ValueRange out{std::min(*p, *q), std::max(*p, *q)};
  if (!inside(out, t)) return std::nullopt;
  return out;
}

// The positive part of a mask constant and whether the constant is
// non-negative in the instruction's type.
std::pair<i64, bool> mask_part(i64 k, IrType ty) {
  switch (ty) {
    case IrType::I8: return {k & 0x7f, (k & 0x80) == 0};
    case IrType::I16: return {k & 0x7fff, (k & 0x8000) == 0};
    case IrType::I32: return {k & 0x7fffffff, (k & 0x80000000LL) == 0};
    case IrType::U8: return {k & 0xff, true};
    case IrType::U16: return {k & 0xffff, true};
    case IrType::U32: return {k & 0xffffffffLL, true};
    default: return {k, k >= 0};
  }
}

ValueRange and_rule(ValueRange A, ValueRange B, IrType ty, ValueRange T) {
  auto general = [&]() -> ValueRange {
    if (B.lo < 0) return A.lo < 0 ? T : ValueRange{0, A.hi};
    return A.lo >= 0 ? ValueRange{0, std::min(A.hi, B.hi)} : ValueRange{0, B.hi};
  };
  auto masked = [&](i64 k, ValueRange other) -> std::optional<ValueRange> {
    auto [p, nonneg] = mask_part(k, ty);
    if (!nonneg) return std::nullopt;
    return ValueRange{0, other.lo >= 0 ? std::min(other.hi, p) : p};
  };
  if (B.lo == B.hi) {
    if (auto m = masked(B.lo, A)) return *m;
    if (A.lo == A.hi)
      if (auto m = masked(A.lo, B)) return *m;
    return general();
  }
  if (A.lo == A.hi)
    if (auto m = masked(A.lo, B)) return *m;
  return general();
}

ValueRange shr_rule(ValueRange A, ValueRange B, IrType ty, ValueRange T) {
  if (is_empty(A) || is_empty(B)) return kEmptyRange;
  const int w = std::min(width_less_one(ty), 62);
  if (A.lo >= 0 && B.lo >= 0) {
    i64 hi = A.hi >> std::min<i64>(B.lo, 63);
    i64 lo = B.hi <= w ? (A.lo >> B.hi) : 0;
    return {lo, hi};
  }
  if (ir::is_unsigned_type(ty) || !ir::is_integer_type(ty)) return T;
  if (is_full(A) || is_full(B) || A.lo < T.lo || A.hi > T.hi || B.lo < 0 || B.hi > w) return T;
  i64 v[4] = {A.lo >> B.lo, A.lo >> B.hi, A.hi >> B.lo, A.hi >> B.hi};
  return {*std::min_element(v, v + 4), *std::max_element(v, v + 4)};
}

ValueRange four_corners(ValueRange A, ValueRange B, ValueRange T, std::optional<i64> (*op)(i64, i64)) {
  i64 v[4];
  const i64 xs[2] = {A.lo, A.hi}, ys[2] = {B.lo, B.hi};
  int n = 0;
  for (i64 x : xs)
    for (i64 y : ys) {
      auto p = op(x, y);
      if (!p) return T;
      v[n++] = *p;
    }
  ValueRange out{*std::min_element(v, v + 4), *std::max_element(v, v + 4)};
  return inside(out, T) ? out : T;
}

std::optional<i64> shl_exact(i64 x, i64 s) {
  return mul_exact(x, i64{1} << s);
}

ValueRange binop_rule(const Analysis& a, const inst::BinOp& b, std::optional<std::size_t> blk) {
  const ValueRange T = type_range(b.ty);
  const ValueRange A = a.read(b.lhs, blk, b.ty), B = a.read(b.rhs, blk, b.ty);
  switch (b.op) {
    case IrBinOp::Add:
    case IrBinOp::Sub: {
      if (is_empty(A) || is_empty(B)) return kEmptyRange;
      const bool add = b.op == IrBinOp::Add;
      auto lo = add ? add_exact(A.lo, B.lo) : sub_exact(A.lo, B.hi);
      auto hi = add ? add_exact(A.hi, B.hi) : sub_exact(A.hi, B.lo);
      auto sb = same_base_rule(a, b, A, B, blk);
      if (!lo || !hi || is_full(A) || is_full(B) || *lo < T.lo || *hi > T.hi) return sb ? *sb : T;
      ValueRange out{*lo, *hi};
      return sb ? intersect(out, *sb) : out;
    }
    case IrBinOp::Mul:
      if (is_empty(A) || is_empty(B)) return kEmptyRange;
      if (is_full(A) || is_full(B)) return T;
      return four_corners(A, B, T, mul_exact);
    case IrBinOp::Div:
      // An empty divisor range (a value no path defines) must not reach the
      // division below: its bounds are no divisor.
      if (is_empty(A) || is_empty(B)) return kEmptyRange;
      if (A.lo < 0 || B.lo < 1) return T;
      return {A.lo / B.hi, A.hi / B.lo};
    case IrBinOp::Rem:
      if (is_empty(A) || is_empty(B)) return kEmptyRange;
      if (A.lo < 0 || B.lo < 1) return T;
      return {0, std::min(A.hi, B.hi - 1)};
    case IrBinOp::And: return and_rule(A, B, b.ty, T);
    case IrBinOp::Or: {
      if (A.lo < 0 || B.lo < 0) return T;
      i64 m = std::max(A.hi, B.hi), hi;
      if (m <= 0) hi = 0;
      else if (m >= (i64{1} << 62)) hi = T.hi;
      else hi = std::min(T.hi, static_cast<i64>((std::uint64_t{1} << std::bit_width(static_cast<std::uint64_t>(m))) - 1));
      return {std::max(A.lo, B.lo), hi};
    }
    case IrBinOp::Xor:
    case IrBinOp::MulHiU: return T;
    case IrBinOp::Shl:
      if (is_empty(A) || is_empty(B)) return kEmptyRange;
      if (B.lo < 0 || is_full(A) || B.hi > shift_limit(b.ty) || (b.ty == IrType::U64 && A.lo < 0)) return T;
      return four_corners(A, B, T, shl_exact);
    case IrBinOp::Shr: return shr_rule(A, B, b.ty, T);
    default: return {0, 1};
  }
}

int source_bits(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 8;
    case IrType::I16: case IrType::U16: return 16;
    case IrType::I64: case IrType::U64: case IrType::F64: case IrType::F80: return 64;
    default: return 32;
  }
}
i64 sign_extend(i64 c, int bits) {
  const std::uint64_t m = (std::uint64_t{1} << bits) - 1, sign = std::uint64_t{1} << (bits - 1);
  std::uint64_t v = static_cast<std::uint64_t>(c) & m;
  return static_cast<i64>((v ^ sign) - sign);
}

// The numbers an interval of exact results stands for once stored in a
// narrow integer type, which keeps them modulo 2 to the type's width: the
// interval moved by one multiple of the modulus when all of it lands in the
// type that way, else the whole type. A sign extension into an unsigned
// type is where this matters: -113 extended to 32 bits is 4294967183 there.
// 64-bit types hold every result as it is.
ValueRange wrap_to_type(ValueRange r, IrType ty) {
  if (!is_narrow_int(ty) || is_empty(r)) return r;
  const ValueRange t = type_range(ty);
  if (inside(r, t)) return r;
  const __int128 span = static_cast<__int128>(r.hi) - r.lo;
  if (span > static_cast<__int128>(t.hi) - t.lo) return t;
  const i64 lo = ir::normalize_to_type(r.lo, ty);
  if (static_cast<__int128>(lo) + span > t.hi) return t;
  return {lo, static_cast<i64>(lo + span)};
}

// The results of a cast as numbers, before the target type keeps them.
ValueRange exact_cast_rule(const Analysis& a, const inst::Cast& c, std::optional<std::size_t> blk) {
  const int bits = source_bits(c.from);
  const bool to64 = c.to == IrType::I64 || c.to == IrType::U64;
  // A constant widened to 64 bits is read as written; one that does not fit
  // 32 bits may stand for itself, so nothing is assumed of it.
  if (to64 && c.src.is_const() && (c.kind == IrCastKind::Sext || c.kind == IrCastKind::Zext) &&
      !(c.src.constant() >= -2147483648LL && c.src.constant() < 4294967296LL))
    return kFullRange;
  const ValueRange S = to64 && c.src.is_const() ? ValueRange{c.src.constant(), c.src.constant()}
                                                : a.read(c.src, blk, c.from);
  switch (c.kind) {
    case IrCastKind::Sext: {
      if (to64 && !is_empty(S) && S.lo == S.hi) {
        const i64 v = S.lo;
        if (v >= -2147483648LL && v < 4294967296LL) {
          const i64 e = sign_extend(v, std::min(bits, 32));
          return {e, e};
        }
        return S;
      }
      if (bits == 64) return S;
      const ValueRange W{-(i64{1} << (bits - 1)), (i64{1} << (bits - 1)) - 1};
      if (is_empty(S)) return W;
      if (S.lo == S.hi) return {sign_extend(S.lo, bits), sign_extend(S.lo, bits)};
      return inside(S, W) ? S : W;
    }
    case IrCastKind::Zext: {
      // A 64-bit source keeps its bits, so its range stays as it is.
      if (bits == 64) return S;
      const i64 M = (i64{1} << bits) - 1;
      if (is_empty(S)) return {0, M};
      if (S.lo == S.hi) return {S.lo & M, S.lo & M};
      if (S.lo < 0) return {0, M};
      return {S.lo, std::min(S.hi, M)};
    }
    case IrCastKind::Trunc: {
      const ValueRange T = type_range(c.to);
      bool fits;
      if (ir::is_signed_type(c.to))
        fits = ir::is_signed_type(c.from) ? inside(S, T) : (S.lo >= 0 && S.hi <= T.hi);
      else if (is_narrow_int(c.to))
        fits = S.lo >= 0 && S.hi <= T.hi;
      else
        fits = ir::is_signed_type(c.from) ? S.lo >= 0 : true;
      return fits ? S : T;
    }
    default: return kFullRange;
  }
}

ValueRange cast_rule(const Analysis& a, const inst::Cast& c, std::optional<std::size_t> blk) {
  return wrap_to_type(exact_cast_rule(a, c, blk), c.to);
}

// The range of an instruction's result, or none for an instruction that
// defines nothing the analysis records.
std::optional<std::pair<ValId, ValueRange>> evaluate(const Analysis& a, const IrInst& i,
                                                     std::optional<std::size_t> blk) {
  ValId dst;
  ValueRange out;
  std::optional<IrType> declared;
  if (const auto* b = inst_as<inst::BinOp>(i)) {
    dst = b->dst;
    out = binop_rule(a, *b, blk);
    declared = b->ty;
  } else if (const auto* c = inst_as<inst::Cast>(i)) {
    dst = c->dst;
    out = cast_rule(a, *c, blk);
    declared = c->to;
  } else if (const auto* l = inst_as<inst::Load>(i)) {
    dst = l->dst;
    out = type_range(l->ty);
  } else if (const auto* as = inst_as<inst::Asm>(i)) {
    if (as->data->outputs.empty()) return std::nullopt;
    return std::pair{as->data->outputs[0].value, kFullRange};
  } else if (auto d = ir::inst_dst(i)) {
    if (inst_as<inst::Phi>(i)) return std::nullopt;
    dst = *d;
    out = kFullRange;
  } else {
    return std::nullopt;
  }
  if (auto s = a.seeds.find(dst); s != a.seeds.end()) out = s->second;
  if (const auto* l = inst_as<inst::Load>(i)) {
    out = intersect(out, type_range(l->ty));
  } else if (declared) {
    if (auto t = a.type_of(dst); t && is_narrow_int(*t)) {
      const ValueRange tr = type_range(*t);
      // A result recorded under a type of other signedness than the one it
      // was computed in keeps its range only where both read the same.
      if (*t == *declared || is_empty(out) || inside(out, tr)) out = intersect(out, tr);
      else out = tr;
    }
  }
  return std::pair{dst, out};
}

// ---------------------------------------------------------------------------
// Branch-edge facts.

void raise_lo(RangeMap& F, ValId v, i64 b) {
  auto [it, fresh] = F.try_emplace(v, kFullRange);
  it->second.lo = std::max(it->second.lo, b);
}
void lower_hi(RangeMap& F, ValId v, i64 b) {
  auto [it, fresh] = F.try_emplace(v, kFullRange);
  it->second.hi = std::min(it->second.hi, b);
}

std::uint64_t isqrt(i64 n) {
  if (n <= 0) return 0;
  const auto un = static_cast<std::uint64_t>(n);
  double d = std::sqrt(static_cast<double>(un));
  std::uint64_t x = d <= 0 ? 0 : (d >= 1.8e19 ? ~std::uint64_t{0} : static_cast<std::uint64_t>(d));
  if (x == 0) x = 1;
  while (true) {
    std::uint64_t y = (x + un / x) / 2;
    if (y >= x) break;
    x = y;
  }
  while (x * x > un) --x;  // the double estimate may start one above
  return x;
}

// Pushes a fact on v one step back through v = x - c or v = x + c.
void narrow_offset_operand(const Analysis& a, ValId v, RangeMap& F) {
  auto it = F.find(v);
  if (it == F.end()) return;
  const ValueRange fv = intersect(it->second, map_range(a.r.value_ranges, IrOperand::v(v)));
  if (is_empty(fv)) return;
  auto d = defining_binop(a.defs, v);
  if (!d) return;
  const i64 t = fv.lo, o = fv.hi;
  if (ir::is_signed_type(d->ty)) {
    const ValueRange T = type_range(d->ty);
    std::optional<ValId> x;
    std::optional<i64> lo, hi;
    if (d->op == IrBinOp::Sub && d->lhs.is_value() && d->rhs.is_const()) {
      x = d->lhs.id();
      lo = add_exact(t, d->rhs.constant());
      hi = add_exact(o, d->rhs.constant());
    } else if (d->op == IrBinOp::Add && d->lhs.is_value() && d->rhs.is_const()) {
      x = d->lhs.id();
      lo = sub_exact(t, d->rhs.constant());
      hi = sub_exact(o, d->rhs.constant());
    } else if (d->op == IrBinOp::Add && d->rhs.is_value() && d->lhs.is_const()) {
      x = d->rhs.id();
      lo = sub_exact(t, d->lhs.constant());
      hi = sub_exact(o, d->lhs.constant());
    }
    // Only a whole interval that maps back without wrapping tells anything
    // about x: a wrapped end would leave out the values that wrapped.
    if (!x || !lo || !hi || !in_range(*lo, T) || !in_range(*hi, T) || !a.same_type(*x, d->ty)) return;
    raise_lo(F, *x, *lo);
    lower_hi(F, *x, *hi);
    return;
  }
  if (!ir::is_unsigned_type(d->ty)) return;
  const i64 P = d->ty == IrType::U64 ? kMaxBound : type_range(d->ty).hi;
  if (d->op != IrBinOp::Sub || !d->lhs.is_value() || !d->rhs.is_const()) return;
  const i64 c = d->rhs.constant();
  if (c <= 0 || t < 0 || o > P - c || !a.same_type(d->lhs.id(), d->ty)) return;
  raise_lo(F, d->lhs.id(), t + c);
  lower_hi(F, d->lhs.id(), o + c);
}

IrBinOp negate(IrBinOp op) {
  return is_comparison(op) ? ir::negated_compare(op) : op;
}
bool is_ordering(IrBinOp op) { return op >= IrBinOp::CmpLt && op <= IrBinOp::CmpGe; }

// Lists of numbers per value kept in one array: a value's list is the run
// [start, start + size) of `items`. One walk over the function notes its
// entries; they are counted for each value and then placed in the order the
// walk met them.
struct FlatLists {
  struct Run {
    std::uint32_t start = 0, size = 0;
  };
  using Noted = std::vector<std::pair<ValId, std::uint32_t>>;
  IndexMap<ValId, Run> runs;
  std::vector<std::uint32_t> items;

  // The lists of the entries `noted`, in the order noted.
  void lay_out(const Noted& noted) {
    ValId top = 0;
    for (const auto& [v, x] : noted) top = std::max(top, v);
    // The usual ids, dense below a few times the entries, are counted in a
    // vector by id; the runs are then laid out in the same ascending order.
    if (top < 4 * noted.size() + 64) {
      std::vector<std::uint32_t> next(std::size_t{top} + 1, 0);
      for (const auto& [v, x] : noted) ++next[v];
      std::uint32_t at = 0;
      for (ValId v = 0; v <= top; ++v) {
        if (next[v] == 0) continue;
        runs.emplace(v, Run{at, next[v]});
        const std::uint32_t size = next[v];
        next[v] = at;
        at += size;
      }
      items.resize(at);
      for (const auto& [v, x] : noted) items[next[v]++] = x;
      return;
    }
    for (const auto& [v, x] : noted) ++runs[v].size;
    std::uint32_t at = 0;
    for (auto& [v, r] : runs) {
      r.start = at;
      at += r.size;
      r.size = 0;
    }
    items.resize(at);
    for (const auto& [v, x] : noted) {
      Run& r = runs.find(v)->second;
      items[r.start + r.size++] = x;
    }
  }
  const std::uint32_t* begin_of(const Run& r) const { return items.data() + r.start; }
  const std::uint32_t* end_of(const Run& r) const { return items.data() + r.start + r.size; }
};

// For each value, the tree numbers (ascending) of the blocks that read it or
// whose facts about it the analysis reads: instructions and terminators,
// and for a phi its incoming values and the phi itself at each incoming
// block.
using FactReaders = FlatLists;

// The fact readers, and for each value the positions of the blocks that
// read it, in block order: one walk notes the entries of both.
struct ReaderLists {
  FactReaders facts;
  FlatLists users;
};

ReaderLists reader_lists(const IrFunction& f, const DomTree& dom, const IndexMap<BlockId, std::size_t>& pos_of) {
  FlatLists::Noted facts, users;
  std::size_t insts = 0;
  for (const auto& b : f.blocks) insts += b.insts.size() + 1;
  facts.reserve(2 * insts);
  users.reserve(2 * insts);
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    const bool reachable = dom.reachable(p);
    const std::uint32_t here = reachable ? dom.pre[p] : 0;
    const auto at = static_cast<std::uint32_t>(p);
    for (const auto& i : f.blocks[p].insts) {
      if (const auto* ph = inst_as<inst::Phi>(i)) {
        if (reachable)
          for (const auto& in : ph->args) {
            auto q = pos_of.find(in.block);
            if (q == pos_of.end() || !dom.reachable(q->second)) continue;
            const std::uint32_t there = dom.pre[q->second];
            if (in.value.is_value()) facts.emplace_back(in.value.id(), there);
            facts.emplace_back(ph->dst, there);
          }
        ir::for_each_used_value(i, [&](ValId v) { users.emplace_back(v, at); });
        continue;
      }
      ir::for_each_used_value(i, [&](ValId v) {
        if (reachable) facts.emplace_back(v, here);
        users.emplace_back(v, at);
      });
    }
    ir::for_each_terminator_operand(f.blocks[p].term, [&](const IrOperand& o) {
      if (!o.is_value()) return;
      if (reachable) facts.emplace_back(o.id(), here);
      users.emplace_back(o.id(), at);
    });
  }
  ReaderLists out;
  out.facts.lay_out(facts);
  out.users.lay_out(users);
  for (auto& [v, r] : out.facts.runs) {
    std::uint32_t* b = out.facts.items.data() + r.start;
    std::sort(b, b + r.size);
    r.size = static_cast<std::uint32_t>(std::unique(b, b + r.size) - b);
  }
  return out;
}

// Whether anything in the dominator subtree of b reads v or its facts.
bool read_below(const FactReaders& readers, const DomTree& dom, ValId v, std::size_t b) {
  auto it = readers.runs.find(v);
  if (it == readers.runs.end()) return false;
  const std::uint32_t* end = readers.end_of(it->second);
  const std::uint32_t* at = std::lower_bound(readers.begin_of(it->second), end, dom.pre[b]);
  return at != end && *at <= dom.post[b];
}

void edge_facts(Analysis& a, std::size_t b, const std::vector<std::size_t>& preds) {
  if (b == 0 || preds.size() != 1) return;
  const std::size_t p = preds[0];
  const auto* br = std::get_if<term::Br>(&a.f.blocks[p].term);
  if (!br || !br->cond.is_value() || br->then_bb == br->else_bb) return;
  const BlockId id = a.f.blocks[b].id;
  const bool then_edge = br->then_bb == id;
  if (!then_edge && br->else_bb != id) return;
  auto d = defining_binop(a.defs, br->cond.id());
  if (!d || !is_comparison(d->op)) return;
  // Signed 64-bit order is the order of every narrower integer type and of
  // I64; unsigned 64-bit values, pointers and floats are held otherwise.
  if (!ir::is_integer_type(d->ty) || d->ty == IrType::U64) return;
  const RangeMap P = a.r.block_facts[p];
  RangeMap& F = a.r.block_facts[b];
  const IrOperand x = d->lhs, y = d->rhs;
  if (!x.is_const() && !y.is_const()) return;
  // The compared values' facts at the end of p are where this edge starts
  // from, whether or not the inherited map kept them.
  for (const IrOperand& o : {x, y})
    if (o.is_value())
      if (auto it = P.find(o.id()); it != P.end()) F.try_emplace(o.id(), it->second);
  for (const IrOperand& o : {x, y})
    if (o.is_const() && canonical(o.constant(), d->ty) != o.constant()) return;
  const ValueRange X = range_in_two_maps(a.r.value_ranges, P, x), Y = range_in_two_maps(a.r.value_ranges, P, y);
  if (is_empty(X) || is_empty(Y)) return;
  const IrBinOp C = then_edge ? d->op : negate(d->op);
  const bool unsigned_cmp = ir::is_unsigned_type(d->ty);
  const bool xv = x.is_value() && a.same_type(x.id(), d->ty), yv = y.is_value() && a.same_type(y.id(), d->ty);
  auto unsigned_rule = [&](ValId v, i64 u) {
    if (unsigned_cmp && u >= 0 && u < (i64{1} << 31)) raise_lo(F, v, 0);
  };
  auto square_rule = [&]() {
    auto m = defining_binop(a.defs, x.id());
    if (!m || m->op != IrBinOp::Mul || !m->lhs.is_value() || !(m->lhs == m->rhs)) return;
    const ValId av = m->lhs.id();
    if (!a.same_type(av, m->ty)) return;
    const ValueRange A = range_in_two_maps(a.r.value_ranges, P, m->lhs);
    if (is_empty(A)) return;
    // The square must not wrap in the multiply's type.
    const i64 root_max = static_cast<i64>(isqrt(type_range(m->ty).hi));
    bool ok;
    if (ir::is_unsigned_type(m->ty))
      ok = m->ty != IrType::U64 && A.lo >= 0 && A.hi <= root_max;
    else
      ok = ir::is_signed_type(m->ty) && ir::is_signed_type(d->ty) && A.lo >= -root_max && A.hi <= root_max;
    if (!ok) return;
    lower_hi(F, av, static_cast<i64>(isqrt(Y.hi)));
  };
  switch (is_ordering(C) ? C : IrBinOp::Add) {
    case IrBinOp::CmpGe:
      if (xv) raise_lo(F, x.id(), Y.lo);
      if (yv) {
        lower_hi(F, y.id(), X.hi);
        unsigned_rule(y.id(), X.hi);
      }
      break;
    case IrBinOp::CmpGt:
      if (xv && Y.lo != kMinBound) raise_lo(F, x.id(), Y.lo + 1);
      if (yv && X.hi != kMaxBound) {
        lower_hi(F, y.id(), X.hi - 1);
        unsigned_rule(y.id(), X.hi - 1);
      }
      break;
    case IrBinOp::CmpLe:
      if (xv) {
        lower_hi(F, x.id(), Y.hi);
        unsigned_rule(x.id(), Y.hi);
        if (Y.hi >= 0 && y.is_const()) square_rule();
      }
      if (yv) raise_lo(F, y.id(), X.lo);
      break;
    case IrBinOp::CmpLt:
      if (xv && Y.hi != kMaxBound) {
        lower_hi(F, x.id(), Y.hi - 1);
        unsigned_rule(x.id(), Y.hi - 1);
      }
      if (yv && X.lo != kMinBound) raise_lo(F, y.id(), X.lo + 1);
      break;
    default: break;
  }
  if (then_edge || is_ordering(d->op)) {
    if (x.is_value()) narrow_offset_operand(a, x.id(), F);
    if (y.is_value()) narrow_offset_operand(a, y.id(), F);
  }
}

// ---------------------------------------------------------------------------
// Phis, loop trip counts and the worklist.

struct TripRecord {
  i64 count;
  BlockId latch;
  BlockId entering;
};


std::optional<i64> trip_count(IrBinOp cont, i64 s1, i64 L, i64 k) {
  if (k > 0) {
    switch (cont) {
      case IrBinOp::CmpLt: return s1 >= L ? 0 : (L - s1 - 1) / k + 1;
      case IrBinOp::CmpLe: return L < s1 ? 0 : (L - s1) / k + 1;
      case IrBinOp::CmpNe:
        if (L < s1 || (L - s1) % k != 0) return std::nullopt;
        return (L - s1) / k;
      default: return std::nullopt;
    }
  }
  if (k == kMinBound) return std::nullopt;
  const i64 m = -k;
  switch (cont) {
    case IrBinOp::CmpGt: return L >= s1 ? 0 : (s1 - L - 1) / m + 1;
    case IrBinOp::CmpGe: return s1 < L ? 0 : (s1 - L) / m + 1;
    case IrBinOp::CmpNe:
      if (s1 < L || (s1 - L) % m != 0) return std::nullopt;
      return (s1 - L) / m;
    default: return std::nullopt;
  }
}

// The step of a phi's next value, taken in the phi's type.
std::optional<i64> step_of(const Analysis& a, ValId next, ValId phi, IrType ty) {
  auto d = defining_binop(a.defs, next);
  if (!d || d->ty != ty) return std::nullopt;
  auto k = offset_from(a.defs, next, phi);
  if (!k) return std::nullopt;
  if (ir::is_integer_type(ty)) {
    const IrOperand& c = d->lhs.is_const() ? d->lhs : d->rhs;
    i64 v = canonical(c.constant(), ty);
    if (d->op == IrBinOp::Sub) {
      if (v == kMinBound) return std::nullopt;
      v = -v;
    }
    return v;
  }
  return k;
}

std::optional<TripRecord> loop_trip(const Analysis& a, std::size_t b, const std::vector<std::size_t>& preds) {
  if (preds.size() != 2) return std::nullopt;
  std::size_t e = preds[0], l = preds[1];
  if (!(e < b && l >= b)) return std::nullopt;
  // The header must dominate the latch and not the entering block; the
  // tree's numbering answers both at once, however deep the tree.
  if (!a.dom->dominates_pos(b, l) || a.dom->dominates_pos(b, e)) return std::nullopt;
  const auto* br = std::get_if<term::Br>(&a.f.blocks[l].term);
  const BlockId bid = a.f.blocks[b].id;
  if (!br || !br->cond.is_value() || (br->then_bb == bid) == (br->else_bb == bid)) return std::nullopt;
  auto d = defining_binop(a.defs, br->cond.id());
  if (!d || !is_comparison(d->op) || d->lhs.is_const() == d->rhs.is_const()) return std::nullopt;
  IrBinOp cont = d->op;
  ValId x;
  i64 L;
  if (d->lhs.is_const()) {
    cont = ir::mirrored_compare(cont);
    x = d->rhs.id();
    L = d->lhs.constant();
  } else {
    x = d->lhs.id();
    L = d->rhs.constant();
  }
  if (br->else_bb == bid) cont = negate(cont);
  const BlockId eid = a.f.blocks[e].id, lid = a.f.blocks[l].id;
  for (const auto& i : a.f.blocks[b].insts) {
    const auto* ph = inst_as<inst::Phi>(i);
    if (!ph) continue;
    if (ph->args.size() != 2 || ph->ty != d->ty || ph->ty == IrType::I64 || ph->ty == IrType::U64) continue;
    if (!ir::is_integer_type(ph->ty)) continue;
    const PhiIncoming* from_e = nullptr;
    const PhiIncoming* from_l = nullptr;
    for (const auto& in : ph->args) {
      if (in.block == eid && !from_e) from_e = &in;
      else if (in.block == lid && !from_l) from_l = &in;
    }
    if (!from_e || !from_l || !from_e->value.is_const() || !from_l->value.is_value()) continue;
    const i64 s = from_e->value.constant();
    const ValId n = from_l->value.id();
    if (x != n && x != ph->dst) continue;
    auto k = step_of(a, n, ph->dst, ph->ty);
    if (!k || *k == 0) continue;
    const ValueRange T = type_range(ph->ty);
    if (!in_range(s, T) || !in_range(L, T)) continue;
    auto s1 = x == n ? add_exact(s, *k) : std::optional<i64>(s);
    if (!s1) continue;
    auto t = trip_count(cont, *s1, L, *k);
    if (!t || *t > 1000000) continue;
    auto prod = mul_exact(*k, *t);
    auto fin = prod ? add_exact(s, *prod) : std::nullopt;
    if (!fin || !in_range(*fin, T)) continue;
    if (x == n) {
      auto f2 = add_exact(*fin, *k);
      if (!f2 || !in_range(*f2, T)) continue;
    }
    return TripRecord{*t, lid, eid};
  }
  return std::nullopt;
}

// The constant start and the steps of a counter phi whose other inputs all
// add a positive constant to it; only for types whose additions do not
// wrap in the program's meaning.
struct Induction {
  i64 start;
  std::vector<std::pair<std::size_t, i64>> steps;  // (incoming index, step)
};
std::optional<Induction> induction(const Analysis& a, const inst::Phi& ph) {
  if (ph.ty != IrType::I32 && ph.ty != IrType::I64) return std::nullopt;
  std::optional<i64> c;
  Induction ind{0, {}};
  for (std::size_t j = 0; j < ph.args.size(); ++j) {
    const IrOperand& v = ph.args[j].value;
    if (v.is_const()) {
      if (c) return std::nullopt;
      c = canonical(v.constant(), ph.ty);
      continue;
    }
    auto d = defining_binop(a.defs, v.id());
    if (!d || d->op != IrBinOp::Add || d->ty != ph.ty) return std::nullopt;
    std::optional<i64> k;
    if (d->lhs.is_value_of(ph.dst) && d->rhs.is_const()) k = canonical(d->rhs.constant(), ph.ty);
    else if (d->rhs.is_value_of(ph.dst) && d->lhs.is_const()) k = canonical(d->lhs.constant(), ph.ty);
    if (!k || *k < 1) return std::nullopt;
    ind.steps.emplace_back(j, *k);
  }
  if (!c) return std::nullopt;
  ind.start = *c;
  return ind;
}

ValueRange initial_phi(Analysis& a, const inst::Phi& ph) {
  ValueRange u = kEmptyRange;
  for (const auto& in : ph.args) u = hull(u, a.read(in.value, std::nullopt, ph.ty));
  if (auto ind = induction(a, ph); ind && !is_empty(u)) u.lo = std::max(u.lo, ind->start);
  u = intersect(u, type_range(ph.ty));
  ++a.visits[ph.dst];
  return u;
}

ValueRange full_phi(Analysis& a, const inst::Phi& ph, std::size_t b, const std::optional<TripRecord>& trip) {
  const IrType T = ph.ty;
  const ValueRange TR = type_range(T);
  auto prev_it = a.r.value_ranges.find(ph.dst);
  const ValueRange prev = prev_it == a.r.value_ranges.end() ? kEmptyRange : prev_it->second;
  ValueRange u = kEmptyRange;
  bool back_edge = false;
  for (const auto& in : ph.args) {
    const auto p = a.position(in.block);
    if (!p || *p >= b) back_edge = true;
    u = hull(u, p ? a.read(in.value, *p, T) : (in.value.is_value() ? kFullRange : a.read(in.value, std::nullopt, T)));
  }
  std::optional<i64> lower, upper;
  if (auto ind = induction(a, ph)) {
    lower = ind->start;
    if (!is_empty(u)) u.lo = std::max(u.lo, ind->start);
    i64 bound = ind->start;
    bool ok = true;
    for (auto [j, k] : ind->steps) {
      const auto p = a.position(ph.args[j].block);
      auto it = p ? a.r.block_facts[*p].find(ph.dst) : a.r.block_facts[b].end();
      if (!p || it == a.r.block_facts[*p].end() || it->second.hi == kMaxBound) {
        ok = false;
        break;
      }
      bound = std::max(bound, add_sat(it->second.hi, k));
    }
    if (ok) upper = bound;
  }
  if (!upper && trip && ph.args.size() == 2 && T != IrType::I64 && T != IrType::U64 && ir::is_integer_type(T)) {
    const PhiIncoming* from_e = nullptr;
    const PhiIncoming* from_l = nullptr;
    for (const auto& in : ph.args) {
      if (in.block == trip->entering && !from_e) from_e = &in;
      else if (in.block == trip->latch && !from_l) from_l = &in;
    }
    if (from_e && from_l && from_e->value.is_const() && from_l->value.is_value()) {
      const i64 s = from_e->value.constant();
      auto step = step_of(a, from_l->value.id(), ph.dst, T);
      auto prod = step ? mul_exact(trip->count, *step) : std::nullopt;
      auto fin = prod ? add_exact(s, *prod) : std::nullopt;
      if (fin && in_range(s, TR) && in_range(*fin, TR)) {
        lower = std::min(s, *fin);
        upper = std::max(s, *fin);
        if (!is_empty(u)) u.lo = std::max(u.lo, *lower);
      }
    }
  }
  u = intersect(u, TR);
  const std::uint32_t n = ++a.visits[ph.dst];
  if (n >= 5) {
    if (is_empty(u)) {
      u = prev;
    } else if (!is_empty(prev)) {
      u = {u.lo < prev.lo ? kMinBound : prev.lo, u.hi > prev.hi ? kMaxBound : prev.hi};
    }
    u = intersect(u, TR);
  }
  if (lower) u.lo = std::max(u.lo, *lower);
  if (upper) u.hi = std::min(u.hi, *upper);
  else if (back_edge) u.hi = TR.hi;
  return u;
}

}  // namespace

RangeFacts analyze_ranges(const IrFunction& f, const ReadonlyIntegerDomains& domains,
                          fold::DominatorMemo* doms) {
  Analysis a(f);
  a.seeds = load_seeds(f, domains);
  if (f.blocks.empty()) return {};
  const std::size_t nb = f.blocks.size();
  for (std::size_t p = 0; p < nb; ++p) a.pos_of.try_emplace(f.blocks[p].id, p);
  // Successors by position, so that block ids need not equal positions.
  std::vector<std::vector<std::size_t>> succs(nb);
  for (std::size_t p = 0; p < nb; ++p)
    for (BlockId s : ir::unique_successors(f.blocks[p].term))
      if (auto q = a.position(s)) succs[p].push_back(*q);
  fold::DominatorMemo own;
  a.dom = &(doms ? *doms : own).tree(succs);
  std::vector<std::vector<std::size_t>> preds(nb);
  for (std::size_t p = 0; p < nb; ++p) {
    preds[p] = a.dom->preds[p];
    std::sort(preds[p].begin(), preds[p].end());
    preds[p].erase(std::unique(preds[p].begin(), preds[p].end()), preds[p].end());
  }
  a.defs = index_binop_defs(f);
  auto& vr = a.r.value_ranges;
  for (const auto& p : f.params) {
    const auto& known = f.range_facts.view();
    auto it = known.find(p.id);
    vr[p.id] = it != known.end() ? it->second : type_range(p.ty);
  }
  a.r.block_facts.assign(nb, {});
  for (std::size_t b : a.dom->rpo)
    for (const auto& i : f.blocks[b].insts) {
      if (const auto* ph = inst_as<inst::Phi>(i)) vr[ph->dst] = initial_phi(a, *ph);
      else if (auto res = evaluate(a, i, std::nullopt)) vr[res->first] = res->second;
    }
  // A block inherits its immediate dominator's facts about the values that
  // are still read in its dominator subtree; the others no reader asks for,
  // and carrying them would make every block as large as the whole chain
  // of branches above it.
  const ReaderLists lists = reader_lists(f, *a.dom, a.pos_of);
  const FactReaders& readers = lists.facts;
  for (std::size_t b : a.dom->rpo) {
    if (a.dom->idom[b] && *a.dom->idom[b] != b) {
      RangeMap& F = a.r.block_facts[b];
      for (const auto& [v, r] : a.r.block_facts[*a.dom->idom[b]])
        if (read_below(readers, *a.dom, v, b)) F.emplace(v, r);
    }
    edge_facts(a, b, preds[b]);
  }
  // The blocks that read each value, in block order.
  const FlatLists& users = lists.users;
  std::vector<std::uint8_t> queued(nb, 1);
  std::deque<std::size_t> queue(a.dom->rpo.begin(), a.dom->rpo.end());
  auto changed_value = [&](ValId v, ValueRange r) {
    auto it = vr.find(v);
    if (it != vr.end() && it->second == r) return false;
    vr[v] = r;
    if (auto u = users.runs.find(v); u != users.runs.end())
      for (const std::uint32_t* q = users.begin_of(u->second); q != users.end_of(u->second); ++q)
        if (const std::size_t p = *q; !queued[p]) {
          queued[p] = 1;
          queue.push_back(p);
        }
    return true;
  };
  while (!queue.empty()) {
    const std::size_t b = queue.front();
    queue.pop_front();
    queued[b] = 0;
    auto trip = loop_trip(a, b, preds[b]);
    bool changed = false;
    for (const auto& i : f.blocks[b].insts)
      if (const auto* ph = inst_as<inst::Phi>(i)) changed |= changed_value(ph->dst, full_phi(a, *ph, b, trip));
    for (const auto& i : f.blocks[b].insts) {
      if (inst_as<inst::Phi>(i)) continue;
      if (auto res = evaluate(a, i, b)) changed |= changed_value(res->first, res->second);
    }
    if (changed)
      for (std::size_t s : succs[b])
        if (!queued[s]) {
          queued[s] = 1;
          queue.push_back(s);
        }
  }
  return std::move(a.r);
}

}  // namespace cc_core::range
