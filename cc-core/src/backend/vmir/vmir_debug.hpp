// Diagnostic text forms of the machine-level records: what statistics,
// traces and failure messages print for register banks, machine registers,
// register constraints, operand roles, machine symbols and the runtime-call
// record (the work the inline cost model measures).
//
// One convention throughout: a variant prints as its name with its values
// in parentheses ("FixedReg(D(0))"), a variant without values as its name
// alone, a record with named fields as "Name { field: value, ... }", lists
// in square brackets, strings quoted with backslash escapes.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/vmir/vmir.hpp"

namespace cc_core::vmir {

std::string_view reg_bank_debug(RegClass c);  // "Data", "Addr", "Float"
std::string_view operand_role_debug(OperandSlot s);  // "Src", "Dst"
// "InClass(Data)", "FixedReg(A(6))", "Pair(D(0), D(1))".
std::string constraint_debug(const RegConstraint& c);
// An instruction's constraint list: "[(Src, FixedReg(D(0))), (Dst, InClass(Addr))]".
std::string constraints_debug(const std::vector<std::pair<OperandSlot, RegConstraint>>& list);
// "Global(\"_f\")", "Fastcall(...)", "LocalRaw(...)", "Local(3)", "Float(0)", "String_(2)".
std::string symbol_debug(const MachineSymbol& s);
// The runtime-call record as the cost model's work item:
//   SoftFloat { operation: Add, ty: F64, lhs: V(3), rhs: Const(-1) }
//   Mul32 { lhs: V(1), rhs: Const(10) }
// The multi-line form puts each field on its own line, indented by four
// spaces and followed by a comma, and the closing brace on a line of its own.
std::string cost_work_debug(const SoftFloat& w, bool multi_line = false);
// "Add", "Sub", "Mul", "Div", "Compare".
std::string soft_float_op_debug(SoftFloat::Op op);

// A record with named fields, "Name { a: 1, b: true }", or in the
// multi-line form "Name {\n    a: 1,\n    b: true,\n}"; the values are
// given as their own text forms.
std::string record_debug(std::string_view name, std::span<const std::pair<std::string_view, std::string>> fields,
                         bool multi_line);

}  // namespace cc_core::vmir
