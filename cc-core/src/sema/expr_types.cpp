// The static types of expressions, with the lvalue types and qualifiers of
// the objects they designate.
//
// Left operands of binary operators and the bases of postfix operators form
// chains as long as the input (`a+b+c+...`, `x[0][0]...`, `f()()...`), so
// a query walks such a spine in a loop, types its innermost node first and
// folds the results outwards; only the other operands, whose nesting the
// parser limits, are typed by recursion.
#include <optional>
#include <utility>
#include <vector>

#include "cc-core/sema.hpp"
#include "sema/sema_internal.hpp"

namespace cc_core::sema {

using namespace types;
using ast::Expr;
using detail::element_or_pointee;
using detail::pointer_like;

bool lvalue_const(const TypeContext& tc, const CType& t, bool declared_const) {
  return declared_const || type_self_const(tc, t);
}

namespace {

// What typing one node yields: its type and, for the nodes that designate
// an object by themselves (names, members, subscripts, indirection), the
// lvalue with its qualifiers.
struct Info {
  CType type;
  // Empty for plain values; Typer::lvalue_of then builds an lvalue from the type alone, with no
  // declared qualifiers.
  std::optional<LvalueInfo> lv;
};

// The last step of every lvalue: the type's own qualifiers join the flags,
// and the flags are recorded on the pointer the type is.
LvalueInfo finish_lvalue(const TypeContext& tc, CType t, bool c, bool v) {
  c = lvalue_const(tc, t, c);
  v = v || type_self_volatile(tc, t);
  // Must see the merged flags from the two lines above, otherwise a qualifier known only from the
  // type would be missing from the recorded pointer.
  CType q = apply_qualifiers(tc, t, c, v);
  return LvalueInfo{std::move(q), c, v};
}

// Relies on the order of the enumerators: everything up to Shr takes its type from the operands,
// and everything after it is typed as int by Typer::binop. A new operator must be placed on the
// right side of Shr.
bool arithmetic_binop(ast::CBinaryOp op) {
  return static_cast<int>(op) <= static_cast<int>(ast::CBinaryOp::Shr);
}

// The child through which operator chains grow, when the node's typing
// needs it; null when the node is typed without it.
const Expr* spine_child(const Expr& e) {
  switch (e.kind.index()) {
    case 6: {  // BinOp
      const auto& b = std::get<ast::BinOpExpr>(e.kind);
      return arithmetic_binop(b.op) ? &*b.lhs : nullptr;
    }
    case 7: {  // UnOp
      const auto& u = std::get<ast::UnOpExpr>(e.kind);
      // Logical not is int whatever its operand is, so the chain need not be walked any further.
      return u.op == ast::UnaryOp::Not ? nullptr : &*u.operand;
    }
    case 8:
      return &*std::get<ast::AssignExpr>(e.kind).target;
    case 9:
      return &*std::get<ast::MemberExpr>(e.kind).base;
    case 10:
      return &*std::get<ast::IndexExpr>(e.kind).base;
    case 11: {
      const auto& c = std::get<ast::CallExpr>(e.kind);
      // A callee that is a plain name ends the spine, because Typer::call must first check the
      // name for builtins.
      return std::holds_alternative<ast::VarRef>(c.callee->kind) ? nullptr : &*c.callee;
    }
    case 16:
      // A comma expression has the type of its right operand, so that is the side that is
      // followed.
      return &*std::get<ast::CommaExpr>(e.kind).rhs;
    default:
      return nullptr;
  }
}

class Typer {
 public:
  // Both arguments are held by reference and must outlive the Typer.
  Typer(const TypeContext& tc, const scope::NameScopes& names) : names_(names), tc_(tc) {}

  // For `a+b+c` the walk down pushes the whole sum and then `a+b`, and stops at `a`. Then `a` is
  // typed first, its result is handed to `a+b`, and that one to the whole sum. The call depth thus
  // stays constant however long the chain is.
  Info info(const Expr& e) {
    std::vector<const Expr*> spine;
    const Expr* cur = &e;
    while (const Expr* c = spine_child(*cur)) {
      spine.push_back(cur);
      cur = c;
    }
    Info acc = node(*cur, nullptr);
    // `node` may move the contents out of `acc`; that is fine because its result replaces `acc`
    // before the next round.
    for (std::size_t i = spine.size(); i-- > 0;) acc = node(*spine[i], &acc);
    return acc;
  }

  // Turns any typed node into an lvalue, using the designated object when there is one.
  LvalueInfo lvalue_of(Info i) {
    if (i.lv) return std::move(*i.lv);
    return finish_lvalue(tc_, std::move(i.type), false, false);
  }
  LvalueInfo lvalue(const Expr& e) { return lvalue_of(info(e)); }
  // The type of the expression as an operand: its lvalue after decay, so that an array becomes a
  // pointer and a pointer loses its own qualifiers.
  CType operand_of(Info i) {
    LvalueInfo l = lvalue_of(std::move(i));
    return decay_type(tc_, l.type, l.is_const, l.is_volatile);
  }
  CType operand(const Expr& e) { return operand_of(info(e)); }

 private:
  // Uses the result already computed along the spine, or types the child from scratch when there
  // is none. The result is moved out, so a node may take its child only once.
  Info take(const Expr& c, Info* child) { return child ? std::move(*child) : info(c); }

  static Info plain(CType t) { return Info{std::move(t), std::nullopt}; }
  static Info designated(LvalueInfo l) {
    // The type is copied before the lvalue is moved, since both halves of the Info need it.
    CType t = l.type;
    return Info{std::move(t), std::move(l)};
  }

  Info node(const Expr& e, Info* child);
  Info binop(const ast::BinOpExpr& b, Info* child);
  Info unop(const ast::UnOpExpr& u, Info* child);
  Info member(const ast::MemberExpr& m, Info* child);
  Info index(const ast::IndexExpr& x, Info* child);
  Info call(const ast::CallExpr& c, Info* child);
  Info stmt_expr(const ast::StmtExprExpr& s);
  Info var(const ast::VarRef& v);

  const scope::NameScopes& names_;
  const TypeContext& tc_;
};

// Dispatches on the kind of node. `child` is the typed spine child, or null when the node ended
// the spine; kinds that have no spine child ignore it.
Info Typer::node(const Expr& e, Info* child) {
  return std::visit(
      [&](const auto& k) -> Info {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::IntLit> || std::is_same_v<K, ast::StrLit>) {
          return plain(e.recorded_type());
        } else if constexpr (std::is_same_v<K, ast::FloatLit>) {
          return plain(float_type(static_cast<std::uint8_t>(k.fkind)));
        } else if constexpr (std::is_same_v<K, ast::ImagLit>) {
          return plain(CType(ComplexType{static_cast<std::uint8_t>(k.fkind)}));
        } else if constexpr (std::is_same_v<K, ast::CharLit>) {
          return plain(detail::unit_int(tc_));
        } else if constexpr (std::is_same_v<K, ast::VarRef>) {
          return var(k);
        } else if constexpr (std::is_same_v<K, ast::BinOpExpr>) {
          return binop(k, child);
        } else if constexpr (std::is_same_v<K, ast::UnOpExpr>) {
          return unop(k, child);
        } else if constexpr (std::is_same_v<K, ast::AssignExpr>) {
          // Takes the target's type without decay and drops the lvalue, because the result of an
          // assignment designates no object.
          return plain(take(*k.target, child).type);
        } else if constexpr (std::is_same_v<K, ast::MemberExpr>) {
          return member(k, child);
        } else if constexpr (std::is_same_v<K, ast::IndexExpr>) {
          return index(k, child);
        } else if constexpr (std::is_same_v<K, ast::CallExpr>) {
          return call(k, child);
        } else if constexpr (std::is_same_v<K, ast::CastExpr>) {
          return plain(k.target);
        } else if constexpr (std::is_same_v<K, ast::VaArgExpr>) {
          return plain(k.type);
        } else if constexpr (std::is_same_v<K, ast::CompoundLitExpr>) {
          return plain(k.type);
        } else if constexpr (std::is_same_v<K, ast::SizeofExpr> ||
                             std::is_same_v<K, ast::AlignofExpr> ||
                             std::is_same_v<K, ast::OffsetOfExpr>) {
          return plain(detail::uint32());
        } else if constexpr (std::is_same_v<K, ast::TypesCompatibleExpr>) {
          return plain(detail::int32());
        } else if constexpr (std::is_same_v<K, ast::LabelAddrExpr>) {
          return plain(detail::plain_pointer(void_type()));
        } else if constexpr (std::is_same_v<K, ast::CommaExpr>) {
          return plain(operand_of(take(*k.rhs, child)));
        } else if constexpr (std::is_same_v<K, ast::TernaryExpr>) {
          // With the middle operand left out, as in `a ?: b`, the condition itself supplies the
          // first type.
          CType a = k.then ? operand(*k.then) : operand(*k.cond);
          CType b = operand(*k.otherwise);
          // Two pointers of one IR type tie in rank inside arithmetic_conversion, so the first
          // arm's type is the result.
          return plain(common_type(tc_, a, b));
        } else if constexpr (std::is_same_v<K, ast::StmtExprExpr>) {
          return stmt_expr(k);
        } else if constexpr (std::is_same_v<K, ast::GenericExpr>) {
          // The control is decayed as well as resolved, so an array selects the arm of the
          // matching pointer type and a const pointer the arm of the unqualified one.
          CType control = resolve_type(tc_, operand(*k.control));
          const ast::GenericArm* arm = select_generic_association(tc_, control, k.arms);
          return plain(arm ? info(*arm->expr).type : void_type());
        } else {
          return plain(void_type());
        }
      },
      e.kind);
}

// A scope entry hides an enum constant of the same name. A name that is neither types as void and
// raises no error here.
Info Typer::var(const ast::VarRef& v) {
  if (const scope::ScopeEntry* s = scope::lookup(names_, v.ref()))
    return designated(finish_lvalue(tc_, s->type, s->is_const, s->is_volatile));
  CType t = lookup_enum_constant(tc_, v.ref()) ? detail::unit_int(tc_) : void_type();
  return designated(finish_lvalue(tc_, std::move(t), false, false));
}

Info Typer::binop(const ast::BinOpExpr& b, Info* child) {
  using Op = ast::CBinaryOp;
  if (!arithmetic_binop(b.op)) return plain(detail::unit_int(tc_));
  CType l = operand_of(take(*b.lhs, child));
  // A shift has the promoted type of its left operand alone, so the right one is not typed at all.
  if (b.op == Op::Shl || b.op == Op::Shr) return plain(strip_enum_type(tc_, l));
  CType r = operand(*b.rhs);
  if (b.op == Op::Add || b.op == Op::Sub) {
    CType rl = resolve_type(tc_, l);
    CType rr = resolve_type(tc_, r);
    // Must come before the two tests below, which would otherwise give the difference of two
    // pointers a pointer type.
    if (b.op == Op::Sub && pointer_like(rl) && pointer_like(rr)) return plain(detail::int32());
    if (pointer_like(rl)) return plain(std::move(rl));
    // Covers the integer written first, as in `1 + p`.
    if (pointer_like(rr)) return plain(std::move(rr));
    return plain(common_type(tc_, rl, rr));
  }
  return plain(common_type(tc_, l, r));
}

Info Typer::unop(const ast::UnOpExpr& u, Info* child) {
  using Op = ast::UnaryOp;
  if (u.op == Op::Not) return plain(detail::unit_int(tc_));
  // The operand is kept as an lvalue and not decayed, so for `int a[3]` the expression `&a`
  // becomes a pointer to the whole array.
  LvalueInfo l = lvalue_of(take(*u.operand, child));
  switch (u.op) {
    case Op::Plus:
    case Op::Neg:
    case Op::BitNot:
      return plain(strip_enum_type(tc_, l.type));
    case Op::Deref: {
      CType r = resolve_type(tc_, l.type);
      Qualifiers q = pointee_qualifiers(tc_, l.type);
      // Points into `r`, which therefore has to stay alive through the two lines below.
      const CType* inner = element_or_pointee(r);
      CType value = apply_qualifiers(tc_, inner ? *inner : r, q.is_const, q.is_volatile);
      // Indirection designates an object, so it yields an lvalue with the pointee's qualifiers
      // beside the value type. Without a pointee both fall back to the operand's own type.
      LvalueInfo lv = finish_lvalue(tc_, inner ? *inner : l.type, q.is_const, q.is_volatile);
      return Info{std::move(value), std::move(lv)};
    }
    case Op::AddrOf: {
      PointerType p;
      // Only the type is moved out; the qualifier flags read next are still intact.
      p.pointee = TypeBox<CType>(std::move(l.type));
      p.pointee_const = l.is_const;
      p.pointee_volatile = l.is_volatile;
      return plain(CType(std::move(p)));
    }
    default:  // the increments and decrements
      return plain(std::move(l.type));
  }
}

Info Typer::member(const ast::MemberExpr& m, Info* child) {
  LvalueInfo base = lvalue_of(take(*m.base, child));
  CType target;
  bool c, v;
  if (m.arrow) {
    CType rb = resolve_type(tc_, base.type);
    // An array base is accepted too, since `a->x` on an array means its first element.
    const CType* inner = pointer_like(rb) ? element_or_pointee(rb) : nullptr;
    if (!inner) return designated(LvalueInfo{void_type(), false, false});
    // Through an arrow only the pointee's qualifiers count: with `struct S *const p`, `p->x` can
    // still be written. With a dot, the qualifiers of the object itself pass on to the member.
    Qualifiers q = pointee_qualifiers(tc_, base.type);
    target = *inner;
    c = q.is_const;
    v = q.is_volatile;
  } else {
    target = std::move(base.type);
    c = base.is_const;
    v = base.is_volatile;
  }
  auto found = lookup_member(tc_, resolve_type(tc_, target), m.member.str());
  // An unknown member types as void but keeps the qualifiers gathered so far.
  if (!found) return designated(finish_lvalue(tc_, void_type(), c, v));
  c = c || found->first.is_const;
  v = v || found->first.is_volatile;
  return designated(finish_lvalue(tc_, detail::member_value_type(tc_, found->first), c, v));
}

Info Typer::index(const ast::IndexExpr& x, Info* child) {
  LvalueInfo chosen = lvalue_of(take(*x.base, child));
  CType r = resolve_type(tc_, chosen.type);
  // Subscripts commute in C, so for `2[a]` the base is not pointer-like and the index expression
  // takes its place.
  if (!pointer_like(r)) {
    chosen = lvalue(*x.index);
    r = resolve_type(tc_, chosen.type);
  }
  Qualifiers q = pointee_qualifiers(tc_, chosen.type);
  // Elements of a const array are const because they are part of it, whereas a const pointer says
  // nothing about what it points to. So the object's own flags are added for arrays only.
  if (r.is(TypeTag::Array) || r.is(TypeTag::Vla)) {
    q.is_const = q.is_const || chosen.is_const;
    q.is_volatile = q.is_volatile || chosen.is_volatile;
  }
  const CType* inner = element_or_pointee(r);
  // `inner` refers into `r` and not into `chosen`, and the type is moved out of `chosen` only when
  // there is no element type.
  CType t = inner ? *inner : std::move(chosen.type);
  return designated(finish_lvalue(tc_, std::move(t), q.is_const, q.is_volatile));
}

Info Typer::call(const ast::CallExpr& c, Info* child) {
  if (const auto* v = std::get_if<ast::VarRef>(&c.callee->kind)) {
    // The builtin returns its first argument, so it has that argument's type.
    if (v->name == "__builtin_expect" && !c.args.empty()) return plain(info(c.args[0]).type);
    // A library function declared in the unit decides the type before the fixed table is asked.
    if (auto lib = builtin_library_name(v->name)) {
      if (const scope::ScopeEntry* s = scope::lookup(names_, *lib))
        return plain(call_result_type(tc_, resolve_type(tc_, s->type)));
    }
    // A declaration of the builtin's own name also takes precedence over the table.
    if (!scope::lookup(names_, v->ref())) {
      if (auto t = builtin_return_type(v->name)) return plain(std::move(*t));
    }
  }
  CType callee = take(*c.callee, child).type;
  return plain(call_result_type(tc_, resolve_type(tc_, callee)));
}

// The value of a statement expression is its last item when that is an expression statement,
// possibly labelled; an empty block or any other ending gives void.
Info Typer::stmt_expr(const ast::StmtExprExpr& s) {
  const auto* block = std::get_if<ast::BlockStmt>(&s.body->kind);
  if (!block || block->items.empty()) return plain(void_type());
  const auto* last = std::get_if<ast::Stmt>(&block->items.back());
  const auto* es = last ? ast::labelled_expr_stmt(*last) : nullptr;
  if (!es) return plain(void_type());
  bool has_decls = false;
  for (std::size_t i = 0; i + 1 < block->items.size(); ++i)
    has_decls = has_decls || std::holds_alternative<std::vector<ast::LocalDecl>>(block->items[i]);
  // Without local declarations before it, the last expression sees the same names as the outside,
  // so the copies below are avoided.
  if (!has_decls) return plain(info(*es->expr).type);

  // The declarations go into copies of the types and names, so nothing declared inside the block
  // leaks to the enclosing query. The pushed scope lets them shadow outer names.
  TypeContext inner_types = clone_type_context(tc_);
  scope::NameScopes inner_names = names_;
  scope::push(inner_names);
  // Runs in source order, so a variable can use a typedef declared before it in the block. Items
  // that declare nothing are skipped.
  for (std::size_t i = 0; i + 1 < block->items.size(); ++i) {
    const auto* decls = std::get_if<std::vector<ast::LocalDecl>>(&block->items[i]);
    if (!decls) continue;
    for (const ast::LocalDecl& d : *decls) {
      if (const auto* td = std::get_if<ast::TypedefDecl>(&d.kind)) {
        declare_typedef(inner_types, td->ref(), td->type, td->is_const, td->is_volatile);
        scope::ScopeEntry entry;
        entry.type = td->type;
        entry.storage = StorageClass::Typedef;
        scope::insert(inner_names, td->ref(), std::move(entry));
      } else if (const auto* vd = std::get_if<ast::VarDecl>(&d.kind)) {
        if (vd->name.empty()) continue;
        scope::ScopeEntry entry;
        // Resolved against the inner types, where the block's own typedefs are known.
        entry.type = resolve_type(inner_types, vd->type);
        entry.is_function = entry.type.is(TypeTag::Function);
        entry.is_const = vd->is_const || type_self_const(inner_types, vd->type);
        entry.is_volatile = vd->is_volatile || type_self_volatile(inner_types, vd->type);
        entry.storage = vd->storage;
        entry.align = vd->attrs().aligned;
        scope::insert(inner_names, vd->ref(), std::move(entry));
      }
    }
  }
  Typer t(inner_types, inner_names);
  // The result is resolved before the inner context goes away, because a typedef local to the
  // block could not be looked up outside.
  return plain(resolve_type(inner_types, t.info(*es->expr).type));
}

}  // namespace

// The type without decay: an array name stays an array. Callers that need the value as used in an
// operation want operand_type.
CType expr_type(const SemaContext& ctx, const Expr& e) {
  return Typer(ctx.types, ctx.names).info(e).type;
}

LvalueInfo lvalue_info(const SemaContext& ctx, const Expr& e) {
  return Typer(ctx.types, ctx.names).lvalue(e);
}

// For callers that hold a type context and scopes but no SemaContext.
LvalueInfo lvalue_info(const TypeContext& types, const scope::NameScopes& names, const Expr& e) {
  return Typer(types, names).lvalue(e);
}

Qualifiers lvalue_qualifiers(const SemaContext& ctx, const Expr& e) {
  LvalueInfo l = lvalue_info(ctx, e);
  return Qualifiers{l.is_const, l.is_volatile};
}

CType operand_type(const SemaContext& ctx, const Expr& e) {
  return Typer(ctx.types, ctx.names).operand(e);
}

}  // namespace cc_core::sema
