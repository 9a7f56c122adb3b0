// What lowering needs of the type system beyond the type context's own
// operations: the per-function context, the lowering's option bytes and a
// handful of queries phrased the way lowering asks them.
//
// Names the lowering code uses and the records they stand for:
//   convention mark of a function type   FunctionType::conv
//   parameter form (prototype or not)    FunctionType::prototyped
//   total byte sizes of named objects    TypeContext::object_sizes
//   element byte sizes of named arrays   TypeContext::element_sizes
//   label numbers of label addresses     TypeContext::label_values
//   block-scope static symbols           TypeContext::static_symbols
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/ir/index_map.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"
#include "cc-core/type_context.hpp"

namespace cc_core::lower {

// The six option bytes lowering reads, in the order the entry takes them.
struct LowerOptions {
  IrCallConv default_conv = IrCallConv::Fastcall;
  // 0 or 1: long double is the 8-byte double; 2: the 12-byte extended format.
  std::uint8_t long_double_mode = 0;
  // 1: calling an undeclared function is an error; other values accept it.
  std::uint8_t implicit_decl = 0;
  bool fcommon = false;
  bool short_enums = false;
  bool short_int = false;
};

// The one place the option bytes are derived from a compilation's options:
//   default convention  ABI fastcall -> Fastcall, cdecl -> Stdargs, Pure C -> PureC;
//   long-double mode    2 (12-byte extended) with a 68881/68882, 68040 or 68060 unit,
//                       else 0 (long double is double, as with software floating point);
//   implicit decls      1 (an error) from C99 on (c99, gnu99, c11; an unset standard
//                       takes the personality's default), 0 (accepted) for C89;
//   the others          copied from -fcommon, -fshort-enums and -mshort.
LowerOptions lower_options_from(const CompileOptions& o);

// Stores the three type-context switches of the options into a context.
void apply_type_switches(sema::TypeContext& ctx, const LowerOptions& o);

}  // namespace cc_core::lower

namespace cc_core::sema {

// The context one function definition is lowered in.
struct FunctionContext {
  TypeContext types;
  const std::vector<ast::Decl>* decls = nullptr;
  IrCallConv default_conv = IrCallConv::Fastcall;
  // 0xFF until the unit's entry sets it from the options.
  std::uint8_t implicit_decl = 0xFF;
  std::uint8_t short_int = 0;
  HashSet<std::string> noreturn_functions;
  HashSet<std::string> returns_twice_functions;
  // Identifiers of file-scope assembly and alias names.
  HashSet<std::string> asm_defined_names;
  // Names declared weak and both names of each alias.
  HashSet<std::string> possibly_aliased;
  // File-scope objects the unit defines (neither extern nor typedef, not
  // functions), marked by the number `names` gives them.
  NameMarks file_objects;
  bool has_file_asm = false;
  HashMap<std::string, std::vector<std::string>> register_params;
  scope::NameScopes names;
  // File-scope functions: the line of the first declaration that gives a
  // prototype. A call before it sees no prototype, whatever comes later.
  NameMap<std::uint32_t> prototype_lines;
  // File-scope names, by the number `names` gives them: the index in
  // `decls` of the first declaration of each.
  // A body sees the items up to its own definition's (`visible_items` of
  // them, unset when that is not known): a name declared further on is not
  // declared yet where the body uses it.
  IndexMap<NameId, std::uint32_t> first_declarations;
  std::optional<std::size_t> visible_items;
  // Whether the table of `names` is the one the parser numbered the unit's
  // identifiers in: a spelling it lacks then occurs nowhere in the unit.
  bool names_from_parser = false;
  // Whether the type table of `types` is the tree's own, whose handles the
  // bodies' typing may note in the nodes (see sema::ExprTypeMemo).
  bool types_in_nodes = false;
  // Whether the caller keeps the bodies' IR: a check that wants only the
  // diagnostics drops each body once it is lowered, unfinished.
  bool keep_ir = true;
  // The numbers of `__func__`, `__FUNCTION__` and `__PRETTY_FUNCTION__`,
  // which a body declares when the unit spells them, once `names` has
  // given them.
  std::array<NameId, 3> function_name_ids{kNoName, kNoName, kNoName};
  // The size of the table when their numbers were last looked for.
  std::size_t function_names_asked_at = 0;
};

// What the unit already knows of each declaration of `decls`, by index:
// its type resolved and expanded in the context (objects and functions
// only; the expanded type is set for named ones), and the number the
// context's name table gives its name (objects, functions and typedefs
// with a name; kNoName for any other item). A declaration whose declared
// type is its own resolution and expansion has neither made: `slots` says
// so, or where in the two lists its types stand, which hold only the
// others'.
struct DeclTypes {
  static constexpr std::uint32_t kAsDeclared = 0xFFFFFFFFu;
  std::vector<types::CType> resolved;
  std::vector<types::CType> expanded;
  std::vector<NameId> ids;
  std::vector<std::uint32_t> slots;

  bool declared_as_is(std::size_t i) const { return slots[i] == kAsDeclared; }
  // The resolved and expanded types of declaration i, whose declared type
  // is `declared`.
  const types::CType& resolved_of(std::size_t i, const types::CType& declared) const {
    return declared_as_is(i) ? declared : resolved[slots[i]];
  }
  const types::CType& expanded_of(std::size_t i, const types::CType& declared) const {
    return declared_as_is(i) ? declared : expanded[slots[i]];
  }
};

// The expanded types of `known` are taken for the file scope.
FunctionContext function_context(TypeContext ctx, const std::vector<ast::Decl>& decls,
                                 IrCallConv default_conv, DeclTypes* known = nullptr);

// One context serves every definition of a unit: a body is lowered between
// these two, in a scope of its own over the file-level maps, and leaving
// puts back everything the body declared (labels included), even when its
// lowering stopped part way.
void enter_function(FunctionContext& f);
void leave_function(FunctionContext& f);

// Declares the struct, union or enum definitions a type carries (through
// pointers, arrays and functions to the base) and answers the definition of
// the aggregate at the base, if the context knows one.
std::optional<types::CType> aggregate_definition(TypeContext& ctx, const types::CType& type);

// Resolves every tag definition again against the whole context.
void refresh_tag_definitions(TypeContext& ctx);

// A block-scope static is known by `symbol` in the module.
void record_static_local(TypeContext& ctx, const std::string& local, const std::string& symbol,
                         const types::CType& type);

// An array without a bound takes the bound of the previous declaration's
// array type; any other type is returned as it is.
types::CType complete_from_previous(const TypeContext& ctx, const types::CType& type,
                                    const types::CType& previous);

// Whether the object a declaration of this type designates is const or
// volatile (the own qualifiers below array levels, or a typedef's flags).
bool is_const_qualified(const TypeContext& ctx, const types::CType& type);
bool is_volatile_qualified(const TypeContext& ctx, const types::CType& type);

// A parameter's type with its own qualifiers, as declarations compare them.
struct QualifiedParam {
  types::CType type;
  DeclFlags flags;
};
QualifiedParam qualified_param_type(types::CType resolved, DeclFlags flags);

std::uint32_t member_alignment(const TypeContext& ctx, const types::Member& member,
                               const types::AggregateAttrs& attrs);

// Records the type under the name in the object-type table (expanded).
void record_object_type(TypeContext& ctx, NameRef name, const types::CType& type);

// The named-constant record of lowering: an integer or a floating value.
struct NamedConstant {
  bool is_float = false;
  std::int64_t int_value = 0;
  double float_value = 0;
};
void record_named_constant(TypeContext& ctx, const std::string& name,
                           std::optional<NamedConstant> value);
std::optional<NamedConstant> named_constant(const TypeContext& ctx, NameRef name);

}  // namespace cc_core::sema
