// The non-ELF writers behind the assembler's writer seam: the output kind
// picks the writer, the dialect its flavour, and a refusal comes back led
// by the format's name.
#include "asm-core/assemble.hpp"
#include "asm-core/foreign_objects.hpp"

namespace asm_core::foreign {
namespace {

std::optional<std::string> take(std::vector<std::uint8_t>& out,
                                base::Result<ObjectBytes, std::string> r, std::string_view prefix) {
  if (!r) return std::string(prefix) + r.error();
  out = std::move(r.value());
  return std::nullopt;
}

}  // namespace

std::optional<std::string> write_foreign_stage(std::vector<std::uint8_t>& out,
                                               const PassContext& context, OutputKind kind,
                                               Dialect dialect) {
  const SectionSet& s = context.sections;
  const SymbolTable& y = context.symbols;
  switch (kind) {
    case OutputKind::Aout:
      out = aout::write_aout_object(s, y, 0);
      return std::nullopt;
    case OutputKind::Dri: {
      auto r = dri::write_dri_object(s, y, dri::flavor_for(dialect));
      if (!r) return "DRI object: " + r.error().text();
      out = std::move(r.value());
      return std::nullopt;
    }
    case OutputKind::Lout:
      return take(out, lout::write_lout_object(s), "l.out object: ");
    case OutputKind::Seka:
      return take(out, seka::write_seka_object(s, y), "seka object: ");
    case OutputKind::Hunk:
      return take(out,
                  hunk::write_hunk_object(s, y, hunk::unit_name_for(context.file_name, dialect)),
                  "hunk object: ");
    default:
      return std::string("internal: this output kind has no object writer here");
  }
}

}  // namespace asm_core::foreign
