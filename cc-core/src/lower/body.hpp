// Lowering of function bodies: expressions and statements into the blocks of
// the function under construction.
//
// Depth: operator chains (a + b + c ..., a, b, c ..., a && b && c ...) are
// walked along their left spine with explicit stacks, and conditions are
// split into branches with a work list. Every other nesting of expressions
// and statements recurses; the parser bounds it (192 nested expressions, 448
// nested statements), so the recursion depth is bounded too.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cc-core/ast.hpp"
#include "cc-core/lower/state.hpp"
#include "cc-core/sema.hpp"

namespace cc_core::lower {

// Whether the type reaches, through arrays, variable-length levels and
// pointers, a typedef name that `known` answers true for; a name it gives
// no answer for is followed to its definition in the context.
bool reaches_typedef(const sema::TypeContext& ctx, const types::CType& type,
                     const std::function<std::optional<bool>(const std::string&)>& known);

}  // namespace cc_core::lower

namespace cc_core::lower::body {

struct Body {
  // The function's state: its own, or the one a check passes from body to
  // body.
  LowerState& st;
  types::CType ret_type;  // resolved C return type
  // The C types of the expression nodes typed so far, so that walking up an
  // operator chain types each node once: in the nodes themselves when the
  // context's type table is the tree's.
  sema::ExprTypeMemo type_memo;
  // The description that each lowered cast or compound literal (the
  // node's address) of a variably modified type gave, from the bounds of
  // its type name evaluated with it.
  HashMap<const void*, VlaInfo> type_name_vla_info = {};
};

sema::TypeContext& ctx(Body& B);
// The resolved C type of an expression, kept in the context's type table.
const types::CType& type_of(Body& B, const ast::Expr& e);
// Complex, array, variable-length array, struct and union values are held
// by the address of their storage.
bool held_by_address(const types::CType& resolved);
// The IR type of a value of this C type (Ptr for types held by address).
IrType value_ir_type(Body& B, const types::CType& t);
// The IR type of an operand: the recorded type of a value, else by number.
IrType operand_type(Body& B, IrOperand op);

// An error at a statement's position.
void stmt_error(Body& B, const ast::Stmt& s, std::string msg);

IrOperand lower_expr(Body& B, const ast::Expr& e);
IrOperand lower_expr_to(Body& B, const ast::Expr& e, IrType target);
IrOperand convert_value(Body& B, IrOperand op, IrType from, IrType to);
// The value of an expression in a C type, as assignment converts it.
IrOperand convert_for_assignment(Body& B, const ast::Expr& e, const types::CType& target);
// A value only the IR reads (returned, or stored as an object's initial
// value), and a value nothing reads: in a body lowered for its diagnostics
// alone (a checking builder) what convert_for_assignment or lower_expr
// reports of it is reported, and an expression of literals, names and
// arithmetic is only checked, not lowered (the operand answered then
// stands for the value). In a body that is kept they lower the value as
// those do.
IrOperand convert_for_ir(Body& B, const ast::Expr& e, const types::CType& target);
void lower_discarded(Body& B, const ast::Expr& e);
// The simple-assignment constraint between a target and a source type
// (arithmetic from arithmetic, pointer from pointer or integer, a structure
// or union from a compatible one): false, after an error at `at`, when the
// value cannot be converted. A void source passes: it is also the type of
// an expression already reported.
bool check_assignable(Body& B, const types::CType& target, const types::CType& source,
                      const ast::Expr& at);
// The cast constraint: a scalar operand, and no conversion between a
// pointer and a floating type; false after an error at `at`.
bool check_cast_operand(Body& B, const types::CType& target, const types::CType& source,
                        const ast::Expr& at);
// An I32 operand that is non-zero exactly when the expression is true.
IrOperand lower_condition(Body& B, const ast::Expr& e);
IrOperand lower_address(Body& B, const ast::Expr& e);
// Ends the current block with a branch on the truth of the expression.
void branch_on_condition(Body& B, const ast::Expr& e, BlockId t, BlockId f);

void lower_statement(Body& B, const ast::Stmt& s, bool open_type_scope);
// Starts the block of label `name` (falling into it from open code).
void place_label(Body& B, const std::string& name);
// A block scope (names, types, VLA bookkeeping) around items that are not a
// compound statement of their own: the body of a statement expression.
void open_block_scope(Body& B);
void close_block_scope(Body& B);
// One block-scope declaration, as a compound statement lowers it.
void lower_local_decl(Body& B, const ast::LocalDecl& d);
// A statement of a block: while the current block is closed (after a jump)
// only a statement holding a label is lowered.
void lower_unreached_statement(Body& B, const ast::Stmt& s);

// --- Switch statements (switch_lower.cpp) ----------------------------------

void lower_switch(Body& B, const ast::SwitchStmt& sw);
// A case or default label: the landing block its switch gave it, then the
// labelled statement.
void lower_case_label(Body& B, const ast::Stmt& s);
// Whether the statement holds a label (goto label, case or default) that
// control can reach from outside it; statement expressions are not entered.
bool contains_label(const ast::Stmt& s);

// --- Variable-length arrays and stack scopes (vla_lower.cpp) ---------------

// Emits RestoreSP for every open scope at index `depth` or above that saved
// the stack pointer, innermost first; the last value restored, if any.
std::optional<ValId> restore_vla_scopes_above(Body& B, std::size_t depth);
// A declaration of an array whose bounds are run-time values, and its
// lowering: a DynAlloca of the computed size after the scope's SaveSP (an
// ordinary array when every bound turns out constant). `reached` is false
// in code after a jump, which allocates nothing.
bool is_vla_declaration(Body& B, const ast::LocalDecl& d);
void lower_vla_decl(Body& B, const ast::LocalDecl& d, bool reached);
// A block-scope object of a variably modified type that is not an array
// with bounds of its own: an array sized by a captured typedef (allocated
// here; true) or a pointer to a variably modified type, whose bounds are
// evaluated here and whose description is recorded (false: the caller
// lowers the pointer object itself).
bool lower_vm_object(Body& B, const ast::LocalDecl& d, const ast::VarDecl& v);
// A typedef at block scope: bounds that are not constant are evaluated
// once, here, and the sizes they give are captured for every later use of
// the name.
void lower_local_typedef(Body& B, const ast::LocalDecl& d, const ast::TypedefDecl& t);
// A parameter declared with array bounds: the bounds are evaluated (on
// entry, in order); for a pointer to a variably modified type (after the
// adjustment of an array parameter) the description of what it points to
// is recorded under the name.
void lower_vm_parameter(Body& B, Name name, const types::CType& type,
                        const std::vector<ast::Expr>& bounds);
// A declaration of a name hides the VLA description of an outer object of
// the same name.
void forget_vla_name(Body& B, Name name);
// Whether objects of the type have a size known only at run time: an array
// (of arrays) whose length, or the length of an element array, is variable.
bool has_runtime_size(Body& B, const types::CType& type);
// The run-time byte size of such a type, from the sizes typedefs captured.
std::optional<IrOperand> vla_type_size(Body& B, const types::CType& type);
// Whether evaluating the expression can change anything (assignments,
// increments, calls and the like).
bool evaluation_has_effects(const ast::Expr& e);
// Closing a scope: the stack pointer it saved is restored (in an open
// block) and the VLA descriptions it bound are undone.
void close_vla_scope(Body& B, VlaScope& sc);
// sizeof of a VLA object or of a subscripted part of one, at run time.
// With `casts` (once the expression is lowered) a cast to a pointer to a
// variably modified type, or a compound literal of one, answers too.
std::optional<IrOperand> vla_object_size(Body& B, const ast::Expr& e, bool casts = false);
// The run-time byte stride of subscripting `base`, a VLA object or a
// subscripted part of one whose elements are variable-length themselves.
std::optional<IrOperand> vla_element_stride(Body& B, const ast::Expr& base, bool casts = false);
// A cast or compound literal (`node`) of a variably modified type: the
// bounds of its type name are evaluated and the description they give is
// kept for the node.
// A statement expression whose value is a pointer to a variably modified
// type keeps the description of that value: the names it declared and
// traced through are gone once it is lowered.
void note_vm_value(Body& B, const void* node, const ast::Expr& value);
void note_vm_type_name(Body& B, const void* node, const types::CType& type,
                       const std::vector<ast::Expr>& bounds);
// Before the body is lowered: the gotos that jump into the scope of a VLA
// and, per label, how many VLA declarations are in scope there.
void scan_goto_scopes(LowerState& st, const ast::Stmt& body);
// How many of the open scopes, outermost first, also enclose the label.
std::size_t scopes_shared_with_label(Body& B, const std::string& label);
// Whether an open scope at index `depth` or above saved the stack pointer.
bool saves_stack_above(Body& B, std::size_t depth);
// A goto to a known label: the jump-into-VLA-scope check, the stack
// restore of the scopes it leaves, the jump.
void lower_goto(Body& B, const ast::GotoStmt& g, const ast::Stmt& s, BlockId target);

// --- Inline assembly and computed goto (asm_lower.cpp) ---------------------

void lower_asm(Body& B, const ast::AsmStmt& a, const ast::Stmt& s);
void lower_goto_indirect(Body& B, const ast::GotoIndirectStmt& g);
// Fills the computed-goto dispatch block once the body is lowered.
void finish_indirect_goto(Body& B);
// `&&label`: the label's number, which `goto *` dispatches on.
IrOperand lower_label_address(Body& B, const ast::Expr& e, const ast::LabelAddrExpr& l);

// Sets Jmp(target) on the current block while it is still open.
void jump_if_open(Body& B, BlockId target);
bool block_open(Body& B);

}  // namespace cc_core::lower::body
