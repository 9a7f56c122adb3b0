// The link driver: one whole link in a fixed order of stages, from reading
// the inputs through symbol resolution, archive search, the synthesised
// tables, layout and relocation to the written TOS program or ELF file.
// Diagnostics are collected in one list and tested only at fixed points, so
// one run reports every problem of a stage at once.
#include "link-core/link.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>

#include "ar-core/archive.hpp"
#include "bytes.hpp"
#include "dri_reader/dri_reader.hpp"
#include "elf_reader/elf_reader.hpp"
#include "layout/layout.hpp"
#include "lib/constructor.hpp"
#include "lib/symbols.hpp"
#include "lto/lto.hpp"
#include "output/elf_output.hpp"
#include "output/symtab.hpp"
#include "output/tos_image.hpp"
#include "relax_link/relax_link.hpp"
#include "reloc/reloc.hpp"
#include "string_merge/string_merge.hpp"

namespace link_core {
namespace {

using layout::SectionClass;

constexpr std::string_view kUnknownFormat = "unknown object format (not ELF or DRI)";

// Two relocations of one section that patch the same offset would each
// write the field; the pair of a 16-bit field and its R_68K_SUB16 partner is
// the one legitimate case.
bool fields_patched_once(const LinkObject& o, std::string_view name, Diagnostics& diags) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sites;  // (section, offset)
  sites.reserve(o.relocs.size());
  for (const LinkReloc& r : o.relocs) {
    if (r.kind == RelocKind::None || r.kind == RelocKind::R68kSub16) continue;
    sites.emplace_back(r.section, r.offset);
  }
  std::sort(sites.begin(), sites.end());
  bool once = true;
  for (std::size_t k = 1; k < sites.size(); ++k) {
    if (sites[k] != sites[k - 1]) continue;
    diags.error(name, fmt::format("section '{}' has two relocations patching offset {:#x}",
                                  o.sections[sites[k].first].name, sites[k].second));
    once = false;
    while (k + 1 < sites.size() && sites[k + 1] == sites[k]) ++k;
  }
  return once;
}

// Reads an object of any format by its first bytes; false when it gives none.
bool read_object(std::string_view name, ByteView b, Diagnostics& diags, LinkObject& out) {
  bool read = false;
  if (b.size() >= 4 && b[0] == 0x7F && b[1] == 'E' && b[2] == 'L' && b[3] == 'F') {
    read = elf_reader::read_elf_object(name, b, diags, out);
  } else if (b.size() >= 2 && b[0] == 0x60 && b[1] == 0x1A) {
    read = dri_reader::read_dri_object(name, b, diags, out);
  } else if (b.size() >= 4 && b[2] == 0x01 && b[3] == 0x07) {
    read = dri_reader::read_aout_object(name, b, diags, out);
  } else {
    diags.error(name, std::string(kUnknownFormat));
    return false;
  }
  return read && fields_patched_once(out, name, diags);
}

SymbolEntry linker_entry(std::uint32_t value) {
  SymbolEntry e;
  e.def = SymbolDef::Absolute;
  e.value = value;
  e.binding = Binding::Global;
  return e;
}

// Each common still in the table gets room in a BSS section of its own, in
// an object the linker makes, with the largest size and alignment any
// object gave the name.
void allocate_commons(SymbolTable& table, std::deque<LinkObject>& objects) {
  std::vector<std::string_view> names;
  for (const auto& [n, e] : table.globals)
    if (e.def == SymbolDef::Common) names.push_back(n);
  if (names.empty()) return;
  std::sort(names.begin(), names.end());
  LinkObject o;
  o.name = "<commons>";
  const auto index = static_cast<std::uint32_t>(objects.size());
  for (auto n : names) {
    SymbolEntry& e = table.globals.at(std::string(n));
    auto [size, align] = table.common_extent[std::string(n)];
    LinkSection s;
    s.name = ".bss";
    s.size = size;
    s.align = std::max<std::uint32_t>(align, 1);
    if ((s.align & (s.align - 1)) != 0) s.align = 4;
    s.kind = SectionKind::Bss;
    const auto sec = static_cast<std::uint16_t>(o.sections.size());
    o.sections.push_back(s);
    o.symbols.push_back({o.own(std::string(n)), 0, size, SymbolDef::Section, sec, Binding::Global});
    e.def = SymbolDef::Section;
    e.section = sec;
    e.placed_section = sec;
    e.value = 0;
    e.object = index;
  }
  objects.push_back(std::move(o));
}

// The inputs sorted: the archives read at once, with their PC-relative
// flags and names, and the objects set aside.
struct LinkInputs {
  std::vector<ar_core::archive::Archive> archives;
  std::vector<bool> archive_pcrel;
  std::vector<std::string_view> archive_names;
  std::vector<const LinkInput*> objects;
};

LinkInputs read_inputs(std::span<const LinkInput> inputs, Diagnostics& diags) {
  LinkInputs out;
  for (const LinkInput& in : inputs) {
    if (!in.is_archive) {
      out.objects.push_back(&in);
      continue;
    }
    auto ar = ar_core::archive::read_ar_archive(in.bytes);
    if (!ar) {
      diags.error(in.name, ar.error().text());
      continue;
    }
    // A damaged archive would lose the members past the damage without a
    // word, and the link would fail later on names they define, or worse,
    // succeed with other definitions: the damage stops the link here.
    for (const auto& w : ar->warnings) diags.error(in.name, fmt::format("damaged archive: {}", w));
    out.archives.push_back(std::move(*ar));
    out.archive_pcrel.push_back(in.pcrel_relocated);
    out.archive_names.push_back(in.name);
  }
  return out;
}

// The machine-code link-time step: the sections are split at their
// symbols, the symbols entered anew, and single-jump functions forwarded.
void resplit_for_lto(std::deque<LinkObject>& objects, SymbolTable& table, const LinkOptions& opt) {
  for (auto& o : objects) o = lto::split_sections_at_symbols(std::move(o));
  SymbolTable fresh;
  Diagnostics ignored;
  for (std::uint32_t i = 0; i < objects.size(); ++i) symbols::define_object_symbols(fresh, objects[i], i, ignored);
  symbols::prune_undefined(fresh);
  for (const auto& s : opt.script_symbols) {
    if (!fresh.globals.contains(s.name)) fresh.globals.emplace(s.name, linker_entry(s.value));
    fresh.undefined.erase(s.name);
  }
  table = std::move(fresh);
  lto::forward_thunks(objects, table);
}

// __sda_base: placed at a base the whole small-data window reaches, as a
// section symbol of the section holding it.
void place_sda_base(const layout::ImageLayout& l, const std::deque<LinkObject>& objects, SymbolTable& table,
                    Diagnostics& diags) {
  if (auto span = layout::small_data_span(l, objects)) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    for (const auto& p : l.placements) spans.push_back({l.absolute(p), p.size});
    auto choice = layout::choose_sda_base(span->first, span->second, spans);
    if (auto* w = std::get_if<layout::SdaWindowTooWide>(&choice)) {
      diags.error("link", fmt::format("small-data window {:#x}..{:#x} ({} bytes) is wider than a (d16,An) "
                                      "displacement can span (-{}..+{}), so no base register position reaches both "
                                      "ends. Move objects out of .sdata/.sbss.",
                                      w->low, w->high, w->high - w->low, 32768, 32767));
    } else if (auto* n = std::get_if<layout::SdaNoEvenAddress>(&choice)) {
      diags.error("link", fmt::format("no placed section covers an even address in {:#x}..={:#x}, the range from "
                                      "which the small-data window {:#x}..{:#x} is reachable, so __sda_base could "
                                      "only be absolute — and an absolute base ships un-relocated, making every "
                                      "small-data access wrong by the load offset.",
                                      n->first_base, n->last_base, n->low, n->high));
    } else {
      const std::uint32_t base = std::get<layout::SdaChosen>(choice).base;
      const layout::SectionPlacement* hit = nullptr;
      for (const auto& p : l.placements)
        if (p.size != 0 && base >= l.absolute(p) && base - l.absolute(p) < p.size) {
          hit = &p;
          break;
        }
      auto it = table.globals.find("__sda_base");
      if (!hit) {
        diags.error("link", fmt::format("internal: __sda_base at {:#x} was chosen inside a placed section but "
                                        "`section_containing` does not find it — the two disagree about image "
                                        "coordinates.",
                                        base));
      } else if (it != table.globals.end() && it->second.value == 0 && it->second.def == SymbolDef::Absolute) {
        it->second.def = SymbolDef::Section;
        it->second.section = it->second.placed_section = static_cast<std::uint16_t>(hit->section);
        it->second.object = hit->object;
        it->second.value = base - l.absolute(*hit);
      }
    }
  }
}

// Whether the image stays within the largest size supported; when not,
// the error names the input that brings the most bytes.
bool within_image_limit(const layout::ImageLayout& l, const std::deque<LinkObject>& objects, Diagnostics& diags) {
  constexpr std::uint32_t kLimit = 0x10000000;
  const std::uint32_t top = std::max(l.bss_start, l.data_start);
  if (l.bss_start > kLimit || top > kLimit || l.text_size > kLimit || l.data_size > kLimit || l.bss_size > kLimit ||
      std::uint64_t{top} + l.bss_size > kLimit) {
    // The input that brings the most bytes is the one to look at.
    std::size_t largest = 0;
    std::uint64_t largest_size = 0;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      std::uint64_t size = 0;
      for (const LinkSection& s : objects[i].sections) size += s.size;
      if (size > largest_size) largest = i, largest_size = size;
    }
    diags.error(objects.empty() ? std::string_view("<link>") : objects[largest].name,
                fmt::format("layout exceeds maximum supported image size ({} MiB): text {:#x}, data {:#x}, bss {:#x} "
                            "bytes; the largest input holds {:#x} bytes",
                            256, l.text_size, l.data_size, l.bss_size, largest_size));
    return false;
  }
  return true;
}

// The text and data buffers, filled with the placed sections' bytes (the
// relaxed copies where relaxation rewrote a section).
void fill_buffers(const layout::ImageLayout& l, const std::deque<LinkObject>& objects,
                  const relax_link::RelaxOutcome* relaxed, std::vector<std::uint8_t>& text,
                  std::vector<std::uint8_t>& data) {
  for (const auto& p : l.placements) {
    if (p.cls == SectionClass::Bss) continue;
    auto& buf = p.cls == SectionClass::Text ? text : data;
    ByteView bytes = objects[p.object].sections[p.section].data;
    if (relaxed) {
      auto copy = relaxed->copies.find(layout::SectionKey{p.object, p.section});
      if (copy != relaxed->copies.end()) bytes = copy->second;
    }
    if (p.address >= buf.size()) continue;
    const std::size_t n = std::min<std::size_t>(bytes.size(), buf.size() - p.address);
    std::copy_n(bytes.begin(), n, buf.begin() + p.address);
  }
}

// The TOS image: the preamble tag, the relocations, the symbols in the
// format asked for, and the map; false when an error stopped it.
bool write_tos_output(LinkOutput& out, std::deque<LinkObject>& objects, const layout::ImageLayout& l,
                      const layout::PlacementIndex& index, const SymbolTable& table,
                      const layout::LayoutConfig& config, const LinkOptions& opt,
                      const relax_link::RelaxOutcome* relaxed, std::vector<std::uint8_t>& text,
                      std::vector<std::uint8_t>& data, Diagnostics& diags) {
  if (config.preamble && text.size() >= 6) {
    const std::uint8_t tag[6] = {0x60, 0x04, 'K', 'Z', 'C', 'C'};
    std::copy_n(tag, 6, text.begin());
  }
  std::vector<std::uint32_t> fixups = reloc::apply_relocations(objects, l, index, table, text, data, diags);
  if (diags.has_error()) return false;
  const bool bare = opt.keep_symbols.empty() && opt.strip == StripMode::All;
  std::vector<std::uint8_t> symtab;
  if (opt.symbol_format == SymbolFormat::Extern) {
    if (!bare) out.extern_symbols = output::symtab::write_extern_symbols(table, l, index, opt);
  } else if (opt.symbol_format != SymbolFormat::None && !bare) {
    symtab = output::symtab::write_symbol_table(table, l, index, opt);
  }
  if (opt.vice_labels) out.vice_labels = output::symtab::write_vice_labels(table, l, index, opt);
  if (l.bss_start >= l.data_start && data.size() < l.bss_start - l.data_start) data.resize(l.bss_start - l.data_start, 0);
  auto image = write_tos_image(text, data, l.bss_size, symtab, fixups, opt.program_flags, opt.absflag_without_fixups);
  if (!image) {
    diags.error("<link>", fmt::format("internal: the relocation table could not be built ({}) yet no earlier "
                                      "diagnostic refused it",
                                      describe(validate_fixups(fixups))));
    return false;
  }
  out.image = std::move(*image);
  if (relaxed) out.relax_summary = relaxed->summary;
  if (opt.emit_map) out.map = output::symtab::write_link_map(objects, table, l, index, opt);
  out.tos_info = parse_tos_header(out.image);
  return true;
}

base::Result<LinkOutput, std::monostate> run_link(std::span<const LinkInput> inputs, const LinkOptions& opt,
                                                  Diagnostics& diags) {
  // 1-2. Archives are read at once; objects are set aside.
  LinkInputs read = read_inputs(inputs, diags);
  if (diags.has_error()) return base::err(std::monostate{});
  const std::vector<ar_core::archive::Archive>& archives = read.archives;
  const std::vector<bool>& archive_pcrel = read.archive_pcrel;
  const std::vector<std::string_view>& archive_names = read.archive_names;
  const std::vector<const LinkInput*>& object_inputs = read.objects;
  std::deque<std::string> member_names;  // "lib.a(x.o)", which the members' objects view

  // 3-4. Objects.
  std::deque<LinkObject> objects;
  for (const LinkInput* in : object_inputs) {
    LinkObject o;
    if (!read_object(in->name, in->bytes, diags, o)) continue;
    o.pcrel_relocated = in->pcrel_relocated;
    objects.push_back(std::move(o));
  }
  if (diags.has_error()) return base::err(std::monostate{});

  // 5-6. Symbols.
  SymbolTable table;
  std::size_t symbol_count = 0;
  for (const LinkObject& o : objects) symbol_count += o.symbols.size();
  table.definitions.reserve(symbol_count);
  table.globals.reserve(symbol_count);
  for (std::uint32_t i = 0; i < objects.size(); ++i) symbols::define_object_symbols(table, objects[i], i, diags);
  symbols::prune_undefined(table, false);
  if (diags.has_error()) return base::err(std::monostate{});

  // 7-9. Forced names, archive search.
  for (const auto& n : opt.undefined_symbols)
    if (!table.globals.contains(n) && !table.weak.contains(n)) table.undefined.insert(n);
  symbols::search_archives(
      table, archives, archive_pcrel, objects,
      [&](const symbols::MemberView& m, LinkObject& o) {
        // A member is named with its archive, "lib.a(x.o)", in its own
        // problems and in every later one of the link.
        std::string_view archive;
        for (std::size_t ai = 0; ai < archives.size(); ++ai) {
          const ByteView whole = archives[ai].data;
          if (m.data.data() >= whole.data() && m.data.data() <= whole.data() + whole.size()) {
            archive = archive_names[ai];
            break;
          }
        }
        const std::string_view full = member_names.emplace_back(fmt::format("{}({})", archive, m.name));
        return read_object(full, m.data, diags, o);
      },
      diags);
  if (diags.has_error()) return base::err(std::monostate{});

  // 10. Script symbols.
  for (const auto& s : opt.script_symbols) {
    if (!table.globals.contains(s.name)) table.globals.emplace(s.name, linker_entry(s.value));
    table.undefined.erase(s.name);
  }

  // Commons get their room (ELF output keeps them common).
  if (!opt.elf_output) allocate_commons(table, objects);

  // 11. Constructor tables.
  if (opt.constructors && !opt.elf_output) {
    objects.push_back(constructor::synthesize_ctor_tables(table));
    symbols::define_object_symbols(table, objects.back(), static_cast<std::uint32_t>(objects.size() - 1), diags);
    symbols::prune_undefined(table);
  }

  // 12. Machine-code link-time step: split, enter the symbols anew, forward
  // single-jump functions.
  if (opt.lto) resplit_for_lto(objects, table, opt);

  // 13. Linker symbols.
  static constexpr std::string_view kLinkerSymbols[] = {"__etext", "__text", "__data", "__bss"};
  if (!opt.elf_output && !opt.no_linker_symbols) {
    for (auto n : kLinkerSymbols) table.globals.try_emplace(std::string(n), linker_entry(0));
    if (opt.small_data) table.globals.try_emplace("__sda_base", linker_entry(0));
  }

  // 14. Undefined symbols.
  if (!opt.allow_undefined && !opt.elf_output) {
    symbols::check_undefined_symbols(table, objects, opt.undefined_symbols, diags);
    if (diags.has_error()) return base::err(std::monostate{});
  }

  // 15. Section removal.
  std::optional<layout::DiscardSet> discard;
  if (opt.section_gc != SectionGc::Off)
    discard = symbols::find_discarded_sections(objects, table, opt.entry, opt.constructors,
                                               opt.section_gc == SectionGc::UnreachedEmpty);

  // 16. String merging; the emptied members keep empty placements at their
  // survivor's address (they are not discarded), so their symbols follow.
  const string_merge::MergeMap merged = string_merge::merge_strings(objects, table);

  // 17. Entry section; a TOS text always starts at the image's first byte.
  layout::LayoutConfig config;
  config.data_address = opt.data_address;
  config.bss_address = opt.bss_address;
  config.min_align = opt.section_align;
  config.bss_align = opt.bss_align_2 ? 2 : 4;
  config.text_start = opt.text_address;
  config.preamble = opt.provenance_tag && !opt.elf_output;
  config.small_data = opt.small_data;
  config.widen_all = opt.widen_all;
  if (!opt.elf_output) {
    if (opt.text_address != 0) {
      diags.error("<link>", fmt::format("a TOS program's text starts at its first byte; the linker script places "
                                        ".text at {:#x}",
                                        opt.text_address));
      return base::err(std::monostate{});
    }
    std::string name = opt.entry ? *opt.entry : table.globals.contains("_start") ? "_start" : "__start";
    auto it = table.globals.find(name);
    if (it != table.globals.end() && it->second.placed_section != kNoSection)
      config.entry_section = std::pair{it->second.object, std::uint32_t{it->second.placed_section}};
  }

  // 18. Relaxation.
  std::optional<relax_link::RelaxOutcome> relaxed;
  if (opt.relax_pcrel && !opt.elf_output) {
    auto r = relax_link::relax_pc_relative(objects, table, discard ? &*discard : nullptr, config);
    if (auto* e = std::get_if<relax_link::DidNotConverge>(&r)) {
      diags.error("<linker>", fmt::format("PC-relative relaxation did not converge: DidNotConverge {{ bound: {} }}",
                                          e->bound));
      return base::err(std::monostate{});
    }
    relaxed = std::move(std::get<relax_link::RelaxOutcome>(r));
  }

  // 19. Layout.
  layout::SectionSizeMap sizes;
  if (relaxed) sizes = relaxed->sizes;
  layout::ImageLayout l = layout::layout_image(objects, discard ? &*discard : nullptr, config, sizes);
  string_merge::apply_merged_sections(l, merged);
  if (!opt.elf_output) {
    const std::uint32_t data_floor = l.text_size, bss_floor = l.data_start + l.data_size;
    if (opt.data_address && *opt.data_address < data_floor)
      diags.error("<link>", fmt::format("the linker script places .data at {:#x}, below the end of the text ({:#x})",
                                        *opt.data_address, data_floor));
    if (opt.bss_address && *opt.bss_address < bss_floor)
      diags.error("<link>", fmt::format("the linker script places .bss at {:#x}, below the end of the data ({:#x})",
                                        *opt.bss_address, bss_floor));
    if (diags.has_error()) return base::err(std::monostate{});
  }

  // 20. Linker symbol values: only absolute entries are set (a section
  // definition of the name keeps its own address); what is set is an image
  // address of its region and relocates with the program.
  auto set_linker = [&](std::string_view n, std::uint32_t v, SymbolRegion region) {
    auto it = table.globals.find(std::string(n));
    if (it == table.globals.end() || it->second.def != SymbolDef::Absolute || it->second.value != 0) return;
    it->second.value = v;
    it->second.region = region;
  };
  set_linker("__etext", l.text_start + l.text_size, SymbolRegion::Text);
  set_linker("__text", l.text_start, SymbolRegion::Text);
  set_linker("__data", l.text_start + l.data_start, SymbolRegion::Data);
  set_linker("__bss", l.text_start + l.bss_start, SymbolRegion::Bss);

  // 21. Small-data base.
  if (opt.small_data) place_sda_base(l, objects, table, diags);

  // 22-23. Index and the image limit.
  layout::PlacementIndex index = layout::build_placement_index(l.placements, objects.size());
  if (!within_image_limit(l, objects, diags)) return base::err(std::monostate{});

  // 24. Buffers.
  std::vector<std::uint8_t> text(l.data_start, 0), data(l.data_size, 0);
  fill_buffers(l, objects, relaxed ? &*relaxed : nullptr, text, data);

  LinkOutput out;
  // 25. ELF output.
  if (opt.elf_output) {
    if (diags.has_error()) return base::err(std::monostate{});
    out.image = output::elf::write_linked_elf(objects, l, table, index, text, data);
    if (opt.emit_map) out.map = output::symtab::write_link_map(objects, table, l, index, opt);
    return out;
  }

  // 26. TOS output.
  if (!write_tos_output(out, objects, l, index, table, config, opt, relaxed ? &*relaxed : nullptr, text,
                        data, diags))
    return base::err(std::monostate{});
  return out;
}

}  // namespace

base::Result<LinkOutput, std::vector<LinkDiagnostic>> link_entry(std::span<const LinkInput> inputs,
                                                                 const LinkOptions& options) {
  Diagnostics diags;
  auto r = run_link(inputs, options, diags);
  if (!r) return base::err(std::move(diags.list));
  LinkOutput out = std::move(*r);
  for (auto& d : diags.list)
    if (d.severity == LinkSeverity::Warning) out.diagnostics.push_back(std::move(d));
  return out;
}

}  // namespace link_core
