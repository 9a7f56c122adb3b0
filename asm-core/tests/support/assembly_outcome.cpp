/*
 * Puts a test's function in as the pass stage, and gathers what one assembly yields into a single
 * value whether it succeeds or fails.
 */
#include "support/assembly_outcome.hpp"

#include <utility>

#include "asm-core/assemble.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/stages.hpp"

namespace asm_core::testing {

void install_pass_stage(void (*run_passes)(PassContext&, AsmDiagnosticSink&)) {
  encoder::install_stages();
  stages::Stages s = stages::installed();
  s.passes.run_passes = run_passes;
  stages::install(std::move(s));
}

AssemblyOutcome assemble_outcome(std::string_view text, AsmOptions options) {
  AssemblyOutcome r;
  // The hook writes into r, so PRINT text collected before a failing assembly returns is kept
  // beside its diagnostics, while object and listing stay empty.
  options.text_hook = [&](std::uint32_t, std::uint32_t, std::string_view t) {
    r.printed.emplace_back(t);
  };
  auto out = lib::assemble_in_memory(text, "case.s", options);
  if (!out) {
    r.diagnostics = std::move(out.error());
    return r;
  }
  r.object = std::move(out->object);
  r.listing = out->listing.value_or("");
  r.diagnostics = std::move(out->diagnostics);
  return r;
}

}  // namespace asm_core::testing
