// The size and cycle summary of an assembled unit: the section sizes, the
// cycles per CPU of the whole unit and, per function, its bytes and
// cycles; collected from the listing lines of the final pass and rendered
// as aligned text tables or as one line of JSON.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/listing.hpp"

namespace asm_core {

struct FunctionSummary {
  std::string name;  // the scope label, or "(top level)"
  std::uint32_t bytes = 0;
  std::vector<std::uint32_t> cycles;  // one per CPU
};

struct ImageSizes {
  std::uint32_t sym = 0, reloc = 0, binary = 0;
};

struct AsmSummary {
  std::vector<std::uint8_t> cpus;
  std::vector<std::uint32_t> total_cycles;  // one per CPU
  std::vector<FunctionSummary> functions;   // in order of first appearance
  std::optional<ImageSizes> image;
  std::uint32_t text = 0, data = 0, bss = 0;
};

namespace summary {

// Per function, the bytes and cycles of the lines; functions that emitted
// nothing and cost nothing are left out.
AsmSummary collect(const std::vector<ListingEntry>& lines, std::uint32_t text_size,
                   std::uint32_t data_size, std::uint32_t bss_size,
                   const std::vector<std::uint8_t>& cpus);

enum class Align : std::uint8_t { Left, Right };
struct Table {
  std::vector<std::string> headers;
  std::vector<Align> aligns;
  std::vector<std::vector<std::string>> rows;
  std::optional<std::vector<std::string>> footer;
};

// 1234567 gives "1,234,567".
std::string group_thousands(std::uint32_t value);
std::string render_table_row(const std::vector<std::string>& cells,
                             const std::vector<Align>& aligns,
                             const std::vector<std::size_t>& widths);
std::string render_table(const Table& table);
std::string render_text(const AsmSummary& summary, std::string_view title, bool per_function);
std::string render_json(const AsmSummary& summary);

}  // namespace summary
}  // namespace asm_core
