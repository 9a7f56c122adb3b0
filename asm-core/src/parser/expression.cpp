// Expressions: precedence climbing over one operator table per expression
// style of the dialects, the prefix operators, the nesting guard, the blank
// rules that let the rest of a line be a comment, primaries and literals,
// the ^^ query operators and the list literal. Nothing is evaluated here.
#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "asm-core/registers.hpp"
#include "parser/internal.hpp"

namespace asm_core::parser {
namespace {


// The three codes come from the enum, so the byte later stored in a node's `op` follows BinaryOp
// if it is renumbered; the numbers in the trailing comments would not.
constexpr std::uint8_t kColon = static_cast<std::uint8_t>(BinaryOp::StrIndex);       // 16
constexpr std::uint8_t kListCons = static_cast<std::uint8_t>(BinaryOp::StrConcat);   // 17
constexpr std::uint8_t kDoubleColon = static_cast<std::uint8_t>(BinaryOp::StrList);  // 18

// `prec` is the binding strength in the current style: the larger number binds tighter, and the
// operator loop compares it with its minimum.
struct OpInfo {
  BinaryOp op;
  std::uint8_t prec;
};

// Precedence by style: C, Traditional, Gas, Mri, Flat.
constexpr std::uint8_t kPrec[10][5] = {
    {1, 4, 4, 6, 1},  // | !
    {2, 5, 4, 6, 1},  // ^
    {3, 6, 4, 6, 1},  // &
    {4, 7, 6, 7, 1},  // <<
    {4, 7, 6, 7, 1},  // >>
    {5, 2, 2, 2, 1},  // +
    {5, 2, 2, 2, 1},  // -
    {6, 3, 6, 4, 1},  // *
    {6, 3, 6, 4, 1},  // /
    {6, 3, 6, 4, 1},  // %
};

// `row` must follow the row order of kPrec and `style` its columns; a style above 4 falls back to
// column 1, Traditional. The same text groups differently by style: `2+3*4` is 14 in C, where `+`
// is 5 and `*` is 6, but 20 in Flat, where both are 1 and the operators simply run left to right.
std::optional<OpInfo> binary_operator_info(const AsmToken& t, std::uint8_t style) {
  if (style > 4) style = 1;
  int row;
  BinaryOp op;
  switch (t.kind) {
    case K::Pipe:
      row = 0;
      op = BinaryOp::Or;
      break;
    case K::Caret:
      row = 1;
      op = BinaryOp::Xor;
      break;
    case K::Ampersand:
      row = 2;
      op = BinaryOp::And;
      break;
    case K::ShiftLeft:
      row = 3;
      op = BinaryOp::Shl;
      break;
    case K::ShiftRight:
      row = 4;
      op = BinaryOp::Shr;
      break;
    case K::Plus:
      row = 5;
      op = BinaryOp::Add;
      break;
    case K::Minus:
      row = 6;
      op = BinaryOp::Sub;
      break;
    case K::Star:
      row = 7;
      op = BinaryOp::Mul;
      break;
    case K::Slash:
      row = 8;
      op = BinaryOp::Div;
      break;
    case K::Percent:
      row = 9;
      op = BinaryOp::Mod;
      break;
    // A `!` can also arrive as an Identifier token; it then shares the row of `|` and becomes the
    // same Or.
    case K::Identifier:
      if (t.text != "!") return std::nullopt;
      row = 0;
      op = BinaryOp::Or;
      break;
    default:
      return std::nullopt;
  }
  return OpInfo{op, kPrec[row][style]};
}

// Tells `!` from `|` by the source text, because a Pipe token may have been written either way.
// The bounds test comes first so that the character is not read past the end of the source.
bool is_bang(const Parser& p, const AsmToken& t) {
  if (t.kind == K::Identifier) return t.text == "!";
  if (t.kind != K::Pipe && t.kind != K::Bang) return false;
  return t.start < p.source.size() && p.source[t.start] == '!';
}

// Used after a blank and a `+` or `-` to decide whether the sign goes on with the expression or
// begins a comment. Caret is missing here because it starts an operand only when doubled, which
// the caller tests itself.
bool can_start_operand(const AsmToken& t) {
  switch (t.kind) {
    case K::Identifier:
    case K::Integer:
    case K::Float:
    case K::String:
    case K::Hash:
    case K::Dollar:
    case K::LParen:
    case K::LBracket:
    case K::Plus:
    case K::Minus:
    case K::Star:
    case K::Pipe:
    case K::Question:
    case K::Tilde:
    case K::Greater:
    case K::Less:
    case K::Backslash:
    case K::MacroSpecial:
    case K::MacroArg:
    case K::Dot:
    case K::NumericLabelRef:
      return true;
    default:
      return false;
  }
}

AsmExpr make_binary(BinaryOp op, AsmExpr l, AsmExpr r) {
  // The span is read before the operands are moved from. Taking the minimum and maximum keeps it
  // right when an operand was widened, as a parenthesised group is.
  const std::uint32_t s = std::min(l.start, r.start), e = std::max(l.end, r.end);
  AsmExpr b = AsmExpr::binary(op, std::move(l), std::move(r));
  b.start = s;
  b.end = e;
  return b;
}

// `op` is the unary code: 0 for `-`, 1 for `~` and `!`, 2 for `?`. The operand's end is saved
// before the move; `start` is the operator's own position.
AsmExpr make_prefix(std::uint8_t op, AsmExpr operand, std::uint32_t start) {
  const std::uint32_t e = operand.end;
  AsmExpr u = AsmExpr::unary(op, std::move(operand));
  u.start = start;
  u.end = e;
  return u;
}

// The colon binds at level 8, above the entries of kPrec, whose highest is 7. A right operand is
// read at 9 and so refuses a further colon, which makes `a:b:c` group as `(a:b):c`. The next token
// must look like an operand, which also keeps the first half of `::` from matching.
bool colon_operator_ok(Parser& p, std::uint8_t min) {
  if (8 < min) return false;
  const AsmToken& n = peek(p, 1);
  if (!(n.kind == K::Identifier || n.kind == K::Integer || n.kind == K::String ||
        n.kind == K::Dollar || n.kind == K::LBracket || n.kind == K::Dot))
    return false;
  return p.on(syn::kEasyrider) || string_vars_exist(p);
}

AsmExpr parse_double_colon(Parser& p, AsmExpr left, AsmDiagnosticSink& sink);
AsmExpr parse_list_literal(Parser& p, AsmDiagnosticSink& sink);

// The guard of one nesting level: false when the limit is reached (then
// the caller yields Number 0 at the current token).
bool enter(Parser& p, AsmDiagnosticSink& sink) {
  // The limit is tested before the count changes, so a refused entry leaves expr_depth as it was
  // and the caller must not decrement it.
  if (p.expr_depth + 1 > kExprDepthLimit) {
    err_at(sink, p, DiagnosticCategory::ExprError, current(p), "expression nesting too deep");
    return false;
  }
  // Each successful entry is paired with one decrement, in unary_entered or binary_entered. A new
  // early return there would leave the depth too high for the rest of the parse.
  ++p.expr_depth;
  return true;
}

AsmExpr parse_unary(Parser& p, AsmDiagnosticSink& sink);

// The reader inside the guard: its one named result is built in the
// caller's place.
AsmExpr unary_entered(Parser& p, AsmDiagnosticSink& sink) {
  AsmExpr e = parse_unary(p, sink);
  --p.expr_depth;
  return e;
}

// Prefix operators recurse through here, so a long run such as `----1` counts against the limit
// instead of exhausting the stack. A refusal consumes no token.
AsmExpr parse_unary_guarded(Parser& p, AsmDiagnosticSink& sink) {
  if (!enter(p, sink)) return number_at(0, current(p));
  return unary_entered(p, sink);
}

// Expects the cursor on the first `^` of two. The node starts as BuiltinNone with function
// Unknown, and its kind changes only when the needed arguments were read, so a failed query still
// returns a usable node with a span.
AsmExpr parse_query(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& first = current(p);
  advance(p);
  advance(p);
  const AsmToken& name = current(p);
  AsmExpr q = AsmExpr::builtin(BuiltinFunc::Unknown);
  q.kind = ExprKind::BuiltinNone;
  q.start = first.start;
  if (name.kind != K::Identifier) {
    err_at(sink, p, DiagnosticCategory::SyntaxError, name,
           "expected operator name after ^^ (e.g. defined, referenced, streq, macdef)");
    q.payload().op_name = "^^";
    q.end = name.start > first.start ? name.start : first.end;
    return q;
  }
  advance(p);
  // This text stays in place for the recognised operators too; `func` and `kind` are what tell
  // them apart.
  q.payload().op_name = "^^unknown";
  const std::string u = upper_ascii(name.text);
  auto is_arg = [&](const AsmToken& t) { return t.kind == K::Identifier || t.kind == K::String; };
  auto one_arg = [&](BuiltinFunc f, std::string_view message) {
    // The function is set before the argument is checked, so a query without its name keeps the
    // function but stays BuiltinNone.
    q.func = f;
    const AsmToken& a = current(p);
    if (is_arg(a)) {
      q.kind = ExprKind::BuiltinName;
      q.name = a.text;
      advance(p);
      // Only macdef queries are also recorded on the parser, with the name and its span.
      if (f == BuiltinFunc::Macdef) p.caret_queries.emplace_back(a.text, a.start, a.end);
    } else {
      err_at(sink, p, DiagnosticCategory::SyntaxError, a, std::string(message));
    }
  };
  if (u == "DATE") {
    q.func = BuiltinFunc::Date;
  } else if (u == "TIME") {
    q.func = BuiltinFunc::Time;
  } else if (u == "ABSCOUNT") {
    q.func = BuiltinFunc::Abscount;
  } else if (u == "DEFINED" || u == "REFERENCED" || u == "MACDEF") {
    one_arg(u == "DEFINED"      ? BuiltinFunc::Defined
            : u == "REFERENCED" ? BuiltinFunc::Referenced
                                : BuiltinFunc::Macdef,
            fmt::format("^^ {} requires a name argument", name.text));
  } else if (u == "FILESIZE") {
    one_arg(BuiltinFunc::Filesize, "^^filesize requires a path string argument");
  } else if (u == "STREQ") {
    q.func = BuiltinFunc::Streq;
    std::string_view a, b;
    bool got_a = false, got_b = false;
    if (is_arg(current(p))) {
      a = current(p).text;
      got_a = true;
      advance(p);
    }
    // The result of accept is ignored, so the comma is optional: `^^streq a b` reads the same two
    // texts as `^^streq a,b`.
    accept(p, K::Comma);
    if (is_arg(current(p))) {
      b = current(p).text;
      got_b = true;
      advance(p);
    }
    if (got_a && got_b) {
      q.kind = ExprKind::BuiltinTexts;
      q.name = a;
      q.payload().name2 = b;
    } else {
      err_at(sink, p, DiagnosticCategory::SyntaxError, current(p),
             "^^streq requires two string/ident arguments");
    }
  } else {
    err(sink, p, DiagnosticCategory::ExprError, name.start, name.end,
        fmt::format("unknown MADMAC/RMAC operator ^^ {}", u));
    // Skips one argument of the unknown operator, so that it is not left behind as a stray token
    // after the expression.
    if (current(p).kind == K::String || current(p).kind == K::Identifier) advance(p);
  }
  // The node ends with the last token consumed, which takes in the arguments as well as the
  // operator name.
  q.end = p.pos > 0 ? p.tokens[p.pos - 1].end : name.end;
  return q;
}

AsmExpr parse_unary(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  switch (t.kind) {
    // `#` and unary `+` leave no node: `#5` gives the tree of `5`, with a span that starts at the
    // 5.
    case K::Hash:
    case K::Plus:
      advance(p);
      return parse_unary_guarded(p, sink);
    case K::Minus:
      advance(p);
      return make_prefix(0, parse_unary_guarded(p, sink), t.start);
    case K::Tilde:
      advance(p);
      return make_prefix(1, parse_unary_guarded(p, sink), t.start);
    case K::Question:
      advance(p);
      return make_prefix(2, parse_unary_guarded(p, sink), t.start);
    case K::Greater: {
      advance(p);
      AsmExpr o = parse_unary_guarded(p, sink);
      const std::uint32_t e = o.end;
      AsmExpr h = AsmExpr::high_word(std::move(o));
      h.start = t.start;
      h.end = e;
      return h;
    }
    // Looks ahead on the line before choosing a meaning. With a `>` further on, as in `<a+1>`, the
    // tokens up to it are skipped and the result is 0; without one, as in `<label`, the sign is
    // the low-byte prefix.
    case K::Less: {
      // "<text>": a bracketed text argument stands for 0.
      for (std::size_t i = 1;; ++i) {
        const AsmToken& n = peek(p, i);
        if (ends_line(n)) break;
        if (n.kind == K::Greater) {
          advance(p);
          while (!ends_line(current(p)) && current(p).kind != K::Greater) advance(p);
          const AsmToken& close = current(p);
          if (close.kind == K::Greater) advance(p);
          return number_span(0, t.start, close.end);
        }
      }
      advance(p);
      AsmExpr o = parse_unary_guarded(p, sink);
      const std::uint32_t e = o.end;
      AsmExpr l = AsmExpr::low_byte(std::move(o));
      l.start = t.start;
      l.end = e;
      return l;
    }
    // A single `^` is no prefix operator. It drops through to parse_primary, which reports that an
    // expression was expected.
    case K::Caret:
      if (peek(p, 1).kind == K::Caret) return parse_query(p, sink);
      break;
    default:
      break;
  }
  // `!` before an operand is the same complement as `~`. Standing alone before a comma, a closing
  // parenthesis or the end of the line it yields 4294967295, which is 0 with its 32 low bits
  // inverted.
  if (is_bang(p, t)) {
    advance(p);
    const K n = current(p).kind;
    if (n == K::Comma || n == K::RParen || n == K::Newline || n == K::EndOfInput)
      return number_at(4294967295LL, t);
    return make_prefix(1, parse_unary_guarded(p, sink), t.start);
  }
  return parse_primary(p, sink);
}

AsmExpr parse_double_colon(Parser& p, AsmExpr left, AsmDiagnosticSink& sink) {
  advance(p);
  advance(p);
  // `$(` is taken as a list here without looking further. parse_primary would do so only if
  // another `::` followed, and would otherwise add the items up, so the last list of a chain
  // depends on this test.
  AsmExpr right = current(p).kind == K::Dollar && peek(p, 1).kind == K::LParen
                      ? parse_list_literal(p, sink)
                      : parse_binary(p, 9, sink);
  AsmExpr b = make_binary(BinaryOp::StrList, std::move(left), std::move(right));
  b.op = kDoubleColon;
  return b;
}

AsmExpr parse_list_literal(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& dollar = current(p);
  advance(p);
  accept(p, K::LParen);
  std::vector<AsmExpr> items;
  while (!ends_line(current(p)) && current(p).kind != K::RParen) {
    const AsmToken& t = current(p);
    if (t.kind == K::String || token_is_quoted(p, t, false)) {
      StringValue v = parse_string_operand(p, nullptr, sink);
      // A quoted item that turns out to be a list itself is entered as an empty string.
      AsmExpr s = AsmExpr::string(v.is_list() ? std::string() : strlit::text_of(v));
      s.start = t.start;
      s.end = t.end;
      items.push_back(std::move(s));
    } else {
      const std::uint64_t before = p.pos;
      items.push_back(parse_binary(p, 0, sink));
      // An item that consumed nothing, as at the comma of `$(,1)`, ends the list. The 0 returned
      // for it has already been added.
      if (p.pos == before) break;
    }
    if (!accept(p, K::Comma)) break;
  }
  const AsmToken& end = current(p);
  accept(p, K::RParen);
  AsmExpr rest = AsmExpr::empty_list();
  rest.start = end.start;
  rest.end = end.end;
  // Built from the back, so that each cell holds one item and the rest of the list: `$(1,2,3)`
  // becomes 1 joined to (2 joined to (3 joined to the empty list)). With no items the result is
  // the empty list alone.
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    AsmExpr cell = make_binary(BinaryOp::StrConcat, std::move(*it), std::move(rest));
    cell.op = kListCons;
    rest = std::move(cell);
  }
  rest.start = dollar.start;
  return rest;
}

}  // namespace

AsmExpr number_at(std::int64_t v, const AsmToken& t) {
  return AsmExpr::integer(v, t.start, t.end);
}
AsmExpr number_span(std::int64_t v, std::uint32_t s, std::uint32_t e) {
  return AsmExpr::integer(v, s, e);
}

namespace {

// The operators from `min` up, inside the nesting guard; one named result,
// so it is built in the caller's place.
AsmExpr binary_entered(Parser& p, std::uint8_t min, AsmDiagnosticSink& sink) {
  // Reads the first operand, then folds operators onto `left` for as long as they bind at `min` or
  // tighter. The loop is left only by break, so the decrement at the end is reached on each path.
  AsmExpr left = parse_unary(p, sink);
  const std::uint8_t style = p.byte(syn::kExprStyle);
  for (;;) {
    const AsmToken& t = current(p);
    const AsmToken& n = peek(p, 1);
    // The test `min < 9` stops the right operand of `:` or `::` from taking the next `::`, which
    // the enclosing loop then picks up.
    if (p.on(syn::kEasyrider) && min < 9 && t.kind == K::Colon && n.kind == K::Colon) {
      left = parse_double_colon(p, std::move(left), sink);
      continue;
    }
    // GNU syntax: blanks never end an expression.
    const bool blank = !p.on(syn::kGas) && blank_before(p, t);
    bool arrow_checked = false;
    // A blank before `*` or `/` ends the expression outside GNU syntax: `4 * note` yields 4 and
    // leaves the rest, while `4*2` and `4* 2` multiply.
    if ((t.kind == K::Star || t.kind == K::Slash) && blank) break;
    // A blank before `|` or `!` ends the expression only when the line stops there or a bracket
    // follows; `a | b` is still an Or.
    if ((t.kind == K::Pipe || is_bang(p, t)) && blank &&
        (ends_line(n) || n.kind == K::LParen || n.kind == K::LBracket))
      break;
    // `->` written as one piece after a blank starts trailing text. Without the blank, `a->b` is a
    // minus followed by the high-word prefix of `b`.
    if (t.kind == K::Minus && n.kind == K::Greater && n.start == t.end) {
      if (blank) break;
      arrow_checked = true;
    }
    // A spaced sign goes on with the expression if an operand can follow: `a + b` adds, but `a -`
    // at the end of the line, or before a token such as `,`, stops after `a`. A `^^` query counts
    // as an operand.
    if (!arrow_checked && (t.kind == K::Plus || t.kind == K::Minus) && blank) {
      if (ends_line(n)) break;
      if (!can_start_operand(n) && !(n.kind == K::Caret && peek(p, 2).kind == K::Caret)) break;
    }
    if ((t.kind == K::Ampersand || t.kind == K::Caret) && blank && ends_line(n)) break;
    if (auto info = binary_operator_info(t, style)) {
      // A weaker operator is left at the cursor for the call that holds the lower minimum.
      if (info->prec < min) break;
      advance(p);
      // Reading the right side one level higher makes equal operators group to the left: in
      // `8-3-2` the first right side stops at the second minus, giving (8-3)-2 = 3.
      AsmExpr right = parse_binary(p, static_cast<std::uint8_t>(info->prec + 1), sink);
      left = make_binary(info->op, std::move(left), std::move(right));
      continue;
    }
    if (t.kind == K::Colon && colon_operator_ok(p, min)) {
      advance(p);
      AsmExpr right = parse_binary(p, 9, sink);
      AsmExpr b = make_binary(BinaryOp::StrIndex, std::move(left), std::move(right));
      b.op = kColon;
      left = std::move(b);
      continue;
    }
    break;
  }
  // Balances the enter made in parse_binary.
  --p.expr_depth;
  return left;
}

}  // namespace

// Nested expressions come through here, so each parenthesis costs one level of depth. At the limit
// the result is 0 and the cursor does not move.
AsmExpr parse_binary(Parser& p, std::uint8_t min, AsmDiagnosticSink& sink) {
  if (!enter(p, sink)) return number_at(0, current(p));
  return binary_entered(p, min, sink);
}

// The lowest entry of kPrec is 1, so a minimum of 0 admits every operator.
AsmExpr parse_expression(Parser& p, AsmDiagnosticSink& sink) {
  return parse_binary(p, 0, sink);
}

// For a caller that has already read the first operand. `left` counts as a finished operand and no
// depth level is entered for the loop itself. Between operators only a blank before `*` stops it,
// in GNU syntax too; the right operands go through parse_binary and its fuller blank rules.
AsmExpr continue_binary(Parser& p, AsmExpr left, AsmDiagnosticSink& sink) {
  const std::uint8_t style = p.byte(syn::kExprStyle);
  for (;;) {
    const AsmToken& t = current(p);
    if (p.on(syn::kEasyrider) && t.kind == K::Colon && peek(p, 1).kind == K::Colon) {
      left = parse_double_colon(p, std::move(left), sink);
      continue;
    }
    if (t.kind == K::Star && blank_before(p, t)) break;
    std::uint8_t prec;
    BinaryOp op;
    if (auto info = binary_operator_info(t, style)) {
      prec = info->prec;
      op = info->op;
    } else if (t.kind == K::Colon && colon_operator_ok(p, 0)) {
      // Matches the level in colon_operator_ok: the right side is read at 9.
      prec = 8;
      op = BinaryOp::StrIndex;
    } else {
      break;
    }
    advance(p);
    AsmExpr right = parse_binary(p, static_cast<std::uint8_t>(prec + 1), sink);
    left = make_binary(op, std::move(left), std::move(right));
  }
  return left;
}

namespace {

// `e` spanning the one token `t`.
AsmExpr spanning(AsmExpr e, const AsmToken& t) {
  e.start = t.start;
  e.end = t.end;
  return e;
}

// Easyrider: a quoted string right before `::` is a list element, read as
// a string value; nothing when the string is not that.
std::optional<AsmExpr> easyrider_string_element(Parser& p, const AsmToken& t,
                                                AsmDiagnosticSink& sink) {
  // Closing parentheses between the string and `::` are skipped, so `("a")::` counts as well.
  std::size_t i = 1;
  while (peek(p, i).kind == K::RParen) ++i;
  if (peek(p, i).kind != K::Colon || peek(p, i + 1).kind != K::Colon) return std::nullopt;
  const std::uint64_t save = p.pos;
  StringValue v = parse_string_operand(p, nullptr, sink);
  if (!v.is_list()) return spanning(AsmExpr::string(std::get<StringValue::Bytes>(v.v).bytes), t);
  // The string was consumed to learn its type. The cursor goes back so that parse_primary can read
  // the same token by its ordinary rules.
  p.pos = save;
  return std::nullopt;
}

// identifier = "pc" | name ("\1" | "\@")*
AsmExpr primary_identifier(Parser& p, const AsmToken& t, AsmDiagnosticSink& sink) {
  advance(p);
  if (t.text.size() == 2 && (t.text[0] == 'p' || t.text[0] == 'P') &&
      (t.text[1] == 'c' || t.text[1] == 'C')) {
    return spanning(AsmExpr::location(), t);
  }
  // name\1 and name\@ in macro bodies: the parameter pieces are passed.
  while ((current(p).kind == K::MacroArg || current(p).kind == K::MacroSpecial) &&
         glued(p.tokens[p.pos - 1], current(p))) {
    // The glued pieces are consumed but not kept: `name\1` yields the symbol `name`, with the span
    // of that token alone.
    advance(p);
    const AsmToken& g = current(p);
    if ((g.kind == K::Identifier || g.kind == K::Integer || g.kind == K::Pipe) &&
        glued(p.tokens[p.pos - 1], g))
      advance(p);
  }
  // This only reports; the name still becomes a symbol afterwards.
  check_percent_name(p, t, sink);
  if ((p.on(syn::kTurbo) && t.text.size() >= 2 && t.text.substr(0, 2) == "@@") ||
      symbol::is_numeric_local(t.text))
    return AsmExpr::local_symbol(t.text, t.start, t.end);
  return AsmExpr::symbol(t.text, t.start, t.end);
}

// A character constant: its first four bytes, big-endian.
AsmExpr primary_string(Parser& p, const AsmToken& t, AsmDiagnosticSink& sink) {
  advance(p);
  const std::string bytes = decode_string_token(p, t.text, t.start, t.end, sink);
  // Each byte shifts the earlier ones up: "AB" gives 0x41, then 0x4142, which is 16706. An empty
  // string gives 0. The cast to unsigned char keeps bytes from 0x80 up from spreading their sign
  // over the higher bits.
  std::int64_t v = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
    v = (v << 8) | static_cast<unsigned char>(bytes[i]);
  // From five bytes on the rest is dropped, so "ABCDE" gives 0x41424344. The warning is withheld
  // while the operands belong to an unknown word.
  if (bytes.size() >= 5 && !p.operands_of_unknown_word) {
    error::report_warning(sink, DiagnosticCategory::SyntaxError, p.file_name, t.start, t.end,
                          "char literal too wide for expression (max 4 bytes)");
  }
  return number_at(v, t);
}

// Easyrider: whether `$( ... )` at the cursor is followed by `::`, which
// makes it a list literal.
bool easyrider_list_ahead(Parser& p) {
  // Counts parentheses from the `(` after the dollar to its partner on the same line. If the line
  // ends first the depth is not 0 and the answer is no. Further closing parentheses before `::`
  // are skipped.
  int depth = 0;
  std::size_t i = 1;
  for (;; ++i) {
    const AsmToken& x = peek(p, i);
    if (ends_line(x)) break;
    if (x.kind == K::LParen) ++depth;
    if (x.kind == K::RParen && --depth == 0) break;
  }
  if (depth != 0) return false;
  std::size_t j = i + 1;
  while (peek(p, j).kind == K::RParen) ++j;
  return peek(p, j).kind == K::Colon && peek(p, j + 1).kind == K::Colon;
}

// dollar = "$" ["(" [expression ("," expression)*] ")"]: the sum of the
// expressions
AsmExpr primary_dollar(Parser& p, const AsmToken& t, AsmDiagnosticSink& sink) {
  // Without a following `::` the items are added up instead: `$(1,2,3)` is (1+2)+3 = 6. A bare `$`
  // and an empty `$()` are both 0.
  if (p.on(syn::kEasyrider) && peek(p, 1).kind == K::LParen && easyrider_list_ahead(p))
    return parse_list_literal(p, sink);
  advance(p);
  if (current(p).kind != K::LParen) return number_at(0, t);
  advance(p);
  if (current(p).kind == K::RParen) {
    const AsmToken& c = current(p);
    advance(p);
    return number_span(0, t.start, c.end);
  }
  AsmExpr sum = parse_binary(p, 0, sink);
  while (accept(p, K::Comma)) {
    AsmExpr next = parse_binary(p, 0, sink);
    sum = make_binary(BinaryOp::Add, std::move(sum), std::move(next));
  }
  const AsmToken& c = current(p);
  if (c.kind == K::RParen) advance(p);
  sum.start = t.start;
  sum.end = c.kind == K::RParen ? c.end : sum.end;
  return sum;
}

// A compare inside parentheses (`(a = b)`, `(a <> b)`): the operator at the
// cursor and how many tokens it takes.
std::optional<std::pair<BinaryOp, int>> parenthesised_compare(Parser& p) {
  // The comparison signs are unknown to binary_operator_info, so the left side stops in front of
  // them and the group reads them here. One compare is taken per group: in `(a=b=c)` the second
  // `=` meets the demand for `)`.
  const AsmToken& c = current(p);
  switch (c.kind) {
    case K::Equal:
      return std::pair{BinaryOp::Eq, 1};
    case K::Greater:
      return std::pair{BinaryOp::Gt, 1};
    case K::GreaterEqual:
      return std::pair{BinaryOp::Ge, 1};
    case K::LessEqual:
      return std::pair{BinaryOp::Le, 1};
    case K::Less:
      // The two signs must touch to mean "not equal". Apart, `<` is the compare and `>` the
      // high-word prefix of the right side.
      if (peek(p, 1).kind == K::Greater && glued(c, peek(p, 1))) return std::pair{BinaryOp::Ne, 2};
      return std::pair{BinaryOp::Lt, 1};
    default:
      return std::nullopt;
  }
}

// group = "(" expression [compare expression] ")" | "[" expression "]"
AsmExpr primary_group(Parser& p, const AsmToken& t, AsmDiagnosticSink& sink) {
  const bool paren = t.kind == K::LParen;
  advance(p);
  AsmExpr e = parse_binary(p, 0, sink);
  if (paren) {
    if (const auto compare = parenthesised_compare(p)) {
      for (int i = 0; i < compare->second; ++i) advance(p);
      AsmExpr r = parse_binary(p, 0, sink);
      e = make_binary(compare->first, std::move(e), std::move(r));
    }
  }
  const AsmToken& c = current(p);
  const K close = paren ? K::RParen : K::RBracket;
  if (c.kind == close) {
    advance(p);
  } else {
    err_at(sink, p, DiagnosticCategory::SyntaxError, c, paren ? "expected ')'" : "expected ']'");
  }
  // The span is widened to the brackets, so a binary node built on this group covers them too.
  e.start = t.start;
  e.end = std::max(e.end, c.end);
  return e;
}

// GNU syntax: a '.' before one of these tokens is the location counter.
bool ends_gas_location(K kind) {
  switch (kind) {
    case K::Comma:
    case K::RParen:
    case K::RBracket:
    case K::Plus:
    case K::Minus:
    case K::Star:
    case K::Slash:
    case K::Percent:
    case K::Ampersand:
    case K::Pipe:
    case K::Caret:
    case K::ShiftLeft:
    case K::ShiftRight:
    case K::Newline:
    case K::EndOfInput:
      return true;
    default:
      return false;
  }
}

// dot = "." (integer [name] | "\" ["~"] | "\@" [name] | name ["\@"]) | "."
// (the GNU location counter)
AsmExpr primary_dot(Parser& p, const AsmToken& t) {
  advance(p);
  const AsmToken& d = current(p);
  if (d.kind == K::Integer) {
    advance(p);
    std::uint32_t end = d.end;
    // A name is joined to the digits only when it touches them, as in `.1abc`; the symbol text is
    // then cut from the source and includes the dot.
    if (current(p).kind == K::Identifier && glued(d, current(p))) {
      end = current(p).end;
      advance(p);
    }
    return AsmExpr::local_symbol(source_slice(p, t.start, end), t.start, end);
  }
  if (d.kind == K::Backslash) {
    advance(p);
    if (current(p).kind == K::Tilde) advance(p);
    return AsmExpr::local_symbol(source_slice(p, t.start, d.end), t.start, d.end);
  }
  if (d.kind == K::MacroSpecial) {
    advance(p);
    // With no name behind the special, the text runs up to the start of the next token.
    std::uint32_t end = current(p).start;
    if (current(p).kind == K::Identifier) {
      end = current(p).end;
      advance(p);
    }
    return AsmExpr::local_symbol(source_slice(p, t.start, end), t.start, end);
  }
  if (p.on(syn::kGas) && ends_gas_location(d.kind)) return spanning(AsmExpr::location(), t);
  if (d.kind == K::Identifier) {
    advance(p);
    std::uint32_t end = d.end;
    if (current(p).kind == K::MacroSpecial) {
      end = current(p).end;
      advance(p);
    }
    // The symbol text here is the name token without the dot, unlike the slices above; only the
    // span starts at the dot.
    return AsmExpr::local_symbol(d.text, t.start, end);
  }
  // Puts the dot back: the caller gets 0, no diagnostic and an unmoved cursor, so a loop over
  // operands cannot count on progress.
  --p.pos;
  return number_at(0, t);
}

// A macro parameter left in the text (`\name`, `\{name}`): zero.
AsmExpr primary_backslash(Parser& p, const AsmToken& t) {
  advance(p);
  if (current(p).kind == K::Identifier) {
    advance(p);
  } else if (current(p).kind == K::LBrace && glued(t, current(p)) &&
             peek(p, 1).kind == K::Identifier && peek(p, 2).kind == K::RBrace) {
    advance(p);
    advance(p);
    advance(p);
  }
  return number_at(0, t);
}

// A macro argument or special left in the text, with the pieces glued to
// it: zero.
AsmExpr primary_macro_piece(Parser& p, const AsmToken& t) {
  advance(p);
  while ((current(p).kind == K::Identifier || current(p).kind == K::MacroArg ||
          current(p).kind == K::MacroSpecial) &&
         glued(p.tokens[p.pos - 1], current(p)))
    advance(p);
  return number_at(0, t);
}

}  // namespace

AsmExpr parse_primary(Parser& p, AsmDiagnosticSink& sink) {
  const AsmToken& t = current(p);
  // Must come before the switch, which would turn the string into a character constant. When no
  // element results, the cursor is still on the same token.
  if (p.on(syn::kEasyrider) && token_is_quoted(p, t, false)) {
    if (auto element = easyrider_string_element(p, t, sink)) return std::move(*element);
  }
  switch (t.kind) {
    case K::Identifier:
      return primary_identifier(p, t, sink);
    case K::Integer:
      advance(p);
      return number_at(static_cast<std::int64_t>(t.int_value), t);
    case K::Float:
      advance(p);
      return spanning(AsmExpr::floating(t.float_value), t);
    case K::String:
      return primary_string(p, t, sink);
    // In operand position `*` is the location counter; as an operator it is met only in the loop
    // of binary_entered. `**2` is therefore the location times 2.
    case K::Star:
      advance(p);
      return spanning(AsmExpr::location(), t);
    case K::Dollar:
      return primary_dollar(p, t, sink);
    case K::LParen:
    case K::LBracket:
      return primary_group(p, t, sink);
    case K::Dot:
      return primary_dot(p, t);
    case K::Backslash:
      return primary_backslash(p, t);
    case K::MacroSpecial:
    case K::MacroArg:
      return primary_macro_piece(p, t);
    case K::NumericLabelRef:
      advance(p);
      return spanning(AsmExpr::numeric_label(t.label_number, t.aux != 0), t);
    default:
      // Nothing is consumed here, so the unexpected token stays for the caller to handle.
      policy_at(sink, p, DiagnosticCategory::ParserHeuristic, t, "expected expression");
      return number_at(0, t);
  }
}

// Returns 0, 1 or 2 for b, w and l, with `.s` counted as a word, and 255 when no such suffix
// stands here. The two tokens are consumed only on a match.
std::uint8_t parse_displacement_size(Parser& p) {
  if (current(p).kind != K::Dot || peek(p, 1).kind != K::Identifier) return 255;
  const std::string_view w = peek(p, 1).text;
  if (w.size() != 1) return 255;
  std::uint8_t s;
  switch (w[0]) {
    case 'b':
    case 'B':
      s = 0;
      break;
    case 'w':
    case 'W':
    case 's':
    case 'S':
      s = 1;
      break;
    case 'l':
    case 'L':
      s = 2;
      break;
    default:
      return 255;
  }
  advance(p);
  advance(p);
  return s;
}

std::uint8_t parse_size_letter(Parser& p) {
  const AsmToken& d = current(p);
  // The position is tested before the previous token is indexed, and the dot must touch that
  // token, so a dot after a blank is no size.
  if (d.kind != K::Dot || p.pos == 0 || !glued(p.tokens[p.pos - 1], d)) return 255;
  const AsmToken& l = peek(p, 1);
  if (l.kind != K::Identifier || l.text.size() != 1) return 255;
  constexpr std::string_view kLetters = "bwlsdxp";
  // The index in the letter list is the size code: `.b` gives 0, `.L` gives 2, `.x` gives 5. Here
  // `s` is 3, not the 1 that parse_displacement_size gives it.
  const auto i =
      kLetters.find(static_cast<char>(std::tolower(static_cast<unsigned char>(l.text[0]))));
  if (i == std::string_view::npos) return 255;
  advance(p);
  advance(p);
  return static_cast<std::uint8_t>(i);
}

namespace {

// Whether a name written after '%' in gas syntax names a register: the
// data, address, floating-point, control, MAC and cache names, with an
// optional size or half suffix and the MIT '@'.
bool percent_register_name(const Parser& p, std::string_view name) {
  // The suffixes go first, so `d0.w` and `a0@+` are looked up as `d0` and `a0`. A name made only
  // of suffixes ends up empty and is refused.
  if (const auto dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  while (!name.empty() && (name.back() == '@' || name.back() == '+' || name.back() == '-')) name.remove_suffix(1);
  if (name.empty()) return false;
  std::string u(name);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The built-in names are matched in upper case, while the alias lookup receives the name as
  // written.
  if (is_register_name(u) || registers::lookup_control_register(u) || registers::match_numbered_register(u).first ||
      registers::is_fp_name(u) || lookup_register_alias(p, name))
    return true;
  if (u.size() == 3 && u[0] == 'Z' && (u[1] == 'D' || u[1] == 'A') && u[2] >= '0' && u[2] <= '7') return true;
  static constexpr std::string_view kOther[] = {"ZPC",  "ACC",   "ACC0",     "ACC1",    "ACC2", "ACC3", "MACSR",
                                                "MASK", "FPIAR", "ACCEXT01", "ACCEXT23", "BC",   "DC",   "IC",
                                                "NC"};
  return std::find(std::begin(kOther), std::end(kOther), u) != std::end(kOther);
}

}  // namespace

void check_percent_name(const Parser& p, const AsmToken& t, AsmDiagnosticSink& sink) {
  // The percent sign is found in the source just before the token. The zero test precedes the
  // subtraction, which would otherwise wrap round to a huge index.
  if (!p.on(syn::kGas) || t.start == 0 || t.start > p.source.size() || p.source[t.start - 1] != '%') return;
  if (percent_register_name(p, t.text)) return;
  // The reported span starts one character early to take in the percent sign.
  error::report_error_owned(sink, DiagnosticCategory::SyntaxError, p.file_name, t.start - 1, t.end,
                            fmt::format("bad expression: '%{}' is no register", t.text));
}

}  // namespace asm_core::parser
