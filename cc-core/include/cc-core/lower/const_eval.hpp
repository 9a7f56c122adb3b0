// Compile-time evaluation over the syntax tree: integer constant
// expressions in the target's integer types, floating and complex
// constants, and address constants (a base symbol or compound literal with
// a byte offset) for static data. Nothing here reports a diagnostic: an
// expression that does not evaluate gives no value and the caller decides.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "cc-core/ast.hpp"
#include "cc-core/type_context.hpp"

namespace cc_core::lower {

using sema::TypeContext;
using types::CType;

// Static types of constant-expression operands (the front end's typing).
CType const_expr_type(const ast::Expr& e, const TypeContext& ctx);
// The integer promotion of a type (enumerations to their integer type).
CType promoted_type(const TypeContext& ctx, const CType& t);
// The usual arithmetic conversions of two operand types.
CType common_type(const TypeContext& ctx, const CType& a, const CType& b);
// Compatibility of two types in the sense of C (structural, after resolution).
bool types_compatible(const CType& a, const CType& b, const TypeContext& ctx);

// The value of an integer constant expression, computed in the operands'
// types as the target computes it (unsigned arithmetic, wrap-around in the
// result's width); no value for anything that is not an integer constant.
std::optional<std::int64_t> eval_constant(const ast::Expr& e, const TypeContext& ctx);
// The byte offset denoted by an address expression built from an integer
// constant by member access, subscripts, '*', '&' and casts (offsetof).
std::optional<std::int64_t> eval_address_constant(const ast::Expr& e, const TypeContext& ctx);
// Sign- or zero-extends the low bits of an integer type; others unchanged.
std::int64_t wrap_to_ir_type(IrType ty, std::int64_t v);
// A comparison (Eq..Ge) under the width and signedness of a type.
bool compare_in_ir_type(ast::CBinaryOp op, std::int64_t a, std::int64_t b, IrType ty);

std::optional<double> eval_float_constant(const ast::Expr& e, const TypeContext& ctx);
std::optional<std::pair<double, double>> eval_complex_constant(const ast::Expr& e,
                                                               const TypeContext& ctx);

// The base of an address constant: a symbol or a compound literal.
struct AddressConstant {
  std::variant<std::string, const ast::Expr*> base;
  std::uint32_t offset = 0;
  CType type;
};

std::optional<std::uint64_t> address_constant_offset(const ast::Expr& e, const TypeContext& ctx);
std::optional<std::uint32_t> address_stride(const ast::Expr& e, const TypeContext& ctx);
std::optional<AddressConstant> lvalue_address_constant(const ast::Expr& e,
                                                       const TypeContext& ctx);
std::optional<AddressConstant> array_address_constant(const ast::Expr& e,
                                                      const TypeContext& ctx);
// The value of `p - q` for two address constants into the same object (in
// elements of the pointee); none for anything else. Static data may use it,
// an integer constant expression may not.
std::optional<std::int64_t> address_difference(const ast::Expr& e, const TypeContext& ctx);
std::uint32_t element_or_object_size(const CType& t, const TypeContext& ctx);

// The declared type of a named object: the object-type table, then the
// block-scope statics, then the file-scope table.
std::optional<CType> object_type_of(const TypeContext& ctx, NameRef name);

// The display text of a struct or union without members reached directly or
// through array levels; none for any other type.
std::optional<std::string> incomplete_type_name(const CType& t, const TypeContext& ctx);

// A floating value truncated toward zero, saturating at the 64-bit limits,
// NaN giving 0.
std::int64_t saturating_trunc(double x);

}  // namespace cc_core::lower
