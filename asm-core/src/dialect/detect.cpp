// Guessing the dialect of an assembly source from its text.
//
// A fixed sequence of textual cues, each the hallmark of one assembler's
// sources; the first cue found decides and a source without any is vasm.
// Nothing is tokenized: the tests look at lines, line prefixes and
// substrings, so the guess is cheap enough to run on every unit a build
// compiles.
#include <array>
#include <cstdint>
#include <string_view>

#include "asm-core/dialect_detect.hpp"

namespace asm_core::dialect {
namespace {

bool is_ident(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the Unicode white-space character at the start, 0 when
// there is none.
std::size_t space_length(std::string_view s) {
  if (s.empty()) return 0;
  if (is_ascii_space(s[0])) return 1;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (s.size() >= 3) {
    const std::uint32_t cp = (b(0) & 0x0Fu) << 12 | (b(1) & 0x3Fu) << 6 | (b(2) & 0x3Fu);
    if ((b(0) & 0xF0) == 0xE0 && (b(1) & 0xC0) == 0x80 && (b(2) & 0xC0) == 0x80 &&
        (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000)) {
      return 3;
    }
  }
  return 0;
}

std::string_view trim_left(std::string_view s) {
  while (std::size_t n = space_length(s)) s.remove_prefix(n);
  return s;
}
std::string_view trim_ascii(std::string_view s) {
  while (!s.empty() && is_ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ascii_space(s.back())) s.remove_suffix(1);
  return s;
}

bool istarts(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[i]) != lower(prefix[i])) return false;
  }
  return true;
}
bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && istarts(a, b);
}

bool contains(std::string_view text, std::string_view needle) {
  return text.find(needle) != std::string_view::npos;
}

// The lines of a text without their "\n" and a "\r" before it, cut as a
// walk reaches them (a text ending in "\n" has no empty last line).
class Lines {
 public:
  explicit Lines(std::string_view text) : text_(text) {}

  class Iterator {
   public:
    Iterator(std::string_view text, std::size_t pos) : text_(text), pos_(pos) { cut(); }
    std::string_view operator*() const { return line_; }
    Iterator& operator++() {
      pos_ = next_;
      cut();
      return *this;
    }
    bool operator!=(const Iterator& o) const { return pos_ != o.pos_; }

   private:
    void cut() {
      if (pos_ >= text_.size()) {
        pos_ = text_.size();
        return;
      }
      std::size_t nl = text_.find('\n', pos_);
      if (nl == std::string_view::npos) nl = text_.size();
      line_ = text_.substr(pos_, nl - pos_);
      if (!line_.empty() && line_.back() == '\r') line_.remove_suffix(1);
      next_ = nl + 1;
    }

    std::string_view text_;
    std::size_t pos_, next_ = 0;
    std::string_view line_;
  };

  Iterator begin() const { return Iterator(text_, 0); }
  Iterator end() const { return Iterator(text_, text_.size()); }

 private:
  std::string_view text_;
};

bool word_then(std::string_view t, std::string_view word, auto&& follows) {
  if (!istarts(t, word)) return false;
  return t.size() == word.size() || follows(t[word.size()]);
}

bool is_end_line(std::string_view t) {
  if (!t.empty() && t.front() == '.') t.remove_prefix(1);
  if (!istarts(t, "end")) return false;
  if (t.size() == 3) return true;
  const char c = t[3];
  if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';') return false;
  const std::string_view rest = trim_left(t.substr(3));
  return rest.empty() || rest.front() == ';' || rest.front() == '*';
}

// Scans the code lines before the first END line for a C-style number
// prefix: '0' then 'x', or '0' then 'b' and a binary digit (a '$' just
// before the '0' rules out only the binary form). One walk serves both.
bool has_c_prefix(Lines lines) {
  for (std::string_view line : lines) {
    const std::string_view t = trim_left(line);
    if (is_end_line(t)) return false;
    if (!t.empty() && (t.front() == ';' || t.front() == '*')) continue;
    const std::string_view code = t.substr(0, t.find(';'));
    if (code.size() < 2) continue;
    bool in_double = false, in_single = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
      const char c = code[i];
      if (c == '"' && !in_single) {
        in_double = !in_double;
        continue;
      }
      if (c == '\'' && !in_double) {
        in_single = !in_single;
        continue;
      }
      if (in_double || in_single || c != '0' || i + 1 >= code.size()) continue;
      if (i > 0 && is_ident(code[i - 1])) continue;
      const char n = lower(code[i + 1]);
      if (n == 'x') return true;
      if (n == 'b' && (i == 0 || code[i - 1] != '$') && i + 2 < code.size() &&
          (code[i + 2] == '0' || code[i + 2] == '1'))
        return true;
    }
  }
  return false;
}

bool is_mwc(Lines lines) {
  static constexpr std::array<std::string_view, 6> kWords = {".prvi", ".shri", ".prvd",
                                                             ".shrd", ".bssi", ".bssd"};
  for (std::string_view line : lines) {
    const std::string_view t = trim_left(line);
    for (std::string_view w : kWords) {
      if (word_then(t, w, [](char c) {
            return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';';
          }))
        return true;
    }
  }
  return false;
}

bool is_gas(std::string_view text, Lines lines) {
  if (has_c_prefix(lines)) return true;
  for (std::string_view s : {"%d", "%a", "%sp", "%pc", "%fp"}) {
    if (contains(text, s)) return true;
  }
  for (std::string_view line : lines) {
    const std::string_view t = trim_left(line);
    if (t.starts_with('|') && !t.starts_with("||")) return true;
  }
  for (std::string_view s : {".macro", ".MACRO", ".text\n", ".TEXT\n", ".data\n", ".DATA\n",
                             "#NO_APP", "gcc_compiled."}) {
    if (contains(text, s)) return true;
  }
  bool star_comment = false, c_comment = false;
  for (std::string_view line : lines) {
    const std::string_view t = trim_left(line);
    if (t.starts_with('*') && !t.starts_with("*/")) star_comment = true;
    if (t.starts_with("/*")) c_comment = true;
  }
  return !star_comment && c_comment;
}

bool is_rmac(Lines lines) {
  static constexpr std::array<std::string_view, 9> kCpus = {
      "68000", "68008", "68010", "68020", "68030", "68040", "68060", "68881", "68882"};
  for (std::string_view line : lines) {
    const std::string_view t = trim_left(line);
    if (!t.starts_with('.')) continue;
    for (std::string_view c : kCpus) {
      if (t.substr(1).starts_with(c)) return true;
    }
    if (istarts(t, ".opt ")) {
      const std::string_view rest = trim_left(t.substr(5));
      if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'' || rest.front() == '+' ||
                            rest.front() == '~'))
        return true;
    }
  }
  return false;
}

bool is_madmac(std::string_view text, Lines lines) {
  for (std::string_view s : {"^^defined", "^^referenced", "^^date"}) {
    if (contains(text, s)) return true;
  }
  for (std::string_view line : lines) {
    if (istarts(trim_left(line), ".iif")) return true;
  }
  return false;
}

bool any_line_word(Lines lines,
                   std::initializer_list<std::string_view> words, bool (*boundary)(char)) {
  for (std::string_view line : lines) {
    const std::string_view t = trim_left(line);
    for (std::string_view w : words) {
      if (word_then(t, w, boundary)) return true;
    }
  }
  return false;
}

// The first three blank-separated words of a line (the tests read no
// further), and how many there are up to three.
struct FirstWords {
  std::string_view w[3];
  std::size_t size = 0;
};

FirstWords words_of(std::string_view s) {
  FirstWords out;
  std::size_t i = 0;
  while (i < s.size() && out.size < 3) {
    while (i < s.size() && is_ascii_space(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !is_ascii_space(s[i])) ++i;
    if (i > start) out.w[out.size++] = s.substr(start, i - start);
  }
  return out;
}

// "er68_ass" followed by the end or a character that is no identifier
// character.
bool starts_with_er68(std::string_view s) {
  return word_then(s, "er68_ass", [](char c) { return !is_ident(c); });
}

bool easyrider_comment(std::string_view t) {
  std::string low(t);
  for (char& c : low) c = lower(c);
  return contains(low, "er68_ass") && (contains(low, "quelltext") || contains(low, "autor:"));
}

std::string_view strip_comment(std::string_view t) {
  bool in_double = false, in_single = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '"' && !in_single) {
      in_double = !in_double;
    } else if (c == '\'' && !in_double) {
      in_single = !in_single;
    } else if (!in_double && !in_single) {
      if (c == ';' || (c == '/' && i + 1 < t.size() && t[i + 1] == '/')) return t.substr(0, i);
      if (c == '*' && (trim_ascii(t.substr(0, i)).empty() || is_ascii_space(t[i - 1])))
        return t.substr(0, i);
    }
  }
  return t;
}

bool easyrider_code(std::string_view line) {
  const std::string_view code = trim_ascii(strip_comment(line));
  if (starts_with_er68(code)) {
    std::string_view rest = code.substr(8);
    while (!rest.empty() && rest.front() == ':') rest.remove_prefix(1);
    rest = trim_ascii(rest);
    if (rest.empty() || rest.front() == '=') return true;
    const FirstWords f = words_of(rest);
    if (f.size != 0 && (iequal(f.w[0], "set") || iequal(f.w[0], "equ"))) return true;
  } else if (const std::size_t colon = code.find(':'); colon != std::string_view::npos) {
    if (starts_with_er68(trim_ascii(code.substr(colon + 1)))) return true;
  }
  const FirstWords f = words_of(code);
  const std::string_view* w = f.w;
  if (f.size >= 2 && iequal(w[0], "mac_buffl")) {
    const char c = w[1].front();
    if (is_digit(c) || c == '$' || c == '%' || c == '@') return true;
  }
  if (f.size >= 3 && w[0].back() == ':' && iequal(w[1], "mac_buffl")) return true;
  return f.size >= 3 && iequal(w[1], "setstr");
}

bool is_easyrider(Lines lines) {
  for (std::string_view line : lines) {
    const std::string_view t = trim_ascii(trim_left(line));
    const bool comment = t.starts_with(';') || t.starts_with('*') || t.starts_with("//");
    if (comment ? easyrider_comment(t) : easyrider_code(t)) return true;
  }
  return false;
}

}  // namespace

Dialect detect_dialect(std::string_view text) {
  const Lines lines(text);
  if (is_mwc(lines)) return Dialect::Mwc;
  if (is_gas(text, lines)) return Dialect::Gas;
  if (is_rmac(lines)) return Dialect::Rmac;
  if (is_madmac(text, lines)) return Dialect::Madmac;
  if (any_line_word(lines, {"dseg", "cseg"}, [](char c) { return !is_alnum(c); }))
    return Dialect::Aztec;
  if (contains(text, "@@")) return Dialect::Turboasm;
  if (any_line_word(lines, {"csect"}, [](char c) { return !is_ident(c); })) return Dialect::Lattice;
  if (is_easyrider(lines)) return Dialect::Easyrider;
  return Dialect::Vasm;
}

}  // namespace asm_core::dialect
