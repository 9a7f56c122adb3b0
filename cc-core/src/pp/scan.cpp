// The preprocessing-token scanner and the text phases that run before it.
// Blank runs collapse into one Space token and line ends are tokens, so the
// directive loop can find line starts and the expander can keep spacing;
// the scanner accepts any text and never reports.
#include <array>
#include <cstring>

#include <limits>

#include "cc-core/lex.hpp"
#include "cc-core/pp.hpp"
#include "internal.hpp"

namespace cc_core::pp {

namespace {

bool is_blank(char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// ASCII letters, digits and '_': the bytes that continue an identifier or a
// number without a closer look.
constexpr std::array<bool, 256> kWordBytes = [] {
  std::array<bool, 256> a{};
  for (int c = 0; c < 256; ++c)
    a[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  return a;
}();
bool is_word_byte(char c) { return kWordBytes[static_cast<unsigned char>(c)]; }

// The bytes that start a punctuator and nothing else: no digraph, '#',
// number or universal character name begins with one.
constexpr std::array<bool, 256> kPunctOnly = [] {
  std::array<bool, 256> a{};
  for (unsigned char c : std::string_view("()[]{};,?~+-*/=!&|^>")) a[c] = true;
  return a;
}();

std::size_t utf8_len(std::string_view t, std::size_t i) {
  std::size_t j = i + 1;
  while (j < t.size() && is_cont(static_cast<unsigned char>(t[j]))) ++j;
  return j - i;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Appends a token viewing its spelling.
template <class Out>
[[gnu::always_inline]] inline void add(Out& out, PpTokenKind kind, std::string_view text) {
  PpToken& tok = out.emplace_back();
  tok.kind = kind;
  tok.text = text;
}

// The end of the string or character literal whose quote is at `i`: past
// its closing quote, or at the line feed (or end of text) that cuts an
// unterminated one, which the compiler's lexer then reports.
std::size_t literal_end(std::string_view t, std::size_t i) {
  const char quote = t[i++];
  while (i < t.size() && t[i] != quote && t[i] != '\n') {
    if (t[i] == '\\' && i + 1 < t.size() && t[i + 1] != '\n') ++i;
    ++i;
  }
  if (i < t.size() && t[i] == quote) ++i;
  return i;
}

}  // namespace

namespace {

[[gnu::always_inline]] inline std::size_t punct_length_at(std::string_view t, std::size_t i) {
  auto at = [&](std::size_t k) -> char { return i + k < t.size() ? t[i + k] : '\0'; };
  const char c1 = at(1);
  switch (at(0)) {
    case '.':
      return c1 == '.' && at(2) == '.' ? 3 : 1;
    case '<':
      if (c1 == '<' && at(2) == '=') return 3;
      return c1 == '<' || c1 == '=' ? 2 : 1;
    case '>':
      if (c1 == '>' && at(2) == '=') return 3;
      return c1 == '>' || c1 == '=' ? 2 : 1;
    case '!':
    case '%':
    case '*':
    case '/':
    case '=':
    case '^':
      return c1 == '=' ? 2 : 1;
    case '&':
      return c1 == '&' || c1 == '=' ? 2 : 1;
    case '+':
      return c1 == '+' || c1 == '=' ? 2 : 1;
    case '-':
      return c1 == '>' || c1 == '-' || c1 == '=' ? 2 : 1;
    case '|':
      return c1 == '|' || c1 == '=' ? 2 : 1;
    case ':':
      return c1 == ':' ? 2 : 1;
    default:
      return 1;
  }
}

}  // namespace

std::size_t punct_length(std::string_view t, std::size_t i) { return punct_length_at(t, i); }

namespace {

// The scanner proper: the token at `i` goes to `out` and `i` moves past it
// (decoded spellings and bad universal character names go to `r`).
template <class Out>
[[gnu::always_inline]] inline void scan_one(std::string_view t, std::size_t& i, Out& out,
                                            ScanResult& r) {
  const std::size_t n = t.size();
  {
    char c = t[i];
    unsigned char uc = static_cast<unsigned char>(c);
    if (is_blank(c)) {
      while (i < n && is_blank(t[i])) ++i;
      add(out, PpTokenKind::Space, " ");
      return;
    }
    if (c == '\n') {
      add(out, PpTokenKind::Newline, "\n");
      ++i;
      return;
    }
    bool ucn_start = false;
    if (c == '\\') ucn_start = decode_universal_char(t, i).first.has_value();
    bool raw_escape = uc >= 0x80 && escaped_byte_at(t, i).has_value();
    // A byte that is no UTF-8 character starts no name: it is a token of
    // its own, which the lexer reports as stray.
    if (is_alpha(c) || (uc >= 0x80 && !raw_escape && utf8_char_length(t, i) != 0) || ucn_start) {
      std::size_t start = i;
      // The spelling is the text itself until a universal character name
      // needs decoding; only then is it built apart.
      std::string text;
      bool had_ucn = false;
      while (i < n && is_word_byte(t[i])) ++i;
      while (i < n) {
        char x = t[i];
        unsigned char ux = static_cast<unsigned char>(x);
        if (is_alpha(x) || is_digit(x)) {
          if (had_ucn) text += x;
          ++i;
        } else if (ux >= 0x80) {
          std::size_t len = utf8_char_length(t, i);
          if (len == 0 || escaped_byte_at(t, i)) break;
          if (had_ucn) text.append(t.substr(i, len));
          i += len;
        } else if (x == '\\') {
          auto [cp, len] = decode_universal_char(t, i);
          if (!cp) break;
          if (!had_ucn) text.assign(t.substr(start, i - start));
          had_ucn = true;
          if (*cp == 0xE000) {
            append_utf8(text, 0xE000);
            append_utf8(text, 0xE000);
          } else {
            append_utf8(text, *cp);
          }
          i += len;
        } else {
          break;
        }
      }
      if (had_ucn) {
        for (std::size_t k = start; k < i; ++k) {
          if (t[k] != '\\') continue;
          if (check_universal_char(t, k)) {
            std::size_t len = t[k + 1] == 'u' ? 6 : 10;
            r.invalid_ucns.push_back({k, std::string(t.substr(k, len))});
          }
        }
      }
      // An encoding prefix belongs to the literal it stands before, so a
      // macro named L does not split L'x' (u8 prefixes strings only).
      const std::string_view word = t.substr(start, i - start);
      if (!had_ucn && i < n &&
          (t[i] == '"' || (t[i] == '\'' && word != "u8")) &&
          (word == "L" || word == "u" || word == "U" || word == "u8")) {
        const char quote = t[i];
        i = literal_end(t, i);
        add(out, quote == '"' ? PpTokenKind::StringLiteral : PpTokenKind::CharLiteral,
            t.substr(start, i - start));
        return;
      }
      add(out, PpTokenKind::Identifier, had_ucn ? r.spellings.copy(text) : word);
      return;
    }
    if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(t[i + 1]))) {
      std::size_t start = i++;
      while (i < n) {
        char x = t[i];
        if (is_word_byte(x) || x == '.') {
          ++i;
        } else if (static_cast<unsigned char>(x) >= 0x80 && !escaped_byte_at(t, i)) {
          i += utf8_len(t, i);
        } else if (x == '\\' && decode_universal_char(t, i).first) {
          // A universal character name continues the number like a letter.
          i += decode_universal_char(t, i).second;
        } else if ((x == '+' || x == '-') &&
                   (t[i - 1] == 'e' || t[i - 1] == 'E' || t[i - 1] == 'p' || t[i - 1] == 'P')) {
          ++i;
        } else {
          break;
        }
      }
      add(out, PpTokenKind::Number, t.substr(start, i - start));
      return;
    }
    if (c == '"' || c == '\'') {
      std::size_t start = i;
      i = literal_end(t, i);
      add(out, c == '"' ? PpTokenKind::StringLiteral : PpTokenKind::CharLiteral,
          t.substr(start, i - start));
      return;
    }
    if (c == '#') {
      if (i + 1 < n && t[i + 1] == '#') {
        add(out, PpTokenKind::HashHash, "##");
        i += 2;
      } else {
        add(out, PpTokenKind::Hash, "#");
        ++i;
      }
      return;
    }
    // Digraphs keep their spelling (a stringized `<:` stays "<:"); the
    // compiler's lexer reads them as what they stand for.
    if (c == '%' && i + 1 < n && t[i + 1] == ':') {
      if (i + 3 < n && t[i + 2] == '%' && t[i + 3] == ':') {
        add(out, PpTokenKind::HashHash, "%:%:");
        i += 4;
      } else {
        add(out, PpTokenKind::Hash, "%:");
        i += 2;
      }
      return;
    }
    if (i + 1 < n) {
      char c1 = t[i + 1];
      if ((c == '<' && (c1 == ':' || c1 == '%')) || (c == ':' && c1 == '>') ||
          (c == '%' && c1 == '>')) {
        add(out, PpTokenKind::Punct, t.substr(i, 2));
        i += 2;
        return;
      }
    }
    if (raw_escape) {
      add(out, PpTokenKind::Punct, t.substr(i, 6));
      i += 6;
      return;
    }
    std::size_t len = punct_length(t, i);
    if (uc >= 0x80) len = utf8_len(t, i);
    if (i + len > n) len = n - i;
    add(out, PpTokenKind::Punct, t.substr(i, len));
    i += len;
  }
}

template <bool kFirstOnly, class Out>
void scan_into(std::string_view t, Out& out, ScanResult& r) {
  std::size_t i = 0;
  while (i < t.size() && !(kFirstOnly && out.size() != 0)) scan_one(t, i, out, r);
}

// Holds the one token a first-only scan makes.
struct FirstToken {
  PpToken token;
  std::size_t count = 0;
  PpToken& emplace_back() {
    ++count;
    return token;
  }
  std::size_t size() const { return count; }
};

// The token at `i` by the general scanner, kept out of the plain-line
// writer's loop: the loop's own roads stay few enough to keep their state
// in registers.
[[gnu::noinline]] PpToken scan_general(std::string_view t, std::size_t& i, ScanResult& extras) {
  FirstToken one;
  scan_one(t, i, one, extras);
  return one.token;
}

// A name the directive loop must see: a macro, or a name it replaces itself.
[[gnu::always_inline]] inline bool needs_expansion(const PpState& s, std::string_view name) {
  if (name[0] == '_' && (name == "__FILE__" || name == "__LINE__" || name == "_Pragma"))
    return true;
  return s.macros.find(name) != s.macros.end();
}

}  // namespace

namespace {

// Where the plain-line writer puts its tokens: the run's output as it is.
struct OutputWriter {
  explicit OutputWriter(PpOutput& o) : out(o) {}
  PpOutput& out;
  void space() { out.space(); }
  void newline() { out.newline(); }
  void word(std::string_view name) { out.word(name); }
  void punct(std::string_view punct) { out.punct(punct); }
  void number(std::string_view number) {
    out.token(PpToken{number, kNoHides, PpTokenKind::Number});
  }
  void token(const PpToken& tok) { out.token(tok); }
  void settle() {}
};

// The same for an output that is only the lexer's stream (no text kept):
// the tokens go to the stream directly, and the output's count of bytes
// and its last byte are brought up to date only when something reads them
// (`settle`). The last token is held as a view of what was written, so
// that writing a token stores no byte the compiler must assume to alias
// everything else.
struct StreamWriter {
  explicit StreamWriter(PpOutput& o) : out(o), stream(*o.stream) {}
  static constexpr char kBlanks[] = " \n";
  PpOutput& out;
  lex::TokenStream& stream;
  std::size_t written = 0;
  std::string_view last;
  void space() {
    stream.space();
    ++written;
    last = std::string_view(kBlanks, 1);
  }
  void newline() {
    stream.newline();
    ++written;
    last = std::string_view(kBlanks + 1, 1);
  }
  void word(std::string_view name) {
    stream.word(name);
    written += name.size();
    last = name;
  }
  void punct(std::string_view punct) {
    stream.punct(punct);
    written += punct.size();
    last = punct;
  }
  void number(std::string_view number) {
    stream.piece(number, lex::TokenStream::Piece::Number);
    written += number.size();
    last = number;
  }
  void token(const PpToken& tok) {
    settle();
    out.token(tok);
  }
  void settle() {
    if (written == 0) return;
    out.note_written(written, last);
    written = 0;
  }
};

template <class Writer>
std::size_t write_plain(PpState& s, std::string_view t, std::size_t from, std::uint32_t fid,
                        std::uint32_t& line_io, bool& at_line_start_io) {
  Writer w(s.out);
  ScanResult extras;
  // The line and the line-start flag are kept here and given back on the
  // way out, so that writing a token does not store them each time.
  std::uint32_t line = line_io;
  bool at_line_start = at_line_start_io;
  const auto leave = [&](std::size_t at) {
    w.settle();
    line_io = line;
    at_line_start_io = at_line_start;
    return at;
  };
  // Whether the output line has its origin already: only the first content
  // of a line claims it, so the test is made once a line.
  bool line_claimed = !(detail::at_output_line_start(s) || detail::blank_line_open(s));
  const auto begin_content = [&] {
    if (line_claimed) return;
    w.settle();
    detail::claim_line(s, fid, line);
    line_claimed = true;
  };
  // The blanks before a directive go out, but the line they start belongs
  // to what follows the directive.
  const auto blanks = [&](std::size_t after) {
    if (at_line_start && after < t.size() && t[after] == '#') {
      w.settle();
      if (detail::at_output_line_start(s) || detail::blank_line_open(s)) {
        s.blank_line_open = s.line_map.lines.size();
        w.space();
        return;
      }
    }
    begin_content();
    w.space();
  };
  const auto newline = [&] {
    begin_content();
    w.newline();
    s.line_map.lines.push_back(LineOrigin{fid, line + 1});
    line_claimed = false;
    if (line != std::numeric_limits<std::uint32_t>::max()) ++line;
    at_line_start = true;
  };
  const char* const text_end = t.data() + t.size();
  const std::size_t n = t.size();
  std::size_t i = from;
  while (i < n) {
    const std::size_t start = i;
    // Blanks, line ends, names and numbers of ASCII bytes and punctuators
    // make most of a text: they go out without the general scanner. A name
    // followed by a quote (an encoding prefix), a backslash (a universal
    // character name) or a byte past ASCII takes the general way.
    const char c = t[i];
    if (c == ' ') {
      ++i;
      while (i < n && is_blank(t[i])) ++i;
      blanks(i);
      continue;
    }
    if (c == '\n') {
      ++i;
      newline();
      continue;
    }
    if (is_alpha(c)) {
      std::size_t j = i + 1;
      while (j < n && is_word_byte(t[j])) ++j;
      const char next = j < n ? t[j] : ' ';
      if (next != '\\' && next != '"' && next != '\'' && static_cast<unsigned char>(next) < 0x80) {
        const std::string_view name = t.substr(i, j - i);
        if (needs_expansion(s, name)) return leave(start);
        i = j;
        at_line_start = false;
        begin_content();
        w.word(name);
        continue;
      }
    }
    if (is_digit(c)) {
      // A number of ASCII bytes; one running on into a byte past ASCII or
      // a backslash (a universal character name) takes the general way.
      std::size_t j = i + 1;
      while (j < n) {
        const char x = t[j];
        if (is_word_byte(x) || x == '.' ||
            ((x == '+' || x == '-') &&
             (t[j - 1] == 'e' || t[j - 1] == 'E' || t[j - 1] == 'p' || t[j - 1] == 'P')))
          ++j;
        else
          break;
      }
      if (j == n || (t[j] != '\\' && static_cast<unsigned char>(t[j]) < 0x80)) {
        const std::string_view number = t.substr(i, j - i);
        i = j;
        at_line_start = false;
        begin_content();
        w.number(number);
        continue;
      }
    }
    if (kPunctOnly[static_cast<unsigned char>(c)]) {
      const std::string_view punct = t.substr(i, punct_length_at(t, i));
      i += punct.size();
      at_line_start = false;
      begin_content();
      w.punct(punct);
      continue;
    }
    const PpToken tok = scan_general(t, i, extras);
    switch (tok.kind) {
      case PpTokenKind::Space:
        blanks(i);
        continue;
      case PpTokenKind::Newline:
        newline();
        continue;
      case PpTokenKind::Hash:
        if (at_line_start) return leave(start);
        break;
      case PpTokenKind::Identifier: {
        // A spelling built apart holds a universal character name, which
        // the directive loop reports on.
        if (tok.text.data() < t.data() || tok.text.data() >= text_end) return leave(start);
        if (needs_expansion(s, tok.text)) return leave(start);
        break;
      }
      default:
        break;
    }
    at_line_start = false;
    begin_content();
    w.token(tok);
  }
  return leave(t.size());
}

}  // namespace

std::size_t write_plain_tokens(PpState& s, std::string_view t, std::size_t from,
                               std::uint32_t fid, std::uint32_t& line, bool& at_line_start) {
  if (!s.out.keep_text && s.out.stream)
    return write_plain<StreamWriter>(s, t, from, fid, line, at_line_start);
  return write_plain<OutputWriter>(s, t, from, fid, line, at_line_start);
}

ScanResult scan_pp_tokens(std::string_view t) {
  ScanResult r;
  // Ordinary C runs to about two tokens for three characters, blanks
  // included; reserving that saves copying the tokens as the vector grows.
  r.tokens.reserve(t.size() - t.size() / 4 + 16);
  scan_into<false>(t, r.tokens, r);
  add(r.tokens, PpTokenKind::End, "");
  return r;
}

void append_pp_tokens(std::string_view t, std::vector<PpToken>& out, ScanResult& extras) {
  scan_into<false>(t, out, extras);
}

std::size_t first_pp_token_size(std::string_view t) {
  ScanResult extras;
  FirstToken first;
  scan_into<true>(t, first, extras);
  return first.count != 0 ? first.token.text.size() : 0;
}

std::string tokens_text(const std::vector<PpToken>& tokens) {
  std::string out;
  for (const auto& t : tokens) out += t.text;
  return out;
}

// ---------------------------------------------------------------------------
// Text phases

namespace {
bool has_trigraph_marks(std::string_view t) { return t.find("??") != std::string_view::npos; }
// Carriage returns or backslash-newlines (backslashes in literals are
// common, splices are not).
bool has_splices(std::string_view t) {
  bool splices = t.find('\r') != std::string_view::npos;
  for (std::size_t p = t.find('\\'); !splices && p != std::string_view::npos;
       p = t.find('\\', p + 1))
    splices = p + 1 < t.size() && t[p + 1] == '\n';
  return splices;
}
}  // namespace

std::string replace_trigraphs(std::string_view t) {
  if (!has_trigraph_marks(t)) return std::string(t);
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == '?' && i + 2 < t.size() && t[i + 1] == '?') {
      const char* from = "=(/)'<!>-";
      const char* to = "#[\\]^{|}~";
      const char* p = std::strchr(from, t[i + 2]);
      if (p && *p) {
        out += to[p - from];
        i += 3;
        continue;
      }
    }
    out += t[i++];
  }
  return out;
}

std::string splice_lines(std::string_view t) {
  // Without carriage returns and backslash-newlines the text stays as it is.
  if (!has_splices(t)) return std::string(t);
  std::string out;
  out.reserve(t.size());
  std::size_t owed = 0;  // line ends taken out by splices, owed after the next line end
  const std::size_t n = t.size();
  std::size_t i = 0;
  while (i < n) {
    // Everything up to the next carriage return, backslash or line end
    // goes over as it stands.
    std::size_t j = i;
    while (j < n && t[j] != '\r' && t[j] != '\\' && t[j] != '\n') ++j;
    out.append(t.data() + i, j - i);
    if (j == n) break;
    i = j;
    const char c = t[i];
    if (c == '\r') {
      ++i;
      continue;
    }
    if (c == '\\') {
      if (i + 1 < n && t[i + 1] == '\n') {
        ++owed;
        i += 2;
        continue;
      }
      if (i + 2 < n && t[i + 1] == '\r' && t[i + 2] == '\n') {
        ++owed;
        i += 3;
        continue;
      }
      out += c;
      ++i;
      continue;
    }
    out += c;
    ++i;
    if (owed) {
      out.append(owed, '\n');
      owed = 0;
    }
  }
  return out;
}

namespace {
// The characters that end a run the comment stripper copies in one piece,
// for C and (with '|' comments) for assembler sources. Within a run the
// line has started, so blanks and '#' mean nothing more there.
constexpr std::array<std::array<bool, 256>, 2> kSpecialInComments = [] {
  std::array<std::array<bool, 256>, 2> a{};
  for (unsigned char c : std::string_view("/\"'\n")) a[0][c] = a[1][c] = true;
  a[1]['|'] = true;
  return a;
}();
}  // namespace

void push_char(std::string& out, std::string_view t, std::size_t& pos) {
  std::size_t len = utf8_len(t, pos);
  if (pos + len > t.size()) len = t.size() - pos;
  out.append(t.substr(pos, len));
  pos += len;
}

std::string strip_comments(std::string_view t, bool assembler, std::optional<std::size_t>* unclosed) {
  std::string out;
  out.reserve(t.size());
  const auto& special = kSpecialInComments[assembler ? 1 : 0];
  bool at_line_start = true, directive_line = false;
  std::size_t i = 0;
  const std::size_t n = t.size();
  // In C only a '/' starts a comment and everything else goes over as it
  // stands: the lines before the next line holding a '/' go in one piece.
  // A line start is outside any literal or comment.
  std::size_t slash = t.find('/');
  const auto skip_plain_lines = [&] {
    if (assembler) return;
    if (slash != std::string_view::npos && slash < i) slash = t.find('/', i);
    std::size_t to = n;
    if (slash != std::string_view::npos) {
      const std::size_t nl = t.rfind('\n', slash);
      to = nl == std::string_view::npos || nl < i ? i : nl + 1;
    }
    out.append(t, i, to - i);
    i = to;
  };
  skip_plain_lines();
  while (i < n) {
    char c = t[i];
    if (c == '/' && i + 1 < n && t[i + 1] == '/') {
      while (i < n && t[i] != '\n') ++i;
      continue;
    }
    if (c == '/' && i + 1 < n && t[i + 1] == '*') {
      const std::size_t opened = out.size();
      i += 2;
      while (i < n && !(t[i] == '*' && i + 1 < n && t[i + 1] == '/')) {
        if (t[i] == '\n') {
          out += '\n';
          at_line_start = true;
          directive_line = false;
        }
        ++i;
      }
      if (i < n) {
        i += 2;
      } else if (unclosed) {
        *unclosed = opened;
      }
      out += ' ';
      continue;
    }
    if (assembler && c == '|' && !directive_line) {
      while (i < n && t[i] != '\n') ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      // A literal ends at its line's end when its quote is missing, so one
      // stray quote does not keep the comments of the rest of the file.
      std::size_t start = i;
      i = literal_end(t, i);
      out.append(t.substr(start, i - start));
      at_line_start = false;
      continue;
    }
    if (c == '\n') {
      out += c;
      ++i;
      at_line_start = true;
      directive_line = false;
      skip_plain_lines();
      continue;
    }
    if (c == '\t' || c == '\f' || c == '\r' || c == ' ') {
      out += c;
      ++i;
      continue;
    }
    if (c == '#' && at_line_start) directive_line = true;
    at_line_start = false;
    // A run of characters that start nothing of the above goes in one piece.
    std::size_t end = i + 1;
    while (end < n && !special[static_cast<unsigned char>(t[end])]) ++end;
    out.append(t, i, end - i);
    i = end;
  }
  return out;
}

std::string run_text_phases(std::string_view text, bool assembler,
                            std::optional<std::size_t>* unclosed) {
  // A phase that would change nothing is passed over: most files have no
  // trigraphs and no splices, and their text goes once through the stripper.
  std::string trigraphs_replaced, spliced;
  if (has_trigraph_marks(text)) text = trigraphs_replaced = replace_trigraphs(text);
  if (has_splices(text)) text = spliced = splice_lines(text);
  return strip_comments(text, assembler, unclosed);
}

bool text_phases_change_nothing(std::string_view text, bool assembler) {
  if (assembler || has_trigraph_marks(text) || has_splices(text)) return false;
  // A comment starts at a '/' before '/' or '*'; one in a literal only
  // makes the answer no.
  for (std::size_t p = text.find('/'); p != std::string_view::npos; p = text.find('/', p + 1))
    if (p + 1 < text.size() && (text[p + 1] == '/' || text[p + 1] == '*')) return false;
  return true;
}

std::pair<std::uint32_t, std::uint32_t> line_column_at(std::string_view t, std::size_t pos) {
  std::uint32_t line = 1, col = 1;
  for (std::size_t i = 0; i < pos && i < t.size(); ++i) {
    if (t[i] == '\n') {
      ++line;
      col = 1;
    } else if (!is_cont(static_cast<unsigned char>(t[i]))) {
      ++col;
    }
  }
  return {line, col};
}

std::vector<PpToken> replace_line_tokens(const std::vector<PpToken>& tokens,
                                         std::string_view line) {
  std::vector<PpToken> out;
  out.reserve(tokens.size());
  for (const auto& t : tokens) {
    if (t.kind == PpTokenKind::Identifier && t.text == "__LINE__")
      out.push_back(PpToken{line, {}, PpTokenKind::Number});
    else
      out.push_back(t);
  }
  return out;
}

std::string escape_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::string unescape_file_name(std::string_view t) {
  std::string out;
  out.reserve(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '\\' && i + 1 < t.size() && (t[i + 1] == '\\' || t[i + 1] == '"')) ++i;
    out += t[i];
  }
  return out;
}

}  // namespace cc_core::pp
