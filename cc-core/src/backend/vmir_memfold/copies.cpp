// Memory-to-memory moves and copy runs:
//   A  move M1,r ... move r,M2            ->  move M1,M2 (at the store)
//   B  move 0(As),0(Ad) / move w(As),w(Ad) ...  ->  move (As)+,(Ad)+ ...
//      and downwards from -w to -(As),-(Ad), with a lea putting a base back
//      when it is still needed (also in a loop when it is set outside it).
//
// Phase A moves a load down only over a clear span: loads of incoming
// arguments are not moved across stores. Beyond the shape tests, nothing
// between the load and the store may read the flags the load set, and a
// volatile load does not move past another volatile access.
#include <algorithm>

#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

bool copies_plain(const VmInstr& in) { return !in.marked && !in.text; }

bool store_destination(const std::optional<VmOperand>& o) {
  if (!is_memory_destination(o)) return false;
  if (auto* m = o->as<op::Machine>()) return !std::holds_alternative<op::SymBase>(m->op);
  return true;
}

std::optional<std::pair<VReg, std::int32_t>> base_disp(const std::optional<VmOperand>& o) {
  if (!o) return std::nullopt;
  if (auto* x = o->as<op::Ind>()) return std::pair{x->base, 0};
  if (auto* x = o->as<op::Disp>()) return std::pair{x->base, std::int32_t{x->disp}};
  return std::nullopt;
}

bool address_base(const VReg& r) {
  return r.is_virtual() ? r.reg_class() == RegClass::Addr : r.phys_reg().bank == 1 && r.phys_reg().num <= 6;
}

std::size_t width_of(const VmInstr& in) {
  return *in.size == vmir::Size::Byte ? 1 : *in.size == vmir::Size::Word ? 2 : 4;
}

bool copies_names(const std::vector<VReg>& list, const VReg& r) { return std::find(list.begin(), list.end(), r) != list.end(); }

// --- phase A ---------------------------------------------------------------

bool load_store_pairs(VmFunction& fn, RefCountMemo& memo) {
  const RefCounts& counts = memo.counts();
  bool changed = false;
  for (VmBlock& blk : fn.blocks) {
    auto& ins = blk.instrs;
    std::vector<char> removed(ins.size(), 0);
    bool any = false;
    for (std::size_t s = 1; s < ins.size(); ++s) {
      VmInstr& st = ins[s];
      if (st.kind != InstrKind::Move || !copies_plain(st) || !store_destination(st.dst)) continue;
      auto r = st.src ? st.src->as_reg() : std::nullopt;
      if (!r || !r->is_virtual() || r->reg_class() == RegClass::Float) continue;
      auto c = counts.find(*r);
      if (c == counts.end() || c->second.defs != 1 || c->second.uses != 1) continue;
      auto l = find_def_before(ins, s, *r, removed);
      if (!l || !is_plain_load(ins[*l]) || ins[*l].size != st.size) continue;
      const VmInstr& load = ins[*l];
      const VmOperand m = *load.src;
      const std::vector<VReg> m_regs = operand_registers(m);
      if (!is_auto_modifying(m) && load.size == vmir::Size::Long) {
        if (auto bd = base_disp(m); bd && find_load_through_base(ins, removed, *l, bd->first)) continue;
      }
      const std::vector<VReg> d_regs = operand_registers(*st.dst);
      if (is_auto_modifying(m) && is_auto_modifying(*st.dst) &&
          std::any_of(m_regs.begin(), m_regs.end(), [&](const VReg& x) { return copies_names(d_regs, x); }))
        continue;
      if (!span_is_clear(ins, *l, s, m_regs, is_auto_modifying(m))) continue;
      bool ok = true;
      for (std::size_t k = *l + 1; k < s && ok; ++k) {
        if (reads_condition_codes(ins[k]) || (load.volatile_access && ins[k].volatile_access)) ok = false;
        auto [ds, us] = vmir::instr_uses_defs(ins[k]);
        for (const VReg& d : ds)
          if (copies_names(d_regs, d)) ok = false;
      }
      if (!ok) continue;
      st.src = m;
      st.volatile_access = st.volatile_access || load.volatile_access;
      removed[*l] = 1;
      any = true;
    }
    if (any) {
      drop_marked_instructions(ins, removed);
      changed = true;
    }
  }
  return changed;
}

// --- phase B ---------------------------------------------------------------

struct CopyRun {
  std::vector<std::size_t> moves;
  VReg as, ad;
  std::int32_t total = 0;
  bool restore_s = false, restore_d = false;
};

struct CopyShape {
  VReg as, ad;
  std::int32_t sd = 0, dd = 0;
  std::int32_t w = 0;
};

std::optional<CopyShape> copy_shape(const VmInstr& in) {
  if (in.kind != InstrKind::Move || !copies_plain(in) || !in.size) return std::nullopt;
  auto s = base_disp(in.src), d = base_disp(in.dst);
  if (!s || !d) return std::nullopt;
  return CopyShape{s->first, d->first, s->second, d->second, static_cast<std::int32_t>(width_of(in))};
}

bool copy_pass(VmBlock& blk, const RefCounts& counts, bool on_loop, bool down) {
  auto& ins = blk.instrs;
  std::vector<CopyRun> runs;
  for (std::size_t i = 0; i < ins.size(); ++i) {
    auto first = copy_shape(ins[i]);
    if (!first || first->as == first->ad || !address_base(first->as) || !address_base(first->ad)) continue;
    const std::int32_t start = down ? -first->w : 0;
    if (first->sd != start || first->dd != start) continue;
    CopyRun run{{i}, first->as, first->ad, first->w};
    for (std::size_t k = i + 1; k < ins.size(); ++k) {
      const VmInstr& in = ins[k];
      auto sh = copy_shape(in);
      if (sh && sh->as == run.as && sh->ad == run.ad) {
        const std::int32_t want = down ? -(run.total + sh->w) : run.total;
        const std::int32_t parity = down ? run.total + sh->w : run.total;
        if (sh->sd != want || sh->dd != want || (sh->w > 1 && (parity & 1))) break;
        run.moves.push_back(k);
        run.total += sh->w;
        continue;
      }
      auto [ds, us] = vmir::instr_uses_defs(in);
      if (copies_names(ds, run.as) || copies_names(us, run.as) || copies_names(ds, run.ad) || copies_names(us, run.ad) || is_run_barrier(in))
        break;
    }
    if (run.moves.size() < 2 || run.total > 32767) continue;
    const std::size_t a = run.moves.front(), z = run.moves.back();
    const bool cs = base_confined(ins, a, z, run.moves.size(), run.as, counts, on_loop);
    const bool cd = base_confined(ins, a, z, run.moves.size(), run.ad, counts, on_loop);
    if (run.moves.size() == 2 && !cs && !cd) continue;
    run.restore_s = !cs;
    run.restore_d = !cd;
    i = z;
    runs.push_back(std::move(run));
  }
  if (runs.empty()) return false;
  for (const CopyRun& run : runs)
    for (std::size_t k : run.moves) {
      ins[k].src = down ? VmOperand::pre_dec(run.as) : VmOperand::post_inc(run.as);
      ins[k].dst = down ? VmOperand::pre_dec(run.ad) : VmOperand::post_inc(run.ad);
    }
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    const auto back = static_cast<std::int16_t>(down ? it->total : -it->total);
    std::vector<VmInstr> leas;
    for (const auto& [restore, base] : {std::pair{it->restore_s, it->as}, std::pair{it->restore_d, it->ad}})
      if (restore)
        leas.push_back(vmir::make_instr(InstrKind::Lea, vmir::Size::Long, VmOperand::disp(base, back),
                                        VmOperand::reg(base)));
    ins.insert(ins.begin() + static_cast<std::ptrdiff_t>(it->moves.back() + 1), leas.begin(), leas.end());
  }
  return true;
}

}  // namespace

bool find_load_through_base(const std::vector<VmInstr>& ins, const std::vector<char>& removed, std::size_t excluded,
                            const VReg& base) {
  for (std::size_t k = 0; k < ins.size(); ++k) {
    if (k == excluded || removed[k]) continue;
    const VmInstr& in = ins[k];
    if (in.kind != InstrKind::Move || in.size != vmir::Size::Long) continue;
    if (auto bd = base_disp(in.src); bd && bd->first == base) return true;
  }
  return false;
}

bool fold_memory_copies(VmFunction& fn, RefCountMemo& memo) {
  const auto on_loop = loop_blocks(fn);
  bool changed = memo.note_change(load_store_pairs(fn, memo));
  const RefCounts& counts = memo.counts();
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    changed = copy_pass(fn.blocks[b], counts, on_loop[b], false) || changed;
    changed = copy_pass(fn.blocks[b], counts, on_loop[b], true) || changed;
  }
  return changed;
}

}  // namespace cc_core::vmir_memfold
