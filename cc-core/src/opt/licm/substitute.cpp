// One value read in place of another inside a single instruction or
// terminator, and the loop records the loop passes share: loops keyed by
// header position and their innermost-first order.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/licm/licm.hpp"

namespace cc_core::licm {

void replace_value_in_inst(IrInst& i, ValId from, ValId to) {
  ir::for_each_operand(i, [&](IrOperand& op) {
    if (op.is_value_of(from)) op = IrOperand::v(to);
  });
}

void replace_value_in_terminator(IrTerminator& t, ValId from, ValId to) {
  ir::for_each_terminator_operand(t, [&](IrOperand& op) {
    if (op.is_value_of(from)) op = IrOperand::v(to);
  });
}

std::vector<std::size_t> loop_order(const PositionLoops& loops, const DomTree& t) {
  std::vector<std::size_t> order;
  order.reserve(loops.size());
  for (const auto& [h, body] : loops) order.push_back(h);
  std::sort(order.begin(), order.end());
  auto rpo = [&](std::size_t h) { return h < t.rpo_index.size() ? t.rpo_index[h] : SIZE_MAX; };
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return rpo(a) > rpo(b); });
  return order;
}

}  // namespace cc_core::licm
