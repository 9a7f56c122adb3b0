// Shift, mask and or shapes on 32-bit values that the bit-field
// instructions of the 68020 and later do in one: extracts (bfextu, bfexts),
// inserts (bfins) and setting, clearing or changing a run of bits (bfset,
// bfclr, bfchg). A field's word may be read from memory in place, and a
// changed word loaded from and stored back to one address is changed in
// memory, when nothing between the load and the store touches memory.
//
// Field offsets count from the most significant bit, as the instructions
// count them: a field of width w whose lowest bit is bit p lies at offset
// 32 - p - w.
#include <algorithm>
#include <bit>

#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

using Kind = BitFieldMatch::Kind;

struct LoadSite {
  IrOperand ptr;
  std::uint32_t pos = 0;
  BlockId block = 0;
  IrType ty = IrType::I32;
  bool is_volatile = false;
};
using StoreSite = LoadSite;

struct Masked {
  ValId x;
  std::uint32_t mask;
};
struct Shifted {
  ValId x;
  std::uint32_t amount;
};

bool is_word(IrType t) { return t == IrType::I32 || t == IrType::U32; }

// A run of ones: its width and its lowest bit.
std::optional<std::pair<std::uint32_t, std::uint32_t>> one_run(std::uint32_t k) {
  if (k == 0) return std::nullopt;
  auto p = static_cast<std::uint32_t>(std::countr_zero(k));
  auto w = static_cast<std::uint32_t>(std::popcount(k));
  std::uint64_t ones = (std::uint64_t{1} << w) - 1;
  if ((std::uint64_t{k} >> p) != ones) return std::nullopt;
  return std::pair{w, p};
}

bool is_barrier(const IrInst& i) {
  if (const auto* l = std::get_if<inst::Load>(&i)) return l->is_volatile;
  return std::holds_alternative<inst::DynAlloca>(i) || std::holds_alternative<inst::SaveSP>(i) ||
         std::holds_alternative<inst::RestoreSP>(i) || std::holds_alternative<inst::Store>(i) ||
         std::holds_alternative<inst::Call>(i) || std::holds_alternative<inst::Asm>(i);
}

struct Matcher {
  const IrFunction& f;
  FunctionFacts& facts;
  HashMap<ValId, LoadSite> load_sites;
  HashMap<ValId, StoreSite> store_sites;
  HashMap<ValId, Masked> mask_ops;
  HashMap<ValId, Shifted> shl_ops, shr_ops;
  HashSet<ValId> bases;
  HashMap<BlockId, const IrBlock*> blocks;
  HashMap<ValId, BlockId> def_blocks;

  // Only values of the matched instruction's block are looked through.
  bool here(ValId v, BlockId block) const {
    auto it = def_blocks.find(v);
    return it != def_blocks.end() && it->second == block;
  }

  std::uint32_t uses(ValId v) const {
    auto it = facts.use_counts.find(v);
    return it == facts.use_counts.end() ? 0 : it->second;
  }
  bool claimed(ValId v) const { return facts.bit_field_claimed.contains(v); }
  bool is_unclaimed(ValId v) const {
    return !claimed(v) && !bases.contains(v) && !facts.bit_field_matches.contains(v);
  }
  template <class M>
  const typename M::mapped_type* find(const M& m, const IrOperand& o) const {
    if (!o.is_value()) return nullptr;
    auto it = m.find(o.id());
    return it == m.end() ? nullptr : &it->second;
  }

  void build_tables() {
    for (const auto& b : f.blocks) {
      blocks[b.id] = &b;
      for (std::uint32_t k = 0; k < b.insts.size(); ++k) {
        const IrInst& i = b.insts[k];
        if (auto d = first_def(i)) def_blocks.emplace(*d, b.id);
        if (const auto* l = std::get_if<inst::Load>(&i)) {
          load_sites[l->dst] = {l->ptr, k, b.id, l->ty, l->is_volatile};
        } else if (const auto* s = std::get_if<inst::Store>(&i); s && s->val.is_value()) {
          store_sites[s->val.id()] = {s->ptr, k, b.id, s->ty, s->is_volatile};
        } else if (const auto* x = std::get_if<inst::BinOp>(&i); x && is_word(x->ty)) {
          if (x->op == IrBinOp::And && x->lhs.is_const() != x->rhs.is_const()) {
            const IrOperand& c = x->lhs.is_const() ? x->lhs : x->rhs;
            const IrOperand& v = x->lhs.is_const() ? x->rhs : x->lhs;
            mask_ops[x->dst] = {v.id(), static_cast<std::uint32_t>(c.constant())};
          } else if ((x->op == IrBinOp::Shl || x->op == IrBinOp::Shr) && x->lhs.is_value() && x->rhs.is_const() &&
                     x->rhs.constant() >= 1 && x->rhs.constant() <= 31) {
            (x->op == IrBinOp::Shl ? shl_ops : shr_ops)[x->dst] = {x->lhs.id(),
                                                                   static_cast<std::uint32_t>(x->rhs.constant())};
          }
        }
      }
    }
  }

  // Whether y is a 32-bit load of this block nothing else reads, with no
  // barrier before position n: its pointer, if so.
  std::optional<IrOperand> fold_bit_field_load(ValId y, BlockId block, std::uint32_t n) const {
    const LoadSite* l = find(load_sites, IrOperand::v(y));
    if (!l || l->is_volatile || !is_word(l->ty) || l->pos >= n || l->block != block) return std::nullopt;
    if (uses(y) != 1 || !is_unclaimed(y)) return std::nullopt;
    if (l->ptr.is_value() && claimed(l->ptr.id())) return std::nullopt;
    const IrBlock& b = *blocks.at(block);
    for (std::uint32_t k = l->pos + 1; k < n; ++k)
      if (is_barrier(b.insts[k])) return std::nullopt;
    return l->ptr;
  }

  struct RmwForm {
    BitFieldOperand operand;
    std::optional<ValId> load;
    std::optional<InstrPos> store;
  };

  // Whether the word x changed into r can be changed in memory: x loaded
  // and r stored back to one address in this block, nothing in between
  // touching memory but the match's own instructions.
  RmwForm match_bit_field_rmw(ValId x, ValId r, BlockId block, std::uint32_t n,
                              const std::vector<ValId>& intermediates) const {
    RmwForm reg{{false, IrOperand::v(x)}, std::nullopt, std::nullopt};
    const LoadSite* l = find(load_sites, IrOperand::v(x));
    if (!l || l->is_volatile || !is_word(l->ty) || l->pos >= n || l->block != block) return reg;
    if (uses(x) != 1 || !is_unclaimed(x)) return reg;
    if (l->ptr.is_value() && claimed(l->ptr.id())) return reg;
    const StoreSite* s = find(store_sites, IrOperand::v(r));
    if (!s || s->is_volatile || !is_word(s->ty) || s->block != block || s->ptr != l->ptr || s->pos <= n) return reg;
    if (uses(r) != 1) return reg;
    const IrBlock& b = *blocks.at(block);
    for (std::uint32_t k = l->pos + 1; k < s->pos; ++k) {
      if (k == n) continue;
      auto d = first_def(b.insts[k]);
      if (d && std::find(intermediates.begin(), intermediates.end(), *d) != intermediates.end()) continue;
      if (is_barrier(b.insts[k])) return reg;
    }
    return {{true, l->ptr}, x, InstrPos{block, s->pos}};
  }

  // The source operand of an extract: a constant, a value, or memory.
  std::optional<BitFieldOperand> source(const IrOperand& y, BlockId block, std::uint32_t n) {
    if (y.is_const()) return BitFieldOperand{false, y};
    if (claimed(y.id())) return std::nullopt;
    if (auto p = fold_bit_field_load(y.id(), block, n)) {
      facts.bit_field_claimed.insert(y.id());
      return BitFieldOperand{true, *p};
    }
    return BitFieldOperand{false, y};
  }

  void record(ValId r, BitFieldMatch m, const std::vector<ValId>& intermediates) {
    facts.bit_field_matches[r] = m;
    facts.bit_field_claimed.insert(intermediates.begin(), intermediates.end());
    if (m.operand.operand.is_value()) bases.insert(m.operand.operand.id());
    if (m.kind == Kind::Insert && m.value.is_value()) bases.insert(m.value.id());
  }
  bool free(ValId v) const { return is_unclaimed(v); }

  static std::uint8_t offset_of(std::uint32_t p, std::uint32_t w) { return static_cast<std::uint8_t>(32 - p - w); }

  // 1: (y >> s) & (2^w - 1).
  void unsigned_shift_mask(const inst::BinOp& a, BlockId block, std::uint32_t n) {
    if (a.op != IrBinOp::And || !is_word(a.ty) || a.lhs.is_const() == a.rhs.is_const()) return;
    const IrOperand& c = a.lhs.is_const() ? a.lhs : a.rhs;
    const IrOperand& x = a.lhs.is_const() ? a.rhs : a.lhs;
    std::int64_t m = c.constant();
    if (m < 1 || m > 0xFFFFFFFFll) return;
    auto run = one_run(static_cast<std::uint32_t>(m));
    if (!run || run->second != 0) return;
    const Shifted* sh = find(shr_ops, x);
    if (!sh || run->first + sh->amount > 32 || uses(x.id()) != 1 || !free(x.id()) || !here(x.id(), block)) return;
    auto src = source(IrOperand::v(sh->x), block, n);
    if (!src) return;
    record(a.dst, {Kind::ExtractUnsigned, *src, {}, offset_of(sh->amount, run->first), static_cast<std::uint8_t>(run->first)},
           {x.id()});
  }

  // 2: (y & M) >> s with M a run starting at bit s.
  void unsigned_mask_shift(const inst::BinOp& a, BlockId block, std::uint32_t n) {
    if (a.op != IrBinOp::Shr || !is_word(a.ty) || !a.lhs.is_value() || !a.rhs.is_const()) return;
    std::int64_t s = a.rhs.constant();
    if (s < 1 || s > 31) return;
    const Masked* mk = find(mask_ops, a.lhs);
    if (!mk || mk->mask == 0) return;
    std::uint32_t fm = mk->mask >> s;
    auto run = one_run(fm);
    if (!run || run->second != 0 || (fm << s) != mk->mask) return;
    std::uint32_t w = run->first;
    if (s + w > 32 || (a.ty == IrType::I32 && s + w == 32)) return;
    if (uses(a.lhs.id()) != 1 || !free(a.lhs.id()) || !here(a.lhs.id(), block)) return;
    auto src = source(IrOperand::v(mk->x), block, n);
    if (!src) return;
    record(a.dst,
           {Kind::ExtractUnsigned, *src, {}, offset_of(static_cast<std::uint32_t>(s), w), static_cast<std::uint8_t>(w)},
           {a.lhs.id()});
  }

  // 3: (y << c) >> s, arithmetic, c <= s.
  void signed_extract(const inst::BinOp& a, BlockId block, std::uint32_t n) {
    if (a.op != IrBinOp::Shr || a.ty != IrType::I32 || !a.lhs.is_value() || !a.rhs.is_const()) return;
    std::int64_t s = a.rhs.constant();
    if (s < 1 || s > 31) return;
    const Shifted* sh = find(shl_ops, a.lhs);
    if (!sh || sh->amount > s || uses(a.lhs.id()) != 1 || !free(a.lhs.id()) || !here(a.lhs.id(), block)) return;
    auto src = source(IrOperand::v(sh->x), block, n);
    if (!src) return;
    record(a.dst, {Kind::ExtractSigned, *src, {}, static_cast<std::uint8_t>(sh->amount), static_cast<std::uint8_t>(32 - s)},
           {a.lhs.id()});
  }

  // 4: (x & ~F) | field, the field a masked and shifted value.
  bool insert_order(const inst::BinOp& o, const IrOperand& a, const IrOperand& b, BlockId block, std::uint32_t n) {
    const Masked* am = find(mask_ops, a);
    if (!am || am->mask == 0 || am->mask == 0xFFFFFFFFu) return false;
    auto run = one_run(~am->mask);
    if (!run) return false;
    auto [w, p] = *run;
    if (uses(a.id()) != 1 || !free(a.id()) || claimed(am->x) || !b.is_value()) return false;
    std::uint32_t field = static_cast<std::uint32_t>((std::uint64_t{1} << w) - 1);
    std::optional<IrOperand> inserted;
    std::vector<ValId> mid{a.id()};
    auto value_ok = [&](const IrOperand& v) { return v.is_const() || !claimed(v.id()); };
    // ((v & K) << p)
    if (const Shifted* bs = find(shl_ops, b); bs && bs->amount == p && uses(b.id()) == 1 && free(b.id())) {
      if (const Masked* t = find(mask_ops, IrOperand::v(bs->x));
          t && t->mask == field && uses(bs->x) == 1 && is_unclaimed(bs->x) && value_ok(IrOperand::v(t->x))) {
        inserted = IrOperand::v(t->x);
        mid = {a.id(), b.id(), bs->x};
      }
    }
    // ((v << p) & F), or (v & F) when p is 0.
    if (!inserted) {
      const Masked* bm = find(mask_ops, b);
      if (!bm || bm->mask != (field << p) || uses(b.id()) != 1 || !free(b.id())) return false;
      IrOperand t = IrOperand::v(bm->x);
      if (p == 0) {
        if (!value_ok(t)) return false;
        inserted = t;
        mid = {a.id(), b.id()};
      } else {
        const Shifted* ts = find(shl_ops, t);
        if (!ts || ts->amount != p || uses(t.id()) != 1 || !is_unclaimed(t.id()) || !value_ok(IrOperand::v(ts->x)))
          return false;
        inserted = IrOperand::v(ts->x);
        mid = {a.id(), b.id(), t.id()};
      }
    }
    for (ValId v : mid)
      if (!here(v, block)) return false;
    RmwForm form = match_bit_field_rmw(am->x, o.dst, block, n, mid);
    if (form.load) mid.push_back(*form.load);
    if (form.store) facts.absorbed_stores.insert(*form.store);
    record(o.dst, {Kind::Insert, form.operand, *inserted, offset_of(p, w), static_cast<std::uint8_t>(w)}, mid);
    return true;
  }

  void insert(const inst::BinOp& o, BlockId block, std::uint32_t n) {
    if (o.op != IrBinOp::Or || !is_word(o.ty) || !o.lhs.is_value()) return;
    if (!insert_order(o, o.lhs, o.rhs, block, n) && o.rhs.is_value()) insert_order(o, o.rhs, o.lhs, block, n);
  }

  // 5 to 7: a run of at least two bits set, cleared or changed.
  void whole_run(const inst::BinOp& o, IrBinOp op, Kind kind, BlockId block, std::uint32_t n) {
    if (o.op != op || !is_word(o.ty) || o.lhs.is_const() == o.rhs.is_const()) return;
    const IrOperand& c = o.lhs.is_const() ? o.lhs : o.rhs;
    const IrOperand& x = o.lhs.is_const() ? o.rhs : o.lhs;
    auto k = static_cast<std::uint32_t>(c.constant());
    if (k == 0 || k == 0xFFFFFFFFu) return;
    auto run = one_run(op == IrBinOp::And ? ~k : k);
    if (!run || run->first < 2 || claimed(x.id())) return;
    RmwForm form = match_bit_field_rmw(x.id(), o.dst, block, n, {});
    std::vector<ValId> mid;
    if (form.load) mid.push_back(*form.load);
    if (form.store) facts.absorbed_stores.insert(*form.store);
    record(o.dst, {kind, form.operand, {}, offset_of(run->second, run->first), static_cast<std::uint8_t>(run->first)}, mid);
  }

  template <class Pass>
  void each_binop(Pass pass) {
    for (const auto& b : f.blocks)
      for (std::uint32_t k = 0; k < b.insts.size(); ++k)
        if (const auto* o = std::get_if<inst::BinOp>(&b.insts[k]))
          if (!facts.bit_field_matches.contains(o->dst) && !claimed(o->dst)) pass(*o, b.id, k);
  }
};

}  // namespace

void match_bit_fields(const IrFunction& f, FunctionFacts& facts, std::uint8_t cpu) {
  if (cpu == 0) return;
  Matcher m{f, facts, {}, {}, {}, {}, {}, {}, {}, {}};
  m.build_tables();
  m.each_binop([&](const inst::BinOp& o, BlockId b, std::uint32_t n) { m.unsigned_shift_mask(o, b, n); });
  m.each_binop([&](const inst::BinOp& o, BlockId b, std::uint32_t n) { m.unsigned_mask_shift(o, b, n); });
  m.each_binop([&](const inst::BinOp& o, BlockId b, std::uint32_t n) { m.signed_extract(o, b, n); });
  m.each_binop([&](const inst::BinOp& o, BlockId b, std::uint32_t n) { m.insert(o, b, n); });
  m.each_binop([&](const inst::BinOp& o, BlockId b, std::uint32_t n) { m.whole_run(o, IrBinOp::Or, Kind::Set, b, n); });
  m.each_binop([&](const inst::BinOp& o, BlockId b, std::uint32_t n) { m.whole_run(o, IrBinOp::And, Kind::Clear, b, n); });
  m.each_binop([&](const inst::BinOp& o, BlockId b, std::uint32_t n) { m.whole_run(o, IrBinOp::Xor, Kind::Change, b, n); });
}

}  // namespace cc_core::vmir_select
