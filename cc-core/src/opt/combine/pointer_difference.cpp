// p + ((int)q - (int)p) + C, as a Gep over p, is q + C on a target whose
// pointers are 32-bit integers: the Gep becomes a pointer add or subtract
// of q and the constant.
#include "opt/combine/pointer_difference.hpp"

#include <algorithm>

#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

bool is_word(IrType t) {
  return t == IrType::I32 || t == IrType::U32;
}

const inst::BinOp* binop_of(const DefMap& defs, ValId v) {
  auto it = defs.find(v);
  return it == defs.end() ? nullptr : inst_as<inst::BinOp>(*it->second);
}

// For a value defined (through its casts) as (int)q - (int)p: q and p.
std::optional<std::pair<ValId, ValId>> pointer_difference(const DefMap& defs, ValId v) {
  const auto* s = binop_of(defs, same_width_cast_end(v, defs));
  if (!s || s->op != IrBinOp::Sub || !is_word(s->ty) || !s->lhs.is_value() || !s->rhs.is_value())
    return std::nullopt;
  auto q = follow_value_chain(s->lhs.id(), defs);
  auto p = follow_value_chain(s->rhs.id(), defs);
  if (!q || !p) return std::nullopt;
  return std::pair{*q, *p};
}

}  // namespace

bool fold_pointer_differences(IrFunction& f) {
  // Only a byte Gep whose offset is a value is rewritten.
  const auto candidate = [](const IrInst& i) {
    const auto* g = inst_as<inst::Gep>(i);
    return g && g->base.is_value() && g->offset.is_value() && g->stride == 1;
  };
  if (std::none_of(f.blocks.begin(), f.blocks.end(), [&](const IrBlock& b) {
        return std::any_of(b.insts.begin(), b.insts.end(), candidate);
      }))
    return false;
  const DefMap defs = definition_map(f);
  if (defs.empty()) return false;
  bool changed = false;
  for (auto& blk : f.blocks)
    for (auto& i : blk.insts) {
      const auto* g = inst_as<inst::Gep>(i);
      if (!g || !g->base.is_value() || !g->offset.is_value() || g->stride != 1) continue;
      std::int64_t c = 0;
      auto d = pointer_difference(defs, g->offset.id());
      if (!d) {
        const auto* k = binop_of(defs, same_width_cast_end(g->offset.id(), defs));
        if (!k || (k->op != IrBinOp::Add && k->op != IrBinOp::Sub) || !is_word(k->ty) ||
            !k->lhs.is_value() || !k->rhs.is_const())
          continue;
        d = pointer_difference(defs, k->lhs.id());
        const auto kc = static_cast<std::uint64_t>(k->rhs.constant());
        c = static_cast<std::int64_t>(k->op == IrBinOp::Add ? kc : 0 - kc);
      }
      if (!d || d->second != g->base.id()) continue;
      const ValId dst = g->dst;
      const IrOperand q = IrOperand::v(d->first);
      if (c >= 0)
        i = inst::BinOp{dst, IrBinOp::Add, IrType::Ptr, q, IrOperand::c(c)};
      else
        i = inst::BinOp{dst, IrBinOp::Sub, IrType::Ptr, q,
                        IrOperand::c(static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(c)))};
      changed = true;
    }
  return changed;
}

}  // namespace cc_core::combine
