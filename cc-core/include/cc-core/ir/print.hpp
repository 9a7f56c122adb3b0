// The IR's text form, as written to the IR dump files, and the debug forms
// of the IR's records and enumerations.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::ir {

std::string dump_module(const IrModule& m);
// dump_module's text, letting the module go as it is written: the tables the
// text never reads first, then each function once its lines are out, so the
// text and the whole module are never held together.
std::string dump_module_releasing(IrModule&& m);
std::string dump_function(const IrFunction& f);
// The whole module as text: the header, the module lines (globals with
// their bytes and relocations, literals, top-level assembly, aliases, the
// name tables), then each function, an "attrs" line before it when its
// attributes are not the defaults. Tables print sorted by name.
std::string module_text(const IrModule& m);
// Several units, each opened by a "unit NAME" line.
std::string units_text(const std::vector<IrModule>& units);
// A text quoted with C escapes, as the module lines write texts.
std::string quoted_text(std::string_view text);
// One instruction or terminator line, with its two leading blanks, no newline.
std::string inst_text(const IrInst& i);
std::string terminator_text(const IrTerminator& t);
std::string operand_text(const IrOperand& op);

std::string_view binop_name(IrBinOp op);        // "add" ... "cge"
std::string_view cast_kind_name(IrCastKind k);  // "sext" ... "i2f"
std::string_view call_conv_name(IrCallConv c);  // "fc", "sa", "irq", "pc", "pcc"
std::string_view inst_kind_name(IrInstKind k);  // "binop" ... "nop"

// Debug forms: the record's type, variant and field names, e.g.
// BinOp { dst: ValId(3), op: Add, ty: I32, lhs: V(ValId(1)), rhs: Const(2) }.
std::string_view binop_debug(IrBinOp op);
std::string_view cast_kind_debug(IrCastKind k);
std::string_view call_conv_debug(IrCallConv c);
std::string debug_operand(const IrOperand& op);
std::string debug_inst(const IrInst& i);
std::string debug_terminator(const IrTerminator& t);
std::string debug_block(const IrBlock& b);

}  // namespace cc_core::ir
