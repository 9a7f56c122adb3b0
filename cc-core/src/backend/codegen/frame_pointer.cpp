// Frame-pointer omission. Without A5, locals sit at the bottom of the frame
// with SP pointing at them, the register saves above them, then the return
// address and the arguments; an A5 displacement becomes an SP displacement
// by adding the frame size, for arguments also the save area less the saved
// A5, and the bytes pushed so far in the block. A block whose pushes do not
// balance, or whose SP changes by an unknown amount, cannot be rewritten.
#include "backend/codegen/frame_pointer.hpp"

#include "backend/vmir/vmir_usedefs.hpp"

#include <algorithm>

namespace cc_core::codegen {
namespace {

namespace ea = m680x0::ea;
using K = m680x0::InstrKind;
using vmir::op::Disp;
using vmir::VmOperand;
using vmir::VReg;

constexpr std::int32_t kPoison = -1000000;
const VReg kFramePointerA5 = VReg::phys(vmir::PhysReg::a(5));
const VReg kFramePointerA7 = VReg::phys(vmir::PhysReg::a(7));

bool names_a5(const VmOperand& o) {
  bool hit = false;
  vmir::for_each_operand_reg(o, [&](VReg r) { hit = hit || r == kFramePointerA5; });
  return hit;
}

bool is_pop(const std::optional<VmOperand>& o) {
  if (!o) return false;
  auto* p = o->as<vmir::op::PostInc>();
  return p && p->base == kFramePointerA7;
}
bool is_push(const std::optional<VmOperand>& o) {
  if (!o) return false;
  auto* p = o->as<vmir::op::PreDec>();
  return p && p->base == kFramePointerA7;
}

// Walks every block with its stack depth; with `kRewrite` the A5 operands
// are changed in place, without it the blocks are only read.
template <bool kRewrite, class Blocks>
bool walk(Blocks& blocks, std::int32_t f, std::int32_t r) {
  vmir::UsesDefs ud;
  for (auto& b : blocks) {
    std::int32_t depth = 0;
    for (auto& in : b.instrs) {
      if (in.text && in.text->find("a5") != std::string::npos) return false;
      // Incoming stack arguments and frame slots can be machine operands on
      // A5, which name no register to the use lists: they move to SP as the
      // other A5 displacements do.
      for (auto* o : {&in.src, &in.dst}) {
        auto* m = *o ? (*o)->template as<vmir::op::Machine>() : nullptr;
        auto* ad = m ? std::get_if<m680x0::ea::AddrDisp>(&m->op) : nullptr;
        if (!ad || ad->an != 5) continue;
        if (depth < 0 || (ad->disp >= 0 && ad->disp < 8)) return false;
        if constexpr (kRewrite) {
          std::int32_t nd = ad->disp < 0 ? ad->disp + f + depth : ad->disp + f + r - 4 + depth;
          if (nd < 0 || nd > 32767) return false;
          **o = VmOperand::machine(ea::AddrDisp{7, static_cast<std::int16_t>(nd)});
        }
      }
      vmir::instr_uses_defs_into(in, ud);
      if (std::find(ud.defs.begin(), ud.defs.end(), kFramePointerA5) != ud.defs.end()) return false;
      if (std::find(ud.uses.begin(), ud.uses.end(), kFramePointerA5) != ud.uses.end()) {
        if (depth < 0 || is_pop(in.src)) return false;
        for (auto* o : {&in.src, &in.dst}) {
          if (!*o) continue;
          auto& op = **o;
          if (op.template as<vmir::op::Machine>()) continue;
          auto* d = op.template as<Disp>();
          if (!d) {
            if (names_a5(op)) return false;
            continue;
          }
          if (!(d->base == kFramePointerA5)) continue;
          std::int32_t disp = d->disp;
          if (disp >= 0 && disp < 8) return false;
          if constexpr (kRewrite) {
            std::int32_t nd = disp < 0 ? disp + f + depth : disp + f + r - 4 + depth;
            if (nd < 0 || nd > 32767) return false;
            op = VmOperand::disp(kFramePointerA7, static_cast<std::int16_t>(nd));
          }
        }
      }
      bool long_size = !in.size || *in.size == vmir::Size::Long;
      auto imm = [&]() -> std::optional<std::int32_t> { return in.src ? in.src->as_imm() : std::nullopt; };
      bool dst_sp = in.dst && in.dst->as_reg() && *in.dst->as_reg() == kFramePointerA7;
      if (in.kind == K::Pea) {
        depth += 4;
      } else if (is_push(in.dst)) {
        depth += long_size ? 4 : 2;
      } else if (is_pop(in.src)) {
        depth -= long_size ? 4 : 2;
      } else if ((in.kind == K::Add || in.kind == K::Adda || in.kind == K::Addq) && dst_sp) {
        depth = imm() ? depth - *imm() : kPoison;
      } else if ((in.kind == K::Sub || in.kind == K::Suba || in.kind == K::Subq) && dst_sp) {
        depth = imm() ? depth + *imm() : kPoison;
      } else if (in.kind == K::Lea && dst_sp) {
        auto* d = in.src ? in.src->template as<Disp>() : nullptr;
        depth = d && d->base == kFramePointerA7 ? depth - d->disp : kPoison;
      } else if (std::find(ud.defs.begin(), ud.defs.end(), kFramePointerA7) != ud.defs.end()) {
        depth = kPoison;
      }
      if (depth <= kPoison / 2) depth = kPoison;
    }
    if (depth != 0) return false;
  }
  return true;
}

}  // namespace

bool inline_asm_touches_frame(const std::vector<vmir::VmBlock>& blocks) {
  for (const vmir::VmBlock& b : blocks)
    for (const vmir::VmInstr& in : b.instrs)
      if (vmir::instr_uses_phys_reg(in)) return true;
  return false;
}

bool can_omit_frame_pointer(const std::vector<vmir::VmBlock>& blocks) {
  return walk<false>(blocks, 0, 0);
}

bool omit_frame_pointer(std::vector<vmir::VmBlock>& blocks, std::int32_t frame_size, std::int32_t save_size) {
  return walk<true>(blocks, frame_size, save_size);
}

}  // namespace cc_core::codegen
