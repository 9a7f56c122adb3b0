// Comparisons and masks on values widened from 8 or 16 bits, done on the
// narrow values: a comparison of extended operands (and constants in the
// narrow range) compares the sources; an And whose narrow readers only
// see bits it keeps is bypassed; an And of an extension with a constant
// inside the source's width, only tested or truncated, masks the source.
#include "opt/combine/narrow_compares.hpp"

#include <optional>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/combine/early_groups.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

struct CompareStep {
  bool (*compare_type)(IrType);
  IrCastKind kind;
  IrType source;
  std::int64_t lo, hi;
  IrType narrow;
  bool look_through_sub;
};

bool word_types(IrType t) { return t == IrType::I32 || t == IrType::U32; }
bool signed_word(IrType t) { return t == IrType::I32; }
bool half_or_word(IrType t) {
  return t == IrType::I16 || t == IrType::I32 || t == IrType::U16 || t == IrType::U32;
}
bool signed_half_or_word(IrType t) { return t == IrType::I16 || t == IrType::I32; }

constexpr CompareStep kCompareSteps[] = {
    {word_types, IrCastKind::Zext, IrType::U16, 0, 65535, IrType::U16, false},
    {signed_word, IrCastKind::Sext, IrType::I16, -32768, 32767, IrType::I16, true},
    {half_or_word, IrCastKind::Zext, IrType::U8, 0, 255, IrType::U8, false},
    {signed_half_or_word, IrCastKind::Sext, IrType::I8, -128, 127, IrType::I8, false},
};

const inst::Cast* cast_def(const DefPositions& defs, const std::vector<IrBlock>& blocks,
                           const IrOperand& op) {
  if (!op.is_value()) return nullptr;
  const IrInst* i = find_def_inst(defs, blocks, op.id());
  return i ? inst_as<inst::Cast>(*i) : nullptr;
}

// One step of the comparison narrowing; true when it retyped a comparison.
bool narrow_compares_step(IrFunction& f, const CompareStep& step) {
  // The definitions, found when the first comparison of the step's type
  // asks; the rewrite waits until every comparison has been looked at.
  std::optional<DefPositions> found;
  auto defs = [&]() -> const DefPositions& {
    // An earlier step of the narrowing may have changed the function.
    if (!found) found = counted_def_positions(f);
    return *found;
  };
  struct Record {
    IrOperand lhs, rhs;
    DefPos at;
  };
  std::vector<Record> records;
  // The operand in the narrow type, and whether it was an extension; none
  // when it rejects the comparison. An operand widened from a smaller type
  // than the step's source would be read in the narrow width while it is
  // held in a wider one, so it rejects the comparison as well.
  auto classify = [&](const IrOperand& op) -> std::optional<std::pair<IrOperand, bool>> {
    if (op.is_const()) {
      const std::int64_t c = op.constant();
      if (step.lo == 0 ? static_cast<std::uint64_t>(c) <= static_cast<std::uint64_t>(step.hi)
                       : (c >= step.lo && c <= step.hi))
        return std::pair{op, false};
      return std::nullopt;
    }
    const auto* c = cast_def(defs(), f.blocks, op);
    if (c && c->kind == step.kind && c->from == step.source) return std::pair{c->src, true};
    return std::nullopt;
  };
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k) {
      const auto* cmp = inst_as<inst::BinOp>(f.blocks[b].insts[k]);
      if (!cmp || !is_comparison(cmp->op) || !step.compare_type(cmp->ty)) continue;
      IrOperand l = cmp->lhs, r = cmp->rhs;
      if (step.look_through_sub) {
        auto sub_of = [&](const IrOperand& op) -> const inst::BinOp* {
          if (!op.is_value()) return nullptr;
          const IrInst* i = find_def_inst(defs(), f.blocks, op.id());
          const auto* s = i ? inst_as<inst::BinOp>(*i) : nullptr;
          return s && s->op == IrBinOp::Sub && s->ty == IrType::I32 ? s : nullptr;
        };
        auto zero = [](const IrOperand& op) { return op.is_const() && op.constant() == 0; };
        if (const auto* s = zero(r) ? sub_of(l) : nullptr) {
          l = s->lhs;
          r = s->rhs;
        } else if (const auto* s2 = zero(l) ? sub_of(r) : nullptr) {
          l = s2->rhs;
          r = s2->lhs;
        }
      }
      auto nl = classify(l), nr = classify(r);
      if (!nl || !nr || (!nl->second && !nr->second)) continue;
      records.push_back(Record{nl->first, nr->first, DefPos{b, k}});
    }
  for (const auto& r : records) {
    auto& cmp = std::get<inst::BinOp>(f.blocks[r.at.block].insts[r.at.inst]);
    cmp.ty = step.narrow;
    cmp.lhs = r.lhs;
    cmp.rhs = r.rhs;
  }
  return !records.empty();
}

bool keeps_bits(std::int64_t mask, IrType t) {
  const std::uint64_t cover = (t == IrType::I8 || t == IrType::U8) ? 0xffu : 0xffffu;
  return (static_cast<std::uint64_t>(mask) & cover) == cover;
}

bool is_sub_word(IrType t) {
  return t == IrType::I8 || t == IrType::U8 || t == IrType::I16 || t == IrType::U16;
}

}  // namespace

bool narrow_extended_compares(IrFunction& f) {
  bool changed = false;
  for (const auto& step : kCompareSteps) changed |= narrow_compares_step(f, step);
  return changed;
}

bool bypass_narrow_masks(IrFunction& f, TableMemo* tables) {
  const UseCounts uses = use_counts(f, tables);
  HashMap<ValId, std::pair<IrOperand, std::int64_t>> masks;
  std::vector<ValId> order;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) {
      const auto* a = inst_as<inst::BinOp>(i);
      if (!a || a->op != IrBinOp::And) continue;
      if (a->lhs.is_const())
        masks[a->dst] = {a->rhs, a->lhs.constant()};
      else if (a->rhs.is_const())
        masks[a->dst] = {a->lhs, a->rhs.constant()};
      else
        continue;
      order.push_back(a->dst);
    }
  if (masks.empty()) return false;
  HashMap<ValId, std::vector<DefPos>> narrow_uses;
  auto keeps = [&](const IrOperand& v, IrType t) {
    if (!v.is_value() || !is_sub_word(t)) return false;
    auto it = masks.find(v.id());
    return it != masks.end() && keeps_bits(it->second.second, t);
  };
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k) {
      const IrInst& i = f.blocks[b].insts[k];
      if (const auto* c = inst_as<inst::Cast>(i);
          c && c->kind == IrCastKind::Trunc && keeps(c->src, c->to))
        narrow_uses[c->src.id()].push_back(DefPos{b, k});
      if (const auto* s = inst_as<inst::Store>(i); s && keeps(s->val, s->ty))
        narrow_uses[s->val.id()].push_back(DefPos{b, k});
    }
  bool changed = false;
  for (ValId key : order) {
    auto it = narrow_uses.find(key);
    const std::uint64_t n = use_count(uses, key);
    if (it == narrow_uses.end() || n == 0 || n != it->second.size()) continue;
    const IrOperand source = masks.at(key).first;
    for (const DefPos& p : it->second) {
      IrInst& i = f.blocks[p.block].insts[p.inst];
      if (auto* c = inst_as<inst::Cast>(i))
        c->src = source;
      else if (auto* s = inst_as<inst::Store>(i))
        s->val = source;
    }
    narrow_uses.erase(it);
    changed = true;
  }
  return changed;
}

bool narrow_extension_masks(IrFunction& f, TableMemo* tables) {
  const UseCounts uses = use_counts(f, tables);
  struct Ext {
    IrOperand source;
    std::uint64_t mask = 0;
    IrType narrow = IrType::U8;
  };
  HashMap<ValId, Ext> exts;
  for (const auto& blk : f.blocks)
    for (const auto& i : blk.insts) {
      const auto* c = inst_as<inst::Cast>(i);
      if (!c || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext) || !c->src.is_value() ||
          !is_narrow_int(c->to) || !is_sub_word(c->from) ||
          ir::type_byte_size(c->from) >= ir::type_byte_size(c->to) || use_count(uses, c->dst) == 0)
        continue;
      const bool byte = ir::type_byte_size(c->from) == 1;
      exts[c->dst] = Ext{c->src, byte ? 0xffu : 0xffffu, byte ? IrType::U8 : IrType::U16};
    }
  if (exts.empty()) return false;
  struct Mask {
    DefPos at;
    std::uint64_t c = 0;
    std::uint64_t type_mask = 0;
    ValId ext = 0;
    IrType narrow = IrType::U8;
  };
  HashMap<ValId, Mask> masks;
  std::vector<ValId> order;
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k) {
      const auto* a = inst_as<inst::BinOp>(f.blocks[b].insts[k]);
      if (!a || a->op != IrBinOp::And || !half_or_word(a->ty)) continue;
      const IrOperand* e = nullptr;
      const IrOperand* kc = nullptr;
      if (a->lhs.is_value() && a->rhs.is_const()) {
        e = &a->lhs;
        kc = &a->rhs;
      } else if (a->rhs.is_value() && a->lhs.is_const()) {
        e = &a->rhs;
        kc = &a->lhs;
      } else {
        continue;
      }
      auto x = exts.find(e->id());
      if (x == exts.end() || ir::type_byte_size(x->second.narrow) >= ir::type_byte_size(a->ty))
        continue;
      const std::uint64_t type_mask = ir::type_byte_size(a->ty) == 2 ? 0xffffu : 0xffffffffu;
      const std::uint64_t c = static_cast<std::uint32_t>(kc->constant()) & type_mask;
      if (c == 0 || (c & ~x->second.mask) != 0 || use_count(uses, a->dst) == 0) continue;
      masks[a->dst] = Mask{DefPos{b, k}, c, type_mask, e->id(), x->second.narrow};
      order.push_back(a->dst);
    }
  if (masks.empty()) return false;
  // The uses of each mask that only test it or keep its low bits: 0 a
  // branch condition, 1 an equality test, 2 a truncation.
  HashMap<ValId, std::vector<std::pair<int, DefPos>>> allowed;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    for (std::size_t k = 0; k < f.blocks[b].insts.size(); ++k) {
      const IrInst& i = f.blocks[b].insts[k];
      if (const auto* cmp = inst_as<inst::BinOp>(i);
          cmp && (cmp->op == IrBinOp::CmpEq || cmp->op == IrBinOp::CmpNe) &&
          is_narrow_int(cmp->ty)) {
        for (int side = 0; side < 2; ++side) {
          const IrOperand& a = side == 0 ? cmp->lhs : cmp->rhs;
          const IrOperand& j = side == 0 ? cmp->rhs : cmp->lhs;
          if (!a.is_value() || !j.is_const()) continue;
          auto m = masks.find(a.id());
          if (m == masks.end()) continue;
          const std::uint64_t jm = static_cast<std::uint64_t>(j.constant()) & m->second.type_mask;
          if (jm == 0 || jm == m->second.c) allowed[a.id()].push_back({1, DefPos{b, k}});
        }
      }
      if (const auto* t = inst_as<inst::Cast>(i);
          t && t->kind == IrCastKind::Trunc && t->src.is_value())
        if (auto m = masks.find(t->src.id());
            m != masks.end() && ir::type_byte_size(t->to) <= ir::type_byte_size(m->second.narrow))
          allowed[t->src.id()].push_back({2, DefPos{b, k}});
    }
    if (const auto* br = std::get_if<term::Br>(&f.blocks[b].term);
        br && br->cond.is_value() && masks.contains(br->cond.id()))
      allowed[br->cond.id()].push_back({0, DefPos{b, 0}});
  }
  // Group the masks by their extension; a group is rewritten when the
  // extension has no other readers than its masks.
  HashMap<ValId, std::vector<ValId>> groups;
  std::vector<ValId> group_order;
  for (ValId a : order) {
    auto it = allowed.find(a);
    const std::uint64_t n = use_count(uses, a);
    if (it == allowed.end() || n == 0 || n != it->second.size()) continue;
    const ValId e = masks.at(a).ext;
    if (!groups.contains(e)) group_order.push_back(e);
    groups[e].push_back(a);
  }
  bool changed = false;
  for (ValId e : group_order) {
    const auto& members = groups.at(e);
    const std::uint64_t n = use_count(uses, e);
    if (n == 0 || n != members.size()) continue;
    const Ext& x = exts.at(e);
    for (ValId a : members) {
      const Mask& m = masks.at(a);
      auto& and_inst = std::get<inst::BinOp>(f.blocks[m.at.block].insts[m.at.inst]);
      const IrOperand c = IrOperand::c(ir::normalize_to_type(static_cast<std::int64_t>(m.c), m.narrow));
      and_inst.ty = m.narrow;
      and_inst.lhs = x.source;
      and_inst.rhs = c;
      f.value_types[a] = m.narrow;
      for (const auto& [kind, p] : allowed.at(a)) {
        if (kind == 0) continue;
        IrInst& use = f.blocks[p.block].insts[p.inst];
        if (kind == 1) {
          auto& cmp = std::get<inst::BinOp>(use);
          cmp.ty = m.narrow;
          for (IrOperand* o : {&cmp.lhs, &cmp.rhs})
            if (o->is_const() && o->constant() != 0) *o = c;
        } else {
          auto& t = std::get<inst::Cast>(use);
          t.from = m.narrow;
          if (ir::type_byte_size(t.to) == ir::type_byte_size(m.narrow)) t.kind = IrCastKind::Bitcast;
        }
      }
    }
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::combine
