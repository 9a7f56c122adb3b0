// The cost model's measuring vocabulary: the record of a measured module
// (text bytes, per-function allocation costs, listed cycles, kept calls and
// inline assembly, native-word work, the callee summary), the shape of one
// function before and after a trial, and the lookups the policy reads it by.
// Every map is keyed by the function's assembler symbol.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/codegen/measurement.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"
#include "opt/inline_cost/layered.hpp"
#include "opt/inline_native_word/native_word.hpp"

namespace cc_core::inline_cost {

using codegen::AllocationCost;
using codegen::Banks;
using codegen::MarkedAsmLine;

struct FunctionCost {
  std::string symbol;
  std::uint32_t text_bytes = 0;
  AllocationCost allocation;
  bool operator==(const FunctionCost&) const = default;
};

// One function's measurement as a later re-measurement reuses it.
struct FunctionMeasurement {
  std::string symbol;
  std::optional<codegen::AllocatedFlowWork> flow;
  std::optional<std::vector<std::optional<std::string>>> call_targets;
  std::optional<std::vector<MarkedAsmLine>> inline_asm;
  AllocationCost allocation;
  std::optional<codegen::BlockWorks> block_works;
  // Some instruction is kept as assembler text although the IR function
  // has no inline assembly: its untimed lines do not spoil its cycles.
  bool untimed_allowed = false;
  bool operator==(const FunctionMeasurement&) const = default;
};

struct AssembledPieces;

// A trial's record shares the entries of the functions it did not change
// with the record it was measured against (layered.hpp).
struct CostRecord {
  std::uint32_t text_bytes = 0;
  LayeredList<FunctionCost> function_costs;
  LayeredList<FunctionMeasurement> function_records;
  LayeredMap<std::optional<std::uint64_t>> model_cycles;  // none: uncounted
  LayeredMap<std::vector<std::optional<std::string>>> call_targets;
  LayeredMap<std::vector<MarkedAsmLine>> inline_asm;
  LayeredMap<inline_native_word::NativeWordWork> native_words;
  LayeredMap<codegen::AllocatedFlowWork> flows;
  codegen::CalleeSummary callees;
  // The emission the record was measured from, which the re-measurement of
  // a changed copy emits on from (none when unknown).
  std::shared_ptr<const codegen::PreviousEmission> emission;
  // The pieces of its text as each was assembled on its own, which the
  // re-measurement takes over for the pieces whose text is unchanged (none
  // when the text was assembled whole).
  std::shared_ptr<const AssembledPieces> pieces;
  // Measured with far branches everywhere, as the text of the module does
  // not assemble with the word form; a re-measurement against the record
  // lowers with them too.
  bool far_branches = false;
};

// Function name to its parameter types.
using SignatureMap = HashMap<std::string, std::vector<IrType>>;

struct FunctionShape {
  std::optional<Banks> register_pressure;  // none when selection refuses
  std::uint64_t instructions = 0;
  std::uint64_t blocks = 0;
  std::uint64_t calls = 0;
  std::uint64_t stack_bytes = 0;
  bool operator==(const FunctionShape&) const = default;
};

void collect_function_signatures(std::span<const IrFunction> functions, SignatureMap& map);
// The module's external declarations first, then its functions.
SignatureMap module_signatures(const IrModule& m);
FunctionShape measure_shape(const IrFunction& f, const SignatureMap& sigs, const CompileOptions& o);

}  // namespace cc_core::inline_cost

namespace cc_core::inline_policy {

// The allocation cost of the first entry of the symbol.
std::optional<inline_cost::AllocationCost> find_function_cost(
    const inline_cost::LayeredList<inline_cost::FunctionCost>& costs, std::string_view symbol);
std::optional<inline_cost::AllocationCost> find_function_cost(
    const std::vector<inline_cost::FunctionCost>& costs, std::string_view symbol);
// The symbol's counted cycles; none when absent or uncounted.
std::optional<std::uint64_t> lookup_symbol_value(const inline_cost::CostRecord& r,
                                                 std::string_view symbol);

}  // namespace cc_core::inline_policy
