// Post-increment store runs: stores through one address register at growing
// displacements, move x,(a) / move y,4(a) / move z,8(a), become (a)+
// stores, followed by lea -12(a),a when the register's old value is still
// needed.
//
// The base counts as dead after a run when all its uses are the run's
// stores, unless the block lies on a loop and the base is defined outside
// it: the next round of the loop reads the base again, so the run keeps its
// restoring lea.
#include <algorithm>

#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

struct Store {
  VReg base;
  std::int32_t disp = 0;
  std::int32_t width = 0;
};

std::optional<Store> as_store(const VmInstr& in) {
  if (in.marked || in.text || (in.kind != InstrKind::Move && in.kind != InstrKind::Clr) || !in.size || !in.dst)
    return std::nullopt;
  Store s;
  s.width = *in.size == vmir::Size::Byte ? 1 : *in.size == vmir::Size::Word ? 2 : 4;
  if (auto* x = in.dst->as<op::Ind>()) {
    s.base = x->base;
  } else if (auto* x = in.dst->as<op::Disp>()) {
    s.base = x->base;
    s.disp = x->disp;
  } else {
    return std::nullopt;
  }
  if (s.base.is_virtual() ? s.base.reg_class() != RegClass::Addr
                          : s.base.phys_reg().bank != 1 || s.base.phys_reg().num > 6)
    return std::nullopt;
  if (in.src) {
    const auto regs = operand_registers(*in.src);
    if (std::find(regs.begin(), regs.end(), s.base) != regs.end()) return std::nullopt;
  }
  return s;
}

bool register_source(const VmInstr& in) {
  auto r = in.src ? in.src->as_reg() : std::nullopt;
  if (!r) return false;
  if (r->is_virtual()) return r->reg_class() == RegClass::Data || r->reg_class() == RegClass::Addr;
  return r->phys_reg().bank <= 1;
}

struct Run {
  std::vector<std::size_t> stores;
  VReg base;
  std::int32_t total = 0;
  bool restore = false;
};

}  // namespace

bool is_run_barrier(const VmInstr& in) {
  switch (in.kind) {
    case InstrKind::Bsr: case InstrKind::Jmp: case InstrKind::Jsr: case InstrKind::Rts: case InstrKind::Rtr:
    case InstrKind::Rte: return true;
    default: return static_cast<bool>(in.text);
  }
}

bool base_confined(const std::vector<VmInstr>& ins, std::size_t first, std::size_t last, std::size_t members,
                   const VReg& base, const RefCounts& counts, bool on_loop) {
  if (!uses_confined(ins, first, last, members, base, counts)) return false;
  if (!on_loop) return true;
  // In a loop the next round reads a base defined outside the block again.
  vmir::UsesDefs ud;
  for (std::size_t k = 0; k < first; ++k) {
    vmir::instr_uses_defs_into(ins[k], ud);
    auto& [ds, us] = ud;
    if (std::find(ds.begin(), ds.end(), base) != ds.end()) return true;
  }
  return false;
}

bool uses_confined(const std::vector<VmInstr>& ins, std::size_t limit, std::size_t end, std::size_t expected,
                   const VReg& r, const RefCounts& counts) {
  if (!r.is_virtual()) return false;
  auto it = counts.find(r);
  if (it == counts.end() || it->second.defs != 1) return false;
  if (it->second.uses == expected) return true;
  if (limit == 0) return false;
  std::optional<std::size_t> def;
  vmir::UsesDefs ud;
  for (std::size_t k = 0; k < limit && k < ins.size(); ++k) {
    vmir::instr_uses_defs_into(ins[k], ud);
    auto& [ds, us] = ud;
    if (std::find(ds.begin(), ds.end(), r) != ds.end() && std::find(us.begin(), us.end(), r) == us.end()) {
      def = k;
      break;
    }
  }
  if (!def) return false;
  if (end >= ins.size()) ir::internal_error("a position lies outside its block");
  std::size_t n = 0;
  for (std::size_t k = *def + 1; k <= end; ++k) {
    if (ins[k].text && ins[k].text->find(':') != std::string::npos) return false;
    vmir::instr_uses_defs_into(ins[k], ud);
    const auto& us = ud.uses;
    n += static_cast<std::size_t>(std::count(us.begin(), us.end(), r));
  }
  return n == it->second.uses;
}

bool fold_move_chains(VmFunction& fn, RefCountMemo& memo) {
  const RefCounts& counts = memo.counts();
  const auto on_loop = loop_blocks(fn);
  bool changed = false;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    auto& ins = fn.blocks[b].instrs;
    // Only a store at displacement 0 starts a run: the positions that name
    // its base are all the walk below asks for.
    vmir::VRegSet bases;
    for (const VmInstr& in : ins)
      if (auto s = as_store(in); s && s->disp == 0) bases.insert(s->base);
    if (bases.empty()) continue;
    vmir::VRegMap<std::vector<std::size_t>> refs;
    std::vector<std::size_t> barriers;
    vmir::UsesDefs ud;
    for (std::size_t k = 0; k < ins.size(); ++k) {
      vmir::instr_uses_defs_into(ins[k], ud);
      auto& [ds, us] = ud;
      for (const auto* list : {&ds, &us})
        for (const VReg& r : *list)
          if (bases.contains(r)) refs[r].push_back(k);
      if (is_run_barrier(ins[k])) barriers.push_back(k);
    }
    auto next_after = [](const std::vector<std::size_t>& v, std::size_t p) -> std::optional<std::size_t> {
      auto it = std::upper_bound(v.begin(), v.end(), p);
      if (it == v.end()) return std::nullopt;
      return *it;
    };
    std::vector<Run> runs;
    for (std::size_t p = 0; p < ins.size(); ++p) {
      auto s0 = as_store(ins[p]);
      if (!s0 || s0->disp != 0) continue;
      Run run;
      run.base = s0->base;
      run.stores.push_back(p);
      run.total = s0->width;
      const auto& base_refs = refs[s0->base];
      std::size_t cur = p;
      while (true) {
        auto r = next_after(base_refs, cur);
        auto x = next_after(barriers, cur);
        if (!r && !x) break;
        const std::size_t cand = r && x ? std::min(*r, *x) : r ? *r : *x;
        auto s = as_store(ins[cand]);
        if (!s || !ins[cand].dst->as<op::Disp>() || s->base != run.base || s->disp != run.total) break;
        if (s->width > 1 && (run.total & 1)) break;
        run.stores.push_back(cand);
        run.total += s->width;
        cur = cand;
      }
      if (run.stores.size() < 2) continue;
      bool consecutive_distinct = true;
      vmir::VRegSet sources;
      for (std::size_t k = 0; k < run.stores.size() && consecutive_distinct; ++k) {
        const VmInstr& in = ins[run.stores[k]];
        if ((k && run.stores[k] != run.stores[k - 1] + 1) || in.kind != InstrKind::Move ||
            *in.size == vmir::Size::Byte || !register_source(in) || !sources.insert(*in.src->as_reg()).second)
          consecutive_distinct = false;
      }
      if (consecutive_distinct) continue;
      const std::size_t first = run.stores.front(), last = run.stores.back();
      run.restore = !(!base_refs.empty() && base_refs.back() == last &&
                      base_confined(ins, first, last, run.stores.size(), run.base, counts, on_loop[b]));
      if (run.total >= 32768 || (run.stores.size() == 2 && run.restore)) continue;
      p = last;
      runs.push_back(std::move(run));
    }
    if (runs.empty()) continue;
    for (const Run& run : runs)
      for (std::size_t k : run.stores) ins[k].dst = VmOperand::post_inc(run.base);
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      if (!it->restore) continue;
      VmInstr lea = vmir::make_instr(InstrKind::Lea, vmir::Size::Long,
                                     VmOperand::disp(it->base, static_cast<std::int16_t>(-it->total)),
                                     VmOperand::reg(it->base));
      ins.insert(ins.begin() + static_cast<std::ptrdiff_t>(it->stores.back() + 1), std::move(lea));
    }
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::vmir_memfold
