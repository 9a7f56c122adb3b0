// The listing lines of the final layout pass: one record per statement
// with the bytes it added to its section, its function, and for an
// instruction its cycles on every CPU of the list, less what pairing with
// the instruction just before saves.
//
// Pairing only counts between consecutive instructions: any statement that
// is not timed (a label line, a directive, bytes that do not decode)
// forgets the previous instruction.
#include <algorithm>

#include "680x0/pairing.hpp"
#include "680x0/timing.hpp"
#include "asm-core/listing.hpp"
#include "asm-core/pass_state.hpp"

namespace asm_core::encoder {
namespace {

bool is_instruction(std::uint8_t kind) {
  return kind == stmt_kind::kInstruction || kind == stmt_kind::kMarkedInstruction;
}

std::string_view standard_name(std::uint8_t key) {
  return key == 0 ? "text" : key == 1 ? "data" : "bss";
}

// Statements run from a macro or IRP expansion carry offsets into the
// expansion's own text; the listing shows them at the statement that
// started the outermost expansion.
std::pair<std::uint32_t, std::uint32_t> whole_text_span(const PassState& state,
                                                        const AsmStatement& s) {
  if (state.inputs.current_text.data() == state.inputs.whole_text.data() ||
      state.expansion_stack.empty()) {
    return {s.span_start, s.span_end};
  }
  const ExpansionFrame& outer = state.expansion_stack.front();
  return {outer.start, outer.end};
}

void time_instruction(ListingRecord& record, ListingEntry& entry) {
  const auto cpu = static_cast<m680x0::Cpu>(std::min<std::uint8_t>(record.cpus.front(), 6));
  m680x0::DecodedInstr instr = m680x0::disasm::decode_instruction(entry.bytes, entry.address, cpu);
  if (instr.status != m680x0::kDecoded) {
    record.previous.reset();
    return;
  }
  for (std::size_t i = 0; i < record.cpus.size(); ++i) {
    const std::uint8_t model = record.cpus[i];
    const std::uint32_t own = m680x0::timing::instruction_timing(instr, model).total;
    const std::uint32_t saving =
        record.previous ? m680x0::pairing::can_pair(*record.previous, instr, model) : 0;
    entry.cycles.push_back(own > saving ? own - saving : 0);
    if (i == 0) entry.pair_saving = saving;
  }
  record.previous = instr;
}

}  // namespace

StatementPosition statement_position(PassState& state) {
  SectionSet& set = state.sections;
  StatementPosition p;
  p.offset = section::current_offset(set);
  p.address = section::current_address(set);
  p.destination =
      set.current_is_extra
          ? static_cast<std::uint8_t>(std::min<std::uint64_t>(set.current_extra, 252) + 3)
          : set.current_standard;
  return p;
}

void reset_listing_lines(PassState& state) {
  if (!state.listing) return;
  state.listing->lines.clear();
  state.listing->previous.reset();
}

bool record_listing_line(PassState& state, const AsmStatement& s, const StatementPosition& at) {
  if (s.kind == stmt_kind::kRept || s.kind == stmt_kind::kIrp || s.kind == stmt_kind::kIrpc)
    return false;
  if (!state.listing) {
    if (!state.listing_cpus) return false;
    state.listing = std::make_shared<ListingRecord>();
    state.listing->cpus = *state.listing_cpus;
  }
  ListingRecord& record = *state.listing;
  SectionSet& set = state.sections;

  ListingEntry entry;
  const std::uint8_t current = set.current_standard;
  const bool standard = !set.current_is_extra && current < 3;
  if (standard && (current == 0 || current == 1) && at.destination == current) {
    const AsmSection& sec = current == 0 ? set.text : set.data;
    // The finished bytes from the statement's start: stored bytes, then
    // the pending zero fill (copied piecewise, not the whole section).
    if (at.offset < sec.size()) {
      if (at.offset < sec.bytes.size())
        entry.bytes.assign(sec.bytes.begin() + at.offset, sec.bytes.end());
      entry.bytes.resize(sec.size() - at.offset, 0);
    }
  }
  entry.function = state.scope;
  entry.section_name = std::string(standard_name(std::min<std::uint8_t>(current, 2)));
  const auto [start, end] = whole_text_span(state, s);
  entry.source_start = start;
  entry.source_length = end >= start ? end - start : 0;
  entry.address = at.address;
  entry.kind_flag = s.kind == stmt_kind::kSectionKeyword || s.kind == stmt_kind::kSection;

  if (is_instruction(s.kind) && !entry.bytes.empty() && !record.cpus.empty()) {
    time_instruction(record, entry);
  } else {
    record.previous.reset();
  }
  if (is_instruction(s.kind) && !entry.bytes.empty()) {
    // Relocation offsets count from the section's start, as `at.offset` does.
    const AsmSection& sec = current == 0 ? set.text : set.data;
    const std::uint64_t end_offset = std::uint64_t{at.offset} + entry.bytes.size();
    entry.relocated = std::any_of(sec.relocs.begin(), sec.relocs.end(), [&](const AsmReloc& r) {
      return r.offset >= at.offset && r.offset < end_offset;
    });
  }
  record.lines.push_back(std::move(entry));
  return true;
}

}  // namespace asm_core::encoder
