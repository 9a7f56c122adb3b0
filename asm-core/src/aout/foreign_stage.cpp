// The non-ELF writers behind the assembler's writer seam: the output kind
// picks the writer, the dialect its flavour, and a refusal comes back led
// by the format's name.
#include "asm-core/assemble.hpp"
#include "asm-core/foreign_objects.hpp"
#include "asm-core/gst.hpp"
#include "asm-core/purec.hpp"

namespace asm_core::foreign {
namespace {

// Turns a writer's result into this file's convention: nullopt means success and out is replaced,
// while text is the refusal and out stays as it was.
std::optional<std::string> take(std::vector<std::uint8_t>& out,
                                base::Result<ObjectBytes, std::string> r, std::string_view prefix) {
  if (!r) return std::string(prefix) + r.error();
  out = std::move(r.value());
  return std::nullopt;
}

// The text after the last '/' or '\\'; none without a file name.
std::optional<std::string> base_name_of(std::string_view file_name) {
  if (file_name.empty()) return std::nullopt;
  // Both separators count, whichever comes last: "src\a.s" gives "a.s". A path that ends in a
  // separator gives an empty name, not nullopt.
  const auto slash = file_name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? file_name : file_name.substr(slash + 1));
}

// Gathers what the GST writer needs beyond sections and symbols from the pass context.
std::optional<std::string> write_gst(std::vector<std::uint8_t>& out, const PassContext& context,
                                     Dialect dialect) {
  const SectionSet& s = context.sections;
  gst::GstUnit unit;
  unit.base_name = base_name_of(context.file_name);
  unit.module_name = context.module_text;
  unit.section_order = s.standard_name_classes;
  // The block's counter takes precedence when there is one; otherwise the mirrored value is used.
  unit.offset_counter = s.offset_block ? *s.offset_block : s.offset_mirror;
  const gst::GstFlavor flavor = gst::flavor_for(dialect);
  // The comment text and unit origin are passed on for the GstAsm flavour only; any other flavour
  // gets an empty optional.
  std::optional<gst::GstAsmExtras> extras;
  if (flavor == gst::GstFlavor::GstAsm) {
    extras = gst::GstAsmExtras{context.comment_text, context.unit_origin};
  }
  return take(out, gst::write_gst_object(s, context.symbols, unit, flavor, extras), "GST object: ");
}

}  // namespace

// Returns nullopt on success and the refusal's text otherwise. A case assigns out only after its
// writer has succeeded, so a refusal leaves the caller's buffer unchanged.
std::optional<std::string> write_foreign_stage(std::vector<std::uint8_t>& out,
                                               const PassContext& context, OutputKind kind,
                                               Dialect dialect) {
  const SectionSet& s = context.sections;
  const SymbolTable& y = context.symbols;
  switch (kind) {
    case OutputKind::Aout:
      // This writer returns the bytes directly and has no way to refuse, so there is no error to
      // pass on. The entry address is 0.
      out = aout::write_aout_object(s, y, 0);
      return std::nullopt;
    case OutputKind::Dri: {
      // The DRI error is an object rather than a string, so it cannot go through take() and is
      // turned into text here; the Pure C case below does likewise.
      auto r = dri::write_dri_object(s, y, dri::flavor_for(dialect));
      if (!r) return "DRI object: " + r.error().text();
      out = std::move(r.value());
      return std::nullopt;
    }
    case OutputKind::Gst:
      return write_gst(out, context, dialect);
    case OutputKind::PureC: {
      auto r = purec::write_purec_object(s, y);
      if (!r) return "Pure C object: " + purec::describe_error(r.error());
      out = std::move(r.value());
      return std::nullopt;
    }
    case OutputKind::Lout:
      return take(out, lout::write_lout_object(s), "l.out object: ");
    case OutputKind::Seka:
      return take(out, seka::write_seka_object(s, y), "seka object: ");
    case OutputKind::Hunk:
      // The hunk format also gets a unit name, worked out from the file name and the dialect.
      return take(out,
                  hunk::write_hunk_object(s, y, hunk::unit_name_for(context.file_name, dialect)),
                  "hunk object: ");
    default:
      // A kind without a case above is reported as an error, so the caller never takes an
      // unwritten buffer for an object.
      return std::string("internal: this output kind has no object writer here");
  }
}

}  // namespace asm_core::foreign
