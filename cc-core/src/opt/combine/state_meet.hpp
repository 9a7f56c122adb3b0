// The meet and the equality of known-contents states (stack slots keyed by
// alloca, globals keyed by name): what every predecessor's end state holds
// alike, and whether a block's end state changed.
#pragma once

#include <algorithm>
#include <vector>

#include "opt/combine/rule_state.hpp"

namespace cc_core::fold {

// The entries every predecessor's end state holds alike; nothing when one
// of them has no end state yet.
template <typename State>
State meet_states(const std::vector<BlockId>& preds, const HashMap<BlockId, State>& out) {
  if (preds.empty() || out.empty()) return {};
  auto first = out.find(preds.front());
  if (first == out.end()) return {};
  std::vector<const State*> others;
  for (std::size_t k = 1; k < preds.size(); ++k) {
    auto it = out.find(preds[k]);
    if (it == out.end()) return {};
    others.push_back(&it->second);
  }
  State r;
  for (const auto& [key, entries] : first->second) {
    std::vector<KnownStore> kept;
    for (const KnownStore& e : entries) {
      bool everywhere = true;
      for (const State* o : others) {
        auto it = o->find(key);
        everywhere = everywhere && it != o->end() &&
                     std::find(it->second.begin(), it->second.end(), e) != it->second.end();
      }
      if (everywhere) kept.push_back(e);
    }
    if (!kept.empty()) r.emplace(key, std::move(kept));
  }
  return r;
}

template <typename State>
bool same_states(const State& x, const State& y) {
  if (x.size() != y.size()) return false;
  for (const auto& [key, entries] : x) {
    auto it = y.find(key);
    if (it == y.end() || it->second.size() != entries.size()) return false;
    for (const KnownStore& e : entries)
      if (std::find(it->second.begin(), it->second.end(), e) == it->second.end()) return false;
  }
  return true;
}

// Removes the entries that overlap `size` bytes at `o`.
inline void drop_overlapping(std::vector<KnownStore>& entries, std::int64_t o, std::uint32_t size) {
  const auto end = static_cast<std::int64_t>(o + size);
  std::erase_if(entries, [&](const KnownStore& k) {
    return k.offset < end && o < k.offset + static_cast<std::int64_t>(ir::type_byte_size(k.ty));
  });
}

}  // namespace cc_core::fold
