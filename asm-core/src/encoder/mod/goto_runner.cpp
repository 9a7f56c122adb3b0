// Statement lists of expansions (macro bodies, loop bodies, IRP texts),
// run with the RMAC GOTO and with MEXIT.
//
// A GOTO does not jump by itself: it leaves a pending target, and the
// runner of the innermost list that has a label of that name moves there.
// A list without the label hands the target outwards. Since a GOTO can
// loop, one run executes at most 10,000 statements.
#include "asm-core/layout.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

constexpr std::uint32_t kStepLimit = 10000;

std::uint64_t& statement_counter(PassState& state) {
  return state.expansion_stack.empty() ? state.top_level_counter
                                       : state.expansion_stack.back().children;
}

}  // namespace

void run_with_goto(PassState& state, const std::vector<AsmStatement>& statements, bool layout,
                   AsmDiagnosticSink& sink) {
  if (statements.empty()) return;
  for (std::string& n : collect_equr_names(statements)) {
    if (std::find(state.alias_names.begin(), state.alias_names.end(), n) == state.alias_names.end()) {
      state.alias_names.push_back(std::move(n));
    }
  }
  NameMap<std::size_t> labels;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    if (kind_of(statements[i]) == StatementKind::ColonName) {
      labels.insert_or_assign(std::string(statements[i].name()), i);
    }
  }
  std::size_t p = 0;
  for (std::uint32_t n = 0; p < statements.size(); ++n) {
    const AsmStatement& s = statements[p];
    if (n == kStepLimit) {
      statement_error(state, sink, DiagnosticCategory::MacroError, s,
                      "RMAC GOTO iteration limit exceeded");
      return;
    }
    run_statement_in_file(state, s, layout, sink);
    if (state.goto_target) {
      std::string target = std::move(*state.goto_target);
      state.goto_target.reset();
      auto it = labels.find(target);
      if (it == labels.end()) {
        state.goto_target = std::move(target);
        record_expansion_context(state, layout);
        return;
      }
      const std::size_t g = it->second;
      if (g > p + 1) {
        std::uint64_t& counter = statement_counter(state);
        const std::uint64_t before = counter;
        counter += g - (p + 1);
        if (layout) state.goto_records.push_back(GotoRecord{state.expansion_stack, before, counter});
      }
      p = g;
      continue;
    }
    if (state.mexit_requested) {
      record_expansion_context(state, layout);
      return;
    }
    ++p;
  }
}

}  // namespace asm_core::encoder
