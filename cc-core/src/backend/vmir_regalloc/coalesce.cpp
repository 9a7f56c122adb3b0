// Conservative coalescing and the register order of store and load runs.
//
// Two registers joined by a copy are merged when the merged register is sure
// to stay colourable: fewer neighbours and blocked registers together than
// the class has registers, or every neighbour of one side harmless to the
// other. Nothing is written back to the function; the alias map names each
// merged register's representative, and the graph is changed in place.
//
// After colouring, runs of adjacent stores to (or long loads from)
// consecutive slots through one base get their registers permuted into the
// order a multi-register move uses, so a later pass can join them.
#include <algorithm>
#include <bit>

#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

namespace {

RegSet mask_of(const VRegMap<RegSet>& masks, const VReg& r) {
  auto it = masks.find(r);
  return it == masks.end() ? 0 : it->second;
}

// The registers of a class order as one mask: the order names each register
// once, so the blocked count of a mask is the population of its overlap.
RegSet order_mask(std::span<const PhysReg> order) {
  RegSet m = 0;
  for (const PhysReg& p : order) m |= phys_bit(p);
  return m;
}

std::size_t blocked_count(RegSet order, RegSet x) {
  return static_cast<std::size_t>(std::popcount(x & order));
}

void merge_into(const VReg& m, const VReg& t, RegSet x, VRegMap<VRegSet>& adjacency,
                VRegMap<RegSet>& forbidden, FixedMap& fixed, AliasMap& alias, CoalesceUndo* undo) {
  using Op = CoalesceUndo::Op;
  VRegSet n;
  bool removed = false;
  if (auto it = adjacency.find(m); it != adjacency.end()) {
    n = std::move(it->second);
    adjacency.erase(it);
    removed = true;
    // The set itself goes to the log once the neighbours are done with.
    if (undo)
      undo->steps.push_back({Op::EntryRemoved, m, {}, 0, false, static_cast<std::uint32_t>(undo->sets.size())});
  }
  // t's entry is found (or made) once: no other entry is added while the
  // neighbours move, so it stays where it is.
  VRegSet* into = nullptr;
  for (const VReg& w : n) {
    if (auto it = adjacency.find(w); it != adjacency.end()) {
      if (it->second.erase(m) && undo) undo->steps.push_back({Op::MemberRemoved, w, m});
      if (!(w == t) && it->second.insert(t).second && undo) undo->steps.push_back({Op::MemberAdded, w, t});
    }
    if (!(w == t)) {
      if (!into) {
        auto [tt, created] = adjacency.try_emplace(t);
        if (created && undo) undo->steps.push_back({Op::EntryAdded, t, {}});
        into = &tt->second;
      }
      if (into->insert(w).second && undo) undo->steps.push_back({Op::MemberAdded, t, w});
    }
  }
  if (undo) {
    auto ft = forbidden.find(t);
    undo->steps.push_back({Op::MaskSet, t, {}, ft == forbidden.end() ? 0 : ft->second, ft != forbidden.end()});
    auto fm = forbidden.find(m);
    undo->steps.push_back({Op::MaskSet, m, {}, fm == forbidden.end() ? 0 : fm->second, fm != forbidden.end()});
  }
  forbidden[t] = mask_of(forbidden, t) | x;
  forbidden.erase(m);
  if (auto it = fixed.find(m); it != fixed.end()) {
    PhysReg p = it->second;
    fixed.erase(it);
    fixed[t] = p;
  }
  alias[m] = t;
  if (undo && removed) undo->sets.push_back(std::move(n));
}

}  // namespace

bool can_merge_into(const VRegMap<VRegSet>& adjacency, const VRegMap<RegSet>& forbidden,
                    RegSet reserved, std::span<const PhysReg> order, std::uint8_t cls,
                    const VReg& m, const VReg& t) {
  auto mi = adjacency.find(m);
  if (mi == adjacency.end()) return true;
  auto ti = adjacency.find(t);
  const std::size_t k = order.size();
  const RegSet within = order_mask(order);
  for (const VReg& n : mi->second) {
    if (n.cls != cls || n == t) continue;
    if (ti != adjacency.end() && ti->second.contains(n)) continue;
    std::size_t room = blocked_count(within, reserved | mask_of(forbidden, n));
    if (room >= k) return false;
    room = k - room;
    // Every neighbour of a register is of its class (interference joins
    // registers of one bank, merging registers of one class), so the size
    // of the set is its count of the class.
    if (auto ni = adjacency.find(n); ni != adjacency.end() && ni->second.size() >= room) return false;
  }
  return true;
}

std::vector<MovePair> coalesce(const VmFunction& fn, VRegMap<VRegSet>& adjacency,
                               VRegMap<RegSet>& forbidden, FixedMap& fixed, RegSet reserved,
                               bool a5, AliasMap& alias) {
  const VRegSet full = full_width_vregs(fn);
  std::vector<MovePair> pairs;
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs)
      if (auto p = move_pair(in, full)) pairs.push_back(*p);
  coalesce_pairs(pairs, adjacency, forbidden, fixed, reserved, a5, alias, nullptr);
  return pairs;
}

void CoalesceUndo::restore(VRegMap<VRegSet>& adjacency, VRegMap<RegSet>& forbidden) {
  for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
    switch (it->op) {
      case Op::EntryRemoved: adjacency.emplace(it->owner, std::move(sets.at(it->set))); break;
      case Op::EntryAdded: adjacency.erase(it->owner); break;
      case Op::MemberRemoved: adjacency.at(it->owner).insert(it->member); break;
      case Op::MemberAdded: adjacency.at(it->owner).erase(it->member); break;
      case Op::MaskSet:
        if (it->had_mask) forbidden[it->owner] = it->mask;
        else forbidden.erase(it->owner);
        break;
    }
  }
  steps.clear();
  sets.clear();
}

std::optional<MovePair> move_pair(const VmInstr& in, const VRegSet& full_width_keys) {
  if (!is_register_copy(in, full_width_keys)) return std::nullopt;
  VReg s = *plain_reg(in.src), d = *plain_reg(in.dst);
  if (!is_virtual(s) || !is_virtual(d) || s.cls != d.cls || s.index == d.index) return std::nullopt;
  return MovePair{s, d};
}

void coalesce_pairs(const std::vector<MovePair>& pairs, VRegMap<VRegSet>& adjacency, VRegMap<RegSet>& forbidden,
                    FixedMap& fixed, RegSet reserved, bool a5, AliasMap& alias, CoalesceUndo* undo) {
  // A pair whose two sides are one register, interfere or are fixed to
  // different registers stays so through every later merge (a merged
  // register's representative takes over its neighbours, its fixed register
  // and its mask), so later passes skip it; the others are tried again.
  std::vector<std::uint32_t> open(pairs.size()), still_open;
  for (std::size_t i = 0; i < pairs.size(); ++i) open[i] = static_cast<std::uint32_t>(i);
  for (bool merged = true; merged;) {
    merged = false;
    still_open.clear();
    for (std::uint32_t pi : open) {
      const MovePair& p = pairs[pi];
      VReg a = representative(alias, p.src), b = representative(alias, p.dst);
      if (a.index == b.index) continue;
      auto ai = adjacency.find(a);
      if (ai != adjacency.end() && ai->second.contains(b)) continue;
      auto fa = fixed.find(a), fb = fixed.find(b);
      if (fa != fixed.end() && fb != fixed.end() && !phys_eq(fa->second, fb->second)) continue;
      still_open.push_back(pi);
      std::span<const PhysReg> order = class_order(a.cls, a5);
      const std::size_t k = order.size();
      std::size_t c = ai == adjacency.end() ? 0 : ai->second.size();
      if (c < k) {
        if (auto bi = adjacency.find(b); bi != adjacency.end()) {
          for (const VReg& w : bi->second) {
            if (c >= k) break;
            if (ai == adjacency.end() || !ai->second.contains(w)) ++c;
          }
        }
      }
      const RegSet x = reserved | mask_of(forbidden, a) | mask_of(forbidden, b);
      const std::size_t blocked = blocked_count(order_mask(order), x);
      VReg m, t;
      if (blocked + c < k || can_merge_into(adjacency, forbidden, reserved, order, a.cls, a, b)) {
        m = a;
        t = b;
      } else if (can_merge_into(adjacency, forbidden, reserved, order, a.cls, b, a)) {
        m = b;
        t = a;
      } else {
        continue;
      }
      auto fm = fixed.find(m);
      auto ft = fixed.find(t);
      if (fm != fixed.end() ? (x & phys_bit(fm->second)) != 0
                            : ft != fixed.end() && (x & phys_bit(ft->second)) != 0)
        continue;
      merge_into(m, t, x, adjacency, forbidden, fixed, alias, undo);
      merged = true;
    }
    std::swap(open, still_open);
  }
}

// --- store and load runs -----------------------------------------------------

namespace {

struct RunMember {
  bool store;
  vmir::Size size;
  VReg base;
  std::int32_t disp;
  VReg reg;
};

std::optional<RunMember> run_member(const VmInstr& in) {
  using m680x0::InstrKind;
  if (in.kind == InstrKind::Move && (in.size == vmir::Size::Word || in.size == vmir::Size::Long)) {
    auto s = plain_reg(in.src);
    auto d = base_displacement(in.dst);
    if (s && is_virtual(*s) && d) return RunMember{true, *in.size, d->first, d->second, *s};
  }
  if ((in.kind == InstrKind::Move || in.kind == InstrKind::Movea) && in.size == vmir::Size::Long) {
    auto s = base_displacement(in.src);
    auto d = plain_reg(in.dst);
    if (s && d && is_virtual(*d)) return RunMember{false, *in.size, s->first, s->second, *d};
  }
  return std::nullopt;
}

int order_index(const PhysReg& p) {
  return p.bank == 0 ? p.num : 8 + p.num;
}

bool neighbour_holds(const VReg& r, const VRegSet& adj, const PhysReg& proposed,
                     const VRegMap<PhysReg>& fresh, const Assignment& assignment) {
  for (const VReg& w : adj) {
    if (w.index == r.index || w.cls != r.cls) continue;
    const PhysReg* p = nullptr;
    if (auto it = fresh.find(w); it != fresh.end()) p = &it->second;
    else if (auto jt = assignment.find(w); jt != assignment.end()) p = &jt->second;
    if (p && phys_eq(*p, proposed)) return true;
  }
  return false;
}

void reorder_run(const std::vector<VReg>& members, const AliasMap& alias, Assignment& assignment,
                 const VRegSet& fixed_set, const VRegMap<VRegSet>& adjacency,
                 const VRegMap<RegSet>& forbidden) {
  std::vector<VReg> reps;
  std::vector<PhysReg> regs;
  for (const VReg& m : members) {
    VReg r = representative(alias, m);
    for (const VReg& q : reps)
      if (q == r) return;
    if (fixed_set.contains(r)) return;
    auto it = assignment.find(r);
    if (it == assignment.end() || it->second.bank == 2) return;
    for (const PhysReg& p : regs)
      if (phys_eq(p, it->second)) return;
    if (!reps.empty() && reps.back().cls > r.cls) return;
    reps.push_back(r);
    regs.push_back(it->second);
  }
  bool ascending = true;
  for (std::size_t i = 1; i < regs.size(); ++i)
    ascending = ascending && order_index(regs[i - 1]) < order_index(regs[i]);
  if (ascending) return;
  VRegMap<PhysReg> fresh;
  for (std::uint8_t cls = 0; cls < 2; ++cls) {
    std::vector<PhysReg> held;
    for (std::size_t i = 0; i < reps.size(); ++i)
      if (reps[i].cls == cls) held.push_back(regs[i]);
    std::sort(held.begin(), held.end(),
              [](const PhysReg& a, const PhysReg& b) { return order_index(a) < order_index(b); });
    std::size_t k = 0;
    for (const VReg& r : reps)
      if (r.cls == cls) fresh[r] = held[k++];
  }
  for (const VReg& r : reps) {
    const PhysReg& p = fresh.at(r);
    if (mask_of(forbidden, r) & phys_bit(p)) return;
    if (auto it = adjacency.find(r);
        it != adjacency.end() && neighbour_holds(r, it->second, p, fresh, assignment))
      return;
  }
  for (const auto& [r, p] : fresh) assignment[r] = p;
}

}  // namespace

void order_store_runs(const VmFunction& fn, const AliasMap& alias, Assignment& assignment,
                      const VRegSet& fixed_set, const VRegMap<VRegSet>& adjacency,
                      const VRegMap<RegSet>& forbidden) {
  for (const VmBlock& b : fn.blocks) {
    const auto& ins = b.instrs;
    std::size_t i = 0;
    while (i < ins.size()) {
      auto first = run_member(ins[i]);
      if (!first) {
        ++i;
        continue;
      }
      const std::int32_t step = first->size == vmir::Size::Long ? 4 : 2;
      std::vector<VReg> members{first->reg};
      std::int32_t disp = first->disp;
      std::size_t j = i + 1;
      for (; j < ins.size(); ++j) {
        auto m = run_member(ins[j]);
        if (!m || m->store != first->store || m->size != first->size || !(m->base == first->base) ||
            m->disp != disp + step)
          break;
        members.push_back(m->reg);
        disp = m->disp;
      }
      if (members.size() >= 2) {
        reorder_run(members, alias, assignment, fixed_set, adjacency, forbidden);
        i = j;
      } else {
        ++i;
      }
    }
  }
}

}  // namespace cc_core::vmir_regalloc
