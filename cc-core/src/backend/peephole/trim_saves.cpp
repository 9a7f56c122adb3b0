// Register saves a function never needs, dropped from the finished text.
#include <algorithm>
#include <deque>

#include "backend/peephole/line_passes.hpp"
#include "backend/peephole/peephole.hpp"
#include "backend/peephole/text_lines.hpp"
#include "backend/peephole/text_regs.hpp"
#include "backend/vmir_select/select.hpp"

namespace cc_core::peephole {

namespace {

bool is_save_line(std::string_view t) { return t.starts_with("movem.l ") && t.ends_with(",-(sp)"); }
bool is_restore_line(std::string_view t) { return t.starts_with("movem.l (sp)+,"); }
std::string_view save_list(std::string_view t) { return t.substr(8, t.size() - 8 - 6); }
std::string_view restore_list(std::string_view t) { return t.substr(14); }

bool is_function_start(const LineView& l) {
  return l.indent.empty() && l.content.ends_with(':') && (l.content.starts_with('_') || l.content.starts_with('@'));
}

// A move or moveq that sets R without reading it: the only lines the pass
// deletes. A call naming a symbol such as _d3 mentions d3 without reading
// it, and must never count as one.
bool is_pure_write(std::string_view t, TextReg r) {
  if (!t.starts_with("move.") && !t.starts_with("moveq ")) return false;
  if (t.starts_with("movem")) return false;
  return line_mentions_register(t, r.cls, r.number) && !line_reads_register(t, r.cls, r.number);
}

// Whether deleting a pure write can lose nothing but the register's value:
// an immediate or register source. A memory source may be a volatile read,
// and a post-increment or pre-decrement source steps its pointer.
bool write_source_is_plain(std::string_view t) {
  if (t.starts_with("moveq ")) return true;
  const std::size_t comma = t.rfind(',');
  const std::size_t space = t.find(' ');
  if (comma == std::string_view::npos || space == std::string_view::npos || comma < space) return false;
  const std::string_view src = trim_view(t.substr(space + 1, comma - space - 1));
  if (src.starts_with('#')) return true;
  if (src.size() == 2 && (src[0] == 'd' || src[0] == 'a') && src[1] >= '0' && src[1] <= '7') return true;
  return src == "sp";
}

// A line that sets N and Z from the whole of dM and clears V and C, as a
// move.l dM,R after it would.
bool sets_long_flags_of(std::string_view t, std::uint8_t m) {
  if (t.starts_with("movem")) return false;
  if (!t.starts_with("move.l ") && !t.starts_with("moveq ") && !t.starts_with("clr.l ")) return false;
  const auto w = written_data_register(t);
  return w && *w == m;
}

struct Function {
  std::vector<LineView>& lines;
  // The texts of the rewritten lines, which their views point into.
  std::deque<std::string>& rewritten;
  std::vector<bool>& deleted;
  const std::vector<bool>& in_asm;
  std::size_t begin;
  std::size_t end;

  bool live(std::size_t i) const { return !deleted[i] && !lines[i].content.empty(); }
  std::string_view text(std::size_t i) const { return lines[i].content; }

  // The next live line after i that is not a plain comment, passing labels;
  // whether the condition codes i leaves may be read there. Labels join other
  // paths, so the line after them decides; an inline-assembly block may read
  // anything.
  bool flags_read_after(std::size_t i) const {
    for (std::size_t j = i + 1; j < end; ++j) {
      if (!live(j)) continue;
      const std::string_view t = text(j);
      if (t == kAsmOpen) return true;
      if (t.starts_with(';') || is_label_line(t)) continue;
      if (t.size() >= 2 && t.starts_with("db")) return true;
      return mnemonic_reads_flags(line_mnemonic(t), t);
    }
    return false;
  }

  // Per line from `begin`: the registers its text names, and whether it is
  // a plain line (no inline assembly, save, restore, call, movem or
  // "; regcall:" comment), which reads or mentions only registers it names;
  // and whether it pushes or is a pea. Noted once before the questions.
  std::vector<std::uint16_t> named;
  std::vector<char> plain, pushes;

  void note_lines() {
    const std::size_t n = end - begin;
    named.assign(n, 0);
    plain.assign(n, 0);
    pushes.assign(n, 0);
    for (std::size_t i = begin; i < end; ++i) {
      if (!live(i)) continue;
      const std::string_view t = text(i);
      named[i - begin] = mentioned_register_names(t);
      plain[i - begin] = !in_asm[i] && !t.starts_with("movem.") && !t.starts_with("; regcall:") && !is_call_line(t);
      pushes[i - begin] = t.ends_with(",-(sp)") || t.starts_with("pea ");
    }
  }

  bool is_read(TextReg r) const {
    const std::string name = register_name(r);
    const std::uint16_t bit = register_bit(r.cls, r.number);
    const bool walk_calls = (r.cls == U'd' && r.number <= 2) || (r.cls == U'a' && r.number <= 1);
    // Whether the last line that matters before a call set R without reading
    // it (an argument loaded for the call); saves, pushes and pea end it.
    bool loaded = false;
    for (std::size_t i = begin; i < end; ++i) {
      if (!live(i)) continue;
      // A plain line that does not name R neither reads nor sets it.
      if (plain[i - begin] && !(named[i - begin] & bit)) {
        if (pushes[i - begin]) loaded = false;
        continue;
      }
      const std::string_view t = text(i);
      if (in_asm[i]) {
        if (line_mentions_register(t, r.cls, r.number)) return true;
        continue;
      }
      if (is_save_line(t) || is_restore_line(t)) {
        loaded = false;
        continue;
      }
      if (regcall_lists(t, name)) return true;
      const bool call = is_call_line(t);
      if (call) {
        if (r.cls == U'a' && trim_view(t.substr(4)) == "(" + name + ")") return true;
        if (r.cls == U'd' && r.number <= 3 && is_libcall_line(t)) return true;
        // A runtime helper that changes a callee-saved register leaves the
        // function's caller to find it changed unless the save stays.
        if (r.cls == U'd')
          if (auto h = vmir_select::helper_clobber_set(trim_view(t.substr(4))))
            if ((*h >> r.number) & 1) return true;
        if (walk_calls && loaded) return true;
      } else if (line_reads_register(t, r.cls, r.number)) {
        return true;
      }
      // A line that is no call got here only when it does not read R.
      if (t.ends_with(",-(sp)") || t.starts_with("pea "))
        loaded = false;
      else if (line_mentions_register(t, r.cls, r.number) && (!call || !line_reads_register(t, r.cls, r.number)))
        loaded = true;
    }
    return false;
  }

  bool writes_removable(TextReg r) const {
    const std::string name = register_name(r);
    for (std::size_t i = begin; i < end; ++i) {
      if (!live(i) || in_asm[i]) continue;
      const std::string_view t = text(i);
      if (is_save_line(t) || is_restore_line(t) || !is_pure_write(t, r)) continue;
      if (!write_source_is_plain(t)) return false;
      if (!flags_read_after(i)) continue;
      // The flags of move.l dM,R equal those of an earlier long write of dM.
      if (r.cls != U'd' || !t.starts_with("move.l ")) return false;
      const std::string_view ops = t.substr(7);
      const std::size_t comma = ops.find(',');
      if (comma == std::string_view::npos || trim_view(ops.substr(comma + 1)) != name) return false;
      const std::string_view src = ops.substr(0, comma);
      if (src.size() != 2 || src[0] != 'd' || src[1] < '0' || src[1] > '7') return false;
      std::size_t j = i;
      while (j > begin && !live(j - 1)) --j;
      if (j == begin || !sets_long_flags_of(text(j - 1), static_cast<std::uint8_t>(src[1] - '0'))) return false;
    }
    return true;
  }

  void run() {
    for (std::size_t i = begin; i < end; ++i)
      if (!deleted[i] && text(i) == "rte") return;
    bool linked = false;
    for (std::size_t i = begin; i < end; ++i)
      if (!deleted[i] && text(i).starts_with("link a5,")) linked = true;
    if (!linked)
      for (std::size_t i = begin; i < end; ++i) {
        if (deleted[i] || in_asm[i]) continue;
        // Every pattern below holds "(a7" or "(sp": a line with neither
        // loses nothing to the erasures and names no stack slot.
        const std::string_view v = text(i);
        if (v.find("(a7") == std::string_view::npos && v.find("(sp") == std::string_view::npos) continue;
        std::string t(v);
        for (std::string_view pat : {"-(a7)", "-(sp)", "(a7)+", "(sp)+"})
          for (std::size_t at; (at = t.find(pat)) != std::string::npos;) t.erase(at, pat.size());
        for (std::string_view pat : {"(a7)", "(sp)", "(a7,", "(sp,"})
          if (t.find(pat) != std::string::npos) return;
      }
    std::size_t first_save = end;
    for (std::size_t i = begin; i < end && first_save == end; ++i)
      if (!deleted[i] && is_save_line(text(i))) first_save = i;
    if (first_save == end) return;
    std::vector<TextReg> trimmed;
    note_lines();
    for (TextReg r : parse_register_list(save_list(text(first_save))))
      if (std::find(trimmed.begin(), trimmed.end(), r) == trimmed.end() && !is_read(r) && writes_removable(r))
        trimmed.push_back(r);
    if (trimmed.empty()) return;
    const auto keep = [&](std::string_view list) {
      std::vector<TextReg> regs = parse_register_list(list);
      std::erase_if(regs, [&](TextReg r) { return std::find(trimmed.begin(), trimmed.end(), r) != trimmed.end(); });
      return format_register_list(regs);
    };
    for (std::size_t i = begin; i < end; ++i) {
      if (deleted[i]) continue;
      const std::string_view t = text(i);
      if (is_save_line(t)) {
        const std::string rest = keep(save_list(t));
        if (rest.empty())
          deleted[i] = true;
        else
          lines[i].content = rewritten.emplace_back("movem.l " + rest + ",-(sp)");
      } else if (is_restore_line(t)) {
        const std::string rest = keep(restore_list(t));
        if (rest.empty())
          deleted[i] = true;
        else
          lines[i].content = rewritten.emplace_back("movem.l (sp)+," + rest);
      }
    }
    for (std::size_t i = begin; i < end; ++i) {
      if (deleted[i] || in_asm[i] || text(i).starts_with("movem")) continue;
      for (TextReg r : trimmed)
        if (is_pure_write(text(i), r)) {
          deleted[i] = true;
          break;
        }
    }
  }
};

}  // namespace

std::string trim_line_views(std::string_view input, std::vector<LineView> lines) {
  std::deque<std::string> rewritten;
  std::vector<bool> deleted(lines.size(), false);
  std::vector<bool> in_asm(lines.size(), false);
  bool inside = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].content == kAsmOpen) inside = true;
    in_asm[i] = inside;
    if (inside && lines[i].content == kAsmClose) inside = false;
  }
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (is_function_start(lines[i])) starts.push_back(i);
  for (std::size_t k = 0; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : lines.size();
    Function f{lines, rewritten, deleted, in_asm, starts[k], end, {}, {}, {}};
    f.run();
  }
  return join_kept_lines(input, lines, deleted);
}

std::string trim_register_saves(std::string text) { return trim_line_views(text, split_line_views(text)); }

std::string shorten_and_trim(std::string text) {
  std::deque<std::string> store;
  return trim_line_views(text, shorten_line_views(split_line_views(text), store));
}

}  // namespace cc_core::peephole
