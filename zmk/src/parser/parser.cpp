// The parser descends one routine per production. Nesting recurses, so the
// routines keep their frames small (under AddressSanitizer every local of
// every branch gets its own stack slot): they return a flag, leave their
// result in an out-parameter and the error in the parser, and build every
// message in a routine of its own.
#include "zmk/parser.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "zmk/lexer.hpp"

namespace zmk::parser {

namespace {

using lexer::BuildToken;
using lexer::fmt_token;
using lexer::TokenKind;

// A cursor over the token list. A routine that returns false leaves the cursor and the depth where
// the error struck, so a Parser serves for one run and is then dropped.
class Parser {
 public:
  explicit Parser(std::vector<BuildToken> toks) : toks_(std::move(toks)) {}

  BuildResult<StmtList> file() {
    StmtList out;
    while (!at(TokenKind::Eof)) {
      // The slot is made first and filled in place. Nested bodies append to lists of their own, so
      // the reference to this slot holds through the recursion. On failure the half-filled list is
      // dropped with the return.
      out.emplace_back();
      if (!statement(out.back())) return base::err(std::move(error_));
      // The comma between statements is optional, and one is skipped at most: a second comma would
      // reach statement() and be refused there.
      if (at(TokenKind::Comma)) ++i_;
    }
    return out;
  }

 private:
  // The index is clamped, so reading past the end gives the last token again. The list must hold
  // at least one token, since size() - 1 would wrap on an empty one, and the last must be Eof for
  // the loops to end.
  const BuildToken& peek() const { return toks_[std::min(i_, toks_.size() - 1)]; }
  const BuildToken& peek_next() const { return toks_[std::min(i_ + 1, toks_.size() - 1)]; }
  // Does not step past the last token. The reference points into toks_, which is not changed after
  // construction, so it stays valid once the cursor has moved.
  const BuildToken& take() {
    const BuildToken& t = peek();
    if (i_ < toks_.size() - 1) ++i_;
    return t;
  }
  bool at(TokenKind k) const { return peek().kind == k; }
  bool at_name() const { return at(TokenKind::Ident) || at(TokenKind::Str); }
  // Compares identifier tokens alone: a quoted "in" is a string, not the word in.
  bool at_word(std::string_view w) const { return at(TokenKind::Ident) && peek().text == w; }

  // --- errors: each returns false so that callers can `return fail...`.
  [[gnu::noinline]] bool fail(Span at, std::string_view pattern, std::string_view a = {},
                              std::string_view b = {}) {
    // The pattern is a runtime value, hence fmt::runtime. Unused arguments are ignored, so a
    // pattern may have no placeholder at all, but a literal brace must be doubled: "'{{'" prints
    // as '{'.
    error_ = BuildError(fmt::format(fmt::runtime(pattern), a, b), at);
    return false;
  }
  // A pattern whose one placeholder is the current token.
  [[gnu::noinline]] bool fail_found(std::string_view pattern) {
    return fail(peek().span, pattern, fmt_token(peek()));
  }
  // A pattern with one text and then the current token.
  [[gnu::noinline]] bool fail_found(std::string_view pattern, std::string_view a) {
    return fail(peek().span, pattern, a, fmt_token(peek()));
  }

  // One more level of nesting, opened by the current token.
  bool enter() {
    // Counts before comparing, so exactly kMaxNesting levels may be open and the next one fails.
    // Called before the opening token is skipped, so that the error points at it.
    if (++depth_ > kMaxNesting) return fail(peek().span, "build file nesting is too deep");
    return true;
  }
  // Pairs with a successful enter() on the success path; error paths skip it because parsing stops
  // there.
  void leave() { --depth_; }

  bool block(StmtList& out) {
    if (!at(TokenKind::LBrace)) return fail_found("expected '{{', found {}");
    if (!enter()) return false;
    ++i_;
    // Eof also ends the loop, so a missing '}' is reported by the test below rather than as a bad
    // statement. "{}" gives an empty body.
    while (!at(TokenKind::Eof) && !at(TokenKind::RBrace)) {
      out.emplace_back();
      if (!statement(out.back())) return false;
      if (at(TokenKind::Comma)) ++i_;
    }
    if (!at(TokenKind::RBrace)) return fail_found("expected '}}', found {}");
    ++i_;
    leave();
    return true;
  }

  // The name may be bare or quoted, with the same result. The keyword serves for the message
  // alone.
  bool block_name(const std::string& keyword, std::string& out) {
    if (!at_name()) return fail_found("expected identifier or string after '{}', found {}", keyword);
    out = take().text;
    return true;
  }

  // Works for a statement type with span, name and body. The && keeps the source order and stops
  // at the first failure, so the stored error is the first one met.
  template <class S>
  bool named_block(S& s, const std::string& keyword, Span span) {
    s.span = span;
    return block_name(keyword, s.name) && block(s.body);
  }

  bool statement(BuildStmt& out) {
    if (!at(TokenKind::Ident)) return fail_found("unexpected token {} at start of statement");
    Span span = peek().span;
    TokenKind next = peek_next().kind;
    // This test comes before the keywords, so a keyword can still be a key: "config = 1" is an
    // assignment, while "config debug { ... }" opens a block.
    if (next == TokenKind::Equals || next == TokenKind::PlusEquals || next == TokenKind::MinusEquals)
      return assignment(out);
    const std::string word = peek().text;
    if (word == "var") return var_statement(out, span);
    if (word == "when") {
      ++i_;
      StmtWhen& w = out.v.emplace<StmtWhen>();
      w.span = span;
      // condition_or needs a place for the height of the tree; at the top of a condition nobody
      // reads it afterwards.
      std::size_t height = 0;
      return condition_or(w.cond, height) && block(w.body);
    }
    if (word == "import") {
      ++i_;
      if (!at(TokenKind::Str)) return fail_found("expected string after '{}', found {}", "import");
      out.v = StmtImport{take().text, span};
      return true;
    }
    // The comma operator steps over the keyword before named_block looks for the name. The span
    // was saved above, so it still points at the keyword.
    if (word == "project") return ++i_, named_block(out.v.emplace<StmtProject>(), word, span);
    if (word == "config") return ++i_, named_block(out.v.emplace<StmtConfig>(), word, span);
    if (word == "platform") return ++i_, named_block(out.v.emplace<StmtPlatform>(), word, span);
    // The four target kinds share one form, keyword, id and body, and so one loop. The id may be
    // bare or quoted.
    static const std::pair<const char*, TargetKind> kKinds[] = {{"executable", TargetKind::Executable},
                                                                {"library", TargetKind::Library},
                                                                {"object", TargetKind::Object},
                                                                {"group", TargetKind::Group}};
    for (const auto& [kw, kind] : kKinds) {
      if (word != kw) continue;
      ++i_;
      StmtTarget& t = out.v.emplace<StmtTarget>();
      t.kind = kind;
      t.span = span;
      return block_name(word, t.id) && block(t.body);
    }
    // These words count as actions just before a '('. Otherwise they fall through to assignment,
    // which reports the missing operator.
    if (next == TokenKind::LParen && (word == "file_configure" || word == "files_copy" || word == "file_write"))
      return action(out, word, span);
    return assignment(out);
  }

  // At the word var. The name has to be an identifier, not a string, and '=' is the one operator
  // taken.
  bool var_statement(BuildStmt& out, Span span) {
    ++i_;
    if (!at(TokenKind::Ident)) return fail_found("expected identifier {}, found {}", "after 'var'");
    StmtVar& v = out.v.emplace<StmtVar>();
    v.span = span;
    v.name = take().text;
    if (!at(TokenKind::Equals)) return fail_found("expected '=' in 'var {}', found {}", v.name);
    ++i_;
    return expression(v.value);
  }

  // Also the last resort of statement() for an unknown word. The key is taken before the operator
  // is tested, so for "foo bar" the message can name foo as the key and bar as the token found.
  bool assignment(BuildStmt& out) {
    StmtAssign& a = out.v.emplace<StmtAssign>();
    a.span = peek().span;
    a.key = take().text;
    switch (peek().kind) {
      case TokenKind::Equals: a.op = AssignOp::Set; break;
      case TokenKind::PlusEquals: a.op = AssignOp::Append; break;
      case TokenKind::MinusEquals: a.op = AssignOp::Remove; break;
      default: return fail_found("expected '=', '+=', or '-=' after '{}', found {}", a.key);
    }
    ++i_;
    return expression(a.value);
  }

  // Gives positional arguments their parameter names, so that the statement holds named ones
  // alone. file_write("hi", dst = "x") becomes content = "hi", dst = "x".
  bool action(BuildStmt& out, const std::string& word, Span span) {
    ++i_;
    std::vector<BuildExpr> pos;
    std::vector<NamedExpr> named;
    if (!call_args(word, pos, named)) return false;
    // The order of the names here is the meaning of the positions, so reordering a list changes
    // what existing build files say.
    std::vector<const char*> params;
    if (word == "file_write") params = {"content", "dst"};
    if (word == "files_copy") params = {"src", "dst_dir"};
    if (word == "file_configure") params = {"src", "dst", "vars"};
    if (pos.size() > params.size())
      return fail(span, "too many positional arguments in '{}(...)' (expected at most {})", word,
                  std::to_string(params.size()));
    std::vector<NamedExpr> args;
    for (std::size_t k = 0; k < pos.size(); ++k) {
      // Indexing params[k] is in range because the count was checked above. The clash test covers
      // positional against named; named arguments repeated among themselves are kept as written.
      bool dup = std::any_of(named.begin(), named.end(), [&](const NamedExpr& n) { return n.first == params[k]; });
      if (dup) return fail(span, "argument '{}' specified both positionally and by name in '{}(...)'", params[k], word);
      args.emplace_back(params[k], std::move(pos[k]));
    }
    // Named arguments come after the positional ones in the result, even where the source mixed
    // them.
    for (auto& n : named) args.push_back(std::move(n));
    if (word == "file_write") {
      out.v = StmtWriteFile{std::move(args), span};
    } else if (word == "files_copy") {
      out.v = StmtCopyFiles{std::move(args), span};
    } else {
      out.v = StmtConfigureFile{std::move(args), span};
    }
    return true;
  }

  // At the '(' of a call to `name`.
  bool call_args(const std::string& name, std::vector<BuildExpr>& pos, std::vector<NamedExpr>& named) {
    Span open = peek().span;
    if (!enter()) return false;
    ++i_;
    while (!at(TokenKind::RParen)) {
      if (at(TokenKind::Eof)) return fail(open, "unclosed '(' in call to '{}'", name);
      // Two tokens are needed here: an identifier followed by '=' names an argument, while an
      // identifier alone starts an ordinary expression.
      if (at(TokenKind::Ident) && peek_next().kind == TokenKind::Equals) {
        named.emplace_back(take().text, BuildExpr{});
        ++i_;
        if (!expression(named.back().second)) return false;
      } else {
        pos.emplace_back();
        if (!expression(pos.back())) return false;
      }
      // Commas are optional here as well: f(a b) and f(a, b) both give two arguments, and a
      // trailing comma is accepted.
      if (at(TokenKind::Comma)) ++i_;
    }
    ++i_;
    leave();
    return true;
  }

  bool expression(BuildExpr& out) {
    const BuildToken& t = peek();
    Span span = t.span;
    switch (t.kind) {
      case TokenKind::Ident: {
        // An identifier is a call when the next token is '(', otherwise a plain reference.
        if (peek_next().kind != TokenKind::LParen) {
          out.v = ExprIdent{take().text, span};
          return true;
        }
        ExprCall& c = out.v.emplace<ExprCall>();
        c.span = span;
        c.name = take().text;
        return call_args(c.name, c.pos_args, c.named_args);
      }
      case TokenKind::Str: out.v = ExprString{take().text, span}; return true;
      case TokenKind::Int: out.v = ExprInt{take().value, span}; return true;
      case TokenKind::Bool: out.v = ExprBool{take().flag, span}; return true;
      case TokenKind::Bang:
        ++i_;
        if (!at_name()) return fail_found("expected string or identifier after '!', found {}");
        // The mark is joined to the text, so !foo and !"foo" both become the string "!foo", with
        // the span of the '!'.
        out.v = ExprString{"!" + take().text, span};
        return true;
      case TokenKind::LBrace: return map_literal(out.v.emplace<ExprMap>());
      case TokenKind::LBracket: return list_literal(out.v.emplace<ExprList>());
      default: return fail_found("expected expression, found {}");
    }
  }

  // Keys may be bare or quoted, and '=' and ':' mean the same. Entries keep source order, repeated
  // keys included; nothing is merged here.
  bool map_literal(ExprMap& m) {
    m.span = peek().span;
    if (!enter()) return false;
    ++i_;
    while (!at(TokenKind::RBrace)) {
      // Reports the opening brace, since the end of the text would not show which literal is open.
      if (at(TokenKind::Eof)) return fail(m.span, "unclosed '{{' in map literal");
      if (!at_name()) return fail_found("expected key in map literal, found {}");
      m.entries.emplace_back(take().text, BuildExpr{});
      if (!at(TokenKind::Equals) && !at(TokenKind::Colon))
        return fail_found("expected '=' or ':' after map key '{}', found {}", m.entries.back().first);
      ++i_;
      if (!expression(m.entries.back().second)) return false;
      if (at(TokenKind::Comma)) ++i_;
    }
    ++i_;
    leave();
    return true;
  }

  bool list_literal(ExprList& l) {
    l.span = peek().span;
    if (!enter()) return false;
    ++i_;
    while (!at(TokenKind::RBracket)) {
      if (at(TokenKind::Eof)) return fail(l.span, "unclosed '[' in list expression");
      // The span is read before the expression moves the cursor. Lists inside the item fill
      // vectors of their own, so the reference stays valid.
      ListItem& item = l.items.emplace_back(ListItem{BuildExpr{}, std::nullopt, peek().span});
      if (!expression(item.expr)) return false;
      // A '{' after an item opens its override block, as in ["a.c" { opt = 1 }]. After a map it
      // starts the next item instead, so [{a = 1} {b = 2}] holds two maps.
      if (!std::holds_alternative<ExprMap>(item.expr.v) && at(TokenKind::LBrace)) {
        item.overrides.emplace();
        if (!block(*item.overrides)) return false;
      }
      if (at(TokenKind::Comma)) ++i_;
    }
    ++i_;
    leave();
    return true;
  }

  // Conditions. `height` receives the height of the tree made, so that long
  // chains of "&&" and "||" count as nesting like any other.
  bool condition_or(BuildCondition& out, std::size_t& height) {
    // The operands of "||" are whole "&&" chains, which makes "&&" bind tighter. The loop builds
    // to the left: a || b || c becomes Or(Or(a, b), c).
    if (!condition_and(out, height)) return false;
    while (at(TokenKind::OrOr)) {
      if (!combine<CondOr>(out, height, &Parser::condition_and)) return false;
    }
    return true;
  }

  bool condition_and(BuildCondition& out, std::size_t& height) {
    if (!condition_unary(out, height)) return false;
    while (at(TokenKind::AndAnd)) {
      if (!combine<CondAnd>(out, height, &Parser::condition_unary)) return false;
    }
    return true;
  }

  // At the operator: out becomes Op(out, the operand that follows).
  template <class Op>
  [[gnu::noinline]] bool combine(BuildCondition& out, std::size_t& height,
                                 bool (Parser::*operand)(BuildCondition&, std::size_t&)) {
    // The operator's span is kept so that an error about depth points at it rather than at the
    // operand.
    Span op = take().span;
    BuildCondition right;
    std::size_t rh = 0;
    if (!(this->*operand)(right, rh)) return false;
    // A chain is read by a loop, so enter() does not count it, yet its tree grows one level per
    // operator. For a && b && c the height goes 0, 1, 2. Added to the levels open around it, it
    // must stay within the limit, because later walks over the tree recurse.
    height = std::max(height, rh) + 1;
    if (depth_ + height > kMaxNesting) return fail(op, "build file nesting is too deep");
    // The old tree is moved to a local first, since out.v is overwritten with a node that holds it
    // as its left operand.
    BuildCondition left = std::move(out);
    out.v = Op{std::move(left), std::move(right)};
    return true;
  }

  bool condition_unary(BuildCondition& out, std::size_t& height) {
    const BuildToken& t = peek();
    if (t.kind == TokenKind::Bang) {
      if (!enter()) return false;
      ++i_;
      // '!' takes one unary operand, which includes a whole comparison: !a == "x" is Not(Eq(a,
      // x)), while !a && b is And(Not(a), b).
      BuildCondition inner;
      if (!condition_unary(inner, height)) return false;
      leave();
      height += 1;
      out.v = CondNot{std::move(inner)};
      return true;
    }
    if (t.kind == TokenKind::LParen) {
      Span open = t.span;
      if (!enter()) return false;
      ++i_;
      // Parentheses group without making a node, so they leave the height of the inner tree as it
      // is; they do count as an open level while being read.
      if (!condition_or(out, height)) return false;
      if (!at(TokenKind::RParen)) return fail(open, "unclosed '(' in 'when' condition");
      ++i_;
      leave();
      return true;
    }
    height = 0;
    if (t.kind == TokenKind::Bool) {
      // A literal true or false is stored as a variable of that name, so whoever evaluates CondVar
      // must know both words.
      out.v = CondVar{take().flag ? "true" : "false"};
      return true;
    }
    if (!at_name()) return fail_found("expected identifier in 'when' condition, found {}");
    return comparison(out, height);
  }

  // Reads one leaf: a bare name, a comparison, or a membership test. After a bare name the next
  // token is left alone, which lets the '{' of the when body follow directly.
  [[gnu::noinline]] bool comparison(BuildCondition& out, std::size_t& height) {
    std::string name = take().text;
    if (at(TokenKind::EqEq) || at(TokenKind::BangEq)) {
      bool eq = take().kind == TokenKind::EqEq;
      std::string value;
      if (!condition_value(value)) return false;
      if (eq) {
        out.v = CondEq{std::move(name), std::move(value)};
      } else {
        out.v = CondNe{std::move(name), std::move(value)};
      }
      return true;
    }
    if (at_word("in") || at_word("not")) {
      bool negated = take().text == "not";
      if (negated) {
        if (!at_word("in")) return fail_found("expected 'in' after 'not' in 'when' condition, found {}");
        ++i_;
      }
      CondIn in{std::move(name), {}};
      if (!in_list(in.values)) return false;
      if (negated) {
        // There is no node for "not in": os not in [a, b] becomes Not(In(os, [a, b])), one level
        // higher than a plain leaf.
        out.v = CondNot{BuildCondition{std::move(in)}};
        height = 1;
      } else {
        out.v = std::move(in);
      }
      return true;
    }
    out.v = CondVar{std::move(name)};
    return true;
  }

  // Values are reduced to text, so linux and "linux" give the same value, 1 becomes "1" and true
  // becomes "true".
  bool condition_value(std::string& out) {
    switch (peek().kind) {
      case TokenKind::Ident:
      case TokenKind::Str: out = take().text; return true;
      case TokenKind::Int: out = std::to_string(take().value); return true;
      case TokenKind::Bool: out = take().flag ? "true" : "false"; return true;
      default: return fail_found("expected string, identifier, or literal on RHS of condition, found {}");
    }
  }

  // Stricter than the other lists: items need a comma between them, though a trailing one is fine
  // and "[]" gives no values. Items cannot nest, so no level is entered.
  bool in_list(std::vector<std::string>& out) {
    if (!at(TokenKind::LBracket)) return fail_found("expected '[' after 'in' in 'when' condition, found {}");
    Span open = take().span;
    while (!at(TokenKind::RBracket)) {
      if (at(TokenKind::Eof)) return fail(open, "unclosed '[' in 'when ... in [...]' condition");
      out.emplace_back();
      if (!condition_value(out.back())) return false;
      if (at(TokenKind::Comma)) {
        // Eof is let through by the next test, so that the loop head reports the unclosed '['
        // rather than a missing comma.
        ++i_;
      } else if (!at(TokenKind::RBracket) && !at(TokenKind::Eof)) {
        return fail_found("expected ',' or ']' after item in 'when ... in [...]' list, found {}");
      }
    }
    ++i_;
    return true;
  }

  std::vector<BuildToken> toks_;
  std::size_t i_ = 0;
  // Levels now open: blocks, calls, maps, lists, parentheses and '!'.
  std::size_t depth_ = 0;
  // Has meaning just after a routine has returned false; file() moves it out to the caller.
  BuildError error_;
};

}  // namespace

// A lexer error is handed on as it stands, and parsing starts only once the whole text has been
// split into tokens.
BuildResult<StmtList> parse_build_file(std::string_view text) {
  auto toks = lexer::lex_build_file(text);
  if (!toks) return base::err(std::move(toks).error());
  return Parser(std::move(*toks)).file();
}

}  // namespace zmk::parser
