// The order in which the allocator takes virtual registers, and the
// register a value prefers when an earlier decision left one for it.
#pragma once

#include <optional>
#include <span>

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

// Sorts keys by ascending count / weight (compared as saturating products),
// then by descending priority, then by ascending index. Absent weights
// count 1, absent counts and priorities 0.
struct AllocationOrder {
  const VRegMap<std::uint64_t>* weights = nullptr;
  const VRegMap<std::uint64_t>* counts = nullptr;
  const VRegMap<std::uint64_t>* priorities = nullptr;
  bool operator()(const VReg& a, const VReg& b) const;
};

// The register `map` holds for the key when it is one of the candidates and
// not excluded; else nothing.
std::optional<PhysReg> preferred_register(const VRegMap<PhysReg>& map, std::span<const PhysReg> candidates,
                                          RegSet excluded, const VReg& key);

}  // namespace cc_core::vmir_regalloc
