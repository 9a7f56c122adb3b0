// Statements and compound statements: every C statement, GNU case ranges,
// computed goto and the two forms of inline assembly, with the block-scope
// bookkeeping (typedef names, declared types, register variables, linkage
// of block-scope externs) kept in step with the blocks, because whether an
// identifier starts a declaration depends on it.
//
// A case range becomes one Case per value, each holding just its integer.
// The chain is built from its end in a loop, and the tree copies and
// destroys such chains link by link, so a range of any length costs one
// small node per value and no stack.
#include <fmt/format.h>

#include <utility>

#include "parse/routines.hpp"

namespace cc_core::parse {

using ast::Expr;
using ast::SourceLoc;
using ast::Stmt;
using cc_core::Box;

namespace {

// After the nesting-limit report the cursor stands at the end and every
// open construct unwinds; nothing more is reported then.
bool quiet(const ParserState& s) {
  return s.nesting_limit_reported;
}

void expect(ParserState& s, TokenKind k) {
  if (quiet(s) && s.past_end()) return;
  expect_here(s, k);
}

// Whether the token starts a statement and so no declaration: the
// keywords of the statements and the two punctuators.
bool starts_statement(TokenKind k) {
  switch (k) {
    case TokenKind::KwReturn:
    case TokenKind::KwIf:
    case TokenKind::KwFor:
    case TokenKind::KwWhile:
    case TokenKind::KwDo:
    case TokenKind::KwSwitch:
    case TokenKind::KwBreak:
    case TokenKind::KwContinue:
    case TokenKind::KwGoto:
    case TokenKind::KwCase:
    case TokenKind::KwDefault:
    case TokenKind::LBrace:
    case TokenKind::Semicolon:
      return true;
    default:
      return false;
  }
}

Stmt empty_stmt(SourceLoc pos) {
  return ast::make_stmt(ast::ExprStmt{}, pos);
}

std::optional<Expr> stmt_expr(ParserState& s) {
  if (!enter_expression(s)) return std::nullopt;
  ExpressionLevel level{s};
  return parse_expr(s, 0);
}

// The name a declaration record declares, with whether it is a typedef.
Name declared_name(const ast::LocalDecl& d, bool& is_typedef) {
  is_typedef = false;
  if (const auto* t = std::get_if<ast::TypedefDecl>(&d.kind)) {
    is_typedef = true;
    return t->name;
  }
  if (const auto* v = std::get_if<ast::VarDecl>(&d.kind)) return v->name;
  return Name();
}

// Binds the names of a block-scope declaration in the innermost scope.
void bind_block_decls(ParserState& s, const std::vector<ast::LocalDecl>& group, bool in_for) {
  for (const auto& d : group) {
    bool is_typedef = false;
    const Name name = declared_name(d, is_typedef);
    if (name.empty()) continue;
    if (is_typedef) {
      if (in_for) continue;
      set_typedef_name(s, name, true);
      s.typedef_types.insert_or_assign(name.str(), std::get<ast::TypedefDecl>(d.kind).type);
      continue;
    }
    const auto& v = std::get<ast::VarDecl>(d.kind);
    set_typedef_name(s, name, false);
    if (!s.ident_scopes.empty()) {
      const CType* type = &v.type.get();
      if (v.init)
        if (auto full = array_completed_by(s, *type, *v.init)) type = &s.type_ref(*full).get();
      s.ident_scopes.back().declare(s.names->recall(name), *type);
    }
    if (in_for || v.storage != types::StorageClass::Extern) continue;
    // C99 6.2.2p4: a block-scope extern takes the linkage already visible.
    const NameId id = s.names->recall(name);
    auto it = s.linkage.find(id);
    std::uint8_t bits = (it != s.linkage.end() && (it->second.bits & kLinkInternal))
                            ? kLinkInternal
                            : kLinkExternal;
    record_linkage(s, id, bits, d.line);
  }
}

// A block's scope: what it declares ends with it. The typedef names are
// put back from the block's own log of changes, so entering a block costs
// nothing for the names declared outside it.
struct BlockScope {
  ParserState& s;
  explicit BlockScope(ParserState& st) : s(st) {
    ++s.block_depth;
    s.typedef_undo.emplace_back();
    s.ident_scopes.open();
    s.reg_scopes.open();
  }
  ~BlockScope() {
    std::vector<std::pair<NameId, bool>> log = std::move(s.typedef_undo.back());
    s.typedef_undo.pop_back();
    for (auto it = log.rbegin(); it != log.rend(); ++it) s.typedef_names.set(it->first, it->second);
    s.ident_scopes.close();
    s.reg_scopes.close();
    --s.block_depth;
  }
  BlockScope(const BlockScope&) = delete;
  BlockScope& operator=(const BlockScope&) = delete;
};

// A label parsed up to its colon. The statement it labels is filled in
// once the run of labels has ended; an empty case range labels nothing.
struct LabelHead {
  std::optional<Stmt> node;
};

bool at_label(const ParserState& s) {
  const TokenKind k = s.kind();
  return k == TokenKind::KwCase || k == TokenKind::KwDefault ||
         (k == TokenKind::Identifier && s.peek_kind() == TokenKind::Colon);
}

[[gnu::noinline]] std::optional<LabelHead> parse_case_head(ParserState& s, SourceLoc pos) {
  SourceLocation case_loc = s.loc();
  s.advance();
  auto low = stmt_expr(s);
  if (!low) return std::nullopt;
  if (!s.at(TokenKind::Ellipsis)) {
    expect(s, TokenKind::Colon);
    return LabelHead{ast::make_stmt(ast::CaseStmt{std::move(*low), Box<Stmt>()}, pos)};
  }
  s.advance();
  auto high = stmt_expr(s);
  if (!high) return std::nullopt;
  expect(s, TokenKind::Colon);
  auto lo = eval_const_expr(s, *low);
  auto hi = eval_const_expr(s, *high);
  if (!lo || !hi) {
    diag::push_error_str(s.diags, s.file, case_loc,
                         "case range bounds must be integer constant expressions");
    return LabelHead{ast::make_stmt(ast::CaseStmt{std::move(*low), Box<Stmt>()}, pos)};
  }
  // The bounds compare in their common type: a bound of unsigned long
  // long makes `1 ... 0x8000000000000000ULL` a range of 2^63 values.
  auto wide_unsigned = [&](const ast::Expr& e) {
    const CType t = resolve_typedef_type(s, typeof_expr_type(s, e));
    const auto* i = t.get_if<types::IntType>();
    return i && !i->is_signed && i->rank == types::kRankLongLong;
  };
  const bool empty = wide_unsigned(*low) || wide_unsigned(*high)
                         ? static_cast<std::uint64_t>(*hi) < static_cast<std::uint64_t>(*lo)
                         : *hi < *lo;
  if (empty) {
    diag::push_warning_str(s.diags, s.file, case_loc,
                           "empty case range (low bound exceeds high bound)");
    return LabelHead{};
  }
  // One node for the whole range, whatever its length.
  return LabelHead{ast::make_stmt(ast::CaseStmt{std::nullopt, Box<Stmt>(), *lo, *hi}, pos)};
}

[[gnu::noinline]] std::optional<LabelHead> parse_label_head(ParserState& s, SourceLoc pos) {
  if (s.at(TokenKind::KwCase)) return parse_case_head(s, pos);
  if (s.at(TokenKind::KwDefault)) {
    s.advance();
    expect(s, TokenKind::Colon);
    return LabelHead{ast::make_stmt(ast::DefaultStmt{Box<Stmt>()}, pos)};
  }
  const Name name = s.name_handle_at(s.cursor);
  s.advance();
  s.advance();
  s.body_holds.labels = true;
  return LabelHead{ast::make_stmt(ast::LabelStmt{name, Box<Stmt>()}, pos)};
}

// The statement a label, case or default label owns.
Box<Stmt>& labelled_slot(Stmt& label) {
  if (auto* c = std::get_if<ast::CaseStmt>(&label.kind)) return c->stmt;
  if (auto* d = std::get_if<ast::DefaultStmt>(&label.kind)) return d->stmt;
  return std::get<ast::LabelStmt>(label.kind).stmt;
}

std::optional<Stmt> parse_statement_body(ParserState& s);

// A run of labels is no nesting: `case 0: case 1: ... case 1022: f();` is
// read label by label in a loop, the statement once, and the chain is built
// from the inside out.
[[gnu::noinline]] std::optional<Stmt> parse_labelled(ParserState& s) {
  std::vector<Stmt> heads;
  while (!s.at(TokenKind::KwAsm)) {
    parse_attributes(s);
    if (!at_label(s)) break;
    auto head = parse_label_head(s, s.ast_loc());
    if (!head) return std::nullopt;
    if (head->node) heads.push_back(std::move(*head->node));
  }
  auto body = parse_statement_body(s);
  if (!body) return std::nullopt;
  Stmt inner = std::move(*body);
  for (std::size_t i = heads.size(); i-- > 0;) {
    labelled_slot(heads[i]) = Box<Stmt>(std::move(inner));
    inner = std::move(heads[i]);
  }
  return inner;
}

// A `for` statement's declaration declares objects of automatic or
// register storage only: no typedef, function, extern or static name, no
// enumerator and no tag. Reported at the `for`, as GCC does.
void check_for_declaration(ParserState& s, const std::vector<DeclRecord>& group, SourceLoc at,
                           std::uint32_t tags_before, std::uint32_t enumerators_before) {
  if (s.nesting_limit_reported) return;
  auto report = [&](const std::string& what) {
    diag::push_error(s.diags, s.file, SourceLocation{at.line, at.column, at.end_column},
                     fmt::format("{} in 'for' loop initial declaration", what));
  };
  auto non_variable = [&](std::string_view name) {
    report(fmt::format("declaration of non-variable '{}'", name));
  };
  if (s.enumerators != enumerators_before) non_variable(s.last_enumerator);
  for (const DeclRecord& r : group) {
    if (const auto* t = std::get_if<ast::TypedefDecl>(&r.kind)) {
      non_variable(t->name.spelling());
    } else if (const auto* v = std::get_if<ast::VarDecl>(&r.kind)) {
      if (v->type.is(types::TypeTag::Function))
        non_variable(v->name.spelling());
      else if (v->storage == types::StorageClass::Extern)
        report(fmt::format("declaration of 'extern' variable '{}'", v->name));
      else if (v->storage == types::StorageClass::Static)
        report(fmt::format("declaration of static variable '{}'", v->name));
    }
  }
  if (s.tag_bodies != tags_before) report(fmt::format("'{}' declared", s.last_tag_body));
}

[[gnu::noinline]] std::optional<Stmt> parse_for(ParserState& s, SourceLoc pos) {
  s.advance();
  expect(s, TokenKind::LParen);
  BlockScope scope(s);
  std::optional<ast::ForInit> init;
  if (is_declaration_start(s, s.cursor)) {
    const std::uint32_t tags_before = s.tag_bodies, enumerators_before = s.enumerators;
    auto group = parse_declaration(s);
    if (!group) return std::nullopt;
    check_for_declaration(s, *group, pos, tags_before, enumerators_before);
    bind_block_decls(s, *group, true);
    init = ast::ForInit(std::move(*group));
  } else if (s.at(TokenKind::Semicolon)) {
    s.advance();
  } else {
    auto e = stmt_expr(s);
    if (!e) return std::nullopt;
    init = ast::ForInit(std::move(*e));
    expect(s, TokenKind::Semicolon);
  }
  std::optional<Expr> cond = s.at(TokenKind::Semicolon) ? std::nullopt : stmt_expr(s);
  expect(s, TokenKind::Semicolon);
  std::optional<Expr> step = s.at(TokenKind::RParen) ? std::nullopt : stmt_expr(s);
  expect(s, TokenKind::RParen);
  auto body = parse_statement(s);
  if (!body) return std::nullopt;
  return std::optional<Stmt>(std::in_place, std::in_place_type<ast::ForStmt>, pos,
                             OptionalBox<Expr>(std::move(cond)), OptionalBox<Expr>(std::move(step)),
                             OptionalBox<ast::ForInit>(std::move(init)),
                             Box<Stmt>(std::move(*body)));
}

[[gnu::noinline]] std::optional<Stmt> parse_asm_statement(ParserState& s) {
  SourceLoc pos = s.ast_loc();
  s.advance();
  bool is_volatile = false;
  for (;;) {
    TokenKind k = s.kind();
    if (k == TokenKind::KwVolatile || k == TokenKind::KwVolatileGnu)
      is_volatile = true;
    else if (k != TokenKind::KwConst && k != TokenKind::KwGoto && k != TokenKind::KwInlineGnu)
      break;
    s.advance();
  }
  if (s.at(TokenKind::LBrace)) return parse_asm_block(s, pos);
  return parse_gnu_asm(s, pos, is_volatile);
}

// Each statement form has its own small function: the recursion through
// nested statements then holds only small frames.
[[gnu::noinline]] std::optional<Stmt> parse_goto(ParserState& s, SourceLoc pos) {
  s.advance();
  if (s.at(TokenKind::Star)) {
    s.advance();
    auto target = stmt_expr(s);
    if (!target) return std::nullopt;
    expect(s, TokenKind::Semicolon);
    return std::optional<Stmt>(std::in_place, std::in_place_type<ast::GotoIndirectStmt>, pos,
                               Box<Expr>(std::move(*target)));
  }
  Name label;
  if (s.at(TokenKind::Identifier)) {
    label = s.name_handle_at(s.cursor);
    s.advance();
  }
  expect(s, TokenKind::Semicolon);
  return std::optional<Stmt>(std::in_place, std::in_place_type<ast::GotoStmt>, pos, label);
}

[[gnu::noinline]] std::optional<Stmt> parse_if(ParserState& s, SourceLoc pos) {
  s.advance();
  expect(s, TokenKind::LParen);
  auto cond = stmt_expr(s);
  if (!cond) return std::nullopt;
  expect(s, TokenKind::RParen);
  auto then = parse_statement(s);
  if (!then) return std::nullopt;
  std::optional<Box<Stmt>> otherwise;
  if (s.accept(TokenKind::KwElse)) {
    auto e = parse_statement(s);
    if (!e) return std::nullopt;
    otherwise = Box<Stmt>(std::move(*e));
  }
  return std::optional<Stmt>(std::in_place, std::in_place_type<ast::IfStmt>, pos,
                             Box<Expr>(std::move(*cond)), Box<Stmt>(std::move(*then)),
                             std::move(otherwise));
}

[[gnu::noinline]] std::optional<Stmt> parse_while_or_switch(ParserState& s, SourceLoc pos) {
  bool is_while = s.at(TokenKind::KwWhile);
  s.advance();
  expect(s, TokenKind::LParen);
  auto cond = stmt_expr(s);
  if (!cond) return std::nullopt;
  expect(s, TokenKind::RParen);
  auto body = parse_statement(s);
  if (!body) return std::nullopt;
  if (is_while)
    return std::optional<Stmt>(std::in_place, std::in_place_type<ast::WhileStmt>, pos,
                               Box<Expr>(std::move(*cond)), Box<Stmt>(std::move(*body)));
  return std::optional<Stmt>(std::in_place, std::in_place_type<ast::SwitchStmt>, pos,
                             Box<Expr>(std::move(*cond)), Box<Stmt>(std::move(*body)));
}

[[gnu::noinline]] std::optional<Stmt> parse_do(ParserState& s, SourceLoc pos) {
  s.advance();
  auto body = parse_statement(s);
  if (!body) return std::nullopt;
  expect(s, TokenKind::KwWhile);
  expect(s, TokenKind::LParen);
  auto cond = stmt_expr(s);
  if (!cond) return std::nullopt;
  expect(s, TokenKind::RParen);
  expect(s, TokenKind::Semicolon);
  return std::optional<Stmt>(std::in_place, std::in_place_type<ast::DoWhileStmt>, pos,
                             Box<Expr>(std::move(*cond)), Box<Stmt>(std::move(*body)));
}

[[gnu::noinline]] std::optional<Stmt> parse_return(ParserState& s, SourceLoc pos) {
  s.advance();
  OptionalBox<Expr> value;
  if (!s.at(TokenKind::Semicolon)) {
    std::optional<Expr> e = stmt_expr(s);
    if (!e) return std::nullopt;
    value = OptionalBox<Expr>(std::move(e));
  }
  expect(s, TokenKind::Semicolon);
  return std::optional<Stmt>(std::in_place, std::in_place_type<ast::ReturnStmt>, pos,
                             std::move(value));
}

[[gnu::noinline]] std::optional<Stmt> parse_simple(ParserState& s, SourceLoc pos) {
  TokenKind k = s.kind();
  s.advance();
  expect(s, TokenKind::Semicolon);
  if (k == TokenKind::KwBreak)
    return std::optional<Stmt>(std::in_place, std::in_place_type<ast::BreakStmt>, pos);
  return std::optional<Stmt>(std::in_place, std::in_place_type<ast::ContinueStmt>, pos);
}

[[gnu::noinline]] std::optional<Stmt> parse_expression_statement(ParserState& s, SourceLoc pos) {
  auto e = stmt_expr(s);
  if (!e) return std::nullopt;
  expect(s, TokenKind::Semicolon);
  return std::optional<Stmt>(std::in_place, std::in_place_type<ast::ExprStmt>, pos,
                             std::move(*e));
}

std::optional<Stmt> parse_statement_body(ParserState& s) {
  if (s.at(TokenKind::KwAsm)) return parse_asm_statement(s);
  parse_attributes(s);
  SourceLoc pos = s.ast_loc();
  switch (s.kind()) {
    case TokenKind::Identifier:
      if (s.peek_kind() == TokenKind::Colon) return parse_labelled(s);
      return parse_expression_statement(s, pos);
    case TokenKind::KwCase:
    case TokenKind::KwDefault:
      return parse_labelled(s);
    case TokenKind::KwBreak:
    case TokenKind::KwContinue:
      return parse_simple(s, pos);
    case TokenKind::KwGoto:
      return parse_goto(s, pos);
    case TokenKind::KwIf:
      return parse_if(s, pos);
    case TokenKind::KwWhile:
    case TokenKind::KwSwitch:
      return parse_while_or_switch(s, pos);
    case TokenKind::KwDo:
      return parse_do(s, pos);
    case TokenKind::KwFor:
      return parse_for(s, pos);
    case TokenKind::KwReturn:
      return parse_return(s, pos);
    case TokenKind::Semicolon:
      s.advance();
      return empty_stmt(pos);
    case TokenKind::LBrace:
      return parse_compound_statement(s);
    default:
      return parse_expression_statement(s, pos);
  }
}

}  // namespace

std::optional<Stmt> parse_statement(ParserState& s) {
  if (s.stmt_depth >= kStatementNestingLimit) {
    SourceLoc pos = s.ast_loc();
    report_nesting_limit(s, "statement", kStatementNestingLimit);
    return empty_stmt(pos);
  }
  // Left when the statement is built, which is returned as made.
  struct StatementLevel {
    ParserState& s;
    ~StatementLevel() { --s.stmt_depth; }
  };
  ++s.stmt_depth;
  StatementLevel level{s};
  return parse_statement_body(s);
}

// A block that reaches this many items is counted once, so that its list
// and its table of names take their room at once rather than by doubling.
constexpr std::size_t kCountedBlockItems = 64;

Stmt parse_compound_statement(ParserState& s) {
  const ast::BodyNodes in_body;
  SourceLoc pos = s.ast_loc();
  expect(s, TokenKind::LBrace);
  BlockScope scope(s);
  ast::ListBox<ast::BlockItem> items;
  while (!s.at(TokenKind::RBrace) && !s.at_eof()) {
    if (items.size() == kCountedBlockItems) [[unlikely]] {
      // About the items left: each ends at a `;` or a brace group outside
      // brackets (`if (c) a; else b;` counts for each of its parts).
      const std::size_t more = count_at_level(s, TokenKind::RBrace, TokenKind::Semicolon, true);
      items.reserve(items.size() + more);
      s.ident_scopes.back().reserve(s.ident_scopes.back().size() + more);
    }
    bool failed = false;
    std::size_t item_start = s.cursor;
    if (s.at(TokenKind::KwAsm)) {
      auto st = parse_statement(s);
      if (st)
        items.emplace_back(std::move(*st));
      else
        failed = true;
    } else {
      AggregateAttrs attrs = parse_attributes(s);
      const Token& t = s.current();
      bool declaration = false;
      if (t.kind == TokenKind::Identifier) {
        bool is_type = s.typedef_at(s.cursor);
        if (s.peek_kind() == TokenKind::Colon) {
          declaration = false;
        } else if (!is_type && s.peek_kind() == TokenKind::Identifier) {
          SourceLoc at = s.ast_loc();
          diag::push_error(s.diags, s.file, s.loc(),
                           "unknown type name '" + std::string(t.text()) + "'");
          while (!s.at(TokenKind::Semicolon) && !s.at(TokenKind::RBrace) && !s.at_eof())
            s.advance();
          s.accept(TokenKind::Semicolon);
          items.emplace_back(empty_stmt(at));
          continue;
        } else {
          declaration = is_type;
        }
      } else if (t.kind == TokenKind::KwStaticAssert) {
        std::vector<ast::LocalDecl> group;
        group.push_back(parse_static_assert(s));
        items.emplace_back(std::move(group));
        continue;
      } else if (!starts_statement(t.kind)) {
        declaration = is_declaration_start(s, s.cursor);
      }
      if (declaration) {
        s.pending_attrs = attrs;
        auto group = parse_declaration(s);
        if (group) {
          bind_block_decls(s, *group, false);
          items.emplace_back(std::move(*group));
        } else {
          failed = true;
        }
      } else {
        auto st = parse_statement(s);
        if (st)
          items.emplace_back(std::move(*st));
        else
          failed = true;
      }
    }
    if (failed) {
      if (quiet(s) && s.past_end()) break;
      // Nothing taken: no statement starts here; else an operand is missing.
      const char* what = s.cursor == item_start ? "statement" : "expression";
      diag::push_error(s.diags, s.file, s.loc(),
                       fmt::format("expected {} {}", what, before_token(s.current())));
      if (s.at(TokenKind::RBrace) || s.at_eof()) break;
      s.advance();
    }
  }
  if (!s.accept(TokenKind::RBrace) && !(quiet(s) && s.past_end())) {
    if (s.last_missing_brace != s.cursor) {
      s.last_missing_brace = s.cursor;
      expect_here(s, TokenKind::RBrace);
    }
  }
  return Stmt(std::in_place_type<ast::BlockStmt>, pos, std::move(items));
}

}  // namespace cc_core::parse
