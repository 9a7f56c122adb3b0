// The per-instruction selectors: each turns one IR instruction (or one part
// of one) into 680x0 machine instructions over virtual registers and hands
// back its list with the result register, or nothing when it cannot, the
// reason then in the bail-out slot. The per-instruction driver
// (`select_instruction`) routes to them and appends what they return; the
// function selector calls some of them directly (operands, extensions,
// memory operands, call banking, compare helpers).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "backend/vmir_select/select.hpp"
#include "backend/vmir_select/select_shared.hpp"

namespace cc_core::vmir_select {

// ---- extension ------------------------------------------------------------------

// Appends the sign or zero extension of a register from the width of `t` to
// 32 bits (nothing for 32-bit and wider types). `cpu` 0 is the 68000.
void emit_extend(InstrList& out, IrType t, const VmOperand& r, std::uint8_t cpu);
// Copies an operand of type `t` into a fresh data register and extends it there.
Selected move_and_extend(const VmOperand& src, IrType t, VRegCounter& counter, std::uint8_t cpu);

// ---- multiplication by constants --------------------------------------------------

void shift_left_in_place(VReg r, std::uint32_t n, InstrList& out);
std::optional<std::vector<std::uint32_t>> factor_elementary(std::uint32_t o);
void mul_const_in_place(VReg r, std::uint32_t k, bool long_multiply, bool compact,
                        VRegCounter& counter, InstrList& out);
VReg mul_const_to_new_vreg(VReg r, std::uint32_t k, IrType ty, bool long_multiply, bool compact,
                           VRegCounter& counter, InstrList& out);
bool mul_const_is_cheap(std::int64_t k);

// ---- shifts by a constant -----------------------------------------------------------

void emit_shift_by_constant(InstrList& out, InstrKind k, std::int64_t count, const VmOperand& d,
                            VRegCounter& counter);
void emit_shift_by_16_or_24(InstrList& out, InstrKind k, std::uint32_t count, const VmOperand& d);
void emit_lsl_by_17_to_23(InstrList& out, std::uint32_t count, const VmOperand& d);
void emit_lsr_by_17_to_23(InstrList& out, std::uint32_t count, const VmOperand& d);
void emit_shift_by_25_to_31(InstrList& out, InstrKind k, std::uint32_t count, const VmOperand& d);
void emit_asr_by_16_to_30(InstrList& out, std::uint32_t count, const VmOperand& d);
void emit_sign_fill(InstrList& out, const VmOperand& d);
void emit_asr_by_9_to_15(InstrList& out, std::uint32_t k, const VmOperand& d);
void emit_lsr_by_9_to_15(InstrList& out, std::uint32_t k, const VmOperand& d);

// ---- integer binary operators --------------------------------------------------------

// The ranges of operands at the current block, as the range analysis knows
// them; a constant gives itself.
struct RangeQuery {
  const range::RangeFacts* facts = nullptr;
  std::size_t block = 0;
  std::pair<std::int64_t, std::int64_t> range(const IrOperand& o) const;
  std::pair<std::int64_t, std::int64_t> bounds(const IrOperand& o) const;
  bool within(const IrOperand& o, std::int64_t lo, std::int64_t hi) const {
    auto [l, h] = range(o);
    return l <= h && l >= lo && h <= hi;
  }
};

struct BinopArgs {
  IrBinOp op;
  IrType ty;
  IrOperand lhs, rhs;
  const ValueRegs& regs;
  VRegCounter& counter;
  RangeQuery ranges;
  std::uint8_t cpu = 0;
  bool inline_mul = false;
  bool word_mul = false;
  // A 64-bit shift count has a pair; its low word is the count.
  const PairRegs* pairs = nullptr;
};

SelResult select_integer_binop(const BinopArgs& a);
SelResult select_integer_multiply(const BinopArgs& a);
SelResult select_integer_divide(const BinopArgs& a);
// 32-bit forms from word instructions, exact within the ranges the callers
// check: x × y for y in 0 to 65535; a quotient or remainder by a divisor in
// 1 to 65535, unsigned or for a dividend of either sign; and their shared
// unsigned core over an operand x (nothing unless op is Div or Rem).
SelResult select_mul_u16(const IrOperand& x, const IrOperand& y, const BinopArgs& a);
SelResult select_udiv_or_urem_u16(const BinopArgs& a);
SelResult select_sdiv_or_srem_u16(const BinopArgs& a);
std::optional<VReg> emit_udiv_or_urem_u16(IrBinOp op, const VmOperand& x, const VmOperand& divisor,
                                          VRegCounter& counter, InstrList& l);
// The shift branch of the general path; `d` is the result register already taken.
SelResult select_integer_shift(const BinopArgs& a, VReg d);

// ---- comparisons ------------------------------------------------------------------------

SelResult select_int_compare(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs,
                             const ValueRegs& regs, VRegCounter& counter);
using KnownConstants = HashMap<ValId, std::int64_t>;
SelResult select_compare64(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs,
                           const PairRegs& pairs, const KnownConstants& known, VRegCounter& counter);
std::pair<IrOperand, IrOperand> resolve_known_constants64(const IrOperand& lhs,
                                                          const IrOperand& rhs,
                                                          const KnownConstants& known);
void emit_half_compare(InstrList& out, const VmOperand& src, const VmOperand& dst);
void emit_scc(InstrList& out, std::string_view mnemonic, VReg r);
// The set-on-condition mnemonic of a comparison ("seq" ... "scc").
std::string_view scc_mnemonic(IrBinOp op, bool is_signed);

// ---- addresses -------------------------------------------------------------------------

Selected select_frame_address(std::uint8_t base_reg, std::int16_t disp, VRegCounter& counter);
Selected select_far_frame_address(std::int32_t disp, VRegCounter& counter);
Selected select_global_addr(const std::string& name, VRegCounter& counter);
std::optional<VmOperand> sized_operand(const IrOperand& o, Size z, bool sign, const ValueRegs& regs);

// The base-offset map: a pointer value equals a base (a value, or a
// constant address) plus a signed 16-bit displacement.
using BaseOffsets = HashMap<ValId, DisplacementFold>;

// base + index × stride into `preferred` when it is given; a data register
// there asks for the sum in a data register instead.
SelResult select_gep(const IrOperand& base, const IrOperand& index, IrType index_ty,
                     std::uint32_t stride, std::uint8_t cpu, const BaseOffsets& base_offsets,
                     const ValueRegs& regs, VRegCounter& counter, std::optional<VReg> preferred);

// ---- memory -----------------------------------------------------------------------------

using AddressPlan = IndexedAddress;
using AddressPlans = HashMap<ValId, IndexedAddress>;
// The amount a later instruction adds to a pointer.
using PointerSteps = HashMap<ValId, std::uint64_t>;
// The pointer value whose register a pointer is decremented from, and the step.
using PreDecrements = HashMap<ValId, std::pair<ValId, std::uint64_t>>;
// Scaled index registers by (index register, scale, index type).
using ScaledIndexCache = HashMap<std::uint64_t, VReg>;

struct MemOperand {
  InstrList setup;
  VmOperand op;
};

struct AddressMaps {
  const BaseOffsets& base_offsets;
  const PointerSteps& steps;
  const PreDecrements& predecs;
  const ValueRegs& regs;
};

std::optional<MemOperand> address_operand(const IrOperand& p, IrType t, const AddressMaps& m,
                                          VRegCounter& counter);
std::optional<MemOperand> indexed_operand(const AddressPlan& plan, std::uint8_t cpu,
                                          const ValueRegs& regs, VRegCounter& counter,
                                          ScaledIndexCache& cache);
std::optional<VmOperand> simple_memory_operand(const IrOperand& p, const AddressMaps& m,
                                               const AddressPlans& plans);
const AddressPlan* find_index_plan(const IrOperand& p, const AddressPlans& plans);
std::optional<VmOperand> operand_add_offset(const VmOperand& o, std::int64_t off, bool long_disp);

Selected select_load(IrType t, const VmOperand& m, VRegCounter& counter, bool no_extension,
                     bool ptr_in_data, std::uint8_t cpu, std::uint8_t fpu);
SelResult select_load64(const VmOperand& m, VRegCounter& counter);
using SymbolAddresses = HashMap<ValId, std::string>;
std::optional<InstrList> select_store(IrType t, const IrOperand& v, const VmOperand& m,
                                      const ValueRegs& regs, VRegCounter& counter,
                                      std::uint8_t fpu, const SymbolAddresses& symbols,
                                      bool keep_clr = true);
// `keep_clr` false: a zero is stored with move #0 (a volatile store on the
// 68000, whose clr reads its destination before writing it).
std::optional<InstrList> select_store64(const IrOperand& v, const VmOperand& m,
                                        const PairRegs& pairs, bool keep_clr = true);
bool select_memory_update(const RmwStore& plan, const VmOperand& m,
                          const ValueRegs& regs, InstrList& out, std::uint8_t cpu);

// ---- casts, negation and complement ------------------------------------------------------

struct IntCastFlags {
  bool clearing = false;   // truncations to 8 or 16 bits use moveq #0 and a narrow move
  bool low_word = false;   // only the low word of the result is read
  bool zext_as_sext = false;  // the source lies below its sign bit
};
SelResult select_int_cast(IrCastKind kind, IrType from, IrType to, const IrOperand& src,
                          bool dst_in_data, const ValueRegs& regs, VRegCounter& counter,
                          IntCastFlags flags, std::uint8_t cpu);
SelResult select_extend_to_64(bool sign, IrType from, const IrOperand& src, const ValueRegs& regs,
                              VRegCounter& counter, std::uint8_t cpu);
Selected emit_extension_high_word(bool sign, VReg s, VRegCounter& counter);

SelResult select_int_neg_not(InstrKind k, IrType t, const IrOperand& src, const ValueRegs& regs,
                             VRegCounter& counter, std::uint8_t cpu);
SelResult select_neg_not64(bool negate, const IrOperand& src, const PairRegs& pairs,
                           VRegCounter& counter);
SelResult select_float_neg(IrType t, const IrOperand& src, const ValueRegs& regs,
                           const PairRegs& pairs, VRegCounter& counter, std::uint8_t fpu,
                           bool zero);
// A 64-bit operand as two operands, high word first: a constant's two
// halves as immediates, a value's pair.
std::optional<std::pair<VmOperand, VmOperand>> pair_operands(const IrOperand& o, const PairRegs& pairs);
// Two fresh data registers holding d0 (high) and d1 (low).
Selected copy_result_pair(InstrList list, VRegCounter& counter);
// A call of a runtime routine with its argument and destroyed registers.
VmInstr helper_call(std::string name, RegSet uses, RegSet clobbers);
// A call of a 32-bit routine taking d0 and d1 and changing both; the
// multiply and divide routines carry their operation's IR operands.
VmInstr int_helper_call(std::string name, const IrOperand& lhs, const IrOperand& rhs);
// A move.l from s to d appended to l.
void move_l(InstrList& l, VmOperand s, VmOperand d);
// A 64-bit routine taking a in d2:d3 and b in d0:d1, its result copied out of d0:d1.
SelResult pair_helper_call(std::string name, const IrOperand& a, const IrOperand& b,
                           const PairRegs& pairs, VRegCounter& counter, RegSet clobbers);

// ---- byte-wise longs, word packing and rotations ------------------------------------

// Rotates x left by n within a byte (width 0), a word (1) or a long (other
// widths); nothing for 0 or a count not below the width.
void emit_rotate_left_const(InstrList& l, std::uint8_t width, std::uint8_t n, const VmOperand& x);
SelResult select_combined_load(const CombinedLoad& p, const ValueRegs& regs, VRegCounter& counter);
SelResult select_idiom(const IdiomMatch& p, IrType t, const ValueRegs& regs, VRegCounter& counter);
std::optional<InstrList> select_merged_store(const MergedStore& p, const ValueRegs& regs, VRegCounter& counter);
std::optional<InstrList> select_merged_constant_store(const MergedConstantStore& p, const ValueRegs& regs,
                                                      VRegCounter& counter);

// ---- 64-bit arithmetic ----------------------------------------------------------------

SelResult select_i64_add_logic(IrBinOp op, const IrOperand& lhs, const IrOperand& rhs,
                               const PairRegs& pairs, VRegCounter& counter, bool high_needed,
                               bool low_needed);
bool emit_word_binop(InstrList& l, IrBinOp op, const VmOperand& a, const VmOperand& b, VReg d);
SelResult emit_i64_binop(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs,
                         const PairRegs& pairs, VRegCounter& counter);
// A 64-bit shift by a constant below 64 without a helper; with high_needed
// clear only the low word is computed and the result pair is (l, l).
SelResult select_shift64_by_constant(IrBinOp op, IrType t, const IrOperand& src, std::uint32_t n,
                                     const PairRegs& pairs, VRegCounter& counter, bool high_needed);
SelResult select_i64_shift(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& count,
                           const PairRegs& pairs, const ValueRegs& regs, VRegCounter& counter,
                           bool inline_shift);

// A quotient and a remainder of one 32-bit division, from word divisions.
struct WordDivRem {
  InstrList list;
  VReg quotient, remainder;
};
// Both operands within 0 to 65535: one divu.w.
std::optional<WordDivRem> select_udivmod_u16_pair(const IrOperand& n, const IrOperand& d, const ValueRegs& regs,
                                                  VRegCounter& counter);
// An unsigned dividend of any size and a divisor within 0 to 65535: two divu.w steps.
std::optional<WordDivRem> select_udivrem_u16_divisor(const IrOperand& n, const IrOperand& d, const ValueRegs& regs,
                                                     VRegCounter& counter);
// One divu.w when both ranges lie in 0 to 65535, else one divs.w.
std::optional<WordDivRem> select_divrem_word(const IrOperand& n, const IrOperand& d, const ValueRegs& regs,
                                             VRegCounter& counter, const RangeQuery& ranges);
// A constant divisor: divu.w, guarded by a run-time test and a ___udivsi3
// call unless the dividend's range keeps the quotient within a word.
std::optional<WordDivRem> select_divrem_by_const(const IrOperand& n, const IrOperand& d, const ValueRegs& regs,
                                                 VRegCounter& counter, const RangeQuery& ranges);

// The quotient pair and the remainder pair of one 64-bit division.
struct DivRem64 {
  InstrList list;
  std::pair<VReg, VReg> quotient, remainder;
};
std::optional<DivRem64> select_i64_divmod(IrType t, const IrOperand& lhs, const IrOperand& rhs,
                                          const PairRegs& pairs, VRegCounter& counter);
SelResult select_mul64_long(const IrOperand& a, const IrOperand& b, const PairRegs& pairs,
                            VRegCounter& counter);
SelResult select_mul64_call(const IrOperand& a, const IrOperand& b, const PairRegs& pairs,
                            VRegCounter& counter);
std::optional<DivRem64> select_divrem64_long(IrType t, const IrOperand& n, const IrOperand& d,
                                             const PairRegs& pairs, VRegCounter& counter);
SelResult select_div_or_rem64_long(IrBinOp op, IrType t, const IrOperand& n, const IrOperand& d,
                                   const PairRegs& pairs, VRegCounter& counter);
// Whether a 64-bit division's operands are 32-bit values widened to 64 bits,
// so that the 64-by-32 divide serves.
// `defs` is the function's definition index.
bool div64_operands_fit_32(const IrFunction& f, DefinitionIndex& defs, IrType t, const IrOperand& n,
                           const IrOperand& d);
// A constant, or a value defined by an extension of a constant: its value
// at the extension's types.
std::optional<std::int64_t> constant_through_extension(const IrOperand& o, const IrFunction& f,
                                                       DefinitionIndex& defs);
// The cast that defines a value, if any.
const inst::Cast* defining_cast(const IrFunction& f, DefinitionIndex& defs, ValId v);

// ---- floating point -----------------------------------------------------------------------

VmInstr emit_soft_float_call(std::string name, RegSet uses, IrBinOp op, IrType t,
                             const IrOperand& lhs, const IrOperand& rhs);
SelResult select_float_binop(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs,
                             const ValueRegs& regs, const PairRegs& pairs, VRegCounter& counter,
                             std::uint8_t fpu);

SelResult select_float_cast(IrCastKind kind, IrType from, IrType to, const IrOperand& src,
                            const ValueRegs& regs, const PairRegs& pairs, VRegCounter& counter,
                            std::uint8_t fpu, std::uint8_t cpu);
// A floating-point constant from the bits of a 64-bit constant (a bitcast).
SelResult select_float_constant(IrType from, IrType to, std::int64_t bits, VRegCounter& counter,
                                std::uint8_t fpu);
VmInstr emit_runtime_call(std::string name, RegSet args, bool is_double);

using FloatZeros = HashMap<ValId, IrType>;
SelResult select_set_condition(IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs,
                               const ValueRegs& regs, const PairRegs& pairs, const FloatZeros& zeros,
                               VRegCounter& counter, std::uint8_t fpu);
std::optional<InstrList> select_float_eq_zero(IrBinOp op, IrType t, const IrOperand& lhs,
                                              const IrOperand& rhs, const FloatZeros& zeros,
                                              const ValueRegs& regs, const PairRegs& pairs,
                                              VRegCounter& counter);
std::optional<std::pair<InstrList, vmir::CondCode>> select_float_sign_test(
    IrBinOp op, IrType t, const IrOperand& lhs, const IrOperand& rhs, const FloatZeros& zeros,
    const ValueRegs& regs, const PairRegs& pairs, VRegCounter& counter);
std::optional<InstrList> select_float_self_compare(IrBinOp op, IrType t, const IrOperand& lhs,
                                                   const IrOperand& rhs, const ValueRegs& regs,
                                                   const PairRegs& pairs, VRegCounter& counter);

// ---- calls ------------------------------------------------------------------------------

struct CallEnv {
  const IrFunction& func;
  DefinitionIndex& definitions;  // the function's casts and global_addrs
  const ValueRegs& regs;
  PairRegs& pairs;
  VRegCounter& counter;
  const Prototypes& prototypes;
  const HashSet<ValId>& data_pointers;
  std::uint8_t cpu = 0;
  std::uint8_t fpu = 0;
  const CalleeClobbers* clobbers = nullptr;
};

// The call's instructions and its single result register, when it has one
// (a result in a register pair is bound to the destination here).
std::optional<std::pair<InstrList, std::optional<VReg>>> select_call(const CallData& call,
                                                                      const CallEnv& env);

}  // namespace cc_core::vmir_select
