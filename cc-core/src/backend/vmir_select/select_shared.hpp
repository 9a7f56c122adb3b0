// The small records and routines every instruction selector shares: the
// result of a sub-selector, the mapping of IR operands to machine operands,
// the binding of IR values to the registers that hold them, the copy of a
// helper routine's result out of d0, the per-thread bail-out slot and the
// per-thread counter that numbers the selectors' local labels.
//
// Selectors build instruction lists and never touch the machine block; the
// per-instruction driver appends each list whole and then binds the result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backend/vmir/vmir.hpp"
#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select_context.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::vmir_select {

using vmir::InstrKind;
using vmir::MachineSymbol;
using vmir::PhysReg;
using vmir::Size;

using InstrList = std::vector<VmInstr>;
using ValueRegs = HashMap<ValId, VReg>;
using PairRegs = HashMap<ValId, std::pair<VReg, VReg>>;  // high word, low word

// What a sub-selector hands back: its instructions and the register that
// holds the result, with a second register (the low word) for a pair.
struct Selected {
  InstrList list;
  VReg reg;
  std::optional<VReg> lo;
};
using SelResult = std::optional<Selected>;

// ---- registers ----------------------------------------------------------------

// A fresh virtual register of the class: the counter's number, then it advances.
inline VReg fresh(VRegCounter& c, RegClass cls) { return c.fresh(cls); }
inline VReg fresh_d(VRegCounter& c) { return fresh(c, RegClass::Data); }
inline VReg fresh_a(VRegCounter& c) { return fresh(c, RegClass::Addr); }

inline VReg phys_d(std::uint8_t n) { return VReg::phys(PhysReg::d(n)); }
inline VReg phys_a(std::uint8_t n) { return VReg::phys(PhysReg::a(n)); }
inline VReg phys_fp(std::uint8_t n) { return VReg::phys(PhysReg::fp(n)); }
inline VReg sp_reg() { return phys_a(7); }

inline bool is_addr_reg(VReg r) {
  return r.is_phys() ? r.phys_reg().bank == 1 : r.reg_class() == RegClass::Addr;
}
inline bool is_data_reg(VReg r) {
  return r.is_phys() ? r.phys_reg().bank == 0 : r.reg_class() == RegClass::Data;
}
inline bool is_virtual_data(VReg r) { return r.is_virtual() && r.reg_class() == RegClass::Data; }

// ---- types ----------------------------------------------------------------------

bool is_signed(IrType t);  // shared with the terminator selection, which defines it
bool is_narrow(IrType t);  // I8, I16, U8, U16
bool is_int32_or_less(IrType t);  // I8 .. I32, U8 .. U32
bool is_float(IrType t);
bool is_int64(IrType t);
// Byte for I8/U8, word for I16/U16, long for every other type.
Size int_size(IrType t);
std::uint32_t ir_type_size(IrType t);
std::string_view ir_type_debug(IrType t);

// A constant fitted to byte, word or long size: -128..255 (byte) and
// -32768..65535 (word) stay; anything else keeps its low 8 or 16 bits,
// sign-extended when `sign` is set and zero-extended otherwise; long keeps
// the low 32 bits.
std::int32_t fit_constant(std::int64_t c, Size z, bool sign);

// ---- instructions ---------------------------------------------------------------

inline VmOperand reg_op(VReg r) { return VmOperand::reg(r); }
inline VmOperand imm(std::int32_t v) { return VmOperand::imm(v); }
inline VmOperand imm_low(std::int64_t c) { return VmOperand::imm(static_cast<std::int32_t>(c)); }

inline VmInstr ins(InstrKind k, std::optional<Size> z, std::optional<VmOperand> s,
                   std::optional<VmOperand> d) {
  return vmir::make_instr(k, z, std::move(s), std::move(d));
}
// A raw assembler line of a selector's own (not a block branch).
VmInstr text_line(std::string text, RegSet writes = 0, RegSet reads = 0);
// A short conditional branch line to a selector's label, its condition recorded.
VmInstr branch_line(std::string text, std::optional<vmir::CondCode> cond);
// The definition of a selector's local label at its place.
VmInstr label_def(std::string name);

// ---- operands and binding -------------------------------------------------------

// A constant becomes the immediate of its low 32 bits, a value its register;
// an unmapped value gives nothing.
std::optional<VmOperand> value_operand(const IrOperand& o, const ValueRegs& regs);
std::optional<VReg> value_register(const IrOperand& o, const ValueRegs& regs);
// The recorded type of an operand; I32 for a constant or an unrecorded value.
IrType value_type(const IrFunction& f, const IrOperand& o);

// The cast or global_addr that defines a value, if one does. The function's
// definitions are indexed into `idx` once, whatever the number of questions.
const IrInst* defining_cast_or_address(const IrFunction& f, DefinitionIndex& idx, ValId v);

void bind_value_reg(ValId v, VReg r, ValueRegs& regs, InstrList& out);
void bind_value_pair(ValId v, VReg hi, VReg lo, PairRegs& pairs, InstrList& out);

// A fresh data register n with move.l d0,n appended.
VReg copy_d0_to_new_vreg(InstrList& out, VRegCounter& counter);

}  // namespace cc_core::vmir_select
