/*
 * Renders a section buffer as text with a fixed layout, one labelled line per list, so that two
 * buffers compare as plain strings and a mismatch shows which part differs.
 */
#include "support/section_text.hpp"

#include <fmt/format.h>

namespace asm_core::testing {

std::string section_text(const AsmSection& s) {
  std::string out = fmt::format("  size {} base {} align {} fill {} overflowed {}\n  bytes",
                                s.size(), s.base, s.alignment, s.pending_fill, s.overflowed);
  for (std::uint8_t b : s.bytes) out += fmt::format(" {:02x}", b);
  out += "\n  reservations";
  for (const auto& [at, n] : s.reservations) out += fmt::format(" {}+{}", at, n);
  out += "\n  relocs";
  for (const AsmReloc& r : s.relocs) {
    // std::get throws when the variant holds the other type, so targets_symbol() has to pick the
    // branch; a section target has no name and prints as its kind number.
    const std::string target =
        r.targets_symbol() ? std::get<std::string>(r.target)
                           : fmt::format("section{}", std::get<SymbolSection>(r.target).kind);
    out += fmt::format(" [{} {} {} {}..{} {}]", target, r.offset, r.addend, r.span_start,
                       r.span_end, static_cast<int>(r.kind));
  }
  out += "\n  words";
  for (std::uint32_t w : s.word_sites) out += fmt::format(" {}", w);
  out += "\n  abs32";
  for (std::uint32_t w : s.abs32_sites) out += fmt::format(" {}", w);
  return out + "\n";
}

}  // namespace asm_core::testing
