// The directive families behind the executor's dispatch, and the few
// helpers they share. Internal to the pass code.
#pragma once

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "asm-core/directives.hpp"
#include "asm-core/layout.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/section_key.hpp"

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

// An instruction statement as the block family runs it: the switch mask
// of a marked instruction, the handler, the instruction start of the
// dialects that record them.
void run_instruction(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink);
// The statement's labels, defined as define_statement_label defines them
// once it has found that they are labels.
void define_labels(PassState& state, const AsmStatement& s, bool layout, AsmDiagnosticSink& sink);
// Whether the statement's label names a macro, so that the line may be a
// call of it.
inline bool label_names_macro(const PassState& state, const AsmStatement& s) {
  return s.label.present() && !s.label.name.empty() && state.macros.is_defined(s.label.name);
}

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
  error::report_by_policy_owned(sink, c, state.inputs.current_file_name, s.span_start, s.span_end,
                                std::move(message));
}

// The 256 MiB section-limit report for a refused alignment or reservation.
void report_section_limit(PassState& state, AsmDiagnosticSink& sink, const AsmStatement& s,
                          std::uint64_t needed);
// Reserves zero bytes, reporting the section limit when refused.
bool reserve_checked(PassState& state, std::uint64_t bytes, const AsmStatement& s,
                     AsmDiagnosticSink& sink);
bool align_checked_general(PassState& state, std::uint32_t alignment, const AsmStatement& s,
                           AsmDiagnosticSink& sink);
// A word alignment of a section that is at an even address and asks for
// word alignment already leaves what aligning leaves: the set touched and
// emitted since its origin, no padding. Most instructions meet one.
inline bool aligned_to_word(SectionSet& set) {
  if (set.offset_block) return false;
  const AsmSection& sec = section::current(set);
  if (sec.alignment < 2 || ((sec.base + sec.size()) & 1) != 0) return false;
  set.touched = true;
  set.emitted_since_origin = true;
  return true;
}
inline bool align_checked(PassState& state, std::uint32_t alignment, const AsmStatement& s,
                          AsmDiagnosticSink& sink) {
  if (alignment == 2 && !aligned_words_blocked(state.settings) && aligned_to_word(state.sections))
    return true;
  return align_checked_general(state, alignment, s, sink);
}
// Notes an alignment of 3 or more (outside OFFSET blocks) for the layout:
// its padding is sized again when relaxation moves the code before it,
// so the probe pass puts an alignment item on the tape and neither pass
// records the padding it found.
void request_alignment(PassState& state, std::uint32_t alignment, std::uint32_t offset);
// One round of the definition replay: the include directories in force
// so far (the base list, then every INCDIR replayed), the names the
// replay recomputes, those defined and those referenced in this round,
// and the number of equates replayed.
struct ReplayRound {
  std::vector<std::pair<std::string, std::uint8_t>> include_dirs;
  const NameSet* affected = nullptr;
  NameSet defined;
  NameSet referenced;
  std::int32_t definitions = 0;
  bool is_affected(std::string_view name) const { return affected && affected->contains(name); }
};
// A definition's expression as it reads at its site in this round: a
// name the replay does not recompute takes the value it had there, an
// affected one its value now; string variables, the defined and
// referenced tests and the file-size operator answer as they did there,
// or as this round now knows them. The input is not changed.
AsmExpr rewrite_for_replay(PassState& state, const AsmExpr& e, const DefinitionSite& site,
                           ReplayRound& round);
// The site with its file sizes looked up again along the round's include
// directories, when those differ from the site's own and the expression
// asks for a file size; none when the site stands as it is.
std::optional<DefinitionSite> refresh_site_files(
    PassState& state, const AsmExpr& e, const DefinitionSite& site,
    const std::vector<std::pair<std::string, std::uint8_t>>& include_dirs);
// Refreshes, rewrites and evaluates a count or value at its site.
AsmValue evaluate_for_replay(PassState& state, const AsmExpr& e, const DefinitionSite& site,
                             ReplayRound& round);
// Where a definition stands, for the location-counter term of its value.
struct EquatePlace {
  SectionKey key;
  std::uint32_t location = 0;
  std::uint32_t items = 0;  // tape items recorded before it
  bool in_offset = false;   // an OFFSET block was open: the location is a plain number
};
// Records a definition on the layout tape from the terms of its value
// (local names qualified under the current scope), ordered by the two
// keys; false, nothing recorded, unless a term is the location counter or
// names a symbol the symbol table holds in a section.
bool record_layout_equate(PassState& state, std::string_view name, const RelocTerms& terms,
                          const EquatePlace& at, std::uint32_t order1, std::uint32_t order2);
// Defines an equate again from its site; false (nothing defined, nothing
// reported) when the value is not definable there.
bool replay_equate(PassState& state, const DefinitionSite& site, std::string_view name,
                   const AsmExpr& value, ReplayRound& round);
// Runs a deferred REPT body within a replay round: INCDIR extends the
// round's include directories, equates are replayed from the REPT's site.
std::uint32_t run_deferred_rept(PassState& state, const AsmExpr& count,
                                const std::vector<AsmStatement>& body, const DefinitionSite& site,
                                std::uint32_t start, std::uint32_t end, AsmDiagnosticSink& sink,
                                ReplayRound& round);
// Runs a journalled definition-only REPT again at its site, in the file
// and text it stood in.
void replay_rept(PassState& state, const DeferredRept& r, AsmDiagnosticSink& sink,
                 ReplayRound& round);
// The values and string variables an expression looks up at the current
// place, and the answers of its referenced tests, kept with a site.
void capture_values(PassState& state, const AsmExpr& e, DefinitionSite& site);
void capture_string_refs(PassState& state, const AsmExpr& e, DefinitionSite& site);
void capture_body_values(PassState& state, const std::vector<AsmStatement>& body,
                         DefinitionSite& site);

// Runs a nested statement list (a taken branch, a repeat body).
void run_body(PassState& state, const std::vector<AsmStatement>& body, bool layout,
              AsmDiagnosticSink& sink);
// True when a running list must stop after its current statement.
bool stop_requested(const PassState& state);

// Expansions. The pass keeps every expansion text it ran; the total is
// bounded, and the first refusal of a pass reports
// "macro/REPT/IRP/IRPC expansion too large".
// Adds `size` to the pass's total; false (reported) when it would pass the
// budget or an earlier expansion was refused.
bool check_expansion_size(PassState& state, std::uint64_t size, std::uint32_t start,
                          std::uint32_t end, AsmDiagnosticSink& sink);
// True (refused, reported once) when `size` more would pass the budget;
// the total is not changed.
bool check_expansion_budget(PassState& state, std::uint64_t size, std::uint32_t start,
                            std::uint32_t end, AsmDiagnosticSink& sink);
// Counts statements about to run in a repetition (REPT, REPEAT, WHILE,
// IRP and IRPC bodies); false, reported once per pass, when the pass's
// repetitions would run more than 0x100000 statements: nested repeats of
// small counts multiply, and nothing else bounds them.
bool charge_repeat_statements(PassState& state, std::uint64_t count, std::uint32_t start,
                              std::uint32_t end, AsmDiagnosticSink& sink);
// The statements a repeat that runs its body `repetitions` times will
// certainly charge to that budget, its nested repeats included as far as
// the parse tells their counts (saturating past the budget); 0 when a
// MEXIT or GOTO inside may stop it early. `substituted`: the body is
// text that a parameter substitution will change first.
std::uint64_t projected_repeat_statements(const PassState& state, const AsmStatement& repeat,
                                          std::uint64_t repetitions, bool substituted);
// False, reported once per pass as the budget's own refusal, when the
// projected statements would pass what is left of the budget: a nest of
// repeats that is bound to be refused is refused before it runs.
bool admit_projected_repeats(PassState& state, std::uint64_t projected, std::uint32_t start,
                             std::uint32_t end, AsmDiagnosticSink& sink);
// Lexes and parses an expansion text under the aliases, synonyms, string
// variables and macro names in force.
std::vector<AsmStatement> parse_expansion(PassState& state, std::string_view text,
                                          std::string_view file, AsmDiagnosticSink& sink);
// Keeps, parses and runs one expansion text one level deeper; every
// diagnostic it gives is placed at [start, end). A macro call also reports
// the GOTO target its body left pending and ends a MEXIT.
void run_expansion(PassState& state, std::string text, std::string file, std::uint32_t start,
                   std::uint32_t end, bool layout, bool macro_call, AsmDiagnosticSink& sink);
// The text of a macro call, none when the name is no macro; the invocation
// counter is written to the trace of the pass.
std::optional<std::string> expand_macro_call(PassState& state, bool layout, std::string_view name,
                                             const std::vector<std::string>& arguments,
                                             std::string_view size_suffix);
// The file recorded for a macro, else the current file.
std::string macro_file_name(const PassState& state, std::string_view name);
// Devpac's \<name>: the value of an absolute symbol in decimal.
// The names of the groups left as written (no such absolute symbol) are
// appended to `kept` when given.
std::string substitute_symbol_values(PassState& state, std::string text, bool layout,
                                     std::vector<std::string>* kept = nullptr);
// "undefined GOTO target '{}'" for a target nobody resolved; ends a MEXIT.
void report_pending_goto(PassState& state, std::uint32_t start, std::uint32_t end,
                         AsmDiagnosticSink& sink);

// Register aliases of an instruction statement: none when the statement
// stands as parsed; otherwise the handler's result for the statement
// parsed again under the active aliases, or true after reporting an alias
// that is not active where it is used (layout passes).
std::optional<bool> repair_register_aliases(PassState& state, const AsmStatement& statement,
                                            bool layout, AsmDiagnosticSink& sink);

// A REG list or an EQUR name that an operand of an instruction statement
// is, before the statement defining it has run in this pass: the pass
// before read the name there as a plain symbol and sized the line so. Its
// span, and whether it names a list. The report of one such name (layout
// pass), and whether there was one.
struct EarlyRegisterName {
  std::string_view name;
  std::uint32_t start = 0, end = 0;
  bool list = false;
};
std::optional<EarlyRegisterName> register_name_before_definition(const PassState& state,
                                                                 const AsmStatement& s);
bool report_register_name_before_definition(PassState& state, const AsmStatement& s,
                                            AsmDiagnosticSink& sink);

// The shared tests of register aliases. The name of an alias statement
// somewhere in the source that an operand uses but that is neither active
// nor a symbol here, if any; whether an operand is a register, SP, a
// register list or an active alias; the register of an active alias;
// whether a name is a symbol or declared by any statement of the source;
// an operand's own source text (none off the text).
std::optional<std::string_view> unresolved_alias_of_operand(const PassState& state,
                                                            const AsmOperand& op);
bool operand_is_register_or_alias(const PassState& state, const AsmOperand& op);
std::optional<std::uint8_t> active_alias_register(const PassState& state, std::string_view name);
bool is_name_defined(const PassState& state, std::string_view name);
std::optional<std::string_view> operand_source_text(const PassState& state, const AsmOperand& op);
// Whether the current text from `start` to the end of its line, or an
// expression, names an active alias (`active`) or a name some alias
// statement of the source declares; a size suffix may follow the name.
bool text_names_alias(const PassState& state, std::uint32_t start, bool active);
bool expr_names_alias(const PassState& state, const AsmExpr& e, bool active);
// A REG statement whose list names an alias the parse did not know, its
// line parsed again under the aliases active now; none when the new parse
// reads the same list.
std::optional<std::vector<AsmStatement>> reparse_for_register_aliases(PassState& state,
                                                                      const AsmStatement& s);

// PUSH (push set) or POP when no encoder and no macro took the mnemonic:
// the handler's result for the MOVE or MOVEM it stands for, or true after
// an error.
bool push_pop(PassState& state, const AsmStatement& statement, bool push, bool layout,
              AsmDiagnosticSink& sink);

// The tokens of the current source text from `start` to the end of its
// line, closed by an end-of-input token; lexer reports go to `sink`.
std::vector<AsmToken> lex_source_line(const PassState& state, std::uint32_t start,
                                      AsmDiagnosticSink& sink);
// gas: a label-column word that names a macro and has no colon, its line
// parsed again as a call; none when the re-parse still reads a label. The
// re-parse's reports go to `sink` only when it is used.
std::optional<std::vector<AsmStatement>> reparse_label_macro_call(PassState& state,
                                                                  const AsmStatement& statement,
                                                                  AsmDiagnosticSink& sink);
// A line whose mnemonic, plain-name operand or label-field word is an
// OPSYN synonym in force, parsed again with the synonyms; none when the
// line reads as it did (the instruction handler then substitutes the
// mnemonic itself) or does not parse cleanly. Reports nothing.
std::optional<std::vector<AsmStatement>> reparse_with_opsyn(PassState& state,
                                                            const AsmStatement& statement);

}  // namespace asm_core::encoder
