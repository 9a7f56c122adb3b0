// Register names and texts, and the full-width registers: the registers
// whose whole 32-bit value matters, so a word copy between them is not a
// plain copy.
#include <algorithm>

#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir/vmir_usedefs.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

// The sort by vreg_less makes the result independent of the order in which the set iterates.
std::vector<VReg> sorted_keys(const VRegSet& s) {
  std::vector<VReg> out(s.begin(), s.end());
  std::sort(out.begin(), out.end(), vreg_less);
  return out;
}

std::string phys_text(const PhysReg& p) { return vmir::phys_reg_debug(p); }

std::string_view class_name(std::uint8_t cls) {
  switch (cls) {
    case 0: return "Data";
    case 1: return "Addr";
    case 2: return "Float";
    default: return "Phys";
  }
}

std::array<std::optional<VReg>, 2> full_width_operands(const VmInstr& in) {
  using m680x0::InstrKind;
  // Movea counts at word size too, since a word written to an address register is sign-extended to
  // all 32 bits. Swap exchanges the two halves, so both matter. Ext at Word size extends a byte to
  // 16 bits and leaves the upper half alone, so it is left out.
  const bool wide = in.size == vmir::Size::Long || in.kind == InstrKind::Movea || in.kind == InstrKind::Swap ||
                    (in.kind == InstrKind::Ext && in.size != vmir::Size::Word);
  if (!wide) return {};
  return {plain_reg(in.src), plain_reg(in.dst)};
}

namespace {

// One full-width use anywhere in the function puts a register in the set for good; where it occurs
// plays no part. Without with_physical, physical registers are dropped.
void add_full_width(const VmFunction& fn, VRegSet& out, bool with_physical) {
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs)
      for (const std::optional<VReg>& r : full_width_operands(in))
        if (r && (with_physical || is_virtual(*r))) out.insert(*r);
}

}  // namespace

VRegSet full_width_vregs(const VmFunction& fn) {
  VRegSet out;
  add_full_width(fn, out, false);
  return out;
}

VRegSet full_width_keys(const VmFunction& fn) {
  VRegSet out;
  add_full_width(fn, out, true);
  return out;
}

}  // namespace cc_core::vmir_regalloc
