// Braced initializer lists: items with C99 designators, the GNU range
// designator `[lo ... hi]` and the old `name:` form, and nested lists.
//
// Only what was written is recorded; matching items to members is left to
// the checks after parsing. A nested list counts against the expression
// depth like a parenthesis, so no brace nesting can exhaust the stack.
#include <utility>

#include "parse/routines.hpp"

namespace cc_core::parse {

using ast::Expr;
using cc_core::Box;

namespace {

// An index or range bound; a missing one reads as 0.
Expr designator_bound(ParserState& s) {
  std::optional<Expr> e;
  if (enter_expression(s)) {
    e = parse_expr(s, 0);
    leave_expression(s);
  }
  if (!e) return ast::make_expr(ast::IntLit{0}, ast::SourceLoc{});
  return std::move(*e);
}

// The items up to the closing brace, into a list of type `Items` (a
// vector or a list of the tree).
template <class Items>
Items read_initializer_list(ParserState& s) {
  Items items;
  while (!s.at(TokenKind::RBrace) && !s.at_eof()) {
    std::vector<ast::Designator> designators;
    for (;;) {
      if (s.at(TokenKind::LBracket)) {
        s.advance();
        Expr low = designator_bound(s);
        if (s.accept(TokenKind::Ellipsis)) {
          Expr high = designator_bound(s);
          s.accept(TokenKind::RBracket);
          designators.push_back(
              ast::RangeDesignator{Box<Expr>(std::move(low)), Box<Expr>(std::move(high))});
        } else {
          s.accept(TokenKind::RBracket);
          designators.push_back(ast::IndexDesignator{Box<Expr>(std::move(low))});
        }
      } else if (s.at(TokenKind::Dot)) {
        s.advance();
        Name name;
        if (s.at(TokenKind::Identifier)) {
          name = s.name_handle_at(s.cursor);
          s.advance();
        }
        designators.push_back(ast::FieldDesignator{name});
      } else if (s.at(TokenKind::Identifier) && s.peek_kind() == TokenKind::Colon) {
        designators.push_back(ast::FieldDesignator{s.name_handle_at(s.cursor)});
        s.advance();
        s.advance();
      } else if (s.at(TokenKind::Assign) && !designators.empty()) {
        s.advance();
        break;
      } else {
        break;
      }
    }

    // The value, built where it is kept.
    bool too_deep = false;
    std::optional<Expr> value = [&]() -> std::optional<Expr> {
      if (s.at(TokenKind::LBrace)) {
        // A nested list is one level of expression nesting.
        if (!enter_expression(s)) {
          too_deep = true;
          return std::nullopt;
        }
        s.advance();
        auto nested = read_initializer_list<ast::ListBox<ast::InitItem>>(s);
        expect_here(s, TokenKind::RBrace);
        leave_expression(s);
        return std::optional<Expr>(std::in_place, std::in_place_type<ast::CompoundLitExpr>,
                                   ast::SourceLoc{}, s.type_ref(types::void_type()),
                                   std::move(nested));
      }
      if (!enter_expression(s)) return std::nullopt;
      ExpressionLevel level{s};
      return parse_expr(s, 2);
    }();
    if (too_deep) return items;

    if (value) {
      items.emplace_back(std::move(designators), Box<Expr>(std::move(*value)));
      if (!s.accept(TokenKind::Comma)) break;
      continue;
    }
    if (s.nesting_limit_reported && s.past_end()) break;
    if (s.at(TokenKind::RBrace) || s.at_eof()) {
      // `{ .a = }`: a designated item needs its value, as GCC insists.
      if (!designators.empty()) {
        std::string msg = s.at_eof() ? "expected expression at end of input"
                                     : "expected expression before '}' token";
        diag::push_error(s.diags, s.file, s.loc(), std::move(msg));
      }
      break;
    }
    diag::push_error_str(s.diags, s.file, s.loc(), "expected expression in initializer list");
    s.advance();
    if (!s.accept(TokenKind::Comma)) break;
  }
  return items;
}

}  // namespace

std::vector<ast::InitItem> parse_initializer_list(ParserState& s) {
  return read_initializer_list<std::vector<ast::InitItem>>(s);
}

ast::ListBox<ast::InitItem> parse_initializer_items(ParserState& s) {
  return read_initializer_list<ast::ListBox<ast::InitItem>>(s);
}

}  // namespace cc_core::parse
