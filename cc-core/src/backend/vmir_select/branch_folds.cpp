// Whole-function folds for branches and stores: conditional branches on one
// bit of a value become bit tests (of a data register or of the byte in
// memory that holds the bit), and global addresses only stored as 32-bit
// values are written as immediates.
#include <bit>

#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

std::uint32_t load_width(IrType t) {
  return t == IrType::I8 || t == IrType::U8 ? 8 : t == IrType::I16 || t == IrType::U16 ? 16 : 32;
}

std::uint16_t last_byte(IrType t) {
  return t == IrType::I8 || t == IrType::U8 ? 0 : t == IrType::I16 || t == IrType::U16 ? 1 : 3;
}


std::uint32_t uses_of(const HashMap<ValId, std::uint32_t>& counts, ValId v) {
  auto it = counts.find(v);
  return it == counts.end() ? 0 : it->second;
}

bool plain_load(const IrInst& i, const HashMap<ValId, std::uint32_t>& counts) {
  const auto* l = std::get_if<inst::Load>(&i);
  return l && !l->is_volatile && is_small_int(l->ty) && uses_of(counts, l->dst) == 1;
}

bool stack_or_call(const IrInst& i) {
  return std::holds_alternative<inst::Call>(i) || std::holds_alternative<inst::Asm>(i) ||
         std::holds_alternative<inst::DynAlloca>(i) || std::holds_alternative<inst::SaveSP>(i) ||
         std::holds_alternative<inst::RestoreSP>(i);
}

struct BitTestFinder {
  const IrFunction& f;
  const FunctionFacts& facts;
  std::uint8_t cpu;
  HashSet<ValId> step_pointers;
  HashMap<ValId, BitTestBranch> out;
  HashSet<ValId> folded;

  void block(const IrBlock& b) {
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || !br->cond.is_value()) return;
    ValId c = br->cond.id();
    ValId x = c;
    std::int64_t k = 0;
    bool polarity = false;
    if (auto it = facts.fused_compares.find(c); it != facts.fused_compares.end()) {
      const FusedCompare& fc = it->second;
      if (!is_small_int(fc.ty) || (fc.op != IrBinOp::CmpNe && fc.op != IrBinOp::CmpEq)) return;
      if (fc.lhs.is_const() == fc.rhs.is_const()) return;
      const IrOperand& kop = fc.lhs.is_const() ? fc.lhs : fc.rhs;
      x = (fc.lhs.is_const() ? fc.rhs : fc.lhs).id();
      k = kop.constant();
      polarity = fc.op == IrBinOp::CmpNe ? k != 0 : k == 0;
    } else if (auto t = f.value_types.find(c); t != f.value_types.end() && !is_small_int(t->second)) {
      return;
    }
    HashMap<ValId, std::size_t> defs;
    for (std::size_t p = 0; p < b.insts.size(); ++p)
      if (auto d = first_def(b.insts[p])) defs.try_emplace(*d, p);
    auto xd = defs.find(x);
    if (xd == defs.end()) return;
    const std::size_t and_pos = xd->second;
    const auto* a = std::get_if<inst::BinOp>(&b.insts[and_pos]);
    if (!a || a->op != IrBinOp::And || a->lhs.is_const() == a->rhs.is_const()) return;
    if (uses_of(facts.use_counts, x) != 1) return;
    std::int64_t m = (a->lhs.is_const() ? a->lhs : a->rhs).constant();
    IrOperand y = a->lhs.is_const() ? a->rhs : a->lhs;
    // A value taken into a bit-field extract has no register of its own:
    // the branch tests the extract instead.
    if (facts.bit_field_claimed.contains(y.id())) return;
    if (m <= 0 || !std::has_single_bit(static_cast<std::uint64_t>(m))) return;
    auto bit = static_cast<std::uint32_t>(std::countr_zero(static_cast<std::uint64_t>(m)));
    if (bit >= type_bytes(a->ty) * 8 || (k != 0 && k != m)) return;
    if (memory_form(b, defs, c, x, y.id(), bit, polarity)) return;
    for (std::size_t p = and_pos + 1; p < b.insts.size(); ++p)
      if (stack_or_call(b.insts[p])) return;
    if (bit > 31 || folded.contains(y.id())) return;
    BitTestBranch t{1, static_cast<std::uint8_t>(bit), polarity, 0, y};
    record(c, x, t);
  }

  void record(ValId c, ValId x, const BitTestBranch& t) {
    out[c] = t;
    if (x != c) out[x] = t;
    folded.insert(x);
  }

  bool memory_form(const IrBlock& b, const HashMap<ValId, std::size_t>& defs, ValId c, ValId x, ValId y,
                   std::uint32_t bit, bool polarity) {
    // The memory is read at each branch on c: a condition that decides
    // several branches would read it again after later stores.
    if (uses_of(facts.use_counts, c) != 1) return false;
    auto yd = defs.find(y);
    if (yd == defs.end()) return false;
    std::size_t load_pos = yd->second;
    std::optional<ValId> cast;
    if (!plain_load(b.insts[load_pos], facts.use_counts)) {
      const auto* k = std::get_if<inst::Cast>(&b.insts[load_pos]);
      if (!k || uses_of(facts.use_counts, y) != 1 || !is_small_int(k->from) || !is_small_int(k->to) ||
          !k->src.is_value())
        return false;
      if (k->kind != IrCastKind::Sext && k->kind != IrCastKind::Zext && k->kind != IrCastKind::Trunc &&
          k->kind != IrCastKind::Bitcast)
        return false;
      auto sd = defs.find(k->src.id());
      if (sd == defs.end() || sd->second >= load_pos || !plain_load(b.insts[sd->second], facts.use_counts))
        return false;
      cast = y;
      load_pos = sd->second;
    }
    const auto& l = std::get<inst::Load>(b.insts[load_pos]);
    if (bit >= load_width(l.ty)) return false;
    if (l.ptr.is_value() && step_pointers.contains(l.ptr.id())) return false;
    if (!address_survives_edge_copies(f.blocks, b, l.ptr, facts.displacement_folds, facts.indexed_addresses))
      return false;
    auto d = static_cast<std::uint16_t>(last_byte(l.ty) - bit / 8);
    if (cpu == 0 && l.ptr.is_value())
      if (auto ix = facts.indexed_addresses.find(l.ptr.id()); ix != facts.indexed_addresses.end()) {
        std::int64_t total = std::int64_t{ix->second.displacement} + d;
        if (total < -128 || total > 127) return false;
      }
    for (std::size_t p = load_pos + 1; p < b.insts.size(); ++p) {
      const IrInst& i = b.insts[p];
      auto dd = first_def(i);
      if (dd && (*dd == x || (cast && *dd == *cast))) continue;
      if (std::holds_alternative<inst::Store>(i) || stack_or_call(i)) return false;
      if (const auto* v = std::get_if<inst::Load>(&i); v && v->is_volatile) return false;
    }
    record(c, x, BitTestBranch{0, static_cast<std::uint8_t>(bit % 8), polarity, d, l.ptr});
    folded.insert(l.dst);
    if (cast) folded.insert(*cast);
    return true;
  }
};

}  // namespace

std::optional<ValId> first_def(const IrInst& i) {
  std::optional<ValId> d;
  ir::for_each_def(i, [&](ValId v) {
    if (!d) d = v;
  });
  return d;
}

bool is_small_int(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::I16: case IrType::I32: case IrType::U8: case IrType::U16: case IrType::U32:
      return true;
    default:
      return false;
  }
}

bool address_survives_edge_copies(const std::vector<IrBlock>& blocks, const IrBlock& block, const IrOperand& address,
                                  const HashMap<ValId, DisplacementFold>& displacement_folds,
                                  const HashMap<ValId, IndexedAddress>& indexed_addresses) {
  const auto* br = std::get_if<term::Br>(&block.term);
  if (!br) return true;
  HashSet<ValId> copied;
  for (const auto& s : blocks) {
    if (s.id != br->then_bb && s.id != br->else_bb) continue;
    for (const auto& i : s.insts)
      if (const auto* p = std::get_if<inst::Phi>(&i))
        for (const auto& a : p->args)
          if (a.block == block.id && !a.value.is_value_of(p->dst)) copied.insert(p->dst);
  }
  if (copied.empty()) return true;
  HashSet<ValId> seen;
  std::vector<IrOperand> work{address};
  while (!work.empty()) {
    IrOperand o = work.back();
    work.pop_back();
    if (!o.is_value() || !seen.insert(o.id()).second) continue;
    if (auto ix = indexed_addresses.find(o.id()); ix != indexed_addresses.end()) {
      work.push_back(ix->second.base);
      work.push_back(IrOperand::v(ix->second.index));
    } else if (auto df = displacement_folds.find(o.id()); df != displacement_folds.end()) {
      work.push_back(df->second.base);
    } else if (copied.contains(o.id())) {
      return false;
    }
  }
  return true;
}

HashMap<ValId, BitTestBranch> find_bit_test_branches(const IrFunction& f, const FunctionFacts& facts,
                                                     std::uint8_t cpu, HashSet<ValId>& folded) {
  BitTestFinder finder{f, facts, cpu, {}, {}, {}};
  for (const auto* steps : {&f.iv_rewrites, &f.iv_rewrites_late})
    for (const auto& [k, e] : *steps) {
      finder.step_pointers.insert(k);
      finder.step_pointers.insert(e.first);
    }
  for (const auto& b : f.blocks) finder.block(b);
  folded.insert(finder.folded.begin(), finder.folded.end());
  return std::move(finder.out);
}

HashMap<ValId, MemoryValue> find_branch_memory_operands(const IrFunction& f, const FunctionFacts& facts,
                                                         std::uint8_t cpu, HashSet<ValId>& folded) {
  HashMap<ValId, MemoryValue> out;
  HashSet<ValId> step_pointers;
  for (const auto* steps : {&f.iv_rewrites, &f.iv_rewrites_late})
    for (const auto& [k, e] : *steps) {
      step_pointers.insert(k);
      step_pointers.insert(e.first);
    }
  auto narrow = [](IrType t) { return is_small_int(t) || t == IrType::Ptr; };
  for (const auto& b : f.blocks) {
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || !br->cond.is_value()) continue;
    ValId c = br->cond.id();
    ValId w = c;
    std::int64_t k = 0;
    std::optional<IrType> cmp_ty;
    if (auto it = facts.fused_compares.find(c); it != facts.fused_compares.end()) {
      const FusedCompare& fc = it->second;
      if (!narrow(fc.ty) || fc.lhs.is_const() == fc.rhs.is_const()) continue;
      w = (fc.lhs.is_const() ? fc.rhs : fc.lhs).id();
      k = (fc.lhs.is_const() ? fc.lhs : fc.rhs).constant();
      cmp_ty = fc.ty;
    } else if (auto t = f.value_types.find(c); t != f.value_types.end() && !narrow(t->second)) {
      continue;
    }
    std::optional<std::size_t> load_pos;
    for (std::size_t p = 0; p < b.insts.size() && !load_pos; ++p)
      if (auto d = first_def(b.insts[p]); d && *d == w) load_pos = p;
    if (!load_pos) continue;
    const auto* l = std::get_if<inst::Load>(&b.insts[*load_pos]);
    if (!l || l->is_volatile || uses_of(facts.use_counts, w) != 1 || !narrow(l->ty)) continue;
    // Each branch on c reads the memory again: only one may.
    if (c != w && uses_of(facts.use_counts, c) != 1) continue;
    // The compare reads the memory at the load's width.
    if (cmp_ty && load_width(*cmp_ty == IrType::Ptr ? IrType::U32 : *cmp_ty) !=
                      load_width(l->ty == IrType::Ptr ? IrType::U32 : l->ty))
      continue;
    if (!address_survives_edge_copies(f.blocks, b, l->ptr, facts.displacement_folds, facts.indexed_addresses))
      continue;
    if (l->ptr.is_value() && step_pointers.contains(l->ptr.id())) continue;
    if (k != 0) {
      bool fits = true;
      switch (l->ty) {
        case IrType::I8: fits = k >= -128 && k <= 255; break;
        case IrType::I16: fits = k >= -32768 && k <= 65535; break;
        case IrType::U8: fits = k >= 0 && k <= 255; break;
        case IrType::U16: fits = k >= 0 && k <= 65535; break;
        default: break;
      }
      if (!fits) continue;
    }
    if (cpu == 0 && l->ptr.is_value())
      if (auto ix = facts.indexed_addresses.find(l->ptr.id());
          ix != facts.indexed_addresses.end() && (ix->second.displacement < -128 || ix->second.displacement > 127))
        continue;
    bool clean = true;
    for (std::size_t p = *load_pos + 1; p < b.insts.size() && clean; ++p) {
      const IrInst& i = b.insts[p];
      if (auto d = first_def(i); d && *d == c) continue;
      if (std::holds_alternative<inst::Store>(i) || stack_or_call(i)) clean = false;
      if (const auto* v = std::get_if<inst::Load>(&i); v && v->is_volatile) clean = false;
    }
    if (!clean) continue;
    out[w] = MemoryValue{l->ptr, l->ty};
    folded.insert(w);
  }
  return out;
}

HashMap<ValId, std::string> stored_global_addresses(const IrFunction& f,
                                                    const HashMap<ValId, std::uint32_t>& use_counts) {
  HashMap<ValId, std::string> out;
  if (f.blocks.empty() || use_counts.empty()) return out;
  HashMap<ValId, const std::string*> candidates;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* g = std::get_if<inst::GlobalAddr>(&i); g && uses_of(use_counts, g->dst) == 1)
        candidates[g->dst] = &g->name;
  if (candidates.empty()) return out;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* s = std::get_if<inst::Store>(&i);
          s && s->val.is_value() && (s->ty == IrType::I32 || s->ty == IrType::U32 || s->ty == IrType::Ptr))
        if (auto it = candidates.find(s->val.id()); it != candidates.end()) out[it->first] = *it->second;
  return out;
}

}  // namespace cc_core::vmir_select
