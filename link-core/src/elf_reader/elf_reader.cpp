// Reads the ELF32 objects the assembler writes (and GNU as's too): the
// sections that take part in a link, every symbol-table entry (entry 0
// included, so a relocation's symbol number indexes the list directly) and
// the RELA relocations of the sections taken. Besides what is needed to read
// the file safely, the reader refuses what would otherwise link into a
// different program without a word: an object that is not relocatable,
// code or data without contents, relocations it cannot apply (SHT_REL),
// indexes past their tables, symbols past their sections, and a string
// table cut before its last NUL. Everything else it cannot use is passed
// over in silence.
#include "elf_reader/elf_reader.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bytes.hpp"

namespace link_core::elf_reader {
namespace {

constexpr std::uint32_t kProgbits = 1, kSymtab = 2, kRela = 4, kNobits = 8, kRel = 9;
constexpr std::uint16_t kEtRel = 1;
constexpr std::uint16_t kFirstReservedIndex = 0xFF00;
constexpr std::uint32_t kAlloc = 0x2, kExec = 0x4;

struct Header {
  std::uint32_t name, type, flags, addr, offset, size, link, info, align, entsize;
};

Header header_at(ByteView b, std::uint64_t at) {
  Header h{};
  std::uint32_t* f = &h.name;
  for (int i = 0; i < 10; ++i) f[i] = rd32(b, at + 4 * i);
  return h;
}

// The contents of a section, or nothing (with the error) when they lie
// outside the file.
std::optional<ByteView> contents(const Header& h, ByteView b, std::string_view name, Diagnostics& diags) {
  if (h.type == kNobits) return ByteView{};
  if (!fits(h.offset, h.size, b.size())) {
    diags.error(name, fmt::format("section data out of bounds (off={} size={} file={})", h.offset, h.size,
                                  b.size()));
    return std::nullopt;
  }
  return b.subspan(h.offset, h.size);
}

}  // namespace

bool read_elf_object(std::string_view name, ByteView b, Diagnostics& diags, LinkObject& out) {
  if (b.size() < 52) {
    diags.error(name, "ELF file too short");
    return false;
  }
  if (b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') {
    diags.error(name, "not an ELF file (bad magic)");
    return false;
  }
  if (b[4] != 1) {
    diags.error(name, "not ELF32");
    return false;
  }
  if (b[5] != 2) {
    diags.error(name, "not big-endian ELF");
    return false;
  }
  const std::uint32_t shoff = rd32(b, 32);
  const std::uint16_t shentsize = rd16(b, 46);
  const std::uint16_t shnum = rd16(b, 48);
  const std::uint16_t shstrndx = rd16(b, 50);
  if (shentsize < 40) {
    diags.error(name, "ELF section header entry too small");
    return false;
  }
  if (shoff == 0 || !fits(shoff, std::uint64_t{shnum} * shentsize, b.size())) {
    diags.error(name, "ELF section header table out of bounds");
    return false;
  }
  if (shstrndx >= shnum) {
    diags.error(name, "ELF shstrndx out of range");
    return false;
  }
  // Another CPU's object would link into a program of its instructions.
  const std::uint16_t machine = rd16(b, 18);
  if (machine != 4) {
    diags.error(name, fmt::format("ELF e_machine {:#x} is not EM_68K (0x0004): an object for another processor "
                                  "cannot be linked",
                                  machine));
    return false;
  }
  auto header = [&](std::uint32_t i) { return header_at(b, shoff + std::uint64_t{i} * shentsize); };
  auto shstr = contents(header(shstrndx), b, name, diags);
  if (!shstr) return false;

  out.name = name;
  out.entry = rd32(b, 24);
  out.elf_type = rd16(b, 16);
  if (out.elf_type != kEtRel) {
    diags.error(name, fmt::format("ELF e_type {} is not a relocatable object (ET_REL); an executable or shared "
                                  "object cannot be linked",
                                  out.elf_type));
    return false;
  }
  bool refused = false;
  auto refuse = [&](std::string message) {
    diags.error(name, std::move(message));
    refused = true;
  };
  auto ends_in_nul = [&](std::uint32_t i, const char* what) {
    const Header h = header(i);
    if (h.type == kNobits || h.size == 0 || !fits(h.offset, h.size, b.size())) return;
    if (b[h.offset + h.size - 1] != 0)
      refuse(fmt::format("ELF {} (section {}) does not end in a NUL byte", what, i));
  };
  ends_in_nul(shstrndx, "section-name table");

  // Role sections: the first of each role is the role's section; a later
  // one of the same role is kept too, as one more section of that kind.
  std::optional<std::uint32_t> text, data, bss, symtab, strtab;
  std::vector<std::pair<std::uint32_t, SectionKind>> others;  // header index, kind
  std::vector<std::uint32_t> relas, rels;
  for (std::uint32_t i = 1; i < shnum; ++i) {
    const Header h = header(i);
    if (h.type == 0) continue;
    if (h.align != 0 && (h.align & (h.align - 1)) != 0) {
      diags.error(name, fmt::format("ELF section {} has invalid alignment {:#x}; expected zero or a power of two",
                                    i, h.align));
      return false;
    }
    std::string_view sname;
    if (h.name < shstr->size()) {
      auto rest = shstr->subspan(h.name);
      auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
      sname = std::string_view(reinterpret_cast<const char*>(rest.data()), end - rest.begin());
    }
    auto role = [&](std::optional<std::uint32_t>& slot, SectionKind kind) {
      if (!slot) slot = i;
      else others.push_back({i, kind});
    };
    if (sname == ".text" || sname == "CODE") role(text, SectionKind::Text);
    else if (sname == ".data" || sname == "DATA") role(data, SectionKind::Data);
    else if (sname == ".bss" || sname == "BSS") role(bss, SectionKind::Bss);
    else if (sname == ".symtab") symtab = i;
    else if (sname == ".strtab") strtab = i;
    else if ((h.type == kProgbits || h.type == kNobits) && (h.flags & kAlloc) != 0)
      others.push_back({i, h.type == kNobits ? SectionKind::Bss : (h.flags & kExec) ? SectionKind::Text : SectionKind::Data});
    else if (h.type == kRela) relas.push_back(i);
    else if (h.type == kRel) rels.push_back(i);
  }
  auto holds_contents = [&](const std::optional<std::uint32_t>& slot, const char* role) {
    if (slot && header(*slot).type == kNobits)
      refuse(fmt::format("ELF {} section (section {}) is SHT_NOBITS: it has no contents to link", role, *slot));
  };
  holds_contents(text, "text");
  holds_contents(data, "data");
  if (strtab) ends_in_nul(*strtab, "string table .strtab");

  std::vector<std::uint16_t> map(shnum, kNoSection);
  out.sections.reserve(shnum);
  auto add = [&](std::uint32_t i, SectionKind kind) {
    const Header h = header(i);
    LinkSection s;
    std::string_view sname;
    if (h.name < shstr->size()) {
      auto rest = shstr->subspan(h.name);
      auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
      sname = name_text(rest.first(static_cast<std::size_t>(end - rest.begin())), out);
    }
    s.name = sname;
    if (kind != SectionKind::Bss) {
      if (auto c = contents(h, b, name, diags)) s.data = *c;
    }
    s.size = h.size;
    s.align = h.align == 0 ? 1 : h.align;
    s.flags = h.flags;
    s.entsize = h.entsize;
    s.addr = h.addr;
    s.file_offset = h.type == kNobits ? 0 : h.offset;
    s.kind = kind;
    map[i] = static_cast<std::uint16_t>(out.sections.size());
    out.sections.push_back(s);
  };
  if (text) add(*text, SectionKind::Text);
  if (data) add(*data, SectionKind::Data);
  if (bss) add(*bss, SectionKind::Bss);
  // Later sections of a role stay in header order among the others.
  std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
  for (const auto& [i, kind] : others) add(i, kind);

  ByteView strings;
  if (strtab) {
    if (auto c = contents(header(*strtab), b, name, diags)) strings = *c;
  }
  if (symtab) {
    const Header sh = header(*symtab);
    if (sh.type != kSymtab)
      refuse(fmt::format("ELF .symtab (section {}) has type {}, not SHT_SYMTAB: a relocatable object's symbols "
                         "are a static symbol table",
                         *symtab, sh.type));
    if (sh.size % 16 != 0)
      refuse(fmt::format("ELF .symtab (section {}) has size {}, not a whole number of 16-byte entries", *symtab,
                         sh.size));
  }
  if (symtab && !refused) {
    const Header sh = header(*symtab);
    if (auto c = contents(sh, b, name, diags)) {
      const std::size_t count = c->size() / 16;
      out.symbols.reserve(std::min<std::size_t>(count, 4096));
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t e = k * 16;
        LinkSymbol s;
        const std::uint32_t st_name = rd32(*c, e);
        if (st_name < strings.size()) {
          auto rest = strings.subspan(st_name);
          auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
          s.name = name_text(rest.first(static_cast<std::size_t>(end - rest.begin())), out);
        } else if (st_name != 0) {
          refuse(fmt::format("ELF symbol {} has name offset {:#x}, past the string table (size {:#x})", k, st_name,
                             strings.size()));
        }
        s.value = rd32(*c, e + 4);
        s.size = rd32(*c, e + 8);
        const std::uint8_t info = (*c)[e + 12];
        const std::uint16_t shndx = rd16(*c, e + 14);
        if (shndx == 0) {
          s.def = SymbolDef::Undefined;
        } else if (shndx == 0xFFF1) {
          s.def = (info & 0xF) == 1 ? SymbolDef::AbsoluteObject : SymbolDef::Absolute;
        } else if (shndx == 0xFFF2) {
          s.def = SymbolDef::Common;
        } else {
          s.def = SymbolDef::Section;
          s.section = shndx < shnum ? map[shndx] : kNoSection;
          if (shndx >= shnum && shndx < kFirstReservedIndex) {
            refuse(fmt::format("ELF symbol {} has section index {}, past the {} section headers", k, shndx, shnum));
          } else if (s.section != kNoSection && s.value > out.sections[s.section].size) {
            refuse(fmt::format("ELF symbol {} ('{}') has value {:#x}, past the end of its section '{}' (size {:#x})",
                               k, s.name, s.value, out.sections[s.section].name, out.sections[s.section].size));
          }
        }
        const int bind = info >> 4;
        s.binding = bind == 1 ? Binding::Global : bind == 2 ? Binding::Weak : Binding::Local;
        // The locals come first, sh_info of them: a global among them is a
        // table the writer got wrong, whose symbols cannot be trusted.
        if (s.binding != Binding::Local && k < sh.info)
          refuse(fmt::format("ELF symbol {} ('{}') is global but lies among the {} local symbols of .symtab", k,
                             s.name, sh.info));
        out.symbols.push_back(s);
      }
    }
  }

  for (std::uint32_t i : rels) {
    const std::uint32_t target = header(i).info;
    if (target >= shnum || map[target] == kNoSection) continue;
    refuse(fmt::format("ELF section {} holds SHT_REL relocations of section {}; only SHT_RELA relocations (with "
                       "addends) can be linked",
                       i, target));
  }

  for (std::uint32_t i : relas) {
    const Header h = header(i);
    // Relocations of a section past the table would be lost without a word.
    const std::uint32_t target = h.info;
    if (target >= shnum) {
      refuse(fmt::format("ELF relocation section {} applies to section {:#x}, past the {} section headers", i,
                         target, shnum));
      continue;
    }
    if (map[target] == kNoSection) continue;
    if (h.size % 12 != 0) {
      refuse(fmt::format("ELF relocation section {} has size {}, not a whole number of 12-byte entries", i, h.size));
      continue;
    }
    auto c = contents(h, b, name, diags);
    if (!c) continue;
    for (std::size_t e = 0; e + 12 <= c->size(); e += 12) {
      LinkReloc r;
      r.offset = rd32(*c, e);
      const std::uint32_t info = rd32(*c, e + 4);
      r.symbol = info >> 8;
      r.addend = static_cast<std::int32_t>(rd32(*c, e + 8));
      r.section = map[target];
      r.raw_type = static_cast<std::uint8_t>(info & 0xFF);
      r.kind = r.raw_type < 7 || r.raw_type == 0x80 ? static_cast<RelocKind>(r.raw_type) : RelocKind::Unsupported;
      if (r.kind != RelocKind::None && r.symbol >= out.symbols.size()) {
        refuse(fmt::format("ELF relocation {} of section {} (offset {:#x}) names symbol index {}, past the {} "
                           "symbols of the symbol table",
                           e / 12, i, r.offset, r.symbol, out.symbols.size()));
      }
      out.relocs.push_back(r);
    }
  }
  return !refused;
}

}  // namespace link_core::elf_reader
