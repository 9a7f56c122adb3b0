// Loops that end by construction: the only exit is the header's branch,
// which tests a header phi stepping by a constant against a bound the trip
// count can be computed from. Dead-code removal may delete such a loop; any
// other loop may run forever, and removing it would make a program end that
// does not.
#pragma once

#include <cstddef>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::adce {

// Answers for the loops of one function, whose block ids equal their
// positions; the predecessors and definitions are indexed once.
class CountedLoops {
 public:
  explicit CountedLoops(const IrFunction& f);
  // Whether the back edge latch -> header closes a loop with a known,
  // finite trip count.
  bool is_counted(std::size_t header, std::size_t latch) const;

 private:
  const IrFunction& f_;
  std::vector<std::vector<std::size_t>> preds_;
  // The first definition of every value, blocks and instructions in order.
  HashMap<ValId, const IrInst*> defs_;
};

}  // namespace cc_core::adce
