// Promotions, the usual arithmetic conversions, decay, qualifier transport,
// parameter adjustment, compatibility and sameness of types.
//
// On the 680x0 int and long are both 32 bits wide, so two operands of
// different rank may share one IR type; the conversions then keep the
// operand of higher rank (unsigned int + unsigned long is unsigned long) and
// a signed long meeting an unsigned int becomes unsigned long.
#include <utility>

#include "cc-core/sema.hpp"
#include "sema/sema_internal.hpp"

namespace cc_core::sema {

using namespace types;

namespace detail {

// The type of a plain C int under the current setting: with short_int an int is represented by the
// short rank, so code that needs "int" as a result type should come here and not build kRankInt
// directly.
CType unit_int(const TypeContext& ctx) {
  return int_type(ctx.short_int ? kRankShort : kRankInt, true);
}
// Ignores short_int, unlike unit_int. Pointer differences and calls through an undeclared name get
// this type in both settings.
CType int32() {
  return int_type(kRankInt, true);
}
CType uint32() {
  return int_type(kRankInt, false);
}

// Looks at the outermost tag only, so the callers resolve typedefs before asking.
bool pointer_like(const CType& t) {
  return t.is(TypeTag::Pointer) || t.is(TypeTag::Array) || t.is(TypeTag::Vla);
}

// The result points into `t` and lives no longer than it does; callers keep the resolved type in a
// local while they use it. Types with no element or pointee give null.
const CType* element_or_pointee(const CType& t) {
  if (auto* p = t.get_if<PointerType>()) return &*p->pointee;
  if (auto* a = t.get_if<ArrayType>()) return &*a->element;
  if (auto* v = t.get_if<VlaType>()) return &*v->element;
  return nullptr;
}

CType plain_pointer(CType pointee) {
  PointerType p;
  p.pointee = TypeBox<CType>(std::move(pointee));
  return CType(std::move(p));
}

// An unsigned bit-field narrower than int reads as signed int, since int can hold all its values:
// `unsigned f : 5` spans 0 to 31. With a 32-bit int a field of 32 bits stays unsigned, and with
// short_int the limit drops to 16. Signed fields, _Bool fields and ordinary members keep their
// declared type, unresolved.
CType member_value_type(const TypeContext& ctx, const Member& m) {
  if (m.bit_width && *m.bit_width > 0) {
    const CType r = resolve_type(ctx, m.type);
    const auto* i = r.get_if<IntType>();
    if (i && !i->is_signed && *m.bit_width < (ctx.short_int ? 16u : 32u)) return unit_int(ctx);
  }
  return m.type;
}

}  // namespace detail

using detail::element_or_pointee;
using detail::plain_pointer;
using detail::pointer_like;

namespace {

// Widths in bits; a non-integer type counts as 32.
unsigned width_of(const CType& t) {
  if (t.is(TypeTag::Bool)) return 1;
  if (auto* i = t.get_if<IntType>()) {
    switch (i->rank) {
      case kRankChar:
        return 8;
      case kRankShort:
        return 16;
      case kRankLongLong:
        return 64;
      // Int and long share this width, which is why mixed_sign_type cannot let a signed long
      // absorb an unsigned int.
      default:
        return 32;
    }
  }
  return 32;
}

// Conversion ranks: _Bool 0, char 1, short 2, int 3, long 4, long long 5.
unsigned conversion_rank(const CType& t) {
  if (t.is(TypeTag::Bool)) return 0;
  // Any rank beyond long long is capped at 5, and non-integers rank with int.
  if (auto* i = t.get_if<IntType>()) return i->rank <= kRankLongLong ? i->rank + 1u : 5u;
  return 3;
}

bool unsigned_int(const CType& t) {
  auto* i = t.get_if<IntType>();
  return i && !i->is_signed;
}

// Signedness as the conversions see it: _Bool is unsigned, a non-integer
// operand follows an unsigned partner.
bool counts_unsigned(const CType& t, const CType& other) {
  if (t.is(TypeTag::Bool)) return true;
  if (auto* i = t.get_if<IntType>()) return !i->is_signed;
  return other.is(TypeTag::Bool) || unsigned_int(other);
}

// Returns one of its arguments by reference, so the result must be copied before they go away. On
// a tie the first operand wins.
const CType& higher_rank(const CType& a, const CType& b) {
  return conversion_rank(b) > conversion_rank(a) ? b : a;
}

const FloatType* real_float(const CType& t) {
  return t.get_if<FloatType>();
}

}  // namespace

// Enums take the integer type that matches the IR type chosen for their enumerators; any other
// type comes back merely resolved. An IR type not listed in the switch falls to signed int.
CType enum_underlying_type(const TypeContext& ctx, const CType& type) {
  CType t = resolve_type(ctx, type);
  const auto* e = t.get_if<EnumType>();
  if (!e) return t;
  switch (enum_ir_type(ctx, e->tag, e->enumerators)) {
    case IrType::I8:
      return int_type(kRankChar, true);
    case IrType::I16:
      return int_type(kRankShort, true);
    case IrType::U8:
      return int_type(kRankChar, false);
    case IrType::U16:
      return int_type(kRankShort, false);
    case IrType::U32:
      return int_type(kRankInt, false);
    default:
      return int_type(kRankInt, true);
  }
}

// The integer promotion. With a 32-bit int, both signed and unsigned char and short become signed
// int, since even 65535 fits. Types other than _Bool, enums and integers pass through resolved but
// otherwise unchanged.
CType strip_enum_type(const TypeContext& ctx, const CType& type) {
  CType t = enum_underlying_type(ctx, type);
  const auto* i = t.get_if<IntType>();
  if (!ctx.short_int) {
    if (t.is(TypeTag::Bool) || (i && i->rank <= kRankShort)) return int_type(kRankInt, true);
  } else {
    // With a 16-bit int only _Bool and char widen. Unsigned short must stay as it is here, because
    // it has the width of int and 65535 would not fit the signed type.
    if (t.is(TypeTag::Bool) || (i && i->rank == kRankChar)) return int_type(kRankShort, true);
  }
  return t;
}

// The argument order matters: the signed operand comes first. Signed long long with unsigned int
// compares 64 bits against 32 and stays signed. Signed long with unsigned int has the higher rank
// but the same 32 bits, so the result is the unsigned type of the signed operand's rank, unsigned
// long.
CType mixed_sign_type(const TypeContext&, const CType& signed_type, const CType& unsigned_type) {
  if (conversion_rank(unsigned_type) >= conversion_rank(signed_type)) return unsigned_type;
  if (width_of(signed_type) > width_of(unsigned_type)) return signed_type;
  if (auto* i = signed_type.get_if<IntType>()) return int_type(i->rank, false);
  return unsigned_type;
}

// Floating operands decide first, then both sides are promoted and compared by IR type, signedness
// and rank.
CType arithmetic_conversion(const TypeContext& ctx, const CType& a0, const CType& b0) {
  CType a = resolve_type(ctx, a0);
  CType b = resolve_type(ctx, b0);
  const FloatType* fa = real_float(a);
  const FloatType* fb = real_float(b);
  auto either_kind = [&](auto pred) { return (fa && pred(fa->kind)) || (fb && pred(fb->kind)); };
  // The kinds are tested from widest to narrowest, so float with double stops at double; testing
  // float first would narrow the result.
  if (either_kind([](std::uint8_t k) { return k >= kLongDouble; })) return float_type(kLongDouble);
  if (either_kind([](std::uint8_t k) { return k == kDouble; })) return float_type(kDouble);
  if (either_kind([](std::uint8_t k) { return k == kFloat; })) return float_type(kFloat);

  CType pa = strip_enum_type(ctx, a);
  CType pb = strip_enum_type(ctx, b);
  // Sharing an IR type implies there is no conversion to make, only a name to choose: int with
  // long gives long. Promotion has to come before this test, or two chars would yield char.
  if (ir_type_of(ctx, pa) == ir_type_of(ctx, pb)) return higher_rank(pa, pb);
  bool ua = counts_unsigned(pa, pb);
  bool ub = counts_unsigned(pb, pa);
  if (ua == ub) return higher_rank(pa, pb);
  // The operands are swapped when the first one is the unsigned one, to meet the signed-first
  // order of mixed_sign_type.
  return ua ? mixed_sign_type(ctx, pb, pa) : mixed_sign_type(ctx, pa, pb);
}

// Complex operands convert through their real kinds, and the result is wrapped as complex again:
// float _Complex with double converts as float with double and gives double _Complex, and with int
// it stays float _Complex.
CType common_type(const TypeContext& ctx, const CType& a0, const CType& b0) {
  CType a = resolve_type(ctx, a0);
  CType b = resolve_type(ctx, b0);
  const auto* ca = a.get_if<ComplexType>();
  const auto* cb = b.get_if<ComplexType>();
  if (!ca && !cb) return arithmetic_conversion(ctx, a, b);
  // `ca` and `cb` point into `a` and `b`, so each kind is read before its variable is overwritten
  // and neither pointer is followed afterwards.
  if (ca) a = float_type(ca->kind);
  if (cb) b = float_type(cb->kind);
  CType r = arithmetic_conversion(ctx, a, b);
  const auto* f = r.get_if<FloatType>();
  return CType(ComplexType{f ? f->kind : kDouble});
}

namespace {

using ScalarQuery = TypeTable::ScalarQuery;

// What the scalar answers depend on besides the types.
std::uint32_t scalar_setting(const TypeContext& ctx) {
  // Packs short_int into the low bits and the FPU kind from bit 8 up: short_int 1 with kind 2
  // gives 1 + 512 = 513. The value is part of the key of each kept answer, so a further setting
  // that changes a promotion or conversion must be added here, or answers kept under one setting
  // would be returned under another.
  return ctx.short_int | std::uint32_t{ctx.fpu_kind} << 8;
}

}  // namespace

// The memoised form of strip_enum_type on type ids. Scalars have a slot in the table and their
// answer is computed once per setting.
TypeId strip_enum_type_id(const TypeContext& ctx, TypeId type) {
  TypeTable& table = ctx.table();
  // The promotion resolves its operand first, as the conversions below.
  const TypeId resolved = resolve_type_id(ctx, type);
  const std::size_t slot = table.scalar_slot_of(resolved);
  // A type without a scalar slot, such as a pointer or struct, is worked out afresh on each call
  // and nothing is kept for it.
  if (slot == TypeTable::kNoScalar) return table.intern(strip_enum_type(ctx, table.type(type)));
  const std::uint32_t setting = scalar_setting(ctx);
  // kNoType means that no answer has been kept yet. Promotion has one operand, so the second slot
  // is passed as 0.
  if (TypeId kept = table.scalar_answer(ScalarQuery::Promote, slot, 0, setting); kept != kNoType)
    return kept;
  const TypeId r = table.intern(strip_enum_type(ctx, table.type(resolved)));
  table.keep_scalar_answer(ScalarQuery::Promote, slot, 0, setting, r);
  return r;
}

TypeId common_type_id(const TypeContext& ctx, TypeId a, TypeId b) {
  TypeTable& table = ctx.table();
  // The conversions resolve their operands first; a scalar resolves to
  // itself, so two operands resolving to scalars convert as those do, and
  // two scalar operands are not resolved at all.
  std::size_t sa = table.scalar_slot_of(a), sb = table.scalar_slot_of(b);
  TypeId ra = a, rb = b;
  // One operand without a slot is enough to resolve both; a typedef of int then finds the slot of
  // int and can use the kept answers.
  if (sa == TypeTable::kNoScalar || sb == TypeTable::kNoScalar) {
    ra = resolve_type_id(ctx, a);
    rb = resolve_type_id(ctx, b);
    sa = table.scalar_slot_of(ra);
    sb = table.scalar_slot_of(rb);
  }
  // Still not two scalars after resolving, so the full conversion runs on the original ids;
  // common_type resolves them itself.
  if (sa == TypeTable::kNoScalar || sb == TypeTable::kNoScalar)
    return table.intern(common_type(ctx, table.type(a), table.type(b)));
  const std::uint32_t setting = scalar_setting(ctx);
  if (TypeId kept = table.scalar_answer(ScalarQuery::Common, sa, sb, setting); kept != kNoType)
    return kept;
  const TypeId r = table.intern(common_type(ctx, table.type(ra), table.type(rb)));
  table.keep_scalar_answer(ScalarQuery::Common, sa, sb, setting, r);
  return r;
}

// The overload for types that have no id yet. It does not resolve its operands before looking for
// slots, so a typedef takes the full route. Scalars ask the same query under the same setting as
// the id overload.
TypeId common_type_id(const TypeContext& ctx, const CType& a, const CType& b) {
  TypeTable& table = ctx.table();
  const std::size_t sa = TypeTable::scalar_slot(a), sb = TypeTable::scalar_slot(b);
  if (sa == TypeTable::kNoScalar || sb == TypeTable::kNoScalar)
    return table.intern(common_type(ctx, a, b));
  const std::uint32_t setting = scalar_setting(ctx);
  if (TypeId kept = table.scalar_answer(ScalarQuery::Common, sa, sb, setting); kept != kNoType)
    return kept;
  const TypeId r = table.intern(common_type(ctx, a, b));
  table.keep_scalar_answer(ScalarQuery::Common, sa, sb, setting, r);
  return r;
}

// Expects a resolved callee. A pointer to something other than a function gives void, while a
// callee that is neither pointer nor function gives int, which is what an undeclared name ends up
// with.
CType call_result_type(const TypeContext&, const CType& callee) {
  if (auto* p = callee.get_if<PointerType>()) {
    if (auto* f = p->pointee->get_if<FunctionType>()) return *f->ret;
    return void_type();
  }
  if (auto* f = callee.get_if<FunctionType>()) return *f->ret;
  return detail::int32();
}

// The first operand is preferred. When neither has an element or pointee, the resolved first type
// itself is returned, so the caller does get a type in every case.
CType pointee_of_either(const TypeContext& ctx, const CType& a, const CType& b) {
  CType ra = resolve_type(ctx, a);
  if (const CType* e = element_or_pointee(ra)) return *e;
  CType rb = resolve_type(ctx, b);
  if (const CType* e = element_or_pointee(rb)) return *e;
  return ra;
}

// --- Decay and qualifiers --------------------------------------------------

CType decay_type(const TypeContext& ctx, const CType& type, bool is_const, bool is_volatile) {
  // `is_const` and `is_volatile` describe the object being read. They matter only for arrays,
  // where they move to the pointee: a const `int a[3]` decays to a pointer to const int.
  CType t = resolve_type(ctx, type);
  if (t.is(TypeTag::Array) || t.is(TypeTag::Vla)) {
    const CType& el = *element_or_pointee(t);
    PointerType p;
    p.pointee_const = is_const || type_self_const(ctx, el);
    p.pointee_volatile = is_volatile || type_self_volatile(ctx, el);
    p.pointee = TypeBox<CType>(el);
    return CType(std::move(p));
  }
  if (auto* p = t.get_if<PointerType>()) {
    // A loaded pointer value has no qualifiers of its own, so `int *const p` decays to `int *`.
    // The qualifiers of the pointee stay.
    p->restrict = false;
    p->self_const = false;
    p->self_volatile = false;
    return t;
  }
  if (t.is(TypeTag::Function)) return plain_pointer(std::move(t));
  return t;
}

// For callers with no separate declaration flags: whatever the type itself carries is treated as
// the object's qualifiers.
CType decay_with_own_qualifiers(const TypeContext& ctx, const CType& type) {
  return decay_type(ctx, type, type_self_const(ctx, type), type_self_volatile(ctx, type));
}

// For an array this reports the element's own qualifiers, not those of the array object;
// Typer::index adds those from the lvalue. A type with nothing to point at gives empty qualifiers.
Qualifiers pointee_qualifiers(const TypeContext& ctx, const CType& type) {
  CType t = resolve_type(ctx, type);
  if (auto* p = t.get_if<PointerType>()) {
    return Qualifiers{p->pointee_const || type_self_const(ctx, *p->pointee),
                      p->pointee_volatile || type_self_volatile(ctx, *p->pointee)};
  }
  if (t.is(TypeTag::Array) || t.is(TypeTag::Vla)) {
    const CType& el = *element_or_pointee(t);
    return Qualifiers{type_self_const(ctx, el), type_self_volatile(ctx, el)};
  }
  return Qualifiers{};
}

// Qualifiers are recorded on a pointer type, reached through any array levels, so a const `int
// *a[4]` marks its element pointers. Other types have no place for them here and return as given,
// still unresolved; callers must therefore carry the flags beside the type, as LvalueInfo does.
CType apply_qualifiers(const TypeContext& ctx, const CType& type, bool is_const, bool is_volatile) {
  if (!is_const && !is_volatile) return type;
  CType t = resolve_type(ctx, type);
  // The pointer found lies inside `t`, so setting its flags changes the copy that is returned.
  if (auto* p = detail::first_non_array(t)->get_if<PointerType>()) {
    p->self_const = p->self_const || is_const;
    p->self_volatile = p->self_volatile || is_volatile;
    return t;
  }
  return type;
}

// --- Parameters --------------------------------------------------------------

CType adjust_parameter_type(const CType& type, bool is_const, bool is_volatile) {
  if (type.is(TypeTag::Array) || type.is(TypeTag::Vla)) {
    CType el = *element_or_pointee(type);
    // Works on a copy of the element, so the declared type is left untouched.
    detail::or_into_pointer(el, is_const, is_volatile);
    PointerType p;
    p.pointee = TypeBox<CType>(std::move(el));
    p.pointee_const = is_const;
    p.pointee_volatile = is_volatile;
    return CType(std::move(p));
  }
  if (type.is(TypeTag::Pointer)) {
    CType t = type;
    auto& q = t.as<PointerType>();
    // The parameter's own qualifiers do not belong to the function's type: `int *const p` and `int
    // *p` must compare equal afterwards.
    q.restrict = false;
    q.self_const = false;
    q.self_volatile = false;
    return t;
  }
  if (type.is(TypeTag::Function)) return plain_pointer(type);
  return type;
}

CType adjusted_parameter_type(const TypeContext& ctx, const Param& param) {
  CType t = resolve_type(ctx, param.type);
  DeclFlags f = declaration_flags(ctx, param, t);
  return adjust_parameter_type(t, f.is_const, f.is_volatile);
}

// Yields one record per parameter in declaration order. The type is resolved but not adjusted, so
// an array parameter is still an array here, and the qualifiers as written are kept beside the
// computed flags.
std::vector<ResolvedParam> resolved_param_records(const TypeContext& ctx,
                                                  const std::vector<Param>& params) {
  std::vector<ResolvedParam> out;
  out.reserve(params.size());
  for (const Param& p : params) {
    ResolvedParam r;
    r.type = resolve_type(ctx, p.type);
    // Reads the resolved type, so it must follow the assignment above.
    r.flags = declaration_flags(ctx, p, r.type);
    r.name = p.name;
    r.reg = p.reg;
    r.is_const = p.is_const;
    r.is_volatile = p.is_volatile;
    r.is_restrict = p.is_restrict;
    r.array_const = p.array_const;
    r.array_volatile = p.array_volatile;
    r.array_restrict = p.array_restrict;
    out.push_back(std::move(r));
  }
  return out;
}

// --- Compatibility and sameness ------------------------------------------------

namespace {

// Compares the pointer's own qualifiers as well as the pointee's, so callers that want to ignore
// the former have to drop them beforehand.
bool same_pointer_flags(const PointerType& a, const PointerType& b) {
  return a.pointee_const == b.pointee_const && a.pointee_volatile == b.pointee_volatile &&
         a.restrict == b.restrict && a.self_const == b.self_const &&
         a.self_volatile == b.self_volatile;
}

// Struct, union and enum types: the same variant, equal tags, or both
// untagged (sameness refuses untagged ones).
int tagged_rule(const CType& a, const CType& b, bool untagged_by_eq) {
  if (!(a.is_aggregate() || a.is(TypeTag::Enum))) return -1;  // not this rule
  if (a.tag() != b.tag()) return 0;
  const std::optional<std::string>& ta =
      a.is(TypeTag::Enum) ? a.as<EnumType>().tag : a.aggregate()->tag;
  const std::optional<std::string>& tb =
      b.is(TypeTag::Enum) ? b.as<EnumType>().tag : b.aggregate()->tag;
  // Two tagged types match by tag alone; their members are not compared.
  if (ta && tb) return *ta == *tb;
  if (!ta && !tb) return untagged_by_eq && CType::eq(a, b);
  return 0;
}

// Equality of the innermost levels; an integer type given another
// alignment by a typedef stays the type it was made from.
bool same_leaf(const CType& a, const CType& b) {
  const auto* x = a.get_if<IntType>();
  const auto* y = b.get_if<IntType>();
  if (x && y) return x->rank == y->rank && x->is_signed == y->is_signed;
  return CType::eq(a, b);
}

}  // namespace

// Works on the types as given and does not resolve the outer ones; only function parameters are
// resolved, on the way through adjusted_parameter_type.
bool types_compatible(const TypeContext& ctx, const CType& a0, const CType& b0) {
  const CType* a = &a0;
  const CType* b = &b0;
  // Pointer, array and VLA levels walk in a loop: declarators can stack
  // them as deep as the input is long.
  for (;;) {
    if (auto* pa = a->get_if<PointerType>()) {
      auto* pb = b->get_if<PointerType>();
      if (!pb || !same_pointer_flags(*pa, *pb)) return false;
      a = &*pa->pointee;
      b = &*pb->pointee;
    } else if (auto* aa = a->get_if<ArrayType>()) {
      auto* ab = b->get_if<ArrayType>();
      if (!ab) return false;
      // A missing length matches any other: `int[]` goes with `int[5]`, but `int[4]` does not. VLA
      // levels below compare no length at all.
      if (aa->length && ab->length && *aa->length != *ab->length) return false;
      a = &*aa->element;
      b = &*ab->element;
    } else if (auto* va = a->get_if<VlaType>()) {
      auto* vb = b->get_if<VlaType>();
      if (!vb) return false;
      a = &*va->element;
      b = &*vb->element;
    } else {
      break;
    }
  }
  if (auto* fa = a->get_if<FunctionType>()) {
    auto* fb = b->get_if<FunctionType>();
    if (!fb || fa->conv != fb->conv) return false;
    if (!types_compatible(ctx, *fa->ret, *fb->ret)) return false;
    if (fa->prototyped && fb->prototyped) {
      if (fa->variadic != fb->variadic || fa->params.size() != fb->params.size()) return false;
      for (std::size_t i = 0; i < fa->params.size(); ++i) {
        // Both sides are adjusted first, so `int a[4]` in one prototype agrees with `int *a` in
        // the other.
        if (!types_compatible(ctx, adjusted_parameter_type(ctx, fa->params[i]),
                              adjusted_parameter_type(ctx, fb->params[i])))
          return false;
      }
      return true;
    }
    // A function declared without a prototype accepts any parameter list of the other side except
    // a variadic one; two without prototypes need only the convention and return type to agree.
    if (fa->prototyped) return !fa->variadic;
    if (fb->prototyped) return !fb->variadic;
    return true;
  }
  int r = tagged_rule(*a, *b, true);
  if (r >= 0) return r == 1;
  return same_leaf(*a, *b);
}

// Stricter than types_compatible: array levels are left to full equality in same_leaf, so `int[]`
// and `int[5]` differ, variadic and parameter counts must agree even without a prototype, and
// untagged structs, unions and enums are refused.
bool same_type(const TypeContext& ctx, const CType& a0, const CType& b0) {
  const CType* a = &a0;
  const CType* b = &b0;
  while (auto* pa = a->get_if<PointerType>()) {
    auto* pb = b->get_if<PointerType>();
    if (!pb || !same_pointer_flags(*pa, *pb)) return false;
    a = &*pa->pointee;
    b = &*pb->pointee;
  }
  if (auto* fa = a->get_if<FunctionType>()) {
    auto* fb = b->get_if<FunctionType>();
    if (!fb || fa->variadic != fb->variadic || fa->conv != fb->conv) return false;
    if (!same_type(ctx, *fa->ret, *fb->ret)) return false;
    if (fa->params.size() != fb->params.size()) return false;
    for (std::size_t i = 0; i < fa->params.size(); ++i) {
      const Param& x = fa->params[i];
      const Param& y = fb->params[i];
      // Adjusts by the qualifiers written on each parameter and does not resolve its type.
      if (!same_type(ctx, adjust_parameter_type(x.type, x.is_const, x.is_volatile),
                     adjust_parameter_type(y.type, y.is_const, y.is_volatile)))
        return false;
    }
    return true;
  }
  int r = tagged_rule(*a, *b, false);
  if (r >= 0) return r == 1;
  return same_leaf(*a, *b);
}

// Expects `control` to be resolved already, while each arm's type is resolved here. The first
// matching arm wins, and null means no arm applies.
const ast::GenericArm* select_generic_association(const TypeContext& ctx, const CType& control,
                                                  std::span<const ast::GenericArm> arms) {
  for (const ast::GenericArm& arm : arms) {
    if (arm.type && same_type(ctx, resolve_type(ctx, *arm.type), control)) return &arm;
  }
  // The default arm is looked for in a second pass, so it cannot win over a typed arm that stands
  // after it.
  for (const ast::GenericArm& arm : arms) {
    if (!arm.type) return &arm;
  }
  return nullptr;
}

// Picks the smallest unsigned unit that holds the field, together with its unused bits: width 5
// gives an 8-bit unit with 3 spare, width 20 a 32-bit unit with 12 spare.
BitfieldStorage bitfield_storage(std::uint32_t bit_width) {
  std::uint8_t rank;
  std::uint32_t bits;
  if (bit_width <= 8) {
    rank = kRankChar, bits = 8;
  } else if (bit_width <= 16) {
    rank = kRankShort, bits = 16;
  } else if (bit_width <= 32) {
    rank = kRankInt, bits = 32;
  } else {
    rank = kRankLongLong, bits = 64;
  }
  // Beyond 64 bits the subtraction would wrap around as unsigned, so the spare count is set to 0.
  return BitfieldStorage{int_type(rank, false), bit_width > 64 ? 0 : bits - bit_width};
}

// Gives a copy to declare into. Typer::stmt_expr uses it for the typedefs of a block, which have
// no meaning outside it.
TypeContext clone_type_context(const TypeContext& ctx) {
  return ctx;
}

}  // namespace cc_core::sema
