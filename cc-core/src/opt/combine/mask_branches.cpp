// A two-way branch whose arms only pick a value or its complement
// (c ? ~x : x, perhaps through one load and one extension) becomes
// straight-line code: the condition turns into an all-zeros or all-ones
// mask that is xor-ed into the value, and the arms are removed.
#include <cstdint>
#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/combine/arm_shape.hpp"
#include "opt/combine/branch_rules.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

// Uses by every instruction and terminator, and the same counts without
// the uses of side-effect-free instructions nothing live reads.
struct Counts {
  LiveUseCounts raw, live;
};

Counts count_uses(const IrFunction& f) {
  Counts c;
  HashMap<ValId, std::vector<ValId>> pure;
  for (const auto& b : f.blocks) {
    for (const auto& i : b.insts) {
      const std::vector<ValId> used = ir::inst_used_values(i);
      for (ValId v : used) ++c.raw[v];
      if (side_effect_free(i))
        if (const auto d = ir::inst_dst(i)) pure[*d] = used;
    }
    for (ValId v : ir::terminator_used_values(b.term)) ++c.raw[v];
  }
  c.live = c.raw;
  std::vector<ValId> stack;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto d = ir::inst_dst(i); d && pure.contains(*d) && !c.live.contains(*d))
        stack.push_back(*d);
  while (!stack.empty()) {
    const ValId v = stack.back();
    stack.pop_back();
    const auto it = pure.find(v);
    if (it == pure.end()) continue;
    const std::vector<ValId> ops = std::move(it->second);
    pure.erase(it);
    for (ValId u : ops) {
      const auto cu = c.live.find(u);
      if (cu == c.live.end() || cu->second == 0) continue;
      if (--cu->second == 0 && pure.contains(u)) stack.push_back(u);
    }
  }
  return c;
}

}  // namespace

bool convert_branches_to_masks(IrFunction& f) {
  const std::size_t n = f.blocks.size();
  HashMap<BlockId, std::size_t> position;
  DefBlockMap defs;
  HashMap<BlockId, std::vector<BlockId>> preds;
  for (std::size_t p = 0; p < n; ++p) {
    const IrBlock& b = f.blocks[p];
    position.try_emplace(b.id, p);
    for (const auto& i : b.insts) ir::record_inst_defs(i, defs, b.id);
    for (BlockId s : ir::unique_successors(b.term)) {
      auto& l = preds[s];
      if (l.empty() || l.back() != b.id) l.push_back(b.id);  // repeats are adjacent
    }
  }
  // The use counts of the function as it stands, made when the first
  // branch that has the shape asks for them: no rewrite comes before.
  std::optional<Counts> counted;
  auto counts = [&]() -> const Counts& {
    if (!counted) counted = count_uses(f);
    return *counted;
  };
  auto count = [](const LiveUseCounts& m, ValId v) {
    const auto it = m.find(v);
    return it == m.end() ? std::uint64_t{0} : it->second;
  };
  auto sole_pred = [&](BlockId x, BlockId p) {
    const auto it = preds.find(x);
    return it != preds.end() && it->second.size() == 1 && it->second.front() == p;
  };
  auto pred_count = [&](BlockId x) {
    const auto it = preds.find(x);
    return it == preds.end() ? std::size_t{0} : it->second.size();
  };
  auto jmp_target = [&](std::size_t p) -> std::optional<BlockId> {
    if (const auto* j = std::get_if<term::Jmp>(&f.blocks[p].term)) return j->target;
    return std::nullopt;
  };
  auto type_of = [&](ValId v) {
    const auto it = f.value_types.find(v);
    return it == f.value_types.end() ? IrType::I32 : it->second;
  };

  bool changed = false;
  for (std::size_t bp = 0; bp < n; ++bp) {
    const IrBlock& b = f.blocks[bp];
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || !br->cond.is_value() || br->then_bb == br->else_bb) continue;
    const IrType cond_ty = type_of(br->cond.id());
    if (!is_narrow_int(cond_ty)) continue;
    const auto tp = position.find(br->then_bb);
    const auto ep = position.find(br->else_bb);
    if (tp == position.end() || ep == position.end()) continue;
    const std::size_t t = tp->second, e = ep->second;
    // The arm blocks (none for the direct edge of a triangle) and the join.
    std::optional<std::size_t> then_arm, else_arm;
    std::size_t join = 0;
    const bool t_sole = sole_pred(br->then_bb, b.id), e_sole = sole_pred(br->else_bb, b.id);
    const auto tj = jmp_target(t), ej = jmp_target(e);
    if (t_sole && e_sole && tj && ej && *tj == *ej && position.contains(*tj)) {
      join = position.at(*tj);
      if (join == e || join == bp || join == t || pred_count(*tj) != 2) continue;
      then_arm = t;
      else_arm = e;
    } else if (e_sole && ej && *ej == br->then_bb) {
      if (t == 0 || t == bp || t == e || pred_count(br->then_bb) != 2) continue;
      join = t;
      else_arm = e;
    } else if (!e_sole && t_sole && tj && *tj == br->else_bb) {
      if (e == 0 || e == bp || e == t || pred_count(br->else_bb) != 2) continue;
      join = e;
      then_arm = t;
    } else {
      continue;
    }

    IrBlock& j = f.blocks[join];
    std::optional<std::size_t> live_phi;
    std::vector<std::size_t> dead_phis;
    bool fits = true;
    for (std::size_t k = 0; k < j.insts.size(); ++k) {
      const auto* phi = inst_as<inst::Phi>(j.insts[k]);
      if (!phi) continue;
      if (count(counts().live, phi->dst) > 0) {
        fits &= !live_phi;
        live_phi = k;
      } else {
        // A dead phi still read by dead code stays: removing it would
        // leave that code reading an undefined value.
        fits &= count(counts().raw, phi->dst) == 0;
        dead_phis.push_back(k);
      }
    }
    if (!fits || !live_phi) continue;
    const inst::Phi phi = *inst_as<inst::Phi>(j.insts[*live_phi]);
    if (!is_narrow_int(phi.ty) || phi.args.size() != 2) continue;
    auto side_value = [&](BlockId from) -> std::optional<ValId> {
      for (const auto& a : phi.args)
        if (a.block == from && a.value.is_value()) return a.value.id();
      return std::nullopt;
    };
    const BlockId then_from = then_arm ? f.blocks[*then_arm].id : b.id;
    const BlockId else_from = else_arm ? f.blocks[*else_arm].id : b.id;
    const auto vt = side_value(then_from), ve = side_value(else_from);
    if (!vt || !ve) continue;
    auto shape = [&](const std::optional<std::size_t>& arm, ValId v) -> std::optional<ArmShape> {
      if (arm) return analyze_arm_shape(counts().live, defs, f.blocks, *arm, v, phi.ty);
      ArmShape s;
      s.ty = phi.ty;
      s.base = v;
      return s;
    };
    const auto st = shape(then_arm, *vt);
    if (!st) continue;
    const auto se = shape(else_arm, *ve);
    if (!se || st->negated == se->negated || st->ty != se->ty || st->kind != se->kind ||
        st->ext != se->ext || st->base != se->base)
      continue;
    if (st->kind == ArmKind::OffsetLoad && st->offset != se->offset) continue;
    const IrType ty = st->ty;
    // A base read in the arm's type only: a complement found across the
    // promotion to int may leave an int base behind a narrower phi.
    if (st->kind == ArmKind::Value && type_of(st->base) != ty) continue;

    IrBlock& bb = f.blocks[bp];
    const IrOperand cond = br->cond;
    const BlockId join_id = j.id;
    ValId x = st->base;
    if (st->kind != ArmKind::Value) {
      IrOperand ptr = IrOperand::v(st->base);
      if (st->kind == ArmKind::OffsetLoad) {
        const ValId a = ir::fresh_value(f, IrType::Ptr);
        ir::block_push_inst(bb, inst::Gep{a, IrType::U8, ptr, IrOperand::c(st->offset), 1});
        ptr = IrOperand::v(a);
      }
      x = ir::fresh_value(f, ty);
      ir::block_push_inst(bb, inst::Load{x, ty, ptr, false, false});
    }
    const ValId k = ir::fresh_value(f, IrType::I32);
    ir::block_push_inst(bb, inst::BinOp{k, st->negated ? IrBinOp::CmpNe : IrBinOp::CmpEq,
                                        cond_ty, cond, IrOperand::c(0)});
    ValId m = ir::fresh_value(f, IrType::I32);
    ir::block_push_inst(bb, inst::Neg{m, IrType::I32, IrOperand::v(k)});
    if (ty != IrType::I32) {
      const ValId mt = ir::fresh_value(f, ty);
      ir::block_push_inst(bb, inst::Cast{mt, IrCastKind::Trunc, IrType::I32, ty, IrOperand::v(m)});
      m = mt;
    }
    IrBlock& jb = f.blocks[join];
    if (!st->ext) {
      jb.insts[*live_phi] = inst::BinOp{phi.dst, IrBinOp::Xor, ty, IrOperand::v(x), IrOperand::v(m)};
    } else {
      const ValId y = ir::fresh_value(f, ty);
      ir::block_push_inst(bb, inst::BinOp{y, IrBinOp::Xor, ty, IrOperand::v(x), IrOperand::v(m)});
      jb.insts[*live_phi] = inst::Cast{phi.dst, *st->ext, ty, phi.ty, IrOperand::v(y)};
    }
    for (std::size_t d : dead_phis) jb.insts[d] = inst::Nop{};
    for (const auto& arm : {then_arm, else_arm})
      if (arm) {
        for (auto& i : f.blocks[*arm].insts) i = inst::Nop{};
        f.blocks[*arm].term = term::Unreachable{};
      }
    f.blocks[bp].term = term::Jmp{join_id};
    changed = true;
  }
  if (changed) pipeline::remove_unreachable_blocks(f);
  return changed;
}

}  // namespace cc_core::combine
