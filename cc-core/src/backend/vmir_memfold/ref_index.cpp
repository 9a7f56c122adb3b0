// The register references the spilling driver's fold search reads, kept
// across its rewrites (see RegisterRefIndex in memfold.hpp).
#include <algorithm>

#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

void RegisterRefIndex::clear() {
  ready_ = false;
  blocks_.clear();
  for (auto& lists : by_reg_) lists.clear();
}

std::vector<RegisterRefIndex::Ref>* RegisterRefIndex::list_of(const VReg& r, bool make) {
  if (!r.is_virtual() || r.cls >= 3) return nullptr;
  auto& lists = by_reg_[r.cls];
  if (r.index >= lists.size()) {
    if (!make) return nullptr;
    lists.resize(std::size_t{r.index} + 1 + r.index / 2);
  }
  return &lists[r.index];
}

std::span<const RegisterRefIndex::Ref> RegisterRefIndex::refs(const VReg& r) const {
  if (!r.is_virtual() || r.cls >= 3 || r.index >= by_reg_[r.cls].size()) return {};
  return by_reg_[r.cls][r.index];
}

// Enters the instruction at `pos` of block b: its references go in block
// and instruction order, one per register it names.
void RegisterRefIndex::enter(std::size_t b, std::size_t pos, const InstrRegisterLists& lists) {
  const Ref ref{static_cast<std::uint32_t>(b), blocks_[b].id_at[pos], false, false};
  auto add = [&](const VReg& r, bool def) {
    std::vector<Ref>* list = list_of(r, true);
    if (!list) return;
    auto before = [&](const Ref& x) { return x.block < ref.block || (x.block == ref.block && position(x) < pos); };
    auto at = list->end();
    if (!list->empty() && !before(list->back())) at = std::partition_point(list->begin(), list->end(), before);
    if (at == list->end() || at->block != ref.block || at->id != ref.id) at = list->insert(at, ref);
    (def ? at->def : at->use) = true;
  };
  for (const VReg& d : lists.defs(pos)) add(d, true);
  for (const VReg& u : lists.uses(pos)) add(u, false);
}

void RegisterRefIndex::build(std::size_t blocks,
                             const std::function<const InstrRegisterLists&(std::size_t)>& lists_of) {
  clear();
  blocks_.resize(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    const InstrRegisterLists& lists = lists_of(b);
    const std::size_t n = lists.ends.size() / 2;
    Block& blk = blocks_[b];
    blk.id_at.resize(n);
    blk.pos_of_id.resize(n);
    for (std::size_t i = 0; i < n; ++i) blk.id_at[i] = blk.pos_of_id[i] = static_cast<std::uint32_t>(i);
    blk.settled = static_cast<std::uint32_t>(n);
    for (std::size_t i = 0; i < n; ++i) enter(b, i, lists);
  }
  ready_ = true;
}

void RegisterRefIndex::settle(const Block& blk) {
  for (std::size_t i = blk.settled; i < blk.id_at.size(); ++i) blk.pos_of_id[blk.id_at[i]] = static_cast<std::uint32_t>(i);
  blk.settled = static_cast<std::uint32_t>(blk.id_at.size());
}

InstrRegisterLists block_register_lists(const VmBlock& block) {
  InstrRegisterLists out;
  out.ends.reserve(2 * block.instrs.size());
  vmir::UsesDefs ud;
  for (const VmInstr& in : block.instrs) {
    vmir::instr_uses_defs_into(in, ud);
    out.add(ud);
  }
  return out;
}

void RegisterRefIndex::replace(std::size_t b, std::size_t first, std::size_t old_count,
                               std::span<const VReg> old_named, const InstrRegisterLists& after) {
  Block& blk = blocks_.at(b);
  if (first + old_count > blk.id_at.size()) ir::internal_error("a replaced stretch runs past its block");
  // Up to `settled` a held number compares as the position would: one at
  // or past it belongs to an instruction no earlier than that.
  if (first + old_count > blk.settled) settle(blk);
  auto below = [&](std::size_t pos) {
    return [&, pos](const Ref& x) { return x.block < b || (x.block == b && blk.pos_of_id[x.id] < pos); };
  };
  // A register's references to the old stretch lie together in its list;
  // each register named there is visited once, and where they lie is kept
  // for the new stretch's references, which take their place: a register
  // named as often as before (the long lists of registers named all along
  // a block mostly are) has its entries overwritten, and its list does not
  // move.
  struct OldStretch {
    std::uint64_t key;
    std::size_t from, count;
  };
  std::vector<OldStretch> old_regs;
  old_regs.reserve(old_named.size());
  for (const VReg& r : old_named)
    if (r.is_virtual() && r.cls < 3) old_regs.push_back({r.key(), 0, 0});
  std::sort(old_regs.begin(), old_regs.end(), [](const OldStretch& x, const OldStretch& y) { return x.key < y.key; });
  old_regs.erase(std::unique(old_regs.begin(), old_regs.end(),
                             [](const OldStretch& x, const OldStretch& y) { return x.key == y.key; }),
                 old_regs.end());
  auto reg_of = [](std::uint64_t key) {
    return VReg{static_cast<std::uint32_t>(key), static_cast<std::uint8_t>(key >> 32)};
  };
  for (OldStretch& o : old_regs)
    if (std::vector<Ref>* list = list_of(reg_of(o.key), false)) {
      const auto from = std::partition_point(list->begin(), list->end(), below(first));
      const auto to = std::partition_point(from, list->end(), below(first + old_count));
      o.from = static_cast<std::size_t>(from - list->begin());
      o.count = static_cast<std::size_t>(to - from);
    }
  for (std::size_t i = first; i < first + old_count; ++i) blk.pos_of_id[blk.id_at[i]] = kDead;
  const std::size_t new_count = after.ends.size() / 2 - (blk.id_at.size() - old_count);
  const auto at = blk.id_at.begin() + static_cast<std::ptrdiff_t>(first);
  blk.id_at.erase(at, at + static_cast<std::ptrdiff_t>(old_count));
  std::vector<std::uint32_t> fresh(new_count);
  for (std::size_t k = 0; k < new_count; ++k) fresh[k] = static_cast<std::uint32_t>(blk.pos_of_id.size() + k);
  blk.id_at.insert(blk.id_at.begin() + static_cast<std::ptrdiff_t>(first), fresh.begin(), fresh.end());
  blk.pos_of_id.resize(blk.pos_of_id.size() + new_count);
  for (std::size_t i = first; i < first + new_count; ++i) blk.pos_of_id[blk.id_at[i]] = static_cast<std::uint32_t>(i);
  blk.settled = static_cast<std::uint32_t>(first);
  // The new stretch's references, one per register and instruction in
  // instruction order, go into each register's list together.
  std::vector<std::pair<std::uint64_t, Ref>> added;
  for (std::size_t i = first; i < first + new_count; ++i) {
    const std::size_t own = added.size();
    auto add = [&](const VReg& r, bool def) {
      if (!r.is_virtual() || r.cls >= 3) return;
      auto it = std::find_if(added.begin() + static_cast<std::ptrdiff_t>(own), added.end(),
                             [&](const auto& e) { return e.first == r.key(); });
      if (it == added.end()) {
        added.push_back({r.key(), Ref{static_cast<std::uint32_t>(b), blk.id_at[i], false, false}});
        it = added.end() - 1;
      }
      (def ? it->second.def : it->second.use) = true;
    };
    for (const VReg& d : after.defs(i)) add(d, true);
    for (const VReg& u : after.uses(i)) add(u, false);
  }
  std::stable_sort(added.begin(), added.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  // Both sides in key order: each register of either takes its new
  // references where its old ones stood, or where they belong.
  std::size_t o = 0;
  auto drop_old = [&](const OldStretch& e) {
    if (e.count == 0) return;
    std::vector<Ref>& list = *list_of(reg_of(e.key), false);
    const auto at = list.begin() + static_cast<std::ptrdiff_t>(e.from);
    list.erase(at, at + static_cast<std::ptrdiff_t>(e.count));
  };
  for (std::size_t g = 0; g < added.size();) {
    std::size_t h = g;
    while (h < added.size() && added[h].first == added[g].first) ++h;
    const std::uint64_t key = added[g].first;
    for (; o < old_regs.size() && old_regs[o].key < key; ++o) drop_old(old_regs[o]);
    std::vector<Ref>& list = *list_of(reg_of(key), true);
    std::size_t where = 0, replaced = 0;
    if (o < old_regs.size() && old_regs[o].key == key) {
      where = old_regs[o].from;
      replaced = old_regs[o].count;
      ++o;
    } else {
      where = static_cast<std::size_t>(std::partition_point(list.begin(), list.end(), below(first)) - list.begin());
    }
    const std::size_t count = h - g, shared = std::min(count, replaced);
    for (std::size_t k = 0; k < shared; ++k) list[where + k] = added[g + k].second;
    const auto rest = list.begin() + static_cast<std::ptrdiff_t>(where + shared);
    if (replaced > count) {
      list.erase(rest, rest + static_cast<std::ptrdiff_t>(replaced - count));
    } else if (count > replaced) {
      std::vector<Ref> group;
      group.reserve(count - shared);
      for (std::size_t k = g + shared; k < h; ++k) group.push_back(added[k].second);
      list.insert(rest, group.begin(), group.end());
    }
    g = h;
  }
  for (; o < old_regs.size(); ++o) drop_old(old_regs[o]);
}

}  // namespace cc_core::vmir_memfold
