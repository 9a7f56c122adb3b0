// File-scope declaration checks: complete member types, array sizes and
// the types written inside expressions and function bodies.
#include <fmt/format.h>

#include <algorithm>
#include <boost/container/small_vector.hpp>

#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/unit.hpp"

namespace cc_core::lower {

using namespace types;

namespace {

// The key joins the kind word and the tag, so `struct S` and `enum S` become the separate entries
// "struct S" and "enum S". A type without a tag gives the word and a trailing space, which would
// be shared by all untagged types of that kind; callers test for a tag before they store or look
// up the key.
std::string tag_key(const CType& t) {
  const char* word = t.is(TypeTag::Struct) ? "struct" : t.is(TypeTag::Union) ? "union" : "enum";
  std::string name;
  if (auto* a = t.aggregate(); a && a->tag) name = *a->tag;
  if (auto* e = t.get_if<EnumType>(); e && e->tag) name = *e->tag;
  return fmt::format("{} {}", word, name);
}

// Peels pointers, arrays and variable-length arrays until something else is reached, so a
// structure written under a declarator is still found: for `struct S { int x; } *a[3]` the result
// is the structure. Typedef names and function types are not looked through. The result points
// into `t0`'s own tree and lives no longer than it.
const CType* strip_derived(const CType& t) {
  const CType* cur = &t;
  for (;;) {
    if (auto* p = cur->get_if<PointerType>())
      cur = &*p->pointee;
    else if (auto* a = cur->get_if<ArrayType>())
      cur = &*a->element;
    else if (auto* v = cur->get_if<VlaType>())
      cur = &*v->element;
    else
      return cur;
  }
}

// Returns the text of the incomplete type a member would contain by value, or nothing when the
// member is acceptable. Arrays and member lists are entered because their parts take room in the
// member; a pointer falls through to the last return, so `struct S *next` passes even while
// `struct S` is incomplete.
std::optional<std::string> incomplete_member_type(const CType& t0, TypeContext& ctx,
                                                  CompleteTags& tags,
                                                  HashSet<std::string>& followed) {
  const CType* t = &t0;
  while (auto* n = t->get_if<TypedefNameType>()) {
    // A name already in `followed` is either being expanded further up, which would loop, or was
    // expanded earlier without a problem, since the first problem ends the whole search. Either
    // way there is nothing more to learn from it.
    if (followed.contains(n->name)) return std::nullopt;
    auto it = ctx.typedefs.find(n->name);
    // An unknown typedef name is not this check's concern and counts as no problem.
    if (it == ctx.typedefs.end()) return std::nullopt;
    followed.insert(n->name);
    t = &it->second.type;
  }
  if (auto* a = t->get_if<ArrayType>()) return incomplete_member_type(*a->element, ctx, tags, followed);
  if (const auto* g = t->aggregate()) {
    if (!g->members) {
      // Without a tag there is no key that could have been completed elsewhere, so the type is
      // incomplete for good.
      if (!g->tag) return std::string("an incomplete anonymous aggregate");
      std::string key = tag_key(*t);
      // A tag written without its member list is judged by its key alone. While `struct S { struct
      // S x; }` is being checked, check_type_members has taken "struct S" out of the set, so the
      // inner use is reported here.
      if (tags.has_key(key)) return std::nullopt;
      return key;
    }
    for (const Member& m : *g->members)
      if (auto r = incomplete_member_type(m.type, ctx, tags, followed)) return r;
    return std::nullopt;
  }
  if (auto* r = t->get_if<TagRefType>()) {
    // A reference that already carries an identity is looked up by number and not by name, so an
    // inner tag that reuses an outer name cannot be mistaken for it. The name is recovered from
    // the context just for the message.
    if (tags.has_id(r->identity)) return std::nullopt;
    return format_type(sema::bind_tag_definition(ctx, *t));
  }
  return std::nullopt;
}

// Returns true when the type passed and is now declared; otherwise `msg` holds the problem and the
// context has not been given the tags. On success `msg` is cleared, so a caller may reuse one
// variable for many types.
bool check_and_declare_type(const CType& t, TypeContext& ctx, CompleteTags& tags,
                            std::optional<std::string>& msg) {
  msg = check_type_members(t, ctx, tags);
  if (msg) return false;
  // Registration comes before marking because mark_complete_tags asks the context for the identity
  // behind a tag name. In the other order a newly defined tag would have no identity to mark.
  sema::register_type_tags(ctx, t);
  mark_complete_tags(t, ctx, tags);
  return true;
}

}  // namespace

// A change is logged when a scope is open and the set really changed. If adding a key that an
// outer block already holds were logged, closing the inner block would erase the outer block's
// entry. The key is copied back from the set because the argument has been moved into it.
void CompleteTags::add_key(std::string key) {
  auto [it, added] = keys_.insert(std::move(key));
  if (added && open_ > 0) changes_.push_back(Undo{Change::KeyAdded, 0, *it});
}

// The same rule as in add_key: removing an absent key is not logged, or the undo would insert a
// key that was never there.
void CompleteTags::remove_key(const std::string& key) {
  if (keys_.erase(key) > 0 && open_ > 0) changes_.push_back(Undo{Change::KeyRemoved, 0, key});
}

void CompleteTags::add_id(std::uint64_t id) {
  if (ids_.insert(id).second && open_ > 0) changes_.push_back(Undo{Change::IdAdded, id, {}});
}

// Rolls the sets back to the state at which this scope's mark was taken. Scopes must therefore
// close in the reverse order of opening, as locals do, since each one owns the tail of the shared
// log beyond its mark.
CompleteTags::Scope::~Scope() {
  auto& changes = tags_.changes_;
  // Undoing from the newest change backwards matters when an inner block redefines a tag.
  // Redefining `struct S` logs KeyRemoved and then KeyAdded; the undo erases the inner key and
  // then puts the outer one back. Taken forwards, it would end with the key erased.
  while (changes.size() > mark_) {
    Undo& u = changes.back();
    switch (u.change) {
      case Change::KeyAdded: tags_.keys_.erase(u.key); break;
      case Change::KeyRemoved: tags_.keys_.insert(std::move(u.key)); break;
      case Change::IdAdded: tags_.ids_.erase(u.id); break;
    }
    changes.pop_back();
  }
  --tags_.open_;
}

namespace {

// A type with no part below it and no tag: nothing to mark or check in it.
bool plain_scalar(const CType& t) {
  switch (t.tag()) {
    case TypeTag::Void:
    case TypeTag::Bool:
    case TypeTag::Int:
    case TypeTag::Float:
    case TypeTag::Complex:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Records the identities of the tags reachable from `t`, so that later references are accepted by
// incomplete_member_type. Unlike that check it goes through pointers, return types and parameters,
// because a definition can be written in any of them. The order of the visit does not matter, as
// it just fills a set.
void mark_complete_tags(const CType& t, const TypeContext& ctx, CompleteTags& tags) {
  if (plain_scalar(t)) return;
  boost::container::small_vector<const CType*, 16> work{&t};
  // Identities already expanded in this call. A structure holding a pointer to itself leads back
  // to its own reference, and without this set the loop would not end.
  HashSet<std::uint64_t> seen;
  while (!work.empty()) {
    const CType* cur = work.back();
    work.pop_back();
    if (auto* p = cur->get_if<PointerType>()) {
      work.push_back(&*p->pointee);
    } else if (auto* a = cur->get_if<ArrayType>()) {
      work.push_back(&*a->element);
    } else if (auto* v = cur->get_if<VlaType>()) {
      work.push_back(&*v->element);
    } else if (auto* f = cur->get_if<FunctionType>()) {
      work.push_back(&*f->ret);
      for (const Param& p : f->params) work.push_back(&p.type);
    } else if (const auto* g = cur->aggregate(); g && g->members) {
      // A structure written out with its members is known here by name, so its identity has to be
      // fetched; an untagged one has none, but its members are still walked.
      if (g->tag)
        if (auto id = sema::lookup_tag_identity(ctx, *g->tag)) tags.add_id(*id);
      for (const Member& m : *g->members) work.push_back(&m.type);
    } else if (auto* r = cur->get_if<TagRefType>()) {
      if (seen.insert(r->identity).second) {
        tags.add_id(r->identity);
        auto it = ctx.definitions.find(r->identity);
        if (it != ctx.definitions.end()) work.push_back(&it->second);
      }
    }
  }
}

// A structure with a member of run-time size would need run-time offsets,
// sizes and copies, which are not built: the member is refused instead of
// being laid out as if it took no room. A pointer to a variable-length
// array is a member of fixed size and is accepted.
const Member* first_run_time_sized_member(const TypeContext& c, const CType& root) {
  // The returned member lies in the tree under `root`, so the pointer is good for as long as
  // `root` is. Nothing found gives null.
  std::vector<const CType*> work{&root};
  while (!work.empty()) {
    const CType* t = work.back();
    work.pop_back();
    if (const auto* p = t->get_if<PointerType>()) {
      work.push_back(&*p->pointee);
    } else if (const auto* a = t->get_if<ArrayType>()) {
      work.push_back(&*a->element);
    } else if (const auto* v = t->get_if<VlaType>()) {
      work.push_back(&*v->element);
    } else if (const auto* g = t->aggregate(); g && g->members) {
      for (const Member& m : *g->members) {
        // The member's type is resolved so that a typedef cannot hide a run-time size, and
        // constant arrays are peeled because their size depends on the element. An array of 3
        // elements whose element type is a typedef for `int[n]` ends as a variable-length array
        // and is refused. Pointers are not peeled, which is what lets them pass.
        CType r = sema::resolve_type(c, m.type);
        while (const auto* a = r.get_if<ArrayType>()) r = sema::resolve_type(c, *a->element);
        if (r.is(TypeTag::Vla)) return &m;
        // The type goes on the list as written, not resolved: a structure defined in place is
        // searched, while a mere reference to one defined elsewhere is not entered. This also
        // keeps self-referring structures from looping.
        work.push_back(&m.type);
      }
    }
  }
  return nullptr;
}

std::string run_time_sized_member_error(const Member& m) {
  return fmt::format(
      "member '{}' has a variably modified type; a structure or union whose size is known only "
      "at run time is not supported (C99 §6.7.2.1p8)",
      m.name);
}

namespace {

// The members' rule cited after a type problem, unless the problem names
// its own.
std::string with_members_rule(const std::string& m) {
  // A message that already quotes a paragraph is left alone. The run-time size error names p8 and
  // stays as it is, while an incomplete member type gets p1 appended.
  if (m.find("(C99 §") != std::string::npos) return m;
  return fmt::format("{} (C99 §6.7.2.1p1)", m);
}

}  // namespace

// Checks the definitions written inside a type and returns the first problem as text without a
// rule number. It updates the keys in `tags` as it goes but declares nothing for `t0` itself in
// the context; the callers do that after success. Members are handled in source order, so a nested
// definition is complete for the members after it.
std::optional<std::string> check_type_members(const CType& t0, TypeContext& ctx,
                                              CompleteTags& tags) {
  if (plain_scalar(t0)) return std::nullopt;
  const CType& t = *strip_derived(t0);
  if (auto* f = t.get_if<FunctionType>()) {
    if (auto m = check_type_members(*f->ret, ctx, tags)) return m;
    for (const Param& p : f->params)
      if (auto m = check_type_members(p.type, ctx, tags)) return m;
    return std::nullopt;
  }
  if (const auto* g = t.aggregate(); g && g->members) {
    std::string key = tag_key(t);
    // From the opening brace to the closing one the tag counts as incomplete, even if an outer
    // block had completed the same name. When a member is refused the function returns early and
    // the key stays out.
    if (g->tag) tags.remove_key(key);
    // For a member the bounds come first, then definitions nested in its type, and last the
    // question whether the type is complete. The last step relies on the second having added the
    // keys of nested tags.
    for (const Member& m : *g->members) {
      for (const ast::Expr& b : m.vla_bounds.items())
        if (auto msg = first_type_error_in_expr(b, ctx, tags))
          return fmt::format("array bound of '{}' has incomplete type '{}'", m.name, *msg);
      if (auto msg = check_type_members(m.type, ctx, tags)) return msg;
      // A fresh set for every member: it guards against repeats within one search and carries
      // nothing over to the next.
      HashSet<std::string> followed;
      if (auto txt = incomplete_member_type(m.type, ctx, tags, followed))
        return fmt::format("'{}' has incomplete type '{}'", m.name, *txt);
    }
    // The member list is finished and accepted, so uses after this point see a complete type.
    if (g->tag) tags.add_key(std::move(key));
    return std::nullopt;
  }
  // An enumeration has no members to check; it becomes complete as soon as its list of enumerators
  // is present.
  if (auto* e = t.get_if<EnumType>(); e && e->tag && e->enumerators) tags.add_key(tag_key(t));
  return std::nullopt;
}

namespace {

// The first type problem in an expression, with the line of the expression
// that writes the type in `line`; the bodies of statement expressions met
// before it are listed in `bodies`, for the statement walk.
std::optional<std::string> first_type_error_at(const ast::Expr& root, TypeContext& ctx,
                                               CompleteTags& tags, std::uint32_t* line,
                                               std::vector<const ast::Stmt*>* bodies) {
  using namespace ast;
  // Pre-order with an explicit stack: a node's own types are checked when
  // it is reached, its operands are pushed in reverse so that they are
  // visited left to right. They go on the stack as they are named and the
  // node's run of them is turned round after.
  boost::container::small_vector<const Expr*, 16> stack{&root};
  std::optional<std::string> m;
  // A type name in an expression (a cast, sizeof, a compound literal) can
  // define a structure as a declaration can: its members are held to the
  // same rules.
  auto ty = [&](const CType& t) {
    if (check_and_declare_type(t, ctx, tags, m))
      if (const Member* vm = first_run_time_sized_member(ctx, t))
        m = run_time_sized_member_error(*vm);
    return m.has_value();
  };
  while (!stack.empty()) {
    // The reference is to the node and not to the stack slot, so it survives the pop and any
    // growth of the stack during the pushes below.
    const Expr& e = *stack.back();
    stack.pop_back();
    // Everything pushed for this node will lie from this index up. For `a + b` that run is a, b;
    // once reversed it is b, a, so `a` is popped first and entries of outer nodes keep their
    // places.
    const std::size_t first = stack.size();
    auto push = [&](const Expr& x) { stack.push_back(&x); };
    std::visit(
        [&](const auto& k) {
          using K = std::decay_t<decltype(k)>;
          if constexpr (std::is_same_v<K, BinOpExpr> || std::is_same_v<K, CommaExpr>) {
            push(*k.lhs);
            push(*k.rhs);
          } else if constexpr (std::is_same_v<K, AssignExpr>) {
            push(*k.target);
            push(*k.value);
          } else if constexpr (std::is_same_v<K, IndexExpr>) {
            push(*k.base);
            push(*k.index);
          } else if constexpr (std::is_same_v<K, UnOpExpr>) {
            push(*k.operand);
          } else if constexpr (std::is_same_v<K, MemberExpr>) {
            push(*k.base);
          } else if constexpr (std::is_same_v<K, CallExpr>) {
            push(*k.callee);
            for (const auto& a : k.args) push(a);
          } else if constexpr (std::is_same_v<K, TernaryExpr>) {
            push(*k.cond);
            // The middle operand may be missing, as in `a ?: b`.
            if (k.then) push(*k.then);
            push(*k.otherwise);
          } else if constexpr (std::is_same_v<K, CastExpr>) {
            if (!ty(k.target)) push(*k.operand);
          } else if constexpr (std::is_same_v<K, SizeofExpr> || std::is_same_v<K, AlignofExpr>) {
            if (auto* t = std::get_if<types::TypeRef>(&k.operand))
              ty(*t);
            else
              push(*std::get<Box<Expr>>(k.operand));
          } else if constexpr (std::is_same_v<K, CompoundLitExpr>) {
            // This return leaves just the visitor. The test of `m` after the visit is what ends
            // the walk.
            if (ty(k.type)) return;
            for (const auto& it : k.items) {
              // Designator indexes are expressions too and can contain a cast or sizeof, so they
              // are visited ahead of the value they place.
              for (const auto& d : it.designators) {
                if (auto* ix = std::get_if<IndexDesignator>(&d)) push(*ix->index);
                if (auto* r = std::get_if<RangeDesignator>(&d)) {
                  push(*r->low);
                  push(*r->high);
                }
              }
              push(*it.value);
            }
          } else if constexpr (std::is_same_v<K, OffsetOfExpr>) {
            ty(k.type);
          } else if constexpr (std::is_same_v<K, TypesCompatibleExpr>) {
            if (!ty(k.types->first)) ty(k.types->second);
          } else if constexpr (std::is_same_v<K, VaArgExpr>) {
            if (!ty(k.type)) push(*k.ap);
          } else if constexpr (std::is_same_v<K, GenericExpr>) {
            push(*k.control);
            for (const auto& arm : k.arms) {
              // The arm without a type is the default one; it has nothing to check but its
              // expression.
              if (arm.type && ty(*arm.type)) return;
              push(*arm.expr);
            }
          } else if constexpr (std::is_same_v<K, StmtExprExpr>) {
            // The body is handed over and not entered, since statements need block scopes that
            // this walk does not open. A caller that passes no list skips such bodies.
            if (bodies) bodies->push_back(&*k.body);
          }
        },
        e.kind);
    if (m) {
      // The node that names the type gives the line, not the root, so an error in a long
      // expression spread over lines is placed where the type stands.
      if (line) *line = e.loc.line;
      return m;
    }
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
  }
  return std::nullopt;
}

}  // namespace

// The form for callers that place the error themselves, such as the member bounds in
// check_type_members.
std::optional<std::string> first_type_error_in_expr(const ast::Expr& root, TypeContext& ctx,
                                                    CompleteTags& tags) {
  return first_type_error_at(root, ctx, tags, nullptr, nullptr);
}

namespace {

// Whether the expression may write a type name, the only place a tag can
// be declared in it: false when it is made of literals, names and the
// operators, calls, subscripts and member accesses over them alone.
bool may_write_type_name(const ast::Expr& root) {
  using namespace ast;
  boost::container::small_vector<const Expr*, 16> stack{&root};
  while (!stack.empty()) {
    const Expr& e = *stack.back();
    stack.pop_back();
    if (std::holds_alternative<IntLit>(e.kind) || std::holds_alternative<CharLit>(e.kind) ||
        std::holds_alternative<FloatLit>(e.kind) || std::holds_alternative<ImagLit>(e.kind) ||
        std::holds_alternative<StrLit>(e.kind) || std::holds_alternative<VarRef>(e.kind))
      continue;
    if (const auto* b = std::get_if<BinOpExpr>(&e.kind)) {
      stack.push_back(&*b->lhs);
      stack.push_back(&*b->rhs);
    } else if (const auto* c = std::get_if<CommaExpr>(&e.kind)) {
      stack.push_back(&*c->lhs);
      stack.push_back(&*c->rhs);
    } else if (const auto* a = std::get_if<AssignExpr>(&e.kind)) {
      stack.push_back(&*a->target);
      stack.push_back(&*a->value);
    } else if (const auto* x = std::get_if<IndexExpr>(&e.kind)) {
      stack.push_back(&*x->base);
      stack.push_back(&*x->index);
    } else if (const auto* u = std::get_if<UnOpExpr>(&e.kind)) {
      stack.push_back(&*u->operand);
    } else if (const auto* m = std::get_if<MemberExpr>(&e.kind)) {
      stack.push_back(&*m->base);
    } else if (const auto* f = std::get_if<CallExpr>(&e.kind)) {
      stack.push_back(&*f->callee);
      for (const auto& arg : f->args) stack.push_back(&arg);
    } else if (const auto* t = std::get_if<TernaryExpr>(&e.kind)) {
      stack.push_back(&*t->cond);
      if (t->then) stack.push_back(&*t->then);
      stack.push_back(&*t->otherwise);
    } else {
      // Any kind not listed above counts as one that may write a type. A wrong true costs a full
      // walk, whereas a wrong false would skip checks and leave tags undeclared, so a new
      // expression kind is handled correctly without a change here.
      return true;
    }
  }
  return false;
}

}  // namespace

// Run for its effect on the context: the full walk registers the tags of types that pass. The
// completeness set is thrown away and the message is dropped, so nothing is reported from here.
void declare_tags_in_expr(const ast::Expr& e, TypeContext& ctx) {
  if (!may_write_type_name(e)) return;
  CompleteTags scratch;
  (void)first_type_error_at(e, ctx, scratch, nullptr, nullptr);
}

// Returns true when an error was reported, the opposite sense of check_and_declare_type.
bool check_type_and_report(const std::string& file, std::uint32_t line, const CType& t,
                           TypeContext& ctx, CompleteTags& tags, DiagnosticSink& sink) {
  std::optional<std::string> m;
  if (check_and_declare_type(t, ctx, tags, m)) return false;
  diag::push_error(sink, file, SourceLocation{line, 1, 0}, fmt::format("{} (C99 §6.7.2.1p1)", *m));
  return true;
}

// Returns true when something was reported. An error in the expression's own types ends the work,
// so bodies of statement expressions are then left unchecked; otherwise they are checked after the
// whole expression.
bool check_expression_types(const std::string& file, const ast::Expr& e, TypeContext& ctx,
                            CompleteTags& tags, DiagnosticSink& sink) {
  // Most expressions write no type name and hold no statement: there is
  // nothing in them to check, and the cheaper walk tells.
  if (!may_write_type_name(e)) return false;
  std::uint32_t line = 0;
  std::vector<const ast::Stmt*> bodies;
  if (auto m = first_type_error_at(e, ctx, tags, &line, &bodies)) {
    // At the expression that writes the type; a position-less one at 1.
    if (line == 0) line = e.loc.line;
    diag::push_error(sink, file, SourceLocation{std::max<std::uint32_t>(line, 1), 1, 0},
                     with_members_rule(*m));
    return true;
  }
  // A statement expression's body is checked like any block of the body.
  bool reported = false;
  // The compound assignment calls the function on every turn, so an error in one body does not
  // hide those in the next.
  for (const ast::Stmt* b : bodies) reported |= check_body_types(file, *b, ctx, tags, sink);
  return reported;
}

namespace {

// Takes the declarations in order, so a tag or typedef from one is known in the next. A refused
// type is reported and not declared, yet its bounds and initializers are still checked for errors
// of their own.
bool check_local_decls(const std::string& file, const std::vector<ast::LocalDecl>& decls,
                       TypeContext& ctx, CompleteTags& tags, DiagnosticSink& sink) {
  bool reported = false;
  for (const ast::LocalDecl& d : decls) {
    const CType* t = nullptr;
    if (auto* v = std::get_if<ast::VarDecl>(&d.kind)) t = &v->type.get();
    if (auto* td = std::get_if<ast::TypedefDecl>(&d.kind)) t = &td->type.get();
    if (auto* g = std::get_if<ast::TagDecl>(&d.kind)) t = &g->type.get();
    if (t) {
      if (auto m = check_type_members(*t, ctx, tags)) {
        diag::push_error(sink, file, SourceLocation{d.line, 1, 0},
                         fmt::format("{} (C99 §6.7.2.1p1)", *m));
        reported = true;
      } else {
        sema::register_type_tags(ctx, *t);
        mark_complete_tags(*t, ctx, tags);
        // A typedef name enters the context after its type has been accepted, which lets later
        // lookups of the name assume a checked type.
        if (auto* td = std::get_if<ast::TypedefDecl>(&d.kind))
          sema::declare_typedef(ctx, td->ref(), td->type, td->is_const, td->is_volatile);
      }
    }
    for (const auto& b : d.vla_bounds) reported |= check_expression_types(file, b, ctx, tags, sink);
    if (d.init) reported |= check_expression_types(file, *d.init, ctx, tags, sink);
    if (auto* v = std::get_if<ast::VarDecl>(&d.kind); v && v->init)
      reported |= check_expression_types(file, *v->init, ctx, tags, sink);
  }
  return reported;
}

// Works in mutual recursion with check_expression_types and check_body_types: expressions may hold
// blocks, and blocks hold statements. True means that at least one error was reported below this
// statement.
bool check_stmt(const std::string& file, const ast::Stmt& s, TypeContext& ctx, CompleteTags& tags,
                DiagnosticSink& sink) {
  using namespace ast;
  auto ex = [&](const Expr& e) { return check_expression_types(file, e, ctx, tags, sink); };
  auto st = [&](const Stmt& b) { return check_stmt(file, b, ctx, tags, sink); };
  return std::visit(
      [&](const auto& k) -> bool {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, BlockStmt>) {
          return check_body_types(file, s, ctx, tags, sink);
        } else if constexpr (std::is_same_v<K, ExprStmt> || std::is_same_v<K, ReturnStmt>) {
          const OptionalBox<Expr>* e;
          if constexpr (std::is_same_v<K, ExprStmt>) e = &k.expr; else e = &k.value;
          return *e ? ex(**e) : false;
        } else if constexpr (std::is_same_v<K, IfStmt> || std::is_same_v<K, WhileStmt> ||
                             std::is_same_v<K, DoWhileStmt> || std::is_same_v<K, ForStmt> ||
                             std::is_same_v<K, SwitchStmt>) {
          // A block around the whole statement: what its conditions and
          // clauses declare is known in the rest of it, in the order of
          // the text, and gone after it.
          CompleteTags::Scope inner(tags);
          auto inner_ex = [&](const Expr& e) {
            return check_expression_types(file, e, ctx, tags, sink);
          };
          auto inner_st = [&](const Stmt& b) { return check_stmt(file, b, ctx, tags, sink); };
          // Two scopes run side by side. The one on `tags` closes by itself, but this one needs
          // the matching pop below, so no branch in between may return early.
          sema::push_type_scope(ctx);
          bool r = false;
          if constexpr (std::is_same_v<K, IfStmt>) {
            r = inner_ex(*k.cond) | inner_st(*k.then);
            if (k.otherwise) r |= inner_st(**k.otherwise);
          } else if constexpr (std::is_same_v<K, WhileStmt>) {
            r = inner_ex(*k.cond) | inner_st(*k.body);
          } else if constexpr (std::is_same_v<K, DoWhileStmt>) {
            r = inner_st(*k.body) | inner_ex(*k.cond);
          } else if constexpr (std::is_same_v<K, SwitchStmt>) {
            r = inner_ex(*k.value) | inner_st(*k.body);
          } else {
            if (k.init) {
              if (auto* e = std::get_if<Expr>(&*k.init)) r |= inner_ex(*e);
              if (auto* d = std::get_if<std::vector<LocalDecl>>(&*k.init))
                r |= check_local_decls(file, *d, ctx, tags, sink);
            }
            if (k.cond) r |= inner_ex(*k.cond);
            // The step is checked ahead of the body because it is written ahead of it, although it
            // runs later; a tag it declares is visible in the body.
            if (k.step) r |= inner_ex(*k.step);
            r |= inner_st(*k.body);
          }
          sema::pop_type_scope(ctx);
          return r;
        } else if constexpr (std::is_same_v<K, CaseStmt>) {
          // A case range's chain is as long as the range: walked in a loop.
          bool r = false;
          const Stmt* cur = &s;
          // For `case 1: case 2: f();` the loop checks both values and stops at the call, which is
          // then checked once. Recursion would use a stack frame for every label.
          while (const auto* c = std::get_if<CaseStmt>(&cur->kind)) {
            if (c->value) r |= ex(*c->value);
            cur = &*c->stmt;
          }
          return r | st(*cur);
        } else if constexpr (std::is_same_v<K, DefaultStmt> || std::is_same_v<K, LabelStmt>) {
          return st(*k.stmt);
        } else if constexpr (std::is_same_v<K, GotoIndirectStmt>) {
          return ex(*k.target);
        } else if constexpr (std::is_same_v<K, AsmStmt>) {
          bool r = false;
          for (const AsmOperand& o : k->outputs) r |= ex(o.expr);
          for (const AsmOperand& o : k->inputs) r |= ex(o.expr);
          return r;
        } else {
          return false;
        }
      },
      s.kind);
}

// Whether the checks of a block can find and declare nothing: it holds
// only expression and return statements whose expressions write no type
// name, as most small bodies do.
bool checks_nothing(const ast::BlockStmt& b) {
  for (const auto& item : b.items) {
    const auto* s = std::get_if<ast::Stmt>(&item);
    if (!s) return false;
    const OptionalBox<ast::Expr>* e = nullptr;
    if (const auto* x = std::get_if<ast::ExprStmt>(&s->kind))
      e = &x->expr;
    else if (const auto* r = std::get_if<ast::ReturnStmt>(&s->kind))
      e = &r->value;
    else
      return false;
    // An empty statement or a bare `return;` has no expression and passes.
    if (*e && may_write_type_name(**e)) return false;
  }
  return true;
}

}  // namespace

// Returns true when something was reported. Tags completed in the body are forgotten at its end,
// through the Scope, and names declared in a block go with the type scope.
bool check_body_types(const std::string& file, const ast::Stmt& body, TypeContext& ctx,
                      CompleteTags& tags, DiagnosticSink& sink) {
  const auto* b = std::get_if<ast::BlockStmt>(&body.kind);
  // Tested before any scope is opened, so a small body costs one cheap walk and no changes to
  // either table.
  if (b && checks_nothing(*b)) return false;
  CompleteTags::Scope scope(tags);
  // A body that is not a block gets no type scope here; check_stmt opens one for the if, loop and
  // switch statements that need it.
  if (!b) return check_stmt(file, body, ctx, tags, sink);
  sema::push_type_scope(ctx);
  bool reported = false;
  for (const auto& item : b->items) {
    if (auto* s = std::get_if<ast::Stmt>(&item))
      reported |= check_stmt(file, *s, ctx, tags, sink);
    else
      reported |= check_local_decls(file, std::get<std::vector<ast::LocalDecl>>(item), ctx, tags,
                                    sink);
  }
  sema::pop_type_scope(ctx);
  return reported;
}

// Gives no value for a size known only at run time, at any array level, and 0 for an array of
// unspecified length. Other types take their laid-out size.
std::optional<std::uint64_t> array_byte_size(const CType& t0, const TypeContext& ctx) {
  CType t = sema::resolve_type(ctx, t0);
  if (t.is(TypeTag::Vla)) return std::nullopt;
  if (auto* a = t.get_if<ArrayType>()) {
    if (!a->length) return 0;
    auto es = array_byte_size(*a->element, ctx);
    if (!es) return std::nullopt;
    // The product is formed in 128 bits and capped, so an absurd array cannot wrap to a small
    // size. With 4-byte elements and a length of 2^62 the product is 2^64, which 64 bits would
    // hold as 0; the result is UINT64_MAX and fails the limit test.
    unsigned __int128 p = static_cast<unsigned __int128>(*es) * *a->length;
    if (p > UINT64_MAX) return UINT64_MAX;
    return static_cast<std::uint64_t>(p);
  }
  return sema::type_size(ctx, t);
}

// Looks at every directly nested dimension, so `int a[2][-1]` is found at the second level. A
// missing length is not negative.
bool has_negative_bound(const CType& t0, const TypeContext& ctx) {
  CType t = sema::resolve_type(ctx, t0);
  const CType* cur = &t;
  while (auto* a = cur->get_if<ArrayType>()) {
    // The stored length is read back as signed: a bound of -1 held in 64 unsigned bits is 2^64 - 1
    // and becomes -1 again. Lengths of 2^63 and above therefore count as negative too.
    if (a->length && static_cast<std::int64_t>(*a->length) < 0) return true;
    cur = &*a->element;
  }
  return false;
}

// Returns both operand types as pointers, in argument order, when what they point to is
// incompatible. No result means there is no such mismatch to report, which includes operands that
// are not pointers at all.
std::optional<std::pair<CType, CType>> incompatible_pointer_pair(const CType& a, const CType& b,
                                                                 const TypeContext& ctx) {
  // Only pointers, arrays and functions decay to pointers: the outer level
  // answers for most pairs before either type is resolved whole.
  auto decays = [&](const CType& t) {
    const CType& r = sema::resolve_outer_level(ctx, t);
    return r.is(TypeTag::Pointer) || r.is(TypeTag::Array) || r.is(TypeTag::Vla) ||
           r.is(TypeTag::Function);
  };
  if (!decays(a) || !decays(b)) return std::nullopt;
  auto pa = decayed_pointer_type(a, ctx);
  auto pb = decayed_pointer_type(b, ctx);
  if (!pa || !pb) return std::nullopt;
  CType ea = sema::resolve_type(ctx, *pa->as<PointerType>().pointee);
  CType eb = sema::resolve_type(ctx, *pb->as<PointerType>().pointee);
  // Pairs with void or a function on either side are left out of this comparison, so `void *`
  // against `int *` gives no result.
  for (const CType* t : {&ea, &eb})
    if (t->is(TypeTag::Void) || t->is(TypeTag::Function)) return std::nullopt;
  if (types_compatible_deep(ea, eb, ctx, 0)) return std::nullopt;
  return std::pair(std::move(*pa), std::move(*pb));
}

namespace {

// Whether a struct or union with a member list reaches the object size
// limit: its members' sizes are summed (a union takes the largest) in 64
// bits, so a sum past what the 32-bit layout holds is still seen.
bool aggregate_too_large(const CType& t, const TypeContext& ctx) {
  const auto* g = t.aggregate();
  std::uint64_t total = 0;
  for (const Member& m : *g->members) {
    // A member without a constant size adds nothing to the sum.
    const std::uint64_t size = array_byte_size(m.type, ctx).value_or(0);
    total = t.is(TypeTag::Union) ? std::max(total, size)
                                 : (size > UINT64_MAX - total ? UINT64_MAX : total + size);
  }
  // The plain sum has no padding in it, so the laid-out size is tested as well. The sum is still
  // needed: two members of 3 GiB add up to 6 GiB here, but 32 bits would keep 2 GiB of that.
  return total >= kObjectSizeLimit || sema::type_size(ctx, t) >= kObjectSizeLimit;
}

}  // namespace

namespace {

// Whether the type can resolve to an array or to an aggregate with members,
// the types whose sizes are checked: any other keeps its kind when resolved.
bool may_resolve_to_sized(const CType& t) {
  switch (t.tag()) {
    case TypeTag::Array:
    case TypeTag::Struct:
    case TypeTag::Union:
    case TypeTag::TypedefName:
    case TypeTag::TagRef: return true;
    default: return false;
  }
}

}  // namespace

// The silent counterpart of check_array_sizes: it answers whether a size is refused and writes no
// diagnostic. Pointers fail the first test, so a structure that points to itself is not entered
// again.
bool refused_array_size(const CType& t0, const TypeContext& ctx) {
  if (!may_resolve_to_sized(t0)) return false;
  CType t = sema::resolve_type(ctx, t0);
  if (t.is(TypeTag::Array)) {
    if (has_negative_bound(t, ctx)) return true;
    auto s = array_byte_size(t, ctx);
    // A run-time size has no value here and is not refused.
    return s && *s >= kObjectSizeLimit;
  }
  // Members are checked the way check_array_sizes walks them.
  if (const auto* g = t.aggregate(); g && g->members) {
    for (const Member& m : *g->members)
      if (refused_array_size(m.type, ctx)) return true;
    return aggregate_too_large(t, ctx);
  }
  return false;
}

// Reports bad sizes in a type and in its members. `visited` belongs to the caller and keeps the
// tags already walked, so when it is kept across declarations a structure used by several of them
// is reported once.
void check_array_sizes(const CType& t0, const TypeContext& ctx, const std::string& file,
                       std::uint32_t line, const std::string& name, DiagnosticSink& sink,
                       HashSet<std::string>& visited) {
  if (!may_resolve_to_sized(t0)) return;
  CType t = sema::resolve_type(ctx, t0);
  if (t.is(TypeTag::Array)) {
    // The sign has to be tested before the size: a negative bound read as unsigned is enormous and
    // would otherwise be reported as exceeding the limit.
    if (has_negative_bound(t, ctx)) {
      diag::push_error(sink, file, SourceLocation{line, 1, 0},
                       fmt::format("size of array '{}' is negative (C99 §6.7.5.2p1 requires a size "
                                   "greater than zero)",
                                   name));
    } else if (auto s = array_byte_size(t, ctx); s && *s >= kObjectSizeLimit) {
      // The limit itself is already refused, so the largest size allowed, and the one quoted in
      // the message, is one less.
      diag::push_error(sink, file, SourceLocation{line, 1, 0},
                       fmt::format("size of array '{}' ({} bytes) exceeds the maximum object size "
                                   "({}) on this target (C99 §6.5.3.4p1)",
                                   name, *s, kObjectSizeLimit - 1));
    }
    return;
  }
  if (const auto* g = t.aggregate(); g && g->members) {
    if (g->tag) {
      if (visited.contains(*g->tag)) return;
      visited.insert(*g->tag);
    }
    // Remembering the number of records shows afterwards whether a member has added one, without a
    // return value from the recursion.
    const std::size_t before = sink.records.size();
    // A member without a name is reported under the name of what encloses it.
    for (const Member& m : *g->members)
      check_array_sizes(m.type, ctx, file, line, m.name.empty() ? name : m.name, sink, visited);
    // Members that fit may still add up past the limit; said once, where
    // the body is written, and not again after a member's own report.
    const auto* written = t0.aggregate();
    // The test uses the type as it was passed in. After resolving, a typedef or a tag reference
    // would show members as well, and the error would appear at uses and not just at the
    // definition.
    if (written && written->members && sink.records.size() == before &&
        aggregate_too_large(t, ctx))
      diag::push_error(sink, file, SourceLocation{line, 1, 0},
                       fmt::format("type '{} {}' is too large", t.is(TypeTag::Union) ? "union" : "struct",
                                   g->tag ? *g->tag : "<anonymous>"));
  }
}

// Works on the bound expressions themselves, so it can name the value. A bound that is not
// constant is skipped, zero is let through, and each negative one gets its own error, without a
// source position.
bool check_dimension_signs(const std::vector<ast::Expr>& bounds, const TypeContext& ctx,
                           const std::string& file, const std::string& name,
                           DiagnosticSink& sink) {
  bool reported = false;
  for (const auto& b : bounds)
    if (auto v = eval_constant(b, ctx); v && *v < 0) {
      diag::push_error(sink, file, SourceLocation{0, 0, 0},
                       fmt::format("'{}': array size is {}, which is negative (C99 §6.7.5.2p1 "
                                   "requires a size greater than zero)",
                                   name, *v));
      reported = true;
    }
  return reported;
}

namespace {

// Two untagged aggregates match when their members agree in number, order, name, bit-field width
// and type. Two missing lists match; one missing list does not match a present one.
bool members_compatible(const std::optional<std::vector<Member>>& a,
                        const std::optional<std::vector<Member>>& b, const TypeContext& ctx,
                        int depth) {
  if (!a && !b) return true;
  if (!a || !b || a->size() != b->size()) return false;
  for (std::size_t i = 0; i < a->size(); ++i) {
    const Member& x = (*a)[i];
    const Member& y = (*b)[i];
    if (x.name != y.name || x.bit_width != y.bit_width) return false;
    if (!types_compatible_deep(x.type, y.type, ctx, depth + 1)) return false;
  }
  return true;
}

}  // namespace

// Compares resolved types level by level through pointers, arrays and untagged aggregates, and
// leaves the remaining kinds to types_compatible. `depth` starts at 0 and grows with each level.
bool types_compatible_deep(const CType& a0, const CType& b0, const TypeContext& ctx, int depth) {
  // The cut-off bounds the recursion on types that lead back to themselves. It answers true, so
  // running into it never produces an incompatibility.
  if (depth > 48) return true;
  CType a = sema::resolve_type(ctx, a0), b = sema::resolve_type(ctx, b0);
  if (a.is(TypeTag::Pointer) && b.is(TypeTag::Pointer))
    return types_compatible_deep(*a.as<PointerType>().pointee, *b.as<PointerType>().pointee, ctx,
                                 depth + 1);
  auto arr = [](const CType& t) { return t.is(TypeTag::Array) || t.is(TypeTag::Vla); };
  if (arr(a) && arr(b)) {
    auto* x = a.get_if<ArrayType>();
    auto* y = b.get_if<ArrayType>();
    // Lengths conflict just when both are known: `int[3]` and `int[4]` differ, while `int[]` or a
    // variable-length array goes with either. The element types still have to agree.
    if (x && y && x->length && y->length && *x->length != *y->length) return false;
    const CType& ea = x ? *x->element : *a.as<VlaType>().element;
    const CType& eb = y ? *y->element : *b.as<VlaType>().element;
    return types_compatible_deep(ea, eb, ctx, depth + 1);
  }
  if (a.is_aggregate() && b.is_aggregate() && a.tag() == b.tag()) {
    const auto* x = a.aggregate();
    const auto* y = b.aggregate();
    if (!x->tag && !y->tag) return members_compatible(x->members, y->members, ctx, depth);
    // Tagged types are compared by name without entering their members, which also ends the
    // recursion for a structure that contains a pointer to itself.
    if (x->tag && y->tag) return *x->tag == *y->tag;
    return false;
  }
  if (a.is(TypeTag::Enum) && b.is(TypeTag::Enum)) {
    const auto& x = a.as<EnumType>();
    const auto& y = b.as<EnumType>();
    // Untagged enumerations have no name to compare, so they must be equal as types.
    if (!x.tag && !y.tag) return types_equal(a, b);
    if (x.tag && y.tag) return *x.tag == *y.tag;
    return false;
  }
  return types_compatible(a, b, ctx);
}

}  // namespace cc_core::lower
