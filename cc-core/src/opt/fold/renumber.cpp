// Block renumbering: block ids become positions.
#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace cc_core::fold {
namespace {

using SideTable = decltype(IrFunction{}.block_lines);

void drop_keys_from(SideTable& t, std::size_t n) {
  std::vector<std::size_t> stale;
  for (const auto& [k, v] : t)
    if (k >= n) stale.push_back(k);
  for (std::size_t k : stale) t.erase(k);
}

// Keys are old block ids, so the table is rebuilt under positions. Distinct ids have distinct
// first positions, so two kept entries cannot meet on one key. Entries whose id has no block are
// dropped.
void rekey(SideTable& t, const ir::BlockPositions& pos) {
  SideTable out;
  for (const auto& [k, v] : t) {
    // Keys are wider than a block id; narrowing a larger one could turn it into the id of a real
    // block.
    if (k > std::numeric_limits<BlockId>::max()) continue;
    if (auto p = pos(static_cast<BlockId>(k))) out.insert_or_assign(static_cast<BlockId>(*p), v);
  }
  t = std::move(out);
}

}  // namespace

void renumber_blocks(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  bool dense = true;
  for (std::size_t p = 0; p < n && dense; ++p) dense = f.blocks[p].id == p;
  if (dense) {
    drop_keys_from(f.block_lines, n);
    drop_keys_from(f.term_lines, n);
    return;
  }
  // A repeated id stands for its first block.
  const ir::BlockPositions pos(f);
  // Each reference may pass through here only once: with old ids 1, 0 a target 1 becomes 0, and a
  // second pass would turn it back into 1.
  auto fix = [&](BlockId& b) {
    if (auto p = pos(b)) b = static_cast<BlockId>(*p);
  };
  for (std::size_t p = 0; p < n; ++p) {
    IrBlock& b = f.blocks[p];
    b.id = static_cast<BlockId>(p);
    if (auto* br = std::get_if<term::Br>(&b.term)) {
      fix(br->then_bb);
      fix(br->else_bb);
    } else if (auto* j = std::get_if<term::Jmp>(&b.term)) {
      fix(j->target);
    } else if (auto* s = std::get_if<term::Switch>(&b.term)) {
      fix(s->default_bb);
      for (auto& a : s->arms) fix(a.target);
    }
    // Phi inputs name their incoming blocks by id, so they move together with the branch targets.
    for (auto& i : b.insts)
      if (auto* phi = inst_as<inst::Phi>(i))
        for (auto& a : phi->args) fix(a.block);
  }
  rekey(f.block_lines, pos);
  rekey(f.term_lines, pos);
}

}  // namespace cc_core::fold
