// Strength reduction of values: an integer value a loop recomputes from an
// induction variable (4 * i + 8, -i, i * 3 + n) becomes a header phi of its
// own, started at the first iteration's value and advanced by a constant.
//
// The new phi works in the value's own type, so its running sum wraps
// exactly where the replaced arithmetic would; start and step are
// normalised to that width.
#include <algorithm>
#include <map>
#include <tuple>

#include "cc-core/gvn.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/ivopts/ivopts.hpp"

namespace cc_core::ivopts {

namespace {

// Works in two stages: a scan of each admitted loop that only reads the function, then all edits
// together, so the loop, definition and use maps stay valid during the scan. Values that
// affine_form expresses as coef * iv + offset, perhaps plus one invariant, become candidates, and
// those read by something other than a candidate are grouped by equal form and type. A group that
// passes the checks yields one record, which either reuses a header phi that already counts the
// same way or asks for a new one. The sorted records then become instructions, and the readers are
// redirected in one pass.
struct GroupKey {
  std::int64_t coef, offset;
  ValId iv;
  bool has_inv;
  ValId inv;
  IrType ty;
  // An absent invariant compares as 0, so two forms without one are equal whatever their inv field
  // holds. The type is part of the key because equal forms of different widths wrap at different
  // points.
  auto key() const { return std::make_tuple(coef, offset, iv, has_inv, has_inv ? inv : 0, ty); }
  bool operator<(const GroupKey& o) const { return key() < o.key(); }
};

struct ValueRecord {
  std::vector<ValId> values;
  bool has_inv = false;
  ValId inv = 0;
  bool reuse = false;
  ValId reused = 0;
  std::size_t header = 0, latch = 0, entry = 0;
  std::int64_t start = 0, step = 0;
  IrType ty = IrType::I32;
  auto sort_key() const {
    return std::make_tuple(header, entry, latch, values.front(), start, step, has_inv, inv);
  }
};

struct ExistingStep {
  IrOperand init;
  std::int64_t step;
  IrType ty;
  ValId phi;
};

}  // namespace

bool strength_reduce_values(IrFunction& f) {
  const auto fl = analyze_function_loops(f);
  if (!fl) return false;
  const DomTree& dom = fl->dom;
  const LoopMap& loops = fl->loops;
  const DefBlockMap& defs = fl->defs;
  const UseBlockMap& uses = fl->uses;
  std::vector<ValueRecord> records;
  for (const AdmittedLoop& l : admitted_loops(loops, dom)) {
    const LoopBlockSet& loop = *l.blocks;
    const BasicIvs bivs = find_basic_ivs(f, l.header, l.entry, l.latch, loop, defs);
    if (bivs.ivs.empty()) continue;
    const IrBlock& hb = f.blocks[l.header];
    // Values that header phis receive over the back edge; they are the steps of existing counters
    // and are kept out of the candidates below.
    HashSet<ValId> latch_values;
    std::vector<ExistingStep> existing;
    for (const auto& i : hb.insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi) continue;
      const PhiIncoming* from_latch = incoming_from(*phi, static_cast<BlockId>(l.latch));
      if (from_latch && from_latch->value.is_value()) latch_values.insert(from_latch->value.id());
      if (phi->args.size() != 2 || !from_latch || !from_latch->value.is_value()) continue;
      const PhiIncoming* from_entry = incoming_from(*phi, static_cast<BlockId>(l.entry));
      if (!from_entry) continue;
      const ValId next = from_latch->value.id();
      auto d = defs.find(next);
      // Only a step computed in the latch counts, which is also where the step of a new phi is
      // placed.
      if (d == defs.end() || d->second.block != l.latch) continue;
      const auto* add = inst_as<inst::BinOp>(*find_definition(f, defs, next));
      if (!add || add->op != IrBinOp::Add || !add->lhs.is_value_of(phi->dst) || !add->rhs.is_const())
        continue;
      existing.push_back({from_entry->value, add->rhs.constant(), phi->ty, phi->dst});
    }
    // Candidates.
    std::map<ValId, std::pair<AffineForm, IrType>> cands;
    std::vector<std::size_t> order(loop.begin(), loop.end());
    std::sort(order.begin(), order.end());
    for (std::size_t b : order) {
      for (const auto& i : f.blocks[b].insts) {
        ValId v;
        IrType ty;
        if (const auto* x = inst_as<inst::BinOp>(i)) {
          if (x->op != IrBinOp::Add && x->op != IrBinOp::Sub && x->op != IrBinOp::Mul &&
              x->op != IrBinOp::Shl)
            continue;
          v = x->dst;
          ty = x->ty;
        } else if (const auto* n = inst_as<inst::Neg>(i)) {
          v = n->dst;
          ty = n->ty;
        } else {
          continue;
        }
        // The counters themselves and their next values are passed over, as is anything wider than
        // 32 bits.
        if (!is_int_of_32_bits_or_less(ty) || bivs.ivs.contains(v) || latch_values.contains(v)) continue;
        bool inside = true;
        // A value read outside the loop is dropped. One with no recorded use passes here but can
        // never become a root.
        if (auto u = uses.find(v); u != uses.end())
          for (std::size_t r : u->second) inside = inside && loop.contains(r);
        if (!inside) continue;
        auto form = affine_form(f, bivs.ivs, bivs.no_wrap, defs, loop, v, 0);
        if (!form || form->coef == 0) continue;
        cands.emplace(v, std::make_pair(*form, ty));
      }
    }
    // Roots: a candidate with a reader that is not a candidate (every
    // reader of a candidate lies in the loop).
    HashSet<ValId> roots;
    for (std::size_t b : order) {
      for (const auto& i : f.blocks[b].insts) {
        auto r = inst_result(i);
        // Reads made by candidates do not count. If 4 * i is read only by 4 * i + 8, just the sum
        // becomes a root and gets a phi.
        if (r && cands.contains(*r)) continue;
        ir::for_each_used_value(i, [&](ValId v) {
          if (cands.contains(v)) roots.insert(v);
        });
      }
      for (ValId t : ir::terminator_used_values(f.blocks[b].term))
        if (cands.contains(t)) roots.insert(t);
    }
    std::map<GroupKey, std::vector<ValId>> groups;
    for (const auto& [v, ft] : cands) {
      if (!roots.contains(v)) continue;
      const AffineForm& fm = ft.first;
      // With a coefficient of 1, i + 8 or i + n is a single addition already and is left alone;
      // only i + n + 8, with both parts, goes on.
      if (fm.coef == 1 && !(fm.offset != 0 && fm.has_invariant)) continue;
      groups[GroupKey{fm.coef, fm.offset, fm.iv, fm.has_invariant, fm.invariant, ft.second}]
          .push_back(v);
    }
    for (auto& [k, vals] : groups) {
      std::sort(vals.begin(), vals.end());
      // The invariant becomes an operand of the phi or of the start addition, so it must have
      // exactly the group's type.
      if (k.has_inv) {
        auto t = f.value_types.find(k.inv);
        if (t == f.value_types.end() || t->second != k.ty) continue;
      }
      const IvInfo& iv = bivs.ivs.at(k.iv);
      if (iv.step_kind != IvStepKind::Const || !iv.init.is_const()) continue;
      std::int64_t step, start;
      // Start and step are worked out in 64 bits, and the group is given up on overflow. For 4 * i
      // + 8 with i starting at 0 and stepping by 1, step is 4 and start is 8.
      if (__builtin_mul_overflow(k.coef, iv.step_const, &step) || step == 0) continue;
      if (__builtin_mul_overflow(k.coef, iv.init.constant(), &start) ||
          __builtin_add_overflow(start, k.offset, &start))
        continue;
      step = ir::normalize_to_type(step, k.ty);
      start = ir::normalize_to_type(start, k.ty);
      // A nonzero step can vanish at the type's width: 65536 * 65536 is 4294967296, which is 0 in
      // 32 bits.
      if (step == 0) continue;
      ValueRecord r;
      r.values = vals;
      r.has_inv = k.has_inv;
      r.inv = k.inv;
      r.header = l.header;
      r.latch = l.latch;
      r.entry = l.entry;
      r.start = start;
      r.step = step;
      r.ty = k.ty;
      if (!k.has_inv) {
        // A phi with the same constant start, step and type holds the same value in every
        // iteration. Groups with an invariant are not looked up, since their start is not a
        // constant.
        for (const auto& e : existing) {
          if (e.init == IrOperand::c(start) && e.step == step && e.ty == k.ty) {
            r.reuse = true;
            r.reused = e.phi;
            break;
          }
        }
      }
      records.push_back(std::move(r));
    }
  }
  if (records.empty()) return false;
  // The order fixes which record gets which fresh ids and where its instructions land.
  std::stable_sort(records.begin(), records.end(), [](const ValueRecord& a, const ValueRecord& b) {
    return a.sort_key() < b.sort_key();
  });
  gvn::ReplacementMap repl;
  for (const ValueRecord& r : records) {
    if (r.reuse) {
      for (ValId v : r.values) repl[v] = IrOperand::v(r.reused);
      continue;
    }
    const ValId p = ir::fresh_value(f, r.ty);
    const ValId q = ir::fresh_value(f, r.ty);
    IrOperand start = IrOperand::c(r.start);
    if (r.has_inv) {
      // With a zero constant part the invariant itself is the start; otherwise the sum is computed
      // once, at the end of the entry block.
      if (r.start == 0) {
        start = IrOperand::v(r.inv);
      } else {
        const ValId s = ir::fresh_value(f, r.ty);
        ir::block_push_inst(f.blocks[r.entry],
                            inst::BinOp{s, IrBinOp::Add, r.ty, IrOperand::v(r.inv), IrOperand::c(r.start)});
        start = IrOperand::v(s);
      }
    }
    // Inserting at index 0 keeps the phi ahead of the header's ordinary instructions.
    ir::block_insert_inst(f.blocks[r.header], 0,
                          inst::Phi{p, r.ty,
                                    {PhiIncoming{start, f.blocks[r.entry].id},
                                     PhiIncoming{IrOperand::v(q), f.blocks[r.latch].id}}});
    ir::block_push_inst(f.blocks[r.latch],
                        inst::BinOp{q, IrBinOp::Add, r.ty, IrOperand::v(p), IrOperand::c(r.step)});
    for (ValId v : r.values) repl[v] = IrOperand::v(p);
  }
  // Replacements are always phi results while the replaced values come from BinOp or Neg, so no
  // replacement is itself due to be replaced.
  gvn::replace_uses(f, repl);
  return true;
}

}  // namespace cc_core::ivopts
