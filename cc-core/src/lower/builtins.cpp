// Built-in calls expanded in place: small constant-size memcpy, memmove and
// memset, alloca, the variable-argument built-ins, __builtin_expect,
// __builtin_constant_p, __builtin_unreachable, and printf with a literal
// format rewritten to putchar, puts or fputs. Every expansion decides
// whether it applies before it lowers anything, so a refusal leaves the
// call to be lowered as an ordinary one.
#include "cc-core/ir/strings.hpp"
#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/unit.hpp"
#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

using namespace types;
using ast::Expr;

namespace {

// A size known while lowering; the argument itself is never evaluated.
std::optional<std::int64_t> constant_size(Body& B, const Expr& e) {
  if (auto k = eval_constant(e, ctx(B))) return k;
  if (const auto* s = std::get_if<ast::SizeofExpr>(&e.kind)) {
    CType t;
    if (const auto* ty = std::get_if<types::TypeRef>(&s->operand))
      t = *ty;
    else
      t = type_of(B, *std::get<Box<Expr>>(s->operand));
    if (std::uint32_t n = sema::type_size(ctx(B), t)) return n;
  }
  return std::nullopt;
}

const Expr& strip_casts(const Expr& e) {
  const Expr* cur = &e;
  while (const auto* c = std::get_if<ast::CastExpr>(&cur->kind)) cur = &*c->operand;
  return *cur;
}

// The identifier whose object a pointer argument points into: &x, &x.m,
// &a[i] (a an array) or an array x itself.
std::optional<std::string> named_object(Body& B, const Expr& arg) {
  const Expr& e = strip_casts(arg);
  if (const auto* v = std::get_if<ast::VarRef>(&e.kind)) {
    if (type_of(B, e).is(TypeTag::Array)) return v->name.str();
    return std::nullopt;
  }
  const auto* u = std::get_if<ast::UnOpExpr>(&e.kind);
  if (!u || u->op != ast::UnaryOp::AddrOf) return std::nullopt;
  const Expr* cur = &*u->operand;
  for (;;) {
    if (const auto* v = std::get_if<ast::VarRef>(&cur->kind)) return v->name.str();
    if (const auto* m = std::get_if<ast::MemberExpr>(&cur->kind); m && !m->arrow) {
      cur = &*m->base;
      continue;
    }
    if (const auto* x = std::get_if<ast::IndexExpr>(&cur->kind);
        x && type_of(B, *x->base).is(TypeTag::Array)) {
      cur = &*x->base;
      continue;
    }
    return std::nullopt;
  }
}

// Whether the destination and the source of a memmove cannot overlap.
bool distinct_objects(Body& B, const Expr& dst, const Expr& src) {
  LowerState& st = B.st;
  auto d = named_object(B, dst);
  auto s = named_object(B, src);
  auto uses = [&](const std::string& n) -> std::optional<std::uint64_t> {
    const NameMap<std::uint64_t>& counts = use_counts(st);
    auto it = counts.find(n);
    if (it == counts.end()) return std::nullopt;
    return it->second;
  };
  auto local = [&](const std::string& n) { return st.locals.contains(n); };
  auto live_local = [&](const std::string& n) {
    return local(n) && scope::contains(st.fctx->names, n);
  };
  if (d && uses(*d) == 1u && live_local(*d)) return true;
  if (!s) return false;
  if (uses(*s) == 1u && local(*s)) {
    if (scope::contains(st.fctx->names, *s)) return true;
    if (!d) return false;
  } else if (!d) {
    return false;
  }
  if (*d == *s) return false;
  if (live_local(*d) || live_local(*s)) return true;
  const sema::FunctionContext& f = *st.fctx;
  if (f.has_file_asm) return false;
  if (f.possibly_aliased.contains(*d) || f.possibly_aliased.contains(*s)) return false;
  return f.file_objects.contains(*d) && f.file_objects.contains(*s);
}

// The alignment a memcpy, memmove or memset pointer argument is known to
// have: 4 for an address known even, 2 for a pointer to a type aligned to 2
// or more, else 1 (a char pointer may be odd, where the 68000 faults on a
// word or long access).
std::uint32_t argument_alignment(Body& B, const Expr& arg, IrOperand v) {
  if (is_possibly_odd(B, v)) return 1;
  if (is_known_even(B, v)) return 4;
  CType t = type_of(B, arg);
  return pointer_like(t) && sema::type_align(ctx(B), pointee(t)) > 1 ? 2 : 1;
}

// The inline copy of memcpy and memmove, at the alignment both pointers
// allow.
IrOperand inline_copy(Body& B, std::span<const Expr> args, std::int64_t n) {
  IrOperand dst = lower_expr(B, args[0]);
  IrOperand src = lower_expr(B, args[1]);
  if (n <= 0) return dst;
  const std::uint32_t align =
      std::min(argument_alignment(B, args[0], dst), argument_alignment(B, args[1], src));
  copy_aggregate_value(B, dst, src, static_cast<std::uint32_t>(n), align, false, false);
  return dst;
}

bool narrow_literal(const Expr& e) {
  const auto* s = std::get_if<ast::StrLit>(&e.kind);
  return s && (s->encoding() == ast::StrEncoding::None || s->encoding() == ast::StrEncoding::U8);
}

IrOperand literal_address(Body& B, std::vector<std::uint8_t> bytes) {
  LowerState& st = B.st;
  std::string g =
      ir::intern_string_literal(*st.strings, std::move(bytes), 1, st.unit_tag);
  return IrOperand::v(ir::emit_global_addr(st.b, g));
}

// A direct call of a library routine the rewriting uses, typed by its
// declaration when there is one.
void library_call(Body& B, const std::string& name, std::vector<IrOperand> args,
                  std::vector<IrType> tys) {
  LowerState& st = B.st;
  IrType ret = IrType::I32;
  IrCallConv conv = st.fctx->default_conv;
  if (const scope::ScopeEntry* s = find_name(B, name); s && s->is_function) {
    CType t = sema::resolve_type(ctx(B), s->type);
    if (const auto* fn = t.get_if<FunctionType>()) {
      ret = value_ir_type(B, *fn->ret);
      conv = effective_convention(fn->conv, fn->variadic, conv);
    }
  }
  if (name == "putchar") tys = {ret == IrType::Void ? IrType::I32 : ret};
  ir::emit_call(st.b, ret, conv, name, std::move(args), std::move(tys));
}

// The inline memset(p, 0, n): word and long stores where p's alignment
// allows them; otherwise byte stores for a few bytes and the library's
// memset for more.
void zero_bytes(Body& B, const Expr& arg, IrOperand dst, std::uint32_t n) {
  constexpr std::uint32_t kMostByteStores = 8;
  if (argument_alignment(B, arg, dst) >= 2) {
    zero_fill(B, dst, n, false);
    return;
  }
  if (n > kMostByteStores) {
    const IrType int_ty = ctx(B).short_int != 0 ? IrType::I16 : IrType::I32;
    library_call(B, "memset", {dst, IrOperand::c(0), IrOperand::c(n)}, {IrType::Ptr, int_ty, IrType::U32});
    return;
  }
  if (B.st.b.checking) return;
  for (std::uint32_t o = 0; o < n; ++o) {
    ValId a = ir::emit_scaled_gep(B.st.b, IrType::I8, dst, IrOperand::c(o), 1);
    ir::emit_store(B.st.b, IrType::I8, IrOperand::c(0), IrOperand::v(a), false, false);
  }
}

IrType putchar_type(Body& B) {
  if (const scope::ScopeEntry* s = find_name(B, "putchar"); s && s->is_function) {
    CType t = sema::resolve_type(ctx(B), s->type);
    if (const auto* fn = t.get_if<FunctionType>()) {
      IrType r = value_ir_type(B, *fn->ret);
      return r == IrType::Void ? IrType::I32 : r;
    }
  }
  return IrType::I32;
}

IrOperand load_stdout(Body& B) {
  IrOperand a = IrOperand::v(ir::emit_global_addr(B.st.b, "stdout"));
  return guarded_load(B, IrType::Ptr, a, false, false);
}

std::optional<IrOperand> rewrite_printf(Body& B, std::span<const Expr> args) {
  if (args.empty()) return IrOperand::c(0);
  if (args.size() > 2 || !narrow_literal(args[0])) return std::nullopt;
  const std::vector<std::uint8_t>& fmt = std::get<ast::StrLit>(args[0].kind).bytes();
  const std::int64_t len = static_cast<std::int64_t>(fmt.size());
  if (args.size() == 1) {
    if (fmt.empty()) return IrOperand::c(0);
    for (std::uint8_t c : fmt)
      if (c == '%') return std::nullopt;
    if (fmt.size() == 1) {
      library_call(B, "putchar", {IrOperand::c(fmt[0])}, {});
      return IrOperand::c(1);
    }
    if (fmt.back() != '\n') {
      IrOperand s = literal_address(B, fmt);
      library_call(B, "fputs", {s, load_stdout(B)}, {IrType::Ptr, IrType::Ptr});
      return IrOperand::c(len);
    }
    IrOperand s = literal_address(B, std::vector<std::uint8_t>(fmt.begin(), fmt.end() - 1));
    library_call(B, "puts", {s}, {IrType::Ptr});
    return IrOperand::c(len);
  }
  const std::string f(fmt.begin(), fmt.end());
  if (f == "%c") {
    IrOperand v = lower_expr(B, args[1]);
    IrType pt = putchar_type(B);
    if (operand_type(B, v) != pt) v = convert_value(B, v, operand_type(B, v), pt);
    library_call(B, "putchar", {v}, {});
    return IrOperand::c(1);
  }
  const auto* s = std::get_if<ast::StrLit>(&args[1].kind);
  if (!s) return std::nullopt;
  const std::int64_t n = static_cast<std::int64_t>(s->bytes().size());
  if (f == "%s") {
    IrOperand a = literal_address(B, s->bytes());
    library_call(B, "fputs", {a, load_stdout(B)}, {IrType::Ptr, IrType::Ptr});
    return IrOperand::c(n);
  }
  if (f == "%s\n") {
    IrOperand a = literal_address(B, s->bytes());
    library_call(B, "puts", {a}, {IrType::Ptr});
    return IrOperand::c(n + 1);
  }
  return std::nullopt;
}

// The pointer to the first variable argument.
IrOperand va_start_pointer(Body& B, const Expr& last) {
  LowerState& st = B.st;
  if (st.b.conv == IrCallConv::Stdargs || st.b.conv == IrCallConv::PureCCdecl)
    return IrOperand::v(ir::emit_stdarg_base(st.b, st.named_arg_bytes));
  CType t = type_of(B, last);
  std::uint64_t s = sema::type_size(ctx(B), t);
  // An aggregate of 5 bytes or more is passed as a pointer to a copy.
  if (call_aggregate(t) && s >= 5) s = 4;
  if (s < 4) s = 4;
  if (s <= 4294967292u) s = (s + 3) & ~std::uint64_t{3};
  return tracked_gep(B, IrType::I8, lower_address(B, last),
                     IrOperand::c(static_cast<std::int64_t>(s)), 1);
}

}  // namespace

bool expanded_library_call(std::string_view name) {
  return name == "memcpy" || name == "memset" || name == "memmove" || name == "printf" ||
         name == "alloca";
}

std::optional<IrOperand> expand_builtin(Body& B, const std::string& name,
                                        std::span<const Expr> args, bool own) {
  LowerState& st = B.st;
  FunctionBuilder& b = st.b;
  const std::size_t argc = args.size();
  if (name.size() < 6 || name.size() > 21) return std::nullopt;
  if (!own) {
    // expanded_library_call names each plain name this part expands.
    if (name == "memcpy") {
      if (argc != 3) return std::nullopt;
      auto n = constant_size(B, args[2]);
      if (!n || *n > 32) return std::nullopt;
      return inline_copy(B, args, *n);
    }
    if (name == "memset") {
      if (argc != 3) return std::nullopt;
      auto n = constant_size(B, args[2]);
      if (!n || *n > 32) return std::nullopt;
      auto fill = eval_constant(args[1], ctx(B));
      if (!fill || *fill != 0) return std::nullopt;
      IrOperand dst = lower_expr(B, args[0]);
      if (*n > 0) zero_bytes(B, args[0], dst, static_cast<std::uint32_t>(*n));
      return dst;
    }
    if (name == "memmove") {
      if (argc != 3) return std::nullopt;
      auto n = constant_size(B, args[2]);
      if (!n) return std::nullopt;
      if (*n == 0) {
        IrOperand dst = lower_expr(B, args[0]);
        lower_expr(B, args[1]);
        return dst;
      }
      if (*n >= 33 || !distinct_objects(B, args[0], args[1])) return std::nullopt;
      return inline_copy(B, args, *n);
    }
    if (name == "printf" || name == "__builtin_printf") return rewrite_printf(B, args);
    if (name == "alloca" || name == "__builtin_alloca") {
      if (argc != 1) return std::nullopt;
      IrOperand v = lower_expr(B, args[0]);
      IrOperand n =
          convert_value(B, v, v.is_const() ? IrType::I32 : operand_type(B, v), IrType::I32);
      ir::save_entry_sp(b);
      return IrOperand::v(ir::emit_dynalloca(b, n));
    }
  }
  if (name == "va_start" || name == "__builtin_va_start") {
    if (argc < 2) return std::nullopt;
    IrOperand p = lower_address(B, args[0]);
    IrOperand v = va_start_pointer(B, args[1]);
    guarded_store(B, IrType::Ptr, v, p, false, false);
    return IrOperand::c(0);
  }
  if (name == "va_end" || name == "__builtin_va_end") {
    // Nothing to end, but the operand's side effects stay.
    for (const Expr& a : args)
      if (evaluation_has_effects(a)) lower_discarded(B, a);
    return IrOperand::c(0);
  }
  if (name == "va_copy" || name == "__builtin_va_copy") {
    if (argc < 2) return std::nullopt;
    IrOperand p = lower_address(B, args[0]);
    IrOperand v = lower_expr(B, args[1]);
    guarded_store(B, IrType::Ptr, v, p, false, false);
    return IrOperand::c(0);
  }
  if (name == "__builtin_expect") {
    if (argc < 1) return std::nullopt;
    IrOperand v = lower_expr(B, args[0]);
    // The expected value is only a hint, but it is evaluated.
    for (const Expr& a : args.subspan(1))
      if (evaluation_has_effects(a)) lower_discarded(B, a);
    return v;
  }
  if (name == "__builtin_constant_p") {
    if (argc < 1) return std::nullopt;
    const Expr& a = args[0];
    const bool k = eval_constant(a, ctx(B)).has_value() ||
                   std::holds_alternative<ast::FloatLit>(a.kind) ||
                   std::holds_alternative<ast::StrLit>(a.kind);
    return IrOperand::c(k ? 1 : 0);
  }
  if (name == "__builtin_unreachable") {
    ir::set_terminator(b, term::Unreachable{});
    ir::switch_to_block(b, ir::new_block(b));
    return IrOperand::c(0);
  }
  return std::nullopt;
}

}  // namespace cc_core::lower::body
