// Memory accesses of lowered expressions. The 68000 faults on a word or
// long access at an odd address, so every pointer value is tracked as known
// even, possibly odd or unknown; a wide access through a possibly-odd
// pointer goes byte by byte through an aligned slot. Block copies and zero
// fills are emitted inline in the widest units the alignment allows.
#include <functional>
#include <span>

#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

using namespace types;
using ast::Expr;

// Constants are judged by their low bit, values by the marks alone. A value with no mark gets
// false here and from is_known_even as well, so a false answer means "not known to be odd", not
// "even".
bool is_possibly_odd(Body& B, IrOperand v) {
  if (v.is_const()) return (v.constant() & 1) != 0;
  return B.st.possibly_odd.contains(v.id());
}

bool is_known_even(Body& B, IrOperand v) {
  if (v.is_const()) return (v.constant() & 1) == 0;
  return B.st.known_even.contains(v.id());
}

// Possibly odd outranks known even: this drops the other mark, and mark_known_even leaves a value
// found here alone. The two sets thus stay disjoint whichever mark comes first. Constants carry no
// mark, as their value shows their parity.
void mark_possibly_odd(Body& B, IrOperand v) {
  if (!v.is_value()) return;
  B.st.known_even.erase(v.id());
  B.st.possibly_odd.insert(v.id());
}

void mark_known_even(Body& B, IrOperand v) {
  if (!v.is_value() || B.st.possibly_odd.contains(v.id())) return;
  B.st.known_even.insert(v.id());
}

// Picks out integer types whose recorded alignment is 1 though they are not of char rank. Types of
// other kinds, aggregates and pointers among them, answer false.
bool below_word_alignment(Body& B, const CType& t) {
  CType r = sema::resolve_type(ctx(B), t);
  const auto* i = r.get_if<IntType>();
  return i && i->align == 1 && i->rank != kRankChar;
}

// Emits the address and carries the parity of the base over to it. A possibly-odd base gives a
// possibly-odd result whatever the offset. From a known-even base, constant offset 6 at stride 1,
// or a variable offset at stride 4, stays known even; a variable offset at stride 1 leaves the
// result unmarked.
IrOperand tracked_gep(Body& B, IrType ty, IrOperand base, IrOperand offset, std::uint32_t stride) {
  const std::uint32_t s = std::max<std::uint32_t>(stride, 1);
  IrOperand r = IrOperand::v(ir::emit_scaled_gep(B.st.b, ty, base, offset, s));
  if (base.is_value() && B.st.possibly_odd.contains(base.id())) {
    mark_possibly_odd(B, r);
  } else if (is_known_even(B, base) &&
             (stride % 2 == 0 || (offset.is_const() && offset.constant() % 2 == 0))) {
    mark_known_even(B, r);
  }
  return r;
}

namespace {

bool byte_wide(IrType t) {
  return t == IrType::I8 || t == IrType::U8 || t == IrType::Void;
}

// Pointer flags of a pointer type: restrict, and a volatile pointee.
AccessFlags pointer_flags(Body& B, const CType& t) {
  CType r = sema::resolve_type(ctx(B), t);
  const auto* p = r.get_if<PointerType>();
  if (!p) return {};
  return {p->restrict, p->pointee_volatile || sema::is_volatile_qualified(ctx(B), *p->pointee)};
}

}  // namespace

// Works out the flags from the form of the lvalue, calling itself for the object a member or an
// array element belongs to. A plain variable has no restrict flag, and a name with no entry or an
// expression of another form has no flags at all.
AccessFlags access_flags(Body& B, const Expr& e) {
  if (const auto* v = std::get_if<ast::VarRef>(&e.kind)) {
    const scope::ScopeEntry* s = find_name(B, v->ref());
    if (!s) return {};
    return {false, s->is_volatile || sema::is_volatile_qualified(ctx(B), s->type)};
  }
  if (const auto* u = std::get_if<ast::UnOpExpr>(&e.kind); u && u->op == ast::UnaryOp::Deref)
    return pointer_flags(B, type_of(B, *u->operand));
  if (const auto* m = std::get_if<ast::MemberExpr>(&e.kind)) {
    const CType& bt = type_of(B, *m->base);
    AccessFlags f;
    // Declared outside the branch because `agg` below refers to it after the branch has ended.
    CType pointed;
    if (m->arrow) {
      f = pointer_flags(B, bt);
      if (!pointer_like(bt)) return f;
      pointed = sema::resolve_type(ctx(B), pointee(bt));
    } else {
      f.is_volatile = access_flags(B, *m->base).is_volatile;
    }
    // A volatile member makes the access volatile even in an ordinary object, and a volatile
    // object or pointee makes it so for an ordinary member: either one is enough.
    const CType& agg = m->arrow ? pointed : bt;
    if (auto mem = sema::lookup_member(ctx(B), agg, m->member.str()))
      if (mem->first.is_volatile || sema::is_volatile_qualified(ctx(B), mem->first.type))
        f.is_volatile = true;
    return f;
  }
  if (const auto* x = std::get_if<ast::IndexExpr>(&e.kind)) {
    const Expr* base = &*x->base;
    // C allows `2[p]` for `p[2]`, so the pointer may stand in the index; the flags must come from
    // that side.
    if (!pointer_like(type_of(B, *base)) && pointer_like(type_of(B, *x->index))) base = &*x->index;
    const CType& bt = type_of(B, *base);
    AccessFlags f = pointer_flags(B, bt);
    // pointer_flags gives nothing for an array. Its volatility comes from the element type or from
    // the object holding the array, as in `s.a[1]` with a volatile `s`.
    if (bt.is(TypeTag::Array) || bt.is(TypeTag::Vla))
      if (sema::is_volatile_qualified(ctx(B), pointee(bt)) || access_flags(B, *base).is_volatile)
        f.is_volatile = true;
    return f;
  }
  return {};
}

// Only a pointer marked possibly odd takes the slow path; an unmarked one is loaded directly. On
// the slow path an I32 is read as four bytes into an aligned slot, then loaded whole. The volatile
// flag goes with the byte reads of the source, not with the private slot.
IrOperand guarded_load(Body& B, IrType ty, IrOperand ptr, bool noalias, bool is_volatile) {
  FunctionBuilder& b = B.st.b;
  if (byte_wide(ty) || ptr.is_const() || !B.st.possibly_odd.contains(ptr.id()))
    return IrOperand::v(ir::emit_load(b, ty, ptr, noalias, is_volatile));
  ValId slot = ir::emit_scalar_slot(b, ty, 1);
  emit_block_copy(B, IrOperand::v(slot), ptr, ir::type_byte_size(ty), 1, is_volatile, false);
  return IrOperand::v(ir::emit_plain_load(b, ty, IrOperand::v(slot)));
}

// The mirror of guarded_load: the value is stored whole in an aligned slot and copied out by
// bytes, so here the volatile flag belongs to the destination side of the copy.
void guarded_store(Body& B, IrType ty, IrOperand val, IrOperand ptr, bool noalias,
                   bool is_volatile) {
  FunctionBuilder& b = B.st.b;
  if (byte_wide(ty) || ptr.is_const() || !B.st.possibly_odd.contains(ptr.id())) {
    ir::emit_store(b, ty, val, ptr, noalias, is_volatile);
    return;
  }
  ValId slot = ir::emit_scalar_slot(b, ty, 1);
  ir::emit_plain_store(b, ty, val, IrOperand::v(slot));
  emit_block_copy(B, ptr, IrOperand::v(slot), ir::type_byte_size(ty), 1, false, is_volatile);
}

namespace {

// A loop of `count` rounds (none when it is 0): `round` emits one with the
// pointers as they stand, and each pointer steps by `step` bytes after it
// (an address of type `unit`).
// The counter and the pointers live in slots, which promotion makes values.
void emit_pointer_loop(Body& B, std::uint32_t count, std::span<const IrOperand> pointers,
                       IrType unit, std::uint32_t step,
                       const std::function<void(std::span<const IrOperand>)>& round) {
  FunctionBuilder& b = B.st.b;
  ValId counter = ir::emit_scalar_slot(b, IrType::I32, 1);
  std::vector<ValId> slots;
  for (std::size_t i = 0; i < pointers.size(); ++i) slots.push_back(ir::emit_scalar_slot(b, IrType::Ptr, 1));
  ir::emit_plain_store(b, IrType::I32, IrOperand::c(count), IrOperand::v(counter));
  for (std::size_t i = 0; i < pointers.size(); ++i)
    ir::emit_plain_store(b, IrType::Ptr, pointers[i], IrOperand::v(slots[i]));
  BlockId head = ir::new_block(b);
  BlockId body = ir::new_block(b);
  BlockId exit = ir::new_block(b);
  ir::set_jmp(b, head);
  ir::switch_to_block(b, head);
  // The test stands at the head, before the first round, so a count of 0 runs none. The counter
  // falls to zero: a count of 64 enters the body 64 times.
  ValId k = ir::emit_plain_load(b, IrType::I32, IrOperand::v(counter));
  ValId more = ir::emit_binop(b, IrBinOp::CmpNe, IrType::I32, IrOperand::v(k), IrOperand::c(0));
  ir::set_br(b, IrOperand::v(more), body, exit);
  ir::switch_to_block(b, body);
  std::vector<IrOperand> at;
  for (ValId slot : slots) at.push_back(IrOperand::v(ir::emit_plain_load(b, IrType::Ptr, IrOperand::v(slot))));
  round(at);
  std::vector<ValId> next;
  // The next addresses are made from the pointers loaded at the top of the round, so `round` must
  // treat them as fixed and reach further bytes by offsets of its own.
  for (const IrOperand& p : at) next.push_back(ir::emit_scaled_gep(b, unit, p, IrOperand::c(step), 1));
  for (std::size_t i = 0; i < slots.size(); ++i)
    ir::emit_plain_store(b, IrType::Ptr, IrOperand::v(next[i]), IrOperand::v(slots[i]));
  ValId k2 = ir::emit_binop(b, IrBinOp::Sub, IrType::I32, IrOperand::v(k), IrOperand::c(1));
  ir::emit_plain_store(b, IrType::I32, IrOperand::v(k2), IrOperand::v(counter));
  ir::set_jmp(b, head);
  // The builder is left in the exit block, so what the caller emits next runs after the loop.
  ir::switch_to_block(b, exit);
}

struct Copier {
  Body& B;
  IrOperand dst, src;
  bool src_volatile, dst_volatile;

  void one(IrType t, std::uint32_t off) {
    FunctionBuilder& b = B.st.b;
    ValId a = ir::emit_scaled_gep(b, t, src, IrOperand::c(off), 1);
    ValId x = ir::emit_load(b, t, IrOperand::v(a), false, src_volatile);
    ValId d = ir::emit_scaled_gep(b, t, dst, IrOperand::c(off), 1);
    ir::emit_store(b, t, IrOperand::v(x), IrOperand::v(d), false, dst_volatile);
  }

  // The unrolled copy of [o, n).
  void unrolled(std::uint32_t o, std::uint32_t n, std::uint32_t align, bool batches) {
    FunctionBuilder& b = B.st.b;
    if (align < 2) {
      for (; o < n; ++o) one(IrType::I8, o);
      return;
    }
    if (batches && n >= 12) {
      // Up to four words loaded ahead of their stores.
      while (n - o >= 12) {
        std::vector<std::pair<std::uint32_t, ValId>> loaded;
        for (int k = 0; k < 4 && o + 4 <= n; ++k, o += 4) {
          ValId a = ir::emit_scaled_gep(b, IrType::I32, src, IrOperand::c(o), 1);
          loaded.emplace_back(o, ir::emit_load(b, IrType::I32, IrOperand::v(a), false, false));
        }
        for (auto [off, x] : loaded) {
          ValId d = ir::emit_scaled_gep(b, IrType::I32, dst, IrOperand::c(off), 1);
          ir::emit_store(b, IrType::I32, IrOperand::v(x), IrOperand::v(d), false, false);
        }
      }
    }
    for (; o + 4 <= n; o += 4) one(IrType::I32, o);
    for (; o + 2 <= n; o += 2) one(IrType::I16, o);
    for (; o < n; ++o) one(IrType::I8, o);
  }
};

}  // namespace

void emit_block_copy(Body& B, IrOperand dst, IrOperand src, std::uint32_t n, std::uint32_t align,
                     bool src_volatile, bool dst_volatile) {
  if (n == 0) return;
  Copier c{B, dst, src, src_volatile, dst_volatile};
  const bool any_volatile = src_volatile || dst_volatile;
  // The loop below uses plain loads and stores, so a volatile copy is unrolled whatever its size.
  if (n <= 256 || any_volatile) {
    c.unrolled(0, n, align, !any_volatile);
    return;
  }
  const std::uint32_t e = align >= 2 ? 4 : 1;
  const IrType et = e == 4 ? IrType::I32 : IrType::I8;
  // For n = 259 at alignment 2 the loop copies 64 longs, 256 bytes; the tail is a halfword at 256
  // and a byte at 258, addressed from the original pointers. At alignment 1 the loop counts bytes
  // and leaves no tail.
  const std::uint32_t count = n / e;
  const IrOperand ends[] = {src, dst};
  emit_pointer_loop(B, count, ends, et, e, [&](std::span<const IrOperand> at) {
    ValId x = ir::emit_plain_load(B.st.b, et, at[0]);
    ir::emit_plain_store(B.st.b, et, IrOperand::v(x), at[1]);
  });
  // The tail after the loop: halfwords while two bytes fit, then bytes.
  std::uint32_t o = count * e;
  if (align >= 2)
    for (; o + 2 <= n; o += 2) c.one(IrType::I16, o);
  for (; o < n; ++o) c.one(IrType::I8, o);
}

void copy_aggregate_value(Body& B, IrOperand dst, IrOperand src, std::uint32_t size,
                          std::uint32_t align, bool src_volatile, bool dst_volatile) {
  // The alignment of the type says nothing about a pointer that may be odd, so one such side
  // brings the whole copy down to bytes.
  if (is_possibly_odd(B, dst) || is_possibly_odd(B, src)) align = 1;
  emit_block_copy(B, dst, src, size, align, src_volatile, dst_volatile);
}

void zero_fill(Body& B, IrOperand ptr, std::uint32_t size, bool is_volatile) {
  // The stores check nothing: a body lowered for its checks has no use for
  // them.
  if (B.st.b.checking) return;
  std::uint32_t o = 0;
  // A large object is cleared by a loop of four long stores a round, as a
  // block copy of its size is; the tail below takes the rest.
  if (size > 256 && !is_volatile) {
    constexpr std::uint32_t kRound = 16;
    const IrOperand start[] = {ptr};
    emit_pointer_loop(B, size / kRound, start, IrType::I32, kRound, [&](std::span<const IrOperand> at) {
      for (std::uint32_t k = 0; k < kRound; k += 4)
        ir::emit_plain_store(B.st.b, IrType::I32, IrOperand::c(0),
                             IrOperand::v(ir::emit_scaled_gep(B.st.b, IrType::I32, at[0], IrOperand::c(k), 1)));
    });
    // For 300 bytes the loop makes 18 rounds and clears 288; the tail then stores longs at 288,
    // 292 and 296. A volatile object skips the loop, whose stores are plain, and starts the tail
    // at 0.
    o = size / kRound * kRound;
  }
  // The address goes through tracked_gep so that the mark of `ptr` reaches guarded_store, which
  // splits the store when the pointer may be odd. The byte stores further down need no such care.
  for (; o + 4 <= size; o += 4)
    guarded_store(B, IrType::I32, IrOperand::c(0),
                  tracked_gep(B, IrType::I32, ptr, IrOperand::c(o), 1), false, is_volatile);
  if (o + 2 <= size) {
    guarded_store(B, IrType::I16, IrOperand::c(0),
                  tracked_gep(B, IrType::I16, ptr, IrOperand::c(o), 1), false, is_volatile);
    o += 2;
  }
  for (; o < size; ++o) {
    ValId a = ir::emit_scaled_gep(B.st.b, IrType::I8, ptr, IrOperand::c(o), 1);
    ir::emit_store(B.st.b, IrType::I8, IrOperand::c(0), IrOperand::v(a), false, is_volatile);
  }
}

}  // namespace cc_core::lower::body
