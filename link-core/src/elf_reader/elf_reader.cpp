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

// The bytes of a NUL-terminated string at `at` in a string table, without
// the NUL (the rest of the table when no NUL follows).
ByteView string_at(ByteView table, std::uint32_t at) {
  auto rest = table.subspan(at);
  auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
  return rest.first(static_cast<std::size_t>(end - rest.begin()));
}

// The fields of the file header the reader goes by.
struct FileFields {
  std::uint32_t shoff = 0;
  std::uint16_t shentsize = 0, shnum = 0, shstrndx = 0;
};

// The file header: an ELF32 big-endian object for the 68000 family with a
// section header table inside the file.
std::optional<FileFields> check_file_header(std::string_view name, ByteView b, Diagnostics& diags) {
  if (b.size() < 52) {
    diags.error(name, "ELF file too short");
    return std::nullopt;
  }
  if (b[0] != 0x7F || b[1] != 'E' || b[2] != 'L' || b[3] != 'F') {
    diags.error(name, "not an ELF file (bad magic)");
    return std::nullopt;
  }
  if (b[4] != 1) {
    diags.error(name, "not ELF32");
    return std::nullopt;
  }
  if (b[5] != 2) {
    diags.error(name, "not big-endian ELF");
    return std::nullopt;
  }
  FileFields f;
  f.shoff = rd32(b, 32);
  f.shentsize = rd16(b, 46);
  f.shnum = rd16(b, 48);
  f.shstrndx = rd16(b, 50);
  if (f.shentsize < 40) {
    diags.error(name, "ELF section header entry too small");
    return std::nullopt;
  }
  if (f.shoff == 0 || !fits(f.shoff, std::uint64_t{f.shnum} * f.shentsize, b.size())) {
    diags.error(name, "ELF section header table out of bounds");
    return std::nullopt;
  }
  if (f.shstrndx >= f.shnum) {
    diags.error(name, "ELF shstrndx out of range");
    return std::nullopt;
  }
  // Another CPU's object would link into a program of its instructions.
  const std::uint16_t machine = rd16(b, 18);
  if (machine != 4) {
    diags.error(name, fmt::format("ELF e_machine {:#x} is not EM_68K (0x0004): an object for another processor "
                                  "cannot be linked",
                                  machine));
    return std::nullopt;
  }
  return f;
}

// One object being read, past its file header.
struct ObjectReader {
  ObjectReader(std::string_view object_name, ByteView bytes, Diagnostics& sink, LinkObject& object,
               FileFields fields)
      : name(object_name), b(bytes), diags(sink), out(object), f(fields) {}

  std::string_view name;
  ByteView b;
  Diagnostics& diags;
  LinkObject& out;
  FileFields f;
  ByteView shstr;
  bool refused = false;
  // Role sections: the first of each role is the role's section; a later
  // one of the same role is kept too, as one more section of that kind.
  std::optional<std::uint32_t> text, data, bss, symtab, strtab;
  std::vector<std::pair<std::uint32_t, SectionKind>> others;  // header index, kind
  std::vector<std::uint32_t> relas, rels;
  // The link section of each section header, or kNoSection.
  std::vector<std::uint16_t> map;

  Header header(std::uint32_t i) const { return header_at(b, f.shoff + std::uint64_t{i} * f.shentsize); }
  void refuse(std::string message) {
    diags.error(name, std::move(message));
    refused = true;
  }
  void ends_in_nul(std::uint32_t i, const char* what) {
    const Header h = header(i);
    if (h.type == kNobits || h.size == 0 || !fits(h.offset, h.size, b.size())) return;
    if (b[h.offset + h.size - 1] != 0)
      refuse(fmt::format("ELF {} (section {}) does not end in a NUL byte", what, i));
  }
  void holds_contents(const std::optional<std::uint32_t>& slot, const char* role) {
    if (slot && header(*slot).type == kNobits)
      refuse(fmt::format("ELF {} section (section {}) is SHT_NOBITS: it has no contents to link", role, *slot));
  }

  bool find_sections();
  void add_section(std::uint32_t i, SectionKind kind);
  void add_sections();
  bool symbol_table_sound();
  void read_symbol(ByteView entries, std::size_t k, std::uint32_t locals, ByteView strings);
  void read_symbols();
  void refuse_rel_sections();
  void read_relocations(std::uint32_t i);
};

// Sorts the section headers into roles, relocation sections and others.
bool ObjectReader::find_sections() {
  for (std::uint32_t i = 1; i < f.shnum; ++i) {
    const Header h = header(i);
    if (h.type == 0) continue;
    if (h.align != 0 && (h.align & (h.align - 1)) != 0) {
      diags.error(name, fmt::format("ELF section {} has invalid alignment {:#x}; expected zero or a power of two",
                                    i, h.align));
      return false;
    }
    std::string_view sname;
    if (h.name < shstr.size()) {
      const ByteView s = string_at(shstr, h.name);
      sname = std::string_view(reinterpret_cast<const char*>(s.data()), s.size());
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
  return true;
}

void ObjectReader::add_section(std::uint32_t i, SectionKind kind) {
  const Header h = header(i);
  LinkSection s;
  if (h.name < shstr.size()) s.name = name_text(string_at(shstr, h.name), out);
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
}

// The sections taken, the role sections first.
void ObjectReader::add_sections() {
  map.assign(f.shnum, kNoSection);
  out.sections.reserve(f.shnum);
  if (text) add_section(*text, SectionKind::Text);
  if (data) add_section(*data, SectionKind::Data);
  if (bss) add_section(*bss, SectionKind::Bss);
  // Later sections of a role stay in header order among the others.
  std::stable_sort(others.begin(), others.end(), [](const auto& a, const auto& c) { return a.first < c.first; });
  for (const auto& [i, kind] : others) add_section(i, kind);
}

// Whether .symtab, when there is one, is a table of whole entries.
bool ObjectReader::symbol_table_sound() {
  if (!symtab) return false;
  const Header sh = header(*symtab);
  if (sh.type != kSymtab)
    refuse(fmt::format("ELF .symtab (section {}) has type {}, not SHT_SYMTAB: a relocatable object's symbols "
                       "are a static symbol table",
                       *symtab, sh.type));
  if (sh.size % 16 != 0)
    refuse(fmt::format("ELF .symtab (section {}) has size {}, not a whole number of 16-byte entries", *symtab,
                       sh.size));
  return !refused;
}

// Symbol `k` of the table; the first `locals` are the local symbols.
void ObjectReader::read_symbol(ByteView c, std::size_t k, std::uint32_t locals, ByteView strings) {
  const std::size_t e = k * 16;
  LinkSymbol s;
  const std::uint32_t st_name = rd32(c, e);
  if (st_name < strings.size()) {
    s.name = name_text(string_at(strings, st_name), out);
  } else if (st_name != 0) {
    refuse(fmt::format("ELF symbol {} has name offset {:#x}, past the string table (size {:#x})", k, st_name,
                       strings.size()));
  }
  s.value = rd32(c, e + 4);
  s.size = rd32(c, e + 8);
  const std::uint8_t info = c[e + 12];
  const std::uint16_t shndx = rd16(c, e + 14);
  if (shndx == 0) {
    s.def = SymbolDef::Undefined;
  } else if (shndx == 0xFFF1) {
    s.def = (info & 0xF) == 1 ? SymbolDef::AbsoluteObject : SymbolDef::Absolute;
  } else if (shndx == 0xFFF2) {
    s.def = SymbolDef::Common;
  } else {
    s.def = SymbolDef::Section;
    s.section = shndx < f.shnum ? map[shndx] : kNoSection;
    if (shndx >= f.shnum && shndx < kFirstReservedIndex) {
      refuse(fmt::format("ELF symbol {} has section index {}, past the {} section headers", k, shndx, f.shnum));
    } else if (s.section != kNoSection && s.value > out.sections[s.section].size) {
      refuse(fmt::format("ELF symbol {} ('{}') has value {:#x}, past the end of its section '{}' (size {:#x})",
                         k, s.name, s.value, out.sections[s.section].name, out.sections[s.section].size));
    }
  }
  const int bind = info >> 4;
  s.binding = bind == 1 ? Binding::Global : bind == 2 ? Binding::Weak : Binding::Local;
  // The locals come first, sh_info of them: a global among them is a
  // table the writer got wrong, whose symbols cannot be trusted.
  if (s.binding != Binding::Local && k < locals)
    refuse(fmt::format("ELF symbol {} ('{}') is global but lies among the {} local symbols of .symtab", k,
                       s.name, locals));
  out.symbols.push_back(s);
}

void ObjectReader::read_symbols() {
  ByteView strings;
  if (strtab) {
    if (auto c = contents(header(*strtab), b, name, diags)) strings = *c;
  }
  if (!symbol_table_sound()) return;
  const Header sh = header(*symtab);
  auto c = contents(sh, b, name, diags);
  if (!c) return;
  const std::size_t count = c->size() / 16;
  out.symbols.reserve(std::min<std::size_t>(count, 4096));
  for (std::size_t k = 0; k < count; ++k) read_symbol(*c, k, sh.info, strings);
}

void ObjectReader::refuse_rel_sections() {
  for (std::uint32_t i : rels) {
    const std::uint32_t target = header(i).info;
    if (target >= f.shnum || map[target] == kNoSection) continue;
    refuse(fmt::format("ELF section {} holds SHT_REL relocations of section {}; only SHT_RELA relocations (with "
                       "addends) can be linked",
                       i, target));
  }
}

// The relocations of RELA section `i`, when they apply to a section taken.
void ObjectReader::read_relocations(std::uint32_t i) {
  const Header h = header(i);
  // Relocations of a section past the table would be lost without a word.
  const std::uint32_t target = h.info;
  if (target >= f.shnum) {
    refuse(fmt::format("ELF relocation section {} applies to section {:#x}, past the {} section headers", i,
                       target, f.shnum));
    return;
  }
  if (map[target] == kNoSection) return;
  if (h.size % 12 != 0) {
    refuse(fmt::format("ELF relocation section {} has size {}, not a whole number of 12-byte entries", i, h.size));
    return;
  }
  auto c = contents(h, b, name, diags);
  if (!c) return;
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

}  // namespace

bool read_elf_object(std::string_view name, ByteView b, Diagnostics& diags, LinkObject& out) {
  const std::optional<FileFields> f = check_file_header(name, b, diags);
  if (!f) return false;
  ObjectReader r(name, b, diags, out, *f);
  auto shstr = contents(r.header(f->shstrndx), b, name, diags);
  if (!shstr) return false;
  r.shstr = *shstr;

  out.name = name;
  out.entry = rd32(b, 24);
  out.elf_type = rd16(b, 16);
  if (out.elf_type != kEtRel) {
    diags.error(name, fmt::format("ELF e_type {} is not a relocatable object (ET_REL); an executable or shared "
                                  "object cannot be linked",
                                  out.elf_type));
    return false;
  }
  r.ends_in_nul(f->shstrndx, "section-name table");
  if (!r.find_sections()) return false;
  r.holds_contents(r.text, "text");
  r.holds_contents(r.data, "data");
  if (r.strtab) r.ends_in_nul(*r.strtab, "string table .strtab");
  r.add_sections();
  r.read_symbols();
  r.refuse_rel_sections();
  for (std::uint32_t i : r.relas) r.read_relocations(i);
  return !r.refused;
}

}  // namespace link_core::elf_reader
