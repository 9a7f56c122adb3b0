// Link-time optimisation over the merged IR of all C units of a program:
// the merge itself, the inline-assembly symbol rename and mention test,
// the global access analysis, internalization and the LTO pipeline.
#pragma once

#include <functional>

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cc-core/context.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/options.hpp"
#include "opt/inline/inline.hpp"

namespace cc_core::lto {

// Symbols of the merged module whose storage may be written through their
// address or whose address leaves the optimiser's sight.
using ExposedSymbols = HashSet<std::string>;

// Joins the units (consumed, in link order) into one module named `name`:
// file-local symbols renamed "__tu_{TAG}_{i}_{name}", literals pooled as
// "__str_{TAG}_{i}_{j}", exported symbols resolved by name (a definition
// replaces a declaration, a strong one a weak one), top-level assembly and
// aliases carried in unit order. Duplicate definitions are errors; the
// failure holds every diagnostic recorded.
base::Result<IrModule, std::vector<CcDiagnostic>> merge_lto_modules(std::vector<IrModule> units,
                                                                    std::string_view name);
// The same, recording each definition's unit and whether it exported it.
base::Result<IrModule, std::vector<CcDiagnostic>> merge_lto_modules(
    std::vector<IrModule> units, std::string_view name, inline_::FunctionOrigins* origins);
// The unit prefix of a unit name at a position: its file stem's tag, "_",
// the position.
std::string unit_prefix(std::string_view unit_name, std::size_t index);
// Rewrites the symbols of an assembly text: a run "_name" or "@name" or
// "@_name" whose name is a key becomes the key's new name; bare runs and
// quoted text stay as they are.
std::string rename_asm_symbols(std::string_view text, const HashMap<std::string, std::string>& renames);

// Whether `word` stands in `text` with no identifier character touching it.
bool contains_word(std::string_view text, std::string_view word);
// Whether an assembly text names the symbol: "_name", "@name" or the bare
// name as a word.
bool asm_mentions_symbol(std::string_view text, std::string_view name);
// The words of some assembly texts, each text read once: `mentions` answers
// as asm_mentions_symbol would for one of them. The texts must outlive it.
class AsmWords {
 public:
  void add(std::string_view text);
  bool mentions(std::string_view name) const;

 private:
  // Identifier runs no at sign comes before, and runs after an at sign
  // that stands alone.
  HashSet<std::string> plain_;
  HashSet<std::string> after_at_;
  // For a name that is no identifier run the word test runs on the texts.
  std::vector<std::string_view> texts_;
};
ExposedSymbols analyze_global_accesses(const IrModule& m);
// The same without the exported names: what the module's own code and
// data expose, where a constant's address in any data exposes nothing.
ExposedSymbols code_exposed_symbols(const IrModule& m);

// The names outside code may reach in a whole program besides main: those
// the link's other inputs leave undefined (given), the weak definitions,
// the names of the top-level assembly and of the aliases.
HashSet<std::string> program_roots(const IrModule& m, const HashSet<std::string>& undefined_elsewhere);
// For a module that defines main: drops what no root reaches and takes the
// exported flag from the rest but the roots. True when the module changed.
bool internalize(IrModule& m, const HashSet<std::string>& roots);

// The facts the per-function pipeline takes, for the merged program: the
// literal texts; the initial bytes of the globals no code writes and whose
// address stays in sight; the relocations; the volatile globals; the
// globals no call changes; those only main names. A weak global, one in a
// section of its own and an exported writable one are in none of the sets
// that let loads or stores of them be folded.
ModuleFacts lto_module_facts(const IrModule& m, const CompileOptions& options, const CcAmbient& ambient);

// The 52 steps of the LTO pipeline over the merged module, with the
// after-step hooks and, under a growth budget, the checkpoints; a failure
// stops it.
PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                         const HashSet<std::string>& roots);
// The same, calling `tap` with the module and the step's name right after
// each module step's operation and before its hook: what a test uses to
// see a step's failure stop the pipeline.
using StepTap = std::function<void(IrModule&, std::string_view)>;
PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                         const HashSet<std::string>& roots, const StepTap& tap);
// The same over a merge whose units `origins` records: a function one unit
// exported is inlined into another's code only when it goes with it.
PassRecords lto_pipeline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                         const HashSet<std::string>& roots, const inline_::FunctionOrigins& origins);
// The LTO pipeline's table as text: its gates, clean-up chains and rows in
// order, with the tables of its per-function stretches.
std::string describe_lto_pipeline();

}  // namespace cc_core::lto
