// LinkOptions from the folded command line.
//
// Without --sym the symbol table is GST, or none when everything is
// stripped; --strip-all wins over --strip-debug. A linker script is read
// through the context's file system and read by the linker's script reader;
// its warnings are printed here, and an --entry on the command line wins
// over the script's ENTRY.
#include "lib/link_options.hpp"

#include <fmt/format.h>

#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "cc/console.hpp"
#include "fs/file_system.hpp"
#include "link-core/linker_script.hpp"

namespace cc::lib {

base::Result<link_core::LinkOptions, std::string> build_link_options(const DriverOptions& opts,
                                                                     DriverContext& ctx) {
  using link_core::StripMode;
  using link_core::SymbolFormat;
  link_core::LinkOptions o;
  if (opts.sym_format) {
    const std::string& f = *opts.sym_format;
    o.symbol_format = f == "dri"      ? SymbolFormat::Dri
                      : f == "extern" ? SymbolFormat::Extern
                      : f == "none"   ? SymbolFormat::None
                                      : SymbolFormat::Gst;
  } else {
    o.symbol_format = opts.strip_all ? SymbolFormat::None : SymbolFormat::Gst;
  }
  o.strip = opts.strip_all ? StripMode::All : opts.strip_debug ? StripMode::Debug : StripMode::None;
  o.program_flags = opts.tos_flags.value_or(0);
  o.entry = opts.entry;
  o.section_align = 2;
  o.constructors = true;
  o.emit_map = opts.emit_map;
  o.lto = opts.lto;
  o.local_labels = opts.debug;
  o.provenance_tag = !opts.no_kzcc_tag;
  o.relax_pcrel = opts.relax_pcrel;
  o.small_data = opts.small_data;

  if (opts.linker_script) {
    const std::string& path = *opts.linker_script;
    auto text = ctx.fs->read_to_string(path);
    if (!text) {
      return base::err(fmt::format("cannot read linker script {}: {}", path, text.error().text()));
    }
    const auto script = link_core::linker_script::parse_linker_script(*text);
    for (const auto& w : script.warnings) main::print_stderr(fmt::format("da-zo: {}: warning: {}\n", path, w));
    o.script_symbols = script.symbols;
    if (script.text_address) o.text_address = *script.text_address;
    o.data_address = script.data_address;
    o.bss_address = script.bss_address;
    if (!opts.entry) o.entry = script.entry;
  }
  return o;
}

}  // namespace cc::lib
