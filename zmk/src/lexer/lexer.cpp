/*
 * Splits build file text into tokens in one forward pass and describes tokens for messages. The
 * main loop picks a scanner by the next character, and each scanner starts on that character and
 * leaves the offset, line and column just past what it consumed. The first error ends the pass and
 * drops the tokens gathered so far. A successful result ends with an Eof token, so even empty text
 * gives one token.
 */
#include "zmk/lexer.hpp"

#include <fmt/format.h>

#include <charconv>

#include "fs/path.hpp"

namespace zmk::lexer {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex_digit(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The length of the UTF-8 sequence a lead byte begins (1 for a stray byte).
std::size_t utf8_length(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  // Bytes from 0xF5 up miss the test above and land here, where they count as stray. 0xC0 and 0xC1
  // begin no valid sequence and fall through to 1.
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

bool is_continuation(unsigned char c) {
  // Continuation bytes have the bits 10xxxxxx, and the mask keeps the top two: 0xA9 & 0xC0 is
  // 0x80.
  return (c & 0xC0) == 0x80;
}

// Holds only a view, so the text must outlive the run, while the tokens own their text. The
// position is not reset, so one object serves one run.
class Lexer {
 public:
  explicit Lexer(std::string_view t) : t_(t) {}

  BuildResult<std::vector<BuildToken>> run() {
    // A byte order mark is skipped without moving the column, so the first visible character is
    // still at column 1.
    if (t_.size() >= 3 && t_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
    std::vector<BuildToken> out;
    std::optional<Span> comment_start;
    while (i_ < t_.size()) {
      char c = t_[i_];
      // Cleared on each turn, so it stays set only if a line comment is the last thing in the
      // text. A newline after the comment clears it again.
      comment_start.reset();
      if (c == ' ' || c == '\t' || c == '\r') {
        ++i_;
        ++col_;
      } else if (c == '\n') {
        ++i_;
        ++line_;
        col_ = 1;
      } else if (c == '#' || (c == '/' && peek(1) == '/')) {
        comment_start = here();
        skip_line_comment();
      } else if (c == '/' && peek(1) == '*') {
        if (auto e = skip_block_comment(); !e.ok()) return base::err(std::move(e).error());
      } else if (c == '"') {
        auto s = string_literal();
        if (!s) return base::err(std::move(s).error());
        out.push_back(std::move(*s));
      } else if (is_digit(c) || (c == '-' && is_digit(peek(1)))) {
        // A '-' belongs to the number only if a digit follows. Otherwise it goes to punctuator,
        // which knows it as part of "-=".
        auto n = integer_literal();
        if (!n) return base::err(std::move(n).error());
        out.push_back(std::move(*n));
      } else if (is_letter(c)) {
        out.push_back(identifier());
      } else {
        auto p = punctuator();
        if (!p) return base::err(std::move(p).error());
        out.push_back(std::move(*p));
      }
    }
    BuildToken eof;
    eof.kind = TokenKind::Eof;
    eof.span = comment_start ? *comment_start : here();
    out.push_back(std::move(eof));
    return out;
  }

 private:
  // Gives '\0' past the end, which matches none of the characters tested for, so looking ahead
  // needs no bounds check.
  char peek(std::size_t k) const { return i_ + k < t_.size() ? t_[i_ + k] : '\0'; }
  Span here() const { return Span{line_, col_}; }

  void skip_line_comment() {
    while (i_ < t_.size() && t_[i_] != '\n') {
      ++i_;
      ++col_;
    }
  }

  base::Result<void, BuildError> skip_block_comment() {
    Span at = here();
    i_ += 2;
    col_ += 2;
    while (i_ < t_.size()) {
      if (t_[i_] == '*' && peek(1) == '/') {
        i_ += 2;
        col_ += 2;
        return base::ok;
      }
      if (t_[i_] == '\n') {
        ++line_;
        col_ = 1;
      } else {
        ++col_;
      }
      ++i_;
    }
    return base::err(BuildError("unterminated block comment", at));
  }

  // One character of a literal: its bytes, one column.
  std::size_t char_bytes() const {
    std::size_t n = utf8_length(static_cast<unsigned char>(t_[i_]));
    // Counts only the continuation bytes that are present, so a cut-off sequence neither swallows
    // the next character nor runs past the end. The result is at least 1, so the caller moves
    // forward.
    std::size_t k = 1;
    while (k < n && i_ + k < t_.size() && is_continuation(static_cast<unsigned char>(t_[i_ + k]))) ++k;
    return k;
  }

  // The token text has its escapes decoded. A literal may run over several lines, and one that
  // never closes is reported at its opening quote.
  BuildResult<BuildToken> string_literal() {
    BuildToken tok;
    tok.kind = TokenKind::Str;
    tok.span = here();
    ++i_;
    ++col_;
    while (i_ < t_.size()) {
      char c = t_[i_];
      if (c == '"') {
        ++i_;
        ++col_;
        return tok;
      }
      if (c == '\\') {
        // A backslash as the last character has nothing to escape, so the literal is unterminated.
        if (i_ + 1 >= t_.size()) break;
        char e = t_[i_ + 1];
        ++i_;
        ++col_;
        switch (e) {
          case '"': tok.text += '"'; break;
          case '\\': tok.text += '\\'; break;
          case 'n': tok.text += '\n'; break;
          case 'r': tok.text += '\r'; break;
          case 't': tok.text += '\t'; break;
          // An unknown escape keeps its backslash, and the character after it is read as plain
          // text, so a newline there still advances the line. This leaves "\$" whole in the token,
          // the form interpolate looks for.
          default: tok.text += '\\'; goto plain;
        }
        ++i_;
        ++col_;
        continue;
      }
    plain:
      if (t_[i_] == '\n') {
        tok.text += '\n';
        ++i_;
        ++line_;
        col_ = 1;
        continue;
      }
      std::size_t n = char_bytes();
      tok.text.append(t_.substr(i_, n));
      i_ += n;
      ++col_;
    }
    return base::err(BuildError("unterminated string literal", tok.span));
  }

  // The caller must have seen a digit, or a '-' with a digit after it, as the first characters are
  // read without a bounds check. Underscores are dropped before conversion, so 1_000 gives 1000.
  BuildResult<BuildToken> integer_literal() {
    BuildToken tok;
    tok.kind = TokenKind::Int;
    tok.span = here();
    std::size_t start = i_;
    bool negative = t_[i_] == '-';
    if (negative) ++i_;
    bool hex = t_[i_] == '0' && (peek(1) == 'x' || peek(1) == 'X');
    if (hex) i_ += 2;
    while (i_ < t_.size() && (t_[i_] == '_' || (hex ? is_hex_digit(t_[i_]) : is_digit(t_[i_])))) ++i_;
    col_ += i_ - start;
    std::string text;
    for (char c : t_.substr(start, i_ - start))
      if (c != '_') text += c;
    if (hex) {
      // The sign and prefix are cut off because from_chars does not read "0x" itself: "-0x1F"
      // leaves "1F", which gives 31 and is then negated to -31. A bare "0x" leaves nothing and is
      // refused.
      std::string_view digits = std::string_view(text).substr(negative ? 3 : 2);
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v, 16);
      if (digits.empty() || ec != std::errc() || p != digits.data() + digits.size())
        return base::err(BuildError(fmt::format("invalid hex literal '{}'", text), tok.span));
      tok.value = negative ? -v : v;
    } else {
      std::int64_t v = 0;
      // The target is signed, so from_chars reads the '-' itself. A value too large for 64 bits
      // comes back as an error code.
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
      if (ec != std::errc() || p != text.data() + text.size())
        return base::err(BuildError(fmt::format("invalid integer literal '{}'", text), tok.span));
      tok.value = v;
    }
    return tok;
  }

  // A '-' is accepted after the first character, so my-lib is one identifier. For the same reason
  // "-=" needs a blank before it: "a-=" reads as "a-" and "=".
  BuildToken identifier() {
    BuildToken tok;
    tok.span = here();
    std::size_t start = i_;
    while (i_ < t_.size() && (is_letter(t_[i_]) || is_digit(t_[i_]) || t_[i_] == '-')) ++i_;
    col_ += i_ - start;
    tok.text = std::string(t_.substr(start, i_ - start));
    if (tok.text == "true" || tok.text == "false") {
      tok.kind = TokenKind::Bool;
      tok.flag = tok.text == "true";
      // A boolean carries its value in the flag alone.
      tok.text.clear();
    } else {
      tok.kind = TokenKind::Ident;
    }
    return tok;
  }

  // The two-character forms are tried first, so "==" does not become two tokens. A lone '+', '-',
  // '&' or '|' has no token and ends in the error below.
  BuildResult<BuildToken> punctuator() {
    BuildToken tok;
    tok.span = here();
    char c = t_[i_];
    char n = peek(1);
    auto two = [&](TokenKind k) {
      tok.kind = k;
      i_ += 2;
      col_ += 2;
    };
    auto one = [&](TokenKind k) {
      tok.kind = k;
      ++i_;
      ++col_;
    };
    switch (c) {
      case '=': n == '=' ? two(TokenKind::EqEq) : one(TokenKind::Equals); return tok;
      case '!': n == '=' ? two(TokenKind::BangEq) : one(TokenKind::Bang); return tok;
      case '+': if (n == '=') { two(TokenKind::PlusEquals); return tok; } break;
      case '-': if (n == '=') { two(TokenKind::MinusEquals); return tok; } break;
      case '&': if (n == '&') { two(TokenKind::AndAnd); return tok; } break;
      case '|': if (n == '|') { two(TokenKind::OrOr); return tok; } break;
      case '{': one(TokenKind::LBrace); return tok;
      case '}': one(TokenKind::RBrace); return tok;
      case '[': one(TokenKind::LBracket); return tok;
      case ']': one(TokenKind::RBracket); return tok;
      case '(': one(TokenKind::LParen); return tok;
      case ')': one(TokenKind::RParen); return tok;
      case ',': one(TokenKind::Comma); return tok;
      case ':': one(TokenKind::Colon); return tok;
      default: break;
    }
    // Takes the whole UTF-8 character, so the message does not show half of one.
    std::string shown = fs::path_as_text(t_.substr(i_, char_bytes()));
    return base::err(BuildError(fmt::format("unexpected character '{}'", shown), tok.span));
  }

  std::string_view t_;
  std::size_t i_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t col_ = 1;
};

}  // namespace

BuildResult<std::vector<BuildToken>> lex_build_file(std::string_view text) {
  return Lexer(text).run();
}

// String text is shown decoded, so a "\n" escape appears as a real line break.
std::string fmt_token(const BuildToken& t) {
  switch (t.kind) {
    case TokenKind::Ident: return fmt::format("identifier '{}'", t.text);
    case TokenKind::Str: return fmt::format("string \"{}\"", t.text);
    case TokenKind::Int: return fmt::format("integer '{}'", t.value);
    case TokenKind::Bool: return fmt::format("boolean '{}'", t.flag ? "true" : "false");
    case TokenKind::Equals: return "'='";
    case TokenKind::PlusEquals: return "'+='";
    case TokenKind::MinusEquals: return "'-='";
    case TokenKind::EqEq: return "'=='";
    case TokenKind::BangEq: return "'!='";
    case TokenKind::AndAnd: return "'&&'";
    case TokenKind::OrOr: return "'||'";
    case TokenKind::Bang: return "'!'";
    case TokenKind::LBrace: return "'{'";
    case TokenKind::RBrace: return "'}'";
    case TokenKind::LBracket: return "'['";
    case TokenKind::RBracket: return "']'";
    case TokenKind::LParen: return "'('";
    case TokenKind::RParen: return "')'";
    case TokenKind::Comma: return "','";
    case TokenKind::Colon: return "':'";
    case TokenKind::Eof: return "end of file";
  }
  // Reached only if kind holds none of the listed values.
  return "end of file";
}

}  // namespace zmk::lexer
