// The Seka stream writer: exported names, then the text stream with its
// absolute fields as relocation markers, then the data stream. Image bytes
// that could be read as a marker are escaped pairwise.
#include <fmt/format.h>

#include <algorithm>

#include "asm-core/foreign_objects.hpp"

namespace asm_core::seka {
namespace {

bool is_marker_byte(std::uint8_t b) {
  return b >= 0xA0 && b <= 0xAF;
}

void put_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Upper case of the letters a name can carry: ASCII and the Latin-1
// letters; every other byte stays as it is.
std::string upper_name(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto b = static_cast<std::uint8_t>(name[i]);
    if (b < 0x80) {
      out += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 32) : static_cast<char>(b);
      ++i;
      continue;
    }
    if ((b & 0xE0) == 0xC0 && i + 1 < name.size() &&
        (static_cast<std::uint8_t>(name[i + 1]) & 0xC0) == 0x80) {
      std::uint32_t cp = (b & 0x1Fu) << 6 | (static_cast<std::uint8_t>(name[i + 1]) & 0x3Fu);
      if (cp == 0xDF) {
        out += "SS";
      } else {
        if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) cp -= 0x20;
        if (cp == 0xFF) cp = 0x178;
        put_utf8(out, cp);
      }
      i += 2;
      continue;
    }
    out += static_cast<char>(b);
    ++i;
  }
  return out;
}

void copy_escaped(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t count) {
  std::size_t i = 0;
  for (; i + 1 < count; i += 2) {
    if (is_marker_byte(bytes[i])) {
      out.push_back(0xA0);
      out.push_back(0x00);
    }
    out.push_back(bytes[i]);
    out.push_back(bytes[i + 1]);
  }
  if (i < count) out.push_back(bytes[i]);
}

std::optional<std::string> write_section_stream(std::vector<std::uint8_t>& out,
                                                const std::vector<std::uint8_t>& image,
                                                const std::vector<AsmReloc>& relocs) {
  std::vector<const AsmReloc*> fields;
  for (const AsmReloc& r : relocs) {
    if (r.kind == RelocKind::Abs32 || r.kind == RelocKind::Abs16) fields.push_back(&r);
  }
  std::stable_sort(fields.begin(), fields.end(),
                   [](const AsmReloc* a, const AsmReloc* b) { return a->offset < b->offset; });
  std::uint64_t cursor = 0;
  for (const AsmReloc* r : fields) {
    const std::uint64_t at = r->offset;
    if (at < cursor) return fmt::format("overlapping abs reloc at {} (cursor {})", at, cursor);
    if (at > image.size()) return fmt::format("reloc offset {} past section end", at);
    copy_escaped(out, image.data() + cursor, at - cursor);
    const std::uint64_t width = r->kind == RelocKind::Abs32 ? 4 : 2;
    if (at + width > image.size()) return fmt::format("reloc field at {} overflows section", at);
    for (std::uint8_t b : {0xA1, 0x02, 0x00, 0x00, 0x00, 0x00}) out.push_back(b);
    cursor = at + width;
  }
  copy_escaped(out, image.data() + cursor, image.size() - cursor);
  return std::nullopt;
}

}  // namespace

base::Result<ObjectBytes, std::string> write_seka_object(const SectionSet& sections,
                                                         const SymbolTable& symbols) {
  if (sections.bss.size() != 0) {
    return base::err(std::string(
        "a BSS section is not supported in Seka linkable output yet; reserve the space in the "
        "data section instead"));
  }
  ObjectBytes out;
  if (!symbols.order.empty() && !symbols.entries.empty()) {
    for (const std::string& n : symbols.order) {
      auto it = symbols.entries.find(n);
      if (n.empty() || it == symbols.entries.end() || !it->second.global || it->second.tentative) {
        continue;
      }
      const std::string upper = upper_name(n);
      out.push_back(0xA3);
      out.insert(out.end(), upper.begin(), upper.end());
      out.back() |= 0x80;
      for (std::uint8_t b : {0x00, 0x01, 0x00, 0x00, 0x00, 0x00}) out.push_back(b);
    }
  }
  out.push_back(0xA0);
  out.push_back(0x01);
  if (auto e =
          write_section_stream(out, section::finished_bytes(sections.text), sections.text.relocs)) {
    return base::err(*e);
  }
  if (sections.data.size() != 0) {
    out.push_back(0xA0);
    out.push_back(0x02);
    if (auto e = write_section_stream(out, section::finished_bytes(sections.data), {})) {
      return base::err(*e);
    }
  }
  out.push_back(0xA0);
  out.push_back(0x01);
  return out;
}

}  // namespace asm_core::seka
