// Readers of the two older Atari object formats: DRI/Alcyon objects (with
// GST long names) and big-endian a.out objects. Both give the same frame as
// every object here: text, data and BSS sections with their section symbols
// at indexes 0 to 2, the file's symbols from 3 on. DRI relocations are one
// word per word of text and data; only the forms the toolchain's writers
// and the classic assemblers produce are taken, and any word that would
// relocate something this reader cannot express is refused rather than
// silently left unpatched.
#include "dri_reader/dri_reader.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bytes.hpp"

namespace link_core::dri_reader {
namespace {

// Turns the bytes of one object file into a LinkObject, reporting problems through Diagnostics.
// Each reader checks its header and the summed sizes first, because frame slices the text and data
// views without a check of its own. The symbol pass then runs before the relocation pass, since it
// fills the table from file record numbers to indexes in out.symbols that relocations are looked
// up in. Relocations against a section use symbols 0 to 2 directly, so out must arrive with no
// sections or symbols. A false return means an error was added to diags, and out may then be
// partly filled.
void frame(LinkObject& out, std::string_view name, ByteView b, std::uint32_t text_at, std::uint32_t t,
           std::uint32_t d, std::uint32_t bss) {
  out.name = name;
  out.entry = 0;
  out.elf_type = 1;
  out.sections.push_back({".text", b.subspan(text_at, t), t, 2, 6, 0, 0, text_at, SectionKind::Text});
  out.sections.push_back({".data", b.subspan(text_at + t, d), d, 2, 2, 0, 0, text_at + t, SectionKind::Data});
  out.sections.push_back({".bss", {}, bss, 2, 2, 0, 0, 0, SectionKind::Bss});
  for (std::uint16_t s = 0; s < 3; ++s) out.symbols.push_back({"", 0, 0, SymbolDef::Section, s, Binding::Local});
}

}  // namespace

// Reads the 28-byte header, then text, data, symbol records and relocation words, which follow
// each other in that order. True can still come with a warning in diags.
bool read_dri_object(std::string_view name, ByteView b, Diagnostics& diags, LinkObject& out) {
  if (b.size() < 28) {
    diags.error(name, "DRI file too short");
    return false;
  }
  if (rd16(b, 0) != 0x601A) {
    diags.error(name, fmt::format("not a DRI object (magic {:#06x})", rd16(b, 0)));
    return false;
  }
  const std::uint32_t t = rd32(b, 2), d = rd32(b, 6), bss = rd32(b, 10), s = rd32(b, 14);
  // A zero word at 26 announces relocation words; with no text and data there is nothing for them
  // to cover.
  const bool has_relocs = rd16(b, 26) == 0 && std::uint64_t{t} + d != 0;
  // Summed in 64 bits so that large header sizes cannot wrap around and pass the check against the
  // file size.
  const std::uint64_t need = 28 + std::uint64_t{t} + d + s;
  if (need > b.size()) {
    diags.error(name, fmt::format("DRI sections exceed file size (need {}, have {})", need, b.size()));
    return false;
  }
  const std::uint32_t td = t + d;  // as the format's tools count it, modulo 2^32
  if (has_relocs && need + td > b.size()) {
    diags.error(name, fmt::format("DRI reloc table out of bounds (need {}, have {})", need + td, b.size()));
    return false;
  }
  frame(out, name, b, 28, t, d, bss);
  if (s % 14 != 0) diags.warning(name, fmt::format("DRI sym_size {} not a multiple of 14; truncated", s));
  // Division drops an incomplete last record, but the relocation words are still found behind all
  // s bytes: with s = 30 there are 2 records, and relocations start at table + 30.
  const std::uint64_t records = s / 14, table = 28 + std::uint64_t{t} + d;
  // Maps a record number to its index in out.symbols. 0xFFFFFFFF stays for records that gave no
  // symbol, so a relocation naming one is refused.
  std::vector<std::uint32_t> record_symbol(records, 0xFFFFFFFF);
  out.symbols.reserve(3 + std::min<std::uint64_t>(records, 4096));
  for (std::uint64_t r = 0; r < records; ++r) {
    const std::uint64_t at = table + r * 14;
    if (!fits(at, 14, b.size())) break;
    // A name fills up to 8 bytes, ended early by a zero; trailing spaces are padding and are cut
    // too.
    std::size_t len = 0;
    while (len < 8 && b[at + len] != 0) ++len;
    while (len > 0 && b[at + len - 1] == ' ') --len;
    const std::uint16_t type = rd16(b, at + 8);
    const std::uint32_t value = rd32(b, at + 10);
    LinkSymbol sym;
    sym.name = name_text(b.subspan(at, len), out);
    sym.value = value;
    // The external bit is tested first and wins over the section bits.
    if (type & 0x0800) {
      sym.def = SymbolDef::Undefined;
      sym.binding = Binding::Global;
      sym.value = 0;
    } else if (type & 0x0700) {
      sym.def = SymbolDef::Section;
      // Bit 0x0100 is BSS, 0x0400 data and the remaining 0x0200 text. Type 0xA200 thus gives a
      // text symbol, global because 0x2000 is set.
      sym.section = (type & 0x0100) ? 2 : (type & 0x0400) ? 1 : 0;
      sym.binding = (type & 0x2000) ? Binding::Global : Binding::Local;
    } else {
      sym.def = (type & 0x4000) ? SymbolDef::Absolute : SymbolDef::AbsoluteObject;
      sym.binding = (type & 0x2000) ? Binding::Global : Binding::Local;
    }
    record_symbol[r] = static_cast<std::uint32_t>(out.symbols.size());
    out.symbols.push_back(sym);
    if (type & 0x0048) {
      // Continuation records of a GST long name.
      while (r + 1 < records) {
        const std::uint64_t c = table + (r + 1) * 14;
        // A set top bit in the type word's place marks the next ordinary symbol, so that record is
        // left for the outer loop.
        if (!fits(c, 14, b.size()) || (b[c + 8] & 0x80)) break;
        // Stepping r here makes the outer loop pass over the record; its record_symbol slot keeps
        // 0xFFFFFFFF.
        ++r;
        const bool has_zero = std::find(b.begin() + c, b.begin() + c + 14, 0) != b.begin() + c + 14;
        if (has_zero) break;
      }
    }
  }
  if (!has_relocs) return true;

  const std::uint64_t relocs = table + s;
  auto unsupported = [&](std::uint16_t word, std::uint64_t offset) {
    diags.error(name, fmt::format("DRI relocation word {:#06x} at offset {} is not supported", word, offset));
    return false;
  };
  const std::uint64_t words = td / 2;
  for (std::uint64_t w = 0; w < words;) {
    const std::uint16_t word = rd16(b, relocs + 2 * w);
    // Offset into text and data taken as one block, which is also how the file stores them from
    // byte 28 on. With t = 0x100, off = 0x110 is offset 0x10 of data.
    const std::uint64_t off = 2 * w;
    const bool in_text = off < t;
    const auto section = static_cast<std::uint16_t>(in_text ? 0 : 1);
    const std::uint32_t sec_off = static_cast<std::uint32_t>(in_text ? off : off - t);
    const std::uint32_t sec_size = in_text ? t : d;
    switch (word & 7) {
      case 0:
      case 7:
        ++w;
        continue;
      case 6: {
        // The low three bits are the form, the rest a symbol record number: word 0x000E is form 6
        // for record 1.
        const std::uint32_t rec = word >> 3;
        if (rec >= records || record_symbol[rec] == 0xFFFFFFFF) {
          diags.error(name, "DRI PC-relative relocation references invalid symbol record");
          return false;
        }
        // Possible when a section has an odd size: with t = 5, the word at offset 4 would take its
        // second byte from data.
        if (std::uint64_t{sec_off} + 2 > sec_size) {
          diags.error(name, "DRI PC-relative field crosses section boundary");
          return false;
        }
        // The displacement stored in the field becomes the signed addend, so 0xFFFE gives -2.
        const auto field = static_cast<std::int16_t>(rd16(b, 28 + off));
        out.relocs.push_back({sec_off, record_symbol[rec], field, section, RelocKind::R68kPc16, 5});
        ++w;
        continue;
      }
      case 5: {
        // A longword takes two relocation words: this marker, which must be exactly 5, and a
        // second one that says what the longword refers to.
        if (word != 0x0005) return unsupported(word, off);
        const std::uint16_t type = w + 1 < words ? rd16(b, relocs + 2 * (w + 1)) : 0;
        if (type == 0) {  // an absolute longword: nothing to relocate
          w += 2;
          continue;
        }
        if (type == 1 || type == 2 || type == 3) {
          const std::uint32_t v = std::uint64_t{sec_off} + 4 <= sec_size ? rd32(b, 28 + off) : 0;
          // The stored value, not the type number, picks the section. With t = 0x100 and d = 0x40,
          // 0x120 becomes data + 0x20 and 0x150 becomes BSS + 0x10. A value equal to t already
          // counts as data, or as BSS when d is 0.
          std::uint32_t target = 0, addend = v;
          if (v < t) {
            target = 0;
          } else if (v < std::uint64_t{t} + d) {
            target = 1;
            addend = v - t;
          } else {
            target = 2;
            addend = v - t - d;
          }
          out.relocs.push_back({sec_off, target, static_cast<std::int32_t>(addend), section, RelocKind::R68k32, 1});
        } else if ((type & 7) == 4) {
          // The number counts symbol records, as in the PC-relative word,
          // so locals written before the externals do not shift it.
          const std::uint32_t n = type >> 3;
          if (n >= records || record_symbol[n] == 0xFFFFFFFF) return unsupported(type, off + 2);
          out.relocs.push_back({sec_off, record_symbol[n], 0, section, RelocKind::R68k32, 1});
        } else {
          return unsupported(type, off + 2);
        }
        w += 2;
        continue;
      }
      default:  // 16-bit section and external references
        return unsupported(word, off);
    }
  }
  return true;
}

// Reads the 32-byte header, then text, data, relocations, symbols and strings, in that file order.
// Only the low half of the magic is compared.
bool read_aout_object(std::string_view name, ByteView b, Diagnostics& diags, LinkObject& out) {
  if (b.size() < 32) {
    diags.error(name, "VBCC DRI file too short");
    return false;
  }
  if (rd16(b, 2) != 0x0107) {
    diags.error(name, fmt::format("not an a.out OMAGIC object (magic_lo {:#06x})", rd16(b, 2)));
    return false;
  }
  const std::uint32_t t = rd32(b, 4), d = rd32(b, 8), bss = rd32(b, 12), syms = rd32(b, 16);
  const std::uint32_t trsize = rd32(b, 24), drsize = rd32(b, 28);
  // The sum is held at the 32-bit maximum instead of wrapping, so oversized tables cannot look
  // small in the size check below.
  const std::uint32_t rsize = std::uint64_t{trsize} + drsize > 0xFFFFFFFFu ? 0xFFFFFFFFu : trsize + drsize;
  const std::uint64_t need = 32 + std::uint64_t{t} + d + rsize + syms;
  if (need > b.size()) {
    diags.error(name, fmt::format("VBCC DRI sections exceed file size (need {}, have {})", need, b.size()));
    return false;
  }
  frame(out, name, b, 32, t, d, bss);
  if (syms % 12 != 0) diags.warning(name, fmt::format("VBCC DRI sym_size {} not a multiple of 12", syms));
  const std::uint64_t reloc_at = 32 + std::uint64_t{t} + d, sym_at = reloc_at + rsize, str_at = sym_at + syms;
  const std::uint64_t entries = syms / 12;
  std::vector<std::uint32_t> entry_symbol;
  entry_symbol.reserve(std::min<std::uint64_t>(entries, 4096));
  // Turns an address counted from the start of text into a section offset, stopping at 0 for
  // values below the section: with base 0x100, 0x120 gives 0x20 and 0xF0 gives 0.
  auto minus = [](std::uint32_t v, std::uint64_t base) {
    return v < base ? 0u : static_cast<std::uint32_t>(v - base);
  };
  for (std::uint64_t e = 0; e < entries; ++e) {
    const std::uint64_t at = sym_at + e * 12;
    if (!fits(at, 12, b.size())) break;
    const std::uint32_t strx = rd32(b, at);
    const std::uint8_t type = b[at + 4];
    const std::uint32_t value = rd32(b, at + 8);
    LinkSymbol s;
    // An index outside the string table leaves the name empty; a name without a closing zero runs
    // to the end of the file.
    if (str_at + strx < b.size()) {
      auto rest = b.subspan(str_at + strx);
      auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
      s.name = name_text(rest.first(static_cast<std::size_t>(end - rest.begin())), out);
    }
    const bool ext = type & 0x01;
    const std::uint8_t seg = type & 0x0E;
    // Bit 0 of the type marks an external symbol and bits 1 to 3 the segment: 2 absolute, 4 text,
    // 6 data, 8 BSS. Type 7 is therefore a global data symbol.
    if ((type & 0x0C) == 0) {
      if (seg == 0x02) {  // N_ABS: an absolute definition
        s.def = SymbolDef::Absolute;
        s.value = value;
        s.binding = ext ? Binding::Global : Binding::Local;
      } else {
        s.def = SymbolDef::Undefined;
        s.binding = Binding::Global;
      }
    } else {
      s.def = SymbolDef::Section;
      if ((type & 0x0C) == 8) {
        s.section = 2;
        s.value = minus(value, std::uint64_t{t} + d);
      } else if ((type & 0x06) == 6) {
        s.section = 1;
        s.value = minus(value, t);
      } else {
        s.section = 0;
        s.value = value;
      }
      s.binding = ext ? Binding::Global : Binding::Local;
    }
    // Every entry read adds one symbol, so entry e ends up at index e + 3.
    entry_symbol.push_back(static_cast<std::uint32_t>(out.symbols.size()));
    out.symbols.push_back(s);
  }
  const std::uint64_t count = rsize / 8;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = reloc_at + i * 8;
    if (!fits(at, 8, b.size())) break;
    const std::uint32_t address = rd32(b, at), info = rd32(b, at + 4);
    // The upper 24 bits are the symbol number, the low byte holds the flags. Info 0x650 means
    // entry 6, external, length code 2: a 4-byte absolute field.
    const std::uint32_t symnum = info >> 8;
    const std::uint8_t low = static_cast<std::uint8_t>(info);
    const bool pcrel = low & 0x80, ext = low & 0x10;
    const int length = (low >> 5) & 3;
    // Refusing code 3 also keeps the index into the three-element kind tables below in range.
    if (length == 3) {
      diags.error(name, fmt::format("a.out relocation {} has r_length code 3, which no 68k a.out writer emits", i));
      return false;
    }
    // A bad symbol number costs only this relocation: it is dropped with a warning and reading
    // goes on.
    if (ext && symnum >= entries) {
      diags.warning(name, fmt::format("a.out external reloc references out-of-bounds symbol index {} (total symbols {})",
                                      symnum, entries));
      continue;
    }
    const int width = 1 << length;
    static constexpr RelocKind kAbs[3] = {RelocKind::R68k8, RelocKind::R68k16, RelocKind::R68k32};
    static constexpr RelocKind kPc[3] = {RelocKind::R68kPc8, RelocKind::R68kPc16, RelocKind::R68kPc32};
    LinkReloc r;
    r.kind = pcrel ? kPc[length] : kAbs[length];
    r.raw_type = static_cast<std::uint8_t>(r.kind);
    // With a data relocation size given, position in the table decides the section and addresses
    // are section offsets. Without one, a single table covers both sections, and addresses from t
    // on belong to data: with t = 0x100, 0x110 is data + 0x10.
    if (drsize != 0) {
      r.section = i < trsize / 8 ? 0 : 1;
      r.offset = address;
    } else if (address >= t) {
      r.section = 1;
      r.offset = address - t;
    } else {
      r.section = 0;
      r.offset = address;
    }
    const std::uint64_t field_at = (r.section == 0 ? 32 : 32 + std::uint64_t{t}) + r.offset;
    std::uint32_t raw = 0;
    if (fits(field_at, width, b.size())) {
      raw = width == 1 ? b[field_at] : width == 2 ? rd16(b, field_at) : rd32(b, field_at);
    }
    std::uint32_t addend = raw;
    if (ext) {
      r.symbol = symnum < entry_symbol.size() ? entry_symbol[symnum] : 0;
    } else {
      // For a relocation without a symbol, the number holds segment bits instead. If they name no
      // section, the low bits of the flag byte are tried, and after that the stored value itself
      // decides by range.
      std::uint8_t seg = symnum & 0x0E;
      if (seg != 4 && seg != 6 && seg != 8) seg = low & 0x0E;
      if (seg == 4) {
        r.symbol = 0;
      } else if (seg == 6) {
        r.symbol = 1;
        // Unlike minus, this may go below zero: raw 0xF0 with t = 0x100 wraps and becomes the
        // addend -0x10 in the signed conversion below.
        addend = raw - t;
      } else if (seg == 8) {
        r.symbol = 2;
        addend = raw - t - d;
      } else if (raw < t) {
        r.symbol = 0;
      } else if (raw < std::uint64_t{t} + d) {
        r.symbol = 1;
        addend = raw - t;
      } else {
        r.symbol = 2;
        addend = raw - t - d;
      }
    }
    // Narrowing comes after the section start was subtracted, and sign-extends from the field's
    // width: a byte 0xFE gives -2.
    r.addend = width == 1 ? static_cast<std::int8_t>(addend)
               : width == 2 ? static_cast<std::int16_t>(addend)
                            : static_cast<std::int32_t>(addend);
    out.relocs.push_back(r);
  }
  return true;
}

}  // namespace link_core::dri_reader
