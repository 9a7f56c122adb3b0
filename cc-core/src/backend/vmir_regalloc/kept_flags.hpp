// The condition-code flags live after each instruction, kept across rewrites
// of a function (see analyses.cpp).
#pragma once

#include <span>

#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

// The flag liveness of a function whose blocks keep their edges while their
// instructions change. A rewrite names the blocks it changed; the next
// `solve` makes their transfers again and finds the block-level fixed point
// anew, and a block's row of flags is made when first asked for after that,
// and kept while its code and the flags live at its end stay the same.
// Every row equals the one `flag_liveness` makes for the function as it is
// at the solve.
class KeptFlagLiveness {
 public:
  void forget_block(std::size_t b);
  // The `old_count` instructions of block b from `first` were replaced:
  // `block` is the block now. Only the new instructions' transfers are made.
  void forget_stretch(std::size_t b, const VmBlock& block, std::size_t first, std::size_t old_count);
  void forget_all();
  // Brings the block-level solution up to date with `blocks`.
  void solve(const std::vector<VmBlock>& blocks);
  // The flags live after each instruction of block b, as of the last solve.
  std::span<const std::uint16_t> row(std::size_t b);

 private:
  bool solved_ = false;
  std::vector<std::size_t> pred_starts_, preds_;  // by block, made with the sizes
  std::vector<std::optional<std::vector<FlagTransfer>>> transfers_;
  std::vector<FlagTransfer> block_transfer_;
  std::vector<char> composed_;  // whether block_transfer_ follows the block's transfers
  std::vector<std::uint16_t> live_in_, live_out_;
  std::vector<std::vector<std::uint16_t>> rows_;
  std::vector<char> row_made_;
  std::vector<std::uint16_t> row_out_;  // the live-out each row was made from
  std::vector<std::size_t> queue_;
  std::vector<char> queued_;
};

}  // namespace cc_core::vmir_regalloc
