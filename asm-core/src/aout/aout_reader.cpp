// An a.out object read back and written as an ELF32 object. The reader
// takes the layout the a.out writer produces: the 32-byte OMAGIC header,
// the text and data images, the text and data relocation records, the
// symbol records and the string table. Fields of the images keep their
// values; a relocation's addend is the value of its field, less the
// a.out base of a data or bss target.
#include <fmt/format.h>

#include "asm-core/elf.hpp"
#include "asm-core/foreign_objects.hpp"

namespace asm_core {

namespace aout {

// Only the members that belong to the current kind are read, so whoever builds an error must fill
// length_code, symbol, or field and value to match it.
std::string AoutError::text() const {
  switch (kind) {
    case Kind::Truncated:
      return "truncated a.out object";
    case Kind::BadMagic:
      return "not an a.out object (bad magic)";
    case Kind::UnknownLengthCode:
      return fmt::format("unknown a.out reloc length-code {}", length_code);
    case Kind::BadSymbol:
      return fmt::format("a.out reloc references bad symbol {}", symbol);
    // The 256 in this message is kSizeLimit written in MiB; the two have to change together.
    case Kind::SizeOverLimit:
      return fmt::format(
          "a.out header declares a {} of {} bytes, over the {} MiB limit — the object is "
          "corrupt or truncated",
          field, value, 256);
  }
  return {};
}

}  // namespace aout

namespace objconv {
namespace {

using aout::AoutError;

// This is 256 MiB, and a size exactly at the limit passes. It bounds the three section sizes; the
// relocation and symbol byte counts are held in check by the file length instead.
constexpr std::uint32_t kSizeLimit = 0x10000000;

AoutError error_of(AoutError::Kind kind) {
  AoutError e;
  e.kind = kind;
  return e;
}

// There is no bounds check here: callers must already know that at + 4 lies within the file. The
// braces widen each byte to unsigned first, since shifting a promoted int by 24 could reach its
// sign bit.
std::uint32_t be32(const ObjectBytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 |
         std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// True when [at, at + n) lies inside the file, without overflow.
bool inside(const ObjectBytes& b, std::uint64_t at, std::uint64_t n) {
  // The subtraction runs only once at <= size holds, so it cannot wrap. With a 40-byte file, at 32
  // and n 8 pass, while at 41 fails on the first test.
  return at <= b.size() && n <= b.size() - at;
}

// A symbol record as read, with the value still an a.out address. Its position in the vector is
// the number relocations use, so even records that define nothing must be kept.
struct Record {
  std::string name;
  std::uint8_t type = 0;
  std::uint32_t value = 0;
};

// The implicit addend: the field at the offset, big-endian over its
// width, bytes past the image reading as 0; short fields sign-extend.
std::int32_t field_value(const ObjectBytes& image, std::uint32_t offset, unsigned width) {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < width; ++i) {
    // The sum is made in 64 bits so that an offset near 0xFFFFFFFF runs past the image instead of
    // wrapping round to its first bytes.
    const std::uint64_t at = std::uint64_t{offset} + i;
    v = v << 8 | (at < image.size() ? image[at] : 0u);
  }
  // The narrowing casts do the sign extension: the two bytes FF FE give v = 0xFFFE, which comes
  // back as -2.
  if (width == 1) return static_cast<std::int8_t>(v);
  if (width == 2) return static_cast<std::int16_t>(v);
  return static_cast<std::int32_t>(v);
}

// Section sizes from the header, which also give the a.out bases: data starts at text, bss at text
// + data.
struct Layout {
  std::uint32_t text = 0, data = 0, bss = 0;
};

// Decodes the 8-byte records of one section and stops at the first bad one. The image must be that
// same section's bytes, because addends are read out of it; a trailing part of a record is
// ignored.
base::Result<std::vector<AsmReloc>, AoutError> read_relocations(
    const ObjectBytes& b, std::uint64_t start, std::uint32_t bytes, const ObjectBytes& image,
    const std::vector<Record>& symbols, Layout sizes) {
  static constexpr RelocKind kAbsolute[] = {RelocKind::Abs8, RelocKind::Abs16, RelocKind::Abs32};
  static constexpr RelocKind kRelative[] = {RelocKind::Pc8, RelocKind::Pc16, RelocKind::Pc32};
  std::vector<AsmReloc> out;
  for (std::uint32_t i = 0; i < bytes / 8; ++i) {
    const std::uint64_t at = start + std::uint64_t{i} * 8;
    // The byte count from the header is not limited beforehand, so this check per record is what
    // ends the loop when the count reaches past the file.
    if (!inside(b, at, 8)) return base::err(error_of(AoutError::Kind::Truncated));
    const std::uint32_t address = be32(b, at);
    const std::uint32_t info = be32(b, at + 4);
    // Codes 0, 1 and 2 mean 1, 2 and 4 bytes and index the kind tables; 3 has no entry there and
    // must be refused before the lookup. For example, info 0x2D0 has length 2, the pc-relative bit
    // and the external bit set, and number 2: a Pc32 against symbol 2.
    const std::uint8_t length = info >> 5 & 3;
    if (length == 3) {
      AoutError e = error_of(AoutError::Kind::UnknownLengthCode);
      e.length_code = length;
      return base::err(e);
    }
    AsmReloc r;
    r.kind = (info >> 7 & 1) != 0 ? kRelative[length] : kAbsolute[length];
    r.offset = address;
    r.addend = field_value(image, address, 1u << length);
    const std::uint32_t number = info >> 8;
    // With the external bit set the number indexes the symbol records and the addend stays as
    // read. With it clear the number is a section's type code.
    if ((info >> 4 & 1) != 0) {
      if (number >= symbols.size()) {
        AoutError e = error_of(AoutError::Kind::BadSymbol);
        e.symbol = number;
        return base::err(e);
      }
      r.target = symbols[number].name;
    } else {
      // The codes come in pairs because bit 0 of a type code is the external flag, which makes no
      // difference to the section.
      switch (number & 0xFF) {
        case 6:
        case 7:
          r.target = SymbolSection::data();
          // The field holds an a.out address, so the base comes off: with 0x100 bytes of text, a
          // field of 0x108 becomes data + 8. Unsigned arithmetic keeps a negative addend from
          // overflowing.
          r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.addend) - sizes.text);
          break;
        case 8:
        case 9:
          r.target = SymbolSection::bss();
          r.addend = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.addend) - sizes.text -
                                               sizes.data);
          break;
        default:
          r.target = SymbolSection::text();
          break;
      }
    }
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace

// Symbols are read before relocations, which look up names by number, and both images are copied
// before their fields are read as addends. Any error returns before an ELF object is written.
base::Result<ObjectBytes, aout::AoutError> aout_to_elf(const ObjectBytes& b) {
  if (b.size() < 4 || be32(b, 0) != 0x00010107u)
    return base::err(error_of(AoutError::Kind::BadMagic));
  Layout sizes;
  // Here needed is the file length at which the field ends, so the field itself starts at needed -
  // 4: text at 4, data at 8, bss at 12. Each is checked in turn, so an oversized text size is
  // reported even if the header is cut off after it.
  static constexpr struct {
    std::uint32_t Layout::*field;
    const char* name;
    std::size_t needed;
  } kSizes[] = {{&Layout::text, "text size", 8},
                {&Layout::data, "data size", 12},
                {&Layout::bss, "bss size", 16}};
  for (const auto& f : kSizes) {
    if (b.size() < f.needed) return base::err(error_of(AoutError::Kind::Truncated));
    const std::uint32_t v = be32(b, f.needed - 4);
    if (v > kSizeLimit) {
      AoutError e = error_of(AoutError::Kind::SizeOverLimit);
      e.field = f.name;
      e.value = v;
      return base::err(e);
    }
    sizes.*f.field = v;
  }
  if (b.size() < 32) return base::err(error_of(AoutError::Kind::Truncated));
  const std::uint32_t symbol_bytes = be32(b, 16);
  const std::uint32_t text_reloc_bytes = be32(b, 24), data_reloc_bytes = be32(b, 28);
  // Offsets are summed in 64 bits because the relocation and symbol sizes may be any 32-bit value.
  // With 16 bytes of text and 8 of data, the text relocations start at 32 + 16 + 8 = 56.
  const std::uint64_t text_relocs = 32 + std::uint64_t{sizes.text} + sizes.data;
  const std::uint64_t data_relocs = text_relocs + text_reloc_bytes;
  const std::uint64_t symbols_at = data_relocs + data_reloc_bytes;
  const std::uint64_t strings = symbols_at + symbol_bytes;

  std::vector<Record> records;
  for (std::uint32_t i = 0; i < symbol_bytes / 12; ++i) {
    const std::uint64_t at = symbols_at + std::uint64_t{i} * 12;
    if (!inside(b, at, 12)) return base::err(error_of(AoutError::Kind::Truncated));
    Record r;
    // Name offsets count from the start of the string table, including its 4-byte length word,
    // which is not read itself. A name ends at a zero byte or at the end of the file.
    const std::uint64_t name_at = strings + be32(b, at);
    // A name that starts past the end of the file cannot be read.
    if (name_at > b.size()) return base::err(error_of(AoutError::Kind::Truncated));
    std::uint64_t end = name_at;
    while (end < b.size() && b[end] != 0) ++end;
    r.name = valid_utf8(std::string_view(reinterpret_cast<const char*>(b.data()) + name_at,
                                         static_cast<std::size_t>(end - name_at)));
    r.type = b[at + 4];
    r.value = be32(b, at + 8);
    records.push_back(std::move(r));
  }

  if (!inside(b, 32, sizes.text) || !inside(b, 32 + std::uint64_t{sizes.text}, sizes.data))
    return base::err(error_of(AoutError::Kind::Truncated));
  SectionSet set;
  const auto image_at = b.begin() + 32;
  set.text.bytes.assign(image_at, image_at + sizes.text);
  set.data.bytes.assign(image_at + sizes.text, image_at + sizes.text + sizes.data);
  auto text = read_relocations(b, text_relocs, text_reloc_bytes, set.text.bytes, records, sizes);
  if (!text.ok()) return base::err(std::move(text).error());
  auto data = read_relocations(b, data_relocs, data_reloc_bytes, set.data.bytes, records, sizes);
  if (!data.ok()) return base::err(std::move(data).error());
  set.text.relocs = std::move(text).value();
  set.data.relocs = std::move(data).value();
  // The file stores no bss bytes, so only the size is carried over.
  set.bss.pending_fill = sizes.bss;

  SymbolTable symbols;
  for (const Record& r : records) {
    const bool global = (r.type & 1) != 0;
    // Bit 0 is the global flag and is masked off to leave the section code. Values turn from a.out
    // addresses into section offsets: with text 0x100 and data 0x20, a bss symbol at 0x124 gets
    // offset 4.
    switch (r.type & ~1u) {
      case 4:
        symbol::define_owned(symbols, r.name, static_cast<std::int32_t>(r.value),
                             SymbolSection::text(), global);
        break;
      case 6:
        symbol::define_owned(symbols, r.name, static_cast<std::int32_t>(r.value - sizes.text),
                             SymbolSection::data(), global);
        break;
      case 8:
        symbol::define_owned(symbols, r.name,
                             static_cast<std::int32_t>(r.value - sizes.text - sizes.data),
                             SymbolSection::bss(), global);
        break;
      default:
        break;  // undefined, absolute and the rest
    }
  }
  return elf::write_elf_object(set, symbols, false, false);
}

}  // namespace objconv
}  // namespace asm_core
