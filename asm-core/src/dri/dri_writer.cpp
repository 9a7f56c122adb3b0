// The DRI object writer: the 0x601A header, the text and data images, the
// 14-byte symbol records and one relocation word per image word. The three
// flavours differ in which symbols they write, in what order, with which
// global bit, and in how references are numbered.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "asm-core/elf.hpp"
#include "asm-core/foreign_objects.hpp"

namespace asm_core::dri {
namespace {

using elf::Be16;
using elf::Be32;

#pragma pack(push, 1)
// Copied byte for byte into the object, so field order and packing are the file format: 2 + 6 * 4
// + 2 = 28 bytes.
struct Header {
  Be16 magic;
  Be32 text, data, bss, syms, reserved1, reserved2;
  Be16 no_reloc;
};
// Also written as raw bytes, 8 + 2 + 4 = 14. The name is padded with zeros, and one of eight
// characters or more has no terminator.
struct SymbolRecord {
  char name[8];
  Be16 type;
  Be32 value;
};
#pragma pack(pop)
static_assert(sizeof(Header) == 28);
static_assert(sizeof(SymbolRecord) == 14);

// Bits of the symbol type, combined by or: a global text symbol is 0x8000 | 0x2000 | 0x0200 =
// 0xA200.
constexpr std::uint16_t kDefined = 0x8000, kEquated = 0x4000, kGlobal = 0x2000, kExternal = 0x0800,
                        kDataBased = 0x0400, kTextBased = 0x0200, kBssBased = 0x0100,
                        kAltEquate = 0x0020;

// Keeps the full name; the cut to eight characters happens only on output, so names that share
// their first eight characters stay distinct in the lookups.
struct Record {
  std::string name;
  std::uint16_t type;
  std::uint32_t value;
};

// Collects the symbol records and numbers the externals. Each index map gives a name's position in
// the vector beside it, so neither vector may be reordered once filled. Madmac references use
// positions in `records`, the other flavours positions in `externals`. The symbol table is held by
// reference and must outlive the builder.
struct Builder {
  const SymbolTable& symbols;
  DriFlavor flavor;
  std::vector<Record> records;
  NameMap<std::uint32_t> record_index;
  std::vector<std::string> externals;
  NameMap<std::uint32_t> external_index;

  // Numbers are given on first request, from 0 up, and a repeated name gets its old number. The
  // order of the calls therefore decides the numbering.
  std::uint32_t external_number(std::string_view name) {
    if (auto it = external_index.find(name); it != external_index.end()) return it->second;
    const auto n = static_cast<std::uint32_t>(externals.size());
    externals.emplace_back(name);
    external_index.emplace(std::string(name), n);
    return n;
  }
  // The index is taken before the push, when the size is still the position of the new record.
  void add(std::string_view name, std::uint16_t type, std::uint32_t value) {
    record_index.emplace(std::string(name), static_cast<std::uint32_t>(records.size()));
    records.push_back({std::string(name), type, value});
  }

  // Called for every name once per pass. A name missing from the table or marked tentative is
  // written in the external pass and the others in the other pass, so the order of the two passes
  // sets the order of the records. A name that already has a record is passed over.
  void emit_symbol(std::string_view name, bool external_pass) {
    if (record_index.contains(name)) return;
    auto it = symbols.entries.find(name);
    // Not in the symbol table, so the name is treated as an external. 0xA800 is defined, global
    // and external; 0x8800 is the same without the global bit.
    if (it == symbols.entries.end()) {
      if (!external_pass) return;
      external_number(name);
      add(name, flavor == DriFlavor::Alcyon ? 0xA800 : 0x8800, 0);
      return;
    }
    const SymbolEntry& e = it->second;
    const bool declared_extern = e.tentative;
    const bool absolute = e.section.is_absolute();
    // Plain drops locals, Alcyon keeps everything, and Madmac drops only local absolute symbols
    // that nothing references.
    switch (flavor) {
      case DriFlavor::Plain:
        if (!e.global && !declared_extern) return;
        break;
      case DriFlavor::Alcyon:
        break;
      case DriFlavor::Madmac:
        if (!e.global && !declared_extern && absolute && !symbol::is_referenced(symbols, name)) {
          return;
        }
        break;
    }
    if (declared_extern != external_pass) return;
    // Plain has already returned for locals, so whatever it writes in the defined pass is global
    // and needs no test.
    const std::uint16_t g = flavor == DriFlavor::Plain ? kGlobal : e.global ? kGlobal : 0;
    if (external_pass) {
      external_number(name);
      // A common symbol carries its size in the value field, any other external 0. The global bit
      // goes to commons in Madmac, to non-commons in Alcyon and to neither in Plain.
      std::uint16_t type = kDefined | kExternal;
      if (flavor == DriFlavor::Madmac && e.common_size) type |= kGlobal;
      if (flavor == DriFlavor::Alcyon && !e.common_size) type |= kGlobal;
      add(name, type, e.common_size.value_or(0));
      return;
    }
    std::uint16_t type = 0;
    if (absolute) {
      type = kDefined | kEquated;
      // An Alcyon equate stays 0xC000 even when the symbol is global.
      if (flavor != DriFlavor::Alcyon) type |= g;
    } else {
      switch (e.section.kind) {
        case SymbolSection::Data:
          type = kDefined | kDataBased;
          break;
        case SymbolSection::Bss:
          type = kDefined | kBssBased;
          break;
        default:
          type = kDefined | kTextBased;
          break;
      }
      type |= g;
    }
    add(name, type, static_cast<std::uint32_t>(e.value));
  }
};

// Writes the low `width` bytes of the value, highest first: 0x1234 with width 2 becomes 0x12,
// 0x34. The sum is made in 64 bits so that a large offset cannot wrap past the bounds test, and a
// field that does not fit whole leaves the image untouched.
void store(std::vector<std::uint8_t>& image, std::uint32_t offset, std::uint32_t value,
           std::uint32_t width) {
  if (static_cast<std::uint64_t>(offset) + width > image.size()) return;
  for (std::uint32_t k = 0; k < width; ++k) {
    image[offset + k] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - k)));
  }
}

// The relocation kind is a filler here: text() prints only the offset for this error.
DriError out_of_range(std::uint32_t offset) {
  return {DriError::Kind::RelocOffsetOutOfRange, offset, RelocKind::Abs32};
}

DriError unencodable(RelocKind kind) {
  return {DriError::Kind::UnencodableReloc, 0, kind};
}

}  // namespace

DriFlavor flavor_for(Dialect dialect) {
  switch (dialect) {
    case Dialect::Madmac:
      return DriFlavor::Madmac;
    case Dialect::Alcyon:
    case Dialect::Sozobon:
    case Dialect::Josy:
      return DriFlavor::Alcyon;
    default:
      return DriFlavor::Plain;
  }
}

std::string DriError::text() const {
  if (kind == Kind::RelocOffsetOutOfRange) {
    return fmt::format("Pure C relocation offset {} out of range", offset);
  }
  return fmt::format("relocation {} has no Pure C object encoding", reloc_kind_name(reloc));
}

// Works on copies of the section bytes, which the relocations patch. The records must be complete
// before the relocation loop, as Madmac codes are looked up in them. An error returns before any
// output is assembled.
base::Result<ObjectBytes, DriError> write_dri_object(const SectionSet& sections,
                                                     const SymbolTable& symbols, DriFlavor flavor) {
  std::vector<std::uint8_t> text = section::finished_bytes(sections.text);
  std::vector<std::uint8_t> data = section::finished_bytes(sections.data);
  const auto t = static_cast<std::uint32_t>(text.size());
  const auto d = static_cast<std::uint32_t>(data.size());
  const std::uint32_t b = sections.bss.size();
  // One word per two image bytes, rounded up: 6 bytes of text and 3 of data give (6 + 3 + 1) / 2 =
  // 5.
  const std::uint64_t w = (std::uint64_t{t} + d + 1) / 2;

  // The names in the order they are offered.
  std::vector<std::string_view> names;
  NameMap<bool> listed;
  // The first offer of a name fixes its place; later ones do nothing.
  auto offer = [&](std::string_view n) {
    if (listed.emplace(std::string(n), true).second) names.push_back(n);
  };
  std::vector<std::string_view> sorted;
  for (const auto& kv : symbols.entries) sorted.push_back(kv.first);
  // Sorting makes the output independent of the map's iteration order. Names in `symbols.order`
  // still come first, and relocation targets the table lacks come last.
  std::sort(sorted.begin(), sorted.end());
  for (const std::string& n : symbols.order) offer(n);
  for (std::string_view n : sorted) offer(n);
  for (const AsmSection* s : {&sections.text, &sections.data}) {
    for (const AsmReloc& r : s->relocs) {
      if (r.targets_symbol() && !std::get<std::string>(r.target).empty()) {
        offer(std::get<std::string>(r.target));
      }
    }
  }

  Builder builder{symbols, flavor, {}, {}, {}, {}};
  // Plain and Alcyon write the externals ahead of the defined symbols, Madmac after them.
  const bool externals_first = flavor != DriFlavor::Madmac;
  for (std::string_view n : names) builder.emit_symbol(n, externals_first);
  for (std::string_view n : names) builder.emit_symbol(n, !externals_first);

  std::vector<std::uint16_t> words(w, 0);
  // A 32-bit field spans two image words: the first is marked 5, the second holds the code. A
  // field at text offset 6 sets words 3 and 4. A pair that would run past the last word is an
  // error.
  auto mark_pair = [&](std::uint64_t i, std::uint16_t second,
                       std::uint32_t image_offset) -> std::optional<DriError> {
    if (i + 1 >= w) return out_of_range(image_offset);
    words[i] = 5;
    words[i + 1] = second;
    return std::nullopt;
  };
  // These marks go in before the relocation loop, which may overwrite a pair's second word, 0
  // here, with the code of a real reference.
  if (flavor == DriFlavor::Alcyon) {
    for (std::uint32_t x : sections.text.word_sites) {
      if (x / 2 < w) words[x / 2] = 7;
    }
    for (std::uint32_t x : sections.text.abs32_sites) {
      if (auto e = mark_pair(x / 2, 0, x)) return base::err(*e);
    }
    for (std::uint32_t x : sections.data.abs32_sites) {
      if (auto e = mark_pair(t / 2 + x / 2, 0, x + t)) return base::err(*e);
    }
  }
  const std::uint16_t section_code = flavor == DriFlavor::Plain ? 1 : 2;
  for (int which = 0; which < 2; ++which) {
    const AsmSection& s = which == 0 ? sections.text : sections.data;
    std::vector<std::uint8_t>& image = which == 0 ? text : data;
    const std::uint32_t start = which == 0 ? 0 : t;
    for (const AsmReloc& r : s.relocs) {
      switch (r.kind) {
        case RelocKind::Abs16:
        case RelocKind::Pc16:
          store(image, r.offset, static_cast<std::uint32_t>(r.addend) & 0xFFFF, 2);
          continue;
        case RelocKind::Abs32:
        case RelocKind::Pc32:
          break;
        default:
          return base::err(unencodable(r.kind));
      }
      auto value = static_cast<std::uint32_t>(r.addend);
      std::uint16_t code = section_code;
      if (r.targets_symbol()) {
        const auto& name = std::get<std::string>(r.target);
        if (flavor == DriFlavor::Madmac) {
          auto it = builder.record_index.find(name);
          if (it == builder.record_index.end()) return base::err(unencodable(r.kind));
          // The low three bits are 4 and the number sits above them: record 3 gives 4 + 24 = 28.
          code = static_cast<std::uint16_t>(4 + 8 * it->second);
        } else {
          code = static_cast<std::uint16_t>(4 + 8 * builder.external_number(name));
        }
      } else {
        // Section references count from the start of text, with data and bss following it. With t
        // = 0x100 and d = 0x40, addend 8 in bss becomes 0x148.
        const auto kind = std::get<SymbolSection>(r.target).kind;
        if (kind == SymbolSection::Data) value += t;
        if (kind == SymbolSection::Bss) value += t + d;
      }
      store(image, r.offset, value, 4);
      // Data words follow the text words: with t = 0x100, data offset 0x10 is word 0x80 + 8 =
      // 0x88.
      const std::uint64_t i = (which == 0 ? 0 : t / 2) + r.offset / 2;
      if (auto e = mark_pair(i, code, r.offset + start)) return base::err(*e);
    }
  }

  Header h;
  h.magic = 0x601A;
  h.text = t;
  h.data = d;
  h.bss = b;
  // The header holds the size in bytes, not the count: 3 records give 42.
  h.syms = static_cast<std::uint32_t>(14 * builder.records.size());
  ObjectBytes out(sizeof h);
  std::memcpy(out.data(), &h, sizeof h);
  out.insert(out.end(), text.begin(), text.end());
  out.insert(out.end(), data.begin(), data.end());
  for (const Record& r : builder.records) {
    std::string_view name = r.name;
    if (flavor == DriFlavor::Madmac) {
      // Madmac writes only what follows the first blank in a name, so "a b" goes out as "b".
      if (auto blank = name.find(' '); blank != std::string_view::npos) {
        name = name.substr(blank + 1);
      }
    }
    SymbolRecord rec{};
    std::memcpy(rec.name, name.data(), std::min<std::size_t>(8, name.size()));
    rec.type = r.type;
    rec.value = r.value;
    const auto* p = reinterpret_cast<const std::uint8_t*>(&rec);
    out.insert(out.end(), p, p + sizeof rec);
  }
  // High byte first, so the mark 5 is written as 0x00, 0x05.
  for (std::uint16_t word : words) {
    out.push_back(static_cast<std::uint8_t>(word >> 8));
    out.push_back(static_cast<std::uint8_t>(word));
  }
  return out;
}

}  // namespace asm_core::dri
