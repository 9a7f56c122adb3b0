// Liveness over the machine IR: block live-in and live-out by a backward
// fixed point, then per-instruction sets that share one object across every
// stretch of instructions that leaves the set unchanged.
#include "backend/vmir/vmir_liveness.hpp"

#include "backend/vmir/vmir_usedefs.hpp"

#include <algorithm>

namespace cc_core::vmir {
namespace {

const LiveSet& empty_set() {
  static const LiveSet e = std::make_shared<const VRegSet>();
  return e;
}

// One backward step: the set before the instruction, sharing `cur` when the
// instruction neither kills a live register nor adds one.
LiveSet step_back(const VmInstr& in, const LiveSet& cur) {
  UsesDefs ud = instr_uses_defs(in);
  bool changes = std::any_of(ud.defs.begin(), ud.defs.end(), [&](VReg r) { return cur->contains(r); }) ||
                 std::any_of(ud.uses.begin(), ud.uses.end(), [&](VReg r) { return !cur->contains(r); });
  if (!changes) return cur;
  auto next = std::make_shared<VRegSet>(*cur);
  for (VReg r : ud.defs) next->erase(r);
  for (VReg r : ud.uses) next->insert(r);
  return next;
}

}  // namespace

bool same_set(const VRegSet& a, const VRegSet& b) {
  if (a.size() != b.size()) return false;
  for (VReg r : a)
    if (!b.contains(r)) return false;
  return true;
}

Pressure Pressure::max(const Pressure& a, const Pressure& b) {
  return {std::max(a.data, b.data), std::max(a.addr, b.addr), std::max(a.fp, b.fp)};
}

InstrLiveSets instr_live_sets(const std::vector<VmInstr>& instrs, const VRegSet& live_out) {
  InstrLiveSets s;
  s.before.assign(instrs.size(), empty_set());
  s.after.assign(instrs.size(), empty_set());
  LiveSet cur = std::make_shared<const VRegSet>(live_out);
  for (std::size_t i = instrs.size(); i-- > 0;) {
    s.after[i] = cur;
    cur = step_back(instrs[i], cur);
    s.before[i] = cur;
  }
  return s;
}

void extend_block_instr_live_sets(std::vector<InstrLiveSets>& into, const std::vector<VmBlock>& blocks,
                                  std::size_t first, const std::vector<VRegSet>& live_out) {
  for (std::size_t k = 0; k < blocks.size(); ++k)
    into.push_back(instr_live_sets(blocks[k].instrs, live_out.at(first + k)));
}

std::vector<InstrLiveSets> block_instr_live_sets(const std::vector<VmBlock>& blocks, std::size_t first,
                                                 const std::vector<VRegSet>& live_out) {
  std::vector<InstrLiveSets> out;
  out.reserve(blocks.size());
  extend_block_instr_live_sets(out, blocks, first, live_out);
  return out;
}

InstrLiveSets update_instr_live_sets(const std::vector<VmInstr>& old_instrs,
                                     const std::vector<VmInstr>& new_instrs, const InstrLiveSets& old_sets,
                                     const VRegSet& old_live_out, const VRegSet& live_out) {
  std::size_t shorter = std::min(old_instrs.size(), new_instrs.size());
  std::size_t p = 0;
  while (p < shorter && old_instrs[p] == new_instrs[p]) ++p;
  std::size_t s = 0;
  if (same_set(old_live_out, live_out)) {
    while (s < shorter - p && old_instrs[old_instrs.size() - 1 - s] == new_instrs[new_instrs.size() - 1 - s]) ++s;
  }
  InstrLiveSets out;
  std::size_t n = new_instrs.size();
  out.before.assign(n, empty_set());
  out.after.assign(n, empty_set());
  LiveSet cur;
  std::size_t old_n = old_instrs.size();
  if (s > 0) {
    for (std::size_t k = 1; k <= s; ++k) {
      out.before[n - k] = old_sets.before[old_n - k];
      out.after[n - k] = old_sets.after[old_n - k];
    }
    cur = old_sets.before[old_n - s];
  } else {
    cur = std::make_shared<const VRegSet>(live_out);
  }
  for (std::size_t i = n - s; i-- > 0;) {
    if (i < p && (cur == old_sets.after[i] || same_set(*cur, *old_sets.after[i]))) {
      for (std::size_t k = 0; k <= i; ++k) {
        out.before[k] = old_sets.before[k];
        out.after[k] = old_sets.after[k];
      }
      break;
    }
    out.after[i] = cur;
    cur = step_back(new_instrs[i], cur);
    out.before[i] = cur;
  }
  return out;
}

bool block_live_out_changed(std::size_t block, const std::vector<bool>& dirty,
                            const std::vector<std::optional<VRegSet>>& recorded,
                            const std::vector<VRegSet>& current) {
  if (block < dirty.size() && dirty[block]) return true;
  if (block >= recorded.size() || !recorded[block]) return false;
  return !same_set(*recorded[block], current.at(block));
}

VmLiveness compute_liveness(const VmFunction& f) {
  VmLiveness l;
  std::size_t n = f.blocks.size();
  std::vector<BlockUseDef> ud;
  ud.reserve(n);
  for (const VmBlock& b : f.blocks) ud.push_back(vmir_regalloc::instr_vreg_lists(b.instrs));
  l.live_in.assign(n, {});
  l.live_out.assign(n, {});
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t b = n; b-- > 0;) {
      VRegSet out;
      for (std::size_t s : f.blocks[b].succs)
        if (s < n) out.insert(l.live_in[s].begin(), l.live_in[s].end());
      VRegSet in = ud[b].uses;
      for (VReg r : out)
        if (!ud[b].defs.contains(r)) in.insert(r);
      if (!same_set(out, l.live_out[b])) {
        l.live_out[b] = std::move(out);
        changed = true;
      }
      if (!same_set(in, l.live_in[b])) {
        l.live_in[b] = std::move(in);
        changed = true;
      }
    }
  }
  l.instr_sets = block_instr_live_sets(f.blocks, 0, l.live_out);
  return l;
}

FlowInfo analyze_flow(const VmFunction& f) {
  FlowInfo fi;
  std::size_t n = f.blocks.size();
  if (n >= 2) {
    fi.preds.assign(n, {});
    for (std::size_t b = 0; b < n; ++b)
      for (std::size_t s : f.blocks[b].succs)
        if (s < n) fi.preds[s].push_back(b);
    for (const VmBlock& b : f.blocks) fi.use_def.push_back(vmir_regalloc::instr_vreg_lists(b.instrs));
  }
  fi.liveness = compute_liveness(f);
  return fi;
}

Pressure max_register_pressure(const VmLiveness& l) {
  Pressure best;
  auto count = [&](const VRegSet& s) {
    Pressure p;
    for (VReg r : s) {
      std::uint8_t bank;
      if (r.is_phys()) {
        PhysReg pr = r.phys_reg();
        if (pr.bank == 1 && pr.num >= 5) continue;
        bank = pr.bank;
      } else {
        bank = r.cls;
      }
      if (bank == 0) ++p.data;
      else if (bank == 1) ++p.addr;
      else ++p.fp;
    }
    best = Pressure::max(best, p);
  };
  for (const auto& s : l.live_in) count(s);
  for (const auto& s : l.live_out) count(s);
  for (const InstrLiveSets& b : l.instr_sets) {
    for (const LiveSet& s : b.before) count(*s);
    for (const LiveSet& s : b.after) count(*s);
  }
  return best;
}

std::uint32_t lowest_frame_offset(const VmFunction& f) {
  std::uint32_t low = 0;
  const VReg a5 = VReg::phys(PhysReg::a(5));
  auto raise = [&](const std::optional<VmOperand>& o) {
    if (!o) return;
    if (auto* d = o->as<op::Disp>(); d && d->base == a5 && d->disp < 0)
      low = std::max<std::uint32_t>(low, static_cast<std::uint32_t>(-std::int32_t{d->disp}));
  };
  for (const VmBlock& b : f.blocks) {
    for (std::size_t i = 0; i < b.instrs.size(); ++i) {
      const VmInstr& in = b.instrs[i];
      raise(in.src);
      raise(in.dst);
      if (in.kind != InstrKind::Movea || !in.src || i + 1 >= b.instrs.size()) continue;
      auto v = in.src->as_imm();
      if (!v || *v >= 0 || *v == std::numeric_limits<std::int32_t>::min()) continue;
      const VmInstr& next = b.instrs[i + 1];
      if (next.kind == InstrKind::Adda && next.src && next.src->as_reg() == a5 && next.dst == in.dst)
        low = std::max<std::uint32_t>(low, static_cast<std::uint32_t>(-*v));
    }
  }
  return low;
}

}  // namespace cc_core::vmir

namespace cc_core::vmir_regalloc {

vmir::BlockUseDef instr_vreg_lists(const std::vector<vmir::VmInstr>& instrs) {
  vmir::BlockUseDef s;
  for (const vmir::VmInstr& in : instrs) {
    vmir::UsesDefs ud = vmir::instr_uses_defs(in);
    for (vmir::VReg r : ud.uses)
      if (!s.defs.contains(r)) s.uses.insert(r);
    for (vmir::VReg r : ud.defs) s.defs.insert(r);
  }
  return s;
}

}  // namespace cc_core::vmir_regalloc
