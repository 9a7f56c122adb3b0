// The door of the back end: an optimised module and the compilation's
// options in, assembly text out. The tri-state bytes of the flag block are
// turned into plain switches here, once, for every stage.
#include "backend/codegen/backend.hpp"

namespace cc_core::codegen {
namespace {

bool resolve(std::uint8_t byte, bool by_level) { return byte == 2 ? by_level : (byte & 1) != 0; }

}  // namespace

BackendSwitches derive_switches(const CompileOptions& o, const CcAmbient& ambient, std::shared_ptr<fs::FileSystem> fs) {
  const OptFlags& f = o.opt_flags;
  BackendSwitches s;
  s.cpu = o.cpu;
  s.fpu = static_cast<std::uint8_t>(o.fpu);
  s.fastcall_alias = o.vbcc_fastcall_alias;
  s.level = f.level;
  s.opt_size = (f.opt_size & 1) != 0;
  s.far_branches = (f.far_branches & 1) != 0;
  s.pcrel_globals = resolve(f.pcrel_globals, s.level != 0);
  s.schedule = resolve(f.schedule, s.level >= 99);
  s.frame_omit_m0 = resolve(f.frame_omit_m0, s.level >= 2);
  s.scc_prezero = resolve(f.scc_prezero, true);
  s.multiuse_global_fold = resolve(f.multiuse_global_fold, s.level >= 99);
  s.mulsi3_inline = resolve(f.mulsi3_inline, s.level >= 3) && !s.opt_size;
  s.small_data = (f.small_data & 1) != 0;
  s.debug_lines = ((o.debug ? 1 : 0) | f.debug) & 1;
  s.ambient = ambient;
  s.fs = std::move(fs);
  return s;
}

bool peephole_enabled(const CompileOptions& o) { return resolve(o.opt_flags.peephole, true); }

base::Result<CodegenOutput, CcDiagnostic> codegen_module(const IrModule& m, const BackendSwitches& sw) {
  auto r = emit_module_asm(m, sw);
  if (!r) return base::err(std::move(r).error());
  return CodegenOutput{std::move(r->text), std::move(r->function_results)};
}

base::Result<std::string, CcDiagnostic> codegen_module_text(const IrModule& m, std::uint8_t cpu, std::uint8_t fpu,
                                                            const CcAmbient& ambient) {
  BackendSwitches sw;
  sw.cpu = cpu;
  sw.fpu = fpu;
  sw.ambient = ambient;
  auto r = codegen_module(m, sw);
  if (!r) return base::err(std::move(r).error());
  return std::move(r->text);
}

}  // namespace cc_core::codegen
