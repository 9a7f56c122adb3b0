// The directive families behind the executor's dispatch, and the few
// helpers they share. Internal to the pass code.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "asm-core/directives.hpp"

namespace asm_core::encoder {

// Families: equates and symbols, data and alignment, section and state
// directives, blocks and messages, files.
void run_equate(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink);
void run_equr(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink);
void run_symbol_directive(PassState& state, const AsmStatement& s, bool layout,
                          AsmDiagnosticSink& sink);
void run_data_directive(PassState& state, const AsmStatement& s, bool layout,
                        AsmDiagnosticSink& sink);
void run_state_directive(PassState& state, const AsmStatement& s, bool layout,
                         AsmDiagnosticSink& sink);
void run_block_directive(PassState& state, const AsmStatement& s, bool layout,
                         AsmDiagnosticSink& sink);
void run_file_directive(PassState& state, const AsmStatement& s, bool layout,
                        AsmDiagnosticSink& sink);

// The section word of the current section (text, data, bss or a named one).
SymbolSection current_symbol_section(const PassState& state);

// Reports at the statement's span in the current file.
inline void statement_error(PassState& state, AsmDiagnosticSink& sink, DiagnosticCategory c,
                            const AsmStatement& s, std::string message) {
  error::report_error_owned(sink, c, state.inputs.current_file_name, s.span_start, s.span_end,
                            std::move(message));
}
inline void statement_by_policy(PassState& state, AsmDiagnosticSink& sink, DiagnosticCategory c,
                                const AsmStatement& s, std::string message) {
  error::report_by_policy_owned(sink, c, state.inputs.current_file_name, s.span_start,
                                s.span_end, std::move(message));
}

// The 256 MiB section-limit report for a refused alignment or reservation.
void report_section_limit(PassState& state, AsmDiagnosticSink& sink, const AsmStatement& s,
                          std::uint64_t needed);
// Reserves zero bytes, reporting the section limit when refused.
bool reserve_checked(PassState& state, std::uint64_t bytes, const AsmStatement& s,
                     AsmDiagnosticSink& sink);
bool align_checked(PassState& state, std::uint32_t alignment, const AsmStatement& s,
                   AsmDiagnosticSink& sink);

// Runs a nested statement list (a taken branch, a repeat body).
void run_body(PassState& state, const std::vector<AsmStatement>& body, bool layout,
              AsmDiagnosticSink& sink);
// True when a running list must stop after its current statement.
bool stop_requested(const PassState& state);

}  // namespace asm_core::encoder
