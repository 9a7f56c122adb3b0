// Lowering of one translation unit: the phases from the file-scope checks
// to the module's globals.
#include <fmt/format.h>

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <map>
#include <string_view>
#include <type_traits>
#include <vector>

#include "cc-core/ir/builder.hpp"
#include "cc-core/ir/index_map.hpp"
#include "cc-core/ir/strings.hpp"
#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/static_data.hpp"
#include "cc-core/lower/state.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/sema.hpp"
#include "cc-core/tag_map.hpp"
#include "opt/unref_static_dce/unref_static_dce.hpp"

namespace cc_core::lower {

using namespace types;

namespace {

const ast::VarDecl* as_var(const ast::Decl& d) {
  return std::get_if<ast::VarDecl>(&d.kind);
}

// Makes a list by name number long enough for `id`: grown by doubling, the
// names of a unit's declarations, met in no order, extend it a few times
// instead of once each.
template <class T>
[[gnu::noinline]] void grow_to_cover(std::vector<T>& v, NameId id, T fill) {
  v.resize(std::max<std::size_t>(std::size_t{id} + 1, 2 * v.size()), fill);
}
// The test inline, where nearly every call ends.
template <class T>
inline void cover_id(std::vector<T>& v, NameId id, T fill) {
  if (id < v.size()) [[likely]] return;
  grow_to_cover(v, id, fill);
}

// Whether check_array_sizes may find anything in a declared type: only an
// array, a structure or union, or a name for one, has sizes to check.
bool may_hold_array_sizes(const CType& t) {
  return t.is(TypeTag::Array) || t.is(TypeTag::Struct) || t.is(TypeTag::Union) ||
         t.is(TypeTag::TypedefName) || t.is(TypeTag::TagRef);
}

// A base type that names nothing and has no part below it.
bool scalar_base(const CType& t) {
  return t.is(TypeTag::Void) || t.is(TypeTag::Bool) || t.is(TypeTag::Int) ||
         t.is(TypeTag::Float) || t.is(TypeTag::Complex);
}

// Whether a declared type is of the shapes most declarations have: a scalar
// base, a pointer to one, or a function whose result and parameters are
// such bases. Such a type reaches no tag, typedef name, member or bound,
// and resolving or expanding it gives it back as it is, so the passes over
// the declarations skip for it the work only those can need.
bool plain_type(const CType& t) {
  if (scalar_base(t)) return true;
  if (const auto* p = t.get_if<PointerType>()) return scalar_base(*p->pointee);
  if (const auto* f = t.get_if<FunctionType>()) {
    if (!scalar_base(*f->ret)) return false;
    for (const Param& q : f->params)
      if (!scalar_base(q.type)) return false;
    return true;
  }
  return false;
}

// By declaration index, whether it is a named object or function, or a
// typedef, of a plain type.
std::vector<std::uint8_t> plain_decls(const std::vector<ast::Decl>& decls) {
  std::vector<std::uint8_t> out(decls.size(), 0);
  for (std::size_t i = 0; i < decls.size(); ++i) {
    if (const auto* v = std::get_if<ast::VarDecl>(&decls[i].kind))
      out[i] = plain_type(v->type) ? 1 : 0;
    else if (const auto* t = std::get_if<ast::TypedefDecl>(&decls[i].kind))
      out[i] = plain_type(t->type) ? 1 : 0;
  }
  return out;
}

bool is_const_object(const TypeContext& ctx, const ast::VarDecl& v) {
  return sema::lvalue_const(ctx, v.type, v.is_const);
}
bool is_volatile_object(const TypeContext& ctx, const ast::VarDecl& v) {
  return v.is_volatile || sema::is_volatile_qualified(ctx, v.type);
}

void record_named(TypeContext& ctx, const ast::VarDecl& v) {
  if (!v.init || v.storage == StorageClass::Extern || v.storage == StorageClass::Typedef) return;
  if (!is_const_object(ctx, v) || v.name.empty()) return;
  sema::record_object_type(ctx, v.ref(), v.type);
  std::optional<sema::NamedConstant> value;
  if (!is_volatile_object(ctx, v)) value = named_constant_value(v.type, *v.init, ctx);
  sema::record_named_constant(ctx, v.name.str(), value);
}

// The variable array levels of a type, reached through arrays and
// pointers (`char name[LEN]` with LEN a const object, `int a[sizeof g /
// sizeof g[0]]`), take the values their bound expressions, one per such
// level outermost first, now evaluate to. `unevaluated` counts the bounds
// that still have no value.
CType fix_variable_levels(const CType& t, const std::vector<ast::Expr>& bounds,
                          const TypeContext& ctx, std::size_t* unevaluated = nullptr) {
  CType out = t;
  CType* cur = &out;
  std::size_t next = 0;
  while (next < bounds.size()) {
    if (auto* a = cur->get_if<ArrayType>()) {
      cur = &*a->element;
    } else if (auto* p = cur->get_if<PointerType>()) {
      cur = &*p->pointee;
    } else if (auto* v = cur->get_if<VlaType>()) {
      auto n = eval_constant(bounds[next++], ctx);
      if (!n && unevaluated) ++*unevaluated;
      if (n && *n >= 0) {
        CType element = std::move(*v->element);
        *cur = array_of(std::move(element), static_cast<std::uint64_t>(*n));
      }
      cur = cur->is(TypeTag::Array) ? &*cur->get_if<ArrayType>()->element
                                    : &*cur->get_if<VlaType>()->element;
    } else {
      break;
    }
  }
  return out;
}

// Makes a file-scope object known to the constant evaluation of later
// bounds: its type, and the byte size of an array declared without a bound
// that its initializer completes (`sizeof g`).
void note_earlier_object(const ast::Decl& d, TypeContext& ctx) {
  const auto* v = std::get_if<ast::VarDecl>(&d.kind);
  if (!v || v->name.empty()) return;
  sema::record_object_type(ctx, v->ref(), v->type);
  if (!v->init) return;
  CType r = sema::resolve_type(ctx, v->type);
  const auto* a = r.get_if<ArrayType>();
  if (!a || a->length) return;
  const std::uint32_t es = sema::type_size(ctx, *a->element);
  if (es == 0) return;
  if (auto bytes = encode_static_init(*v->init, v->type, ctx); bytes && bytes->size() >= es)
    ctx.object_sizes.insert_or_assign(v->name, static_cast<std::uint32_t>(bytes->size()));
}

// Visits every struct and union member a type reaches: through pointers,
// arrays, function parameters and results, and members of members. `T` is
// CType or const CType.
template <class T, class Visit>
void each_member(T& root, Visit visit) {
  using M = std::conditional_t<std::is_const_v<T>, const Member, Member>;
  boost::container::small_vector<T*, 16> work{&root};
  while (!work.empty()) {
    T* t = work.back();
    work.pop_back();
    if (auto* p = t->template get_if<PointerType>()) {
      work.push_back(&*p->pointee);
    } else if (auto* a = t->template get_if<ArrayType>()) {
      work.push_back(&*a->element);
    } else if (auto* v = t->template get_if<VlaType>()) {
      work.push_back(&*v->element);
    } else if (auto* f = t->template get_if<FunctionType>()) {
      work.push_back(&*f->ret);
      if constexpr (std::is_const_v<T>) {
        for (auto& q : f->params) work.push_back(&q.type);
      } else {
        for (auto& q : f->params.mut()) work.push_back(&q.type);
      }
    } else if (auto* g = t->aggregate(); g && g->members) {
      for (M& m : *g->members) {
        visit(m);
        work.push_back(&m.type);
      }
    }
  }
}

// The declared type a declaration carries, if any.
template <class D>
auto* declared_type(D& d) {
  using T = std::conditional_t<std::is_const_v<D>, const types::TypeRef, types::TypeRef>;
  T* out = nullptr;
  if (auto* v = std::get_if<ast::VarDecl>(&d.kind)) out = &v->type;
  if (auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) out = &t->type;
  if (auto* g = std::get_if<ast::TagDecl>(&d.kind)) out = &g->type;
  return out;
}

// Members whose array bounds the parser left as expressions, such as
// `char name[LEN]` with LEN a const object, known only once the named
// constants are.
bool has_member_bounds(const ast::Decl& d) {
  bool found = false;
  if (const types::TypeRef* t = declared_type(d))
    each_member(t->get(), [&](const Member& m) { found = found || !m.vla_bounds.empty(); });
  return found;
}

// Gives the members of a declaration has_member_bounds answers for the
// bounds that now evaluate, the declaration the rewritten type (entered in
// `table`).
void fix_member_bounds(ast::Decl& d, const TypeContext& ctx, types::TypeTable& table) {
  types::TypeRef* ref = declared_type(d);
  CType t = *ref;
  each_member(t, [&](Member& m) {
    if (m.vla_bounds.empty()) return;
    m.type = fix_variable_levels(m.type, m.vla_bounds.items(), ctx);
  });
  *ref = types::TypeRef(table, std::move(t));
}

// A type name inside a file-scope initializer, array bound or static
// assertion (a compound literal, a cast, sizeof) can define a tag, which the
// rest of the unit knows as it knows the declarations' own.
void declare_item_expression_tags(const ast::Decl& d, TypeContext& ctx) {
  for (const ast::Expr& b : d.vla_bounds) declare_tags_in_expr(b, ctx);
  if (const auto* v = as_var(d); v && v->init) declare_tags_in_expr(*v->init, ctx);
  if (const auto* sa = std::get_if<ast::StaticAssertDecl>(&d.kind))
    declare_tags_in_expr(*sa->condition, ctx);
}

// The unit's type context: the declarations' types, then the tags their
// expressions define.
TypeContext unit_type_context(const std::vector<ast::Decl>& decls,
                              const std::shared_ptr<NameTable>& names) {
  TypeContext ctx = sema::build_type_context(decls, names);
  for (const ast::Decl& d : decls) declare_item_expression_tags(d, ctx);
  return ctx;
}

std::string describe_type(const TypeContext& ctx, const CType& t) {
  return format_type(sema::resolve_type(ctx, t));
}

}  // namespace

std::optional<sema::NamedConstant> named_constant_value(const CType& t, const ast::Expr& init,
                                                        const TypeContext& ctx) {
  const ast::Expr* e = &init;
  // A brace list of one item (the parser types a declaration's braces with
  // the declared type).
  while (auto* c = std::get_if<ast::CompoundLitExpr>(&e->kind)) {
    if ((!c->type.is(TypeTag::Void) && !types_equal(c->type, t)) || c->items.size() != 1 ||
        !c->items[0].designators.empty())
      return std::nullopt;
    e = &*c->items[0].value;
  }
  CType r = sema::resolve_type(ctx, t);
  if (r.is(TypeTag::Bool)) {
    if (auto v = eval_constant(*e, ctx)) return sema::NamedConstant{false, *v != 0, 0};
    if (auto f = eval_float_constant(*e, ctx))
      return sema::NamedConstant{false, (*f != 0.0 || std::isnan(*f)) ? 1 : 0, 0};
    return std::nullopt;
  }
  if (r.is(TypeTag::Int) || r.is(TypeTag::Enum)) {
    // The value the object holds: converted to its own type.
    IrType it = sema::ir_type_of(ctx, r);
    if (auto v = eval_constant(*e, ctx))
      return sema::NamedConstant{false, wrap_to_ir_type(it, *v), 0};
    if (auto f = eval_float_constant(*e, ctx))
      return sema::NamedConstant{false, float_to_int_value(*f, it), 0};
    return std::nullopt;
  }
  if (auto* fl = r.get_if<FloatType>()) {
    auto f = eval_float_constant(*e, ctx);
    if (!f) return std::nullopt;
    double x = fl->kind == kFloat ? static_cast<double>(static_cast<float>(*f)) : *f;
    return sema::NamedConstant{true, 0, x};
  }
  return std::nullopt;
}

std::optional<CType> decayed_pointer_type(const CType& t, const TypeContext& ctx) {
  CType r = sema::resolve_type(ctx, t);
  if (auto* a = r.get_if<ArrayType>()) return pointer_to(*a->element);
  if (auto* v = r.get_if<VlaType>()) return pointer_to(*v->element);
  if (r.is(TypeTag::Function)) return pointer_to(r);
  if (r.is(TypeTag::Pointer)) return r;
  return std::nullopt;
}

// ---- conventions ---------------------------------------------------------------

IrCallConv effective_convention(std::uint8_t mark, bool variadic, IrCallConv default_conv) {
  const IrCallConv stack =
      default_conv == IrCallConv::PureC ? IrCallConv::PureCCdecl : IrCallConv::Stdargs;
  switch (mark) {
    case 1:
      return variadic ? stack : IrCallConv::Fastcall;
    case 2:
      return stack;
    case 3:
      return IrCallConv::Interrupt;
    default:
      return variadic ? stack : default_conv;
  }
}

namespace {

// The types resolving leaves as they are and that are never passed as an
// aggregate: read without the copy resolving makes.
bool plain_scalar(const CType& t) {
  return t.is(TypeTag::Void) || t.is(TypeTag::Bool) || t.is(TypeTag::Int) ||
         t.is(TypeTag::Float);
}

IrType argument_type(const CType& t, const TypeContext& ctx) {
  if (plain_scalar(t)) return sema::ir_type_of(ctx, t);
  CType r = sema::resolve_type(ctx, t);
  if (r.is(TypeTag::Complex) || r.is_aggregate()) {
    std::uint32_t s = sema::type_size(ctx, r);
    if (s == 1) return IrType::I8;
    if (s == 2) return IrType::I16;
    if (s == 3 || s == 4) return IrType::I32;
    if (s >= 5) return IrType::Ptr;
  }
  return sema::ir_type_of(ctx, r);
}

bool returns_by_memory(const CType& ret, const TypeContext& ctx) {
  if (plain_scalar(ret)) return false;
  CType r = sema::resolve_type(ctx, ret);
  return (r.is(TypeTag::Complex) || r.is_aggregate()) && sema::type_size(ctx, r) >= 5;
}

}  // namespace

std::vector<IrType> param_ir_types(const CType& t, const TypeContext& ctx) {
  CType r = sema::resolve_type(ctx, t);
  // Through pointers to the function type (a chain of pointers is walked
  // without recursion).
  while (auto* p = r.get_if<PointerType>()) r = sema::resolve_type(ctx, *p->pointee);
  std::vector<IrType> out;
  if (auto* f = r.get_if<FunctionType>())
    for (const Param& p : f->params) out.push_back(argument_type(p.type, ctx));
  return out;
}

std::optional<std::vector<IrType>> builtin_param_types(const std::string& name) {
  using T = IrType;
  static const std::pair<const char*, std::vector<IrType>> kTable[] = {
      {"memset", {T::Ptr, T::I32, T::I32}},
      {"memcpy", {T::Ptr, T::Ptr, T::I32}},
      {"memmove", {T::Ptr, T::Ptr, T::I32}},
      {"memcmp", {T::Ptr, T::Ptr, T::I32}},
      {"strlen", {T::Ptr}},
      {"strcmp", {T::Ptr, T::Ptr}},
      {"strncmp", {T::Ptr, T::Ptr, T::I32}},
      {"strcpy", {T::Ptr, T::Ptr}},
      {"strncpy", {T::Ptr, T::Ptr, T::I32}},
      {"strcat", {T::Ptr, T::Ptr}},
      {"strchr", {T::Ptr, T::I32}},
  };
  for (const auto& [n, l] : kTable)
    if (name == n) return l;
  return std::nullopt;
}

namespace {

// The resolved and expanded types of every file-scope object and function
// declaration, by the declaration's index. Once the tags and typedefs are
// final, both are functions of the declared type alone: the passes over the
// declarations read them here instead of working each one out again.
struct ResolvedDecls {
  sema::DeclTypes types;
  const CType& of(const std::vector<ast::Decl>& decls, const ast::Decl& d) const {
    return types.resolved_of(static_cast<std::size_t>(&d - decls.data()),
                             std::get<ast::VarDecl>(d.kind).type.get());
  }
  const CType& expanded(const std::vector<ast::Decl>& decls, const ast::Decl& d) const {
    return types.expanded_of(static_cast<std::size_t>(&d - decls.data()),
                             std::get<ast::VarDecl>(d.kind).type.get());
  }
  // The name number of a named object or function, or of a typedef.
  NameId id(const std::vector<ast::Decl>& decls, const ast::Decl& d) const {
    return types.ids[static_cast<std::size_t>(&d - decls.data())];
  }
};

// Numbers each declaration's name once, for every pass over them.
void number_decls(const std::vector<ast::Decl>& decls, NameTable& names, ResolvedDecls& r) {
  r.types.ids.assign(decls.size(), kNoName);
  for (std::size_t i = 0; i < decls.size(); ++i) {
    if (const auto* v = as_var(decls[i]); v && !v->name.empty())
      r.types.ids[i] = names.recall(v->name);
    else if (const auto* t = std::get_if<ast::TypedefDecl>(&decls[i].kind))
      r.types.ids[i] = names.recall(t->name);
  }
}

// Fills the resolved types; the expanded ones are filled as the object
// types are first recorded.
void resolve_decls(const std::vector<ast::Decl>& decls, const TypeContext& ctx,
                   ResolvedDecls& r) {
  // In the places the expanded types were given; a plain type is read
  // where it is declared.
  r.types.resolved.reserve(r.types.expanded.size());
  for (std::size_t i = 0; i < decls.size(); ++i)
    if (!r.types.declared_as_is(i))
      r.types.resolved.emplace_back(sema::resolve_type(ctx, as_var(decls[i])->type));
}

void assign_conventions(IrModule& m, const std::vector<ast::Decl>& decls,
                        const std::vector<ast::FunctionDef>& functions, const TypeContext& ctx,
                        const ResolvedDecls& resolved, IrCallConv default_conv) {
  // The functions known to take their arguments on the stack, by name number.
  NameTable& names = *ctx.names;
  NameMarks stack_args(&names);
  // The declarations that take their arguments in registers, with whether
  // they are fastcall: the tables are made their size before they are filled.
  std::vector<std::pair<std::size_t, bool>> in_registers;
  std::size_t fastcalls = 0;
  for (std::size_t i = 0; i < decls.size(); ++i) {
    const auto* v = as_var(decls[i]);
    if (!v) continue;
    const auto* f = resolved.of(decls, decls[i]).get_if<FunctionType>();
    if (!f) continue;
    IrCallConv c = effective_convention(f->conv, f->variadic, default_conv);
    const NameId id = v->name.empty() ? names.recall(v->name) : resolved.id(decls, decls[i]);
    const bool stack = f->variadic || (c != IrCallConv::Fastcall && c != IrCallConv::PureC);
    stack_args.set(id, stack);
    if (stack) continue;
    in_registers.emplace_back(i, c == IrCallConv::Fastcall);
    fastcalls += c == IrCallConv::Fastcall ? 1 : 0;
  }
  m.fastcall_functions.reserve(m.fastcall_functions.size() + fastcalls);
  m.register_signatures.reserve(m.register_signatures.size() + in_registers.size());
  for (const auto& [i, fastcall] : in_registers) {
    const auto* v = as_var(decls[i]);
    const CType& r = resolved.of(decls, decls[i]);
    std::string name = v->name.str();
    if (fastcall) m.fastcall_functions.insert(name);
    // The function type is resolved already: param_ir_types would resolve
    // (and copy) it again before reading its parameters.
    const FunctionType& fn = *r.get_if<FunctionType>();
    // Made at its length: the module keeps one per function.
    const bool sret = returns_by_memory(*fn.ret, ctx);
    std::vector<IrType> args;
    args.reserve(fn.params.size() + (sret ? 1 : 0));
    if (sret) args.push_back(IrType::Ptr);
    for (const Param& p : fn.params) args.push_back(argument_type(p.type, ctx));
    m.register_signatures.insert_or_assign(std::move(name), std::move(args));
  }
  for (const ast::FunctionDef& f : functions) {
    bool stack = f.conv == 2 || f.conv == 3 || (f.conv == 1 && f.variadic) ||
                 (f.conv == 0 && (f.variadic || default_conv != IrCallConv::Fastcall));
    if (stack) stack_args.set(names.recall(f.name), true);
  }
  for (const char* n : {"memset", "memcpy", "memmove", "memcmp", "strlen", "strcmp", "strncmp",
                        "strcpy", "strncpy", "strcat", "strchr"}) {
    if (stack_args.contains(n)) continue;
    if (default_conv == IrCallConv::Fastcall) m.fastcall_functions.insert(n);
    if (!m.register_signatures.contains(n))
      m.register_signatures.insert_or_assign(n, *builtin_param_types(n));
  }
}

// ---- checks of pass 1 and of the redeclarations ------------------------------------

bool run_pass1(const std::string& file, const std::vector<ast::Decl>& decls,
               const std::vector<ast::FunctionDef>& functions,
               const std::vector<std::uint8_t>& plain, TypeContext& ctx, DiagnosticSink& sink) {
  CompleteTags tags;
  bool failed = false;
  auto decl = [&](const ast::Decl& d) {
    // A plain object or function has no members to check and no tags to
    // declare or mark.
    if (plain[static_cast<std::size_t>(&d - decls.data())] && d.vla_bounds.empty()) {
      if (auto* v = as_var(d); v && v->init)
        failed |= check_expression_types(file, *v->init, ctx, tags, sink);
      if (auto* td = std::get_if<ast::TypedefDecl>(&d.kind))
        sema::declare_typedef(ctx, td->ref(), td->type, td->is_const, td->is_volatile);
      return;
    }
    const CType* t = nullptr;
    if (auto* td = std::get_if<ast::TypedefDecl>(&d.kind)) t = &td->type.get();
    if (auto* v = as_var(d)) t = &v->type.get();
    if (auto* g = std::get_if<ast::TagDecl>(&d.kind)) t = &g->type.get();
    if (auto* sa = std::get_if<ast::StaticAssertDecl>(&d.kind)) {
      failed |= check_expression_types(file, *sa->condition, ctx, tags, sink);
      return;
    }
    if (!t) return;
    if (auto m = check_type_members(*t, ctx, tags)) {
      diag::push_error(sink, file, SourceLocation{d.line, 1, 0},
                       fmt::format("{} (C99 §6.7.2.1p1)", *m));
      failed = true;
    } else {
      if (std::holds_alternative<ast::TagDecl>(d.kind))
        sema::resolve_tag(ctx, *t);
      else
        sema::register_type_tags(ctx, *t);
      mark_complete_tags(*t, ctx, tags);
      if (auto* td = std::get_if<ast::TypedefDecl>(&d.kind))
        sema::declare_typedef(ctx, td->ref(), td->type, td->is_const, td->is_volatile);
    }
    for (const auto& b : d.vla_bounds) failed |= check_expression_types(file, b, ctx, tags, sink);
    if (auto* v = as_var(d); v && v->init)
      failed |= check_expression_types(file, *v->init, ctx, tags, sink);
  };
  std::size_t di = 0;
  for (const ast::FunctionDef& f : functions) {
    while (di < decls.size() && decls[di].line <= f.line) decl(decls[di++]);
    // A definition whose result and parameters are plain has nothing of
    // its own to check or declare: its block's scope is the only one.
    const bool plain_head =
        plain_type(f.return_type) && std::holds_alternative<ast::BlockStmt>(f.body.kind) &&
        std::all_of(f.params.begin(), f.params.end(), [](const ast::ParamDecl& p) {
          return p.vla_bounds.empty() && plain_type(p.type);
        });
    if (plain_head) {
      failed |= check_body_types(file, f.body, ctx, tags, sink);
      continue;
    }
    CompleteTags::Scope function_scope(tags);
    sema::push_type_scope(ctx);
    auto report = [&](const std::optional<std::string>& m) {
      if (!m) return false;
      diag::push_error(sink, file, SourceLocation{f.line, 1, 0},
                       fmt::format("{} (C99 §6.7.2.1p1)", *m));
      return true;
    };
    failed |= report(check_type_members(f.return_type, ctx, tags));
    for (const auto& p : f.params) {
      failed |= report(check_type_members(p.type, ctx, tags));
      for (const auto& b : p.vla_bounds) failed |= check_expression_types(file, b, ctx, tags, sink);
    }
    failed |= check_body_types(file, f.body, ctx, tags, sink);
    sema::pop_type_scope(ctx);
  }
  while (di < decls.size()) decl(decls[di++]);
  return !failed;
}

bool is_union_with_member_like(const CType& u, const CType& other, const TypeContext& ctx) {
  CType r = sema::resolve_type(ctx, u);
  if (!r.is(TypeTag::Union) || !r.aggregate()->members) return false;
  for (const Member& m : *r.aggregate()->members)
    if (types_compatible_deep(m.type, other, ctx, 0)) return true;
  return false;
}

// A parameter as two declarations of one function compare it: arrays and
// functions adjusted to pointers and the parameter's own qualifiers
// dropped; an old-style definition's parameter also takes the default
// argument promotions, which is what a prototype must agree with (an
// enumeration of int's rank is not promoted and stays itself).
CType compared_parameter_type(const TypeContext& ctx, const FunctionType& f, const Param& p) {
  CType t = sema::adjusted_parameter_type(ctx, p);
  if (f.prototyped) return t;
  if (const auto* x = t.get_if<FloatType>(); x && x->kind == types::kFloat)
    return CType(FloatType{types::kDouble});
  if (t.is(TypeTag::Enum)) {
    CType promoted = sema::strip_enum_type(ctx, t);
    return CType::eq(promoted, sema::enum_underlying_type(ctx, t)) ? t : promoted;
  }
  if (t.is(TypeTag::Int) || t.is(TypeTag::Bool)) return sema::strip_enum_type(ctx, t);
  return t;
}

// Whether a prototype's parameter agrees with the compared type of an
// old-style definition's: an enumeration is compatible with the integer
// type it is stored as, though not with another enumeration.
bool old_style_parameter_agrees(const TypeContext& ctx, const CType& a, const CType& b) {
  if (a.is(TypeTag::Enum) == b.is(TypeTag::Enum)) return types_compatible(a, b, ctx);
  return types_compatible(sema::enum_underlying_type(ctx, a), sema::enum_underlying_type(ctx, b),
                          ctx);
}

void check_redeclarations(const std::string& file, const std::vector<ast::Decl>& decls,
                          const std::vector<ast::FunctionDef>& functions, const TypeContext& ctx,
                          const ResolvedDecls& resolved, DiagnosticSink& sink) {
  auto err = [&](std::uint32_t line, std::string msg) {
    diag::push_error(sink, file, SourceLocation{line, 1, 0}, std::move(msg));
  };
  // The tables of the checks are keyed by name number.
  NameTable& names = *ctx.names;
  // One walk over the declarations: the typedefs and tags are listed for
  // their checks, and what the checks of the objects' definitions and
  // completeness find is kept to be reported after the earlier checks'.
  std::vector<const ast::Decl*> typedef_items;
  std::vector<const ast::Decl*> tag_items;
  std::vector<std::pair<std::uint32_t, std::string>> redefined_objects;
  std::vector<std::pair<std::uint32_t, std::string>> incomplete_objects;
  // By name number, the line of an object's first definition plus one (0:
  // none yet).
  std::vector<std::uint32_t> object_lines;
  auto check_object = [&](const ast::Decl& d, const ast::VarDecl& v, NameId id) {
    const CType& r = resolved.of(decls, d);
    if (v.init && !r.is(TypeTag::Function)) {
      cover_id<std::uint32_t>(object_lines, id, 0);
      if (object_lines[id] == 0)
        object_lines[id] = d.line + 1;
      else
        redefined_objects.emplace_back(
            d.line, fmt::format("redefinition of '{}' (previous definition at line {}) (C99 "
                                "§6.9.2p2)",
                                v.name, object_lines[id] - 1));
    }
    if (v.storage == StorageClass::Extern) return;
    // Only an array or a structure or union can still be incomplete here.
    if (!r.is(TypeTag::Array) && !r.is_aggregate() && !r.is(TypeTag::TagRef) &&
        !r.is(TypeTag::TypedefName))
      return;
    if (auto txt = incomplete_type_name(r, ctx)) {
      if (r.is(TypeTag::Array))
        incomplete_objects.emplace_back(
            d.line, fmt::format("array '{}' has an incomplete element type '{}' (C99 §6.7.5.2p1)",
                                v.name, *txt));
      else
        incomplete_objects.emplace_back(
            d.line, fmt::format("object '{}' has incomplete type '{}'; its storage size is not "
                                "known (C99 §6.7.2.1p2)",
                                v.name, *txt));
    }
  };
  // Each name's first declaration, by name number.
  std::vector<const ast::Decl*> first_decl;
  for (const ast::Decl& d : decls) {
    const auto* v = as_var(d);
    if (!v) {
      if (std::holds_alternative<ast::TypedefDecl>(d.kind)) typedef_items.push_back(&d);
      if (std::holds_alternative<ast::TagDecl>(d.kind)) tag_items.push_back(&d);
      continue;
    }
    if (v->name.empty() || v->storage == StorageClass::Typedef) continue;
    const NameId id = resolved.id(decls, d);
    check_object(d, *v, id);
    cover_id<const ast::Decl*>(first_decl, id, nullptr);
    if (!first_decl[id]) {
      first_decl[id] = &d;
      continue;
    }
    const CType& prev = resolved.of(decls, *first_decl[id]);
    const CType& cur = resolved.of(decls, d);
    std::optional<std::string> reason;
    auto* pf = prev.get_if<FunctionType>();
    auto* cf = cur.get_if<FunctionType>();
    if (pf && cf) {
      if (!types_compatible(*pf->ret, *cf->ret, ctx)) {
        reason = fmt::format("conflicting return type ({} then {})", describe_type(ctx, *pf->ret),
                             describe_type(ctx, *cf->ret));
      } else if ((pf->prototyped || cf->prototyped) && !(pf->params.empty() && !pf->prototyped) &&
                 !(cf->params.empty() && !cf->prototyped)) {
        if (pf->params.size() != cf->params.size()) {
          reason = fmt::format("conflicting parameter count ({} then {})", pf->params.size(),
                               cf->params.size());
        } else {
          for (std::size_t i = 0; i < pf->params.size() && !reason; ++i) {
            const CType a = compared_parameter_type(ctx, *pf, pf->params[i]);
            const CType b = compared_parameter_type(ctx, *cf, cf->params[i]);
            const bool agree = pf->prototyped == cf->prototyped
                                   ? types_compatible(a, b, ctx)
                                   : old_style_parameter_agrees(ctx, a, b);
            if (agree || is_union_with_member_like(a, b, ctx) ||
                is_union_with_member_like(b, a, ctx))
              continue;
            reason = fmt::format("conflicting parameter type ({} then {})", describe_type(ctx, a),
                                 describe_type(ctx, b));
          }
          if (!reason && pf->variadic != cf->variadic)
            reason = "one declaration has an ellipsis parameter list and the other does not";
        }
      }
    } else if (pf || cf) {
      reason = "the name is declared both as a function and as an object";
    } else if (!types_compatible(prev, cur, ctx)) {
      reason = fmt::format("conflicting types ({} then {})", describe_type(ctx, prev),
                           describe_type(ctx, cur));
    }
    if (reason)
      err(d.line, fmt::format("conflicting types for '{}': {} (C99 §6.2.7p2)", v->name, *reason));
  }
  IndexMap<NameId, const CType*> first_typedef;
  for (const ast::Decl* item : typedef_items) {
    const ast::Decl& d = *item;
    const auto* t = &std::get<ast::TypedefDecl>(d.kind);
    auto [it, fresh] = first_typedef.try_emplace(resolved.id(decls, d), &t->type.get());
    if (!fresh && !types_compatible(*it->second, t->type, ctx)) {
      err(d.line, fmt::format("redefinition of typedef '{}' with a different type ({} then {}) "
                              "(C99 §6.7p3)",
                              t->name, format_type(*it->second), format_type(t->type)));
    }
  }
  HashMap<std::string, std::uint32_t> tag_lines;
  for (const ast::Decl* item : tag_items) {
    const ast::Decl& d = *item;
    const auto* g = &std::get<ast::TagDecl>(d.kind);
    const CType& t = g->type;
    std::optional<std::string> name;
    const char* word = nullptr;
    if (const auto* a = t.aggregate(); a && a->members && a->tag) {
      name = a->tag;
      word = t.is(TypeTag::Struct) ? "struct" : "union";
    } else if (const auto* e = t.get_if<EnumType>(); e && e->enumerators && e->tag) {
      name = e->tag;
      word = "enum";
    }
    if (!name) continue;
    std::string key = fmt::format("{} {}", word, *name);
    if (auto it = tag_lines.find(key); it != tag_lines.end())
      err(d.line,
          fmt::format("redefinition of '{} {}' (previous definition at line {}) (C99 §6.7p3)", word,
                      *name, it->second));
    tag_lines.insert_or_assign(key, d.line);
  }
  // By name number, the line of the first definition plus one (0: none yet).
  std::vector<std::uint32_t> function_lines;
  for (const ast::FunctionDef& f : functions) {
    if (f.name.empty()) continue;
    const NameId id = names.recall(f.name);
    cover_id<std::uint32_t>(function_lines, id, 0);
    if (function_lines[id] == 0) {
      function_lines[id] = f.line + 1;
      continue;
    }
    err(f.line, fmt::format("redefinition of '{}' (previous definition at line {}) (C99 §6.9p5)",
                            f.name, function_lines[id] - 1));
  }
  for (auto& [line, msg] : redefined_objects) err(line, std::move(msg));
  for (auto& [line, msg] : incomplete_objects) err(line, std::move(msg));
}

void run_static_assertions(const std::string& unit_file, const std::vector<ast::Decl>& decls,
                           TypeContext& unit_ctx, const LowerOptions& options,
                           DiagnosticSink& sink) {
  (void)unit_file;
  sema::refresh_tag_definitions(unit_ctx);
  // Each assertion sees the declarations before it; those after the last
  // one are never read.
  std::size_t end = decls.size();
  while (end > 0 && !std::holds_alternative<ast::StaticAssertDecl>(decls[end - 1].kind)) --end;
  if (end == 0) return;
  TypeContext ctx = sema::new_type_context(unit_ctx.names);
  ctx.type_table = unit_ctx.type_table;
  apply_type_switches(ctx, options);
  for (std::size_t i = 0; i < end; ++i) {
    const ast::Decl& d = decls[i];
    if (auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
      sema::aggregate_definition(ctx, t->type);
      sema::declare_typedef(ctx, t->ref(), t->type, t->is_const, t->is_volatile);
    } else if (auto* v = as_var(d)) {
      sema::aggregate_definition(ctx, v->type);
      if (!v->name.empty()) {
        // An array without a bound has the length its initializer gives.
        CType t = v->type;
        const CType r = sema::resolve_type(ctx, t);
        if (const auto* a = r.get_if<ArrayType>(); a && !a->length && v->init) {
          const std::uint32_t es = sema::type_size(ctx, *a->element);
          if (auto size = automatic_array_size(*v->init, r, ctx); size && es != 0)
            t = array_of(*a->element, *size / es);
        }
        record_named(ctx, *v);
        sema::record_object_type(ctx, v->ref(), t);
      }
    } else if (auto* g = std::get_if<ast::TagDecl>(&d.kind)) {
      sema::resolve_tag(ctx, g->type);
    } else if (auto* sa = std::get_if<ast::StaticAssertDecl>(&d.kind)) {
      auto v = eval_constant(*sa->condition, ctx);
      SourceLocation at{d.line, 0, 0};
      if (!v)
        diag::push_error(sink, d.file, at,
                         fmt::format("'_Static_assert' condition is not an integer constant "
                                     "expression (C11 §6.7.10p2): {}",
                                     sa->message));
      else if (*v == 0)
        diag::push_error(sink, d.file, at, fmt::format("static assertion failed: {}", sa->message));
    }
    declare_item_expression_tags(d, ctx);
  }
}

// The prototyped function type a definition gives its name.
CType function_def_type(const ast::FunctionDef& f) {
  FunctionType ft;
  *ft.ret = f.return_type;
  for (const auto& p : f.params) {
    Param q;
    q.name = p.name;
    q.type = p.type;
    ft.params.push_back(std::move(q));
  }
  ft.variadic = f.variadic;
  ft.prototyped = f.prototyped;
  ft.conv = f.conv;
  return CType(std::move(ft));
}

// ---- globals --------------------------------------------------------------------------

struct UnitTables {
  static constexpr std::uint32_t kNoItem = 0xFFFFFFFFu;
  HashMap<std::string, std::uint32_t> init_sizes;
  // The type of each file-scope object completed over all its declarations
  // is the type of one of them: by name number, the index of that
  // declaration, whose resolved type it is unless its initializer completed
  // its array bound (`completed`, by declaration index). Nothing is copied
  // for the common declaration that completes nothing.
  std::vector<std::uint32_t> merged_from;
  IndexMap<std::uint32_t, CType> completed;

  const CType& item_type(std::uint32_t item, const std::vector<ast::Decl>& decls,
                         const ResolvedDecls& resolved) const {
    auto it = completed.find(item);
    return it != completed.end() ? it->second : resolved.of(decls, decls[item]);
  }
  const CType* merged(NameId id, const std::vector<ast::Decl>& decls,
                      const ResolvedDecls& resolved) const {
    if (id >= merged_from.size() || merged_from[id] == kNoItem) return nullptr;
    return &item_type(merged_from[id], decls, resolved);
  }
};

void build_size_tables(const std::vector<ast::Decl>& decls, TypeContext& ctx,
                       const ResolvedDecls& resolved, UnitTables& u) {
  ctx.object_sizes.reserve(ctx.object_sizes.size() + decls.size());
  for (const ast::Decl& d : decls) {
    const auto* v = as_var(d);
    if (!v || !v->init || v->name.empty()) continue;
    const CType& r = resolved.of(decls, d);
    auto* a = r.get_if<ArrayType>();
    if (!a || a->length) continue;
    std::uint32_t es = sema::type_size(ctx, *a->element);
    if (es == 0) continue;
    if (auto b = encode_static_init(*v->init, v->type, ctx); b && b->size() >= es) {
      const auto size = static_cast<std::uint32_t>(b->size());
      u.init_sizes.insert_or_assign(v->name.str(), size);
      // A later initializer may take this array's size (`{sizeof a, 2}`):
      // it must read the size its own initializer gave it, not nothing.
      ctx.object_sizes.insert_or_assign(v->name, size);
    }
  }
  // How many declarations each name has (two stands for more): a name
  // declared once already holds the expanded type of its one declaration.
  std::vector<std::uint8_t> declarations;
  for (const ast::Decl& d : decls) {
    const auto* v = as_var(d);
    if (!v || v->name.empty()) continue;
    const NameId id = resolved.id(decls, d);
    cover_id<std::uint8_t>(declarations, id, 0);
    if (declarations[id] < 2) ++declarations[id];
  }
  // The maps by name keep the context's numbers: a declaration's number
  // keys them without reading its spelling again.
  const bool same_numbers =
      ctx.object_sizes.table() == ctx.names && ctx.element_sizes.table() == ctx.names;
  for (const ast::Decl& d : decls) {
    const auto* v = as_var(d);
    if (!v || v->name.empty()) continue;
    const CType& r = resolved.of(decls, d);
    std::uint32_t size = 0;
    auto* a = r.get_if<ArrayType>();
    if (a && !a->length) {
      auto it = u.init_sizes.find(v->name.str());
      size = it == u.init_sizes.end() ? 0 : it->second;
    } else {
      size = sema::type_size(ctx, r);
    }
    const NameId id = resolved.id(decls, d);
    // Keyed by the number the declaration carries, without hashing its name.
    if (size != 0)
      ctx.object_sizes.insert_or_assign_id(same_numbers ? id : ctx.object_sizes.recall(v->ref()),
                                           size);
    if (a)
      if (std::uint32_t es = sema::type_size(ctx, *a->element); es != 0)
        ctx.element_sizes.insert_or_assign_id(
            same_numbers ? id : ctx.element_sizes.recall(v->ref()), es);
    // The completed type: this declaration's own, its array bound taken
    // from its initializer, or an earlier declaration's that gave a bound
    // this one lacks.
    const auto here = static_cast<std::uint32_t>(&d - decls.data());
    std::optional<CType> completion;
    if (size != 0 && a && !a->length) {
      std::uint32_t es = sema::type_size(ctx, *a->element);
      if (es != 0) completion = array_of(*a->element, size / es);
    }
    std::uint32_t item = here;
    cover_id<std::uint32_t>(u.merged_from, id, UnitTables::kNoItem);
    if (const std::uint32_t previous = u.merged_from[id]; previous != UnitTables::kNoItem) {
      const auto* pa = u.item_type(previous, decls, resolved).get_if<ArrayType>();
      const auto* da = (completion ? *completion : r).get_if<ArrayType>();
      if (da && !da->length && pa && pa->length) {
        item = previous;
        completion.reset();
      }
    }
    const CType& done = item != here ? u.item_type(item, decls, resolved)
                        : completion ? *completion
                                     : r;
    // The one declaration of a name recorded its expanded type already; it
    // is recorded again only when its completed type is another than its
    // own (a bound taken from an initializer, a typedef or tag resolved).
    const bool held = declarations[id] == 1 && item == here && !completion &&
                      (&r == &v->type.get() || r.shares(v->type) || CType::eq(r, v->type));
    if (!held) {
      if (size != 0)
        sema::record_object_type(ctx, v->ref(), done);
      else
        sema::declare_object_type(ctx, v->ref(), resolved.expanded(decls, d));
    }
    u.merged_from[id] = item;
    if (completion) u.completed.insert_or_assign(here, std::move(*completion));
  }
}

void build_globals(IrModule& m, const std::vector<ast::Decl>& decls,
                   const std::vector<ast::FunctionDef>& functions, const TypeContext& ctx,
                   const UnitTables& u, const ResolvedDecls& resolved,
                   const LowerOptions& options, std::uint32_t& clit_counter,
                   const std::string& unit_file, DiagnosticSink& sink, bool keep_globals) {
  // Keyed by name number: the names of defined functions and of aliases,
  // and the global each name made.
  NameTable& names = *ctx.names;
  // Made when first asked: a check asks only of the declarations it looks
  // at, and most of those it passes over.
  NameMarks defined(&names);
  bool defined_made = false;
  auto is_defined = [&](NameId id) {
    if (!defined_made) {
      defined_made = true;
      for (const auto& f : functions)
        if (!f.name.empty()) defined.set(names.recall(f.name), true);
      for (const auto& d : decls)
        if (auto* a = std::get_if<ast::AliasDecl>(&d.kind)) defined.insert(a->name());
    }
    return defined.contains(id);
  };
  constexpr std::uint32_t kNoGlobal = 0xFFFFFFFFu;
  std::vector<std::uint32_t> index;
  // Globals still of an array type without a bound: the declaration to warn at.
  std::vector<std::pair<std::size_t, const ast::Decl*>> unbounded;
  StaticSink sink_data{&m.strings, &m.globals, ir::file_tag_from_path(unit_file), &clit_counter};
  // The name number of a declaration that may make a global, else kNoName.
  auto may_name = [&](const ast::Decl& d, const ast::VarDecl* v) {
    if (!v || v->storage == StorageClass::Extern || v->storage == StorageClass::Typedef ||
        v->name.empty())
      return kNoName;
    return resolved.id(decls, d);
  };
  auto may_define = [&](const ast::Decl& d, const ast::VarDecl* v) {
    const NameId id = may_name(d, v);
    return id == kNoName || is_defined(id) ? kNoName : id;
  };
  // Room for every declaration that may make a global, at once: grown by
  // doubling, the list would hold its old and new arrays together at its
  // last step, the largest of the unit. A check keeps none.
  if (keep_globals) {
    std::size_t may_make = 0;
    for (const ast::Decl& d : decls) may_make += may_define(d, as_var(d)) != kNoName ? 1 : 0;
    m.globals.reserve(m.globals.size() + may_make);
  }
  for (const ast::Decl& d : decls) {
    const auto* v = as_var(d);
    // The tests that pass a declaration over, the one of the defined names
    // last.
    const NameId id = may_name(d, v);
    if (id == kNoName) continue;
    // The types resolved before the bodies still hold: a body declares
    // nothing that outlives it.
    const CType& declared = resolved.of(decls, d);
    if (declared.is(TypeTag::Function)) continue;
    // The completed type is read where the tables hold it.
    const CType* merged = u.merged(id, decls, resolved);
    const CType& r = merged ? *merged : declared;
    // A check keeps no globals: a declaration without an initializer
    // reports nothing here unless its type is an array still without a
    // bound, and the completed type is that of every declaration of the
    // name, so skipping one leaves the warnings of the others as they were.
    if (!keep_globals && !v->init) {
      const auto* ra = r.get_if<ArrayType>();
      if (!ra || ra->length) continue;
    }
    if (is_defined(id)) continue;
    // A size refused above (negative, or past the address space) leaves no
    // initializer to encode.
    const bool refused = refused_array_size(r, ctx);
    const ast::DeclAttrs& attrs = v->attrs();
    std::uint32_t align = std::max(sema::type_align(ctx, r), attrs.aligned.value_or(0));
    if (align == 0) align = 1;
    std::optional<std::vector<std::uint8_t>> bytes;
    std::vector<GlobalReloc> relocs;
    if (v->init && !refused) {
      const ast::Expr* value = &*v->init;
      if (!r.is(TypeTag::Array) && !r.is(TypeTag::Vla) && !r.is_aggregate()) {
        while (auto* c = std::get_if<ast::CompoundLitExpr>(&value->kind)) {
          if ((!c->type.is(TypeTag::Void) && !types_equal(c->type, v->type)) ||
              c->items.size() != 1 || !c->items[0].designators.empty())
            break;
          value = &*c->items[0].value;
        }
        if (auto pair = incompatible_pointer_pair(const_expr_type(*value, ctx), r, ctx))
          diag::push_category_warning(
              sink, d.file, SourceLocation{value->loc.line, value->loc.column, 0},
              "incompatible-pointer-types",
              fmt::format("initialisation: incompatible pointer types ('{}' to '{}') (C99 "
                          "§6.7.8p11)",
                          format_type(pair->first), format_type(pair->second)),
              std::nullopt);
      }
      // The initializer is encoded for the completed type. A check keeps no
      // data: the walk that proves an initializer constant, which leaves
      // nothing in the module, is all it needs.
      if (!keep_globals) {
        bytes = encode_static_init(*v->init, r, ctx);
      } else if (auto sd = build_static_data(*v->init, r, ctx, sink_data)) {
        bytes = std::move(sd->bytes);
        relocs = std::move(sd->relocs);
      }
      if (!bytes) {
        // An initializer the encoder cannot write is refused, never left
        // as zero bytes.
        diag::push_error(sink, d.file, SourceLocation{d.line, 1, 0},
                         "initializer element is not constant (C99 §6.6p6)");
      }
    }
    // The elements of a flexible array member lie past the type's size.
    std::uint32_t size = sema::type_size(ctx, r);
    if (bytes) size = std::max(size, static_cast<std::uint32_t>(bytes->size()));
    if (size == 0 && !bytes) size = 1;
    auto* ua = r.get_if<ArrayType>();
    const bool is_unbounded = ua && !ua->length && !bytes;
    if (id < index.size() && index[id] != kNoGlobal) {
      IrGlobal& g = m.globals[index[id]];
      if (!g.init && bytes) {
        g.init = std::move(bytes);
        g.relocs = std::move(relocs);
        g.weak = attrs.weak;
        g.size = std::max(g.size, size);
      }
      if (attrs.weak) g.weak = true;
      if (!g.section) g.section = attrs.section;
      if (!g.visibility) g.visibility = attrs.visibility;
      g.align = std::max(g.align, align);
      continue;
    }
    const bool had_bytes = bytes.has_value();
    cover_id<std::uint32_t>(index, id, kNoGlobal);
    index[id] = static_cast<std::uint32_t>(m.globals.size());
    if (is_unbounded && !had_bytes) unbounded.emplace_back(m.globals.size(), &d);
    // Made in its place in the list, not moved there.
    IrGlobal& g = m.globals.emplace_back();
    g.name = v->name;
    g.size = size;
    g.align = align;
    g.external = v->storage != StorageClass::Static;
    g.is_volatile = is_volatile_object(ctx, *v);
    g.read_only = is_const_object(ctx, *v);
    g.line = d.line;
    g.section = attrs.section;
    g.visibility = attrs.visibility;
    g.weak = attrs.weak || (options.fcommon && !had_bytes && v->storage != StorageClass::Static);
    g.init = std::move(bytes);
    g.relocs = std::move(relocs);
  }
  // A tentative array definition never completed has one element.
  for (auto [gi, d] : unbounded) {
    IrGlobal& g = m.globals[gi];
    if (g.init) continue;
    const auto* v = as_var(*d);
    CType r = sema::resolve_type(ctx, v->type);
    std::uint32_t es = sema::type_size(ctx, *r.as<ArrayType>().element);
    g.size = std::max<std::uint32_t>(es, 1);
    diag::push_warning(sink, d->file, SourceLocation{d->line, 1, 0},
                       fmt::format("array '{}' assumed to have one element", v->name));
  }
}

}  // namespace

namespace {

// Where each function definition stands among the file-scope items: the
// declaration a definition leaves is the last one of its name written at the
// definition's file and line (a later declaration on that same line only
// widens what the body sees). The declarations of one name are chained by
// index from the last, so the table holds two numbers per name and per item.
class DefinitionItems {
 public:
  DefinitionItems(const std::vector<ast::Decl>& decls, NameTable& names,
                  const std::vector<NameId>& ids)
      : decls_(decls), names_(names), previous_(decls.size(), kNone) {
    for (std::size_t i = 0; i < decls.size(); ++i) {
      const auto* v = as_var(decls[i]);
      if (!v || v->name.empty()) continue;
      const NameId id = ids[i];
      cover_id<std::uint32_t>(last_, id, kNone);
      previous_[i] = last_[id];
      last_[id] = static_cast<std::uint32_t>(i);
    }
  }
  // How many items the body of `f` sees, when its declaration is found.
  std::optional<std::size_t> visible_in(const ast::FunctionDef& f) const {
    if (f.name.empty()) return std::nullopt;
    const NameId id = names_.find(f.name);
    if (id == kNoName || id >= last_.size()) return std::nullopt;
    for (std::uint32_t i = last_[id]; i != kNone; i = previous_[i]) {
      const ast::Decl& d = decls_[i];
      if (d.line == f.line && d.file == f.file) return std::size_t{i} + 1;
    }
    return std::nullopt;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  const std::vector<ast::Decl>& decls_;
  const NameTable& names_;
  // By name number, the last item declaring the name; by item, the one
  // before it declaring the same name.
  std::vector<std::uint32_t> last_;
  std::vector<std::uint32_t> previous_;
};

}  // namespace

namespace {

// A named section holds code or data, never both: the assembler takes a
// section's attributes from its first opening and refuses an opening with
// others. An object placed where a function of the unit is placed is an
// error at the object, naming the function. Objects alone may share a
// section, whatever their initializers. A file-local function that nothing
// reaches is never called: it is not emitted, as a C compiler of the GNU
// kind never emits it, and so places no code where an object is placed.
void check_section_conflicts(const std::vector<ast::Decl>& decls, const std::vector<ast::FunctionDef>& functions,
                             IrModule& m, DiagnosticSink& sink) {
  if (std::none_of(m.functions.begin(), m.functions.end(), [](const IrFunction& f) { return bool(f.section); }))
    return;
  HashSet<std::string> data_sections;
  for (const IrGlobal& g : m.globals)
    if (g.section) data_sections.insert(*g.section);
  if (data_sections.empty()) return;
  const HashSet<std::string> reached = unref_static_dce::reached_functions(m);
  std::erase_if(m.functions, [&](const IrFunction& f) {
    return f.section && !f.external && data_sections.contains(*f.section) && !reached.contains(f.name);
  });
  HashMap<std::string, const ast::FunctionDef*> defs;
  for (const ast::FunctionDef& f : functions) defs.try_emplace(f.name.str(), &f);
  HashMap<std::string, const ast::FunctionDef*> code;
  for (const IrFunction& f : m.functions)
    if (const auto def = defs.find(f.name); f.section && def != defs.end()) code.try_emplace(*f.section, def->second);
  if (code.empty()) return;
  for (const IrGlobal& g : m.globals) {
    if (!g.section) continue;
    const auto it = code.find(*g.section);
    if (it == code.end()) continue;
    const ast::FunctionDef& f = *it->second;
    // The declaration that placed the object, for its file and line.
    const ast::Decl* placed = nullptr;
    for (const ast::Decl& d : decls)
      if (const auto* v = as_var(d); v && v->attrs().section == *g.section && v->name.str() == g.name) {
        placed = &d;
        break;
      }
    const std::string_view file = placed ? std::string_view(placed->file) : std::string_view(f.file);
    const std::uint32_t line = placed ? placed->line : g.line;
    diag::push_error(sink, file, SourceLocation{line, 1, 0},
                     fmt::format("'{}' causes a section type conflict with '{}' (defined at {}:{})", g.name,
                                 f.name.str(), std::string_view(f.file), f.line));
  }
}

// Adds what `a` says to `into`, a declaration's attributes or a function's
// fields of the same names: a section or visibility already there stays.
template <class Attrs>
void add_attrs(Attrs& into, const ast::DeclAttrs& a) {
  if (!into.section) into.section = a.section;
  if (!into.visibility) into.visibility = a.visibility;
  into.noreturn |= a.noreturn;
  into.weak |= a.weak;
  into.always_inline |= a.always_inline;
  into.noinline |= a.noinline;
  into.flatten |= a.flatten;
}

// What a function's other declarations say in attributes belongs to the
// defined function too, as it does for gcc: a prototype that makes `f` weak
// or places it in a section makes the definition after it so, whatever the
// definition itself repeats.
void merge_declared_function_attrs(const std::vector<ast::Decl>& decls, IrModule& m) {
  HashMap<std::string, ast::DeclAttrs> declared;
  for (const ast::Decl& d : decls) {
    const auto* v = as_var(d);
    if (!v || v->name.empty() || v->attrs() == ast::DeclAttrs{}) continue;
    add_attrs(declared[v->name.str()], v->attrs());
  }
  if (declared.empty()) return;
  for (IrFunction& f : m.functions)
    if (const auto it = declared.find(f.name); it != declared.end()) add_attrs(f, it->second);
}

// An alias names its target's storage: the functions address an object
// through the alias's name as through the target's, so that every later
// question about which object an access touches sees one object. A target
// that is weak (or common) or not defined here keeps the alias's own name:
// the linker may give the target another definition than the one the alias
// names.
void address_aliased_objects_by_target(IrModule& m) {
  if (m.aliases.empty()) return;
  HashMap<std::string, std::string> target_of;
  for (const auto& [alias, target] : m.aliases) target_of.emplace(alias, target);
  HashSet<std::string> local_objects;
  for (const IrGlobal& g : m.globals)
    if (!g.weak) local_objects.insert(g.name);
  HashMap<std::string, std::string> object_of;
  for (const auto& [alias, target] : m.aliases) {
    std::string t = target;
    for (std::size_t steps = 0; steps < m.aliases.size(); ++steps) {
      auto it = target_of.find(t);
      if (it == target_of.end()) break;
      t = it->second;
    }
    if (local_objects.contains(t)) object_of.emplace(alias, std::move(t));
  }
  if (object_of.empty()) return;
  for (IrFunction& f : m.functions)
    for (IrBlock& b : f.blocks)
      for (IrInst& i : b.insts)
        if (auto* g = std::get_if<inst::GlobalAddr>(&i))
          if (auto it = object_of.find(g->name); it != object_of.end()) g->name = it->second;
}

// A context made for the unit enters its types in the unit's table, the one
// the tree's type operands are entries of (when the tree came with one),
// and follows the type switches of the options.
void prepare_unit_context(TypeContext& c, const std::shared_ptr<types::TypeTable>& node_types,
                          const LowerOptions& options) {
  if (node_types) c.type_table = node_types;
  apply_type_switches(c, options);
}

// Step 4: array bounds that the parser left as expressions, evaluated in
// `rewritten`, a copy of the list made only when some bound needs
// rewriting (its types' entries in `rewritten_types`, which live as long as
// the list: the context's table may be replaced later). True when a type
// was rewritten.
bool rewrite_array_bounds(const std::vector<ast::Decl>& decls_in,
                          const std::vector<std::uint8_t>& plain, TypeContext& ctx,
                          DiagnosticSink& sink, std::vector<ast::Decl>& rewritten,
                          std::shared_ptr<types::TypeTable>& rewritten_types) {
  // The declarations with member bounds are noted in the same walk.
  std::vector<std::size_t> with_member_bounds;
  bool any_bounds = false;
  for (std::size_t i = 0; i < decls_in.size(); ++i) {
    if (!plain[i] && has_member_bounds(decls_in[i])) with_member_bounds.push_back(i);
    if (!decls_in[i].vla_bounds.empty()) any_bounds = true;
  }
  if (!with_member_bounds.empty()) any_bounds = true;
  if (!any_bounds) return false;
  rewritten_types = ctx.type_table ? ctx.type_table : std::make_shared<types::TypeTable>();
  rewritten = decls_in;
  bool rewrote = false;
  std::size_t known = 0;  // the declarations noted for the bounds' evaluation
  std::size_t next_members = 0;  // into with_member_bounds
  for (std::size_t i = 0; i < rewritten.size(); ++i) {
    ast::Decl& d = rewritten[i];
    if (next_members < with_member_bounds.size() && with_member_bounds[next_members] == i) {
      fix_member_bounds(d, ctx, *rewritten_types);
      ++next_members;
      rewrote = true;
    }
    if (d.vla_bounds.empty()) continue;
    // The bounds may name earlier objects (`sizeof g`).
    for (; known < i; ++known) note_earlier_object(rewritten[known], ctx);
    std::string name;
    std::size_t unevaluated = 0;
    if (auto* v = std::get_if<ast::VarDecl>(&d.kind)) {
      v->type = types::TypeRef(*rewritten_types,
                               fix_variable_levels(v->type, d.vla_bounds, ctx, &unevaluated));
      name = v->name;
    } else if (auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
      t->type = types::TypeRef(*rewritten_types,
                               fix_variable_levels(t->type, d.vla_bounds, ctx, &unevaluated));
      name = t->name;
    }
    if (unevaluated != 0 && !name.empty())
      diag::push_error(sink, d.file, SourceLocation{d.line, 1, 0},
                       fmt::format("variably modified '{}' at file scope (C99 §6.7.5.2p2)", name));
    check_dimension_signs(d.vla_bounds, ctx, d.file, name, sink);
    rewrote = true;
  }
  return rewrote;
}

// Whether a tag's type carries its definition's body.
bool has_tag_body(const CType& t) {
  const auto* a = t.aggregate();
  return (a && a->members) || (t.is(TypeTag::Enum) && t.as<EnumType>().enumerators);
}

// The unit's context made again over the rewritten declarations, keeping
// what `ctx` learned: the named values, the object types and the tag
// definitions the new context lacks.
TypeContext context_after_rewrite(TypeContext& ctx, const std::vector<ast::Decl>& decls,
                                  const std::shared_ptr<NameTable>& names,
                                  const std::shared_ptr<types::TypeTable>& node_types,
                                  const LowerOptions& options) {
  TypeContext fresh = unit_type_context(decls, names);
  prepare_unit_context(fresh, node_types, options);
  fresh.named_values = ctx.named_values;
  fresh.object_types = ctx.object_types;
  for (const auto entry : ctx.tags) {
    const std::string_view tag = entry.first;
    const CType& t = entry.second;
    auto it = fresh.tags.find(tag);
    const bool old_body = has_tag_body(t);
    const bool fresh_body = it != fresh.tags.end() && has_tag_body(it->second);
    if (it == fresh.tags.end() || (!fresh_body && old_body))
      sema::register_type_tags(fresh, sema::bind_tag_definition(ctx, t));
  }
  return fresh;
}

// Step 6: the tag definitions for the later steps, each the whole type in
// the type system's byte encoding, from which the cross-unit definition
// check reads it back.
void record_tag_types(const TypeContext& ctx, IrModule& m) {
  for (const auto entry : ctx.tags) {
    const std::string_view tag = entry.first;
    const CType& t = entry.second;
    const auto* a = t.aggregate();
    const auto* e = t.get_if<EnumType>();
    if ((a && a->members) || (e && e->enumerators)) {
      std::vector<std::uint8_t> bytes;
      ast::encode_ctype(t, bytes);
      m.tag_types.insert_or_assign(std::string(tag), IrTagType{std::string(bytes.begin(), bytes.end())});
    }
  }
}

// Step 7: array sizes of the declared types.
void check_declared_array_sizes(const std::vector<ast::Decl>& decls, TypeContext& ctx,
                                DiagnosticSink& sink) {
  for (const ast::Decl& d : decls) {
    const auto* t = std::get_if<ast::TypedefDecl>(&d.kind);
    const auto* v = as_var(d);
    if ((t && !may_hold_array_sizes(t->type)) || (v && !may_hold_array_sizes(v->type))) continue;
    HashSet<std::string> visited;
    if (t) {
      check_array_sizes(t->type, ctx, d.file, d.line, t->name.str(), sink, visited);
    } else if (v) {
      check_array_sizes(v->type, ctx, d.file, d.line, v->name.str(), sink, visited);
    } else if (auto* g = std::get_if<ast::TagDecl>(&d.kind)) {
      std::string name;
      if (const auto* a = g->type.aggregate(); a && a->members && a->tag) name = *a->tag;
      check_array_sizes(g->type, ctx, d.file, d.line, name, sink, visited);
    }
  }
}

// The declared objects' and defined functions' types entered in the
// context. Only objects and functions have types made for them, and of
// those only the ones not plain: each is given its place in the lists (the
// list sized once).
void declare_object_types(const std::vector<ast::Decl>& decls,
                          const std::vector<ast::FunctionDef>& functions,
                          const std::vector<std::uint8_t>& plain, TypeContext& ctx,
                          ResolvedDecls& resolved) {
  std::vector<std::uint32_t>& slots = resolved.types.slots;
  slots.assign(decls.size(), sema::DeclTypes::kAsDeclared);
  std::uint32_t made = 0;
  for (std::size_t i = 0; i < decls.size(); ++i)
    if (!plain[i] && as_var(decls[i])) slots[i] = made++;
  resolved.types.expanded.reserve(made);
  for (std::size_t i = 0; i < decls.size(); ++i) {
    const auto* v = as_var(decls[i]);
    if (!v) continue;
    if (resolved.types.declared_as_is(i)) {
      if (!v->name.empty())
        sema::declare_object_type_id(ctx, resolved.types.ids[i], v->ref(), v->type);
      continue;
    }
    if (v->name.empty()) {
      resolved.types.expanded.emplace_back();
      continue;
    }
    const CType& e = resolved.types.expanded.emplace_back(sema::expand_type(ctx, v->type));
    sema::declare_object_type_id(ctx, resolved.types.ids[i], v->ref(), e);
  }
  // Functions defined without a separate declaration are known by their type too.
  for (const ast::FunctionDef& f : functions) {
    // By the handle: one of the map's table answers its number at once.
    if (ctx.object_types.contains_id(ctx.object_types.id_of_ref(f.name))) continue;
    sema::record_object_type(ctx, f.ref(), function_def_type(f));
  }
}

// Step 11: the module's file-scope assembly and aliases.
void collect_asm_and_aliases(const std::vector<ast::Decl>& decls, IrModule& m) {
  for (const ast::Decl& d : decls) {
    if (auto* a = std::get_if<ast::AsmDecl>(&d.kind)) m.asm_blocks.push_back(a->text);
    if (auto* a = std::get_if<ast::AliasDecl>(&d.kind)) m.aliases.emplace_back(a->name(), a->target());
  }
}

// Step 13: the function bodies. The file-level context is built once; each
// body enters a scope of its own over it and leaves it as it found it. A
// list of functions the caller hands over as its own (not const) has each
// function's body and parameters let go once it is lowered.
template <class Functions>
void lower_bodies(Functions& functions_in, const std::vector<ast::Decl>& decls,
                  NameTable& names, const ResolvedDecls& resolved, const UnitTables& tables,
                  sema::FunctionContext& fctx, bool keep_bodies, const std::string& file,
                  DiagnosticSink& sink, IrModule& m, GlobalsSeen& seen) {
  constexpr bool let_bodies_go = !std::is_const_v<Functions>;
  const std::vector<ast::FunctionDef>& functions = functions_in;
  for (const auto& g : functions) {
    const ast::DeclAttrs& attrs = g.attrs();
    if (attrs.noreturn) fctx.noreturn_functions.insert(g.name.str());
    if (attrs.returns_twice) fctx.returns_twice_functions.insert(g.name.str());
  }
  BodyRoom room;
  if (keep_bodies) m.functions.reserve(m.functions.size() + functions.size());
  const DefinitionItems definition_items(decls, names, resolved.types.ids);
  for (std::size_t i = 0; i < functions.size(); ++i) {
    const ast::FunctionDef& f = functions[i];
    fctx.visible_items = definition_items.visible_in(f);
    sema::enter_function(fctx);
    lower_function_body(f, fctx, sink, file, m.strings, m.globals, tables.init_sizes, m.functions,
                        &seen, &room);
    sema::leave_function(fctx);
    // Past this point only the definitions' names are read (build_globals).
    // A check keeps no IR beside the tree: its tree goes as a whole, later.
    if constexpr (let_bodies_go) {
      if (keep_bodies) {
        ast::FunctionDef& done = functions_in[i];
        done.body = ast::Stmt{};
        std::vector<ast::ParamDecl>().swap(done.params);
      }
    }
  }
}

// The lowering of a unit, in its numbered steps.
template <class Functions>
IrModule lower_unit(const std::string& file, const std::vector<ast::Decl>& decls_in,
                    Functions& functions_in, const LowerOptions& options, DiagnosticSink& sink,
                    bool keep_bodies, std::shared_ptr<NameTable> names,
                    std::shared_ptr<types::TypeTable> node_types) {
  const std::vector<ast::FunctionDef>& functions = functions_in;
  IrModule m;
  m.name = file;
  const bool names_from_parser = names != nullptr;
  if (!names) names = std::make_shared<NameTable>();
  // Which declarations are of a plain type, looked at once for every pass.
  std::vector<std::uint8_t> plain = plain_decls(decls_in);
  // 1. The unit's type context.
  TypeContext ctx = unit_type_context(decls_in, names);
  prepare_unit_context(ctx, node_types, options);
  // 2. Pass 1 against a context of its own, which sees the declarations in order.
  {
    TypeContext check_ctx = sema::new_type_context(names);
    prepare_unit_context(check_ctx, node_types, options);
    if (!run_pass1(file, decls_in, functions, plain, check_ctx, sink)) return m;
  }
  // 3. Named constants.
  for (const ast::Decl& d : decls_in)
    if (auto* v = as_var(d)) record_named(ctx, *v);
  // 4. Array bounds that the parser left as expressions.
  std::shared_ptr<types::TypeTable> rewritten_types;
  std::vector<ast::Decl> rewritten;
  const bool rewrote = rewrite_array_bounds(decls_in, plain, ctx, sink, rewritten, rewritten_types);
  const std::vector<ast::Decl>& decls = rewritten_types ? rewritten : decls_in;
  if (rewrote) ctx = context_after_rewrite(ctx, decls, names, node_types, options);
  // 5. Static assertions, each against the declarations before it.
  run_static_assertions(file, decls, ctx, options, sink);
  // 6. The tag definitions for the later steps.
  record_tag_types(ctx, m);
  // 7. Array sizes; declared types.
  check_declared_array_sizes(decls, ctx, sink);
  // Every declaration and definition may name an object: the maps are sized
  // once instead of growing through the whole unit.
  ctx.object_types.reserve(ctx.object_types.size() + decls.size() + functions.size());
  ResolvedDecls resolved;
  number_decls(decls, *names, resolved);
  // The rewritten bounds may have changed the declared types.
  if (rewrote) plain = plain_decls(decls);
  declare_object_types(decls, functions, plain, ctx, resolved);
  std::vector<std::uint8_t>().swap(plain);
  // 8 and 10. Initializer sizes, size tables and completed object types.
  UnitTables tables;
  resolve_decls(decls, ctx, resolved);
  // 9. Redeclarations and redefinitions.
  check_redeclarations(file, decls, functions, ctx, resolved, sink);
  build_size_tables(decls, ctx, resolved, tables);
  // 11. The module's file-scope assembly and aliases.
  collect_asm_and_aliases(decls, m);
  // 13. Function bodies. The types the bodies' nodes are given are handles
  // of the unit's table, the context's since step 1: a node keeps its
  // handle for as long as the tree lives.
  const bool types_in_nodes = node_types != nullptr;
  if (types_in_nodes) ctx.type_table = std::move(node_types);
  sema::FunctionContext fctx =
      sema::function_context(std::move(ctx), decls, options.default_conv, &resolved.types);
  // The resolved types stay for the globals' completed types.
  std::vector<CType>().swap(resolved.types.expanded);
  fctx.implicit_decl = options.implicit_decl;
  fctx.names_from_parser = names_from_parser;
  fctx.types_in_nodes = types_in_nodes;
  fctx.keep_ir = keep_bodies;
  GlobalsSeen seen;
  lower_bodies(functions_in, decls, *names, resolved, tables, fctx, keep_bodies, file, sink, m,
               seen);
  ctx = std::move(fctx.types);
  if (keep_bodies) merge_declared_function_attrs(decls, m);
  // The rewrites that loop a function need to know which calls may return
  // twice, declarations without a body included.
  m.returns_twice_functions = std::move(fctx.returns_twice_functions);
  // The body-only tables go before the globals are built.
  fctx = sema::FunctionContext{};
  // 12. Conventions and library built-ins, which only code generation reads
  // and which report nothing: a check that keeps no bodies skips them. The
  // bodies read neither table, so they are made once the bodies' tables are
  // gone, which lowers the unit's peak by their size.
  if (keep_bodies) assign_conventions(m, decls, functions, ctx, resolved, options.default_conv);
  // 14. Globals.
  std::uint32_t clit_counter = compound_literals_so_far(seen, m.globals);
  build_globals(m, decls, functions, ctx, tables, resolved, options, clit_counter, file, sink,
                keep_bodies);
  if (keep_bodies) check_section_conflicts(decls, functions, m, sink);
  address_aliased_objects_by_target(m);
  return m;
}

}  // namespace

IrModule lower_translation_unit(const std::string& file, const std::vector<ast::Decl>& decls,
                                const std::vector<ast::FunctionDef>& functions,
                                const LowerOptions& options, DiagnosticSink& sink,
                                bool keep_bodies, std::shared_ptr<NameTable> names,
                                std::shared_ptr<types::TypeTable> node_types) {
  return lower_unit(file, decls, functions, options, sink, keep_bodies, std::move(names),
                    std::move(node_types));
}

IrModule lower_translation_unit(const std::string& file, ast::TranslationUnit& unit,
                                const LowerOptions& options, DiagnosticSink& sink,
                                bool keep_bodies) {
  return lower_unit(file, unit.items, unit.functions, options, sink, keep_bodies, unit.names,
                    unit.types);
}

std::string dump_module_data(const IrModule& m) {
  std::string out;
  for (const IrGlobal& g : m.globals) {
    out += fmt::format("global {} size {} align {}", g.name, g.size, g.align);
    if (g.external) out += " external";
    if (g.weak) out += " weak";
    if (g.read_only) out += " read_only";
    if (g.is_volatile) out += " volatile";
    if (g.section) out += fmt::format(" section \"{}\"", *g.section);
    if (g.visibility) out += fmt::format(" visibility \"{}\"", *g.visibility);
    out += fmt::format(" line {}\n", g.line);
    if (g.init) {
      out += "  bytes";
      for (std::size_t i = 0; i < g.init->size(); ++i) {
        if (i != 0 && i % 16 == 0) out += "\n       ";
        out += fmt::format(" {:02x}", (*g.init)[i]);
      }
      if (g.init->empty()) out += " (empty)";
      out += '\n';
    }
    for (const GlobalReloc& r : g.relocs) out += fmt::format("  reloc {} {}\n", r.offset, r.symbol);
  }
  for (const StringLiteral& s : m.strings) {
    out += fmt::format("string {} width {}", s.name, s.width);
    for (auto b : s.bytes) out += fmt::format(" {:02x}", b);
    out += '\n';
  }
  return out;
}

}  // namespace cc_core::lower
