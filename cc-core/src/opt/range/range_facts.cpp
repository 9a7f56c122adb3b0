// The range queries over a function's recorded facts.
#include "opt/range/range_facts.hpp"

#include <algorithm>

namespace cc_core::range {

RangeFacts analyze_ranges(const IrFunction& f, const ReadonlyIntegerDomains&) {
  RangeFacts r;
  r.block_facts.resize(f.blocks.size());
  return r;
}

ValueRange operand_bounds(const RangeFacts& facts, const IrOperand& o) {
  if (o.is_const()) return {o.constant(), o.constant()};
  auto it = facts.value_ranges.find(o.id());
  return it == facts.value_ranges.end() ? kFullRange : it->second;
}

ValueRange operand_range(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos) {
  if (o.is_const()) return {o.constant(), o.constant()};
  if (block_pos >= facts.block_facts.size()) ir::internal_error("range query for a block out of range");
  ValueRange r = operand_bounds(facts, o);
  const auto& bf = facts.block_facts[block_pos];
  if (auto it = bf.find(o.id()); it != bf.end()) {
    r.lo = std::max(r.lo, it->second.lo);
    r.hi = std::min(r.hi, it->second.hi);
  }
  return r;
}

bool fits_i16_at(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos) {
  ValueRange r = operand_range(facts, o, block_pos);
  return r.lo >= -32768 && r.hi >= r.lo && r.hi <= 32767;
}

bool fits_u16_at(const RangeFacts& facts, const IrOperand& o, std::size_t block_pos) {
  ValueRange r = operand_range(facts, o, block_pos);
  return r.lo >= 0 && r.hi >= r.lo && r.hi <= 65535;
}

}  // namespace cc_core::range
