// The parts of expression lowering that several files share: memory
// accesses with the alignment tracking the 68000 needs, block copies and
// zero fill, calls and the built-in expansions, initializers of automatic
// objects, bit-fields, complex values, compound literals, statement
// expressions and va_arg.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lower/body.hpp"

namespace cc_core::lower::body {

// --- Shared helpers of expression lowering (expr_lower.cpp) ---------------

void expr_error(Body& B, const ast::Expr& e, std::string msg);
std::uint32_t int_size(IrType t);
// The pointed-to or element type of a pointer, array or VLA type.
types::CType pointee(const types::CType& r);
bool pointer_like(const types::CType& r);
const scope::ScopeEntry* find_name(Body& B, NameRef n);
// Brings an operand already lowered from `e` to `target`.
IrOperand convert_lowered(Body& B, const ast::Expr& e, IrOperand op, IrType target);
IrOperand float_literal(Body& B, double v, ast::FloatKind k);
// The value of an object of type `t` at `addr`: a load for scalars, the
// address itself for values held by address.
IrOperand load_value(Body& B, const types::CType& t, IrOperand addr, bool is_volatile);
// Reports "{what} of read-only ..." when the lvalue designates a const
// object; the caller lowers the operation all the same.
void check_not_read_only(Body& B, const ast::Expr& lvalue, std::string_view what);
// An integer or character literal under any number of unary +, -, ! and
// ~: a value of an integer type, which converts to any scalar target
// without a word, pointers among them.
bool integer_literal_only(const ast::Expr& e);
// The IR type a value takes under the default argument promotions.
IrType promoted_operand_type(Body& B, IrOperand v);
// The arm a _Generic selection chooses, if any.
const ast::GenericArm* generic_choice(Body& B, const ast::GenericExpr& g);

// --- Memory accesses (memory_ops.cpp) --------------------------------------

struct AccessFlags {
  bool noalias = false;
  bool is_volatile = false;
};
AccessFlags access_flags(Body& B, const ast::Expr& e);

bool is_possibly_odd(Body& B, IrOperand v);
bool is_known_even(Body& B, IrOperand v);
void mark_possibly_odd(Body& B, IrOperand v);
void mark_known_even(Body& B, IrOperand v);
// Whether an object of type `t` may sit at an odd address though it is
// wider than a byte (an integer type a typedef gave alignment 1).
bool below_word_alignment(Body& B, const types::CType& t);
// A gep whose result inherits what is known of the base's alignment.
IrOperand tracked_gep(Body& B, IrType ty, IrOperand base, IrOperand offset, std::uint32_t stride);
// Loads and stores that go byte by byte through a slot when the pointer
// may be odd and the access is wider than a byte.
IrOperand guarded_load(Body& B, IrType ty, IrOperand ptr, bool noalias, bool is_volatile);
void guarded_store(Body& B, IrType ty, IrOperand val, IrOperand ptr, bool noalias,
                   bool is_volatile);
// Copies n bytes; above 256 bytes without a volatile side it is a loop and
// the builder continues in the loop's exit block.
void emit_block_copy(Body& B, IrOperand dst, IrOperand src, std::uint32_t n, std::uint32_t align,
                     bool src_volatile, bool dst_volatile);
// A block copy at alignment 1 when either pointer may be odd.
void copy_aggregate_value(Body& B, IrOperand dst, IrOperand src, std::uint32_t size,
                          std::uint32_t align, bool src_volatile, bool dst_volatile);
// Zeros over `size` bytes: words, then one halfword, then bytes.
void zero_fill(Body& B, IrOperand ptr, std::uint32_t size, bool is_volatile);

// --- Aggregates across calls (calls.cpp) ------------------------------------

// Complex, struct and union values, which calls pass and return by value.
bool call_aggregate(const types::CType& resolved);
// The integer an aggregate of 1 to 4 bytes travels as.
IrType register_aggregate_type(std::uint32_t size);
// The value of an aggregate of 1 to 4 bytes at `src`, as that integer.
IrOperand load_register_aggregate(Body& B, IrOperand src, std::uint32_t size, std::uint32_t align);
IrOperand lower_call(Body& B, const ast::CallExpr& c, const ast::Expr& e);
// Warns when a pointer converts to a pointer to an incompatible object type.
void check_pointer_conversion(Body& B, const types::CType& target, const types::CType& source,
                              const ast::Expr& at, const char* context, const char* clause);
// The operand of `return e` in a function returning an aggregate: the copy
// into the hidden result buffer is made (and nothing is returned), or the
// small aggregate is loaded as its register type.
std::optional<IrOperand> aggregate_return_value(Body& B, const ast::Expr& e);

// --- Built-in calls (builtins.cpp) -----------------------------------------

// Expands a call of a built-in name in place, or declines before lowering
// anything. `own` tells that the name is one the unit gives its own meaning.
std::optional<IrOperand> expand_builtin(Body& B, const std::string& name,
                                        std::span<const ast::Expr> args, bool own);
// The library functions whose calls expand_builtin may expand in place
// when the unit gives the name no meaning of its own (`__builtin_` and
// `va_` names aside).
bool expanded_library_call(std::string_view name);

// --- Automatic initializers (initializers.cpp) -----------------------------

// Stores the initializer of an automatic object into its slot.
void lower_local_initializer(Body& B, IrOperand slot, const types::CType& declared,
                             const ast::Expr& init, bool is_volatile);
void lower_initializer_list(Body& B, IrOperand dst, const types::CType& t,
                            std::span<const ast::InitItem> items, std::size_t& pos, bool nested,
                            bool is_volatile);
// The highest initializer position + 1 of a brace list.
std::uint64_t count_initializer_elements(std::span<const ast::InitItem> items,
                                         const sema::TypeContext& ctx);

// --- Bit-fields (bitfields.cpp) --------------------------------------------

struct BitField {
  IrOperand addr;  // the storage unit
  types::BitFieldPlacement place;
  AccessFlags flags;
  bool is_bool = false;
};
// The bit-field a member access names, with the unit's address lowered;
// none when the member is not a bit-field.
std::optional<BitField> bitfield_of(Body& B, const ast::MemberExpr& m, const ast::Expr& e);
// Whether the member access names a bit-field; nothing is lowered.
bool names_bitfield(Body& B, const ast::MemberExpr& m);
// The value of the base of a `->` member. A chain of such members
// (p->n->n->...) is as long as the input: its inner members are lowered in
// a loop, innermost first, as lowering each in turn would.
IrOperand lower_arrow_base(Body& B, const ast::Expr& base);
// In a body lowered for its checks alone, a value whose IR nothing reads:
// makes the checks lowering it would make, without the lowering, and
// answers true where the check-only walk takes it; false (nothing done)
// where it must be lowered.
bool checked_only(Body& B, const ast::Expr& e);
// The checks of a value the check-only walk takes, without the lowering.
void walk_checks(Body& B, const ast::Expr& e);
// The function type of a call the check-only walk takes: of a function
// by its name (static, or one whose calls are never expanded in place),
// declared with a prototype, returning no aggregate, that returns, without
// complex arguments or parameters (its arguments must be taken too); none
// for another call. Lowering such a call
// declares nothing and makes no blocks. The type is valid until the next
// node is typed.
const types::FunctionType* walked_call_type(Body& B, const ast::CallExpr& c);
// The checks lowering makes of such a call at `e`, in its order: the
// argument count, each argument against its parameter and the argument.
void check_call_only(Body& B, const ast::CallExpr& c, const ast::Expr& e,
                     const types::FunctionType& fn);
IrOperand load_bitfield(Body& B, const BitField& f);
// Stores the new field bits `n` (of the unit's type) and answers the value
// the field reads back.
IrOperand store_bitfield(Body& B, const BitField& f, IrOperand n);
// The field's current value, as read by an rvalue.
IrOperand bitfield_value_type_value(Body& B, const BitField& f, IrOperand unit);
IrType bitfield_value_ir_type(const types::BitFieldPlacement& p);
// The C type a bit-field's value has in arithmetic.
types::CType bitfield_value_type(const types::BitFieldPlacement& p);

// --- Complex values (complex.cpp) ------------------------------------------

IrType complex_part_type(Body& B, std::uint8_t kind);
std::uint32_t complex_part_size(Body& B, std::uint8_t kind);
IrOperand make_complex(Body& B, std::uint8_t kind, IrOperand re, IrOperand im);
IrOperand load_complex_part(Body& B, IrOperand c, std::uint8_t kind, int part);
IrOperand lower_to_complex(Body& B, const ast::Expr& e, std::uint8_t kind);
// The same for an operand already lowered from `e`.
IrOperand complex_from_lowered(Body& B, const ast::Expr& e, IrOperand v, std::uint8_t kind);
// An I32 that is non-zero when either part is.
IrOperand complex_truth(Body& B, IrOperand c, std::uint8_t kind);
IrOperand lower_complex_binop(Body& B, ast::CBinaryOp op, IrOperand a, IrOperand b,
                              std::uint8_t kind, const ast::Expr& at);
// A complex value converted to a real type.
IrOperand complex_to_scalar(Body& B, IrOperand c, std::uint8_t kind, const types::CType& target);

// --- Storage-making expressions (expr_storage.cpp) -------------------------

// The slot of a compound literal; none when it has no storage.
std::optional<IrOperand> lower_compound_literal(Body& B, const ast::CompoundLitExpr& c);
IrOperand lower_stmt_expr(Body& B, const ast::StmtExprExpr& s);
IrOperand lower_va_arg(Body& B, const ast::VaArgExpr& v);

}  // namespace cc_core::lower::body
