// The callee-save audit of the finished text; see peephole.hpp.
#include <algorithm>
#include <functional>

#include "backend/peephole/peephole.hpp"
#include "backend/peephole/text_lines.hpp"
#include "backend/peephole/text_regs.hpp"

namespace cc_core::peephole {

namespace {

// The search resumes behind the inserted text, so a replacement that contains the pattern is not
// rewritten again. The pattern must not be empty, because an empty one matches at each position
// and the loop would never end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

// Only a global-style label at the left margin opens a function. A local label such as ".L1:"
// fails the first-character test and stays in the body of the function around it.
bool is_audit_start(std::string_view line) {
  return !line.empty() && leading_space(line) == 0 && trailing_space(line) == 0 && line.ends_with(':') &&
         (line.starts_with('_') || line.starts_with('@'));
}

void add(std::vector<TextReg>& set, TextReg r) {
  if (std::find(set.begin(), set.end(), r) == set.end()) set.push_back(r);
}

// Parentheses are dropped without checking that they pair up. "(a2)" becomes "a2", while "4(a2)"
// becomes "4(a2", which no register parser accepts, so an operand with a displacement is not taken
// for the bare register.
std::string_view strip_parens(std::string_view s) {
  while (s.starts_with('(')) s.remove_prefix(1);
  while (s.ends_with(')')) s.remove_suffix(1);
  return s;
}

// Gathers the saved and the written registers over the whole body and reports the callee-saved
// ones that are only written. Order plays no part: a save anywhere in the body covers a write
// anywhere else. A body holding "rte" gives no record.
std::optional<SaveViolation> audit_function(std::string_view name, const std::vector<std::string>& body) {
  if (std::find(body.begin(), body.end(), "rte") != body.end()) return std::nullopt;
  std::vector<TextReg> saved, written;
  for (const std::string& t : body) {
    const bool save = t.starts_with("movem.l ") && t.ends_with(",-(sp)");
    // The prefix has 8 characters and the suffix 6, hence the 14. They cannot overlap, as the
    // suffix holds no space, so the length never goes below zero. "movem.l d2-d3/a2,-(sp)" has 22
    // characters and leaves the 8 of "d2-d3/a2".
    if (save)
      for (TextReg r : parse_register_list(std::string_view(t).substr(8, t.size() - 14))) add(saved, r);
    if (t.starts_with("move.l ")) {
      const std::size_t comma = t.find(',');
      if (comma != std::string::npos && trim_view(std::string_view(t).substr(comma + 1)) == "-(sp)") {
        const std::string_view src = trim_view(std::string_view(t).substr(7, comma - 7));
        if (src.size() == 2 && src[0] == 'd' && src[1] >= '0' && src[1] <= '7')
          add(saved, {U'd', static_cast<std::uint8_t>(src[1] - '0')});
        else if (auto a = parse_address_register(src))
          add(saved, {U'a', *a});
      }
    }
    // Pushing the address (a2) pushes the value of a2 itself, so it counts as a save of that
    // register.
    if (t.starts_with("pea "))
      if (auto a = parse_address_register(strip_parens(trim_view(std::string_view(t).substr(4))))) add(saved, {U'a', *a});
    // link pushes the old value of its register before loading the frame address, so "link a5,#-8"
    // saves a5.
    if (t.starts_with("link ")) {
      const std::size_t comma = t.find(',');
      if (auto a = parse_address_register(std::string_view(t).substr(5, comma == std::string::npos ? std::string::npos : comma - 5)))
        add(saved, {U'a', *a});
    }
    // A movem restore must not count as a write of what it reloads. A single "move.l (sp)+,d2"
    // does count as one, and is covered by the push that saved d2.
    if (save || t.starts_with("movem.l (sp)+,")) continue;
    if (auto d = written_data_register(t)) add(written, {U'd', *d});
    bool compare = false;
    for (std::string_view p : {"cmp.", "cmpa.", "cmpi.", "cmpm.", "tst.", "btst ", "exg ", "pea "})
      if (t.starts_with(p)) compare = true;
    // The last operand of a compare is not a result: "cmpa.l d0,a2" leaves a2 alone. Without this
    // exit the code below would record a2 as written.
    if (compare) continue;
    const std::size_t comma = t.rfind(',');
    std::string_view dest = trim_view(comma == std::string::npos ? std::string_view(t) : std::string_view(t).substr(comma + 1));
    // Pre-decrement and post-increment change the address register, so "move.l d0,(a2)+" writes
    // a2. A plain "(a2)" keeps its parentheses, fails to parse and counts as a store to memory
    // only.
    if (dest.starts_with("-(")) {
      dest.remove_prefix(2);
      dest = strip_parens(dest);
    } else if (dest.ends_with(")+")) {
      dest.remove_suffix(2);
      dest = strip_parens(dest);
    }
    if (auto a = parse_address_register(dest)) add(written, {U'a', *a});
  }
  std::vector<TextReg> bad;
  for (TextReg r : written) {
    // d2 to d7 and a2 to a6 belong to the caller. a7 is left out because it is the stack pointer,
    // which each push records as written.
    const bool callee_saved = r.cls == U'd' ? r.number >= 2 : (r.number >= 2 && r.number <= 6);
    if (callee_saved && std::find(saved.begin(), saved.end(), r) == saved.end()) bad.push_back(r);
  }
  if (bad.empty()) return std::nullopt;
  // 'a' sorts before 'd', so a2 is listed ahead of d3.
  std::sort(bad.begin(), bad.end(), [](TextReg x, TextReg y) {
    return x.cls != y.cls ? x.cls < y.cls : x.number < y.number;
  });
  SaveViolation v;
  v.function = std::string(name);
  for (TextReg r : bad) v.registers.push_back(register_name(r));
  return v;
}

// Walks the functions of the lines: `skip` drops a function's record.
TextAudit audit_lines(const std::vector<std::string_view>& lines,
                      const std::function<bool(const std::vector<std::string>&)>& skip) {
  TextAudit audit;
  std::size_t i = 0;
  while (i < lines.size() && !is_audit_start(lines[i])) ++i;
  // Here i stands on a start line, and j ends on the next one or at the end of the lines, so the
  // walk always advances. Lines before the first start belong to no function.
  while (i < lines.size()) {
    std::string_view name = lines[i];
    while (name.ends_with(':')) name.remove_suffix(1);
    std::vector<std::string> body;
    std::size_t j = i + 1;
    for (; j < lines.size() && !is_audit_start(lines[j]); ++j) {
      std::string t(trim_view(lines[j]));
      // audit_function compares with the "sp" spelling alone, so pushes and pops through a7 are
      // respelled in an owned copy of the line.
      replace_all(t, "-(a7)", "-(sp)");
      replace_all(t, "(a7)+", "(sp)+");
      body.push_back(std::move(t));
    }
    ++audit.functions_audited;
    if (!skip || !skip(body))
      if (auto v = audit_function(name, body)) audit.violations.push_back(std::move(*v));
    i = j;
  }
  return audit;
}

// A line as the printer would have written it: the comment goes, the
// mnemonic is lowered, white space within becomes one space and
// none stands after a comma. The indentation stays, so start lines still
// read as starts. A line that is only a comment keeps its indentation
// alone.
std::string normalize_audit_line(std::string_view line) {
  const std::size_t lead = leading_space(line);
  std::string out(line.substr(0, lead));
  std::string_view code = line.substr(lead);
  code = code.substr(0, code.find(';'));
  code.remove_suffix(trailing_space(code));
  // A space is held back until the next character shows whether it is needed, which also removes
  // one before a comma: "MOVE.L  d2 , -(sp)" becomes "move.l d2,-(sp)".
  bool in_mnemonic = true, space = false;
  for (const char c : code) {
    if (c == ' ' || c == '\t') {
      in_mnemonic = false;
      space = true;
      continue;
    }
    if (space && c != ',' && !out.ends_with(',') && out.size() > lead) out += ' ';
    space = false;
    out += in_mnemonic && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

// dc.w $48.. or $4c..: a movem save or restore written as data.
bool is_hand_encoded_save(std::string_view line) {
  if (!line.starts_with("dc.w ")) return false;
  std::string_view operand = trim_view(line.substr(5));
  while (operand.starts_with('$')) operand.remove_prefix(1);
  return operand.starts_with("48") || operand.starts_with("4c") || operand.starts_with("4C");
}

}  // namespace

TextAudit run_text_peephole(std::string_view text) { return audit_lines(text_lines(text), nullptr); }

std::vector<SaveViolation> callee_save_violations(std::string_view text) {
  return run_text_peephole(text).violations;
}

std::vector<SaveViolation> audit_callee_saves_filtered(std::string_view text) {
  std::vector<std::string> normalized;
  for (std::string_view line : text_lines(text)) normalized.push_back(normalize_audit_line(line));
  // The views are taken only once all strings are stored. Growing the vector moves the strings,
  // and a short string keeps its characters inside the object, so earlier views would dangle.
  const std::vector<std::string_view> lines(normalized.begin(), normalized.end());
  return audit_lines(lines, [](const std::vector<std::string>& body) {
           return std::any_of(body.begin(), body.end(), [](const std::string& t) { return is_hand_encoded_save(t); });
         }).violations;
}

}  // namespace cc_core::peephole
