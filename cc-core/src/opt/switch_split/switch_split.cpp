// Switch splitting. A switch with two edges (arms, or an arm and the
// default) into the same block with phis is left alone: one new block per
// edge would need the target's phis to tell the edges apart.
#include "opt/switch_split/switch_split.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::switch_split {
namespace {

struct SwitchEdge {
  std::optional<std::size_t> arm;  // none: the default
  BlockId target = 0;
  BlockId head = 0;
};

bool has_phi(const IrBlock& b) {
  return std::any_of(b.insts.begin(), b.insts.end(),
                     [](const IrInst& i) { return inst_kind(i) == IrInstKind::Phi; });
}

}  // namespace

bool split_switches(IrFunction& f) {
  if (f.blocks.empty()) return false;
  // New ids follow the positions: blocks numbered otherwise are numbered
  // by position first.
  for (std::size_t p = 0; p < f.blocks.size(); ++p)
    if (f.blocks[p].id != p) {
      fold::renumber_blocks(f);
      break;
    }
  if (std::none_of(f.blocks.begin(), f.blocks.end(),
                   [](const IrBlock& b) { return std::holds_alternative<term::Switch>(b.term); }))
    return false;
  const HashMap<BlockId, std::size_t> index = ir::block_index_map(f);
  std::vector<SwitchEdge> edges;
  for (const auto& s : f.blocks) {
    const auto* sw = std::get_if<term::Switch>(&s.term);
    if (!sw) continue;
    std::vector<SwitchEdge> mine;
    auto consider = [&](std::optional<std::size_t> arm, BlockId target) {
      auto it = index.find(target);
      if (it != index.end() && has_phi(f.blocks[it->second])) mine.push_back({arm, target, s.id});
    };
    for (std::size_t a = 0; a < sw->arms.size(); ++a) consider(a, sw->arms[a].target);
    consider(std::nullopt, sw->default_bb);
    bool shared = false;
    for (std::size_t i = 0; i < mine.size() && !shared; ++i)
      for (std::size_t j = i + 1; j < mine.size() && !shared; ++j)
        shared = mine[i].target == mine[j].target;
    if (!shared) edges.insert(edges.end(), mine.begin(), mine.end());
  }
  if (edges.empty()) return false;
  const BlockId first_new = static_cast<BlockId>(f.blocks.size());
  std::vector<IrBlock> made;
  for (const auto& e : edges) {
    const BlockId g = first_new + static_cast<BlockId>(made.size());
    auto hi = index.find(e.head);
    if (hi == index.end()) ir::internal_error("switch head present");
    if (auto* sw = std::get_if<term::Switch>(&f.blocks[hi->second].term)) {
      if (e.arm) {
        if (*e.arm >= sw->arms.size()) ir::internal_error("switch arm position out of range");
        sw->arms[*e.arm].target = g;
      } else {
        sw->default_bb = g;
      }
    }
    for (auto& i : f.blocks[index.at(e.target)].insts)
      if (auto* phi = inst_as<inst::Phi>(i))
        for (auto& a : phi->args)
          if (a.block == e.head) a.block = g;
    IrBlock nb;
    nb.id = g;
    nb.term = term::Jmp{e.target};
    made.push_back(std::move(nb));
  }
  for (auto& b : made) f.blocks.push_back(std::move(b));
  return true;
}

}  // namespace cc_core::switch_split
