// One small answer per block (a count, a yes or no), kept while the block
// stands, and how many blocks give each answer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::vmir_regalloc {

// A forgotten block is measured again at the next `refresh`; a change in
// the number of blocks measures them all. Under the edit checks every kept
// answer is compared with one measured afresh, a difference counted and the
// fresh answer taken.
class KeptBlockAnswers {
 public:
  // Brings the answers of `blocks` blocks up to date; `measure(b)` gives
  // block b's answer as it is now.
  template <class Measure>
  void refresh(std::size_t blocks, const Measure& measure) {
    if (answer_.size() != blocks) {
      reset();
      answer_.assign(blocks, kUnknown);
      for (std::size_t b = 0; b < blocks; ++b) pending_.push_back(b);
    }
    for (std::size_t b : pending_)
      if (answer_[b] == kUnknown) take(b, measure(b));
    pending_.clear();
    if (mi_liveness::edit_checks())
      for (std::size_t b = 0; b < blocks; ++b) {
        const std::uint32_t fresh = measure(b);
        if (fresh == answer_[b]) continue;
        mi_liveness::count_edit_check_failure();
        --count_[answer_[b]];
        take(b, fresh);
      }
    while (!count_.empty() && count_.back() == 0) count_.pop_back();
  }
  // As of the last refresh: how many blocks answer `a`, and the largest
  // answer (0 without blocks).
  std::size_t count(std::uint32_t a) const { return a < count_.size() ? count_[a] : 0; }
  std::uint32_t largest() const { return count_.empty() ? 0 : static_cast<std::uint32_t>(count_.size() - 1); }
  // Block b changed.
  void forget(std::size_t b) {
    if (b >= answer_.size() || answer_[b] == kUnknown) return;
    --count_[answer_[b]];
    answer_[b] = kUnknown;
    pending_.push_back(b);
  }
  void forget(std::span<const std::size_t> blocks) {
    for (std::size_t b : blocks) forget(b);
  }
  // Nothing is kept: the next refresh measures every block.
  void reset() {
    answer_.clear();
    count_.clear();
    pending_.clear();
  }

 private:
  static constexpr std::uint32_t kUnknown = UINT32_MAX;
  void take(std::size_t b, std::uint32_t a) {
    answer_[b] = a;
    if (a >= count_.size()) count_.resize(std::size_t{a} + 1, 0);
    ++count_[a];
  }
  std::vector<std::uint32_t> answer_;
  std::vector<std::uint32_t> count_;  // how many blocks give each answer
  std::vector<std::size_t> pending_;  // the blocks to measure again
};

}  // namespace cc_core::vmir_regalloc
