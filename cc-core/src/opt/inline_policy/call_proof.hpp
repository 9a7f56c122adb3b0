// The proof that an inlined call site is no slower on any path than the
// old caller with its callee, and makes no call they did not make on the
// same path; and the shape of the functions it is tried for.
#pragma once

#include "cc-core/lib/inst_copy.hpp"
#include "cc-core/options.hpp"
#include "opt/inline_cost/cost_record.hpp"
#include "opt/inline_policy/records.hpp"

namespace cc_core::inline_policy {

// A copy of the function whose blocks are the control records': one empty
// block per record, with its id and terminator.
IrFunction native_control_skeleton(const IrFunction& f,
                                   const std::vector<codegen::ControlRecord>& control);

// (255, 1) when proved; 7 for a spent budget or a graph the conditions
// cannot follow, 8 for figures that are missing or not exact, 9 when some
// path of the inlined caller costs more, 12 for calls that do not match.
PolicyRefusal prove_call_site(const IrFunction& caller, const IrFunction& callee,
                              const IrFunction& inlined, const ValueMap& map,
                              const inline_cost::CostRecord& before,
                              const inline_cost::CostRecord& after, const CompileOptions& o,
                              BlockId call_block, std::uint64_t budget);

// Loop-free functions of plain integer (and, with software floating point,
// float) arithmetic, loads, stores and direct calls, whose generated code
// the proof can follow.
bool is_native_word_shape(const IrFunction& caller, const IrFunction& callee,
                          const IrFunction& inlined, bool soft_float);

}  // namespace cc_core::inline_policy
