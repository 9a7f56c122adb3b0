// The back end's records shared by its stages: the switch set every stage
// receives, the per-function result and failure, and the module result.
#pragma once

#include "backend/codegen/symbols.hpp"
#include "backend/machine/mi_instr.hpp"
#include "backend/vmir/vmir_liveness.hpp"
#include "cc-core/context.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/options.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cc_core::codegen {

using machine::MiInstr;
using m680x0::RegSet;

struct AllocationMemo;
struct BackendSwitches;
struct FixtureFunction;

// Tests only (stages.hpp): a stand-in for selection and allocation, and a
// look at every function the allocation stage receives.
using FixtureSelector = std::function<std::optional<FixtureFunction>(const IrFunction&)>;
using AllocationObserver = std::function<void(const vmir::VmFunction& folded, const IrFunction& f,
                                              const BackendSwitches& sw, bool reserve_a6)>;

// The back-end switch set, derived once from the compilation's options.
struct PreviousEmission;

// The functions (by IR name) one attempt of a unit compiles unlike the
// others: with far branches, or with absolute addresses for the globals
// the others reach pc-relative.
struct FarPlan {
  HashSet<std::string> far_branches;
  HashSet<std::string> absolute_globals;
};

struct BackendSwitches {
  std::uint8_t cpu = 0;  // 0 68000, 1 68020, 2 68030, 3 68040, 4 68060
  std::uint8_t fpu = 0;  // 0 none, 1 software, 2 68881/2, 3 68040, 4 68060
  bool fastcall_alias = false;
  std::uint8_t level = 0;
  bool opt_size = false;
  bool pcrel_globals = false;
  bool schedule = false;
  bool frame_omit_m0 = false;
  bool scc_prezero = false;
  bool small_data = false;
  bool multiuse_global_fold = false;
  bool mulsi3_inline = false;
  bool debug_lines = false;
  bool far_branches = false;
  // Allocations a word-branch attempt of the module keeps for its far-branch
  // attempt (allocation_memo.hpp); none when absent.
  AllocationMemo* allocation_memo = nullptr;
  // Asked of every function once it is compiled, with its instructions:
  // true ends code generation at once with a branch-range failure, which
  // sends the unit to its far-branch attempt. None when absent.
  std::function<bool(const std::vector<machine::MiInstr>&)> certainly_out_of_reach;
  // With word branches, the functions compiled otherwise; none when absent.
  const FarPlan* far_plan = nullptr;
  CcAmbient ambient;
  // The compilation's file system, which INCLUDE in inline assembly reads.
  std::shared_ptr<fs::FileSystem> fs;
  // Incremental emission: when both are set and the module's inline
  // assembly needs no expansion, only the functions named here (and the
  // recursive groups holding them) are compiled again; every other
  // function's text comes from `previous`, and local labels go on from its
  // counter. Absent on the ordinary road.
  const HashSet<std::string>* reemit = nullptr;
  const PreviousEmission* previous = nullptr;
  // Tests only: while set, every function's machine IR and assignment come
  // from the selector instead of selection and allocation (a function it
  // gives nothing for fails selection).
  const FixtureSelector* fixture = nullptr;
  // Tests only: sees every function the allocation stage receives, after
  // the folding steps, before it is allocated.
  const AllocationObserver* allocation_observer = nullptr;
};

// The switch set of a compilation's options.
BackendSwitches derive_switches(const CompileOptions& o, const CcAmbient& ambient,
                                std::shared_ptr<fs::FileSystem> fs = nullptr);
// Whether the assembly-text peephole runs.
bool peephole_enabled(const CompileOptions& o);

struct FunctionFailure {
  const char* reason = "";
  std::optional<std::string> detail;
};

struct FunctionAsm {
  std::string symbol;
  std::vector<MiInstr> instrs;
  std::uint32_t spill_slots = 0;
  std::uint32_t saved_int_regs = 0;
  std::uint32_t saved_float_regs = 0;
  std::int32_t frame_size = 0;
  bool region_allocated = false;
  RegSet clobber_mask = 0;
};

using CalleeClobberMap = HashMap<std::string, RegSet>;

struct EmissionIndex;  // measurement.hpp

// What incremental emission takes over from an earlier emission of the
// same module (the tail of its ModuleAsm), and the module's index when the
// measurement mode made one.
struct PreviousEmission {
  CalleeClobberMap clobber_map;
  HashSet<std::string> leaf_functions;
  std::vector<std::pair<std::string, std::string>> function_texts;  // symbol, its text
  std::int32_t label_counter = 0;
  std::shared_ptr<const EmissionIndex> index = nullptr;
};

// What the driver knows of the module around one function.
struct FunctionEnv {
  const IrModule* module = nullptr;
  const SymbolContext* symbols = nullptr;
  const CalleeClobberMap* clobber_map = nullptr;
  const HashSet<std::string>* leaf_functions = nullptr;
  // The section of each function and initialised global the unit defines
  // for good (none weak), by symbol; "" is the text section.
  const HashMap<std::string, std::string>* defined_sections = nullptr;
};

HashMap<std::string, std::string> defined_sections(const IrModule& m, const SymbolContext& ctx, bool fastcall_alias);

base::Result<FunctionAsm, FunctionFailure> emit_function_asm(const IrFunction& f, const BackendSwitches& sw,
                                                             const FunctionEnv& env);

struct ModuleAsm {
  std::string text;
  std::vector<FunctionAsm> function_results;
  CalleeClobberMap clobber_map;
  HashSet<std::string> leaf_functions;
  std::vector<std::pair<std::string, std::string>> function_texts;  // symbol, its text
  std::int32_t label_counter = 0;
};

// The module's text, its instructions written as `print` says.
base::Result<ModuleAsm, CcDiagnostic> emit_module_asm(const IrModule& m, const BackendSwitches& sw,
                                                      machine::PrintOptions print = {});
// The text of one function's instruction list.
std::string print_instruction_list(const std::vector<MiInstr>& list);

struct CodegenOutput {
  std::string text;
  std::vector<FunctionAsm> functions;
};
base::Result<CodegenOutput, CcDiagnostic> codegen_module(const IrModule& m, const BackendSwitches& sw);
// The machine-IR listing of the emitted functions (the A06 dump).
std::string dump_machine_ir(std::uint8_t level, const std::vector<FunctionAsm>& snapshots);
// codegen_module with only the CPU and FPU set and every other switch off.
base::Result<std::string, CcDiagnostic> codegen_module_text(const IrModule& m, std::uint8_t cpu, std::uint8_t fpu,
                                                            const CcAmbient& ambient);

}  // namespace cc_core::codegen

namespace cc_core::codegen {

// The scratch registers a finished function writes (its clobber mask).
RegSet scratch_regs_written(const std::vector<MiInstr>& list, IrType ret, std::uint8_t fpu);
// The same for a list whose `earlier` answer was taken before passes that
// write no scratch register outside it and remove none's last write: that
// answer. With the edit checks on, the list is walked again; a difference is
// counted and the fresh answer given.
RegSet scratch_regs_written_since(const std::vector<MiInstr>& list, IrType ret, std::uint8_t fpu,
                                  RegSet earlier);
// The registers a function's return value occupies.
RegSet return_register_seed(IrType t, std::uint8_t fpu);

// The groups of mutually recursive functions, callees first (Tarjan's walk,
// iterative).
std::vector<std::vector<std::size_t>> strongly_connected(const std::vector<std::vector<std::size_t>>& succs);
std::vector<std::vector<std::size_t>> function_order(const IrModule& m);
std::optional<std::string> resolve_call_target(const std::vector<IrBlock>& blocks, const IrOperand& callee);

// The sorted "xref" symbols of the module.
// With `only`, the functions' references are those of the named functions.
std::vector<std::string> collect_external_references(const IrModule& m, const SymbolContext& ctx,
                                                     const BackendSwitches& sw,
                                                     const HashSet<std::string>* only = nullptr);
HashSet<ValId> select_inline_mul64(const IrFunction& f, std::uint8_t level);
// The symbols the compiled functions call that the module does not define
// and `known` (the xref block) does not name: runtime routines selection
// chose beyond what the IR foretold. Sorted.
std::vector<std::string> unforeseen_call_targets(const IrModule& m, const SymbolContext& ctx,
                                                 const BackendSwitches& sw, const std::vector<std::string>& known,
                                                 const std::vector<const std::vector<MiInstr>*>& lists);

}  // namespace cc_core::codegen
