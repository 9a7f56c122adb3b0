// The linker script reader. Comments go first, then the text splits into
// tokens (names and numbers run together; every other character stands
// alone), and a small recursive reader takes the statements it knows and
// steps over the rest one token at a time. Expressions carry whether they
// could be evaluated; a value that could not be and is used anyway is said
// in a warning, so a script never changes a link silently.
#include "link-core/linker_script.hpp"

#include <fmt/format.h>

#include <cctype>

namespace link_core::linker_script {
namespace {

// Copies the text up to whichever comment opener comes first. npos is the largest size_t, so
// std::min picks the opener that exists. A line comment resumes at its newline, not after it, so
// the words on either side stay separate tokens. A comment that is never closed drops the rest of
// the text.
std::string strip_comments(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t line = text.find("//", at), block = text.find("/*", at);
    const std::size_t first = std::min(line, block);
    if (first == std::string_view::npos) {
      out.append(text.substr(at));
      return out;
    }
    out.append(text.substr(at, first - at));
    if (first == line) {
      const std::size_t nl = text.find('\n', first);
      if (nl == std::string_view::npos) return out;
      at = nl;
    } else {
      const std::size_t end = text.find("*/", first + 2);
      if (end == std::string_view::npos) return out;
      at = end + 2;
    }
  }
}

// The dot counts as a word character, so `.text` and `main.o` are single tokens, while a dot
// standing alone is the location counter. The cast matters because isalnum is undefined for
// negative char values.
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// For example, `.text:{*(.init)}` gives `.text`, `:`, `{`, `*`, `(`, `.init`, `)`, `}`. No token
// is ever empty, which lets the reader look at tok[0] without a check.
std::vector<std::string> tokenize(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (word_char(c)) {
      std::size_t j = i;
      while (j < text.size() && word_char(text[j])) ++j;
      out.push_back(text.substr(i, j - i));
      i = j;
    } else {
      out.emplace_back(1, c);
      ++i;
    }
  }
  return out;
}

// A default Value is unresolved, so `return {}` in the reader means that the term could not be
// evaluated.
struct Value {
  std::uint32_t v = 0;
  bool resolved = false;
};

// Walks the tokens once through the shared position pos_, writing results straight into out_,
// which must outlive the reader. Every loop has to consume a token or stop at done(), or a
// malformed script would hang it.
class Reader {
 public:
  Reader(std::vector<std::string> tokens, LinkerScript& out) : t_(std::move(tokens)), out_(out) {}

  void run() {
    while (!done()) {
      if (peek("ENTRY") && peek("(", 1)) {
        entry();
      } else if (peek("MEMORY") && peek("{", 1)) {
        pos_ += 2;
        memory();
      } else if (peek("SECTIONS") && peek("{", 1)) {
        pos_ += 2;
        sections();
      } else if (peek("PROVIDE")) {
        provide(0);
      } else {
        ++pos_;
      }
    }
  }

 private:
  bool done() const { return pos_ >= t_.size(); }
  bool peek(std::string_view s, std::size_t ahead = 0) const {
    return pos_ + ahead < t_.size() && t_[pos_ + ahead] == s;
  }
  bool eat(std::string_view s) {
    if (!peek(s)) return false;
    ++pos_;
    return true;
  }
  // Skips a parenthesised group starting at "(".
  void skip_group() {
    // The loop's own ++pos_ also steps over the closing parenthesis, so the position ends just
    // after the group, or at the end of the tokens if it is never closed.
    if (!eat("(")) return;
    for (int depth = 1; !done() && depth > 0; ++pos_) {
      if (t_[pos_] == "(") ++depth;
      else if (t_[pos_] == ")") --depth;
    }
  }

  void entry() {
    pos_ += 2;
    // `ENTRY()` leaves the entry unset. A later ENTRY replaces an earlier one.
    if (!done() && !peek(")")) out_.entry = t_[pos_++];
    eat(")");
  }

  // Reads an expression; unresolved later terms are reported and replaced.
  Value expression(std::uint32_t dot) {
    Value a = term(dot);
    // An unresolved first term ends the expression at once, without a warning, and leaves any
    // operators after it unread. The caller decides what to do with the value and the remaining
    // tokens.
    if (!a.resolved) return a;
    while (peek("+") || peek("-") || peek("&") || peek("|")) {
      const std::string op = t_[pos_++];
      // Remembers where the operand starts, so a warning can quote exactly the tokens it used.
      const std::size_t from = pos_;
      Value b = term(dot);
      const std::uint32_t v = b.resolved ? b.v : unresolved(from, 0);
      // These four operators share one level and apply from left to right, so `1 | 1 + 1` is 2.
      // The arithmetic wraps at 32 bits.
      a.v = op == "+" ? a.v + v : op == "-" ? a.v - v : op == "&" ? a.v & v : a.v | v;
    }
    return a;
  }

  Value term(std::uint32_t dot) {
    Value a = unary(dot);
    if (!a.resolved) return a;
    while (peek("*") || peek("/")) {
      const bool mul = t_[pos_++] == "*";
      const std::size_t from = pos_;
      Value b = unary(dot);
      const std::uint32_t v = b.resolved ? b.v : unresolved(from, mul ? 0 : 1);
      a.v = mul ? a.v * v : v == 0 ? 0 : a.v / v;
    }
    return a;
  }

  Value unary(std::uint32_t dot) {
    if (peek("~") || peek("-")) {
      const bool neg = t_[pos_++] == "-";
      const std::size_t from = pos_;
      Value p = primary(dot);
      const std::uint32_t v = p.resolved ? p.v : unresolved(from, 0);
      // The result counts as resolved even when the operand was replaced by 0, since the warning
      // has already been given. `-1` becomes 0xFFFFFFFF.
      return {neg ? 0u - v : ~v, true};
    }
    return primary(dot);
  }

  // The warning for a term that could not be evaluated and the value used.
  std::uint32_t unresolved(std::size_t from, std::uint32_t used) {
    std::string text;
    for (std::size_t i = from; i < pos_ && i < t_.size(); ++i) text += t_[i];
    out_.warnings.push_back(fmt::format("linker script: cannot evaluate '{}'; using {}", text, used));
    return used;
  }

  // Accepts hexadecimal, or decimal with an optional K, M or G suffix: `64K` is 65536. A leading
  // zero does not mean octal, so `010` is ten. Anything above 32 bits gives nullopt, including
  // `4G`, which is exactly 2^32.
  static std::optional<std::uint32_t> number(const std::string& s) {
    std::uint64_t v = 0;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
      for (std::size_t i = 2; i < s.size(); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[i])));
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return std::nullopt;
        v = v * 16 + static_cast<std::uint64_t>(d);
        // Checking after each digit keeps the 64-bit accumulator from overflowing on a long
        // number.
        if (v > 0xFFFFFFFFu) return std::nullopt;
      }
      return static_cast<std::uint32_t>(v);
    }
    std::size_t i = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    if (i == 0) return std::nullopt;
    if (i + 1 == s.size()) {
      const char k = s[i];
      const std::uint64_t m = k == 'K' || k == 'k' ? 1024 : k == 'M' || k == 'm' ? 1 << 20 : k == 'G' || k == 'g' ? 1 << 30 : 0;
      if (m == 0) return std::nullopt;
      v *= m;
      if (v > 0xFFFFFFFFu) return std::nullopt;
    } else if (i != s.size()) {
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
  }

  // Rounds up by masking, which needs a power of two: 0x1001 aligned to 4 is 0x1004. An alignment
  // of 0 or 1 changes nothing.
  static std::uint32_t align(std::uint32_t v, std::uint32_t n) {
    return n < 2 ? v : (v + n - 1) & (0u - n);
  }

  Value primary(std::uint32_t dot) {
    if (done()) return {};
    const std::string tok = t_[pos_];
    if (tok == ".") {
      ++pos_;
      return {dot, true};
    }
    if (tok == "(") {
      ++pos_;
      Value v = expression(dot);
      eat(")");
      return v;
    }
    if (std::isdigit(static_cast<unsigned char>(tok[0]))) {
      ++pos_;
      // A malformed number has already been consumed here, so the reader still moves on when it
      // returns unresolved.
      if (auto n = number(tok)) return {*n, true};
      return {};
    }
    if (word_char(tok[0]) && peek("(", 1)) {
      pos_ += 2;
      auto arg = [&] {
        Value v = expression(dot);
        return v.resolved ? v.v : 0u;
      };
      // Stays unresolved for ADDR, ABSOLUTE and LOADADDR, whose argument is read only to get past
      // it.
      Value out;
      if (tok == "MAX" || tok == "MIN") {
        const std::uint32_t a = arg();
        eat(",");
        const std::uint32_t b = arg();
        out = {tok == "MAX" ? std::max(a, b) : std::min(a, b), true};
      } else if (tok == "ALIGN") {
        const std::uint32_t a = arg();
        // With two arguments the first is the value to align; with one, the location counter is
        // aligned. At dot 0x1001, `ALIGN(4)` gives 0x1004.
        if (eat(",")) out = {align(a, arg()), true};
        else out = {align(dot, a), true};
      } else if (tok == "ORIGIN" || tok == "LENGTH") {
        const std::string region = done() ? "" : t_[pos_++];
        out = {0, true};
        bool found = false;
        // Sees only regions already stored, so MEMORY must come before the expressions that use
        // it. If a name is repeated, the first region wins.
        for (const auto& r : out_.regions)
          if (r.name == region) {
            out.v = tok == "ORIGIN" ? r.origin : r.length;
            found = true;
            break;
          }
        if (!found) out_.warnings.push_back(fmt::format("linker script: {}: unknown region '{}'", tok, region));
      } else if (tok == "ADDR" || tok == "ABSOLUTE" || tok == "LOADADDR") {
        (void)expression(dot);
      } else {
        // Steps back onto the "(" because skip_group starts there. An unknown function is consumed
        // whole and stays unresolved.
        --pos_;
        skip_group();
        return {};
      }
      eat(")");
      return out;
    }
    // A bare symbol name ends up here. Consuming it lets unresolved() quote it.
    ++pos_;
    return {};
  }

  void memory() {
    while (!done() && !eat("}")) {
      MemoryRegion r;
      r.name = t_[pos_++];
      if (eat("(")) {
        while (!done() && !eat(")")) r.attributes += t_[pos_++];
      }
      eat(":");
      // Takes the attributes in any order. The first token that is not a known key ends the region
      // and is left for the outer loop as the next name or the closing brace. `rom (rx) : ORIGIN =
      // 0, LENGTH = 256K` gives a length of 0x40000.
      for (;;) {
        if (eat(",") || eat(";")) continue;
        if (done()) break;
        std::string key = t_[pos_];
        for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool origin = key == "ORIGIN" || key == "ORG" || key == "O";
        const bool length = key == "LENGTH" || key == "LEN" || key == "L";
        if (!origin && !length) break;
        ++pos_;
        eat("=");
        Value v = expression(0);
        (origin ? r.origin : r.length) = v.resolved ? v.v : 0;
      }
      out_.regions.push_back(std::move(r));
    }
  }

  void provide(std::uint32_t dot) {
    ++pos_;  // PROVIDE
    if (!eat("(")) return;
    if (done()) return;
    const std::string name = t_[pos_++];
    if (!eat("=")) return;
    // An unresolved expression can stop before its operators, so the loop that follows drops
    // whatever is left up to the ")".
    Value v = expression(dot);
    while (!done() && !eat(")")) ++pos_;
    if (!v.resolved)
      out_.warnings.push_back(fmt::format("linker script: PROVIDE({}): cannot evaluate expression; using 0", name));
    // The symbol is recorded even when its value is unknown, with 0 in its place.
    out_.symbols.push_back({name, v.resolved ? v.v : 0});
  }

  bool skippable(const std::string& s) const {
    return s == "FILL" || s == "SORT" || s == "ASSERT" || s == "SORT_BY_NAME" || s == "SORT_BY_ALIGNMENT" ||
           s == "SORT_BY_INIT_PRIORITY";
  }

  void sections() {
    while (!done() && !eat("}")) {
      const std::string tok = t_[pos_];
      if (tok == "." && peek("=", 1)) {
        pos_ += 2;
        Value v = expression(dot_);
        // An assignment that cannot be evaluated leaves the location counter where it was.
        if (v.resolved) dot_ = v.v;
        eat(";");
      } else if (tok.size() > 1 && tok[0] == '.') {
        output_section();
      } else if (tok == "ENTRY" && peek("(", 1)) {
        entry();
      } else if (tok == "PROVIDE") {
        provide(dot_);
      } else if (skippable(tok) && peek("(", 1)) {
        ++pos_;
        skip_group();
      } else {
        ++pos_;
      }
    }
  }

  void output_section() {
    const std::string name = t_[pos_++];
    std::optional<Value> address;
    // Any other token before the colon starts an explicit address, as in `.data 0x8000 : {`.
    if (!done() && !peek("AT") && !peek(":") && !peek("{") && !peek("}") && !peek("(")) address = expression(dot_);
    // A section type such as (NOLOAD) says nothing this linker uses; its
    // body must still be read as this section's.
    if (peek("(")) skip_group();
    if (eat("AT")) skip_group();
    eat(":");
    if (eat("AT")) skip_group();
    if (eat("{")) {
      int depth = 1;
      while (!done() && depth > 0) {
        // Joins the tokens between the outer parentheses, so `KEEP(*(.vectors))` stores
        // `*(.vectors)`. Inner parentheses are counted in d, and only the one that matches KEEP's
        // own ends the pattern.
        if (depth == 1 && peek("KEEP") && peek("(", 1)) {
          pos_ += 2;
          std::string k;
          for (int d = 1; !done();) {
            if (peek("(")) ++d;
            else if (peek(")") && --d == 0) break;
            k += t_[pos_++];
          }
          eat(")");
          if (!k.empty()) out_.keep.push_back(k);
        } else if (depth == 1 && peek("PROVIDE")) {
          provide(dot_);
        } else if (depth == 1 && skippable(t_[pos_]) && peek("(", 1)) {
          ++pos_;
          skip_group();
        } else {
          // Counting nested braces keeps an inner "}" from ending the section body. Assignments to
          // the dot inside a body are stepped over here and do not move dot_.
          if (peek("{")) ++depth;
          else if (peek("}")) --depth;
          ++pos_;
        }
      }
    }
    // The region names after `>` and `AT>` are consumed without being used.
    if (eat(">")) {
      if (!done()) ++pos_;
    }
    if (peek("AT") && peek(">", 1)) {
      pos_ += 2;
      if (!done()) ++pos_;
    }
    eat(";");
    std::optional<std::uint32_t> at;
    // An explicit address wins, even if it is 0. Otherwise the location counter applies, with 0
    // meaning that none was set: after `. = 0x200;` a plain `.text : {}` gets 0x200.
    if (address && address->resolved) at = address->v;
    else if (dot_ != 0) at = dot_;
    if (!at) return;
    if (name == ".text") out_.text_address = at;
    else if (name == ".data") out_.data_address = at;
    else if (name == ".bss") out_.bss_address = at;
  }

  std::vector<std::string> t_;
  LinkerScript& out_;
  std::size_t pos_ = 0;
  std::uint32_t dot_ = 0;
};

}  // namespace

LinkerScript parse_linker_script(std::string_view text) {
  LinkerScript out;
  // Comments must go before tokenizing, which would split their markers into single characters.
  Reader(tokenize(strip_comments(text)), out).run();
  return out;
}

}  // namespace link_core::linker_script
