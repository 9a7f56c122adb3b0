// The assembly road of the driver: one assembly source, preprocessed when
// it is a .S file, through the built-in assembler into an ELF object, in
// the dialect its text shows.
//
// The assembler reports in its own records; they are turned into the
// compiler's diagnostics here, warnings on success and errors on failure,
// so that every road prints alike.
#include "lib/assemble_input.hpp"

#include <algorithm>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect_detect.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/pass_state.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "cc/driver_context.hpp"
#include "lib/display.hpp"

namespace cc::lib {
namespace {

cc_core::CcDiagnostic convert(const asm_core::AsmDiagnostic& d, cc_core::Severity severity) {
  cc_core::CcDiagnostic c;
  c.file = d.file;
  c.message = d.message;
  c.line = d.line;
  c.column = 1;
  c.end_column = 0;
  c.severity = severity;
  return c;
}

void add_define_once(std::vector<std::pair<std::string, std::optional<std::string>>>& defines, std::string name,
                     std::string value) {
  for (const auto& d : defines)
    if (d.first == name) return;
  defines.emplace_back(std::move(name), std::move(value));
}

}  // namespace

void add_assembler_defines(cc_core::CompileOptions& options) {
  add_define_once(options.defines, "__ASSEMBLER__", "1");
  add_define_once(options.defines, "__USER_LABEL_PREFIX__", "_");
  if (options.abi == cc_core::AbiKind::Fastcall &&
      std::find(options.undefines.begin(), options.undefines.end(), "__FASTCALL__") == options.undefines.end())
    add_define_once(options.defines, "__FASTCALL__", "1");
}

base::Result<AssembledUnit, std::vector<cc_core::CcDiagnostic>> assemble_input(
    std::string_view path, std::string_view source, bool preprocess,
    const cc_core::CompileOptions& options, DriverContext& ctx, bool last_run) {
  cc_core::lib::install_assembler();
  const std::string unit = relative_display_path(path, ctx);
  std::vector<cc_core::CcDiagnostic> pp_warnings;
  // The source as read, unless the preprocessor makes a new text of it.
  std::string preprocessed;
  std::string_view text = source;
  if (preprocess) {
    cc_core::CompileOptions pp = options;
    add_assembler_defines(pp);
    auto r = cc_core::lib::preprocess_unit_text(source, unit, pp, context::ambient_from_env(ctx));
    if (!r.ok()) return base::err(std::move(r).error());
    pp_warnings = std::move(r.value().diagnostics);
    preprocessed = std::move(r.value().text);
    text = preprocessed;
  }
  asm_core::AsmOptions a = cc_core::lib::asm_options_from_compile_options(options);
  a.include_dirs = options.include_paths;
  a.last_run = last_run;
  // The source's own cues choose its dialect, so that the text a GCC cross
  // compiler writes with -S (J-forms, % registers, # comments) assembles as
  // GNU syntax and a Motorola-style source keeps the default.
  a.dialect = asm_core::dialect::detect_dialect(text);
  if (a.dialect == asm_core::Dialect::Gas) {
    // GNU as's own behaviour: its rewrites only, and a name the source
    // never defines is an external without a word said.
    a.switch_mask = asm_core::switch_bit::kGnuAsMask;
    a.policy[static_cast<std::size_t>(asm_core::DiagnosticCategory::ImplicitExtern)] = 0;
  }
  auto result = asm_core::lib::assemble_source(text, unit, a, *ctx.fs);
  if (!result.ok()) {
    std::vector<cc_core::CcDiagnostic> out;
    for (const auto& d : result.error()) out.push_back(convert(d, cc_core::Severity::Error));
    return base::err(std::move(out));
  }
  AssembledUnit u;
  u.object = std::move(result.value().object);
  u.diagnostics = std::move(pp_warnings);
  for (const auto& d : result.value().diagnostics) {
    u.diagnostics.push_back(convert(d, cc_core::Severity::Warning));
  }
  return u;
}

}  // namespace cc::lib
