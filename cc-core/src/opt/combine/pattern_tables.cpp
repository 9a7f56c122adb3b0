// The use counts, 32-bit load and demand tables of a function, and the loop
// blocks of header phis.
#include "opt/combine/pattern_tables.hpp"

#include <algorithm>
#include <cstdint>
#include <variant>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/fold/cfg_dominators.hpp"

namespace cc_core::combine {
// Wraps the table walk of the header and answers two questions: whether a fold would leave a
// load's sum still needed, and which blocks lie in the loops of a header's phis. The loop part
// finds back edges with the dominator tree, walks predecessors from each edge's source back to the
// header, and merges the blocks per header into sorted lists, which PhiLoops::outside searches.
PatternTables build_pattern_tables(const IrFunction& f) {
  PatternTables t;
  build_pattern_tables(f, t);
  return t;
}

void build_pattern_tables(const IrFunction& f, PatternTables& t) {
  build_pattern_tables(f, t, [](ValId, std::size_t) {});
}

bool single_use_load_test(const PatternTables& t, ValId e, const IrOperand& v, ValId x) {
  const BinopSite& site = t.binop_sites.get(x);
  // Tested before the block is used: the entry of a value no binop makes has block 0, which could
  // pass for a real block.
  if (site.pos == PatternTables::kNoSite) return false;
  if (!v.is_value() || t.loads32.get(v.id()) == 0) return false;
  // The read by `x` is one of e's, so with fewer than two there is no other reader left to need
  // `e`.
  if (t.use_counts.get(v.id()) != 1 || t.use_counts.get(e) < 2) return false;
  // Only x's own block is looked up, and a demand at x itself does not count, hence the strict
  // comparison.
  auto d = t.demands32.find(demand_key(site.block, e));
  return d != t.demands32.end() && d->second > site.pos;
}

PhiLoops header_phi_loop_blocks(const IrFunction& f, fold::DominatorMemo* doms) {
  PhiLoops out;
  // Only a header with phis gets an entry: without one there is no loop
  // body to find.
  auto phi_at = [&](std::size_t p) {
    return std::any_of(f.blocks[p].insts.begin(), f.blocks[p].insts.end(),
                       [](const IrInst& i) { return inst_as<inst::Phi>(i) != nullptr; });
  };
  std::size_t first_phi = 0;
  while (first_phi < f.blocks.size() && !phi_at(first_phi)) ++first_phi;
  // Without phis the function leaves before a dominator tree is asked for.
  if (first_phi == f.blocks.size()) return out;
  std::vector<std::uint8_t> has_phi(f.blocks.size(), 0);
  for (std::size_t p = first_phi; p < f.blocks.size(); ++p) has_phi[p] = p == first_phi || phi_at(p);
  fold::DominatorMemo own;
  const DomTree& tree = (doms ? *doms : own).tree(f);
  const std::size_t n = tree.idom.size();
  std::vector<std::size_t> work;
  // One loop body at a time: its blocks in `body`, flagged in `in_body`.
  std::vector<std::size_t> body;
  std::vector<std::uint8_t> in_body(n, 0);
  auto enter = [&](std::size_t x) {
    in_body[x] = 1;
    body.push_back(x);
  };
  // Each header's loop blocks, gathered over all its back edges.
  std::vector<std::vector<std::size_t>> loops(n);
  std::vector<std::size_t> headers;
  for (std::size_t m = 0; m < f.blocks.size(); ++m) {
    for (BlockId succ : ir::unique_successors(f.blocks[m].term)) {
      const std::size_t t = succ;
      if (t >= n || m >= n || !has_phi[t]) continue;
      // An edge closes a loop only if its target dominates its source; a block that branches to
      // itself qualifies without the query.
      if (t != m && !tree.dominates_pos(t, m)) continue;
      for (std::size_t x : body) in_body[x] = 0;
      body.clear();
      // The header is flagged before the walk, which therefore never continues past it into the
      // blocks that lead to the loop.
      enter(t);
      work.clear();
      if (m != t) {
        enter(m);
        work.push_back(m);
      }
      while (!work.empty()) {
        const std::size_t x = work.back();
        work.pop_back();
        for (std::size_t o : tree.preds[x]) {
          if (o >= n || in_body[o]) continue;
          if (o == t || tree.dominates_pos(t, o)) {
            enter(o);
            work.push_back(o);
          }
        }
      }
      if (loops[t].empty()) headers.push_back(t);
      loops[t].insert(loops[t].end(), body.begin(), body.end());
    }
  }
  std::sort(headers.begin(), headers.end());
  for (std::size_t t : headers) {
    std::vector<std::size_t>& body = loops[t];
    // Several back edges to one header repeat blocks: 2 4 and 2 5 4 become 2 4 5. The binary
    // search in PhiLoops::outside relies on this order.
    std::sort(body.begin(), body.end());
    body.erase(std::unique(body.begin(), body.end()), body.end());
    const std::size_t k = out.bodies_.size();
    out.bodies_.push_back(std::move(body));
    for (const IrInst& i : f.blocks[t].insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi) continue;
      auto [at, fresh] = out.body_of_.try_emplace(phi->dst, k);
      if (fresh || at->second == k) continue;
      // One value as the phi of two headers: it is in both loops' blocks.
      std::vector<std::size_t> both = out.bodies_[at->second];
      both.insert(both.end(), out.bodies_[k].begin(), out.bodies_[k].end());
      std::sort(both.begin(), both.end());
      both.erase(std::unique(both.begin(), both.end()), both.end());
      at->second = out.bodies_.size();
      out.bodies_.push_back(std::move(both));
    }
  }
  return out;
}

}  // namespace cc_core::combine
