// The optimisation pipelines: the module pipeline, the per-function
// pipeline, the sub-pipelines (tail calls, strength reduction, growth
// commits) and the late pipeline, with the analyses they hand to their
// steps (module facts, global name sets, per-function options) and the
// removal of unreachable blocks.
//
// Every step has a fixed kebab-case name and is followed by the after-step
// hook, which records a pass remark and verifies the IR when the audit
// switches ask for it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cc-core/context.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/options.hpp"

namespace cc_core {

// A function's size as the growth budget counts it: its instructions
// other than nop, and those of them inside loops.
struct FunctionSize {
  std::uint64_t size = 0;
  std::uint64_t loop_size = 0;
  bool operator==(const FunctionSize&) const = default;
};

// The module's code-growth budget (opt/growth): the sizes the functions had
// when it was made, the growth the inliner was excused per function, and the
// limits. The module pipeline owns it; the inliner raises it.
struct GrowthBudgetState {
  std::map<std::string, FunctionSize, std::less<>> baselines;
  std::map<std::string, FunctionSize, std::less<>> excused;
  std::uint64_t module_limit = 0;
  std::uint64_t caller_allowance = 0;
  std::uint64_t loop_allowance = 0;
};

// Three sets of global names the steps consult; all empty means "nothing
// known about any global".
struct GlobalNameSets {
  HashMap<std::string, bool> named_globals;  // name to its public flag
  HashSet<std::string> constant_tables;
  HashSet<std::string> private_unescaped;
};

struct ModuleFacts {
  const CompileOptions* options = nullptr;
  HashMap<std::string, std::string> literal_texts;
  // The initial bytes of the unit's globals whose address stays inside it
  // and that no function writes (none: zero-filled).
  HashMap<std::string, std::optional<std::vector<std::uint8_t>>> private_initialisers;
  HashMap<std::string, std::vector<GlobalReloc>> global_relocations;
  HashSet<std::string> extern_globals;
  // Globals that no call changes: unescaped and written by no function.
  HashSet<std::string> unexposed_globals;
  HashSet<std::string> isolated_statics;
  CcAmbient ambient;
  std::string file_name;
};

// The inliner's state shared by both inlining steps and the late pipeline:
// the names of the functions the inliner added.
using InliningState = HashSet<std::string>;

struct LatePipelineContext {
  const CompileOptions& options;
  const CcContext& context;
  std::string_view file_name;
  const InliningState& inliner_created;
  const std::optional<GrowthBudgetState>& growth_budget;
};

namespace module_scan {
class PlainAddressTable;  // opt/module_scan/module_scan.hpp
}  // namespace module_scan

namespace pipeline {

// Removes blocks unreachable from the entry and the phi entries of removed
// edges, then renumbers the blocks by position.
void remove_unreachable_blocks(IrFunction& f);
// Block renumbering is the folding family's (one function for every caller).
using fold::renumber_blocks;
// The options of one function: byte 0 (optimise for size) set for the whole
// unit or for the names of the opt-size list.
OptFlags function_size_options(const OptFlags& flags, const HashSet<std::string>& opt_size_names,
                               std::string_view name);
GlobalNameSets collect_global_name_sets(const IrModule& m, std::size_t limit);
// The same, asking the escape indexes `plain` keeps for `m`.
GlobalNameSets collect_global_name_sets(const IrModule& m, std::size_t limit,
                                        const module_scan::PlainAddressTable& plain);
void collect_flagged_names(const std::vector<StringLiteral>& strings,
                           HashMap<std::string, std::string>& out);
// The initial bytes of the globals the unit alone decides and no function
// writes (`written`: written_globals).
void collect_private_initialisers(
    const std::vector<IrGlobal>& globals, const HashSet<std::string>& escaped,
    const HashSet<std::string>& written,
    HashMap<std::string, std::optional<std::vector<std::uint8_t>>>& out);
void collect_global_relocations(const std::vector<IrGlobal>& globals,
                                HashMap<std::string, std::vector<GlobalReloc>>& out);
HashSet<std::string> escaped_globals(const IrModule& m);
HashSet<std::string> escaped_globals(const IrModule& m, const module_scan::PlainAddressTable& plain);
// The globals some function stores to, or whose address one lets go where
// stores through it cannot be seen (`escaping`:
// module_scan::escaping_global_addresses).
HashSet<std::string> written_globals(const IrModule& m, const HashSet<std::string>& escaping);
HashSet<std::string> written_globals(const IrModule& m, const HashSet<std::string>& escaping,
                                     const module_scan::PlainAddressTable& plain);
ModuleFacts build_module_facts(const IrModule& m, const CompileOptions& options,
                               const CcAmbient& ambient, std::string_view file_name);
// Copies the purity facts into every function.
void copy_purity_facts(IrModule& m);
// The same, with the plain addresses of `m` found once by the caller for
// both while its instructions stay as they are.
ModuleFacts build_module_facts(const IrModule& m, const module_scan::PlainAddressTable& plain,
                               const CompileOptions& options, const CcAmbient& ambient,
                               std::string_view file_name);
void copy_purity_facts(IrModule& m, const module_scan::PlainAddressTable& plain);

PassRecords run_function_pipeline(IrFunction& f, const OptFlags& options, const ModuleFacts& facts,
                                  const CcAmbient& ambient,
                                  const std::optional<GrowthBudgetState>& budget,
                                  std::uint64_t rest_size, const GlobalNameSets& names);
PassRecords run_function_pipeline_default(IrFunction& f, const OptFlags& options,
                                          const ModuleFacts& facts, const CcAmbient& ambient);
// False means an error is in the sink.
bool run_function_pipelines(const ModuleFacts& facts, IrModule& m, int repetitions,
                            const std::optional<GrowthBudgetState>& budget, DiagnosticSink& sink);
// The same, with the global name sets of `m` as it is now found by the caller.
bool run_function_pipelines(const ModuleFacts& facts, IrModule& m, int repetitions,
                            const std::optional<GrowthBudgetState>& budget, DiagnosticSink& sink,
                            const GlobalNameSets& names);
// The same, handing each step's records to `report`, which answers
// whether the run goes on.
bool run_function_pipelines(const ModuleFacts& facts, IrModule& m, int repetitions,
                            const std::optional<GrowthBudgetState>& budget,
                            const GlobalNameSets& names,
                            const std::function<bool(PassRecords)>& report);

// The per-function pipeline's and the strength-reduction sub-pipelines'
// tables as text: their gates, clean-up chains and rows in order.
std::string describe_function_pipelines();
// The late pipeline's table as text, with the tables of its per-function
// stretches.
std::string describe_late_pipeline();
// The module pipeline's table as text, up to the late pipeline.
std::string describe_module_pipeline();

PassRecords run_tco_pipeline(IrModule& m, bool verify_each, bool remarks, bool lto);
PassRecords run_strength_reduce_loops(IrFunction& f, bool verify_each, bool remarks);
PassRecords run_strength_reduce_values(IrFunction& f, bool verify_each, bool remarks);
PassRecords run_strength_reduction(IrFunction& f, bool verify_each, bool remarks);
// 255 when the grown function fits (the copy is dropped); otherwise the
// refusing scope's code, and the function is put back from the copy.
std::uint8_t commit_function_growth(IrFunction& grown, IrFunction copy,
                                    const GrowthBudgetState& budget, std::uint64_t rest_size);

bool any_name_in_set(const InliningState& set, std::vector<std::string> names);
void retain_names_in_set(std::vector<std::string>& names, const InliningState& set);

// Identical function folding.
bool fold_identical_functions(IrModule& m, bool prune);
bool is_fold_candidate(const HashSet<std::string>& protected_names, const IrFunction& f);
// Replaces v's body by one block that calls `target` with v's parameters
// and returns its result.
void make_thunk(IrFunction& v, const IrFunction& target);

}  // namespace pipeline

// The module pipeline from a lowered module: every step after the front end
// (the hooks, promotion, the dumps, the per-function pipeline, tail calls,
// the interprocedural steps, growth checks and the late pipeline). Failure
// (none) means the reasons are in the sink.
std::optional<IrModule> run_module_pipeline(IrModule m, std::string_view file_name,
                                            const CompileOptions& options, DiagnosticSink& sink,
                                            const CcContext& context);

std::optional<IrModule> run_late_pipeline(IrModule m, const LatePipelineContext& ctx,
                                          DiagnosticSink& sink, const ModuleFacts& facts);
namespace pipeline {
// False, with the error in the sink, when the module computes with floating
// point and the options give it neither a coprocessor nor the software
// routines.
bool floats_supported(const IrModule& m, const CompileOptions& options, DiagnosticSink& sink,
                      std::string_view file);
// Dead code, dead stores and dead slots after a rewrite that copied or
// merged stores, and the dead initialisations that leaves, until none is left.
void tidy_dead_stores(IrFunction& f);
}  // namespace pipeline

namespace growth {
// Per function name, its size as the growth budget measures it.
std::map<std::string, FunctionSize> function_sizes_by_name(std::span<const IrFunction> functions);
}  // namespace growth

}  // namespace cc_core
