// Small whole-function tables that the rule body and the reassociation of
// the rounds consult before they create a new use of a value: read counts,
// 32-bit loads, where each binop stands, where a value is last needed as a
// full 32-bit operand, and the loop blocks of every loop header's phis.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/value_table.hpp"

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
  // Reads of each value, whether it is a 32-bit load, and where each binop
  // stands (a position of kNoSite for a value no binop makes).
  static constexpr std::size_t kNoSite = ~std::size_t{0};
  ValueTable<std::uint64_t> use_counts;
  ValueTable<std::uint8_t> loads32;
  ValueTable<BinopSite> binop_sites;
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
// that header heads; phis of other blocks have no entry. The phis of one
// header share one sorted list.
class PhiLoops {
 public:
  // True when `phi` heads loops and `pos` is in none of them.
  bool outside(ValId phi, std::size_t pos) const {
    auto it = body_of_.find(phi);
    if (it == body_of_.end()) return false;
    const std::vector<std::size_t>& body = bodies_[it->second];
    return !std::binary_search(body.begin(), body.end(), pos);
  }

 private:
  friend PhiLoops header_phi_loop_blocks(const IrFunction& f);
  HashMap<ValId, std::size_t> body_of_;
  std::vector<std::vector<std::size_t>> bodies_;
};

PhiLoops header_phi_loop_blocks(const IrFunction& f);

}  // namespace cc_core::fold
