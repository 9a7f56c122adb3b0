// Where an IR value is the address of a named global, possibly behind
// casts, and the names the module calls by the fastcall convention: the
// lookups that operand preparation and the inline-assembly operand binding
// share with the module emitter.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::codegen {

// What one defining instruction says about a value: nothing, the global it
// is the address of, or the operand a cast converts (to be looked up again).
using GlobalAddrMatch = std::variant<std::monostate, std::string, IrOperand>;

GlobalAddrMatch match_global_addr(const IrInst& inst, ValId target);

// A place in a block list: the block's position and the instruction's.
struct InstPosition {
  std::size_t block = 0;
  std::size_t inst = 0;
};

struct GlobalAddrFound {
  GlobalAddrMatch match;
  InstPosition next;  // just after the match, for a resumed walk
};

// The first instruction from `from` on, in block and instruction order,
// that defines the target by a global_addr or a cast.
GlobalAddrFound find_global_addr(std::span<const IrBlock> blocks, ValId target, InstPosition from = {});

// The names of every direct fastcall call of the functions.
void collect_fastcall_callees(std::span<const IrFunction> functions, HashSet<std::string>& names);

}  // namespace cc_core::codegen
