#include "backend/vmir_regalloc/allocation_order.hpp"

#include <algorithm>
#include <limits>

namespace cc_core::vmir_regalloc {

namespace {

std::uint64_t lookup(const VRegMap<std::uint64_t>* map, const VReg& k, std::uint64_t absent) {
  if (!map) return absent;
  auto it = map->find(k);
  return it == map->end() ? absent : it->second;
}

std::uint64_t saturating_product(std::uint64_t a, std::uint64_t b) {
  std::uint64_t p = 0;
  return __builtin_mul_overflow(a, b, &p) ? std::numeric_limits<std::uint64_t>::max() : p;
}

}  // namespace

bool AllocationOrder::operator()(const VReg& a, const VReg& b) const {
  const std::uint64_t wa = std::max<std::uint64_t>(1, lookup(weights, a, 1));
  const std::uint64_t wb = std::max<std::uint64_t>(1, lookup(weights, b, 1));
  const std::uint64_t pa = saturating_product(lookup(counts, a, 0), wb);
  const std::uint64_t pb = saturating_product(lookup(counts, b, 0), wa);
  if (pa != pb) return pa < pb;
  const std::uint64_t ra = lookup(priorities, a, 0), rb = lookup(priorities, b, 0);
  if (ra != rb) return ra > rb;
  return a.index < b.index;
}

std::optional<PhysReg> preferred_register(const VRegMap<PhysReg>& map, std::span<const PhysReg> candidates,
                                          RegSet excluded, const VReg& key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  const PhysReg r = it->second;
  if (std::find(candidates.begin(), candidates.end(), r) == candidates.end()) return std::nullopt;
  if (excluded & phys_bit(r)) return std::nullopt;
  return r;
}

}  // namespace cc_core::vmir_regalloc
