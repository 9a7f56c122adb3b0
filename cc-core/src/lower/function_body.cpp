// Function definitions: the IR function's signature and attributes. Bodies
// are lowered as far as statement lowering reaches; a statement it cannot
// lower yet is reported instead of being dropped silently.
#include <fmt/format.h>

#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "cc-core/ir/builder.hpp"
#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/state.hpp"
#include "cc-core/lower/unit.hpp"
#include "lower/expr_parts.hpp"

namespace cc_core::lower {

using namespace types;

namespace {

// The IR type a value of the resolved type `r` is held as.
IrType resolved_value_type(const TypeContext& ctx, const CType& r) {
  if (r.is(TypeTag::Complex) || r.is_aggregate()) return IrType::Ptr;
  return sema::ir_type_of(ctx, r);
}

// The IR type a parameter of the resolved type `r` arrives as: aggregates
// of 1 to 4 bytes by value as an integer of their size, larger ones by the
// address of a copy.
IrType param_ir_type(const TypeContext& ctx, const CType& r) {
  if (body::call_aggregate(r)) {
    std::uint32_t size = sema::type_size(ctx, r);
    if (size >= 1 && size <= 4) return body::register_aggregate_type(size);
  }
  return resolved_value_type(ctx, r);
}

// The parameters' types resolved, in order: the signature, the checks and
// the parameters' homes all read them, and nothing between declares a
// typedef or a tag, so each is resolved once.
using ResolvedParams = boost::container::small_vector<CType, 8>;

// What the back end reads of each parameter: the register `__reg` or the
// function's `#pragma regcall` list names, the alignment of what a pointer
// parameter points to (when above 1), and whether it is restrict. A
// parameter of variably modified type has neither of the last two.
void record_parameter_facts(body::Body& B, const ast::FunctionDef& def, const ValId* values,
                            const ResolvedParams& resolved) {
  const TypeContext& ctx = B.st.fctx->types;
  FunctionBuilder& b = B.st.b;
  const auto listed = B.st.fctx->register_params.find(def.name.str());
  const std::vector<std::string>* regcall =
      listed == B.st.fctx->register_params.end() ? nullptr : &listed->second;
  for (std::size_t i = 0; i < def.params.size(); ++i) {
    const ast::ParamDecl& p = def.params[i];
    if (p.reg)
      ir::set_param_reg(b, values[i], *p.reg);
    else if (regcall && i < regcall->size() && !(*regcall)[i].empty())
      ir::set_param_reg(b, values[i], (*regcall)[i]);
    const CType& r = resolved[i];
    if (body::call_aggregate(r) || sema::is_variably_modified(ctx, r)) continue;
    const CType* pointee = nullptr;
    if (const auto* q = r.get_if<PointerType>()) pointee = &*q->pointee;
    if (const auto* a = r.get_if<ArrayType>()) pointee = &*a->element;
    if (!pointee) continue;
    const std::uint32_t align = sema::type_align(ctx, sema::resolve_type(ctx, *pointee));
    if (align > 1) ir::set_param_pointee_align(b, values[i], align);
    const auto* q = r.get_if<PointerType>();
    if (p.is_restrict || p.array_restrict || (q && q->restrict))
      ir::add_noalias_param(b, values[i]);
  }
}

// The bytes a named parameter takes in the stack argument area: at least
// a slot of `min_slot` bytes, and an aggregate of 5 bytes or more is passed
// as a 4-byte pointer to a copy.
std::uint32_t named_arg_size(const TypeContext& ctx, const CType& r, std::uint32_t min_slot) {
  std::uint32_t size = sema::type_size(ctx, r);
  if (r.is(TypeTag::Array) || r.is(TypeTag::Vla) || r.is(TypeTag::Function)) size = 4;
  if (body::call_aggregate(r) && size >= 5) size = 4;
  return std::max(size, min_slot);
}

// A defined function receives its parameters by value, so each must have a
// complete type: a structure, union or enumeration whose tag was never
// defined has no size to pass.
void check_parameter_types_complete(const ast::FunctionDef& def, const TypeContext& ctx,
                                    const ResolvedParams& resolved, DiagnosticSink& sink,
                                    const std::string& file) {
  for (std::size_t i = 0; i < def.params.size(); ++i) {
    const ast::ParamDecl& p = def.params[i];
    const CType& r = resolved[i];
    const auto* e = r.get_if<EnumType>();
    const auto* g = r.aggregate();
    // An enumeration names its tag; its list is in the tag table.
    const bool enum_undefined =
        e && !e->enumerators &&
        (!e->tag || std::none_of(ctx.tags.begin(), ctx.tags.end(), [&](const auto& entry) {
          const auto* d = entry.second.template get_if<EnumType>();
          return d && d->enumerators && d->tag == e->tag;
        }));
    if (!enum_undefined && !(g && !g->members)) continue;
    diag::push_error(sink, file, SourceLocation{def.line, 1, 0},
                     p.name.empty() ? fmt::format("parameter {} has incomplete type '{}'", i + 1, format_type(r))
                                    : fmt::format("parameter {} ('{}') has incomplete type '{}'", i + 1,
                                                  p.name, format_type(r)));
  }
}

// A parameter named twice, and a declaration in the body's outermost block
// that names a parameter again: both would redefine the parameter in its
// own scope. Nested blocks may hide a parameter freely.
void check_parameter_redefinitions(const ast::FunctionDef& def, const NameTable& table,
                                   DiagnosticSink& sink, const std::string& file) {
  if (def.params.empty()) return;
  const auto* block = std::get_if<ast::BlockStmt>(&def.body.kind);
  // A single parameter can only be named again by the body: a body that
  // opens with no declarations leaves nothing to compare.
  if (def.params.size() == 1 &&
      (!block || std::none_of(block->items.begin(), block->items.end(), [](const auto& item) {
         return std::holds_alternative<std::vector<ast::LocalDecl>>(item);
       })))
    return;
  // A short list is searched in place; a long one is marked by the numbers
  // the unit's table gave its names when it gave them all (a name of the
  // same spelling has the same number), else kept in a set.
  const bool many = def.params.size() > 8;
  const bool by_number =
      many && std::all_of(def.params.begin(), def.params.end(), [&](const ast::ParamDecl& p) {
        return p.name.empty() || table.owns(p.name);
      });
  boost::container::small_vector<std::string_view, 8> few;
  HashSet<std::string_view> names;
  std::vector<std::uint8_t> marks;
  if (by_number)
    marks.resize(table.size(), 0);
  else if (many)
    names.reserve(def.params.size());
  auto contains = [&](Name n) {
    if (by_number) {
      const NameId id = table.find(n);
      return id != kNoName && marks[id] != 0;
    }
    return many ? names.contains(n.spelling())
                : std::find(few.begin(), few.end(), n.spelling()) != few.end();
  };
  auto insert = [&](Name n) {
    if (by_number) return std::exchange(marks[n.id()], std::uint8_t{1}) == 0;
    if (many) return names.insert(n.spelling()).second;
    if (contains(n)) return false;
    few.push_back(n.spelling());
    return true;
  };
  bool any = false;
  for (const auto& p : def.params) {
    if (p.name.empty()) continue;
    any = true;
    if (!insert(p.name))
      diag::push_error(sink, file, SourceLocation{def.line, 1, 0},
                       fmt::format("redefinition of parameter '{}' (C99 §6.7.5.3p2)", p.name));
  }
  if (!block || !any) return;
  for (const auto& item : block->items) {
    const auto* decls = std::get_if<std::vector<ast::LocalDecl>>(&item);
    if (!decls) continue;
    for (const ast::LocalDecl& d : *decls) {
      const Name* name = nullptr;
      if (const auto* v = std::get_if<ast::VarDecl>(&d.kind)) name = &v->name;
      if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) name = &t->name;
      if (!name || !contains(*name)) continue;
      diag::push_error(sink, decl_file(d, file), SourceLocation{d.line, 1, 0},
                       fmt::format("redefinition of '{}' in the function body's scope (it is a "
                                   "parameter) (C99 §6.7p3)",
                                   *name));
    }
  }
}

// A long parameter list is given its room in the function scope's maps at
// once instead of growing them name by name. Kept out of the body's
// lowering, which most functions run without it.
[[gnu::noinline]] void make_room_for_parameters(body::Body& B, sema::FunctionContext& fctx,
                                                std::size_t n) {
  sema::reserve_declarations(fctx.types, n);
  fctx.names.scopes.back().reserve(n);
  B.st.locals.reserve(B.st.locals.size() + n);
}

// What the body's lowering takes from its return type.
struct ReturnShape {
  IrType ty = IrType::Void;
  bool sret = false;        // returned through a hidden pointer parameter
  bool by_address = false;  // a complex or aggregate value
  std::uint32_t size = 0;   // its size when by address
};

// A slot and a store for each parameter and each local declared at the
// body's outer level, and a few for the frame's and the result's own.
std::size_t entry_block_room(const ast::FunctionDef& def) {
  std::size_t n = 2 * def.params.size() + 8;
  const auto* block = std::get_if<ast::BlockStmt>(&def.body.kind);
  if (!block) return n;
  for (const auto& item : block->items)
    if (const auto* decls = std::get_if<std::vector<ast::LocalDecl>>(&item))
      for (const ast::LocalDecl& d : *decls) n += d.init ? 2 : 1;
  return n;
}

// The parameters as they arrive: each one's resolved type, its IR value and
// its IR type before any promotion (its home holds the same unless its type
// is adjusted or resolved again).
struct ArrivingParams {
  ResolvedParams resolved;
  boost::container::small_vector<ValId, 8> values;
  boost::container::small_vector<IrType, 8> types;
};

// The IR function's signature: its convention, the hidden result pointer
// and the parameters.
ArrivingParams add_parameters(body::Body& B, const ast::FunctionDef& def,
                              sema::FunctionContext& fctx, const ReturnShape& shape) {
  TypeContext& ctx = fctx.types;
  FunctionBuilder& b = B.st.b;
  b.line = def.line;
  b.external = !def.internal;
  b.saveds = def.saveds;
  b.conv = effective_convention(def.conv, def.variadic, fctx.default_conv);
  if (shape.sret) B.st.sret = IrOperand::v(ir::add_param(b, IrType::Ptr));
  if (shape.by_address && shape.size >= 1 && shape.size <= 4) {
    B.st.small_aggregate_return = true;
    B.st.small_aggregate_size = shape.size;
  }
  ArrivingParams params;
  params.resolved.reserve(def.params.size());
  for (const auto& p : def.params) params.resolved.push_back(sema::resolve_type(ctx, p.type));
  params.values.reserve(def.params.size());
  params.types.reserve(def.params.size());
  for (std::size_t i = 0; i < def.params.size(); ++i) {
    const ast::ParamDecl& p = def.params[i];
    IrType t = param_ir_type(ctx, params.resolved[i]);
    params.types.push_back(t);
    // An old-style definition's float parameter arrives promoted to double.
    if (!def.prototyped && t == IrType::F32) t = IrType::F64;
    params.values.push_back(ir::add_param(b, t));
    // A checking builder keeps no names: the spelling is not copied for it.
    if (!b.checking) ir::name_param(b, p.name.str(), def.line);
  }
  return params;
}

// What the body's walk needs before it starts: the parameters' checks, the
// named arguments' size, the labels and the goto scopes.
void prepare_body(body::Body& B, const ast::FunctionDef& def, sema::FunctionContext& fctx,
                  DiagnosticSink& sink, const std::string& file, const ArrivingParams& params) {
  TypeContext& ctx = fctx.types;
  FunctionBuilder& b = B.st.b;
  // Only the back end reads them.
  if (!b.checking) record_parameter_facts(B, def, params.values.data(), params.resolved);
  ir::set_line(b, def.line);
  check_parameter_redefinitions(def, *fctx.names.names, sink, file);
  check_parameter_types_complete(def, ctx, params.resolved, sink, file);
  if (def.variadic) {
    const std::uint32_t m = b.conv == IrCallConv::PureCCdecl ? 2 : 4;
    for (const CType& r : params.resolved) B.st.named_arg_bytes += named_arg_size(ctx, r, m);
  }
  collect_labels(B.st, def);
  B.st.def = &def;
  // The walk lists the labels whose address is taken, which only the
  // dispatch of a computed goto reads, and that only for labels the body
  // has; it also numbers every identifier, which the parser's table has
  // done already. A body without labels in that table skips it.
  if (!fctx.names_from_parser || ctx.label_values.begin() != ctx.label_values.end())
    collect_label_addresses(B.st, def);
  body::scan_goto_scopes(B.st, def.body);
}

// The function's name, as if `static const char __func__[] = "name";`
// opened the body, so that its type is known to sizeof, subscripts and
// conversions; lowering reads the literal itself. When the name table is
// the parser's, a spelling it never numbered is written nowhere in the unit
// (the parser numbers every identifier it reads, the use count above every
// name the body holds), so no body can ask for it: it is not declared.
void declare_function_names(body::Body& B, sema::FunctionContext& fctx) {
  TypeContext& ctx = fctx.types;
  constexpr std::array<std::string_view, 3> kFunctionNames = {"__func__", "__FUNCTION__",
                                                              "__PRETTY_FUNCTION__"};
  // A table that has not grown since it was last asked still lacks them.
  const std::array<NameId, 3>& named = fctx.function_name_ids;
  const std::size_t table_size = fctx.names.names->size();
  if (!fctx.names_from_parser || table_size != fctx.function_names_asked_at) {
    fctx.function_names_asked_at = table_size;
    for (std::size_t i = 0; i < kFunctionNames.size(); ++i) {
      NameId& id = fctx.function_name_ids[i];
      if (id != kNoName) continue;
      id = fctx.names_from_parser ? fctx.names.names->find(kFunctionNames[i])
                                  : fctx.names.names->intern(kFunctionNames[i]);
    }
  }
  const bool any_named = named[0] != kNoName || named[1] != kNoName || named[2] != kNoName;
  if (!any_named) return;
  const CType name_type =
      types::array_of(types::int_type(types::kRankChar, true), B.st.fn_name.size() + 1);
  // The three names share one type: it is expanded and sized once, and
  // each name is declared with what declare_object would find for it.
  const CType name_expanded = sema::expand_type(ctx, name_type);
  const auto* name_array = name_expanded.get_if<ArrayType>();
  const bool sized_once =
      name_array && name_array->length && !sema::is_variably_modified(ctx, name_expanded);
  const std::uint32_t name_size = sized_once ? sema::type_size(ctx, name_expanded) : 0;
  const std::uint32_t name_unit = sized_once ? sema::type_size(ctx, *name_array->element) : 0;
  for (std::size_t i = 0; i < kFunctionNames.size(); ++i) {
    if (named[i] == kNoName) continue;
    const NameRef n(kFunctionNames[i], named[i]);
    scope::ScopeEntry e;
    e.type = name_type;
    e.is_const = true;
    e.storage = StorageClass::Static;
    if (sized_once) {
      sema::declare_object_type(ctx, n, name_expanded);
      sema::declare_name(ctx, n, name_size != 0, name_size, name_unit != 0, name_unit);
    } else {
      sema::declare_object(ctx, n, e.type);
    }
    scope::insert(fctx.names, n, std::move(e));
  }
}

// The pointer an array or function parameter is adjusted to; nothing for a
// parameter that keeps its declared type. Array and function parameters
// are pointers; the declaration's qualifiers are those of the elements
// (`const int a[]`, `const row a`).
std::optional<CType> adjusted_parameter_type(const ast::ParamDecl& p, const CType& as_written) {
  const CType* element = nullptr;
  if (auto* a = as_written.get_if<ArrayType>()) element = &*a->element;
  if (auto* a = as_written.get_if<VlaType>()) element = &*a->element;
  if (element) {
    CType adjusted = pointer_to(*element);
    auto& ptr = adjusted.as<PointerType>();
    ptr.pointee_const = ptr.pointee_const || p.is_const;
    ptr.pointee_volatile = ptr.pointee_volatile || p.is_volatile;
    return adjusted;
  }
  if (as_written.is(TypeTag::Function)) return pointer_to(as_written);
  return std::nullopt;
}

// Where parameter `i` of type `pt` lives: a stack slot of its own holding
// the arriving value (aggregates passed by address are their own storage).
ValId parameter_home(body::Body& B, const ast::FunctionDef& def, TypeContext& ctx,
                     const ArrivingParams& params, std::size_t i, const CType& pt,
                     bool retyped) {
  FunctionBuilder& b = B.st.b;
  const ValId arrived = params.values[i];
  if (body::call_aggregate(pt)) {
    // The parameter's own storage: a copy of the argument's bytes.
    const std::uint32_t size = sema::type_size(ctx, pt);
    const std::uint32_t align = std::max<std::uint32_t>(sema::type_align(ctx, pt), 1);
    // A 3-byte aggregate arrives as a long and is stored as one.
    const ValId home = ir::emit_alloca(b, size == 3 ? 4 : std::max<std::uint32_t>(size, 1), align);
    B.st.known_even.insert(home);
    if (size >= 5)
      body::emit_block_copy(B, IrOperand::v(home), IrOperand::v(arrived), size, align, false,
                            false);
    else if (size >= 1)
      ir::emit_plain_store(b, body::register_aggregate_type(size), IrOperand::v(arrived),
                           IrOperand::v(home));
    return home;
  }
  if (body::held_by_address(pt)) return arrived;
  const IrType t = retyped ? resolved_value_type(ctx, pt) : params.types[i];
  const ValId home =
      ir::emit_scalar_slot(b, t, std::max<std::uint32_t>(sema::type_align(ctx, pt), 1));
  if (!def.prototyped && t == IrType::F32) {
    IrOperand narrowed = ir::emit_cast(b, IrCastKind::FloatTrunc, IrType::F64, IrType::F32,
                                       IrOperand::v(arrived));
    ir::emit_plain_store(b, t, narrowed, IrOperand::v(home));
  } else {
    ir::emit_plain_store(b, t, IrOperand::v(arrived), IrOperand::v(home));
    ir::set_param_slot(b, arrived, home);
  }
  return home;
}

// Parameter `i` entered in the function's scope with its home; its type
// is resolved again when a bound before it was lowered.
void enter_parameter(body::Body& B, const ast::FunctionDef& def, sema::FunctionContext& fctx,
                     ArrivingParams& params, std::size_t i, bool resolved_again) {
  TypeContext& ctx = fctx.types;
  const auto& p = def.params[i];
  if (resolved_again) params.resolved[i] = sema::resolve_type(ctx, p.type);
  const CType& as_written = params.resolved[i];
  // The declared type, or the pointer an array or function parameter is
  // adjusted to (made only then).
  const std::optional<CType> adjusted_declared = adjusted_parameter_type(p, as_written);
  const bool adjusted = adjusted_declared.has_value();
  const CType& declared = adjusted ? *adjusted_declared : p.type.get();
  // A parameter that keeps its declared type keeps its resolution.
  CType adjusted_type;
  if (adjusted) adjusted_type = sema::resolve_type(ctx, declared);
  const CType& pt = adjusted ? adjusted_type : as_written;
  const ValId home = parameter_home(B, def, ctx, params, i, pt, adjusted || resolved_again);
  B.st.locals.insert_or_assign_id(B.st.locals.recall(p.name), home);
  // Made with its type rather than assigned one.
  scope::ScopeEntry e{std::nullopt, sema::declare_object_expanded(ctx, p.ref(), declared),
                      false, false, false, StorageClass::Auto};
  // The declaration's own qualifiers name the pointed-to or element type
  // of a pointer or array its declarator makes (`const char *p`), or of
  // an array typedef; only the type says whether such a parameter itself
  // is qualified. A typedef'd pointer (`const str p`) is the parameter.
  const CType& resolved = as_written;
  const bool own =
      !body::pointer_like(p.type) && !(resolved.is(TypeTag::Array) || resolved.is(TypeTag::Vla));
  e.is_volatile = (own && p.is_volatile) || sema::is_volatile_qualified(ctx, p.type);
  e.is_const = (own && p.is_const) || sema::is_const_qualified(ctx, p.type);
  scope::insert(fctx.names, p.ref(), std::move(e));
}

// The parameters in the function's scope. A bound's expressions are
// lowered in that scope, where they may declare tags: the parameters after
// one are resolved again.
void enter_parameters(body::Body& B, const ast::FunctionDef& def, sema::FunctionContext& fctx,
                      ArrivingParams& params) {
  bool bounds_lowered = false;
  for (std::size_t i = 0; i < def.params.size(); ++i) {
    const auto& p = def.params[i];
    // Bounds are evaluated on entry, in order, each seeing the parameters
    // before it; they give the strides of a pointer to a variably
    // modified type.
    if (!p.vla_bounds.empty()) {
      body::lower_vm_parameter(B, p.name, p.type, p.vla_bounds);
      bounds_lowered = true;
    }
    if (p.name.empty()) continue;
    enter_parameter(B, def, fctx, params, i, bounds_lowered);
  }
}

// The body's end: a return where the walk left the block open, and the
// function with its attributes appended unless the body was only checked.
void finish_body(body::Body& B, const ast::FunctionDef& def, IrType ret_ty,
                 std::vector<IrFunction>& functions) {
  FunctionBuilder& b = B.st.b;
  if (body::block_open(B)) {
    if (ret_ty == IrType::Void)
      ir::set_ret(b, std::nullopt);
    else
      ir::set_ret(b, IrOperand::c(0));
  }
  body::finish_indirect_goto(B);
  if (b.checking) return;
  keep_entry_room(B.st);
  IrFunction& f = functions.emplace_back(ir::finish_function(std::move(B.st.b)));
  const ast::DeclAttrs& attrs = def.attrs();
  f.noreturn = attrs.noreturn;
  f.returns_twice = attrs.returns_twice;
  f.section = attrs.section;
  f.weak = attrs.weak;
  f.always_inline = attrs.always_inline;
  f.noinline = attrs.noinline;
  f.flatten = attrs.flatten;
  f.visibility = attrs.visibility;
}

// The body lowered in the state of `B`, made for it, and its function
// appended to `functions` unless the body was only checked.
void lower_body(body::Body& B, const ast::FunctionDef& def, sema::FunctionContext& fctx,
                DiagnosticSink& sink, const std::string& file, const ReturnShape& shape,
                std::vector<IrFunction>& functions) {
  // The entry block takes the parameters' stores, a slot for each of the
  // body's own locals and, in a body without branches, their initializers:
  // room for that much at once instead of growing by doubling.
  if (!B.st.b.checking) ir::reserve_entry_block(B.st.b, entry_block_room(def));
  ArrivingParams params = add_parameters(B, def, fctx, shape);
  prepare_body(B, def, fctx, sink, file, params);
  // The function's scope: the parameters live in stack slots of their own
  // (aggregates passed by address are their own storage).
  scope::push(fctx.names);
  sema::push_type_scope(fctx.types);
  declare_function_names(B, fctx);
  if (def.params.size() > 8) make_room_for_parameters(B, fctx, def.params.size());
  enter_parameters(B, def, fctx, params);
  body::lower_statement(B, def.body, false);
  sema::pop_type_scope(fctx.types);
  scope::pop(fctx.names);
  finish_body(B, def, shape.ty, functions);
}

}  // namespace

void lower_function_body(const ast::FunctionDef& def, sema::FunctionContext& fctx,
                         DiagnosticSink& sink, const std::string& file,
                         std::vector<StringLiteral>& strings, std::vector<IrGlobal>& globals,
                         const HashMap<std::string, std::uint32_t>& init_sizes,
                         std::vector<IrFunction>& functions, GlobalsSeen* seen, BodyRoom* room) {
  TypeContext& ctx = fctx.types;
  CType ret = sema::resolve_type(ctx, def.return_type);
  ReturnShape shape;
  shape.by_address = ret.is(TypeTag::Complex) || ret.is_aggregate();
  shape.size = shape.by_address ? sema::type_size(ctx, ret) : 0;
  shape.sret = shape.by_address && shape.size >= 5;
  // An empty aggregate (a GNU extension) returns nothing: `return s;` only
  // evaluates s.
  const bool empty_ret = shape.by_address && shape.size == 0;
  shape.ty = shape.sret || empty_ret ? IrType::Void : param_ir_type(ctx, ret);
  const auto memo_place = fctx.types_in_nodes ? sema::ExprTypeMemo::Place::InNodes
                                              : sema::ExprTypeMemo::Place::Beside;
  if (room) {
    body::Body B{restart_lower_state(*room, def.name.spelling(), shape.ty, fctx, sink, file, strings,
                                     globals, init_sizes, seen),
                 std::move(ret), sema::ExprTypeMemo(memo_place)};
    lower_body(B, def, fctx, sink, file, shape, functions);
    return;
  }
  LowerState own =
      new_lower_state(def.name.str(), shape.ty, fctx, sink, file, strings, globals, init_sizes, seen);
  body::Body B{own, std::move(ret), sema::ExprTypeMemo(memo_place)};
  lower_body(B, def, fctx, sink, file, shape, functions);
}

}  // namespace cc_core::lower
