// The typing queries of the front end: the static C type of every
// expression, lvalue types with their qualifiers, decay, the integer
// promotions and usual arithmetic conversions of the 680x0 ABI (int and
// long are both 32 bits), compatibility and sameness of types, parameter
// adjustment, the typing of constant expressions against the type context
// alone, the built-in function tables and the semantic context of a unit.
//
// Nothing here reports a diagnostic: every query returns a type, and names
// that are not declared type as void or int. The queries that look at types
// alone take the `TypeContext`; the ones that type expressions take the
// `SemaContext`, and the type-only ones have `SemaContext` overloads that
// use its type context.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/type_context.hpp"
#include "cc-core/types.hpp"

namespace cc_core::sema {

// The semantic context of one translation unit, built once before lowering.
struct SemaContext {
  TypeContext types;        // a copy of the unit's type context
  scope::NameScopes names;  // file scope first; the lowering pushes block scopes
  CType type_slot;          // supplied by the caller, kept unchanged
  HashSet<std::string> noreturn_names;
  HashSet<std::string> returns_twice_names;
  HashSet<std::string> weak_alias_names;
  HashSet<std::string> defined_objects;
  HashSet<std::string> asm_names;  // identifiers of top-level assembly and alias names
  HashMap<std::string, std::vector<std::string>> regcall_map;
  bool has_toplevel_asm = false;
  bool caller_flag = false;
  std::optional<std::uint8_t> spare;
};

struct Qualifiers {
  bool is_const = false;
  bool is_volatile = false;
  bool operator==(const Qualifiers&) const = default;
};

// The type of an lvalue with the qualifiers of the designated object.
struct LvalueInfo {
  CType type;
  bool is_const = false;
  bool is_volatile = false;
};

// Whether an lvalue of type `t` is read-only: by the declaration's own
// flag (`declared_const`) or by the type's own qualifier.
bool lvalue_const(const TypeContext& tc, const CType& t, bool declared_const);

// --- Expression types -----------------------------------------------------

CType expr_type(const SemaContext& ctx, const ast::Expr& e);
LvalueInfo lvalue_info(const SemaContext& ctx, const ast::Expr& e);
// The same against a type context and the name scopes of the code being
// lowered, which need not form a `SemaContext`.
LvalueInfo lvalue_info(const TypeContext& types, const scope::NameScopes& names,
                       const ast::Expr& e);
Qualifiers lvalue_qualifiers(const SemaContext& ctx, const ast::Expr& e);
// The decayed lvalue type (arrays and functions become pointers).
CType operand_type(const SemaContext& ctx, const ast::Expr& e);

// Typing of an expression against the type context alone (file scope,
// integer constant expressions); no qualifiers are tracked.
CType const_expr_type(const TypeContext& ctx, const ast::Expr& e);
// The same, remembering the type of each node of the expression's operator
// chain in `memo` and reusing what it holds: typing every step of a chain
// of n operators costs O(n) in all. What a memo holds is only valid while
// the names the nodes use keep their meaning (one unit's lowering, nodes
// not freed).
//
// The memo keeps handles of one type table (the context's that typed with
// it first; a memo used alone makes its own). The unit's memo, the one
// lowering types every body with, writes them into the nodes themselves
// (`Expr::type_id`), so that a node typed once is read, never typed again,
// and nothing is kept beside the tree; every other memo (the parser's,
// whose context is not the unit's) keeps them beside the nodes and leaves
// the nodes alone. A typing against a context of another table uses no
// memo at all.
class ExprTypeMemo {
 public:
  enum class Place : std::uint8_t { Beside, InNodes };
  ExprTypeMemo() = default;
  explicit ExprTypeMemo(Place place) : place_(place) {}
  ExprTypeMemo(const ExprTypeMemo&) = delete;
  ExprTypeMemo& operator=(const ExprTypeMemo&) = delete;

  // The type recorded for the node; null when none is.
  const types::CType* find(const ast::Expr& e) const {
    const types::TypeId id = table_ ? find_id(e) : types::kNoType;
    return id == types::kNoType ? nullptr : &table_->type(id);
  }
  types::TypeId find_id(const ast::Expr& e) const {
    if (place_ == Place::InNodes) return e.type_id;
    auto it = beside_.find(&e);
    return it == beside_.end() ? types::kNoType : it->second;
  }
  void put(const ast::Expr& e, const types::CType& t);
  void put_id(const ast::Expr& e, types::TypeId t) {
    if (place_ == Place::InNodes)
      e.type_id = t;
    else
      beside_.insert_or_assign(&e, t);
  }
  // Whether the handles are (or may from now on be) those of `table`; the
  // first table asked becomes the memo's for good.
  bool takes_table(const std::shared_ptr<types::TypeTable>& table);
  // The handle of the plain pointer to the type of handle `t`, kept once
  // made: it is a function of the table alone. kNoType when not kept.
  types::TypeId pointer_to(types::TypeId t) const {
    auto it = pointers_.find(t);
    return it == pointers_.end() ? types::kNoType : it->second;
  }
  void keep_pointer_to(types::TypeId t, types::TypeId pointer) { pointers_.emplace(t, pointer); }

 private:
  types::TypeTable& table();
  Place place_ = Place::Beside;
  std::shared_ptr<types::TypeTable> table_;
  HashMap<const ast::Expr*, types::TypeId> beside_;
  HashMap<types::TypeId, types::TypeId> pointers_;
};
// The handle, in the context's type table, of what const_expr_type gives.
types::TypeId const_expr_type_id(const TypeContext& ctx, const ast::Expr& e, ExprTypeMemo& memo);
CType const_expr_type(const TypeContext& ctx, const ast::Expr& e, ExprTypeMemo& memo);

// --- Decay and qualifiers -------------------------------------------------

CType decay_type(const TypeContext& ctx, const CType& type, bool is_const, bool is_volatile);
CType decay_with_own_qualifiers(const TypeContext& ctx, const CType& type);
// Const and volatile of the object a pointer or array designates.
Qualifiers pointee_qualifiers(const TypeContext& ctx, const CType& type);
// Records the flags on the pointer the type is or holds through array levels.
CType apply_qualifiers(const TypeContext& ctx, const CType& type, bool is_const, bool is_volatile);

// --- Promotions and conversions ------------------------------------------

// The integer type an enumeration is stored as and compatible with; any
// other type resolved and unchanged.
CType enum_underlying_type(const TypeContext& ctx, const CType& type);
// Integer promotion; enumerations first become their underlying type.
CType strip_enum_type(const TypeContext& ctx, const CType& type);
// Usual arithmetic conversions, complex types included.
CType common_type(const TypeContext& ctx, const CType& a, const CType& b);
// Usual arithmetic conversions of two real types.
CType arithmetic_conversion(const TypeContext& ctx, const CType& a, const CType& b);
// The signed/unsigned rule of the usual arithmetic conversions.
CType mixed_sign_type(const TypeContext& ctx, const CType& signed_type, const CType& unsigned_type);
// The same two on handles of the context's type table. Between scalar
// types (after resolution) the answer depends on the two types and the
// unit's int width and floating unit alone, and the table keeps it.
types::TypeId strip_enum_type_id(const TypeContext& ctx, types::TypeId type);
types::TypeId common_type_id(const TypeContext& ctx, types::TypeId a, types::TypeId b);
// The same for two types without handles (a scalar is its own resolution).
types::TypeId common_type_id(const TypeContext& ctx, const CType& a, const CType& b);
// The result of calling a (resolved) callee type.
CType call_result_type(const TypeContext& ctx, const CType& callee);
// The element or pointee of whichever operand is a pointer or array.
CType pointee_of_either(const TypeContext& ctx, const CType& a, const CType& b);

// --- Compatibility and sameness ------------------------------------------

bool types_compatible(const TypeContext& ctx, const CType& a, const CType& b);
bool same_type(const TypeContext& ctx, const CType& a, const CType& b);

// Parameter adjustment (arrays and functions become pointers).
CType adjust_parameter_type(const CType& type, bool is_const, bool is_volatile);
// A parameter record's resolved and adjusted type.
CType adjusted_parameter_type(const TypeContext& ctx, const Param& param);

// The first association whose type is the same as the controlling type,
// else the first default one; null when none.
const ast::GenericArm* select_generic_association(const TypeContext& ctx, const CType& control,
                                                  std::span<const ast::GenericArm> arms);

// Storage integer of a union bit-field and its spare bits.
struct BitfieldStorage {
  CType type;
  std::uint32_t spare_bits = 0;
};
BitfieldStorage bitfield_storage(std::uint32_t bit_width);

TypeContext clone_type_context(const TypeContext& ctx);

// --- Built-in functions ----------------------------------------------------

// "__builtin_memcpy" -> "memcpy"; none for names without a library function.
std::optional<std::string> builtin_library_name(std::string_view name);
// The return type of the built-ins the front end types itself.
std::optional<CType> builtin_return_type(std::string_view name);
// The built-ins that stand for a floating constant (infinity or a quiet
// NaN) of one floating kind, which a static initializer may hold.
struct FloatingBuiltin {
  std::uint8_t kind = 0;
  bool nan = false;
};
std::optional<FloatingBuiltin> floating_builtin(std::string_view name);

// --- The semantic context ------------------------------------------------

SemaContext new_sema_context(TypeContext types, const std::vector<ast::Decl>& items,
                             CType type_slot, bool caller_flag);
SemaContext new_sema_context_default(TypeContext types, const std::vector<ast::Decl>& items,
                                     CType type_slot);

// --- Parameter records of function declarations --------------------------

struct ResolvedParam {
  CType type;       // resolved in the type context
  DeclFlags flags;  // as declaration_flags gives them
  std::optional<std::string> name;
  std::optional<std::string> reg;
  bool is_const = false;
  bool is_volatile = false;
  bool is_restrict = false;
  bool array_const = false;
  bool array_volatile = false;
  bool array_restrict = false;
};
std::vector<ResolvedParam> resolved_param_records(const TypeContext& ctx,
                                                  const std::vector<Param>& params);

// --- SemaContext overloads of the type-only queries ------------------------

inline CType decay_type(const SemaContext& c, const CType& t, bool k, bool v) {
  return decay_type(c.types, t, k, v);
}
inline CType decay_with_own_qualifiers(const SemaContext& c, const CType& t) {
  return decay_with_own_qualifiers(c.types, t);
}
inline Qualifiers pointee_qualifiers(const SemaContext& c, const CType& t) {
  return pointee_qualifiers(c.types, t);
}
inline CType apply_qualifiers(const SemaContext& c, const CType& t, bool k, bool v) {
  return apply_qualifiers(c.types, t, k, v);
}
inline CType strip_enum_type(const SemaContext& c, const CType& t) {
  return strip_enum_type(c.types, t);
}
inline CType common_type(const SemaContext& c, const CType& a, const CType& b) {
  return common_type(c.types, a, b);
}
inline CType arithmetic_conversion(const SemaContext& c, const CType& a, const CType& b) {
  return arithmetic_conversion(c.types, a, b);
}
inline CType mixed_sign_type(const SemaContext& c, const CType& s, const CType& u) {
  return mixed_sign_type(c.types, s, u);
}
inline CType call_result_type(const SemaContext& c, const CType& t) {
  return call_result_type(c.types, t);
}
inline CType pointee_of_either(const SemaContext& c, const CType& a, const CType& b) {
  return pointee_of_either(c.types, a, b);
}
inline bool types_compatible(const SemaContext& c, const CType& a, const CType& b) {
  return types_compatible(c.types, a, b);
}
inline bool same_type(const SemaContext& c, const CType& a, const CType& b) {
  return same_type(c.types, a, b);
}
inline CType adjusted_parameter_type(const SemaContext& c, const Param& p) {
  return adjusted_parameter_type(c.types, p);
}
inline const ast::GenericArm* select_generic_association(const SemaContext& c, const CType& control,
                                                         std::span<const ast::GenericArm> arms) {
  return select_generic_association(c.types, control, arms);
}

}  // namespace cc_core::sema
