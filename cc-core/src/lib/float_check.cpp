// The floating-point check of an optimised module: a module that still
// computes with floating point after optimisation needs a coprocessor or
// the software routines, and the options must give it one of them.
#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"

namespace cc_core::pipeline {

bool floats_supported(const IrModule& m, const CompileOptions& options, DiagnosticSink& sink,
                      std::string_view file) {
  if (options.fpu != FpuKind::None) return true;
  for (const IrFunction& f : m.functions)
    for (const auto& [v, t] : f.value_types)
      if (ir::is_float_type(t)) {
        // The 68000 has no coprocessor interface: only the software routines serve.
        diag::push_diagnostic_record(
            sink, diag::new_diagnostic(Severity::Error, file, SourceLocation{},
                                       options.cpu == 0 ? "float operation requires --soft-float on the 68000 "
                                                          "(--hard-float needs -m68020 or later)"
                                                        : "float operation requires --hard-float or --soft-float"));
        return false;
      }
  return true;
}

}  // namespace cc_core::pipeline
