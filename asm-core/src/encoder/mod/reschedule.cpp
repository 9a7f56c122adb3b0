// Rescheduling of a run of equal-size instructions in the text section.
//
// Every instruction of the run has the same size, so whatever order the
// list scheduler picks, each instruction starts where one of the run
// started before: the section's length, the layout and every label stay
// exactly as relaxation settled them, and only bytes within the run move.
#include <algorithm>

#include "680x0/schedule.hpp"
#include "asm-core/layout.hpp"

namespace asm_core::encoder {

void reschedule_equal_size_run(PassState& state,
                               std::vector<std::pair<std::uint32_t, std::uint32_t>>& batch) {
  if (batch.size() < 2) {
    batch.clear();
    return;
  }
  AsmSection& text = state.sections.text;
  const std::vector<std::uint8_t> bytes = section::finished_bytes(text);
  const std::uint32_t size = batch.front().second;
  const auto cpu = static_cast<m680x0::Cpu>(std::min<std::uint8_t>(state.settings.cpu, 6));
  std::vector<m680x0::DecodedInstr> decoded;
  decoded.reserve(batch.size());
  for (const auto& [offset, n] : batch) {
    if (std::uint64_t{offset} + size > bytes.size()) {
      batch.clear();
      return;
    }
    decoded.push_back(m680x0::disasm::decode_instruction(
        std::span<const std::uint8_t>(bytes.data() + offset, size), offset, cpu));
  }
  const std::vector<std::size_t> order =
      m680x0::schedule::schedule_block(decoded, std::min<std::uint8_t>(state.settings.cpu, 5));
  bool identity = order.size() == batch.size();
  for (std::size_t k = 0; identity && k < order.size(); ++k) identity = order[k] == k;
  if (identity || order.size() != batch.size()) {
    batch.clear();
    return;
  }
  if (text.pending_fill != 0) {
    text.bytes.resize(text.bytes.size() + text.pending_fill, 0);
    text.pending_fill = 0;
  }
  const std::uint32_t first = batch.front().first;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint32_t from = batch[order[k]].first;
    std::copy_n(bytes.begin() + from, size, text.bytes.begin() + first + k * size);
  }
  batch.clear();
}

}  // namespace asm_core::encoder
