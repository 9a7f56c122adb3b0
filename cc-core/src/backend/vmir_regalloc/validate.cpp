// Validation of an allocation, independent of the allocator that made it.
//
// Everything is recomputed from the allocated function and its liveness:
// every virtual register has a register of its bank, interfering registers
// never share one, no register sits where its forbidden mask says no, every
// operand constraint holds and every instruction binds. All findings are
// collected, in a fixed order (registers by index), so one run reports them
// all and the same function always reports the same text.
//
// A sound allocation, the usual case, is told apart first without building
// the colouring graph: each instruction's definitions are compared with the
// registers held by what is live after it, counted once per live set. Only
// when that finds something are the register checks run on the graph, to
// word every finding.
#include <array>

#include "backend/vmir/vmir_bind.hpp"
#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/liveness_view.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

namespace {

// Whether the allocation, every register check aside from the operand
// constraints and the binding, is sure to pass: every virtual register is
// allocated in its bank, no two interfering registers share a register and
// none sits on a register its forbidden mask holds. False means a check
// would find something, or that the quick test cannot tell (a register
// outside the banks' eight).
bool registers_sound(const VmFunction& fn, const vmir::VmLiveness& live, const Assignment& assignment,
                     bool a5_granted) {
  // Each instruction's definitions and uses, kept for the interference walk.
  vmir_memfold::InstrRegisterLists lists;
  {
    vmir::UsesDefs ud;
    for (const VmBlock& b : fn.blocks)
      for (const VmInstr& in : b.instrs) {
        vmir::instr_uses_defs_into(in, ud);
        lists.add(ud);
      }
  }
  // The register of every virtual register as its RegSet bit number, by
  // class and index; kNone when unallocated. A register of the wrong bank,
  // or one the quick test does not model, ends it.
  constexpr std::uint8_t kNone = 0xff;
  std::uint32_t top = 0;
  for (const VReg& r : lists.regs)
    if (is_virtual(r)) {
      if (r.cls > 2) return false;
      top = std::max(top, r.index);
    }
  std::array<std::vector<std::uint8_t>, 3> code;
  for (auto& c : code) c.assign(std::size_t{top} + 1, kNone);
  for (const auto& [v, p] : assignment)
    if (is_virtual(v) && v.cls <= 2 && v.index <= top) {
      if (p.bank != v.cls || p.num > 7) return false;
      code[v.cls][v.index] = static_cast<std::uint8_t>(p.bank * 8u + p.num);
    }
  for (const VReg& r : lists.regs)
    if (is_virtual(r) && code[r.cls][r.index] == kNone) return false;
  const RegSet cleared = a5_granted ? kA5Bit : 0;

  // What the set live after an instruction holds: how many of its virtual
  // registers sit on each register, the RegSet bits of its physical
  // registers, and which virtual registers it holds (marked with the set's
  // stamp).
  std::array<std::uint32_t, 24> held{};
  RegSet physical = 0;
  std::array<std::vector<std::uint32_t>, 3> mark;
  for (auto& m : mark) m.assign(std::size_t{top} + 1, 0);
  std::uint32_t stamp = 0;
  vmir::LiveSet last;
  auto take = [&](const vmir::LiveSet& s) {
    if (stamp != 0 && s == last) return true;
    last = s;
    ++stamp;
    held.fill(0);
    physical = 0;
    const vmir::LiveMembers m = s.members();
    for (std::uint32_t n : m.numbers) {
      const VReg& r = m.regs[n];
      if (!is_virtual(r)) {
        if (key_bank(r) <= 2) physical |= phys_bit(key_phys(r));
        continue;
      }
      if (r.cls > 2 || r.index > top || code[r.cls][r.index] == kNone) return false;
      ++held[code[r.cls][r.index]];
      mark[r.cls][r.index] = stamp;
    }
    return true;
  };
  auto holds = [&](const VReg& r) { return mark[r.cls][r.index] == stamp; };

  const VRegSet full = full_width_for_copies(fn);
  std::size_t k = 0;
  for (std::size_t bi = 0; bi < fn.blocks.size(); ++bi) {
    const auto& ins = fn.blocks[bi].instrs;
    if (bi >= live.instr_sets.size() || live_records(live, bi) != ins.size())
      ir::internal_error("live record length differs from block");
    for (std::size_t i = 0; i < ins.size(); ++i, ++k) {
      const std::span<const VReg> defs = lists.defs(k);
      if (defs.empty()) continue;
      if (!take(live_after_handle(live, bi, i))) return false;
      std::optional<VReg> copy_dst, copy_src;
      if (is_register_copy(ins[i], full)) {
        auto s = plain_reg(ins[i].src), d = plain_reg(ins[i].dst);
        if (is_virtual(*s) && is_virtual(*d)) {
          copy_src = s;
          copy_dst = d;
        }
      }
      for (const VReg& d : defs) {
        if (is_virtual(d)) {
          const std::uint8_t r = code[d.cls][d.index];
          // The others on d's register: d itself, and a copy's source beside
          // its destination, do not count.
          std::uint32_t others = held[r];
          if (holds(d)) --others;
          if (copy_dst && d == *copy_dst && !(*copy_src == d) && holds(*copy_src) &&
              code[copy_src->cls][copy_src->index] == r)
            --others;
          if (others != 0 || (physical & ~cleared & (RegSet{1} << r))) return false;
        } else if (key_bank(d) <= 2) {
          const PhysReg p = key_phys(d);
          if ((phys_bit(p) & ~cleared) && held[p.bank * 8u + (p.num & 7u)] != 0) return false;
        }
      }
    }
  }
  return true;
}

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

void register_checks(const VmFunction& fn, const vmir::VmLiveness& live, const Assignment& assignment,
                     bool a5_granted, std::vector<std::string>& out) {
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
}

void operand_checks(const VmFunction& fn, const Assignment& assignment, std::vector<std::string>& out) {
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
}

}  // namespace

std::optional<std::vector<std::string>> validate_allocation(const VmFunction& fn,
                                                            const vmir::VmLiveness& live,
                                                            const Assignment& assignment,
                                                            bool a5_granted) {
  std::vector<std::string> out;
  if (!registers_sound(fn, live, assignment, a5_granted)) register_checks(fn, live, assignment, a5_granted, out);
  operand_checks(fn, assignment, out);
  if (out.empty()) return std::nullopt;
  return out;
}

std::string validation_detail(const std::vector<std::string>& complaints) {
  if (complaints.empty()) return {};
  if (complaints.size() == 1) return complaints.front();
  return fmt::format("{} (and {} more)", complaints.front(), complaints.size() - 1);
}

}  // namespace cc_core::vmir_regalloc
