// The a.out writer: OMAGIC objects in big-endian byte order. Values follow
// the a.out address convention, text, data and bss laid out one after
// another from address 0; relocation addresses count from their own section.
#include <algorithm>
#include <cstring>

#include "asm-core/elf.hpp"
#include "asm-core/foreign_objects.hpp"

namespace asm_core::aout {
namespace {

using elf::Be32;

// The field order is the file layout, since the struct is written out as raw bytes; the reader
// finds the same fields by fixed offsets.
struct Header {
  Be32 magic, text, data, bss, syms, entry, trsize, drsize;
};
static_assert(sizeof(Header) == 32);

struct RelocRecord {
  Be32 address, info;
};
static_assert(sizeof(RelocRecord) == 8);

// The name offset sits at byte 0, the type at 4 and the value at 8. The reader steps through these
// records 12 bytes at a time.
struct SymbolRecord {
  Be32 strx;
  std::uint8_t type = 0;
  std::uint8_t other = 0;
  std::uint8_t desc[2] = {0, 0};
  Be32 value;
};
static_assert(sizeof(SymbolRecord) == 12);

// The section codes serve both as symbol types and as the number in a relocation against a
// section. kExt is or-ed into a symbol type, so an undefined global has type 1.
constexpr std::uint8_t kText = 4, kData = 6, kBss = 8, kExt = 1;

// Copies the object's memory as it stands, so R must be a plain record without padding; the size
// assertions above guard that.
template <class R>
void append(std::vector<std::uint8_t>& out, const R& r) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
  out.insert(out.end(), p, p + sizeof r);
}

// An item's position is its symbol number in the file and index maps a name to it, so items must
// not be reordered once relocations use those numbers.
struct SymbolList {
  struct Item {
    std::string name;
    std::uint8_t type;
    std::uint32_t value;
  };
  std::vector<Item> items;
  NameMap<std::uint32_t> index;
};

// The first entry for a name wins and a later type and value are ignored. Definitions therefore
// have to be interned before mere references.
std::uint32_t intern_symbol(SymbolList& list, std::string_view name, std::uint8_t type,
                            std::uint32_t value) {
  if (auto it = list.index.find(name); it != list.index.end()) return it->second;
  const auto i = static_cast<std::uint32_t>(list.items.size());
  list.items.push_back({std::string(name), type, value});
  list.index.emplace(std::string(name), i);
  return i;
}

// The records of one section; the image gets each field's stored value.
void write_relocations(const AsmSection& section, std::vector<std::uint8_t>& image,
                       const SymbolList& list, std::uint32_t t, std::uint32_t d,
                       std::vector<std::uint8_t>& records) {
  // Every symbol a relocation targets must be in the list by now, because the lookup below is
  // dereferenced without a test. The sizes t and d supply the data and bss bases.
  for (const AsmReloc& r : section.relocs) {
    std::uint32_t length = 0, pcrel = 0, width = 0;
    switch (r.kind) {
      case RelocKind::Abs32:
        length = 2, width = 4;
        break;
      case RelocKind::Abs16:
        length = 1, width = 2;
        break;
      case RelocKind::Abs8:
        length = 0, width = 1;
        break;
      case RelocKind::Pc32:
        length = 2, pcrel = 1, width = 4;
        break;
      case RelocKind::Pc16:
        length = 1, pcrel = 1, width = 2;
        break;
      case RelocKind::Pc8:
        length = 0, pcrel = 1, width = 1;
        break;
      default:
        continue;  // no a.out form
    }
    std::uint32_t symbolnum = 0, external = 0;
    auto value = static_cast<std::uint32_t>(r.addend);
    if (r.targets_symbol()) {
      external = 1;
      symbolnum = list.index.find(std::get<std::string>(r.target))->second;
    } else {
      switch (std::get<SymbolSection>(r.target).kind) {
        case SymbolSection::Text:
        case SymbolSection::Extra:
          symbolnum = kText;
          break;
        case SymbolSection::Data:
          // The stored field is an address in the joint layout: with t = 0x100, an addend of 8
          // into data is stored as 0x108. The reader subtracts the same base again.
          symbolnum = kData, value += t;
          break;
        case SymbolSection::Bss:
          symbolnum = kBss, value += t + d;
          break;
        default:
          symbolnum = 0;
          break;
      }
    }
    // A field outside the image cannot be patched; its record still goes out.
    if (static_cast<std::uint64_t>(r.offset) + width <= image.size()) {
      // Writes the highest byte of the field first and drops bits above its width: for width 2 and
      // value 0x1234, shifts of 8 and 0 give 12 34.
      for (std::uint32_t k = 0; k < width; ++k) {
        image[r.offset + k] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - k)));
      }
    }
    RelocRecord rec;
    rec.address = r.offset;
    // For an absolute 32-bit reference to the data section this gives 6 << 8 | 2 << 5 = 0x640.
    rec.info = (symbolnum & 0xFFFFFF) << 8 | pcrel << 7 | length << 5 | external << 4;
    append(records, rec);
  }
}

}  // namespace

// The section sizes come first, as symbol values and relocation fields both add them. All symbols
// are then numbered before any relocation is written, and the header comes last, once every part's
// length is known.
ObjectBytes write_aout_object(const SectionSet& sections, const SymbolTable& symbols,
                              std::uint32_t entry) {
  std::vector<std::uint8_t> text = section::finished_bytes(sections.text);
  std::vector<std::uint8_t> data = section::finished_bytes(sections.data);
  const auto t = static_cast<std::uint32_t>(text.size());
  const auto d = static_cast<std::uint32_t>(data.size());
  const std::uint32_t b = sections.bss.size();

  SymbolList list;
  std::vector<const std::pair<const std::string, SymbolEntry>*> defined;
  for (const auto& kv : symbols.entries) {
    const SymbolEntry& e = kv.second;
    // The comparison relies on the declared order of the section kinds: those after External are
    // left out.
    if (e.tentative || e.section.kind > SymbolSection::External) continue;
    defined.push_back(&kv);
  }
  // Sorting by name fixes the symbol numbers and the string table, whatever order the table is
  // iterated in.
  std::sort(defined.begin(), defined.end(),
            [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* kv : defined) {
    const SymbolEntry& e = kv->second;
    std::uint8_t type = 0;
    auto value = static_cast<std::uint32_t>(e.value);
    switch (e.section.kind) {
      case SymbolSection::Data:
        type = kData, value += t;
        break;
      case SymbolSection::Bss:
        type = kBss, value += t + d;
        break;
      case SymbolSection::External:
        type = 0;
        break;
      default:
        type = kText;
        break;
    }
    if (e.global) type |= kExt;
    intern_symbol(list, kv->first, type, value);
  }
  // Names that relocations use but the loop above did not add become undefined externals, numbered
  // after the defined ones in order of use. Names already listed keep their entry.
  for (const AsmSection* s : {&sections.text, &sections.data}) {
    for (const AsmReloc& r : s->relocs) {
      if (r.targets_symbol()) intern_symbol(list, std::get<std::string>(r.target), kExt, 0);
    }
  }

  std::vector<std::uint8_t> text_relocs, data_relocs;
  write_relocations(sections.text, text, list, t, d, text_relocs);
  write_relocations(sections.data, data, list, t, d, data_relocs);

  // Four bytes are held back for the length word, so the first name has offset 4. Names "a" and
  // "bc" get offsets 4 and 6, and the table is 9 bytes long.
  std::vector<std::uint8_t> records, strings(4, 0);
  for (const auto& item : list.items) {
    SymbolRecord rec;
    rec.strx = static_cast<std::uint32_t>(strings.size());
    rec.type = item.type;
    rec.value = item.value;
    append(records, rec);
    strings.insert(strings.end(), item.name.begin(), item.name.end());
    strings.push_back(0);
  }
  // The length counts its own four bytes and can be stored only after the last name is in.
  const Be32 total = static_cast<std::uint32_t>(strings.size());
  std::memcpy(strings.data(), &total, 4);

  Header h;
  h.magic = 0x00010107;
  h.text = t;
  h.data = d;
  h.bss = b;
  // These are byte counts, not record counts; a reader divides by 12 for symbols and by 8 for
  // relocations.
  h.syms = static_cast<std::uint32_t>(records.size());
  h.entry = entry;
  h.trsize = static_cast<std::uint32_t>(text_relocs.size());
  h.drsize = static_cast<std::uint32_t>(data_relocs.size());
  ObjectBytes out;
  append(out, h);
  // The order is fixed by the format: each part's position is found by adding up the sizes before
  // it, and the string table at the end has no size in the header.
  for (const auto* part : {&text, &data, &text_relocs, &data_relocs, &records, &strings}) {
    out.insert(out.end(), part->begin(), part->end());
  }
  return out;
}

}  // namespace asm_core::aout
