// Pieces the unrolling routes share: the header test of the full unrolls,
// gep rebasing in the copies, and a remapped copy with a fresh result.
#include <algorithm>

#include "cc-core/ir/query.hpp"
#include "opt/unroll/shared.hpp"

namespace cc_core::unroll::detail {

// A gep with a variable offset or a stride other than 1 is neither changed nor recorded, so a
// chain starts afresh after it.
void merge_gep_offset(IrInst& copy, GepOffsetMap& geps) {
  auto* g = inst_as<inst::Gep>(copy);
  if (!g || !g->base.is_value() || !g->offset.is_const() || g->stride != 1) return;
  if (auto it = geps.find(g->base.id()); it != geps.end()) {
    g->base = it->second.first;
    // Unsigned addition wraps where a signed overflow would be undefined.
    g->offset = IrOperand::c(static_cast<std::int64_t>(static_cast<std::uint64_t>(it->second.second) +
                                                      static_cast<std::uint64_t>(g->offset.constant())));
  }
  // The stored pair is already rebased, so one lookup flattens a longer chain: after b = a + 8 is
  // stored as {a, 8}, c = b + 4 becomes a + 12 and is stored as {a, 12}.
  geps[g->dst] = {g->base, g->offset.constant()};
}

std::optional<HeaderTest> match_header_test(const std::vector<IrBlock>& blocks, std::size_t h,
                                            const PredecessorIndex* index) {
  const IrBlock& H = blocks[h];
  const auto* br = std::get_if<term::Br>(&H.term);
  if (!br || !br->cond.is_value()) return std::nullopt;
  HeaderTest t{br->cond.id(), block_predecessors(blocks, h, index)};
  // With exactly two predecessors, recognise_loop can take the one that is not the latch as the
  // preheader.
  if (t.preds.size() != 2) return std::nullopt;
  if (!free_of_effects(H) || !only_phis_and(H, t.cond)) return std::nullopt;
  return t;
}

bool condition_read_elsewhere(const std::vector<IrBlock>& blocks, std::size_t h, ValId cond) {
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (any_inst_uses(blocks[b].insts, cond)) return true;
    // The header's own branch is the one permitted reader; its instructions were checked above.
    if (b == h) continue;
    auto uses = terminator_value_use(blocks[b].term);
    if (std::find(uses.begin(), uses.end(), cond) != uses.end()) return true;
  }
  return false;
}

// The map is both input and output: operands take the results of earlier copies and the fresh
// result is entered for later ones, so instructions must be copied in order.
IrInst copy_remapped(IrFunction& f, const IrInst& i, ValueMap& m) {
  IrInst ci = clone_inst(i);
  remap_inst_operands(ci, m);
  if (auto d = inst_dst(i)) {
    auto it = f.value_types.find(*d);
    const ValId w = ir::fresh_value(f, it == f.value_types.end() ? IrType::I32 : it->second);
    set_inst_dst(ci, w);
    m[*d] = IrOperand::v(w);
  }
  return ci;
}

}  // namespace cc_core::unroll::detail
