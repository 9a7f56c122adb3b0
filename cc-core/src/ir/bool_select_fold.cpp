// The boolean-select matcher and the predecessor view it reads, the fold
// of the diamonds it finds, the diamonds whose phi is the condition itself,
// and the set of phis that only ever hold 0 or 1.
//
// The tests run in a fixed order and the first failing one ends the match;
// block lookups are one indexed access in a dense view and a scan of the
// block list otherwise.
#include "cc-core/bool_select_fold.hpp"

#include <algorithm>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::bool_select_fold {
namespace {

const IrBlock* find_block(const IrFunction& f, bool dense, BlockId id) {
  if (dense) {
    if (id < f.blocks.size() && f.blocks[id].id == id) return &f.blocks[id];
    return nullptr;
  }
  for (const auto& b : f.blocks)
    if (b.id == id) return &b;
  return nullptr;
}

// The single phi of a block, or none when there is none or more than one.
const inst::Phi* single_phi(const IrBlock& b) {
  const inst::Phi* found = nullptr;
  for (const auto& i : b.insts) {
    if (const auto* p = inst_as<inst::Phi>(i)) {
      if (found) return nullptr;
      found = p;
    }
  }
  return found;
}

}  // namespace

PredecessorView index_blocks(const IrFunction& f) {
  PredecessorView v;
  v.function = &f;
  v.dense = true;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) v.dense &= f.blocks[p].id == p;
  if (v.dense) v.dense_preds.assign(f.blocks.size(), {});
  for (const auto& b : f.blocks) {
    for (BlockId s : ir::successors(b.term)) {
      if (v.dense) {
        if (s < v.dense_preds.size()) v.dense_preds[s].push_back(b.id);
      } else {
        v.sparse_preds[s].push_back(b.id);
      }
    }
  }
  return v;
}

const std::vector<BlockId>& block_predecessors(const PredecessorView& view, BlockId block) {
  static const std::vector<BlockId> kEmpty;
  if (view.dense) return block < view.dense_preds.size() ? view.dense_preds[block] : kEmpty;
  auto it = view.sparse_preds.find(block);
  return it == view.sparse_preds.end() ? kEmpty : it->second;
}

bool is_jump_forwarder(const IrFunction& f, bool dense, BlockId block, BlockId target) {
  const IrBlock* b = find_block(f, dense, block);
  if (!b) return false;
  if (!ir::terminator_eq(b->term, term::Jmp{target})) return false;
  return std::all_of(b->insts.begin(), b->insts.end(),
                     [](const IrInst& i) { return inst_as<inst::Nop>(i) != nullptr; });
}

bool is_bool_phi_block(const IrBlock& b) {
  if (b.insts.empty()) return false;
  const inst::Phi* p = single_phi(b);
  if (!p || p->ty != IrType::I32 || p->args.size() != 2) return false;
  for (const auto& a : p->args) {
    if (!a.value.is_const()) return false;
    auto u = static_cast<std::uint64_t>(a.value.constant());
    if (u > 1) return false;
  }
  return true;
}

std::optional<BoolSelectMatch> match_bool_select(const PredecessorView& view, BlockId g) {
  const IrFunction& f = *view.function;
  const IrBlock* gb = find_block(f, view.dense, g);
  if (!gb) return std::nullopt;
  const inst::Phi* phi = single_phi(*gb);
  if (!phi) return std::nullopt;
  if (phi->ty != IrType::I32 || phi->args.size() != 2) return std::nullopt;
  const auto& e0 = phi->args[0];
  const auto& e1 = phi->args[1];
  if (!e0.value.is_const() || !e1.value.is_const()) return std::nullopt;
  std::int64_t c0 = e0.value.constant(), c1 = e1.value.constant();
  if (std::min(c0, c1) != 0 || std::max(c0, c1) != 1) return std::nullopt;
  BlockId b0 = e0.block, b1 = e1.block;
  BlockId F, T;
  std::int64_t cF, cT;
  if (is_jump_forwarder(f, view.dense, b0, g)) {
    F = b0, T = b1, cF = c0, cT = c1;
  } else if (is_jump_forwarder(f, view.dense, b1, g)) {
    F = b1, T = b0, cF = c1, cT = c0;
  } else {
    return std::nullopt;
  }
  const BlockId entry = f.blocks.empty() ? 0 : f.blocks.front().id;
  if (F == g || g == entry || b0 == b1 || T == g || F == entry) return std::nullopt;
  const auto& fp = block_predecessors(view, F);
  if (fp.size() != 1 || fp[0] != T) return std::nullopt;
  std::vector<BlockId> gp = block_predecessors(view, g);
  std::sort(gp.begin(), gp.end());
  if (gp.size() != 2 || gp[0] != std::min(b0, b1) || gp[1] != std::max(b0, b1)) return std::nullopt;
  const IrBlock* tb = find_block(f, view.dense, T);
  if (!tb) return std::nullopt;
  const auto* br = std::get_if<term::Br>(&tb->term);
  if (!br) return std::nullopt;
  bool pair_ok = (br->then_bb == g && br->else_bb == F) || (br->then_bb == F && br->else_bb == g);
  if (!pair_ok || !br->cond.is_value()) return std::nullopt;
  auto ti = f.value_types.find(br->cond.id());
  if (ti == f.value_types.end()) return std::nullopt;
  IrType ty = ti->second;
  switch (ty) {
    case IrType::I8:
    case IrType::I16:
    case IrType::I32:
    case IrType::U8:
    case IrType::U16:
    case IrType::U32:
      break;
    default:
      return std::nullopt;
  }
  std::int64_t tv, fv;
  if (br->then_bb == g) {
    tv = cT, fv = cF;
  } else {
    tv = cF, fv = cT;
  }
  IrBinOp op;
  if (tv == 0 && fv == 1)
    op = IrBinOp::CmpEq;
  else if (tv == 1 && fv == 0)
    op = IrBinOp::CmpNe;
  else
    return std::nullopt;
  return BoolSelectMatch{br->cond, g, T, phi->dst, ty, op};
}

std::vector<BoolSelectMatch> collect_bool_selects(const PredecessorView& view) {
  std::vector<BoolSelectMatch> out;
  for (const auto& b : view.function->blocks)
    if (is_bool_phi_block(b))
      if (auto m = match_bool_select(view, b.id)) out.push_back(*m);
  return out;
}

bool run_bool_select_fold(IrFunction& f) {
  const std::vector<BoolSelectMatch> found = collect_bool_selects(index_blocks(f));
  if (found.empty()) return false;
  const HashMap<BlockId, std::size_t> index = ir::block_index_map(f);
  for (const auto& m : found) {
    IrBlock& join = f.blocks[index.at(m.join)];
    for (auto& i : join.insts)
      if (const auto* p = inst_as<inst::Phi>(i); p && p->dst == m.dst) {
        i = inst::BinOp{m.dst, m.op, m.ty, m.cond, IrOperand::c(0)};
        break;
      }
    f.blocks[index.at(m.branch_block)].term = term::Jmp{m.join};
  }
  return true;
}

std::vector<ConditionEqualPhi> condition_equal_phis(const IrFunction& f) {
  const PredecessorView view = index_blocks(f);
  if (!view.dense) return {};
  std::vector<BoolSelectMatch> found = collect_bool_selects(view);
  std::erase_if(found, [](const BoolSelectMatch& m) { return m.op != IrBinOp::CmpNe; });
  if (found.empty()) return {};
  // Only the candidates' conditions are asked about: which are comparisons
  // and the blocks that read them.
  HashSet<ValId> conditions;
  for (const auto& m : found) conditions.insert(m.cond.id());
  HashSet<ValId> compares;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* x = inst_as<inst::BinOp>(i); x && is_comparison(x->op) && conditions.contains(x->dst))
        compares.insert(x->dst);
  // A condition that is no comparison never matches.
  std::erase_if(found, [&](const BoolSelectMatch& m) { return !compares.contains(m.cond.id()); });
  if (found.empty()) return {};
  const DomTree tree = dom::compute_dominators(f);
  std::vector<dom::BoolPhiCandidate> candidates;
  for (std::size_t k = 0; k < found.size(); ++k)
    candidates.push_back({false, found[k].cond.id(), k, found[k].join, found[k].branch_block, 0});
  // A read counts only in a block that is or dominates a candidate's
  // branch block: only those blocks are read.
  auto same_or_dominates = [&](std::size_t a, std::size_t b) { return a == b || tree.dominates_pos(a, b); };
  HashMap<ValId, std::vector<std::size_t>> read_in;
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    if (std::none_of(candidates.begin(), candidates.end(),
                     [&](const dom::BoolPhiCandidate& c) { return same_or_dominates(p, c.second); }))
      continue;
    for (const auto& i : f.blocks[p].insts) {
      if (inst_as<inst::Phi>(i)) continue;
      ir::for_each_used_value(i, [&](ValId v) {
        if (!compares.contains(v)) return;
        auto& blocks = read_in[v];
        if (blocks.empty() || blocks.back() != p) blocks.push_back(p);
      });
    }
  }
  dom::match_records_in_map(candidates, compares, read_in, tree);
  std::vector<ConditionEqualPhi> out;
  for (const auto& c : candidates) {
    const BoolSelectMatch& m = found[c.payload];
    out.push_back({m.cond, m.dst, m.branch_block, m.join});
  }
  return out;
}

HashSet<ValId> boolean_phi_set(const IrFunction& f) {
  HashSet<ValId> set;
  std::vector<ValId> work;
  if (!f.value_types.empty())
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* x = inst_as<inst::BinOp>(i); x && is_comparison(x->op)) {
          auto t = f.value_types.find(x->dst);
          if (t != f.value_types.end() && t->second == IrType::I32 && set.insert(x->dst).second)
            work.push_back(x->dst);
        }
  HashMap<ValId, std::uint32_t> pending;
  HashMap<ValId, std::vector<ValId>> users;
  HashSet<ValId> phis;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      const auto* p = inst_as<inst::Phi>(i);
      if (!p || p->ty != IrType::I32 || p->args.empty()) continue;
      bool ok = std::all_of(p->args.begin(), p->args.end(), [](const PhiIncoming& in) {
        return !in.value.is_const() || static_cast<std::uint64_t>(in.value.constant()) <= 1;
      });
      if (!ok) continue;
      phis.insert(p->dst);
      std::uint32_t n = 0;
      for (const auto& in : p->args)
        if (in.value.is_value()) {
          ++n;
          users[in.value.id()].push_back(p->dst);
        }
      pending[p->dst] = n;
      if (n == 0 && set.insert(p->dst).second) work.push_back(p->dst);
    }
  while (!work.empty()) {
    ValId v = work.back();
    work.pop_back();
    auto u = users.find(v);
    if (u == users.end()) continue;
    for (ValId p : u->second)
      if (--pending[p] == 0 && set.insert(p).second) work.push_back(p);
  }
  HashSet<ValId> out;
  for (ValId v : set)
    if (phis.contains(v)) out.insert(v);
  return out;
}

}  // namespace cc_core::bool_select_fold
