// The -S road: a unit through the front end, the module pipeline and code
// generation and the text peephole to its final assembly text, with the raw
// and final assembly dumps beside it. Nothing is assembled.
#include "backend/codegen/backend.hpp"
#include "cc-core/dump.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/compile_object.hpp"

#include <fmt/format.h>

namespace cc_core::lib {

base::Result<AsmText, Failure> compile_unit_to_asm(std::string_view source, std::string_view file,
                                                   const CompileOptions& options, const CcContext& ctx) {
  auto unit = compile_unit_to_module(source, file, options, ctx);
  if (!unit.ok()) return base::err(std::move(unit).error());
  codegen::BackendSwitches sw = codegen::derive_switches(options, ctx.ambient, ctx.fs);
  auto out = codegen::codegen_module(unit.value().module, sw);
  if (!out) return base::err(Failure{std::move(out).error()});
  unsigned level = options.opt_flags.level;
  if (options.dump_dir)
    dump_file(ctx.fs, options.dump_dir, fmt::format("A06-O{}-mir.txt", level),
              codegen::dump_machine_ir(static_cast<std::uint8_t>(level), out->functions));
  dump_file(ctx.fs, options.dump_dir, fmt::format("A07-O{}-asm-raw.s", level), out->text);
  std::string text = run_text_peephole_gate(std::move(out->text), options);
  audit_callee_saves(text, ctx);
  dump_file(ctx.fs, options.dump_dir, fmt::format("A08-O{}-asm-final.s", level), text);
  return AsmText{std::move(text), std::move(unit.value().diagnostics)};
}

}  // namespace cc_core::lib
