// Static types of the operands of constant expressions, and type
// compatibility, as the constant evaluators and the file-scope checks need
// them.
#include <algorithm>

#include "cc-core/lower/const_eval.hpp"

namespace cc_core::lower {

using namespace types;
using ast::CBinaryOp;
using ast::UnaryOp;

namespace {

CType int_t() { return int_type(kRankInt, true); }
CType size_t_type() { return int_type(kRankInt, false); }

CType int_of_ir(IrType t) {
  switch (t) {
    case IrType::I8: return int_type(kRankChar, true);
    case IrType::U8: return int_type(kRankChar, false);
    case IrType::I16: return int_type(kRankShort, true);
    case IrType::U16: return int_type(kRankShort, false);
    case IrType::U32: return int_type(kRankInt, false);
    case IrType::I64: return int_type(kRankLongLong, true);
    case IrType::U64: return int_type(kRankLongLong, false);
    default: return int_type(kRankInt, true);
  }
}

bool is_arith(const CType& t) {
  return t.is(TypeTag::Int) || t.is(TypeTag::Bool) || t.is(TypeTag::Enum) ||
         t.is(TypeTag::Float) || t.is(TypeTag::Complex);
}

CType element_of(const CType& r) {
  if (auto* p = r.get_if<PointerType>()) return *p->pointee;
  if (auto* a = r.get_if<ArrayType>()) return *a->element;
  if (auto* v = r.get_if<VlaType>()) return *v->element;
  return int_t();
}

bool is_ptrlike(const CType& r) {
  return r.is(TypeTag::Pointer) || r.is(TypeTag::Array) || r.is(TypeTag::Vla);
}

}  // namespace

std::optional<CType> object_type_of(const TypeContext& ctx, const std::string& name) {
  if (auto it = ctx.object_types.find(name); it != ctx.object_types.end()) return it->second;
  if (auto it = ctx.static_types.find(name); it != ctx.static_types.end()) return it->second;
  if (auto it = ctx.file_types.find(name); it != ctx.file_types.end()) return it->second;
  return std::nullopt;
}

CType promoted_type(const TypeContext& ctx, const CType& t) {
  CType r = sema::resolve_type(ctx, t);
  if (r.is(TypeTag::Enum)) {
    const auto& e = r.as<EnumType>();
    r = int_of_ir(sema::enum_ir_type(ctx, e.tag, e.enumerators));
  }
  if (r.is(TypeTag::Bool)) return ctx.short_int ? int_type(kRankShort, true) : int_t();
  if (auto* i = r.get_if<IntType>()) {
    if (i->rank == kRankChar) return ctx.short_int ? int_type(kRankShort, true) : int_t();
    if (i->rank == kRankShort && !ctx.short_int) return int_t();
  }
  return r;
}

CType common_type(const TypeContext& ctx, const CType& a0, const CType& b0) {
  CType a = promoted_type(ctx, a0), b = promoted_type(ctx, b0);
  if (a.is(TypeTag::Complex) || b.is(TypeTag::Complex)) {
    auto kind = [](const CType& t) -> std::uint8_t {
      if (auto* c = t.get_if<ComplexType>()) return c->kind;
      if (auto* f = t.get_if<FloatType>()) return f->kind;
      return kFloat;
    };
    return CType(ComplexType{std::max(kind(a), kind(b))});
  }
  if (a.is(TypeTag::Float) || b.is(TypeTag::Float)) {
    std::uint8_t k = 0;
    if (auto* f = a.get_if<FloatType>()) k = std::max(k, f->kind);
    if (auto* f = b.get_if<FloatType>()) k = std::max(k, f->kind);
    return float_type(k);
  }
  const auto* x = a.get_if<IntType>();
  const auto* y = b.get_if<IntType>();
  if (!x || !y) {
    if (is_ptrlike(a)) return a;
    if (is_ptrlike(b)) return b;
    return x ? a : y ? b : int_t();
  }
  auto size = [&](const IntType& i) { return sema::type_size(ctx, CType(i)); };
  if (x->is_signed == y->is_signed) return x->rank >= y->rank ? a : b;
  const IntType& u = x->is_signed ? *y : *x;
  const IntType& s = x->is_signed ? *x : *y;
  if (u.rank >= s.rank) return CType(u);
  if (size(s) > size(u)) return CType(s);
  return int_type(s.rank, false);
}

CType const_expr_type(const ast::Expr& e, const TypeContext& ctx) {
  using namespace ast;
  return std::visit(
      [&](const auto& k) -> CType {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, IntLit>) {
          return e.type.is(TypeTag::Void) ? int_t() : e.type;
        } else if constexpr (std::is_same_v<K, CharLit>) {
          return e.type.is(TypeTag::Void) ? int_t() : e.type;
        } else if constexpr (std::is_same_v<K, FloatLit> || std::is_same_v<K, ImagLit>) {
          if (!e.type.is(TypeTag::Void)) return e.type;
          CType f = float_type(static_cast<std::uint8_t>(k.fkind));
          if constexpr (std::is_same_v<K, ImagLit>)
            return CType(ComplexType{static_cast<std::uint8_t>(k.fkind)});
          return f;
        } else if constexpr (std::is_same_v<K, StrLit>) {
          if (!e.type.is(TypeTag::Void)) return e.type;
          unsigned w = k.encoding == StrEncoding::U16 ? 2
                       : (k.encoding == StrEncoding::Wide || k.encoding == StrEncoding::U32) ? 4
                                                                                             : 1;
          CType el = w == 1 ? int_type(kRankChar, true) : w == 2 ? int_type(kRankShort, false)
                                                                  : int_type(kRankLong, true);
          return array_of(el, k.bytes.size() / w + 1);
        } else if constexpr (std::is_same_v<K, VarRef>) {
          if (ctx.enum_constants.contains(k.name)) return int_t();
          if (auto t = object_type_of(ctx, k.name)) return *t;
          return int_t();
        } else if constexpr (std::is_same_v<K, BinOpExpr>) {
          switch (k.op) {
            case CBinaryOp::And: case CBinaryOp::Or: case CBinaryOp::Eq: case CBinaryOp::Ne:
            case CBinaryOp::Lt: case CBinaryOp::Le: case CBinaryOp::Gt: case CBinaryOp::Ge:
              return int_t();
            case CBinaryOp::Shl: case CBinaryOp::Shr:
              return promoted_type(ctx, const_expr_type(*k.lhs, ctx));
            default: break;
          }
          CType l = sema::resolve_type(ctx, const_expr_type(*k.lhs, ctx));
          CType r = sema::resolve_type(ctx, const_expr_type(*k.rhs, ctx));
          if (k.op == CBinaryOp::Sub && is_ptrlike(l) && is_ptrlike(r)) return int_t();
          if ((k.op == CBinaryOp::Add || k.op == CBinaryOp::Sub) && is_ptrlike(l))
            return l.is(TypeTag::Pointer) ? l : pointer_to(element_of(l));
          if (k.op == CBinaryOp::Add && is_ptrlike(r))
            return r.is(TypeTag::Pointer) ? r : pointer_to(element_of(r));
          return common_type(ctx, l, r);
        } else if constexpr (std::is_same_v<K, UnOpExpr>) {
          CType t = const_expr_type(*k.operand, ctx);
          switch (k.op) {
            case UnaryOp::Not: return int_t();
            case UnaryOp::Deref: return element_of(sema::resolve_type(ctx, t));
            case UnaryOp::AddrOf: return pointer_to(t);
            case UnaryOp::Plus: case UnaryOp::Neg: case UnaryOp::BitNot:
              return is_arith(sema::resolve_type(ctx, t)) ? promoted_type(ctx, t) : t;
            default: return t;
          }
        } else if constexpr (std::is_same_v<K, AssignExpr>) {
          return const_expr_type(*k.target, ctx);
        } else if constexpr (std::is_same_v<K, MemberExpr>) {
          CType b = sema::resolve_type(ctx, const_expr_type(*k.base, ctx));
          if (k.arrow) b = element_of(b);
          if (auto m = sema::lookup_member(ctx, sema::resolve_type(ctx, b), k.member))
            return m->first.type;
          return int_t();
        } else if constexpr (std::is_same_v<K, IndexExpr>) {
          CType b = sema::resolve_type(ctx, const_expr_type(*k.base, ctx));
          if (is_ptrlike(b)) return element_of(b);
          CType i = sema::resolve_type(ctx, const_expr_type(*k.index, ctx));
          return element_of(i);
        } else if constexpr (std::is_same_v<K, CallExpr>) {
          CType c = sema::resolve_type(ctx, const_expr_type(*k.callee, ctx));
          if (auto* p = c.get_if<PointerType>()) c = *p->pointee;
          if (auto* f = c.get_if<FunctionType>()) return *f->ret;
          return int_t();
        } else if constexpr (std::is_same_v<K, CastExpr>) {
          return k.target;
        } else if constexpr (std::is_same_v<K, SizeofExpr> || std::is_same_v<K, AlignofExpr> ||
                             std::is_same_v<K, OffsetOfExpr>) {
          return size_t_type();
        } else if constexpr (std::is_same_v<K, TernaryExpr>) {
          CType t = k.then ? const_expr_type(**k.then, ctx) : const_expr_type(*k.cond, ctx);
          CType o = const_expr_type(*k.otherwise, ctx);
          CType rt = sema::resolve_type(ctx, t), ro = sema::resolve_type(ctx, o);
          if (is_arith(rt) && is_arith(ro)) return common_type(ctx, rt, ro);
          return t;
        } else if constexpr (std::is_same_v<K, CommaExpr>) {
          return const_expr_type(*k.rhs, ctx);
        } else if constexpr (std::is_same_v<K, CompoundLitExpr>) {
          return k.type;
        } else if constexpr (std::is_same_v<K, TypesCompatibleExpr>) {
          return int_t();
        } else if constexpr (std::is_same_v<K, LabelAddrExpr>) {
          return pointer_to(void_type());
        } else if constexpr (std::is_same_v<K, VaArgExpr>) {
          return k.type;
        } else {
          return int_t();
        }
      },
      e.kind);
}

namespace {

bool compat(const CType& a0, const CType& b0, const TypeContext& ctx, int depth) {
  if (depth > 48) return true;
  CType a = sema::resolve_type(ctx, a0), b = sema::resolve_type(ctx, b0);
  auto enum_as_int = [&](CType& t) {
    if (auto* e = t.get_if<EnumType>()) t = int_of_ir(sema::enum_ir_type(ctx, e->tag, e->enumerators));
  };
  if (a.is(TypeTag::Enum) != b.is(TypeTag::Enum)) {
    enum_as_int(a);
    enum_as_int(b);
  }
  if (a.tag() != b.tag()) {
    // A tag named by identity against its written form.
    auto tag_of = [](const CType& t) -> std::optional<std::string> {
      if (auto* r = t.get_if<TagRefType>()) return r->tag;
      if (auto* g = t.aggregate()) return g->tag;
      return std::nullopt;
    };
    bool agg_a = a.is_aggregate() || a.is(TypeTag::TagRef);
    bool agg_b = b.is_aggregate() || b.is(TypeTag::TagRef);
    if (agg_a && agg_b) return tag_of(a) && tag_of(a) == tag_of(b);
    return false;
  }
  switch (a.tag()) {
    case TypeTag::Int: {
      const auto& x = a.as<IntType>();
      const auto& y = b.as<IntType>();
      return x.rank == y.rank && x.is_signed == y.is_signed;
    }
    case TypeTag::Float: return a.as<FloatType>().kind == b.as<FloatType>().kind;
    case TypeTag::Complex: return a.as<ComplexType>().kind == b.as<ComplexType>().kind;
    case TypeTag::Pointer: {
      const auto& x = a.as<PointerType>();
      const auto& y = b.as<PointerType>();
      return x.pointee_const == y.pointee_const && x.pointee_volatile == y.pointee_volatile &&
             compat(*x.pointee, *y.pointee, ctx, depth + 1);
    }
    case TypeTag::Array: {
      const auto& x = a.as<ArrayType>();
      const auto& y = b.as<ArrayType>();
      if (x.length && y.length && *x.length != *y.length) return false;
      return compat(*x.element, *y.element, ctx, depth + 1);
    }
    case TypeTag::Vla:
      return compat(*a.as<VlaType>().element, *b.as<VlaType>().element, ctx, depth + 1);
    case TypeTag::Function: {
      const auto& x = a.as<FunctionType>();
      const auto& y = b.as<FunctionType>();
      if (!compat(*x.ret, *y.ret, ctx, depth + 1)) return false;
      if (!x.prototyped || !y.prototyped) return true;
      if (x.variadic != y.variadic || x.params.size() != y.params.size()) return false;
      for (std::size_t i = 0; i < x.params.size(); ++i)
        if (!compat(x.params[i].type, y.params[i].type, ctx, depth + 1)) return false;
      return true;
    }
    case TypeTag::Struct:
    case TypeTag::Union: {
      const auto* x = a.aggregate();
      const auto* y = b.aggregate();
      if (x->tag || y->tag) return x->tag == y->tag;
      return CType::eq(a, b);
    }
    case TypeTag::Enum: {
      const auto& x = a.as<EnumType>();
      const auto& y = b.as<EnumType>();
      if (x.tag || y.tag) return x.tag == y.tag;
      return CType::eq(a, b);
    }
    case TypeTag::TagRef: return a.as<TagRefType>().tag == b.as<TagRefType>().tag;
    default: return true;
  }
}

}  // namespace

bool types_compatible(const CType& a, const CType& b, const TypeContext& ctx) {
  return compat(a, b, ctx, 0);
}

}  // namespace cc_core::lower
