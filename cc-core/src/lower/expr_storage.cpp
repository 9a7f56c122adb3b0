// Expressions that make storage or scopes of their own: compound literals
// inside functions (a stack slot for the rest of the function, filled again
// at each evaluation), GNU statement expressions (a block scope whose last
// expression statement gives the value) and va_arg (a step over the 4-byte
// slots of the stack argument area).
#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

using namespace types;
using ast::Expr;

std::optional<IrOperand> lower_compound_literal(Body& B, const ast::CompoundLitExpr& c) {
  note_vm_type_name(B, &c, c.type, c.vla_bounds);
  sema::TypeContext& tc = ctx(B);
  CType t = sema::resolve_type(tc, c.type);
  if (const auto* a = t.get_if<ArrayType>(); a && !a->length) {
    // Braces around one string literal size a character array by the
    // string, as in a declaration.
    const std::uint32_t es = sema::type_size(tc, *a->element);
    std::uint64_t n = std::max<std::uint64_t>(count_initializer_elements(c.items, tc), 1);
    const bool one_string = c.items.size() == 1 && c.items[0].designators.empty() &&
                            std::holds_alternative<ast::StrLit>(c.items[0].value->kind);
    if (auto bytes = one_string ? brace_array_size(c.items, t, tc) : std::nullopt; bytes && es != 0)
      n = *bytes / es;
    t = array_of(*a->element, n);
  }
  const std::uint32_t size = sema::type_size(tc, t);
  if (size == 0) return std::nullopt;
  const std::uint32_t align = std::max<std::uint32_t>(sema::type_align(tc, t), 1);
  IrOperand slot;
  if (held_by_address(t)) {
    slot = IrOperand::v(ir::emit_alloca(B.st.b, size, align));
    mark_known_even(B, slot);
    zero_fill(B, slot, size, false);
  } else {
    IrType it = sema::ir_type_of(tc, t);
    if (it == IrType::Void) return std::nullopt;
    slot = IrOperand::v(ir::emit_scalar_slot(B.st.b, it, align));
    mark_known_even(B, slot);
  }
  std::size_t pos = 0;
  lower_initializer_list(B, slot, t, c.items, pos, false, false);
  return slot;
}

IrOperand lower_stmt_expr(Body& B, const ast::StmtExprExpr& s) {
  IrOperand result = IrOperand::c(0);
  const auto* block = std::get_if<ast::BlockStmt>(&s.body->kind);
  if (!block) return result;
  LowerState& st = B.st;
  ++st.stmt_expr_depth;
  open_block_scope(B);
  for (const ast::BlockItem& item : block->items) {
    if (const auto* decls = std::get_if<std::vector<ast::LocalDecl>>(&item)) {
      for (const ast::LocalDecl& d : *decls) lower_local_decl(B, d);
      continue;
    }
    const ast::Stmt& stmt = std::get<ast::Stmt>(item);
    const bool last = &item == &block->items.back();
    const auto* es = last ? ast::labelled_expr_stmt(stmt) : std::get_if<ast::ExprStmt>(&stmt.kind);
    if (es && es->expr) {
      // A labelled last statement still gives the value: its labels
      // start their blocks before the expression.
      for (const ast::Stmt* l = &stmt; const auto* ls = std::get_if<ast::LabelStmt>(&l->kind);
           l = &*ls->stmt)
        place_label(B, ls->name.str());
      if (stmt.loc.line != 0) ir::set_line(st.b, stmt.loc.line);
      result = block_open(B) ? lower_expr(B, *es->expr) : IrOperand::c(0);
      if (last) note_vm_value(B, &s, *es->expr);
      continue;
    }
    lower_statement(B, stmt, true);
    result = IrOperand::c(0);
  }
  close_block_scope(B);
  --st.stmt_expr_depth;
  return result;
}

IrOperand lower_va_arg(Body& B, const ast::VaArgExpr& v) {
  note_vm_type_name(B, &v, v.type, v.vla_bounds);
  FunctionBuilder& b = B.st.b;
  const sema::TypeContext& tc = ctx(B);
  IrOperand ap = lower_address(B, *v.ap);
  IrOperand p = guarded_load(B, IrType::Ptr, ap, false, false);
  if (p.is_const()) p = convert_value(B, p, IrType::Ptr, IrType::Ptr);
  CType t = sema::resolve_type(tc, v.type);
  const std::uint64_t size = sema::type_size(tc, t);
  std::uint64_t advance = 4;
  IrOperand result;
  if (call_aggregate(t) && size >= 1 && size <= 4) {
    // Big-endian: a 1- or 2-byte aggregate sits at the high end of its slot.
    const IrType rt = register_aggregate_type(static_cast<std::uint32_t>(size));
    const std::int64_t off = size == 1 ? 3 : size == 2 ? 2 : 0;
    IrOperand at =
        off ? IrOperand::v(ir::emit_scaled_gep(b, IrType::I8, p, IrOperand::c(off), 1)) : p;
    ValId x = ir::emit_plain_load(b, rt, at);
    // A 3-byte aggregate is read and stored as one long: its slot holds 4.
    ValId tmp = ir::emit_alloca(b, size == 3 ? 4 : static_cast<std::uint32_t>(size), 1);
    ir::emit_plain_store(b, rt, IrOperand::v(x), IrOperand::v(tmp));
    result = IrOperand::v(tmp);
  } else if (call_aggregate(t) && size >= 5) {
    result = IrOperand::v(ir::emit_plain_load(b, IrType::Ptr, p));
  } else {
    IrType it = sema::ir_type_of(tc, t);
    IrOperand at =
        size == 2 ? IrOperand::v(ir::emit_scaled_gep(b, IrType::I8, p, IrOperand::c(2), 1)) : p;
    result = it == IrType::Void ? IrOperand::c(0) : IrOperand::v(ir::emit_plain_load(b, it, at));
    advance = std::max<std::uint64_t>(size, 4);
    if (advance < 4294967293u) advance = (advance + 3) & ~std::uint64_t{3};
  }
  ValId next =
      ir::emit_scaled_gep(b, IrType::I8, p, IrOperand::c(static_cast<std::int64_t>(advance)), 1);
  guarded_store(B, IrType::Ptr, IrOperand::v(next), ap, false, false);
  return result;
}

}  // namespace cc_core::lower::body
