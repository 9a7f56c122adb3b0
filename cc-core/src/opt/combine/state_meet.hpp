// The meet and the equality of known-contents states (stack slots keyed by
// alloca, globals keyed by name): what every predecessor's end state holds
// alike, and whether a block's end state changed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "opt/combine/rule_state.hpp"

namespace cc_core::combine {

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
  // One predecessor: its state as it stands (a state holds no object
  // without entries).
  if (others.empty()) return first->second;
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

// The state a block starts with: the meet of its predecessors' end states,
// but nothing for the entry block (position 0), which the caller enters
// too, knowing nothing, besides any back edge to it.
template <typename State>
State head_state(std::size_t pos, const std::vector<BlockId>& preds,
                 const HashMap<BlockId, State>& out) {
  if (pos == 0) return {};
  return meet_states(preds, out);
}

// The forward fixed point of the known-contents states over the blocks in
// stored order, at most blocks + 1 passes, until a pass changes no end
// state. A block's state is its head state, or nothing when `fresh(pos)`
// (a block that forgets everything before its last step), handed to
// `apply(state, pos)`; a changed state replaces the block's end state. That state depends on nothing but the predecessors'
// end states, so after the first pass a block is walked again only when
// one of them changed since its last walk, and never again when fresh:
// the walk it skips would rebuild the state it has.
template <typename State, typename Fresh, typename Apply>
void known_state_fixed_point(const IrFunction& f,
                             const HashMap<BlockId, std::vector<BlockId>>& preds,
                             HashMap<BlockId, State>& out, Fresh fresh, Apply apply) {
  static const std::vector<BlockId> kNone;
  const std::size_t n = f.blocks.size();
  auto preds_of = [&](std::size_t p) -> const std::vector<BlockId>& {
    auto pr = preds.find(f.blocks[p].id);
    return pr == preds.end() ? kNone : pr->second;
  };
  // Walks block p; true when its end state changed.
  auto walk = [&](std::size_t p) {
    const BlockId id = f.blocks[p].id;
    State state = fresh(p) ? State{} : head_state(p, preds_of(p), out);
    apply(state, p);
    auto it = out.find(id);
    if (it != out.end() && same_states(it->second, state)) return false;
    out[id] = std::move(state);
    return true;
  };
  // A lone block is the entry: its state depends on no end state.
  if (n == 1) {
    walk(0);
    return;
  }
  bool dense = true;
  for (std::size_t p = 0; p < n && dense; ++p) dense = f.blocks[p].id == p;
  HashMap<BlockId, std::size_t> sparse;
  if (!dense)
    for (std::size_t p = 0; p < n; ++p) sparse.try_emplace(f.blocks[p].id, p);
  // Stamps by position: when each block's end state last changed (0 for
  // never), and the stamp current when each block was last walked.
  std::vector<std::uint64_t> changed_at(n, 0), walked_at(n, 0);
  std::uint64_t stamp = 0;
  auto stale = [&](std::size_t p) {
    if (p == 0 || fresh(p)) return false;
    for (BlockId q : preds_of(p)) {
      std::size_t at = q;
      if (!dense) {
        auto it = sparse.find(q);
        if (it == sparse.end()) continue;
        at = it->second;
      }
      if (at < n && changed_at[at] > walked_at[p]) return true;
    }
    return false;
  };
  for (std::size_t pass = 0; pass <= n; ++pass) {
    bool grew = false;
    for (std::size_t p = 0; p < n; ++p) {
      if (pass != 0 && !stale(p)) continue;
      walked_at[p] = stamp;
      if (walk(p)) {
        changed_at[p] = ++stamp;
        grew = true;
      }
    }
    if (!grew) break;
  }
}

// An object's entries are kept sorted by offset. They never overlap (a
// store first drops what it overlaps, and a meet keeps a subset), so their
// ends rise with their offsets and the entries a store overlaps are one
// run, found by halving rather than by a scan of every entry.

// Removes the entries that overlap `size` bytes at `o` and, when `k` is
// given (the entry a store of those bytes leaves), enters it where they
// were: what sorts before the dropped run ends at or before `o` and what
// follows it starts at or after the store's end. A store over one entry
// so replaces it without moving the others.
inline void overwrite_known(std::vector<KnownStore>& entries, std::int64_t o, std::uint32_t size,
                            const KnownStore* k) {
  const auto end = static_cast<std::int64_t>(o + size);
  auto ends_by = [&](const KnownStore& e) {
    return e.offset + static_cast<std::int64_t>(ir::type_byte_size(e.ty)) <= o;
  };
  // Stores in rising order (an array filled element by element) land past
  // the last entry.
  auto first = entries.empty() || ends_by(entries.back())
                   ? entries.end()
                   : std::partition_point(entries.begin(), entries.end(), ends_by);
  auto last = first;
  while (last != entries.end() && last->offset < end) ++last;
  if (!k) {
    entries.erase(first, last);
  } else if (first == last) {
    entries.insert(first, *k);
  } else {
    *first = *k;
    entries.erase(first + 1, last);
  }
}

}  // namespace cc_core::combine
