// The parser's own typing of an expression, for `typeof(expr)` and for
// sizeof and _Alignof inside constant expressions, while the full typing
// cannot run yet. It knows literals, the names declared so far, typedefs
// and the struct tags seen so far; it applies no conversions or promotions
// and answers int where it cannot tell.
#include <utility>

#include "parse/routines.hpp"

namespace cc_core::parse {

using ast::Expr;
using types::TypeTag;

namespace {

CType int32() {
  return types::int_type(types::kRankInt, true);
}

bool pointer_like(const CType& t) {
  return t.is(TypeTag::Pointer) || t.is(TypeTag::Array) || t.is(TypeTag::Vla);
}

CType element_of(const CType& t) {
  if (const auto* p = t.get_if<types::PointerType>()) return *p->pointee;
  if (const auto* a = t.get_if<types::ArrayType>()) return *a->element;
  if (const auto* v = t.get_if<types::VlaType>()) return *v->element;
  return t;
}

CType decay(const CType& t) {
  if (t.is(TypeTag::Pointer)) return t;
  return types::pointer_to(element_of(t));
}

// The value of a comma or conditional operator is no lvalue: an array
// operand has become a pointer to its first element and a function a
// pointer to it, so `sizeof (1, a)` is a pointer's size.
CType rvalue_of(ParserState& s, const Expr& e) {
  CType t = typeof_expr_type(s, e);
  if (t.is(TypeTag::Array) || t.is(TypeTag::Vla)) return decay(t);
  if (t.is(TypeTag::Function)) return types::pointer_to(std::move(t));
  return t;
}

CType member_type(ParserState& s, const ast::MemberExpr& m) {
  CType base = resolve_typedef_type(s, typeof_expr_type(s, *m.base));
  if (m.arrow && pointer_like(base)) base = resolve_typedef_type(s, element_of(base));
  const types::AggregateBody* agg = base.aggregate();
  if (!agg) return int32();
  const std::vector<types::Member>* members = agg->members ? &*agg->members : nullptr;
  if (!members && agg->tag) {
    auto it = s.tags.find(*agg->tag);
    if (it != s.tags.end()) {
      const auto* def = it->second.aggregate();
      if (def && def->members) members = &*def->members;
    }
  }
  if (!members) return int32();
  for (const auto& mem : *members)
    if (mem.name == m.member) return resolve_typedef_type(s, mem.type);
  return int32();
}

}  // namespace

CType resolve_typedef_type(const ParserState& s, const CType& type) {
  CType t = type;
  // A chain of typedef names ends within the map's size; a cycle would not.
  std::size_t guard = s.typedef_types.size() + 1;
  while (const auto* n = t.get_if<types::TypedefNameType>()) {
    if (s.typedef_types.empty() || guard-- == 0) break;
    auto it = s.typedef_types.find(n->name);
    if (it == s.typedef_types.end()) break;
    CType next = it->second;
    t = std::move(next);
  }
  return t;
}

namespace {

// The operand whose type a node takes unchanged, or null.
const Expr* same_type_operand(const Expr& e) {
  if (const auto* b = std::get_if<ast::BinOpExpr>(&e.kind)) {
    using ast::CBinaryOp;
    switch (b->op) {
      case CBinaryOp::Mul:
      case CBinaryOp::Div:
      case CBinaryOp::Rem:
      case CBinaryOp::BitAnd:
      case CBinaryOp::BitOr:
      case CBinaryOp::BitXor:
      case CBinaryOp::Shl:
      case CBinaryOp::Shr:
        return &*b->lhs;
      default:
        return nullptr;
    }
  }
  if (const auto* a = std::get_if<ast::AssignExpr>(&e.kind)) return &*a->target;
  if (const auto* u = std::get_if<ast::UnOpExpr>(&e.kind)) {
    switch (u->op) {
      case ast::UnaryOp::Not:
      case ast::UnaryOp::Deref:
      case ast::UnaryOp::AddrOf:
        return nullptr;
      default:
        return &*u->operand;
    }
  }
  return nullptr;
}

bool is_additive(const Expr& e) {
  const auto* b = std::get_if<ast::BinOpExpr>(&e.kind);
  return b && (b->op == ast::CBinaryOp::Add || b->op == ast::CBinaryOp::Sub);
}

// A body declares its function's name as if it opened with
// `static const char __func__[] = "name";`, and the same for the GNU
// spellings: an array of the name's characters and a terminator.
std::optional<CType> function_name_type(const ParserState& s, std::string_view name) {
  if (!s.function_being_defined) return std::nullopt;
  if (name != "__func__" && name != "__FUNCTION__" && name != "__PRETTY_FUNCTION__")
    return std::nullopt;
  return types::array_of(types::int_type(types::kRankChar, true),
                         s.function_being_defined->size() + 1);
}

CType typeof_node(ParserState& s, const Expr& e);

}  // namespace

// Operator chains can be as long as the input, so the walk follows the
// operand that decides the type in a loop, and an additive chain is folded
// from its innermost left operand outwards.
CType typeof_expr_type(ParserState& s, const Expr& e) {
  const Expr* cur = &e;
  while (const Expr* next = same_type_operand(*cur)) cur = next;
  if (!is_additive(*cur)) return typeof_node(s, *cur);
  std::vector<const ast::BinOpExpr*> chain;
  while (is_additive(*cur)) {
    const auto& b = std::get<ast::BinOpExpr>(cur->kind);
    chain.push_back(&b);
    cur = &*b.lhs;
  }
  CType l = typeof_expr_type(s, *cur);
  for (std::size_t i = chain.size(); i-- > 0;) {
    CType r = typeof_expr_type(s, *chain[i]->rhs);
    if (pointer_like(l) && pointer_like(r) && chain[i]->op == ast::CBinaryOp::Sub)
      l = int32();
    else if (!pointer_like(l))
      l = pointer_like(r) ? decay(r) : std::move(l);
    else
      l = decay(l);
  }
  return l;
}

namespace {

CType typeof_node(ParserState& s, const Expr& e) {
  return std::visit(
      [&](const auto& k) -> CType {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::IntLit>) {
          return types::TypeTable::scalar_type(k.type);
        } else if constexpr (std::is_same_v<K, ast::FloatLit>) {
          return types::float_type(static_cast<std::uint8_t>(k.fkind));
        } else if constexpr (std::is_same_v<K, ast::ImagLit>) {
          return CType(types::ComplexType{static_cast<std::uint8_t>(k.fkind)});
        } else if constexpr (std::is_same_v<K, ast::StrLit>) {
          return types::pointer_to(types::int_type(types::kRankChar, true));
        } else if constexpr (std::is_same_v<K, ast::CharLit>) {
          return int32();
        } else if constexpr (std::is_same_v<K, ast::VarRef>) {
          auto t = lookup_identifier_type(s, k.name.spelling());
          if (!t) t = function_name_type(s, k.name.spelling());
          return t ? resolve_typedef_type(s, *t) : int32();
        } else if constexpr (std::is_same_v<K, ast::BinOpExpr>) {
          using ast::CBinaryOp;
          switch (k.op) {
            case CBinaryOp::And:
            case CBinaryOp::Or:
            case CBinaryOp::Eq:
            case CBinaryOp::Ne:
            case CBinaryOp::Lt:
            case CBinaryOp::Le:
            case CBinaryOp::Gt:
            case CBinaryOp::Ge:
              return int32();
            case CBinaryOp::Add:
            case CBinaryOp::Sub: {
              CType l = typeof_expr_type(s, *k.lhs);
              CType r = typeof_expr_type(s, *k.rhs);
              if (pointer_like(l) && pointer_like(r) && k.op == CBinaryOp::Sub) return int32();
              if (!pointer_like(l)) return pointer_like(r) ? decay(r) : l;
              return decay(l);
            }
            default:
              return typeof_expr_type(s, *k.lhs);
          }
        } else if constexpr (std::is_same_v<K, ast::UnOpExpr>) {
          if (k.op == ast::UnaryOp::Not) return int32();
          CType t = typeof_expr_type(s, *k.operand);
          if (k.op == ast::UnaryOp::Deref) return pointer_like(t) ? element_of(t) : t;
          if (k.op == ast::UnaryOp::AddrOf) return types::pointer_to(std::move(t));
          return t;
        } else if constexpr (std::is_same_v<K, ast::AssignExpr>) {
          return typeof_expr_type(s, *k.target);
        } else if constexpr (std::is_same_v<K, ast::MemberExpr>) {
          return member_type(s, k);
        } else if constexpr (std::is_same_v<K, ast::IndexExpr>) {
          CType t = typeof_expr_type(s, *k.base);
          return pointer_like(t) ? element_of(t) : int32();
        } else if constexpr (std::is_same_v<K, ast::CallExpr>) {
          CType t = typeof_expr_type(s, *k.callee);
          if (const auto* f = t.get_if<types::FunctionType>()) return *f->ret;
          if (const auto* p = t.get_if<types::PointerType>())
            if (const auto* f = p->pointee->template get_if<types::FunctionType>()) return *f->ret;
          return int32();
        } else if constexpr (std::is_same_v<K, ast::CastExpr>) {
          return resolve_typedef_type(s, k.target);
        } else if constexpr (std::is_same_v<K, ast::SizeofExpr> ||
                             std::is_same_v<K, ast::AlignofExpr> ||
                             std::is_same_v<K, ast::OffsetOfExpr>) {
          return types::int_type(types::kRankInt, false);
        } else if constexpr (std::is_same_v<K, ast::TernaryExpr>) {
          return rvalue_of(s, k.then ? *k.then : *k.cond);
        } else if constexpr (std::is_same_v<K, ast::CommaExpr>) {
          return rvalue_of(s, *k.rhs);
        } else if constexpr (std::is_same_v<K, ast::CompoundLitExpr>) {
          return resolve_typedef_type(s, k.type);
        } else if constexpr (std::is_same_v<K, ast::LabelAddrExpr>) {
          return types::pointer_to(types::void_type());
        } else if constexpr (std::is_same_v<K, ast::StmtExprExpr>) {
          const auto* block = std::get_if<ast::BlockStmt>(&k.body->kind);
          if (block && !block->items.empty())
            if (const auto* st = std::get_if<ast::Stmt>(&block->items.back()))
              if (const auto* es = ast::labelled_expr_stmt(*st))
                return typeof_expr_type(s, *es->expr);
          return int32();
        } else {
          return int32();
        }
      },
      e.kind);
}

}  // namespace

}  // namespace cc_core::parse
