// Inline assembly statements. The GNU form carries its operands as the
// programmer wrote them; the block form `__asm { ... }` is written as plain
// C tokens, so its text is rebuilt from them and its operands and clobbers
// are derived from the instructions: C variables become named operands
// (written, read or both by the mnemonic's operand roles) and the data and
// address registers named become clobbers.
#include <map>
#include <set>
#include <utility>

#include "parse/routines.hpp"

namespace cc_core::parse {

using ast::AsmOperand;
using ast::Expr;
using ast::SourceLoc;
using ast::Stmt;

namespace {

// A string literal's text with wide prefixes and the quotes dropped, no
// escapes processed.
std::string raw_literal_text(std::string_view t) {
  while (!t.empty() && t.front() == 'L') t.remove_prefix(1);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  // The quotes go only from the ends, so `L"=d"` gives `=d` and an empty literal gives an empty
  // string.
  return std::string(t);
}

// The variable under any number of casts, if the expression is one.
const Name* bare_variable(const Expr& e) {
  // The returned name points into `e`'s own tree, so it holds only while that expression stays
  // alive and unmoved.
  const Expr* cur = &e;
  while (const auto* c = std::get_if<ast::CastExpr>(&cur->kind)) cur = &*c->operand;
  if (const auto* v = std::get_if<ast::VarRef>(&cur->kind)) return &v->name;
  return nullptr;
}

// Ties an operand to the register its variable was declared in by adding that register in braces:
// constraint `d` on a variable kept in d3 becomes `d{d3}`. A constraint that already has a brace
// is left alone, as is any operand that is not a plain, possibly cast, variable. It reads
// `op.expr`, so the expression must be in place first.
void bind_register(const ParserState& s, AsmOperand& op) {
  const Name* name = bare_variable(op.expr);
  if (!name || op.constraint.find('{') != std::string::npos) return;
  if (auto reg = lookup_register_variable(s, name->spelling())) op.constraint += "{" + *reg + "}";
}

std::string inline_asm_lower(std::string_view t) {
  std::string r(t);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

}  // namespace

std::optional<CType> lookup_identifier_type(const ParserState& s, std::string_view name) {
  // Every name these tables hold is in the unit's table: a spelling it
  // never saw names nothing.
  const NameId key = s.names->find(name);
  if (key == kNoName) return std::nullopt;
  // Scopes are searched from the innermost outwards, then parameters, then file scope, so an inner
  // declaration hides an outer one of the same name.
  for (auto it = s.ident_scopes.rbegin(); it != s.ident_scopes.rend(); ++it)
    if (const CType* f = it->find(key)) return *f;
  if (const CType* f = s.param_types.find(key)) return *f;
  if (const CType* f = s.file_scope_type_of(key)) return *f;
  return std::nullopt;
}

// Unlike the type lookup, this one is keyed by spelling and stops at the parameters; file-scope
// variables are not consulted.
std::optional<std::string> lookup_register_variable(const ParserState& s, std::string_view name) {
  std::string key(name);
  for (auto it = s.reg_scopes.rbegin(); it != s.reg_scopes.rend(); ++it) {
    auto f = it->find(key);
    if (f != it->end()) return f->second;
  }
  if (auto f = s.param_regs.find(key); f != s.param_regs.end()) return f->second;
  return std::nullopt;
}

// Reads one colon-separated section. Anything other than `[` or a string literal ends it without
// being consumed, so an empty section, as the outputs in `: : "d"(x)`, gives an empty list and
// leaves the next colon to the caller.
std::vector<AsmOperand> parse_asm_operands(ParserState& s) {
  std::vector<AsmOperand> out;
  for (;;) {
    std::optional<std::string> name;
    if (s.at(TokenKind::LBracket)) {
      s.advance();
      if (s.at(TokenKind::Identifier)) {
        name = std::string(s.current().text());
        s.advance();
      }
      expect_here(s, TokenKind::RBracket);
    } else if (!s.at(TokenKind::StringLiteral)) {
      break;
    }
    std::string constraint;
    if (s.at(TokenKind::StringLiteral)) {
      constraint = raw_literal_text(s.current().text());
      s.advance();
    }
    expect_here(s, TokenKind::LParen);
    std::optional<Expr> e;
    if (enter_expression(s)) {
      e = parse_expr(s, 0);
      leave_expression(s);
    }
    // Once the nesting limit has been reported and the cursor has run past the end, no `)` can
    // follow; leaving here avoids asking for one.
    if (s.nesting_limit_reported && s.past_end()) break;
    expect_here(s, TokenKind::RParen);
    // An operand whose expression failed to parse is dropped, but the loop still goes on to the
    // next one after a comma.
    if (e) {
      AsmOperand op{std::move(constraint), std::move(*e), std::move(name)};
      bind_register(s, op);
      out.push_back(std::move(op));
    }
    if (!s.accept(TokenKind::Comma)) break;
  }
  return out;
}

// Expects the cursor on the opening parenthesis. The sections nest because each can only appear
// after the one before it: outputs, inputs, clobbers, then labels. A statement is returned even
// when parts of it failed to parse.
std::optional<Stmt> parse_gnu_asm(ParserState& s, SourceLoc pos, bool is_volatile) {
  expect_here(s, TokenKind::LParen);
  ast::AsmStmt a;
  a->template_text = concat_string_literals(s);
  a->is_volatile = is_volatile;
  if (s.accept(TokenKind::Colon)) {
    a->outputs = parse_asm_operands(s);
    if (s.accept(TokenKind::Colon)) {
      a->inputs = parse_asm_operands(s);
      if (s.accept(TokenKind::Colon)) {
        while (s.at(TokenKind::StringLiteral)) {
          a->clobbers.push_back(raw_literal_text(s.current().text()));
          s.advance();
          if (!s.accept(TokenKind::Comma)) break;
        }
        if (s.accept(TokenKind::Colon)) {
          // asm goto labels: read and dropped.
          while (s.accept(TokenKind::Identifier)) {
            // The last label is followed by `)`, which must stay unread for the check that closes
            // the statement.
            if (!s.at(TokenKind::Comma) && !s.at(TokenKind::Colon)) break;
            s.advance();
          }
        }
      }
    }
  }
  if (s.nesting_limit_reported && s.past_end()) return ast::make_stmt(std::move(a), pos);
  expect_here(s, TokenKind::RParen);
  s.accept(TokenKind::Semicolon);
  return ast::make_stmt(std::move(a), pos);
}

namespace {

bool one_char(const Token& t, char c) {
  return t.text().size() == 1 && t.text()[0] == c;
}

// Bytes from 0x80 up count as word characters, so UTF-8 names are covered. The cast to unsigned
// matters: where plain char is signed, those bytes would be negative and fail the comparison.
bool word_char_end(std::string_view t, bool last) {
  if (t.empty()) return false;
  auto c = static_cast<unsigned char>(last ? t.back() : t.front());
  return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_';
}

// Decides whether rebuilt text needs a blank between two neighbouring tokens. The first matching
// rule wins, so the punctuation rules override the spacing of the source: `8( a0,d1 . w )` comes
// out as `8(a0, d1.w)`.
bool space_between(const Token& a, const Token& b) {
  if (one_char(a, '.') || one_char(a, '(') || one_char(b, '.')) return false;
  if (one_char(b, ')') || one_char(b, ',') || one_char(b, ':')) return false;
  if (one_char(a, '#') || one_char(a, '$') || one_char(a, '%') || one_char(a, '@')) return false;
  if (one_char(a, ',')) return true;
  if ((one_char(a, '-') && one_char(b, '(')) || (one_char(a, ')') && one_char(b, '+')))
    return false;
  // A gap in the source is kept: a one-character token at column 5 followed by one at column 7
  // gives 7 > 6, so a blank. Without a gap, only two word characters meeting force one, since they
  // would otherwise merge into a single word.
  if (a.line == b.line && b.column > a.column + a.text().size()) return true;
  return word_char_end(a.text(), true) && word_char_end(b.text(), false);
}

// A data register d0-d7 or address register a0-a4, in lower case.
std::optional<std::string> clobbered_register(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  while (!text.empty() && text.front() == '%') text.remove_prefix(1);
  if (text.size() != 2) return std::nullopt;
  // Setting bit 0x20 turns `D` into `d` and `A` into `a`, so either case matches. Registers a5 to
  // a7 match nothing below and so never become clobbers.
  char b = static_cast<char>(text[0] | 0x20);
  char n = text[1];
  if (b == 'd' && n >= '0' && n <= '7') return std::string{b, n};
  if (b == 'a' && n >= '0' && n <= '4') return std::string{b, n};
  return std::nullopt;
}

// Bit flags, so an operand that is both read and written carries 3.
enum Access : std::uint8_t { kRead = 1, kWrite = 2 };

// Tells how an instruction uses the operand at `index` out of `count`. `mn` must be in lower case;
// matching by prefix lets `move` cover `move.l` and `moveq` as well. Two-operand instructions not
// named here, such as `add.l d0,x`, read the first operand and both read and write the second.
std::uint8_t operand_access(const std::string& mn, std::size_t count, std::size_t index) {
  auto starts = [&](std::string_view p) { return mn.starts_with(p); };
  if (count == 1) {
    if (starts("clr")) return kWrite;
    if (starts("neg") || starts("not") || starts("ext") || starts("swap")) return kRead | kWrite;
    return kRead;
  }
  if (count == 2) {
    if (index == 0) return kRead;
    if (starts("cmp") || starts("btst")) return kRead;
    // Has to come before the `move` test, whose prefix would also match `movem`.
    if (starts("movem")) return kRead | kWrite;
    if (starts("move")) return kWrite;
    if (starts("lea")) return kWrite;
    return kRead | kWrite;
  }
  return kRead;
}

bool is_pointer(const CType& t) {
  return t.is(types::TypeTag::Pointer);
}

}  // namespace

std::optional<Stmt> parse_asm_block(ParserState& s, SourceLoc asm_pos) {
  expect_here(s, TokenKind::LBrace);
  std::vector<Token> toks;
  // The opening brace is already consumed, hence 1. Inner braces are kept as tokens, and only the
  // brace that brings the depth to 0 ends the block.
  std::size_t depth = 1;
  while (!s.at_eof()) {
    if (s.at(TokenKind::LBrace)) ++depth;
    if (s.at(TokenKind::RBrace) && --depth == 0) {
      s.advance();
      s.accept(TokenKind::Semicolon);
      break;
    }
    toks.push_back(s.current());
    s.advance();
  }

  // Instructions end at `;` and where a new source line starts.
  std::vector<std::vector<Token>> insns;
  std::vector<Token> cur;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    const Token& t = toks[i];
    if (t.kind == TokenKind::Semicolon) {
      if (!cur.empty()) insns.push_back(std::move(cur));
      cur.clear();
      continue;
    }
    if (i > 0 && t.line > toks[i - 1].line && !cur.empty()) {
      insns.push_back(std::move(cur));
      cur.clear();
    }
    cur.push_back(t);
  }
  if (!cur.empty()) insns.push_back(std::move(cur));

  std::set<std::string> clobbers{"cc"};
  // Keyed by name, so a variable used many times still yields one operand, and the operands come
  // out in name order.
  std::map<std::string, CType> written, read;
  std::string text;
  for (const auto& insn : insns) {
    std::size_t at = 0;
    // A label gets its own line, and whatever follows it is handled as an instruction: `loop:
    // subq.l #1,d0` gives `loop:` and then `subq.l` with its two operands.
    if (insn.size() >= 2 && insn[0].kind == TokenKind::Identifier &&
        insn[1].kind == TokenKind::Colon) {
      text += std::string(insn[0].text()) + ":\n";
      at = 2;
      if (at >= insn.size()) continue;
    }
    std::string mnemonic(insn[at].text());
    ++at;
    if (at + 1 < insn.size() + 0 && insn[at].kind == TokenKind::Dot &&
        (insn[at + 1].kind == TokenKind::Identifier ||
         insn[at + 1].kind == TokenKind::IntLiteral)) {
      mnemonic += "." + std::string(insn[at + 1].text());
      at += 2;
    }
    std::string mn = inline_asm_lower(mnemonic);
    // The callee may change registers the instruction never names, so these six are listed for
    // every call or trap.
    if (mn.starts_with("jsr") || mn.starts_with("bsr") || mn.starts_with("trap"))
      for (const char* r : {"d0", "d1", "d2", "a0", "a1", "a2"}) clobbers.insert(r);

    std::vector<std::vector<Token>> operands;
    if (at < insn.size()) {
      operands.emplace_back();
      // Commas inside parentheses or brackets belong to an address: `4(a0,d1),x` is two operands,
      // not three. The split matters beyond the text, as the operand count selects the access
      // rule.
      int paren = 0, bracket = 0;
      for (std::size_t i = at; i < insn.size(); ++i) {
        const Token& t = insn[i];
        if (t.kind == TokenKind::LParen) ++paren;
        if (t.kind == TokenKind::RParen && paren > 0) --paren;
        if (t.kind == TokenKind::LBracket) ++bracket;
        if (t.kind == TokenKind::RBracket && bracket > 0) --bracket;
        if (t.kind == TokenKind::Comma && paren == 0 && bracket == 0) {
          operands.emplace_back();
          continue;
        }
        operands.back().push_back(t);
      }
    }
    std::vector<std::string> texts;
    for (std::size_t oi = 0; oi < operands.size(); ++oi) {
      const auto& op = operands[oi];
      std::uint8_t access = operand_access(mn, operands.size(), oi);
      bool memory = false, post_or_pre = false;
      for (std::size_t i = 0; i < op.size(); ++i) {
        if (op[i].kind == TokenKind::LParen) memory = true;
        if (i + 1 < op.size() && op[i].kind == TokenKind::RParen &&
            op[i + 1].kind == TokenKind::Plus)
          post_or_pre = true;
        if (i + 1 < op.size() && op[i].kind == TokenKind::Minus &&
            op[i + 1].kind == TokenKind::LParen)
          post_or_pre = true;
      }
      // A name inside an address is read to form it, even in a destination: `move.l d0,(p)`
      // changes what `p` points to, not `p`. With `(p)+` or `-(p)` the pointer itself is updated
      // too, so it is both read and written.
      if (memory) access = post_or_pre ? (kRead | kWrite) : kRead;
      std::string out;
      for (std::size_t i = 0; i < op.size(); ++i) {
        const Token& t = op[i];
        if (i > 0 && space_between(op[i - 1], t)) out += ' ';
        // Registers are tested before variables, so a C variable named `d0` is taken as the
        // register. Merely reading a register also lists it.
        if (auto reg = clobbered_register(t.text())) {
          clobbers.insert(*reg);
          out += t.text();
          continue;
        }
        if (t.kind == TokenKind::Identifier) {
          std::string name(t.text());
          // Names without a known type, such as branch targets, fall through and are copied as
          // written.
          if (auto type = lookup_identifier_type(s, name)) {
            if (access & kRead) read.try_emplace(name, *type);
            if (access & kWrite) written.try_emplace(name, *type);
            out += "%[" + name + "]";
            continue;
          }
        }
        out += t.text();
      }
      texts.push_back(std::move(out));
    }
    text += "\t" + mnemonic;
    if (!texts.empty()) {
      text += "\t";
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) text += ", ";
        text += texts[i];
      }
    }
    text += "\n";
  }

  ast::AsmStmt a;
  a->template_text = std::move(text);
  a->is_volatile = true;
  // The operand's symbolic name must equal the `%[name]` put in the template, so both come from
  // the same map key.
  auto make = [&](const std::string& name, const CType& type, std::string constraint) {
    AsmOperand op{std::move(constraint), Expr(type, ast::VarRef{s.name_of(name)}, asm_pos), name};
    bind_register(s, op);
    return op;
  };
  for (const auto& [name, type] : written) {
    // `move.l x,y` makes `y` an output with `=d` and `x` an input with `d`; `add.l d0,x` puts `x`
    // in both maps and gives a single `+d` output. Pointers take `a` in place of `d`.
    bool rw = read.contains(name);
    std::string c = std::string(rw ? "+" : "=") + (is_pointer(type) ? "a" : "d");
    a->outputs.push_back(make(name, type, std::move(c)));
  }
  // A variable already among the outputs is skipped, because its `+` covers the read.
  for (const auto& [name, type] : read)
    if (!written.contains(name))
      a->inputs.push_back(make(name, type, is_pointer(type) ? "a" : "d"));
  a->clobbers.assign(clobbers.begin(), clobbers.end());
  return ast::make_stmt(std::move(a), asm_pos);
}

}  // namespace cc_core::parse
