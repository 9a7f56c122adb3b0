// Short immediate forms and self-moves in the finished assembly text.
#include <charconv>
#include <cstdint>
#include <optional>

#include "backend/peephole/line_passes.hpp"
#include "backend/peephole/peephole.hpp"
#include "backend/peephole/text_lines.hpp"
#include "backend/peephole/text_regs.hpp"

namespace cc_core::peephole {

namespace {

// Optional sign and decimal digits only, within 64 bits.
std::optional<std::int64_t> parse_number(std::string_view s) {
  if (s.starts_with('+')) {
    s.remove_prefix(1);
    if (s.starts_with('-')) return std::nullopt;
  }
  if (s.empty() || s == "-") return std::nullopt;
  for (std::size_t i = s.starts_with('-') ? 1 : 0; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_data_register(std::string_view s) { return s.size() == 2 && s[0] == 'd' && s[1] >= '0' && s[1] <= '7'; }
bool is_address_register(std::string_view s) {
  return s == "sp" || (s.size() == 2 && s[0] == 'a' && s[1] >= '0' && s[1] <= '7');
}

// "#N,D" after a prefix: N as written, D trimmed.
struct ImmediateForm {
  std::int64_t value;
  std::string_view dest;
};
std::optional<ImmediateForm> immediate_form(std::string_view rest) {
  const std::size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto n = parse_number(rest.substr(0, comma));
  if (!n) return std::nullopt;
  return ImmediateForm{*n, trim_view(rest.substr(comma + 1))};
}

std::string quick_form(std::string_view op, std::int64_t n, std::string_view dest) {
  std::string out(op);
  out += " #";
  out += std::to_string(n);
  out += ',';
  out += dest;
  return out;
}

std::optional<std::string> shorten_lea(std::string_view ops) {
  const std::size_t comma = ops.rfind(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view src = trim_view(ops.substr(0, comma));
  const std::string_view dest = trim_view(ops.substr(comma + 1));
  const std::size_t open = src.find('(');
  if (open == std::string_view::npos || !src.ends_with(')')) return std::nullopt;
  if (src.substr(open + 1, src.size() - open - 2) != dest || !dest.starts_with('a')) return std::nullopt;
  const auto k = parse_number(src.substr(0, open));
  if (!k) return std::nullopt;
  if (*k >= 1 && *k <= 8) return quick_form("addq.l", *k, dest);
  if (*k >= -8 && *k <= -1) return quick_form("subq.l", -*k, dest);
  return std::nullopt;
}

// Whether a move of this register to itself may go: a long move of an
// address register changes nothing; a word move of one sign-extends. A data
// register's self-move sets the condition codes, so it stays when the next
// line may read them or is a label others jump to.
bool self_move_removable(char size, std::string_view reg, const std::vector<LineView>& lines, std::size_t i) {
  if (is_address_register(reg)) return size == 'l';
  for (std::size_t j = i + 1; j < lines.size(); ++j) {
    const std::string_view next = lines[j].content;
    if (next.empty()) continue;
    if (next == kAsmOpen) return false;
    if (next.starts_with(';')) continue;
    if (is_label_line(next)) return false;
    return !mnemonic_reads_flags(line_mnemonic(next), next);
  }
  return true;
}

// What becomes of one line: kept as it is, dropped, or replaced by `text`.
struct LineEdit {
  enum class Kind : std::uint8_t { Keep, Drop, Replace };
  Kind kind = Kind::Keep;
  std::string text;
};

LineEdit replaced_by(std::string text) { return {LineEdit::Kind::Replace, std::move(text)}; }

constexpr std::string_view kZeroCompares[] = {"cmpi.l #0,", "cmpi.w #0,", "cmpi.b #0,"};
constexpr std::string_view kMoves[] = {"move.l ", "move.w ", "move.b "};

// The edit of line i.
LineEdit shorten_line(const std::vector<LineView>& lines, std::size_t i) {
  const std::string_view t = lines[i].content;
  if (t.starts_with("move.l #")) {
    if (auto f = immediate_form(t.substr(8)); f && is_data_register(f->dest)) {
      const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(f->value)));
      if (v >= -128 && v <= 127) return replaced_by(quick_form("moveq", v, f->dest));
    }
  }
  if (t.starts_with("add.l #") || t.starts_with("sub.l #")) {
    if (auto f = immediate_form(t.substr(7)); f && f->value >= 1 && f->value <= 8)
      return replaced_by(quick_form(t[0] == 'a' ? "addq.l" : "subq.l", f->value, f->dest));
  }
  if (t.size() >= 6 && t.starts_with("lea.l ")) {
    if (auto r = shorten_lea(t.substr(6))) return replaced_by(std::move(*r));
  } else if (t.starts_with("lea ")) {
    if (auto r = shorten_lea(t.substr(4))) return replaced_by(std::move(*r));
  }
  for (std::string_view prefix : kZeroCompares) {
    if (t.starts_with(prefix)) {
      const std::string_view reg = trim_view(t.substr(prefix.size()));
      if (is_data_register(reg)) {
        std::string out = "tst.";
        out += prefix[5];
        out += ' ';
        out += reg;
        return replaced_by(std::move(out));
      }
    }
  }
  for (std::string_view prefix : kMoves) {
    if (!t.starts_with(prefix)) continue;
    const std::string_view rest = t.substr(prefix.size());
    const std::size_t comma = rest.find(',');
    if (comma == std::string_view::npos) break;
    const std::string_view src = trim_view(rest.substr(0, comma));
    const std::string_view dest = trim_view(rest.substr(comma + 1));
    if (src == dest && (is_data_register(src) || is_address_register(src)) &&
        self_move_removable(prefix[5], src, lines, i))
      return {LineEdit::Kind::Drop, {}};
    break;
  }
  return {};
}

}  // namespace

namespace {

// Each line's edit, in order, given to `fn` with the line's index. Rules
// read the lines as they came in: a self-move's follower is the original
// next line.
template <class Fn>
void for_each_edit(const std::vector<LineView>& lines, Fn&& fn) {
  bool in_asm = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view t = lines[i].content;
    LineEdit edit;
    if (t == kAsmOpen)
      in_asm = true;
    else if (t == kAsmClose)
      in_asm = false;
    else if (!in_asm)
      edit = shorten_line(lines, i);
    fn(i, std::move(edit));
  }
}

}  // namespace

std::vector<LineView> shorten_line_views(const std::vector<LineView>& lines, std::deque<std::string>& store) {
  std::vector<LineView> out;
  out.reserve(lines.size());
  for_each_edit(lines, [&](std::size_t i, LineEdit edit) {
    if (edit.kind == LineEdit::Kind::Keep) out.push_back(lines[i]);
    if (edit.kind != LineEdit::Kind::Replace) return;
    // A rewritten line is cut as it is read again once written out, with
    // its line feed.
    std::string& line = store.emplace_back(lines[i].indent);
    line += edit.text;
    line += '\n';
    append_line_views(line, out);
  });
  return out;
}

std::string shorten_immediates(std::string text) {
  const std::vector<LineView> lines = split_line_views(text);
  std::string out;
  out.reserve(text.size());
  for_each_edit(lines, [&](std::size_t i, const LineEdit& edit) {
    if (edit.kind == LineEdit::Kind::Drop) return;
    out += lines[i].indent;
    out += edit.kind == LineEdit::Kind::Replace ? std::string_view(edit.text) : lines[i].content;
    out += '\n';
  });
  close_joined_text(text, out);
  return out;
}

}  // namespace cc_core::peephole
