// Initial bytes and address entries of objects with static storage: the
// target's scalar formats (big-endian, the 96-bit extended format of long
// double), arrays, structs, unions, strings, bit-fields, designators, ranges
// and brace elision; string literals and compound literals met on the way.
//
// Compiler-made symbols all begin with "__tu_", which the C standard
// reserves for the implementation and the assembler output keeps as it is:
// compound literals are "__tu_clit<n>" with one counter per unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/type_context.hpp"

namespace cc_core::lower {

using sema::TypeContext;
using types::CType;

// Where the address walk puts what it makes: string literals interned with
// the unit tag, compound-literal objects appended to the globals.
struct StaticSink {
  std::vector<StringLiteral>* strings = nullptr;
  std::vector<IrGlobal>* globals = nullptr;
  std::string unit_tag;
  std::uint32_t* counter = nullptr;
};

inline constexpr const char* kCompoundLiteralPrefix = "__tu_clit";

struct StaticData {
  std::vector<std::uint8_t> bytes;
  std::vector<GlobalReloc> relocs;  // by increasing offset, one per offset
};

// The initial bytes of an initializer for an object of type T, or none when
// it is not a constant. Changes nothing.
std::optional<std::vector<std::uint8_t>> encode_static_init(const ast::Expr& e, const CType& t,
                                                            const TypeContext& ctx);
// The bytes and address entries; interns the literals and makes the
// compound-literal objects only when the whole initializer is constant.
std::optional<StaticData> build_static_data(const ast::Expr& e, const CType& t,
                                            const TypeContext& ctx, StaticSink& sink);
// The length of the bytes build_static_data answers, with the same literals
// interned and objects made: for a check, which keeps no data. A number for
// an integer is measured without being encoded.
std::optional<std::uint32_t> static_data_size(const ast::Expr& e, const CType& t,
                                              const TypeContext& ctx, StaticSink& sink);
// Makes the static object of a compound literal of the given type; answers
// its symbol, or none when its contents are not constant or its size is 0.
std::optional<std::string> static_compound_literal(const ast::Expr& lit, const CType& type,
                                                   const TypeContext& ctx, StaticSink& sink);

// The last min(size, 8) bytes of the value's big-endian 8-byte form.
std::vector<std::uint8_t> int_to_init_bytes(std::int64_t value, std::uint32_t size);
// 4, 8 or 12 bytes (the extended format when the long-double mode is above 1).
std::vector<std::uint8_t> float_to_init_bytes(double value, std::uint8_t kind,
                                              std::uint8_t long_double_mode);
std::optional<std::vector<std::uint8_t>> f64_to_init_bytes(double value, const CType& t,
                                                           const TypeContext& ctx);
// A floating value converted to an integer type as GCC folds it: truncated
// toward zero and clamped to the type's range, NaN giving 0.
std::int64_t float_to_int_value(double x, IrType ty);
// The 68881 memory format of a double: sign and exponent, two zero bytes,
// the 64-bit mantissa with its explicit integer bit.
std::vector<std::uint8_t> f64_to_x80(double value);

}  // namespace cc_core::lower
