// The texts made from the listing lines of an assembly: the listing with
// its address, cycle, pairing and opcode columns (and the cycles per
// function below it), the structured cycle report, and the cycle snapshot
// that compares two builds function by function.
//
// All of them are pure functions of the lines, the CPU list and the
// source text. Column widths count characters, not bytes: the pair column
// holds an em dash and long opcode lists end in an ellipsis.
#include "asm-core/listing.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace asm_core {
namespace listing {
namespace {

constexpr std::string_view kEmDash = "\xE2\x80\x94";
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr std::string_view kRule = "\xE2\x94\x80";
constexpr std::string_view kTopLevel = "(top level)";

// Text wider than the column is kept whole, here and in pad_right_aligned, so callers must pass
// the widest cell as the width.
void pad_left_aligned(std::string& out, std::string_view s, std::size_t width) {
  out += s;
  for (std::size_t n = char_count(s); n < width; ++n) out += ' ';
}

void pad_right_aligned(std::string& out, std::string_view s, std::size_t width) {
  for (std::size_t n = char_count(s); n < width; ++n) out += ' ';
  out += s;
}

struct RowTexts {
  std::string addr, cyc, pair, opcodes, source;
};

RowTexts row_texts(const ListingEntry& e, std::string_view source) {
  RowTexts t;
  if (!e.bytes.empty() || !e.cycles.empty()) t.addr = fmt::format("{:08X}", e.address);
  if (!e.cycles.empty()) {
    // The stored cycles are already less the pairing, so the saving is added back: 4 stored cycles
    // with a saving of 2 show as 6 and "-2". The sum is taken in 64 bits so that it cannot wrap.
    t.cyc = fmt::format("{}", std::uint64_t{e.cycles.front()} + e.pair_saving);
    t.pair = e.pair_saving != 0 ? fmt::format("-{}", e.pair_saving) : std::string(kEmDash);
  }
  t.opcodes = opcode_text(e.bytes, 8);
  // The apostrophe marks bytes that relocation touches. It is added before the widths are
  // measured, so the column makes room for it.
  if (e.relocated && !t.opcodes.empty()) t.opcodes += '\'';
  t.source = normalize_source_line(line_at_offset(source, e.source_start));
  return t;
}

// The view may point into the entry, so it must not outlive it.
std::string_view function_of(const ListingEntry& e) {
  return e.function.empty() ? kTopLevel : std::string_view(e.function);
}

}  // namespace

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the top bits 10 and are skipped, so the three bytes of an em
  // dash count as one character.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view cpu_label(std::uint8_t cpu) {
  static constexpr std::string_view kLabels[] = {"68000", "68010", "68020",   "68030",
                                                 "68040", "68060", "ColdFire"};
  return cpu < 7 ? kLabels[cpu] : "68000";
}

// Without a limit every byte is shown. With a limit of 8, ten bytes give eight pairs and then the
// ellipsis.
std::string opcode_text(const std::vector<std::uint8_t>& bytes, std::optional<std::size_t> limit) {
  const std::size_t n = limit ? std::min(*limit, bytes.size()) : bytes.size();
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ' ';
    out += fmt::format("{:02X}", bytes[i]);
  }
  if (n < bytes.size()) {
    out += ' ';
    out += kEllipsis;
  }
  return out;
}

// Runs of blanks outside quotes shrink to one space, and quoted text is kept exactly, so the
// character constant in "move.b  #' ',d0" survives. An unclosed quote keeps the rest of the line
// as it is.
std::string normalize_source_line(std::string_view line) {
  std::string out;
  char quote = 0;
  bool blank = false;
  for (char c : line) {
    if (quote) {
      out += c;
      if (c == quote) quote = 0;
      continue;
    }
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    // A space is written only once another character follows, which drops blanks at both ends of
    // the line.
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
    if (c == '\'' || c == '"') quote = c;
  }
  return out;
}

std::string_view line_at_offset(std::string_view text, std::uint32_t offset) {
  // An offset past the end is clamped and gives the last line.
  const std::size_t p = std::min<std::size_t>(offset, text.size());
  // The search starts before p, so an offset on a newline gives the line it ends: in "ab\ncd"
  // offset 2 gives "ab" and offset 4 gives "cd". At 0 there is nothing before, and p - 1 would
  // wrap around.
  const std::size_t before = p == 0 ? std::string_view::npos : text.rfind('\n', p - 1);
  const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
  const std::size_t after = text.find('\n', p);
  const std::size_t end = after == std::string_view::npos ? text.size() : after;
  return text.substr(start, end - start);
}

// The header and the rows both go through here with the same widths, which is what lines up the
// columns. Trailing spaces are cut, so a row without source text ends at its last filled cell.
std::string format_row(std::string_view addr, std::string_view cyc, std::string_view pair,
                       std::string_view opcodes, std::string_view source, std::size_t addr_width,
                       std::size_t cyc_width, std::size_t pair_width, std::size_t opcodes_width) {
  std::string out = "  ";
  pad_left_aligned(out, addr, addr_width);
  out += "  ";
  pad_right_aligned(out, cyc, cyc_width);
  out += "  ";
  pad_right_aligned(out, pair, pair_width);
  out += "  ";
  pad_left_aligned(out, opcodes, opcodes_width);
  out += "  ";
  out += source;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
  return out;
}

// Totals come in order of first appearance, and lines of one function are added up even when
// others lie between them. A function without timed lines gets no entry. The sums use cycles
// already reduced by pairing.
std::vector<FunctionTotal> function_totals(const std::vector<ListingEntry>& entries,
                                           const std::vector<std::uint8_t>& cpus) {
  std::vector<FunctionTotal> out;
  for (const ListingEntry& e : entries) {
    if (e.cycles.empty()) continue;
    const std::string_view name = function_of(e);
    auto it = std::find_if(out.begin(), out.end(),
                           [&](const FunctionTotal& t) { return t.name == name; });
    if (it == out.end()) {
      out.push_back(FunctionTotal{std::string(name), std::vector<std::uint32_t>(cpus.size(), 0)});
      // The push may move the storage, so the iterator is taken again.
      it = out.end() - 1;
    }
    for (std::size_t i = 0; i < e.cycles.size() && i < it->cycles.size(); ++i) {
      it->cycles[i] += e.cycles[i];
    }
  }
  return out;
}

// Every entry gives a record, also one without bytes or cycles, which has_content then tells
// apart. Unlike the listing, the opcodes are complete and first_cycles stays less the pairing.
CycleReport build_cycle_report(const std::vector<ListingEntry>& entries,
                               const std::vector<std::uint8_t>& cpus, std::string_view source) {
  CycleReport r;
  r.cpu = std::string(cpu_label(cpus.empty() ? 0 : cpus.front()));
  for (std::uint8_t c : cpus) r.cpus.emplace_back(cpu_label(c));
  for (const ListingEntry& e : entries) {
    CycleReportRecord rec;
    rec.opcodes = opcode_text(e.bytes, std::nullopt);
    rec.cycles = e.cycles;
    rec.function = e.function;
    rec.source_line = std::string(line_at_offset(source, e.source_start));
    rec.has_content = !e.bytes.empty() || !e.cycles.empty();
    rec.address = e.address;
    if (!e.cycles.empty()) {
      rec.first_cycles = e.cycles.front();
      rec.pair_saving = e.pair_saving;
    }
    rec.section_name = e.section_name;
    rec.kind_flag = e.kind_flag;
    r.records.push_back(std::move(rec));
  }
  return r;
}

std::string write_function_cycles(const std::vector<ListingEntry>& entries,
                                  const std::vector<std::uint8_t>& cpus) {
  std::vector<FunctionTotal> totals = function_totals(entries, cpus);
  // Sorting by name keeps the rows of two snapshots in the same order when functions have only
  // moved in the source.
  std::stable_sort(totals.begin(), totals.end(),
                   [](const FunctionTotal& a, const FunctionTotal& b) { return a.name < b.name; });
  std::string out = "# kz-asm cycle snapshot\n# function";
  for (std::uint8_t c : cpus) {
    out += '\t';
    out += cpu_label(c);
  }
  out += '\n';
  for (const FunctionTotal& t : totals) {
    out += t.name;
    for (std::uint32_t v : t.cycles) out += fmt::format("\t{}", v);
    out += '\n';
  }
  return out;
}

}  // namespace listing

std::string write_listing(const std::vector<ListingEntry>& entries,
                          const std::vector<std::uint8_t>& cpus, std::string_view source,
                          bool with_summary) {
  using listing::char_count;
  std::vector<listing::RowTexts> rows;
  rows.reserve(entries.size());
  // The smallest widths are the lengths of the headings "cyc", "pair" and "opcodes". All rows are
  // built first, because the widest cell must be known before the header is written.
  std::size_t cyc_width = 3, pair_width = 4, opcodes_width = 7;
  for (const ListingEntry& e : entries) {
    rows.push_back(listing::row_texts(e, source));
    cyc_width = std::max(cyc_width, char_count(rows.back().cyc));
    pair_width = std::max(pair_width, char_count(rows.back().pair));
    opcodes_width = std::max(opcodes_width, char_count(rows.back().opcodes));
  }
  std::string out = "; kz-asm listing \xE2\x80\x94 cycles for ";
  out += listing::cpu_label(cpus.empty() ? 0 : cpus.front());
  out += "\n\n";
  out += listing::format_row("addr", "cyc", "pair", "opcodes", "source", 8, cyc_width, pair_width,
                             opcodes_width);
  out += "  ";
  // The 22 is the address column of 8, four gaps of 2 and the 6 letters of "source", so the rule
  // ends where the header does.
  for (std::size_t i = 0; i < cyc_width + pair_width + opcodes_width + 22; ++i)
    out += listing::kRule;
  out += '\n';
  for (const auto& t : rows) {
    out += listing::format_row(t.addr, t.cyc, t.pair, t.opcodes, t.source, 8, cyc_width, pair_width,
                               opcodes_width);
  }
  if (!with_summary) return out;
  out += '\n';
  const std::vector<listing::FunctionTotal> totals = listing::function_totals(entries, cpus);
  if (totals.empty()) return out;
  std::size_t name_width = 8;
  // Names are measured in bytes here and padded in bytes by name_cell; the two must use the same
  // unit.
  for (const auto& t : totals) name_width = std::max(name_width, t.name.size());
  auto name_cell = [&](std::string_view name) {
    std::string s(name);
    s.resize(std::max(name_width, s.size()), ' ');
    return s;
  };
  out += "; cycle summary (effective cycles per function)\n";
  out += name_cell("function");
  for (std::uint8_t c : cpus) out += fmt::format("  {:>8}", listing::cpu_label(c));
  out += '\n';
  // Each total has one value per CPU of the list, so the index into sums stays in range.
  std::vector<std::uint32_t> sums(cpus.size(), 0);
  for (const auto& t : totals) {
    out += name_cell(t.name);
    for (std::size_t i = 0; i < t.cycles.size(); ++i) {
      out += fmt::format("  {:>8}", t.cycles[i]);
      sums[i] += t.cycles[i];
    }
    out += '\n';
  }
  out += name_cell("(total)");
  for (std::uint32_t v : sums) out += fmt::format("  {:>8}", v);
  out += '\n';
  return out;
}

}  // namespace asm_core
