// Tail calls: self tail recursion becomes a loop around the function's
// body, and a pair of functions that tail-call each other becomes one loop
// in the first by copying the second into it.
#pragma once

#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::tco {

struct TailCallSite {
  std::vector<IrOperand> args;
  std::uint64_t block_index = 0;
  std::uint64_t inst_index = 0;
  BlockId block_id = 0;
};

struct NamedTailCallSite {
  std::string callee;
  std::vector<IrOperand> args;
  std::uint64_t block_index = 0;
  std::uint64_t inst_index = 0;
  BlockId block_id = 0;
};

// Blocks whose last non-nop instruction is a direct call returned at once
// by their `ret`, in block order.
std::vector<TailCallSite> collect_self_tail_calls(const IrFunction& f);
std::vector<NamedTailCallSite> collect_named_tail_calls(const std::vector<IrBlock>& blocks);

// Turns the sites into jumps back to the old entry, whose phis take the
// place of the parameters. Declines (changing nothing) when a site passes
// another number of arguments or the loop shape is already there.
void rewrite_tail_calls(IrFunction& f, std::vector<TailCallSite> sites);

// True when it handed sites to the rewrite, even when the rewrite declined.
bool self_tco(IrFunction& f);
bool self_tco(IrModule& m);
// True when at least one pair was merged.
bool mutual_tco(IrModule& m);

}  // namespace cc_core::tco
