// Plain dead-code elimination: instructions whose result nothing reads,
// and everything no effect reaches (phi webs that only feed themselves).
//
// The steps never touch the control-flow graph: a removed instruction
// becomes a nop in its own slot, so a block keeps its number of
// instructions and its parallel list of source lines.
#pragma once

#include "cc-core/ir/ir.hpp"

namespace cc_core::dce {

// Whether the instruction may go when its result is unused: binop, cast,
// neg, not, alloca, gep, global_addr, phi and non-volatile loads.
bool is_removable(const IrInst& i);

// Removes instructions whose result has no use, until none is left.
void run_dce(IrFunction& f);
// Removes every removable instruction that no kept instruction or
// terminator reaches; true when it removed something.
bool remove_phi_cycles(IrFunction& f);
// Takes the result away from calls whose result nothing reads.
void run_dce_counted(IrFunction& f);
// Resolves the returned value, branch condition or switch selector through
// the constants and replacements (ir::resolve_replaced_operand); a jump,
// an unreachable and a return without value stay as they are.
void rewrite_terminator_operands(IrTerminator& t, const HashMap<ValId, std::int64_t>& consts,
                                 const HashMap<ValId, IrOperand>& values);

}  // namespace cc_core::dce
