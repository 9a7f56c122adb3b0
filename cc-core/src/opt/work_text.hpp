// Text forms of the inline cost model's work records, as statistics,
// traces and failure output print them, and their reader: a record read
// from its text writes that text again, byte for byte.
//
//   Known(12)   Dynamic(4)   Unknown
//   AllocatedCallWork { target: Some("_g") }
//   AllocatedBlockWork { serial_cycles: Known(12), extension_floor: false, calls: [...] }
//   AllocatedFlowWork { total: ..., entry: ..., blocks: {BlockId(0): ...}, control: [...],
//                       native_control_matches_ir: true, native_variable_arithmetic: false }
//   ControlRecord { block: BlockId(0), term: Jmp(BlockId(1)) }
//   NativeWordWork { fixed_min_cycles: 4, fixed_max_cycles: 8, multiplies: [...] }
//   NativeWordMultiply { signed: true, lhs: Some(V(ValId(1))), rhs: None }
//   SoftFloat { operation: Add, ty: F64, lhs: V(ValId(3)), rhs: Const(-1) }   (and Mul32, DivRem32)
//
// The multi-line form puts each field of the outer record on its own line,
// indented by four spaces and followed by a comma, and the closing brace on
// a line of its own; the values inside keep the one-line form.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "backend/codegen/measurement.hpp"
#include "backend/vmir/vmir.hpp"
#include "base/result.hpp"
#include "opt/inline_native_word/native_word.hpp"

namespace cc_core::inline_cost {

std::string cost_value_text(const codegen::CostValue& v);
std::string call_work_text(const codegen::AllocatedCallWork& c, bool multi_line = false);
std::string block_work_text(const codegen::AllocatedBlockWork& w, bool multi_line = false);
std::string control_record_text(const codegen::ControlRecord& c, bool multi_line = false);
std::string flow_work_text(const codegen::AllocatedFlowWork& f, bool multi_line = false);
std::string native_multiply_text(const inline_native_word::NativeWordMultiply& m, bool multi_line = false);
std::string native_work_text(const inline_native_word::NativeWordWork& w, bool multi_line = false);

// One record of any of these kinds; a runtime call's work reads as the
// back end's SoftFloat record.
using WorkRecord = std::variant<codegen::CostValue, codegen::AllocatedCallWork, codegen::AllocatedBlockWork,
                                codegen::ControlRecord, codegen::AllocatedFlowWork,
                                inline_native_word::NativeWordMultiply, inline_native_word::NativeWordWork,
                                vmir::SoftFloat>;

// A record read, and whether its text spanned more than one line (the
// multi-line form).
struct ReadWorkRecord {
  WorkRecord record;
  bool multi_line = false;
};

std::string work_record_text(const WorkRecord& r, bool multi_line = false);

// The records of a text, one after another with any white space between
// them; the error names the line and column where the text stops being a
// record ("3:14: expected ',' or '}'").
base::Result<std::vector<ReadWorkRecord>, std::string> read_work_records(std::string_view text);

}  // namespace cc_core::inline_cost
