// Jump-branch pseudo-mnemonics and the indentation of inline-assembly
// template lines; see the header.
#include <array>
#include <string>

#include "asm-core/encoder.hpp"
#include "asm-core/parser.hpp"
#include "backend/sda_globals/scan_chars.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

namespace {

using chars::is_blank;
using chars::trim;
using chars::upper;
std::string_view trim_end(std::string_view t) { return chars::rtrim(t); }

// The first blank-separated word of a text, and what follows it.
constexpr auto first_word = chars::split_first_field;


// Pairs an upper-case pseudo-mnemonic with the lower-case branch that replaces it; both are bare
// words, because a size suffix is carried over from the line itself.
struct JumpBranch {
  const char* from;
  const char* to;
};
// Carry set and unsigned lower are one condition, so JLO and JCS both give bcs, and JHS and JCC
// both give bcc. A key must be upper case and without a dot, or the comparison can't match it.
constexpr std::array<JumpBranch, 35> kJumpBranches = {{
    {"JBRA", "bra"}, {"JRA", "bra"}, {"JBSR", "bsr"}, {"JBEQ", "beq"}, {"JEQ", "beq"}, {"JBNE", "bne"},
    {"JNE", "bne"},  {"JBLT", "blt"}, {"JLT", "blt"}, {"JBGT", "bgt"}, {"JGT", "bgt"}, {"JBLE", "ble"},
    {"JLE", "ble"},  {"JBGE", "bge"}, {"JGE", "bge"}, {"JBLO", "bcs"}, {"JLO", "bcs"}, {"JBCS", "bcs"},
    {"JCS", "bcs"},  {"JBHI", "bhi"}, {"JHI", "bhi"}, {"JBLS", "bls"}, {"JLS", "bls"}, {"JBCC", "bcc"},
    {"JCC", "bcc"},  {"JBHS", "bcc"}, {"JHS", "bcc"}, {"JBVS", "bvs"}, {"JVS", "bvs"}, {"JBVC", "bvc"},
    {"JVC", "bvc"},  {"JBPL", "bpl"}, {"JPL", "bpl"}, {"JBMI", "bmi"}, {"JMI", "bmi"},
}};

}  // namespace

// The cut is at the last dot, so `move.l` gives true with `move`. A bad suffix gives false with
// the whole word, while an unknown base with a good suffix gives false with the base alone.
std::pair<bool, std::string_view> split_mnemonic_field(std::string_view word) {
  std::string_view base = word;
  if (std::size_t dot = word.rfind('.'); dot != std::string_view::npos && dot > 0) {
    const std::string_view suffix = word.substr(dot + 1);
    if (suffix.size() != 1 || std::string_view("bwlsdxpBWLSDXP").find(suffix[0]) == std::string_view::npos)
      return {false, word};
    base = word.substr(0, dot);
  }
  return {is_instruction_word(base) || asm_core::fpu::is_fpu_mnemonic(upper(base)), base};
}

std::string rewrite_branch_mnemonics(std::string_view line, bool far) {
  auto [label, stmt] = split_label_field(line);
  // An indented word split off as a label without a colon is doubtful, so the line stays untouched
  // unless that word starts with `.` or `@`.
  if (!line.empty() && is_blank(line.front()) && !label.empty() && label.find(':') == std::string_view::npos) {
    std::string_view w = first_word(label).first;
    if (w.empty() || (w.front() != '.' && w.front() != '@')) return std::string(line);
  }
  std::string_view s = strip_asm_comment_plain(stmt);
  std::size_t field_end = std::string_view::npos;
  // The mnemonic field ends at the first blank followed by something other than a comma. A
  // mnemonic without an operand has no such blank, and its line is returned unchanged.
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!is_blank(s[i])) continue;
    std::string_view rest = trim(s.substr(i));
    if (!rest.empty() && rest.front() != ',') {
      field_end = i;
      break;
    }
  }
  if (field_end == std::string_view::npos) return std::string(line);
  std::string_view field = s.substr(0, field_end);
  std::size_t dot = field.find('.');
  std::string_view base = field.substr(0, dot);
  if (dot != std::string_view::npos) {
    std::string_view suffix = field.substr(dot + 1);
    if (suffix.size() != 1 || std::string_view("bswlBSWL").find(suffix[0]) == std::string_view::npos)
      return std::string(line);
  }
  std::string u = upper(base);
  for (const JumpBranch& j : kJumpBranches) {
    if (u != j.from) continue;
    // The subtraction needs `stmt` to be a view into `line`'s own characters; a split that
    // returned a copy would make the offset meaningless.
    std::size_t at = static_cast<std::size_t>(stmt.data() - line.data());
    std::string out(line.substr(0, at));
    // A far unsized call or jump takes the absolute form, which reaches
    // anywhere (the 68000 has no long BSR or BRA); the assembler still
    // writes it as a branch when the target turns out near.
    const std::string_view to = j.to;
    if (far && dot == std::string_view::npos && (to == "bsr" || to == "bra"))
      out += to == "bsr" ? "jsr" : "jmp";
    else
      out += to;
    // Only the base is replaced, so suffix, operands and comment survive: `jbsr.w foo` becomes
    // `bsr.w foo`, with or without `far`.
    out.append(line.substr(at + base.size()));
    return out;
  }
  return std::string(line);
}

// Chooses between two forms of the line, `t` without its indentation and `e` with it, then
// rewrites the branch mnemonic in the chosen one.
std::string normalize_template_line(std::string_view line, bool far) {
  std::string_view t = trim(line);
  std::string_view e = trim_end(line);
  auto [label, stmt] = split_label_field(line);
  std::string_view result;
  bool colon = label.find(':') != std::string_view::npos;
  if (!label.empty()) {
    bool column1 = !line.empty() && !is_blank(line.front());
    // An indented label is moved to column 1 only when a colon proves it is one; otherwise the
    // indentation stays.
    if (!column1 && !colon) {
      result = e;
    } else {
      std::string_view cut = strip_asm_comment_plain(stmt);
      auto [w1, rest] = first_word(cut);
      std::string_view w2 = first_word(rest).first;
      if (!cut.empty() && !colon && is_instruction_word(w1) && is_known_word(w2))
        result = is_instruction_word(first_word(strip_asm_comment_plain(t)).first) ? e : t;
      else
        result = t;
    }
  } else {
    std::string_view s = strip_asm_comment_plain(t);
    auto [w, rest] = first_word(s);
    // An instruction loses its indentation only when it is complete: `rts` alone qualifies,
    // `move.l` without operands does not. Directives and unknown words keep theirs. The comment is
    // stripped for this test only and stays in the result.
    result = is_instruction_word(w) && (!trim(rest).empty() || is_operandless_mnemonic(w)) ? t : e;
  }
  return rewrite_branch_mnemonics(result, far);
}

}  // namespace cc_core::sda_globals
