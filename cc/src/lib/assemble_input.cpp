// The assembly road of the driver: one assembly source, preprocessed when
// it is a .S file, through the built-in assembler into an ELF object, in
// the dialect its text shows.
//
// The assembler reports in its own records; they are turned into the
// compiler's diagnostics here, warnings on success and errors on failure,
// so that every road prints alike.
#include "lib/assemble_input.hpp"

#include <mutex>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect_detect.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/pass_state.hpp"
#include "cc-core/front_end.hpp"
#include "cc/driver_context.hpp"
#include "lib/display.hpp"

namespace cc::lib {
namespace {

// CPU index of the compile options (0 68000, 1 68020, 2 68030, 3 68040,
// 4 68060) to the assembler's CPU code.
constexpr std::uint8_t kAsmCpu[5] = {0, 2, 3, 4, 5};

std::uint8_t asm_fpu(cc_core::FpuKind f) {
  switch (f) {
    case cc_core::FpuKind::M68881:
      return 1;
    case cc_core::FpuKind::M68040:
      return 3;
    case cc_core::FpuKind::M68060:
      return 4;
    default:
      return 0;
  }
}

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

void install_assembler() {
  static std::once_flag once;
  std::call_once(once, [] { asm_core::encoder::install_stages(); });
}

}  // namespace

asm_core::AsmOptions asm_options_from_compile_options(const cc_core::CompileOptions& options) {
  asm_core::AsmOptions a = asm_core::lib::default_options();
  a.policy = asm_core::error::policy_for_level(2);
  a.cpu = options.cpu < 5 ? kAsmCpu[options.cpu] : 0;
  a.fpu = asm_fpu(options.fpu);
  const std::uint8_t pcrel = options.opt_flags.pcrel_globals;
  a.pic_mode =
      options.pcrel_globals_forced || pcrel == 1 || (pcrel == 2 && options.opt_flags.level >= 1);
  a.numeric_locals = 1;
  a.gas_tokens = 1;
  a.suffix_sizes = 1;
  return a;
}

base::Result<AssembledUnit, std::vector<cc_core::CcDiagnostic>> assemble_input(
    std::string_view path, std::string_view source, bool preprocess,
    const cc_core::CompileOptions& options, DriverContext& ctx) {
  install_assembler();
  const std::string unit = relative_display_path(path, ctx);
  std::vector<cc_core::CcDiagnostic> pp_warnings;
  std::string text(source);
  if (preprocess) {
    auto r =
        cc_core::lib::preprocess_unit_text(source, unit, options, context::ambient_from_env(ctx));
    if (!r.ok()) return base::err(std::move(r).error());
    pp_warnings = std::move(r.value().diagnostics);
    text = std::move(r.value().text);
  }
  asm_core::AsmOptions a = asm_options_from_compile_options(options);
  a.include_dirs = options.include_paths;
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
