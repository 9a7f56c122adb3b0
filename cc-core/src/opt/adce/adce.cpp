// Aggressive dead-code elimination over one function.
//
// Besides effects and returns, two kinds of conditional branch are roots,
// so that removing dead code never changes whether the function ends: a
// branch that leaves a loop or another cycle of the control flow (the loop
// may not be finite), and a branch with a successor from which no exit is
// reachable (it decides whether control enters code that never returns).
// The exit branch of a counted loop is the exception: the loop ends by
// construction, so it goes when nothing needs what it computes.
#include "opt/adce/adce.hpp"

#include <algorithm>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/pdom.hpp"
#include "opt/adce/counted_loop.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::adce {
namespace {

struct Site {
  std::uint32_t block;
  std::uint32_t index;
};

std::uint64_t site_key(std::size_t b, std::size_t k) {
  // The block takes the upper 32 bits and the index the lower, so block 2, instruction 5 gives
  // 0x200000005. Keys are unique as long as an index fits in 32 bits.
  return (static_cast<std::uint64_t>(b) << 32) | k;
}

// Worklist marking of what must survive. Marks are only ever added, and a value or block is queued
// just when its mark is new, so marking ends. Instructions are known by block and position, so
// none may be inserted or erased between filling sites and the end of the sweep.
struct Marker {
  IrFunction& f;
  HashMap<ValId, Site> sites;
  HashSet<std::uint64_t> live_insts;
  HashSet<ValId> live_values;
  std::vector<ValId> value_work;
  std::vector<bool> live_block;
  std::vector<std::size_t> block_work;
  std::vector<bool> live_term;

  explicit Marker(IrFunction& fn)
      : f(fn), live_block(fn.blocks.size(), false), live_term(fn.blocks.size(), false) {}

  void value(ValId v) {
    if (live_values.insert(v).second) value_work.push_back(v);
  }
  void block(std::size_t b) {
    if (b < live_block.size() && !live_block[b]) {
      live_block[b] = true;
      block_work.push_back(b);
    }
  }
  void inst(std::size_t b, std::size_t k) {
    if (!live_insts.insert(site_key(b, k)).second) return;
    block(b);
    const IrInst& i = f.blocks[b].insts[k];
    ir::for_each_used_value(i, [&](ValId v) { value(v); });
    // The value of a phi depends on the edge control arrives by, so its incoming blocks become
    // live too. In a diamond 0 to 1 or 2 to 3, a live phi in 3 marks 1 and 2, and through their
    // control dependence the branch in 0.
    if (const auto* phi = inst_as<inst::Phi>(i))
      for (const auto& a : phi->args) block(a.block);
  }
  void term(std::size_t b) {
    if (live_term[b]) return;
    live_term[b] = true;
    // Makes the block live as well, so the branches that decide whether this terminator is reached
    // follow in propagate.
    block(b);
    ir::for_each_terminator_operand(f.blocks[b].term, [&](const IrOperand& op) {
      if (op.is_value()) value(op.id());
    });
  }
  void propagate(const PostDomTree& pd) {
    // Can be called again after new marks and then handles only those. Values are drained before
    // blocks, but the order does not change the result, as the sets only grow.
    while (!value_work.empty() || !block_work.empty()) {
      if (!value_work.empty()) {
        ValId v = value_work.back();
        value_work.pop_back();
        auto s = sites.find(v);
        // A value without a site, such as a parameter, has no defining instruction to mark.
        if (s != sites.end()) inst(s->second.block, s->second.index);
        continue;
      }
      std::size_t b = block_work.back();
      block_work.pop_back();
      for (std::size_t c : pd.control_deps[b]) term(c);
    }
  }
  // Whether block u holds a live phi without an entry from block j.
  bool live_phi_without(std::size_t u, std::size_t j) const {
    // Asked before j is made to jump to u: a live phi there without an entry for j would have no
    // value on the new edge. Dead phis do not count, as the sweep removes them.
    const auto& insts = f.blocks[u].insts;
    for (std::size_t k = 0; k < insts.size(); ++k) {
      const auto* phi = inst_as<inst::Phi>(insts[k]);
      if (!phi || !live_insts.contains(site_key(u, k))) continue;
      bool from_j = std::any_of(phi->args.begin(), phi->args.end(),
                                [&](const PhiIncoming& a) { return a.block == j; });
      if (!from_j) return true;
    }
    return false;
  }
};

bool is_branch(const IrTerminator& t) {
  return std::holds_alternative<term::Br>(t) || std::holds_alternative<term::Switch>(t);
}

}  // namespace

// Tarjan's strongly connected components, with an explicit call stack in place of recursion so
// that a long chain of blocks cannot exhaust the machine stack. Successors must be below n. For
// edges 0-1, 1-2, 2-1 and 2-3, block 3 completes first as component 0, blocks 1 and 2 form
// component 1, the only cyclic one, and block 0 becomes component 2.
Components cfg_components(const std::vector<std::vector<std::size_t>>& succ) {
  const std::size_t n = succ.size();
  constexpr std::size_t kUnset = static_cast<std::size_t>(-1);
  Components c;
  c.comp.assign(n, kUnset);
  std::vector<std::size_t> index(n, kUnset), low(n, 0), stack;
  std::vector<bool> on_stack(n, false);
  std::size_t counter = 0;
  std::vector<std::pair<std::size_t, std::size_t>> call;
  for (std::size_t root = 0; root < n; ++root) {
    if (index[root] != kUnset) continue;
    call.emplace_back(root, 0);
    index[root] = low[root] = counter++;
    stack.push_back(root);
    on_stack[root] = true;
    while (!call.empty()) {
      // These are references into call, so neither may be used after the emplace_back below, which
      // can move the storage. For the same reason v is copied to done before the pop.
      auto& [v, next] = call.back();
      if (next < succ[v].size()) {
        std::size_t w = succ[v][next++];
        if (index[w] == kUnset) {
          index[w] = low[w] = counter++;
          stack.push_back(w);
          on_stack[w] = true;
          call.emplace_back(w, 0);
        } else if (on_stack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
        continue;
      }
      if (low[v] == index[v]) {
        std::size_t id = c.cyclic.size();
        std::size_t size = 0;
        // A component of one block is a cycle only if the block branches to itself.
        bool self = std::find(succ[v].begin(), succ[v].end(), v) != succ[v].end();
        while (true) {
          std::size_t w = stack.back();
          stack.pop_back();
          on_stack[w] = false;
          c.comp[w] = id;
          ++size;
          if (w == v) break;
        }
        c.cyclic.push_back(size > 1 || self);
      }
      std::size_t done = v;
      call.pop_back();
      // Stands in for the return to the caller. If the finished block closed its own component,
      // its low equals its index, which is above the caller's, so the minimum changes nothing.
      if (!call.empty()) low[call.back().first] = std::min(low[call.back().first], low[done]);
    }
  }
  return c;
}

// A phi is trivial when its operands, apart from itself, are all one operand: x = phi(x, 5, 5)
// becomes 5. Rounds repeat because one replacement can expose another: with x = phi(5, 5) and y =
// phi(x, 5), y becomes trivial only after x is rewritten to 5.
bool remove_trivial_phis(IrFunction& f) {
  bool changed = false;
  for (bool again = true; again;) {
    again = false;
    HashMap<ValId, IrOperand> repl;
    for (auto& b : f.blocks) {
      for (auto& i : b.insts) {
        const auto* phi = inst_as<inst::Phi>(i);
        if (!phi) continue;
        std::optional<IrOperand> only;
        bool trivial = true;
        for (const auto& a : phi->args) {
          if (a.value.is_value_of(phi->dst)) continue;
          if (only && !(*only == a.value)) {
            trivial = false;
            break;
          }
          only = a.value;
        }
        // A phi with no operand other than itself has nothing to be replaced by and stays.
        if (!trivial || !only) continue;
        repl[phi->dst] = *only;
        // Overwrites the instruction phi points into, so its dst has to be read before this.
        i = inst::Nop{};
        again = changed = true;
      }
    }
    if (repl.empty()) break;
    const HashMap<ValId, std::int64_t> none;
    const dce::Replacements named(f, none, repl);
    for (auto& b : f.blocks) {
      for (auto& i : b.insts) dce::rewrite_operands(i, named);
      dce::rewrite_operands(b.term, named);
    }
  }
  return changed;
}

bool run_adce(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  if (n == 0) return false;
  for (std::size_t b = 0; b < n; ++b)
    if (f.blocks[b].id != b) {
      // Block ids serve as indices into the vectors below, so each id must equal its block's
      // position. Renumbering alone is not reported as a change.
      pipeline::renumber_blocks(f);
      break;
    }
  bool changed = false;

  // 1. Branches whose two targets are one block.
  for (auto& b : f.blocks)
    if (auto* br = std::get_if<term::Br>(&b.term); br && br->then_bb == br->else_bb) {
      // With the condition no longer read, its computation can die. Done before the
      // post-dominators and successors are computed, so both see the jump.
      b.term = term::Jmp{br->then_bb};
      changed = true;
    }

  // 2. Post-dominators, and the cycles of the control flow.
  const PostDomTree pd = pdom::compute_post_dominators(f);
  std::vector<std::vector<std::size_t>> succ(n);
  for (std::size_t b = 0; b < n; ++b)
    for (BlockId s : ir::unique_successors(f.blocks[b].term))
      if (s < n) succ[b].push_back(s);
  const Components comps = cfg_components(succ);
  // Branches leaving a natural loop that may not end; the headers of the
  // loops that do end.
  std::vector<bool> leaves_loop(n, false), counted_header(n, false);
  const CountedLoops counted(f);
  for (const auto& [h, body] : licm::find_loops(f)) {
    std::vector<std::size_t> latches;
    for (BlockId b : body)
      if (std::find(succ[b].begin(), succ[b].end(), h) != succ[b].end()) latches.push_back(b);
    if (latches.size() == 1 && counted.is_counted(h, latches[0])) {
      // Exempts only the header's own branch from the cycle rule in step 4. Another block of the
      // loop that branches out of the cycle is still a root.
      counted_header[h] = true;
      continue;
    }
    for (BlockId b : body)
      for (std::size_t s : succ[b])
        if (!body.contains(static_cast<BlockId>(s))) leaves_loop[b] = true;
  }

  Marker mk(f);
  // 3. Definition sites.
  for (std::uint32_t b = 0; b < n; ++b) {
    const auto& insts = f.blocks[b].insts;
    for (std::uint32_t k = 0; k < insts.size(); ++k)
      ir::for_each_def(insts[k], [&](ValId d) { mk.sites[d] = Site{b, k}; });
  }

  // 4. Roots.
  for (std::size_t b = 0; b < n; ++b) {
    const IrBlock& blk = f.blocks[b];
    if (std::holds_alternative<term::Ret>(blk.term)) mk.term(b);
    for (std::size_t k = 0; k < blk.insts.size(); ++k)
      if (must_stay(f, blk.insts[k])) mk.inst(b, k);
    if (!is_branch(blk.term)) continue;
    bool keep = leaves_loop[b];
    for (std::size_t s : succ[b]) {
      // Works on components rather than natural loops, so it also covers cycles entered at more
      // than one block.
      if (comps.cyclic[comps.comp[b]] && comps.comp[s] != comps.comp[b] && !counted_header[b])
        keep = true;
      if (!pd.ipdom[s]) keep = true;
    }
    if (keep) mk.term(b);
  }

  // 5 and 6. Propagate; force every dead branch that has no real
  // post-dominator to jump to, and propagate again, until none is new.
  mk.propagate(pd);
  // Forcing a branch can bring further phis to life, and those can rule out the target of a branch
  // that passed before, so the test is repeated. Each round makes at least one more terminator
  // live, which bounds the loop.
  while (true) {
    std::vector<std::size_t> forced;
    for (std::size_t j = 0; j < n; ++j) {
      if (mk.live_term[j] || !is_branch(f.blocks[j].term)) continue;
      const auto& u = pd.ipdom[j];
      if (!u || *u == j || *u == pd.exit || mk.live_phi_without(*u, j)) forced.push_back(j);
    }
    if (forced.empty()) break;
    for (std::size_t j : forced) mk.term(j);
    mk.propagate(pd);
  }

  // 7. Sweep.
  for (std::size_t b = 0; b < n; ++b) {
    auto& insts = f.blocks[b].insts;
    for (std::size_t k = 0; k < insts.size(); ++k) {
      // Existing Nops are passed over so that they do not count as a change; otherwise
      // run_adce_rounds would keep going for nothing. Writing a Nop instead of erasing keeps the
      // positions in live_insts valid for step 8.
      if (inst_as<inst::Nop>(insts[k]) || mk.live_insts.contains(site_key(b, k))) continue;
      insts[k] = inst::Nop{};
      changed = true;
    }
  }

  // 8. Dead branches jump to their immediate post-dominator.
  for (std::size_t j = 0; j < n; ++j) {
    if (mk.live_term[j] || !is_branch(f.blocks[j].term)) continue;
    const auto& u = pd.ipdom[j];
    // The same test as in step 6, whose loop ended with no dead branch failing it; the two
    // conditions must stay in step.
    if (!u || *u == j || *u == pd.exit || mk.live_phi_without(*u, j)) continue;
    f.blocks[j].term = term::Jmp{static_cast<BlockId>(*u)};
    changed = true;
  }

  // 9. Clean up.
  if (!changed) return false;
  // Blocks bypassed by the new jumps go first, since losing predecessors can leave a phi with a
  // single distinct operand.
  pipeline::remove_unreachable_blocks(f);
  remove_trivial_phis(f);
  return true;
}

bool run_adce_rounds(IrFunction& f) {
  bool first = run_adce(f);
  bool last = first;
  // Removing one branch can make others removable, so rounds go on until one changes nothing, at
  // most 16 in all with the first. Later rounds run only if the first changed something, so its
  // result answers for all of them.
  for (int calls = 1; last && calls < 16; ++calls) last = run_adce(f);
  return first;
}

}  // namespace cc_core::adce
