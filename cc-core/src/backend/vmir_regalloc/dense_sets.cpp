// The block liveness of a dense numbering, and the definition and use
// lists it is read from (see dense_sets.hpp).
#include "backend/vmir_regalloc/dense_sets.hpp"

#include <algorithm>

#include "backend/vmir/vmir_usedefs.hpp"

namespace cc_core::vmir_regalloc {

// Both sets start empty and bits are only ever added, so the passes must end, and they end at the
// least solution. `gen` and `kill` must hold `words` words for each block; whatever the two result
// vectors held is overwritten.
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
    // Liveness flows from successors to predecessors, so blocks go last to first and read live-in
    // words already updated in this pass. With edges 0→1→2 and a use in 2, one pass carries it to
    // 0 and a second finds nothing changed.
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

FunctionKeys::FunctionKeys(const vmir::VmFunction& fn) {
  const std::size_t nb = fn.blocks.size();
  block_first.assign(nb + 1, 0);
  // The lists are made to their size, or near it for the keys (about two an
  // instruction): a function of hundreds of thousands of instructions does
  // not copy them as they double.
  std::size_t count = 0;
  for (const vmir::VmBlock& b : fn.blocks) count += b.instrs.size();
  at.reserve(2 * count + 1);
  keys.reserve(2 * count);
  vmir::UsesDefs lists;
  for (std::size_t b = 0; b < nb; ++b) {
    // `at` starts with one 0 and gains two entries an instruction, so this is the number of
    // instructions before block b. A first instruction with one definition and two uses leaves
    // `at` as 0, 1, 3, and the next is number 1.
    block_first[b] = (at.size() - 1) / 2;
    for (const vmir::VmInstr& in : fn.blocks[b].instrs) {
      vmir::instr_uses_defs_into(in, lists);
      keys.insert(keys.end(), lists.defs.begin(), lists.defs.end());
      at.push_back(static_cast<std::uint32_t>(keys.size()));
      keys.insert(keys.end(), lists.uses.begin(), lists.uses.end());
      at.push_back(static_cast<std::uint32_t>(keys.size()));
    }
  }
  block_first[nb] = (at.size() - 1) / 2;
}

// A register that no block reads before defining it cannot be live across an edge, so the first
// walk numbers only the others and the bit sets stay narrow. `ids[j]` must be the number of
// `fk.keys[j]`.
BlockLiveOut block_live_out(std::span<const vmir::VmBlock> blocks, const FunctionKeys& fk,
                            std::span<const std::uint32_t> ids, std::size_t width) {
  const std::size_t nb = blocks.size();
  const auto& at = fk.at;
  const auto& block_first = fk.block_first;
  BlockLiveOut r;
  // Without an edge between blocks nothing is live out of any.
  const bool edged = std::any_of(blocks.begin(), blocks.end(), [&](const vmir::VmBlock& b) {
    return std::any_of(b.succs.begin(), b.succs.end(), [&](std::size_t s) { return s < nb; });
  });
  if (!edged) {
    r.live_out.assign(nb, 0);
    return r;
  }
  constexpr std::uint32_t kLocal = UINT32_MAX, kNowhere = UINT32_MAX;
  std::vector<std::uint32_t> edge_id(width, kLocal);
  std::vector<std::uint32_t> defined_in(width, kNowhere);
  for (std::size_t b = 0; b < nb; ++b)
    for (std::size_t k = block_first[b]; k < block_first[b + 1]; ++k) {
      // Uses go before definitions, so an instruction that reads and writes one register counts as
      // reading the value from outside the block.
      for (std::size_t j = at[2 * k + 1]; j < at[2 * k + 2]; ++j)
        if (defined_in[ids[j]] != b && edge_id[ids[j]] == kLocal) {
          edge_id[ids[j]] = static_cast<std::uint32_t>(r.edge_reg.size());
          r.edge_reg.push_back(ids[j]);
        }
      for (std::size_t j = at[2 * k]; j < at[2 * k + 1]; ++j) defined_in[ids[j]] = static_cast<std::uint32_t>(b);
    }
  // Rounded up: 65 numbers take 2 words, none take 0.
  const std::size_t w = (r.edge_reg.size() + 63) / 64;
  r.words = w;
  std::vector<std::uint64_t> gen(nb * w, 0), kill(nb * w, 0), live_in;
  // The first walk's marks must go: a register last defined in block b would otherwise look
  // defined there before its first use, and its `gen` bit would be lost.
  std::fill(defined_in.begin(), defined_in.end(), kNowhere);
  for (std::size_t b = 0; b < nb && w > 0; ++b)
    for (std::size_t k = block_first[b]; k < block_first[b + 1]; ++k) {
      for (std::size_t j = at[2 * k + 1]; j < at[2 * k + 2]; ++j)
        if (defined_in[ids[j]] != b)
          gen[b * w + edge_id[ids[j]] / 64] |= std::uint64_t{1} << (edge_id[ids[j]] % 64);
      for (std::size_t j = at[2 * k]; j < at[2 * k + 1]; ++j) {
        defined_in[ids[j]] = static_cast<std::uint32_t>(b);
        // Numbers without a bit are skipped, as `kLocal` would index far outside `kill`.
        if (const std::uint32_t e = edge_id[ids[j]]; e != kLocal)
          kill[b * w + e / 64] |= std::uint64_t{1} << (e % 64);
      }
    }
  solve_block_liveness(blocks, w, gen, kill, live_in, r.live_out);
  return r;
}

}  // namespace cc_core::vmir_regalloc
