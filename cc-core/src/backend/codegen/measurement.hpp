// The back end's measurement mode: the module emitted as a real compilation
// would emit it, but with calls to named symbols printed in their absolute
// long form ("jsr (sym).L", so that a measured call has the size and time of
// the longest call), with one record per function of what its allocation
// cost and which calls and inline assembly it kept, and the callee summary
// the emission ended with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "backend/codegen/backend.hpp"
#include "backend/codegen/instr_cost.hpp"

namespace cc_core::codegen {

// Registers live together, per bank.
struct Banks {
  std::uint64_t data = 0;
  std::uint64_t address = 0;
  std::uint64_t floating = 0;
  bool operator==(const Banks&) const = default;
};

// What register allocation cost one function.
struct AllocationCost {
  Banks pressure;
  std::uint64_t spilled_values = 0;
  std::uint32_t frame_bytes = 0;
  std::uint64_t saved_integer_registers = 0;
  std::uint64_t saved_float_registers = 0;
  bool spill_all = false;
  bool operator==(const AllocationCost&) const = default;
};

// An inline assembly line as it was emitted, with the two numbers
// selection attached to it.
struct MarkedAsmLine {
  std::string text;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  bool operator==(const MarkedAsmLine&) const = default;
};

// The work of one IR block as allocated: its instructions' cycles one after
// the other, and its calls.
struct AllocatedCallWork {
  std::optional<std::string> target;  // none for an indirect call
  bool operator==(const AllocatedCallWork&) const = default;
};
struct AllocatedBlockWork {
  CostValue serial_cycles;
  std::vector<AllocatedCallWork> calls;
  bool extension_floor = false;
  bool operator==(const AllocatedBlockWork&) const = default;
};
using BlockWorks = std::map<BlockId, AllocatedBlockWork>;

// The control of one IR block as the flow record keeps it.
struct ControlRecord {
  BlockId block = 0;
  IrTerminator term;
  bool operator==(const ControlRecord&) const = default;
};

// The work of a whole allocated function: all of it, the prologue's (the
// first block's label is not printed, so its code and the prologue's count
// as the first block's and `entry` stays empty), each IR block's (every
// block has an entry), the IR blocks' terminators in
// order, whether the machine branches follow those terminators, and
// whether some instruction takes a variable number of cycles by its data
// (a multiply, a divide, a shift by a register).
struct AllocatedFlowWork {
  AllocatedBlockWork total;
  AllocatedBlockWork entry;
  BlockWorks blocks;
  std::vector<ControlRecord> control;
  bool native_control_matches_ir = true;
  bool native_variable_arithmetic = false;
  bool operator==(const AllocatedFlowWork&) const = default;
};

// The measurement of one emitted function.
struct FunctionMeasurementRecord {
  std::string symbol;
  std::vector<std::optional<std::string>> call_targets;  // callee names, in order
  std::vector<MarkedAsmLine> inline_asm;
  AllocationCost allocation;
  bool has_raw_text = false;  // some instruction is kept as assembler text
  // Per IR block from its label to the next; none when a block's label
  // appears twice.
  std::optional<BlockWorks> block_works;
  // None when a label appears twice or the IR function is unknown.
  std::optional<AllocatedFlowWork> flow;
};

// The callee facts the emission ended with, in name order.
struct CalleeSummary {
  std::map<std::string, RegSet> clobbers;
  std::set<std::string> frame_leaves;
  bool operator==(const CalleeSummary&) const = default;
};

struct ModuleMeasurement {
  std::string text;
  std::vector<FunctionMeasurementRecord> records;  // one per emitted function, in module order
  CalleeSummary callees;
  // What a later incremental emission of a changed copy takes over.
  PreviousEmission emission;
};

// What the emission of a few changed functions reads of the module around
// them instead of walking it: for each function (by name) the names it
// calls and its parameter types, and the section of each defined symbol
// (as `defined_sections` gives them).
struct EmissionIndex {
  HashMap<std::string, std::vector<std::string>> called;
  HashMap<std::string, std::vector<IrType>> parameters;
  HashMap<std::string, std::string> sections;
};

// The functions named in `sw.reemit` compiled again against `sw.previous`
// (which holds an index of the module), as the incremental emission
// compiles them, without the text around them: each one's position in the
// module, result, symbol and text, in module order; the callee facts of every
// function compiled or named (its mask, none when it has none; whether it
// is a leaf); the label counter after.
struct ChangedFunctions {
  std::vector<std::size_t> positions;
  std::vector<FunctionAsm> results;
  std::vector<std::string> symbols;  // as the whole text names each function's
  std::vector<std::string> texts;
  std::vector<std::tuple<std::string, std::optional<RegSet>, bool>> facts;
  std::int32_t label_counter = 0;
};
// None when the module needs what only the whole emission does: inline
// assembly to expand, debug lines, eligibility statistics, no index.
std::optional<base::Result<ChangedFunctions, CcDiagnostic>> emit_changed_functions(const IrModule& m,
                                                                                   const BackendSwitches& sw,
                                                                                   machine::PrintOptions print);
// The sorted names a function calls, directly or through an address that
// names one.
std::vector<std::string> called_names(const IrFunction& f);
// The function's entry of `defined_sections` set in `sections`, or taken
// out when it has none.
void set_defined_section(HashMap<std::string, std::string>& sections, const IrFunction& f, bool fastcall_alias);

// The module emitted in measurement mode; the switch set is the real
// compilation's (with `reemit` and `previous` set, only the named functions
// are compiled again and only they get records). The call form is put back
// on every path.
// `called`, when given, holds the names some functions call as they stood
// before a clean-up for the emission (`called_names` of each): the index
// keeps those, as a later emission sees those functions unchanged.
base::Result<ModuleMeasurement, CcDiagnostic> emit_module_for_measurement(
    const IrModule& m, const BackendSwitches& sw,
    const HashMap<std::string, std::vector<std::string>>* called = nullptr);

// A trial's functions emitted again in measurement mode
// (`emit_changed_functions`), and their records in the same order.
struct ChangedMeasurement {
  ChangedFunctions emitted;
  std::vector<FunctionMeasurementRecord> records;
};
// None where `emit_changed_functions` gives none.
std::optional<base::Result<ChangedMeasurement, CcDiagnostic>> emit_changed_for_measurement(
    const IrModule& m, const BackendSwitches& sw);

// The record of one emitted function for the CPU index `cpu`.
FunctionMeasurementRecord measure_emitted_function(const FunctionAsm& fa, std::uint8_t cpu);
// The flow work of one emitted function of the IR function `f`.
std::optional<AllocatedFlowWork> measure_flow(const FunctionAsm& fa, const IrFunction& f,
                                              std::uint8_t cpu);

}  // namespace cc_core::codegen
