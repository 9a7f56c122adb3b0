// The boolean-select matcher and the predecessor view it reads.
//
// The tests run in a fixed order and the first failing one ends the match;
// block lookups are one indexed access in a dense view and a scan of the
// block list otherwise.
#include "cc-core/bool_select_fold.hpp"

#include <algorithm>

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

}  // namespace cc_core::bool_select_fold
