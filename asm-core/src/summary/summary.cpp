// The size and cycle summary: collected from the listing lines of the
// final pass, and rendered as text tables or as JSON.
//
// The JSON member order and its escapes are fixed so that tools can
// compare summaries byte for byte; it is written here by hand rather than
// through a general JSON library, which would not promise either.
#include "asm-core/summary.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace asm_core::summary {
namespace {

// Stands in for an empty function name, so those lines are summed in a group of their own.
constexpr std::string_view kTopLevel = "(top level)";
// One character in three bytes, which is why column widths are measured with char_count and not
// with size().
constexpr std::string_view kRule = "\xE2\x94\x80";

void put_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  out += '"';
}

// put writes one element to the output itself; this function adds just the brackets and commas. An
// empty list gives [].
template <class List, class Put>
void put_json_array(std::string& out, const List& list, Put put) {
  out += '[';
  bool first = true;
  for (const auto& v : list) {
    if (!first) out += ',';
    first = false;
    put(v);
  }
  out += ']';
}

}  // namespace

// Sums the lines by function name, in order of first appearance, so the lines of a function need
// not be adjacent. Slot i of each cycles vector belongs to cpus[i].
AsmSummary collect(const std::vector<ListingEntry>& lines, std::uint32_t text_size,
                   std::uint32_t data_size, std::uint32_t bss_size,
                   const std::vector<std::uint8_t>& cpus) {
  AsmSummary s;
  s.cpus = cpus;
  s.text = text_size;
  s.data = data_size;
  s.bss = bss_size;
  std::vector<FunctionSummary> groups;
  for (const ListingEntry& e : lines) {
    const std::string_view name = e.function.empty() ? kTopLevel : std::string_view(e.function);
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&](const FunctionSummary& f) { return f.name == name; });
    if (it == groups.end()) {
      groups.push_back(
          FunctionSummary{std::string(name), 0, std::vector<std::uint32_t>(cpus.size(), 0)});
      // push_back may move the elements and leave the old iterator invalid, so it is taken anew.
      it = groups.end() - 1;
    }
    it->bytes += static_cast<std::uint32_t>(e.bytes.size());
    // Bounded by both sides: a line with fewer cycle values adds nothing to the remaining CPUs,
    // and surplus values are ignored.
    for (std::size_t i = 0; i < e.cycles.size() && i < it->cycles.size(); ++i) {
      it->cycles[i] += e.cycles[i];
    }
  }
  s.total_cycles.assign(cpus.size(), 0);
  for (auto& g : groups) {
    // Groups with neither bytes nor cycles are left out of the result. One with bytes but no
    // cycles, such as pure data, stays.
    const bool empty = g.bytes == 0 &&
                       std::all_of(g.cycles.begin(), g.cycles.end(), [](auto c) { return c == 0; });
    if (empty) continue;
    // Both vectors were sized from cpus, so the index fits. The sums must be taken before g is
    // moved away below.
    for (std::size_t i = 0; i < g.cycles.size(); ++i) s.total_cycles[i] += g.cycles[i];
    s.functions.push_back(std::move(g));
  }
  return s;
}

// A comma goes wherever the digits still to come are a multiple of three: 1234567 gets one before
// the 2 and one before the 5, giving 1,234,567. The test for i != 0 stops 123456 from starting
// with a comma.
std::string group_thousands(std::uint32_t value) {
  const std::string digits = fmt::format("{}", value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// A column without a width counts as 0 and one without an alignment as left. Cells wider than
// their column are written whole, never cut.
std::string render_table_row(const std::vector<std::string>& cells,
                             const std::vector<Align>& aligns,
                             const std::vector<std::size_t>& widths) {
  std::string out = "  ";
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i) out += "  ";
    const std::size_t width = i < widths.size() ? widths[i] : 0;
    // Compared before subtracting, because an unsigned difference below zero would wrap to a huge
    // padding.
    const std::size_t pad =
        width > listing::char_count(cells[i]) ? width - listing::char_count(cells[i]) : 0;
    const bool right = i < aligns.size() && aligns[i] == Align::Right;
    if (right) out.append(pad, ' ');
    out += cells[i];
    // Padding behind the last cell is trimmed again below, so rows do not end in spaces.
    if (!right) out.append(pad, ' ');
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  out += '\n';
  return out;
}

// The headers fix the number of measured columns. Headers, rows and footer are all measured before
// the first row is written, since a wide footer must widen the lines above it too.
std::string render_table(const Table& t) {
  std::vector<std::size_t> widths(t.headers.size(), 0);
  auto widen = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i)
      widths[i] = std::max(widths[i], listing::char_count(cells[i]));
  };
  widen(t.headers);
  for (const auto& r : t.rows) widen(r);
  if (t.footer) widen(*t.footer);
  // Each rule cell fills its column exactly, so the alignment does not affect it and the rule can
  // go through render_table_row like any other row.
  std::vector<std::string> rule;
  for (std::size_t w : widths) {
    std::string cell;
    for (std::size_t i = 0; i < w; ++i) cell += kRule;
    rule.push_back(std::move(cell));
  }
  std::string out = render_table_row(t.headers, t.aligns, widths);
  out += render_table_row(rule, t.aligns, widths);
  for (const auto& r : t.rows) out += render_table_row(r, t.aligns, widths);
  if (t.footer) {
    out += render_table_row(rule, t.aligns, widths);
    out += render_table_row(*t.footer, t.aligns, widths);
  }
  return out;
}

// Writes the title, the size table and one cycle table, which is broken down by function or by
// CPU.
std::string render_text(const AsmSummary& s, std::string_view title, bool per_function) {
  std::string out(title);
  out += "\n\n";
  Table sizes;
  sizes.aligns = {Align::Left, Align::Right};
  sizes.rows = {{"text", group_thousands(s.text)},
                {"data", group_thousands(s.data)},
                {"bss", group_thousands(s.bss)}};
  // With an image the footer shows its binary size as given; otherwise it is the sum of the three
  // sections.
  if (s.image) {
    sizes.headers = {"item", "bytes"};
    sizes.rows.push_back({"sym", group_thousands(s.image->sym)});
    sizes.rows.push_back({"reloc", group_thousands(s.image->reloc)});
    sizes.footer = std::vector<std::string>{"binary", group_thousands(s.image->binary)};
  } else {
    sizes.headers = {"section", "bytes"};
    sizes.footer = std::vector<std::string>{"total", group_thousands(s.text + s.data + s.bss)};
  }
  out += render_table(sizes);
  out += '\n';
  Table cycles;
  // With no functions to list, the table by CPU is written even if per_function was asked for.
  if (per_function && !s.functions.empty()) {
    cycles.headers = {"function", "bytes"};
    cycles.aligns = {Align::Left, Align::Right};
    // One column per CPU, in the order of s.cpus; the cycles of each function and the totals must
    // follow the same order to land under the right heading.
    for (std::uint8_t c : s.cpus) {
      cycles.headers.emplace_back(listing::cpu_label(c));
      cycles.aligns.push_back(Align::Right);
    }
    // Summed from the listed functions, so the footer agrees with the rows above it and not
    // necessarily with the section sizes.
    std::uint32_t bytes = 0;
    for (const auto& f : s.functions) {
      std::vector<std::string> row = {f.name, group_thousands(f.bytes)};
      for (std::uint32_t c : f.cycles) row.push_back(group_thousands(c));
      cycles.rows.push_back(std::move(row));
      bytes += f.bytes;
    }
    std::vector<std::string> footer = {"total", group_thousands(bytes)};
    for (std::uint32_t c : s.total_cycles) footer.push_back(group_thousands(c));
    cycles.footer = std::move(footer);
  } else {
    cycles.headers = {"cpu", "cycles"};
    cycles.aligns = {Align::Left, Align::Right};
    for (std::size_t i = 0; i < s.cpus.size() && i < s.total_cycles.size(); ++i) {
      cycles.rows.push_back(
          {std::string(listing::cpu_label(s.cpus[i])), group_thousands(s.total_cycles[i])});
    }
  }
  out += render_table(cycles);
  return out;
}

// Doubled braces are fmt's escape for a single one. The sizes object is left open here so that the
// image members can still join it.
std::string render_json(const AsmSummary& s) {
  std::string out = fmt::format(R"({{"sizes":{{"text":{},"data":{},"bss":{},"total":{})", s.text,
                                s.data, s.bss, s.text + s.data + s.bss);
  if (s.image) {
    out += fmt::format(R"(,"sym":{},"reloc":{},"binary":{})", s.image->sym, s.image->reloc,
                       s.image->binary);
  }
  // Closes the sizes object, with or without the image members.
  out += R"(},"cpus":)";
  put_json_array(out, s.cpus, [&](std::uint8_t c) {
    out += '"';
    out += listing::cpu_label(c);
    out += '"';
  });
  out += R"(,"total_cycles":)";
  put_json_array(out, s.total_cycles, [&](std::uint32_t v) { out += fmt::format("{}", v); });
  out += R"(,"functions":)";
  put_json_array(out, s.functions, [&](const FunctionSummary& f) {
    out += R"({"name":)";
    put_json_string(out, f.name);
    out += fmt::format(R"(,"bytes":{},"cycles":)", f.bytes);
    // Has no CPU names of its own: position i refers to entry i of the "cpus" array.
    put_json_array(out, f.cycles, [&](std::uint32_t v) { out += fmt::format("{}", v); });
    out += '}';
  });
  out += '}';
  return out;
}

}  // namespace asm_core::summary
