// Calls: the callee's convention and IR signature, argument conversion and
// the default promotions, and aggregates across calls. Aggregates of 1 to 4
// bytes travel as one I8, I16 or I32; larger ones are copied into a fresh
// slot whose address is passed, and a larger result comes back through a
// hidden first argument pointing at a slot of the caller.
#include <algorithm>

#include <fmt/format.h>

#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/unit.hpp"
#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

using namespace types;
using ast::Expr;

bool call_aggregate(const CType& r) {
  return r.is(TypeTag::Complex) || r.is_aggregate();
}

IrType register_aggregate_type(std::uint32_t size) {
  return size == 1 ? IrType::I8 : size == 2 ? IrType::I16 : IrType::I32;
}

IrOperand load_register_aggregate(Body& B, IrOperand src, std::uint32_t size, std::uint32_t align) {
  const IrType t = register_aggregate_type(size);
  // A byte-aligned aggregate may sit at an odd address (an element of an
  // array of 3-byte structures, a member behind a char): it goes through
  // an even slot of four bytes, so the word or long load does not trap on
  // a 68000.
  if (size > 1 && align < 2 && !is_known_even(B, src)) {
    IrOperand slot = IrOperand::v(ir::emit_alloca(B.st.b, 4, 2));
    mark_known_even(B, slot);
    copy_aggregate_value(B, slot, src, size, align, false, false);
    return IrOperand::v(ir::emit_plain_load(B.st.b, t, slot));
  }
  return guarded_load(B, t, src, false, false);
}

namespace {

// The IR return type and convention of a callee type.
std::pair<IrType, IrCallConv> function_abi(Body& B, const CType& t) {
  const sema::TypeContext& c = ctx(B);
  CType r = sema::resolve_type(c, t);
  if (const auto* p = r.get_if<PointerType>()) r = sema::resolve_type(c, *p->pointee);
  const auto* fn = r.get_if<FunctionType>();
  const IrCallConv d = B.st.fctx->default_conv;
  if (!fn) return {IrType::I32, d};
  CType ret = sema::resolve_type(c, *fn->ret);
  IrType rt;
  // An aggregate of 5 bytes or more comes back through the hidden pointer
  // and an empty one (a GNU extension) not at all.
  const std::uint32_t size = call_aggregate(ret) ? sema::type_size(c, ret) : 1;
  if (size >= 5 || size == 0)
    rt = IrType::Void;
  else if (call_aggregate(ret) && sema::type_size(c, ret) >= 1)
    rt = register_aggregate_type(sema::type_size(c, ret));
  else
    rt = sema::ir_type_of(c, ret);
  return {rt, effective_convention(fn->conv, fn->variadic, d)};
}

// The library functions the `__builtin_` aliases call, when undeclared.
IrType library_return_type(const std::string& name) {
  if (name == "memcmp" || name == "strncmp" || name == "strlen" || name == "strcmp")
    return IrType::I32;
  return IrType::Ptr;
}

// An argument without a parameter type, under the default promotions.
std::pair<IrOperand, IrType> promoted_argument(Body& B, const Expr& a) {
  CType t = type_of(B, a);
  IrType ct = sema::ir_type_of(ctx(B), t);
  if (checked_only(B, a)) return {IrOperand::c(0), ct};
  IrOperand v = lower_expr(B, a);
  if (ct == IrType::I64 || ct == IrType::U64) {
    if (v.is_const())
      v = convert_value(B, v, ct, ct);
    else if (operand_type(B, v) != ct)
      v = convert_value(B, v, operand_type(B, v), ct);
    return {v, ct};
  }
  if (ct == IrType::F32 || ct == IrType::F64) {
    IrType from = operand_type(B, v);
    if (from != IrType::F64) v = convert_value(B, v, from, IrType::F64);
    return {v, IrType::F64};
  }
  if (v.is_const()) {
    std::int64_t k = v.constant();
    if (k >= INT32_MIN && k <= INT32_MAX) return {v, IrType::I32};
    if (k >= (std::int64_t{1} << 31) && k < (std::int64_t{1} << 32)) return {v, IrType::U32};
    return {convert_value(B, v, IrType::I64, IrType::I64), IrType::I64};
  }
  IrType from = operand_type(B, v);
  IrType to = promoted_operand_type(B, v);
  if (to != from) v = convert_value(B, v, from, to);
  return {v, to};
}

}  // namespace

void check_pointer_conversion(Body& B, const CType& target, const CType& source, const Expr& at,
                              const char* context, const char* clause) {
  auto pair = incompatible_pointer_pair(target, source, ctx(B));
  if (!pair) return;
  diag::push_category_warning(*B.st.sink, B.st.file, SourceLocation{at.loc.line, at.loc.column, 0},
                              "incompatible-pointer-types",
                              fmt::format("{}: incompatible pointer types ('{}' to '{}') (C99 {})",
                                          context, format_type(pair->second),
                                          format_type(pair->first), clause),
                              std::nullopt);
}

IrType promoted_operand_type(Body& B, IrOperand v) {
  IrType t = operand_type(B, v);
  const bool short_int = ctx(B).short_int != 0;
  switch (t) {
    case IrType::F32:
      return IrType::F64;
    case IrType::I8:
    case IrType::U8:
      return short_int ? IrType::I16 : IrType::I32;
    case IrType::I16:
    case IrType::U16:
      return short_int ? t : IrType::I32;
    default:
      return t;
  }
}

namespace {

// The check of a call's argument count against the callee's prototype.
// A call through a declaration without a prototype is not checked against
// a prototype that only a later declaration gives.
void check_argument_count(Body& B, const ast::CallExpr& c, const Expr& e, const FunctionType* fn,
                          bool direct, std::optional<std::string_view> name) {
  if (!fn || !fn->prototyped) return;
  const std::size_t nparams = fn->params.size();
  const bool few = c.args.size() < nparams;
  if (!few && (c.args.size() == nparams || fn->variadic)) return;
  if (direct && name && !B.st.locals.contains(*name)) {
    auto it = B.st.fctx->prototype_lines.find(*name);
    if (it != B.st.fctx->prototype_lines.end() && it->second > e.loc.line) return;
  }
  const std::string_view shown = name ? *name : std::string_view("<callee>");
  expr_error(B, e,
             fmt::format("too {} arguments to function '{}' (C99 §6.5.2.2p2)",
                         few ? "few" : "many", shown));
}

}  // namespace

const FunctionType* walked_call_type(Body& B, const ast::CallExpr& c) {
  const auto* v = std::get_if<ast::VarRef>(&c.callee->kind);
  if (!v) return nullptr;
  const std::string_view name = v->name.spelling();
  if (name.starts_with("__") || name.starts_with("va_")) return nullptr;
  const scope::ScopeEntry* s = find_name(B, v->ref());
  if (!s || !s->is_function) return nullptr;
  if (s->storage != StorageClass::Static && expanded_library_call(name)) return nullptr;
  const sema::TypeContext& tc = ctx(B);
  const auto* fn = type_of(B, *c.callee).get_if<FunctionType>();
  if (!fn || !fn->prototyped || call_aggregate(sema::resolve_outer_level(tc, *fn->ret)))
    return nullptr;
  for (std::size_t j = 0; j < c.args.size(); ++j) {
    if (type_of(B, c.args[j]).is(TypeTag::Complex)) return nullptr;
    if (j < fn->params.size() &&
        sema::resolve_outer_level(tc, fn->params[j].type).is(TypeTag::Complex))
      return nullptr;
  }
  const std::string spelled(name);
  if (sema::builtin_library_name(name) || B.st.locals.contains(name) ||
      B.st.fctx->noreturn_functions.contains(spelled) || find_name(B, spelled) != s)
    return nullptr;
  return fn;
}

void check_call_only(Body& B, const ast::CallExpr& c, const Expr& e, const FunctionType& fn) {
  check_argument_count(B, c, e, &fn, true, std::get<ast::VarRef>(c.callee->kind).name.spelling());
  for (std::size_t j = 0; j < c.args.size(); ++j) {
    const Expr& a = c.args[j];
    if (j < fn.params.size()) {
      const CType& t = type_of(B, a);
      CType pt = sema::resolve_type(ctx(B), fn.params[j].type);
      if (!check_assignable(B, pt, t, a)) {
        walk_checks(B, a);
        continue;
      }
      check_pointer_conversion(B, pt, t, a, "argument", "§6.5.2.2p2");
    }
    walk_checks(B, a);
  }
}

namespace {

// What a call site says about its callee: the name it calls by, its type,
// whether it is reached directly, and the shape of its result and
// parameters. Built in place (fn points into ft).
struct CallSite {
  std::optional<std::string> name;
  bool aliased = false;
  bool variadic_builtin = false;
  const scope::ScopeEntry* found = nullptr;
  CType ft;
  const FunctionType* fn = nullptr;
  bool direct = false;
  CType ret;
  std::uint32_t ret_size = 0;
  bool hidden = false;
  bool reg_result = false;
  bool empty_result = false;
  bool prototyped = false;
  std::vector<IrType> ptys;
  IrType ret_ty = IrType::Void;
  IrCallConv conv{};
  std::size_t nparams = 0;
};

// The callee's name: library aliases first, then whether the unit gives the
// name a meaning of its own, which keeps it from being expanded. A built-in
// that is no call at all (a constant, an expansion) gives its value.
std::optional<IrOperand> name_the_callee(Body& B, const ast::CallExpr& c, const Expr& e,
                                         CallSite& site) {
  const auto* v = std::get_if<ast::VarRef>(&c.callee->kind);
  if (!v) return std::nullopt;
  LowerState& st = B.st;
  bool own = false;
  if (auto lib = sema::builtin_library_name(v->name)) {
    site.name = *lib;
    site.aliased = true;
  } else {
    site.name = v->name;
    const scope::ScopeEntry* s = find_name(B, v->ref());
    own = st.fctx->asm_defined_names.contains(v->name.str()) || st.locals.contains(v->name.str()) ||
          (s && (!s->is_function || s->storage == StorageClass::Static));
  }
  // Infinity and the quiet NaN are constants, not calls.
  if (auto fb = own ? std::nullopt : sema::floating_builtin(*site.name))
    if (auto x = lower::eval_float_constant(e, ctx(B)))
      return float_literal(B, *x, static_cast<ast::FloatKind>(fb->kind));
  if (auto r = expand_builtin(B, *site.name, c.args, own)) return *r;
  // A printf the rewriting leaves alone is a call of printf itself, typed
  // by printf's declaration or else as the variadic routine it is.
  if (!own && *site.name == "__builtin_printf") {
    site.name = "printf";
    site.variadic_builtin = true;
  }
  return std::nullopt;
}

// The function type and how the callee is reached; a callee that is no
// function, or a function used undeclared where that is refused, is told.
void type_the_callee(Body& B, const ast::CallExpr& c, const Expr& e, CallSite& site) {
  const sema::TypeContext& tc = ctx(B);
  const scope::ScopeEntry* found = site.name ? find_name(B, *site.name) : nullptr;
  site.found = found;
  const bool by_library = site.aliased || site.variadic_builtin;
  CType fnty;
  if (by_library)
    fnty = found && found->is_function ? sema::resolve_type(tc, found->type) : CType{};
  else
    fnty = type_of(B, *c.callee);
  site.ft = fnty;
  if (const auto* p = site.ft.get_if<PointerType>()) site.ft = sema::resolve_type(tc, *p->pointee);
  site.fn = site.ft.get_if<FunctionType>();
  const std::optional<std::string>& name = site.name;
  if (by_library) {
    site.direct = true;
  } else if (name) {
    if (found && found->is_function) {
      site.direct = true;
    } else if (found || B.st.locals.contains(*name)) {
      if (!site.fn)
        expr_error(B, e,
                   fmt::format("called object '{}' is not a function or function "
                               "pointer (C99 §6.5.2.2p1)",
                               *name));
    } else {
      site.direct = true;
      if (B.st.fctx->implicit_decl == 1 && !sema::builtin_return_type(*name) &&
          std::get<ast::VarRef>(c.callee->kind).name.spelling().rfind("__builtin_", 0) != 0)
        expr_error(B, e,
                   fmt::format("implicit declaration of function '{}' (C99 §6.5.2.2p1: a "
                               "function must be declared before it is called)",
                               *name));
    }
  } else if (!site.fn) {
    expr_error(B, e, "called object is not a function or function pointer (C99 §6.5.2.2p1)");
  }
}

// Result classification, parameter types and convention.
void shape_the_call(Body& B, CallSite& site) {
  const sema::TypeContext& tc = ctx(B);
  const FunctionType* fn = site.fn;
  const std::optional<std::string>& name = site.name;
  site.ret = fn ? sema::resolve_type(tc, *fn->ret) : int_type(kRankInt, true);
  if (!fn && name && !site.found)
    if (auto r = sema::builtin_return_type(*name)) site.ret = sema::resolve_type(tc, *r);
  const CType& ret = site.ret;
  site.ret_size = call_aggregate(ret) ? sema::type_size(tc, ret) : 0;
  site.hidden = site.ret_size >= 5;
  site.reg_result = site.ret_size >= 1 && site.ret_size <= 4;
  site.empty_result = call_aggregate(ret) && site.ret_size == 0;
  // Without a prototype (an old-style definition gives none) the arguments
  // take the default promotions, whatever the definition's parameters.
  site.prototyped = fn && fn->prototyped;
  if (site.prototyped) site.ptys = register_param_types(site.ft, tc);
  if (site.aliased && site.ptys.empty())
    if (auto p = builtin_param_types(*name)) site.ptys = *p;
  auto [ret_ty, conv] = function_abi(B, site.ft);
  if (site.variadic_builtin && !fn) conv = effective_convention(0, true, B.st.fctx->default_conv);
  if (!fn) {
    ret_ty = value_ir_type(B, ret);
    if (ret_ty == IrType::Void && !ret.is(TypeTag::Void)) ret_ty = IrType::I32;
  }
  if (site.aliased && !(site.found && site.found->is_function)) ret_ty = library_return_type(*name);
  site.ret_ty = ret_ty;
  site.conv = conv;
  site.nparams = site.prototyped ? fn->params.size() : 0;
}

// The operands of a call and their IR types.
struct CallArguments {
  std::vector<IrOperand> args;
  std::vector<IrType> tys;
  void add(IrOperand v, IrType t) {
    args.push_back(v);
    tys.push_back(t);
  }
};

// An argument passed as a value of the parameter's register type `p`.
IrOperand register_argument(Body& B, const Expr& a, IrType p, bool named, const CType& pt) {
  FunctionBuilder& b = B.st.b;
  if (p != IrType::Ptr) {
    if (!named) return checked_only(B, a) ? IrOperand::c(0) : lower_expr_to(B, a, p);
    return convert_for_ir(B, a, pt);
  }
  // Only the IR reads an argument: a checking body checks it alone where
  // the check-only walk takes it.
  IrOperand v = checked_only(B, a) ? IrOperand::c(0) : lower_expr(B, a);
  if (v.is_value()) {
    IrType from = operand_type(B, v);
    if (ir::is_integer_type(from))
      v = ir::emit_cast(b, IrCastKind::IntToPtr, from, IrType::Ptr, v);
    else if (from != IrType::Ptr)
      v = ir::emit_cast(b, IrCastKind::Bitcast, from, IrType::Ptr, v);
  }
  return v;
}

// Argument `j`, `a`, converted to its parameter or promoted.
void lower_argument(Body& B, const CallSite& site, std::size_t j, const Expr& a,
                    CallArguments& out) {
  FunctionBuilder& b = B.st.b;
  const sema::TypeContext& tc = ctx(B);
  const std::vector<IrType>& ptys = site.ptys;
  const CType& t = type_of(B, a);
  const bool named = j < site.nparams;
  CType pt = named ? sema::resolve_type(tc, site.fn->params[j].type) : CType{};
  if (named && !check_assignable(B, pt, t, a)) {
    if (!checked_only(B, a)) lower_expr(B, a);
    out.add(IrOperand::c(0), j < ptys.size() && ptys[j] != IrType::Void ? ptys[j] : IrType::I32);
    return;
  }
  if (named) check_pointer_conversion(B, pt, t, a, "argument", "§6.5.2.2p2");
  if (named && pt.is(TypeTag::Complex)) {
    const std::uint8_t kind = pt.as<ComplexType>().kind;
    IrOperand v = lower_to_complex(B, a, kind);
    const std::uint32_t size = std::max<std::uint32_t>(sema::type_size(tc, pt), 1);
    IrOperand slot = IrOperand::v(ir::emit_alloca(b, size, 1));
    copy_aggregate_value(B, slot, v, sema::type_size(tc, pt), sema::type_align(tc, pt), false,
                         false);
    out.add(slot, IrType::Ptr);
    return;
  }
  if (named && t.is(TypeTag::Complex)) {
    out.add(complex_to_scalar(B, lower_expr(B, a), t.as<ComplexType>().kind, pt),
            j < ptys.size() ? ptys[j] : IrType::Void);
    return;
  }
  const std::uint32_t size = call_aggregate(t) ? sema::type_size(tc, t) : 0;
  if (size >= 5) {
    IrOperand slot = IrOperand::v(ir::emit_alloca(b, size, 1));
    IrOperand v = lower_expr(B, a);
    copy_aggregate_value(B, slot, v, size, sema::type_align(tc, t), access_flags(B, a).is_volatile,
                         false);
    out.add(slot, IrType::Ptr);
    return;
  }
  if (size >= 1) {
    IrType rt = register_aggregate_type(size);
    IrOperand v = lower_expr(B, a);
    out.add(load_register_aggregate(B, v, size, sema::type_align(tc, t)), rt);
    return;
  }
  if (j < ptys.size() && ptys[j] != IrType::Void) {
    const IrType p = ptys[j];
    out.add(register_argument(B, a, p, named, pt), p);
    return;
  }
  auto [v, ty] = promoted_argument(B, a);
  out.add(v, ty);
}

// The registers the callee reads its parameters from: a `__reg` of the
// prototype wins over the function's `#pragma regcall` list. A list that
// names no register leaves the convention's own passing, as it does for
// the callee; a hidden result pointer keeps its stack place in front.
void attach_parameter_registers(Body& B, const CallSite& site) {
  const sema::FunctionContext& fctx = *B.st.fctx;
  const std::size_t nparams = site.nparams;
  const std::vector<std::string>* listed = nullptr;
  if (site.direct)
    if (auto it = fctx.register_params.find(*site.name); it != fctx.register_params.end())
      listed = &it->second;
  std::vector<std::string> regs(std::max(nparams, listed ? listed->size() : 0));
  bool named_any = false;
  for (std::size_t j = 0; j < regs.size(); ++j) {
    if (j < nparams && site.fn->params[j].reg) regs[j] = *site.fn->params[j].reg;
    else if (listed && j < listed->size()) regs[j] = (*listed)[j];
    named_any = named_any || !regs[j].empty();
  }
  if (named_any) {
    if (site.hidden) regs.insert(regs.begin(), std::string());
    ir::attach_call_param_regs(B.st.b, std::move(regs));
  }
}

// The call's value: the hidden result's slot, a slot holding a register
// aggregate, or the value itself.
IrOperand call_value(Body& B, const CallSite& site, const CallResult& r,
                     const std::optional<IrOperand>& result_slot) {
  FunctionBuilder& b = B.st.b;
  if (result_slot) return *result_slot;
  if (site.empty_result) return IrOperand::v(ir::emit_alloca(b, 1, 1));
  if (site.reg_result) {
    // A 3-byte result comes back as a long and is stored as one.
    const std::uint32_t ret_size = site.ret_size;
    IrOperand slot = IrOperand::v(ir::emit_alloca(b, ret_size == 3 ? 4 : ret_size, 1));
    mark_known_even(B, slot);
    if (r.has_value)
      ir::emit_plain_store(b, register_aggregate_type(ret_size), IrOperand::v(r.value), slot);
    return slot;
  }
  return r.has_value ? IrOperand::v(r.value) : IrOperand::c(0);
}

}  // namespace

IrOperand lower_call(Body& B, const ast::CallExpr& c, const Expr& e) {
  FunctionBuilder& b = B.st.b;
  CallSite site;
  if (auto value = name_the_callee(B, c, e, site)) return *value;
  type_the_callee(B, c, e, site);
  shape_the_call(B, site);
  const std::optional<std::string>& name = site.name;
  check_argument_count(B, c, e, site.fn, site.direct,
                       name ? std::optional<std::string_view>(*name) : std::nullopt);

  IrOperand callee = IrOperand::c(0);
  if (!site.direct) callee = lower_expr(B, *c.callee);
  CallArguments out;
  std::optional<IrOperand> result_slot;
  if (site.hidden) {
    result_slot = IrOperand::v(ir::emit_alloca(b, site.ret_size, 1));
    mark_known_even(B, *result_slot);
    out.add(*result_slot, IrType::Ptr);
  }
  for (std::size_t j = 0; j < c.args.size(); ++j) lower_argument(B, site, j, c.args[j], out);

  CallResult r = site.direct ? ir::emit_call(b, site.ret_ty, site.conv, *name, std::move(out.args),
                                             std::move(out.tys))
                             : ir::emit_call_indirect(b, site.ret_ty, site.conv, callee,
                                                      std::move(out.args), std::move(out.tys));
  attach_parameter_registers(B, site);
  if (site.direct && B.st.fctx->noreturn_functions.contains(*name)) {
    ir::set_terminator(b, term::Unreachable{});
    ir::switch_to_block(b, ir::new_block(b));
  }
  return call_value(B, site, r, result_slot);
}

std::optional<IrOperand> aggregate_return_value(Body& B, const Expr& e) {
  LowerState& st = B.st;
  const sema::TypeContext& tc = ctx(B);
  const CType& rt = B.ret_type;
  IrOperand src = rt.is(TypeTag::Complex) ? lower_to_complex(B, e, rt.as<ComplexType>().kind)
                                          : lower_expr(B, e);
  if (st.sret) {
    std::uint32_t align = sema::type_align(tc, rt);
    if (is_possibly_odd(B, *st.sret) || is_possibly_odd(B, src)) align = 1;
    emit_block_copy(B, *st.sret, src, sema::type_size(tc, rt), align,
                    access_flags(B, e).is_volatile, false);
    return std::nullopt;
  }
  IrType t = register_aggregate_type(st.small_aggregate_size);
  IrOperand v = load_register_aggregate(B, src, st.small_aggregate_size, sema::type_align(tc, rt));
  return convert_value(B, v, t, t);
}

}  // namespace cc_core::lower::body
