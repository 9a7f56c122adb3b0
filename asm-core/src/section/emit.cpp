// Emission into the sections of one pass.
//
// Reserved space stays a pending zero fill until the next byte is emitted
// or the section is finished, so large reservations cost nothing. A
// section never grows past 256 MiB: the first refused emission marks it
// overflowed and everything later into it is dropped.
#include <algorithm>
#include <limits>

#include "asm-core/section.hpp"

namespace asm_core::section {
namespace {

void note_first_alias(SectionSet& set) {
  const std::size_t c = set.current_standard % 3;
  if (!set.first_alias[c]) set.first_alias[c] = set.standard_alias[c];
}

void origin_check(SectionSet& set, const AsmSection& sec) {
  if (!set.origin) return;
  const auto [address, start] = *set.origin;
  const std::uint64_t s = sec.size();
  if (start < s && (s - start) + std::uint64_t{address} - 1 > 0xFFFFFFFFull) {
    set.address_wrapped = true;
  }
}

void append_be(AsmSection& s, std::uint32_t value, unsigned width) {
  flush_fill(s);
  for (unsigned i = width; i-- > 0;) s.bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool section_emit(AsmSection& s, std::uint32_t value, unsigned width) {
  if (s.overflowed) return false;
  if (std::uint64_t{s.size()} + width > kSectionLimit) {
    s.overflowed = true;
    return false;
  }
  append_be(s, value, width);
  return true;
}

void emit(SectionSet& set, std::uint32_t value, unsigned width) {
  set.touched = true;
  note_first_alias(set);
  if (set.current_standard == 2) {
    const std::uint32_t mask = width == 4 ? 0xFFFFFFFFu : ((1u << (8 * width)) - 1);
    if ((value & mask) != 0) {
      const std::uint64_t sum = std::uint64_t{set.bss_nonzero_bytes} + width;
      set.bss_nonzero_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
    }
  }
  AsmSection& s = current(set);
  section_emit(s, value, width);
  set.emitted_since_origin = true;
  origin_check(set, s);
}

// The gap is filled from its start with the pattern's bytes, high byte
// first, repeated every `width` bytes; a zero pattern reserves zeros.
bool align_impl(SectionSet& set, std::uint32_t n, std::uint32_t pattern, std::uint32_t width) {
  set.touched = true;
  set.emitted_since_origin = true;
  if (n <= 1) return true;
  if (set.offset_block) {
    const std::uint64_t c = *set.offset_block;
    const std::uint64_t r = (c + n - 1) / n * n;
    set.offset_block = static_cast<std::uint32_t>(r);
    set.offset_mirror = *set.offset_block;
    return true;
  }
  AsmSection& s = current(set);
  s.alignment = std::max(s.alignment, n);
  const std::uint32_t r = static_cast<std::uint32_t>((std::uint64_t{s.base} + s.size()) % n);
  if (r == 0) return true;
  note_first_alias(set);
  const std::uint32_t pad = n - r;
  if (std::uint64_t{s.size()} + pad > kSectionLimit) return false;
  if (pattern != 0) {
    for (std::uint32_t i = 0; i < pad; ++i)
      emit_byte(set, static_cast<std::uint8_t>(pattern >> (8 * (width - 1 - i % width))));
    return true;
  }
  s.reservations.emplace_back(s.size(), pad);
  s.pending_fill += pad;
  set.emitted_since_origin = true;
  origin_check(set, s);
  return true;
}

}  // namespace

void emit_byte(SectionSet& set, std::uint32_t value) {
  emit(set, value & 0xFF, 1);
}
void emit_word(SectionSet& set, std::uint32_t value) {
  emit(set, value & 0xFFFF, 2);
}
void emit_long(SectionSet& set, std::uint32_t value) {
  emit(set, value, 4);
}

void emit_words(SectionSet& set, const std::uint16_t* words, std::size_t count) {
  AsmSection& s = current(set);
  if (set.current_standard == 2 || s.overflowed ||
      std::uint64_t{s.size()} + 2 * count > kSectionLimit) {
    for (std::size_t i = 0; i < count; ++i) emit_word(set, words[i]);
    return;
  }
  if (count == 0) return;
  set.touched = true;
  note_first_alias(set);
  if (s.pending_fill != 0) flush_fill(s);
  std::vector<std::uint8_t>& bytes = s.bytes;
  for (std::size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(words[i] >> 8));
    bytes.push_back(static_cast<std::uint8_t>(words[i]));
  }
  set.emitted_since_origin = true;
  origin_check(set, s);
}

void emit_items(SectionSet& set, const std::uint8_t* bytes, std::size_t count, unsigned width) {
  if (count == 0) return;
  AsmSection& s = current(set);
  const std::size_t n = count * width;
  if (set.current_standard == 2 || s.overflowed || std::uint64_t{s.size()} + n > kSectionLimit) {
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t value = 0;
      for (unsigned k = 0; k < width; ++k) value = value << 8 | bytes[i * width + k];
      emit(set, value, width);
    }
    return;
  }
  set.touched = true;
  note_first_alias(set);
  if (s.pending_fill != 0) flush_fill(s);
  s.bytes.insert(s.bytes.end(), bytes, bytes + n);
  set.emitted_since_origin = true;
  origin_check(set, s);
}

void emit_repeated_byte(SectionSet& set, std::uint32_t value, std::uint32_t count) {
  if (count == 0) return;
  set.touched = true;
  note_first_alias(set);
  value &= 0xFF;
  if (set.current_standard == 2 && value != 0) {
    const std::uint64_t sum = std::uint64_t{set.bss_nonzero_bytes} + count;
    set.bss_nonzero_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
  }
  // Bytes beyond the limit are refused one by one: the first marks the
  // section overflowed, the rest are dropped.
  AsmSection& s = current(set);
  if (!s.overflowed) {
    const std::uint32_t room = kSectionLimit - std::min(s.size(), kSectionLimit);
    if (room > 0) {
      flush_fill(s);
      s.bytes.insert(s.bytes.end(), std::min(count, room), static_cast<std::uint8_t>(value));
    }
    if (count > room) s.overflowed = true;
  }
  set.emitted_since_origin = true;
  origin_check(set, s);
}

bool reserve_bytes(SectionSet& set, std::uint32_t count) {
  if (set.offset_block) {
    set.offset_block = *set.offset_block + count;
    set.offset_mirror = *set.offset_block;
    return true;
  }
  set.touched = true;
  if (count != 0) note_first_alias(set);
  AsmSection& s = current(set);
  const std::uint32_t size = s.size();
  if (std::uint64_t{size} + count > kSectionLimit) return false;
  if (count != 0) s.reservations.emplace_back(size, count);
  s.pending_fill += count;
  set.emitted_since_origin = true;
  origin_check(set, s);
  return true;
}

bool align_to(SectionSet& set, std::uint32_t alignment) {
  return align_impl(set, alignment, 0, 1);
}

bool align_with_fill(SectionSet& set, std::uint32_t alignment, std::uint16_t pattern) {
  return align_impl(set, alignment, pattern, 2);
}

bool align_with_pattern(SectionSet& set, std::uint32_t alignment, std::uint32_t pattern,
                        std::uint32_t width) {
  return align_impl(set, alignment, pattern, std::clamp<std::uint32_t>(width, 1, 4));
}

void note_abs32_site(SectionSet& set) {
  AsmSection& s = current(set);
  s.abs32_sites.push_back(s.size());
}

void push_reloc(SectionSet& set, AsmReloc reloc) {
  current(set).relocs.push_back(std::move(reloc));
}

void push_fixup(SectionSet& set, std::uint32_t image_offset) {
  set.extra_fixups.push_back(image_offset);
}

void set_origin(SectionSet& set, std::uint32_t address) {
  set.origin_since_select = true;
  set.emitted_since_origin = false;
  const std::uint32_t s = current(set).size();
  set.origin_offset = s;
  set.origin = std::pair(address, s);
  set.touched = true;
}

std::vector<std::uint8_t> finished_bytes(const AsmSection& s) {
  std::vector<std::uint8_t> out;
  append_finished_bytes(out, s);
  return out;
}

void append_finished_bytes(std::vector<std::uint8_t>& out, const AsmSection& s) {
  out.reserve(out.size() + s.size());
  out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  out.resize(out.size() + (s.size() - s.bytes.size()), 0);
}

std::span<const std::uint8_t> finished_window(const AsmSection& s, std::uint32_t offset,
                                              std::uint32_t count,
                                              std::vector<std::uint8_t>& scratch) {
  if (std::uint64_t{offset} + count <= s.bytes.size())
    return std::span<const std::uint8_t>(s.bytes.data() + offset, count);
  scratch.assign(count, 0);
  if (offset < s.bytes.size()) std::copy(s.bytes.begin() + offset, s.bytes.end(), scratch.begin());
  return scratch;
}

void reset_for_next_pass(SectionSet& set) {
  auto clear = [](AsmSection& s) {
    s.bytes.clear();
    s.reservations.clear();
    s.relocs.clear();
    s.word_sites.clear();
    s.abs32_sites.clear();
    s.pending_fill = 0;
    s.base = 0;
    s.alignment = 0;
    s.overflowed = false;
  };
  SectionSet fresh;
  fresh.text = std::move(set.text);
  fresh.data = std::move(set.data);
  fresh.bss = std::move(set.bss);
  clear(fresh.text);
  clear(fresh.data);
  clear(fresh.bss);
  set = std::move(fresh);
}

void section_emit_byte(AsmSection& s, std::uint32_t value) {
  section_emit(s, value & 0xFF, 1);
}
void section_emit_word(AsmSection& s, std::uint32_t value) {
  section_emit(s, value & 0xFFFF, 2);
}
void section_emit_long(AsmSection& s, std::uint32_t value) {
  section_emit(s, value, 4);
}

bool section_reserve(AsmSection& s, std::uint32_t count) {
  const std::uint32_t size = s.size();
  if (std::uint64_t{size} + count > kSectionLimit) return false;
  if (count != 0) s.reservations.emplace_back(size, count);
  s.pending_fill += count;
  return true;
}

void section_push_reloc(AsmSection& s, AsmReloc reloc) {
  s.relocs.push_back(std::move(reloc));
}

void flush_fill(AsmSection& s) {
  if (s.pending_fill == 0) return;
  s.bytes.resize(s.bytes.size() + s.pending_fill, 0);
  s.pending_fill = 0;
}

void replace_bytes(AsmSection& s, std::vector<std::uint8_t> bytes) {
  s.bytes = std::move(bytes);
  s.pending_fill = 0;
  s.reservations.clear();
}

void patch_word(AsmSection& s, std::uint32_t offset, std::uint16_t value) {
  flush_fill(s);
  s.bytes.at(offset) = static_cast<std::uint8_t>(value >> 8);
  s.bytes.at(offset + 1) = static_cast<std::uint8_t>(value);
}

void patch_long(AsmSection& s, std::uint32_t offset, std::uint32_t value) {
  flush_fill(s);
  for (int i = 0; i < 4; ++i)
    s.bytes.at(offset + i) = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

void push_word_site(AsmSection& s, std::uint32_t offset) {
  s.word_sites.push_back(offset);
}

}  // namespace asm_core::section

namespace asm_core {

std::string_view reloc_kind_name(RelocKind k) {
  static constexpr std::string_view names[] = {"Abs32", "Abs16", "Abs8",    "Pc32",
                                               "Pc16",  "Pc8",   "GstLink", "Sub16"};
  const auto i = static_cast<std::size_t>(k);
  return i < 8 ? names[i] : std::string_view("?");
}

}  // namespace asm_core
