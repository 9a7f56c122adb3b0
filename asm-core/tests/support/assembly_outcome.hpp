// Test helper: everything one in-memory assembly gives back, so that two
// ways of assembling a source can be compared whole.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/options.hpp"

namespace asm_core {
struct PassContext;
}

namespace asm_core::testing {

struct AssemblyOutcome {
  std::vector<std::uint8_t> object;
  std::string listing;
  std::vector<std::string> printed;  // the PRINT output, one entry a call
  std::vector<AsmDiagnostic> diagnostics;
};

// Installs the assembler's stages with `run_passes` as the pass stage: a
// test's own, which records what it wants and then runs the real passes.
void install_pass_stage(void (*run_passes)(PassContext&, AsmDiagnosticSink&));

// Assembles `text` as "case.s" in memory; the options' text hook is
// replaced by one that collects the PRINT output.
AssemblyOutcome assemble_outcome(std::string_view text, AsmOptions options);

}  // namespace asm_core::testing
