// The memory-operand fusions of one block, found before it is selected:
// memory-to-memory copies (plain or with stepping pointers), read-modify-
// write of memory, and loads used once as the source operand of an add,
// sub, and or or. Findings are keyed by the load's position.
#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

using vmir::InstrKind;

bool is_memory(const IrInst& i) {
  return std::holds_alternative<inst::Load>(i) || std::holds_alternative<inst::Store>(i) ||
         std::holds_alternative<inst::Call>(i) || std::holds_alternative<inst::Asm>(i);
}

bool reads(const IrInst& i, ValId v) {
  bool read = false;
  ir::for_each_used_value(i, [&](ValId u) { read = read || u == v; });
  return read;
}

struct Scanner {
  const IrFunction& f;
  const IrBlock& b;
  const FunctionFacts& facts;
  BlockFacts& out;

  std::uint32_t reads_of(ValId v) const {
    auto it = facts.read_counts.find(v);
    return it == facts.read_counts.end() ? 0 : it->second;
  }

  bool defines_any(std::size_t from, std::size_t to, const std::vector<ValId>& vals) const {
    for (std::size_t p = from; p < to; ++p)
      if (auto d = first_def(b.insts[p]))
        for (ValId v : vals)
          if (*d == v) return true;
    return false;
  }

  std::vector<ValId> address_roots(const IrOperand& a) const {
    if (!a.is_value()) return {};
    if (auto ix = facts.indexed_addresses.find(a.id()); ix != facts.indexed_addresses.end()) {
      std::vector<ValId> r;
      if (ix->second.base.is_value()) r.push_back(ix->second.base.id());
      r.push_back(ix->second.index);
      return r;
    }
    if (auto d = facts.displacement_folds.find(a.id()); d != facts.displacement_folds.end() && d->second.base.is_value())
      return {d->second.base.id()};
    return {a.id()};
  }

  // 0 when the pointer does not step by `size`, 1 for (An)+, 2 for -(An).
  // A pointer of either table with another step is 3: no plan reads it.
  int steps(const IrOperand& p, std::uint32_t size) const {
    if (!p.is_value()) return 0;
    if (auto it = facts.pointer_steps.find(p.id()); it != facts.pointer_steps.end()) return it->second == size ? 1 : 3;
    if (auto it = facts.pre_decrements.find(p.id()); it != facts.pre_decrements.end())
      return it->second.second == size ? 2 : 3;
    return 0;
  }

  void copies(std::size_t lp, const inst::Load& l) {
    if (reads_of(l.dst) != 1) return;
    for (std::size_t p = lp + 1; p < b.insts.size(); ++p) {
      const IrInst& i = b.insts[p];
      if (std::holds_alternative<inst::Load>(i) || std::holds_alternative<inst::Call>(i) ||
          std::holds_alternative<inst::Asm>(i))
        return;
      const auto* s = std::get_if<inst::Store>(&i);
      if (!s) continue;
      if (!s->val.is_value_of(l.dst) || s->ty != l.ty) return;
      bool vol = l.is_volatile || s->is_volatile;
      std::uint32_t size = type_bytes(l.ty);
      int ls = steps(l.ptr, size), ss = steps(s->ptr, size);
      auto key = static_cast<std::uint32_t>(lp);
      if (ls != 0 && ss != 0 && ls != 3 && ss != 3 && size <= 4) {
        out.stepped_copies[key] = SteppedCopy{l.ptr, s->ptr, l.ty, vol};
        out.copied_stores.insert(static_cast<std::uint32_t>(p));
        return;
      }
      if (ls != 0 || ss != 0) return;
      if (l.ty == IrType::I64 || l.ty == IrType::U64 || l.ty == IrType::F64 || l.ty == IrType::F80) return;
      std::vector<ValId> roots = address_roots(l.ptr);
      for (ValId v : address_roots(s->ptr)) roots.push_back(v);
      if (defines_any(lp + 1, p, roots)) return;
      out.memory_moves[key] = MemoryMove{l.ptr, s->ptr, l.ty, static_cast<std::uint32_t>(p), vol};
      return;
    }
  }

  // The first reader of v after the load; none when a memory instruction or
  // the block's end comes first.
  std::optional<std::size_t> reader(std::size_t lp, ValId v) const {
    if (lp + 1 >= b.insts.size() || is_memory(b.insts[lp + 1])) return std::nullopt;
    for (std::size_t p = lp + 1; p < b.insts.size(); ++p) {
      if (reads(b.insts[p], v)) return p;
      if (is_memory(b.insts[p])) return std::nullopt;
    }
    return std::nullopt;
  }

  bool unclaimed(ValId v) const {
    return !facts.bit_field_claimed.contains(v) && !facts.folded_values.contains(v);
  }

  static std::optional<InstrKind> kind_of(IrBinOp op, bool with_xor) {
    switch (op) {
      case IrBinOp::Add: return InstrKind::Add;
      case IrBinOp::Sub: return InstrKind::Sub;
      case IrBinOp::And: return InstrKind::And;
      case IrBinOp::Or: return InstrKind::Or;
      case IrBinOp::Xor:
        if (with_xor) return InstrKind::Eor;
        return std::nullopt;
      default: return std::nullopt;
    }
  }

  void rmw(std::size_t lp, const inst::Load& l) {
    if (!is_small_int(l.ty) || reads_of(l.dst) != 1 || !unclaimed(l.dst)) return;
    auto rp = reader(lp, l.dst);
    if (!rp) return;
    const IrInst& ri = b.insts[*rp];
    MemoryRmw rec{l.ptr, InstrKind::Add, l.ty, std::nullopt, static_cast<std::uint32_t>(*rp), 0, l.is_volatile};
    ValId r = 0;
    if (const auto* x = std::get_if<inst::BinOp>(&ri)) {
      auto k = kind_of(x->op, true);
      if (!k || x->ty != l.ty || facts.bit_field_matches.contains(x->dst) || !unclaimed(x->dst)) return;
      if (x->lhs.is_value_of(l.dst)) rec.other = x->rhs;
      else if (x->op != IrBinOp::Sub) rec.other = x->lhs;
      else return;
      if (rec.other->is_value() && defines_any(lp + 1, *rp, {rec.other->id()})) return;
      rec.kind = *k;
      r = x->dst;
    } else if (const auto* n = std::get_if<inst::Neg>(&ri); n && n->ty == l.ty) {
      rec.kind = InstrKind::Neg;
      r = n->dst;
    } else if (const auto* t = std::get_if<inst::Not>(&ri); t && t->ty == l.ty) {
      rec.kind = InstrKind::Not;
      r = t->dst;
    } else {
      return;
    }
    if (reads_of(r) != 1) return;
    for (std::size_t p = *rp + 1; p < b.insts.size(); ++p) {
      const IrInst& i = b.insts[p];
      if (!is_memory(i)) {
        if (reads(i, r)) return;
        continue;
      }
      const auto* s = std::get_if<inst::Store>(&i);
      if (!s || !s->val.is_value_of(r) || s->ty != l.ty || s->ptr != l.ptr) return;
      if (facts.absorbed_stores.contains({b.id, static_cast<std::uint32_t>(p)})) return;
      rec.store_pos = static_cast<std::uint32_t>(p);
      if (!l.is_volatile) rec.is_volatile = s->is_volatile;
      out.memory_rmw[static_cast<std::uint32_t>(lp)] = rec;
      return;
    }
  }

  void source_operand(std::size_t lp, const inst::Load& l) {
    auto key = static_cast<std::uint32_t>(lp);
    if (l.is_volatile || !is_small_int(l.ty) || out.memory_rmw.contains(key) || out.memory_moves.contains(key) ||
        reads_of(l.dst) != 1 || !unclaimed(l.dst))
      return;
    auto rp = reader(lp, l.dst);
    if (!rp) return;
    const auto* x = std::get_if<inst::BinOp>(&b.insts[*rp]);
    if (!x || x->ty != l.ty) return;
    auto k = kind_of(x->op, false);
    if (!k || facts.bit_field_matches.contains(x->dst) || !unclaimed(x->dst) || facts.fused_compares.contains(x->dst) ||
        facts.idiom_matches.contains(x->dst))
      return;
    IrOperand other;
    if (x->rhs.is_value_of(l.dst)) other = x->lhs;
    else if (x->op != IrBinOp::Sub) other = x->rhs;
    else return;
    if (other.is_value() && defines_any(lp + 1, *rp, {other.id()})) return;
    out.load_operands[key] = LoadOperand{other, l.ptr, l.ty, *k, static_cast<std::uint32_t>(*rp)};
  }
};

}  // namespace

void scan_block_memory(const IrFunction& f, const IrBlock& b, const FunctionFacts& facts, BlockFacts& out) {
  Scanner s{f, b, facts, out};
  for (std::size_t p = 0; p < b.insts.size(); ++p)
    if (const auto* l = std::get_if<inst::Load>(&b.insts[p])) s.copies(p, *l);
  for (std::size_t p = 0; p < b.insts.size(); ++p)
    if (const auto* l = std::get_if<inst::Load>(&b.insts[p])) s.rmw(p, *l);
  for (std::size_t p = 0; p < b.insts.size(); ++p)
    if (const auto* l = std::get_if<inst::Load>(&b.insts[p])) s.source_operand(p, *l);
}

}  // namespace cc_core::vmir_select
