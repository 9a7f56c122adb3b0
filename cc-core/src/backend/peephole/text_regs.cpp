/*
 * Finds which registers a line of assembly text names, reads or writes, by matching text instead
 * of decoding instructions. Lines should come trimmed, with mnemonics and register names in lower
 * case, since prefixes are compared from the first character. The questions about a whole line
 * rest on the small parsers: line_reads_register looks at regcall comments and calls first, then
 * asks line_mentions_register, which expands movem lists through parse_register_list. No state is
 * kept between calls, and returned views point into the caller's text.
 */
#include "backend/peephole/text_regs.hpp"

#include <algorithm>
#include <array>

#include "backend/peephole/text_lines.hpp"

namespace cc_core::peephole {

namespace {

// Decides where a register name ends in the scans below. A dot, a parenthesis or an underscore is
// a border, so "d0.w" still names d0.
bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "d0".."d7" exactly.
std::optional<std::uint8_t> data_register(std::string_view s) {
  if (s.size() == 2 && s[0] == 'd' && s[1] >= '0' && s[1] <= '7') return static_cast<std::uint8_t>(s[1] - '0');
  return std::nullopt;
}

// A two-character register name of either class.
std::optional<TextReg> two_char_register(std::string_view s) {
  // "sp" is not accepted here, so a register list knows the stack pointer only as a7.
  if (s.size() == 2 && (s[0] == 'd' || s[0] == 'a') && s[1] >= '0' && s[1] <= '7')
    return TextReg{static_cast<char32_t>(s[0]), static_cast<std::uint8_t>(s[1] - '0')};
  return std::nullopt;
}

// "ra" is absent, which is why bra and dbra do not pass for readers of the flags. hs and lo are
// second spellings of cc and cs.
constexpr std::array<std::string_view, 16> kConditions = {"hi", "ls", "cc", "cs", "ne", "eq", "vc", "vs",
                                                          "pl", "mi", "ge", "lt", "gt", "le", "hs", "lo"};

bool is_condition(std::string_view s) { return std::find(kConditions.begin(), kConditions.end(), s) != kConditions.end(); }

}  // namespace

// The end is measured after the start has been cut, so a text of white space alone becomes empty
// and is not cut twice.
std::string_view trim_view(std::string_view s) {
  s.remove_prefix(leading_space(s));
  s.remove_suffix(trailing_space(s));
  return s;
}

// A match guarantees at least four characters, which lets callers take the target with substr(4).
bool is_call_line(std::string_view line) { return line.starts_with("jsr ") || line.starts_with("bsr "); }

// The prefix is 10 characters long and the rest is a comma-separated list. Names are compared
// whole after trimming, so "; regcall: d0, a1" lists a1 but not a0.
bool regcall_lists(std::string_view line, std::string_view name) {
  if (line.size() < 10 || !line.starts_with("; regcall:")) return false;
  std::string_view rest = line.substr(10);
  while (true) {
    const std::size_t comma = rest.find(',');
    if (trim_view(rest.substr(0, comma)) == name) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

std::string register_name(TextReg r) {
  return std::string{static_cast<char>(r.cls), static_cast<char>('0' + r.number)};
}

// Both "sp" and "a7" give 7, so the two spellings compare equal from here on.
std::optional<std::uint8_t> parse_address_register(std::string_view text) {
  const std::string_view t = trim_view(text);
  if (t == "sp") return 7;
  if (t.size() == 2 && t[0] == 'a' && t[1] >= '0' && t[1] <= '7') return static_cast<std::uint8_t>(t[1] - '0');
  return std::nullopt;
}

// Takes the last operand as the destination: "add.l d1,d3" gives 3. Compares and bit tests are
// sorted out first because their last operand is only read. The operand must be a bare register,
// so an index as in "move.l d0,(a0,d3.l)" gives nothing.
std::optional<std::uint8_t> written_data_register(std::string_view line) {
  if (line.starts_with("cmp.") || line.starts_with("tst.")) return std::nullopt;
  for (std::string_view p : {"btst ", "cmpa.", "cmpi.", "cmpm.", "exg "})
    if (line.size() > 4 && line.starts_with(p)) return std::nullopt;
  if (const std::size_t comma = line.rfind(','); comma != std::string_view::npos)
    return data_register(trim_view(line.substr(comma + 1)));
  // Reached only without a comma: these instructions have one operand, which they change in place.
  for (std::string_view p : {"ext.w ", "ext.l ", "swap ", "neg.l ", "neg.w ", "neg.b ", "not.l ", "not.w ",
                             "not.b ", "clr.l ", "clr.w ", "clr.b ", "negx.l ", "negx.w ", "negx.b "})
    if (line.starts_with(p))
      if (auto d = data_register(trim_view(line.substr(p.size())))) return d;
  return std::nullopt;
}

// The characters on both sides must not be letters or digits: "add0" does not name d0, "(a0,d0.l)"
// does. The name is matched as letter and digit, so "sp" is no mention of a7.
bool mentions_register_name(std::string_view text, char32_t cls, std::uint8_t number) {
  const char c0 = static_cast<char>(cls);
  const char c1 = static_cast<char>('0' + number);
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != c0 || text[i + 1] != c1) continue;
    if (i > 0 && is_alnum(text[i - 1])) continue;
    if (i + 2 < text.size() && is_alnum(text[i + 2])) continue;
    return true;
  }
  return false;
}

// Collects in one pass what mentions_register_name would answer for each register, with the same
// border rule. Ranges are not expanded: "d2-d4" sets the bits of d2 and d4 but not of d3.
std::uint16_t mentioned_register_names(std::string_view text) {
  std::uint16_t named = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const char c = text[i], n = text[i + 1];
    if ((c != 'd' && c != 'a') || n < '0' || n > '7') continue;
    if (i > 0 && is_alnum(text[i - 1])) continue;
    if (i + 2 < text.size() && is_alnum(text[i + 2])) continue;
    named |= register_bit(c == 'a' ? U'a' : U'd', static_cast<std::uint8_t>(n - '0'));
  }
  return named;
}

// A movem range names registers that its text does not spell out: "movem.l d2-d4,-(sp)" mentions
// d3. A plain search would miss it, so the list side is parsed.
bool line_mentions_register(std::string_view line, char32_t cls, std::uint8_t number) {
  if (line.starts_with("movem.l ") || line.starts_with("movem.w ")) {
    const std::string_view ops = line.substr(8);
    if (const std::size_t comma = ops.find(','); comma != std::string_view::npos) {
      const std::string_view left = ops.substr(0, comma);
      const std::string_view right = ops.substr(comma + 1);
      const auto memory = [](std::string_view s) {
        return s.find('(') != std::string_view::npos || trim_view(s).starts_with("_");
      };
      const bool lm = memory(left);
      const bool rm = memory(right);
      // The list can be told apart only when exactly one side looks like memory; otherwise the
      // line falls through to the plain search. The memory side is searched too, since its base
      // register is also in use.
      if (lm != rm) {
        const std::string_view list = lm ? right : left;
        const std::string_view mem = lm ? left : right;
        const std::vector<TextReg> regs = parse_register_list(list);
        if (std::find(regs.begin(), regs.end(), TextReg{cls, number}) != regs.end()) return true;
        return mentions_register_name(mem, cls, number);
      }
    }
  }
  return mentions_register_name(line, cls, number);
}

bool is_libcall_line(std::string_view line) {
  if (!is_call_line(line)) return false;
  static constexpr std::array<std::string_view, 15> kRoutines = {
      "__adddf3",    "__subdf3",     "__muldf3",     "__divdf3",      "__cmpdf2",
      "___muldi3",   "___divdi3",    "___moddi3",    "___udivdi3",    "___umoddi3",
      "__divmoddi4", "___umulhi64",  "___divmoddi4", "__udivmoddi4",  "___udivmoddi4"};
  // The target must equal a listed name completely, so an operand with an addressing suffix is no
  // match.
  const std::string_view target = trim_view(line.substr(4));
  return std::find(kRoutines.begin(), kRoutines.end(), target) != kRoutines.end();
}

// Tells whether the line may need the old value of the register. A mention counts as a read unless
// the line is known just to overwrite the register, so doubtful cases err towards a read.
bool line_reads_register(std::string_view line, char32_t cls, std::uint8_t number) {
  const std::string name = register_name({cls, number});
  if (regcall_lists(line, name)) return true;
  if (is_call_line(line)) {
    // An indirect call such as "jsr (a2)" reads the register holding its target. Beyond that, a
    // call is taken to read d0 to d2, a0 and a1, and d3 only when it goes to a listed routine.
    if (cls == U'a' && trim_view(line.substr(4)) == "(" + name + ")") return true;
    if (cls == U'd' && number == 3) return is_libcall_line(line);
    return (cls == U'a' && number <= 1) || (cls == U'd' && number <= 2);
  }
  if (!line_mentions_register(line, cls, number)) return false;
  // A move into the register does not read it unless the source does: "move.l d1,d0" needs no old
  // d0, but "move.l (a0,d0.l),d0" does.
  for (std::string_view p : {"move.l ", "move.w ", "move.b "}) {
    if (!line.starts_with(p)) continue;
    const std::size_t comma = line.rfind(',');
    if (comma != std::string_view::npos && comma >= p.size() && trim_view(line.substr(comma + 1)) == name &&
        !line_mentions_register(line.substr(0, comma), cls, number))
      return false;
  }
  // The source of moveq is an immediate, so only the destination needs checking.
  if (line.starts_with("moveq ")) {
    const std::size_t comma = line.rfind(',');
    if (comma != std::string_view::npos && trim_view(line.substr(comma + 1)) == name) return false;
  }
  return true;
}

// "d2-d4/a2" gives d2, d3, d4, a2, in the order written and with repeats kept. A piece that is no
// register, a range across the two classes or a falling range such as "d4-d2" adds nothing and
// raises no error.
std::vector<TextReg> parse_register_list(std::string_view list) {
  std::vector<TextReg> out;
  while (true) {
    const std::size_t slash = list.find('/');
    const std::string_view piece = trim_view(list.substr(0, slash));
    if (auto r = two_char_register(piece)) {
      out.push_back(*r);
    } else if (piece.size() == 5 && piece[2] == '-') {
      const auto a = two_char_register(piece.substr(0, 2));
      const auto b = two_char_register(piece.substr(3, 2));
      if (a && b && a->cls == b->cls && b->number >= a->number)
        for (std::uint8_t n = a->number; n <= b->number; ++n) out.push_back({a->cls, n});
    }
    if (slash == std::string_view::npos) break;
    list.remove_prefix(slash + 1);
  }
  return out;
}

// The reverse of parse_register_list in a fixed form: data registers first, rising, repeats merged
// and neighbours joined. The registers a2, d4, d2, d3, d2 give "d2-d4/a2"; an empty set gives an
// empty text.
std::string format_register_list(const std::vector<TextReg>& regs) {
  std::string out;
  for (char32_t cls : {U'd', U'a'}) {
    bool have[8] = {};
    for (const TextReg& r : regs)
      if (r.cls == cls && r.number < 8) have[r.number] = true;
    std::string part;
    for (std::uint8_t n = 0; n < 8; ++n) {
      if (!have[n]) continue;
      std::uint8_t last = n;
      while (last + 1 < 8 && have[last + 1]) ++last;
      if (!part.empty()) part += '/';
      part += register_name({cls, n});
      if (last > n) part += "-" + register_name({cls, last});
      // Continues behind the run, so its inner registers are not printed again.
      n = last;
    }
    if (part.empty()) continue;
    if (!out.empty()) out += '/';
    out += part;
  }
  return out;
}

std::string line_mnemonic(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  std::string word(line.substr(0, end));
  for (char& c : word)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // Drops the size, so "MOVE.L" becomes "move". A dot in first place is kept, or a local label
  // would shrink to nothing.
  if (const std::size_t dot = word.find('.'); dot != std::string::npos && dot > 0) word.erase(dot);
  return word;
}

// Expects the word as line_mnemonic returns it, since "beq.s" would fail the length tests. For
// move, the whole line is searched for "sr" or "ccr", so a move to the register or a symbol
// containing "sr" also answers true, which makes a caller keep an instruction it might have
// dropped.
bool mnemonic_reads_flags(std::string_view m, std::string_view line) {
  if (m.size() == 3 && m[0] == 'b' && is_condition(m.substr(1))) return true;
  if (m.size() == 4 && m.starts_with("jb") && is_condition(m.substr(2))) return true;
  if (m.size() == 3 && m[0] == 'j' && is_condition(m.substr(1))) return true;
  if (m.size() == 3 && m[0] == 's' && is_condition(m.substr(1))) return true;
  if (m.size() == 4 && m.starts_with("db") && is_condition(m.substr(2))) return true;
  for (std::string_view w : {"addx", "subx", "negx", "abcd", "sbcd", "nbcd", "trapv", "roxl", "roxr"})
    if (m == w) return true;
  // A move from the status or condition-code register.
  if (m == "move")
    for (std::string_view r : {"sr", "ccr"})
      if (line.find(r) != std::string_view::npos) return true;
  return false;
}

// Only the first word counts, so "loop: nop" is a label line too. An indented line has an empty
// first word and is none.
bool is_label_line(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
  return end > 0 && line[end - 1] == ':';
}

}  // namespace cc_core::peephole
