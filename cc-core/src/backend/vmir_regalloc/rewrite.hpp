// The rewrites the allocators share: replacing a register inside an
// instruction, frame-slot reloads and stores that keep live condition codes,
// rematerialisable definitions and the special forms for A6 moving through a
// slot.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "backend/vmir_regalloc/kept_block_answers.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

// Every occurrence of `from` in the operands (register, pair halves, base,
// index) becomes `to`.
void replace_instr_register(VmInstr& in, const VReg& from, const VReg& to);
// Every virtual register the map holds becomes its physical register.
void map_instr_registers(VmInstr& in, const Assignment& map);
VmOperand frame_operand(std::int16_t d);
std::optional<std::int16_t> frame_disp(const std::optional<VmOperand>& o);

// The deepest frame the allocators build: far beyond any memory a 680x0
// program runs in, and well inside 32-bit displacement arithmetic.
inline constexpr std::int32_t kFrameLimit = 1 << 30;

// Whether d(A5) reaches a slot at displacement d.
inline bool slot_in_reach(std::int32_t d) {
  return d >= -32768 && d <= 32767;
}
// How one instruction reaches the slot at d: d(A5) when the displacement
// fits 16 bits; otherwise (s) after `movea.l #d,s; adda.l a5,s`, which leave
// the condition codes alone. `scratch` gives the address register s.
struct SlotRef {
  std::vector<VmInstr> setup;
  VmOperand at;
};
using ScratchRegister = std::function<VReg()>;
SlotRef slot_ref(std::int32_t d, const ScratchRegister& scratch);

// A reload of t from `at` placed before `before`, by movem when a data
// register would otherwise clobber a flag that is live there.
VmInstr slot_reload(const VmInstr& before, std::uint16_t flags_after, const VReg& t, VmOperand at);
// A store of t to `at` placed after `after`, which defines v.
VmInstr slot_store(const VmInstr& after, std::uint16_t flags_after, const VReg& v, const VReg& t,
                   VmOperand at);
// Appends the reload of t from the slot at d, reaching a far slot through
// t itself when t is an address register, else through a scratch register.
void emit_slot_reload(std::vector<VmInstr>& out, const VmInstr& before, std::uint16_t flags_after,
                      const VReg& t, std::int32_t d, const ScratchRegister& scratch);
// Appends the store of t (standing for v) into the slot at d.
void emit_slot_store(std::vector<VmInstr>& out, const VmInstr& after, std::uint16_t flags_after,
                     const VReg& v, const VReg& t, std::int32_t d, const ScratchRegister& scratch);
// How far below A5 the function already addresses its frame: the frame
// operands, machine operands and indexed forms on A5, and lea-free frame
// addresses built by movea and adda. Spill slots go below it.
std::int32_t frame_extent(const VmFunction& fn);
// Lets the spill slots of values that are never live at once share one
// frame slot. `slots` gives the slot of every spilled register (registers
// may share one already); all lie below `frame_base`, the deepest frame
// local. The slot accesses of `fn` and the map move to the packed slots,
// none further from A5 than before. Same function, same packing.
void share_spill_slots(VmFunction& fn, SpillSlots& slots, std::int32_t frame_base);
// Whether an instruction takes the address of, or writes, the incoming
// argument area (a frame operand at 8(A5) or above).
bool touches_argument_area(const VmInstr& in);
// Which blocks have such an instruction, kept per block while the block
// stands: a rewritten block is forgotten and looked at again when next
// asked. Under the edit checks every kept answer is compared with a fresh
// look, a difference counted and the fresh answer taken.
class KeptArgumentAreaBlocks {
 public:
  // Whether some block of `fn` has one.
  bool any(const VmFunction& fn);
  void forget(std::size_t b) { kept_.forget(b); }
  void reset() { kept_.reset(); }

 private:
  KeptBlockAnswers kept_;  // per block 1 or 0
};
std::optional<VmInstr> remat_definition(const VmInstr& in);
std::optional<std::vector<VmInstr>> rewrite_a6_spill(const VmInstr& in, const VReg& v, std::int16_t d);

}  // namespace cc_core::vmir_regalloc
