// Structural questions about expressions: relocatable terms, symbol plus
// offset, referenced names, and the linear, scaled and product forms that
// encoders use for operands written as arithmetic on a symbol. Constant
// parts are evaluated in the caller's context.
#include <limits>

#include "asm-core/expr.hpp"

namespace asm_core::expr {
namespace {

bool is_sym(const AsmExpr& e) {
  return e.kind == ExprKind::Symbol || e.kind == ExprKind::LocalSymbol;
}

bool fits32(std::int64_t v) {
  return v >= std::numeric_limits<std::int32_t>::min() &&
         v <= std::numeric_limits<std::int32_t>::max();
}

std::optional<std::int64_t> absolute_of(const EvalContext& ctx, const AsmExpr& e) {
  const AsmValue v = evaluate(ctx, e);
  if (v.is_absolute()) return v.value;
  return std::nullopt;
}

std::int32_t wrap32(std::int64_t v) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}

template <class F>
bool any_leaf(const AsmExpr& root, F&& pred) {
  std::vector<const AsmExpr*> stack{&root};
  while (!stack.empty()) {
    const AsmExpr* e = stack.back();
    stack.pop_back();
    switch (e->kind) {
      case ExprKind::Unary:
      case ExprKind::HighWord:
      case ExprKind::LowByte:
        stack.push_back(e->left.get());
        break;
      case ExprKind::Binary:
        stack.push_back(e->right.get());
        stack.push_back(e->left.get());
        break;
      default:
        if (pred(*e)) return true;
    }
  }
  return false;
}

// Coefficient arithmetic wraps at 64 bits.
std::int64_t wadd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wmul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

bool is_op(const AsmExpr& e, BinaryOp op) {
  return e.kind == ExprKind::Binary && static_cast<BinaryOp>(e.op) == op;
}

// Post-order fold for the form analyses: `leaf` answers for a node without
// looking inside (or declines), `combine` joins the forms of a binary
// node's two sides. Any other node has no form.
template <class Form, class Leaf, class Combine>
Form fold_forms(const AsmExpr& root, Leaf&& leaf, Combine&& combine) {
  struct Frame {
    const AsmExpr* e;
    int stage;
  };
  std::vector<Frame> stack{{&root, 0}};
  std::vector<Form> values;
  while (!stack.empty()) {
    Frame& f = stack.back();
    const AsmExpr* e = f.e;
    if (f.stage == 0) {
      if (auto v = leaf(*e)) {
        values.push_back(*v);
        stack.pop_back();
      } else if (e->kind != ExprKind::Binary) {
        values.push_back(Form{});
        stack.pop_back();
      } else {
        f.stage = 1;
        stack.push_back({e->left.get(), 0});
      }
      continue;
    }
    if (f.stage == 1) {
      f.stage = 2;
      stack.push_back({e->right.get(), 0});
      continue;
    }
    const Form r = values.back();
    values.pop_back();
    const Form l = values.back();
    values.back() = combine(*e, l, r);
    stack.pop_back();
  }
  return values.back();
}

}  // namespace

bool linear_terms(const EvalContext& ctx, const AsmExpr& root, std::int32_t sign,
                  std::vector<LinearTerm>& terms, std::int32_t& constant) {
  struct Item {
    const AsmExpr* e;
    std::int32_t sign;
  };
  std::vector<Item> stack{{&root, sign}};
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const AsmExpr& e = *it.e;
    if (e.kind == ExprKind::Location) {
      if (terms.size() >= 2) return false;
      terms.push_back(LinearTerm{0, it.sign, {}});
      continue;
    }
    if (is_sym(e) && !absolute_of(ctx, e)) {
      if (terms.size() >= 2) return false;
      terms.push_back(LinearTerm{e.kind == ExprKind::Symbol ? 1 : 2, it.sign, e.name});
      continue;
    }
    if (is_op(e, BinaryOp::Add) || is_op(e, BinaryOp::Sub)) {
      const std::int32_t rs = is_op(e, BinaryOp::Sub) ? -it.sign : it.sign;
      stack.push_back({e.right.get(), rs});
      stack.push_back({e.left.get(), it.sign});
      continue;
    }
    if (mentions_location(e)) return false;
    const auto v = absolute_of(ctx, e);
    if (!v || !fits32(*v)) return false;
    constant = wrap32(std::int64_t{constant} + std::int64_t{it.sign} * *v);
  }
  return true;
}

std::optional<RelocTerms> relocatable_terms(const EvalContext& ctx, const AsmExpr& e) {
  std::vector<LinearTerm> terms;
  std::int32_t constant = 0;
  if (!linear_terms(ctx, e, 1, terms, constant) || terms.empty()) return std::nullopt;
  RelocTerms r;
  r.first = terms[0];
  if (terms.size() == 2) r.second = terms[1];
  r.constant = constant;
  return r;
}

std::optional<SymbolOffset> symbol_plus_offset(const EvalContext& ctx, const AsmExpr& e) {
  auto as_offset = [](const AsmExpr& s, std::int32_t addend) {
    return SymbolOffset{s.kind == ExprKind::LocalSymbol, s.name, addend};
  };
  if (is_sym(e)) return as_offset(e, 0);
  const bool add = is_op(e, BinaryOp::Add);
  const bool sub = is_op(e, BinaryOp::Sub);
  if (!add && !sub) return std::nullopt;
  if (add) {
    if (auto r = absolute_of(ctx, *e.right); r && fits32(*r) && is_sym(*e.left)) {
      return as_offset(*e.left, static_cast<std::int32_t>(*r));
    }
    if (auto l = absolute_of(ctx, *e.left); l && fits32(*l) && is_sym(*e.right)) {
      return as_offset(*e.right, static_cast<std::int32_t>(*l));
    }
  } else if (auto r = absolute_of(ctx, *e.right); r && fits32(*r) && is_sym(*e.left)) {
    return as_offset(*e.left, wrap32(-*r));
  }
  auto terms = relocatable_terms(ctx, e);
  if (terms && !terms->second && terms->first.kind != 0 && terms->first.sign == 1) {
    return SymbolOffset{terms->first.kind == 2, terms->first.name, terms->constant};
  }
  return std::nullopt;
}

void referenced_symbols(const AsmExpr& root, std::string_view scope, bool l_prefix,
                        std::vector<std::string>& out) {
  std::vector<const AsmExpr*> stack{&root};
  while (!stack.empty()) {
    const AsmExpr* e = stack.back();
    stack.pop_back();
    switch (e->kind) {
      case ExprKind::Symbol:
        out.emplace_back(e->name);
        break;
      case ExprKind::LocalSymbol:
        out.push_back(symbol::qualify_local(scope, e->name, l_prefix));
        break;
      case ExprKind::Unary:
      case ExprKind::HighWord:
      case ExprKind::LowByte:
        stack.push_back(e->left.get());
        break;
      case ExprKind::Binary:
        stack.push_back(e->right.get());
        stack.push_back(e->left.get());
        break;
      default:
        break;
    }
  }
}

bool mentions_symbol(const AsmExpr& e) {
  return any_leaf(e, is_sym);
}

bool mentions_location(const AsmExpr& e) {
  return any_leaf(e, [](const AsmExpr& x) { return x.kind == ExprKind::Location; });
}

bool mentions_unknown_symbol(const EvalContext& ctx, const AsmExpr& e) {
  return any_leaf(e, [&](const AsmExpr& x) {
    if (!ctx.symbols) return is_sym(x);
    if (x.kind == ExprKind::Symbol) return symbol::lookup(*ctx.symbols, x.name) == nullptr;
    if (x.kind == ExprKind::LocalSymbol) {
      const std::string q =
          symbol::qualify_local(ctx.scope, x.name, (ctx.flags & kFlagLPrefixLocals) != 0);
      return symbol::lookup(*ctx.symbols, q) == nullptr;
    }
    return false;
  });
}

std::optional<Displacement> symbol_displacement(const EvalContext& ctx, const AsmExpr& e) {
  if (e.kind != ExprKind::Binary) return std::nullopt;
  if (evaluate(ctx, e).kind != AsmValue::Kind::Undefined) return std::nullopt;
  const AsmValue l = evaluate(ctx, *e.left);
  if (l.kind != AsmValue::Kind::Absolute && l.kind != AsmValue::Kind::Relocatable)
    return std::nullopt;
  const AsmExpr& r = *e.right;
  if (mentions_unknown_symbol(ctx, r)) return Displacement{e.left.get(), r.start, r.end};
  if (!is_sym(r) || !ctx.symbols) return std::nullopt;
  const SymbolEntry* entry =
      r.kind == ExprKind::Symbol
          ? symbol::lookup(*ctx.symbols, r.name)
          : symbol::lookup(
                *ctx.symbols,
                symbol::qualify_local(ctx.scope, r.name, (ctx.flags & kFlagLPrefixLocals) != 0));
  if (!entry || entry->redefinable) return std::nullopt;
  const AsmValue rv = evaluate(ctx, r);
  const auto op = static_cast<BinaryOp>(e.op);
  if ((op == BinaryOp::And || op == BinaryOp::Or || op == BinaryOp::Xor) &&
      rv.kind == AsmValue::Kind::Relocatable) {
    return Displacement{e.left.get(), r.start, r.end};
  }
  return std::nullopt;
}

ScaledForm scaled_symbol_form(const EvalContext& ctx, const AsmExpr& root) {
  auto constant = [](std::int64_t v) {
    ScaledForm f;
    f.a = v;
    f.kind = 2;
    return f;
  };
  auto leaf = [&](const AsmExpr& e) -> std::optional<ScaledForm> {
    if (is_sym(e)) {
      if (auto v = absolute_of(ctx, e)) return constant(*v);
      ScaledForm f;
      f.a = 1;
      f.b = 0;
      f.c = 1;
      f.d = 0;
      f.name = e.name;
      f.kind = e.kind == ExprKind::Symbol ? 0 : 1;
      return f;
    }
    if (auto v = absolute_of(ctx, e)) return constant(*v);
    return std::nullopt;
  };
  auto combine = [&](const AsmExpr& e, const ScaledForm& l, const ScaledForm& r) -> ScaledForm {
    if (l.kind == 255 || r.kind == 255) return ScaledForm{};
    const bool lc = l.kind == 2, rc = r.kind == 2;
    switch (static_cast<BinaryOp>(e.op)) {
      case BinaryOp::Add:
        if (lc == rc) return ScaledForm{};
        {
          ScaledForm f = lc ? r : l;
          f.d = wadd(f.d, lc ? l.a : r.a);
          return f;
        }
      case BinaryOp::Sub:
        if (!lc && rc) {
          ScaledForm f = l;
          f.d = wadd(f.d, wmul(-1, r.a));
          return f;
        }
        return ScaledForm{};
      case BinaryOp::Mul: {
        if (lc == rc) return ScaledForm{};
        const ScaledForm& form = lc ? r : l;
        const std::int64_t k = lc ? l.a : r.a;
        if (form.c != 1 || form.d != 0) return ScaledForm{};
        ScaledForm f = form;
        f.a = wmul(f.a, k);
        f.b = wmul(f.b, k);
        f.c = 1;
        f.d = 0;
        return f;
      }
      case BinaryOp::Div:
        if (!lc && rc && l.c == 1 && r.a != 0) {
          ScaledForm f = l;
          f.b = wadd(f.b, f.d);
          f.c = r.a;
          f.d = 0;
          return f;
        }
        return ScaledForm{};
      default:
        return ScaledForm{};
    }
  };
  return fold_forms<ScaledForm>(root, leaf, combine);
}

ProductForm symbol_product_form(const EvalContext& ctx, const AsmExpr& root) {
  auto constant = [](std::int64_t v) {
    ProductForm f;
    f.a = v;
    f.kind = 2;
    return f;
  };
  auto leaf = [&](const AsmExpr& e) -> std::optional<ProductForm> {
    if (is_sym(e)) {
      if (auto v = absolute_of(ctx, e)) return constant(*v);
      ProductForm f;
      f.a = 1;
      f.b = 0;
      f.name = e.name;
      f.kind = e.kind == ExprKind::Symbol ? 0 : 1;
      return f;
    }
    if (auto v = absolute_of(ctx, e)) return constant(*v);
    return std::nullopt;
  };
  auto combine = [&](const AsmExpr& e, const ProductForm& l, const ProductForm& r) -> ProductForm {
    if (l.kind == 255 || r.kind == 255) return ProductForm{};
    const bool lc = l.kind == 2, rc = r.kind == 2;
    switch (static_cast<BinaryOp>(e.op)) {
      case BinaryOp::Add:
        if (lc == rc) return ProductForm{};
        {
          ProductForm f = lc ? r : l;
          f.b = wadd(f.b, lc ? l.a : r.a);
          return f;
        }
      case BinaryOp::Sub:
        if (!lc && rc) {
          ProductForm f = l;
          f.b = wadd(f.b, wmul(-1, r.a));
          return f;
        }
        return ProductForm{};
      case BinaryOp::Mul: {
        if (lc != rc) {
          ProductForm f = lc ? r : l;
          const std::int64_t k = lc ? l.a : r.a;
          f.a = wmul(f.a, k);
          f.b = wmul(f.b, k);
          return f;
        }
        const bool single_l = !lc && l.a == 1 && l.b == 0 && l.second_kind == 2;
        const bool single_r = !rc && r.a == 1 && r.b == 0 && r.second_kind == 2;
        if (single_l && single_r) {
          ProductForm f;
          f.a = 1;
          f.b = 0;
          f.second_name = l.name;
          f.second_kind = l.kind;
          f.name = r.name;
          f.kind = r.kind;
          return f;
        }
        return ProductForm{};
      }
      default:
        return ProductForm{};
    }
  };
  return fold_forms<ProductForm>(root, leaf, combine);
}

std::optional<ScaledForm> scaled_symbol_operand(const EvalContext& ctx, const AsmExpr& e) {
  ScaledForm f = scaled_symbol_form(ctx, e);
  if (f.kind == 0 || f.kind == 1) return f;
  return std::nullopt;
}

std::optional<ProductForm> symbol_product_operand(const EvalContext& ctx, const AsmExpr& e) {
  ProductForm f = symbol_product_form(ctx, e);
  if (f.kind == 0 || f.kind == 1) return f;
  return std::nullopt;
}

}  // namespace asm_core::expr
