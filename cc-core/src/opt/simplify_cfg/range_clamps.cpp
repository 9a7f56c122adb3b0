// Symmetric range clamps. When x is 0 the clamp's result is 0 and every
// other phi of the join takes what it would receive on the in-range path
// (A, B, then E2 into J); that value must already be there at the end of
// A: a constant, or a value defined in a block dominating A (a parameter
// counts). A phi of E2 on that path stands for its entry from B.
//
// A rewrite changes A, the join J and T1 (whose phis now name N2), adds
// an edge into J and appends N1, N2 and N3. Tables are updated in place
// and the blocks whose last look read one of those blocks are looked at
// again before the scan goes on: every other change only adds readers,
// predecessors of J and paths into J, which can make a clamp fail but
// never qualify. The result is that of restarting from the first block
// after every rewrite, which is kept as the slow form to check against.
#include <algorithm>
#include <set>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"

namespace cc_core::simplify_cfg {
namespace {

bool clamp_type(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32;
}

const inst::BinOp* defining_binop(const IrBlock& b, ValId v, std::size_t* at = nullptr) {
  for (std::size_t k = 0; k < b.insts.size(); ++k)
    if (const auto* x = inst_as<inst::BinOp>(b.insts[k]); x && x->dst == v) {
      if (at) *at = k;
      return x;
    }
  return nullptr;
}

bool only_nops(const IrBlock& b) {
  return std::all_of(b.insts.begin(), b.insts.end(),
                     [](const IrInst& i) { return inst_as<inst::Nop>(i) != nullptr; });
}

const PhiIncoming* entry_from(const inst::Phi& phi, BlockId b) {
  for (const auto& a : phi.args)
    if (a.block == b) return &a;
  return nullptr;
}

bool has_const_entry(const inst::Phi& phi, std::int64_t c, BlockId b1, BlockId b2) {
  return std::any_of(phi.args.begin(), phi.args.end(), [&](const PhiIncoming& a) {
    return (a.block == b1 || a.block == b2) && a.value.is_const() && a.value.constant() == c;
  });
}

bool has_value_entry(const inst::Phi& phi, ValId v, BlockId b1, BlockId b2) {
  return std::any_of(phi.args.begin(), phi.args.end(), [&](const PhiIncoming& a) {
    return (a.block == b1 || a.block == b2) && a.value.is_value_of(v);
  });
}

bool has_zero_entry(const inst::Phi& phi) {
  return std::any_of(phi.args.begin(), phi.args.end(), [](const PhiIncoming& a) {
    return a.value.is_const() && a.value.constant() == 0;
  });
}

// Which blocks read a value: the first, and whether any other does.
struct ReaderBlocks {
  BlockId first = 0;
  bool several = false;

  void add(BlockId b) { several |= b != first; }
  bool other_than(BlockId b) const { return several || first != b; }
};

struct Clamp {
  std::size_t a_pos = 0;
  std::size_t cmp_at = 0;
  ValId x = 0;
  IrType ty = IrType::I32;
  BlockId t1 = 0, b = 0, e2 = 0, j = 0;
  ValId r = 0;
  // Every other phi of J with the operand it takes on the new zero edge.
  std::vector<std::pair<ValId, IrOperand>> others;
};

class Search {
 public:
  explicit Search(const IrFunction& f) : f_(f), pos_(ir::block_index_map(f)) {
    preds_.reserve(f.blocks.size());
    readers_.reserve(f.value_types.size());
    def_block_.reserve(f.value_types.size());
    for (const auto& b : f.blocks)
      for (BlockId s : ir::successors(b.term)) ++preds_[s];
    for (const auto& b : f.blocks) {
      for (const auto& i : b.insts)
        ir::for_each_used_value(i, [&](ValId v) { note_reader(readers_, v, b.id); });
      for (ValId v : ir::terminator_used_values(b.term)) note_reader(term_readers_, v, b.id);
    }
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts) ir::for_each_def(i, [&](ValId v) { def_block_[v] = b.id; });
  }

  std::optional<Clamp> find(const HashSet<BlockId>& done) {
    for (std::size_t ap = 0; ap < f_.blocks.size(); ++ap)
      if (!done.contains(f_.blocks[ap].id))
        if (auto c = qualify(ap)) return c;
    return std::nullopt;
  }

  // Whether the block at `ap` qualifies; `reads`, when given, receives the
  // id of every other block whose contents or predecessors the answer
  // used. The block's own terminator and instructions other than phis
  // change only when it is rewritten itself (a rewrite changes only phis
  // of J and T1), so a look at them alone need not be repeated.
  std::optional<Clamp> qualify(std::size_t ap, std::vector<BlockId>* reads) {
    reads_ = reads;
    auto c = qualify(ap);
    reads_ = nullptr;
    return c;
  }

  const IrBlock* block(BlockId id) const {
    if (reads_) reads_->push_back(id);
    auto it = pos_.find(id);
    return it == pos_.end() ? nullptr : &f_.blocks[it->second];
  }

  IrBlock* block_of(IrFunction& f, BlockId id) const {
    auto it = pos_.find(id);
    return it == pos_.end() ? nullptr : &f.blocks[it->second];
  }

  // Brings the tables up to date after `c` was rewritten: blocks
  // `first_new` on are the appended ones, `c1` is the comparison that
  // moved to N2 and `t` the zero test that replaced it in A.
  void note_rewrite(const Clamp& c, std::size_t first_new, ValId c1, ValId t) {
    const IrBlock& a = f_.blocks[c.a_pos];
    --preds_[c.t1];
    --preds_[c.b];
    for (BlockId s : ir::successors(a.term)) ++preds_[s];
    for (std::size_t p = first_new; p < f_.blocks.size(); ++p) {
      const IrBlock& n = f_.blocks[p];
      pos_[n.id] = p;
      for (BlockId s : ir::successors(n.term)) ++preds_[s];
    }
    const BlockId n2 = f_.blocks[first_new].id;
    note_reader(readers_, c.x, n2);
    // A's terminator was c1's only reader outside instructions.
    term_readers_[c1] = ReaderBlocks{n2, false};
    note_reader(term_readers_, t, a.id);
    def_block_[c1] = n2;
    def_block_[t] = a.id;
    for (const auto& [dst, op] : c.others)
      if (op.is_value()) note_reader(readers_, op.id(), c.j);
    if (dom_) {
      // Blocks only joined the function and J gained a way in from A:
      // dominance among the old blocks stays as it was unless a block
      // that dominated J does not dominate A.
      const std::optional<std::size_t> pa = tree_position(a.id), pj = tree_position(c.j);
      if (!pa || !pj) {
        dom_.reset();
      } else if (dom_->reachable(*pa)) {
        const std::optional<std::size_t> up = dom_->idom[*pj];
        if (!dom_->reachable(*pj) || !up || (*up != *pj && !dom_->dominates_pos(*up, *pa)))
          dom_.reset();
      }
    }
    // N2's only way in is from A, so it has A's dominators and itself.
    if (dom_) same_dominators_[n2] = a.id;
  }

 private:
  const IrFunction& f_;
  HashMap<BlockId, std::size_t> pos_;
  HashMap<BlockId, std::uint32_t> preds_;
  HashMap<ValId, ReaderBlocks> readers_, term_readers_;
  HashMap<ValId, BlockId> def_block_;
  std::optional<DomTree> dom_;
  // Blocks appended since the tree was built, each with the block whose
  // dominators it shares.
  HashMap<BlockId, BlockId> same_dominators_;
  std::vector<BlockId>* reads_ = nullptr;

  // A block's position in the tree, following appended blocks to the
  // block whose dominators they share; none for a block the tree lacks.
  std::optional<std::size_t> tree_position(BlockId id) const {
    for (auto it = same_dominators_.find(id); it != same_dominators_.end();
         it = same_dominators_.find(id))
      id = it->second;
    auto p = pos_.find(id);
    if (p == pos_.end() || p->second >= dom_->idom.size()) return std::nullopt;
    return p->second;
  }

  bool dominates(BlockId d, BlockId a) {
    if (d == a) return true;
    // The def block is always an older block; should it not be in the
    // tree, or a block the tree cannot place be asked about, build anew.
    if (dom_ && (same_dominators_.contains(d) || !tree_position(d) ||
                 (!same_dominators_.contains(a) && !tree_position(a))))
      dom_.reset();
    if (!dom_) {
      std::vector<std::vector<std::size_t>> succs(f_.blocks.size());
      for (std::size_t p = 0; p < f_.blocks.size(); ++p)
        for (BlockId s : ir::successors(f_.blocks[p].term))
          if (auto it = pos_.find(s); it != pos_.end()) succs[p].push_back(it->second);
      dom_ = dom::compute_idoms(succs, f_.blocks.size());
      same_dominators_.clear();
    }
    if (same_dominators_.contains(a)) {
      // An appended block: d is an older block, so it dominates this one
      // exactly when it dominates the block it shares dominators with
      // (and the block itself is reached).
      const std::optional<std::size_t> pa = tree_position(a), pd = tree_position(d);
      if (!pa || !pd) return false;
      return *pd == *pa ? dom_->reachable(*pa) : dom_->dominates_pos(*pd, *pa);
    }
    return dom::dominates(*dom_, pos_, d, a);
  }

  bool available_at_end_of(const IrOperand& op, BlockId a) {
    if (op.is_const()) return true;
    auto d = def_block_.find(op.id());
    if (d == def_block_.end()) {
      return std::any_of(f_.params.begin(), f_.params.end(),
                         [&](const IrParam& p) { return p.id == op.id(); });
    }
    return dominates(d->second, a);
  }

  // The operand a phi of J receives on the path A, B, (E2,) J; none when
  // it is not available at the end of A.
  std::optional<IrOperand> zero_path_operand(const inst::Phi& phi, BlockId a, BlockId b, BlockId e2,
                                             BlockId j) {
    const BlockId last = j == e2 ? b : e2;
    const PhiIncoming* in = entry_from(phi, last);
    if (!in) return std::nullopt;
    IrOperand op = in->value;
    if (j != e2 && op.is_value())
      if (const IrBlock* eb = block(e2))
        for (const auto& i : eb->insts)
          if (const auto* p = inst_as<inst::Phi>(i); p && p->dst == op.id()) {
            const PhiIncoming* fb = entry_from(*p, b);
            if (!fb) return std::nullopt;
            op = fb->value;
            break;
          }
    if (!available_at_end_of(op, a)) return std::nullopt;
    return op;
  }

  static void note_reader(HashMap<ValId, ReaderBlocks>& readers, ValId v, BlockId b) {
    if (auto [it, fresh] = readers.try_emplace(v, ReaderBlocks{b, false}); !fresh) it->second.add(b);
  }

  bool read_outside(ValId v, BlockId own_block, bool own_term_ok) const {
    if (readers_.contains(v)) return true;
    auto it = term_readers_.find(v);
    return it != term_readers_.end() && (!own_term_ok || it->second.other_than(own_block));
  }

  std::optional<Clamp> qualify(std::size_t ap) {
    const IrBlock& a = f_.blocks[ap];
    const auto* br = std::get_if<term::Br>(&a.term);
    if (!br || !br->cond.is_value() || br->then_bb == br->else_bb) return std::nullopt;
    Clamp c;
    c.a_pos = ap;
    c.t1 = br->then_bb;
    c.b = br->else_bb;
    const inst::BinOp* c1 = defining_binop(a, br->cond.id(), &c.cmp_at);
    if (!c1 || !clamp_type(c1->ty)) return std::nullopt;
    std::int64_t k = 0;
    if (c1->op == IrBinOp::CmpGt && c1->lhs.is_value() && c1->rhs.is_const()) {
      c.x = c1->lhs.id();
      k = c1->rhs.constant();
    } else if (c1->op == IrBinOp::CmpLt && c1->lhs.is_const() && c1->rhs.is_value()) {
      c.x = c1->rhs.id();
      k = c1->lhs.constant();
    } else {
      return std::nullopt;
    }
    c.ty = c1->ty;
    if (k <= 0) return std::nullopt;
    for (std::size_t i = c.cmp_at + 1; i < a.insts.size(); ++i)
      if (!inst_as<inst::Nop>(a.insts[i])) return std::nullopt;
    if (read_outside(c1->dst, a.id, true)) return std::nullopt;
    // B: one predecessor, only computation, a second range test.
    const IrBlock* b = block(c.b);
    if (!b) return std::nullopt;
    auto bp = preds_.find(c.b);
    if (bp == preds_.end() || bp->second != 1) return std::nullopt;
    for (const auto& i : b->insts)
      if (!inst_as<inst::BinOp>(i) && !inst_as<inst::Cast>(i) && !inst_as<inst::Nop>(i))
        return std::nullopt;
    const auto* bbr = std::get_if<term::Br>(&b->term);
    if (!bbr || !bbr->cond.is_value() || bbr->then_bb == bbr->else_bb) return std::nullopt;
    const BlockId t2 = bbr->then_bb;
    c.e2 = bbr->else_bb;
    for (const auto& i : b->insts) {
      bool outside = false;
      ir::for_each_def(i, [&](ValId d) {
        if (d == bbr->cond.id()) return;
        if (auto it = readers_.find(d); it != readers_.end()) outside |= it->second.other_than(b->id);
        if (auto it = term_readers_.find(d); it != term_readers_.end())
          outside |= it->second.other_than(b->id);
      });
      if (outside) return std::nullopt;
    }
    const inst::BinOp* c2 = defining_binop(*b, bbr->cond.id());
    if (!c2 || c2->ty != c.ty) return std::nullopt;
    IrOperand v2, k2;
    if (c2->op == IrBinOp::CmpGt && c2->lhs.is_const() && c2->rhs.is_value()) {
      k2 = c2->lhs;
      v2 = c2->rhs;
    } else if (c2->op == IrBinOp::CmpLt && c2->lhs.is_value() && c2->rhs.is_const()) {
      v2 = c2->lhs;
      k2 = c2->rhs;
    } else {
      return std::nullopt;
    }
    if (!v2.is_value_of(c.x) || k2.constant() != -k) return std::nullopt;
    // First shape: E2 forwards x (or -K) through a phi m to J.
    if (const IrBlock* e2 = block(c.e2)) {
      if (!std::all_of(e2->insts.begin(), e2->insts.end(), [](const IrInst& i) {
            return inst_as<inst::Phi>(i) || inst_as<inst::Nop>(i);
          }))
        return std::nullopt;
      if (auto first = first_shape(c, *e2, k, t2)) return first;
    }
    return second_shape(c, k, t2);
  }

  bool collect_others(Clamp& c, const IrBlock& j) {
    c.others.clear();
    for (const auto& i : j.insts) {
      const auto* phi = inst_as<inst::Phi>(i);
      if (!phi || phi->dst == c.r) continue;
      if (phi->args.empty()) return false;
      auto op = zero_path_operand(*phi, f_.blocks[c.a_pos].id, c.b, c.e2, c.j);
      if (!op) return false;
      c.others.emplace_back(phi->dst, *op);
    }
    return true;
  }

  std::optional<Clamp> first_shape(Clamp c, const IrBlock& e2, std::int64_t k, BlockId t2) {
    const auto* jmp = std::get_if<term::Jmp>(&e2.term);
    if (!jmp) return std::nullopt;
    const inst::Phi* m = nullptr;
    for (const auto& i : e2.insts)
      if (const auto* p = inst_as<inst::Phi>(i); p && p->ty == c.ty &&
                                                 has_const_entry(*p, -k, c.b, t2) &&
                                                 has_value_entry(*p, c.x, c.b, c.b)) {
        m = p;
        break;
      }
    if (!m) return std::nullopt;
    c.j = jmp->target;
    const IrBlock* j = block(c.j);
    if (!j) return std::nullopt;
    const BlockId a_id = f_.blocks[c.a_pos].id;
    const inst::Phi* r = nullptr;
    for (const auto& i : j->insts)
      if (const auto* p = inst_as<inst::Phi>(i);
          p && p->ty == c.ty && has_const_entry(*p, k, a_id, c.t1) &&
          has_value_entry(*p, m->dst, c.e2, c.e2) && !has_zero_entry(*p)) {
        r = p;
        break;
      }
    if (!r) return std::nullopt;
    c.r = r->dst;
    if (!collect_others(c, *j)) return std::nullopt;
    return c;
  }

  bool forwards_to(BlockId from, BlockId j) const {
    if (from == j) return true;
    const IrBlock* b = block(from);
    if (!b || !only_nops(*b)) return false;
    const auto* jmp = std::get_if<term::Jmp>(&b->term);
    return jmp && jmp->target == j;
  }

  std::optional<Clamp> second_shape(Clamp c, std::int64_t k, BlockId t2) {
    c.j = c.e2;
    if (const IrBlock* e2 = block(c.e2); e2 && only_nops(*e2))
      if (const auto* jmp = std::get_if<term::Jmp>(&e2->term)) c.j = jmp->target;
    if (!forwards_to(c.t1, c.j) || !forwards_to(t2, c.j)) return std::nullopt;
    const IrBlock* j = block(c.j);
    if (!j) return std::nullopt;
    const BlockId a_id = f_.blocks[c.a_pos].id;
    const inst::Phi* r = nullptr;
    for (const auto& i : j->insts)
      if (const auto* p = inst_as<inst::Phi>(i);
          p && p->ty == c.ty && has_const_entry(*p, k, a_id, c.t1) &&
          has_const_entry(*p, -k, c.b, t2) && has_value_entry(*p, c.x, c.b, c.e2) &&
          !has_zero_entry(*p)) {
        r = p;
        break;
      }
    if (!r) return std::nullopt;
    c.r = r->dst;
    if (!collect_others(c, *j)) return std::nullopt;
    return c;
  }
};

IrBlock* find_block(IrFunction& f, BlockId id) {
  auto it =
      std::find_if(f.blocks.begin(), f.blocks.end(), [&](const IrBlock& b) { return b.id == id; });
  return it == f.blocks.end() ? nullptr : &*it;
}

// Rewrites `c` with the new blocks numbered from `top` + 1 and `t` as the
// zero test's value; `j` and `t1` are J and T1 in `f` (T1 may be absent).
// Returns the comparison value that moved to N2.
ValId rewrite(IrFunction& f, const Clamp& c, IrBlock* j, IrBlock* t1, BlockId top, ValId t) {
  const BlockId n1 = top + 1, n2 = top + 2, n3 = top + 3;
  const bool t1_is_j = c.t1 == c.j;
  const BlockId a_id = f.blocks[c.a_pos].id;
  IrInst cmp = std::move(f.blocks[c.a_pos].insts[c.cmp_at]);
  f.blocks[c.a_pos].insts[c.cmp_at] =
      inst::BinOp{t, IrBinOp::CmpEq, c.ty, IrOperand::v(c.x), IrOperand::c(0)};
  const IrOperand c1 = std::get<term::Br>(f.blocks[c.a_pos].term).cond;
  f.blocks[c.a_pos].term = term::Br{IrOperand::v(t), n1, n2};
  IrBlock b2;
  b2.id = n2;
  ir::block_push_inst(b2, std::move(cmp));
  b2.term = term::Br{c1, t1_is_j ? n3 : c.t1, c.b};
  IrBlock b1;
  b1.id = n1;
  b1.term = term::Jmp{c.j};
  if (!j) ir::internal_error("join block present");
  const BlockId from_a = t1_is_j ? n3 : n2;
  for (auto& i : j->insts) {
    auto* phi = std::get_if<inst::Phi>(&i);
    if (!phi) continue;
    for (auto& e : phi->args)
      if (e.block == a_id) e.block = from_a;
    if (phi->dst == c.r) {
      phi->args.push_back({IrOperand::c(0), n1});
      continue;
    }
    for (const auto& [dst, op] : c.others)
      if (dst == phi->dst) phi->args.push_back({op, n1});
  }
  // A's edge to T1 now leaves from N2.
  if (!t1_is_j && t1)
    for (auto& i : t1->insts)
      if (auto* phi = std::get_if<inst::Phi>(&i))
        for (auto& e : phi->args)
          if (e.block == a_id) e.block = n2;
  f.blocks.push_back(std::move(b2));
  f.blocks.push_back(std::move(b1));
  if (t1_is_j) {
    IrBlock b3;
    b3.id = n3;
    b3.term = term::Jmp{c.j};
    f.blocks.push_back(std::move(b3));
  }
  return c1.id();
}

BlockId largest_block_id(const IrFunction& f) {
  BlockId top = 0;
  for (const auto& b : f.blocks) top = std::max(top, b.id);
  return top;
}

}  // namespace

bool symmetric_range_clamps_restart(IrFunction& f) {
  HashSet<BlockId> done;
  bool changed = false;
  for (;;) {
    Search s(f);
    auto c = s.find(done);
    if (!c) break;
    done.insert(f.blocks[c->a_pos].id);
    IrBlock* t1 = c->t1 == c->j ? nullptr : find_block(f, c->t1);
    rewrite(f, *c, find_block(f, c->j), t1, largest_block_id(f), ir::fresh_value(f, IrType::I8));
    changed = true;
  }
  return changed;
}

bool symmetric_range_clamps(IrFunction& f) {
  Search s(f);
  HashSet<BlockId> done;
  // Positions below the scan's frontier to look at again, smallest first,
  // and for each block the positions whose last look read it.
  std::set<std::size_t> again;
  HashMap<BlockId, std::vector<std::size_t>> watchers;
  std::vector<BlockId> reads;
  BlockId top = largest_block_id(f);
  bool changed = false;
  for (std::size_t frontier = 0;;) {
    std::size_t ap = 0;
    if (!again.empty()) {
      ap = *again.begin();
      again.erase(again.begin());
    } else if (frontier < f.blocks.size()) {
      ap = frontier++;
    } else {
      break;
    }
    if (done.contains(f.blocks[ap].id)) continue;
    reads.clear();
    auto c = s.qualify(ap, &reads);
    if (!c) {
      for (BlockId b : reads) watchers[b].push_back(ap);
      continue;
    }
    const BlockId a_id = f.blocks[ap].id;
    done.insert(a_id);
    // The first value comes as every fresh value does; the ones after it
    // follow on, as nothing else allocates in between.
    ValId t = 0;
    if (!changed) {
      t = ir::fresh_value(f, IrType::I8);
    } else {
      t = f.next_value++;
      f.value_types[t] = IrType::I8;
    }
    const std::size_t first_new = f.blocks.size();
    IrBlock* t1 = c->t1 == c->j ? nullptr : s.block_of(f, c->t1);
    const ValId c1 = rewrite(f, *c, s.block_of(f, c->j), t1, top, t);
    top += c->t1 == c->j ? 3 : 2;
    s.note_rewrite(*c, first_new, c1, t);
    changed = true;
    std::vector<BlockId> touched = {a_id, c->j, c->t1};
    for (std::size_t p = first_new; p < f.blocks.size(); ++p) touched.push_back(f.blocks[p].id);
    for (BlockId b : touched)
      if (auto it = watchers.find(b); it != watchers.end()) {
        again.insert(it->second.begin(), it->second.end());
        watchers.erase(it);
      }
  }
  return changed;
}

}  // namespace cc_core::simplify_cfg
