// Guessing the dialect of an assembly source from its text.
//
// A fixed sequence of textual cues, each the hallmark of one assembler's
// sources; the first cue found decides and a source without any is vasm.
// Nothing is tokenized: the tests look at lines, line prefixes and
// substrings, so the guess is cheap enough to run on every unit a build
// compiles.
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

std::uint64_t load8(const char* s) {
  std::uint64_t x = 0;
  std::memcpy(&x, s, 8);
  return x;
}

// The high bit of each byte of `block` that equals `c`, and no other bit.
std::uint64_t bytes_equal(std::uint64_t block, char c) {
  const std::uint64_t x = block ^ (static_cast<unsigned char>(c) * kOnes);
  return ~(((x & (0x7F * kOnes)) + 0x7F * kOnes) | x) & (0x80 * kOnes);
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

// Whether any of the words (each beginning with a letter) is anywhere in
// the text, ignoring ASCII letter case: one walk for all of them.
// Eight bytes at a time: a block none of whose bytes is the lower or upper
// case of a first letter is passed over whole.
bool contains_any_ignoring_case(std::string_view text, std::initializer_list<std::string_view> words) {
  const auto at = [&](std::size_t i) {
    const char c = lower(text[i]);
    for (std::string_view w : words) {
      if (lower(w.front()) == c && istarts(text.substr(i), w)) return true;
    }
    return false;
  };
  std::array<char, 8> firsts{};
  std::size_t n = 0;
  for (std::string_view w : words) {
    if (n < firsts.size()) firsts[n++] = lower(w.front());
  }
  std::size_t i = 0;
  for (; n == words.size() && i + 8 <= text.size(); i += 8) {
    // Setting bit 5 folds an ASCII capital onto its small letter and
    // leaves no other byte on a small letter.
    const std::uint64_t block = load8(text.data() + i) | 0x20 * kOnes;
    std::uint64_t hits = 0;
    for (std::size_t k = 0; k < n; ++k) hits |= bytes_equal(block, firsts[k]);
    if (hits == 0) continue;
    for (std::size_t j = i; j < i + 8; ++j) {
      if (at(j)) return true;
    }
  }
  for (; i < text.size(); ++i) {
    if (at(i)) return true;
  }
  return false;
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

// A code line with a C-style number prefix: '0' then 'x', or '0' then 'b'
// and a binary digit (a '$' just before the '0' rules out only the binary
// form). Only the lines before the first END line are asked.
bool has_c_prefix(std::string_view t) {
  // Only a '0' before an x or a b can begin one: a line without such a
  // pair needs no walk through its quotes.
  bool pair = false;
  const auto pair_at = [&](std::size_t i) {
    if (t[i] != '0') return false;
    const char n = lower(t[i + 1]);
    return n == 'x' || n == 'b';
  };
  std::size_t i = 0;
  for (; i + 9 <= t.size() && !pair; i += 8) {
    if (bytes_equal(load8(t.data() + i), '0') == 0) continue;
    for (std::size_t j = i; j < i + 8 && !pair; ++j) pair = pair_at(j);
  }
  for (; i + 1 < t.size() && !pair; ++i) pair = pair_at(i);
  if (!pair) return false;
  if (t.front() == ';' || t.front() == '*') return false;
  const std::string_view code = t.substr(0, t.find(';'));
  if (code.size() < 2) return false;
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
  return false;
}

constexpr std::array<std::string_view, 6> kMwcWords = {".prvi", ".shri", ".prvd",
                                                      ".shrd", ".bssi", ".bssd"};

// Whether one of the section words of Mark Williams C is anywhere in the
// text (ignoring letter case): without one no line needs the test below.
bool names_mwc_section(std::string_view text) {
  for (std::size_t i = text.find('.'); i != std::string_view::npos; i = text.find('.', i + 1)) {
    // Each word begins ".pr", ".sh" or ".bs": most dots begin none of them.
    if (i + 2 >= text.size()) break;
    const char c1 = lower(text[i + 1]), c2 = lower(text[i + 2]);
    if (!(c1 == 'p' && c2 == 'r') && !(c1 == 's' && c2 == 'h') && !(c1 == 'b' && c2 == 's'))
      continue;
    for (std::string_view w : kMwcWords) {
      if (istarts(text.substr(i), w)) return true;
    }
  }
  return false;
}

bool is_mwc(std::string_view t) {
  for (std::string_view w : kMwcWords) {
    if (word_then(t, w, [](char c) {
          return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';';
        }))
      return true;
  }
  return false;
}

// The cues of the GNU syntax that the whole text shows, line by line
// aside.
bool gas_text(std::string_view text) {
  for (std::string_view s : {"%d", "%a", "%sp", "%pc", "%fp"}) {
    if (contains(text, s)) return true;
  }
  for (std::string_view s : {"#NO_APP", "gcc_compiled."}) {
    if (contains(text, s)) return true;
  }
  // The words that begin with a dot, in one walk over the dots.
  for (std::size_t i = text.find('.'); i != std::string_view::npos; i = text.find('.', i + 1)) {
    const std::string_view at = text.substr(i);
    const char c = at.size() >= 6 ? lower(at[1]) : '\0';
    if (c != 'm' && c != 't' && c != 'd') continue;
    for (std::string_view s : {".macro", ".MACRO", ".text\n", ".TEXT\n", ".data\n", ".DATA\n"}) {
      if (at.starts_with(s)) return true;
    }
  }
  return false;
}

bool is_rmac(std::string_view t) {
  static constexpr std::array<std::string_view, 9> kCpus = {
      "68000", "68008", "68010", "68020", "68030", "68040", "68060", "68881", "68882"};
  if (!t.starts_with('.')) return false;
  for (std::string_view c : kCpus) {
    if (t.substr(1).starts_with(c)) return true;
  }
  if (istarts(t, ".opt ")) {
    const std::string_view rest = trim_left(t.substr(5));
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'' || rest.front() == '+' ||
                          rest.front() == '~'))
      return true;
  }
  return false;
}

bool madmac_text(std::string_view text) {
  for (std::string_view s : {"^^defined", "^^referenced", "^^date"}) {
    if (contains(text, s)) return true;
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

bool is_easyrider(std::string_view line) {
  const std::string_view t = trim_ascii(line);
  const bool comment = t.starts_with(';') || t.starts_with('*') || t.starts_with("//");
  return comment ? easyrider_comment(t) : easyrider_code(t);
}

// The dialects in the order their cues are tried.
enum Rank : int { kMwc, kGas, kRmac, kMadmac, kAztec, kTurboasm, kLattice, kEasyrider, kVasm };

}  // namespace

// The cues are tried in a fixed order and the first found decides. One
// walk over the lines asks each line for the cues that could still decide:
// those ranked before the best one found so far (a text-wide search decides
// GNU syntax before the walk when it can).
Dialect detect_dialect(std::string_view text) {
  // GNU syntax: a line cue, a text cue, or C comments without star ones.
  bool gas = gas_text(text), before_end = true, star_comment = false, c_comment = false;
  const bool mwc_words = names_mwc_section(text);
  if (gas && !mwc_words) return Dialect::Gas;
  int best = gas ? kGas : kVasm;
  // Every Easyrider cue names one of these words: without them no line
  // needs its look.
  const bool easyrider_words =
      !gas && contains_any_ignoring_case(text, {"er68_ass", "mac_buffl", "setstr"});
  for (std::string_view line : Lines(text)) {
    const std::string_view t = trim_left(line);
    if (mwc_words && is_mwc(t)) return Dialect::Mwc;
    if (best <= kGas) continue;
    if (before_end && is_end_line(t)) before_end = false;
    if ((before_end && has_c_prefix(t)) || (t.starts_with('|') && !t.starts_with("||"))) {
      best = kGas;
      continue;
    }
    if (t.starts_with('*') && !t.starts_with("*/")) star_comment = true;
    if (t.starts_with("/*")) c_comment = true;
    if (best <= kRmac) continue;
    if (is_rmac(t)) {
      best = kRmac;
      continue;
    }
    if (best <= kMadmac) continue;
    if (istarts(t, ".iif")) {
      best = kMadmac;
      continue;
    }
    if (best <= kAztec) continue;
    if (word_then(t, "dseg", [](char c) { return !is_alnum(c); }) ||
        word_then(t, "cseg", [](char c) { return !is_alnum(c); })) {
      best = kAztec;
      continue;
    }
    if (best <= kLattice) continue;
    if (word_then(t, "csect", [](char c) { return !is_ident(c); })) {
      best = kLattice;
      continue;
    }
    if (best <= kEasyrider || !easyrider_words) continue;
    if (is_easyrider(t)) best = kEasyrider;
  }
  if (best > kGas && !star_comment && c_comment) best = kGas;
  // The text cues the walk did not settle.
  if (best > kMadmac && madmac_text(text)) best = kMadmac;
  if (best > kTurboasm && contains(text, "@@")) best = kTurboasm;
  switch (best) {
    case kGas:
      return Dialect::Gas;
    case kRmac:
      return Dialect::Rmac;
    case kMadmac:
      return Dialect::Madmac;
    case kAztec:
      return Dialect::Aztec;
    case kTurboasm:
      return Dialect::Turboasm;
    case kLattice:
      return Dialect::Lattice;
    case kEasyrider:
      return Dialect::Easyrider;
    default:
      return Dialect::Vasm;
  }
}

}  // namespace asm_core::dialect
