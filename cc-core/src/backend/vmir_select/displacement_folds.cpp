// Pointer values folded as base plus a 16-bit displacement into the memory
// operands that use them: constant geps, pointer subtractions of a
// constant, and pointer additions of a constant where at least four share
// one root base. Chains collapse onto their root while the displacement
// stays within 16 bits.
#include <cstdint>
#include <limits>

#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/value_table.hpp"

namespace cc_core::vmir_select {

namespace {

struct FoldCandidate {
  IrOperand base;
  std::int64_t displacement = 0;
  bool from_pointer_add = false;
};

bool fits16(std::int64_t v) {
  return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max();
}

struct Folder {
  const IrFunction& f;
  const HashSet<ValId>& data_bank;
  HashMap<ValId, FoldCandidate> cands;
  ir::ValueMarks reg_uses;  // by id: most values have one
  IndexMap<ValId, BlockId> def_blocks;
  HashMap<ValId, BlockId> phi_blocks;
  IndexMap<BlockId, std::vector<BlockId>> succs;

  bool data_base(const IrOperand& o) const { return o.is_value() && data_bank.contains(o.id()); }

  void collect_candidates() {
    HashSet<ValId> stepped;
    for (const auto* steps : {&f.iv_rewrites, &f.iv_rewrites_late})
      for (const auto& [k, e] : *steps) stepped.insert(e.first);
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) {
        if (const auto* g = std::get_if<inst::Gep>(&i)) {
          if (stepped.contains(g->dst) || !g->offset.is_const() || data_base(g->base)) continue;
          std::int64_t prod = 0;
          if (__builtin_mul_overflow(g->offset.constant(), std::int64_t{g->stride}, &prod) || !fits16(prod)) continue;
          cands[g->dst] = {g->base, prod, false};
        } else if (const auto* a = std::get_if<inst::BinOp>(&i); a && a->ty == IrType::Ptr) {
          if (stepped.contains(a->dst)) continue;
          if (a->op == IrBinOp::Sub && a->lhs.is_value() && a->rhs.is_const()) {
            std::int64_t c = a->rhs.constant();
            if (c >= -32767 && c <= 32768 && !data_base(a->lhs)) cands[a->dst] = {a->lhs, -c, false};
          } else if (a->op == IrBinOp::Add && a->lhs.is_const() != a->rhs.is_const()) {
            const IrOperand& c = a->lhs.is_const() ? a->lhs : a->rhs;
            const IrOperand& p = a->lhs.is_const() ? a->rhs : a->lhs;
            if (fits16(c.constant()) && !data_base(p)) cands[a->dst] = {p, c.constant(), true};
          }
        }
      }
  }

  void use(const IrOperand& o) {
    if (o.is_value()) reg_uses.insert(o.id());
  }

  // The register an incoming phi value needs at the edge from `from`.
  void phi_input(ValId w, BlockId from) {
    auto c = cands.find(w);
    if (c == cands.end() || c->second.from_pointer_add) {
      reg_uses.insert(w);
      return;
    }
    IrOperand base = c->second.base;
    while (base.is_value()) {
      auto n = cands.find(base.id());
      if (n == cands.end()) break;
      base = n->second.base;
    }
    if (base.is_const()) return;
    ValId root = base.id();
    auto pb = phi_blocks.find(root);
    if (pb == phi_blocks.end()) {
      reg_uses.insert(root);
      return;
    }
    auto db = def_blocks.find(w);
    if (db == def_blocks.end()) {
      reg_uses.insert(w);
      return;
    }
    BlockId d = db->second, e = from, phi_block = pb->second;
    if (succs.empty()) {
      reg_uses.insert(d == e ? root : w);
      return;
    }
    // Is there a way from W's block to the edge on which the root phi is
    // redefined? Then W must travel in a register of its own.
    std::vector<std::pair<BlockId, bool>> work{{d, false}};
    HashSet<std::uint64_t> seen;
    while (!work.empty()) {
      auto [blk, marked] = work.back();
      work.pop_back();
      if (!seen.insert((std::uint64_t{blk} << 1) | (marked ? 1u : 0u)).second) continue;
      if (blk == e) {
        if (marked) {
          reg_uses.insert(w);
          return;
        }
        continue;
      }
      if (blk == phi_block && phi_block != d) continue;
      auto s = succs.find(blk);
      if (s == succs.end()) {
        reg_uses.insert(w);
        return;
      }
      bool into_phi = false;
      for (BlockId n : s->second) into_phi = into_phi || n == phi_block;
      for (BlockId n : s->second) work.push_back({n, marked || into_phi});
    }
    reg_uses.insert(root);
  }

  void collect_register_uses() {
    for (const auto& b : f.blocks) {
      succs[b.id] = ir::successors(b.term);
      for (const auto& i : b.insts) {
        std::optional<ValId> d = first_def(i);
        if (d) def_blocks.try_emplace(*d, b.id);
        if (const auto* p = std::get_if<inst::Phi>(&i)) phi_blocks[p->dst] = b.id;
      }
    }
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts) {
        if (const auto* x = std::get_if<inst::BinOp>(&i)) {
          if (!cands.contains(x->dst)) {
            use(x->lhs);
            use(x->rhs);
          }
        } else if (const auto* g = std::get_if<inst::Gep>(&i)) {
          if (!cands.contains(g->dst)) {
            use(g->base);
            use(g->offset);
          }
        } else if (const auto* c = std::get_if<inst::Cast>(&i)) {
          use(c->src);
        } else if (const auto* n = std::get_if<inst::Neg>(&i)) {
          use(n->src);
        } else if (const auto* t = std::get_if<inst::Not>(&i)) {
          use(t->src);
        } else if (const auto* da = std::get_if<inst::DynAlloca>(&i)) {
          use(da->size);
        } else if (const auto* r = std::get_if<inst::RestoreSP>(&i)) {
          use(r->sp);
        } else if (const auto* s = std::get_if<inst::Store>(&i)) {
          use(s->val);
        } else if (const auto* call = std::get_if<inst::Call>(&i)) {
          if (!call->data->fn_name) use(call->data->func);
          for (const auto& a : call->data->args) use(a);
        } else if (const auto* as = std::get_if<inst::Asm>(&i)) {
          for (const auto& in : as->data->inputs) use(in.operand);
        } else if (const auto* p = std::get_if<inst::Phi>(&i)) {
          for (const auto& a : p->args)
            if (a.value.is_value()) phi_input(a.value.id(), a.block);
        }
      }
      if (const auto* r = std::get_if<term::Ret>(&b.term)) {
        if (r->value) use(*r->value);
      } else if (const auto* br = std::get_if<term::Br>(&b.term)) {
        use(br->cond);
      } else if (const auto* sw = std::get_if<term::Switch>(&b.term)) {
        use(sw->val);
      }
    }
  }

  // Follows a candidate's chain while its links are folded too and the sum
  // stays within 16 bits; returns the base reached, the sum and whether a
  // pointer add took part.
  std::tuple<IrOperand, std::int64_t, bool> walk(const FoldCandidate& c) const {
    IrOperand base = c.base;
    std::int64_t sum = c.displacement;
    bool add = c.from_pointer_add;
    while (base.is_value() && !reg_uses.contains(base.id())) {
      auto n = cands.find(base.id());
      if (n == cands.end() || !fits16(sum + n->second.displacement)) break;
      sum += n->second.displacement;
      add = add || n->second.from_pointer_add;
      base = n->second.base;
    }
    return {base, sum, add};
  }

  void fold(HashMap<ValId, DisplacementFold>& folds, HashSet<ValId>& folded) {
    // A candidate kept in a register keeps its base in one too.
    std::vector<ValId> work;
    for (const auto& [r, c] : cands)
      if (reg_uses.contains(r)) work.push_back(r);
    auto keep_base = [&](const FoldCandidate& c) {
      if (!c.base.is_value() || reg_uses.contains(c.base.id())) return;
      reg_uses.insert(c.base.id());
      if (cands.contains(c.base.id())) work.push_back(c.base.id());
    };
    while (!work.empty()) {
      ValId r = work.back();
      work.pop_back();
      keep_base(cands.at(r));
    }
    HashMap<ValId, std::uint64_t> roots;
    for (const auto& [r, c] : cands) {
      if (!c.from_pointer_add || !c.base.is_value()) continue;
      auto [base, sum, add] = walk(c);
      if (base.is_value()) ++roots[base.id()];
    }
    for (const auto& [r, c] : cands) {
      auto [base, sum, add] = walk(c);
      if (base.is_value() && add) {
        auto n = roots.find(base.id());
        if (n == roots.end() || n->second < 4) continue;
      }
      folds[r] = DisplacementFold{base, static_cast<std::int16_t>(sum)};
    }
    // An unfolded candidate needs its register, and so does its base.
    for (const auto& [r, c] : cands)
      if (!folds.contains(r) || reg_uses.contains(r)) {
        reg_uses.insert(r);
        work.push_back(r);
      }
    while (!work.empty()) {
      ValId r = work.back();
      work.pop_back();
      keep_base(cands.at(r));
    }
    for (const auto& [v, d] : folds)
      if (!reg_uses.contains(v)) folded.insert(v);
  }
};

}  // namespace

HashMap<ValId, DisplacementFold> fold_displacements(const IrFunction& f, const HashSet<ValId>& data_bank_pointers,
                                                    HashSet<ValId>& folded) {
  HashMap<ValId, DisplacementFold> folds;
  Folder w{f, data_bank_pointers, {}, {}, {}, {}, {}};
  w.collect_candidates();
  if (w.cands.empty()) return folds;
  w.reg_uses.reset(ir::dense_value_width(f));
  w.collect_register_uses();
  w.fold(folds, folded);
  return folds;
}

}  // namespace cc_core::vmir_select
