// Expansion of the assembler's own constructs (macros across statements,
// REPT, IRP, IRPC, conditional blocks on equates, SET, the RS/SO/FO
// counters, INCLUDE) in a module's inline assembly, before the module is
// emitted. A module whose assembler texts hold plain statements only comes
// back unchanged, without a copy.
#pragma once

#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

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

// One module's engine: definitions, equates, counters and budgets carry
// over from one text to the next in emission order.
class MacroEngine {
 public:
  MacroEngine(std::shared_ptr<fs::FileSystem> fs, std::string file_name,
              std::string operand_prefix);
  ~MacroEngine();
  MacroEngine(const MacroEngine&) = delete;
  MacroEngine& operator=(const MacroEngine&) = delete;

  // Expands one top-level text (a file-scope string, or a template whose
  // operands are operand symbols).
  base::Result<std::string, InlineAsmExpansionError> expand(std::string_view text);

  // Whether the last expand() left a JMP or JSR to a symbol it could not
  // resolve; such a text gets another pass once every text has run.
  bool pc_call_staged() const;

  // The jump and call targets of a whole expanded text written with the
  // values the engine knows now.
  base::Result<JumpRewrite, InlineAsmExpansionError> rewrite_jump_targets(std::string_view text);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace cc_core::inline_asm_expand
