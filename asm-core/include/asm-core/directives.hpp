// The directive executor: the 74 statement kinds with the directive words
// the parser maps to each, the evaluation context of directive operands,
// the entry the statement dispatcher calls for every statement, and the
// directive-family operations that other parts of the engine share (data
// items, definition records, CPU checks, ORG and alignment, GOTO lists,
// IRP runs, deferred counts and the per-dialect pass switches).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/expr.hpp"
#include "asm-core/pass_state.hpp"
#include "asm-core/statement.hpp"

namespace asm_core {

// The kind byte of a statement; the numbers are the parser's contract.
enum class StatementKind : std::uint8_t {
  SectionKeyword = 0,
  Section = 1,
  DataConstants = 2,
  Init = 3,
  DefineStorage = 4,
  DefineConstantBlock = 5,
  Comline = 6,
  Offset = 7,
  RsReset = 8,
  RsSet = 9,
  RsField = 10,
  Equate = 11,
  Set = 12,
  Setstr = 13,
  Comment = 14,
  Even = 15,
  Odd = 16,
  Align = 17,
  Balign = 18,
  P2align = 19,
  Cnop = 20,
  Rorg = 21,
  RsEven = 22,
  PushSection = 23,
  PopSection = 24,
  AltMacro = 25,
  Xdef = 26,
  Xref = 27,
  Weak = 28,
  SymbolType = 29,
  SymbolSize = 30,
  Hidden = 31,
  GasLocal = 32,
  Loc = 33,
  FileDirective = 34,
  Include = 35,
  ListingFile = 36,
  Equr = 37,
  Opsyn = 38,
  MacroDef = 39,
  MacroCall = 40,
  Local = 41,
  Undefmac = 42,
  ColonName = 43,
  Goto = 44,
  Prgflags = 45,
  Rept = 46,
  RepeatUntil = 47,
  While = 48,
  Irp = 49,
  Irpc = 50,
  Conditional = 51,
  End = 52,
  Org = 53,
  Opt = 54,
  Cpu = 55,
  PushCpu = 56,
  PopCpu = 57,
  Fpu = 58,
  Pic = 59,
  Fail = 60,
  Module = 61,
  Print = 62,
  MarkedInstruction = 63,
  Mexit = 64,
  Assert = 65,
  Incbin = 66,
  Incdir = 67,
  NumericLabel = 68,
  Comm = 69,
  Fill = 70,
  Instruction = 71,
  LabelsOnly = 72,
  LeadingLabels = 73,
};

inline constexpr std::size_t kStatementKindCount = 74;

inline StatementKind kind_of(const AsmStatement& s) {
  return static_cast<StatementKind>(s.kind);
}

// One row of the directive-name table: the kind's name and the directive
// words the parser maps to it (empty for kinds that no word makes).
struct StatementKindInfo {
  std::string_view name;
  std::span<const std::string_view> directives;
};
const StatementKindInfo& statement_kind_info(StatementKind kind);

// Unit sizes of the size codes b w l s d x p (1 2 4 4 8 12 12); 0 for
// any other code.
std::uint32_t unit_size(std::uint8_t size_code);

// Switches a few directives read by dialect beyond its profile.
struct DialectPassFlags {
  std::uint8_t defined_true_is_one = 0;
  std::uint8_t numbered_sections = 0;
  std::uint8_t common_symbols = 0;
  std::uint8_t common_exported = 0;
  std::uint8_t record_instruction_starts = 0;
  std::uint8_t fail_is_error = 0;
  std::uint8_t module_switch = 0;
  std::uint8_t assert_switch = 0;
  friend bool operator==(const DialectPassFlags&, const DialectPassFlags&) = default;
};

namespace encoder {

// ---------------------------------------------------------------------------
// Executor.

// Carries out the body of one statement in the current pass (the label is
// the dispatcher's). Diagnostics go to the sink; nothing is returned.
void execute_directive(PassState& state, const AsmStatement& statement, bool layout,
                       AsmDiagnosticSink& sink);

// The evaluation context of a directive operand at the current place.
EvalContext directive_context(PassState& state, bool layout);
// The same written into `ctx`, a default-made context (or one extending
// it, such as an instruction's).
void fill_directive_context(PassState& state, EvalContext& ctx);
// Completes a context from the state: date, time, string variables, the
// per-dialect flag bits.
EvalContext expr_context_for(PassState& state, EvalContext partial);
// The context of a saved definition site.
EvalContext eval_context(PassState& state, const DefinitionSite& site);

// The section number of the evaluation context: text 1, data 2, bss 3, a
// named section i + 4.
std::uint16_t current_section_number(const PassState& state);
// Origin delta + data length + pending fill of the current section.
std::uint32_t current_address(PassState& state);

// The name an equate-like statement defines (its name operand, else its
// label, a local label qualified under the current scope), or none.
std::optional<std::string> statement_label_name(const PassState& state,
                                                 const AsmStatement& statement);
// Runs one statement through the dispatcher with the current file name
// set to the file the statement's text came from.
void run_statement_in_file(PassState& state, const AsmStatement& statement, bool layout,
                           AsmDiagnosticSink& sink);
// The tokenizer options the executor uses for text of its own.
TokenizerOptions lexer_flags_for(Dialect dialect);
DialectPassFlags dialect_pass_flags_for(Dialect dialect);

// A constant operand: the value when absolute, else the fallback with
// "{description} does not evaluate to a constant; using {fallback}" by
// policy (category expr-fallback) when `report` is set.
std::int64_t eval_fill_value(PassState& state, const EvalContext& ctx, const AsmExpr& e,
                             std::int64_t fallback, std::string_view description, bool report,
                             AsmDiagnosticSink& sink, std::uint32_t start, std::uint32_t end);

// Appends a Section change record in the probe pass.
void note_section_switch(PassState& state, bool layout);
// Appends an entry to the trace of the pass.
void record_trace(PassState& state, bool layout, TraceEntry entry);
// Writes what a symbol now holds into the trace and, in the probe pass,
// into the pending-definition journal.
void record_definition(PassState& state, bool layout, std::string_view name);

// ---------------------------------------------------------------------------
// Data items.

// Writes one item of a data directive of the given size code at the
// current location (bytes, relocations, PIC checks, floating forms).
void emit_data_item(PassState& state, std::uint8_t size, const AsmExpr& item, bool layout,
                    AsmDiagnosticSink& sink);

// ---------------------------------------------------------------------------
// CPU checks used by the instruction statements and the encoders.

std::string_view cpu_display_name(std::uint8_t cpu);
std::string cpu_requirement_text(std::uint8_t instr_kind);
// Reports instructions and addressing modes the target lacks; `instr_kind`
// 255 has it found from the mnemonic.
void check_cpu(PassState& state, const AsmStatement& statement, std::uint8_t instr_kind,
               AsmDiagnosticSink& sink);
// False (with "instruction requires {} operand(s)") when the statement has
// fewer operands than needed.
bool check_operand_count(const AsmStatement& statement, std::size_t needed,
                         AsmDiagnosticSink& sink, std::string_view file_name);

// ---------------------------------------------------------------------------
// Prologue of every statement, lists and expansions.

// Word alignment of instructions and sized data, and the ORG directive.
void align_and_origin(PassState& state, const AsmStatement& statement, bool layout,
                      AsmDiagnosticSink& sink);
bool is_directive_like_mnemonic(std::string_view name);
// Runs a statement list with RMAC GOTO, MEXIT and the 10,000-step limit.
void run_with_goto(PassState& state, const std::vector<AsmStatement>& statements, bool layout,
                   AsmDiagnosticSink& sink);
// Parses an IRP/IRPC expansion text and runs it one level deeper; every
// diagnostic of the expansion is placed at the statement.
void expand_irp_text(PassState& state, std::string text, std::uint32_t start, std::uint32_t end,
                     bool layout, AsmDiagnosticSink& sink);
// A label-field word that names a defined macro and has no colon.
bool label_is_macro_call(const PassState& state, const AsmStatement& statement);
// Whether a mnemonic is one of the directives some dialects write in the
// mnemonic field (PUSH, XREF, TXTLONG ...), which the instruction handler
// runs after the encoders and macro calls have declined it.
bool is_mnemonic_field_directive(std::string_view mnemonic);

// Macro definition registration.
void define_macro(PassState& state, const AsmStatement& statement, bool layout,
                  AsmDiagnosticSink& sink);

// ---------------------------------------------------------------------------
// Deferred definitions and their replay.

DefinitionSite capture_site(PassState& state);
struct DeferrableCount {
  std::uint32_t count = 0;
  std::optional<DefinitionSite> site;
};
DeferrableCount evaluate_deferrable_count(PassState& state, const AsmExpr& count, bool layout,
                                          bool deferral_allowed);
void collect_symbol_name(const AsmExpr& e, std::vector<std::string>& names);
bool list_is_definition_only(const PassState& state, const std::vector<AsmStatement>& statements);
void defer_reservation(PassState& state, std::uint8_t size, const AsmExpr& count,
                       std::uint32_t pass1_count, DefinitionSite site);
std::optional<std::string> resolve_include_path(PassState& state, std::string_view path,
                                                std::optional<std::uint32_t> offset);
AsmDiagnosticSink new_default_sink();
// Re-runs the journal entries whose values follow the layout, until the
// values of the names concerned stop changing.
void replay_definitions(PassState& state, AsmDiagnosticSink& sink);

// Deferred REPT blocks. A statement is definition-only when it is an EQU
// (not REG), SET, macro definition or label-field word, an INCDIR without
// labels, or a REPT without labels whose body is all definition-only.
bool is_definition_only(const AsmStatement& statement);
// The names the statements define (labels and equate names; a block
// without one is searched instead), local ones under the current scope.
void collect_defined_names(PassState& state, const std::vector<AsmStatement>& statements,
                           std::vector<std::string>& names);
// Runs a deferred REPT body at its site: the count and the equates are
// evaluated there, labels take the site's location. The number of
// failures: a count that is not absolute, and each equate that defined
// nothing.
std::uint32_t run_deferred_rept(PassState& state, const AsmExpr& count,
                                const std::vector<AsmStatement>& body, const DefinitionSite& site,
                                std::uint32_t start, std::uint32_t end, AsmDiagnosticSink& sink);

}  // namespace encoder
}  // namespace asm_core
