// The C lexer. It runs on preprocessed text (no comments, directives or
// line splices left), so one left-to-right pass suffices: each token is a
// slice of the text with its line and columns, and the only allocation is
// the token list. Literal checks report into the sink and never stop the scan.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "cc-core/diagnostics.hpp"
#include "cc-core/lex.hpp"

namespace cc_core::lex {

namespace {

constexpr std::array<std::string_view, kTokenKindCount> kKindNames = {
    "integer literal", "float literal", "string literal", "char literal", "identifier",
    "'auto'", "'break'", "'case'", "'char'", "'const'", "'continue'", "'default'", "'do'",
    "'double'", "'else'", "'enum'", "'extern'", "'float'", "'for'", "'goto'", "'if'",
    "'inline'", "'int'", "'long'", "'register'", "'restrict'", "'return'", "'short'",
    "'signed'", "'sizeof'", "'_Alignof'", "'static'", "'struct'", "'switch'", "'typedef'",
    "'union'", "'unsigned'", "'void'", "'volatile'", "'while'", "'_Bool'", "'_Complex'",
    "'_Imaginary'", "'_Generic'", "'_Static_assert'", "'__reg'", "'__fastcall'",
    "'__stdargs'", "'__interrupt'", "'__saveds'", "'__near'", "'__far'", "'__chip'",
    "'pascal'", "'_Noreturn'", "'__asm'", "'__inline'", "'__extension__'",
    "'__attribute__'", "'__builtin_offsetof'", "'va_arg'", "'typeof'", "'__volatile__'",
    "'__pragma_default_calling_convention'", "'__pragma_pack'", "'__pragma_regcall'", "'+'",
    "'-'", "'*'", "'/'", "'%'", "'&'", "'|'", "'^'", "'~'", "'!'", "'&&'", "'||'", "'<'",
    "'>'", "'<='", "'>='", "'=='", "'!='", "'<<'", "'>>'", "'='", "'+='", "'-='", "'*='",
    "'/='", "'%='", "'&='", "'|='", "'^='", "'<<='", "'>>='", "'++'", "'--'", "'.'", "'->'",
    "'?'", "':'", "';'", "','", "'...'", "'#'", "'##'", "'('", "')'", "'{'", "'}'", "'['",
    "']'", "end of file"};

// A keyword and the dialects it is one in (bit d set: dialect d).
struct Keyword {
  TokenKind kind;
  std::uint8_t dialects;
};
constexpr std::uint8_t kAll = 0xFF;
constexpr std::uint8_t bit(int d) { return static_cast<std::uint8_t>(1u << d); }
constexpr std::uint8_t kPurecFamily = bit(1) | bit(2) | bit(3) | bit(6);

// The keywords by spelling: an open-addressed table small enough to stay in
// cache, hashed on the length and three of the bytes, so that telling an
// identifier from a keyword costs a probe or two and a short compare.
class KeywordMap {
 public:
  // The entry of a spelling (2 to 35 bytes), made empty when it is new.
  constexpr Keyword& operator[](std::string_view text) {
    lengths_[static_cast<unsigned char>(text[0]) & 0x7F] |= std::uint64_t{1} << text.size();
    last_lengths_[static_cast<unsigned char>(text.back()) & 0x7F] |= std::uint64_t{1} << text.size();
    std::size_t k = slot(text);
    while (slots_[k].used && slots_[k].text != text) k = (k + 1) & kMask;
    if (!slots_[k].used) {
      slots_[k].used = true;
      slots_[k].text = text;
    }
    return slots_[k].keyword;
  }
  const Keyword* find(std::string_view text) const {
    // No keyword is empty or as long as the 64 bits of a length mask, and
    // the shift below is only defined under 64: the unsigned subtraction
    // turns both bounds into one compare.
    if (text.size() - 1 >= 63) return nullptr;
    // Most names share no first byte and length, or no last byte and
    // length, with any keyword (no keyword ends in a digit): a bit per
    // length under each first and each last byte answers them without a
    // probe.
    const auto first = static_cast<unsigned char>(text[0]);
    const auto last = static_cast<unsigned char>(text.back());
    if (first >= 0x80 || last >= 0x80 ||
        ((lengths_[first] & last_lengths_[last]) >> text.size() & 1) == 0)
      return nullptr;
    for (std::size_t k = slot(text);; k = (k + 1) & kMask) {
      const Slot& e = slots_[k];
      if (!e.used) return nullptr;
      if (same_spelling(e.text, text)) return &e.keyword;
    }
  }

 private:
  static constexpr std::size_t kMask = 511;
  static constexpr std::size_t slot(std::string_view t) {
    const auto b = [&](std::size_t k) { return static_cast<std::size_t>(static_cast<unsigned char>(t[k])); };
    return (t.size() * 37 + b(0) * 5 + b(t.size() - 1) * 11 + b(t.size() / 2)) & kMask;
  }
  struct Slot {
    std::string_view text;
    Keyword keyword{};
    bool used = false;
  };
  std::array<Slot, kMask + 1> slots_{};
  // Bit n of entry c: some keyword of n bytes starts with byte c.
  std::array<std::uint64_t, 128> lengths_{};
  // Bit n of entry c: some keyword of n bytes ends with byte c.
  std::array<std::uint64_t, 128> last_lengths_{};
};

// Built while compiling, so that a lookup reads a table already in place
// (no guard of a first use to test on each call).
constexpr KeywordMap kKeywords = [] {
  KeywordMap m;
  using K = TokenKind;
  const char* plain[] = {"auto",     "break",    "case",     "char",   "const",   "continue",
                         "default",  "do",       "double",   "else",   "enum",    "extern",
                         "float",    "for",      "goto",     "if",     "inline",  "int",
                         "long",     "register", "restrict", "return", "short",   "signed",
                         "sizeof"};
  for (int i = 0; i < 25; ++i) m[plain[i]] = {static_cast<K>(5 + i), kAll};
  const char* plain2[] = {"static", "struct",   "switch",   "typedef", "union",
                          "unsigned", "void", "volatile", "while"};
  for (int i = 0; i < 9; ++i) m[plain2[i]] = {static_cast<K>(31 + i), kAll};
  auto all = [&](std::string_view s, K k) { m[s] = {k, kAll}; };
  all("_Alignof", K::KwAlignof);
  all("__alignof", K::KwAlignof);
  all("__alignof__", K::KwAlignof);
  all("_Bool", K::KwBool);
  all("_Complex", K::KwComplex);
  all("_Imaginary", K::KwImaginary);
  all("_Generic", K::KwGeneric);
  all("_Static_assert", K::KwStaticAssert);
  all("_Noreturn", K::KwNoreturn);
  all("__const", K::KwConst);
  all("__const__", K::KwConst);
  all("__signed", K::KwSigned);
  all("__signed__", K::KwSigned);
  all("__restrict", K::KwRestrict);
  all("__restrict__", K::KwRestrict);
  all("__volatile", K::KwVolatileGnu);
  all("__volatile__", K::KwVolatileGnu);
  all("__inline", K::KwInlineGnu);
  all("__inline__", K::KwInlineGnu);
  all("__asm", K::KwAsm);
  all("__asm__", K::KwAsm);
  all("__extension__", K::KwExtension);
  all("__attribute__", K::KwAttribute);
  all("__builtin_offsetof", K::KwBuiltinOffsetof);
  all("__offsetof", K::KwBuiltinOffsetof);
  all("va_arg", K::KwVaArg);
  all("__builtin_va_arg", K::KwVaArg);
  all("typeof", K::KwTypeof);
  all("__typeof", K::KwTypeof);
  all("__typeof__", K::KwTypeof);
  all("__reg", K::KwReg);
  all("__fastcall", K::KwFastcall);
  all("__regargs", K::KwFastcall);
  all("__regargs__", K::KwFastcall);
  all("__stdargs", K::KwStdargs);
  all("__cdecl", K::KwStdargs);
  all("__cdecl__", K::KwStdargs);
  all("__interrupt", K::KwInterrupt);
  all("__interrupt__", K::KwInterrupt);
  all("__saveds", K::KwSaveds);
  all("__near", K::KwNear);
  all("__far", K::KwFar);
  all("__chip", K::KwChip);
  all("__pascal", K::KwPascal);
  all("__pascal__", K::KwPascal);
  all("__pragma_default_calling_convention", K::KwPragmaDefaultCallingConvention);
  all("__pragma_pack", K::KwPragmaPack);
  all("__pragma_regcall", K::KwPragmaRegcall);
  const std::uint8_t vbcc_family = bit(2) | bit(3) | bit(6);
  const std::uint8_t vbcc_lattice = bit(2) | bit(6);
  m["near"] = {K::KwNear, kPurecFamily};
  m["_Near"] = {K::KwNear, kPurecFamily};
  m["far"] = {K::KwFar, kPurecFamily};
  m["_Far"] = {K::KwFar, kPurecFamily};
  m["cdecl"] = {K::KwStdargs, kPurecFamily};
  m["interrupt"] = {K::KwInterrupt, kPurecFamily};
  m["_Interrupt"] = {K::KwInterrupt, kPurecFamily};
  m["fastcall"] = {K::KwFastcall, vbcc_family};
  m["regargs"] = {K::KwFastcall, vbcc_family};
  m["chip"] = {K::KwChip, vbcc_lattice};
  m["_Chip"] = {K::KwChip, vbcc_lattice};
  m["saveds"] = {K::KwSaveds, vbcc_lattice};
  m["_Saveds"] = {K::KwSaveds, vbcc_lattice};
  m["pascal"] = {K::KwPascal, static_cast<std::uint8_t>(bit(1) | bit(3))};
  m["asm"] = {K::KwAsm, static_cast<std::uint8_t>(kAll & ~bit(7))};
  return m;
}();

[[gnu::always_inline]] inline TokenKind keyword_or_identifier(std::string_view text,
                                                              std::uint8_t dialect) {
  if (text.size() < 2 || text.size() > 35) return TokenKind::Identifier;
  const Keyword* k = kKeywords.find(text);
  if (!k) return TokenKind::Identifier;
  if (dialect < 8 && !(k->dialects & bit(dialect))) return TokenKind::Identifier;
  if (dialect >= 8 && k->dialects != kAll) return TokenKind::Identifier;
  return k->kind;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }


// What a byte is to the token loop: a blank that only moves the column, or
// an ASCII letter, digit or '_' that continues an identifier.
constexpr std::uint8_t kBlankByte = 1, kWordByte = 2;
constexpr std::array<std::uint8_t, 256> kByteClass = [] {
  std::array<std::uint8_t, 256> a{};
  for (unsigned char c : std::string_view("\t\v\f\r ")) a[c] = kBlankByte;
  for (int c = 0; c < 256; ++c)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
      a[c] = kWordByte;
  return a;
}();
std::uint8_t byte_class(char c) { return kByteClass[static_cast<unsigned char>(c)]; }

// Longest punctuator at the position: its kind and length, or length 0.
std::pair<TokenKind, std::size_t> punctuator(std::string_view t, std::size_t i) {
  using K = TokenKind;
  auto at = [&](std::size_t k) -> char { return i + k < t.size() ? t[i + k] : '\0'; };
  char c = at(0), c1 = at(1), c2 = at(2);
  switch (c) {
    case '!': return c1 == '=' ? std::pair{K::BangEq, 2} : std::pair{K::Bang, 1};
    case '#': return c1 == '#' ? std::pair{K::HashHash, 2} : std::pair{K::Hash, 1};
    case '%':
      if (c1 == '=') return {K::PercentAssign, 2};
      if (c1 == '>') return {K::RBrace, 2};
      if (c1 == ':') {
        if (c2 == '%' && at(3) == ':') return {K::HashHash, 4};
        return {K::Hash, 2};
      }
      return {K::Percent, 1};
    case '&':
      if (c1 == '&') return {K::AmpAmp, 2};
      if (c1 == '=') return {K::AmpAssign, 2};
      return {K::Amp, 1};
    case '(': return {K::LParen, 1};
    case ')': return {K::RParen, 1};
    case '*': return c1 == '=' ? std::pair{K::StarAssign, 2} : std::pair{K::Star, 1};
    case '+':
      if (c1 == '+') return {K::PlusPlus, 2};
      if (c1 == '=') return {K::PlusAssign, 2};
      return {K::Plus, 1};
    case ',': return {K::Comma, 1};
    case '-':
      if (c1 == '-') return {K::MinusMinus, 2};
      if (c1 == '=') return {K::MinusAssign, 2};
      if (c1 == '>') return {K::Arrow, 2};
      return {K::Minus, 1};
    case '.':
      if (c1 == '.' && c2 == '.') return {K::Ellipsis, 3};
      return {K::Dot, 1};
    case '/': return c1 == '=' ? std::pair{K::SlashAssign, 2} : std::pair{K::Slash, 1};
    case ':': return c1 == '>' ? std::pair{K::RBracket, 2} : std::pair{K::Colon, 1};
    case ';': return {K::Semicolon, 1};
    case '<':
      if (c1 == '<') return c2 == '=' ? std::pair{K::ShlAssign, 3} : std::pair{K::Shl, 2};
      if (c1 == '=') return {K::LessEq, 2};
      if (c1 == ':') return {K::LBracket, 2};
      if (c1 == '%') return {K::LBrace, 2};
      return {K::Less, 1};
    case '=': return c1 == '=' ? std::pair{K::EqEq, 2} : std::pair{K::Assign, 1};
    case '>':
      if (c1 == '>') return c2 == '=' ? std::pair{K::ShrAssign, 3} : std::pair{K::Shr, 2};
      if (c1 == '=') return {K::GreaterEq, 2};
      return {K::Greater, 1};
    case '?': return {K::Question, 1};
    case '[': return {K::LBracket, 1};
    case ']': return {K::RBracket, 1};
    case '^': return c1 == '=' ? std::pair{K::CaretAssign, 2} : std::pair{K::Caret, 1};
    case '{': return {K::LBrace, 1};
    case '}': return {K::RBrace, 1};
    case '|':
      if (c1 == '|') return {K::PipePipe, 2};
      if (c1 == '=') return {K::PipeAssign, 2};
      return {K::Pipe, 1};
    case '~': return {K::Tilde, 1};
    default: return {K::Identifier, 0};
  }
}

// Scan state of a literal: whether it ended on its closing quote.
bool literal_terminated(std::string_view text) {
  std::size_t q = 0;
  while (q < text.size() && text[q] != '"' && text[q] != '\'') ++q;
  if (q >= text.size()) return false;
  char quote = text[q];
  for (std::size_t i = q + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
      continue;
    }
    if (text[i] == quote) return i + 1 == text.size();
  }
  return false;
}

// The first escape error of a literal's text, if any.
std::optional<std::string> escape_error(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\\') continue;
    if (i + 1 >= t.size()) break;
    char e = t[i + 1];
    if (e == 'u' || e == 'U') {
      std::size_t need = e == 'u' ? 4 : 8, n = 0;
      while (n < need && i + 2 + n < t.size() && is_hex(t[i + 2 + n])) ++n;
      if (n < need) return std::string("incomplete universal character name");
      if (auto msg = pp::check_universal_char(t, i)) return msg;
      i += 1 + need;
    } else if (e == 'x') {
      std::size_t n = 0;
      while (i + 2 + n < t.size() && is_hex(t[i + 2 + n])) ++n;
      if (n == 0) return std::string("hexadecimal escape sequence has no digits");
      i += 1 + n;
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> number_error(std::string_view t) {
  bool hex = t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X');
  bool bin = t.size() >= 2 && t[0] == '0' && (t[1] == 'b' || t[1] == 'B');
  std::size_t exp = std::string_view::npos;
  if (hex) {
    std::size_t i = 2, digits = 0;
    for (; i < t.size(); ++i) {
      char c = t[i];
      if (c == 'p' || c == 'P') break;
      if (is_hex(c)) ++digits;
      else if (c != '_' && c != '.') break;
    }
    if (digits == 0) return "hexadecimal constant has no digits";
    if (i < t.size() && (t[i] == 'p' || t[i] == 'P')) exp = i;
  } else if (!bin) {
    for (std::size_t i = 0; i < t.size(); ++i)
      if (t[i] == 'e' || t[i] == 'E') {
        exp = i;
        break;
      }
  }
  if (exp != std::string_view::npos) {
    std::size_t j = exp + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    if (j >= t.size() || !is_digit(t[j])) return "exponent has no digits";
  }
  return std::nullopt;
}

}  // namespace

std::string_view token_kind_name(TokenKind kind) {
  auto i = static_cast<std::size_t>(kind);
  return i < kKindNames.size() ? kKindNames[i] : std::string_view("end of file");
}

namespace {

// The end of the number that starts at `i` (a digit, or a '.' before one):
// the digits, fraction and exponent of its base, then the suffix letters.
// `is_float` is set by a fraction, an exponent or an imaginary suffix.
inline std::size_t number_end(std::string_view t, std::size_t i, bool& is_float) {
  auto digits = [&](auto pred) {
    while (i < t.size() && pred(t[i])) ++i;
  };
  auto at = [&](std::size_t k) -> char { return i + k < t.size() ? t[i + k] : '\0'; };
  if (t[i] == '0' && (at(1) == 'x' || at(1) == 'X')) {
    i += 2;
    auto hexu = [](char x) { return is_hex(x) || x == '_'; };
    digits(hexu);
    if (i < t.size() && t[i] == '.' && i + 1 < t.size() && is_hex(t[i + 1])) {
      is_float = true;
      ++i;
      digits(hexu);
    }
    if (i < t.size() && (t[i] == 'p' || t[i] == 'P')) {
      is_float = true;
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      digits(is_digit);
    }
  } else if (t[i] == '0' && (at(1) == 'b' || at(1) == 'B')) {
    i += 2;
    digits([](char x) { return x == '0' || x == '1'; });
  } else {
    digits(is_digit);
    if (i < t.size() && t[i] == '.') {
      is_float = true;
      ++i;
      digits(is_digit);
    }
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
      is_float = true;
      ++i;
      if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
      digits(is_digit);
    }
  }
  while (i < t.size()) {
    char x = t[i];
    if (x == 'F' || x == 'L' || x == 'U' || x == 'f' || x == 'l' || x == 'u') {
      ++i;
    } else if (x == 'i' || x == 'j' || x == 'I' || x == 'J') {
      is_float = true;
      ++i;
    } else {
      break;
    }
  }
  return i;
}

// The token loop's body, kept inline so that lexing a whole text makes no
// call per token.
inline Token next_token(LexCursor& c) {
  const std::string_view t = c.text;
  std::size_t& i = c.pos;
  while (i < t.size()) {
    char ch = t[i];
    if (byte_class(ch) == kBlankByte) {
      ++c.column;
    } else if (ch == '\n') {
      ++c.line;
      c.column = 1;
    } else {
      break;
    }
    ++i;
  }
  Token tok;
  tok.line = c.line;
  tok.column = c.column;
  if (i >= t.size()) {
    tok.kind = TokenKind::Eof;
    (void)tok.set_text(t.substr(t.size(), 0));
    tok.end_column = 0;
    return tok;
  }
  const std::size_t start = i;
  auto finish = [&](TokenKind kind) {
    tok.kind = kind;
    // A text too long to hold leaves the token empty; the checks report it.
    (void)tok.set_text(t.substr(start, i - start));
    tok.end_column = c.column;
    return tok;
  };
  auto advance_bytes = [&](std::size_t n) {
    i += n;
    c.column += static_cast<std::uint32_t>(n);
  };
  auto scan_literal = [&](char quote) {
    // i is at the opening quote
    advance_bytes(1);
    while (i < t.size()) {
      char x = t[i];
      if (x == '\n' || x == '\0') break;
      if (x == '\\') {
        if (i + 1 < t.size() && t[i + 1] == '\n') {
          i += 2;
          ++c.line;
          c.column = 1;
          continue;
        }
        advance_bytes(i + 1 < t.size() ? 2 : 1);
        continue;
      }
      advance_bytes(1);
      if (x == quote) break;
    }
  };

  char ch = t[i];
  unsigned char uch = static_cast<unsigned char>(ch);
  // String and character literals, with their prefixes.
  auto quote_after = [&](std::size_t k) -> char { return i + k < t.size() ? t[i + k] : '\0'; };
  if (ch == '"') {
    scan_literal('"');
    return finish(TokenKind::StringLiteral);
  }
  if (ch == '\'') {
    scan_literal('\'');
    return finish(TokenKind::CharLiteral);
  }
  if (ch == 'L' || ch == 'U' || ch == 'u') {
    if (ch == 'u' && quote_after(1) == '8' && quote_after(2) == '"') {
      advance_bytes(2);
      scan_literal('"');
      return finish(TokenKind::StringLiteral);
    }
    char q = quote_after(1);
    if (q == '"' || q == '\'') {
      advance_bytes(1);
      scan_literal(q);
      return finish(q == '"' ? TokenKind::StringLiteral : TokenKind::CharLiteral);
    }
  }
  // Numbers.
  if (is_digit(ch) || (ch == '.' && is_digit(quote_after(1)))) {
    bool is_float = false;
    const std::size_t end = number_end(t, i, is_float);
    advance_bytes(end - i);
    return finish(is_float ? TokenKind::FloatLiteral : TokenKind::IntLiteral);
  }
  // An undecodable byte left by the text codec: one token of its own.
  if (uch >= 0x80 && pp::escaped_byte_at(t, i)) {
    i += 6;
    c.column += 1;
    return finish(TokenKind::Identifier);
  }
  // A byte that is no character: one token of its own, a stray one.
  if (uch >= 0x80 && pp::utf8_char_length(t, i) == 0) {
    i += 1;
    c.column += 1;
    return finish(TokenKind::Identifier);
  }
  // Identifiers and keywords.
  if (is_alpha(ch) || uch >= 0x80) {
    while (i < t.size()) {
      unsigned char x = static_cast<unsigned char>(t[i]);
      if (x < 0x80) {
        if (byte_class(static_cast<char>(x)) != kWordByte) break;
        // A run of ASCII name bytes moves the column by its length.
        const std::size_t from = i;
        while (i < t.size() && byte_class(t[i]) == kWordByte) ++i;
        c.column += static_cast<std::uint32_t>(i - from);
      } else {
        // An undecodable byte ends the name: it is a stray token of its own.
        const std::size_t n = pp::utf8_char_length(t, i);
        if (n == 0 || pp::escaped_byte_at(t, i)) break;
        i += n;
        ++c.column;
      }
    }
    auto kind = keyword_or_identifier(t.substr(start, i - start), c.dialect);
    return finish(kind);
  }
  auto [kind, len] = punctuator(t, i);
  if (len == 0) {
    advance_bytes(1);
    return finish(TokenKind::Identifier);
  }
  advance_bytes(len);
  return finish(kind);
}

}  // namespace

Token recognize_token(LexCursor& c) { return next_token(c); }

namespace {

// The checks of a literal, an empty token or a name led by a byte past
// ASCII.
[[gnu::noinline]] void check_token_closely(Token& tok, std::string_view file,
                                           DiagnosticSink& sink, NameTable* names) {
  auto report = [&](std::string msg) {
    diag::push_error(sink, file, SourceLocation{tok.line, tok.column, tok.end_column},
                     std::move(msg));
  };
  if (tok.text_size == 0 && tok.kind != TokenKind::Eof) {
    // Only a text of 4 GiB or more leaves a token other than the end empty.
    report("token of 4 GiB or more");
    return;
  }
  switch (tok.kind) {
    case TokenKind::StringLiteral:
      if (!literal_terminated(tok.text())) report("unterminated string literal");
      if (auto e = escape_error(tok.text())) report(*e);
      break;
    case TokenKind::CharLiteral: {
      if (!literal_terminated(tok.text())) report("unterminated character literal");
      std::string_view body = tok.text();
      while (!body.empty() && (body[0] == 'L' || body[0] == 'u' || body[0] == 'U'))
        body.remove_prefix(1);
      if (body == "''") {
        report("empty character constant");
      } else if (auto e = escape_error(tok.text())) {
        report(*e);
      }
      break;
    }
    case TokenKind::IntLiteral:
    case TokenKind::FloatLiteral:
      if (auto e = number_error(tok.text())) report(std::string(*e));
      break;
    case TokenKind::Identifier:
      if (static_cast<unsigned char>(tok.text()[0]) >= 0x80) {
        if (auto b = pp::escaped_byte_at(tok.text(), 0))
          report(fmt::format("stray '\\x{:02x}' in program", *b));
        else if (pp::utf8_char_length(tok.text(), 0) == 0)
          report(fmt::format("stray '\\x{:02x}' in program", static_cast<unsigned char>(tok.text()[0])));
      }
      if (names) tok.name = names->intern(tok.text());
      break;
    default:
      break;
  }
}

// The checks made on each token as it is appended: malformed literals and
// stray bytes are reported, names are numbered.
inline void check_token(Token& tok, std::string_view file, DiagnosticSink& sink,
                        NameTable* names) {
  // Keywords and punctuators of some text have nothing to check, and an
  // ASCII name only takes its number.
  static_assert(TokenKind::IntLiteral < TokenKind::Identifier &&
                TokenKind::FloatLiteral < TokenKind::Identifier &&
                TokenKind::StringLiteral < TokenKind::Identifier &&
                TokenKind::CharLiteral < TokenKind::Identifier);
  if (tok.kind == TokenKind::Identifier && tok.text_size != 0 &&
      static_cast<unsigned char>(tok.text_start[0]) < 0x80) {
    if (names) tok.name = names->intern(tok.text());
    return;
  }
  if (tok.kind > TokenKind::Identifier && tok.text_size != 0) return;
  check_token_closely(tok, file, sink, names);
}

std::vector<Token> lex_all(LexCursor& cursor, std::string_view file, DiagnosticSink& sink,
                           NameTable* names) {
  std::vector<Token> out;
  // Preprocessed code runs at about three bytes a token when dense
  // (generated expressions, short names) and rarely below two; room for one
  // token per two bytes keeps the list from moving while it is filled, and
  // the part a sparser text never reaches is never touched.
  out.reserve(cursor.text.size() / 2 + 1);
  for (;;) {
    Token tok = next_token(cursor);
    check_token(tok, file, sink, names);
    out.push_back(tok);
    if (tok.kind == TokenKind::Eof) break;
  }
  return out;
}

}  // namespace

std::vector<Token> lex_source(LexCursor& cursor, std::string_view file, DiagnosticSink& sink) {
  return lex_all(cursor, file, sink, nullptr);
}

std::vector<Token> lex_source(LexCursor& cursor, std::string_view file, DiagnosticSink& sink,
                              NameTable& names) {
  return lex_all(cursor, file, sink, &names);
}

std::vector<Token> lex_text(std::string_view text, std::string_view file, DiagnosticSink& sink) {
  return lex_text_with_dialect(text, 0, file, sink);
}

std::vector<Token> lex_text_with_dialect(std::string_view text, std::uint8_t dialect,
                                         std::string_view file, DiagnosticSink& sink) {
  LexCursor c{text, 0, 1, 1, dialect};
  return lex_source(c, file, sink);
}

std::vector<Token> lex_preprocessed(LexCursor& cursor, DiagnosticSink& sink) {
  return lex_source(cursor, "<preprocessed>", sink);
}

// ---------------------------------------------------------------------------
// The stream

namespace detail {

// Filled once by the longest-match reader.
const std::array<std::uint8_t, 128> kOneBytePunct = [] {
  std::array<std::uint8_t, 128> a{};
  a.fill(0xFF);
  for (int c = 1; c < 128; ++c) {
    const char one = static_cast<char>(c);
    const auto [k, len] = punctuator(std::string_view(&one, 1), 0);
    if (len == 1) a[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(k);
  }
  return a;
}();

}  // namespace detail

namespace {

bool is_word(unsigned char c) { return byte_class(static_cast<char>(c)) == kWordByte || c >= 0x80; }

// Whether a literal piece is one closed literal as the lexer reads it: its
// prefix, its quote, and nothing after the closing quote; a literal the
// lexer would stop early (a line end, a NUL byte) or carry on past the
// piece (a backslash at its end) is not.
[[gnu::noinline]] bool closed_literal(std::string_view t, TokenKind& kind) {
  std::size_t q = 0;
  if (t.size() >= 3 && t[0] == 'u' && t[1] == '8' && t[2] == '"') {
    q = 2;
  } else if (t.size() >= 2 && (t[0] == 'L' || t[0] == 'U' || t[0] == 'u') &&
             (t[1] == '"' || t[1] == '\'')) {
    q = 1;
  }
  if (q >= t.size() || (t[q] != '"' && t[q] != '\'')) return false;
  const char quote = t[q];
  for (std::size_t i = q + 1; i < t.size();) {
    const char x = t[i];
    if (x == '\n' || x == '\0') return false;
    if (x == '\\') {
      if (i + 1 >= t.size() || t[i + 1] == '\n') return false;
      i += 2;
      continue;
    }
    ++i;
    if (x == quote) {
      kind = quote == '"' ? TokenKind::StringLiteral : TokenKind::CharLiteral;
      return i == t.size();
    }
  }
  return false;
}

// Whether a number piece is digits and then only the letters 'u' and 'l'
// in either case (most numbers): the number reader takes all of it as one
// integer, its suffix checked later with the number's other checks.
bool decimal_integer(std::string_view t) {
  if (static_cast<unsigned>(t[0] - '0') >= 10) return false;
  for (char c : t) {
    const char lower = static_cast<char>(c | 0x20);
    if (static_cast<unsigned>(c - '0') >= 10 && lower != 'u' && lower != 'l') return false;
  }
  return true;
}

// Whether a number piece is one number as the lexer reads it.
[[gnu::noinline]] bool whole_number(std::string_view t, TokenKind& kind) {
  if (!(is_digit(t[0]) || (t[0] == '.' && t.size() > 1 && is_digit(t[1])))) return false;
  bool is_float = false;
  if (number_end(t, 0, is_float) != t.size()) return false;
  kind = is_float ? TokenKind::FloatLiteral : TokenKind::IntLiteral;
  return true;
}

const auto& kSingle = detail::kOneBytePunct;

// The token a piece is by itself, when the lexer reads the whole piece as
// exactly one token: its kind and how many columns it takes.
bool piece_token(std::string_view t, TokenStream::Piece p, std::uint8_t dialect, TokenKind& kind,
                 std::uint32_t& width) {
  using Piece = TokenStream::Piece;
  const auto c0 = static_cast<unsigned char>(t[0]);
  switch (p) {
    case Piece::Name: {
      if (!(is_alpha(static_cast<char>(c0)) || c0 >= 0x80)) return false;
      if (c0 >= 0x80 && pp::escaped_byte_at(t, 0)) return false;
      // A name moves the column by one a character (the scanner made it of
      // name bytes only).
      unsigned char any = 0;
      for (char ch : t) any |= static_cast<unsigned char>(ch);
      if (any < 0x80) {
        width = static_cast<std::uint32_t>(t.size());
      } else {
        std::uint32_t w = 0;
        for (char ch : t) w += !is_cont(static_cast<unsigned char>(ch));
        width = w;
      }
      kind = keyword_or_identifier(t, dialect);
      return true;
    }
    case Piece::Number:
      width = static_cast<std::uint32_t>(t.size());
      if (decimal_integer(t)) {
        kind = TokenKind::IntLiteral;
        return true;
      }
      return whole_number(t, kind);
    case Piece::Literal:
      width = static_cast<std::uint32_t>(t.size());
      return closed_literal(t, kind);
    case Piece::Punct: {
      // Most punctuators are one byte: their kinds are read from a table
      // the longest-match reader filled once.
      if (t.size() == 1 && c0 < 0x80) {
        if (kSingle[c0] != 0xFF) {
          kind = static_cast<TokenKind>(kSingle[c0]);
          width = 1;
          return true;
        }
      }
      const auto [k, len] = punctuator(t, 0);
      if (len == t.size()) {
        kind = k;
        width = static_cast<std::uint32_t>(len);
        return true;
      }
      // A byte that is no punctuator, or an undecodable byte, is a name of
      // one column.
      if ((len == 0 && t.size() == 1 && c0 < 0x80) ||
          (t.size() == 6 && pp::escaped_byte_at(t, 0))) {
        kind = TokenKind::Identifier;
        width = 1;
        return true;
      }
      return false;
    }
  }
  return false;
}

// A punctuator pair that starts a longer punctuator.
bool pair_joins(char x, char y) {
  switch (x) {
    case '!':
    case '*':
    case '/':
    case '=':
    case '^': return y == '=';
    case '#': return y == '#';
    case '%': return y == '=' || y == '>' || y == ':';
    case '&': return y == '&' || y == '=';
    case '+': return y == '+' || y == '=';
    case '-': return y == '-' || y == '=' || y == '>';
    case '.': return y == '.' || is_digit(y);
    case ':': return y == '>';
    case '<': return y == '<' || y == '=' || y == ':' || y == '%';
    case '>': return y == '>' || y == '=';
    case '|': return y == '|' || y == '=';
    default: return false;
  }
}

using detail::kMayContinue;

// Whether the lexer, reading the token `a` and right after it a piece that
// starts with `b`, could make one token of part of both.
bool may_join(std::string_view a, TokenKind ak, char b) {
  if (!kMayContinue[static_cast<unsigned char>(b)]) return false;
  if (ak == TokenKind::StringLiteral || ak == TokenKind::CharLiteral) return false;
  const auto x = static_cast<unsigned char>(a.back());
  const auto y = static_cast<unsigned char>(b);
  if (y == '"' || y == '\'')
    return ak == TokenKind::Identifier && (a == "L" || a == "u" || a == "U" || a == "u8");
  const bool word_before = is_word(x);
  if (word_before && is_word(y)) return true;
  if (ak == TokenKind::IntLiteral || ak == TokenKind::FloatLiteral)
    return y == '.' || ((y == '+' || y == '-') && (x == 'e' || x == 'E' || x == 'p' || x == 'P'));
  if (word_before) return false;
  if (a.size() == 1) return pair_joins(static_cast<char>(x), static_cast<char>(y));
  if (a.size() == 2) return ((a == "<<" || a == ">>") && y == '=') || (a == "%:" && y == '%');
  return false;
}

bool all_blank(std::string_view t) {
  for (char c : t)
    if (c != '\n' && byte_class(c) != kBlankByte) return false;
  return true;
}

}  // namespace

TokenStream::TokenStream(std::uint8_t dialect, std::string_view file, NameTable* names)
    : file_(file), names_(names), dialect_(dialect) {}

void TokenStream::reserve_text(std::size_t bytes) {
  // As for a whole text: room for a token every two bytes, most of which a
  // sparser text never touches.
  const std::size_t want = out_.size() + bytes / 2 + 1;
  if (out_.capacity() < want) out_.reserve(std::max(want, 2 * out_.capacity()));
}

void TokenStream::to_pending(std::string_view text, bool stable) {
  if (!pending_) {
    pending_ = true;
    pending_copied_ = !stable;
    pending_view_ = stable ? text : std::string_view();
    if (!stable) pending_copy_.assign(text);
    return;
  }
  if (!pending_copied_ && stable &&
      pending_view_.data() + pending_view_.size() == text.data()) {
    pending_view_ = std::string_view(pending_view_.data(), pending_view_.size() + text.size());
    return;
  }
  if (!pending_copied_) {
    pending_copy_.assign(pending_view_);
    pending_copied_ = true;
  }
  pending_copy_.append(text);
}

// Takes the last token back to lex its text again with what follows.
void TokenStream::reopen_last() {
  const Token last = out_.back();
  out_.pop_back();
  last_open_ = false;
  pending_line_ = last.line;
  pending_column_ = last.column;
  to_pending(last.text(), true);
}

void TokenStream::lex_pending() {
  const std::string_view t = pending_copied_ ? kept_.copy(pending_copy_) : pending_view_;
  LexCursor c{t, 0, pending_line_, pending_column_, dialect_};
  for (;;) {
    Token tok = next_token(c);
    if (tok.kind == TokenKind::Eof) break;
    out_.push_back(tok);
  }
  line_ = c.line;
  column_ = c.column;
  pending_ = pending_copied_ = pending_to_line_end_ = false;
  pending_view_ = {};
  pending_copy_.clear();
}

bool TokenStream::pending_ends_open() const {
  // Only a literal can run on over a blank: one left open at the very end.
  const std::string_view t = pending_copied_ ? std::string_view(pending_copy_) : pending_view_;
  LexCursor c{t, 0, pending_line_, pending_column_, dialect_};
  Token last;
  for (;;) {
    Token tok = next_token(c);
    if (tok.kind == TokenKind::Eof) break;
    last = tok;
  }
  return (last.kind == TokenKind::StringLiteral || last.kind == TokenKind::CharLiteral) &&
         last.text().data() + last.text().size() == t.data() + t.size() &&
         !literal_terminated(last.text());
}

void TokenStream::piece_apart(std::string_view text) {
  if (pending_) {
    to_pending(text, true);
    return;
  }
  if (last_open_) {
    reopen_last();
  } else {
    pending_line_ = line_;
    pending_column_ = column_;
  }
  to_pending(text, true);
}


void TokenStream::piece(std::string_view text, Piece kind) {
  if (text.empty()) return;
  TokenKind k = TokenKind::Eof;
  std::uint32_t width = 0;
  // A piece led by a byte that carries on no token ('(', ',', ';', ...)
  // is told apart from the token before it without a closer look, and so
  // is one after a token whose last byte carries on into none but '='
  // ('!', '*', '/' and '^' do into that).
  if (pending_ || !piece_token(text, kind, dialect_, k, width) ||
      (last_open_ && kMayContinue[static_cast<unsigned char>(text[0])] &&
       (text[0] == '=' || last_may_continue()) &&
       may_join(out_.back().text(), out_.back().kind, text[0]))) [[unlikely]] {
    piece_apart(text);
    return;
  }
  emit(text, k, width);
}

void TokenStream::word_after_open(std::string_view text) {
  if (pending_ || (last_open_ && may_join(out_.back().text(), out_.back().kind, text[0]))) {
    piece_apart(text);
    return;
  }
  emit(text, TokenKind::Identifier, static_cast<std::uint32_t>(text.size()));
}

void TokenStream::punct_apart(std::string_view text) { piece(text, Piece::Punct); }

void TokenStream::text(std::string_view text) {
  if (text.empty()) return;
  if (!pending_ && all_blank(text)) {
    for (char c : text) c == '\n' ? newline() : space();
    return;
  }
  if (last_open_) {
    reopen_last();
  } else if (!pending_) {
    pending_line_ = line_;
    pending_column_ = column_;
  }
  to_pending(text, false);
}

void TokenStream::space_after_pending() {
  if (pending_to_line_end_ || pending_ends_open()) {
    pending_to_line_end_ = true;
    to_pending(" ", false);
    return;
  }
  lex_pending();
  ++column_;
}

void TokenStream::newline_after_pending() {
  // A backslash before the line end may continue a literal onto the next line.
  const std::string_view t = pending_copied_ ? std::string_view(pending_copy_) : pending_view_;
  if (t.back() == '\\') {
    pending_to_line_end_ = true;
    to_pending("\n", false);
    return;
  }
  lex_pending();
  ++line_;
  column_ = 1;
}

std::vector<Token> TokenStream::finish() {
  last_open_ = false;
  if (pending_) lex_pending();
  for (Token& tok : out_) {
    // The words went out as identifiers. Telling the keywords again is
    // the same for every other identifier: its kind came from the same
    // table under the same dialect.
    if (tok.kind == TokenKind::Identifier && tok.text_size != 0) {
      tok.kind = keyword_or_identifier(tok.text(), dialect_);
      if (tok.kind != TokenKind::Identifier) continue;
    }
    check_token(tok, file_, reports_, names_);
  }
  Token& eof = out_.emplace_back();
  eof.line = line_;
  eof.column = column_;
  eof.end_column = 0;
  eof.kind = TokenKind::Eof;
  return std::move(out_);
}

}  // namespace cc_core::lex

namespace cc_core::pp {

std::size_t utf8_char_length(std::string_view t, std::size_t i) {
  if (i >= t.size()) return 0;
  const auto b = static_cast<unsigned char>(t[i]);
  const std::size_t n = b < 0x80 ? 1 : b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF5 ? 4 : 0;
  if (n == 0 || i + n > t.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

std::optional<std::uint8_t> escaped_byte_at(std::string_view t, std::size_t pos) {
  if (pos + 6 > t.size()) return std::nullopt;
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(t[pos + k]); };
  if (b(0) != 0xEE || b(1) != 0x80 || b(2) != 0x80) return std::nullopt;
  if (b(3) != 0xEE || (b(4) != 0x82 && b(4) != 0x83) || (b(5) & 0xC0) != 0x80) return std::nullopt;
  unsigned cp = ((b(4) & 0x3Fu) << 6) | (b(5) & 0x3Fu);
  return static_cast<std::uint8_t>(cp & 0xFF);
}

namespace {
// Reads exactly n hexadecimal digits at pos; nothing when one is missing.
std::optional<std::uint32_t> read_hex(std::string_view t, std::size_t pos, std::size_t n) {
  if (pos + n > t.size()) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t k = 0; k < n; ++k) {
    char c = t[pos + k];
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    v = (v << 4) | d;
  }
  return v;
}
}  // namespace

std::optional<std::string> check_universal_char(std::string_view t, std::size_t pos) {
  if (pos + 1 >= t.size() || t[pos] != '\\') return std::nullopt;
  std::size_t n = t[pos + 1] == 'u' ? 4 : t[pos + 1] == 'U' ? 8 : 0;
  if (n == 0) return std::nullopt;
  auto v = read_hex(t, pos + 2, n);
  if (!v) return std::nullopt;
  bool ok = (*v >= 0xA0 || *v == 0x24 || *v == 0x40 || *v == 0x60) &&
            !(*v >= 0xD800 && *v <= 0xDFFF);
  if (ok) return std::nullopt;
  return std::string(t.substr(pos, 2 + n)) +
         " is not a valid universal character (C99 \xC2\xA7" "6.4.3p2)";
}

std::pair<std::optional<char32_t>, std::size_t> decode_universal_char(std::string_view t,
                                                                        std::size_t pos) {
  if (pos + 1 >= t.size() || t[pos] != '\\') return {std::nullopt, 0};
  std::size_t n = t[pos + 1] == 'u' ? 4 : t[pos + 1] == 'U' ? 8 : 0;
  if (n == 0) return {std::nullopt, 0};
  auto v = read_hex(t, pos + 2, n);
  if (!v || (*v >= 0xD800 && *v <= 0xDFFF) || *v > 0x10FFFF) return {std::nullopt, 0};
  return {static_cast<char32_t>(*v), 2 + n};
}

}  // namespace cc_core::pp
