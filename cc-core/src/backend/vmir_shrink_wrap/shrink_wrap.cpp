// Shrink-wrapping: functions whose entry branches to an early return that
// needs none of the saved registers get their saves at the start of the main
// body instead of at the entry.
//
// Only scratch registers (D0, D1, A0, A1, FP0, FP1) and incoming stack
// arguments may be touched before the saves: the frame pointer is not set
// up yet there, so an argument at d(A5) with d >= 8 is read through the stack
// pointer. Register moves of the entry block that only the main body needs
// move behind the saves, unless they write a flag that is still to be read,
// are volatile accesses, or read memory that an earlier path may write.
#include <algorithm>

#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "backend/vmir_shrink_wrap/shrink_wrap.hpp"

namespace cc_core::vmir_shrink_wrap {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;
namespace ea = m680x0::ea;
using vmir::VmOperand;
using vmir::VReg;

constexpr m680x0::RegSet kScratchMask = 0x3 | 0x300 | 0x30000;

std::optional<PhysReg> resolve(const VReg& r, const AllocationView& a) {
  if (r.is_phys()) return r.phys_reg();
  auto it = a.assignment.find(r);
  if (it == a.assignment.end()) return std::nullopt;
  return it->second;
}

bool low_register(const PhysReg& p) {
  return p.num <= 1;
}

// Whether one operand may be touched before the saves.
bool operand_allowed(const std::optional<VmOperand>& o, bool is_source, const AllocationView& a) {
  if (!o) return true;
  bool ok = true;
  auto named = [&](const VReg& r, bool frame_arg_base) {
    if (r.is_virtual() && (a.slots.contains(r) || !a.assignment.contains(r))) {
      ok = false;
      return;
    }
    auto p = resolve(r, a);
    if (!p) {
      ok = false;
      return;
    }
    if (frame_arg_base && *p == PhysReg::a(5)) return;
    if (!low_register(*p)) ok = false;
  };
  auto is_frame_or_stack = [&](const VReg& r) {
    auto p = resolve(r, a);
    return p && p->bank == 1 && p->num >= 5;
  };
  if (auto* x = o->as<op::Reg>()) named(x->reg, false);
  else if (auto* x = o->as<op::Pair>()) {
    named(x->hi, false);
    named(x->lo, false);
  } else if (auto* x = o->as<op::Ind>()) named(x->base, false);
  else if (auto* x = o->as<op::PostInc>()) {
    auto p = resolve(x->base, a);
    if (p && (*p == PhysReg::a(5) || *p == PhysReg::a(7))) return false;
    named(x->base, false);
  } else if (auto* x = o->as<op::PreDec>()) {
    auto p = resolve(x->base, a);
    if (p && (*p == PhysReg::a(5) || *p == PhysReg::a(7))) return false;
    named(x->base, false);
  } else if (auto* x = o->as<op::Disp>()) {
    auto p = resolve(x->base, a);
    const bool arg = is_source && x->disp >= 8;
    if (p && (*p == PhysReg::a(6) || *p == PhysReg::a(7))) return false;
    if (p && *p == PhysReg::a(5) && !arg) return false;
    named(x->base, arg);
  } else if (auto* x = o->as<op::Indexed>()) {
    if (is_frame_or_stack(x->base) || is_frame_or_stack(x->index)) return false;
    named(x->base, false);
    named(x->index, false);
  } else if (auto* x = o->as<op::PcIndexed>()) {
    named(x->index, false);
  } else if (auto* x = o->as<op::Machine>()) {
    const auto& m = x->op;
    if (auto* d = std::get_if<ea::AddrDisp>(&m))
      return d->an == 5 ? is_source && d->disp >= 8 : d->an <= 1;
    if (auto* d = std::get_if<ea::DataReg>(&m)) return d->reg <= 1;
    if (auto* d = std::get_if<ea::AddrReg>(&m)) return d->reg <= 1;
    if (auto* d = std::get_if<ea::AddrInd>(&m)) return d->reg <= 1;
    if (std::holds_alternative<ea::Immediate>(m) || std::holds_alternative<ea::AbsShort>(m) ||
        std::holds_alternative<ea::AbsLong>(m) || std::holds_alternative<op::Sym>(m) ||
        std::holds_alternative<op::SymPc>(m) || std::holds_alternative<ea::PcDisp>(m) ||
        std::holds_alternative<ea::BranchTarget>(m))
      return true;
    return false;
  }
  return ok;
}

std::vector<PhysReg> map_list(const std::vector<VReg>& keys, const AllocationView& a) {
  std::vector<PhysReg> out;
  for (const VReg& k : keys)
    if (auto p = resolve(k, a)) out.push_back(*p);
  return out;
}

bool intersects(const std::vector<PhysReg>& a, const std::vector<PhysReg>& b) {
  for (const PhysReg& x : a)
    for (const PhysReg& y : b)
      if (x == y) return true;
  return false;
}

bool has_rts(const vmir::VmBlock& b) {
  return std::any_of(b.instrs.begin(), b.instrs.end(),
                     [](const VmInstr& in) { return in.kind == InstrKind::Rts; });
}

bool reads_memory(const VmInstr& in) {
  return vmir_memfold::is_memory_destination(in.src);
}

bool reads_incoming_argument(const VmInstr& in) {
  if (!in.src) return false;
  if (auto* d = in.src->as<op::Disp>()) return d->base == VReg::phys(PhysReg::a(5)) && d->disp >= 8;
  if (auto* m = in.src->as<op::Machine>())
    if (auto* d = std::get_if<ea::AddrDisp>(&m->op)) return d->an == 5 && d->disp >= 8;
  return false;
}

bool writes_memory(const VmInstr& in) {
  return vmir_memfold::is_memory_destination(in.dst) || in.kind == InstrKind::Pea ||
         in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr || in.text || in.opaque;
}

}  // namespace

bool runs_before_saves(const VmInstr& in, const AllocationView& a) {
  if (in.kind == InstrKind::Bsr || in.kind == InstrKind::Jsr) return false;
  if (in.clobbers & 0x00FFFFFFu & ~kScratchMask) return false;
  return operand_allowed(in.src, true, a) && operand_allowed(in.dst, false, a);
}

std::vector<PhysReg> defined_phys_regs(const VmInstr& in, const AllocationView& a) {
  return map_list(vmir::instr_uses_defs(in).defs, a);
}

std::vector<PhysReg> used_phys_regs(const VmInstr& in, const AllocationView& a) {
  std::vector<PhysReg> out = map_list(vmir::instr_uses_defs(in).uses, a);
  bool arg_source = false;
  if (in.src)
    if (auto* d = in.src->as<op::Disp>()) arg_source = d->disp >= 8;
  if (arg_source)
    for (PhysReg& p : out)
      if (p == PhysReg::a(5)) p = PhysReg::a(7);
  return out;
}

std::optional<ShrinkWrapPlan> shrink_wrap(const VmFunction& fn, const AllocationView& alloc,
                                          bool needs_frame, bool refuse,
                                          const std::vector<PhysReg>& saved_int,
                                          const std::vector<PhysReg>& saved_float) {
  if (refuse) return std::nullopt;
  if (saved_int.empty() && saved_float.empty() && !needs_frame) return std::nullopt;
  const std::size_t n = fn.blocks.size();
  if (n < 2) return std::nullopt;
  auto all_run = [&](const vmir::VmBlock& b) {
    return std::all_of(b.instrs.begin(), b.instrs.end(),
                       [&](const VmInstr& in) { return runs_before_saves(in, alloc); });
  };
  const auto flags = vmir_regalloc::flag_liveness(fn.blocks);
  std::set<std::size_t> excluded;
  for (;;) {
    std::vector<std::vector<std::size_t>> preds(n);
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t s : fn.blocks[b].succs)
        if (s < n) preds[s].push_back(b);
    const auto& entry = fn.blocks[0];
    if (!preds[0].empty() || entry.succs.size() != 2) return std::nullopt;
    ShrinkWrapPlan plan;
    plan.pre_save.insert(0);
    for (std::size_t s : entry.succs) {
      if (s >= n) return std::nullopt;
      if (has_rts(fn.blocks[s]) && all_run(fn.blocks[s])) plan.early_exits.insert(s);
      else plan.save_blocks.insert(s);
    }
    if (plan.early_exits.empty()) return std::nullopt;
    for (bool moved = true; moved;) {
      moved = false;
      std::vector<std::size_t> current(plan.save_blocks.begin(), plan.save_blocks.end());
      for (std::size_t e : current) {
        if (excluded.contains(e) || !plan.save_blocks.contains(e)) continue;
        const auto& b = fn.blocks[e];
        if (b.succs.size() != 2 || !all_run(b)) continue;
        if (!std::all_of(preds[e].begin(), preds[e].end(),
                         [&](std::size_t p) { return plan.pre_save.contains(p); }))
          continue;
        int exits = 0;
        std::optional<std::size_t> cont;
        int conts = 0;
        for (std::size_t t : b.succs) {
          if (t >= n) continue;
          if (plan.early_exits.contains(t)) {
            ++exits;
          } else if (has_rts(fn.blocks[t]) && all_run(fn.blocks[t])) {
            plan.early_exits.insert(t);
            ++exits;
          } else {
            cont = t;
            ++conts;
          }
        }
        if (exits == 1 && conts == 1) {
          plan.save_blocks.erase(e);
          plan.pre_save.insert(e);
          plan.save_blocks.insert(*cont);
          moved = true;
        }
      }
    }
    for (std::size_t x : plan.early_exits) {
      if (plan.pre_save.contains(x) || plan.save_blocks.contains(x)) return std::nullopt;
      for (std::size_t p : preds[x])
        if (!plan.pre_save.contains(p)) return std::nullopt;
    }
    for (std::size_t s : plan.save_blocks)
      if (plan.pre_save.contains(s) || plan.early_exits.contains(s)) return std::nullopt;

    std::vector<PhysReg> off_main;
    auto add_uses = [&](std::size_t b) {
      for (const VmInstr& in : fn.blocks[b].instrs) {
        auto u = used_phys_regs(in, alloc);
        off_main.insert(off_main.end(), u.begin(), u.end());
      }
    };
    for (std::size_t x : plan.early_exits) add_uses(x);
    for (std::size_t p : plan.pre_save)
      if (p != 0) add_uses(p);

    // Entry instructions that may move behind the saves.
    const auto& ins = entry.instrs;
    bool pre_save_writes_memory = false;
    for (std::size_t p : plan.pre_save)
      for (const VmInstr& in : fn.blocks[p].instrs) pre_save_writes_memory |= writes_memory(in);
    std::vector<char> marked(ins.size(), 0);
    std::vector<std::vector<PhysReg>> d(ins.size()), u(ins.size());
    for (std::size_t j = 0; j < ins.size(); ++j) {
      const VmInstr& in = ins[j];
      d[j] = defined_phys_regs(in, alloc);
      u[j] = used_phys_regs(in, alloc);
      if (in.kind != InstrKind::Move && in.kind != InstrKind::Movea && in.kind != InstrKind::Movem)
        continue;
      auto [written, read] = vmir::instr_flag_effects(in);
      if (written & flags[0][j]) continue;
      if (in.volatile_access) continue;
      if (reads_memory(in) && !reads_incoming_argument(in) && pre_save_writes_memory) continue;
      marked[j] = 1;
    }
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t j = 0; j < ins.size(); ++j) {
        if (!marked[j]) continue;
        bool drop = intersects(d[j], off_main);
        for (std::size_t k = 0; !drop && k < ins.size(); ++k) {
          if (marked[k]) continue;
          drop = intersects(u[k], d[j]) || intersects(d[k], u[j]) || intersects(d[k], d[j]);
        }
        if (drop) {
          marked[j] = 0;
          changed = true;
        }
      }
    }
    for (std::size_t j = 0; j < ins.size(); ++j) {
      if (marked[j]) {
        plan.moved.push_back(ins[j]);
        plan.moved_positions.insert({0, j});
      } else if (!runs_before_saves(ins[j], alloc)) {
        return std::nullopt;
      }
    }
    bool grew = false;
    for (std::size_t p : plan.pre_save) {
      if (p == 0) continue;
      std::vector<PhysReg> defs;
      for (const VmInstr& in : fn.blocks[p].instrs) {
        auto x = defined_phys_regs(in, alloc);
        defs.insert(defs.end(), x.begin(), x.end());
      }
      for (std::size_t j = 0; j < ins.size(); ++j) {
        if (!marked[j] || !(intersects(d[j], defs) || intersects(u[j], defs))) continue;
        grew |= excluded.insert(p).second;
        break;
      }
    }
    if (!grew) return plan;
  }
}

}  // namespace cc_core::vmir_shrink_wrap
