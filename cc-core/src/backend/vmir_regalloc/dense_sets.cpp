// The block liveness of a dense numbering (see dense_sets.hpp).
#include "backend/vmir_regalloc/dense_sets.hpp"

#include <algorithm>

namespace cc_core::vmir_regalloc {

void solve_block_liveness(std::span<const vmir::VmBlock> blocks, std::size_t words,
                          std::span<const std::uint64_t> gen, std::span<const std::uint64_t> kill,
                          std::vector<std::uint64_t>& live_in,
                          std::vector<std::uint64_t>& live_out) {
  const std::size_t nb = blocks.size();
  live_in.assign(nb * words, 0);
  live_out.assign(nb * words, 0);
  if (words == 0) return;
  std::vector<std::uint64_t> out(words);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t b = nb; b-- > 0;) {
      std::fill(out.begin(), out.end(), 0);
      for (std::size_t s : blocks[b].succs)
        if (s < nb)
          for (std::size_t j = 0; j < words; ++j) out[j] |= live_in[s * words + j];
      for (std::size_t j = 0; j < words; ++j) {
        const std::uint64_t in = gen[b * words + j] | (out[j] & ~kill[b * words + j]);
        if (out[j] != live_out[b * words + j] || in != live_in[b * words + j]) changed = true;
        live_out[b * words + j] = out[j];
        live_in[b * words + j] = in;
      }
    }
  }
}

}  // namespace cc_core::vmir_regalloc
