// Sets over small dense numbers for the allocator's walks over a function:
// the members live at one point as a list with each number's place in it,
// and the block liveness of a numbering solved on bit sets.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "backend/vmir/vmir.hpp"

namespace cc_core::vmir_regalloc {

// The members of a set of numbers below a bound, each with a value, as a
// list: entering, leaving and clearing cost the members touched, never the
// bound.
template <class T>
class PlacedList {
 public:
  explicit PlacedList(std::size_t bound) : place_(bound, kOut) {}

  void enter(std::uint32_t id, const T& value) {
    if (place_[id] != kOut) return;
    place_[id] = static_cast<std::uint32_t>(ids_.size());
    ids_.push_back(id);
    values_.push_back(value);
  }
  void leave(std::uint32_t id) {
    const std::uint32_t p = place_[id];
    if (p == kOut) return;
    ids_[p] = ids_.back();
    values_[p] = values_.back();
    place_[ids_[p]] = p;
    ids_.pop_back();
    values_.pop_back();
    place_[id] = kOut;
  }
  void clear() {
    for (std::uint32_t id : ids_) place_[id] = kOut;
    ids_.clear();
    values_.clear();
  }
  // The members' values, in no particular order.
  const std::vector<T>& values() const { return values_; }

 private:
  static constexpr std::uint32_t kOut = UINT32_MAX;
  std::vector<std::uint32_t> place_;
  std::vector<std::uint32_t> ids_;
  std::vector<T> values_;
};

// The live-in and live-out sets of the blocks, `words` 64-bit words a block,
// from each block's upward-exposed uses (`gen`) and definitions (`kill`):
// the least solution of out(b) = union of in(s) over the successors s of b
// (those outside the function passed over) and in(b) = gen(b) | (out(b) &
// ~kill(b)).
void solve_block_liveness(std::span<const vmir::VmBlock> blocks, std::size_t words,
                          std::span<const std::uint64_t> gen, std::span<const std::uint64_t> kill,
                          std::vector<std::uint64_t>& live_in,
                          std::vector<std::uint64_t>& live_out);

// Every instruction's definitions and uses in a function, in block order:
// instruction k's definitions are keys [at[2k], at[2k+1]), its uses run to
// at[2k+2]; block b's instructions are block_first[b] to block_first[b+1].
struct FunctionKeys {
  std::vector<vmir::VReg> keys;
  std::vector<std::uint32_t> at{0};
  std::vector<std::size_t> block_first;
  explicit FunctionKeys(const vmir::VmFunction& fn);
  std::span<const vmir::VReg> defs(std::size_t k) const {
    return std::span<const vmir::VReg>(keys.data() + at[2 * k], at[2 * k + 1] - at[2 * k]);
  }
};

// Each block's live-out set over the numbers some block reads before
// defining (`edge_reg`, bit e of a block's `words` words standing for
// number edge_reg[e]), from the keys' numbers `ids` below `width`.
struct BlockLiveOut {
  std::vector<std::uint32_t> edge_reg;
  std::size_t words = 0;
  std::vector<std::uint64_t> live_out;
};
BlockLiveOut block_live_out(std::span<const vmir::VmBlock> blocks, const FunctionKeys& fk,
                            std::span<const std::uint32_t> ids, std::size_t width);

// Calls f(i) for each number i whose bit is set in the `words` words at `bits`.
template <class F>
void each_bit(const std::uint64_t* bits, std::size_t words, F&& f) {
  for (std::size_t j = 0; j < words; ++j)
    for (std::uint64_t x = bits[j]; x != 0; x &= x - 1)
      f(j * 64 + static_cast<std::size_t>(__builtin_ctzll(x)));
}

}  // namespace cc_core::vmir_regalloc
