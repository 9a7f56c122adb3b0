// The inliner: the splice of one callee body into a caller, the indices it
// reads a module through (callee names, call graph, recursion, frames), the
// instruction count of its size limits, the callback specialisation, the
// heuristic inliner that decides which calls are replaced, the inline pass
// of the module pipeline, and the set of functions that may run code the
// module cannot see while they run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/context.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/lib/inst_copy.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/options.hpp"

namespace cc_core {

namespace inline_cost {
// Instructions of the blocks on top of `start`: nops and phis of fewer than
// two incoming values do not count, nor does a block that calls an
// assertion-failure routine by name; terminators are not counted.
std::uint64_t count_instructions(std::span<const IrBlock> blocks, std::uint64_t start);
}  // namespace inline_cost

namespace inline_ {

// The symbol each `global_addr` result of one function stands for.
using GlobalAddrIndex = HashMap<ValId, std::string>;
// Function name to the module functions it calls, each once, in the order
// of the first call.
using CallGraph = HashMap<std::string, std::vector<std::string>>;
using CalleeSnapshot = HashMap<std::string, IrFunction>;
using EligibleCallees = HashMap<std::string, const IrFunction*>;

GlobalAddrIndex index_global_addrs(const IrFunction& f);
// The call's direct name, else the symbol of the `global_addr` that made its
// callee value; nothing for any other call.
std::optional<std::string_view> call_target_name(const CallData& c, const GlobalAddrIndex& index);
CallGraph index_calls(const std::vector<IrFunction>& functions);
// The functions on a cycle of the graph (a function calling itself too).
HashSet<std::string> find_recursive_functions(const CallGraph& graph);
// Functions the cost mode may inline; weak ones never (a strong definition
// of another unit may take their place at the link).
EligibleCallees collect_eligible_functions(const std::vector<IrFunction>& functions,
                                           const HashSet<std::string>& recursive);
// Copies of the non-recursive, non-weak functions: the bodies the heuristic
// inliner copies into callers.
CalleeSnapshot snapshot_callees(const std::vector<IrFunction>& functions,
                                const HashSet<std::string>& recursive);
// Whether the callee's stack slots, with both functions' values, stay
// within 32 KiB once the callee is copied into the caller.
bool frame_fits(const IrFunction& caller, const IrFunction& callee);
// A call other than one of the assertion-failure routines by name.
bool has_real_calls(std::span<const IrBlock> blocks);
bool is_assert_routine(std::string_view name);

// Replaces the call at (block, inst) of the caller by a copy of the callee's
// body joined in a new continuation block; answers the value renaming used
// (empty when the instruction there is no call). The caller checks first
// that the call may be inlined.
ValueMap inline_call_site(IrFunction& caller, std::uint64_t block, std::uint64_t inst,
                          const IrFunction& callee);

// At level 3: clones of small looping functions whose pointer parameters
// only serve as callees of indirect calls, for the module functions calls
// pass there, with those calls made direct; the calls are redirected.
bool specialize_callbacks(IrModule& m, const OptFlags& flags,
                          const HashSet<std::string>& size_names);
// Where each function of a merged module comes from: the position of its
// unit, and whether that unit exported it.
struct FunctionOrigin {
  std::size_t unit = 0;
  bool exported = false;
};
using FunctionOrigins = HashMap<std::string, FunctionOrigin>;

// The heuristic inliner over the module; true when anything changed. Over
// a merged module whose units `origins` records, a call to a function
// another unit exported is replaced only when the callee goes with it (its
// only call, no longer exported, its address not taken) or is no larger
// than a call, so that no unit's code grows by copies its own compile could
// not make; names `origins` lacks (copies the pipeline made) are free of it.
bool inline_calls(IrModule& m, const OptFlags& flags, const HashSet<std::string>& size_names,
                  const FunctionOrigins* origins = nullptr);

// The inline pass of the module pipeline ("inline-initial", "inline-late").
// In the cost mode (`cost_inlining` 1) the heuristic inliner only does what
// attributes force and the cost-model policy decides the rest, inside the
// growth budget when there is one; `created` receives the names of the
// functions the cost mode changed or added; `origins`, when given, keeps
// the heuristic inliner to a merged module's units (the LTO pipeline's).
bool run_inline(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                GrowthBudgetState* budget, InliningState* created,
                const FunctionOrigins* origins = nullptr);
// The same with a growth budget of its own in the cost mode (the module
// pipeline's allowances), none otherwise; true when the module changed.
bool run_inline_with_own_budget(IrModule& m, const CompileOptions& options, const CcContext& ctx);
bool run_cost_mode(IrModule& m, const CompileOptions& options, const CcContext& ctx,
                   GrowthBudgetState* budget, InliningState* created);

// The functions that may, while they run, run code this module cannot
// follow or be entered again: those on a cycle of calls, those with a call
// whose target no index names, and every function that calls one of them.
// A call to a routine the module does not define (or defines weakly) may
// call back into every function another unit can reach: the exported ones
// and those whose address the module takes; the purity table's library
// routines excepted.
HashSet<std::string> opaque_call_closure(const IrModule& m);

}  // namespace inline_
}  // namespace cc_core
