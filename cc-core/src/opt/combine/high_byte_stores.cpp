// A 16-bit store to p of (the word at p & 0xFF00) | (its high byte) only
// copies the byte at p into the byte at p + 1 (the high byte of a word lies
// at its lower address): a byte load and a byte store replace the word
// read, mask, shift and store.
#include <algorithm>
#include <tuple>
#include <vector>

#include "cc-core/ir/query.hpp"
#include "opt/combine/early_groups.hpp"
#include "opt/combine/queries.hpp"

namespace cc_core::combine {
namespace {

bool is_half(IrType t) { return t == IrType::I16 || t == IrType::U16; }
bool is_byte(IrType t) { return t == IrType::I8 || t == IrType::U8; }

struct Matcher {
  const DefPositions& defs;
  const std::vector<IrBlock>& blocks;

  const IrInst* def(const IrOperand& op) const {
    return op.is_value() ? find_def_inst(defs, blocks, op.id()) : nullptr;
  }
  template <typename T>
  const T* def_as(const IrOperand& op) const {
    const IrInst* i = def(op);
    return i ? inst_as<T>(*i) : nullptr;
  }
  // The value operand of an And with a constant whose low 16 bits are `low`.
  std::optional<IrOperand> masked_by(const IrOperand& op, std::uint16_t low) const {
    const auto* a = def_as<inst::BinOp>(op);
    if (!a || a->op != IrBinOp::And) return std::nullopt;
    auto low_is = [&](const IrOperand& c) {
      return c.is_const() && static_cast<std::uint16_t>(c.constant()) == low;
    };
    if (a->lhs.is_value() && low_is(a->rhs)) return a->lhs;
    if (a->rhs.is_value() && low_is(a->lhs)) return a->rhs;
    return std::nullopt;
  }
  // The source of a Sext or Zext from a 16-bit type.
  const inst::Cast* half_extension(const IrOperand& op) const {
    const auto* c = def_as<inst::Cast>(op);
    if (!c || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext) || !is_half(c->from) ||
        !c->src.is_value())
      return nullptr;
    return c;
  }

  // The word masked with 0xFF00.
  std::optional<IrOperand> match_high_mask(const IrOperand& op) const {
    auto s = masked_by(op, 0xFF00);
    if (!s) return std::nullopt;
    if (const auto* c = half_extension(*s)) return c->src;
    return s;
  }

  // The high byte: kind 0 with the word it is shifted out of, kind 1 with
  // the byte load it was read by.
  std::optional<std::pair<int, IrOperand>> match_high_byte(IrOperand b) const {
    if (!b.is_value()) return std::nullopt;
    bool masked = false;
    if (const auto* a = def_as<inst::BinOp>(b); a && a->op == IrBinOp::And) {
      auto v = masked_by(b, 0x00FF);
      if (!v) return std::nullopt;
      b = *v;
      masked = true;
    }
    if (const auto* t = def_as<inst::Cast>(b);
        t && t->kind == IrCastKind::Trunc && is_half(t->to) && t->src.is_value())
      b = t->src;
    if (!masked)
      if (auto v = masked_by(b, 0x00FF)) {
        b = *v;
        masked = true;
      }
    if (const auto* s = def_as<inst::BinOp>(b); s && s->op == IrBinOp::Shr && s->lhs.is_value() &&
                                                s->rhs.is_const() && s->rhs.constant() == 8) {
      const IrOperand z = s->lhs;
      const auto* c = def_as<inst::Cast>(z);
      const bool from_half = c && is_half(c->from) && c->src.is_value();
      if (masked) {
        if (from_half && (c->kind == IrCastKind::Sext || c->kind == IrCastKind::Zext))
          return std::pair{0, c->src};
        return std::pair{0, z};
      }
      if (from_half) {
        if (c->kind == IrCastKind::Zext) return std::pair{0, c->src};
        return std::nullopt;
      }
      if (s->ty == IrType::U16) return std::pair{0, z};
      return std::nullopt;
    }
    bool zero_extended = false;
    if (const auto* c = def_as<inst::Cast>(b);
        c && is_byte(c->from) && c->src.is_value() && (masked || c->kind == IrCastKind::Zext)) {
      zero_extended = c->kind == IrCastKind::Zext;
      b = c->src;
    }
    const auto* l = def_as<inst::Load>(b);
    if (!l || l->is_volatile) return std::nullopt;
    if (l->ty == IrType::U8) return std::pair{1, b};
    if (masked ? (zero_extended || l->ty == IrType::I8) : zero_extended) return std::pair{1, b};
    return std::nullopt;
  }

  // Two pointers to the same place: the same value, or Geps with equal
  // bases, offsets and strides.
  bool same_address(ValId a, ValId b) const {
    if (a == b) return true;
    const auto* ga = def_as<inst::Gep>(IrOperand::v(a));
    const auto* gb = def_as<inst::Gep>(IrOperand::v(b));
    return ga && gb && ga->base == gb->base && ga->offset == gb->offset && ga->stride == gb->stride;
  }

  // The position of a non-volatile load of one of `types` defining v in
  // block `block` before `before`, from the same place as `ptr`.
  std::optional<std::size_t> load_before(const IrOperand& v, std::size_t block, std::size_t before,
                                         bool half, ValId ptr) const {
    if (!v.is_value()) return std::nullopt;
    auto it = defs.find(v.id());
    if (it == defs.end() || it->second.block != block || it->second.inst >= before)
      return std::nullopt;
    const auto* l = inst_as<inst::Load>(blocks[block].insts[it->second.inst]);
    if (!l || l->is_volatile || (half ? !is_half(l->ty) : !is_byte(l->ty)) || !l->ptr.is_value() ||
        !same_address(l->ptr.id(), ptr))
      return std::nullopt;
    return it->second.inst;
  }
};

}  // namespace

bool split_high_byte_copy_stores(IrFunction& f, const OptFlags& flags, TableMemo* tables) {
  if (flags.level == 0) return false;
  const DefPositions defs = def_positions(f, tables);
  const UseCounts uses = use_counts(f, tables);
  const Matcher m{defs, f.blocks};
  std::vector<std::tuple<std::size_t, std::size_t, ValId>> rewrites;
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const auto& insts = f.blocks[b].insts;
    for (std::size_t k = 0; k < insts.size(); ++k) {
      const auto* st = inst_as<inst::Store>(insts[k]);
      if (!st || !st->val.is_value() || !st->ptr.is_value() || st->is_volatile || !is_half(st->ty) ||
          use_count(uses, st->val.id()) != 1)
        continue;
      const auto* o = m.def_as<inst::BinOp>(st->val);
      if (!o || o->op != IrBinOp::Or) continue;
      auto attempt = [&](const IrOperand& x, const IrOperand& y)
          -> std::optional<std::pair<IrOperand, std::pair<int, IrOperand>>> {
        auto s = m.match_high_mask(x);
        auto c = m.match_high_byte(y);
        if (!s || !c || (c->first == 0 && !(c->second == *s))) return std::nullopt;
        return std::pair{*s, *c};
      };
      auto found = attempt(o->lhs, o->rhs);
      if (!found) found = attempt(o->rhs, o->lhs);
      if (!found) continue;
      const ValId p = st->ptr.id();
      auto word_load = m.load_before(found->first, b, k, true, p);
      if (!word_load) continue;
      std::size_t start = *word_load;
      if (found->second.first == 1) {
        auto byte_load = m.load_before(found->second.second, b, k, false, p);
        if (!byte_load) continue;
        start = std::min(start, *byte_load);
      }
      bool clear = true;
      for (std::size_t j = start + 1; j < k && clear; ++j) {
        const auto kind = inst_kind(insts[j]);
        clear = kind != IrInstKind::DynAlloca && kind != IrInstKind::Store &&
                kind != IrInstKind::Call && kind != IrInstKind::Asm;
      }
      if (clear) rewrites.emplace_back(b, k, p);
    }
  }
  std::sort(rewrites.begin(), rewrites.end(), [](const auto& a, const auto& b) {
    if (std::get<0>(a) != std::get<0>(b)) return std::get<0>(a) < std::get<0>(b);
    return std::get<1>(a) > std::get<1>(b);
  });
  for (const auto& [b, k, p] : rewrites) {
    const ValId byte = ir::fresh_value(f, IrType::U8);
    const ValId q = ir::fresh_value(f, IrType::Ptr);
    auto& blk = f.blocks[b];
    blk.insts[k] = inst::Store{IrType::U8, IrOperand::v(byte), IrOperand::v(q)};
    ir::block_insert_inst(blk, k, inst::Gep{q, IrType::U8, IrOperand::v(p), IrOperand::c(1), 1});
    ir::block_insert_inst(blk, k, inst::Load{byte, IrType::U8, IrOperand::v(p)});
  }
  return !rewrites.empty();
}

}  // namespace cc_core::combine
