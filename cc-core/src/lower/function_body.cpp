// Function definitions: the IR function's signature and attributes. Bodies
// are lowered as far as statement lowering reaches; a statement it cannot
// lower yet is reported instead of being dropped silently.
#include <fmt/format.h>

#include "cc-core/ir/builder.hpp"
#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/unit.hpp"

namespace cc_core::lower {

using namespace types;

namespace {

IrType value_type(const TypeContext& ctx, const CType& t) {
  CType r = sema::resolve_type(ctx, t);
  if (r.is(TypeTag::Complex) || r.is_aggregate()) return IrType::Ptr;
  return sema::ir_type_of(ctx, r);
}

// True when the body could be lowered completely.
bool lower_simple_body(FunctionBuilder& b, const ast::Stmt& body, const TypeContext& ctx) {
  const auto* blk = std::get_if<ast::BlockStmt>(&body.kind);
  if (!blk) return false;
  for (const auto& item : blk->items) {
    const auto* s = std::get_if<ast::Stmt>(&item);
    if (!s) return false;
    if (auto* e = std::get_if<ast::ExprStmt>(&s->kind)) {
      if (e->expr) return false;
      continue;
    }
    if (auto* r = std::get_if<ast::ReturnStmt>(&s->kind)) {
      if (!r->value) {
        ir::set_ret(b, std::nullopt);
        continue;
      }
      auto v = eval_constant(*r->value, ctx);
      if (!v || !ir::is_integer_type(b.ret_ty)) return false;
      ir::set_ret(b, IrOperand::c(wrap_to_ir_type(b.ret_ty, *v)));
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace

IrFunction lower_function_body(const ast::FunctionDef& def, sema::FunctionContext& fctx,
                               DiagnosticSink& sink, const std::string& file,
                               std::vector<StringLiteral>& strings, std::vector<IrGlobal>& globals,
                               const HashMap<std::string, std::uint32_t>& init_sizes) {
  (void)strings;
  (void)globals;
  (void)init_sizes;
  const TypeContext& ctx = fctx.types;
  CType ret = sema::resolve_type(ctx, def.return_type);
  const bool sret = (ret.is(TypeTag::Complex) || ret.is_aggregate()) && sema::type_size(ctx, ret) >= 5;
  IrType ret_ty = sret ? IrType::Void : value_type(ctx, ret);
  FunctionBuilder b = ir::new_function_builder(def.name, ret_ty);
  b.line = def.line;
  b.external = !def.internal;
  b.saveds = def.saveds;
  b.conv = effective_convention(def.conv, def.variadic, fctx.default_conv);
  if (sret) ir::add_param(b, IrType::Ptr);
  for (const auto& p : def.params) {
    ir::add_param(b, value_type(ctx, p.type));
    b.param_names.push_back(p.name);
    b.param_lines.push_back(def.line);
  }
  ir::set_line(b, def.line);
  if (!lower_simple_body(b, def.body, ctx))
    diag::push_error(sink, file, SourceLocation{def.line, 1, 0},
                     fmt::format("the body of '{}' uses statements that cannot be lowered yet",
                                 def.name));
  if (ret_ty == IrType::Void)
    ir::set_ret(b, std::nullopt);
  else
    ir::set_ret(b, IrOperand::c(0));
  IrFunction f = ir::finish_function(std::move(b));
  f.noreturn = def.noreturn;
  f.returns_twice = def.returns_twice;
  f.section = def.section;
  f.weak = def.weak;
  f.always_inline = def.always_inline;
  f.noinline = def.noinline;
  f.flatten = def.flatten;
  f.visibility = def.visibility;
  return f;
}

}  // namespace cc_core::lower
