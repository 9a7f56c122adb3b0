// The lowering's view of the type system and of the compilation options.
#include "cc-core/lower/sema_support.hpp"

#include <bit>
#include <cstring>

namespace cc_core::lower {

LowerOptions lower_options_from(const CompileOptions& o) {
  LowerOptions r;
  switch (o.abi) {
    case AbiKind::Fastcall: r.default_conv = IrCallConv::Fastcall; break;
    case AbiKind::Cdecl: r.default_conv = IrCallConv::Stdargs; break;
    case AbiKind::PureC: r.default_conv = IrCallConv::PureC; break;
  }
  const bool hardware_fpu =
      o.fpu == FpuKind::M68881 || o.fpu == FpuKind::M68040 || o.fpu == FpuKind::M68060;
  r.long_double_mode = hardware_fpu ? 2 : 0;
  CStandard s = o.std == CStandard::Unset ? default_standard(o.dialect) : o.std;
  r.implicit_decl = (s == CStandard::C89 || s == CStandard::Unset) ? 0 : 1;
  r.fcommon = o.fcommon;
  r.short_enums = o.short_enums;
  r.short_int = o.short_int;
  return r;
}

void apply_type_switches(sema::TypeContext& ctx, const LowerOptions& o) {
  ctx.fpu_kind = o.long_double_mode;
  ctx.short_enums = o.short_enums ? 1 : 0;
  ctx.short_int = o.short_int ? 1 : 0;
}

}  // namespace cc_core::lower

namespace cc_core::sema {

using namespace types;

namespace {

// The file scope the bodies see, from the unit's declarations and the
// types the unit gave them: one entry per name, made once, from the last
// declaration of the name (the one declaring it item by item would leave).
// `ids` gives each item's number in the scopes' table, kNoName for an item
// that declares no ordinary identifier; `known`, when given, holds the
// expanded type of each named object or function, which is taken.
void build_file_scope(scope::NameScopes& s, const TypeContext& ctx,
                      const std::vector<ast::Decl>& decls, const std::vector<NameId>& ids,
                      DeclTypes* known) {
  NameMap<scope::ScopeEntry>& file = s.scopes.front();
  file.reserve(file.size() + decls.size());
  const bool same_table = ctx.file_types.table() == s.names;
  // The lowering declares no file object of its own: most units ask the
  // map nothing.
  const bool any_file_types = !ctx.file_types.empty();
  for (std::size_t i = decls.size(); i-- > 0;) {
    if (ids[i] == kNoName) continue;
    const auto [e, made] = file.try_emplace_id(ids[i]);
    if (!made) continue;
    const ast::Decl& d = decls[i];
    if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
      e->type = t->type;
      e->storage = StorageClass::Typedef;
      continue;
    }
    const auto& v = std::get<ast::VarDecl>(d.kind);
    const CType* ft =
        !any_file_types
            ? nullptr
            : ctx.file_types.get(same_table ? ids[i] : ctx.file_types.id_of_ref(v.ref()));
    if (ft)
      e->type = *ft;
    else if (known && known->declared_as_is(i))
      e->type = v.type;
    else if (known)
      e->type = std::move(known->expanded[known->slots[i]]);
    else
      e->type = expand_type(ctx, v.type);
    e->align = v.attrs().aligned;
    e->is_function = e->type.is(TypeTag::Function);
    // Only a pointer, an array of them or a typedef name carries
    // qualifiers of its own.
    const bool own_qualifiers = !v.type.is(TypeTag::Void) && !v.type.is(TypeTag::Bool) &&
                                !v.type.is(TypeTag::Int) && !v.type.is(TypeTag::Float) &&
                                !v.type.is(TypeTag::Function);
    e->is_volatile = v.is_volatile || (own_qualifiers && type_self_volatile(ctx, v.type));
    e->is_const = v.is_const || (own_qualifiers && type_self_const(ctx, v.type));
    e->storage = v.storage;
  }
}

}  // namespace

FunctionContext function_context(TypeContext ctx, const std::vector<ast::Decl>& decls,
                                 IrCallConv default_conv, DeclTypes* known) {
  FunctionContext f;
  f.short_int = ctx.short_int;
  f.decls = &decls;
  f.default_conv = default_conv;
  for (const char* n : {"exit", "abort", "_exit", "quick_exit", "__builtin_unreachable"})
    f.noreturn_functions.insert(n);
  for (const char* n : {"setjmp", "_setjmp", "sigsetjmp"}) f.returns_twice_functions.insert(n);
  f.names = scope::new_scopes(ctx.names);
  f.prototype_lines = NameMap<std::uint32_t>(f.names.names);
  f.file_objects = NameMarks(f.names.names.get());
  NameTable& table = *f.names.names;
  // Each item's name numbered once, for the file scope and the tables below
  // (the unit's numbers when it gives them).
  const bool numbered = known && known->ids.size() == decls.size();
  std::vector<NameId> own_ids;
  if (!numbered) own_ids.assign(decls.size(), kNoName);
  const std::vector<NameId>& ids = numbered ? known->ids : own_ids;
  // The map of prototypes' lines made its size once, when the unit's
  // types tell how many it holds.
  // The marks of the file's objects made their length once, for the
  // largest number an item has (set and cleared), not grown item by item.
  if (numbered) {
    NameId top = kNoName;
    for (const NameId id : ids)
      if (id != kNoName && (top == kNoName || id > top)) top = id;
    if (top != kNoName) {
      f.file_objects.set(top, true);
      f.file_objects.set(top, false);
    }
  }
  auto known_type = [&](std::size_t i, const ast::VarDecl& v) -> const CType& {
    return known->resolved_of(i, v.type.get());
  };
  if (known) {
    std::size_t prototypes = 0;
    for (std::size_t i = 0; i < decls.size(); ++i) {
      const auto* v = std::get_if<ast::VarDecl>(&decls[i].kind);
      if (!v || v->name.empty()) continue;
      if (const auto* fn = known_type(i, *v).get_if<FunctionType>(); fn && fn->prototyped)
        ++prototypes;
    }
    f.prototype_lines.reserve(prototypes);
  }
  CType own;
  for (std::size_t i = 0; i < decls.size(); ++i) {
    const ast::Decl& d = decls[i];
    if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
      if (!numbered) own_ids[i] = table.recall(t->name);
    } else if (const auto* v = std::get_if<ast::VarDecl>(&d.kind)) {
      if (v->name.empty()) continue;
      if (!numbered) own_ids[i] = table.recall(v->name);
      const NameId id = ids[i];
      f.first_declarations.try_emplace(id, static_cast<std::uint32_t>(i));
      const ast::DeclAttrs& attrs = v->attrs();
      if (attrs.noreturn) f.noreturn_functions.insert(v->name.str());
      if (attrs.returns_twice) f.returns_twice_functions.insert(v->name.str());
      if (attrs.weak) f.possibly_aliased.insert(v->name.str());
      if (!known) own = resolve_type(ctx, v->type);
      const CType& r = known ? known_type(i, *v) : own;
      if (const auto* fn = r.get_if<FunctionType>(); fn && fn->prototyped)
        if (auto [line, made] = f.prototype_lines.try_emplace_id(id); made) *line = d.line;
      if (v->storage != StorageClass::Extern && v->storage != StorageClass::Typedef &&
          !r.is(TypeTag::Function))
        f.file_objects.set(id, true);
    } else if (const auto* a = std::get_if<ast::AliasDecl>(&d.kind)) {
      f.asm_defined_names.insert(a->name());
      f.possibly_aliased.insert(a->name());
      f.possibly_aliased.insert(a->target());
    } else if (const auto* s = std::get_if<ast::AsmDecl>(&d.kind)) {
      f.has_file_asm = true;
      // Identifiers of the assembly text: runs of letters, digits, '_' and '.'.
      std::string cur;
      auto flush = [&] {
        if (!cur.empty() && !(cur[0] >= '0' && cur[0] <= '9')) f.asm_defined_names.insert(cur);
        cur.clear();
      };
      for (char c : s->text) {
        bool id = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '.';
        if (id)
          cur += c;
        else
          flush();
      }
      flush();
    } else if (const auto* r = std::get_if<ast::RegcallDecl>(&d.kind)) {
      f.register_params.insert_or_assign(r->function(), r->registers());
    }
  }
  build_file_scope(f.names, ctx, decls, ids, known);
  f.types = std::move(ctx);
  return f;
}

void enter_function(FunctionContext& f) { push_type_scope(f.types); }

void leave_function(FunctionContext& f) {
  while (!f.types.scopes.empty()) pop_type_scope(f.types);
  // A body opens its scopes above the file scope, which is never popped
  // for good.
  if (f.names.scopes.empty()) {
    f.names = scope::new_scopes(f.types.names);
    scope::declare_file_items(f.names, f.types, *f.decls);
  }
  f.names.scopes.resize(1);
  if (!f.types.label_values.empty()) f.types.label_values = {};
}

std::optional<CType> aggregate_definition(TypeContext& ctx, const CType& type) {
  const CType* t = &type;
  for (;;) {
    if (auto* p = t->get_if<PointerType>())
      t = &*p->pointee;
    else if (auto* a = t->get_if<ArrayType>())
      t = &*a->element;
    else if (auto* v = t->get_if<VlaType>())
      t = &*v->element;
    else if (auto* fn = t->get_if<FunctionType>())
      t = &*fn->ret;
    else
      break;
  }
  if (const auto* a = t->aggregate()) {
    if (a->members || (a->tag && !ctx.tags.contains(*a->tag))) register_type_tags(ctx, *t);
  } else if (const auto* e = t->get_if<EnumType>(); e && e->enumerators) {
    register_type_tags(ctx, *t);
  }
  CType r = resolve_type(ctx, *t);
  if (const auto* a = r.aggregate(); a && a->members) return r;
  return std::nullopt;
}

void refresh_tag_definitions(TypeContext& ctx) { check_tag_definitions(ctx); }

void record_static_local(TypeContext& ctx, const std::string& local, const std::string& symbol,
                         const CType& type) {
  declare_static_local(ctx, local, symbol, type);
}

CType complete_from_previous(const TypeContext& ctx, const CType& type, const CType& previous) {
  return complete_array_type(ctx, type, previous);
}

bool is_const_qualified(const TypeContext& ctx, const CType& type) {
  return type_self_const(ctx, type);
}

bool is_volatile_qualified(const TypeContext& ctx, const CType& type) {
  return type_self_volatile(ctx, type);
}

QualifiedParam qualified_param_type(CType resolved, DeclFlags flags) {
  return QualifiedParam{std::move(resolved), flags};
}

std::uint32_t member_alignment(const TypeContext& ctx, const Member& member,
                               const AggregateAttrs& attrs) {
  return member_align(ctx, member, attrs);
}

void record_object_type(TypeContext& ctx, NameRef name, const CType& type) {
  declare_object_type(ctx, name, expand_type(ctx, type));
}

void record_named_constant(TypeContext& ctx, const std::string& name,
                           std::optional<NamedConstant> value) {
  NamedValue v{-1, kNoNamedValue};
  if (value) {
    if (value->is_float)
      v = NamedValue{1, std::bit_cast<std::int64_t>(value->float_value)};
    else
      v = NamedValue{0, value->int_value};
  }
  record_named_value(ctx, name, v);
}

std::optional<NamedConstant> named_constant(const TypeContext& ctx, NameRef name) {
  NamedValue v = lookup_named_constant(ctx, name);
  if (v.kind == 0) return NamedConstant{false, v.value, 0};
  if (v.kind == 1) return NamedConstant{true, 0, std::bit_cast<double>(v.value)};
  return std::nullopt;
}

}  // namespace cc_core::sema
