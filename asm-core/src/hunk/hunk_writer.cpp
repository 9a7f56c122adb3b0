// The Amiga hunk writer: one unit with a named code, data and bss hunk, and
// the common symbols with their 32-bit references as HUNK_EXT blocks. No
// symbol definitions, other references or relocation hunks are written.
#include <algorithm>

#include "asm-core/foreign_objects.hpp"

namespace asm_core::hunk {
namespace {

constexpr std::uint32_t kUnit = 0x3E7, kName = 0x3E8, kCode = 0x3E9, kData = 0x3EA, kBss = 0x3EB,
                        kExt = 0x3EF, kEnd = 0x3F2, kExtCommon = 0x82;
constexpr std::uint64_t kMaxBody = 0x3FFFFFFFC;

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t longwords(std::uint64_t bytes) {
  return static_cast<std::uint32_t>((bytes + 3) / 4);
}

// Length in longwords, the bytes, and zero padding to a longword.
bool write_hunk_body(std::vector<std::uint8_t>& out, const std::uint8_t* bytes,
                     std::uint64_t count) {
  if (count > kMaxBody) return false;
  put32(out, longwords(count));
  out.insert(out.end(), bytes, bytes + count);
  out.resize(out.size() + (4 - count % 4) % 4, 0);
  return true;
}

struct Common {
  std::string_view name;
  std::uint32_t size;
};

std::optional<std::string> write_common_ext(std::vector<std::uint8_t>& out,
                                            const std::vector<Common>& list,
                                            const AsmSection& section) {
  put32(out, kExt);
  for (const Common& c : list) {
    const std::uint64_t name_longs = (std::uint64_t{c.name.size()} + 3) / 4;
    if (name_longs > 0xFFFFFF) return "hunk common symbol name too long";
    std::vector<std::uint32_t> refs;
    for (const AsmReloc& r : section.relocs) {
      if (r.kind == RelocKind::Abs32 && r.targets_symbol() &&
          std::get<std::string>(r.target) == c.name) {
        refs.push_back(r.offset);
      }
    }
    if (refs.size() > 0xFFFFFFFFu) return "too many hunk common references";
    put32(out, kExtCommon << 24 | static_cast<std::uint32_t>(name_longs));
    out.insert(out.end(), c.name.begin(), c.name.end());
    out.resize(out.size() + (name_longs * 4 - c.name.size()), 0);
    put32(out, longwords(c.size));
    put32(out, static_cast<std::uint32_t>(refs.size()));
    for (std::uint32_t r : refs) put32(out, r);
  }
  put32(out, 0);
  return std::nullopt;
}

bool references(const AsmSection& s, std::string_view name) {
  return std::any_of(s.relocs.begin(), s.relocs.end(), [&](const AsmReloc& r) {
    return r.kind == RelocKind::Abs32 && r.targets_symbol() &&
           std::get<std::string>(r.target) == name;
  });
}

void write_name(std::vector<std::uint8_t>& out, std::string_view name) {
  put32(out, kName);
  put32(out, longwords(name.size()));
  out.insert(out.end(), name.begin(), name.end());
  out.resize(out.size() + (4 - name.size() % 4) % 4, 0);
}

}  // namespace

base::Result<ObjectBytes, std::string> write_hunk_object(const SectionSet& sections,
                                                         const SymbolTable& symbols,
                                                         std::string_view unit_name) {
  auto is_common = [](const SymbolEntry& e) { return e.tentative && e.common_size.has_value(); };
  std::vector<Common> commons;
  NameMap<bool> seen;
  if (!symbols.entries.empty()) {
    for (const std::string& n : symbols.order) {
      auto it = symbols.entries.find(n);
      if (it != symbols.entries.end() && is_common(it->second) && seen.emplace(n, true).second) {
        commons.push_back({it->first, *it->second.common_size});
      }
    }
  }
  std::vector<Common> rest;
  for (const auto& kv : symbols.entries) {
    if (is_common(kv.second) && !seen.contains(kv.first)) {
      rest.push_back({kv.first, *kv.second.common_size});
    }
  }
  std::sort(rest.begin(), rest.end(),
            [](const Common& a, const Common& b) { return a.name < b.name; });
  commons.insert(commons.end(), rest.begin(), rest.end());

  std::vector<Common> text_list, data_list;
  for (const Common& c : commons) {
    const bool in_text = references(sections.text, c.name);
    const bool in_data = references(sections.data, c.name);
    if (in_text || !in_data) text_list.push_back(c);
    if (in_data) data_list.push_back(c);
  }

  const std::vector<std::uint8_t> text = section::finished_bytes(sections.text);
  const std::vector<std::uint8_t> data = section::finished_bytes(sections.data);
  const std::uint32_t bss = sections.bss.size();

  ObjectBytes out;
  put32(out, kUnit);
  if (!write_hunk_body(out, reinterpret_cast<const std::uint8_t*>(unit_name.data()),
                       unit_name.size())) {
    return base::err(std::string("hunk unit name too long"));
  }
  if (!text.empty() || !text_list.empty() || (data.empty() && bss == 0)) {
    write_name(out, "TEXT");
    put32(out, kCode);
    if (!write_hunk_body(out, text.data(), text.size())) {
      return base::err(std::string("hunk section too large"));
    }
    if (!text_list.empty()) {
      if (auto e = write_common_ext(out, text_list, sections.text)) return base::err(*e);
    }
    put32(out, kEnd);
  }
  if (!data.empty() || !data_list.empty()) {
    write_name(out, "DATA");
    put32(out, kData);
    if (!write_hunk_body(out, data.data(), data.size())) {
      return base::err(std::string("hunk section too large"));
    }
    if (!data_list.empty()) {
      if (auto e = write_common_ext(out, data_list, sections.data)) return base::err(*e);
    }
    put32(out, kEnd);
  }
  if (bss != 0) {
    write_name(out, "UDATA");
    put32(out, kBss);
    put32(out, longwords(bss));
    put32(out, kEnd);
  }
  return out;
}

base::Result<ObjectBytes, std::string> write_hunk_object_without_symbols(
    const SectionSet& sections, std::string_view unit_name) {
  return write_hunk_object(sections, SymbolTable{}, unit_name);
}

std::string unit_name_for(std::string_view file_name, Dialect dialect) {
  if (dialect == Dialect::Lattice) return "IN";
  if (auto slash = file_name.find_last_of("/\\"); slash != std::string_view::npos) {
    file_name = file_name.substr(slash + 1);
  }
  if (auto dot = file_name.rfind('.'); dot != std::string_view::npos) {
    file_name = file_name.substr(0, dot);
  }
  return std::string(file_name);
}

}  // namespace asm_core::hunk
