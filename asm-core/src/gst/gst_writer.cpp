// The GST object writer: the header records (source name, section and
// external-name definitions, and per flavour the exported symbols, ORG,
// COMMENT and the OFFSET section), then each section's contents with an
// XREF record standing in for every relocated field, then END.
//
// The four flavours follow the assemblers whose GST output they mirror:
// they differ in the module name, the case of the section names, how
// sections are numbered, where the exported symbols go and how BSS and
// reserved space are written. Only the linkable GST ASM form can carry
// section-relative (GstLink) fields.
#include <algorithm>

#include "asm-core/gst.hpp"

namespace asm_core::gst {
namespace {

constexpr std::uint8_t kEscape = 0xFB;
constexpr std::uint8_t kSource = 0x01, kComment = 0x02, kOrg = 0x03, kSection = 0x04,
                       kOffset = 0x05, kXdef = 0x06, kXref = 0x07, kDefine = 0x10, kEnd = 0x13;
constexpr std::uint16_t kTextId = 0xFFFF, kDataId = 0xFFFE, kBssId = 0xFFFD;

constexpr std::string_view kLinkOutsideGstAsm =
    "GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm";
constexpr std::string_view kSub16InGstAsm = "unsupported relocation type in GST ASM emit";

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

struct Writer {
  std::vector<std::uint8_t> out;

  void byte(std::uint8_t b) { out.push_back(b); }
  void word(std::uint16_t w) {
    byte(static_cast<std::uint8_t>(w >> 8));
    byte(static_cast<std::uint8_t>(w));
  }
  void longword(std::uint32_t v) {
    word(static_cast<std::uint16_t>(v >> 16));
    word(static_cast<std::uint16_t>(v));
  }
  void record(std::uint8_t code) {
    byte(kEscape);
    byte(code);
  }
  // Names longer than a length byte can say are cut to 255 bytes.
  void counted(std::string_view s) {
    const std::size_t n = std::min<std::size_t>(s.size(), 255);
    byte(static_cast<std::uint8_t>(n));
    out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  }
  void define(std::uint16_t id, std::string_view name) {
    record(kDefine);
    word(id);
    counted(name);
  }
  void zeros(std::uint32_t n) { out.insert(out.end(), n, 0); }
};

std::uint32_t round4(std::uint32_t n) {
  return (n + 3) & ~3u;
}

std::uint8_t rule_byte(RelocKind k) {
  switch (k) {
    case RelocKind::Abs32:
      return 0x54;
    case RelocKind::Abs16:
      return 0x52;
    case RelocKind::Abs8:
      return 0x51;
    case RelocKind::Pc32:
      return 0x2C;
    case RelocKind::Pc16:
      return 0x2A;
    case RelocKind::Pc8:
      return 0x29;
    case RelocKind::GstLink:
      return 0x0A;
    default:
      return 0;
  }
}

std::uint32_t field_size(RelocKind k) {
  switch (k) {
    case RelocKind::Abs32:
    case RelocKind::Pc32:
      return 4;
    case RelocKind::Abs8:
    case RelocKind::Pc8:
      return 1;
    default:
      return 2;
  }
}

struct Span {
  std::uint32_t start = 0, length = 0;
  std::uint32_t end() const { return start > 0xFFFFFFFFu - length ? 0xFFFFFFFFu : start + length; }
};

std::vector<Span> merged_spans(const AsmSection& s) {
  std::vector<Span> spans;
  for (const auto& [start, length] : s.reservations) spans.push_back({start, length});
  std::stable_sort(spans.begin(), spans.end(),
                   [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> merged;
  for (const Span& sp : spans) {
    if (!merged.empty() && merged.back().end() == sp.start) {
      const std::uint64_t sum = std::uint64_t{merged.back().length} + sp.length;
      merged.back().length = static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xFFFFFFFFu));
    } else {
      merged.push_back(sp);
    }
  }
  return merged;
}

struct Ids {
  std::uint16_t text = kTextId, data = kDataId, bss = kBssId;
  std::vector<std::uint8_t> body_order;  // GST ASM: the sections in the order they are written
};

const AsmSection& by_key(const SectionSet& set, std::uint8_t key) {
  return key == 0 ? set.text : key == 1 ? set.data : set.bss;
}

bool is_empty(const AsmSection& s) {
  return s.size() == 0;
}

}  // namespace

GstFlavor flavor_for(Dialect d) {
  switch (d) {
    case Dialect::Devpac1:
    case Dialect::Devpac2:
    case Dialect::Devpac3:
      return GstFlavor::Devpac;
    case Dialect::Metacomco:
      return GstFlavor::Metacomco;
    case Dialect::Gstasm:
      return GstFlavor::GstAsm;
    default:
      return GstFlavor::Plain;
  }
}

bool is_elf_image(const std::vector<std::uint8_t>& b) {
  return b.size() >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F';
}

namespace {

// An exported symbol.
struct Xdef {
  std::string name;
  std::uint32_t value;
  std::uint16_t id;
};

// One object being written: its external names, section ids and exported
// symbols, worked out first, then the records in the flavour's order.
struct GstObject {
  GstObject(const SectionSet& sections, const SymbolTable& table, const GstUnit& of_unit,
            GstFlavor of_flavor, const std::optional<GstAsmExtras>& asm_extras)
      : set(sections), symbols(table), unit(of_unit), flavor(of_flavor), extras(asm_extras) {}

  const SectionSet& set;
  const SymbolTable& symbols;
  const GstUnit& unit;
  GstFlavor flavor;
  const std::optional<GstAsmExtras>& extras;
  bool gstasm = flavor == GstFlavor::GstAsm;
  std::vector<std::string> externals;
  Ids ids;
  std::vector<Xdef> xdefs;
  Writer w;

  std::string name_key(std::string_view n) const { return gstasm ? upper_ascii(n) : std::string(n); }
  std::uint16_t external_id(std::string_view name) const {
    const std::string key = name_key(name);
    auto it = std::find(externals.begin(), externals.end(), key);
    return it == externals.end() ? 1 : static_cast<std::uint16_t>(it - externals.begin() + 1);
  }
  std::uint16_t& id_slot(std::uint8_t key) { return key == 0 ? ids.text : key == 1 ? ids.data : ids.bss; }
  std::uint16_t id_of(const SymbolSection& s) const {
    switch (s.kind) {
      case SymbolSection::Data:
        return ids.data;
      case SymbolSection::Bss:
        return ids.bss;
      case SymbolSection::External:
        return 0;
      default:
        return ids.text;
    }
  }
  void write_xdef(const Xdef& x) {
    w.record(kXdef);
    w.counted(x.name);
    w.longword(x.value);
    w.word(x.id);
  }
  // Devpac: the exported symbols of section `id`, after its section record.
  void write_section_xdefs(std::uint16_t id) {
    if (flavor != GstFlavor::Devpac) return;
    for (const Xdef& x : xdefs) {
      if (x.id == id) write_xdef(x);
    }
  }

  void collect_externals();
  void assign_ids();
  void collect_xdefs();
  void write_header();
  std::optional<std::string_view> write_body(std::uint8_t key);
  void write_tail();
};

// External names, numbered from 1 in order of first reference.
void GstObject::collect_externals() {
  for (const AsmSection* s : {&set.text, &set.data}) {
    for (const AsmReloc& r : s->relocs) {
      if (!r.targets_symbol()) continue;
      std::string key = name_key(std::get<std::string>(r.target));
      if (std::find(externals.begin(), externals.end(), key) == externals.end())
        externals.push_back(std::move(key));
    }
  }
}

// Section ids: Metacomco and GST ASM number the sections written down from
// 0xFFFF (GST ASM in the order the source opened them).
void GstObject::assign_ids() {
  if (flavor == GstFlavor::Metacomco) {
    std::uint16_t next = unit.offset_counter != 0 ? 0xFFFE : 0xFFFF;
    for (std::uint8_t key = 0; key < 3; ++key) {
      if (is_empty(by_key(set, key))) continue;
      id_slot(key) = next--;
    }
  } else if (gstasm) {
    std::uint16_t next = 0xFFFF;
    for (std::uint8_t key : unit.section_order) {
      key %= 3;
      if (is_empty(by_key(set, key))) continue;
      if (std::find(ids.body_order.begin(), ids.body_order.end(), key) != ids.body_order.end())
        continue;
      ids.body_order.push_back(key);
      id_slot(key) = next--;
    }
  }
}

// Exported symbols, sorted by name.
void GstObject::collect_xdefs() {
  for (const auto& [name, e] : symbols.entries) {
    if (!e.global || e.tentative || e.section.kind > SymbolSection::External) continue;
    xdefs.push_back(Xdef{gstasm ? upper_ascii(name) : name, static_cast<std::uint32_t>(e.value),
                         id_of(e.section)});
  }
  std::stable_sort(xdefs.begin(), xdefs.end(),
                   [](const Xdef& a, const Xdef& b) { return a.name < b.name; });
}

// Header records: the source name, the section and external names, and
// what the flavour puts before the bodies.
void GstObject::write_header() {
  std::optional<std::string> source;
  if (gstasm) {
    source = unit.module_name ? unit.module_name : unit.base_name;
  } else if (flavor == GstFlavor::Devpac) {
    source = unit.module_name ? *unit.module_name : std::string("ANON_MODULE");
  } else {
    source = unit.base_name;
  }
  if (source) {
    w.record(kSource);
    w.counted(*source);
  }
  const bool offset_section = flavor == GstFlavor::Metacomco && unit.offset_counter != 0;
  if (offset_section) w.define(0xFFFF, "OFFSET");
  const bool lower = flavor == GstFlavor::Plain;
  if (!is_empty(set.text)) w.define(ids.text, lower ? "text" : "TEXT");
  if (!is_empty(set.data)) w.define(ids.data, lower ? "data" : "DATA");
  if (!is_empty(set.bss)) w.define(ids.bss, lower ? "bss" : "BSS");
  for (std::size_t i = 0; i < externals.size(); ++i)
    w.define(static_cast<std::uint16_t>(i + 1), externals[i]);
  if (gstasm) {
    for (const Xdef& x : xdefs) write_xdef(x);
    if (extras && extras->org) {
      w.record(kOrg);
      w.longword(*extras->org);
    }
    if (extras && extras->comment) {
      std::string text = *extras->comment;
      if (text.empty() || text.back() != ' ') text += ' ';
      w.record(kComment);
      w.counted(text);
    }
  }
  if (flavor == GstFlavor::Metacomco) {
    for (const Xdef& x : xdefs) write_xdef(x);
    if (offset_section) {
      w.record(kSection);
      w.word(0xFFFF);
      w.zeros(round4(unit.offset_counter));
    }
  }
}

// The body of one section: its bytes, escaped, with its relocations as
// XREF records in offset order (GST ASM writes reserved stretches as
// OFFSET records). The error text when a relocation cannot be written.
std::optional<std::string_view> GstObject::write_body(std::uint8_t key) {
  const AsmSection& sec = by_key(set, key);
  const std::uint16_t id = id_slot(key);
  w.record(kSection);
  w.word(id);
  write_section_xdefs(id);
  const std::vector<std::uint8_t> bytes = section::finished_bytes(sec);
  const auto length = static_cast<std::uint32_t>(bytes.size());
  const std::vector<Span> spans = gstasm ? merged_spans(sec) : std::vector<Span>{};
  std::size_t cursor = 0;
  auto emit_content = [&](std::uint32_t position, std::uint32_t limit) -> std::uint32_t {
    while (cursor < spans.size() && spans[cursor].end() <= position) ++cursor;
    if (cursor < spans.size() && spans[cursor].start == position && spans[cursor].end() <= limit) {
      w.record(kOffset);
      w.longword(spans[cursor].length);
      return spans[cursor++].end();
    }
    const std::uint8_t b = position < bytes.size() ? bytes[position] : 0;
    w.byte(b);
    if (b == kEscape) w.byte(kEscape);
    return position + 1;
  };
  std::vector<const AsmReloc*> relocs;
  for (const AsmReloc& r : sec.relocs) relocs.push_back(&r);
  std::stable_sort(relocs.begin(), relocs.end(),
                   [](const AsmReloc* a, const AsmReloc* b) { return a->offset < b->offset; });
  std::uint32_t position = 0;
  for (const AsmReloc* r : relocs) {
    if (r->kind == RelocKind::Sub16) return gstasm ? kSub16InGstAsm : kLinkOutsideGstAsm;
    if (r->kind == RelocKind::GstLink && !gstasm) return kLinkOutsideGstAsm;
    while (position < r->offset) position = emit_content(position, r->offset);
    const std::uint16_t target = r->targets_symbol() ? external_id(std::get<std::string>(r->target))
                                                     : id_of(std::get<SymbolSection>(r->target));
    w.record(kXref);
    w.longword(static_cast<std::uint32_t>(r->addend));
    w.byte(rule_byte(r->kind));
    if (r->kind == RelocKind::GstLink) {
      w.byte('-');
      w.word(id);
    }
    w.byte('+');
    w.word(target);
    w.byte(kEscape);
    position = r->offset + field_size(r->kind);
  }
  while (position < length) position = emit_content(position, length);
  if (flavor == GstFlavor::Metacomco) w.zeros(round4(length) - length);
  return std::nullopt;
}

// After the bodies: the BSS as one OFFSET record (Plain and Devpac, so
// that its size, and in Devpac its exported symbols, reach the linker
// without writing its zeros), the trailer and the end record.
void GstObject::write_tail() {
  const bool reserved_bss =
      (flavor == GstFlavor::Plain || flavor == GstFlavor::Devpac) && !is_empty(set.bss);
  if (reserved_bss) {
    w.record(kSection);
    w.word(ids.bss);
    write_section_xdefs(ids.bss);
    w.record(kOffset);
    w.longword(set.bss.size());
  }
  if (flavor == GstFlavor::Plain) {
    for (const Xdef& x : xdefs) write_xdef(x);
  } else if (flavor == GstFlavor::Metacomco && set.bss.size() != 0) {
    w.record(kSection);
    w.word(ids.bss);
    w.zeros(round4(set.bss.size()));
  }
  w.record(kEnd);
}

}  // namespace

base::Result<std::vector<std::uint8_t>, std::string> write_gst_object(
    const SectionSet& set, const SymbolTable& symbols, const GstUnit& unit, GstFlavor flavor,
    const std::optional<GstAsmExtras>& extras) {
  GstObject o(set, symbols, unit, flavor, extras);
  o.collect_externals();
  o.assign_ids();
  o.collect_xdefs();
  o.write_header();
  // The section bodies; Plain and Devpac leave the BSS to the tail.
  std::vector<std::uint8_t> bodies;
  if (o.gstasm) {
    bodies = o.ids.body_order;
  } else {
    if (!is_empty(set.text)) bodies.push_back(0);
    if (!is_empty(set.data)) bodies.push_back(1);
  }
  for (std::uint8_t key : bodies) {
    if (auto error = o.write_body(key)) return base::err(std::string(*error));
  }
  o.write_tail();
  return std::move(o.w.out);
}

base::Result<std::vector<std::uint8_t>, std::string> write_plain_gst_object(
    const SectionSet& sections, const SymbolTable& symbols, std::optional<std::string> base_name) {
  GstUnit unit;
  unit.base_name = std::move(base_name);
  return write_gst_object(sections, symbols, unit, GstFlavor::Plain, std::nullopt);
}

}  // namespace asm_core::gst
