// The parser's two integer constant evaluators, both over signed 64-bit
// values: one reads a conditional expression straight from the tokens (for
// enumerators, bit-field widths and attribute arguments), the other folds
// an expression tree (for array sizes and case labels).
//
// Both know the enumeration constants declared so far, size and align
// types in a fresh type context holding the typedefs and complete tags seen
// so far, and truncate on casts to integer types, so `sizeof(double)` is 8
// and `(char)300` is 44 wherever the parser needs the number.
#include <utility>

#include "cc-core/literal.hpp"
#include "cc-core/sema.hpp"
#include "cc-core/type_context.hpp"
#include "parse/routines.hpp"

namespace cc_core::parse {

using ast::Expr;
using types::TypeTag;

namespace {

std::int64_t shift_count(std::int64_t n) {
  return n < 0 ? 0 : (n > 63 ? 63 : n);
}

// The binary operators both evaluators share; absent for a zero divisor.
std::optional<std::int64_t> apply_binary(ast::CBinaryOp op, std::int64_t a, std::int64_t b) {
  auto ua = static_cast<std::uint64_t>(a), ub = static_cast<std::uint64_t>(b);
  using ast::CBinaryOp;
  switch (op) {
    case CBinaryOp::Add:
      return static_cast<std::int64_t>(ua + ub);
    case CBinaryOp::Sub:
      return static_cast<std::int64_t>(ua - ub);
    case CBinaryOp::Mul:
      return static_cast<std::int64_t>(ua * ub);
    case CBinaryOp::Div:
      if (b == 0) return std::nullopt;
      if (b == -1) return static_cast<std::int64_t>(0 - ua);
      return a / b;
    case CBinaryOp::Rem:
      if (b == 0) return std::nullopt;
      if (b == -1) return 0;
      return a % b;
    case CBinaryOp::BitAnd:
      return a & b;
    case CBinaryOp::BitOr:
      return a | b;
    case CBinaryOp::BitXor:
      return a ^ b;
    case CBinaryOp::Shl:
      return static_cast<std::int64_t>(ua << shift_count(b));
    case CBinaryOp::Shr:
      return a >> shift_count(b);
    case CBinaryOp::And:
      return (a != 0 && b != 0) ? 1 : 0;
    case CBinaryOp::Or:
      return (a != 0 || b != 0) ? 1 : 0;
    case CBinaryOp::Eq:
      return a == b ? 1 : 0;
    case CBinaryOp::Ne:
      return a != b ? 1 : 0;
    case CBinaryOp::Lt:
      return a < b ? 1 : 0;
    case CBinaryOp::Le:
      return a <= b ? 1 : 0;
    case CBinaryOp::Gt:
      return a > b ? 1 : 0;
    case CBinaryOp::Ge:
      return a >= b ? 1 : 0;
  }
  return std::nullopt;
}

// What the tree evaluator may ask of the parser: nothing (only the
// enumeration constants), or the whole state for sizes and parse-time types.
struct TreeEnv {
  const NameMap<std::int64_t>& enums;
  ParserState* state = nullptr;
  // For the operand types of comparisons, made on first use.
  mutable std::optional<sema::TypeContext> types;
  mutable sema::ExprTypeMemo memo;
};

sema::TypeContext context_for(const ParserState* s) {
  sema::TypeContext ctx = sema::new_type_context();
  if (!s) return ctx;
  for (const auto& [name, type] : s->typedef_types)
    ctx.typedefs.insert_or_assign(name, sema::TypedefEntry{type, false, false});
  for (const auto& [tag, type] : s->tags) {
    const auto* agg = type.aggregate();
    if ((agg && agg->members) || type.is(TypeTag::Enum)) ctx.tags.insert_or_assign(tag, type);
  }
  sema::note_resolution_change(ctx);
  return ctx;
}

// A type the size of which is known: resolved, and complete.
std::optional<CType> resolved(const sema::TypeContext& ctx, const CType& t) {
  CType r = t;
  for (std::size_t guard = ctx.typedefs.size() + 1; r.is(TypeTag::TypedefName) && guard; --guard) {
    auto it = ctx.typedefs.find(r.as<types::TypedefNameType>().name);
    if (it == ctx.typedefs.end()) return std::nullopt;
    CType next = it->second.type;
    r = std::move(next);
  }
  if (r.is(TypeTag::TypedefName) || r.is(TypeTag::Vla) || r.is(TypeTag::Placeholder))
    return std::nullopt;
  if (const auto* agg = r.aggregate(); agg && !agg->members) {
    if (!agg->tag || !ctx.tags.contains(*agg->tag)) return std::nullopt;
  }
  if (const auto* a = r.get_if<types::ArrayType>()) {
    if (!a->length) return std::nullopt;
    auto e = resolved(ctx, *a->element);
    if (!e) return std::nullopt;
  }
  return r;
}

std::optional<std::int64_t> size_of_type(const sema::TypeContext& ctx, const CType& t) {
  auto r = resolved(ctx, t);
  if (!r) return std::nullopt;
  // GNU C: sizeof (void) and sizeof of a function type are 1.
  if (r->is(TypeTag::Void) || r->is(TypeTag::Function)) return 1;
  return sema::type_size(ctx, *r);
}

std::optional<std::int64_t> align_of_type(const sema::TypeContext& ctx, const CType& t) {
  auto r = resolved(ctx, t);
  if (!r) {
    // An incomplete array still has its element's alignment.
    if (t.is(TypeTag::Array) || t.is(TypeTag::Vla)) return sema::type_align(ctx, t);
    return std::nullopt;
  }
  if (r->is(TypeTag::Void)) return 0;
  return sema::type_align(ctx, *r);
}

// The type an operand of sizeof or _Alignof has, as far as the parser knows.
CType operand_type(ParserState& s, const Expr& e) {
  if (std::holds_alternative<ast::StrLit>(e.kind)) return std::get<ast::StrLit>(e.kind).type();
  return typeof_expr_type(s, e);
}

}  // namespace

std::int64_t truncate_to_type(const ParserState* s, const CType& type, std::int64_t v) {
  sema::TypeContext ctx = context_for(s);
  auto r = resolved(ctx, type);
  if (!r) return v;
  unsigned bits;
  bool is_signed;
  if (r->is(TypeTag::Bool)) return v != 0 ? 1 : 0;
  if (const auto* i = r->get_if<types::IntType>()) {
    bits = 8 * sema::type_size(ctx, *r);
    is_signed = i->is_signed;
  } else if (r->is(TypeTag::Enum)) {
    bits = 8 * sema::type_size(ctx, *r);
    is_signed = true;
  } else if (r->is(TypeTag::Pointer)) {
    bits = 32;
    is_signed = false;
  } else {
    return v;
  }
  if (bits == 0 || bits >= 64) return v;
  auto u = static_cast<std::uint64_t>(v) & ((std::uint64_t{1} << bits) - 1);
  if (is_signed && (u >> (bits - 1)) != 0) u |= ~((std::uint64_t{1} << bits) - 1);
  return static_cast<std::int64_t>(u);
}

namespace {

std::optional<std::int64_t> eval_tree(const TreeEnv& env, const Expr& e);

// sizeof and _Alignof of a tree, answered only when the state is at hand.
std::optional<std::int64_t> eval_size(const TreeEnv& env, const ast::TypeOrExpr& operand,
                                      bool align) {
  sema::TypeContext ctx = context_for(env.state);
  CType t;
  if (const auto* ty = std::get_if<types::TypeRef>(&operand)) {
    t = *ty;
  } else {
    if (!env.state) return std::nullopt;
    const Expr& e = *std::get<Box<Expr>>(operand);
    t = operand_type(*env.state, e);
    // `(int[]){1, 2, 3}`: as many elements as the braces give.
    const auto* cl = std::get_if<ast::CompoundLitExpr>(&e.kind);
    const auto* a = cl ? cl->type.get_if<types::ArrayType>() : nullptr;
    if (!align && a && !a->length) {
      auto element = size_of_type(ctx, *a->element);
      if (!element) return std::nullopt;
      // `(char[]){"abc"}`: braces around one string give a character
      // array the string's size, terminator included.
      const auto element_type = resolved(ctx, *a->element);
      if (cl->items.size() == 1 && cl->items[0].designators.empty() && element_type &&
          element_type->is(TypeTag::Int))
        if (std::holds_alternative<ast::StrLit>(cl->items[0].value->kind))
          return size_of_type(ctx, std::get<ast::StrLit>(cl->items[0].value->kind).type());
      return static_cast<std::int64_t>(
          ast::brace_list_length(cl->items, [&](const Expr& x) { return eval_tree(env, x); }) *
          static_cast<std::uint64_t>(*element));
    }
  }
  return align ? align_of_type(ctx, t) : size_of_type(ctx, t);
}

std::optional<std::int64_t> eval_leaf(const TreeEnv& env, const Expr& e) {
  return std::visit(
      [&](const auto& k) -> std::optional<std::int64_t> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::IntLit> || std::is_same_v<K, ast::CharLit>) {
          return k.value;
        } else if constexpr (std::is_same_v<K, ast::VarRef>) {
          auto it = env.enums.find(k.name);
          if (it == env.enums.end()) return std::nullopt;
          return it->second;
        } else if constexpr (std::is_same_v<K, ast::UnOpExpr>) {
          auto v = eval_tree(env, *k.operand);
          if (!v) return std::nullopt;
          switch (k.op) {
            case ast::UnaryOp::Plus:
              return *v;
            case ast::UnaryOp::Neg:
              return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(*v));
            case ast::UnaryOp::Not:
              return *v == 0 ? 1 : 0;
            case ast::UnaryOp::BitNot:
              return ~*v;
            default:
              return std::nullopt;
          }
        } else if constexpr (std::is_same_v<K, ast::CastExpr>) {
          auto v = eval_tree(env, *k.operand);
          if (!v) return std::nullopt;
          return truncate_to_type(env.state, k.target, *v);
        } else if constexpr (std::is_same_v<K, ast::TernaryExpr>) {
          auto c = eval_tree(env, *k.cond);
          if (!c) return std::nullopt;
          if (*c != 0) return k.then ? eval_tree(env, *k.then) : c;
          return eval_tree(env, *k.otherwise);
        } else if constexpr (std::is_same_v<K, ast::SizeofExpr>) {
          return eval_size(env, k.operand, false);
        } else if constexpr (std::is_same_v<K, ast::AlignofExpr>) {
          return eval_size(env, k.operand, true);
        } else {
          return std::nullopt;
        }
      },
      e.kind);
}

// The width in bits of the unsigned type an operator works in, when it
// works in one: a comparison, division or remainder in the operands' common
// type, a right shift in its promoted left operand's type. `-1 < 0u` is
// false and `(0u - 1) / 2` is 0x7FFFFFFF, as the target computes them.
std::optional<unsigned> unsigned_operation_bits(const TreeEnv& env, const ast::BinOpExpr& b) {
  if (!env.state) return std::nullopt;
  if (!env.types) {
    env.types = context_for(env.state);
    env.types->enum_constants.clear();
    for (const auto& [name, value] : env.enums) env.types->enum_constants.insert_or_assign(name, value);
  }
  const sema::TypeContext& ctx = *env.types;
  CType l = sema::resolve_type(ctx, sema::const_expr_type(ctx, *b.lhs, env.memo));
  CType common;
  if (b.op == ast::CBinaryOp::Shr) {
    common = sema::resolve_type(ctx, sema::common_type(ctx, l, l));
  } else {
    CType r = sema::resolve_type(ctx, sema::const_expr_type(ctx, *b.rhs, env.memo));
    common = sema::resolve_type(ctx, sema::common_type(ctx, l, r));
  }
  const auto* i = common.get_if<types::IntType>();
  if (!i || i->is_signed) return std::nullopt;
  return 8 * sema::type_size(ctx, common);
}

std::optional<std::int64_t> apply_unsigned(const TreeEnv& env, const ast::BinOpExpr& b,
                                           std::int64_t x, std::int64_t y) {
  const std::optional<unsigned> bits = unsigned_operation_bits(env, b);
  if (!bits || *bits == 0) return apply_binary(b.op, x, y);
  const std::uint64_t mask = *bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << *bits) - 1;
  const std::uint64_t ux = static_cast<std::uint64_t>(x) & mask;
  const std::uint64_t uy = static_cast<std::uint64_t>(y) & mask;
  switch (b.op) {
    case ast::CBinaryOp::Lt:
      return ux < uy ? 1 : 0;
    case ast::CBinaryOp::Le:
      return ux <= uy ? 1 : 0;
    case ast::CBinaryOp::Gt:
      return ux > uy ? 1 : 0;
    case ast::CBinaryOp::Ge:
      return ux >= uy ? 1 : 0;
    case ast::CBinaryOp::Eq:
      return ux == uy ? 1 : 0;
    case ast::CBinaryOp::Ne:
      return ux != uy ? 1 : 0;
    case ast::CBinaryOp::Div:
      if (uy == 0) return std::nullopt;
      return static_cast<std::int64_t>(ux / uy);
    case ast::CBinaryOp::Rem:
      if (uy == 0) return std::nullopt;
      return static_cast<std::int64_t>(ux % uy);
    case ast::CBinaryOp::Shr:
      return static_cast<std::int64_t>(ux >> (static_cast<std::uint64_t>(y) & 63));
    default:
      return apply_binary(b.op, x, y);
  }
}

bool signedness_matters(ast::CBinaryOp op) {
  using ast::CBinaryOp;
  return op == CBinaryOp::Lt || op == CBinaryOp::Le || op == CBinaryOp::Gt || op == CBinaryOp::Ge ||
         op == CBinaryOp::Eq || op == CBinaryOp::Ne || op == CBinaryOp::Div ||
         op == CBinaryOp::Rem || op == CBinaryOp::Shr;
}

// A left-leaning operator chain (`1 + 2 + ... + n`) is as deep as it is
// long: its spine is walked in a loop and folded from the inside out.
std::optional<std::int64_t> eval_tree(const TreeEnv& env, const Expr& e) {
  const Expr* cur = &e;
  std::vector<const ast::BinOpExpr*> spine;
  while (const auto* b = std::get_if<ast::BinOpExpr>(&cur->kind)) {
    spine.push_back(b);
    cur = &*b->lhs;
  }
  auto acc = eval_leaf(env, *cur);
  for (std::size_t i = spine.size(); i-- > 0;) {
    auto r = eval_tree(env, *spine[i]->rhs);
    if (!acc || !r) {
      acc.reset();
      continue;  // both operands are looked at, the result is not constant
    }
    acc = signedness_matters(spine[i]->op) ? apply_unsigned(env, *spine[i], *acc, *r)
                                           : apply_binary(spine[i]->op, *acc, *r);
  }
  return acc;
}

}  // namespace

std::optional<CType> array_completed_by(ParserState& s, const CType& declared, const Expr& init) {
  const CType t = resolve_typedef_type(s, declared);
  const auto* a = t.get_if<types::ArrayType>();
  if (!a || a->length) return std::nullopt;
  const sema::TypeContext ctx = context_for(&s);
  const auto element = resolved(ctx, *a->element);
  if (!element) return std::nullopt;
  // A string, bare or alone in braces, fills a character array: its own
  // length, terminator included, when its characters are the element's size.
  const Expr* str = &init;
  const auto* list = std::get_if<ast::CompoundLitExpr>(&init.kind);
  if (list && list->items.size() == 1 && list->items[0].designators.empty())
    str = &*list->items[0].value;
  if (const auto* lit = std::get_if<ast::StrLit>(&str->kind)) {
    const auto* la = lit->type().get_if<types::ArrayType>();
    if (!element->is(TypeTag::Int) || !la || !la->length ||
        size_of_type(ctx, *la->element) != size_of_type(ctx, *element))
      return std::nullopt;
    return types::array_of(*a->element, *la->length);
  }
  // Scalars take one position each, so the list's length is plain.
  if (!list || list->items.empty()) return std::nullopt;
  if (!element->is(TypeTag::Int) && !element->is(TypeTag::Float) &&
      !element->is(TypeTag::Pointer) && !element->is(TypeTag::Enum) && !element->is(TypeTag::Bool))
    return std::nullopt;
  const TreeEnv env{s.enum_constants, &s, {}, {}};
  for (const ast::InitItem& it : list->items) {
    if (it.designators.empty()) continue;
    if (it.designators.size() != 1) return std::nullopt;
    const Expr* index = nullptr;
    if (const auto* ix = std::get_if<ast::IndexDesignator>(&it.designators[0]))
      index = &*ix->index;
    else if (const auto* rg = std::get_if<ast::RangeDesignator>(&it.designators[0]))
      index = &*rg->high;
    if (!index) return std::nullopt;
    const auto k = eval_tree(env, *index);
    if (!k || *k < 0) return std::nullopt;
  }
  const std::uint64_t n =
      ast::brace_list_length(list->items, [&](const Expr& x) { return eval_tree(env, x); });
  return types::array_of(*a->element, n);
}

std::optional<std::int64_t> eval_const_expr(const Expr& expr,
                                            const NameMap<std::int64_t>& enums) {
  return eval_tree(TreeEnv{enums, nullptr, {}, {}}, expr);
}

std::optional<std::int64_t> eval_const_expr(ParserState& state, const Expr& expr) {
  return eval_tree(TreeEnv{state.enum_constants, &state, {}, {}}, expr);
}

// ---------------------------------------------------------------------------
// The token-level evaluator.
// ---------------------------------------------------------------------------

namespace {

std::int64_t tokens_unary(ParserState& s);

std::int64_t tokens_binary_level(ParserState& s, int level);

struct LevelOp {
  TokenKind kind;
  ast::CBinaryOp op;
};

// The binary levels from the loosest (logical and) to the tightest.
const std::vector<std::vector<LevelOp>>& levels() {
  using ast::CBinaryOp;
  static const std::vector<std::vector<LevelOp>> k = {
      {{TokenKind::AmpAmp, CBinaryOp::And}},
      {{TokenKind::Pipe, CBinaryOp::BitOr}},
      {{TokenKind::Caret, CBinaryOp::BitXor}},
      {{TokenKind::Amp, CBinaryOp::BitAnd}},
      {{TokenKind::EqEq, CBinaryOp::Eq}, {TokenKind::BangEq, CBinaryOp::Ne}},
      {{TokenKind::Less, CBinaryOp::Lt},
       {TokenKind::Greater, CBinaryOp::Gt},
       {TokenKind::LessEq, CBinaryOp::Le},
       {TokenKind::GreaterEq, CBinaryOp::Ge}},
      {{TokenKind::Shl, CBinaryOp::Shl}, {TokenKind::Shr, CBinaryOp::Shr}},
      {{TokenKind::Plus, CBinaryOp::Add}, {TokenKind::Minus, CBinaryOp::Sub}},
      {{TokenKind::Star, CBinaryOp::Mul},
       {TokenKind::Slash, CBinaryOp::Div},
       {TokenKind::Percent, CBinaryOp::Rem}},
  };
  return k;
}

std::int64_t tokens_binary_level(ParserState& s, int level) {
  const auto& table = levels();
  if (level >= static_cast<int>(table.size())) return tokens_unary(s);
  std::int64_t acc = tokens_binary_level(s, level + 1);
  for (;;) {
    const LevelOp* hit = nullptr;
    for (const auto& op : table[static_cast<std::size_t>(level)])
      if (s.at(op.kind)) hit = &op;
    if (!hit) return acc;
    s.advance();
    std::int64_t rhs = tokens_binary_level(s, level + 1);
    acc = apply_binary(hit->op, acc, rhs).value_or(0);
  }
}

// Parses sizeof or _Alignof as an expression and folds it; the declaration
// being parsed keeps its pending bounds.
std::int64_t tokens_size_form(ParserState& s) {
  std::vector<Expr> saved = std::move(s.pending_vla_bounds);
  s.pending_vla_bounds.clear();
  std::optional<Expr> e;
  if (s.at(TokenKind::KwAlignof))
    e = parse_alignof(s, s.ast_loc());
  else
    e = parse_unary(s);
  s.pending_vla_bounds = std::move(saved);
  if (!e) return 0;
  return eval_const_expr(s, *e).value_or(0);
}

std::int64_t tokens_primary(ParserState& s) {
  const Token& t = s.current();
  switch (t.kind) {
    case TokenKind::IntLiteral: {
      IntLiteralCheck check = check_int_literal(t.text());
      SourceLocation where = ParserState::loc_of(t);
      if (check.error) diag::push_error(s.diags, s.file, where, std::move(*check.error));
      if (check.warning) diag::push_warning(s.diags, s.file, where, std::move(*check.warning));
      s.advance();
      return static_cast<std::int64_t>(check.value);
    }
    case TokenKind::CharLiteral: {
      auto v = static_cast<std::int64_t>(int_literal_value(t.text()));
      s.advance();
      return v;
    }
    case TokenKind::Identifier: {
      auto it = s.enum_constants.table() == s.names ? s.enum_constants.find_id(s.name_at(s.cursor))
                                                    : s.enum_constants.find(t.text());
      s.advance();
      return it == s.enum_constants.end() ? 0 : it->second;
    }
    case TokenKind::KwSizeof:
    case TokenKind::KwAlignof:
      return tokens_size_form(s);
    case TokenKind::LParen: {
      s.advance();
      if (!enter_expression(s)) return 0;
      std::int64_t v = eval_token_constant(s);
      leave_expression(s);
      s.accept(TokenKind::RParen);
      return v;
    }
    default:
      return 0;
  }
}

std::int64_t tokens_unary(ParserState& s) {
  // Prefix operators and casts, applied from the inside out.
  struct Prefix {
    TokenKind op;
    std::optional<CType> cast;
  };
  std::vector<Prefix> prefixes;
  for (;;) {
    TokenKind k = s.kind();
    if (k == TokenKind::Plus || k == TokenKind::Minus || k == TokenKind::Tilde ||
        k == TokenKind::Bang) {
      prefixes.push_back({k, std::nullopt});
      s.advance();
      continue;
    }
    if (k == TokenKind::LParen && type_name_follows(s, s.cursor + 1)) {
      std::size_t start = s.cursor;
      s.advance();
      std::vector<Expr> saved = std::move(s.pending_vla_bounds);
      s.pending_vla_bounds.clear();
      auto type = parse_type_name(s);
      s.pending_vla_bounds = std::move(saved);
      if (type && s.at(TokenKind::RParen)) {
        s.advance();
        prefixes.push_back({TokenKind::LParen, std::move(type)});
      } else {
        s.cursor = start;
        skip_balanced_parens(s);
        prefixes.push_back({TokenKind::LParen, std::nullopt});
      }
      continue;
    }
    break;
  }
  std::int64_t v = tokens_primary(s);
  for (std::size_t i = prefixes.size(); i-- > 0;) {
    const Prefix& p = prefixes[i];
    switch (p.op) {
      case TokenKind::Minus:
        v = static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v));
        break;
      case TokenKind::Tilde:
        v = ~v;
        break;
      case TokenKind::Bang:
        v = v == 0 ? 1 : 0;
        break;
      case TokenKind::LParen:
        if (p.cast) v = truncate_to_type(&s, *p.cast, v);
        break;
      default:
        break;
    }
  }
  return v;
}

}  // namespace

std::int64_t eval_token_constant(ParserState& s) {
  std::int64_t c = tokens_binary_level(s, 0);
  while (s.at(TokenKind::PipePipe)) {
    s.advance();
    std::int64_t r = tokens_binary_level(s, 0);
    c = (c != 0 || r != 0) ? 1 : 0;
  }
  if (!s.at(TokenKind::Question)) return c;
  s.advance();
  if (!enter_expression(s)) return 0;
  std::int64_t a = eval_token_constant(s);
  s.accept(TokenKind::Colon);
  std::int64_t b = eval_token_constant(s);
  leave_expression(s);
  return c != 0 ? a : b;
}

}  // namespace cc_core::parse
