// The fallback allocator: registers for functions too large for, or given
// up on by, the main allocator, at a cost that grows with the function and
// never with spill rounds.
//
// Phase 1 gives every virtual register a home: a register of a small pool of
// callee-saved registers (D5-D7, A3-A4) shared by registers that never
// interfere, a frame slot shared likewise, re-execution of its single
// constant definition, or nothing for short block-local registers that are
// coloured like temporaries. Phase 2 rewrites every instruction so a slot or
// rematerialised register passes through a fresh temporary loaded just
// before and stored just after. Phase 3 colours the temporaries and the
// kept registers in one pass in index order over the registers outside the
// pool.
//
// Slots go below every frame address the function already uses; a slot
// whose displacement passes 16 bits is reached through an address register
// loaded with its address (`movea.l #d,s; adda.l a5,s`) for the one
// instruction that needs it.
//
// The candidates for pool registers and shared slots are at most 1024, so
// their liveness and interference are fixed-width bit sets.
#include <algorithm>
#include <bitset>
#include <deque>
#include <map>
#include <span>

#include "backend/vmir_memfold/memfold.hpp"
#include "backend/vmir_regalloc/dense_sets.hpp"
#include "backend/vmir_regalloc/interference.hpp"
#include "backend/vmir_regalloc/liveness_view.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"
#include "backend/vmir_regalloc/rewrite.hpp"

namespace cc_core::vmir_regalloc {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;

constexpr std::size_t kMaxCandidates = 1024;
using Bits = std::bitset<kMaxCandidates>;

struct VregStats {
  // The first definition, by its place in the function, which stands
  // unchanged until the rewrite.
  const VmInstr* first_def = nullptr;
  std::size_t first_block = 0;
  std::uint32_t first_pos = 0, last_pos = 0;
  std::uint32_t defs = 0, uses = 0;
  bool multi_block = false;
  bool starts_with_def = false;
  bool clean = true;
};

struct Home {
  enum class Kind : std::uint8_t { Slot, Remat } kind = Kind::Slot;
  std::int32_t disp = 0;
  std::optional<VmInstr> remat;
};

bool contains(std::span<const VReg> l, const VReg& r) {
  return std::find(l.begin(), l.end(), r) != l.end();
}

struct Fallback {
  const VmFunction& fn;
  bool reserve_a6;
  // Whether short block-local float registers may be kept out of slots.
  bool keep_floats = true;
  RegSet reserved = 0;
  RegSet phys_use = 0;
  std::int32_t frame_base = 0;
  // Each block's definition and use lists, instruction by instruction.
  std::vector<vmir_memfold::InstrRegisterLists> block_lists;
  struct InstrLists {
    std::span<const VReg> defs, uses;
  };
  InstrLists lists(std::size_t b, std::size_t i) const {
    return {block_lists[b].defs(i), block_lists[b].uses(i)};
  }
  VRegMap<VregStats> stats;
  std::vector<VReg> all;
  VRegMap<Home> homes;
  std::vector<VReg> global;
  std::map<std::size_t, std::vector<VReg>> local;
  std::vector<PhysReg> data_pool, addr_pool;
  std::vector<VReg> cands;
  VRegMap<std::size_t> cand_index;
  Assignment pool_assignment;
  SpillSlots slots;
  VRegSet keep;
  RegSet pool_used = 0;
  std::int32_t extent = 0;
  std::uint32_t next = 1;
  std::vector<std::vector<std::uint16_t>> flags;
  // The rewrite's lists for one instruction.
  std::vector<VReg> spilled_;
  std::vector<VmInstr> before_, behind_;

  Fallback(const VmFunction& f, bool a6, bool floats) : fn(f), reserve_a6(a6), keep_floats(floats) {}

  bool eligible(const VReg& v) const {
    auto it = stats.find(v);
    if (it == stats.end()) return false;
    const VregStats& s = it->second;
    if (!s.clean || !s.starts_with_def) return false;
    if (!s.multi_block && !(s.last_pos > s.first_pos)) return false;
    if (s.defs == 0 || s.uses == 0) return false;
    return s.defs + s.uses >= 3;
  }

  void scan() {
    reserved = reserved_registers(fn, reserve_a6);
    phys_use = reserved;
    block_lists.resize(fn.blocks.size());
    vmir::UsesDefs lists_here;
    for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
      const auto& ins = fn.blocks[b].instrs;
      vmir_memfold::InstrRegisterLists& into = block_lists[b];
      into.ends.reserve(2 * ins.size());
      for (std::uint32_t p = 0; p < ins.size(); ++p) {
        const VmInstr& in = ins[p];
        vmir::instr_uses_defs_into(in, lists_here);
        const auto& [defs, uses] = lists_here;
        phys_use |= (in.clobbers | in.uses) & 0x00FFFFFFu;
        for (const auto& [slot, rc] : in.constraints)
          if (rc.kind == vmir::RegConstraint::Kind::FixedReg) phys_use |= phys_bit(rc.reg);
        const bool unclean = in.opaque || in.text || !in.constraints.empty();
        // Each occurrence is looked up once, its definition or use counted
        // with the rest of its statistics.
        for (const auto* list : {&defs, &uses}) {
          const bool defining = list == &defs;
          for (const VReg& k : *list) {
            if (!is_virtual(k)) {
              phys_use |= phys_bit(key_phys(k));
              continue;
            }
            auto [it, fresh] = stats.try_emplace(k);
            VregStats& s = it->second;
            if (fresh) {
              s.first_block = b;
              s.first_pos = p;
              s.starts_with_def = contains(defs, k) && !contains(uses, k);
            } else if (b != s.first_block) {
              s.multi_block = true;
            }
            s.last_pos = p;
            if (unclean) s.clean = false;
            if (!defining) ++s.uses;
            else if (s.defs++ == 0) s.first_def = &in;
          }
        }
        into.add(lists_here);
      }
    }
    // Every virtual register named by some instruction has its statistics.
    all = sorted_map_keys(stats);
  }

  // The registers used somewhere a flag is live before the use: a Move or
  // Moveq constant sets the flags, so it is not re-executed there.
  VRegSet used_under_live_flags() const {
    VRegSet out;
    for (std::size_t b = 0; b < fn.blocks.size(); ++b)
      for (std::size_t i = 0; i < fn.blocks[b].instrs.size(); ++i)
        if (flags_live_before(fn.blocks[b].instrs[i], flags[b][i]))
          for (const VReg& u : lists(b, i).uses)
            if (is_virtual(u)) out.insert(u);
    return out;
  }

  void rematerialise() {
    const VRegSet flag_blocked = used_under_live_flags();
    for (const VReg& r : all) {
      const VregStats& s = stats.at(r);
      if (s.defs != 1 || !s.first_def) continue;
      const VmInstr& d = *s.first_def;
      if (auto copy = remat_definition(d)) {
        if (copy->kind != InstrKind::Lea && flag_blocked.contains(r)) continue;
        homes[r] = Home{Home::Kind::Remat, 0, *copy};
        continue;
      }
      if (d.kind != InstrKind::Lea || d.target || d.clobbers != 0 || !d.src) continue;
      std::optional<std::pair<VReg, std::int32_t>> bd = base_displacement(d.src);
      if (!bd || !is_virtual(bd->first) || bd->second < 0) continue;
      auto h = homes.find(bd->first);
      if (h == homes.end() || h->second.kind != Home::Kind::Remat) continue;
      const VmInstr& base = *h->second.remat;
      if (base.kind != InstrKind::Lea || base.target || !base.src) continue;
      auto* bdisp = base.src->as<op::Disp>();
      if (!bdisp || !(bdisp->base == VReg::phys(PhysReg::a(5)))) continue;
      std::int32_t e = std::int32_t{bdisp->disp} + bd->second;
      if (e >= 0) continue;
      VmInstr copy = d;
      copy.src = VmOperand::disp(VReg::phys(PhysReg::a(5)), static_cast<std::int16_t>(e));
      homes[r] = Home{Home::Kind::Remat, 0, copy};
    }
  }

  void split_lists() {
    for (const VReg& r : all) {
      if (homes.contains(r)) continue;
      const VregStats& s = stats.at(r);
      if (s.multi_block || !s.starts_with_def) global.push_back(r);
      else local[s.first_block].push_back(r);
    }
    for (std::uint8_t n : {5, 6, 7})
      if (!(phys_use & phys_bit(PhysReg::d(n)))) data_pool.push_back(PhysReg::d(n));
    for (std::uint8_t n : {3, 4}) {
      if (n == 3 && reserve_a6) continue;
      if (!(phys_use & phys_bit(PhysReg::a(n)))) addr_pool.push_back(PhysReg::a(n));
    }
  }

  void choose_candidates() {
    // Each register's weight is looked up once and sorted beside it.
    struct Weighted {
      std::uint32_t weight;
      VReg reg;
    };
    std::vector<Weighted> order;
    for (const VReg& r : all) {
      if (homes.contains(r) || r.cls == static_cast<std::uint8_t>(RegClass::Float)) continue;
      const VregStats& s = stats.at(r);
      if (s.defs == 0) continue;
      order.push_back({s.defs + s.uses, r});
    }
    std::stable_sort(order.begin(), order.end(), [](const Weighted& a, const Weighted& b) {
      return a.weight != b.weight ? a.weight > b.weight : a.reg.index < b.reg.index;
    });
    if (order.size() > kMaxCandidates) order.resize(kMaxCandidates);
    cands.reserve(order.size());
    for (const Weighted& w : order) cands.push_back(w.reg);
    for (std::size_t i = 0; i < cands.size(); ++i) cand_index[cands[i]] = i;
  }

  // Gives r a slot of its own at the running size s.
  bool own_slot(const VReg& r, std::int32_t& s) {
    std::int32_t a = s + (r.cls == static_cast<std::uint8_t>(RegClass::Float) ? 8 : 0);
    if (frame_base + a >= kFrameLimit) return false;
    s = a + 4;
    place_slot(r, -(frame_base + s));
    return true;
  }

  void place_slot(const VReg& r, std::int32_t disp) {
    homes[r] = Home{Home::Kind::Slot, disp, std::nullopt};
    slots[r] = disp;
  }

  // Slots for the global list, then per block for the local lists.
  bool list_slots(std::int32_t s, bool skip_assigned) {
    auto wants = [&](const VReg& r) {
      return !pool_assignment.contains(r) && !homes.contains(r) && !(skip_assigned && keep.contains(r));
    };
    for (const VReg& r : global)
      if (wants(r) && !own_slot(r, s)) return false;
    extent = s;
    for (const auto& [b, regs] : local) {
      std::int32_t bs = s;
      for (const VReg& r : regs)
        if (wants(r) && !own_slot(r, bs)) return false;
      extent = std::max(extent, bs);
    }
    return true;
  }

  bool phase1() {
    scan();
    flags = flag_liveness(fn.blocks);
    rematerialise();
    split_lists();
    choose_candidates();
    std::uint32_t top = 0;
    for (const VReg& r : all) top = std::max(top, r.index);
    next = all.empty() ? 1 : top + 1;
    if (cands.empty()) {
      std::vector<char> none;
      choose_keep(none);
      return list_slots(0, true);
    }

    const std::size_t n = fn.blocks.size();
    std::vector<Bits> ubd(n), defd(n), live_in(n), live_out(n);
    auto idx = [&](const VReg& k) -> std::optional<std::size_t> {
      if (!is_virtual(k)) return std::nullopt;
      auto it = cand_index.find(k);
      if (it == cand_index.end()) return std::nullopt;
      return it->second;
    };
    for (std::size_t b = 0; b < n; ++b) {
      for (std::size_t i = 0; i < fn.blocks[b].instrs.size(); ++i) {
        const auto [defs, uses] = lists(b, i);
        for (const VReg& u : uses)
          if (auto i = idx(u); i && !defd[b][*i]) ubd[b][*i] = true;
        for (const VReg& d : defs)
          if (auto i = idx(d)) defd[b][*i] = true;
      }
    }
    for (bool changed = true; changed;) {
      changed = false;
      for (std::size_t b = n; b-- > 0;) {
        Bits out;
        for (std::size_t s : fn.blocks[b].succs)
          if (s < n) out |= live_in[s];
        Bits in = ubd[b] | (out & ~defd[b]);
        if (out != live_out[b] || in != live_in[b]) changed = true;
        live_out[b] = out;
        live_in[b] = in;
      }
    }
    std::vector<Bits> rows(cands.size());
    std::vector<std::vector<std::size_t>> partners(cands.size());
    if (n > 0)
      for (std::size_t i = 0; i < cands.size(); ++i)
        if (live_in[0][i]) rows[i] |= live_in[0];
    std::vector<std::size_t> dc;
    for (std::size_t b = 0; b < n; ++b) {
      Bits live = live_out[b];
      const auto& ins = fn.blocks[b].instrs;
      for (std::size_t j = ins.size(); j-- > 0;) {
        const VmInstr& in = ins[j];
        const auto [defs, uses] = lists(b, j);
        std::optional<VReg> move_src;
        auto s = plain_reg(in.src), d = plain_reg(in.dst);
        if ((in.kind == InstrKind::Move || in.kind == InstrKind::Movea) && in.size == vmir::Size::Long &&
            !in.reads_dst && !in.opaque && !in.text && s && d && is_virtual(*s) && is_virtual(*d) &&
            !(*s == *d)) {
          move_src = s;
          auto si = idx(*s), di = idx(*d);
          if (si && di) {
            partners[*si].push_back(*di);
            partners[*di].push_back(*si);
          }
        }
        dc.clear();
        for (const VReg& k : defs)
          if (auto i = idx(k)) dc.push_back(*i);
        if (!dc.empty()) {
          Bits sset = live;
          for (std::size_t i : dc) sset[i] = true;
          for (const VReg& k : uses)
            if (auto i = idx(k); i && !(move_src && k == *move_src)) sset[*i] = true;
          for (std::size_t i : dc) rows[i] |= sset;
        }
        for (std::size_t i : dc) live[i] = false;
        for (const VReg& k : uses)
          if (auto i = idx(k)) live[*i] = true;
      }
    }
    for (std::size_t i = 0; i < cands.size(); ++i) rows[i][i] = false;
    // Each row's set bits mirrored into the other rows: only the bits that
    // are set are visited.
    for (std::size_t i = 0; i < cands.size(); ++i)
      for (std::size_t j = rows[i]._Find_first(); j < cands.size(); j = rows[i]._Find_next(j)) rows[j][i] = true;
    for (auto& p : partners) {
      std::sort(p.begin(), p.end());
      p.erase(std::unique(p.begin(), p.end()), p.end());
    }

    std::vector<char> assigned(cands.size(), 0), elig(cands.size(), 0);
    for (std::size_t i = 0; i < cands.size(); ++i) elig[i] = eligible(cands[i]);
    std::vector<Bits> occupancy_d(data_pool.size()), occupancy_a(addr_pool.size());
    for (std::size_t c = 0; c < cands.size(); ++c) {
      if (assigned[c] || !elig[c]) continue;
      const bool is_data = cands[c].cls == 0;
      auto& pool = is_data ? data_pool : addr_pool;
      auto& occ = is_data ? occupancy_d : occupancy_a;
      std::size_t r = 0;
      while (r < pool.size() && occ[r][c]) ++r;
      if (r == pool.size()) continue;
      std::deque<std::size_t> q{c};
      while (!q.empty()) {
        std::size_t k = q.front();
        q.pop_front();
        if (assigned[k] || !elig[k] || cands[k].cls != cands[c].cls || occ[r][k]) continue;
        assigned[k] = 1;
        pool_assignment[cands[k]] = pool[r];
        occ[r] |= rows[k];
        occ[r][k] = true;
        for (std::size_t p : partners[k])
          if (!assigned[p] && elig[p] && cands[p].cls == cands[c].cls) q.push_back(p);
      }
      pool_used |= phys_bit(pool[r]);
    }

    choose_keep(assigned);

    std::int32_t s = 0;
    std::vector<std::pair<std::int32_t, Bits>> shared;
    for (std::size_t c = 0; c < cands.size(); ++c) {
      if (assigned[c]) continue;
      std::size_t slot = 0;
      while (slot < shared.size() && shared[slot].second[c]) ++slot;
      if (slot == shared.size()) {
        if (frame_base + s >= kFrameLimit) return false;
        shared.push_back({-(frame_base + s + 4), Bits{}});
        s += 4;
      }
      std::deque<std::size_t> q{c};
      while (!q.empty()) {
        std::size_t k = q.front();
        q.pop_front();
        if (assigned[k] || shared[slot].second[k]) continue;
        assigned[k] = 1;
        place_slot(cands[k], shared[slot].first);
        shared[slot].second |= rows[k];
        shared[slot].second[k] = true;
        for (std::size_t p : partners[k])
          if (!assigned[p]) q.push_back(p);
      }
    }
    return list_slots(s, true);
  }

  void choose_keep(std::vector<char>& assigned) {
    const std::size_t l_data = data_pool.empty() ? 3 : 0;
    const std::size_t l_addr = addr_pool.empty() ? 1 : 0;
    // No float register is in a pool: a kept float that meets at most
    // three other kept ones leaves the temporaries of any instruction
    // registers enough.
    const std::size_t l_float = 3;
    constexpr auto kFloat = static_cast<std::uint8_t>(RegClass::Float);
    for (const auto& [b, regs] : local) {
      if (fn.blocks[b].succs.empty()) continue;
      const auto& ins = fn.blocks[b].instrs;
      struct Interval {
        std::uint32_t f, l;
        VReg v;
      };
      std::vector<Interval> ivs;
      for (const VReg& v : regs) {
        if (pool_assignment.contains(v) || (v.cls == kFloat && !keep_floats)) continue;
        const VregStats& st = stats.at(v);
        const std::uint32_t f = st.first_pos, l = st.last_pos;
        // A float competes only with float registers, and only the kept
        // ones it meets are limited (below): its stretch may be longer.
        const bool is_float = v.cls == kFloat;
        if (!(f < l) || l - f > (is_float ? 48u : 12u)) continue;
        bool ok = true;
        std::size_t others = 0;
        for (std::uint32_t p = f; ok && p <= l; ++p) {
          const VmInstr& in = ins[p];
          if (in.opaque || in.text || in.clobbers || in.uses || !in.constraints.empty()) ok = false;
          const auto [defs, uses] = lists(b, p);
          for (const auto* list : {&defs, &uses}) {
            for (const VReg& k : *list) {
              if (!is_virtual(k)) {
                PhysReg ph = key_phys(k);
                if (!(ph == PhysReg::a(5)) && !(ph == PhysReg::a(7))) ok = false;
              } else if (p > f && !(k == v) && !pool_assignment.contains(k) && (!is_float || k.cls == kFloat)) {
                ++others;
              }
            }
          }
        }
        if (!ok || others > (is_float ? 16u : 4u)) continue;
        ivs.push_back({f, l, v});
      }
      std::stable_sort(ivs.begin(), ivs.end(), [](const Interval& a, const Interval& b) {
        if (a.f != b.f) return a.f < b.f;
        if (a.l != b.l) return a.l < b.l;
        return a.v.index < b.v.index;
      });
      struct Active {
        Interval iv;
        std::size_t overlap;
      };
      std::vector<Active> active;
      for (const Interval& iv : ivs) {
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](const Active& a) { return a.iv.l < iv.f; }),
                     active.end());
        const std::size_t lim = iv.v.cls == 0 ? l_data : iv.v.cls == kFloat ? l_float : l_addr;
        std::size_t nk = 0;
        bool reject = false;
        for (const Active& a : active) {
          if (a.iv.v.cls != iv.v.cls) continue;
          ++nk;
          if (a.overlap >= lim) reject = true;
        }
        if (nk > lim || reject) continue;
        for (Active& a : active)
          if (a.iv.v.cls == iv.v.cls) ++a.overlap;
        active.push_back({iv, nk});
        keep.insert(iv.v);
        if (auto it = cand_index.find(iv.v); it != cand_index.end()) assigned[it->second] = 1;
      }
    }
  }

  // --- phase 2 ------------------------------------------------------------

  // The instructions block `b` becomes, appended to `into` in order, or
  // only counted.
  template <bool kCountOnly>
  void rewrite_block(std::size_t b, std::size_t& count, std::vector<VmInstr>& into) {
    auto emit = [&](VmInstr&& x) {
      if constexpr (kCountOnly) ++count;
      else into.push_back(std::move(x));
    };
    const VmBlock& blk = fn.blocks[b];
    const ScratchRegister scratch = [this] { return VReg{next++, static_cast<std::uint8_t>(RegClass::Addr)}; };
    for (std::size_t i = 0; i < blk.instrs.size(); ++i) {
      const VmInstr& in = blk.instrs[i];
      const auto [defs, uses] = lists(b, i);
      const std::uint16_t after = flags[b][i];
      bool dead = false;
      for (const VReg& d : defs)
        if (auto h = homes.find(d); h != homes.end() && h->second.kind == Home::Kind::Remat) dead = true;
      if (dead) continue;
      auto s = plain_reg(in.src), d = plain_reg(in.dst);
      if ((in.kind == InstrKind::Move || in.kind == InstrKind::Movea) && in.size == vmir::Size::Long &&
          !in.reads_dst && !in.target && !in.opaque && !in.text && s && d && is_virtual(*s) &&
          is_virtual(*d) && (in.kind == InstrKind::Movea || after == 0)) {
        auto ps = pool_assignment.find(*s), pd = pool_assignment.find(*d);
        auto hs = homes.find(*s), hd = homes.find(*d);
        bool same_slot = hs != homes.end() && hd != homes.end() && hs->second.kind == Home::Kind::Slot &&
                         hd->second.kind == Home::Kind::Slot && hs->second.disp == hd->second.disp;
        if (*s == *d || (ps != pool_assignment.end() && pd != pool_assignment.end() && ps->second == pd->second) ||
            same_slot)
          continue;
      }
      // The lists are kept across instructions: a block of hundreds of
      // thousands of instructions then allocates them once.
      std::vector<VReg>& spilled = spilled_;
      spilled.clear();
      for (const auto* list : {&defs, &uses})
        for (const VReg& k : *list)
          if (is_virtual(k) && homes.contains(k) && !contains(spilled, k)) spilled.push_back(k);
      if (kCountOnly && spilled.empty()) {
        ++count;
        continue;
      }
      if constexpr (kCountOnly) {
        // Only an opaque instruction may take the A6 forms; any other
        // becomes itself with a reload or a re-executed definition before
        // it and a store after it for each home, a slot out of reach taking
        // two more to form its address.
        if (!in.opaque) {
          std::size_t n = 1;
          for (const VReg& v : spilled) {
            const Home& h = homes.at(v);
            if (h.kind == Home::Kind::Remat) {
              ++n;
              continue;
            }
            const std::size_t access = slot_in_reach(h.disp) ? 1 : 3;
            if (contains(uses, v)) n += access;
            if (contains(defs, v)) n += access;
          }
          count += n;
          continue;
        }
      }
      VmInstr copy = in;
      if (!pool_assignment.empty()) map_instr_registers(copy, pool_assignment);
      if (spilled.empty()) {
        emit(std::move(copy));
        continue;
      }
      if (spilled.size() == 1) {
        const Home& h = homes.at(spilled[0]);
        if (h.kind == Home::Kind::Slot && slot_in_reach(h.disp))
          if (auto repl = rewrite_a6_spill(copy, spilled[0], static_cast<std::int16_t>(h.disp))) {
            for (auto& x : *repl) emit(std::move(x));
            continue;
          }
      }
      std::sort(spilled.begin(), spilled.end(), vreg_less);
      // What goes before the instruction is made where it stays, in the
      // block's list; a count gathers it aside.
      std::vector<VmInstr>& before = kCountOnly ? before_ : into;
      std::vector<VmInstr>& behind = behind_;
      if constexpr (kCountOnly) before.clear();
      behind.clear();
      for (const VReg& v : spilled) {
        VReg t{next++, v.cls};
        const Home& h = homes.at(v);
        if (h.kind == Home::Kind::Slot && contains(uses, v)) emit_slot_reload(before, copy, after, t, h.disp, scratch);
        if (h.kind == Home::Kind::Remat) {
          VmInstr r = *h.remat;
          r.dst = VmOperand::reg(t);
          before.push_back(std::move(r));
        }
        if (h.kind == Home::Kind::Slot && contains(defs, v))
          emit_slot_store(behind, copy, after, v, t, h.disp, scratch);
        replace_instr_register(copy, v, t);
      }
      if constexpr (kCountOnly)
        for (auto& x : before) emit(std::move(x));
      emit(std::move(copy));
      for (auto& x : behind) emit(std::move(x));
    }
  }

  // Each block is rewritten twice: once to count what it becomes, then into
  // a list of exactly that size (the temporaries numbered again from the
  // same start), so that a block grown to hundreds of thousands of
  // instructions never holds a doubled list's spare half, nor its old and
  // new storage at once.
  VmFunction rewrite() {
    VmFunction out;
    out.loop_hints = fn.loop_hints;
    out.blocks.reserve(fn.blocks.size());
    for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
      VmBlock nb;
      nb.succs = fn.blocks[b].succs;
      nb.label = fn.blocks[b].label;
      nb.terminator = fn.blocks[b].terminator;
      const std::uint32_t first = next;
      std::size_t count = 0;
      rewrite_block<true>(b, count, nb.instrs);
      next = first;
      nb.instrs.reserve(count);
      rewrite_block<false>(b, count, nb.instrs);
      out.blocks.push_back(std::move(nb));
    }
    return out;
  }
};

// Phase 3's problem on dense numbers: the virtual registers of the rewritten
// function in index order, each one's neighbours (all of its class) and its
// forbidden mask, with the exit blocks leaving D0, D1, A0 and A1 live. The
// registers are numbered once and the liveness is walked on those numbers,
// so a function of hundreds of thousands of temporaries builds no hash set
// per register or per program point.
struct TemporaryGraph {
  std::vector<VReg> regs;  // sorted by index, then class
  std::vector<RegSet> forbidden;
  std::vector<std::uint32_t> first;  // regs.size() + 1 offsets into `peers`
  std::vector<std::uint32_t> peers;

  static constexpr std::uint32_t kNone = UINT32_MAX;
  // The dense number of a virtual register, or kNone.
  std::uint32_t number(const VReg& r) const {
    if (!is_virtual(r) || r.cls >= 3 || r.index >= dense_[r.cls].size()) return kNone;
    return dense_[r.cls][r.index];
  }
  std::span<const std::uint32_t> neighbours(std::uint32_t v) const {
    return std::span<const std::uint32_t>(peers).subspan(first[v], first[v + 1] - first[v]);
  }

  explicit TemporaryGraph(const VmFunction& fn) {
    const std::size_t nb = fn.blocks.size();
    // Every instruction's definitions and uses, kept for the walks.
    const FunctionKeys fk(fn);
    const std::vector<VReg>& keys = fk.keys;
    const std::vector<std::uint32_t>& at = fk.at;
    const std::vector<std::size_t>& block_first = fk.block_first;
    // The virtual registers, numbered in index order.
    std::uint32_t top = 0;
    bool any = false;
    for (const VReg& r : keys)
      if (is_virtual(r) && r.cls < 3) {
        top = std::max(top, r.index);
        any = true;
      }
    for (auto& d : dense_) d.assign(any ? std::size_t{top} + 1 : 0, kNone);
    for (const VReg& r : keys)
      if (is_virtual(r) && r.cls < 3) dense_[r.cls][r.index] = 0;
    if (any)
      for (std::uint32_t i = 0; i <= top; ++i)
        for (std::uint8_t c = 0; c < 3; ++c)
          if (dense_[c][i] == 0) {
            dense_[c][i] = static_cast<std::uint32_t>(regs.size());
            regs.push_back(VReg{i, c});
          }
    forbidden.assign(regs.size(), 0);

    // Liveness numbers: the machine registers 0-23, other physical keys
    // after them, then the virtual registers by their dense numbers.
    std::vector<VReg> odd;
    auto id_of = [&](const VReg& r) -> std::uint32_t {
      if (is_virtual(r)) return 24 + number(r);
      const PhysReg p = key_phys(r);
      if (p.bank < 3 && p.num < 8) return p.bank * 8u + p.num;
      auto it = std::find(odd.begin(), odd.end(), r);
      if (it == odd.end()) it = odd.insert(odd.end(), r);
      return 24 +
             static_cast<std::uint32_t>(regs.size() + static_cast<std::size_t>(it - odd.begin()));
    };
    std::vector<std::uint32_t> ids(keys.size());
    for (std::size_t j = 0; j < keys.size(); ++j) ids[j] = id_of(keys[j]);
    const std::size_t width = 24 + regs.size() + odd.size();
    std::vector<VReg> key_of(width);
    for (std::size_t j = 0; j < keys.size(); ++j) key_of[ids[j]] = keys[j];
    for (std::uint8_t bank = 0; bank < 3; ++bank)
      for (std::uint8_t n = 0; n < 8; ++n) key_of[bank * 8u + n] = VReg::phys(PhysReg{bank, n});

    // Block liveness over the registers some block reads before defining.
    const BlockLiveOut edges_out = block_live_out(fn.blocks, fk, ids, width);
    const std::vector<std::uint32_t>& edge_reg = edges_out.edge_reg;
    const std::size_t w = edges_out.words;
    const std::vector<std::uint64_t>& live_out = edges_out.live_out;

    // Each block walked back from its live-out set.
    const VRegSet full = full_width_for_copies(fn);
    PlacedList<VReg> live(width);
    std::vector<std::uint64_t> edges;
    for (std::size_t b = 0; b < nb; ++b) {
      live.clear();
      each_bit(live_out.data() + b * w, w,
               [&](std::size_t e) { live.enter(edge_reg[e], key_of[edge_reg[e]]); });
      if (fn.blocks[b].succs.empty())
        for (const PhysReg& p : {PhysReg::d(0), PhysReg::d(1), PhysReg::a(0), PhysReg::a(1)})
          live.enter(p.bank * 8u + p.num, VReg::phys(p));
      const auto& ins = fn.blocks[b].instrs;
      for (std::size_t i = ins.size(); i-- > 0;) {
        const std::size_t k = block_first[b] + i;
        for_each_defined_interference(
            ins[i], fk.defs(k), live.values(), full, [&](const VReg& x, const VReg& y) {
              const bool xv = is_virtual(x), yv = is_virtual(y);
              if (xv && yv) {
                const std::uint64_t a = number(x), c = number(y);
                edges.push_back(a << 32 | c);
                edges.push_back(c << 32 | a);
              } else {
                forbidden[number(xv ? x : y)] |= phys_bit(key_phys(xv ? y : x));
              }
            });
        for (std::size_t j = at[2 * k]; j < at[2 * k + 1]; ++j) live.leave(ids[j]);
        for (std::size_t j = at[2 * k + 1]; j < at[2 * k + 2]; ++j) live.enter(ids[j], keys[j]);
      }
    }
    // The neighbour lists, gathered by register.
    first.assign(regs.size() + 1, 0);
    for (std::uint64_t e : edges) ++first[(e >> 32) + 1];
    for (std::size_t v = 0; v < regs.size(); ++v) first[v + 1] += first[v];
    peers.resize(edges.size());
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (std::uint64_t e : edges) peers[fill[e >> 32]++] = static_cast<std::uint32_t>(e);
  }

 private:
  std::vector<std::uint32_t> dense_[3];
};

}  // namespace

namespace {

base::Result<AllocRewritten, AllocError> fallback_attempt(const VmFunction& fn, bool reserve_a6, bool keep_floats) {
  Fallback k(fn, reserve_a6, keep_floats);
  k.frame_base = frame_extent(fn);
  if (!k.phase1()) {
    AllocError e;
    e.kind = AllocErrorKind::FrameTooLarge;
    return base::err(e);
  }
  VmFunction out = k.rewrite();
  // What the first two phases kept per instruction and per register is done
  // with; phase 3 needs only the pool's registers and the slots.
  k.block_lists = {};
  k.flags = {};
  k.stats = {};
  k.homes = {};
  // The slots of the registers that are not candidates are packed as well.
  share_spill_slots(out, k.slots, k.frame_base);

  // Phase 3: colour the temporaries and the kept registers.
  // The rewrite adds no instruction that touches A6: the reserved mask of
  // the input stands.
  const RegSet excluded = k.reserved | k.pool_used;
  const TemporaryGraph g(out);
  auto fixed = collect_fixed_regs(out.blocks);
  if (!fixed) return base::err(fixed.error());
  Assignment assignment = *fixed;
  // The register bit each numbered register holds so far.
  std::vector<RegSet> held(g.regs.size(), 0);
  for (const auto& [v, p] : *fixed)
    if (const std::uint32_t n = g.number(v); n != TemporaryGraph::kNone) held[n] = phys_bit(p);
  for (const VReg& v : sorted_map_keys(*fixed)) {
    const PhysReg& r = fixed->at(v);
    AllocError e;
    e.vreg = v;
    e.kind = AllocErrorKind::FixedUnusable;
    const std::uint32_t n = g.number(v);
    if (n == TemporaryGraph::kNone) {
      if (excluded & phys_bit(r)) return base::err(e);
      continue;
    }
    if ((excluded | g.forbidden[n]) & phys_bit(r)) return base::err(e);
    for (std::uint32_t w : g.neighbours(n)) {
      auto it = fixed->find(g.regs[w]);
      if (it != fixed->end() && it->second == r) return base::err(e);
    }
  }
  VRegMap<std::vector<PhysReg>> hints;
  VRegMap<std::vector<VReg>> partners;
  for (const VmBlock& b : out.blocks) {
    for (const VmInstr& in : b.instrs) {
      if ((in.kind != InstrKind::Move && in.kind != InstrKind::Movea) || in.size != vmir::Size::Long ||
          in.opaque || in.text)
        continue;
      auto s = plain_reg(in.src), d = plain_reg(in.dst);
      if (!s || !d) continue;
      auto in_table = [](const PhysReg& p, std::uint8_t cls) {
        auto order = class_order(cls, false);
        return std::find(order.begin(), order.end(), p) != order.end();
      };
      if (!is_virtual(*s) && is_virtual(*d)) {
        if (in_table(key_phys(*s), d->cls)) hints[*d].push_back(key_phys(*s));
      } else if (is_virtual(*s) && !is_virtual(*d)) {
        if (in_table(key_phys(*d), s->cls)) hints[*s].push_back(key_phys(*d));
      } else if (is_virtual(*s) && is_virtual(*d) && s->index != d->index && s->cls == d->cls) {
        partners[*s].push_back(*d);
        partners[*d].push_back(*s);
      }
    }
  }
  for (std::uint32_t n = 0; n < g.regs.size(); ++n) {
    const VReg& v = g.regs[n];
    if (held[n] != 0) continue;
    RegSet blocked = excluded | g.forbidden[n];
    for (std::uint32_t w : g.neighbours(n)) blocked |= held[w];
    auto order = class_order(v.cls, false);
    auto ok = [&](const PhysReg& p) {
      return std::find(order.begin(), order.end(), p) != order.end() && !(blocked & phys_bit(p));
    };
    std::optional<PhysReg> pick;
    if (auto h = hints.find(v); h != hints.end())
      for (const PhysReg& p : h->second)
        if (ok(p)) {
          pick = p;
          break;
        }
    if (!pick)
      if (auto pl = partners.find(v); pl != partners.end())
        for (const VReg& q : pl->second)
          if (auto it = assignment.find(q); it != assignment.end() && ok(it->second)) {
            pick = it->second;
            break;
          }
    if (!pick)
      for (const PhysReg& p : order)
        if (!(blocked & phys_bit(p))) {
          pick = p;
          break;
        }
    if (!pick) {
      AllocError e;
      e.vreg = v;
      e.kind = AllocErrorKind::Uncolourable;
      return base::err(e);
    }
    assignment[v] = *pick;
    held[n] = phys_bit(*pick);
  }
  for (const auto& [v, p] : k.pool_assignment) assignment[v] = p;
  return AllocRewritten{std::move(out), std::move(assignment), std::move(k.slots), {}};
}

}  // namespace

base::Result<AllocRewritten, AllocError> allocate_fallback(const VmFunction& fn, bool reserve_a6) {
  // Kept float registers are coloured with the temporaries; when that runs
  // short of registers the floats go to slots as before.
  auto r = fallback_attempt(fn, reserve_a6, true);
  if (!r && r.error().kind == AllocErrorKind::Uncolourable) return fallback_attempt(fn, reserve_a6, false);
  return r;
}

}  // namespace cc_core::vmir_regalloc
