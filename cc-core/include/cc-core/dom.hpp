// Dominator trees over block positions, constant-time dominance queries and
// the acyclicity tests of the inliner, the register allocator and the
// shared floating-point step.
//
// Every structure works on positions in the block list; compute_dominators
// takes each successor's BlockId as a position, so it needs ids equal to
// positions (callers that cannot promise that build successor lists through
// an id-to-position map and call compute_idoms).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

struct DomTree {
  std::vector<std::size_t> rpo;
  std::vector<std::size_t> rpo_index;  // SIZE_MAX for unreachable positions
  std::vector<std::optional<std::size_t>> idom;
  std::vector<std::vector<std::size_t>> children;
  std::vector<std::vector<std::size_t>> preds;
  std::vector<std::uint32_t> pre;
  std::vector<std::uint32_t> post;

  bool reachable(std::size_t p) const { return p < idom.size() && idom[p].has_value(); }
  // Dominance of positions, both reachable (pre/post containment).
  bool dominates_pos(std::size_t a, std::size_t b) const {
    return reachable(a) && reachable(b) && pre[a] <= pre[b] && post[b] <= post[a];
  }
};

namespace dom {

DomTree compute_dominators(const IrFunction& f);
DomTree compute_idoms(const std::vector<std::vector<std::size_t>>& succs, std::size_t n);
// Fills `t` in place with the tree compute_idoms answers, keeping the room its
// lists already have: a caller going over many functions with one tree
// allocates only for a function larger than those before it.
void compute_idoms_into(DomTree& t, const std::vector<std::vector<std::size_t>>& succs,
                        std::size_t n);
bool dominates(const DomTree& t, const HashMap<BlockId, std::size_t>& index, BlockId a, BlockId b);
bool dominates_fresh(const IrFunction& f, const HashMap<BlockId, std::size_t>& index, BlockId a,
                     BlockId b);
std::vector<std::size_t> collect_block_successors(const IrBlock& b);

// A boolean-phi candidate of the select folding, fields in their order.
struct BoolPhiCandidate {
  bool skip = false;
  ValId value = 0;
  std::uint64_t payload = 0;
  std::size_t first = 0;   // block positions
  std::size_t second = 0;
  std::uint32_t tag = 0;
  bool operator==(const BoolPhiCandidate&) const = default;
};

// Keeps, in order, the candidates that are not skipped, whose value is in
// `values`, whose two blocks the tree knows with the second equal to or
// dominating the first, and for whose value `blocks_of` lists a known block
// equal to or dominating the second.
void match_records_in_map(std::vector<BoolPhiCandidate>& candidates, const HashSet<ValId>& values,
                          const HashMap<ValId, std::vector<std::size_t>>& blocks_of, const DomTree& tree);

bool cfg_is_acyclic(std::size_t n, const IrFunction& f);
bool cfg_is_acyclic_policy(std::size_t n, const IrFunction& f, const DomTree& t);
// The machine-IR form: one list of successor positions per block.
bool vmir_cfg_is_acyclic(std::size_t n, const std::vector<std::vector<std::size_t>>& succs);
bool cfg_is_acyclic_shared_float(std::size_t n, const IrFunction& f,
                                 const std::vector<std::uint8_t>& mask);

}  // namespace dom
}  // namespace cc_core
