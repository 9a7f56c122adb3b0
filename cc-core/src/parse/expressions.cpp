// The operator layer of the expression parser: binary, conditional,
// assignment and comma operators by precedence climbing over one table of
// binding strengths, the prefix forms (unary operators, casts, compound
// literals, sizeof, _Alignof, the built-in forms) and the postfix operators.
//
// The tree is built untyped. Every nested operand is parsed behind the
// expression depth counter, so an input nested deeper than the limit is
// refused with one report instead of running the stack out.
#include <utility>

#include "parse/routines.hpp"

namespace cc_core::parse {

using ast::AssignOp;
using ast::CBinaryOp;
using ast::Expr;
using ast::SourceLoc;
using ast::UnaryOp;
using cc_core::Box;

namespace {

// What an infix token does in the parse_expr loop. None marks a token that is no infix operator
// and ends the loop there.
enum class Form : std::uint8_t { None, Binary, Assign, Ternary, Comma };

// `strength` decides whether parse_expr takes the operator at all, and `right` is the floor for
// the operand after it. Equal values group to the left, a `right` one lower groups to the right.
// `op` has a meaning for Form::Binary and `assign` for Form::Assign; in the other forms they hold
// filler values.
struct Binding {
  Form form = Form::None;
  std::uint8_t strength = 0;
  std::uint8_t right = 0;
  CBinaryOp op = CBinaryOp::Add;
  AssignOp assign = AssignOp::Assign;
};

// The right operand's floor is the operator's own strength. In `a - b - c` the operand after the
// first `-` is read with floor 12, the second `-` has strength 12 and is left alone, and the
// result is `(a - b) - c`.
constexpr Binding bin(std::uint8_t s, CBinaryOp op) {
  return {Form::Binary, s, s, op, AssignOp::Assign};
}
// The floor 1 lies below the strength 2, so `a = b = c` lets the right operand take the second `=`
// and reads as `a = (b = c)`.
constexpr Binding asg(AssignOp op) {
  return {Form::Assign, 2, 1, CBinaryOp::Add, op};
}

// The binding table over the punctuators from `+` to `,`.
constexpr int kFirst = static_cast<int>(TokenKind::Plus);
// The table is indexed by token number, so each operator entered below must be declared between
// Plus and Comma in TokenKind. An entry outside that range would index past the array, which
// constant evaluation of kTable rejects at compile time.
constexpr int kLast = static_cast<int>(TokenKind::Comma);

// Entries that are not set keep Form::None, so a token that lies in the range without being an
// infix operator ends an expression just as one outside the range does.
constexpr auto make_table() {
  struct Table {
    Binding b[kLast - kFirst + 1]{};
  } t{};
  auto set = [&](TokenKind k, Binding b) { t.b[static_cast<int>(k) - kFirst] = b; };
  set(TokenKind::Star, bin(13, CBinaryOp::Mul));
  set(TokenKind::Slash, bin(13, CBinaryOp::Div));
  set(TokenKind::Percent, bin(13, CBinaryOp::Rem));
  set(TokenKind::Plus, bin(12, CBinaryOp::Add));
  set(TokenKind::Minus, bin(12, CBinaryOp::Sub));
  set(TokenKind::Shl, bin(11, CBinaryOp::Shl));
  set(TokenKind::Shr, bin(11, CBinaryOp::Shr));
  set(TokenKind::Less, bin(10, CBinaryOp::Lt));
  set(TokenKind::Greater, bin(10, CBinaryOp::Gt));
  set(TokenKind::LessEq, bin(10, CBinaryOp::Le));
  set(TokenKind::GreaterEq, bin(10, CBinaryOp::Ge));
  set(TokenKind::EqEq, bin(9, CBinaryOp::Eq));
  set(TokenKind::BangEq, bin(9, CBinaryOp::Ne));
  set(TokenKind::Amp, bin(8, CBinaryOp::BitAnd));
  set(TokenKind::Caret, bin(7, CBinaryOp::BitXor));
  set(TokenKind::Pipe, bin(6, CBinaryOp::BitOr));
  set(TokenKind::AmpAmp, bin(5, CBinaryOp::And));
  set(TokenKind::PipePipe, bin(4, CBinaryOp::Or));
  set(TokenKind::Question, Binding{Form::Ternary, 3, 2, CBinaryOp::Add, AssignOp::Assign});
  set(TokenKind::Assign, asg(AssignOp::Assign));
  set(TokenKind::PlusAssign, asg(AssignOp::Add));
  set(TokenKind::MinusAssign, asg(AssignOp::Sub));
  set(TokenKind::StarAssign, asg(AssignOp::Mul));
  set(TokenKind::SlashAssign, asg(AssignOp::Div));
  set(TokenKind::PercentAssign, asg(AssignOp::Rem));
  set(TokenKind::AmpAssign, asg(AssignOp::BitAnd));
  set(TokenKind::PipeAssign, asg(AssignOp::BitOr));
  set(TokenKind::CaretAssign, asg(AssignOp::BitXor));
  set(TokenKind::ShlAssign, asg(AssignOp::Shl));
  set(TokenKind::ShrAssign, asg(AssignOp::Shr));
  set(TokenKind::Comma, Binding{Form::Comma, 1, 1, CBinaryOp::Add, AssignOp::Assign});
  return t;
}
constexpr auto kTable = make_table();

Binding binding_of(TokenKind k) {
  int i = static_cast<int>(k);
  // The range test must come before the index: most token kinds, such as names, literals or
  // keywords, may lie outside the table. They get the default Binding with Form::None.
  if (i < kFirst || i > kLast) return {};
  return kTable.b[i - kFirst];
}

Box<Expr> box(Expr&& e) {
  return Box<Expr>(std::move(e));
}

// Makes `e` a node of kind T over `args` (e's old value among them, moved
// into its box before this runs), built where e stands.
template <class T, class... A>
void rebuild(Expr& e, SourceLoc pos, A&&... args) {
  // The emplace destroys the node that stood in `e`. This works because the arguments,
  // `box(std::move(e))` among them, are evaluated before the call, so the old tree already lives
  // in its box.
  e.kind.template emplace<T>(std::forward<A>(args)...);
  e.loc = pos;
  // The type id in `e` belonged to the operand that has been boxed, so the new node must start
  // without one.
  e.type_id = types::kNoType;
}

// Whether a postfix operator follows.
bool at_postfix(const ParserState& s) {
  // This list has to match the cases of extend_postfix. An operator added there but not here would
  // not be seen after a primary expression, since primary_and_postfix asks this first.
  switch (s.kind()) {
    case TokenKind::PlusPlus:
    case TokenKind::MinusMinus:
    case TokenKind::Dot:
    case TokenKind::Arrow:
    case TokenKind::LParen:
    case TokenKind::LBracket:
      return true;
    default:
      return false;
  }
}

// A type name whose specifier list may be empty; then built on `base`.
CType type_name_on(ParserState& s, CType base) {
  DeclSpecs spec = parse_declaration_specifiers(s);
  CType t = spec.empty() ? std::move(base) : std::move(spec.type);
  // With `false` a typedef name is not taken as the declared name. Should the declarator carry a
  // name, it is dropped, as the type is all that is returned.
  return parse_declarator(s, std::move(t), false).type;
}

// A type name that fails when no specifier list is at the cursor.
std::optional<CType> type_name_or_fail(ParserState& s) {
  DeclSpecs spec = parse_declaration_specifiers(s);
  if (spec.empty()) return std::nullopt;
  return parse_declarator(s, std::move(spec.type), false).type;
}

// The bounds a type name of a cast, compound literal or builtin left
// pending (past the first `from`) are its own: the next declarator must
// not take them for its array levels.
void drop_bounds_from(ParserState& s, std::size_t from) {
  // The list can be shorter than `from` by now: parse_parameter moves it out and clears it for
  // each parameter, so a type name such as `int (*)(int)` may shrink it. The test keeps the start
  // of the erased range inside the list.
  if (s.pending_vla_bounds.size() > from)
    s.pending_vla_bounds.erase(s.pending_vla_bounds.begin() + static_cast<std::ptrdiff_t>(from),
                               s.pending_vla_bounds.end());
}

// The type form of sizeof: a variable-length array type becomes the
// product of its dimensions and the size of its innermost fixed element.
Expr sizeof_type(ParserState& s, CType type, SourceLoc pos) {
  std::vector<Expr> bounds = std::move(s.pending_vla_bounds);
  s.pending_vla_bounds.clear();
  // Without bounds the type is kept whole. That includes a variable level that left no bound
  // expression behind, such as `[*]`.
  if (bounds.empty()) return ast::make_expr(ast::SizeofExpr{s.type_ref(std::move(type))}, pos);
  std::vector<Expr> dims;
  std::size_t next = 0;
  // The walk goes from the outermost level inwards, the order in which the bounds were recorded.
  // For `int[n][3]` with bounds {n} it collects n, then 3, and stops at `int`. A pointer stops it
  // at once, so `sizeof(int (*)[n])` is the plain size of the pointer and its bound is dropped.
  const CType* t = &type;
  for (;;) {
    if (const auto* a = t->get_if<types::ArrayType>()) {
      // Fixed dimensions become unsigned long literals. A level without a length, `[]`, enters the
      // product as 0.
      dims.push_back(Expr(types::TypeTable::int_id(types::kRankLong, false),
                          ast::IntLit{static_cast<std::int64_t>(a->length.value_or(0))}, pos));
      t = &*a->element;
    } else if (const auto* v = t->get_if<types::VlaType>()) {
      // A variable level with no bound left ends the walk on that level, so the remaining variable
      // type itself becomes the operand of the innermost sizeof.
      if (next >= bounds.size()) break;
      dims.push_back(std::move(bounds[next++]));
      t = &*v->element;
    } else {
      break;
    }
  }
  Expr result = ast::make_expr(ast::SizeofExpr{s.type_ref(*t)}, pos);
  // Folding from the last dimension outwards gives `n * (3 * sizeof(int))` for `int[n][3]`. The
  // countdown tests before it decrements, so an empty list does nothing and the unsigned index
  // does not wrap inside the body.
  for (std::size_t i = dims.size(); i-- > 0;)
    result = ast::make_expr(
        ast::BinOpExpr{CBinaryOp::Mul, box(std::move(dims[i])), box(std::move(result))}, pos);
  return result;
}

// A plain `offsetof(T, m)` becomes an OffsetOfExpr. Any longer member path is spelled out as
// address arithmetic on a null pointer, which can also carry an index that is not constant. A
// missing type reads as void and parsing goes on.
std::optional<Expr> parse_builtin_offsetof(ParserState& s) {
  SourceLoc pos = s.ast_loc();
  s.advance();
  expect_here(s, TokenKind::LParen);
  const std::size_t pending = s.pending_vla_bounds.size();
  CType type = type_name_on(s, types::void_type());
  drop_bounds_from(s, pending);
  expect_here(s, TokenKind::Comma);
  // The `)` is checked along with the name, because `a.b` and `a[1]` also start with an identifier
  // and need the long form below.
  if (s.at(TokenKind::Identifier) && s.peek_kind() == TokenKind::RParen) {
    const Name member = s.name_handle_at(s.cursor);
    s.advance();
    s.advance();
    return ast::make_expr(ast::OffsetOfExpr{s.type_ref(std::move(type)), member}, pos);
  }
  // `&((T *)0)->a.b[i]` as a cast to unsigned int.
  auto name_here = [&]() {
    Name n;
    if (s.at(TokenKind::Identifier)) {
      n = s.name_handle_at(s.cursor);
      s.advance();
    }
    return n;
  };
  Expr zero = Expr(types::TypeTable::int_id(types::kRankInt, true), ast::IntLit{0}, pos);
  Expr base = ast::make_expr(ast::CastExpr{box(std::move(zero)), s.type_ref(types::pointer_to(type))}, pos);
  // The base is a pointer, so the first member is reached with `->`; the later ones use whichever
  // operator the source has.
  Expr chain = ast::make_expr(ast::MemberExpr{true, box(std::move(base)), name_here()}, pos);
  for (;;) {
    if (s.at(TokenKind::Dot) || s.at(TokenKind::Arrow)) {
      bool arrow = s.at(TokenKind::Arrow);
      s.advance();
      chain = ast::make_expr(ast::MemberExpr{arrow, box(std::move(chain)), name_here()}, pos);
    } else if (s.at(TokenKind::LBracket)) {
      s.advance();
      if (!enter_expression(s)) return std::nullopt;
      auto index = parse_expr(s, 0);
      // The level is left before the result is tested, so that the depth count balances on the
      // failing path too.
      leave_expression(s);
      if (!index) return std::nullopt;
      expect_here(s, TokenKind::RBracket);
      chain = ast::make_expr(ast::IndexExpr{box(std::move(chain)), box(std::move(*index))}, pos);
    } else {
      break;
    }
  }
  expect_here(s, TokenKind::RParen);
  Expr addr = ast::make_expr(ast::UnOpExpr{UnaryOp::AddrOf, box(std::move(chain))}, pos);
  return ast::make_expr(
      ast::CastExpr{box(std::move(addr)), s.type_ref(types::int_type(types::kRankInt, false))}, pos);
}

// Operand of a prefix operator, or the first operand of parse_expr. Each prefix step comes back
// through here, so `- - -x` passes one depth check per sign. The level guard is made after the
// entry has succeeded; a refused entry returns before it exists.
std::optional<Expr> nested_unary(ParserState& s) {
  if (!enter_expression(s)) return std::nullopt;
  ExpressionLevel level{s};
  return parse_unary(s);
}

// A nested expression passes two depth checks, one here and one in the nested_unary with which
// parse_expr starts. `min` is the floor handed to parse_expr: 0 takes commas, 1 stops at a comma,
// 2 stops at assignments as well.
std::optional<Expr> nested_expr(ParserState& s, std::uint8_t min) {
  if (!enter_expression(s)) return std::nullopt;
  ExpressionLevel level{s};
  return parse_expr(s, min);
}

// The right operand of an assignment operator at `op_pos`; a missing one
// is reported and reads as 0.
std::optional<Expr> assignment_rhs(ParserState& s, std::uint8_t min_binding, SourceLoc op_pos) {
  // The result is engaged on every path, so both callers dereference it without a test.
  std::optional<Expr> rhs = nested_expr(s, min_binding);
  if (!rhs) {
    // When the operand failed because of the nesting limit, that has been reported already, and a
    // second message about a missing expression would be misleading.
    if (!s.nesting_limit_reported)
      diag::push_error_str(s.diags, s.file, {op_pos.line, op_pos.column, op_pos.end_column},
                           "expected expression after assignment operator");
    rhs.emplace(std::in_place_type<ast::IntLit>, op_pos);
  }
  return rhs;
}

bool extend_postfix(ParserState& s, Expr& e);

// The braced part of a compound literal `(type){...}` at `{`, and the
// postfix operators after it; `pos` is that of the opening parenthesis.
std::optional<Expr> parse_compound_literal(ParserState& s, CType type, SourceLoc pos,
                                          std::vector<Expr> bounds = {}) {
  s.advance();
  auto items = parse_initializer_items(s);
  s.accept(TokenKind::RBrace);
  std::optional<Expr> result(std::in_place, std::in_place_type<ast::CompoundLitExpr>, pos,
                             s.type_ref(std::move(type)), std::move(items), std::move(bounds));
  // The operators belong to the literal, not to what surrounds it: in `sizeof (int[]){1, 2}[0]`
  // the index is applied first and sizeof gets the element.
  if (!extend_postfix(s, *result)) result.reset();
  return result;
}

}  // namespace

// Pure lookahead: tells whether the tokens from `index` on, normally the one after a `(`, start a
// type name, without moving the cursor. Callers use it to choose between a type and a
// parenthesised expression. Leading attributes are skipped, as they say nothing about which of the
// two follows.
bool type_name_follows(const ParserState& s, std::size_t index) {
  std::size_t i = index;
  while (s.token_at(i).kind == TokenKind::KwAttribute) {
    ++i;
    if (s.token_at(i).kind != TokenKind::LParen) continue;
    // The scan starts on a `(`, so depth is at least 1 before the first `)` and the unsigned count
    // does not wrap. For `__attribute__((packed)) int` it runs 1, 2, 1, 0 and leaves `i` on `int`.
    // Input that ends inside the brackets is answered with false.
    std::size_t depth = 0;
    for (;;) {
      TokenKind k = s.token_at(i).kind;
      if (k == TokenKind::Eof) return false;
      ++i;
      if (k == TokenKind::LParen)
        ++depth;
      else if (k == TokenKind::RParen && --depth == 0)
        break;
    }
  }
  switch (s.token_at(i).kind) {
    case TokenKind::KwChar:
    case TokenKind::KwConst:
    case TokenKind::KwDouble:
    case TokenKind::KwEnum:
    case TokenKind::KwFloat:
    case TokenKind::KwInt:
    case TokenKind::KwLong:
    case TokenKind::KwShort:
    case TokenKind::KwSigned:
    case TokenKind::KwStruct:
    case TokenKind::KwUnion:
    case TokenKind::KwUnsigned:
    case TokenKind::KwVoid:
    case TokenKind::KwVolatile:
    case TokenKind::KwBool:
    case TokenKind::KwComplex:
    case TokenKind::KwImaginary:
    case TokenKind::KwTypeof:
      return true;
    case TokenKind::Identifier:
      // The typedef table settles what the grammar cannot: `(T) * p` is a cast of `*p` when T
      // names a type, and a product otherwise.
      return s.typedef_at(i);
    default:
      return false;
  }
}

// Reads one unary operand, then keeps taking infix operators stronger than `min_binding`. In `a +
// b * c` the `+` asks for its right operand with floor 12; that call reads b, finds `*` with
// strength 13 and takes it, giving `a + (b * c)`. An operand that cannot be parsed empties the
// result, and the caller must test for it.
std::optional<Expr> parse_expr(ParserState& s, std::uint8_t min_binding) {
  // The operand is built in place: each step moves the tree into the
  // node that takes it, never through a temporary.
  // Every exit returns `result`, so that it is built in the caller's slot.
  std::optional<Expr> result = nested_unary(s);
  if (!result) return result;
  // `e` points into `result`, so `result` may be reset just before a return, as the failing
  // branches do, and not while the loop goes on.
  Expr& e = *result;
  for (;;) {
    Binding b = binding_of(s.kind());
    // Chains of equal strength are handled by this loop and not by recursion: the parser's depth
    // does not grow along `a + b + c`, while the tree gains one level on its left side per
    // operator.
    if (b.form == Form::None || b.strength <= min_binding) return result;
    // Taken before the advance, so the node is placed at its operator and not at its left operand.
    SourceLoc pos = s.ast_loc();
    s.advance();
    switch (b.form) {
      case Form::Binary: {
        auto rhs = nested_expr(s, b.right);
        if (!rhs) {
          result.reset();
          return result;
        }
        rebuild<ast::BinOpExpr>(e, pos, b.op, box(std::move(e)), box(std::move(*rhs)));
        break;
      }
      case Form::Assign: {
        // The left side is whatever has been built so far. Whether it can be assigned to is not
        // decided here, as the tree has no types yet.
        std::optional<Expr> rhs = assignment_rhs(s, 1, pos);
        rebuild<ast::AssignExpr>(e, pos, b.assign, box(std::move(e)), box(std::move(*rhs)));
        break;
      }
      case Form::Ternary: {
        // Stays empty for the GNU form `a ?: b`, which has no middle operand.
        OptionalBox<Expr> then;
        if (s.at(TokenKind::Colon)) {
          s.advance();
        } else {
          // Floor 0: between `?` and `:` even a comma expression is allowed, since the colon marks
          // its end.
          auto mid = nested_expr(s, 0);
          if (!mid) {
            result.reset();
            return result;
          }
          then = std::move(*mid);
          expect_here(s, TokenKind::Colon);
        }
        // Floor 2 lets a further `?` (strength 3) into the last operand, so `a ? b : c ? d : e`
        // nests to the right. An `=` (strength 2) is left for this loop, so `a ? b : c = d` reads
        // as `(a ? b : c) = d`.
        auto other = nested_expr(s, 2);
        if (!other) {
          result.reset();
          return result;
        }
        // The node takes the middle operand first and the condition second, unlike the source
        // order.
        rebuild<ast::TernaryExpr>(e, pos, std::move(then), box(std::move(e)),
                                  box(std::move(*other)));
        break;
      }
      case Form::Comma: {
        auto rhs = nested_expr(s, 1);
        if (!rhs) {
          result.reset();
          return result;
        }
        rebuild<ast::CommaExpr>(e, pos, box(std::move(e)), box(std::move(*rhs)));
        break;
      }
      case Form::None:
        return result;
    }
  }
}

// For a caller that has read the left side itself. The cursor must already be past the operator,
// since the right operand is parsed straight away. It yields a node even when that operand is
// missing.
Expr parse_assignment_rhs(ParserState& s, Expr lhs, AssignOp op, std::uint8_t min_binding,
                          SourceLoc op_pos) {
  std::optional<Expr> rhs = assignment_rhs(s, min_binding, op_pos);
  return Expr(std::in_place_type<ast::AssignExpr>, op_pos, op, box(std::move(lhs)),
              box(std::move(*rhs)));
}

// The operand is a unary expression, so `(int)a + b` casts `a` alone and the `+` stays with the
// caller. In `(T)(U)x` each cast passes its own depth check.
std::optional<Expr> parse_cast_operand(ParserState& s) {
  return nested_unary(s);
}

std::optional<Expr> parse_alignof(ParserState& s, SourceLoc keyword_pos) {
  s.advance_unless_eof();
  // A parenthesis that opens no type name belongs to an expression operand, as in `_Alignof (x)`,
  // and is read by nested_unary below.
  if (s.at(TokenKind::LParen) && type_name_follows(s, s.cursor + 1)) {
    s.advance();
    auto type = type_name_or_fail(s);
    if (!type) return std::nullopt;
    expect_here(s, TokenKind::RParen);
    s.pending_vla_bounds.clear();
    return ast::make_expr(ast::AlignofExpr{s.type_ref(std::move(*type))}, keyword_pos);
  }
  auto operand = nested_unary(s);
  if (!operand) return std::nullopt;
  return ast::make_expr(ast::AlignofExpr{box(std::move(*operand))}, keyword_pos);
}

namespace {

// Applies the postfix operators at the cursor to `e`, in place; false when
// one of them fails.
bool extend_postfix(ParserState& s, Expr& e) {
  // Each round wraps what has been built, so `a.b[1]` becomes the index of the member of `a`. On
  // false, `e` may already hold the operators that did succeed; the callers throw it away.
  for (;;) {
    SourceLoc pos = s.ast_loc();
    switch (s.kind()) {
      case TokenKind::PlusPlus:
      case TokenKind::MinusMinus: {
        UnaryOp op = s.at(TokenKind::PlusPlus) ? UnaryOp::PostInc : UnaryOp::PostDec;
        s.advance();
        rebuild<ast::UnOpExpr>(e, pos, op, box(std::move(e)));
        break;
      }
      case TokenKind::Dot:
      case TokenKind::Arrow: {
        bool arrow = s.at(TokenKind::Arrow);
        s.advance();
        const Name name = s.spelled_at(s.cursor);
        s.advance_unless_eof();
        rebuild<ast::MemberExpr>(e, pos, arrow, box(std::move(e)), name);
        break;
      }
      case TokenKind::LParen: {
        s.advance();
        ast::ListBox<Expr> args;
        if (!s.at(TokenKind::RParen)) {
          for (;;) {
            // `f(void)` written as a call is read as a call without arguments. The lookahead for
            // `)` is needed because `void` starts no expression.
            if (s.at(TokenKind::KwVoid) && s.peek_kind() == TokenKind::RParen) {
              s.advance();
              break;
            }
            // Floor 1 stops at the comma, which here separates arguments, yet still allows an
            // assignment: `f(a = 1, b)` has two arguments.
            auto arg = nested_expr(s, 1);
            if (!arg) return false;
            args.emplace_back(std::move(*arg));
            if (!s.accept(TokenKind::Comma)) break;
          }
        }
        expect_here(s, TokenKind::RParen);
        rebuild<ast::CallExpr>(e, pos, box(std::move(e)), std::move(args));
        break;
      }
      case TokenKind::LBracket: {
        s.advance();
        // Floor 0, so a comma inside the brackets is the comma operator and `a[i, j]` has one
        // index.
        auto index = nested_expr(s, 0);
        if (!index) return false;
        expect_here(s, TokenKind::RBracket);
        rebuild<ast::IndexExpr>(e, pos, box(std::move(e)), box(std::move(*index)));
        break;
      }
      default:
        return true;
    }
  }
}

// A primary expression with its postfix operators; its one exit returns
// the node it builds, so that it is built in the caller's slot.
std::optional<Expr> primary_and_postfix(ParserState& s) {
  std::optional<Expr> e = parse_primary(s);
  if (e && at_postfix(s) && !extend_postfix(s, *e)) e.reset();
  return e;
}

}  // namespace

// Prefix forms recurse through nested_unary, while other tokens fall out of the switch to a
// primary expression with its postfix operators. Postfix thus binds tighter than prefix: `*p++` is
// `*(p++)` and `-a[0]` is `-(a[0])`.
std::optional<Expr> parse_unary(ParserState& s) {
  const Token& t = s.current();
  SourceLoc pos = s.ast_loc();
  switch (t.kind) {
    case TokenKind::Identifier:
      // Without a `(` after it the name is treated as an ordinary identifier.
      if (t.text() == "__builtin_types_compatible_p" && s.peek_kind() == TokenKind::LParen) {
        s.advance();
        s.advance();
        // Taken once before both type names, so a single drop afterwards removes the bounds of
        // either.
        const std::size_t pending = s.pending_vla_bounds.size();
        CType a = type_name_on(s, types::void_type());
        expect_here(s, TokenKind::Comma);
        CType b = type_name_on(s, types::void_type());
        drop_bounds_from(s, pending);
        expect_here(s, TokenKind::RParen);
        return ast::make_expr(ast::TypesCompatibleExpr{Box<std::pair<CType, CType>>(
                                  std::pair(std::move(a), std::move(b)))},
                              pos);
      }
      break;
    case TokenKind::KwSizeof: {
      s.advance();
      // For an operand like `(x)`, where x is no type, the parenthesis is left to nested_unary,
      // which also takes what follows: `sizeof (x)[0]` measures the element.
      if (s.at(TokenKind::LParen) && type_name_follows(s, s.cursor + 1)) {
        const SourceLoc paren = s.ast_loc();
        s.advance();
        CType type = type_name_on(s, types::void_type());
        expect_here(s, TokenKind::RParen);
        if (s.at(TokenKind::LBrace)) {
          // `sizeof (int[]){1, 2, 3}`: the operand is a compound literal
          // (with any postfix operators after it), not a type name.
          s.pending_vla_bounds.clear();
          auto operand = parse_compound_literal(s, std::move(type), paren);
          if (!operand) return std::nullopt;
          return ast::make_expr(ast::SizeofExpr{box(std::move(*operand))}, pos);
        }
        // The operand ends at the `)`. In `sizeof (int) - 1` the `-` is therefore left to
        // parse_expr as a subtraction and not read as the operand of a cast.
        return sizeof_type(s, std::move(type), pos);
      }
      auto operand = nested_unary(s);
      if (!operand) return std::nullopt;
      return std::optional<Expr>(std::in_place, std::in_place_type<ast::SizeofExpr>, pos,
                                 box(std::move(*operand)));
    }
    case TokenKind::KwAlignof:
      return parse_alignof(s, pos);
    case TokenKind::KwExtension:
      s.advance();
      // The keyword leaves no node behind; the operand is returned as it is.
      return nested_unary(s);
    case TokenKind::KwBuiltinOffsetof:
      return parse_builtin_offsetof(s);
    case TokenKind::KwVaArg: {
      s.advance();
      expect_here(s, TokenKind::LParen);
      // Floor 2 keeps the comma for the separator before the type name.
      auto ap = nested_expr(s, 2);
      if (!ap) return std::nullopt;
      s.accept(TokenKind::Comma);
      const std::size_t pending = s.pending_vla_bounds.size();
      CType type = type_name_on(s, types::int_type(types::kRankInt, true));
      // Moves out the bounds added since `pending`: with `pending` 1 and a list {m, n} the node
      // gets {n}, and the drop below leaves {m} for the declarator being parsed. The `min` covers
      // a list that parameters in the type name have made shorter than `pending`.
      std::vector<Expr> bounds(
          std::make_move_iterator(
              s.pending_vla_bounds.begin() +
              static_cast<std::ptrdiff_t>(std::min(pending, s.pending_vla_bounds.size()))),
          std::make_move_iterator(s.pending_vla_bounds.end()));
      drop_bounds_from(s, pending);
      s.accept(TokenKind::RParen);
      // The result can be used like a primary expression, as in `va_arg(ap, struct S).x`, so
      // postfix operators are read here.
      return parse_postfix(s, ast::make_expr(ast::VaArgExpr{box(std::move(*ap)), s.type_ref(std::move(type)),
                                                            std::move(bounds)},
                                             pos));
    }
    case TokenKind::Plus:
    case TokenKind::Minus:
    case TokenKind::Star:
    case TokenKind::Amp:
    case TokenKind::Tilde:
    case TokenKind::Bang:
    case TokenKind::PlusPlus:
    case TokenKind::MinusMinus: {
      // The operator is worked out from the token before the cursor moves on. The last branch
      // stands for MinusMinus, the one kind of this case group not tested by name.
      UnaryOp op = t.kind == TokenKind::Plus       ? UnaryOp::Plus
                   : t.kind == TokenKind::Minus    ? UnaryOp::Neg
                   : t.kind == TokenKind::Star     ? UnaryOp::Deref
                   : t.kind == TokenKind::Amp      ? UnaryOp::AddrOf
                   : t.kind == TokenKind::Tilde    ? UnaryOp::BitNot
                   : t.kind == TokenKind::Bang     ? UnaryOp::Not
                   : t.kind == TokenKind::PlusPlus ? UnaryOp::PreInc
                                                   : UnaryOp::PreDec;
      s.advance();
      auto operand = nested_unary(s);
      if (!operand) return std::nullopt;
      return std::optional<Expr>(std::in_place, std::in_place_type<ast::UnOpExpr>, pos, op,
                                 box(std::move(*operand)));
    }
    case TokenKind::AmpAmp:
      // GNU `&&label`, the address of a label. An infix `&&` does not get here, because parse_expr
      // consumes it before it reads the right operand.
      if (s.peek_kind() == TokenKind::Identifier) {
        const Name label = s.name_handle_at(s.cursor + 1);
        s.advance();
        s.advance();
        return ast::make_expr(ast::LabelAddrExpr{label}, pos);
      }
      break;
    case TokenKind::LParen:
      if (type_name_follows(s, s.cursor + 1)) {
        s.advance();
        const std::size_t pending = s.pending_vla_bounds.size();
        auto type = type_name_or_fail(s);
        // A cast or compound literal keeps the bounds of its type name; they
        // are evaluated with it.
        std::vector<Expr> bounds(
            std::make_move_iterator(
                s.pending_vla_bounds.begin() +
                static_cast<std::ptrdiff_t>(std::min(pending, s.pending_vla_bounds.size()))),
            std::make_move_iterator(s.pending_vla_bounds.end()));
        drop_bounds_from(s, pending);
        // The failure is returned after the bounds have been cut from the pending list, so a type
        // name that fails leaves none behind.
        if (!type) return std::nullopt;
        expect_here(s, TokenKind::RParen);
        // Both forms start with `(type)`, and the brace is what tells them apart. The literal
        // reads its own postfix operators, whereas after a cast they belong to the operand:
        // `(T)a[0]` casts the element.
        if (s.at(TokenKind::LBrace))
          return parse_compound_literal(s, std::move(*type), pos, std::move(bounds));
        auto operand = parse_cast_operand(s);
        if (!operand) return std::nullopt;
        return std::optional<Expr>(std::in_place, std::in_place_type<ast::CastExpr>, pos,
                                   box(std::move(*operand)), s.type_ref(std::move(*type)),
                                   std::move(bounds));
      }
      break;
    default:
      break;
  }
  return primary_and_postfix(s);
}

// For a node the caller has already built. With no postfix operator at the cursor it comes back
// unchanged; when one fails, the whole expression is given up.
std::optional<Expr> parse_postfix(ParserState& s, Expr e) {
  std::optional<Expr> result(std::move(e));
  if (!extend_postfix(s, *result)) result.reset();
  return result;
}

}  // namespace cc_core::parse
