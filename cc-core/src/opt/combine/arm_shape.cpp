// The arm analysis behind the branch-to-mask conversion: it walks back
// from the phi's incoming value through an extension, a complement (also
// the one C's promotion to int leaves: a truncated Not of an extension)
// and a load, and accepts the arm only when that chain is all it computes.
#include "opt/combine/arm_shape.hpp"

#include "cc-core/ir/query.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

// Works in two passes over one arm block. A forward pass rejects side effects and indexes the
// arm's definitions; a backward walk from `v` then peels an extension, a complement and a load, in
// that order. Each step that matches passes its value to `consume`, replaces `v` with the source,
// and may narrow `s.ty`, the type the next link must have. The walk must end at a value defined
// outside the arm, and every instruction it did not consume must be unread. Nothing is modified:
// the caller gets a description or none.
constexpr std::size_t kMaxArmInsts = 8;

}  // namespace

// This is an allowlist: an instruction kind not named here counts as having side effects, so a new
// kind blocks the conversion until it is added.
bool side_effect_free(const IrInst& i) {
  if (const auto* l = inst_as<inst::Load>(i)) return !l->is_volatile;
  return inst_as<inst::BinOp>(i) || inst_as<inst::Cast>(i) || inst_as<inst::Neg>(i) ||
         inst_as<inst::Not>(i) || inst_as<inst::Alloca>(i) || inst_as<inst::Gep>(i) ||
         inst_as<inst::GlobalAddr>(i) || inst_as<inst::Phi>(i);
}

std::optional<ArmShape> analyze_arm_shape(const LiveUseCounts& uses, const DefBlockMap& defs,
                                          const std::vector<IrBlock>& blocks, std::size_t arm,
                                          ValId v, IrType phi_ty) {
  auto count = [&](ValId x) {
    const auto it = uses.find(x);
    return it == uses.end() ? std::uint64_t{0} : it->second;
  };
  // The one permitted read of `v` is the phi's own; a second reader would still need the arm's
  // instruction.
  if (uses.empty() || count(v) != 1) return std::nullopt;
  const IrBlock& block = blocks.at(arm);
  std::vector<const IrInst*> body;
  for (const auto& i : block.insts)
    if (!std::holds_alternative<inst::Nop>(i)) body.push_back(&i);
  if (body.empty() || body.size() > kMaxArmInsts) return std::nullopt;
  // The pointers lead into `block.insts`, so they hold only while the block is unchanged.
  HashMap<ValId, const IrInst*> in_arm;
  for (const IrInst* i : body) {
    if (!side_effect_free(*i)) return std::nullopt;
    if (const auto d = ir::inst_dst(*i)) in_arm[*d] = i;
  }
  auto def = [&](ValId x) -> const IrInst* {
    const auto it = in_arm.find(x);
    return it == in_arm.end() ? nullptr : it->second;
  };
  auto defined_here = [&](ValId x) {
    const auto it = defs.find(x);
    return it != defs.end() && it->second == block.id;
  };
  HashSet<ValId> consumed;
  // A link may have one live use, the next link of the chain. Another reader would keep the value
  // needed after the arm is described by its shape alone.
  auto consume = [&](ValId x) {
    if (count(x) != 1) return false;
    consumed.insert(x);
    return true;
  };
  // Gives null for a value defined outside the arm and for a cast of a constant, so callers can
  // take `src.id()` directly.
  auto cast_of = [&](ValId x) -> const inst::Cast* {
    const IrInst* i = def(x);
    const auto* c = i ? inst_as<inst::Cast>(*i) : nullptr;
    return c && c->src.is_value() ? c : nullptr;
  };
  auto not_of = [&](ValId x) -> const inst::Not* {
    const IrInst* i = def(x);
    const auto* n = i ? inst_as<inst::Not>(*i) : nullptr;
    return n && n->src.is_value() ? n : nullptr;
  };
  auto is_ext = [](const inst::Cast* c) {
    return c && (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext);
  };

  ArmShape s;
  s.ty = phi_ty;
  // For an I32 phi fed by a Sext of an I8 load, this records Sext, sets `s.ty` to I8 and continues
  // at the load.
  if (const auto* c = cast_of(v); is_ext(c)) {
    if (c->to != phi_ty || !is_narrow_int(c->from) || !consume(v)) return std::nullopt;
    s.ext = c->kind;
    s.ty = c->from;
    v = c->src.id();
  }
  if (const auto* n = not_of(v)) {
    if (n->ty != s.ty || !consume(v)) return std::nullopt;
    s.negated = true;
    v = n->src.id();
    // ~sext(x) equals sext(~x), so the pair is recorded as a narrow complement followed by the
    // extension: I8 5 gives -6 either way. Zext does not commute like this: ~zext(5) is
    // 0xFFFFFFFA, but zext(~5) is 0xFA.
    if (const auto* c = cast_of(v);
        !s.ext && c && c->kind == IrCastKind::Sext && c->to == phi_ty &&
        (c->from == IrType::I8 || c->from == IrType::I16)) {
      if (!consume(v)) return std::nullopt;
      s.ext = IrCastKind::Sext;
      s.ty = c->from;
      v = c->src.id();
    }
  } else if (const auto* tr = cast_of(v);
             tr && tr->kind == IrCastKind::Trunc && tr->from == IrType::I32 && tr->to == s.ty) {
    // When neither case below fits, `v` stays at the truncation, and the final test for a base
    // outside the arm rejects it.
    const ValId t = tr->src.id();
    if (const auto* n = not_of(t); n && n->ty == IrType::I32) {
      const ValId w = n->src.id();
      // Either extension kind will do, because the truncation keeps only low bits: I8 0x0F widens
      // to 0x0000000F, complements to 0xFFFFFFF0 and truncates to 0xF0, which is ~0x0F at I8.
      if (const auto* e = cast_of(w); is_ext(e) && e->to == IrType::I32 && e->from == s.ty) {
        if (!consume(v) || !consume(t) || !consume(w)) return std::nullopt;
        s.negated = true;
        v = e->src.id();
      } else if (!defined_here(w)) {
        if (!consume(v) || !consume(t)) return std::nullopt;
        s.negated = true;
        v = w;
      }
    }
  }
  const IrInst* vi = def(v);
  if (const auto* l = vi ? inst_as<inst::Load>(*vi) : nullptr; l && l->ptr.is_value()) {
    if (l->ty != s.ty || !consume(v)) return std::nullopt;
    const ValId p = l->ptr.id();
    const IrInst* pi = def(p);
    // A Gep outside the arm is not found by `def`, so its result serves as the base of a plain
    // Load.
    if (const auto* g = pi ? inst_as<inst::Gep>(*pi) : nullptr;
        g && g->base.is_value() && g->offset.is_const()) {
      if (defined_here(g->base.id()) || !consume(p)) return std::nullopt;
      s.kind = ArmKind::OffsetLoad;
      s.base = g->base.id();
      // The Gep counts in strides: stride 4 with constant 3 gives byte offset 12.
      s.offset = static_cast<std::int64_t>(g->stride) * g->offset.constant();
    } else {
      if (defined_here(p)) return std::nullopt;
      s.kind = ArmKind::Load;
      s.base = p;
    }
  } else {
    if (defined_here(v)) return std::nullopt;
    s.kind = ArmKind::Value;
    s.base = v;
  }
  // Nothing was consumed, so the arm only passes an outside value through and has no computation
  // to describe.
  if (consumed.empty()) return std::nullopt;
  // Each consumed value has its own instruction in the arm, so equal sizes mean the chain covers
  // the whole body. Otherwise each leftover must have no live reader.
  if (consumed.size() < body.size())
    for (const IrInst* i : body) {
      bool dead = true;
      ir::for_each_def(*i, [&](ValId d) { dead &= consumed.contains(d) || count(d) == 0; });
      if (!dead) return std::nullopt;
    }
  return s;
}

}  // namespace cc_core::combine
