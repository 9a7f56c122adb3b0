// The tokenizer of assembly text, for every dialect.
//
// One pass over the text with a single byte of look-back. Whether a byte
// starts a comment, a label definition or an operator depends on the
// dialect's option bytes and on whether the token is the first of its line
// (after a label and its colon the next token counts as first again), so
// the lexer keeps that position state between tokens.
#include "asm-core/lexer.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <string>

#include "asm-core/source.hpp"
#include "asm-core/text.hpp"

namespace asm_core {
namespace lexer {
namespace {

using K = AsmTokenKind;

// CR and LF are left out on purpose: they become Newline tokens and put the lexer back at the
// start of a line, so they must not be skipped as blanks.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\f';
}
constexpr bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_hex(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool is_hex_letter(char c) {
  return (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
// Identifier bytes by table: the scan of a name reads one entry a byte.
constexpr std::array<bool, 256> kIdentChars = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    // Bytes from 0x80 up count as name bytes, so a UTF-8 letter inside a name does not split it.
    // None of them can begin a name, though: the start tests go through is_letter.
    t[static_cast<std::size_t>(c)] = is_letter(ch) || is_digit(ch) || ch == '.' || ch == '?' ||
                                     ch == '@' || ch == '_' || c >= 0x80;
  }
  return t;
}();
// The cast keeps the index in 0..255 where plain char is signed; a byte such as 0xE9 would
// otherwise index below the table.
bool is_ident_char(char c) {
  return kIdentChars[static_cast<unsigned char>(c)];
}
// The one-byte tokens that no option changes, and their kinds.
constexpr std::string_view kPunctBytes = ",()+-:[]^~&.";
constexpr AsmTokenKind kPunctByteKinds[] = {
    AsmTokenKind::Comma, AsmTokenKind::LParen, AsmTokenKind::RParen,    AsmTokenKind::Plus,
    AsmTokenKind::Minus, AsmTokenKind::Colon,  AsmTokenKind::LBracket,  AsmTokenKind::RBracket,
    AsmTokenKind::Caret, AsmTokenKind::Tilde,  AsmTokenKind::Ampersand, AsmTokenKind::Dot};
// kPunctKinds pairs the two lists by index, so a byte added to one needs its kind at the same
// place in the other. This catches a difference in length, not in order.
static_assert(std::size(kPunctByteKinds) == kPunctBytes.size());
// How tokenize's loop treats a byte that starts a token. Other starts
// (and a Hash that may open a line directive) go through Lex::next.
enum class Start : std::uint8_t { Other, Blank, Break, Comment, Name, Digit, Punct, HashSign };
// '?', '@', '*', '/', '!', '%' and '$' stay Other because their meaning hangs on options, on the
// position in the line or on the next byte. A byte may leave Other only if run_loop then makes the
// same token for it as next().
constexpr std::array<Start, 256> kStarts = [] {
  std::array<Start, 256> t{};
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    Start s = Start::Other;
    if (ch == ' ' || ch == '\t' || ch == '\f') s = Start::Blank;
    if (ch == '\n' || ch == '\r') s = Start::Break;
    if (ch == ';') s = Start::Comment;
    if (is_letter(ch) || ch == '_') s = Start::Name;
    if (is_digit(ch)) s = Start::Digit;
    if (kPunctBytes.find(ch) != std::string_view::npos) s = Start::Punct;
    if (ch == '#') s = Start::HashSign;
    t[static_cast<std::size_t>(c)] = s;
  }
  return t;
}();
// Bytes after the start of a name: a Joiner ('!', '~') may continue it
// under scan_identifier's rules.
enum class NameByte : std::uint8_t { End, Part, Joiner };
constexpr std::array<NameByte, 256> kNameBytes = [] {
  std::array<NameByte, 256> t{};
  for (std::size_t c = 0; c < 256; ++c) t[c] = kIdentChars[c] ? NameByte::Part : NameByte::End;
  t['!'] = NameByte::Joiner;
  t['~'] = NameByte::Joiner;
  return t;
}();
// The kind of a Punct or HashSign start.
constexpr std::array<AsmTokenKind, 256> kPunctKinds = [] {
  std::array<AsmTokenKind, 256> t{};
  for (std::size_t i = 0; i < kPunctBytes.size(); ++i) {
    t[static_cast<unsigned char>(kPunctBytes[i])] = kPunctByteKinds[i];
  }
  t['#'] = AsmTokenKind::Hash;
  return t;
}();
// Bytes after a run of decimal digits that leave it a plain decimal: no
// name byte (a suffix, a fraction, a local label reference), no '$' and no
// ':' (a numeric label definition).
constexpr std::array<bool, 256> kDecimalEnds = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] =
        !kIdentChars[static_cast<std::size_t>(c)] && c != '$' && c != ':';
  }
  return t;
}();

// Expects a byte that is_hex accepts. Anything else falls through to the last line and gives a
// meaningless number.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Whether a token ends an operand; a '%' right after one is the operator.
bool is_operand_end(AsmTokenKind k) {
  return k == AsmTokenKind::Identifier || k == AsmTokenKind::Integer || k == AsmTokenKind::Float ||
         k == AsmTokenKind::RParen || k == AsmTokenKind::RBracket;
}

// A short-lived worker over one AsmLexer. All state that must last between tokens (position, line
// start, pending label, last operand) lives in `lx`, so a new Lex can be made for each call and go
// on where the last one stopped. `n` bounds every scan rather than the size of lx.text, because
// open_text sets it to 0 for a text it refuses. The scan methods move lx.pos past their token, and
// finish then updates the line state.
struct Lex {
  AsmLexer& lx;
  AsmDiagnosticSink& sink;
  std::string_view t;
  std::uint32_t n;

  // Past the end this answers NUL, which a text may also contain. Callers that must tell the two
  // apart test the index against `n` as well.
  char at(std::uint32_t i) const { return i < n ? t[i] : '\0'; }
  bool has(std::uint32_t i) const { return i < n; }

  AsmToken tok(K kind, std::uint32_t start, std::uint32_t end) const {
    AsmToken tk;
    tk.kind = kind;
    tk.start = start;
    tk.end = end;
    return tk;
  }

  void error(std::uint32_t s, std::uint32_t e, std::string_view msg) {
    error::emit(sink, error::make_error(DiagnosticCategory::SyntaxError, lx.file_name, s, e, msg));
  }
  void warning(std::uint32_t s, std::uint32_t e, std::string_view msg) {
    error::emit(sink,
                error::make_warning(DiagnosticCategory::SyntaxError, lx.file_name, s, e, msg));
  }

  // Stops in front of the line break, not behind it, so the next turn still makes the Newline
  // token that ends the statement.
  void skip_to_line_end() {
    while (lx.pos < n && t[lx.pos] != '\n' && t[lx.pos] != '\r') ++lx.pos;
  }

  // Identifier characters from pos, with the '!' and '~' continuations.
  AsmToken scan_identifier(std::uint32_t start) {
    // The scan goes on from lx.pos while the token begins at `start`, so a caller can hand over a
    // prefix it has already read. For "$12xyz", scan_hex stops at the 'x' with pos 3 and passes
    // start 0, and the name becomes the whole "$12xyz".
    std::uint32_t p = lx.pos;
    while (p < n) {
      const char c = t[p];
      if (is_ident_char(c)) {
        ++p;
      } else if (c == '!') {
        if (p + 1 >= n) {
          ++p;
          continue;
        }
        // A '!' stays in the name unless the next byte could begin an operand, where it is the
        // operator instead. "a!b" ends the name at "a"; "foo!," keeps "foo!"; in "a!!b" the first
        // '!' joins the name and the second is the operator.
        const char d = t[p + 1];
        const bool stops = is_letter(d) || is_digit(d) || d == '?' || d == '_' || d == '"' ||
                           d == '$' || d == '%' || d == '\'' || d == '(' || d == '-' || d == '.' ||
                           d == '@' || d == '~';
        if (stops) break;
        ++p;
      } else if (c == '~') {
        // "a~b" is one name, but "a~1" ends at "a" and leaves the '~' to become a token of its
        // own.
        const char d = at(p + 1);
        if (p + 1 < n && (is_letter(d) || d == '?' || d == '_')) {
          ++p;
        } else {
          break;
        }
      } else {
        break;
      }
    }
    lx.pos = p;
    AsmToken tk = tok(K::Identifier, start, p);
    tk.text = t.substr(start, p - start);
    return tk;
  }

  // Hex digits from p for a token starting at k.
  AsmToken scan_hex(std::uint32_t p, std::uint32_t k) {
    // '_' is dropped as a separator, while a single '?' turns the whole run into a name, since it
    // is a name byte and has no value as a digit.
    bool question = false;
    std::string digits;
    std::uint32_t q = p;
    while (q < n && (is_hex(t[q]) || t[q] == '_' || t[q] == '?')) {
      if (t[q] == '?') question = true;
      if (is_hex(t[q])) digits.push_back(t[q]);
      ++q;
    }
    const char after = at(q);
    // A letter directly behind the digits means this was a name from the start, so scan_identifier
    // takes over from here. With a '?' the name ends where the run ended.
    if (question || (q < n && is_letter(after) && !is_hex_letter(after))) {
      lx.pos = q;
      if (!question) return scan_identifier(k);
      AsmToken tk = tok(K::Identifier, k, q);
      tk.text = t.substr(k, q - k);
      return tk;
    }
    lx.pos = q;
    AsmToken tk = tok(K::Integer, k, q);
    // Leading zeros do not count toward the limit of 16 digits (64 bits): sixteen zeros and a 1
    // have one significant digit and read as 1. The all-zero case must be tested first, because
    // find_first_not_of then gives npos. On an error the position is already behind the literal,
    // so lexing goes on after it.
    if (digits.empty() || (digits.find_first_not_of('0') != std::string::npos &&
                           digits.size() - digits.find_first_not_of('0') > 16)) {
      error(k, q, "invalid hex literal");
      return tk;
    }
    std::uint64_t v = 0;
    for (char c : digits) v = (v << 4) | static_cast<std::uint64_t>(hex_value(c));
    tk.int_value = v;
    return tk;
  }

  // `k` is the index of the '%'. Each bit shifts the value left: "%101" goes 1, 2, 5. As in
  // scan_hex, '_' is skipped and a '?' makes the run a name, here with the '%' in its text.
  AsmToken scan_binary(std::uint32_t k) {
    std::uint32_t q = k + 1;
    bool question = false;
    bool any = false;
    std::uint64_t v = 0;
    while (q < n && (t[q] == '0' || t[q] == '1' || t[q] == '_' || t[q] == '?')) {
      if (t[q] == '?') question = true;
      if (t[q] == '0' || t[q] == '1') {
        any = true;
        v = (v << 1) | static_cast<std::uint64_t>(t[q] - '0');
      }
      ++q;
    }
    lx.pos = q;
    if (question) {
      AsmToken tk = tok(K::Identifier, k, q);
      tk.text = t.substr(k, q - k);
      return tk;
    }
    AsmToken tk = tok(K::Integer, k, q);
    if (!any) {
      error(k, q, "empty binary literal");
      return tk;
    }
    tk.int_value = v;
    return tk;
  }

  // `k` is the index of the '@'. "@17" goes 1, then 1 * 8 + 7 = 15. An 8 or 9 ends the literal and
  // starts the next token.
  AsmToken scan_at_octal(std::uint32_t k) {
    std::uint32_t q = k + 1;
    bool any = false;
    std::uint64_t v = 0;
    while (q < n && ((t[q] >= '0' && t[q] <= '7') || t[q] == '_')) {
      if (t[q] != '_') {
        any = true;
        v = (v << 3) | static_cast<std::uint64_t>(t[q] - '0');
      }
      ++q;
    }
    lx.pos = q;
    AsmToken tk = tok(K::Integer, k, q);
    if (!any) error(k, q, "empty octal literal");
    tk.int_value = any ? v : 0;
    return tk;
  }

  // Line breaks do not end a string: the loop looks for quotes and escapes alone. The token's text
  // is the raw slice between the outer quotes, so doubled quotes and backslash escapes are still
  // in it as written and whoever uses the text has to decode them.
  AsmToken scan_string(std::uint32_t k) {
    std::uint32_t q = k + 1;
    while (q < n) {
      const char c = t[q];
      if (c == '"') {
        if (at(q + 1) == '"' && q + 1 < n) {
          q += 2;
          continue;
        }
        lx.pos = q + 1;
        AsmToken tk = tok(K::String, k, q + 1);
        tk.text = t.substr(k + 1, q - k - 1);
        return tk;
      }
      // C-style sources (GNU syntax) escape a double quote inside a string.
      if (c == '\\' && (lx.options.string_escapes || lx.options.octal_syntax == 2) && q + 1 < n) {
        // Steps over the escaped byte as well, so that \" does not close the string.
        q += 2;
        continue;
      }
      ++q;
    }
    // An open quote takes the rest of the text: the token spans to the end, its text is empty, and
    // the next token is EndOfInput.
    warning(k, n, "unterminated string literal");
    lx.pos = n;
    AsmToken tk = tok(K::String, k, n);
    tk.text = std::string_view();
    return tk;
  }

  // Reads a quoted constant as a big-endian number, the first character highest: 'AB' goes 0x41,
  // then 0x4142. More than four bytes do not fit the Integer form and come back as a String.
  AsmToken scan_char_constant(std::uint32_t k) {
    std::uint32_t q = k + 1;
    std::uint64_t v = 0;
    std::uint32_t count = 0;
    // `count` is in decoded bytes, not source bytes. The value may lose its top bytes on long
    // constants, which does no harm because it is used only for a count of four or less.
    auto push = [&](std::uint8_t b) {
      v = (v << 8) | b;
      ++count;
    };
    while (q < n) {
      const unsigned char c = static_cast<unsigned char>(t[q]);
      if (c == '\n' || c == '\r') break;
      if (c == '\'') {
        if (at(q + 1) == '\'' && q + 1 < n) {
          push(0x27);
          q += 2;
          continue;
        }
        lx.pos = q + 1;
        // 'ABCD' gives Integer 0x41424344, while 'ABCDE' counts five and becomes a String whose
        // text is the undecoded slice between the quotes. An empty constant counts 0 and gives
        // Integer 0.
        if (count <= 4) {
          AsmToken tk = tok(K::Integer, k, q + 1);
          tk.int_value = v;
          return tk;
        }
        AsmToken tk = tok(K::String, k, q + 1);
        tk.text = t.substr(k + 1, q - k - 1);
        return tk;
      }
      if (c == '\\' && lx.options.string_escapes) {
        // A backslash with nothing behind it on the line stands for itself. Taking it as an escape
        // would step over the line break and run the constant into the next line.
        if (q + 1 >= n || t[q + 1] == '\n' || t[q + 1] == '\r') {
          push(0x5C);
          ++q;
          continue;
        }
        const EscapeResult r = lib::unescape_char(static_cast<std::uint8_t>(t[q + 1]));
        for (std::uint8_t i = 0; i < r.count; ++i) push(r.bytes[i]);
        if (r.unrecognised) warning(k, q + 2, "unknown electric backslash escape");
        q += 2;
        continue;
      }
      // The codec's pair U+E000, U+E080..U+E0FF stands for one source byte.
      if (c == 0xEE && q + 5 < n + 0 && static_cast<unsigned char>(t[q + 1]) == 0x80 &&
          static_cast<unsigned char>(t[q + 2]) == 0x80) {
        const unsigned char b0 = static_cast<unsigned char>(t[q + 3]);
        const unsigned char b1 = static_cast<unsigned char>(t[q + 4]);
        const unsigned char b2 = static_cast<unsigned char>(t[q + 5]);
        // Decodes the three UTF-8 bytes behind the marker EE 80 80. With EE 82 A9: 0xE000 + (0x02
        // << 6) + 0x29 = 0xE0A9, so the byte pushed is 0xA9. Six source bytes thus count as one
        // toward the limit of four.
        const std::uint32_t cp = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
        if ((b0 & 0xF0) == 0xE0 && cp >= 0xE080 && cp <= 0xE0FF) {
          push(static_cast<std::uint8_t>(cp & 0xFF));
          q += 6;
          continue;
        }
      }
      // Other bytes are taken one by one, so a character of two UTF-8 bytes adds two to the count.
      push(c);
      ++q;
    }
    // Unlike a string, a character constant ends at the line break. The break is not consumed, so
    // the damage stays within this line and the Newline token still follows.
    warning(k, q, "unterminated char literal");
    lx.pos = q;
    if (count <= 4) {
      AsmToken tk = tok(K::Integer, k, q);
      tk.int_value = v;
      return tk;
    }
    AsmToken tk = tok(K::String, k, q);
    tk.text = std::string_view();
    return tk;
  }

  // True for a 'b' or 'f' (either case) at `p` that no name byte follows: "1b," is a reference,
  // "1bx" is not. The end of the text counts as a good ending.
  bool gnu_ref_follows(std::uint32_t p) const {
    const char c = at(p);
    if (p >= n || !(c == 'b' || c == 'B' || c == 'f' || c == 'F')) return false;
    if (p + 1 >= n) return true;
    const char d = t[p + 1];
    return static_cast<unsigned char>(d) < 0x80 && !is_ident_char(d);
  }

  // `p` is the index of the direction letter, which gnu_ref_follows must have accepted. The letter
  // belongs to the token, and aux is 1 for forward, 0 for backward.
  AsmToken numeric_ref(std::uint32_t k, std::uint32_t p, std::uint32_t number) {
    AsmToken tk = tok(K::NumericLabelRef, k, p + 1);
    tk.aux = (t[p] == 'f' || t[p] == 'F') ? 1 : 0;
    tk.label_number = number;
    lx.pos = p + 1;
    return tk;
  }

  // A float from the text [from, q) without its '_' separators; the token
  // spans [k, q).
  AsmToken float_token(std::uint32_t k, std::uint32_t from, std::uint32_t q) {
    // strtod needs a terminated string and knows no '_', so the digits are copied: "1_0.5" is
    // parsed as "10.5".
    std::string digits;
    for (std::uint32_t i = from; i < q; ++i) {
      if (t[i] != '_') digits.push_back(t[i]);
    }
    lx.pos = q;
    AsmToken tk = tok(K::Float, k, q);
    char* endp = nullptr;
    const double d = std::strtod(digits.c_str(), &endp);
    // The whole copy must be used up. "1e+" reaches here because a sign after the 'e' is enough
    // for scan_number; strtod stops before the 'e', and the literal is reported and given the
    // value 0.0.
    if (endp == nullptr || *endp != '\0') {
      error(k, q, "invalid float literal");
      tk.float_value = 0.0;
    } else {
      tk.float_value = d;
    }
    return tk;
  }

  // GNU's float literal at k: '0', a float letter, then a decimal float
  // with an optional sign (0r1.5, 0f-2.5e3, 0d.25, 0s1.). Answers the end
  // of the literal, or 0 when there is none. 0x and 0X stand for a float
  // only where the text cannot be hex: unsigned digits with a fraction
  // (0x-1 is 0 minus 1 to GNU). The literal must not run into a name
  // byte, so 0f1h stays MASM hex; a bare 0f stays a label reference.
  std::uint32_t gnu_float_end(std::uint32_t k) const {
    const char letter = at(k + 1);
    const bool hex = letter == 'x' || letter == 'X';
    if (!hex && std::string_view("rRfFdDsSeEpP").find(letter) == std::string_view::npos) return 0;
    std::uint32_t q = k + 2;
    const bool sign = at(q) == '+' || at(q) == '-';
    if (sign) ++q;
    const std::uint32_t first = q;
    while (is_digit(at(q))) ++q;
    bool digits = q > first;
    bool fraction = false;
    // A fraction may lack digits on one side but not on both: ".5" counts, and "1." counts when no
    // name byte follows the dot.
    if (at(q) == '.' && (is_digit(at(q + 1)) || (digits && !is_ident_char(at(q + 1))))) {
      fraction = true;
      ++q;
      while (is_digit(at(q))) {
        ++q;
        digits = true;
      }
    }
    if (!digits) return 0;
    if ((at(q) == 'e' || at(q) == 'E') &&
        (is_digit(at(q + 1)) || ((at(q + 1) == '+' || at(q + 1) == '-') && is_digit(at(q + 2))))) {
      // Skips the 'e' together with the sign or first digit behind it, whichever the test above
      // found; the loop takes the digits that are left.
      q += 2;
      while (is_digit(at(q))) ++q;
    }
    if (is_ident_char(at(q))) return 0;
    // "0x1.5" passes as a float, while "0x15" has no fraction and "0x-1.5" has a sign, so both
    // answer 0 and are left to the tests after this one. Zero cannot be a real answer, since a
    // literal ends at least three bytes past `k`.
    if (hex && (sign || !fraction)) return 0;
    return q;
  }

  // Tries the number forms from the most specific to plain decimal, and the order matters because
  // they share bytes: a 'b' is a binary prefix, a hex digit and a backward reference. A form that
  // does not match, or whose option is off, leaves lx.pos alone and falls through. `L` says that
  // the token is first on its line, where alone a numeric label can be defined.
  AsmToken scan_number(std::uint32_t k, bool L) {
    const TokenizerOptions& o = lx.options;
    // Digits right behind a '.' belong to a dotted name, so they are not taken as numeric labels.
    // The test of `k` against 0 must come first, as there is no byte before the first one.
    const bool gnu = o.numeric_locals == 1 && (k == 0 || t[k - 1] != '.');
    const char c = t[k];
    // GNU's float prefixes come with its 0b literals.
    if (c == '0' && o.binary_0b) {
      // The value text starts two bytes in: for "0r1.5" the token spans all five bytes and "1.5"
      // is parsed.
      if (const std::uint32_t q = gnu_float_end(k)) return float_token(k, k + 2, q);
    }
    if (c == '$') {
      std::uint32_t p = k + 1;
      // "$0x1F" is read like "$1F". A hex digit must follow the 'x'; otherwise scan_hex starts at
      // the '0', meets the 'x' and makes a name of it.
      if ((at(p) == '0') && (at(p + 1) == 'x' || at(p + 1) == 'X') && p + 2 < n &&
          is_hex(t[p + 2])) {
        p += 2;
      }
      return scan_hex(p, k);
    }
    if (c == '0' && (at(k + 1) == 'x' || at(k + 1) == 'X') && k + 2 < n && is_hex(t[k + 2]) &&
        o.hex_0x) {
      return scan_hex(k + 2, k);
    }
    // At least one bit must follow the prefix, so a bare "0b" falls through and can still be a
    // backward reference to label 0. This stands before the MASM test, which would take the 'b' as
    // a hex digit.
    if (c == '0' && (at(k + 1) == 'b' || at(k + 1) == 'B') && k + 2 < n &&
        (t[k + 2] == '0' || t[k + 2] == '1') && o.binary_0b) {
      std::uint32_t q = k + 2;
      std::uint64_t v = 0;
      while (q < n && (t[q] == '0' || t[q] == '1' || t[q] == '_')) {
        if (t[q] != '_') v = (v << 1) | static_cast<std::uint64_t>(t[q] - '0');
        ++q;
      }
      lx.pos = q;
      AsmToken tk = tok(K::Integer, k, q);
      tk.int_value = v;
      return tk;
    }
    // MASM hexadecimal: hex digits with at least one letter and a closing 'h'.
    {
      // Looks ahead at most 20 bytes for the closing 'h' and changes no state until it is found,
      // so any other number goes on to the tests below. "0FFh" stops at the 'h' with `letter` set
      // and gives 255.
      std::uint32_t j = k;
      bool letter = false;
      while (j < n && j - k < 20 && (is_hex(t[j]) || t[j] == '_')) {
        if (is_hex_letter(t[j])) letter = true;
        ++j;
      }
      if (letter && j < n && (t[j] == 'h' || t[j] == 'H')) {
        // The 'h' must be the last name byte: "0FFhx" is not a MASM literal.
        const bool end_ok =
            j + 1 >= n || (static_cast<unsigned char>(t[j + 1]) < 0x80 && !is_ident_char(t[j + 1]));
        if (end_ok) {
          std::string digits;
          for (std::uint32_t i = k; i < j; ++i) {
            if (t[i] != '_') digits.push_back(t[i]);
          }
          lx.pos = j + 1;
          AsmToken tk = tok(K::Integer, k, j + 1);
          // The same limit as in scan_hex: leading zeros are free, 16 significant digits are the
          // most.
          const auto nz = digits.find_first_not_of('0');
          if (digits.empty() || (nz != std::string::npos && digits.size() - nz > 16)) {
            error(k, j + 1, "invalid MASM hex literal");
            return tk;
          }
          std::uint64_t v = 0;
          for (char d : digits) v = (v << 4) | static_cast<std::uint64_t>(hex_value(d));
          tk.int_value = v;
          return tk;
        }
      }
    }
    // A leading zero followed by an octal digit: "017" goes 0, 1, 15. The digits are kept as text
    // too, because a label is numbered differently from a value.
    if (c == '0' && at(k + 1) >= '0' && at(k + 1) <= '7' && k + 1 < n && o.octal_syntax >= 2) {
      std::uint32_t q = k;
      std::uint64_t v = 0;
      std::string digits;
      while (q < n && ((t[q] >= '0' && t[q] <= '7') || t[q] == '_')) {
        if (t[q] != '_') {
          v = (v << 3) | static_cast<std::uint64_t>(t[q] - '0');
          digits.push_back(t[q]);
        }
        ++q;
      }
      // Labels are numbered in decimal even with a leading zero: "010:" defines label 10, although
      // 010 as a value is 8.
      auto label_number = [&]() -> std::uint32_t {
        std::uint64_t d = 0;
        if (digits.size() > 19) return static_cast<std::uint32_t>(v);
        for (char ch : digits) d = d * 10 + static_cast<std::uint64_t>(ch - '0');
        return static_cast<std::uint32_t>(d);
      };
      // The colon is part of the definition token, so no Colon token follows; finish handles this
      // kind by itself to put the next token first on the line.
      if (gnu && L && at(q) == ':' && q < n) {
        lx.pos = q + 1;
        AsmToken tk = tok(K::NumericLabelDef, k, q + 1);
        tk.label_number = label_number();
        return tk;
      }
      if (gnu && gnu_ref_follows(q)) return numeric_ref(k, q, label_number());
      lx.pos = q;
      AsmToken tk = tok(K::Integer, k, q);
      tk.int_value = v;
      return tk;
    }
    // Decimal, with an optional fraction and exponent.
    std::uint32_t q = k;
    while (q < n && (is_digit(t[q]) || t[q] == '_')) ++q;
    bool is_float = false;
    // A digit must follow the dot, so in "1.w" the number ends at 1 and the dot and "w" become
    // tokens of their own.
    if (at(q) == '.' && q + 1 < n && is_digit(t[q + 1])) {
      is_float = true;
      ++q;
      while (q < n && (is_digit(t[q]) || t[q] == '_')) ++q;
    }
    if ((at(q) == 'e' || at(q) == 'E') && q < n && q + 1 < n &&
        (t[q + 1] == '+' || t[q + 1] == '-' || is_digit(t[q + 1]))) {
      is_float = true;
      ++q;
      if (t[q] == '+' || t[q] == '-') ++q;
      while (q < n && is_digit(t[q])) ++q;
    }
    if (is_float) return float_token(k, k, q);
    std::uint64_t v = 0;
    bool overflow = false;
    for (std::uint32_t i = k; i < q; ++i) {
      if (t[i] == '_') continue;
      const std::uint64_t dv = static_cast<std::uint64_t>(t[i] - '0');
      // Tests before multiplying, so `v` cannot wrap. For 18446744073709551615 the last step
      // compares 1844674407370955161 with (UINT64_MAX - 5) / 10, which is equal, and passes. With
      // a last digit of 6 the bound drops to 1844674407370955160 and the literal is out of range.
      if (v > (UINT64_MAX - dv) / 10) {
        overflow = true;
        break;
      }
      v = v * 10 + dv;
    }
    if (overflow) {
      // The whole run of digits is consumed, so one literal gives one report and lexing goes on
      // behind it. The policy decides how severe the report is.
      lx.pos = q;
      error::report_by_policy(sink, DiagnosticCategory::ParserHeuristic, lx.file_name, k, q,
                              "integer literal out of range");
      return tok(K::Integer, k, q);
    }
    if (q < n) {
      if (gnu && L && t[q] == ':') {
        lx.pos = q + 1;
        AsmToken tk = tok(K::NumericLabelDef, k, q + 1);
        tk.label_number = static_cast<std::uint32_t>(v);
        return tk;
      }
      if (gnu && gnu_ref_follows(q)) return numeric_ref(k, q, static_cast<std::uint32_t>(v));
      // "10$" is a local label name with the '$' in its text. Before a digit or hex letter the '$'
      // opens a hex literal instead, so "10$ff" gives 10 and leaves "$ff" for the next token.
      if (t[q] == '$' && (q + 1 >= n || !(is_digit(t[q + 1]) || is_hex_letter(t[q + 1])))) {
        lx.pos = q + 1;
        AsmToken tk = tok(K::Identifier, k, q + 1);
        tk.text = t.substr(k, q + 1 - k);
        return tk;
      }
    }
    lx.pos = q;
    AsmToken tk = tok(K::Integer, k, q);
    tk.int_value = v;
    return tk;
  }

  // Step 22: a '#' first on its line under hash_lines. True when the '#'
  // opens an include of an assembly source, which then lexes as tokens.
  bool include_line_hash(std::uint32_t k) {
    std::uint32_t p = k + 1;
    while (p < n && (t[p] == ' ' || t[p] == '\t')) ++p;
    // One byte must follow the word, as the check of the delimiter reads it. That check keeps
    // "#included" from matching.
    if (p + 7 >= n + 0 || !lib::iequals(t.substr(p, 7), "include")) return false;
    if (p + 7 >= n) return false;
    const char after = t[p + 7];
    if (!(after == '\t' || after == '\n' || after == '\r' || after == ' ' || after == '"' ||
          after == '\'' || after == '<')) {
      return false;
    }
    p += 7;
    while (p < n && (t[p] == ' ' || t[p] == '\t')) ++p;
    // A name in angle brackets passes the delimiter test but stops here: the line opens tokens
    // only for a quoted name that is_asm_source_name accepts. For a false answer the caller skips
    // the whole line.
    if (p >= n || (t[p] != '"' && t[p] != '\'')) return false;
    const auto close = t.find(t[p], p + 1);
    if (close == std::string_view::npos) return false;
    return lib::is_asm_source_name(t.substr(p + 1, close - p - 1));
  }

  // Reports the byte and leaves lx.pos alone; the caller has to step over it, or the lexer would
  // meet the same byte again.
  void unexpected(std::uint32_t k) {
    const unsigned char c = static_cast<unsigned char>(t[k]);
    std::string msg = "unexpected character '";
    msg.push_back(static_cast<char>(c));
    msg += "'; if this is an assignment, use 'label EQU expr' or 'label = expr'";
    // Control characters, and every byte under strict, are errors whatever the policy says; for
    // the rest the policy decides.
    if (c < 0x20 || c == 0x7F || lx.options.strict) {
      error::emit(sink, error::make_error_owned(DiagnosticCategory::SyntaxError, lx.file_name, k,
                                                k + 1, std::move(msg)));
    } else {
      error::report_by_policy_owned(sink, DiagnosticCategory::ParserHeuristic, lx.file_name, k,
                                    k + 1, std::move(msg));
    }
  }

  // Each token made by next() passes through here. `L` is the line-start state before the token,
  // which next() has already cleared in `lx`. In "lbl: move" the name sets label_pending, the
  // colon finds it set and turns at_line_start back on, and "move" again counts as first. Blanks
  // do not come through here, so "lbl :" works the same way.
  AsmToken finish(AsmToken tk, bool L) {
    lx.after_operand = is_operand_end(tk.kind);
    if (lx.options.numeric_locals != 0) {
      if ((tk.kind == K::Identifier || tk.kind == K::Integer) && L) {
        lx.label_pending = true;
      } else if (tk.kind == K::Colon && lx.label_pending) {
        lx.at_line_start = true;
        lx.label_pending = false;
      } else if (tk.kind == K::Dot && L) {
        // A leading dot keeps the line start alive: in ".L1: nop" the name behind the dot is still
        // first, so it can become the pending label and its colon can free the place for "nop".
        lx.at_line_start = true;
        lx.label_pending = false;
      } else if (tk.kind == K::NumericLabelDef) {
        lx.at_line_start = true;
        lx.label_pending = false;
      } else {
        lx.label_pending = false;
      }
    }
    return tk;
  }

  AsmToken one(K kind, std::uint32_t k, std::uint32_t len, bool L) {
    lx.pos = k + len;
    return finish(tok(kind, k, k + len), L);
  }

  // The loop of tokenize. Names, plain decimals, line breaks, comments
  // after ';' and one-byte punctuation are made here with the position
  // state in locals, as next() would make them; every other start goes
  // through next().
  // Tokens up to the end of input, or up to and with the `lines`-th line
  // break the loop makes (0: no such stop): true once the end-of-input
  // token is made. A stop leaves the state in `lx`, so the next call goes
  // on as if the loop had not stopped.
  bool run(std::vector<AsmToken>& out, std::uint32_t lines = 0) {
    // A text that ends in a line break, as a whole source does, lets the
    // scans of names and digits run without a bounds test.
    // Without numeric locals the label state stays as it is.
    const bool end_stops = n > 0 && kStarts[static_cast<unsigned char>(t[n - 1])] == Start::Break;
    // Both flags hold for the whole call, so they become template arguments and the loop need not
    // test them for each byte or token.
    const bool locals = lx.options.numeric_locals != 0;
    if (end_stops) {
      return locals ? run_loop<true, true>(out, lines) : run_loop<true, false>(out, lines);
    }
    return locals ? run_loop<false, true>(out, lines) : run_loop<false, false>(out, lines);
  }

  // Works on local copies of the position state, and `lx` is stale while it does: the copies must
  // be written back before next() or a return, and read again after next(). Tokens made here must
  // equal those of next() and finish(), so a change to names, decimals, line breaks, ';' comments
  // or punctuation there has to be made here too.
  template <bool kEndStops, bool kLocals>
  bool run_loop(std::vector<AsmToken>& out, std::uint32_t lines) {
    using Byte = unsigned char;
    // Unsigned bytes can index the 256-entry tables directly, without the cast that plain char
    // needs.
    const Byte* const base = reinterpret_cast<const Byte*>(t.data());
    const Byte* const end = base + n;
    // Below the end while scanning a name or digits: always so when the
    // text ends in a line break, which stops them.
    auto inside = [end](const Byte* p) { return kEndStops || p != end; };
    auto offset = [base](const Byte* p) { return static_cast<std::uint32_t>(p - base); };
    const bool hash_lines = lx.options.hash_lines != 0;
    const bool percent_registers = lx.options.percent_registers != 0;
    // Under these options a '#' anywhere starts a line comment.
    const bool hash_comments = lx.options.hash_lines == 1 && lx.options.mwc_tokens != 0;
    const Byte* q = base + lx.pos;
    bool line_start = lx.at_line_start;
    bool pending = lx.label_pending;
    // after_operand follows from the last token made; it is settled only
    // when next() needs it.
    const bool after_before = lx.after_operand;
    // `out` may already hold tokens from earlier calls; those must not decide after_operand for
    // this one.
    const std::size_t first = out.size();
    // The reference is good until the next token is added, since growing the vector moves its
    // elements. Callers use it at once to set the text or value.
    auto add = [&](K kind, const Byte* from, const Byte* to) -> AsmToken& {
      AsmToken& tk = out.emplace_back();
      tk.kind = kind;
      tk.start = offset(from);
      tk.end = tk.start + static_cast<std::uint32_t>(to - from);
      return tk;
    };
    for (;;) {
      const Byte* const k = q;
      // At the end there is no byte to look up; Other sends the loop to next(), which makes the
      // EndOfInput token.
      const Start start = k != end ? kStarts[*k] : Start::Other;
      switch (start) {
        case Start::Blank:
          ++q;
          continue;
        case Start::Name: {
          const Byte* p = k + 1;
          while (inside(p) && kNameBytes[*p] == NameByte::Part) ++p;
          // '!' and '~' may continue a name: scan_identifier decides.
          if (inside(p) && kNameBytes[*p] == NameByte::Joiner) break;
          add(K::Identifier, k, p).text =
              std::string_view(reinterpret_cast<const char*>(k), static_cast<std::size_t>(p - k));
          // One blank after a name (a mnemonic, mostly) is passed over
          // here rather than by another turn of the loop.
          q = kEndStops ? p + (kStarts[*p] == Start::Blank) : p;
          // The same as finish does for a name: it is a pending label exactly when it was first on
          // the line.
          if (kLocals) pending = line_start;
          line_start = false;
          continue;
        }
        case Start::Digit: {
          const Byte* p = k;
          std::uint64_t v = 0;
          while (inside(p) && is_digit(static_cast<char>(*p))) {
            // May wrap for long runs, but such a value is thrown away: more than 19 digits leave
            // the switch and next() scans the number again from its start. Nineteen digits reach
            // at most 9999999999999999999, which fits in 64 bits.
            v = v * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
          }
          // Octal and prefixed forms start with '0'; twenty digits may
          // overflow.
          if ((*k == '0' && p - k > 1) || p - k > 19 || (inside(p) && !kDecimalEnds[*p])) break;
          add(K::Integer, k, p).int_value = v;
          q = p;
          if (kLocals) pending = line_start;
          line_start = false;
          continue;
        }
        case Start::Break: {
          // CR LF is one break and one token of two bytes, so it also counts once toward `lines`.
          q = k + ((*k == '\r' && k + 1 != end && k[1] == '\n') ? 2 : 1);
          add(K::Newline, k, q);
          if (kLocals) pending = false;
          line_start = true;
          // So is one that starts a line.
          if (q != end) q += kStarts[*q] == Start::Blank;
          // Counts the breaks made in this case. When next() skips a comment line it makes the
          // break behind it itself, and that one is not counted, so a call may deliver more lines
          // than asked for but always stops right after a break.
          if (lines != 0 && --lines == 0) {
            lx.pos = offset(q);
            lx.at_line_start = true;
            lx.label_pending = pending;
            lx.after_operand = is_operand_end(K::Newline);
            return false;
          }
          continue;
        }
        case Start::Comment:
          while (q != end && *q != '\n' && *q != '\r') ++q;
          continue;
        case Start::HashSign:
          // A '#' that may open a line directive or a comment needs next() to decide; any other is
          // a one-byte token like the punctuation below.
          if ((line_start && hash_lines) || hash_comments) break;
          [[fallthrough]];
        case Start::Punct: {
          const K kind = kPunctKinds[*k];
          q = k + 1;
          add(kind, k, q);
          // Saved because the next statement clears it, and the test for a leading dot still needs
          // the old value.
          const bool was_line_start = line_start;
          line_start = false;
          if (kLocals) {
            if ((kind == K::Colon && pending) || (kind == K::Dot && was_line_start))
              line_start = true;
            pending = false;
          }
          continue;
        }
        case Start::Other: {
          // A register written "%d0" is its name without the '%'.
          if (!percent_registers || k == end || *k != '%') break;
          // The token starts behind the '%', so both its span and its text leave that byte out, as
          // they do in next().
          const Byte* p = k + 1;
          if (p == end || !is_letter(static_cast<char>(*p))) break;
          ++p;
          while (inside(p) && kNameBytes[*p] == NameByte::Part) ++p;
          if (inside(p) && kNameBytes[*p] == NameByte::Joiner) break;
          add(K::Identifier, k + 1, p).text = std::string_view(reinterpret_cast<const char*>(k + 1),
                                                               static_cast<std::size_t>(p - k - 1));
          q = p;
          if (kLocals) pending = line_start;
          line_start = false;
          continue;
        }
      }
      // `q` has not moved since `k` when a case breaks out, so next() scans the token again from
      // its first byte, with the state written back here.
      lx.pos = offset(q);
      lx.at_line_start = line_start;
      lx.label_pending = pending;
      // With nothing added in this call, the value from before the call still holds. The '%' test
      // in next() depends on it.
      lx.after_operand = out.size() > first ? is_operand_end(out.back().kind) : after_before;
      out.push_back(next());
      if (out.back().kind == K::EndOfInput) return true;
      q = base + lx.pos;
      line_start = lx.at_line_start;
      pending = lx.label_pending;
    }
  }

  // Each turn either returns a token or moves lx.pos forward and goes round again. The order of
  // the tests is part of the rules: comments and line directives come before the operators that
  // share their first byte.
  AsmToken next() {
    const TokenizerOptions& o = lx.options;
    for (;;) {
      while (lx.pos < n && is_blank(t[lx.pos])) ++lx.pos;
      if (lx.pos >= n) return finish(tok(K::EndOfInput, lx.pos, lx.pos), lx.at_line_start);
      const std::uint32_t k = lx.pos;
      const char c = t[k];
      const bool L = lx.at_line_start;
      // A NUL or ^Z ends the input where it stands, and lx.pos is not moved, so further calls
      // answer EndOfInput again. push_file cuts an included text at the start of this token.
      if (c == '\0' || c == 0x1A) return finish(tok(K::EndOfInput, k, k), L);
      if (c == '\n' || c == '\r') {
        const std::uint32_t len = (c == '\r' && at(k + 1) == '\n' && k + 1 < n) ? 2 : 1;
        lx.at_line_start = true;
        return one(K::Newline, k, len, L);
      }
      if (c == ';' || (c == '*' && L && o.star_comments)) {
        skip_to_line_end();
        continue;
      }
      if (c == '#' && L && o.hash_lines) {
        if (include_line_hash(k)) {
          // A real include keeps its '#' as a token and the rest of the line is lexed normally;
          // every other '#' line is skipped up to its break.
          lx.at_line_start = false;
          return one(K::Hash, k, 1, L);
        }
        skip_to_line_end();
        continue;
      }
      // Cleared before the token is scanned, because finish may turn it on again after a label's
      // colon; clearing it afterwards would undo that. `L` keeps the old value for the tests
      // below.
      lx.at_line_start = false;
      // The common starts first: no test below claims a letter or a digit.
      if (is_letter(c)) return finish(scan_identifier(k), L);
      if (is_digit(c)) return finish(scan_number(k, L), L);
      if (c == '|' && o.bar_comments) {
        skip_to_line_end();
        continue;
      }
      if (c == '/') {
        const char d = at(k + 1);
        // "//" opens a comment only at the start of the text or behind a blank or line break, so
        // in "a//b" this test does not take the slashes.
        if (k + 1 < n && d == '/' &&
            (k == 0 || t[k - 1] == '\t' || t[k - 1] == '\n' || t[k - 1] == '\r' ||
             t[k - 1] == ' ')) {
          skip_to_line_end();
          continue;
        }
        if (k + 1 < n && d == '*' && o.bar_comments) {
          const auto close = t.find("*/", k + 2);
          // Line breaks inside the comment give no Newline tokens, so the text before and behind
          // it stays one statement. Without a closing mark the rest of the text is the comment.
          lx.pos = close == std::string_view::npos ? n : static_cast<std::uint32_t>(close + 2);
          continue;
        }
        if (o.slash_comments == 1) {
          skip_to_line_end();
          continue;
        }
        return one(K::Slash, k, 1, L);
      }
      if (c == '\\') {
        const char d = at(k + 1);
        if (o.backslash_names && k + 1 < n && (is_letter(d) || d == '_')) {
          // The scan starts behind the backslash but the token starts on it, so the backslash is
          // part of the name.
          lx.pos = k + 1;
          return finish(scan_identifier(k), L);
        }
        if (k + 1 >= n) return one(K::Backslash, k, 1, L);
        // A backslash in front of a line break joins the lines: the break is swallowed without a
        // Newline token, and the next line is not treated as the start of one.
        if (d == '\n') {
          lx.pos = k + 2;
          continue;
        }
        if (d == '\r') {
          lx.pos = (at(k + 2) == '\n' && k + 2 < n) ? k + 3 : k + 2;
          continue;
        }
        if (d == '0' || d == '@') return one(K::MacroSpecial, k, 2, L);
        if (d >= '1' && d <= '9') {
          // One digit is taken: "\12" is argument 1 followed by the number 2.
          lx.pos = k + 2;
          AsmToken tk = tok(K::MacroArg, k, k + 2);
          tk.aux = static_cast<std::uint8_t>(d - '0');
          return finish(tk, L);
        }
        return one(K::Backslash, k, 1, L);
      }
      if (c == '*') return one(K::Star, k, 1, L);
      // Without the option a '?' starts a name, which the test further down picks up.
      if (c == '?' && o.question_token) return one(K::Question, k, 1, L);
      if (c == '.') return one(K::Dot, k, 1, L);
      if (is_digit(c)) return finish(scan_number(k, L), L);
      if (c == '$') {
        if (o.mwc_tokens) return one(K::Hash, k, 1, L);
        const char d = at(k + 1);
        if (k + 1 < n && (is_digit(d) || d == '?' || is_hex_letter(d))) {
          return finish(scan_number(k, L), L);
        }
        if (k + 1 < n && d == '\\') {
          // Drops the '$' and lexes what follows, so "$\1" comes out as the macro argument alone.
          lx.pos = k + 1;
          continue;
        }
        if (k + 1 < n && d == '[') return one(K::Hash, k, 1, L);
        return one(K::Dollar, k, 1, L);
      }
      if (c == '%') {
        const char d = at(k + 1);
        if (o.percent_registers && k + 1 < n && is_letter(d)) {
          lx.pos = k + 1;
          return finish(scan_identifier(k + 1), L);
        }
        // Tells the modulo operator from a binary literal by the blank in front: "8%10" gives 8,
        // Percent, 10, while "8 %10" gives 8 and, under percent_binary, the literal 2.
        if (lx.after_operand && (k == 0 || (t[k - 1] != '\t' && t[k - 1] != ' '))) {
          return one(K::Percent, k, 1, L);
        }
        if (o.percent_binary && k + 1 < n) {
          if (d == '\\') {
            lx.pos = k + 1;
            continue;
          }
          if (d == '0' || d == '1' || d == '?') return finish(scan_binary(k), L);
        }
        unexpected(k);
        lx.pos = k + 1;
        continue;
      }
      if (c == '"') return finish(scan_string(k), L);
      if (c == '\'') return finish(scan_char_constant(k), L);
      if (c == '@' && o.octal_syntax == 1 && at(k + 1) >= '0' && at(k + 1) <= '7' && k + 1 < n) {
        return finish(scan_at_octal(k), L);
      }
      if (is_letter(c) || c == '_' || c == '?' || c == '@') {
        lx.pos = k;
        return finish(scan_identifier(k), L);
      }
      switch (c) {
        case '<':
          if (at(k + 1) == '=' && k + 1 < n) return one(K::LessEqual, k, 2, L);
          if (at(k + 1) == '<' && k + 1 < n) return one(K::ShiftLeft, k, 2, L);
          return one(K::Less, k, 1, L);
        case '>':
          if (at(k + 1) == '=' && k + 1 < n) return one(K::GreaterEqual, k, 2, L);
          if (at(k + 1) == '>' && k + 1 < n) return one(K::ShiftRight, k, 2, L);
          return one(K::Greater, k, 1, L);
        case '!':
          // '!' is the same operator as '|', except first on a line in dialects that give it a
          // meaning there.
          return one((L && o.bang_operator) ? K::Bang : K::Pipe, k, 1, L);
        case '#':
          if (o.hash_lines == 1 && o.mwc_tokens) {
            skip_to_line_end();
            continue;
          }
          return one(K::Hash, k, 1, L);
        case '{':
        case '}':
          // In dialects without brace tokens a line that begins with a brace is skipped like a
          // comment; further along the line a brace is still a token.
          if (L && !o.braces_are_tokens) {
            skip_to_line_end();
            continue;
          }
          return one(c == '{' ? K::LBrace : K::RBrace, k, 1, L);
        case '=':
          // "=" and "==" give the same kind; just the length of the span differs.
          return one(K::Equal, k, (at(k + 1) == '=' && k + 1 < n) ? 2 : 1, L);
        // The one-byte tokens from here on repeat what run_loop makes from its table, because
        // next_token calls this method directly and never enters that loop.
        case '&':
          return one(K::Ampersand, k, 1, L);
        case '(':
          return one(K::LParen, k, 1, L);
        case ')':
          return one(K::RParen, k, 1, L);
        case '+':
          return one(K::Plus, k, 1, L);
        case ',':
          return one(K::Comma, k, 1, L);
        case '-':
          return one(K::Minus, k, 1, L);
        case ':':
          return one(K::Colon, k, 1, L);
        case '[':
          return one(K::LBracket, k, 1, L);
        case ']':
          return one(K::RBracket, k, 1, L);
        case '^':
          return one(K::Caret, k, 1, L);
        case '|':
          return one(K::Pipe, k, 1, L);
        case '~':
          return one(K::Tilde, k, 1, L);
        default:
          break;
      }
      // Such a byte is fine inside a name but cannot begin a token. Each byte is reported on its
      // own, so a stray character of three UTF-8 bytes gives three reports.
      if (static_cast<unsigned char>(c) >= 0x80) {
        error::report_by_policy(
            sink, DiagnosticCategory::ParserHeuristic, lx.file_name, k, k + 1,
            "non-ASCII byte in source; if this is a comment, use ASCII only in strict mode");
      } else {
        unexpected(k);
      }
      lx.pos = k + 1;
    }
  }
};

}  // namespace

// Sets the text, the name and the options; the position state keeps the defaults of AsmLexer. One
// lexer serves one text from front to back, as each call resumes from the state the last one left.
AsmLexer make(std::string_view text, std::string_view file_name, const TokenizerOptions& options) {
  AsmLexer lx;
  lx.text = text;
  lx.file_name = file_name;
  lx.options = options;
  return lx;
}

namespace {

// Token spans and every text a statement keeps are 32-bit: a text of
// 4 GiB or more is refused whole, reported once where its lexing starts,
// and read as empty rather than cut short.
Lex open_text(AsmLexer& lx, AsmDiagnosticSink& sink) {
  if (lx.text.size() <= 0xFFFFFFFFu) {
    return Lex{lx, sink, lx.text, static_cast<std::uint32_t>(lx.text.size())};
  }
  Lex l{lx, sink, lx.text.substr(0, 0), 0};
  if (lx.pos == 0) l.error(0, 0, "source text of 4 GiB or more");
  return l;
}

}  // namespace

AsmToken next_token(AsmLexer& lx, AsmDiagnosticSink& sink) {
  Lex l = open_text(lx, sink);
  return l.next();
}

namespace {

// Above this a buffer is given back to the allocator rather than kept.
constexpr std::size_t kKeptTokenBytes = std::size_t{64} << 20;
// Texts of at least 64 * 1024 = 65536 bytes take the kept buffer.
constexpr std::size_t kKeptFromText = std::size_t{64} << 10;

// One buffer for each thread, so no lock is needed; a vector recycled on one thread serves later
// calls on that thread.
std::vector<AsmToken>& spare_tokens() {
  thread_local std::vector<AsmToken> spare;
  return spare;
}

}  // namespace

// Takes the vector over from the caller and keeps it if it is larger than the buffer already held
// and within the byte limit; otherwise it is freed on return.
void recycle_tokens(std::vector<AsmToken> tokens) {
  std::vector<AsmToken>& spare = spare_tokens();
  if (tokens.capacity() <= spare.capacity() ||
      tokens.capacity() * sizeof(AsmToken) > kKeptTokenBytes)
    return;
  // clear drops the tokens but keeps the capacity. The buffer must be empty when kept, because
  // tokenize appends to it.
  tokens.clear();
  spare = std::move(tokens);
}

std::vector<AsmToken> tokenize(AsmLexer& lx, AsmDiagnosticSink& sink) {
  Lex l = open_text(lx, sink);
  std::vector<AsmToken> out;
  // Small texts (a line re-read, a macro body) leave the kept buffer to
  // the whole sources it is sized for.
  if (lx.text.size() >= kKeptFromText) {
    out = std::move(spare_tokens());
    // Puts a fresh vector in the slot, so that a nested or later call finds a well-defined empty
    // buffer rather than a moved-from one.
    spare_tokens() = std::vector<AsmToken>();
  }
  // Dense code runs near one token per two bytes; a reservation that is
  // too large costs only address space.
  out.reserve(l.n / 2 + 16);
  // Without a line limit the loop runs to the end, so the last token of the result is EndOfInput.
  l.run(out);
  return out;
}

// Appends to `out` and answers true once the EndOfInput token is in it. Callers repeat the call
// with the same lexer until then.
bool tokenize_lines(AsmLexer& lx, AsmDiagnosticSink& sink, std::vector<AsmToken>& out,
                    std::uint32_t lines) {
  Lex l = open_text(lx, sink);
  // run reads 0 as "no stop", so a request for no lines is raised to one.
  return l.run(out, lines == 0 ? 1 : lines);
}

std::string_view text_slice(std::string_view text, std::uint32_t start, std::uint32_t end) {
  // A start past the end gives an empty view, where substr would throw. An end past the text is
  // cut to its size; `start` must not lie behind `end`.
  if (start > text.size()) return {};
  return text.substr(start, std::min<std::size_t>(end, text.size()) - start);
}

}  // namespace lexer

std::string_view token_kind_name(AsmTokenKind k) {
  // Indexed by the value of the enum, so the entries must stay in the order of AsmTokenKind; a
  // kind added there needs its name at the same place here. A value beyond the table answers "?".
  static constexpr std::string_view names[] = {"Identifier",
                                               "Integer",
                                               "Float",
                                               "String",
                                               "SizeSuffix",
                                               "Comma",
                                               "Colon",
                                               "Hash",
                                               "Dollar",
                                               "LParen",
                                               "RParen",
                                               "LBracket",
                                               "RBracket",
                                               "LBrace",
                                               "RBrace",
                                               "Plus",
                                               "Minus",
                                               "Star",
                                               "Slash",
                                               "Percent",
                                               "Ampersand",
                                               "Pipe",
                                               "Bang",
                                               "Caret",
                                               "Question",
                                               "Tilde",
                                               "ShiftLeft",
                                               "ShiftRight",
                                               "GreaterEqual",
                                               "LessEqual",
                                               "Equal",
                                               "Greater",
                                               "Less",
                                               "Backslash",
                                               "MacroSpecial",
                                               "MacroArg",
                                               "Dot",
                                               "NumericLabelDef",
                                               "NumericLabelRef",
                                               "Newline",
                                               "EndOfInput"};
  const auto i = static_cast<std::size_t>(k);
  return i < std::size(names) ? names[i] : std::string_view("?");
}

}  // namespace asm_core
