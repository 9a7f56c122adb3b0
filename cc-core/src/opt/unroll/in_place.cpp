// In-place unrolling of a counted header-and-latch loop: the latch's
// instructions are copied into the latch n - 1 more times, n the largest
// of 8 down to 2 that divides the trip count and keeps the latch small.
// The header's exit test is untouched and now runs once every n
// iterations, which is exact because n divides the count. Copy k sees
// every header phi as iteration k of the group would: carried values from
// the previous copy, constant inputs as constants, and simple induction
// variables rebuilt as phi + k * step from the phi itself.
#include <limits>

#include "cc-core/ir/query.hpp"
#include "opt/unroll/shared.hpp"

namespace cc_core::unroll {
namespace {

struct ConstStepIv {
  std::int64_t step = 0;
  ValId phi = 0;
  IrType type = IrType::I32;
};

std::optional<int> choose_factor(std::size_t s, std::int64_t t) {
  struct Row {
    int n;
    std::size_t max_size;
  };
  static constexpr Row kRows[] = {{8, 6}, {7, 6}, {6, 8}, {5, 9}, {4, 12}, {3, 16}, {2, 24}};
  for (const auto& r : kRows)
    if (t >= r.n && t % r.n == 0 && s <= r.max_size) return r.n;
  return std::nullopt;
}

}  // namespace

// The first incoming of each header phi from the latch, split by whether it
// is a value or a constant.
std::vector<std::pair<ValId, ValId>> collect_phi_value_inputs(const IrBlock& header, BlockId latch) {
  std::vector<std::pair<ValId, ValId>> out;
  for (const auto& i : header.insts)
    if (const auto* p = inst_as<inst::Phi>(i))
      for (const auto& a : p->args)
        if (a.block == latch) {
          if (a.value.is_value()) out.emplace_back(p->dst, a.value.id());
          break;
        }
  return out;
}

std::vector<std::pair<ValId, std::int64_t>> collect_phi_const_inputs(const IrBlock& header, BlockId latch) {
  std::vector<std::pair<ValId, std::int64_t>> out;
  for (const auto& i : header.insts)
    if (const auto* p = inst_as<inst::Phi>(i))
      for (const auto& a : p->args)
        if (a.block == latch) {
          if (a.value.is_const()) out.emplace_back(p->dst, a.value.constant());
          break;
        }
  return out;
}

bool unroll_latch_in_place(IrFunction& f, const CountedLoop& loop) {
  auto& blocks = f.blocks;
  IrBlock& H = blocks[loop.header];
  IrBlock& L = blocks[loop.latch];
  const auto factor = choose_factor(L.insts.size(), loop.trip_count);
  if (!factor) return false;
  const int n = *factor;

  HashSet<ValId> latch_values;
  for (const auto& i : L.insts)
    if (auto d = inst_dst(i)) latch_values.insert(*d);
  // 1. Latch values stay inside the latch but for the header phis' entries
  // from the latch.
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    if (b == loop.latch) continue;
    for (const auto& i : blocks[b].insts) {
      if (b == loop.header)
        if (const auto* p = inst_as<inst::Phi>(i)) {
          for (const auto& a : p->args)
            if (a.block != L.id && a.value.is_value() && latch_values.contains(a.value.id())) return false;
          continue;
        }
      if (ir::inst_uses_any_of(i, latch_values)) return false;
    }
    for (ValId v : terminator_value_use(blocks[b].term))
      if (latch_values.contains(v)) return false;
  }
  // 2. Value and constant pairs.
  const auto value_pairs = collect_phi_value_inputs(H, L.id);
  const auto const_pairs = collect_phi_const_inputs(H, L.id);
  HashSet<ValId> paired;
  for (const auto& [p, v] : value_pairs) {
    if (!latch_values.contains(v)) return false;
    paired.insert(p);
  }
  for (const auto& [p, c] : const_pairs) paired.insert(p);
  // 3. Varying header values.
  HashSet<ValId> varying;
  for (const auto& i : H.insts)
    if (inst_kind(i) == IrInstKind::Phi || inst_kind(i) == IrInstKind::Load)
      if (auto d = inst_dst(i)) varying.insert(*d);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& i : H.insts) {
      auto d = inst_dst(i);
      if (d && !varying.contains(*d) && ir::inst_uses_any_of(i, varying)) grew = varying.insert(*d).second || grew;
    }
  }
  // 4. What the latch reads of the header.
  HashSet<ValId> latch_reads;
  for (const auto& i : L.insts)
    for (ValId v : ir::inst_used_values(i)) latch_reads.insert(v);
  for (const auto& i : H.insts) {
    auto d = inst_dst(i);
    if (!d || !latch_reads.contains(*d)) continue;
    const auto k = inst_kind(i);
    if (k == IrInstKind::Phi) {
      if (!paired.contains(*d)) return false;
    } else if (k == IrInstKind::Load || varying.contains(*d)) {
      return false;
    }
  }
  // 5, 6. Induction variables.
  std::vector<ConstStepIv> ivs;
  HashSet<ValId> iv_phis;
  for (const auto& [p, v] : value_pairs) {
    const IrInst* def = nullptr;
    for (const auto& i : L.insts)
      if (auto d = inst_dst(i); d && *d == v) {
        def = &i;
        break;
      }
    const auto* b = def ? inst_as<inst::BinOp>(*def) : nullptr;
    if (!b || !b->lhs.is_value_of(p) || !b->rhs.is_const()) continue;
    std::int64_t step = 0;
    if (b->op == IrBinOp::Add) {
      step = b->rhs.constant();
    } else if (b->op == IrBinOp::Sub && b->rhs.constant() != std::numeric_limits<std::int64_t>::min()) {
      step = -b->rhs.constant();
    } else {
      continue;
    }
    bool other_reader = false;
    for (const auto& i : L.insts)
      if (&i != def && ir::inst_uses_value(i, p)) other_reader = true;
    if (other_reader && b->ty != IrType::Ptr) continue;
    if (b->ty == IrType::Ptr && step < 0) return false;
    ivs.push_back({step, p, b->ty});
    iv_phis.insert(p);
  }

  // Copying.
  ValueMap next_input;
  for (const auto& [p, v] : value_pairs)
    if (!iv_phis.contains(p)) next_input[p] = IrOperand::v(v);
  for (const auto& [p, c] : const_pairs) next_input[p] = IrOperand::c(c);
  const std::vector<IrInst> original = L.insts;
  std::vector<IrInst> added;
  auto add_step = [&](const ConstStepIv& iv, std::int64_t k) -> std::optional<ValId> {
    std::int64_t d = 0;
    if (__builtin_mul_overflow(iv.step, k, &d)) return std::nullopt;
    const ValId w = ir::fresh_value(f, iv.type);
    added.emplace_back(inst::BinOp{w, IrBinOp::Add, iv.type, IrOperand::v(iv.phi), IrOperand::c(d)});
    return w;
  };
  for (int k = 1; k < n; ++k) {
    ValueMap m = next_input;
    for (const auto& iv : ivs) {
      auto w = add_step(iv, k);
      if (!w) return false;
      m[iv.phi] = IrOperand::v(*w);
    }
    for (const auto& i : original) added.push_back(detail::copy_remapped(f, i, m));
    for (const auto& [p, v] : value_pairs)
      if (!iv_phis.contains(p)) next_input[p] = m.at(v);
  }
  for (const auto& iv : ivs) {
    auto w = add_step(iv, n);
    if (!w) return false;
    next_input[iv.phi] = IrOperand::v(*w);
  }
  ir::block_extend_insts(L, std::move(added));
  for (auto& i : H.insts)
    if (auto* p = inst_as<inst::Phi>(i))
      if (auto it = next_input.find(p->dst); it != next_input.end())
        for (auto& a : p->args)
          if (a.block == L.id) a.value = it->second;
  return true;
}

}  // namespace cc_core::unroll
