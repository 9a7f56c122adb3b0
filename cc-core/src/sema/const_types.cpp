// Typing of expressions against the type context alone, for integer
// constant expressions and file-scope initializers: names come from the
// context's declared-name maps, and no qualifiers are tracked.
//
// Operator chains are walked as in the full typing: the spine in a loop,
// the other operands by recursion. With a memo, the outermost spine walk
// records the type of every node it passes and stops at a node already
// recorded, so typing each step of a chain again (as lowering does, bottom
// up) costs one step each instead of the whole chain below it.
#include <boost/container/small_vector.hpp>
#include <utility>
#include <vector>

#include "cc-core/sema.hpp"
#include "sema/sema_internal.hpp"

namespace cc_core::sema {

using namespace types;
using ast::Expr;
using detail::element_or_pointee;
using detail::pointer_like;

namespace {

bool arithmetic_binop(ast::CBinaryOp op) {
  return static_cast<int>(op) <= static_cast<int>(ast::CBinaryOp::Shr);
}

const Expr* spine_child(const Expr& e) {
  if (const auto* b = std::get_if<ast::BinOpExpr>(&e.kind))
    return arithmetic_binop(b->op) ? &*b->lhs : nullptr;
  if (const auto* u = std::get_if<ast::UnOpExpr>(&e.kind))
    return u->op == ast::UnaryOp::Not ? nullptr : &*u->operand;
  if (const auto* a = std::get_if<ast::AssignExpr>(&e.kind)) return &*a->target;
  if (const auto* m = std::get_if<ast::MemberExpr>(&e.kind)) return &*m->base;
  if (const auto* x = std::get_if<ast::IndexExpr>(&e.kind)) return &*x->base;
  if (const auto* c = std::get_if<ast::CallExpr>(&e.kind))
    return std::holds_alternative<ast::VarRef>(c->callee->kind) ? nullptr : &*c->callee;
  if (const auto* c = std::get_if<ast::CommaExpr>(&e.kind)) return &*c->rhs;
  return nullptr;
}

// A matching number from the tree spares the hashing.
const CType* find(const NameMap<CType>& m, NameRef name) { return m.get(m.id_of_ref(name)); }

// Types are handles of the context's type table all through: a node's
// type is found or entered once, and the conversions between scalars are
// answered from what the table keeps.
class ConstTyper {
 public:
  explicit ConstTyper(const TypeContext& tc, ExprTypeMemo* memo = nullptr)
      : tc_(tc),
        table_(tc.table()),
        memo_(memo && memo->takes_table(tc.type_table) ? memo : nullptr),
        answers_(memo_) {}

  TypeId type(const Expr& e) {
    // Only the outermost walk uses the memo: operands typed by recursion
    // (the inside of a statement expression among them) may see other
    // scopes when lowering reaches them. A name or literal operand of a
    // node this walk types is the exception (see operand).
    // A root typed before is answered at once, with no walk set up.
    if (memo_) {
      if (TypeId known = memo_->find_id(e); known != kNoType) return known;
    }
    ExprTypeMemo* memo = std::exchange(memo_, nullptr);
    if (memo) leaf_memo_ = memo;
    // Most chains are short: their nodes stay off the heap.
    boost::container::small_vector<const Expr*, 16> spine;
    const Expr* cur = &e;
    TypeId known = kNoType;
    for (;;) {
      const Expr* c = spine_child(*cur);
      if (!c) break;
      spine.push_back(cur);
      cur = c;
      if (memo) {
        known = memo->find_id(*cur);
        if (known != kNoType) break;
      }
    }
    TypeId acc = known;
    if (acc == kNoType) {
      acc = node(*cur, kNoType);
      if (memo) memo->put_id(*cur, acc);
    }
    for (std::size_t i = spine.size(); i-- > 0;) {
      acc = node(*spine[i], acc);
      if (memo) memo->put_id(*spine[i], acc);
    }
    memo_ = memo;
    if (memo) leaf_memo_ = nullptr;
    return acc;
  }

  const CType& of(TypeId id) const { return table_.type(id); }

 private:
  // The child's type as the spine walk handed it over, or typed now.
  TypeId take(const Expr& c, TypeId child) { return child != kNoType ? child : type(c); }
  // An operand off the spine. A name or a literal typed by this typer
  // stands in the scope of the walk's root (a statement expression's
  // inside has a typer of its own), so it goes in the memo beside the
  // spine: lowering asks for it next, and the walk is not made again.
  TypeId operand(const Expr& c) {
    const bool leaf = std::holds_alternative<ast::VarRef>(c.kind) ||
                      std::holds_alternative<ast::IntLit>(c.kind) ||
                      std::holds_alternative<ast::CharLit>(c.kind) ||
                      std::holds_alternative<ast::FloatLit>(c.kind);
    if (!leaf || !leaf_memo_) return type(c);
    TypeId t = leaf_memo_->find_id(c);
    if (t == kNoType) {
      t = node(c, kNoType);
      leaf_memo_->put_id(c, t);
    }
    return t;
  }
  TypeId id(const CType& t) { return table_.intern(t); }
  TypeId id(CType&& t) { return table_.intern(std::move(t)); }
  TypeId resolved(TypeId t) { return resolve_type_id(tc_, t); }
  TypeId node(const Expr& e, TypeId child);
  TypeId var(Name name);
  TypeId binop(const ast::BinOpExpr& b, TypeId child);
  TypeId unop(const ast::UnOpExpr& u, TypeId child);
  TypeId call(const ast::CallExpr& c, TypeId child);
  TypeId stmt_expr(const ast::StmtExprExpr& s);

  const TypeContext& tc_;
  TypeTable& table_;
  ExprTypeMemo* memo_;
  // The memo while the outermost walk runs, for its leaf operands.
  ExprTypeMemo* leaf_memo_ = nullptr;
  // The memo for the answers that depend on the table alone, all through
  // the walk.
  ExprTypeMemo* const answers_;
};

TypeId ConstTyper::node(const Expr& e, TypeId child) {
  return std::visit(
      [&](const auto& k) -> TypeId {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::IntLit>) {
          // A scalar's handle, the same in every table.
          return k.type;
        } else if constexpr (std::is_same_v<K, ast::StrLit>) {
          return id(e.recorded_type());
        } else if constexpr (std::is_same_v<K, ast::FloatLit>) {
          return id(float_type(static_cast<std::uint8_t>(k.fkind)));
        } else if constexpr (std::is_same_v<K, ast::ImagLit>) {
          return id(CType(ComplexType{static_cast<std::uint8_t>(k.fkind)}));
        } else if constexpr (std::is_same_v<K, ast::CharLit>) {
          return id(detail::unit_int(tc_));
        } else if constexpr (std::is_same_v<K, ast::VarRef>) {
          return var(k.name);
        } else if constexpr (std::is_same_v<K, ast::BinOpExpr>) {
          return binop(k, child);
        } else if constexpr (std::is_same_v<K, ast::UnOpExpr>) {
          return unop(k, child);
        } else if constexpr (std::is_same_v<K, ast::AssignExpr>) {
          return take(*k.target, child);
        } else if constexpr (std::is_same_v<K, ast::CommaExpr>) {
          return take(*k.rhs, child);
        } else if constexpr (std::is_same_v<K, ast::MemberExpr>) {
          TypeId base = resolved(take(*k.base, child));
          if (k.arrow) {
            if (const CType* inner = element_or_pointee(of(base))) base = resolved(id(*inner));
          }
          auto found = lookup_member(tc_, of(base), k.member.str());
          return found ? id(detail::member_value_type(tc_, found->first)) : table_.void_id();
        } else if constexpr (std::is_same_v<K, ast::IndexExpr>) {
          const TypeId base = take(*k.base, child);
          const TypeId index = type(*k.index);
          // The element or pointee of whichever side is a pointer or array.
          const TypeId rb = resolved(base);
          if (const CType* el = element_or_pointee(of(rb))) return id(*el);
          if (const CType* el = element_or_pointee(of(resolved(index)))) return id(*el);
          return rb;
        } else if constexpr (std::is_same_v<K, ast::CallExpr>) {
          return call(k, child);
        } else if constexpr (std::is_same_v<K, ast::CastExpr>) {
          return id(k.target);
        } else if constexpr (std::is_same_v<K, ast::VaArgExpr>) {
          return id(k.type);
        } else if constexpr (std::is_same_v<K, ast::CompoundLitExpr>) {
          return id(k.type);
        } else if constexpr (std::is_same_v<K, ast::SizeofExpr> ||
                             std::is_same_v<K, ast::AlignofExpr> ||
                             std::is_same_v<K, ast::OffsetOfExpr>) {
          return table_.uint32_id();
        } else if constexpr (std::is_same_v<K, ast::TypesCompatibleExpr>) {
          return table_.int32_id();
        } else if constexpr (std::is_same_v<K, ast::LabelAddrExpr>) {
          return id(detail::plain_pointer(void_type()));
        } else if constexpr (std::is_same_v<K, ast::TernaryExpr>) {
          CType a = decay_with_own_qualifiers(tc_, of(type(k.then ? *k.then : *k.cond)));
          CType b = decay_with_own_qualifiers(tc_, of(type(*k.otherwise)));
          return common_type_id(tc_, id(std::move(a)), id(std::move(b)));
        } else if constexpr (std::is_same_v<K, ast::GenericExpr>) {
          CType control =
              resolve_type(tc_, decay_with_own_qualifiers(tc_, of(type(*k.control))));
          const ast::GenericArm* arm = select_generic_association(tc_, control, k.arms);
          return arm ? type(*arm->expr) : table_.void_id();
        } else if constexpr (std::is_same_v<K, ast::StmtExprExpr>) {
          return stmt_expr(k);
        } else {
          return table_.void_id();
        }
      },
      e.kind);
}

TypeId ConstTyper::var(Name name) {
  // A declared type is met at every use of the name: the resolution of a
  // type that names something to look up is kept in the type table under
  // its handle; a scalar resolves to itself.
  auto declared = [&](const CType& t) -> TypeId {
    switch (t.tag()) {
      case TypeTag::Void:
      case TypeTag::Bool:
      case TypeTag::Int:
      case TypeTag::Float:
      case TypeTag::Complex: return id(t);
      default: return resolved(id(t));
    }
  };
  // The name is looked up in the context's table once (by its handle, when
  // the table is the one that made it); its maps keyed by that table's
  // numbers are read by the number.
  const NameId n = tc_.names ? tc_.names->find(name) : kNoName;
  auto in = [&](const auto& m) { return m.table() == tc_.names ? m.get(n) : m.get(m.id_of_ref(name)); };
  if (const types::TypeRef* t = in(tc_.object_types)) return declared(**t);
  if (in(tc_.enum_constants)) return id(detail::unit_int(tc_));
  if (const CType* t = in(tc_.static_types)) return declared(*t);
  if (const CType* t = in(tc_.file_types)) return declared(*t);
  return table_.void_id();
}

TypeId ConstTyper::binop(const ast::BinOpExpr& b, TypeId child) {
  using Op = ast::CBinaryOp;
  if (!arithmetic_binop(b.op)) return id(detail::unit_int(tc_));
  const TypeId l = take(*b.lhs, child);
  if (b.op == Op::Shl || b.op == Op::Shr) return strip_enum_type_id(tc_, l);
  const TypeId r = operand(*b.rhs);
  if (b.op == Op::Add || b.op == Op::Sub) {
    const TypeId rl = resolved(l);
    const TypeId rr = resolved(r);
    if (b.op == Op::Sub && pointer_like(of(rl)) && pointer_like(of(rr))) return table_.int32_id();
    for (TypeId side : {rl, rr}) {
      const CType& t = of(side);
      if (!pointer_like(t)) continue;
      if (t.is(TypeTag::Pointer)) return side;
      return id(detail::plain_pointer(*element_or_pointee(t)));
    }
    return common_type_id(tc_, rl, rr);
  }
  return common_type_id(tc_, l, r);
}

TypeId ConstTyper::unop(const ast::UnOpExpr& u, TypeId child) {
  using Op = ast::UnaryOp;
  if (u.op == Op::Not) return id(detail::unit_int(tc_));
  const TypeId t = take(*u.operand, child);
  switch (u.op) {
    case Op::Plus:
    case Op::Neg:
    case Op::BitNot:
      return strip_enum_type_id(tc_, t);
    case Op::Deref: {
      const TypeId r = resolved(t);
      if (const CType* inner = element_or_pointee(of(r))) return id(*inner);
      return r;
    }
    case Op::AddrOf: {
      // `&name` is met again and again with the same operand type: the
      // pointer type is made and entered once.
      if (answers_)
        if (const TypeId kept = answers_->pointer_to(t); kept != kNoType) return kept;
      const TypeId p = id(detail::plain_pointer(of(t)));
      if (answers_) answers_->keep_pointer_to(t, p);
      return p;
    }
    default:
      return t;
  }
}

TypeId ConstTyper::call(const ast::CallExpr& c, TypeId child) {
  if (const auto* v = std::get_if<ast::VarRef>(&c.callee->kind)) {
    if (v->name == "__builtin_expect" && !c.args.empty()) return type(c.args[0]);
    if (auto lib = builtin_library_name(v->name)) {
      if (const CType* t = find(tc_.file_types, *lib))
        return id(call_result_type(tc_, resolve_type(tc_, *t)));
    }
    if (!tc_.object_types.contains(v->name) && !tc_.static_types.contains(v->name) &&
        !tc_.file_types.contains(v->name)) {
      if (auto t = builtin_return_type(v->name)) return id(std::move(*t));
    }
  }
  return id(call_result_type(tc_, of(resolved(take(*c.callee, child)))));
}

TypeId ConstTyper::stmt_expr(const ast::StmtExprExpr& s) {
  const auto* block = std::get_if<ast::BlockStmt>(&s.body->kind);
  if (!block) return table_.void_id();
  TypeContext copy = clone_type_context(tc_);
  push_type_scope(copy);
  ConstTyper inner(copy);
  TypeId result = table_.void_id();
  for (const ast::BlockItem& item : block->items) {
    if (const auto* decls = std::get_if<std::vector<ast::LocalDecl>>(&item)) {
      result = table_.void_id();
      for (const ast::LocalDecl& d : *decls) {
        if (const auto* td = std::get_if<ast::TypedefDecl>(&d.kind)) {
          declare_typedef(copy, td->ref(), td->type, td->is_const, td->is_volatile);
        } else if (const auto* vd = std::get_if<ast::VarDecl>(&d.kind)) {
          declare_object(copy, vd->ref(), vd->type);
        } else if (const auto* tg = std::get_if<ast::TagDecl>(&d.kind)) {
          const std::optional<std::string>* tag = nullptr;
          if (const AggregateBody* a = tg->type.aggregate()) tag = &a->tag;
          if (const auto* en = tg->type.get_if<EnumType>()) tag = &en->tag;
          if (tag && *tag) declare_tag(copy, **tag, tg->type);
        }
      }
      continue;
    }
    const auto& st = std::get<ast::Stmt>(item);
    const auto* es = ast::labelled_expr_stmt(st);
    result = es ? inner.type(*es->expr) : table_.void_id();
  }
  pop_type_scope(copy);
  return result;
}

}  // namespace

types::TypeTable& ExprTypeMemo::table() {
  if (!table_) table_ = std::make_shared<types::TypeTable>();
  return *table_;
}

bool ExprTypeMemo::takes_table(const std::shared_ptr<types::TypeTable>& table) {
  if (!table_) table_ = table;
  return table_ == table;
}

void ExprTypeMemo::put(const Expr& e, const CType& t) { put_id(e, table().intern(t)); }

CType const_expr_type(const TypeContext& ctx, const Expr& e) {
  ConstTyper typer(ctx);
  return typer.of(typer.type(e));
}

CType const_expr_type(const TypeContext& ctx, const Expr& e, ExprTypeMemo& memo) {
  ConstTyper typer(ctx, &memo);
  return typer.of(typer.type(e));
}

types::TypeId const_expr_type_id(const TypeContext& ctx, const Expr& e, ExprTypeMemo& memo) {
  return ConstTyper(ctx, &memo).type(e);
}

}  // namespace cc_core::sema
