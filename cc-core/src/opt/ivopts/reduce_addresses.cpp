// Strength reduction of addresses: a gep or pointer add inside a loop whose
// offset is an affine function of an induction variable becomes a pointer
// phi stepped once per iteration; addresses that share base, counter, step
// and term and differ by a constant share one phi plus constant geps.
//
// A loop may already carry a pointer phi for such a group, made by an earlier
// run over a chosen set of addresses (the inliner prepares only the addresses
// that feed calls): a phi whose start is the group's base plus its term plus
// a constant and which steps by the group's step is the group's phi moved by
// a constant, so the group's addresses are served by constant geps from it
// instead of by a second phi that steps in lockstep with it.
//
// Pointers are 32 bits wide, so a 32-bit offset computed modulo 2^32 gives
// the same address as its affine form; an 8- or 16-bit offset would wrap at
// its own width, so narrow offsets are left alone.
#include <algorithm>
#include <map>
#include <tuple>

#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/ivopts/ivopts.hpp"

namespace cc_core::ivopts {

namespace {

struct ScaledStep {
  bool is_value = false;
  std::int64_t amount = 0;  // constant step in bytes
  ValId value = 0;          // value step
  std::uint32_t mult = 0;
  auto key() const { return std::make_tuple(is_value, value, amount, mult); }
};

struct AddrKey {
  ValId base = 0;
  ValId iv = 0;
  ScaledStep step;
  bool has_term = false;
  ValId term = 0;
  std::int64_t term_mult = 0;
  auto key() const {
    return std::make_tuple(base, iv, step.key(), has_term, term, term_mult);
  }
  bool operator<(const AddrKey& o) const { return key() < o.key(); }
};

struct AddrRecord {
  std::vector<std::pair<ValId, std::int64_t>> members;
  ValId base = 0;
  bool has_term = false;
  ValId term = 0;
  std::int64_t term_mult = 0;
  ScaledStep step;
  std::size_t header = 0, latch = 0, entry = 0;
  std::int64_t min_offset = 0;
  // A header phi already walking the group's addresses, and the offset of
  // its value from the group's address at offset 0; 0 when there is none.
  ValId serving = 0;
  std::int64_t serving_offset = 0;
  auto sort_key() const {
    return std::make_tuple(header, entry, latch, members.front().first, min_offset, step.is_value,
                           step.value, step.is_value ? std::int64_t{step.mult} : step.amount);
  }
};

// Blocks from which `latch` is reached, walking predecessors without bound.
HashSet<std::size_t> reaching_latch(const DomTree& dom, std::size_t latch) {
  HashSet<std::size_t> seen{latch};
  std::vector<std::size_t> stack{latch};
  while (!stack.empty()) {
    std::size_t b = stack.back();
    stack.pop_back();
    if (b >= dom.preds.size()) continue;
    for (std::size_t p : dom.preds[b])
      if (seen.insert(p).second) stack.push_back(p);
  }
  return seen;
}

IrType type_of(const IrFunction& f, ValId v) {
  if (auto t = f.value_types.find(v); t != f.value_types.end()) return t->second;
  return IrType::I32;
}

// An existing U32 binop `w op k` in the entry block or one dominating it.
std::optional<ValId> find_scaled_step(const IrFunction& f, const DomTree& dom, std::size_t entry,
                                      IrBinOp op, ValId w, std::int64_t k) {
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    if (b != entry && !dom.dominates_pos(b, entry)) continue;
    for (const auto& i : f.blocks[b].insts) {
      const auto* x = inst_as<inst::BinOp>(i);
      if (x && x->ty == IrType::U32 && x->op == op && x->lhs.is_value_of(w) &&
          x->rhs == IrOperand::c(k))
        return x->dst;
    }
  }
  return std::nullopt;
}

// Maps every member of `r` to the phi `p`, whose value is the group's
// address at offset `p_offset`, or to a constant gep from it placed after
// the header's phis, each new one in front of the ones before it.
void serve_members(IrFunction& f, const AddrRecord& r, ValId p, std::int64_t p_offset,
                   gvn::ReplacementMap& repl) {
  IrBlock& h = f.blocks[r.header];
  std::size_t after_phis = 0;
  for (std::size_t k = 0; k < h.insts.size(); ++k)
    if (inst_as<inst::Phi>(h.insts[k])) after_phis = k + 1;
  std::map<std::int64_t, ValId> served;
  for (const auto& [v, off] : r.members) {
    std::int64_t delta;
    if (__builtin_sub_overflow(off, p_offset, &delta)) continue;
    if (delta == 0) {
      repl[v] = IrOperand::v(p);
      continue;
    }
    auto it = served.find(delta);
    if (it == served.end()) {
      const ValId g = ir::fresh_value(f, IrType::Ptr);
      ir::block_insert_inst(f.blocks[r.header], after_phis,
                            inst::Gep{g, IrType::I8, IrOperand::v(p), IrOperand::c(delta), 1});
      it = served.emplace(delta, g).first;
    }
    repl[v] = IrOperand::v(it->second);
  }
}

// The constant c when `start` is the record's base plus its term (when it has
// one) plus c, read through at most four geps.
std::optional<std::int64_t> offset_from_base(const IrFunction& f, const DefBlockMap& defs,
                                             const IrOperand& start, const AddrRecord& r) {
  if (!start.is_value()) return std::nullopt;
  ValId v = start.id();
  std::int64_t off = 0;
  bool term_seen = !r.has_term;
  for (int depth = 0; depth < 4; ++depth) {
    if (term_seen && v == r.base) return off;
    const IrInst* d = find_definition(f, defs, v);
    const auto* g = d ? inst_as<inst::Gep>(*d) : nullptr;
    if (!g || !g->base.is_value()) return std::nullopt;
    if (g->offset.is_const()) {
      std::int64_t c;
      if (__builtin_mul_overflow(g->offset.constant(), std::int64_t{g->stride}, &c) ||
          __builtin_add_overflow(off, c, &off))
        return std::nullopt;
    } else if (!term_seen && g->offset.is_value_of(r.term) &&
               std::int64_t{g->stride} == r.term_mult) {
      term_seen = true;
    } else {
      return std::nullopt;
    }
    v = g->base.id();
  }
  if (term_seen && v == r.base) return off;
  return std::nullopt;
}

// The first pointer phi of the record's header that starts at the record's
// base (and term) plus a constant and steps by the record's constant step.
void find_serving_phi(const IrFunction& f, const DefBlockMap& defs, AddrRecord& r) {
  if (r.step.is_value) return;
  const BlockId entry_id = f.blocks[r.entry].id;
  const BlockId latch_id = f.blocks[r.latch].id;
  for (const auto& inst : f.blocks[r.header].insts) {
    const auto* phi = inst_as<inst::Phi>(inst);
    if (!phi) continue;
    if (phi->ty != IrType::Ptr || phi->args.size() != 2) continue;
    const PhiIncoming* in = incoming_from(*phi, entry_id);
    const PhiIncoming* back = incoming_from(*phi, latch_id);
    if (!in || !back || in == back || !back->value.is_value()) continue;
    const IrInst* d = find_definition(f, defs, back->value.id());
    const auto* g = d ? inst_as<inst::Gep>(*d) : nullptr;
    std::int64_t step;
    if (!g || !g->base.is_value_of(phi->dst) || !g->offset.is_const() ||
        __builtin_mul_overflow(g->offset.constant(), std::int64_t{g->stride}, &step) ||
        step != r.step.amount)
      continue;
    if (auto off = offset_from_base(f, defs, in->value, r)) {
      r.serving = phi->dst;
      r.serving_offset = *off;
      return;
    }
  }
}

}  // namespace

bool strength_reduce_addresses(IrFunction& f, const HashSet<ValId>* only) {
  if (only && only->empty()) return false;
  const auto fl = analyze_function_loops(f);
  if (!fl) return false;
  const DomTree& dom = fl->dom;
  const LoopMap& loops = fl->loops;
  const DefBlockMap& defs = fl->defs;
  const UseBlockMap& uses = fl->uses;
  std::vector<AddrRecord> records;
  for (const AdmittedLoop& l : admitted_loops(loops, dom)) {
    const LoopBlockSet& loop = *l.blocks;
    // Built on the first reader outside the loop: most addresses have none.
    std::optional<HashSet<std::size_t>> reach;
    const BasicIvs bivs = find_basic_ivs(f, l.header, l.entry, l.latch, loop, defs);
    if (bivs.ivs.empty()) continue;
    std::map<AddrKey, std::vector<std::pair<ValId, std::int64_t>>> groups;
    std::vector<std::size_t> order(loop.begin(), loop.end());
    std::sort(order.begin(), order.end());
    for (std::size_t b : order) {
      for (const auto& inst : f.blocks[b].insts) {
        ValId dst;
        IrOperand base, offset;
        std::int64_t stride;
        if (const auto* g = inst_as<inst::Gep>(inst)) {
          dst = g->dst;
          base = g->base;
          offset = g->offset;
          stride = g->stride;
        } else if (const auto* a = inst_as<inst::BinOp>(inst);
                   a && a->op == IrBinOp::Add && a->ty == IrType::Ptr) {
          dst = a->dst;
          if (a->lhs.is_value() && !defined_in_loop(defs, loop, a->lhs.id())) {
            base = a->lhs;
            offset = a->rhs;
          } else if (a->rhs.is_value() && !defined_in_loop(defs, loop, a->rhs.id())) {
            base = a->rhs;
            offset = a->lhs;
          } else {
            continue;
          }
          stride = 1;
        } else {
          continue;
        }
        if (only && !only->contains(dst)) continue;
        if (!base.is_value() || defined_in_loop(defs, loop, base.id())) continue;
        auto u = uses.find(dst);
        if (u == uses.end() || u->second.empty()) continue;
        bool readers_ok = true;
        for (std::size_t r : u->second) {
          if (loop.contains(r)) continue;
          if (!reach) reach = reaching_latch(dom, l.latch);
          if (reach->contains(r) || !(r == b || dom.dominates_pos(b, r))) readers_ok = false;
        }
        if (!readers_ok) continue;
        if (!offset.is_value()) continue;
        const IrType off_ty = type_of(f, offset.id());
        if (ir::is_integer_type(off_ty) && ir::int_width(off_ty) < 32) continue;
        auto form = affine_form(f, bivs.ivs, bivs.no_wrap, defs, loop, offset.id(), 0);
        if (!form) continue;
        auto ivit = bivs.ivs.find(form->iv);
        if (ivit == bivs.ivs.end()) continue;
        const IvInfo& iv = ivit->second;
        std::int64_t cs, off_s;
        if (__builtin_mul_overflow(form->coef, stride, &cs) || cs < 1) continue;
        if (__builtin_mul_overflow(form->offset, stride, &off_s)) continue;
        AddrKey key;
        key.base = base.id();
        key.iv = form->iv;
        if (iv.step_kind == IvStepKind::Const) {
          if (__builtin_mul_overflow(iv.step_const, cs, &key.step.amount) || key.step.amount == 0)
            continue;
        } else {
          key.step.is_value = true;
          key.step.value = iv.step_value;
          if (cs > UINT32_MAX) continue;
          key.step.mult = static_cast<std::uint32_t>(cs);
        }
        std::int64_t member_off;
        if (form->has_invariant || iv.init.is_const()) {
          if (!iv.init.is_const()) continue;
          std::int64_t xs;
          if (__builtin_mul_overflow(iv.init.constant(), cs, &xs) ||
              __builtin_add_overflow(xs, off_s, &member_off))
            continue;
          if (form->has_invariant) {
            if (stride > UINT32_MAX) continue;
            key.has_term = true;
            key.term = form->invariant;
            key.term_mult = stride;
          }
        } else {
          const IrType init_ty = type_of(f, iv.init.id());
          if (cs > UINT32_MAX || (ir::is_integer_type(init_ty) && ir::int_width(init_ty) < 32))
            continue;
          member_off = off_s;
          key.has_term = true;
          key.term = iv.init.id();
          key.term_mult = cs;
        }
        groups[key].emplace_back(dst, member_off);
      }
    }
    for (auto& [key, members] : groups) {
      AddrRecord r;
      r.members = members;
      std::sort(r.members.begin(), r.members.end());
      r.base = key.base;
      r.has_term = key.has_term;
      r.term = key.term;
      r.term_mult = key.term_mult;
      r.step = key.step;
      r.header = l.header;
      r.latch = l.latch;
      r.entry = l.entry;
      r.min_offset = r.members.front().second;
      for (const auto& m : r.members) r.min_offset = std::min(r.min_offset, m.second);
      find_serving_phi(f, defs, r);
      records.push_back(std::move(r));
    }
  }
  if (records.empty()) return false;
  std::stable_sort(records.begin(), records.end(),
                   [](const AddrRecord& a, const AddrRecord& b) { return a.sort_key() < b.sort_key(); });
  gvn::ReplacementMap repl;
  for (const AddrRecord& r : records) {
    if (r.serving != 0) {
      serve_members(f, r, r.serving, r.serving_offset, repl);
      continue;
    }
    const ValId p = ir::fresh_value(f, IrType::Ptr);
    const ValId q = ir::fresh_value(f, IrType::Ptr);
    IrBlock& entry = f.blocks[r.entry];
    IrOperand start = IrOperand::v(r.base);
    if (r.has_term) {
      const ValId a = ir::fresh_value(f, IrType::Ptr);
      ir::block_push_inst(entry, inst::Gep{a, IrType::I8, IrOperand::v(r.base), IrOperand::v(r.term),
                                           static_cast<std::uint32_t>(r.term_mult)});
      start = IrOperand::v(a);
      if (r.min_offset != 0) {
        const ValId b = ir::fresh_value(f, IrType::Ptr);
        ir::block_push_inst(entry, inst::Gep{b, IrType::I8, start, IrOperand::c(r.min_offset), 1});
        start = IrOperand::v(b);
      }
    } else if (r.min_offset != 0) {
      const ValId a = ir::fresh_value(f, IrType::Ptr);
      ir::block_push_inst(entry, inst::Gep{a, IrType::I8, start, IrOperand::c(r.min_offset), 1});
      start = IrOperand::v(a);
    }
    IrBlock& header = f.blocks[r.header];
    ir::block_insert_inst(header, 0,
                          inst::Phi{p, IrType::Ptr,
                                    {PhiIncoming{start, f.blocks[r.entry].id},
                                     PhiIncoming{IrOperand::v(q), f.blocks[r.latch].id}}});
    IrOperand d;
    if (!r.step.is_value) {
      d = IrOperand::c(r.step.amount);
    } else if (r.step.mult == 1) {
      d = IrOperand::v(r.step.value);
    } else {
      IrBinOp op = IrBinOp::Mul;
      std::int64_t k = r.step.mult;
      if (r.step.mult == 2 || r.step.mult == 4) {
        op = IrBinOp::Shl;
        k = r.step.mult == 2 ? 1 : 2;
      }
      if (auto found = find_scaled_step(f, dom, r.entry, op, r.step.value, k)) {
        d = IrOperand::v(*found);
      } else {
        const ValId s = ir::fresh_value(f, IrType::U32);
        ir::block_push_inst(f.blocks[r.entry],
                            inst::BinOp{s, op, IrType::U32, IrOperand::v(r.step.value), IrOperand::c(k)});
        d = IrOperand::v(s);
      }
    }
    ir::block_push_inst(f.blocks[r.latch], inst::Gep{q, IrType::I8, IrOperand::v(p), d, 1});
    serve_members(f, r, p, r.min_offset, repl);
  }
  gvn::replace_uses(f, repl);
  return true;
}

}  // namespace cc_core::ivopts
