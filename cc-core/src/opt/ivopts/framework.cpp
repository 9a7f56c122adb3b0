// The loop framework of the induction-variable passes: which loops they
// look at, which header phis count as basic induction variables, when an 8-
// or 16-bit counter provably never wraps, and the affine form of a value
// (coef * iv + offset, perhaps plus one invariant value).
//
// The one idea: a narrow counter's value equals its mathematical count only
// while it has not wrapped, so every widening cast a form passes through
// asks for the no-wrap proof, and a sign extension of an unsigned counter
// (which reads a counter past the signed limit as negative) gets no form.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/ivopts/ivopts.hpp"

namespace cc_core::ivopts {

namespace {

// The instructions of the function, the most values its tables can hold.
std::size_t instruction_total(const IrFunction& f) {
  std::size_t n = 0;
  for (const auto& b : f.blocks) n += b.insts.size();
  return n;
}

// Answers true on overflow. `out` still receives the wrapped result then, so a caller has to drop
// it, as the forms below do by returning nothing.
bool add_ovf(std::int64_t a, std::int64_t b, std::int64_t& out) {
  return __builtin_add_overflow(a, b, &out);
}
bool mul_ovf(std::int64_t a, std::int64_t b, std::int64_t& out) {
  return __builtin_mul_overflow(a, b, &out);
}

// Keeps the low `width` bits of c and copies their top bit upward. With c = 255 and width 8, m is
// 0xFF and bit 7 is set, so the upper bits fill in and the result is -1; c = 127 stays 127. The
// width must be at least 1, because the sign bit is found by shifting by width - 1.
std::int64_t sign_extend_width(std::int64_t c, unsigned width) {
  if (width >= 64) return c;
  const std::uint64_t m = (std::uint64_t{1} << width) - 1;
  std::uint64_t u = static_cast<std::uint64_t>(c) & m;
  if (u >> (width - 1)) u |= ~m;
  return static_cast<std::int64_t>(u);
}

bool is_int(IrType t) { return ir::is_integer_type(t); }

// The first instruction of the header whose result is `v`, when it is a T.
template <class T>
const T* header_inst_as(const IrBlock& b, ValId v) {
  for (const auto& i : b.insts) {
    if (inst_result(i) == std::optional<ValId>(v)) return inst_as<T>(i);
  }
  return nullptr;
}

}  // namespace

LoopBlockSet collect_loop_blocks(std::size_t header, std::size_t latch, const DomTree& dom) {
  return licm::collect_loop_body(header, latch, dom);
}

std::vector<std::pair<std::size_t, std::size_t>> find_back_edges(const IrFunction& f,
                                                                 const DomTree& dom) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const std::size_t n = f.blocks.size();
  for (std::size_t b = 0; b < n; ++b) {
    std::vector<BlockId> seen;
    for (BlockId s : ir::unique_successors(f.blocks[b].term)) {
      // A branch whose two arms reach the same block must give one edge. A repeated (latch,
      // header) pair would put the latch in the latch list twice and make admit_loop refuse the
      // loop.
      if (std::find(seen.begin(), seen.end(), s) != seen.end()) continue;
      seen.push_back(s);
      // The id is used as a position from here on, so one past the last block is dropped before
      // the dominator query.
      if (s >= n) continue;
      // A block that branches to itself is a loop of one block and counts without asking the
      // dominator tree.
      if (s == b || dom.dominates_pos(s, b)) out.emplace_back(b, s);
    }
  }
  return out;
}

LoopMap build_loop_map(const IrFunction& f, const DomTree& dom) {
  LoopMap m;
  for (auto [latch, header] : find_back_edges(f, dom)) {
    // Back edges that share a header land in one entry, so the set grows into the union of their
    // bodies while each latch is listed separately.
    auto& set = m.blocks[header];
    for (std::size_t p : collect_loop_blocks(header, latch, dom)) set.insert(p);
    m.latches[header].push_back(latch);
  }
  for (const auto& [h, _] : m.blocks) m.headers.push_back(h);
  // The headers come out of a hash map in no useful order; sorting makes the walk over the loops
  // repeatable.
  std::sort(m.headers.begin(), m.headers.end());
  return m;
}

// The header must be a key of both maps, since `at` throws otherwise. The result holds a pointer
// to the block set inside `loops`, so the map has to outlive it and keep that entry.
std::optional<AdmittedLoop> admit_loop(const LoopMap& loops, const DomTree& dom,
                                       std::size_t header) {
  const LoopBlockSet& set = loops.blocks.at(header);
  const auto& latches = loops.latches.at(header);
  if (latches.size() != 1 || header >= dom.preds.size()) return std::nullopt;
  const auto& preds = dom.preds[header];
  // One predecessor outside and one latch account for both edges, so each header phi can be split
  // into a starting value and a next value.
  if (preds.size() != 2) return std::nullopt;
  std::optional<std::size_t> entry;
  int outside = 0;
  for (std::size_t p : preds) {
    if (!set.contains(p)) {
      ++outside;
      entry = p;
    }
  }
  if (outside != 1) return std::nullopt;
  const std::size_t latch = latches[0];
  for (std::size_t h : set) {
    if (h == header) continue;
    auto inner = loops.blocks.find(h);
    // If a loop nested in this one also contains the latch, a step placed there would run on the
    // inner loop's trips too, not once per trip of this loop.
    if (inner != loops.blocks.end() && inner->second.contains(latch)) return std::nullopt;
  }
  return AdmittedLoop{header, *entry, latch, &set};
}

std::vector<AdmittedLoop> admitted_loops(const LoopMap& loops, const DomTree& dom) {
  std::vector<AdmittedLoop> out;
  for (std::size_t h : loops.headers)
    if (auto l = admit_loop(loops, dom, h)) out.push_back(*l);
  return out;
}

std::optional<FunctionLoops> analyze_function_loops(const IrFunction& f, bool with_uses) {
  if (f.blocks.size() < 2 || !licm::ids_are_positions(f)) return std::nullopt;
  FunctionLoops out{dom::compute_dominators(f), {}, {}, {}};
  // The order matters: the loop map needs the dominators, and the definition and use tables are
  // built only once a loop is known to exist.
  out.loops = build_loop_map(f, out.dom);
  if (out.loops.empty()) return std::nullopt;
  out.defs = build_def_blocks(f);
  if (with_uses) out.uses = build_use_blocks(f);
  return out;
}

HashMap<ValId, std::uint32_t> count_value_uses(const IrFunction& f) {
  HashMap<ValId, std::uint32_t> counts;
  counts.reserve(instruction_total(f));
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) ir::count_inst_uses(i, counts);
    for (ValId v : ir::terminator_used_values(b.term)) ++counts[v];
  }
  return counts;
}

std::uint32_t value_use_count(const HashMap<ValId, std::uint32_t>& uses, ValId v) {
  auto it = uses.find(v);
  return it == uses.end() ? 0 : it->second;
}

bool is_int_of_32_bits_or_less(IrType t) { return ir::is_integer_type(t) && ir::int_width(t) <= 32; }

// The pointer refers into the phi's own argument list, so it lasts only while that list is
// unchanged. It is null when no argument names the block.
const PhiIncoming* incoming_from(const inst::Phi& phi, BlockId block) {
  for (const auto& a : phi.args)
    if (a.block == block) return &a;
  return nullptr;
}

std::optional<ValId> inst_result(const IrInst& i) {
  std::optional<ValId> out;
  ir::for_each_def(i, [&](ValId d) {
    if (!out) out = d;
  });
  return out;
}

// Blocks and instructions are walked in order and an entry already present is left alone, which
// makes the recorded site the first one.
DefBlockMap build_def_blocks(const IrFunction& f) {
  DefBlockMap m;
  m.reserve(instruction_total(f));
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k)
      if (auto r = inst_result(f.blocks[b].insts[k])) m.try_emplace(*r, DefSite{b, k});
  return m;
}

UseBlockMap build_use_blocks(const IrFunction& f) {
  UseBlockMap m;
  m.reserve(instruction_total(f));
  auto note = [&](ValId v, std::size_t b) {
    auto& list = m[v];
    // Blocks are visited in ascending order, so a repeated reader can only be the last entry.
    // Comparing with the back is enough to keep the list sorted and without duplicates.
    if (list.empty() || list.back() != b) list.push_back(b);
  };
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    for (const auto& i : f.blocks[b].insts) ir::for_each_used_value(i, [&](ValId v) { note(v, b); });
    for (ValId v : ir::terminator_used_values(f.blocks[b].term)) note(v, b);
  }
  return m;
}

// Null for a value without an entry, such as a parameter. The range checks catch only positions
// past the end; an index in range is used as it is, so the map must match the function's current
// instructions.
const IrInst* find_definition(const IrFunction& f, const DefBlockMap& defs, ValId v) {
  auto it = defs.find(v);
  if (it == defs.end() || it->second.block >= f.blocks.size()) return nullptr;
  const auto& insts = f.blocks[it->second.block].insts;
  if (it->second.index >= insts.size()) return nullptr;
  return &insts[it->second.index];
}

// A value without an entry counts as outside the loop, which is how parameters come to be treated
// as invariant.
bool defined_in_loop(const DefBlockMap& defs, const LoopBlockSet& loop, ValId v) {
  auto it = defs.find(v);
  return it != defs.end() && loop.contains(it->second.block);
}

// Accepts a two-way integer header phi p whose latch value is p + c, c + p, p - c, or p plus a
// value defined outside the loop. Each phi accepted gets an entry in both maps, so affine_form can
// look up the wrap answer for any counter it meets.
BasicIvs find_basic_ivs(const IrFunction& f, std::size_t header, std::size_t entry,
                        std::size_t latch, const LoopBlockSet& loop, const DefBlockMap& defs) {
  BasicIvs out;
  for (const auto& i : f.blocks[header].insts) {
    const auto* phi = inst_as<inst::Phi>(i);
    if (!phi || !is_int(phi->ty) || phi->args.size() != 2) continue;
    const PhiIncoming* in_entry = incoming_from(*phi, static_cast<BlockId>(entry));
    const PhiIncoming* in_latch = incoming_from(*phi, static_cast<BlockId>(latch));
    if (!in_entry || !in_latch) continue;
    // The starting value has to exist before the loop runs; a constant passes without a lookup.
    if (in_entry->value.is_value() && defined_in_loop(defs, loop, in_entry->value.id())) continue;
    // The next value must be computed inside the loop. A constant or an outside value here would
    // make the phi settle after one trip instead of counting.
    if (!in_latch->value.is_value() || !defined_in_loop(defs, loop, in_latch->value.id())) continue;
    const ValId next = in_latch->value.id();
    const IrInst* def = find_definition(f, defs, next);
    const inst::BinOp* step = def ? inst_as<inst::BinOp>(*def) : nullptr;
    if (!step) continue;
    const ValId p = phi->dst;
    IvInfo info;
    info.init = in_entry->value;
    bool ok = false;
    if (step->op == IrBinOp::Add) {
      const IrOperand* c = nullptr;
      if (step->lhs.is_value_of(p) && step->rhs.is_const()) c = &step->rhs;
      else if (step->rhs.is_value_of(p) && step->lhs.is_const()) c = &step->lhs;
      if (c) {
        // An add may carry a decrement as a large unsigned constant: 255 added in an 8-bit type is
        // recorded as a step of -1.
        info.step_const = sign_extend_width(c->constant(), ir::int_width(step->ty));
        ok = true;
      } else if (step->lhs.is_value_of(p) && step->rhs.is_value() &&
                 !defined_in_loop(defs, loop, step->rhs.id())) {
        // A step by an outside value is kept by id, as its size is unknown here. That also rules
        // out the narrow no-wrap proof below, which needs a constant step of 1.
        info.step_kind = IvStepKind::Value;
        info.step_value = step->rhs.id();
        ok = true;
      } else if (step->rhs.is_value_of(p) && step->lhs.is_value() &&
                 !defined_in_loop(defs, loop, step->lhs.id())) {
        info.step_kind = IvStepKind::Value;
        info.step_value = step->lhs.id();
        ok = true;
      }
    } else if (step->op == IrBinOp::Sub && step->lhs.is_value_of(p) && step->rhs.is_const()) {
      // The step is stored negated, so p - 4 becomes -4. INT64_MIN has no positive counterpart and
      // is refused before the negation can overflow.
      if (step->rhs.constant() != INT64_MIN) {
        info.step_const = -step->rhs.constant();
        ok = true;
      }
    }
    if (!ok) continue;
    // With a step of 0 the phi keeps its starting value and counts nothing.
    if (info.step_kind == IvStepKind::Const && info.step_const == 0) continue;
    bool nw = ir::int_width(phi->ty) >= 32;
    if (!nw)
      nw = info.step_kind == IvStepKind::Const && info.step_const == 1 &&
           narrow_iv_cannot_wrap(f, header, p, loop);
    out.ivs[p] = info;
    out.no_wrap[p] = nw;
  }
  return out;
}

// Looks for a header test `counter < bound`, on the counter itself or on its widening, and shows
// that the bound fits the counter's type. The largest count that passes the test is bound - 1, so
// adding 1 gives at most bound. The step of 1 is checked by the caller. Any shape not recognised
// answers false.
bool narrow_iv_cannot_wrap(const IrFunction& f, std::size_t header, ValId phi,
                           const LoopBlockSet& loop) {
  const IrBlock& h = f.blocks[header];
  const auto* br = std::get_if<term::Br>(&h.term);
  // The test bounds the counter only where it holds, so the true arm has to be the one that stays
  // in the loop.
  if (!br || !br->cond.is_value() || !loop.contains(br->then_bb)) return false;
  std::optional<IrType> phi_ty;
  for (const auto& i : h.insts)
    if (const auto* p = inst_as<inst::Phi>(i); p && p->dst == phi) phi_ty = p->ty;
  const inst::BinOp* cmp = nullptr;
  for (const auto& i : h.insts) {
    const auto* b = inst_as<inst::BinOp>(i);
    if (b && b->dst == br->cond.id() && b->op == IrBinOp::CmpLt && b->lhs.is_value()) {
      cmp = b;
      break;
    }
  }
  if (!cmp) return false;
  // Compared in its own type, the counter needs no look at the bound: whatever the bound is, it is
  // at most the type's maximum, so a count below it can still take 1.
  if (cmp->lhs.is_value_of(phi))
    return ir::int_width(cmp->ty) <= 16 && phi_ty && cmp->ty == *phi_ty;
  // From here the counter is compared after widening, so the bound may exceed what the narrow type
  // holds and has to be examined.
  if (cmp->ty != IrType::I32 && cmp->ty != IrType::U32) return false;
  const bool i32 = cmp->ty == IrType::I32;
  const inst::Cast* widen = nullptr;
  for (const auto& i : h.insts) {
    const auto* c = inst_as<inst::Cast>(i);
    if (c && c->dst == cmp->lhs.id() &&
        (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext)) {
      widen = c;
      break;
    }
  }
  if (!widen || !widen->src.is_value_of(phi)) return false;
  // A sign extension of an unsigned counter reads every count past the
  // signed limit as negative, below any bound: it proves nothing.
  if (widen->kind == IrCastKind::Sext && !ir::is_signed_type(widen->from)) return false;
  // The largest value of the counter's type. A bound equal to it is still fine, as the last count
  // to pass is one less.
  std::int64_t limit;
  switch (widen->from) {
    case IrType::I8: limit = 127; break;
    case IrType::I16: limit = 32767; break;
    case IrType::U8: limit = 255; break;
    case IrType::U16: limit = 65535; break;
    default: return false;
  }
  // An unsigned compare would read a negative sign-extended count as a huge number, so a signed
  // counter is accepted only under a signed compare.
  if ((widen->from == IrType::I8 || widen->from == IrType::I16) && !i32) return false;
  const IrOperand& rhs = cmp->rhs;
  // For a U8 counter a bound of 255 passes: the last count let through is 254, and it steps to
  // 255. A bound of 256 would let 255 through, which steps to 0.
  if (rhs.is_const()) return rhs.constant() >= 0 && rhs.constant() <= limit;
  const ValId r = rhs.id();
  // A bound that is a value must show its range by how it was made: here a widening cast found
  // anywhere in the function, below a narrow parameter.
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    for (const auto& i : f.blocks[b].insts) {
      const auto* c = inst_as<inst::Cast>(i);
      if (!c || c->dst != r || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext))
        continue;
      // A bound computed inside the loop may differ from trip to trip, so it is refused.
      if (loop.contains(b)) return false;
      const bool sext = c->kind == IrCastKind::Sext;
      // A sign-extended bound can be negative, and an unsigned compare would take it as larger
      // than any narrow limit.
      if (sext && !i32) return false;
      std::int64_t bound;
      // The range follows the kind of extension, not the source's sign: an 8-bit -1 zero-extends
      // to 255, while sign extension gives at most 127 from either 8-bit type.
      switch (c->from) {
        case IrType::I8:
        case IrType::U8: bound = sext ? 127 : 255; break;
        case IrType::I16:
        case IrType::U16: bound = sext ? 32767 : 65535; break;
        default: return false;
      }
      // A zero-extended 8-bit bound can be 255, which suits a U8 counter but not an I8 one, whose
      // limit is 127.
      return bound <= limit;
    }
  }
  // A parameter has no defining instruction, so its declared type supplies the range.
  for (const auto& p : f.params) {
    if (p.id != r) continue;
    std::int64_t bound;
    switch (p.ty) {
      case IrType::I8: bound = 127; break;
      case IrType::I16: bound = 32767; break;
      case IrType::U8: bound = 255; break;
      case IrType::U16: bound = 65535; break;
      default: return false;
    }
    if ((p.ty == IrType::I8 || p.ty == IrType::I16) && !i32) return false;
    return bound <= limit;
  }
  return false;
}

// Walks back from v through adds, subtractions, constant multiplies and shifts, negations and
// casts until it reaches a counter in `ivs`. Other instructions end the walk with no form, among
// them a phi that is not a basic counter.
std::optional<AffineForm> affine_form(const IrFunction& f, const HashMap<ValId, IvInfo>& ivs,
                                      const HashMap<ValId, bool>& no_wrap,
                                      const DefBlockMap& defs, const LoopBlockSet& loop, ValId v,
                                      int depth) {
  // The end of the recursion: the counter itself is 1 * iv + 0. It is tested before the depth
  // limit, so a counter is still recognised at the last level.
  if (ivs.contains(v)) return AffineForm{1, 0, v, false, 0};
  // An add explores both operands, so the limit bounds the work on a deep expression. A value from
  // outside the loop gets no form here; affine_operand sorts those out as invariants first.
  if (depth >= 8 || !defined_in_loop(defs, loop, v)) return std::nullopt;
  const IrInst* def = find_definition(f, defs, v);
  if (!def) return std::nullopt;
  const AffineContext cx{f, ivs, no_wrap, defs, loop, depth};
  auto sub_form = [&](const IrOperand& op) -> std::optional<AffineForm> {
    if (!op.is_value()) return std::nullopt;
    return affine_form(f, ivs, no_wrap, defs, loop, op.id(), depth + 1);
  };
  if (const auto* b = inst_as<inst::BinOp>(*def)) {
    switch (b->op) {
      case IrBinOp::Add:
      case IrBinOp::Sub: return affine_add_sub(cx, b->lhs, b->rhs, b->op == IrBinOp::Sub);
      case IrBinOp::Mul: {
        const IrOperand* val = nullptr;
        std::int64_t c = 0;
        if (b->lhs.is_value() && b->rhs.is_const()) {
          val = &b->lhs;
          c = b->rhs.constant();
        } else if (b->rhs.is_value() && b->lhs.is_const()) {
          val = &b->rhs;
          c = b->lhs.constant();
        }
        if (!val) return std::nullopt;
        auto g = sub_form(*val);
        // A form can only add its invariant, not scale it, so a product such as (iv + n) * 4
        // cannot be expressed.
        if (!g || g->has_invariant) return std::nullopt;
        AffineForm r{0, 0, g->iv, false, 0};
        // Both parts are scaled: (2 * iv + 3) * 4 becomes 8 * iv + 12. If either product leaves 64
        // bits there is no form.
        if (mul_ovf(g->coef, c, r.coef) || mul_ovf(g->offset, c, r.offset)) return std::nullopt;
        return r;
      }
      case IrBinOp::Shl: {
        if (!b->lhs.is_value() || !b->rhs.is_const()) return std::nullopt;
        const std::int64_t k = b->rhs.constant();
        if (k < 0 || k >= 32) return std::nullopt;
        auto g = sub_form(b->lhs);
        if (!g || g->has_invariant) return std::nullopt;
        AffineForm r{0, 0, g->iv, false, 0};
        // The shift is treated as a multiply by a power of two: (iv + 2) << 3 gives m = 8 and the
        // form 8 * iv + 16.
        const std::int64_t m = std::int64_t{1} << k;
        if (mul_ovf(g->coef, m, r.coef) || mul_ovf(g->offset, m, r.offset)) return std::nullopt;
        return r;
      }
      default: return std::nullopt;
    }
  }
  if (const auto* n = inst_as<inst::Neg>(*def)) {
    AffineOperand o = affine_operand(cx, n->src);
    // A negated constant or invariant contains no counter, and a negated form with an invariant
    // would need to subtract it.
    if (o.kind != AffineOperand::Kind::Form || o.form.has_invariant) return std::nullopt;
    if (o.form.coef == INT64_MIN || o.form.offset == INT64_MIN) return std::nullopt;
    return AffineForm{-o.form.coef, -o.form.offset, o.form.iv, false, 0};
  }
  if (const auto* c = inst_as<inst::Cast>(*def)) {
    if (!c->src.is_value() || !is_int(c->from) || !is_int(c->to)) return std::nullopt;
    // Between types of equal size the bits stay the same, so the source's form is passed on
    // unchanged.
    if ((c->kind == IrCastKind::Trunc || c->kind == IrCastKind::Bitcast) &&
        ir::type_byte_size(c->from) == ir::type_byte_size(c->to))
      return sub_form(c->src);
    if ((c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext) &&
        ir::int_width(c->to) > ir::int_width(c->from)) {
      auto g = sub_form(c->src);
      // The no-wrap answer covers the counter alone. A narrow 2 * iv can wrap although iv does
      // not: in U8, iv = 128 already gives 0. So only the bare counter may pass through a
      // widening.
      if (!g || g->has_invariant || g->coef != 1 || g->offset != 0) return std::nullopt;
      auto nw = no_wrap.find(g->iv);
      if (nw == no_wrap.end() || !nw->second) return std::nullopt;
      IrType iv_ty = IrType::I32;
      if (auto t = f.value_types.find(g->iv); t != f.value_types.end()) iv_ty = t->second;
      const bool iv_signed = ir::is_signed_type(iv_ty);
      // Sign-extending an unsigned counter is its value only below the
      // signed limit, which nothing here proves.
      if (c->kind == IrCastKind::Sext && !iv_signed) return std::nullopt;
      // Zero extension turns an 8-bit -1 into 255, so a signed counter whose start is unknown or
      // negative is refused.
      if (c->kind == IrCastKind::Zext && iv_signed) {
        const IrOperand& init = ivs.at(g->iv).init;
        if (!init.is_const() || init.constant() < 0) return std::nullopt;
      }
      return AffineForm{1, 0, g->iv, false, 0};
    }
  }
  return std::nullopt;
}

// Sorts an operand into constant, form or invariant. The kind starts as Failure, so an in-loop
// value without a form is reported that way and is not mistaken for an invariant.
AffineOperand affine_operand(const AffineContext& cx, const IrOperand& op) {
  AffineOperand o;
  if (op.is_const()) {
    o.kind = AffineOperand::Kind::Constant;
    o.constant = op.constant();
    return o;
  }
  const ValId v = op.id();
  if (defined_in_loop(cx.defs, cx.loop, v) || cx.ivs.contains(v)) {
    // One level deeper than the instruction that owns the operand, so this indirect recursion
    // counts against the same limit as the direct one.
    auto g = affine_form(cx.f, cx.ivs, cx.no_wrap, cx.defs, cx.loop, v, cx.depth + 1);
    if (!g) return o;
    o.kind = AffineOperand::Kind::Form;
    o.form = *g;
    return o;
  }
  o.kind = AffineOperand::Kind::Invariant;
  o.invariant = v;
  return o;
}

// Brings both operands to the shape coef * iv + offset + invariant and adds them part by part. For
// (3 * iv + 5) - (iv + 1) the right side becomes -1 and -1, and the sum is 2 * iv + 4.
std::optional<AffineForm> affine_add_sub(const AffineContext& cx, const IrOperand& l,
                                         const IrOperand& r, bool subtract) {
  struct Term {
    std::int64_t coef = 0, offset = 0;
    bool has_iv = false;
    ValId iv = 0;
    bool has_inv = false;
    ValId inv = 0;
  };
  auto term_of = [&](const IrOperand& op) -> std::optional<Term> {
    AffineOperand o = affine_operand(cx, op);
    Term t;
    switch (o.kind) {
      case AffineOperand::Kind::Constant: t.offset = o.constant; return t;
      case AffineOperand::Kind::Invariant:
        t.has_inv = true;
        t.inv = o.invariant;
        return t;
      case AffineOperand::Kind::Form:
        t.coef = o.form.coef;
        t.offset = o.form.offset;
        t.has_iv = true;
        t.iv = o.form.iv;
        t.has_inv = o.form.has_invariant;
        t.inv = o.form.invariant;
        return t;
      case AffineOperand::Kind::Failure: return std::nullopt;
    }
    return std::nullopt;
  };
  auto a = term_of(l);
  if (!a) return std::nullopt;
  auto b = term_of(r);
  if (!b) return std::nullopt;
  if (subtract) {
    // Subtraction is done by negating the right side, which INT64_MIN does not allow.
    if (b->coef == INT64_MIN || b->offset == INT64_MIN) return std::nullopt;
    b->coef = -b->coef;
    b->offset = -b->offset;
    // The form has no sign for its invariant, and a subtraction is accepted only when neither side
    // has one.
    if (a->has_inv || b->has_inv) return std::nullopt;
  }
  // There is room for a single invariant, so n + m + iv has no form even though both are fixed in
  // the loop.
  if (a->has_inv && b->has_inv) return std::nullopt;
  // A sum of constants and invariants alone does not depend on a counter and is left without a
  // form.
  if (!a->has_iv && !b->has_iv) return std::nullopt;
  // One form describes one counter; i + j over two different phis is refused.
  if (a->has_iv && b->has_iv && a->iv != b->iv) return std::nullopt;
  AffineForm out;
  if (add_ovf(a->coef, b->coef, out.coef) || add_ovf(a->offset, b->offset, out.offset))
    return std::nullopt;
  // The counter is named even when the coefficients cancel: iv - iv yields coef 0 with iv still
  // set, so a caller must not take coef as nonzero.
  out.iv = a->has_iv ? a->iv : b->iv;
  if (a->has_inv || b->has_inv) {
    out.has_invariant = true;
    out.invariant = a->has_inv ? a->inv : b->inv;
  }
  return out;
}

}  // namespace cc_core::ivopts
