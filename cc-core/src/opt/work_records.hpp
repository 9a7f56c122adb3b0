// The cost model's two steps over the back end's per-function measurement
// records: reducing them to what a comparison of allocations reads, and
// turning one into the entry of a cost report. Both keep their input's
// order.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "backend/codegen/measurement.hpp"
#include "opt/inline_cost/cost_record.hpp"

namespace cc_core::inline_cost {

// What a measurement record keeps once its call targets and inline
// assembly lines are let go.
struct WorkSummary {
  std::string symbol;
  AllocationCost allocation;
  bool has_raw_text = false;
  std::optional<codegen::BlockWorks> block_works;
  std::optional<codegen::AllocatedFlowWork> flow;
  bool operator==(const WorkSummary&) const = default;
};

// Each record reduced to its summary, in order; the records are consumed.
std::vector<WorkSummary> summarize_work_records(std::vector<codegen::FunctionMeasurementRecord>&& records);

// The report entry of one measured function: its symbol and figures, the
// flow, call targets, inline assembly and block works, and whether its
// untimed lines may pass: some instruction was kept as assembler text
// while `f`, the IR function, has no inline assembly. Without the IR
// function (`f` null) they may not.
FunctionMeasurement scan_block_records(codegen::FunctionMeasurementRecord trial, const IrFunction* f);

}  // namespace cc_core::inline_cost
