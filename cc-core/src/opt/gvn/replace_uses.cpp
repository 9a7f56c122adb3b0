/*
 * Rewrites mapped operands in instructions and terminators in a single pass; a replacement is not
 * itself looked up again, so chains advance one step.
 */
#include "cc-core/gvn.hpp"

#include "cc-core/ir/query.hpp"

namespace cc_core::gvn {

void replace_uses(IrFunction& f, const ReplacementMap& map) {
  if (map.empty()) return;
  auto rewrite = [&](IrOperand& op) {
    if (!op.is_value()) return;
    if (auto it = map.find(op.id()); it != map.end()) op = it->second;
  };
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) ir::for_each_operand(i, rewrite);
    ir::for_each_terminator_operand(b.term, rewrite);
  }
}

}  // namespace cc_core::gvn
