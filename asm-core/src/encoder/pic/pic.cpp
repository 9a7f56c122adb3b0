// Address-derived absolute values and the base-relative DC.L rule.
//
// Some symbols the assembler keeps as absolute are computed from
// addresses (an equate of a label plus an offset where equates lose their
// section). A second layout shifted by exactly 0x12345678 finds them: a
// long whose value moves by that distance between the two layouts is an
// address and is written with its real value, its place recorded so the
// output can relocate it.
#include "asm-core/encoder.hpp"

namespace asm_core::pic {
namespace {

constexpr std::int64_t kProbeDistance = 0x12345678;

bool has_probe_shifted_symbol(const SymbolTable& t, const AsmExpr& e) {
  if (t.sy2_values.empty()) return false;
  std::vector<const AsmExpr*> stack{&e};
  while (!stack.empty()) {
    const AsmExpr* n = stack.back();
    stack.pop_back();
    if (n->kind == ExprKind::Symbol) {
      const SymbolEntry* entry = symbol::lookup(t, n->name);
      const auto probe = t.sy2_values.find(n->name);
      if (entry && entry->section.is_absolute() && probe != t.sy2_values.end() &&
          static_cast<std::int64_t>(probe->second) - entry->value == kProbeDistance)
        return true;
    }
    if (n->right) stack.push_back(n->right.get());
    if (n->left) stack.push_back(n->left.get());
  }
  return false;
}

// The value under the real layout from literals and absolute symbols only.
std::optional<std::int64_t> absolute_value(const SymbolTable& t, const AsmExpr& e, int depth = 0) {
  if (depth > 256) return std::nullopt;
  switch (e.kind) {
    case ExprKind::Int:
      return e.int_value;
    case ExprKind::Symbol: {
      if (t.pending.contains(e.name)) return std::nullopt;
      const SymbolEntry* entry = symbol::lookup(t, e.name);
      if (!entry || !entry->section.is_absolute()) return std::nullopt;
      return entry->value;
    }
    case ExprKind::Unary: {
      if (e.op != 0 || !e.left) return std::nullopt;
      const auto v = absolute_value(t, *e.left, depth + 1);
      if (!v) return std::nullopt;
      return -*v;
    }
    case ExprKind::Binary: {
      if (!e.left || !e.right) return std::nullopt;
      const auto a = absolute_value(t, *e.left, depth + 1);
      const auto b = absolute_value(t, *e.right, depth + 1);
      if (!a || !b) return std::nullopt;
      std::int64_t r = 0;
      switch (static_cast<BinaryOp>(e.op)) {
        case BinaryOp::Add:
          if (__builtin_add_overflow(*a, *b, &r)) return std::nullopt;
          return r;
        case BinaryOp::Sub:
          if (__builtin_sub_overflow(*a, *b, &r)) return std::nullopt;
          return r;
        case BinaryOp::Mul:
          if (__builtin_mul_overflow(*a, *b, &r)) return std::nullopt;
          return r;
        case BinaryOp::Div:
          if (*b == 0 || (*a == INT64_MIN && *b == -1)) return std::nullopt;
          return *a / *b;
        default:
          return std::nullopt;
      }
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

bool rewrite_probe_absolute(SectionSet& sections, const AsmExpr& value, const ExprContext& ctx) {
  if (!ctx.final_pass || !ctx.probe_active || !ctx.symbols) return false;
  const SymbolTable& t = *ctx.symbols;
  if (!has_probe_shifted_symbol(t, value)) return false;
  EvalContext probe = ctx;
  probe.use_sy2 = true;
  const AsmValue p = expr::evaluate(probe, value);
  if (!p.is_absolute()) return false;
  const auto r = absolute_value(t, value);
  if (!r || p.value - *r != kProbeDistance) return false;
  section::note_abs32_site(sections);
  section::emit_long(sections, static_cast<std::uint32_t>(*r));
  return true;
}

bool try_base_relative_long(SectionSet&, const AsmExpr&, const ExprContext&) {
  return false;
}

}  // namespace asm_core::pic
