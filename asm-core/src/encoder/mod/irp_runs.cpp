// IRP and IRPC expansion runs: the expanded text of one repetition is
// parsed and run one expansion level deeper.
//
// The text lives as long as the pass state (the parsed statements borrow
// it), and every diagnostic of the run is placed at the IRP or IRPC line:
// positions inside generated text mean nothing to the reader.
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

constexpr std::uint32_t kDepthLimit = 32;

}  // namespace

void expand_irp_text(PassState& state, std::string text, std::uint32_t start, std::uint32_t end,
                     bool layout, AsmDiagnosticSink& sink) {
  if (state.expansion_depth >= kDepthLimit) {
    error::report_error_owned(sink, DiagnosticCategory::MacroError, state.inputs.current_file_name,
                              start, end,
                              fmt::format("IRP/IRPC exceeded recursion limit of {}", kDepthLimit));
    return;
  }
  run_expansion(state, std::move(text), state.inputs.current_file_name, start, end, layout, false,
                sink);
}

}  // namespace asm_core::encoder
