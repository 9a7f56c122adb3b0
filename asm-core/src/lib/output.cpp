// The post-pass output checks and the writer dispatch.
//
// Each check refuses output that would otherwise be silently wrong (bytes
// or relocations in BSS, a section past its size limit, named sections in a
// format without them, a relocation type the format cannot carry) with one
// error that says why and what to do instead.
#include <fmt/format.h>

#include <algorithm>

#include "asm-core/assemble.hpp"
#include "asm-core/stages.hpp"

namespace asm_core::lib {
namespace {

// Starts with a full stop because both BSS refusals append it straight to the end of their
// sentence.
constexpr std::string_view kBssAdvice =
    ". Use `ds.*` to reserve space, or move the data to `text`/`data`. (A ZERO initialiser — "
    "`dc.l 0`, a zero-filled `dcb`/`.fill` — reserves, and is accepted.)";

// Looks through the three fixed sections and the named ones, and stops at the first GstLink
// relocation found.
bool has_gst_link(const SectionSet& set) {
  auto in = [](const AsmSection& s) {
    for (const auto& r : s.relocs) {
      if (r.kind == RelocKind::GstLink) return true;
    }
    return false;
  };
  if (in(set.text) || in(set.data) || in(set.bss)) return true;
  for (const auto& e : set.extras) {
    if (in(e.section)) return true;
  }
  return false;
}

// Used only in the closing error of write_output. Kinds without a name of their own, the ELF ones
// among them, fall to the plain word "object".
std::string_view writer_name(OutputKind k) {
  switch (k) {
    case OutputKind::Gst:
      return "GST object";
    case OutputKind::Aout:
      return "a.out object";
    case OutputKind::PureC:
      return "Pure C object";
    case OutputKind::Dri:
      return "DRI object";
    case OutputKind::Lout:
      return "l.out object";
    case OutputKind::Seka:
      return "seka object";
    case OutputKind::Hunk:
      return "hunk object";
    case OutputKind::RawImage:
      return "raw flat image";
    default:
      return "object";
  }
}

// Visits text, data, BSS and then the named sections, in stored order. The visitor gets references
// into the set itself, so a caller may keep a relocation's address for as long as the set is
// unchanged; write_raw_image does so.
template <class Visit>
void each_reloc(const SectionSet& set, Visit visit) {
  for (const AsmSection* s : {&set.text, &set.data, &set.bss}) {
    for (const auto& r : s->relocs) visit(r);
  }
  for (const auto& e : set.extras) {
    for (const auto& r : e.section.relocs) visit(r);
  }
}

std::string joined(const std::vector<std::string_view>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

// The raw flat image: the sections' bytes one after the other, which is
// only right when nothing needs a relocation and one section holds all
// the content.
base::Result<std::vector<std::uint8_t>, AsmDiagnostic> write_raw_image(const SectionSet& set,
                                                                       const SymbolTable& symbols,
                                                                       const AsmOptions& options,
                                                                       std::string_view file_name) {
  // Layout comes first, because the later checks and the final copy assume that a label's address
  // is also its offset in the image.
  if (!section::is_flat_layout(set)) {
    const auto with_content = section::sections_with_content(set);
    // Two situations break the layout. With two or more filled sections the message counts and
    // names them, as in "2 sections hold content (text, data)"; with fewer, the fault is that a
    // section was opened after content already existed.
    const std::string why =
        with_content.size() >= 2
            ? fmt::format("{} sections hold content ({})", with_content.size(),
                          joined(with_content))
            : std::string(
                  "a section directive opened a new section while another already held "
                  "content");
    return base::err(error::make_internal_error_owned(
        file_name, 0, 0,
        fmt::format("raw flat output cannot hold overlapping sections, but {}. The flat image is "
                    "one contiguous buffer that merely concatenates sections, while every section "
                    "is anchored at address 0 — so labels would not resolve to where their bytes "
                    "actually land. Keep the content in a single section (an `org` *inside* it is "
                    "fine, and so is opening the sections *before* any content is emitted), or "
                    "emit a relocatable object with `--obj`.",
                    why)));
  }
  // Both hold on to data inside the set: the pointer to a relocation, the views to symbol names.
  // Neither may outlive the set or survive a change to it.
  const AsmReloc* pc_relative = nullptr;
  std::vector<std::string_view> undefined;
  // A branch to a label of another section names the label, which is
  // defined all the same: that reference is refused as PC-relative, not
  // as undefined.
  auto defined_in_section = [&](const std::string& name) {
    // A tentative entry does not count as defined. The comparison relies on the order of the
    // SymbolSection kinds, so adding or moving one there can change which symbols pass.
    const SymbolEntry* e = symbol::lookup(symbols, name);
    return e && !e->tentative && e->section.kind <= SymbolSection::Extra;
  };
  each_reloc(set, [&](const AsmReloc& r) {
    const bool pc = r.kind == RelocKind::Pc32 || r.kind == RelocKind::Pc16 ||
                    r.kind == RelocKind::Pc8 || r.kind == RelocKind::GstLink;
    // Sorts each relocation into one of three outcomes. A target that is not a symbol is refused
    // if PC-relative and otherwise left for the width check below. A PC-relative reference to a
    // symbol defined in a section is refused as PC-relative. Every other symbol target is listed
    // as undefined. The order of the test matters: std::get is reached only once the target is
    // known to be a symbol.
    if (!r.targets_symbol() || (pc && defined_in_section(std::get<std::string>(r.target)))) {
      if (pc) pc_relative = &r;
    } else {
      undefined.push_back(std::get<std::string>(r.target));
    }
  });
  // Reported ahead of undefined names, and at the span of the last such relocation visited, since
  // each one overwrites the pointer.
  if (pc_relative) {
    return base::err(error::make_internal_error_owned(
        file_name, pc_relative->span_start, pc_relative->span_end,
        fmt::format("raw flat output cannot hold a PC-relative reference across sections ({}): "
                    "the displacement is carried by a relocation, and a flat image has no "
                    "relocation table and no link step — so it would be silently emitted as a "
                    "zero displacement, addressing the instruction itself. Keep the target in the "
                    "same section, or emit a relocatable object with `--obj`.",
                    reloc_kind_name(pc_relative->kind))));
  }
  // std::unique drops only neighbouring duplicates, so the names must be sorted first. A symbol
  // used five times is then named once, and the order in the message does not depend on where the
  // uses stand.
  std::sort(undefined.begin(), undefined.end());
  undefined.erase(std::unique(undefined.begin(), undefined.end()), undefined.end());
  if (!undefined.empty()) {
    return base::err(error::make_internal_error_owned(
        file_name, 0, 0,
        fmt::format("raw flat output cannot reference undefined symbol{} ({}): there is no "
                    "relocation table and no link step, so the reference could never be resolved "
                    "and would be silently emitted as a zero displacement. Define the symbol in "
                    "this file, or emit a relocatable object with `--obj`.",
                    undefined.size() > 1 ? "s" : "", joined(undefined))));
  }
  // A byte or word relocation to a place in the image was resolved in
  // place: its field holds the low bits of the address and nothing widens
  // it later, so an address the field cannot hold is refused here.
  const AsmReloc* too_wide = nullptr;
  each_reloc(set, [&](const AsmReloc& r) {
    if (too_wide || r.targets_symbol()) return;
    // The range joins the signed and unsigned readings of the field. For a word, -32768 and 65535
    // both pass, while 65536 would be stored as 0 and is refused. Other relocation kinds are not
    // limited here. The first misfit is kept and the rest are skipped.
    const bool fits = r.kind == RelocKind::Abs8    ? r.addend >= -128 && r.addend <= 255
                      : r.kind == RelocKind::Abs16 ? r.addend >= -32768 && r.addend <= 65535
                                                   : true;
    if (!fits) too_wide = &r;
  });
  if (too_wide) {
    // Only Abs8 and Abs16 can fail the test above, so whatever is not a byte is a word.
    const int bits = too_wide->kind == RelocKind::Abs8 ? 8 : 16;
    return base::err(error::make_internal_error_owned(
        file_name, too_wide->span_start, too_wide->span_end,
        fmt::format("raw flat output cannot hold the value {} in {} bits ({}): a flat "
                    "image has no relocation table and no link step, so the address is written "
                    "in place and would be silently cut to its low {} bits. Place the target "
                    "where the field reaches it, or use a wider field.",
                    too_wide->addend, bits, reloc_kind_name(too_wide->kind), bits)));
  }
  std::vector<std::uint8_t> image;
  // Named sections need no copying here: write_output has already refused them for every format
  // that is not ELF.
  for (const AsmSection* s : {&set.text, &set.data, &set.bss}) {
    const std::vector<std::uint8_t> bytes = section::finished_bytes(*s);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  if (options.raw_relocation_list) section::write_fixup_table(set, image);
  // Bytes 4E 75 00 00 shrink to 4E 75, and an image of nothing but zeros becomes empty.
  if (options.raw_trim_zeros) {
    while (!image.empty() && image.back() == 0) image.pop_back();
  }
  return image;
}

}  // namespace

// Runs every check before any writer, so a refused run produces no bytes, and the first check that
// fails gives the only error. The context is passed on to the object writers as mutable;
// sections_read_after says whether the caller still needs its sections once they are done.
base::Result<std::vector<std::uint8_t>, AsmDiagnostic> write_output(PassContext& ctx,
                                                                    const AsmOptions& options,
                                                                    std::string_view file_name,
                                                                    bool sections_read_after) {
  const SectionSet& set = ctx.sections;
  const bool raw = options.output == OutputKind::RawImage;
  // These refusals concern the whole output, so they carry the empty span 0, 0 and no source line.
  // The relocation refusals in write_raw_image do give a span.
  auto fail = [&](std::string message) {
    return base::err(error::make_internal_error_owned(file_name, 0, 0, std::move(message)));
  };
  // Only the flat image is refused here.
  if (raw && set.address_wrapped) {
    return fail(
        "the image runs past the end of the 32-bit address space (an `org` places its last bytes "
        "above $FFFFFFFF, where addresses wrap and no label resolves)");
  }
  // A raw image is exempt from this check and the next one because write_raw_image copies the BSS
  // bytes into the file, so nothing is lost.
  if (!raw && set.bss_nonzero_bytes != 0) {
    return fail(fmt::format(
        "{} byte(s) of non-zero content emitted into BSS: a BSS section reserves zeroed space and "
        "holds no bytes in an object, so the data would be silently discarded{}",
        set.bss_nonzero_bytes, kBssAdvice));
  }
  // Kept apart from the byte count above because a reference can leave only zero bytes behind,
  // with its real value in the relocation.
  if (!raw && section::has_bss_relocation(set)) {
    return fail(fmt::format(
        "a symbol reference was emitted into BSS: it needs a relocation, but a BSS section holds "
        "no bytes for the linker to patch, so the reference would be silently dropped{}",
        kBssAdvice));
  }
  // Applies to every format, raw included. The 256 in the message is written out by hand and must
  // be kept in step with the limit that the section code tests.
  if (auto name = section::overflowed_section_name(set)) {
    return fail(fmt::format(
        "section `{}` exceeds the maximum section size of {} MiB. No 68k program comes near it, so "
        "this is malformed input — but the assembler cannot simply emit it: a section length is 32 "
        "bits, and a large enough sum wraps it, moving every label past the wrap to a silently "
        "wrong address.",
        *name, 256));
  }
  // All the names are gathered first, so one error lists every section that has to go.
  if (!set.extras.empty() && !is_elf_kind(options.output)) {
    std::string names;
    for (std::size_t i = 0; i < set.extras.size(); ++i) {
      if (i) names += ", ";
      names += set.extras[i].name;
    }
    return fail(fmt::format(
        "GAS named sections require `--obj=elf` (or `--prg`, which assembles via ELF); this output "
        "format cannot hold distinct named sections and would silently drop their bytes while "
        "still emitting their symbols. Named section(s): {}",
        names));
  }
  // Only the GST linkable format carries this relocation; any other writer
  // would emit a relocation of a meaningless type.
  if (options.output != OutputKind::Gst && has_gst_link(set)) {
    return fail("GstLink relocation requires GST ASM (-LINK) output; use --dialect=gstasm");
  }
  // The flat image is built right here and needs no installed writer; the object formats below go
  // through the stage table.
  if (raw) return write_raw_image(set, ctx.symbols, options, file_name);
  if (is_elf_kind(options.output)) {
    std::vector<std::uint8_t> out;
    // GNU-style text (the gas and MRI dialects, or any dialect read with the
    // GNU token forms, as the compiler driver does) keeps its .L labels out
    // of the object, as GNU as does.
    const bool gas_style = options.dialect == Dialect::Gas || options.dialect == Dialect::Mri ||
                           options.gas_tokens == 1;
    // The writer fills the buffer and returns a message only on failure, so the buffer is handed
    // on only when there is none. The negated last argument tells it whether the sections are free
    // once the object is written.
    if (auto problem = stages::installed().writers.write_elf_object(
            out, ctx, options.elf_discovery_order, gas_style, !sections_read_after)) {
      return fail(std::move(*problem));
    }
    return out;
  }
  // A new object kind must be added here as well, or it falls through to the internal error even
  // when the installed writer could handle it.
  const bool foreign_kind =
      options.output == OutputKind::Aout || options.output == OutputKind::Gst ||
      options.output == OutputKind::PureC || options.output == OutputKind::Dri ||
      options.output == OutputKind::Lout || options.output == OutputKind::Seka ||
      options.output == OutputKind::Hunk;
  // The writer may be absent from the stage table, so it is tested before the call. Without it
  // these kinds also end in the internal error.
  if (const auto& foreign = stages::installed().writers.write_foreign_object;
      foreign && foreign_kind) {
    std::vector<std::uint8_t> out;
    if (auto problem = foreign(out, ctx, options.output, options.dialect)) {
      return fail(std::move(*problem));
    }
    return out;
  }
  // Reached when the kind is neither raw, ELF nor listed above, or when no foreign writer is
  // installed. For Seka it reads "internal: seka object output is not built yet".
  return fail(fmt::format("internal: {} output is not built yet", writer_name(options.output)));
}

}  // namespace asm_core::lib
