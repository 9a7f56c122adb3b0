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
// registers held by what is live after it, counted as a walk of its own
// liveness enters and leaves registers. Only when that finds something are
// the register checks run on the graph, to word every finding.
#include <array>

#include "backend/vmir/vmir_bind.hpp"
#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir_regalloc/dense_sets.hpp"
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
// outside the banks' eight). The test walks a liveness of its own, on dense
// numbers, so that a sound function never builds per-instruction sets.
bool registers_sound(const VmFunction& fn, const Assignment& assignment, bool a5_granted) {
  // Each instruction's definitions and uses, kept for the interference walk.
  const FunctionKeys fk(fn);
  // The register of every virtual register as its RegSet bit number, by
  // class and index; kNone when unallocated. A register of the wrong bank,
  // or one the quick test does not model, ends it.
  constexpr std::uint8_t kNone = 0xff;
  std::uint32_t top = 0;
  for (const VReg& r : fk.keys)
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
  for (const VReg& r : fk.keys)
    if (is_virtual(r) && code[r.cls][r.index] == kNone) return false;
  const RegSet cleared = a5_granted ? kA5Bit : 0;

  // Liveness numbers: the machine registers 0-23, the virtual registers by
  // class and index after them, then other physical keys.
  const std::uint32_t span = top + 1;
  const std::size_t virtual_base = 24, odd_base = virtual_base + 3 * std::size_t{span};
  std::vector<VReg> odd;
  auto id_of = [&](const VReg& r) -> std::uint32_t {
    if (is_virtual(r)) return static_cast<std::uint32_t>(virtual_base + r.cls * std::size_t{span} + r.index);
    const PhysReg p = key_phys(r);
    if (p.bank < 3 && p.num < 8) return p.bank * 8u + p.num;
    auto it = std::find(odd.begin(), odd.end(), r);
    if (it == odd.end()) it = odd.insert(odd.end(), r);
    return static_cast<std::uint32_t>(odd_base + static_cast<std::size_t>(it - odd.begin()));
  };
  std::vector<std::uint32_t> ids(fk.keys.size());
  for (std::size_t j = 0; j < fk.keys.size(); ++j) ids[j] = id_of(fk.keys[j]);
  const std::size_t width = odd_base + odd.size();
  const BlockLiveOut out = block_live_out(fn.blocks, fk, ids, width);

  // What the set live after an instruction holds: how many of its virtual
  // registers sit on each register, and how many of its physical keys on
  // each RegSet bit (`physical` the bits held), kept as the walk enters and
  // leaves numbers.
  std::array<std::uint32_t, 24> held{};
  std::array<std::uint32_t, 32> physical_count{};
  RegSet physical = 0;
  std::vector<std::uint8_t> in(width, 0);
  std::vector<std::uint32_t> entered;
  auto account = [&](std::uint32_t id, bool entering) {
    std::uint32_t* count = nullptr;
    std::uint32_t bit = 0;
    if (id < virtual_base) {
      bit = id;
      count = &physical_count[bit];
    } else if (id < odd_base) {
      const std::size_t v = id - virtual_base;
      std::uint32_t& h = held[code[v / span][v % span]];
      if (entering) ++h;
      else --h;
      return;
    } else {
      const VReg& r = odd[id - odd_base];
      if (key_bank(r) > 2) return;
      const PhysReg p = key_phys(r);
      bit = p.bank * 8u + (p.num & 7u);
      count = &physical_count[bit];
    }
    if (entering) {
      if ((*count)++ == 0) physical |= RegSet{1} << bit;
    } else if (--*count == 0) {
      physical &= ~(RegSet{1} << bit);
    }
  };
  auto enter = [&](std::uint32_t id) {
    if (in[id]) return;
    in[id] = 1;
    entered.push_back(id);
    account(id, true);
  };
  auto leave = [&](std::uint32_t id) {
    if (!in[id]) return;
    in[id] = 0;
    account(id, false);
  };
  auto holds = [&](const VReg& r) { return in[id_of(r)] != 0; };

  const VRegSet full = full_width_for_copies(fn);
  for (std::size_t bi = 0; bi < fn.blocks.size(); ++bi) {
    const auto& ins = fn.blocks[bi].instrs;
    each_bit(out.live_out.data() + bi * out.words, out.words, [&](std::size_t e) { enter(out.edge_reg[e]); });
    for (std::size_t i = ins.size(); i-- > 0;) {
      const std::size_t k = fk.block_first[bi] + i;
      const std::span<const VReg> defs = fk.defs(k);
      if (!defs.empty()) {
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
            // The others on d's register: d itself, and a copy's source
            // beside its destination, do not count.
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
      for (std::size_t j = fk.at[2 * k]; j < fk.at[2 * k + 1]; ++j) leave(ids[j]);
      for (std::size_t j = fk.at[2 * k + 1]; j < fk.at[2 * k + 2]; ++j) enter(ids[j]);
    }
    for (std::uint32_t id : entered) leave(id);
    entered.clear();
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
  if (!registers_sound(fn, assignment, a5_granted)) register_checks(fn, live, assignment, a5_granted, out);
  operand_checks(fn, assignment, out);
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::vector<std::string>> validate_allocation(const VmFunction& fn, const Assignment& assignment,
                                                            bool a5_granted) {
  std::vector<std::string> out;
  if (!registers_sound(fn, assignment, a5_granted))
    register_checks(fn, vmir::compute_liveness(fn), assignment, a5_granted, out);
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
