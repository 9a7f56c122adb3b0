// Expressions of function bodies: literals, names, operators, member access,
// subscripts, assignment, the conditional operators and calls.
#include <fmt/format.h>

#include <boost/container/small_vector.hpp>
#include <cstring>

#include "cc-core/ir/strings.hpp"
#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/sema.hpp"
#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

using namespace types;
using ast::Expr;

sema::TypeContext& ctx(Body& B) {
  return B.st.fctx->types;
}

const CType& type_of(Body& B, const Expr& e) {
  // Resolution is a function of the type and the context's typedefs, tags
  // and definitions: the table keeps each handle's resolution under the
  // context's stamp, so a type met again is resolved once.
  //
  // A node typed before is read from the memo and its resolution from the
  // table, with no typer set up: the typer would answer the same from the
  // same memo, and lowering asks again for most nodes it meets.
  const sema::TypeContext& c = ctx(B);
  types::TypeId id = types::kNoType;
  if (B.type_memo.takes_table(c.type_table)) id = B.type_memo.find_id(e);
  if (id == types::kNoType) id = sema::const_expr_type_id(c, e, B.type_memo);
  const types::TypeTable& table = c.table();
  const types::TypeId kept = table.resolution(id, c.resolution_stamp.value);
  return table.type(kept != types::kNoType ? kept : sema::resolve_type_id(c, id));
}

bool held_by_address(const CType& r) {
  return r.is(TypeTag::Complex) || r.is(TypeTag::Array) || r.is(TypeTag::Vla) || r.is_aggregate();
}

IrType value_ir_type(Body& B, const CType& t) {
  const CType& r = sema::resolve_outer_level(ctx(B), t);
  if (held_by_address(r) || r.is(TypeTag::Function)) return IrType::Ptr;
  return sema::ir_type_of(ctx(B), r);
}

namespace {

IrType const_type(std::int64_t k) {
  if (k >= (std::int64_t{1} << 31) && k < (std::int64_t{1} << 32)) return IrType::U32;
  if (k >= INT32_MIN && k <= INT32_MAX) return IrType::I32;
  return IrType::I64;
}

}  // namespace

IrType operand_type(Body& B, IrOperand op) {
  if (op.is_const()) return const_type(op.constant());
  auto it = B.st.b.value_types.find(op.id());
  return it == B.st.b.value_types.end() ? IrType::I32 : it->second;
}

bool block_open(Body& B) {
  return std::holds_alternative<term::Unreachable>(B.st.b.blocks[B.st.b.current].term);
}

void jump_if_open(Body& B, BlockId target) {
  if (block_open(B)) ir::set_jmp(B.st.b, target);
}

std::uint32_t int_size(IrType t) {
  switch (t) {
    case IrType::I8:
    case IrType::U8:
      return 1;
    case IrType::I16:
    case IrType::U16:
      return 2;
    case IrType::I32:
    case IrType::U32:
      return 4;
    default:
      return 8;
  }
}

void expr_error(Body& B, const Expr& e, std::string msg) {
  diag::push_error(*B.st.sink, B.st.file, SourceLocation{e.loc.line, e.loc.column, 0},
                   std::move(msg));
}

namespace {

void error(Body& B, const Expr& e, std::string msg) {
  expr_error(B, e, std::move(msg));
}

// The kinds of expression that designate an object.
bool is_lvalue_kind(const Expr& e) {
  if (const auto* u = std::get_if<ast::UnOpExpr>(&e.kind)) return u->op == ast::UnaryOp::Deref;
  return std::holds_alternative<ast::StrLit>(e.kind) || std::holds_alternative<ast::VarRef>(e.kind) ||
         std::holds_alternative<ast::MemberExpr>(e.kind) ||
         std::holds_alternative<ast::IndexExpr>(e.kind) ||
         std::holds_alternative<ast::CompoundLitExpr>(e.kind);
}

// A type as an operand's message names it: "struct tag" or "union tag"
// for a tagged aggregate, the type's display text otherwise.
std::string operand_text(const CType& t) {
  if (const auto* g = t.aggregate(); g && g->tag)
    return fmt::format("{} {}", t.is(TypeTag::Union) ? "union" : "struct", *g->tag);
  return format_type(t);
}

bool is_comparison(ast::CBinaryOp op) {
  using O = ast::CBinaryOp;
  return op == O::Eq || op == O::Ne || op == O::Lt || op == O::Le || op == O::Gt || op == O::Ge;
}

// Pointers to incompatible object types compared: a warning, and the
// comparison is made all the same.
void warn_incompatible_comparison(Body& B, const ast::BinOpExpr& x, const CType& lt,
                                  const CType& rt) {
  auto pair = incompatible_pointer_pair(lt, rt, ctx(B));
  if (!pair) return;
  const bool equality = x.op == ast::CBinaryOp::Eq || x.op == ast::CBinaryOp::Ne;
  diag::push_category_warning(
      *B.st.sink, B.st.file, SourceLocation{x.lhs->loc.line, x.lhs->loc.column, 0},
      "incompatible-pointer-types",
      fmt::format("comparison: incompatible pointer types (C99 {}): '{}' and '{}'",
                  equality ? "§6.5.9p2" : "§6.5.8p2", format_type(pair->first),
                  format_type(pair->second)),
      std::nullopt);
}

// Arithmetic on a pointer to a variably modified type whose bounds cannot
// be traced back to the declaration that gave them.
void untraceable_bounds(Body& B, const Expr& at, const char* what) {
  error(B, at,
        fmt::format("{} on a pointer to a variably-modified type needs that type's run-time "
                    "dimensions, and they are not known here. Only a pointer still traceable to "
                    "the declaration that gave it bounds (`int (*p)[n]`, or a VLA parameter) "
                    "carries them; one produced by a cast or returned from a function does not.",
                    what));
}

// Widens a constant's type like a C integer constant of that type.
IrType promoted_const_type(Body& B, const Expr& e, std::int64_t k) {
  IrType t = value_ir_type(B, type_of(B, e));
  if (t == IrType::Void) return const_type(k);
  const bool short_int = ctx(B).short_int != 0;
  if (short_int) {
    if (t == IrType::I8 || t == IrType::U8) return IrType::I16;
  } else if (t == IrType::I8 || t == IrType::I16 || t == IrType::U8 || t == IrType::U16) {
    return IrType::I32;
  }
  return t;
}

}  // namespace

IrOperand convert_lowered(Body& B, const Expr& e, IrOperand op, IrType target) {
  IrType from = op.is_const() ? promoted_const_type(B, e, op.constant()) : operand_type(B, op);
  if (target == IrType::Void || target == from) return op;
  // A void value (an operand that failed to type) has nothing to convert.
  if (from == IrType::Void) return IrOperand::c(0);
  return convert_value(B, op, from, target);
}

namespace {

IrOperand truth_of(Body& B, IrOperand v) {
  IrType t = operand_type(B, v);
  if (v.is_value() && t == IrType::I32) return v;
  if (v.is_const() && t == IrType::I32) return v;
  return IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::CmpNe, t, v, IrOperand::c(0)));
}

}  // namespace

CType pointee(const CType& r) {
  if (auto* p = r.get_if<PointerType>()) return *p->pointee;
  if (auto* a = r.get_if<ArrayType>()) return *a->element;
  if (auto* a = r.get_if<VlaType>()) return *a->element;
  return r;
}

bool pointer_like(const CType& r) {
  return r.is(TypeTag::Pointer) || r.is(TypeTag::Array) || r.is(TypeTag::Vla);
}

IrOperand load_value(Body& B, const CType& t, IrOperand addr, bool is_volatile) {
  const CType& r = sema::resolve_outer_level(ctx(B), t);
  if (held_by_address(r) || r.is(TypeTag::Function)) return addr;
  return guarded_load(B, sema::ir_type_of(ctx(B), r), addr, false, is_volatile);
}

const ast::GenericArm* generic_choice(Body& B, const ast::GenericExpr& g) {
  CType control =
      sema::resolve_type(ctx(B), sema::decay_with_own_qualifiers(ctx(B), type_of(B, *g.control)));
  return sema::select_generic_association(ctx(B), control, g.arms);
}

IrOperand float_literal(Body& B, double v, ast::FloatKind k) {
  if (k == ast::FloatKind::F32)
    return ir::emit_cast(B.st.b, IrCastKind::Bitcast, IrType::I64, IrType::F32,
                         IrOperand::c(ir::f32_bits_shifted(static_cast<float>(v))));
  IrType t =
      k == ast::FloatKind::F64 ? IrType::F64 : sema::ir_type_of(ctx(B), float_type(kLongDouble));
  return ir::emit_cast(B.st.b, IrCastKind::Bitcast, IrType::I64, t, IrOperand::c(ir::f64_bits(v)));
}

const scope::ScopeEntry* find_name(Body& B, NameRef n) {
  return scope::lookup(B.st.fctx->names, n);
}

namespace {

bool volatile_entry(Body& B, const scope::ScopeEntry* s) {
  if (s && s->is_volatile) return true;
  return s && sema::is_volatile_qualified(ctx(B), s->type);
}

bool volatile_name(Body& B, NameRef n) {
  return volatile_entry(B, find_name(B, n));
}

// A name of the body as the unit's table numbers it, looked up there once:
// every table keyed by that table's numbers is then read by the number
// alone, and one of another table (none, as the unit is lowered) by the
// spelling.
struct NameKey {
  NameRef ref;
  const NameTable* table;
  NameId id;

  template <class V>
  const V* in(const NameMap<V>& m) const {
    return m.table().get() == table ? m.get(id) : m.get(m.id_of_ref(ref));
  }
};

// Kept in its callers: a call would cost as much as the look-up.
[[gnu::always_inline]] inline NameKey name_key(Body& B, const ast::VarRef& v) {
  const NameTable& t = *B.st.fctx->names.names;
  return NameKey{v.ref(), &t, t.find(v.name)};
}

// The innermost declaration of the name, as scope::lookup finds it, and
// the depth of its scope (0 for file scope).
const scope::ScopeEntry* find_key(Body& B, const NameKey& k, std::size_t* depth = nullptr) {
  const auto& scopes = B.st.fctx->names.scopes;
  for (std::size_t i = scopes.size(); i-- > 0;) {
    if (scopes[i].empty()) continue;
    if (const scope::ScopeEntry* e = k.in(scopes[i])) {
      if (depth) *depth = i;
      return e;
    }
  }
  return nullptr;
}

// A file-scope name whose first declaration comes after the function being
// lowered: the body is read before it, so the name is not declared there.
// `depth` is that of the scope find_key found the name in: only a name
// found at file scope may be one.
bool declared_further_on(Body& B, const NameKey& k, std::size_t depth) {
  const sema::FunctionContext& f = *B.st.fctx;
  if (!f.visible_items || f.names.scopes.empty() || depth != 0) return false;
  const auto first = f.first_declarations.find(k.id);
  return first != f.first_declarations.end() && first->second >= *f.visible_items;
}

// What a name designates where the body uses it, once the checks of the
// use are made (an error for a name not declared there): lowering emits
// the use from it, the check-only walk stops at it.
struct VarUse {
  enum class Kind : std::uint8_t { Missing, Function, Local, EnumConstant, Object };
  Kind kind = Kind::Missing;
  const scope::ScopeEntry* entry = nullptr;
  const ValId* local = nullptr;
  std::int64_t constant = 0;
  // The object's type.
  const CType* type = nullptr;
};

VarUse use_of_var(Body& B, const Expr& e, const ast::VarRef& ref, bool address) {
  using Kind = VarUse::Kind;
  const std::string_view name = ref.name.spelling();
  const NameKey key = name_key(B, ref);
  std::size_t depth = 0;
  const scope::ScopeEntry* s = find_key(B, key, &depth);
  if (s && declared_further_on(B, key, depth)) {
    error(B, e, fmt::format("use of undeclared identifier '{}'", name));
    return VarUse{};
  }
  if (s && s->is_function) return VarUse{Kind::Function, s};
  if (const ValId* local = key.in(B.st.locals)) return VarUse{Kind::Local, s, local};
  if (const std::int64_t* k = key.in(ctx(B).enum_constants)) {
    if (!address) return VarUse{Kind::EnumConstant, s, nullptr, *k};
    if (!s) {
      error(B, e,
            fmt::format("expression is not assignable: '{}' is an enumeration constant", name));
      return VarUse{};
    }
  }
  const CType& t = type_of(B, e);
  if (!s && t.is(TypeTag::Void)) {
    error(B, e, fmt::format("use of undeclared identifier '{}'", name));
    return VarUse{};
  }
  return VarUse{Kind::Object, s, nullptr, 0, &t};
}

// The names that stand for the function's own name where it declares none.
bool function_name_spelling(std::string_view spelled) {
  return spelled == "__func__" || spelled == "__FUNCTION__" || spelled == "__PRETTY_FUNCTION__";
}

IrOperand lower_var(Body& B, const Expr& e, const ast::VarRef& ref, bool address) {
  using Kind = VarUse::Kind;
  LowerState& st = B.st;
  const std::string_view name = ref.name.spelling();
  if (function_name_spelling(name)) {
    if (!st.locals.contains("__func__")) {
      std::vector<std::uint8_t> bytes(st.fn_name.begin(), st.fn_name.end());
      std::string g = ir::intern_string_literal(*st.strings, std::move(bytes), 1,
                                                st.unit_tag);
      ValId v = ir::emit_global_addr(st.b, g);
      return IrOperand::v(v);
    }
  }
  const VarUse u = use_of_var(B, e, ref, address);
  switch (u.kind) {
    case Kind::Missing:
      return address ? IrOperand::v(ir::emit_alloca(st.b, 4, 4)) : IrOperand::c(0);
    case Kind::Function:
      return IrOperand::v(ir::emit_global_addr(st.b, name));
    case Kind::Local: {
      IrOperand slot = IrOperand::v(*u.local);
      if (address) return slot;
      return load_value(B, type_of(B, e), slot, volatile_entry(B, u.entry));
    }
    case Kind::EnumConstant:
      return IrOperand::c(u.constant);
    case Kind::Object:
      break;
  }
  const CType& t = *u.type;
  IrOperand addr = IrOperand::v(ir::emit_global_addr(st.b, name));
  // Objects of two bytes or more are placed at even addresses.
  if (sema::type_size(ctx(B), t) >= 2) mark_known_even(B, addr);
  if (address) return addr;
  return load_value(B, t, addr, volatile_entry(B, u.entry));
}

// The member `m` names of the aggregate `agg` (the base's type, or what it
// points to), after an error at `e` when there is none.
auto member_or_report(Body& B, const ast::MemberExpr& m, const Expr& e, const CType& agg) {
  auto mem = sema::lookup_member(ctx(B), agg, m.member.str());
  if (!mem) {
    std::string text;
    sema::format_type(agg, text);
    error(B, e, fmt::format("field '{}' not found in {}", m.member, text));
  }
  return mem;
}

// The base and index of a subscript as written either way round: the base
// is the operand of pointer type when the first is not one.
struct SubscriptParts {
  const Expr* base;
  const Expr* index;
  const CType* base_type;
};

SubscriptParts subscript_parts(Body& B, const ast::IndexExpr& x) {
  SubscriptParts p{&*x.base, &*x.index, &type_of(B, *x.base)};
  if (!pointer_like(*p.base_type)) {
    const CType& it = type_of(B, *p.index);
    if (pointer_like(it)) {
      std::swap(p.base, p.index);
      p.base_type = &it;
    }
  }
  return p;
}

// The element type of a subscript whose base has type `bt`.
CType subscript_element(Body& B, const CType& bt) {
  return pointer_like(bt) ? sema::resolve_type(ctx(B), pointee(bt)) : bt;
}

// The check of a subscript's base of type `bt`: false, after an error,
// when it is no array or pointer.
bool check_subscript_base(Body& B, const CType& bt, const Expr& base) {
  if (pointer_like(bt) || bt.is(TypeTag::Function) || bt.is(TypeTag::Void)) return true;
  std::string text;
  sema::format_type(sema::resolve_type(ctx(B), bt), text);
  error(B, base,
        fmt::format("subscripted value is neither array nor pointer nor vector (have '{}') "
                    "(C99 §6.5.2.1p1)",
                    text));
  return false;
}

// The member's address from its base's value (`->`) or address (`.`),
// `bt` being the base's type.
IrOperand member_address_from(Body& B, const ast::MemberExpr& m, const Expr& e,
                              std::optional<Member>* found, const CType& bt, IrOperand base) {
  CType agg = m.arrow ? sema::resolve_type(ctx(B), pointee(bt)) : bt;
  auto mem = member_or_report(B, m, e, agg);
  if (!mem) return IrOperand::c(0);
  IrType mt = value_ir_type(B, mem->first.type);
  if (found) *found = mem->first;
  IrOperand addr =
      tracked_gep(B, mt == IrType::Void ? IrType::I8 : mt, base, IrOperand::c(mem->second), 1);
  // A member may sit at an odd address: at an odd offset, or in an
  // aggregate of alignment 1 reached through a pointer not known even.
  if (mem->second % 2 != 0 ||
      (sema::type_align(ctx(B), agg) < 2 &&
       (base.is_const() ? (base.constant() & 1) != 0 : !is_known_even(B, base))))
    mark_possibly_odd(B, addr);
  return addr;
}

IrOperand lower_member_address(Body& B, const ast::MemberExpr& m, const Expr& e,
                               std::optional<Member>* found) {
  const CType& bt = type_of(B, *m.base);
  IrOperand base = m.arrow ? lower_arrow_base(B, *m.base) : lower_address(B, *m.base);
  return member_address_from(B, m, e, found, bt, base);
}

}  // namespace

IrOperand lower_arrow_base(Body& B, const Expr& base) {
  boost::container::small_vector<const Expr*, 8> chain;
  const Expr* cur = &base;
  while (const auto* m = std::get_if<ast::MemberExpr>(&cur->kind)) {
    if (!m->arrow || names_bitfield(B, *m)) break;
    (void)type_of(B, *m->base);
    chain.push_back(cur);
    cur = &*m->base;
  }
  IrOperand acc = lower_expr(B, *cur);
  for (std::size_t i = chain.size(); i-- > 0;) {
    const Expr& n = *chain[i];
    const auto& m = std::get<ast::MemberExpr>(n.kind);
    std::optional<Member> found;
    IrOperand a = member_address_from(B, m, n, &found, type_of(B, *m.base), acc);
    acc = found ? load_value(B, found->type, a, found->is_volatile) : a;
  }
  return acc;
}

namespace {

IrOperand lower_index_address(Body& B, const ast::IndexExpr& x, CType* elem_out) {
  const SubscriptParts parts = subscript_parts(B, x);
  const Expr* base = parts.base;
  const Expr* idx = parts.index;
  const CType& bt = *parts.base_type;
  CType elem = subscript_element(B, bt);
  std::optional<IrOperand> b;
  if (!check_subscript_base(B, bt, *base)) {
    // The base's value is no address: a new slot stands in for the array.
    lower_expr(B, *base);
    b = IrOperand::v(ir::emit_alloca(B.st.b, 4, 4));
  }
  if (has_runtime_size(B, elem)) {
    // Elements that are arrays of run-time length themselves. A base
    // through a cast or compound literal has its strides once that is
    // lowered.
    auto vla_stride = vla_element_stride(B, *base);
    if (!vla_stride) {
      b = lower_expr(B, *base);
      vla_stride = vla_element_stride(B, *base, true);
    }
    if (vla_stride) {
      if (!b) b = lower_expr(B, *base);
      IrOperand i = lower_expr_to(B, *idx, IrType::I32);
      IrOperand off =
          IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Mul, IrType::I32, i, *vla_stride));
      if (elem_out) *elem_out = elem;
      return IrOperand::v(ir::emit_scaled_gep(B.st.b, IrType::I8, *b, off, 1));
    }
    // A pointer that no longer leads to the declaration with the bounds
    // steps by the element type's static size.
  }
  std::uint32_t stride = std::max<std::uint32_t>(sema::type_size(ctx(B), elem), 1);
  if (!b) b = lower_expr(B, *base);
  IrOperand i = lower_expr_to(B, *idx, IrType::I32);
  if (elem_out) *elem_out = elem;
  IrType et = value_ir_type(B, elem);
  IrOperand r = IrOperand::v(
      ir::emit_scaled_gep(B.st.b, et == IrType::Void ? IrType::I8 : et, *b, i, stride));
  // An element of an array that may sit at an odd address (a member of a
  // packed aggregate) may sit at one too.
  if (is_possibly_odd(B, *b) || below_word_alignment(B, elem)) mark_possibly_odd(B, r);
  return r;
}

IrOperand incdec_value(Body& B, IrOperand old, const CType& t, IrType ty, bool inc,
                       const Expr& target) {
  CType r = sema::resolve_type(ctx(B), t);
  if (pointer_like(r) && has_runtime_size(B, pointee(r))) {
    // One step is one whole array of run-time size.
    if (auto stride = vla_element_stride(B, target, true)) {
      IrOperand step = *stride;
      if (!inc) step = IrOperand::v(ir::emit_neg(B.st.b, IrType::I32, step));
      return IrOperand::v(ir::emit_scaled_gep(B.st.b, IrType::I8, old, step, 1));
    }
  }
  if (pointer_like(r)) {
    std::int64_t size = std::max<std::uint32_t>(sema::type_size(ctx(B), pointee(r)), 1);
    return IrOperand::v(
        ir::emit_binop(B.st.b, IrBinOp::Add, ty, old, IrOperand::c(inc ? size : -size)));
  }
  if (r.is(TypeTag::Bool)) {
    if (inc) return IrOperand::c(1);
    ValId s = ir::emit_binop(B.st.b, IrBinOp::Sub, ty, old, IrOperand::c(1));
    ValId c = ir::emit_binop(B.st.b, IrBinOp::CmpNe, ty, IrOperand::v(s), IrOperand::c(0));
    return ir::emit_cast(B.st.b, IrCastKind::Trunc, IrType::I32, IrType::I8, IrOperand::v(c));
  }
  if (ir::is_float_type(ty)) {
    IrOperand one =
        float_literal(B, 1.0, ty == IrType::F32 ? ast::FloatKind::F32 : ast::FloatKind::F64);
    return IrOperand::v(ir::emit_binop(B.st.b, inc ? IrBinOp::Add : IrBinOp::Sub, ty, old, one));
  }
  return IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Add, ty, old, IrOperand::c(inc ? 1 : -1)));
}

bool is_lvalue_form(const Expr& e) {
  return std::holds_alternative<ast::VarRef>(e.kind) ||
         std::holds_alternative<ast::StrLit>(e.kind) ||
         std::holds_alternative<ast::MemberExpr>(e.kind) ||
         std::holds_alternative<ast::IndexExpr>(e.kind) ||
         std::holds_alternative<ast::CompoundLitExpr>(e.kind) ||
         (std::holds_alternative<ast::UnOpExpr>(e.kind) &&
          std::get<ast::UnOpExpr>(e.kind).op == ast::UnaryOp::Deref);
}

}  // namespace

void check_not_read_only(Body& B, const Expr& lvalue, std::string_view what) {
  // A name is read-only as the lvalue typing finds it: by its declaration's
  // own flag or by its type (a name declared nowhere is neither).
  if (const auto* v = std::get_if<ast::VarRef>(&lvalue.kind)) {
    const scope::ScopeEntry* s = find_name(B, v->ref());
    if (!s || !sema::lvalue_const(ctx(B), s->type, s->is_const)) return;
  } else if (!sema::lvalue_info(ctx(B), B.st.fctx->names, lvalue).is_const) {
    return;
  }
  std::string object = "object";
  if (const auto* v = std::get_if<ast::VarRef>(&lvalue.kind))
    object = fmt::format("variable '{}'", v->name);
  else if (const auto* m = std::get_if<ast::MemberExpr>(&lvalue.kind))
    object = fmt::format("member '{}'", m->member);
  error(B, lvalue, fmt::format("{} of read-only {} (C99 §6.5.16p1)", what, object));
}

namespace {

// The pointer operand of `*`. In `*&s.m` the member's address is only
// dereferenced again, so taking it is no reason to warn about packing.
IrOperand lower_deref_operand(Body& B, const Expr& operand) {
  const bool saved = B.st.deref_member_address;
  if (const auto* u = std::get_if<ast::UnOpExpr>(&operand.kind);
      u && u->op == ast::UnaryOp::AddrOf &&
      std::holds_alternative<ast::MemberExpr>(u->operand->kind))
    B.st.deref_member_address = true;
  IrOperand p = lower_expr(B, operand);
  B.st.deref_member_address = saved;
  // A pointer to a type a typedef aligned to a byte may be odd.
  if (const CType t = sema::resolve_type(ctx(B), type_of(B, operand));
      pointer_like(t) && below_word_alignment(B, pointee(t)))
    mark_possibly_odd(B, p);
  return p;
}

bool lvalue_volatile(Body& B, const Expr& e) {
  if (auto* v = std::get_if<ast::VarRef>(&e.kind)) return volatile_name(B, v->ref());
  return false;
}

// The check of `*x` on the resolved type `r` of x.
void check_deref_operand(Body& B, const CType& r, const Expr& x) {
  if (pointer_like(r) || r.is(TypeTag::Function)) return;
  std::string text;
  sema::format_type(r, text);
  error(B, x, fmt::format("invalid type argument of unary '*' (have '{}') (C99 §6.5.3.2p1)", text));
}

// The IR type a unary operator computes in: that of its promoted result.
IrType unop_value_type(Body& B, const Expr& e) {
  return value_ir_type(B, sema::strip_enum_type(ctx(B), type_of(B, e)));
}

// The constant that + and - of an integer type, ! and ~ fold their operand
// to when it is a constant expression: that operand is not lowered. `pt`
// is the operator's unop_value_type.
std::optional<std::int64_t> folded_unop_operand(Body& B, const ast::UnOpExpr& u, IrType pt) {
  using Op = ast::UnaryOp;
  switch (u.op) {
    case Op::Plus:
    case Op::Neg:
      if (!ir::is_integer_type(pt)) return std::nullopt;
      return eval_constant(*u.operand, ctx(B));
    case Op::Not:
    case Op::BitNot:
      return eval_constant(*u.operand, ctx(B));
    default:
      return std::nullopt;
  }
}

// The address of a name is not taken of a register object.
void check_not_register(Body& B, const Expr& x, const ast::VarRef& v) {
  const scope::ScopeEntry* s = find_key(B, name_key(B, v));
  if (s && s->storage == StorageClass::Register)
    error(B, x,
          fmt::format("cannot take the address of register object '{}' (C99 §6.5.3.2p1)", v.name));
}

IrOperand lower_unop(Body& B, const ast::UnOpExpr& u, const Expr& e) {
  using Op = ast::UnaryOp;
  const Expr& x = *u.operand;
  const CType& t = type_of(B, x);
  if (const auto* cx = t.get_if<ComplexType>()) {
    switch (u.op) {
      case Op::Neg: {
        IrOperand v = lower_expr(B, x);
        const IrType p = complex_part_type(B, cx->kind);
        IrOperand re = IrOperand::v(ir::emit_neg(B.st.b, p, load_complex_part(B, v, cx->kind, 0)));
        IrOperand im = IrOperand::v(ir::emit_neg(B.st.b, p, load_complex_part(B, v, cx->kind, 1)));
        return make_complex(B, cx->kind, re, im);
      }
      case Op::Not: {
        IrOperand c = complex_truth(B, lower_expr(B, x), cx->kind);
        return IrOperand::v(
            ir::emit_binop(B.st.b, IrBinOp::CmpEq, IrType::I32, c, IrOperand::c(0)));
      }
      case Op::PreInc:
      case Op::PreDec:
      case Op::PostInc:
      case Op::PostDec: {
        const bool inc = u.op == Op::PreInc || u.op == Op::PostInc;
        error(B, x,
              fmt::format("operator '{}' requires a real or pointer operand, not a complex "
                          "one (C99 §6.5.2.4p1, §6.5.3.1p1)",
                          inc ? "++" : "--"));
        return lower_expr(B, x);
      }
      case Op::Plus:
        return lower_expr(B, x);
      default:
        break;
    }
  }
  IrType pt = unop_value_type(B, e);
  switch (u.op) {
    case Op::Plus:
      if (auto k = folded_unop_operand(B, u, pt)) return IrOperand::c(*k);
      return lower_expr_to(B, x, pt);
    case Op::Neg: {
      if (auto k = folded_unop_operand(B, u, pt))
        return IrOperand::c(static_cast<std::int64_t>(0ULL - static_cast<std::uint64_t>(*k)));
      IrOperand v = lower_expr_to(B, x, pt);
      if (v.is_const())
        return IrOperand::c(
            static_cast<std::int64_t>(0ULL - static_cast<std::uint64_t>(v.constant())));
      return IrOperand::v(ir::emit_neg(B.st.b, pt, v));
    }
    case Op::Not: {
      if (auto k = folded_unop_operand(B, u, pt)) return IrOperand::c(*k == 0 ? 1 : 0);
      IrOperand v = lower_expr(B, x);
      return IrOperand::v(
          ir::emit_binop(B.st.b, IrBinOp::CmpEq, operand_type(B, v), v, IrOperand::c(0)));
    }
    case Op::BitNot: {
      std::optional<std::int64_t> k = folded_unop_operand(B, u, pt);
      IrOperand v = IrOperand::c(0);
      if (!k) {
        v = lower_expr_to(B, x, pt);
        if (v.is_const()) k = v.constant();
      }
      if (k) return IrOperand::c(wrap_to_ir_type(pt, ~*k));
      return IrOperand::v(ir::emit_not(B.st.b, pt, v));
    }
    case Op::Deref: {
      CType r = sema::resolve_type(ctx(B), t);
      check_deref_operand(B, r, x);
      CType pointed = r.is(TypeTag::Function) ? r : sema::resolve_type(ctx(B), pointee(r));
      bool vol = false;
      if (auto* p = r.get_if<PointerType>()) vol = p->pointee_volatile;
      IrOperand p = lower_deref_operand(B, x);
      return load_value(B, pointed, p, vol);
    }
    case Op::AddrOf: {
      if (const auto* v = std::get_if<ast::VarRef>(&x.kind)) {
        check_not_register(B, x, *v);
      } else if (const auto* m = std::get_if<ast::MemberExpr>(&x.kind)) {
        if (bitfield_of(B, *m, x))
          error(B, x,
                fmt::format("cannot take the address of bit-field '{}' (C99 §6.5.3.2p1)",
                            m->member));
      }
      if (auto k = eval_address_constant(x, ctx(B))) return IrOperand::c(*k);
      // A pointer to a member that may sit at an odd address faults when a
      // word or long is read through it; a byte-sized member never does.
      IrOperand a = lower_address(B, x);
      if (std::holds_alternative<ast::MemberExpr>(x.kind) && !B.st.deref_member_address &&
          is_possibly_odd(B, a) && sema::type_align(ctx(B), type_of(B, x)) > 1)
        diag::push_category_warning(
            *B.st.sink, B.st.file, SourceLocation{x.loc.line, x.loc.column, 0},
            "address-of-packed-member",
            "taking address of packed member may result in an unaligned pointer value",
            std::nullopt);
      return a;
    }
    case Op::PreInc:
    case Op::PreDec:
    case Op::PostInc:
    case Op::PostDec: {
      const bool inc = u.op == Op::PreInc || u.op == Op::PostInc;
      if (!is_lvalue_form(x))
        error(B, x,
              fmt::format("lvalue required as {} operand (C99 §6.5.3.1p1, §6.5.2.4p1)",
                          inc ? "increment" : "decrement"));
      check_not_read_only(B, x, "increment or decrement");
      if (const auto* m = std::get_if<ast::MemberExpr>(&x.kind))
        if (auto f = bitfield_of(B, *m, x)) {
          // The field's value in its value type, stepped and stored back.
          IrOperand old = load_bitfield(B, *f);
          IrType vt = bitfield_value_ir_type(f->place);
          IrOperand nv = IrOperand::v(
              ir::emit_binop(B.st.b, IrBinOp::Add, vt, old, IrOperand::c(inc ? 1 : -1)));
          IrOperand stored = store_bitfield(B, *f, convert_value(B, nv, vt, f->place.container));
          return u.op == Op::PreInc || u.op == Op::PreDec ? stored : old;
        }
      IrType ty = value_ir_type(B, t);
      bool vol = lvalue_volatile(B, x);
      IrOperand a = lower_address(B, x);
      // A packed member may sit at an odd address.
      IrOperand old = guarded_load(B, ty, a, false, vol);
      IrOperand nv = incdec_value(B, old, t, ty, inc, x);
      guarded_store(B, ty, nv, a, false, vol);
      return u.op == Op::PreInc || u.op == Op::PreDec ? nv : old;
    }
  }
  return IrOperand::c(0);
}

IrBinOp ir_op(ast::CBinaryOp op) {
  using O = ast::CBinaryOp;
  switch (op) {
    case O::Add:
      return IrBinOp::Add;
    case O::Sub:
      return IrBinOp::Sub;
    case O::Mul:
      return IrBinOp::Mul;
    case O::Div:
      return IrBinOp::Div;
    case O::Rem:
      return IrBinOp::Rem;
    case O::BitAnd:
      return IrBinOp::And;
    case O::BitOr:
      return IrBinOp::Or;
    case O::BitXor:
      return IrBinOp::Xor;
    case O::Shl:
      return IrBinOp::Shl;
    case O::Shr:
      return IrBinOp::Shr;
    case O::Eq:
      return IrBinOp::CmpEq;
    case O::Ne:
      return IrBinOp::CmpNe;
    case O::Lt:
      return IrBinOp::CmpLt;
    case O::Le:
      return IrBinOp::CmpLe;
    case O::Gt:
      return IrBinOp::CmpGt;
    case O::Ge:
      return IrBinOp::CmpGe;
    default:
      return IrBinOp::Add;
  }
}

std::uint32_t inverse_mod_2_32(std::uint32_t o) {
  std::uint32_t x = (2 - o * o) * o;
  x = x * (2 - x * o);
  x = x * (2 - x * o);
  return (2 - o * x) * x;
}

// && and || with the left operand already lowered.
IrOperand finish_logical(Body& B, bool is_and, IrOperand lhs, const Expr& rhs) {
  FunctionBuilder& b = B.st.b;
  ValId slot = ir::emit_scalar_slot(b, IrType::I32, 1);
  BlockId r = ir::new_block(b);
  BlockId end = ir::new_block(b);
  IrOperand c = truth_of(B, lhs);
  ir::emit_plain_store(b, IrType::I32, IrOperand::c(is_and ? 0 : 1), IrOperand::v(slot));
  if (is_and)
    ir::set_br(b, c, r, end);
  else
    ir::set_br(b, c, end, r);
  ir::switch_to_block(b, r);
  IrOperand d = lower_condition(B, rhs);
  ValId t = ir::emit_binop(b, IrBinOp::CmpNe, operand_type(B, d), d, IrOperand::c(0));
  ir::emit_plain_store(b, IrType::I32, IrOperand::v(t), IrOperand::v(slot));
  jump_if_open(B, end);
  ir::switch_to_block(b, end);
  return IrOperand::v(ir::emit_plain_load(b, IrType::I32, IrOperand::v(slot)));
}

// A binary operator whose left operand is already lowered.
IrOperand finish_binop(Body& B, const ast::BinOpExpr& x, IrOperand lhs) {
  using O = ast::CBinaryOp;
  FunctionBuilder& b = B.st.b;
  if (x.op == O::And || x.op == O::Or) return finish_logical(B, x.op == O::And, lhs, *x.rhs);
  // The table keeps every type it made where it is: the operands' types
  // are read there.
  const CType& lt = type_of(B, *x.lhs);
  const CType& rt = type_of(B, *x.rhs);
  if (const bool additive = x.op == O::Add || x.op == O::Sub; !is_comparison(x.op)) {
    // Only + and - take an address operand (+ one of two, - a left one or
    // two); a function designator or a pointer under * / % & | ^ << >> is
    // refused.
    auto address = [&](const CType& t) {
      const CType& r = sema::resolve_outer_level(ctx(B), t);
      return pointer_like(r) || r.is(TypeTag::Function);
    };
    const bool la = address(lt), ra = address(rt);
    const bool refused = additive ? (x.op == O::Add && la && ra) || (x.op == O::Sub && ra && !la) : la || ra;
    if (refused) {
      error(B, *x.lhs,
            fmt::format("invalid operands to binary {} (have '{}' and '{}')", ast::binary_op_text(x.op),
                        operand_text(sema::resolve_type(ctx(B), lt)),
                        operand_text(sema::resolve_type(ctx(B), rt))));
      lower_expr(B, *x.rhs);
      return IrOperand::c(0);
    }
  }
  if (lt.is(TypeTag::Complex) || rt.is(TypeTag::Complex)) {
    CType common = sema::resolve_type(ctx(B), sema::common_type(ctx(B), lt, rt));
    const auto* cx = common.get_if<ComplexType>();
    if (!cx) {
      lower_expr(B, *x.rhs);
      return IrOperand::c(0);
    }
    IrOperand a = complex_from_lowered(B, *x.lhs, lhs, cx->kind);
    IrOperand c = lower_to_complex(B, *x.rhs, cx->kind);
    return lower_complex_binop(B, x.op, a, c, cx->kind, *x.lhs);
  }
  if ((x.op == O::Add || x.op == O::Sub) && (pointer_like(lt) || pointer_like(rt))) {
    if (x.op == O::Sub && pointer_like(lt) && pointer_like(rt)) {
      IrOperand a = ir::emit_cast(b, IrCastKind::PtrToInt, IrType::Ptr, IrType::I32, lhs);
      IrOperand c =
          ir::emit_cast(b, IrCastKind::PtrToInt, IrType::Ptr, IrType::I32, lower_expr(B, *x.rhs));
      IrOperand d = IrOperand::v(ir::emit_binop(b, IrBinOp::Sub, IrType::I32, a, c));
      CType elem = sema::resolve_type(ctx(B), pointee(lt));
      if (has_runtime_size(B, elem)) {
        // The distance in arrays of run-time size.
        if (auto stride = vla_element_stride(B, *x.lhs, true))
          return IrOperand::v(ir::emit_binop(b, IrBinOp::Div, IrType::I32, d, *stride));
        untraceable_bounds(B, *x.lhs, "pointer difference");
        return d;
      }
      std::uint32_t size = sema::type_size(ctx(B), elem);
      if (size <= 1) return d;
      int z = __builtin_ctz(size);
      if (z > 0) d = IrOperand::v(ir::emit_binop(b, IrBinOp::Shr, IrType::I32, d, IrOperand::c(z)));
      std::uint32_t o = size >> z;
      if (o != 1)
        d = IrOperand::v(
            ir::emit_binop(b, IrBinOp::Mul, IrType::I32, d,
                           IrOperand::c(static_cast<std::int32_t>(inverse_mod_2_32(o)))));
      return d;
    }
    if (pointer_like(lt) || x.op == O::Add) {
      // p + n, p - n and n + p (the pointer lowered where it stands).
      const bool ptr_left = pointer_like(lt);
      IrOperand p, i;
      CType pt = ptr_left ? lt : rt;
      if (ptr_left) {
        p = lhs;
        i = lower_expr_to(B, *x.rhs, IrType::I32);
      } else {
        i = convert_lowered(B, *x.lhs, lhs, IrType::I32);
        p = lower_expr(B, *x.rhs);
      }
      CType elem = sema::resolve_type(ctx(B), pointee(pt));
      if (x.op == O::Sub) {
        if (i.is_const())
          i = IrOperand::c(-i.constant());
        else
          i = IrOperand::v(ir::emit_neg(b, IrType::I32, i));
      }
      if (has_runtime_size(B, elem)) {
        // Steps of whole arrays of run-time size.
        if (auto stride = vla_element_stride(B, ptr_left ? *x.lhs : *x.rhs, true)) {
          IrOperand off = IrOperand::v(ir::emit_binop(b, IrBinOp::Mul, IrType::I32, i, *stride));
          return IrOperand::v(ir::emit_scaled_gep(b, IrType::I8, p, off, 1));
        }
        untraceable_bounds(B, ptr_left ? *x.lhs : *x.rhs, "pointer arithmetic");
        return IrOperand::v(ir::emit_scaled_gep(b, IrType::I8, p, i, 1));
      }
      std::uint32_t size = sema::type_size(ctx(B), elem);
      if (size == 0) return IrOperand::v(ir::emit_scaled_gep(b, IrType::I8, p, i, 1));
      IrType et = value_ir_type(B, elem);
      return IrOperand::v(ir::emit_scaled_gep(b, et == IrType::Void ? IrType::I8 : et, p, i, size));
    }
  }
  if (x.op == O::Shl || x.op == O::Shr) {
    IrType j = value_ir_type(B, sema::strip_enum_type(ctx(B), lt));
    IrType k = value_ir_type(B, sema::strip_enum_type(ctx(B), rt));
    IrOperand a = convert_lowered(B, *x.lhs, lhs, j);
    IrOperand c = lower_expr_to(B, *x.rhs, k);
    return IrOperand::v(ir::emit_binop(b, ir_op(x.op), j, a, c));
  }
  if (is_comparison(x.op)) warn_incompatible_comparison(B, x, lt, rt);
  // Between scalars the table keeps the answer.
  const sema::TypeContext& tc = ctx(B);
  const CType& common =
      tc.table().type(sema::resolve_type_id(tc, sema::common_type_id(tc, lt, rt)));
  IrType j = value_ir_type(B, common);
  if (j == IrType::Void) {  // an operand failed to type
    lower_expr(B, *x.rhs);
    return IrOperand::c(0);
  }
  IrOperand a = convert_lowered(B, *x.lhs, lhs, j);
  IrOperand c = lower_expr_to(B, *x.rhs, j);
  return IrOperand::v(ir::emit_binop(b, ir_op(x.op), j, a, c));
}

// Assignment to a bit-field: the new field bits in the unit's type, merged
// into the unit; the value is the field read back.
IrOperand assign_bitfield(Body& B, const ast::AssignExpr& a, const BitField& f) {
  using O = ast::CBinaryOp;
  static constexpr O kOps[] = {O::Add,    O::Add,   O::Sub,    O::Mul, O::Div, O::Rem,
                               O::BitAnd, O::BitOr, O::BitXor, O::Shl, O::Shr};
  const IrType u = f.place.container;
  if (a.op == ast::AssignOp::Assign) {
    IrOperand n;
    if (f.is_bool) {
      n = convert_for_assignment(B, *a.value, bool_type());
      n = convert_value(B, n, n.is_const() ? IrType::I8 : operand_type(B, n), u);
    } else {
      n = lower_expr_to(B, *a.value, u);
    }
    return store_bitfield(B, f, n);
  }
  const O op = kOps[static_cast<int>(a.op)];
  IrOperand cur = load_bitfield(B, f);
  const IrType ft = bitfield_value_ir_type(f.place);
  IrType t = op == O::Shl || op == O::Shr
                 ? ft
                 : value_ir_type(B, sema::common_type(ctx(B), bitfield_value_type(f.place),
                                                      type_of(B, *a.value)));
  IrOperand r =
      lower_expr_to(B, *a.value,
                    op == O::Shl || op == O::Shr
                        ? value_ir_type(B, sema::strip_enum_type(ctx(B), type_of(B, *a.value)))
                        : t);
  if (ft != t) cur = convert_value(B, cur, ft, t);
  IrOperand n = IrOperand::v(ir::emit_binop(B.st.b, ir_op(op), t, cur, r));
  if (t != u) n = convert_value(B, n, t, u);
  return store_bitfield(B, f, n);
}

// Whether evaluating an expression can neither have effects nor read
// memory that a store through another pointer could change: literals, live
// scalar locals and operators over them. Walked with a stack, since operator
// chains are as long as the input.
bool simple_operand(Body& B, const Expr& root) {
  std::vector<const Expr*> work{&root};
  auto scalar = [&](const CType& t) {
    CType r = sema::resolve_type(ctx(B), t);
    return !held_by_address(r);
  };
  while (!work.empty()) {
    const Expr& e = *work.back();
    work.pop_back();
    if (std::holds_alternative<ast::IntLit>(e.kind) ||
        std::holds_alternative<ast::FloatLit>(e.kind) ||
        std::holds_alternative<ast::CharLit>(e.kind) ||
        std::holds_alternative<ast::AlignofExpr>(e.kind))
      continue;
    if (const auto* v = std::get_if<ast::VarRef>(&e.kind)) {
      // A block-scope object of automatic storage with a slot.
      const NameKey key = name_key(B, *v);
      std::size_t depth = 0;
      const scope::ScopeEntry* s = find_key(B, key, &depth);
      if (!key.in(B.st.locals) || !s || depth == 0 || s->is_function ||
          s->storage == StorageClass::Extern || s->storage == StorageClass::Static)
        return false;
      if (s->is_volatile || !scalar(s->type)) return false;
      continue;
    }
    if (const auto* x = std::get_if<ast::BinOpExpr>(&e.kind)) {
      if (x->op == ast::CBinaryOp::And || x->op == ast::CBinaryOp::Or) return false;
      work.push_back(&*x->lhs);
      work.push_back(&*x->rhs);
      continue;
    }
    if (const auto* u = std::get_if<ast::UnOpExpr>(&e.kind)) {
      if (u->op != ast::UnaryOp::Neg && u->op != ast::UnaryOp::Not && u->op != ast::UnaryOp::BitNot)
        return false;
      work.push_back(&*u->operand);
      continue;
    }
    if (const auto* c = std::get_if<ast::CastExpr>(&e.kind)) {
      if (!scalar(c->target)) return false;
      work.push_back(&*c->operand);
      continue;
    }
    return false;
  }
  return true;
}

// The pointer q of `*q++ = rhs` or `*q-- = rhs` when the store through it
// may be lowered with q read once and written back after the store: q is
// not a local (whose slot promotion handles the generic form well), nothing
// involved is volatile and the right operand is simple.
const Expr* post_step_store_pointer(Body& B, const ast::AssignExpr& a, const CType& ltype,
                                    bool& increment) {
  if (a.op != ast::AssignOp::Assign || held_by_address(ltype) || ltype.is(TypeTag::Bool))
    return nullptr;
  const auto* d = std::get_if<ast::UnOpExpr>(&a.target->kind);
  if (!d || d->op != ast::UnaryOp::Deref) return nullptr;
  const auto* step = std::get_if<ast::UnOpExpr>(&d->operand->kind);
  if (!step || (step->op != ast::UnaryOp::PostInc && step->op != ast::UnaryOp::PostDec))
    return nullptr;
  const Expr& q = *step->operand;
  if (!is_lvalue_form(q)) return nullptr;
  if (const auto* v = std::get_if<ast::VarRef>(&q.kind); v && B.st.locals.contains(v->name))
    return nullptr;
  if (access_flags(B, *a.target).is_volatile || access_flags(B, q).is_volatile) return nullptr;
  if (type_of(B, q).is(TypeTag::Complex)) return nullptr;
  if (const auto* m = std::get_if<ast::MemberExpr>(&q.kind); m && names_bitfield(B, *m))
    return nullptr;
  if (!simple_operand(B, *a.value)) return nullptr;
  increment = step->op == ast::UnaryOp::PostInc;
  return &q;
}

// `*q++ = rhs`: q is loaded once, the value stored through the old pointer,
// and only then is the stepped pointer written back.
IrOperand assign_through_post_step(Body& B, const ast::AssignExpr& a, const Expr& q,
                                   const CType& ltype, bool increment) {
  check_not_read_only(B, q, "increment or decrement");
  check_pointer_conversion(B, ltype, type_of(B, *a.value), *a.value, "assignment", "§6.5.16.1p1");
  const CType qt = type_of(B, q);
  const IrType qty = value_ir_type(B, qt);
  const AccessFlags qf = access_flags(B, q);
  IrOperand qa = lower_address(B, q);
  IrOperand p0 = guarded_load(B, qty, qa, qf.noalias, false);
  p0 = convert_value(B, p0, qty, qty);
  IrOperand v = convert_for_assignment(B, *a.value, ltype);
  guarded_store(B, value_ir_type(B, ltype), v, p0, access_flags(B, *a.target).noalias, false);
  IrOperand p1 = incdec_value(B, p0, qt, qty, increment, q);
  guarded_store(B, qty, p1, qa, qf.noalias, false);
  return v;
}

// The checks of an assignment's left operand made before anything of the
// assignment is lowered.
void check_assignment_target(Body& B, const Expr& target) {
  if (!is_lvalue_kind(target))
    error(B, target, "lvalue required as left operand of assignment (C99 §6.5.16p1)");
  check_not_read_only(B, target, "assignment");
}

// The check of a simple assignment's value against its target's type,
// made once the target's address is lowered and before the value is.
void check_assigned_value(Body& B, const CType& target_type, const CType& value_type,
                          const Expr& value) {
  check_pointer_conversion(B, target_type, value_type, value, "assignment", "§6.5.16.1p1");
}

IrOperand lower_assign(Body& B, const ast::AssignExpr& a) {
  const Expr& target = *a.target;
  const CType& tt = type_of(B, target);
  using O = ast::CBinaryOp;
  static constexpr O kOps[] = {O::Add,    O::Add,   O::Sub,    O::Mul, O::Div, O::Rem,
                               O::BitAnd, O::BitOr, O::BitXor, O::Shl, O::Shr};
  check_assignment_target(B, target);
  if (const auto* m = std::get_if<ast::MemberExpr>(&target.kind))
    if (auto f = bitfield_of(B, *m, target)) return assign_bitfield(B, a, *f);
  bool increment = false;
  if (const Expr* q = post_step_store_pointer(B, a, tt, increment))
    return assign_through_post_step(B, a, *q, tt, increment);
  bool vol = lvalue_volatile(B, target) || access_flags(B, target).is_volatile;
  const CType& rt0 = type_of(B, *a.value);
  if (a.op != ast::AssignOp::Assign && rt0.is(TypeTag::Complex) && !tt.is(TypeTag::Complex)) {
    IrOperand addr = lower_address(B, target);
    error(B, *a.value,
          "a complex value cannot be the right-hand side of a compound assignment to "
          "a real object (C99 §6.5.16.2p1)");
    return addr;
  }
  if (held_by_address(tt)) {
    if (tt.is(TypeTag::Array) || tt.is(TypeTag::Vla))
      error(B, target, "assignment to expression with array type (C99 §6.5.16p1)");
    const std::uint32_t size = sema::type_size(ctx(B), tt);
    const std::uint32_t align = sema::type_align(ctx(B), tt);
    if (const auto* cx = tt.get_if<ComplexType>(); cx && a.op != ast::AssignOp::Assign) {
      IrOperand addr = lower_address(B, target);
      IrOperand r = lower_to_complex(B, *a.value, cx->kind);
      IrOperand v = lower_complex_binop(B, kOps[static_cast<int>(a.op)], addr, r, cx->kind, target);
      if (B.st.sink->error_count == 0) copy_aggregate_value(B, addr, v, size, align, false, vol);
      return addr;
    }
    if (a.op != ast::AssignOp::Assign) {
      // No arithmetic operator takes a structure, union or array; the
      // operands are still evaluated, and nothing is stored.
      std::string_view spelled = ast::assign_op_text(a.op);
      spelled.remove_suffix(1);  // "+=" names the operator "+"
      error(B, target,
            fmt::format("invalid operands to binary {} (have '{}' and '{}')", spelled,
                        operand_text(tt),
                        operand_text(sema::resolve_type(ctx(B), type_of(B, *a.value)))));
      IrOperand addr = lower_address(B, target);
      lower_expr(B, *a.value);
      return addr;
    }
    IrOperand dst = lower_address(B, target);
    if ((tt.is_aggregate() || tt.is(TypeTag::Complex)) &&
        !check_assignable(B, tt, type_of(B, *a.value), *a.value)) {
      lower_expr(B, *a.value);
      return dst;
    }
    IrOperand src = tt.is(TypeTag::Complex)
                        ? lower_to_complex(B, *a.value, tt.as<ComplexType>().kind)
                        : lower_expr(B, *a.value);
    copy_aggregate_value(B, dst, src, size, align, access_flags(B, *a.value).is_volatile, vol);
    return dst;
  }
  IrType ty = value_ir_type(B, tt);
  if (a.op == ast::AssignOp::Assign) {
    // The left operand's address first, then the value: `*f() = g()`
    // calls f before g.
    IrOperand addr = lower_address(B, target);
    check_assigned_value(B, tt, rt0, *a.value);
    IrOperand v = convert_for_assignment(B, *a.value, tt);
    guarded_store(B, ty, v, addr, false, vol);
    return v;
  }
  // Compound assignment: old value op value, in the operation's type, then
  // converted back to the target's.
  O op = kOps[static_cast<int>(a.op)];
  // The target's address first, then the right operand, then the old
  // value: a call on the right that changes the target is seen.
  IrOperand addr = lower_address(B, target);
  const CType& rt = type_of(B, *a.value);
  IrOperand result;
  if ((op == O::Add || op == O::Sub) && pointer_like(tt)) {
    IrOperand i = lower_expr_to(B, *a.value, IrType::I32);
    IrOperand old = guarded_load(B, ty, addr, false, vol);
    if (op == O::Sub)
      i = i.is_const() ? IrOperand::c(-i.constant())
                       : IrOperand::v(ir::emit_neg(B.st.b, IrType::I32, i));
    CType elem = sema::resolve_type(ctx(B), pointee(tt));
    std::optional<IrOperand> vla_stride;
    if (has_runtime_size(B, elem)) {
      vla_stride = vla_element_stride(B, target, true);
    }
    std::uint32_t size = sema::type_size(ctx(B), elem);
    IrType et = value_ir_type(B, elem);
    if (vla_stride) {
      IrOperand off =
          IrOperand::v(ir::emit_binop(B.st.b, IrBinOp::Mul, IrType::I32, i, *vla_stride));
      result = IrOperand::v(ir::emit_scaled_gep(B.st.b, IrType::I8, old, off, 1));
    } else {
      result = IrOperand::v(ir::emit_scaled_gep(B.st.b,
                                                size == 0 || et == IrType::Void ? IrType::I8 : et,
                                                old, i, std::max<std::uint32_t>(size, 1)));
    }
  } else {
    IrType j = op == O::Shl || op == O::Shr ? value_ir_type(B, sema::strip_enum_type(ctx(B), tt))
                                            : value_ir_type(B, sema::common_type(ctx(B), tt, rt));
    IrType k =
        op == O::Shl || op == O::Shr ? value_ir_type(B, sema::strip_enum_type(ctx(B), rt)) : j;
    IrOperand r = lower_expr_to(B, *a.value, k);
    IrOperand old = guarded_load(B, ty, addr, false, vol);
    IrOperand l = ty == j ? old : convert_value(B, old, ty, j);
    IrOperand v = IrOperand::v(ir::emit_binop(B.st.b, ir_op(op), j, l, r));
    if (sema::resolve_type(ctx(B), tt).is(TypeTag::Bool)) {
      ValId c = ir::emit_binop(B.st.b, IrBinOp::CmpNe, j, v, IrOperand::c(0));
      result = convert_value(B, IrOperand::v(c), IrType::I32, ty);
    } else {
      result = j == ty ? v : convert_value(B, v, j, ty);
    }
  }
  guarded_store(B, ty, result, addr, false, vol);
  return result;
}

IrOperand lower_ternary(Body& B, const ast::TernaryExpr& t) {
  FunctionBuilder& b = B.st.b;
  CType a = sema::decay_with_own_qualifiers(ctx(B), type_of(B, t.then ? *t.then : *t.cond));
  CType o = sema::decay_with_own_qualifiers(ctx(B), type_of(B, *t.otherwise));
  CType common = sema::resolve_type(ctx(B), sema::common_type(ctx(B), a, o));
  IrType ty = value_ir_type(B, common);
  const auto* cx = common.get_if<ComplexType>();
  const bool keep = ty != IrType::Void;
  ValId slot = keep ? ir::emit_scalar_slot(b, ty, 1) : 0;
  auto store = [&](IrOperand v) {
    if (keep) ir::emit_plain_store(b, ty, v, IrOperand::v(slot));
  };
  // The value of one arm: aggregates by address, complex operands as
  // complex values of the common part type.
  auto arm = [&](const Expr& x) {
    return cx ? lower_to_complex(B, x, cx->kind) : lower_expr_to(B, x, ty);
  };
  BlockId join;
  if (!t.then) {
    IrOperand v = lower_expr_to(B, *t.cond, ty);
    store(v);
    ValId c = ir::emit_binop(b, IrBinOp::CmpNe, operand_type(B, v), v, IrOperand::c(0));
    BlockId f = ir::new_block(b);
    join = ir::new_block(b);
    ir::set_br(b, IrOperand::v(c), join, f);
    ir::switch_to_block(b, f);
  } else {
    BlockId tb = ir::new_block(b);
    BlockId fb = ir::new_block(b);
    branch_on_condition(B, *t.cond, tb, fb);
    join = ir::new_block(b);
    ir::switch_to_block(b, tb);
    store(arm(*t.then));
    jump_if_open(B, join);
    ir::switch_to_block(b, fb);
  }
  store(arm(*t.otherwise));
  jump_if_open(B, join);
  ir::switch_to_block(b, join);
  if (!keep) return IrOperand::c(0);
  return IrOperand::v(ir::emit_plain_load(b, ty, IrOperand::v(slot)));
}

// sizeof: a constant, from the initializer when the declared type has no
// size; variably modified operands have a size only at run time.
IrOperand lower_sizeof(Body& B, const ast::SizeofExpr& k, const Expr& e) {
  // A type whose size is known only at run time, or an operand of such a
  // type, which is then evaluated (only when that can change something).
  if (const auto* x = std::get_if<Box<Expr>>(&k.operand)) {
    const Expr& op = **x;
    if (has_runtime_size(B, type_of(B, op))) {
      const bool effects = evaluation_has_effects(op);
      if (effects) lower_expr(B, op);
      if (auto n = vla_object_size(B, op)) return *n;
      // The type name of a cast or compound literal gives its bounds only
      // when it is evaluated.
      if (!effects) lower_expr(B, op);
      if (auto n = vla_object_size(B, op, true)) return *n;
      if (auto n = vla_type_size(B, type_of(B, op))) return *n;
      // No bounds reach here: the static size stands.
      return IrOperand::c(sema::type_size(ctx(B), sema::resolve_type(ctx(B), type_of(B, op))));
    }
  } else if (has_runtime_size(B, std::get<types::TypeRef>(k.operand).get())) {
    if (auto n = vla_type_size(B, std::get<types::TypeRef>(k.operand).get())) return *n;
    return IrOperand::c(sema::type_size(
        ctx(B), sema::resolve_type(ctx(B), std::get<types::TypeRef>(k.operand).get())));
  }
  {
    // An incomplete struct or union still gives the size it has, after the
    // error.
    const auto* x = std::get_if<Box<Expr>>(&k.operand);
    CType st =
        sema::resolve_type(ctx(B), x ? type_of(B, **x) : std::get<types::TypeRef>(k.operand).get());
    if (const auto* g = st.aggregate(); g && !g->members) {
      std::string text;
      sema::format_type(st, text);
      error(B, e,
            fmt::format("invalid application of 'sizeof' to incomplete type '{}' (C99 §6.5.3.4p1)",
                        text));
    }
  }
  if (auto v = eval_constant(e, ctx(B))) return IrOperand::c(*v);
  if (const auto* x = std::get_if<Box<Expr>>(&k.operand)) {
    const Expr& op = **x;
    // A compound literal of an array without a bound has as many elements
    // as its initializer gives.
    if (const auto* c = std::get_if<ast::CompoundLitExpr>(&op.kind)) {
      CType ct = sema::resolve_type(ctx(B), c->type);
      const CType* el = nullptr;
      if (const auto* a = ct.get_if<ArrayType>(); a && !a->length) el = &*a->element;
      if (const auto* a = ct.get_if<VlaType>()) el = &*a->element;
      if (el) {
        std::uint64_t n = count_initializer_elements(c->items, ctx(B)) *
                          std::uint64_t{sema::type_size(ctx(B), *el)};
        return IrOperand::c(static_cast<std::int64_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu)));
      }
    }
    CType t = type_of(B, op);
    if (!has_runtime_size(B, t)) {
      if (const auto* v = std::get_if<ast::VarRef>(&op.kind))
        if (auto it = B.st.init_sizes->find(v->name.str()); it != B.st.init_sizes->end())
          return IrOperand::c(it->second);
      return IrOperand::c(t.is(TypeTag::Void) ? 1 : sema::type_size(ctx(B), t));
    }
  } else {
    CType r = sema::resolve_type(ctx(B), std::get<types::TypeRef>(k.operand).get());
    if (!has_runtime_size(B, r))
      return IrOperand::c(r.is(TypeTag::Void) ? 1 : sema::type_size(ctx(B), r));
  }
  return IrOperand::c(0);
}

// Any expression that is not a binary operator or comma.
IrOperand lower_leaf(Body& B, const Expr& e) {
  LowerState& st = B.st;
  return std::visit(
      [&](const auto& k) -> IrOperand {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::IntLit> || std::is_same_v<K, ast::CharLit>) {
          return IrOperand::c(k.value);
        } else if constexpr (std::is_same_v<K, ast::FloatLit>) {
          return float_literal(B, k.value, k.fkind);
        } else if constexpr (std::is_same_v<K, ast::StrLit>) {
          std::uint32_t w =
              k.encoding() == ast::StrEncoding::None || k.encoding() == ast::StrEncoding::U8 ? 1
              : k.encoding() == ast::StrEncoding::U16                                      ? 2
                                                                                         : 4;
          std::string g =
              ir::intern_string_literal(*st.strings, k.bytes(), w, st.unit_tag);
          return IrOperand::v(ir::emit_global_addr(st.b, g));
        } else if constexpr (std::is_same_v<K, ast::VarRef>) {
          return lower_var(B, e, k, false);
        } else if constexpr (std::is_same_v<K, ast::UnOpExpr>) {
          return lower_unop(B, k, e);
        } else if constexpr (std::is_same_v<K, ast::AssignExpr>) {
          return lower_assign(B, k);
        } else if constexpr (std::is_same_v<K, ast::ImagLit>) {
          std::uint8_t kind = static_cast<std::uint8_t>(k.fkind);
          return make_complex(B, kind, float_literal(B, 0.0, k.fkind),
                              float_literal(B, k.value, k.fkind));
        } else if constexpr (std::is_same_v<K, ast::MemberExpr>) {
          if (auto f = bitfield_of(B, k, e)) return load_bitfield(B, *f);
          std::optional<Member> m;
          IrOperand a = lower_member_address(B, k, e, &m);
          if (!m) return a;
          return load_value(B, m->type, a, m->is_volatile);
        } else if constexpr (std::is_same_v<K, ast::IndexExpr>) {
          CType elem;
          IrOperand a = lower_index_address(B, k, &elem);
          // A subscript of a pointer to volatile, or of an array of volatile
          // elements, reads volatile memory.
          return load_value(B, elem, a, access_flags(B, e).is_volatile);
        } else if constexpr (std::is_same_v<K, ast::CallExpr>) {
          return lower_call(B, k, e);
        } else if constexpr (std::is_same_v<K, ast::CastExpr>) {
          note_vm_type_name(B, &k, k.target, k.vla_bounds);
          CType t = sema::resolve_type(ctx(B), k.target);
          if (t.is(TypeTag::Void)) {
            lower_expr(B, *k.operand);
            return IrOperand::c(0);
          }
          if (const auto* cx = t.get_if<ComplexType>())
            return lower_to_complex(B, *k.operand, cx->kind);
          const CType& from = type_of(B, *k.operand);
          if (!held_by_address(t) && !check_cast_operand(B, t, from, e)) {
            lower_expr(B, *k.operand);
            return IrOperand::c(0);
          }
          if (const auto* cx = from.get_if<ComplexType>())
            return complex_to_scalar(B, lower_expr(B, *k.operand), cx->kind, t);
          if (t.is(TypeTag::Bool)) return convert_for_assignment(B, *k.operand, t);
          // A cast to an aggregate type names the operand's own type; a
          // value of any other type has no conversion to a structure or union.
          if (held_by_address(t) && !t.is(TypeTag::Array)) {
            if (!sema::types_compatible(ctx(B), sema::resolve_type(ctx(B), from), t)) {
              error(B, e, "conversion to non-scalar type requested (C99 §6.5.4p2)");
              return IrOperand::c(0);
            }
            return lower_expr(B, *k.operand);
          }
          return lower_expr_to(B, *k.operand, value_ir_type(B, t));
        } else if constexpr (std::is_same_v<K, ast::SizeofExpr>) {
          return lower_sizeof(B, k, e);
        } else if constexpr (std::is_same_v<K, ast::AlignofExpr>) {
          if (const auto* x = std::get_if<Box<Expr>>(&k.operand))
            if (const auto* v = std::get_if<ast::VarRef>(&(*x)->kind))
              if (const scope::ScopeEntry* s = find_name(B, v->ref()))
                return IrOperand::c(std::max<std::uint32_t>(
                    std::max(sema::type_align(ctx(B), s->type), s->align.value_or(1)), 1));
          if (auto v = eval_constant(e, ctx(B))) return IrOperand::c(*v);
          return IrOperand::c(0);
        } else if constexpr (std::is_same_v<K, ast::OffsetOfExpr> ||
                             std::is_same_v<K, ast::TypesCompatibleExpr>) {
          // A member the type lacks gives 0 without a message.
          if (auto v = eval_constant(e, ctx(B))) return IrOperand::c(*v);
          return IrOperand::c(0);
        } else if constexpr (std::is_same_v<K, ast::TernaryExpr>) {
          return lower_ternary(B, k);
        } else if constexpr (std::is_same_v<K, ast::LabelAddrExpr>) {
          return lower_label_address(B, e, k);
        } else if constexpr (std::is_same_v<K, ast::CompoundLitExpr>) {
          auto slot = lower_compound_literal(B, k);
          if (!slot) return IrOperand::c(0);
          CType t = sema::resolve_type(ctx(B), k.type);
          if (held_by_address(t)) return *slot;
          return IrOperand::v(ir::emit_plain_load(B.st.b, sema::ir_type_of(ctx(B), t), *slot));
        } else if constexpr (std::is_same_v<K, ast::StmtExprExpr>) {
          return lower_stmt_expr(B, k);
        } else if constexpr (std::is_same_v<K, ast::VaArgExpr>) {
          return lower_va_arg(B, k);
        } else if constexpr (std::is_same_v<K, ast::GenericExpr>) {
          const ast::GenericArm* chosen = generic_choice(B, k);
          if (!chosen) {
            error(B, e, "_Generic: no matching arm and no default (C11 constraint violation)");
            return IrOperand::c(0);
          }
          return lower_expr(B, *chosen->expr);
        } else {
          // Operator and comma chains are lowered before this dispatch.
          return IrOperand::c(0);
        }
      },
      e.kind);
}

}  // namespace

IrOperand lower_expr(Body& B, const Expr& e) {
  // The left spine of binary operators and commas in a loop: long chains
  // never deepen the recursion. Short chains, the common case, are held in
  // place.
  boost::container::small_vector<const Expr*, 8> spine;
  const Expr* cur = &e;
  for (;;) {
    if (auto* x = std::get_if<ast::BinOpExpr>(&cur->kind)) {
      spine.push_back(cur);
      cur = &*x->lhs;
    } else if (auto* c = std::get_if<ast::CommaExpr>(&cur->kind)) {
      spine.push_back(cur);
      cur = &*c->lhs;
    } else {
      break;
    }
  }
  IrOperand acc = lower_leaf(B, *cur);
  for (std::size_t i = spine.size(); i-- > 0;) {
    const Expr& n = *spine[i];
    if (auto* c = std::get_if<ast::CommaExpr>(&n.kind))
      acc = lower_expr(B, *c->rhs);
    else
      acc = finish_binop(B, std::get<ast::BinOpExpr>(n.kind), acc);
  }
  return acc;
}

IrOperand lower_expr_to(Body& B, const Expr& e, IrType target) {
  return convert_lowered(B, e, lower_expr(B, e), target);
}

IrOperand convert_value(Body& B, IrOperand op, IrType from, IrType to) {
  FunctionBuilder& b = B.st.b;
  if (from == to) {
    if (op.is_value()) return op;
    return IrOperand::v(ir::emit_binop(b, IrBinOp::Add, from, op, IrOperand::c(0)));
  }
  IrCastKind k = IrCastKind::Bitcast;
  const bool fi = ir::is_integer_type(from), ti = ir::is_integer_type(to);
  const bool ff = ir::is_float_type(from), tf = ir::is_float_type(to);
  // A pointer is 32 bits wide: it meets a 64-bit integer through a 32-bit
  // one, sign-extended on the way up as GCC's 68000 code does.
  if (from == IrType::Ptr && ti && int_size(to) > 4)
    return convert_value(B, convert_value(B, op, from, IrType::I32), IrType::I32, to);
  if (fi && to == IrType::Ptr && int_size(from) > 4)
    return convert_value(B, convert_value(B, op, from, IrType::I32), IrType::I32, to);
  if (fi && ti) {
    k = int_size(to) > int_size(from)
            ? (ir::is_signed_type(from) ? IrCastKind::Sext : IrCastKind::Zext)
            : IrCastKind::Trunc;
  } else if (fi && tf) {
    k = IrCastKind::IntToFloat;
  } else if (fi && to == IrType::Ptr) {
    k = IrCastKind::IntToPtr;
  } else if (ff && ti) {
    k = IrCastKind::FloatToInt;
  } else if (ff && tf) {
    k = static_cast<int>(from) < static_cast<int>(to) ? IrCastKind::FloatExt
                                                      : IrCastKind::FloatTrunc;
  } else if (from == IrType::Ptr && ti) {
    k = IrCastKind::PtrToInt;
  }
  IrOperand r = ir::emit_cast(b, k, from, to, op);
  if (r.is_const()) return IrOperand::v(ir::emit_binop(b, IrBinOp::Add, to, r, IrOperand::c(0)));
  return r;
}

namespace {

enum class ValueClass : std::uint8_t { Arithmetic, Pointer, Aggregate, Void, Other };

// What a value of a resolved type is for the assignment and cast rules:
// an array or a function designator stands for a pointer.
ValueClass value_class(const CType& t) {
  switch (t.tag()) {
    case TypeTag::Bool:
    case TypeTag::Int:
    case TypeTag::Float:
    case TypeTag::Complex:
    case TypeTag::Enum:
      return ValueClass::Arithmetic;
    case TypeTag::Pointer:
    case TypeTag::Array:
    case TypeTag::Vla:
    case TypeTag::Function:
      return ValueClass::Pointer;
    case TypeTag::Struct:
    case TypeTag::Union:
      return ValueClass::Aggregate;
    case TypeTag::Void:
      return ValueClass::Void;
    default:
      return ValueClass::Other;
  }
}

bool floating(const CType& t) { return t.is(TypeTag::Float) || t.is(TypeTag::Complex); }

}  // namespace

namespace {

// The checks of assigning a value of `source` to an object of `target`:
// the classes read the outer levels alone, and the whole resolved types
// (`full_target`, `full_source`) are built only for the aggregate
// comparison and the message.
template <class FullTarget, class FullSource>
bool check_assignable_with(Body& B, const CType& target, const CType& source,
                           FullTarget&& full_target, FullSource&& full_source, const Expr& at) {
  const CType& to = sema::resolve_outer_level(ctx(B), target);
  const CType& so = sema::resolve_outer_level(ctx(B), source);
  const ValueClass tc = value_class(to);
  const ValueClass sc = value_class(so);
  // A void source is also what an expression already in error has.
  if (tc == ValueClass::Other || sc == ValueClass::Other || tc == ValueClass::Void ||
      sc == ValueClass::Void)
    return true;
  bool ok = true;
  if (tc == ValueClass::Aggregate || sc == ValueClass::Aggregate)
    ok = tc == sc && sema::types_compatible(ctx(B), full_target(), full_source());
  else if (tc == ValueClass::Pointer && sc == ValueClass::Arithmetic)
    ok = !floating(so);
  else if (tc == ValueClass::Arithmetic && sc == ValueClass::Pointer)
    ok = !floating(to);
  if (!ok)
    error(B, at,
          fmt::format("incompatible types: a value of type '{}' cannot be assigned to '{}' (C99 "
                      "§6.5.16.1p1)",
                      operand_text(full_source()), operand_text(full_target())));
  return ok;
}

}  // namespace

bool check_assignable(Body& B, const CType& target, const CType& source, const Expr& at) {
  return check_assignable_with(
      B, target, source, [&] { return sema::resolve_type(ctx(B), target); },
      [&] { return sema::resolve_type(ctx(B), source); }, at);
}

bool check_cast_operand(Body& B, const CType& target, const CType& source, const Expr& at) {
  // The classes read the outer levels alone; the messages name the whole
  // resolved types.
  const CType& t = sema::resolve_outer_level(ctx(B), target);
  const CType& s = sema::resolve_outer_level(ctx(B), source);
  auto full = [&](const CType& x) { return operand_text(sema::resolve_type(ctx(B), x)); };
  const ValueClass sc = value_class(s);
  if (sc == ValueClass::Aggregate) {
    error(B, at,
          fmt::format("the operand of a cast to '{}' has type '{}', which is not a scalar type "
                      "(C99 §6.5.4p2)",
                      full(target), full(source)));
    return false;
  }
  const ValueClass tc = value_class(t);
  if ((tc == ValueClass::Pointer && floating(s)) || (floating(t) && sc == ValueClass::Pointer)) {
    error(B, at,
          fmt::format("a value of type '{}' cannot be cast to '{}': pointers and floating "
                      "values do not convert (C99 §6.5.4p4)",
                      full(source), full(target)));
    return false;
  }
  return true;
}

namespace {

bool plain_arithmetic(const CType& resolved) {
  return resolved.is(TypeTag::Int) || resolved.is(TypeTag::Bool) ||
         resolved.is(TypeTag::Enum) || resolved.is(TypeTag::Float);
}

// `&name` for a name other than the function's own: lowering it checks
// that the name is no register object and the name's use as an address.
const ast::VarRef* address_of_name(const Expr& e) {
  const auto* u = std::get_if<ast::UnOpExpr>(&e.kind);
  if (!u || u->op != ast::UnaryOp::AddrOf) return nullptr;
  const auto* v = std::get_if<ast::VarRef>(&u->operand->kind);
  return v && !function_name_spelling(v->name) ? v : nullptr;
}

// The operand of ++ or -- (before or after), or none.
const Expr* stepped_operand(const Expr& e) {
  using Op = ast::UnaryOp;
  const auto* u = std::get_if<ast::UnOpExpr>(&e.kind);
  if (!u || (u->op != Op::PreInc && u->op != Op::PreDec && u->op != Op::PostInc &&
             u->op != Op::PostDec))
    return nullptr;
  return &*u->operand;
}

bool walked_target(Body& B, const Expr& target);

// `++x`, `--x`, `x++` or `x--` of a real arithmetic type, for an lvalue
// whose address the check-only walk follows (walked_target): lowering it
// checks that the object may change and the lvalue's address, as the walk
// of an assignment's target has them (no bit-field is one).
bool stepped_lvalue(Body& B, const Expr& e) {
  const Expr* x = stepped_operand(e);
  return x && walked_target(B, *x) && plain_arithmetic(type_of(B, *x));
}

// `&a[i]`: lowering it checks nothing of its own; the subscript's address
// is lowered unless it folds to a constant.
const ast::IndexExpr* address_of_element(const Expr& e) {
  const auto* u = std::get_if<ast::UnOpExpr>(&e.kind);
  if (!u || u->op != ast::UnaryOp::AddrOf) return nullptr;
  return std::get_if<ast::IndexExpr>(&u->operand->kind);
}

// A cast the check-only walk takes, given that it takes the operand: to an
// arithmetic type other than _Bool, or to a pointer, naming no variably
// modified type, of an operand that is not complex. Lowering it checks the
// operand against the target and lowers the operand.
bool walk_takes_cast(Body& B, const ast::CastExpr& c) {
  if (!c.vla_bounds.empty() || !B.st.vla_typedefs.empty()) return false;
  const CType& t = sema::resolve_outer_level(ctx(B), c.target);
  if (t.is(TypeTag::Bool) || !(plain_arithmetic(t) || t.is(TypeTag::Pointer))) return false;
  return !type_of(B, *c.operand).is(TypeTag::Complex);
}

// A base of `.` whose address lowering takes the way the check-only walk
// follows: a name, `*x`, a subscript or a member.
bool addressed_in_place(const Expr& base) {
  if (const auto* u = std::get_if<ast::UnOpExpr>(&base.kind)) return u->op == ast::UnaryOp::Deref;
  return std::holds_alternative<ast::VarRef>(base.kind) ||
         std::holds_alternative<ast::IndexExpr>(base.kind) ||
         std::holds_alternative<ast::MemberExpr>(base.kind);
}

// Whether the check-only walk takes the expression: literals (strings
// among them), names other than the function's own, the address of such a
// name or of a subscript the walk takes, lvalues stepped by ++ or -- as
// stepped_lvalue has them, casts as walk_takes_cast has them, assignments as check_only_assignment
// has them, calls walked_call_type takes, `*` of what the walk takes, subscripts of elements of
// static size and members other than bit-fields (of a base the walk takes; for `.` one held in
// place, as addressed_in_place has it), the arithmetic, comparison and unary +, -, ! and ~
// operators whose operands are of real arithmetic types, comparisons of such operands and pointers,
// and the comma operator. Lowering such an expression declares nothing and makes no blocks, but for
// && and || of scalar operands and ?: of operands that are not complex, taken only in an open
// block: their blocks join again in an open one, so every later check sees the block as open as it
// was.
const ast::AssignExpr* check_only_assignment(Body& B, const Expr& e);

// An operand of a real arithmetic, pointer or array type: && and || take
// its truth, and a comparison the operand, with no check of their own but
// the comparison's of two pointers.
bool scalar_operand(Body& B, const Expr& e) {
  const CType& t = type_of(B, e);
  return plain_arithmetic(t) || t.is(TypeTag::Pointer) || t.is(TypeTag::Array);
}

bool check_only_walk_takes(Body& B, const Expr& root) {
  const bool open = block_open(B);
  boost::container::small_vector<const Expr*, 16> work{&root};
  while (!work.empty()) {
    const Expr& e = *work.back();
    work.pop_back();
    if (std::holds_alternative<ast::IntLit>(e.kind) ||
        std::holds_alternative<ast::CharLit>(e.kind) ||
        std::holds_alternative<ast::FloatLit>(e.kind) ||
        std::holds_alternative<ast::StrLit>(e.kind))
      continue;
    if (const auto* v = std::get_if<ast::VarRef>(&e.kind)) {
      if (function_name_spelling(v->name)) return false;
      continue;
    }
    if (address_of_name(e) || stepped_lvalue(B, e)) continue;
    if (address_of_element(e)) {
      work.push_back(&*std::get<ast::UnOpExpr>(e.kind).operand);
      continue;
    }
    if (const auto* c = std::get_if<ast::CastExpr>(&e.kind)) {
      if (!walk_takes_cast(B, *c)) return false;
      work.push_back(&*c->operand);
      continue;
    }
    if (std::holds_alternative<ast::AssignExpr>(e.kind)) {
      if (!check_only_assignment(B, e)) return false;
      continue;
    }
    if (const auto* c = std::get_if<ast::CallExpr>(&e.kind)) {
      if (!walked_call_type(B, *c)) return false;
      for (const Expr& a : c->args) work.push_back(&a);
      continue;
    }
    if (const auto* x = std::get_if<ast::IndexExpr>(&e.kind)) {
      if (type_of(B, *x->base).is(TypeTag::Complex) ||
          type_of(B, *x->index).is(TypeTag::Complex) ||
          has_runtime_size(B, subscript_element(B, *subscript_parts(B, *x).base_type)))
        return false;
      work.push_back(&*x->base);
      work.push_back(&*x->index);
      continue;
    }
    if (const auto* m = std::get_if<ast::MemberExpr>(&e.kind)) {
      if (names_bitfield(B, *m) || !(m->arrow || addressed_in_place(*m->base))) return false;
      work.push_back(&*m->base);
      continue;
    }
    if (const auto* u = std::get_if<ast::UnOpExpr>(&e.kind)) {
      using Op = ast::UnaryOp;
      if (u->op == Op::Deref) {
        if (type_of(B, *u->operand).is(TypeTag::Complex)) return false;
        work.push_back(&*u->operand);
        continue;
      }
      if (u->op != Op::Plus && u->op != Op::Neg && u->op != Op::Not && u->op != Op::BitNot)
        return false;
      if (!plain_arithmetic(type_of(B, *u->operand))) return false;
      work.push_back(&*u->operand);
      continue;
    }
    if (const auto* c = std::get_if<ast::CommaExpr>(&e.kind)) {
      work.push_back(&*c->lhs);
      work.push_back(&*c->rhs);
      continue;
    }
    if (const auto* t = std::get_if<ast::TernaryExpr>(&e.kind)) {
      // The condition's operands under && || and ! are taken as the
      // operators', so each is scalar; the condition itself must be.
      if (!open || type_of(B, *t->cond).is(TypeTag::Complex) ||
          type_of(B, *t->otherwise).is(TypeTag::Complex) ||
          (t->then && type_of(B, *t->then).is(TypeTag::Complex)))
        return false;
      work.push_back(&*t->cond);
      if (t->then) work.push_back(&*t->then);
      work.push_back(&*t->otherwise);
      continue;
    }
    const auto* x = std::get_if<ast::BinOpExpr>(&e.kind);
    if (!x) return false;
    if (x->op == ast::CBinaryOp::And || x->op == ast::CBinaryOp::Or) {
      if (!open || !scalar_operand(B, *x->lhs) || !scalar_operand(B, *x->rhs)) return false;
    } else if (is_comparison(x->op)) {
      if (!scalar_operand(B, *x->lhs) || !scalar_operand(B, *x->rhs)) return false;
    } else if (!plain_arithmetic(type_of(B, *x->lhs)) || !plain_arithmetic(type_of(B, *x->rhs))) {
      return false;
    }
    work.push_back(&*x->lhs);
    work.push_back(&*x->rhs);
  }
  return true;
}

// The operand under any number of unary +, -, ! and ~.
const Expr& under_unary_signs(const Expr& e) {
  using Op = ast::UnaryOp;
  const Expr* cur = &e;
  while (const auto* u = std::get_if<ast::UnOpExpr>(&cur->kind)) {
    if (u->op != Op::Plus && u->op != Op::Neg && u->op != Op::Not && u->op != Op::BitNot) break;
    cur = &*u->operand;
  }
  return *cur;
}

}  // namespace

bool integer_literal_only(const Expr& e) {
  const Expr& core = under_unary_signs(e);
  return std::holds_alternative<ast::IntLit>(core.kind) ||
         std::holds_alternative<ast::CharLit>(core.kind);
}

namespace {

// A literal under any number of unary +, -, ! and ~: the check-only walk
// takes it and has nothing in it to check, whatever the operators fold to.
bool nothing_to_check(const Expr& e) {
  return integer_literal_only(e) ||
         std::holds_alternative<ast::FloatLit>(under_unary_signs(e).kind);
}

void check_only_walk(Body& B, const Expr& e);
void check_assignment_only(Body& B, const ast::AssignExpr& a);

// The checks lowering the address of an lvalue the walk takes makes: a
// name's use as an address; the pointer of `*x` without the check of its
// type; a subscript's or member's as for its value.
void check_only_address_walk(Body& B, const Expr& e) {
  if (const auto* v = std::get_if<ast::VarRef>(&e.kind))
    use_of_var(B, e, *v, true);
  else if (const auto* u = std::get_if<ast::UnOpExpr>(&e.kind); u && u->op == ast::UnaryOp::Deref)
    check_only_walk(B, *u->operand);
  else
    check_only_walk(B, e);
}

// The checks of a chain of subscripts and members, which is as long as the
// input, in a loop. As lower_index_address: the base's type, the base, then
// the index; as lower_member_address: the base (its address for `.`), then
// the member. So each subscript's base check is made on the way in, and
// each index and member on the way out, innermost first.
void check_only_postfix_walk(Body& B, const Expr& e) {
  boost::container::small_vector<const Expr*, 8> chain;
  const Expr* cur = &e;
  bool address = false;
  for (;;) {
    if (const auto* x = std::get_if<ast::IndexExpr>(&cur->kind)) {
      const SubscriptParts p = subscript_parts(B, *x);
      check_subscript_base(B, *p.base_type, *p.base);
      chain.push_back(cur);
      cur = p.base;
    } else if (const auto* m = std::get_if<ast::MemberExpr>(&cur->kind)) {
      (void)type_of(B, *m->base);
      chain.push_back(cur);
      cur = &*m->base;
      // A `.` member's base is walked as an address; a subscript or member
      // there is walked as any other.
      if (!m->arrow && !std::holds_alternative<ast::IndexExpr>(cur->kind) &&
          !std::holds_alternative<ast::MemberExpr>(cur->kind)) {
        address = true;
        break;
      }
    } else {
      break;
    }
  }
  if (address)
    check_only_address_walk(B, *cur);
  else
    check_only_walk(B, *cur);
  for (std::size_t i = chain.size(); i-- > 0;) {
    const Expr& n = *chain[i];
    if (const auto* x = std::get_if<ast::IndexExpr>(&n.kind)) {
      check_only_walk(B, *subscript_parts(B, *x).index);
    } else {
      const auto& m = std::get<ast::MemberExpr>(n.kind);
      const CType& bt = type_of(B, *m.base);
      (void)member_or_report(B, m, n, m.arrow ? sema::resolve_type(ctx(B), pointee(bt)) : bt);
    }
  }
}

// The checks of a condition lowered as branch_on_condition lowers it:
// && and || branch and ! swaps the targets, and each other operand is
// checked in turn, left to right.
void check_only_condition_walk(Body& B, const Expr& e) {
  boost::container::small_vector<const Expr*, 8> work{&e};
  while (!work.empty()) {
    const Expr& cur = *work.back();
    work.pop_back();
    if (const auto* x = std::get_if<ast::BinOpExpr>(&cur.kind);
        x && (x->op == ast::CBinaryOp::And || x->op == ast::CBinaryOp::Or)) {
      work.push_back(&*x->rhs);
      work.push_back(&*x->lhs);
    } else if (const auto* u = std::get_if<ast::UnOpExpr>(&cur.kind);
               u && u->op == ast::UnaryOp::Not) {
      work.push_back(&*u->operand);
    } else {
      check_only_walk(B, cur);
    }
  }
}

// The checks lowering makes of an expression check_only_walk_takes, in
// the order it makes them, without the lowering: each name's use.
void check_only_walk(Body& B, const Expr& e) {
  // As lower_expr: the left spine of binary operators and commas, then
  // each right operand, innermost first.
  boost::container::small_vector<const Expr*, 8> spine;
  const Expr* cur = &e;
  for (;;) {
    if (const auto* x = std::get_if<ast::BinOpExpr>(&cur->kind)) {
      spine.push_back(cur);
      cur = &*x->lhs;
    } else if (const auto* c = std::get_if<ast::CommaExpr>(&cur->kind)) {
      spine.push_back(cur);
      cur = &*c->lhs;
    } else {
      break;
    }
  }
  if (const auto* v = std::get_if<ast::VarRef>(&cur->kind)) {
    use_of_var(B, *cur, *v, false);
  } else if (const ast::VarRef* a = address_of_name(*cur)) {
    // As lower_unop: an address that folds to a constant is not lowered.
    const Expr& x = *std::get<ast::UnOpExpr>(cur->kind).operand;
    check_not_register(B, x, *a);
    if (!eval_address_constant(x, ctx(B))) use_of_var(B, x, *a, true);
  } else if (const Expr* x = stepped_operand(*cur)) {
    // As lower_unop: no lvalue the walk takes needs the lvalue error.
    check_not_read_only(B, *x, "increment or decrement");
    check_only_address_walk(B, *x);
  } else if (address_of_element(*cur)) {
    const Expr& x = *std::get<ast::UnOpExpr>(cur->kind).operand;
    if (!eval_address_constant(x, ctx(B))) check_only_address_walk(B, x);
  } else if (const auto* c = std::get_if<ast::CastExpr>(&cur->kind)) {
    // As the cast's lowering: the type name, the operand against the
    // target, then the operand.
    note_vm_type_name(B, c, c->target, c->vla_bounds);
    const CType& from = type_of(B, *c->operand);
    check_cast_operand(B, c->target, from, *cur);
    check_only_walk(B, *c->operand);
  } else if (const auto* a = std::get_if<ast::AssignExpr>(&cur->kind)) {
    check_assignment_only(B, *a);
  } else if (const auto* c = std::get_if<ast::CallExpr>(&cur->kind)) {
    const CType ft = type_of(B, *c->callee);
    check_call_only(B, *c, *cur, ft.as<FunctionType>());
  } else if (std::holds_alternative<ast::IndexExpr>(cur->kind) ||
             std::holds_alternative<ast::MemberExpr>(cur->kind)) {
    check_only_postfix_walk(B, *cur);
  } else if (const auto* u = std::get_if<ast::UnOpExpr>(&cur->kind);
             u && u->op == ast::UnaryOp::Deref) {
    // As lower_unop: the operand's type, then the operand.
    check_deref_operand(B, sema::resolve_type(ctx(B), type_of(B, *u->operand)), *u->operand);
    check_only_walk(B, *u->operand);
  } else if (const auto* u = std::get_if<ast::UnOpExpr>(&cur->kind)) {
    // As lower_unop: an operand folded to a constant is not lowered.
    if (!folded_unop_operand(B, *u, unop_value_type(B, *cur))) check_only_walk(B, *u->operand);
  } else if (const auto* t = std::get_if<ast::TernaryExpr>(&cur->kind)) {
    // As lower_ternary: the condition (as a branch when there is a middle
    // operand, else as a value), the middle operand, the last.
    if (t->then) {
      check_only_condition_walk(B, *t->cond);
      check_only_walk(B, *t->then);
    } else {
      check_only_walk(B, *t->cond);
    }
    check_only_walk(B, *t->otherwise);
  }
  for (std::size_t i = spine.size(); i-- > 0;) {
    if (const auto* c = std::get_if<ast::CommaExpr>(&spine[i]->kind)) {
      check_only_walk(B, *c->rhs);
      continue;
    }
    // As finish_binop: a comparison checks its operands' pointer types
    // once the left one is lowered, before the right one.
    const auto& x = std::get<ast::BinOpExpr>(spine[i]->kind);
    if (is_comparison(x.op))
      warn_incompatible_comparison(B, x, type_of(B, *x.lhs), type_of(B, *x.rhs));
    check_only_walk(B, *x.rhs);
  }
}

// Whether the value of an expression is arithmetic (or fails to type,
// void) whenever check_only_walk_takes takes it: a binary operator (its
// operands are arithmetic, or scalar for a comparison, && and ||), unary
// +, -, ! and ~, ++ and -- (of arithmetic operands), and a cast to a real
// arithmetic type.
bool arithmetic_when_walked(Body& B, const Expr& e) {
  if (std::holds_alternative<ast::BinOpExpr>(e.kind)) return true;
  if (const auto* c = std::get_if<ast::CastExpr>(&e.kind))
    return plain_arithmetic(sema::resolve_outer_level(ctx(B), c->target));
  const auto* u = std::get_if<ast::UnOpExpr>(&e.kind);
  return u && u->op != ast::UnaryOp::Deref && u->op != ast::UnaryOp::AddrOf;
}

// Who reads an assigned value: lowering, or only the checks, which the
// check-only walk then makes where it takes the value (`WalkTakes` when
// the caller knows that it does).
enum class ValueReader : std::uint8_t { Lowering, Checks, WalkTakes };

// convert_for_assignment, for the value's reader.
IrOperand assignment_value(Body& B, const Expr& e, const CType& target, ValueReader reader) {
  // Only the outer level of the target is read here; the checks build the
  // resolved target they compare or name.
  const CType& t = sema::resolve_outer_level(ctx(B), target);
  // As check_assignable_with has it, only an aggregate target refuses an
  // integer value; the checks read nothing else of a literal.
  const bool checks = reader != ValueReader::Lowering;
  if (checks && integer_literal_only(e) && value_class(t) != ValueClass::Aggregate)
    return IrOperand::c(0);
  // A target of a real arithmetic type takes an arithmetic value without a
  // word, so the value's own type is not needed where the walk takes one.
  bool untaken = false;
  if (checks && plain_arithmetic(t) && arithmetic_when_walked(B, e)) {
    if (reader == ValueReader::WalkTakes || check_only_walk_takes(B, e)) {
      check_only_walk(B, e);
      return IrOperand::c(0);
    }
    untaken = true;
  }
  const CType& et = type_of(B, e);
  if (!check_assignable_with(
          B, t, et, [&] { return sema::resolve_type(ctx(B), sema::resolve_type(ctx(B), target)); },
          [&] { return sema::resolve_type(ctx(B), et); }, e)) {
    lower_expr(B, e);
    return IrOperand::c(0);
  }
  if (const auto* cx = et.get_if<ComplexType>(); cx && !t.is(TypeTag::Complex))
    return complex_to_scalar(B, lower_expr(B, e), cx->kind, t);
  if (reader == ValueReader::Checks && nothing_to_check(e)) return IrOperand::c(0);
  if (reader == ValueReader::WalkTakes ||
      (reader == ValueReader::Checks && !untaken && check_only_walk_takes(B, e))) {
    check_only_walk(B, e);
    return IrOperand::c(0);
  }
  if (t.is(TypeTag::Bool)) {
    // 0 or 1: the comparison with zero in the value's own type.
    IrOperand v = lower_expr(B, e);
    if (v.is_const()) return IrOperand::c(v.constant() != 0);
    ValId c = ir::emit_binop(B.st.b, IrBinOp::CmpNe, operand_type(B, v), v, IrOperand::c(0));
    return convert_value(B, IrOperand::v(c), IrType::I32, value_ir_type(B, t));
  }
  return lower_expr_to(B, e, value_ir_type(B, t));
}

}  // namespace

IrOperand convert_for_assignment(Body& B, const Expr& e, const CType& target) {
  return assignment_value(B, e, target, ValueReader::Lowering);
}

IrOperand convert_for_ir(Body& B, const Expr& e, const CType& target) {
  return assignment_value(B, e, target,
                          B.st.b.checking ? ValueReader::Checks : ValueReader::Lowering);
}

namespace {

// An assignment's target whose address check_only_address_walk follows: a
// name other than the function's own, `*x` of an x the walk takes other
// than a pointer stepped after its use (lowered as a store of its own),
// and a subscript or member the walk takes.
bool walked_target(Body& B, const Expr& target) {
  if (const auto* v = std::get_if<ast::VarRef>(&target.kind))
    return !function_name_spelling(v->name);
  if (const auto* d = std::get_if<ast::UnOpExpr>(&target.kind)) {
    if (d->op != ast::UnaryOp::Deref) return false;
    const Expr& x = *d->operand;
    if (const auto* s = std::get_if<ast::UnOpExpr>(&x.kind);
        s && (s->op == ast::UnaryOp::PostInc || s->op == ast::UnaryOp::PostDec))
      return false;
    return check_only_walk_takes(B, x);
  }
  return (std::holds_alternative<ast::IndexExpr>(target.kind) ||
          std::holds_alternative<ast::MemberExpr>(target.kind)) &&
         check_only_walk_takes(B, target);
}

// A simple or compound assignment to a target walked_target takes, of a
// real arithmetic type (or a simple one of a pointer type), whose value
// the check-only walk takes and is not complex: lowering it makes the
// checks of its target, of the target's address, of a simple assignment's
// value against the target's type and of the value (as lower_assign makes
// them), and declares and branches nowhere.
const ast::AssignExpr* check_only_assignment(Body& B, const Expr& e) {
  const auto* a = std::get_if<ast::AssignExpr>(&e.kind);
  if (!a || !walked_target(B, *a->target)) return nullptr;
  const CType& tt = type_of(B, *a->target);
  if (!plain_arithmetic(tt) && !(a->op == ast::AssignOp::Assign && tt.is(TypeTag::Pointer)))
    return nullptr;
  if (a->op != ast::AssignOp::Assign && type_of(B, *a->value).is(TypeTag::Complex))
    return nullptr;
  return check_only_walk_takes(B, *a->value) ? a : nullptr;
}

// The checks lowering makes of such an assignment, in its order; the
// check-only walk takes its value.
void check_assignment_only(Body& B, const ast::AssignExpr& a) {
  const Expr& target = *a.target;
  const CType& tt = type_of(B, target);
  check_assignment_target(B, target);
  check_only_address_walk(B, target);
  if (a.op != ast::AssignOp::Assign) {
    check_only_walk(B, *a.value);
    return;
  }
  // Only a pointer target has a value's pointer type to check.
  if (tt.is(TypeTag::Pointer)) check_assigned_value(B, tt, type_of(B, *a.value), *a.value);
  (void)assignment_value(B, *a.value, tt, ValueReader::WalkTakes);
}

}  // namespace

void walk_checks(Body& B, const Expr& e) {
  check_only_walk(B, e);
}

bool checked_only(Body& B, const Expr& e) {
  if (!B.st.b.checking) return false;
  if (nothing_to_check(e)) return true;
  if (!check_only_walk_takes(B, e)) return false;
  check_only_walk(B, e);
  return true;
}

void lower_discarded(Body& B, const Expr& e) {
  if (!B.st.b.checking) {
    lower_expr(B, e);
  } else if (nothing_to_check(e)) {
    // A literal under unary operators: nothing is read or checked.
  } else if (check_only_walk_takes(B, e)) {
    check_only_walk(B, e);
  } else {
    lower_expr(B, e);
  }
}

IrOperand lower_condition(Body& B, const Expr& e) {
  const CType& et = type_of(B, e);
  if (const auto* cx = et.get_if<ComplexType>())
    return complex_truth(B, lower_expr(B, e), cx->kind);
  // Only a branch reads the truth, and a branch on any value makes the
  // same blocks: a body lowered for its checks makes them alone where the
  // check-only walk takes the value.
  if (checked_only(B, e)) return IrOperand::c(1);
  return truth_of(B, lower_expr(B, e));
}

IrOperand lower_address(Body& B, const Expr& e) {
  if (auto* v = std::get_if<ast::VarRef>(&e.kind)) return lower_var(B, e, *v, true);
  if (auto* u = std::get_if<ast::UnOpExpr>(&e.kind); u && u->op == ast::UnaryOp::Deref)
    return lower_deref_operand(B, *u->operand);
  if (auto* m = std::get_if<ast::MemberExpr>(&e.kind))
    return lower_member_address(B, *m, e, nullptr);
  if (auto* x = std::get_if<ast::IndexExpr>(&e.kind)) return lower_index_address(B, *x, nullptr);
  if (std::holds_alternative<ast::StrLit>(e.kind)) return lower_expr(B, e);
  if (const auto* c = std::get_if<ast::CompoundLitExpr>(&e.kind)) {
    auto slot = lower_compound_literal(B, *c);
    return slot ? *slot : IrOperand::c(0);
  }
  // Values held by address are their own address (a call's aggregate
  // result, a cast of an array); anything else is not an lvalue here.
  if (held_by_address(type_of(B, e))) return lower_expr(B, e);
  // Not an lvalue (the callers say so): the value is still computed, and a
  // new slot stands in for the object.
  lower_expr(B, e);
  return IrOperand::v(ir::emit_alloca(B.st.b, 4, 4));
}

void branch_on_condition(Body& B, const Expr& e, BlockId t, BlockId f) {
  struct Item {
    const Expr* e;
    BlockId t, f;
    std::optional<BlockId> start;
  };
  std::vector<Item> work{{&e, t, f, std::nullopt}};
  while (!work.empty()) {
    Item it = work.back();
    work.pop_back();
    if (it.start) ir::switch_to_block(B.st.b, *it.start);
    if (auto* x = std::get_if<ast::BinOpExpr>(&it.e->kind);
        x && (x->op == ast::CBinaryOp::And || x->op == ast::CBinaryOp::Or)) {
      BlockId mid = ir::new_block(B.st.b);
      work.push_back({&*x->rhs, it.t, it.f, mid});
      if (x->op == ast::CBinaryOp::And)
        work.push_back({&*x->lhs, mid, it.f, std::nullopt});
      else
        work.push_back({&*x->lhs, it.t, mid, std::nullopt});
      continue;
    }
    if (auto* u = std::get_if<ast::UnOpExpr>(&it.e->kind); u && u->op == ast::UnaryOp::Not) {
      work.push_back({&*u->operand, it.f, it.t, std::nullopt});
      continue;
    }
    IrOperand c = lower_condition(B, *it.e);
    if (block_open(B)) ir::set_br(B.st.b, c, it.t, it.f);
  }
}

}  // namespace cc_core::lower::body
