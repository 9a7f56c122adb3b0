// The assembly listing: the per-statement records the final layout pass
// leaves (bytes, function, cycles per CPU, source position), the listing
// text with its cycle columns, the structured cycle report, the
// tab-separated cycle snapshot per function, and the DWARF line-number
// section built from the LOC and FILE statements of the final pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "680x0/disasm.hpp"

namespace asm_core {

struct AsmStatement;

// One statement of the final layout pass.
struct ListingEntry {
  std::vector<std::uint8_t> bytes;    // what the statement emitted (may be empty)
  std::string function;               // the last non-local label, empty before the first
  std::vector<std::uint32_t> cycles;  // one per CPU of the list; empty when not timed
  std::string section_name;           // "text", "data" or "bss"
  std::uint32_t source_start = 0, source_length = 0;
  std::uint32_t address = 0;
  std::uint32_t pair_saving = 0;  // on the first CPU of the list
  bool kind_flag = false;         // a section keyword or SECTION statement
  bool relocated = false;         // a relocation patches a field inside the bytes
};

// What the passes record while a listing or summary is asked for.
struct ListingRecord {
  std::vector<std::uint8_t> cpus;
  std::vector<ListingEntry> lines;
  std::optional<m680x0::DecodedInstr> previous;  // the last timed instruction
};

// Where a statement starts, taken before it runs.
struct StatementPosition {
  std::uint32_t address = 0;
  std::uint8_t destination = 0;  // 0 text, 1 data, 2 bss, 3 + n extra section n
  std::uint32_t offset = 0;
};

namespace listing {

// The number of characters (UTF-8 code points) of a text, as columns count them.
std::size_t char_count(std::string_view text);

// The label of a CPU code: "68000" .. "68060", "ColdFire".
std::string_view cpu_label(std::uint8_t cpu);

// The bytes as upper-case hexadecimal pairs separated by spaces; more
// than `limit` bytes end in " …". No limit when it is absent.
std::string opcode_text(const std::vector<std::uint8_t>& bytes, std::optional<std::size_t> limit);
// Blanks outside quotes collapse to one space and are trimmed at both ends.
std::string normalize_source_line(std::string_view line);
// The whole line of the text that holds the offset (an offset past the
// end selects the last line), without its line feed.
std::string_view line_at_offset(std::string_view text, std::uint32_t offset);
// One listing row from its five column texts and the widths of the first four.
std::string format_row(std::string_view addr, std::string_view cyc, std::string_view pair,
                       std::string_view opcodes, std::string_view source, std::size_t addr_width,
                       std::size_t cyc_width, std::size_t pair_width, std::size_t opcodes_width);

struct FunctionTotal {
  std::string name;
  std::vector<std::uint32_t> cycles;
};
// The cycles per function, in order of first appearance, over timed entries.
std::vector<FunctionTotal> function_totals(const std::vector<ListingEntry>& entries,
                                           const std::vector<std::uint8_t>& cpus);

struct CycleReportRecord {
  std::string opcodes;
  std::vector<std::uint32_t> cycles;
  std::string function;
  std::string source_line;
  bool has_content = false;  // bytes or cycles
  std::uint32_t address = 0;
  std::optional<std::uint32_t> first_cycles;
  std::optional<std::uint32_t> pair_saving;
  std::string section_name;
  bool kind_flag = false;
};
struct CycleReport {
  std::string cpu;                // the label of the listing's CPU
  std::vector<std::string> cpus;  // the labels of all CPUs of the list
  std::vector<CycleReportRecord> records;
};

CycleReport build_cycle_report(const std::vector<ListingEntry>& entries,
                               const std::vector<std::uint8_t>& cpus, std::string_view source);
// The cycle snapshot: cycles per function, sorted by name, tab-separated.
std::string write_function_cycles(const std::vector<ListingEntry>& entries,
                                  const std::vector<std::uint8_t>& cpus);

}  // namespace listing

// The listing text, with the per-function cycle table when `with_summary`.
std::string write_listing(const std::vector<ListingEntry>& entries,
                          const std::vector<std::uint8_t>& cpus, std::string_view source,
                          bool with_summary);

namespace encoder {
struct PassState;

// Where the next statement starts in the current section.
StatementPosition statement_position(PassState& state);
// Appends the line of one statement that has just run; false when the
// state records no listing.
bool record_listing_line(PassState& state, const AsmStatement& statement,
                         const StatementPosition& position);
// Starts the listing lines of a new layout pass.
void reset_listing_lines(PassState& state);
// Appends the ".debug_line" section of the LOC rows of the final pass.
void emit_debug_line(PassState& state);
}  // namespace encoder

}  // namespace asm_core
