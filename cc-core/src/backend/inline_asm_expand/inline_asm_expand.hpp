// Expansion of the assembler's own constructs (macros across statements,
// REPT, IRP, IRPC, conditional blocks on equates, SET, the RS/SO/FO
// counters, INCLUDE) in a module's inline assembly, before the module is
// emitted. A module whose assembler texts hold plain statements only comes
// back unchanged, without a copy.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/statement.hpp"
#include "base/result.hpp"
#include "cc-core/context.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::inline_asm_expand {

// Why expansion failed, and at which asm statement's source line (0 for a
// file-scope string). `text` is the C operand ("%1") or the macro name the
// message names; `diagnostics` the assembler's own (file, message) pairs.
struct InlineAsmExpansionError {
  enum class Kind : std::uint8_t {
    AsmDiagnostics,
    LimitExceeded,
    NeedsAbsoluteCount,
    OperandInRegister,
    IndefiniteMacro,
    UnknownInvocationCounter,
    UnknownSubstitutionMode,
    ForeignOperand,
  };
  Kind kind = Kind::LimitExceeded;
  std::uint32_t line = 0;
  std::string text;
  std::vector<std::pair<std::string, std::string>> diagnostics;
  bool operator==(const InlineAsmExpansionError&) const = default;
};

struct Unchanged {};
using ExpansionResult = std::variant<Unchanged, IrModule, InlineAsmExpansionError>;

ExpansionResult expand_inline_asm(const IrModule& module, std::uint8_t cpu, std::uint8_t fpu,
                                  bool alternate_naming, const CcContext& context);

// The message of the emitter's diagnostic for a failed expansion.
std::string fmt_expansion_error(const InlineAsmExpansionError& e);

// The text holds an INCLUDE line or a statement that needs the engine.
bool text_needs_expansion(std::string_view text);
bool statement_needs_expansion(const asm_core::AsmStatement& s);
bool any_template_needs_expansion(const IrModule& module);
bool any_template_contains(const IrModule& module, std::string_view text);

// The operand prefix: "__kzcc_operand_" lengthened with '_' until no
// file-scope string and no template holds it.
std::string operand_prefix_for(const IrModule& module);

// Template operand references %N (N below `count`) written as operand
// symbols, and back. "%%" and references past the count stay as written.
std::string operands_to_symbols(std::string_view templ, std::string_view prefix,
                                std::uint64_t statement, std::uint64_t count);
std::string symbols_to_operands(std::string_view text, std::string_view prefix,
                                std::uint64_t statement, std::uint64_t count);

// One IRP or IRPC block around a statement: its symbol (leading '\'
// dropped, lower-cased) and its values (IRPC: the one string, taken a
// character at a time).
struct IrpScope {
  std::string symbol;
  std::vector<std::string> values;
  bool per_character = false;
  bool operator==(const IrpScope&) const = default;
};

// One INCLUDE statement: its operand as written, the loops around it
// (outermost first), its offset and whether a macro definition holds it.
struct IncludeSite {
  std::string operand;
  std::vector<IrpScope> scopes;
  std::uint32_t source_offset = 0;
  bool inside_macro = false;
  bool operator==(const IncludeSite&) const = default;
};

// A file an INCLUDE statement may name, and the file holding the statement.
struct IncludeReference {
  std::string file;
  std::string name;
};

enum class IncludeSelector : std::uint8_t { Outside, Inside };

// The statement lists nested in a statement (a block body, both branches
// of a conditional), in source order.
std::vector<const std::vector<asm_core::AsmStatement>*> nested_statement_lists(
    const asm_core::AsmStatement& s);
// The loop variable of an IRP or IRPC statement; none for a loop over
// nothing, which never runs its body.
std::optional<IrpScope> irp_scope_of(const asm_core::AsmStatement& s);
// A text cut into its characters (UTF-8 sequences kept whole), as IRPC
// takes them.
void append_characters(std::string_view text, std::vector<std::string>& out);

// Names (leading '.' dropped, upper-cased) that EQU and SET statements
// assign, at any depth, labels of those statements included.
void collect_assigned_names(const std::vector<asm_core::AsmStatement>& list,
                            boost::unordered_flat_set<std::string>& names);
// Labels defined inside block bodies (all labels when `nested`).
void collect_block_labels(const std::vector<asm_core::AsmStatement>& list, bool nested,
                          boost::unordered_flat_set<std::string>& names);
// The INCLUDE statements inside or outside macro definitions, with the
// IRP and IRPC blocks around each; a loop over nothing is not walked.
void collect_include_statements(const std::vector<asm_core::AsmStatement>& list, bool inside,
                                IncludeSelector selector, std::vector<IrpScope>& scopes,
                                std::vector<IncludeSite>& out);
// Every file name a site can take once the macro's arguments (by number
// or parameter name, defaults for blank ones) and each combination of
// its loop values are put in; at most 4096 combinations.
std::vector<std::string> include_name_candidates(
    const IncludeSite& site, const std::vector<std::string>& parameters,
    const std::vector<std::string>& arguments,
    const std::vector<std::optional<std::string>>& defaults);
// The sites' candidate names, each paired with the file holding it.
void resolve_include_references(std::vector<IncludeSite> sites, std::string_view default_file,
                                std::vector<IncludeReference>& out);

// ---- Macro arguments, references and loop bindings ----

// One bound loop variable: its symbol and the value it takes.
struct IrpBinding {
  std::string name;
  std::string value;
  bool operator==(const IrpBinding&) const = default;
};

// The zero-based parameter a reference ("\1", "\{2}", "\name") names.
std::optional<std::size_t> parse_arg_index(std::string_view ref,
                                           const std::vector<std::string>& parameters);
// Leading dots and a .b/.w/.l/.s suffix dropped, upper case.
std::string canonical_macro_name(std::string_view name);
// One level of angle brackets off an argument bracketed as a whole.
std::string_view strip_angle_quotes(std::string_view arg);
// Trimmed, angle brackets off, quote characters off both ends.
std::string unquote_argument(std::string_view arg);
// Parameter references replaced by the invocation's arguments (defaults
// for missing ones); one without a value vanishes, or stays as written
// when `keep_unresolved`.
std::string substitute_macro_args_indexed(std::string_view text,
                                          const std::vector<std::string>& parameters,
                                          const std::vector<std::optional<std::string>>& arguments,
                                          const std::vector<std::optional<std::string>>* defaults,
                                          bool keep_unresolved);
// Loop-variable references replaced by their latest binding; `unbound`
// gets a variable of `loops` the text names without a binding.
std::string substitute_macro_args(std::string_view text, const std::vector<IrpBinding>& bindings,
                                  const std::vector<IrpScope>& loops,
                                  std::optional<std::string>* unbound);
// Every combination of the loops' values, outermost slowest, at most 4096.
std::vector<std::vector<IrpBinding>> irp_binding_sets(
    const std::vector<IrpScope>& loops, const std::vector<std::string>& parameters,
    const std::vector<std::optional<std::string>>& arguments,
    const std::vector<std::optional<std::string>>* defaults, bool substitute_parameters,
    bool keep_unresolved);
// The symbol names an argument mentions (register names left out), upper case.
void collect_argument_symbols(std::string_view argument,
                              boost::unordered_flat_set<std::string>& out);

// ---- The macro catalogue ----

struct MacroSignature {
  std::vector<std::string> parameter_names;
  std::vector<std::optional<std::string>> defaults;
  bool operator==(const MacroSignature&) const = default;
};

// An invocation a macro body may make: the invoked word (canonical, it
// may hold references), its arguments and the loops around it.
struct BodyInvocation {
  std::string callee;
  std::vector<std::string> arguments;
  std::vector<IrpScope> loop_frames;
};

struct ResolvedInvocation {
  std::string macro;
  std::vector<std::string> arguments;
};

// An invocation a text makes, and the file its line comes from.
struct StatementInvocation {
  std::vector<std::string> arguments;
  std::string source;
  bool operator==(const StatementInvocation&) const = default;
};

// What the module's macro definitions say, by canonical macro name.
struct MacroCatalogue {
  std::map<std::string, std::vector<std::string>> parameter_names;
  std::map<std::string, std::vector<std::optional<std::string>>> parameter_defaults;
  std::map<std::string, std::vector<MacroSignature>> signatures;
  // Parameters whose argument names a symbol the body defines.
  std::map<std::string, std::set<std::size_t>> symbol_name_positions;
  std::map<std::string, std::vector<BodyInvocation>> body_invocations;
  std::map<std::string, std::vector<IncludeSite>> body_includes;
  std::map<std::string, std::vector<StatementInvocation>> statement_invocations;
};

// An include file a statement may name: the macro whose body or argument
// holds the statement (none outside macros), the including file, the name.
struct IncludeCandidate {
  std::optional<std::string> macro;
  std::string including_file;
  std::string include_name;
  auto operator<=>(const IncludeCandidate&) const = default;
};

std::vector<ResolvedInvocation> resolve_invocation_site(
    const BodyInvocation& site, const std::vector<std::string>& parameters,
    const std::vector<std::optional<std::string>>& arguments,
    const std::vector<std::optional<std::string>>* defaults, bool keep_unresolved);

// The symbol-name reference ("\1 equ ...") of an EQU or SET statement.
std::optional<std::string> statement_name_reference(const asm_core::AsmStatement& s,
                                                    std::string_view text);
std::optional<std::size_t> backslash_reference_span(std::string_view text);
std::string_view strip_leading_labels(std::string_view text);
void collect_name_parameters(const std::vector<asm_core::AsmStatement>& list, std::string_view text,
                             const std::vector<std::string>& parameters,
                             std::set<std::size_t>& out);
void collect_name_parameters_by_line(std::string_view text, std::uint32_t start, std::uint32_t end,
                                     const std::vector<std::string>& parameters,
                                     std::set<std::size_t>& out);

void register_macro_definitions(MacroCatalogue& c, const std::vector<asm_core::AsmStatement>& list,
                                std::string_view text);
std::vector<MacroSignature> macro_signatures(const MacroCatalogue& c, const std::string& name);
void collect_invocation_symbol_names(const MacroCatalogue& c, const std::string& name,
                                     const std::vector<std::string>& arguments,
                                     boost::unordered_flat_set<std::string>& names);
void close_symbol_name_positions(MacroCatalogue& c);
void collect_statement_invocations(MacroCatalogue& c,
                                   const std::vector<asm_core::AsmStatement>& list,
                                   std::string_view text, std::string_view default_source,
                                   const asm_core::SourceMap* map,
                                   boost::unordered_flat_set<std::string>& names);
// The texts' invocations closed under the invocations macro bodies make
// (at most 64 passes).
std::map<std::string, std::vector<StatementInvocation>> close_invocations(const MacroCatalogue& c);
// One included file (and what it includes, nine levels at most) read into
// the catalogue and the assigned names; a file that cannot be read is
// skipped.
void scan_included_file(fs::FileSystem& fs, std::string_view including, std::string_view name,
                        const std::optional<std::string>& macro, MacroCatalogue& c,
                        boost::unordered_flat_set<std::string>& assigned);

// One replacement of [start, end) of a text by `text`.
struct TextReplacement {
  std::uint32_t start = 0, end = 0;
  std::string text;
};

// A symbol-bearing sub-expression the engine can evaluate: its source
// span and its value.
struct SymbolValue {
  std::uint32_t start = 0, end = 0;
  std::int64_t value = 0;
};

// What the final pass over a text found: a JMP or JSR to a symbol is
// still there, and such a target names an equate.
struct JumpFlags {
  bool jump_remains = false;
  bool names_equate = false;
};

struct JumpRewrite {
  std::string text;
  JumpFlags flags;
};

// An equate whose value was not known when the engine met it: its name
// (a local one qualified), the text of its expression, the statement's
// span, the scope that qualifies the expression's local names, and
// whether that scope was unknown (local names then never settle).
struct DeferredDefinition {
  std::string name;
  std::string expression;
  std::uint32_t start = 0, end = 0;
  std::string scope;
  bool local_labels_blocked = false;
};

// What the module's texts may assign before the engine runs: names that
// EQU and SET statements assign (leading '.' dropped, upper case),
// directly, through macro arguments or in included files; and, for each
// label defined inside a block body, how many texts define it.
struct ModuleKnowledge {
  boost::unordered_flat_set<std::string> assigned;
  boost::unordered_flat_map<std::string, std::uint32_t> label_counts;
};

// The assigned names and label counts of a module whose texts (in
// emission order, operands as operand symbols) are `texts`, included
// files read through `fs`: the catalogue of the texts' macros, and every
// file their INCLUDE statements may name, to a fixed point.
ModuleKnowledge discover_module_knowledge(const std::vector<std::string>& texts,
                                          std::string_view source_name, fs::FileSystem& fs);

// Every label a statement list defines, at any depth (leading '.' dropped,
// upper case).
void defined_label_names(const std::vector<asm_core::AsmStatement>& list,
                         boost::unordered_flat_set<std::string>& names);

// The engine's scope before a top-level text ran: the current non-local
// label, the number of LOCAL scopes opened so far, and whether the scope
// was unknown. A later pass over the text's expansion starts from it.
struct ScopeRecord {
  std::string scope;
  std::uint64_t local_scopes = 0;
  bool unknown = false;
};

// One module's engine: definitions, equates, counters and budgets carry
// over from one text to the next in emission order. `cpu` and `fpu` are
// the compilation's indexes, as the compile options hold them.
class MacroEngine {
 public:
  MacroEngine(std::shared_ptr<fs::FileSystem> fs, std::string file_name,
              std::string operand_prefix, std::uint8_t cpu = 0, std::uint8_t fpu = 0);
  ~MacroEngine();
  MacroEngine(const MacroEngine&) = delete;
  MacroEngine& operator=(const MacroEngine&) = delete;

  // Expands one top-level text (a file-scope string, or a template whose
  // operands are operand symbols).
  base::Result<std::string, InlineAsmExpansionError> expand(std::string_view text);

  // Whether the last expand() left a JMP or JSR to a symbol it could not
  // resolve; such a text gets another pass once every text has run.
  bool pc_call_staged() const;

  // The module's assigned names and label counts, read when deferred
  // equates are settled.
  void set_module_knowledge(ModuleKnowledge knowledge);
  // As the assembler reads a source marked to be read once (OPT INCONCE
  // anywhere in it), the include expansion of every text reads each file
  // once when one of the module's texts carries the mark.
  void seed_include_once(const std::vector<std::string>& texts);
  // The same, found by `source` the first time a deferred equate needs it.
  void set_module_knowledge(std::function<ModuleKnowledge()> source);
  // Settles the deferred equates the expanded top-level text lets the
  // engine know now (run after each text).
  void settle_after_text(std::string_view text);
  // Settles, sweep after sweep, every deferred equate whose value became
  // known, whatever the module may assign later (run once every text has
  // run, before the last jump-target pass).
  void settle_deferred();
  // The names still waiting for a value, in the order deferred.
  std::vector<std::string> deferred_names() const;

  // The jump and call targets of a whole expanded text written with the
  // values the engine knows now.
  base::Result<JumpRewrite, InlineAsmExpansionError> rewrite_jump_targets(std::string_view text);
  // The same, read from the scope a top-level text began in.
  base::Result<JumpRewrite, InlineAsmExpansionError> rewrite_jump_targets(
      std::string_view text, const ScopeRecord& record);
  // The scope record of the last expand().
  ScopeRecord scope_record() const;

  // A function's texts follow: its assembler symbol becomes the scope and
  // is defined (at the location, when the engine knows it).
  void begin_function(std::string_view symbol);
  // A name the module defines outside its texts (an alias), known to be
  // defined, with no value the engine knows.
  void declare_symbol(std::string_view name);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace cc_core::inline_asm_expand
