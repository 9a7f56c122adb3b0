// Macro calls from the mnemonic field and from the macro-call directive.
//
// This build has no macro expansion engine: a name that is no macro goes
// on to the mnemonic-field directives as usual, and a call of a defined
// macro is refused plainly, once per round, instead of being dropped.
#include <fmt/format.h>

#include "asm-core/directives.hpp"
#include "asm-core/layout.hpp"

namespace asm_core::encoder {

bool run_macro_call(PassState& state, const AsmStatement& statement, std::string_view name,
                    const std::vector<std::string_view>& arguments, bool layout,
                    AsmDiagnosticSink& sink) {
  (void)arguments;
  if (!state.macros.is_macro_name(name)) return false;
  if (layout)
    error::report_error_owned(sink, DiagnosticCategory::MacroError, state.inputs.current_file_name,
                              statement.span_start, statement.span_end,
                              fmt::format("macro '{}': macro expansion is not available in this "
                                          "build",
                                          name));
  return true;
}

}  // namespace asm_core::encoder
