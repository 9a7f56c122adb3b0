// Memory values of file-local globals whose address never leaves the
// module's code: loads of bytes no store touches fold to the initial
// contents, `main` reads a zero-filled global before its first store as
// 0, stores to a global nothing loads go, and a global one counted loop
// fills with one value reads as that value after the loop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/record_routines.hpp"
#include "opt/scev_final_value/counted_loops.hpp"

namespace cc_core::memfold {

// Folds loads of untouched bytes and removes stores nothing reads; true
// when anything changed. Any inline assembly in the module turns it off.
bool fold_memory_values(IrModule& m);

// The counted loops of a function (scev_final_value::find_counted_loops
// unless a caller hands in its own records).
using CountedLoops = std::function<std::vector<scev_final_value::LoopEvolution>(const IrFunction&)>;
// Replaces the loads after a counted loop that fills a global with one
// value by that value; true when a load was replaced.
bool memory_value_scev(IrModule& m);
bool memory_value_scev(IrModule& m, const HashSet<std::string>& reentrant,
                       const CountedLoops& loops);

// The values derived from `seeds` by pointer additions (seed on the left),
// casts to a pointer, geps on a seed base and phis with a seed input.
HashSet<ValId> own_addresses(const std::vector<IrBlock>& blocks, const HashSet<ValId>& seeds);
// The pointers derived from some other base: casts to a pointer from
// another type, stack slots, loaded and returned pointers, other globals'
// addresses and pointer parameters, closed as own_addresses is.
HashSet<ValId> foreign_pointers(const IrFunction& f, const HashSet<ValId>& symbol_addrs);
// The byte offset of `ptr` from the symbol's address along constant geps,
// pointer additions and subtractions and pointer casts (at most 31 links).
std::optional<std::int64_t> constant_offset(const std::vector<IrBlock>& blocks,
                                            const HashSet<ValId>& symbol_addrs, ValId ptr);

}  // namespace cc_core::memfold
