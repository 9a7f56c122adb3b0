// Phi-input pruning and trivial-phi removal.
//
// Removal first folds the boolean diamonds whose phi equals their condition,
// then collects a replacement map over sweeps of the reachable blocks and
// rewrites the function once at the end; replaced phis become Nop in place.
#include <algorithm>

#include "cc-core/bool_select_fold.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/queries.hpp"
#include "opt/fold/cfg_dominators.hpp"

namespace cc_core::fold {
namespace {

// Leaves v ascending and without duplicates, as the binary searches of prune_dead_phi_inputs need.
// std::unique drops only equal neighbours, so the sort has to come first.
void sort_unique(std::vector<BlockId>& v) {
  if (v.size() <= 20) {
    for (std::size_t i = 1; i < v.size(); ++i)
      for (std::size_t j = i; j > 0 && v[j - 1] > v[j]; --j) std::swap(v[j - 1], v[j]);
  } else {
    std::sort(v.begin(), v.end());
  }
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Positions reachable from position 0, successor ids mapped to positions.
std::vector<std::uint8_t> reachable_positions(const IrFunction& f,
                                              const HashMap<BlockId, std::size_t>& index) {
  std::vector<std::uint8_t> seen(f.blocks.size(), 0);
  if (f.blocks.empty()) return seen;
  std::vector<std::size_t> stack{0};
  seen[0] = 1;
  while (!stack.empty()) {
    std::size_t p = stack.back();
    stack.pop_back();
    for (BlockId s : ir::unique_successors(f.blocks[p].term)) {
      auto it = index.find(s);
      // A position is marked when pushed, not when popped, so loops and joins put it on the stack
      // once. Successor ids without a position are skipped.
      if (it == index.end() || seen[it->second]) continue;
      seen[it->second] = 1;
      stack.push_back(it->second);
    }
  }
  return seen;
}

bool is_phi_int_type(IrType t) {
  return ir::is_integer_type(t);
}

// `all` collects the replacements, while resolve reads only the two tables that split makes from
// it. An entry added during a sweep therefore stays invisible until the next split.
struct Replacements {
  HashMap<ValId, IrOperand> all;
  HashMap<ValId, std::int64_t> consts;
  HashMap<ValId, IrOperand> values;

  void split() {
    consts.clear();
    values.clear();
    for (const auto& [k, v] : all) {
      if (v.is_const())
        consts.emplace(k, v.constant());
      else
        values.emplace(k, v);
    }
  }
  IrOperand resolve(const IrOperand& op) const {
    return ir::resolve_replaced_operand(op, consts, values);
  }
};

// The tables of the equality rule, built on first use.
struct EqualityTables {
  bool built = false;
  // Position of the block defining each value. Parameters count as defined at position 0, the
  // entry.
  HashMap<ValId, std::size_t> def_block;
  HashMap<BlockId, std::vector<BlockId>> preds;
  // CmpEq and CmpNe by result id. The pointers lead into the function's own instructions, so they
  // serve only until remove_trivial_phis starts rewriting.
  HashMap<ValId, const inst::BinOp*> compares;
  // The tree from the caller's memo, else from `own`: nothing else asks
  // the memo while the tables live.
  const DomTree* dom = nullptr;
  DominatorMemo own;

  void build(const IrFunction& f, DominatorMemo* doms) {
    if (built) return;
    built = true;
    for (const auto& p : f.params) def_block.emplace(p.id, 0);
    for (std::size_t b = 0; b < f.blocks.size(); ++b) {
      for (const auto& i : f.blocks[b].insts) {
        if (auto d = ir::inst_dst(i)) def_block.emplace(*d, b);
        if (const auto* as = inst_as<inst::Asm>(i); as && !as->data->outputs.empty())
          def_block.emplace(as->data->outputs[0].value, b);
        if (const auto* bo = inst_as<inst::BinOp>(i))
          if (bo->op == IrBinOp::CmpEq || bo->op == IrBinOp::CmpNe) compares.emplace(bo->dst, bo);
      }
      for (BlockId s : ir::successors(f.blocks[b].term)) preds[s].push_back(f.blocks[b].id);
    }
    dom = &(doms ? *doms : own).tree(f);
  }
};

// Whether the constant c, reaching the phi of position p from block id from,
// arrives only over an edge that is taken when x equals c.
bool constant_edge_implies(const IrFunction& f, const HashMap<BlockId, std::size_t>& index,
                           const EqualityTables& t, const Replacements& r, std::size_t p,
                           std::size_t d, ValId x, IrType ty, std::int64_t c, BlockId from) {
  // The walk runs backwards: `a` is the block being left and `q` the one it enters. A block met
  // twice, the phi's own included, ends it, or a loop of jumps would never finish.
  HashSet<BlockId> visited{f.blocks[p].id};
  BlockId q = f.blocks[p].id;
  BlockId a = from;
  for (;;) {
    if (!visited.insert(a).second) return false;
    auto it = index.find(a);
    if (it == index.end()) return false;
    std::size_t ap = it->second;
    if (ap >= t.dom->idom.size() || !t.dom->reachable(ap)) return false;
    // x must be defined all along the path, so each block walked is either d or dominated by it.
    if (ap != d && !t.dom->dominates_pos(d, ap)) return false;
    const IrTerminator& term = f.blocks[ap].term;
    if (const auto* j = std::get_if<term::Jmp>(&term)) {
      if (j->target != q) return false;
      auto pi = t.preds.find(a);
      // A plain jump tests nothing, so the question moves to its predecessor. With several ways
      // in, the constant could arrive without passing the test.
      if (pi == t.preds.end() || pi->second.size() != 1) return false;
      q = a;
      a = pi->second[0];
      continue;
    }
    const auto* br = std::get_if<term::Br>(&term);
    if (!br || !br->cond.is_value()) return false;
    // Exactly one arm may lead to q; if both do, reaching q says nothing about the condition.
    if ((br->then_bb == q) == (br->else_bb == q)) return false;
    IrOperand rc = r.resolve(br->cond);
    ValId cv = rc.is_value() ? rc.id() : br->cond.id();
    auto ci = t.compares.find(cv);
    if (ci == t.compares.end()) return false;
    const inst::BinOp& cmp = *ci->second;
    // The comparison must cover as many bytes as the phi carries, since a narrower one would leave
    // the upper bits of x unknown.
    if (ir::type_byte_size(cmp.ty) != ir::type_byte_size(ty)) return false;
    IrOperand l = r.resolve(cmp.lhs), rr = r.resolve(cmp.rhs);
    std::optional<std::int64_t> k;
    if (l.is_const() && rr.is_value_of(x))
      k = l.constant();
    else if (rr.is_const() && l.is_value_of(x))
      k = rr.constant();
    if (!k) return false;
    // x equals k on the then edge of CmpEq and on the else edge of CmpNe. If `x == 5` enters q
    // when true, k is 5: a phi input of 5 passes the last test and 6 fails it.
    if (cmp.op == IrBinOp::CmpEq && br->then_bb != q) return false;
    if (cmp.op == IrBinOp::CmpNe && br->else_bb != q) return false;
    return ir::normalize_to_type(*k, ty) == c;
  }
}

}  // namespace

// The flags are indexed by block id, not by position, with a slot for each id up to the largest:
// ids 0, 2 and 7 give eight slots. An empty function gives a single zero.
std::vector<std::uint8_t> reachable_blocks(const IrFunction& f) {
  BlockId top = 0;
  for (const auto& b : f.blocks) top = std::max(top, b.id);
  std::vector<std::uint8_t> reach(static_cast<std::size_t>(top) + 1, 0);
  if (f.blocks.empty()) return reach;
  HashMap<BlockId, std::size_t> first;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) first.try_emplace(f.blocks[p].id, p);
  std::vector<BlockId> stack{f.blocks[0].id};
  reach[f.blocks[0].id] = 1;
  while (!stack.empty()) {
    BlockId id = stack.back();
    stack.pop_back();
    auto it = first.find(id);
    if (it == first.end()) continue;
    for (BlockId s : ir::unique_successors(f.blocks[it->second].term)) {
      if (s >= reach.size() || reach[s]) continue;
      reach[s] = 1;
      stack.push_back(s);
    }
  }
  return reach;
}

// An input stays if its block has an edge to the phi's block and, when the phi's block is
// reachable, is reachable too. Say block 0 jumps to 1, nothing enters 2, and both 1 and 2 jump to
// 3: the input from 2 names a real predecessor, and only the reachability test drops it. A phi
// left without inputs stays in place.
void prune_dead_phi_inputs(IrFunction& f) {
  const std::vector<std::uint8_t> reach = reachable_blocks(f);
  const std::size_t len = reach.size();
  std::vector<std::vector<BlockId>> preds(len);
  for (const auto& b : f.blocks)
    for (BlockId s : ir::unique_successors(b.term))
      if (s < len) preds[s].push_back(b.id);
  for (auto& l : preds) sort_unique(l);
  for (auto& b : f.blocks) {
    const bool live = reach[b.id];
    for (auto& i : b.insts) {
      auto* phi = inst_as<inst::Phi>(i);
      if (!phi) continue;
      std::erase_if(phi->args, [&](const PhiIncoming& a) {
        if (a.block >= len) return true;
        if (!std::binary_search(preds[b.id].begin(), preds[b.id].end(), a.block)) return true;
        return live && !reach[a.block];
      });
    }
  }
}

// A phi goes when its inputs, itself aside, resolve to one operand, or when its constants provably
// equal its only value input. One sweep can open the way for the next: once phi a is 5, a phi of a
// and 5 has equal inputs. The loop ends because another sweep needs a new entry and replaced phis
// are skipped. The answer is true when something was replaced.
bool remove_trivial_phis(IrFunction& f, DominatorMemo* doms) {
  if (!combine::any_inst(f, [](const IrInst& i) { return inst_as<inst::Phi>(i) != nullptr; }))
    return false;
  Replacements r;
  // A diamond whose phi is its own comparison condition: the head jumps to
  // the join and the phi reads the condition (ids are dense here).
  for (const auto& d : bool_select_fold::condition_equal_phis(f)) {
    // This precedes the reachability walk, which then follows the new jump instead of the old
    // branch.
    f.blocks[d.head].term = term::Jmp{d.join};
    r.all.emplace(d.dst, d.cond);
  }
  const HashMap<BlockId, std::size_t> index = ir::block_index_map(f);
  const std::vector<std::uint8_t> reach = reachable_positions(f, index);
  EqualityTables tables;
  // The phis of the reachable blocks in block order, gathered once for all
  // the sweeps (nothing changes an instruction before the rewrite below).
  std::vector<std::pair<std::size_t, const inst::Phi*>> phis;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    if (!reach[p]) continue;
    for (const auto& i : f.blocks[p].insts)
      if (const auto* phi = inst_as<inst::Phi>(i); phi && !phi->args.empty()) phis.emplace_back(p, phi);
  }

  for (bool added = true; added;) {
    added = false;
    r.split();
    for (const auto& [p, phi] : phis) {
      if (r.all.contains(phi->dst)) continue;
      std::optional<IrOperand> first;
      bool identical = true, any_const = false;
      std::optional<ValId> x;
      bool one_value = true;
      std::vector<std::pair<std::int64_t, BlockId>> const_inputs;
      for (const auto& a : phi->args) {
        IrOperand v = r.resolve(a.value);
        // A phi carried round a loop adds no new value: inputs of 3 and the phi itself resolve to
        // 3. If it has no other input, `first` stays empty and the phi is kept.
        if (v.is_value_of(phi->dst)) continue;
        if (!first)
          first = v;
        else if (!(v == *first))
          identical = false;
        if (v.is_value()) {
          if (!x)
            x = v.id();
          else if (*x != v.id())
            one_value = false;
        } else {
          any_const = true;
          const_inputs.emplace_back(v.constant(), a.block);
        }
      }
      if (!first) continue;
      if (identical) {
        r.all.emplace(phi->dst, *first);
        added = true;
        continue;
      }
      // The equality rule needs a single value x and at least one constant. Float phis are
      // excluded because equality does not mean equal bits there: -0.0 == 0.0 holds.
      if (!x || !any_const || !one_value || !is_phi_int_type(phi->ty)) continue;
      tables.build(f, doms);
      auto di = tables.def_block.find(*x);
      if (di == tables.def_block.end()) continue;
      const std::size_t d = di->second;
      // x is to stand in for the phi, so its definition must dominate the phi's block. A
      // definition in that same block is refused, as the input could be x from the previous round
      // of a loop.
      if (d == p || !tables.dom->dominates_pos(d, p)) continue;
      bool ok = true;
      // Each constant input must pass. In a phi of x and 0 whose 0 arrives over the true edge of
      // `x == 0`, x is right on both paths.
      for (const auto& [c, from] : const_inputs) {
        if (!constant_edge_implies(f, index, tables, r, p, d, *x, phi->ty,
                                   ir::normalize_to_type(c, phi->ty), from)) {
          ok = false;
          break;
        }
      }
      if (ok) {
        r.all.emplace(phi->dst, IrOperand::v(*x));
        added = true;
      }
    }
  }
  if (r.all.empty()) return false;

  r.split();
  const dce::Replacements named(f, r.consts, r.values);
  bool cut = false;
  // Unreachable blocks are rewritten too, since their operands may also name a replaced phi.
  for (auto& b : f.blocks) {
    for (auto& i : b.insts) {
      if (const auto* phi = inst_as<inst::Phi>(i); phi && r.all.contains(phi->dst)) {
        i = inst::Nop{};
        continue;
      }
      dce::rewrite_operands(i, named);
    }
    if (auto* s = std::get_if<term::Switch>(&b.term)) {
      s->val = r.resolve(s->val);
    } else if (auto* ret = std::get_if<term::Ret>(&b.term)) {
      if (ret->value) ret->value = r.resolve(*ret->value);
    } else if (auto* br = std::get_if<term::Br>(&b.term)) {
      br->cond = r.resolve(br->cond);
      if (br->cond.is_const()) {
        // The target is read first, because assigning b.term destroys the Br that `br` points to.
        BlockId to = br->cond.constant() != 0 ? br->then_bb : br->else_bb;
        b.term = term::Jmp{to};
        cut = true;
      }
    }
  }
  // Turning a branch into a jump can remove an edge, and the phis at its end would keep an input
  // from a block that is no longer a predecessor.
  if (cut) prune_dead_phi_inputs(f);
  return true;
}

}  // namespace cc_core::fold
