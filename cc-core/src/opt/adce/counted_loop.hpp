// Loops that end by construction: the only exit is the header's branch,
// which tests a header phi stepping by a constant against a bound the trip
// count can be computed from. Dead-code removal may delete such a loop; any
// other loop may run forever, and removing it would make a program end that
// does not.
#pragma once

#include <cstddef>

#include "cc-core/ir/ir.hpp"
#include "opt/scev_final_value/counted_loops.hpp"

namespace cc_core::adce {

// Whether the instruction has an effect besides its value: a store, a
// volatile load, inline assembly, the stack and variadic-argument
// instructions, and a call the purity facts do not clear. Dead-code
// removal keeps it, and a loop holding one is not removed.
bool must_stay(const IrFunction& f, const IrInst& i);

// Answers for the loops of one function from the counted-loop analysis,
// its blocks and definitions indexed once.
class CountedLoops {
 public:
  explicit CountedLoops(const IrFunction& f) : index_(f) {}
  // Whether the back edge latch -> header (positions) closes a loop with a
  // known, finite trip count.
  bool is_counted(std::size_t header, std::size_t latch) const;

 private:
  scev_final_value::LoopIndex index_;
};

}  // namespace cc_core::adce
