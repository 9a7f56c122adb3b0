// Reuse of loads from read-only globals: a second load through the same
// pointer value, of the same type, of a global the module never writes
// takes the first load's value while nothing in between may have changed
// the location (along chains of single-predecessor blocks).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/options.hpp"

namespace cc_core::readonly_loads {

// The readers of one value, counted over every instruction and terminator.
struct UseRecord {
  std::uint64_t count = 0;
  bool single = false;  // read exactly once
  std::size_t block = 0;
  std::size_t index = 0;  // the first reader; the terminator's index is the instruction count
};
using UseRecords = HashMap<ValId, UseRecord>;

// Replaces loads of `names.constant_tables` globals that repeat an earlier
// load still available; true when one was replaced. All work is bounded
// by the smaller of `step_limit` and 4096 steps; running out changes
// nothing.
bool reuse_readonly_loads(IrFunction& f, const OptFlags& flags, const GlobalNameSets& names,
                          std::size_t step_limit);

// Whether the later load `later` should read `earlier` instead: when the
// earlier value has other readers, or when both are read once, by the same
// arithmetic or bitwise operation (the two loads then cost one register).
bool worth_reusing(const std::vector<IrBlock>& blocks, ValId earlier, ValId later,
                   const UseRecords& uses);

}  // namespace cc_core::readonly_loads
