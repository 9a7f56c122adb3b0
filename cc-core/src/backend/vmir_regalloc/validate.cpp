// Validation of an allocation, independent of the allocator that made it.
//
// Everything is recomputed from the allocated function and its liveness:
// every virtual register has a register of its bank, interfering registers
// never share one, no register sits where its forbidden mask says no, every
// operand constraint holds and every instruction binds. All findings are
// collected, in a fixed order (registers by index), so one run reports them
// all and the same function always reports the same text.
#include "backend/vmir/vmir_bind.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

namespace {

std::string constraint_text(const vmir::RegConstraint& c) {
  using K = vmir::RegConstraint::Kind;
  switch (c.kind) {
    case K::FixedReg: return fmt::format("FixedReg({})", phys_text(c.reg));
    case K::InClass: return fmt::format("InClass({})", class_name(static_cast<std::uint8_t>(c.cls)));
    case K::Pair: return fmt::format("Pair({}, {})", phys_text(c.reg), phys_text(c.lo));
  }
  return "?";
}

std::string_view slot_text(vmir::OperandSlot s) {
  return s == vmir::OperandSlot::Src ? "Src" : "Dst";
}

}  // namespace

std::optional<std::vector<std::string>> validate_allocation(const VmFunction& fn,
                                                            const vmir::VmLiveness& live,
                                                            const Assignment& assignment,
                                                            bool a5_granted) {
  std::vector<std::string> out;
  const VRegSet vregs = collect_vregs(fn);
  ColouringGraph g = build_colouring_graph(fn, live, vregs);
  if (a5_granted)
    for (auto& [v, mask] : g.forbidden) mask &= ~kA5Bit;

  for (const VReg& v : sorted_keys(vregs)) {
    auto it = assignment.find(v);
    if (it == assignment.end()) {
      out.push_back(fmt::format("v{} ({}) is unallocated", v.index, class_name(v.cls)));
    } else if (it->second.bank != v.cls) {
      out.push_back(fmt::format("v{} ({}) allocated to {} of wrong class", v.index,
                                class_name(v.cls), phys_text(it->second)));
    }
  }
  for (const VReg& v : sorted_map_keys(g.adjacency)) {
    auto it = assignment.find(v);
    if (it == assignment.end()) continue;
    for (const VReg& w : sorted_keys(g.adjacency.at(v))) {
      auto jt = assignment.find(w);
      if (jt != assignment.end() && jt->second == it->second)
        out.push_back(fmt::format("interfering v{} and v{} both \u2192 {}", v.index, w.index,
                                  phys_text(it->second)));
    }
  }
  for (const VReg& v : sorted_map_keys(g.forbidden)) {
    auto it = assignment.find(v);
    if (it != assignment.end() && (g.forbidden.at(v) & phys_bit(it->second)))
      out.push_back(fmt::format("v{} \u2192 {}, a clobbered/conflicting register", v.index,
                                phys_text(it->second)));
  }
  for (const VmBlock& b : fn.blocks) {
    for (const VmInstr& in : b.instrs) {
      for (const auto& [slot, rc] : in.constraints) {
        auto key = constrained_reg(slot_operand(in, slot));
        if (!key) continue;
        PhysReg got;
        if (is_virtual(*key)) {
          auto it = assignment.find(*key);
          if (it == assignment.end()) continue;
          got = it->second;
        } else {
          got = key_phys(*key);
          if (got.bank == 0xff) continue;
        }
        using K = vmir::RegConstraint::Kind;
        if (rc.kind == K::FixedReg && !(got == rc.reg)) {
          out.push_back(fmt::format("constraint {} on {}: got {}, want {}", constraint_text(rc),
                                    slot_text(slot), phys_text(got), phys_text(rc.reg)));
        } else if (rc.kind == K::InClass && got.bank != static_cast<std::uint8_t>(rc.cls)) {
          out.push_back(fmt::format("constraint {} on {}: {} is not in {}", constraint_text(rc),
                                    slot_text(slot), phys_text(got),
                                    class_name(static_cast<std::uint8_t>(rc.cls))));
        }
      }
    }
  }
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs)
      if (auto e = vmir::binding_error(in, assignment))
        out.push_back("lower failed: " + vmir::bind_error_message(*e));
  if (out.empty()) return std::nullopt;
  return out;
}

std::string validation_detail(const std::vector<std::string>& complaints) {
  if (complaints.empty()) return {};
  if (complaints.size() == 1) return complaints.front();
  return fmt::format("{} (and {} more)", complaints.front(), complaints.size() - 1);
}

}  // namespace cc_core::vmir_regalloc
