// Lowering of function bodies: expressions and statements into the blocks of
// the function under construction.
//
// Depth: operator chains (a + b + c ..., a, b, c ..., a && b && c ...) are
// walked along their left spine with explicit stacks, and conditions are
// split into branches with a work list. Every other nesting of expressions
// and statements recurses; the parser bounds it (192 nested expressions, 448
// nested statements), so the recursion depth is bounded too.
#pragma once

#include <optional>
#include <string>

#include "cc-core/ast.hpp"
#include "cc-core/lower/state.hpp"
#include "cc-core/sema.hpp"

namespace cc_core::lower::body {

struct Body {
  LowerState st;
  types::CType ret_type;  // resolved C return type
  // Set when the body uses a construct that is not lowered yet; the caller
  // reports the body as not lowerable.
  bool unsupported = false;
  // The C types of the expression nodes typed so far, so that walking up an
  // operator chain types each node once.
  sema::ExprTypeMemo type_memo;
};

sema::TypeContext& ctx(Body& B);
// The resolved C type of an expression.
types::CType type_of(Body& B, const ast::Expr& e);
// Complex, array, variable-length array, struct and union values are held
// by the address of their storage.
bool held_by_address(const types::CType& resolved);
// The IR type of a value of this C type (Ptr for types held by address).
IrType value_ir_type(Body& B, const types::CType& t);
// The IR type of an operand: the recorded type of a value, else by number.
IrType operand_type(Body& B, IrOperand op);

IrOperand lower_expr(Body& B, const ast::Expr& e);
IrOperand lower_expr_to(Body& B, const ast::Expr& e, IrType target);
IrOperand convert_value(Body& B, IrOperand op, IrType from, IrType to);
// The value of an expression in a C type, as assignment converts it.
IrOperand convert_for_assignment(Body& B, const ast::Expr& e, const types::CType& target);
// An I32 operand that is non-zero exactly when the expression is true.
IrOperand lower_condition(Body& B, const ast::Expr& e);
IrOperand lower_address(Body& B, const ast::Expr& e);
// Ends the current block with a branch on the truth of the expression.
void branch_on_condition(Body& B, const ast::Expr& e, BlockId t, BlockId f);

void lower_statement(Body& B, const ast::Stmt& s, bool open_type_scope);
// A block scope (names, types, VLA bookkeeping) around items that are not a
// compound statement of their own: the body of a statement expression.
void open_block_scope(Body& B);
void close_block_scope(Body& B);
// One block-scope declaration, as a compound statement lowers it.
void lower_local_decl(Body& B, const ast::LocalDecl& d);

// Sets Jmp(target) on the current block while it is still open.
void jump_if_open(Body& B, BlockId target);
bool block_open(Body& B);
void unsupported(Body& B);

}  // namespace cc_core::lower::body
