// The allocator's view of the machine-IR liveness: the registers live after
// each instruction.
#pragma once

#include "backend/vmir_regalloc/kept_block_answers.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

#include <span>

namespace cc_core::vmir_regalloc {

std::size_t live_records(const vmir::VmLiveness& live, std::size_t block);
const VRegSet& live_after_of(const vmir::VmLiveness& live, std::size_t block, std::size_t instr);
// The handle on that set: equal handles name one set, and its members can
// be read without building it.
const vmir::LiveSet& live_after_handle(const vmir::VmLiveness& live, std::size_t block, std::size_t instr);

// The size of the largest live-after set of each block, kept while the
// block's records stand: a commit names the blocks whose records it made
// again, and only those are measured again. Under the edit checks every
// kept size is compared with one measured afresh, a difference counted and
// the fresh size taken.
class KeptBlockWidths {
 public:
  // The largest live-after set of the blocks, at least 1; every block
  // with instructions must have its records (a missing one fails as a
  // lookup does).
  std::uint64_t widest(const VmFunction& fn, const vmir::VmLiveness& live);
  // Block b's records were made again.
  void forget(std::size_t b) { kept_.forget(b); }
  void forget(std::span<const std::size_t> blocks) { kept_.forget(blocks); }
  void reset() { kept_.reset(); }

 private:
  KeptBlockAnswers kept_;
};

// The full-width registers as far as telling register copies apart needs
// them: a move of long size is a copy whatever its registers, so without a
// shorter move the set is never consulted and is not gathered.
VRegSet full_width_for_copies(const VmFunction& fn);

}  // namespace cc_core::vmir_regalloc
