// The registers the spilling driver weighs in flat code, kept across
// attempts in the orders its choice reads them: by rank (neighbours, then
// index) for the fold search, and the ranks of those whose plain cost is
// nothing. A register's entry is made again only when its neighbours, its
// references or its standing change, so an attempt pays for what the last
// rewrite changed, not for every register of the function. The plain
// choice, asked only when no load folds, reads the entries in turn.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

class FlatCandidates {
 public:
  // Every entry is of one class, so (neighbours, index) is one number.
  static std::uint64_t rank_of(std::size_t degree, std::uint32_t index) {
    return std::uint64_t{std::min<std::size_t>(degree, UINT32_MAX)} << 32 | index;
  }
  // A register's plain cost: its references at 1024 each, per neighbour.
  static std::uint64_t cost_of(std::uint64_t refs, std::size_t degree) {
    const std::uint64_t weighed = refs > UINT64_MAX / 1024 ? UINT64_MAX : refs * 1024;
    return weighed / std::max<std::size_t>(degree, 1);
  }

  // r's standing as it is now: whether the choice weighs it, with its
  // neighbour count and its references.
  void set(const VReg& r, bool candidate, std::size_t degree, std::uint64_t refs) {
    if (r.cls >= 3) return;
    std::vector<Entry>& entries = entries_[r.cls];
    if (r.index >= entries.size()) {
      if (!candidate) return;
      entries.resize(std::size_t{r.index} + 1 + r.index / 2);
    }
    Entry& e = entries[r.index];
    const Entry next{candidate, candidate ? rank_of(degree, r.index) : 0, candidate ? cost_of(refs, degree) : 0};
    if (e.in == next.in && e.rank == next.rank && e.cost == next.cost) return;
    if (e.in) {
      by_rank_[r.cls].erase(e.rank);
      if (e.cost == 0) free_[r.cls].erase(e.rank);
    }
    e = next;
    if (e.in) {
      by_rank_[r.cls].insert(e.rank);
      if (e.cost == 0) free_[r.cls].insert(e.rank);
    }
  }
  void clear() {
    for (int c = 0; c < 3; ++c) {
      entries_[c].clear();
      by_rank_[c].clear();
      free_[c].clear();
    }
  }

  // Class c's ranks, in increasing order.
  const std::set<std::uint64_t>& ranks(std::uint8_t c) const { return by_rank_[c]; }
  // The highest rank of a register of class c that costs nothing.
  std::optional<std::uint64_t> free_rank(std::uint8_t c) const {
    if (free_[c].empty()) return std::nullopt;
    return *free_[c].rbegin();
  }
  // The register of class c of least cost, then most neighbours, then
  // greatest index.
  std::optional<VReg> cheapest(std::uint8_t c) const {
    const Entry* best = nullptr;
    for (const Entry& e : entries_[c])
      if (e.in && (!best || e.cost < best->cost || (e.cost == best->cost && e.rank > best->rank))) best = &e;
    if (!best) return std::nullopt;
    return VReg{static_cast<std::uint32_t>(best->rank), c};
  }

 private:
  struct Entry {
    bool in = false;
    std::uint64_t rank = 0, cost = 0;
  };
  std::vector<Entry> entries_[3];
  std::set<std::uint64_t> by_rank_[3], free_[3];
};

}  // namespace cc_core::vmir_regalloc
