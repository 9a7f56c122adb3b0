// Small whole-function tables that the rule body and the reassociation of
// the rounds consult before they create a new use of a value: read counts,
// 32-bit loads, where each binop stands, where a value is last needed as a
// full 32-bit operand, and the loop blocks of every loop header's phis.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {

struct BinopSite {
  BlockId block = 0;
  std::size_t pos = 0;
};

// A (block, value) pair as one key.
inline std::uint64_t demand_key(BlockId block, ValId value) {
  return (static_cast<std::uint64_t>(block) << 32) | value;
}

struct PatternTables {
  HashMap<ValId, std::uint64_t> use_counts;
  HashSet<ValId> loads32;
  HashMap<ValId, BinopSite> binop_sites;
  // The last position in a block where a value is read as a full 32-bit
  // operand (a terminator counts as the block's instruction count).
  HashMap<std::uint64_t, std::size_t> demands32;  // by demand_key
};

PatternTables build_pattern_tables(const IrFunction& f);

// True when folding `e` (an add or sub of the single-use 32-bit load `v`)
// into `x` would leave `e` needed whole after `x` in x's block: the load
// then stays a memory operand of one instruction instead of a register.
bool single_use_load_test(const PatternTables& t, ValId e, const IrOperand& v, ValId x);

// For each phi of a loop header, the positions of the blocks of the loops
// that header heads; phis of other blocks have no entry.
HashMap<ValId, HashSet<std::size_t>> header_phi_loop_blocks(const IrFunction& f);

}  // namespace cc_core::fold
