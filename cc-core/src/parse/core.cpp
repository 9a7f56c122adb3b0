// The spine of the C parser: building the parser state from one unit's
// tokens, the file-level loop that turns them into top-level items and
// function definitions, and the small services every parse routine uses
// (expecting a token, describing one, nesting limits, resynchronisation,
// joining string literals).
//
// The parser never stops on an error: it reports into its own sink, skips
// to a point where a declaration can start again and goes on. The one early
// end is a nesting limit, which puts the cursor at the end of the tokens so
// that every caller unwinds at once. Two pragmas reach the parser as tokens
// (`__pragma_pack`, `__pragma_regcall`); they are taken out of the token
// list before parsing so that no parse routine ever sees them.
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "cc-core/ir/strings.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/literal.hpp"
#include "cc-core/parse.hpp"
#include "ir/ir_utf8.hpp"
#include "parse/routines.hpp"

namespace cc_core::parse {

namespace {

bool ascii_alnum_or_underscore(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The pack value of a directive: decimal only, 32 bits, 0 meaning none.
std::optional<std::uint32_t> pack_value(std::string_view text) {
  auto v = parse_u64_decimal(text);
  if (!v || *v == 0 || *v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// Takes the pack directives out; event positions are indices in the
// rebuilt list.
std::vector<Token> extract_pack(std::vector<Token> tokens, std::vector<PackEvent>& events) {
  bool any = std::any_of(tokens.begin(), tokens.end(),
                         [](const Token& t) { return t.kind == TokenKind::KwPragmaPack; });
  if (!any) return tokens;
  std::vector<Token> out;
  out.reserve(tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != TokenKind::KwPragmaPack) {
      out.push_back(tokens[i]);
      continue;
    }
    PackEvent ev;
    if (i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::IntLiteral) {
      ev.value = pack_value(tokens[i + 1].text());
      ++i;
    }
    if (i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::Semicolon) ++i;
    ev.position = out.size();
    events.push_back(ev);
  }
  return out;
}

// Takes the regcall directives out, collecting their entries, and moves
// the pack positions to the rebuilt list.
std::vector<Token> extract_regcall(std::vector<Token> tokens, std::vector<RegcallEntry>& entries,
                                   std::vector<PackEvent>& events) {
  bool any = std::any_of(tokens.begin(), tokens.end(),
                         [](const Token& t) { return t.kind == TokenKind::KwPragmaRegcall; });
  if (!any) return tokens;
  std::vector<Token> out;
  out.reserve(tokens.size());
  // new_index[i]: the index token i (or the first kept token after it) has.
  std::vector<std::size_t> new_index(tokens.size() + 1, 0);
  std::size_t i = 0;
  const std::size_t n = tokens.size();
  auto kind_at = [&](std::size_t k) { return k < n ? tokens[k].kind : TokenKind::Eof; };
  while (i < n) {
    new_index[i] = out.size();
    if (tokens[i].kind != TokenKind::KwPragmaRegcall) {
      out.push_back(tokens[i]);
      ++i;
      continue;
    }
    ++i;  // the keyword
    while (i < n && tokens[i].kind != TokenKind::Eof) {
      new_index[i] = out.size();
      TokenKind k = tokens[i].kind;
      if (k == TokenKind::Semicolon) {
        ++i;
        break;
      }
      if (k == TokenKind::Identifier && kind_at(i + 1) == TokenKind::LParen) {
        RegcallEntry entry;
        entry.function = std::string(tokens[i].text());
        i += 2;
        while (i < n) {
          new_index[i] = out.size();
          TokenKind rk = tokens[i].kind;
          if (rk == TokenKind::RParen) {
            ++i;
            break;
          }
          if (rk == TokenKind::Semicolon || rk == TokenKind::Eof) break;
          // `void` keeps its position empty: the parameter there has no
          // register and the ones after it keep theirs.
          if (rk == TokenKind::KwVoid) entry.registers.emplace_back();
          if (rk == TokenKind::Identifier) {
            std::string reg = ascii_lower(tokens[i].text());
            entry.registers.push_back(reg == "void" ? std::string() : std::move(reg));
          }
          ++i;
        }
        entries.push_back(std::move(entry));
        if (i < n && tokens[i].kind == TokenKind::Comma) {
          new_index[i] = out.size();
          ++i;
        }
        continue;
      }
      ++i;
    }
  }
  new_index[n] = out.size();
  for (PackEvent& ev : events) ev.position = new_index[std::min(ev.position, n)];
  return out;
}

// The words of an asm text: runs of letters, digits and `_`; a word that
// starts with `_` also counts without it.
void add_asm_words(std::string_view text, HashSet<std::string>& names) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (!ascii_alnum_or_underscore(text[i])) {
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < text.size() && ascii_alnum_or_underscore(text[i])) ++i;
    std::string_view word = text.substr(start, i - start);
    names.insert(std::string(word));
    if (word.size() > 1 && word[0] == '_') names.insert(std::string(word.substr(1)));
  }
}

std::string trim_underscores_lower(std::string_view s) {
  while (!s.empty() && s.front() == '_') s.remove_prefix(1);
  while (!s.empty() && s.back() == '_') s.remove_suffix(1);
  return ascii_lower(s);
}

bool is_conv_name_token(TokenKind k) {
  return k == TokenKind::Identifier || k == TokenKind::KwFastcall || k == TokenKind::KwStdargs;
}

// `#pragma default_calling_convention(...)`, at its keyword.
void parse_default_convention_pragma(ParserState& s) {
  s.advance();
  if (s.accept(TokenKind::LParen)) {
    TokenKind k = s.kind();
    if (is_conv_name_token(k) || k == TokenKind::KwDefault) {
      std::string word = trim_underscores_lower(s.current().text());
      s.advance();
      if (word == "pop") {
        if (s.conv_stack.empty()) {
          s.default_conv = kConvDefault;
        } else {
          s.default_conv = s.conv_stack.back();
          s.conv_stack.pop_back();
        }
      } else if (word == "push") {
        s.conv_stack.push_back(s.default_conv);
        if (s.accept(TokenKind::Comma) && is_conv_name_token(s.kind())) {
          std::string conv = trim_underscores_lower(s.current().text());
          s.advance();
          if (conv == "fastcall" || conv == "regargs")
            s.default_conv = kConvFastcall;
          else if (conv == "stdargs" || conv == "cdecl")
            s.default_conv = kConvStdargs;
        }
      } else if (word == "cdecl" || word == "stdargs") {
        s.default_conv = kConvStdargs;
      } else if (word == "regargs" || word == "fastcall") {
        s.default_conv = kConvFastcall;
      } else if (word == "default") {
        s.default_conv = kConvDefault;
      }
    }
    s.accept(TokenKind::RParen);
  }
  s.accept(TokenKind::Semicolon);
}

// File-scope `__asm`, at the keyword. Returns false when the keyword is not
// followed by `(` or `{` (it is then consumed and the caller goes on with
// a declaration).
bool parse_file_asm(ParserState& s, std::vector<ast::Decl>& items) {
  const Token kw = s.current();
  s.advance();
  if (s.at(TokenKind::KwVolatile) || s.at(TokenKind::KwVolatileGnu)) s.advance();
  if (s.at(TokenKind::LParen)) {
    s.advance();
    std::string text = concat_string_literals(s);
    expect_here(s, TokenKind::RParen);
    s.accept(TokenKind::Semicolon);
    items.push_back(ast::Decl{s.file, {}, ast::AsmDecl{std::move(text)}, kw.line});
    return true;
  }
  if (s.at(TokenKind::LBrace)) {
    if (auto stmt = parse_asm_block(s, ParserState::ast_loc_of(kw))) {
      if (auto* a = std::get_if<ast::AsmStmt>(&stmt->kind)) {
        items.push_back(
            ast::Decl{s.file, {}, ast::AsmDecl{std::move((*a)->template_text)}, kw.line});
      }
    }
    return true;
  }
  return false;
}

std::uint8_t linkage_bits_for(const ParserState& s, const ast::VarDecl& d) {
  auto as_extern = [&]() -> std::uint8_t {
    auto it = s.linkage.find(s.names->find(d.name));
    if (it == s.linkage.end()) return kLinkExternal;
    return (it->second.bits & kLinkInternal) ? kLinkInternal : kLinkExternal;
  };
  switch (d.storage) {
    case types::StorageClass::Static:
      return kLinkInternal;
    case types::StorageClass::Extern:
      return as_extern();
    case types::StorageClass::None:
      if (d.type.is(types::TypeTag::Function)) return as_extern();
      return kLinkExternal;
    default:
      return kLinkExternal;
  }
}

// Notes the linkage and the file-scope type of the item at `index`, once
// its declaration is read.
void accept_declaration(ParserState& s, const std::vector<ast::Decl>& items, std::size_t index) {
  const ast::Decl& d = items[index];
  if (const auto* v = std::get_if<ast::VarDecl>(&d.kind); v && !v->name.empty()) {
    const NameId id = s.names->recall(v->name);
    s.file_scope_items.insert_or_assign(id, static_cast<std::uint32_t>(index));
    // A later `extern char tag[];` keeps the length the definition gave.
    if (v->init) {
      if (auto full = array_completed_by(s, v->type.get(), *v->init))
        s.file_scope_completed.insert_or_assign(id, &s.type_ref(*full).get());
      else
        s.file_scope_completed.erase(id);
    } else if (!v->type.get().is(types::TypeTag::Array) ||
               v->type.get().as<types::ArrayType>().length) {
      s.file_scope_completed.erase(id);
    }
    record_linkage(s, id, linkage_bits_for(s, *v), d.line);
  }
}

void report_linkage_conflicts(ParserState& s) {
  std::vector<std::pair<std::string_view, const LinkageEntry*>> conflicts;
  for (const auto& [id, entry] : s.linkage) {
    if (entry.bits == (kLinkInternal | kLinkExternal))
      conflicts.emplace_back(s.names->spelling(id), &entry);
  }
  std::sort(conflicts.begin(), conflicts.end(), [](const auto& a, const auto& b) {
    if (a.second->line != b.second->line) return a.second->line < b.second->line;
    return a.first < b.first;
  });
  for (const auto& [name, entry] : conflicts) {
    diag::push_error(s.diags, s.file, SourceLocation{entry->line, 0, 0},
                     fmt::format("'{}' is declared with both internal and external linkage in "
                                 "this translation unit (C99 \u00a76.2.2p7)",
                                 name));
  }
}

void settle_inline_definitions(ParserState& s, const std::vector<ast::Decl>& items) {
  for (ast::FunctionDef& f : s.functions) {
    if (!f.inline_definition || f.gnu_inline) continue;
    auto it = s.inline_defs.find(s.names->find(f.name));
    f.inline_definition = it != s.inline_defs.end() && it->second;
  }
  // A GNU inline definition with external linkage only stands in for an
  // out-of-line definition elsewhere; one that is defined again here, or
  // referenced from asm text or an alias, is dropped.
  auto superseded_candidate = [](const ast::FunctionDef& f) {
    return f.inline_definition && f.gnu_inline && !f.internal;
  };
  if (std::none_of(s.functions.begin(), s.functions.end(), superseded_candidate)) return;
  HashSet<std::string> names;
  for (const ast::FunctionDef& f : s.functions) {
    if (!superseded_candidate(f)) names.insert(f.name.str());
  }
  for (const ast::Decl& d : items) {
    if (const auto* a = std::get_if<ast::AsmDecl>(&d.kind)) add_asm_words(a->text, names);
    if (const auto* a = std::get_if<ast::AliasDecl>(&d.kind)) names.insert(a->name());
  }
  std::erase_if(s.functions, [&](const ast::FunctionDef& f) {
    return superseded_candidate(f) && names.contains(f.name.str());
  });
}

}  // namespace

NameId ParserState::intern_name_at(std::size_t index) const {
  if (token_names.size() != tokens.size()) token_names.assign(tokens.size(), kNoName);
  NameId& id = token_names[index];
  if (id == kNoName) id = names->intern(tokens[index].text());
  return id;
}

std::string text_from_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) utf8::append(out, utf8::next(raw, i));
  return out;
}

ParserState new_parser(std::vector<Token> tokens, std::string_view file,
                       std::shared_ptr<NameTable> lexer_names) {
  ParserState s;
  if (lexer_names) {
    s.names = std::move(lexer_names);
    s.typedef_names = NameMarks(s.names.get());
    NameMap<std::int64_t> enums(s.names);
    s.enum_constants.swap(enums);
    s.names_on_tokens = true;
    // The file-scope names are the lexer's names with few others, and come
    // in no order a map grown key by key would keep dense.
    const std::size_t name_count = s.names->size();
    s.file_scope_items.reserve_keys(name_count);
    s.linkage.reserve_keys(name_count);
    s.inline_defs.reserve_keys(name_count);
  }
  // Most units hold neither directive: one look over the list tells.
  const bool any_directive = std::any_of(tokens.begin(), tokens.end(), [](const Token& t) {
    return t.kind == TokenKind::KwPragmaPack || t.kind == TokenKind::KwPragmaRegcall;
  });
  if (any_directive)
    tokens = extract_regcall(extract_pack(std::move(tokens), s.pack_timeline), s.regcalls,
                             s.pack_timeline);
  s.tokens = TokenList(std::move(tokens));
  // The lexer sizes its list for the densest text; the room it never
  // filled is never touched, so it stays off the resident set, and
  // shrinking the list would only copy it.
  s.file = std::string(file);
  s.typedef_names.insert("__builtin_va_list");
  return s;
}

std::string describe_token(const Token& token) {
  std::string_view name = lex::token_kind_name(token.kind);
  switch (token.kind) {
    case TokenKind::IntLiteral:
    case TokenKind::FloatLiteral:
    case TokenKind::StringLiteral:
    case TokenKind::CharLiteral:
    case TokenKind::Identifier:
      return fmt::format("{} '{}'", name, token.text());
    default:
      return std::string(name);
  }
}

std::string before_token(const Token& t) {
  switch (t.kind) {
    case TokenKind::Eof:
      return "at end of input";
    case TokenKind::IntLiteral:
    case TokenKind::FloatLiteral:
    case TokenKind::CharLiteral:
      return "before numeric constant";
    case TokenKind::StringLiteral:
      return "before string constant";
    default: {
      // Names and keywords are quoted alone, punctuators as tokens.
      bool word = t.kind >= TokenKind::Identifier && t.kind < TokenKind::Plus;
      return fmt::format("before '{}'{}", t.text(), word ? "" : " token");
    }
  }
}

Token expect_token(ParserState& state, TokenKind kind) {
  const Token t = state.current();
  if (t.kind == kind) {
    if (kind != TokenKind::Eof) state.advance();
    return t;
  }
  // After a nesting-limit report the cursor stands at the end and every
  // caller unwinds; their expectations are not worth a message.
  if (state.nesting_limit_reported && state.past_end()) return t;
  diag::push_error(
      state.diags, state.file, ParserState::loc_of(t),
      fmt::format("expected {}, got {}", lex::token_kind_name(kind), describe_token(t)));
  return t;
}

void set_typedef_name(ParserState& state, const std::string& name, bool is_typedef) {
  set_typedef_name(state, state.names->name(name), is_typedef);
}

void set_typedef_name(ParserState& state, Name name, bool is_typedef) {
  const NameId id = state.names->recall(name);
  const bool was = state.typedef_names.contains(id);
  if (was == is_typedef) return;
  if (!state.typedef_undo.empty()) state.typedef_undo.back().emplace_back(id, was);
  state.typedef_names.set(id, is_typedef);
}

void report_nesting_limit(ParserState& state, std::string_view what, std::uint32_t limit) {
  if (!state.nesting_limit_reported) {
    state.nesting_limit_reported = true;
    diag::push_error(state.diags, state.file, state.loc(),
                     fmt::format("{} nesting exceeds this compiler's {}-level limit", what, limit));
  }
  state.cursor = state.tokens.size();
}

bool enter_nesting(ParserState& state, std::uint32_t& counter, std::uint32_t limit,
                   std::string_view what) {
  if (counter >= limit || state.nesting_limit_reported) {
    report_nesting_limit(state, what, limit);
    return false;
  }
  ++counter;
  return true;
}

bool enter_expression(ParserState& state) {
  return enter_nesting(state, state.expr_depth, kExpressionNestingLimit, "expression");
}

bool enter_statement(ParserState& state) {
  return enter_nesting(state, state.stmt_depth, kStatementNestingLimit, "statement");
}

void synchronize(ParserState& s) {
  while (true) {
    TokenKind k = s.kind();
    if (k == TokenKind::Eof || k == TokenKind::RBrace) break;
    if (k == TokenKind::Semicolon) {
      s.advance();
      break;
    }
    if (k == TokenKind::LBrace) {
      s.advance();
      std::size_t depth = 1;
      while (depth > 0 && !s.at_eof()) {
        if (s.at(TokenKind::LBrace))
          ++depth;
        else if (s.at(TokenKind::RBrace))
          --depth;
        s.advance();
      }
      continue;
    }
    s.advance();
  }
  s.accept(TokenKind::RBrace);
}

void skip_balanced_parens(ParserState& s) {
  if (!s.at(TokenKind::LParen)) return;
  std::size_t depth = 0;
  while (!s.at_eof()) {
    if (s.at(TokenKind::LParen))
      ++depth;
    else if (s.at(TokenKind::RParen))
      --depth;
    s.advance();
    if (depth == 0) break;
  }
}

std::size_t count_at_level(const ParserState& s, TokenKind close, TokenKind separator,
                           bool brace_groups) {
  std::size_t count = 0, depth = 0;
  for (std::size_t i = s.cursor;; ++i) {
    const TokenKind k = s.token_at(i).kind;
    switch (k) {
      case TokenKind::LParen:
      case TokenKind::LBracket:
      case TokenKind::LBrace:
        ++depth;
        continue;
      case TokenKind::RParen:
      case TokenKind::RBracket:
      case TokenKind::RBrace:
        if (depth == 0) {
          if (k == close) return count;
        } else if (--depth == 0 && brace_groups && k == TokenKind::RBrace) {
          ++count;
        }
        continue;
      case TokenKind::Eof:
        return count;
      default:
        break;
    }
    if (depth != 0) continue;
    if (k == separator)
      ++count;
    else if (k == TokenKind::Semicolon)
      return count;
  }
}

void record_linkage(ParserState& state, NameId name, std::uint8_t bits, std::uint32_t line) {
  auto [it, inserted] = state.linkage.try_emplace(name, LinkageEntry{line, bits});
  if (!inserted) it->second.bits |= bits;
}

std::string concat_string_literals(ParserState& s) {
  if (!s.at(TokenKind::StringLiteral)) return {};
  std::string raw = "\"";
  while (s.at(TokenKind::StringLiteral)) {
    std::string_view t = s.current().text();
    s.advance();
    while (!t.empty() && t.front() == 'L') t.remove_prefix(1);
    if (t.size() >= 2) raw.append(t.substr(1, t.size() - 2));
  }
  raw += '"';
  return text_from_bytes(ir::decode_string_literal(raw));
}

void clear_pending_declaration_state(ParserState& s) {
  s.spec_inline = false;
  s.spec_saveds = false;
  s.attr_flags = AttrFlags{};
  s.section.reset();
  s.visibility.reset();
  s.alias.reset();
  s.pending_attrs = AggregateAttrs{};
}

namespace {

// Room for the unit's items and function definitions, counted from the
// tokens at file level: a declarator ends at a `,` or `;` and a body at
// its `}`. The counts are about what the file-level loop appends, so
// neither list is copied over and over as it grows.
struct FileLevelCounts {
  std::size_t items = 0;
  std::size_t bodies = 0;
};

FileLevelCounts count_file_level(const TokenList& tokens) {
  FileLevelCounts c;
  std::size_t braces = 0, parens = 0;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case TokenKind::LBrace:
        ++braces;
        break;
      case TokenKind::RBrace:
        if (braces > 0 && --braces == 0) ++c.bodies;
        break;
      case TokenKind::LParen:
        ++parens;
        break;
      case TokenKind::RParen:
        if (parens > 0) --parens;
        break;
      case TokenKind::Semicolon:
      case TokenKind::Comma:
        if (braces == 0 && parens == 0) ++c.items;
        break;
      default:
        break;
    }
  }
  c.items += c.bodies;
  return c;
}

}  // namespace

std::vector<ast::Decl> parse_external_declarations(ParserState& s) {
  std::vector<ast::Decl> items;
  const FileLevelCounts counts = count_file_level(s.tokens);
  items.reserve(counts.items + s.regcalls.size());
  s.functions.reserve(s.functions.size() + counts.bodies);
  s.file_items = &items;
  for (RegcallEntry& e : s.regcalls) {
    items.push_back(
        ast::Decl{s.file, {}, ast::RegcallDecl{std::move(e.function), std::move(e.registers)}, 1});
  }
  s.regcalls.clear();

  while (!s.past_end()) {
    TokenKind k = s.kind();
    if (k == TokenKind::KwAsm && parse_file_asm(s, items)) continue;
    if (k == TokenKind::KwPragmaDefaultCallingConvention) {
      parse_default_convention_pragma(s);
      continue;
    }
    if (s.at_eof()) break;

    s.pending_attrs = parse_attributes(s);
    if (s.past_end()) break;

    switch (s.kind()) {
      case TokenKind::KwStaticAssert: {
        DeclRecord rec = parse_static_assert(s);
        items.push_back(ast::Decl{std::move(rec.file), std::move(rec.vla_bounds),
                                  std::move(rec.kind), rec.line});
        continue;
      }
      case TokenKind::Semicolon:
        s.advance();
        clear_pending_declaration_state(s);
        continue;
      case TokenKind::Eof:
        break;
      default:
        if (s.at(TokenKind::Identifier) && !s.typedef_at(s.cursor) &&
            (s.peek_kind() == TokenKind::Identifier || s.peek_kind() == TokenKind::Star)) {
          diag::push_error(s.diags, s.file, s.loc(),
                           fmt::format("unknown type name '{}'", s.current().text()));
          synchronize(s);
          continue;
        }
        {
          const std::size_t before = s.diags.records.size();
          const std::size_t first = items.size();
          if (!parse_file_declaration(s, items)) {
            if (s.diags.records.size() <= before) {
              diag::push_error(
                  s.diags, s.file, s.loc(),
                  fmt::format("expected declaration, got {}", describe_token(s.current())));
            }
            clear_pending_declaration_state(s);
            synchronize(s);
            continue;
          }
          for (std::size_t i = first; i < items.size(); ++i) accept_declaration(s, items, i);
        }
        continue;
    }
    break;  // end of file
  }

  report_linkage_conflicts(s);
  settle_inline_definitions(s, items);
  s.file_items = nullptr;
  return items;
}

void move_parser_diagnostics(std::vector<CcDiagnostic> records, DiagnosticSink& sink) {
  for (CcDiagnostic& d : records) {
    if (d.severity == Severity::Warning) {
      std::optional<CategoryLevel> level;
      if (d.category) level = diag::category_level(sink, *d.category);
      if (level) {
        if (*level == CategoryLevel::Off) continue;
        d.severity = *level == CategoryLevel::Error ? Severity::Error : Severity::Warning;
      } else if (sink.werror) {
        d.severity = Severity::Error;
      }
    }
    diag::push_diagnostic_record(sink, std::move(d));
  }
}

namespace {

ast::TranslationUnit run_parse(std::vector<Token> tokens, std::string_view file,
                               const ParseOptions& options, DiagnosticSink& sink) {
  ParserState s = new_parser(std::move(tokens), file, options.names);
  s.plain_char_unsigned = options.plain_char_unsigned;
  s.default_pack = options.default_pack;
  s.int_is_short = options.int_is_short;
  ast::TranslationUnit unit;
  unit.items = parse_external_declarations(s);
  unit.functions = std::move(s.functions);
  unit.names = s.names;
  unit.types = std::move(s.types);
  move_parser_diagnostics(std::move(s.diags.records), sink);
  return unit;
}

}  // namespace

ast::TranslationUnit parse_translation_unit(std::vector<Token> tokens, std::string_view file,
                                            bool plain_char_unsigned,
                                            std::optional<std::uint32_t> default_pack,
                                            bool int_is_short, DiagnosticSink& sink) {
  return run_parse(std::move(tokens), file,
                   ParseOptions{plain_char_unsigned, default_pack, int_is_short, nullptr}, sink);
}

ast::TranslationUnit parse_translation_unit(std::vector<Token> tokens, std::string_view file,
                                            const ParseOptions& options, DiagnosticSink& sink) {
  return run_parse(std::move(tokens), file, options, sink);
}

ast::TranslationUnit parse_unit_source(std::vector<Token> tokens, std::string_view file,
                                       DiagnosticSink& sink) {
  ast::TranslationUnit unit = run_parse(std::move(tokens), file, ParseOptions{}, sink);
  unit.functions.clear();
  return unit;
}

ast::TranslationUnit parse_translation_unit_full(std::vector<Token> tokens, std::string_view file,
                                                 DiagnosticSink& sink) {
  return run_parse(std::move(tokens), file, ParseOptions{}, sink);
}

}  // namespace cc_core::parse
