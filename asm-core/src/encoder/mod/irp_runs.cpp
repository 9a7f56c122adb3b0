// IRP and IRPC expansion runs: the expanded text of one repetition is
// parsed and run one expansion level deeper.
//
// The text lives as long as the pass state (the parsed statements borrow
// it), and every diagnostic of the run is placed at the IRP or IRPC line:
// positions inside generated text mean nothing to the reader.
#include "asm-core/frontend.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

constexpr std::uint32_t kDepthLimit = 32;
constexpr std::uint64_t kExpansionBudget = 0x800000;

}  // namespace

void expand_irp_text(PassState& state, std::string text, std::uint32_t start, std::uint32_t end,
                     bool layout, AsmDiagnosticSink& sink) {
  const std::string& file = state.inputs.current_file_name;
  if (state.expansion_depth >= kDepthLimit) {
    error::report_error_owned(sink, DiagnosticCategory::MacroError, file, start, end,
                              fmt::format("IRP/IRPC exceeded recursion limit of {}", kDepthLimit));
    return;
  }
  if (state.expansion_latch || state.expansion_total + text.size() > kExpansionBudget) {
    if (!state.expansion_latch) {
      error::report_error(sink, DiagnosticCategory::MacroError, file, start, end,
                          "macro/REPT/IRP/IRPC expansion too large");
    }
    state.expansion_latch = true;
    return;
  }
  state.expansion_total += text.size();
  state.expansion_texts.push_back(std::move(text));
  const std::string_view kept = state.expansion_texts.back();
  const std::size_t mark = sink.records.size();

  SyntaxFlags flags = dialect::syntax_flags_for(state.settings.dialect);
  ParsedStatements parsed = frontend::parse_source(state.settings.dialect, flags, kept, file,
                                                   state.shared_state, std::nullopt, sink);
  // The statements borrow the text; keep them as long as the state.
  state.expansion_statements.push_back(
      std::make_unique<std::vector<AsmStatement>>(std::move(parsed.statements)));
  const std::vector<AsmStatement>& statements = *state.expansion_statements.back();

  const std::string_view saved_text = state.inputs.current_text;
  state.inputs.current_text = kept;
  ++state.expansion_depth;
  run_with_goto(state, statements, layout, sink);
  --state.expansion_depth;
  state.inputs.current_text = saved_text;
  for (std::size_t i = mark; i < sink.records.size(); ++i) {
    sink.records[i].start = start;
    sink.records[i].end = end;
  }
}

}  // namespace asm_core::encoder
