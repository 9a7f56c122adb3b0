// Rotate, half-word pack and byte-swap recognition: adds, ors and xors whose
// operand trees spell one of these, found before any block is selected, with
// the values inside each shape that then need no code of their own.
#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

// Width in bytes; 0 for the types without one here.
std::uint32_t idiom_width(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return 1;
    case IrType::I16: case IrType::U16: return 2;
    case IrType::I32: case IrType::U32: case IrType::F32: case IrType::Ptr: return 4;
    default: return 0;
  }
}
bool idioms_is_signed_type(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::I64;
}
bool is_32(IrType t) {
  return idiom_width(t) == 4;
}
bool is_half_ext(const inst::Cast& c, bool zext_only) {
  bool kind = c.kind == IrCastKind::Zext || (!zext_only && c.kind == IrCastKind::Sext);
  return kind && (c.from == IrType::I16 || c.from == IrType::U16) && (c.to == IrType::I32 || c.to == IrType::U32);
}

struct Peeled {
  IrOperand op;
  std::vector<ValId> through;
};

struct Recognizer {
  const IrFunction& f;
  const HashMap<ValId, std::uint32_t>& uses;
  const HashSet<ValId>& folded;
  const HashSet<ValId>& claimed;
  const range::RangeFacts& ranges;
  std::uint8_t opt_level;
  HashMap<ValId, IdiomMatch> matches;
  HashSet<ValId> absorbed;
  HashMap<ValId, const IrInst*> defs;  // this block's
  std::size_t pos = 0;

  bool unclaimed(ValId v) const { return !folded.contains(v) && !claimed.contains(v) && !absorbed.contains(v); }
  bool absorbable(const IrOperand& o) const {
    if (!o.is_value()) return false;
    auto u = uses.find(o.id());
    return u != uses.end() && u->second == 1 && unclaimed(o.id()) && defs.contains(o.id());
  }
  std::uint32_t use_count(ValId v) const {
    auto u = uses.find(v);
    return u == uses.end() ? 0 : u->second;
  }
  template <typename T>
  const T* def_as(const IrOperand& o) const {
    if (!o.is_value()) return nullptr;
    auto it = defs.find(o.id());
    return it == defs.end() ? nullptr : std::get_if<T>(it->second);
  }

  Peeled peel_bitcasts(const IrOperand& o, std::uint32_t w) const {
    Peeled p{o, {}};
    for (int k = 0; k < 4; ++k) {
      const auto* c = absorbable(p.op) ? def_as<inst::Cast>(p.op) : nullptr;
      if (!c || c->kind != IrCastKind::Bitcast || idiom_width(c->from) != w || idiom_width(c->to) != w) break;
      p.through.push_back(p.op.id());
      p.op = c->src;
    }
    return p;
  }
  Peeled peel_amount_casts(const IrOperand& o) const {
    Peeled p{o, {}};
    for (int k = 0; k < 4; ++k) {
      const auto* c = absorbable(p.op) ? def_as<inst::Cast>(p.op) : nullptr;
      if (!c || (c->kind != IrCastKind::Sext && c->kind != IrCastKind::Zext && c->kind != IrCastKind::Trunc &&
                 c->kind != IrCastKind::Bitcast))
        break;
      p.through.push_back(p.op.id());
      p.op = c->src;
    }
    return p;
  }

  // Whether o, read as a value of type ty, is never negative; a constant
  // counts in that type (an i8 0x8F is -113).
  bool non_negative(const IrOperand& o, IrType ty) const {
    if (o.is_const()) return ir::normalize_to_type(o.constant(), ty) >= 0;
    ValueRange r = range::operand_range(ranges, o, pos);
    return r.lo <= r.hi && r.lo >= 0;
  }

  // An And of some value with the constant `mask` on the right.
  const inst::BinOp* and_with(const IrOperand& o, std::int64_t mask) const {
    const auto* a = absorbable(o) ? def_as<inst::BinOp>(o) : nullptr;
    return a && a->op == IrBinOp::And && a->rhs.is_const() && a->rhs.constant() == mask ? a : nullptr;
  }

  bool rotate(const inst::BinOp& r, const IrOperand& a, const IrOperand& b, std::uint32_t wbytes) {
    const std::int64_t W = wbytes * 8;
    Peeled pa = peel_bitcasts(a, wbytes), pb = peel_bitcasts(b, wbytes);
    if (!pa.op.is_value() || !pb.op.is_value() || pa.op == pb.op) return false;
    if (!absorbable(pa.op) || !absorbable(pb.op)) return false;
    const auto* shl = def_as<inst::BinOp>(pa.op);
    const auto* shr = def_as<inst::BinOp>(pb.op);
    if (!shl || !shr || shl->op != IrBinOp::Shl || shr->op != IrBinOp::Shr || idiom_width(shl->ty) != wbytes ||
        idiom_width(shr->ty) != wbytes)
      return false;
    if (idioms_is_signed_type(shr->ty) && !non_negative(shr->lhs, shr->ty)) return false;
    IrOperand x = shl->lhs;
    std::vector<ValId> seen;
    if (shl->lhs != shr->lhs) {
      Peeled l1 = peel_bitcasts(shl->lhs, wbytes), l2 = peel_bitcasts(shr->lhs, wbytes);
      if (l1.op != l2.op) return false;
      x = l1.op;
      seen.insert(seen.end(), l1.through.begin(), l1.through.end());
      seen.insert(seen.end(), l2.through.begin(), l2.through.end());
    }
    if (x.is_value() && !unclaimed(x.id())) return false;
    IrOperand count;
    std::vector<ValId> amounts;
    const IrOperand &k = shl->rhs, &m = shr->rhs;
    if (k.is_const() && m.is_const()) {
      if (k.constant() < 1 || m.constant() < 1 || k.constant() + m.constant() != W) return false;
      count = k;
    } else if (k.is_const() || m.is_const()) {
      return false;
    } else {
      Peeled m1 = peel_amount_casts(m);
      amounts.insert(amounts.end(), m1.through.begin(), m1.through.end());
      bool masked = false;
      if (const auto* an = and_with(m1.op, W - 1)) {
        masked = true;
        amounts.push_back(m1.op.id());
        m1 = peel_amount_casts(an->lhs);
        amounts.insert(amounts.end(), m1.through.begin(), m1.through.end());
      }
      if (!absorbable(m1.op)) return false;
      IrOperand t;
      if (const auto* n = def_as<inst::Neg>(m1.op); n && masked) {
        t = n->src;
      } else if (const auto* s = def_as<inst::BinOp>(m1.op);
                 s && s->op == IrBinOp::Sub && s->lhs.is_const() && s->lhs.constant() == W) {
        t = s->rhs;
      } else {
        return false;
      }
      amounts.push_back(m1.op.id());
      Peeled k1 = peel_amount_casts(k), t1 = peel_amount_casts(t);
      amounts.insert(amounts.end(), k1.through.begin(), k1.through.end());
      amounts.insert(amounts.end(), t1.through.begin(), t1.through.end());
      if (k1.op == t1.op) {
        count = k1.op;
      } else if (const auto* kn = and_with(k1.op, W - 1)) {
        Peeled k2 = peel_amount_casts(kn->lhs);
        if (k2.op != t1.op) return false;
        amounts.insert(amounts.end(), k2.through.begin(), k2.through.end());
        amounts.push_back(k1.op.id());
        count = k2.op;
      } else {
        return false;
      }
      if (count.is_value() && !unclaimed(count.id())) return false;
    }
    absorbed.insert(pa.op.id());
    absorbed.insert(pb.op.id());
    for (const auto* list : {&pa.through, &pb.through, &seen, &amounts}) absorbed.insert(list->begin(), list->end());
    matches[r.dst] = IdiomMatch{x, count, std::nullopt, false};
    return true;
  }

  bool pack(const inst::BinOp& r, const IrOperand& a, const IrOperand& b) {
    Peeled pa = peel_bitcasts(a, 4);
    if (!absorbable(pa.op)) return false;
    const auto* shl = def_as<inst::BinOp>(pa.op);
    if (!shl || shl->op != IrBinOp::Shl || !shl->rhs.is_const() || shl->rhs.constant() != 16 || !is_32(shl->ty))
      return false;
    Peeled ph = peel_bitcasts(shl->lhs, 4);
    IrOperand high = ph.op;
    std::optional<ValId> h_ext;
    if (ph.op.is_value() && unclaimed(ph.op.id()))
      if (const auto* c = def_as<inst::Cast>(ph.op); c && is_half_ext(*c, false)) {
        high = c->src;
        h_ext = ph.op.id();
      }
    Peeled pl = peel_bitcasts(b, 4);
    if (!pl.op.is_value() || pl.op == pa.op || !unclaimed(pl.op.id()) || !defs.contains(pl.op.id())) return false;
    ValId s2 = pl.op.id();
    IrOperand low;
    std::optional<ValId> l_ext;
    if (const auto* c = def_as<inst::Cast>(pl.op); c && is_half_ext(*c, true)) {
      std::uint32_t allowed = 1 + (h_ext && *h_ext == s2 ? 1 : 0);
      if (use_count(s2) != allowed) return false;
      low = c->src;
    } else if (const auto* an = def_as<inst::BinOp>(pl.op); an && an->op == IrBinOp::And && is_32(an->ty)) {
      if (use_count(s2) != 1) return false;
      auto low16 = [](const IrOperand& o) { return o.is_const() && (o.constant() & 0xffffffff) == 0xffff; };
      if (low16(an->rhs)) low = an->lhs;
      else if (low16(an->lhs)) low = an->rhs;
      else return false;
      if (low.is_value() && unclaimed(low.id()))
        if (const auto* c = def_as<inst::Cast>(low); c && is_half_ext(*c, false)) {
          l_ext = low.id();
          low = c->src;
        }
    } else {
      return false;
    }
    auto bank_ok = [&](const IrOperand& o) {
      if (!o.is_value() || !unclaimed(o.id())) return false;
      IrType t = value_bank(f, o);
      return t == IrType::I16 || t == IrType::I32 || t == IrType::U16 || t == IrType::U32;
    };
    if (!bank_ok(high) || !bank_ok(low)) return false;
    absorbed.insert(pa.op.id());
    absorbed.insert(s2);
    for (const auto* list : {&pa.through, &ph.through, &pl.through}) absorbed.insert(list->begin(), list->end());
    if (h_ext) {
      std::uint32_t want = 1 + (s2 == *h_ext ? 1 : 0) + (l_ext && *l_ext == *h_ext ? 1 : 0);
      if (use_count(*h_ext) == want) absorbed.insert(*h_ext);
    }
    if (l_ext) {
      std::uint32_t want = 1 + (h_ext && *h_ext == *l_ext ? 1 : 0);
      if (use_count(*l_ext) == want) absorbed.insert(*l_ext);
    }
    matches[r.dst] = IdiomMatch{high, IrOperand::c(0), low, false};
    return true;
  }

  // One leaf of a byte swap: its lane and source, or nothing.
  std::optional<std::pair<int, IrOperand>> lane_of(const IrOperand& leaf, std::vector<ValId>& cands) const {
    Peeled p = peel_bitcasts(leaf, 4);
    if (!absorbable(p.op)) return std::nullopt;
    cands.insert(cands.end(), p.through.begin(), p.through.end());
    cands.push_back(p.op.id());
    const auto* v = def_as<inst::BinOp>(p.op);
    if (!v || !is_32(v->ty)) return std::nullopt;
    auto inner = [&](const IrOperand& o) -> const inst::BinOp* {
      Peeled q = peel_bitcasts(o, 4);
      if (!absorbable(q.op)) return nullptr;
      const auto* d = def_as<inst::BinOp>(q.op);
      if (!d || !is_32(d->ty)) return nullptr;
      cands.insert(cands.end(), q.through.begin(), q.through.end());
      cands.push_back(q.op.id());
      return d;
    };
    auto source = [&](const IrOperand& o) {
      Peeled q = peel_bitcasts(o, 4);
      cands.insert(cands.end(), q.through.begin(), q.through.end());
      return q.op;
    };
    auto shift_by = [](const inst::BinOp* d, IrBinOp op, std::int64_t n) {
      return d && d->op == op && d->rhs.is_const() && d->rhs.constant() == n;
    };
    // An And with a mask on either side (the right examined first).
    auto masked = [](const inst::BinOp* d, std::uint32_t mask, bool low32) -> std::optional<IrOperand> {
      if (!d || d->op != IrBinOp::And) return std::nullopt;
      auto is_mask = [&](const IrOperand& o) {
        if (!o.is_const()) return false;
        return low32 ? (static_cast<std::uint64_t>(o.constant()) & 0xffffffffu) == mask
                     : o.constant() == static_cast<std::int64_t>(mask);
      };
      if (is_mask(d->rhs)) return d->lhs;
      if (is_mask(d->lhs)) return d->rhs;
      return std::nullopt;
    };
    if (v->op == IrBinOp::And) {
      static constexpr std::pair<std::uint32_t, int> kRows[] = {{0xff00, 1}, {0xff0000, 2}, {0xff000000, 3}, {0xff, 0}};
      for (auto [mask, lane] : kRows) {
        auto y = masked(v, mask, true);
        if (!y) continue;
        const auto* d = inner(*y);
        bool ok = lane == 1   ? shift_by(d, IrBinOp::Shr, 8)
                  : lane == 2 ? shift_by(d, IrBinOp::Shl, 8)
                  : lane == 3 ? shift_by(d, IrBinOp::Shl, 24)
                              : shift_by(d, IrBinOp::Shr, 24);
        if (!ok) return std::nullopt;
        if (lane == 0 && idioms_is_signed_type(d->ty) && !non_negative(d->lhs, d->ty)) return std::nullopt;
        return std::pair{lane, source(d->lhs)};
      }
      return std::nullopt;
    }
    if (v->op != IrBinOp::Shl && v->op != IrBinOp::Shr) return std::nullopt;
    if (!v->rhs.is_const()) return std::nullopt;
    std::int64_t n = v->rhs.constant();
    if (v->op == IrBinOp::Shr && n == 24 && idioms_is_signed_type(v->ty) && !non_negative(v->lhs, v->ty)) return std::nullopt;
    if (n == 8) {
      const auto* d = inner(v->lhs);
      auto x = masked(d, v->op == IrBinOp::Shl ? 0xff00 : 0xff0000, false);
      if (!x) return std::nullopt;
      return std::pair{v->op == IrBinOp::Shl ? 2 : 1, source(*x)};
    }
    if (n == 24) {
      bool left = v->op == IrBinOp::Shl;
      Peeled q = peel_bitcasts(v->lhs, 4);
      const auto* d = absorbable(q.op) ? def_as<inst::BinOp>(q.op) : nullptr;
      auto x = d && is_32(d->ty) ? masked(d, left ? 0xff : 0xff000000, !left) : std::nullopt;
      if (x) {
        inner(v->lhs);
        return std::pair{left ? 3 : 0, source(*x)};
      }
      return std::pair{left ? 3 : 0, source(v->lhs)};
    }
    return std::nullopt;
  }

  bool byte_swap(const inst::BinOp& r) {
    std::vector<ValId> cands;
    std::vector<IrOperand> stack{r.rhs, r.lhs}, leaves;
    while (!stack.empty()) {
      IrOperand o = stack.back();
      stack.pop_back();
      if (leaves.size() + stack.size() < 4) {
        Peeled p = peel_bitcasts(o, 4);
        const auto* x = absorbable(p.op) ? def_as<inst::BinOp>(p.op) : nullptr;
        if (x && x->op == IrBinOp::Or && is_32(x->ty)) {
          cands.push_back(p.op.id());
          cands.insert(cands.end(), p.through.begin(), p.through.end());
          stack.push_back(x->rhs);
          stack.push_back(x->lhs);
          continue;
        }
      }
      leaves.push_back(o);
    }
    if (leaves.size() != 4) return false;
    bool lanes[4] = {false, false, false, false};
    std::optional<IrOperand> x;
    for (const auto& l : leaves) {
      auto got = lane_of(l, cands);
      if (!got) return false;
      if (x && *x != got->second) return false;
      x = got->second;
      lanes[got->first] = true;
    }
    if (!lanes[0] || !lanes[1] || !lanes[2] || !lanes[3]) return false;
    if (x->is_value() && !unclaimed(x->id())) return false;
    absorbed.insert(cands.begin(), cands.end());
    matches[r.dst] = IdiomMatch{*x, IrOperand::c(0), std::nullopt, true};
    return true;
  }

  void candidate(const inst::BinOp& r) {
    if (r.op != IrBinOp::Add && r.op != IrBinOp::Or && r.op != IrBinOp::Xor) return;
    if (!unclaimed(r.dst)) return;
    std::uint32_t w = r.ty == IrType::I8 || r.ty == IrType::U8     ? 1
                      : r.ty == IrType::I16 || r.ty == IrType::U16 ? 2
                      : r.ty == IrType::I32 || r.ty == IrType::U32 ? 4
                                                                   : 0;
    if (w == 0) return;
    if (rotate(r, r.lhs, r.rhs, w) || rotate(r, r.rhs, r.lhs, w)) return;
    if (opt_level != 0 && w == 4 && (pack(r, r.lhs, r.rhs) || pack(r, r.rhs, r.lhs))) return;
    if (r.op == IrBinOp::Or) byte_swap(r);
  }
};

}  // namespace

std::pair<HashMap<ValId, IdiomMatch>, HashSet<ValId>> recognize_idioms(const IrFunction& f,
                                                                       const HashMap<ValId, std::uint32_t>& use_counts,
                                                                       const HashSet<ValId>& folded_values,
                                                                       const HashSet<ValId>& bit_field_claimed,
                                                                       const range::RangeFacts& ranges,
                                                                       std::uint8_t opt_level) {
  Recognizer r{f, use_counts, folded_values, bit_field_claimed, ranges, opt_level, {}, {}, {}, 0};
  for (std::size_t p = 0; p < f.blocks.size(); ++p) {
    const IrBlock& b = f.blocks[p];
    r.pos = p;
    r.defs.clear();
    for (const auto& i : b.insts) {
      std::optional<ValId> d = first_def(i);
      if (d) r.defs.try_emplace(*d, &i);
    }
    for (const auto& i : b.insts)
      if (const auto* x = std::get_if<inst::BinOp>(&i)) r.candidate(*x);
  }
  return {std::move(r.matches), std::move(r.absorbed)};
}

}  // namespace cc_core::vmir_select
