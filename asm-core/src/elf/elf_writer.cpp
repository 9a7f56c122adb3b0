// Writes one assembly's sections and symbols as an ELF32 big-endian
// relocatable object for the m68k (machine 4) with RELA relocations.
//
// The one idea: every table is built first in memory with the fixed index
// plan (null, .text, .data, .bss, the named sections, their .rela sections
// (none for a mergeable string section that holds no relocation), .symtab,
// .strtab, .shstrtab), then the file is laid out in one sweep that
// notes each start offset, and the ELF header is filled in last. Nothing
// iterates a hash map into the output: symbols are sorted by name or follow
// the definition order list.
#include <algorithm>
#include <boost/unordered/unordered_flat_map.hpp>
#include <cstring>
#include <string>
#include <utility>

#include "asm-core/assemble.hpp"
#include "asm-core/elf.hpp"
#include "asm-core/foreign_objects.hpp"
#include "asm-core/name_order.hpp"
#include "asm-core/stages.hpp"
#include "asm-core/text.hpp"

namespace asm_core::elf {
namespace {

constexpr std::uint32_t kProgbits = 1, kSymtab = 2, kStrtab = 3, kRela = 4, kNobits = 8;
constexpr std::uint16_t kShnAbs = 0xFFF1, kShnCommon = 0xFFF2;
constexpr std::uint32_t kShfMergeStrings = 0x10 | 0x20;

// Whether a named section gets a relocation section. A mergeable string
// section cannot take relocations (the linker moves its strings), so it has
// none unless something was relocated there after all.
bool has_rela(const NamedSection& x) {
  return (x.flags & kShfMergeStrings) != kShfMergeStrings || !x.section.relocs.empty();
}

template <class Record>
void append_record(std::vector<std::uint8_t>& out, const Record& r) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
  out.insert(out.end(), p, p + sizeof(Record));
}

void pad_to_4(std::vector<std::uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

std::uint32_t file_pos(const std::vector<std::uint8_t>& out) {
  return static_cast<std::uint32_t>(out.size());
}

// The power of two at or above the requested alignment, within 2..2^31.
std::uint32_t section_alignment(std::uint32_t requested) {
  std::uint32_t a = 2;
  while (a < requested && a < 0x80000000u) a <<= 1;
  return a;
}

// The symbol of the section a section-relative relocation points into.
std::uint32_t section_symbol_index(const SymbolSection& s) {
  switch (s.kind) {
    case SymbolSection::Text:
      return 1;
    case SymbolSection::Data:
      return 2;
    case SymbolSection::Bss:
      return 3;
    case SymbolSection::Extra:
      return 4u + s.index;
    default:
      return 0;
  }
}

using Named = std::pair<std::string_view, const SymbolEntry*>;

std::string_view name_of(const Named& n) {
  return n.first;
}

// The symbol entry of one table symbol (locals and globals alike).
SymbolRecord map_symbol_record(std::uint32_t name_index, const SymbolEntry& e) {
  SymbolRecord r;
  r.name = name_index;
  const std::uint8_t binding = e.weak ? 2 : e.global ? 1 : 0;
  // A declaration not (yet) turned into a definition stays tentative.
  const bool declared_extern = e.tentative;
  if (e.common_size && declared_extern) {
    const auto alignment = static_cast<std::uint32_t>(e.value);
    r.value = alignment == 0 ? 1u : alignment;
    r.size = *e.common_size;
    r.info = static_cast<std::uint8_t>(binding << 4 | 1);
    r.shndx = kShnCommon;
    return r;
  }
  std::uint16_t shndx = 0;
  switch (e.section.kind) {
    case SymbolSection::Text:
    case SymbolSection::Data:
    case SymbolSection::Bss:
    case SymbolSection::Extra:
      shndx = static_cast<std::uint16_t>(section_symbol_index(e.section));
      break;
    case SymbolSection::External:
      shndx = 0;
      break;
    default:
      shndx = declared_extern && e.global ? 0 : kShnAbs;
      break;
  }
  std::uint8_t type = 0;
  if (e.has_type) {
    type = e.type_code;
  } else if (e.common_size) {
    type = 1;
  }
  r.value = static_cast<std::uint32_t>(e.value);
  r.size = e.elf_size ? *e.elf_size : e.common_size ? *e.common_size : 0;
  r.info = static_cast<std::uint8_t>(binding << 4 | (type & 0x0F));
  r.other = e.hidden ? 2 : 0;
  r.shndx = shndx;
  return r;
}

const AsmSection* section_at(const SectionSet& set, std::size_t i) {
  if (i == 0) return &set.text;
  if (i == 1) return &set.data;
  if (i == 2) return &set.bss;
  return &set.extras[i - 3].section;
}

}  // namespace

void write_section_header(std::vector<std::uint8_t>& out, const SectionHeader& header) {
  append_record(out, header);
}

bool is_compiler_local(std::string_view name) {
  return name.starts_with(".L") || name.find(" .L") != std::string_view::npos;
}

std::uint8_t reloc_type(RelocKind kind) {
  switch (kind) {
    case RelocKind::Abs32:
      return 1;
    case RelocKind::Abs16:
      return 2;
    case RelocKind::Abs8:
      return 3;
    case RelocKind::Pc32:
      return 4;
    case RelocKind::Pc16:
      return 5;
    case RelocKind::Pc8:
      return 6;
    case RelocKind::GstLink:
      return 0;
    case RelocKind::Sub16:
      return 128;
  }
  return 0;
}

namespace {

// The section names, in header order, and where each starts in .shstrtab.
struct SectionNames {
  std::vector<std::uint8_t> table{0};
  std::uint32_t text = 0, data = 0, bss = 0;
  std::vector<std::uint32_t> extra, extra_rela;
  std::uint32_t rela_text = 0, rela_data = 0;
  std::uint32_t symtab = 0, strtab = 0, shstrtab = 0;
};

SectionNames section_names(const SectionSet& sections, const std::vector<std::size_t>& rela_extras) {
  SectionNames n;
  std::vector<std::uint8_t>& t = n.table;
  lib::push_atari_bytes(t, "");
  n.text = lib::push_atari_bytes(t, ".text");
  n.data = lib::push_atari_bytes(t, ".data");
  n.bss = lib::push_atari_bytes(t, ".bss");
  for (const auto& x : sections.extras) n.extra.push_back(lib::push_atari_bytes(t, x.name));
  n.rela_text = lib::push_atari_bytes(t, ".rela.text");
  n.rela_data = lib::push_atari_bytes(t, ".rela.data");
  for (const std::size_t i : rela_extras) {
    std::string_view bare = sections.extras[i].name;
    while (bare.starts_with('.')) bare.remove_prefix(1);
    n.extra_rela.push_back(lib::push_atari_bytes(t, std::string(".rela.") + std::string(bare)));
  }
  n.symtab = lib::push_atari_bytes(t, ".symtab");
  n.strtab = lib::push_atari_bytes(t, ".strtab");
  n.shstrtab = lib::push_atari_bytes(t, ".shstrtab");
  return n;
}

struct LocalsAndGlobals {
  std::vector<Named> locals, globals;
  void place(std::string_view name, const SymbolEntry& e) {
    (e.global ? globals : locals).emplace_back(name, &e);
  }
};

// The table's symbols split into locals and globals, each in definition
// order or sorted by name.
LocalsAndGlobals order_symbols(const SymbolTable& symbols, bool discovery_order) {
  LocalsAndGlobals out;
  if (!discovery_order) {
    for (const auto& [name, e] : symbols.entries) out.place(name, e);
    sort_by_name(out.locals, name_of);
    sort_by_name(out.globals, name_of);
    return out;
  }
  NameSet seen;
  for (const std::string& name : symbols.order) {
    auto it = symbols.entries.find(name);
    if (it == symbols.entries.end() || !seen.insert(name).second) continue;
    out.place(it->first, it->second);
  }
  // Names the order list lacks follow sorted, so the output never depends
  // on the map's iteration order.
  std::vector<Named> rest;
  for (const auto& [name, e] : symbols.entries) {
    if (!seen.contains(name)) rest.emplace_back(name, &e);
  }
  sort_by_name(rest, name_of);
  for (const auto& [name, e] : rest) out.place(name, *e);
  return out;
}

// Calls `f` with each symbol name a relocation of any section targets.
template <class F>
void for_each_reloc_name(const SectionSet& sections, F&& f) {
  const std::size_t all_sections = 3 + sections.extras.size();
  for (std::size_t s = 0; s < all_sections; ++s) {
    for (const AsmReloc& r : section_at(sections, s)->relocs) {
      if (const auto* name = std::get_if<std::string>(&r.target); name && !name->empty()) f(*name);
    }
  }
}

// The symbol table with its names: null, the section symbols, locals,
// globals, then names that only relocations know.
struct SymbolsOut {
  std::vector<std::uint8_t> strtab{0};
  std::vector<SymbolRecord> syms;
  std::uint32_t first_global = 0;
  // Symbol indices by name, kept for the names relocations may look up
  // (an empty target name is looked up too); the views point into the
  // table and the relocations, which outlive the writer.
  boost::unordered_flat_map<std::string_view, std::uint32_t, NameHash, NameEq> index_of;
  NameSet reloc_names;

  void add(std::string_view name, const SymbolRecord& proto) {
    if (name.empty() || reloc_names.contains(name))
      index_of.insert_or_assign(name, static_cast<std::uint32_t>(syms.size()));
    SymbolRecord r = proto;
    r.name = lib::push_atari_bytes(strtab, name);
    syms.push_back(r);
  }
};

SymbolsOut build_symbols(const SectionSet& sections, const SymbolTable& symbols,
                         bool discovery_order, bool strip_compiler_locals) {
  SymbolsOut out;
  lib::push_atari_bytes(out.strtab, "");
  out.syms.resize(1);
  for (std::uint16_t i = 1; i <= 3 + sections.extras.size(); ++i) {
    SymbolRecord r;
    r.info = 3;
    r.shndx = i;
    out.syms.push_back(r);
  }
  const LocalsAndGlobals named = order_symbols(symbols, discovery_order);
  for_each_reloc_name(sections, [&](const std::string& name) { out.reloc_names.insert(name); });
  out.syms.reserve(out.syms.size() + named.locals.size() + named.globals.size());
  for (const auto& [name, e] : named.locals) {
    if (strip_compiler_locals && is_compiler_local(name)) continue;
    out.add(name, map_symbol_record(0, *e));
  }
  out.first_global = static_cast<std::uint32_t>(out.syms.size());
  for (const auto& [name, e] : named.globals) {
    // A declaration nothing uses would only advertise a name nobody defines.
    if (e->tentative && !e->common_size && !symbol::is_referenced(symbols, name) &&
        !out.reloc_names.contains(name)) {
      continue;
    }
    out.add(name, map_symbol_record(0, *e));
  }
  std::vector<std::string_view> undefined;
  for_each_reloc_name(sections, [&](const std::string& name) {
    if (!out.index_of.contains(name)) undefined.push_back(name);
  });
  std::sort(undefined.begin(), undefined.end());
  undefined.erase(std::unique(undefined.begin(), undefined.end()), undefined.end());
  for (std::string_view name : undefined) {
    SymbolRecord r;
    r.info = 0x10;
    out.add(name, r);
  }
  return out;
}

// The file as it is laid out, part after part, with the section headers
// filled in as their parts are placed.
struct ObjectFile {
  const SectionSet& sections;
  const SectionNames& names;
  const SymbolsOut& symbols;
  std::vector<std::size_t> rela_extras;
  std::vector<SectionHeader> headers;
  std::vector<std::uint8_t> out;

  std::uint32_t v() const { return static_cast<std::uint32_t>(sections.extras.size()); }
  std::uint32_t r() const { return static_cast<std::uint32_t>(rela_extras.size()); }
  std::uint32_t symtab_index() const { return 6 + v() + r(); }

  // The header fields of a section's contents, all but the offset.
  static void describe(SectionHeader& h, const AsmSection& s, std::uint32_t name,
                       std::uint32_t type, std::uint32_t flags) {
    h.name = name;
    h.type = type;
    h.flags = flags;
    h.size = s.size();
    h.addralign = section_alignment(s.alignment);
  }
  void content(SectionHeader& h, const AsmSection& s, std::uint32_t name, std::uint32_t type,
               std::uint32_t flags, bool stored) {
    describe(h, s, name, type, flags);
    h.offset = file_pos(out);
    if (stored) {
      section::append_finished_bytes(out, s);
      pad_to_4(out);
    }
  }
  void rela(SectionHeader& h, const AsmSection& s, std::uint32_t name, std::uint32_t info) {
    h.name = name;
    h.type = kRela;
    h.link = symtab_index();
    h.info = info;
    h.addralign = 4;
    h.entsize = sizeof(RelaRecord);
    h.offset = file_pos(out);
    for (const AsmReloc& r : s.relocs) {
      std::uint32_t sym = 0;
      if (const auto* name = std::get_if<std::string>(&r.target)) {
        if (auto it = symbols.index_of.find(*name); it != symbols.index_of.end()) sym = it->second;
      } else {
        sym = section_symbol_index(std::get<SymbolSection>(r.target));
      }
      RelaRecord e;
      e.offset = r.offset;
      e.info = sym << 8 | reloc_type(r.kind);
      e.addend = static_cast<std::uint32_t>(r.addend);
      append_record(out, e);
    }
    h.size = static_cast<std::uint32_t>(s.relocs.size() * sizeof(RelaRecord));
  }
  void string_table(SectionHeader& h, const std::vector<std::uint8_t>& t, std::uint32_t name) {
    h.name = name;
    h.type = kStrtab;
    h.addralign = 1;
    h.offset = file_pos(out);
    h.size = static_cast<std::uint32_t>(t.size());
    out.insert(out.end(), t.begin(), t.end());
    pad_to_4(out);
  }

  // The room for the whole file and the text after the file header. A text
  // list with room for the whole file becomes the file: its bytes move up
  // past the header in place, instead of the file holding a second copy of
  // them beside the section. The file is reserved whole (each part with its
  // padding at most), so that it never moves while it grows.
  void start(std::vector<std::uint8_t>* text_storage);
  void write_contents();
  void write_relocations();
  void write_symbols();
  void write_tail();
};

void ObjectFile::start(std::vector<std::uint8_t>* text_storage) {
  const std::size_t all_sections = 3 + sections.extras.size();
  ObjectShape shape;
  shape.named_sections = sections.extras.size();
  shape.named_rela_sections = r();
  shape.symbols = symbols.syms.size();
  shape.string_bytes = symbols.strtab.size() + names.table.size();
  for (std::size_t s = 1; s < all_sections; ++s) shape.other_bytes += section_at(sections, s)->size();
  for (std::size_t s = 0; s < all_sections; ++s) shape.relocs += section_at(sections, s)->relocs.size();
  const std::uint32_t text_size = sections.text.size();
  const std::size_t file_size = std::size_t{text_size} + file_bytes_past_text(shape);
  if (!text_storage || text_storage->capacity() < file_size) {
    out.assign(sizeof(FileHeader), 0);
    out.reserve(file_size);
    content(headers[1], sections.text, names.text, kProgbits, 6, true);
    return;
  }
  describe(headers[1], sections.text, names.text, kProgbits, 6);
  headers[1].offset = sizeof(FileHeader);
  out = std::move(*text_storage);
  text_storage->clear();
  const std::size_t written = out.size();
  out.resize(written + sizeof(FileHeader));
  std::memmove(out.data() + sizeof(FileHeader), out.data(), written);
  std::fill_n(out.data(), sizeof(FileHeader), std::uint8_t{0});
  // The written bytes are in place; the fill still pending follows them.
  out.resize(sizeof(FileHeader) + std::size_t{text_size}, 0);
  pad_to_4(out);
}

// .data, .bss and the named sections, after the text.
void ObjectFile::write_contents() {
  content(headers[2], sections.data, names.data, kProgbits, 3, true);
  content(headers[3], sections.bss, names.bss, kNobits, 3, false);
  headers[3].offset = 0;
  for (std::size_t i = 0; i < sections.extras.size(); ++i) {
    const NamedSection& x = sections.extras[i];
    SectionHeader& h = headers[4 + i];
    content(h, x.section, names.extra[i], x.nobits ? kNobits : kProgbits, x.flags, !x.nobits);
    h.entsize = x.entsize;
    // Debug tables are read byte by byte: with alignment 1 a linker joins
    // the tables of several units without padding between them.
    if (std::string_view(x.name).starts_with(".debug_") && x.section.alignment <= 1) h.addralign = 1;
  }
}

void ObjectFile::write_relocations() {
  const std::size_t extra_count = sections.extras.size();
  rela(headers[4 + extra_count], sections.text, names.rela_text, 1);
  rela(headers[5 + extra_count], sections.data, names.rela_data, 2);
  for (std::size_t k = 0; k < rela_extras.size(); ++k) {
    const std::size_t i = rela_extras[k];
    rela(headers[6 + extra_count + k], sections.extras[i].section, names.extra_rela[k],
         static_cast<std::uint16_t>(4 + i));
  }
}

void ObjectFile::write_symbols() {
  SectionHeader& hs = headers[symtab_index()];
  hs.name = names.symtab;
  hs.type = kSymtab;
  hs.link = 7 + v() + r();
  hs.info = symbols.first_global;
  hs.addralign = 4;
  hs.entsize = sizeof(SymbolRecord);
  hs.offset = file_pos(out);
  for (const auto& s : symbols.syms) append_record(out, s);
  hs.size = static_cast<std::uint32_t>(symbols.syms.size() * sizeof(SymbolRecord));
}

// The string tables, the section headers and, at the front, the file header.
void ObjectFile::write_tail() {
  string_table(headers[7 + v() + r()], symbols.strtab, names.strtab);
  string_table(headers[8 + v() + r()], names.table, names.shstrtab);

  const std::uint32_t shoff = file_pos(out);
  for (const auto& h : headers) write_section_header(out, h);

  FileHeader fh;
  const std::uint8_t ident[8] = {0x7F, 'E', 'L', 'F', 1, 2, 1, 0};
  std::memcpy(fh.ident.data(), ident, sizeof ident);
  fh.type = 1;
  fh.machine = 4;
  fh.version = 1;
  fh.shoff = shoff;
  fh.ehsize = sizeof(FileHeader);
  fh.phentsize = 32;
  fh.shentsize = sizeof(SectionHeader);
  fh.shnum = static_cast<std::uint16_t>(9 + v() + r());
  fh.shstrndx = static_cast<std::uint16_t>(8 + v() + r());
  std::memcpy(out.data(), &fh, sizeof fh);
}

}  // namespace

// The object; `text_storage`, when given, is the text section's own byte
// list, which the file then takes over if its room holds the whole file.
std::vector<std::uint8_t> write_object(const SectionSet& sections, const SymbolTable& symbols,
                                       bool discovery_order, bool strip_compiler_locals,
                                       std::vector<std::uint8_t>* text_storage) {
  // The relocation sections of the named sections, in section order.
  std::vector<std::size_t> rela_extras;
  for (std::size_t i = 0; i < sections.extras.size(); ++i)
    if (has_rela(sections.extras[i])) rela_extras.push_back(i);
  const SectionNames names = section_names(sections, rela_extras);
  const SymbolsOut table = build_symbols(sections, symbols, discovery_order, strip_compiler_locals);
  ObjectFile file{sections, names, table, std::move(rela_extras), {}, {}};
  file.headers.resize(9 + file.v() + file.r());
  file.start(text_storage);
  file.write_contents();
  file.write_relocations();
  file.write_symbols();
  file.write_tail();
  return std::move(file.out);
}

std::size_t file_bytes_past_text(const ObjectShape& shape) {
  const std::size_t sections = 3 + shape.named_sections;
  const std::size_t headers = 9 + shape.named_sections + shape.named_rela_sections;
  // Each section's contents and each string table are padded to four bytes.
  return sizeof(FileHeader) + headers * sizeof(SectionHeader) +
         shape.symbols * sizeof(SymbolRecord) + shape.string_bytes + 8 + shape.other_bytes +
         3 * sections + shape.relocs * sizeof(RelaRecord);
}

std::vector<std::uint8_t> write_elf_object(const SectionSet& sections, const SymbolTable& symbols,
                                           bool discovery_order, bool strip_compiler_locals) {
  return write_object(sections, symbols, discovery_order, strip_compiler_locals, nullptr);
}

std::vector<std::uint8_t> write_elf_object(const SectionSet& sections, const SymbolTable& symbols) {
  return write_elf_object(sections, symbols, false, false);
}

std::vector<std::uint8_t> write_elf_object_taking_text(SectionSet& sections,
                                                       const SymbolTable& symbols,
                                                       bool discovery_order,
                                                       bool strip_compiler_locals) {
  return write_object(sections, symbols, discovery_order, strip_compiler_locals,
                      &sections.text.bytes);
}

std::optional<std::string> write_elf_stage(std::vector<std::uint8_t>& out, PassContext& context,
                                           bool discovery_order, bool strip_compiler_locals,
                                           bool take_text) {
  out = take_text ? write_elf_object_taking_text(context.sections, context.symbols,
                                                 discovery_order, strip_compiler_locals)
                  : write_elf_object(context.sections, context.symbols, discovery_order,
                                     strip_compiler_locals);
  return std::nullopt;
}

void install_writer() {
  stages::Stages s;
  s.writers.write_elf_object = write_elf_stage;
  s.writers.write_foreign_object = foreign::write_foreign_stage;
  stages::install(std::move(s));
}

}  // namespace asm_core::elf
