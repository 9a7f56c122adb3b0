// Boolean branch merging. The second block of a chain runs
// unconditionally after the merge, so it may only compute, and load from
// memory the facts show to be there: a stack slot within its size, or a
// global at offset 0 no wider than an access that already happened
// unconditionally (in the entry block, or in the first block of the chain).
#include <algorithm>
#include <limits>
#include <set>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
#include "opt/adce/adce.hpp"
#include "opt/combine/const_plans.hpp"
#include "opt/fold/range_test.hpp"
#include "opt/simplify_cfg/simplify_cfg.hpp"

namespace cc_core::simplify_cfg {
namespace {

std::uint32_t alloca_size(const inst::Alloca& a) {
  return a.size != 0 ? a.size : ir::type_byte_size(a.ty);
}

void add_alloca(SpeculationFacts& facts, const inst::Alloca& a) {
  facts.objects[a.dst] = {false, alloca_size(a)};
  facts.pointers[a.dst] = {a.dst, 0};
}

using PointerFact = std::pair<ValId, std::int64_t>;

// The pointer a constant gep makes from a known one, or none on overflow.
std::optional<PointerFact> offset_pointer(const PointerFact* base, const inst::Gep& g) {
  if (!base || !g.offset.is_const()) return std::nullopt;
  std::int64_t scaled = 0, total = 0;
  if (__builtin_mul_overflow(g.offset.constant(), static_cast<std::int64_t>(g.stride), &scaled) ||
      __builtin_add_overflow(scaled, base->second, &total))
    return std::nullopt;
  return PointerFact{base->first, total};
}

std::optional<PointerFact> gep_pointer(const SpeculationFacts& facts, const inst::Gep& g) {
  if (!g.base.is_value()) return std::nullopt;
  auto it = facts.pointers.find(g.base.id());
  return offset_pointer(it == facts.pointers.end() ? nullptr : &it->second, g);
}

SpeculationFacts collect_facts(const IrFunction& f) {
  SpeculationFacts facts;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) {
      if (const auto* a = inst_as<inst::Alloca>(i)) add_alloca(facts, *a);
      if (const auto* g = inst_as<inst::GlobalAddr>(i)) facts.add_global_address(g->dst, g->name);
    }
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (const auto* g = inst_as<inst::Gep>(i); g && !facts.pointers.contains(g->dst))
          if (auto p = gep_pointer(facts, *g)) {
            facts.pointers[g->dst] = *p;
            grew = true;
          }
  }
  // Every global address is known by now, so the sizes of the entry
  // block's accesses go to the symbols first and to their roots once.
  if (!f.blocks.empty()) {
    auto note = [&](const IrOperand& ptr, IrType ty) {
      if (!ptr.is_value()) return;
      auto p = facts.pointers.find(ptr.id());
      if (p == facts.pointers.end() || p->second.second != 0) return;
      auto g = facts.global_names.find(p->second.first);
      if (g == facts.global_names.end()) return;
      std::uint32_t& size = facts.global_access_sizes[g->second];
      size = std::max(size, ir::type_byte_size(ty));
    };
    for (const auto& i : f.blocks.front().insts) {
      if (const auto* l = inst_as<inst::Load>(i); l && !l->is_volatile) note(l->ptr, l->ty);
      if (const auto* s = inst_as<inst::Store>(i); s && !s->is_volatile) note(s->ptr, s->ty);
    }
    for (const auto& [root, name] : facts.global_names)
      if (auto a = facts.global_access_sizes.find(name); a != facts.global_access_sizes.end())
        facts.objects[root].size = a->second;
  }
  return facts;
}

// The facts of one speculation check: the pass's facts, with what A's
// accesses and B's definitions add kept beside them, so that a check costs
// the size of A and B and not that of the function. A global root's size
// is always its symbol's largest access.
class FactsOverlay {
 public:
  explicit FactsOverlay(const SpeculationFacts& base) : base_(base) {}

  const PointerFact* pointer(ValId v) const {
    if (auto it = pointers_.find(v); it != pointers_.end()) return &it->second;
    if (auto it = base_.pointers.find(v); it != base_.pointers.end()) return &it->second;
    return nullptr;
  }
  const std::string* global_name(ValId root) const {
    if (auto it = names_.find(root); it != names_.end()) return &it->second;
    if (auto it = base_.global_names.find(root); it != base_.global_names.end())
      return &it->second;
    return nullptr;
  }
  std::uint32_t access_size(const std::string& name) const {
    if (auto it = sizes_.find(name); it != sizes_.end()) return it->second;
    if (auto it = base_.global_access_sizes.find(name); it != base_.global_access_sizes.end())
      return it->second;
    return 0;
  }
  std::optional<SpeculationFacts::Object> object(ValId root) const {
    if (const std::string* name = global_name(root))
      return SpeculationFacts::Object{true, access_size(*name)};
    if (auto it = slots_.find(root); it != slots_.end()) return it->second;
    if (auto it = base_.objects.find(root); it != base_.objects.end()) return it->second;
    return std::nullopt;
  }

  void add_alloca(const inst::Alloca& a) {
    slots_[a.dst] = {false, alloca_size(a)};
    pointers_[a.dst] = {a.dst, 0};
  }
  void add_global_address(ValId dst, const std::string& name) {
    names_[dst] = name;
    pointers_[dst] = {dst, 0};
  }
  void add_pointer(ValId dst, PointerFact p) { pointers_[dst] = p; }
  void note_access(const IrOperand& ptr, IrType ty) {
    if (!ptr.is_value()) return;
    const auto* p = pointer(ptr.id());
    if (!p || p->second != 0) return;
    const std::string* name = global_name(p->first);
    if (!name) return;
    const std::uint32_t size = std::max(access_size(*name), ir::type_byte_size(ty));
    sizes_[*name] = size;
  }
  std::optional<PointerFact> gep_pointer(const inst::Gep& g) const {
    return g.base.is_value() ? offset_pointer(pointer(g.base.id()), g) : std::nullopt;
  }

 private:
  const SpeculationFacts& base_;
  HashMap<ValId, SpeculationFacts::Object> slots_;
  HashMap<ValId, PointerFact> pointers_;
  HashMap<ValId, std::string> names_;
  HashMap<std::string, std::uint32_t> sizes_;
};

bool speculate_with(const std::vector<IrInst>& a, const std::vector<IrInst>& b,
                    const SpeculationFacts& base) {
  const auto busy =
      std::count_if(b.begin(), b.end(), [](const IrInst& i) { return !inst_as<inst::Nop>(i); });
  if (busy > 6) return false;
  FactsOverlay facts(base);
  for (const auto& i : a) {
    if (const auto* l = inst_as<inst::Load>(i); l && !l->is_volatile)
      facts.note_access(l->ptr, l->ty);
    if (const auto* s = inst_as<inst::Store>(i); s && !s->is_volatile)
      facts.note_access(s->ptr, s->ty);
  }
  for (const auto& i : b) {
    if (const auto* x = inst_as<inst::BinOp>(i)) {
      if (x->op == IrBinOp::Div || x->op == IrBinOp::Rem) return false;
    } else if (inst_as<inst::Cast>(i) || inst_as<inst::Neg>(i) || inst_as<inst::Not>(i) ||
               inst_as<inst::Nop>(i)) {
    } else if (const auto* al = inst_as<inst::Alloca>(i)) {
      facts.add_alloca(*al);
    } else if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
      facts.add_global_address(g->dst, g->name);
    } else if (const auto* gep = inst_as<inst::Gep>(i)) {
      auto p = facts.gep_pointer(*gep);
      if (!p) return false;
      facts.add_pointer(gep->dst, *p);
    } else if (const auto* l = inst_as<inst::Load>(i)) {
      if (l->is_volatile || !l->ptr.is_value()) return false;
      const auto* p = facts.pointer(l->ptr.id());
      if (!p) return false;
      const auto o = facts.object(p->first);
      const std::int64_t k = p->second;
      if (!o || k < 0) return false;
      const std::uint32_t n = ir::type_byte_size(l->ty);
      if (o->global) {
        if (k != 0 || o->size == 0 || n > o->size) return false;
      } else if (k + static_cast<std::int64_t>(n) > static_cast<std::int64_t>(o->size)) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

// The tables of one run of the pass, kept up to date across merges: the
// predecessors of every block (one entry per edge), the block positions
// (a merged-away block keeps its place until the end), the definitions the
// range check reads, and the values that comparisons define.
struct MergeState {
  IrFunction& f;
  const SpeculationFacts& facts;
  HashMap<BlockId, std::vector<BlockId>> preds;
  HashMap<BlockId, std::size_t> pos;
  std::vector<bool> removed;
  fold::RangeTestTables tables;
  combine::FreshValues fresh;
  // Where each value is read: the reading block (a phi's own block) and
  // the value the reader defines, if any; a block merged away reads in
  // the block it went into.
  struct Use {
    BlockId block;
    std::optional<ValId> reader;
  };
  HashMap<ValId, std::vector<Use>> uses;
  HashMap<ValId, BlockId> def_block;
  HashMap<BlockId, BlockId> merged_into;
  // The cycles of the control flow: merging B into A (A being B's only
  // predecessor) contracts the edge A -> B, which keeps every other
  // block's component, so the components of the start stay valid; each
  // counts the blocks it still holds.
  adce::Components cycles;
  std::vector<std::size_t> live_in_component;

  MergeState(IrFunction& fn, const SpeculationFacts& fs)
      : f(fn), facts(fs), removed(fn.blocks.size(), false), fresh(fn) {
    for (const auto& b : f.blocks) {
      for (BlockId s : ir::successors(b.term)) preds[s].push_back(b.id);
      for (const auto& i : b.insts) {
        const std::optional<ValId> reader = ir::inst_dst(i);
        ir::for_each_used_value(i, [&](ValId v) { uses[v].push_back({b.id, reader}); });
        ir::for_each_def(i, [&](ValId d) { def_block.try_emplace(d, b.id); });
      }
      for (ValId v : ir::terminator_used_values(b.term)) uses[v].push_back({b.id, std::nullopt});
    }
    pos = ir::block_index_map(f);
    tables = fold::range_test_tables(f);
    std::vector<std::vector<std::size_t>> succ(f.blocks.size());
    for (std::size_t p = 0; p < f.blocks.size(); ++p)
      for (BlockId s : ir::unique_successors(f.blocks[p].term))
        if (auto it = pos.find(s); it != pos.end()) succ[p].push_back(it->second);
    cycles = adce::cfg_components(succ);
    live_in_component.assign(cycles.cyclic.size(), 0);
    for (std::size_t c : cycles.comp) ++live_in_component[c];
  }

  // Whether a path from A or B leads back to them through another block.
  // Every path into B comes from A, so that is a third block in A's
  // component.
  bool test_on_cycle(std::size_t a_pos, std::size_t b_pos) const {
    const std::size_t c = cycles.comp[a_pos];
    const std::size_t own = cycles.comp[b_pos] == c ? 2 : 1;
    return live_in_component[c] > own;
  }

  BlockId current_block(BlockId b) const {
    for (auto it = merged_into.find(b); it != merged_into.end(); it = merged_into.find(b))
      b = it->second;
    return b;
  }

  std::size_t pred_count(BlockId id) const {
    auto it = preds.find(id);
    return it == preds.end() ? 0 : it->second.size();
  }
  const std::vector<BlockId>& preds_of(BlockId id) {
    return preds[id];
  }
  void drop_edges(BlockId from, const IrTerminator& t) {
    for (BlockId s : ir::successors(t)) {
      auto& list = preds[s];
      auto it = std::find(list.begin(), list.end(), from);
      if (it != list.end()) list.erase(it);
    }
  }
  void add_edges(BlockId from, const IrTerminator& t) {
    for (BlockId s : ir::successors(t)) preds[s].push_back(from);
  }
  IrBlock* block(BlockId id) {
    auto it = pos.find(id);
    if (it == pos.end() || removed[it->second]) return nullptr;
    return &f.blocks[it->second];
  }
  const IrBlock* block(BlockId id) const {
    auto it = pos.find(id);
    if (it == pos.end() || removed[it->second]) return nullptr;
    return &f.blocks[it->second];
  }
  bool defined_by_comparison(ValId v) const {
    auto it = tables.binops.find(v);
    return it != tables.binops.end() && is_comparison(it->second.op);
  }
  void push(std::size_t a_pos, IrInst i) {
    tables.add(i);
    ir::block_push_inst(f.blocks[a_pos], std::move(i));
  }
};

std::pair<IrOperand, IrType> normalise_branch_condition(bool is_and, MergeState& st,
                                                        std::size_t a_pos, const IrOperand& cond) {
  IrFunction& f = st.f;
  auto compare_ne = [&](IrType ty, IrOperand v) {
    const ValId d = st.fresh.make(IrType::I8);
    st.push(a_pos, inst::BinOp{d, IrBinOp::CmpNe, ty, v, IrOperand::c(0)});
    return std::pair{IrOperand::v(d), IrType::I8};
  };
  if (cond.is_const()) {
    if (is_and && static_cast<std::uint64_t>(cond.constant()) >= 2)
      return compare_ne(IrType::I32, cond);
    return {cond, IrType::I32};
  }
  auto t = f.value_types.find(cond.id());
  const bool typed = t != f.value_types.end();
  const IrType ty = typed ? t->second : IrType::I32;
  if (ty == IrType::Ptr) return compare_ne(IrType::Ptr, cond);
  if (!is_and) return {cond, ty};
  if ((!typed || ir::is_integer_type(ty)) && st.defined_by_comparison(cond.id())) return {cond, ty};
  return compare_ne(ty, cond);
}

void retarget_phis(IrBlock* b, BlockId from, std::optional<BlockId> to) {
  if (!b) return;
  for (auto& i : b->insts)
    if (auto* phi = std::get_if<inst::Phi>(&i)) {
      if (to) {
        for (auto& a : phi->args)
          if (a.block == from) a.block = *to;
      } else {
        std::erase_if(phi->args, [&](const PhiIncoming& a) { return a.block == from; });
      }
    }
}

void merge_branch_pair(MergeState& st, std::size_t a_pos, std::size_t b_pos, IrOperand ca,
                       IrOperand cb, IrBinOp op, BlockId then_bb, BlockId else_bb) {
  IrFunction& f = st.f;
  if (a_pos >= f.blocks.size() || b_pos >= f.blocks.size())
    ir::internal_error("B was just located");
  const BlockId a_id = f.blocks[a_pos].id, b_id = f.blocks[b_pos].id;
  st.drop_edges(a_id, f.blocks[a_pos].term);
  st.drop_edges(b_id, f.blocks[b_pos].term);
  ir::block_append_body(f.blocks[a_pos], ir::insts_with_zero_lines(f.blocks[b_pos].insts));
  const bool is_and = op == IrBinOp::And;
  auto [na, ta] = normalise_branch_condition(is_and, st, a_pos, ca);
  auto [nb, tb] = normalise_branch_condition(is_and, st, a_pos, cb);
  const IrType common = ta == tb ? ta : IrType::I32;
  auto widen = [&](IrOperand& c, IrType t) {
    if (t == common) return;
    const ValId d = st.fresh.make(common);
    const IrCastKind k = ir::is_signed_type(t) ? IrCastKind::Sext : IrCastKind::Zext;
    st.push(a_pos, inst::Cast{d, k, t, common, c});
    c = IrOperand::v(d);
  };
  widen(na, ta);
  widen(nb, tb);
  const ValId n = st.fresh.make(common);
  st.push(a_pos, inst::BinOp{n, op, common, na, nb});
  f.blocks[a_pos].term = term::Br{IrOperand::v(n), then_bb, else_bb};
  st.add_edges(a_id, f.blocks[a_pos].term);
  // The phi-check block loses B's entries (A's carry the same operands);
  // the other target now comes from A.
  const BlockId checked = is_and ? else_bb : then_bb;
  const BlockId other = is_and ? then_bb : else_bb;
  retarget_phis(st.block(checked), b_id, std::nullopt);
  retarget_phis(st.block(other), b_id, a_id);
  st.removed[b_pos] = true;
  st.merged_into[b_id] = a_id;
  if (st.cycles.comp[b_pos] == st.cycles.comp[a_pos]) --st.live_in_component[st.cycles.comp[a_pos]];
}

// Whether the one-compare form of a merged range test would subtract the
// low bound from a value that is still read after the test. The compare
// of x - lo then needs a register of its own beside x for as long as x
// lives, where the two compares of the unmerged tests need none; in a
// loop that already keeps every data register busy that costs a spill
// and more than the branch it saves; outside loops the copy is paid once
// and the merge stands. After the test means in a block reached from the
// test's targets without passing the value's definition, the test's own
// blocks included when a loop leads back to them. Whether the test lies
// on a cycle comes from the components; the walks after the test are
// bounded, and a function too large for them merges.
bool subtract_outlives_test(const MergeState& st, const IrOperand& ca, const IrOperand& cb,
                            IrBinOp op, BlockId a_id, BlockId b_id) {
  const auto ia = st.tables.binops.find(ca.id());
  const auto ib = st.tables.binops.find(cb.id());
  if (ia == st.tables.binops.end() || ib == st.tables.binops.end()) return false;
  const bool is_or = op == IrBinOp::Or;
  auto bound = [&](const inst::BinOp& c) {
    return is_or ? fold::comparison_bound(c.op, c.ty, c.lhs, c.rhs)
                 : fold::negated_comparison_bound(c.op, c.ty, c.lhs, c.rhs);
  };
  const auto ra = bound(ia->second);
  const auto rb = bound(ib->second);
  if (!ra || !rb) return false;
  const fold::ComparisonBound& low = ra->above ? *rb : *ra;
  const fold::ComparisonBound& high = ra->above ? *ra : *rb;
  // A range starting at zero, or of one value, needs no subtraction.
  if (low.bound == 0 || low.bound == high.bound) return false;
  // The compared values, the extensions between them and the value they
  // extend: the readers among them belong to the test.
  HashSet<ValId> chain{ca.id(), cb.id()};
  std::vector<ValId> values;
  for (ValId v : {low.value, high.value}) {
    const ValId root = fold::strip_widening_exts(v, st.tables.casts).first;
    for (std::size_t steps = 0; steps <= st.tables.casts.size(); ++steps) {
      if (chain.insert(v).second) values.push_back(v);
      if (v == root) break;
      auto c = st.tables.casts.find(v);
      if (c == st.tables.casts.end()) break;
      v = c->second.src.id();
    }
  }
  std::size_t budget = 4096;
  auto successors_of_test = [&](std::vector<BlockId>& stack) {
    for (BlockId from : {a_id, b_id})
      if (const IrBlock* blk = st.block(from))
        for (BlockId s : ir::unique_successors(blk->term))
          if (s != a_id && s != b_id) stack.push_back(s);
  };
  if (!st.test_on_cycle(st.pos.at(a_id), st.pos.at(b_id))) return false;
  for (ValId v : values) {
    auto u = st.uses.find(v);
    if (u == st.uses.end()) continue;
    HashSet<BlockId> readers;
    for (const auto& use : u->second)
      if (!use.reader || !chain.contains(*use.reader)) readers.insert(st.current_block(use.block));
    const auto d = st.def_block.find(v);
    const std::optional<BlockId> def =
        d == st.def_block.end() ? std::nullopt : std::optional<BlockId>(st.current_block(d->second));
    // The test's blocks read v too; reaching them again means v lives
    // around a loop.
    readers.insert(a_id);
    readers.insert(b_id);
    std::vector<BlockId> stack;
    HashSet<BlockId> seen;
    successors_of_test(stack);
    while (!stack.empty()) {
      const BlockId at = stack.back();
      stack.pop_back();
      if ((def && at == *def) || !seen.insert(at).second) continue;
      if (readers.contains(at)) return true;
      if (budget-- == 0) return false;
      const IrBlock* blk = st.block(at);
      if (!blk) continue;
      for (BlockId s : ir::unique_successors(blk->term)) stack.push_back(s);
    }
  }
  return false;
}

bool same_phi_inputs(const IrBlock& t, BlockId a, BlockId b) {
  for (const auto& i : t.insts)
    if (const auto* phi = inst_as<inst::Phi>(i)) {
      const PhiIncoming* from_a = nullptr;
      const PhiIncoming* from_b = nullptr;
      for (const auto& e : phi->args) {
        if (!from_a && e.block == a) from_a = &e;
        if (!from_b && e.block == b) from_b = &e;
      }
      if (from_a && from_b && !(from_a->value == from_b->value)) return false;
    }
  return true;
}

// Merges the pair that starts at A when there is one; the targets A has
// afterwards, or none.
std::optional<std::pair<BlockId, BlockId>> merge_at(MergeState& st, std::size_t ap) {
  IrFunction& f = st.f;
  const IrBlock& a = f.blocks[ap];
  const auto* br = std::get_if<term::Br>(&a.term);
  if (!br || br->then_bb == br->else_bb || br->then_bb == a.id || br->else_bb == a.id)
    return std::nullopt;
  for (const bool is_and : {false, true}) {
    const BlockId b_id = is_and ? br->then_bb : br->else_bb;
    auto bp = st.pos.find(b_id);
    if (bp == st.pos.end() || st.removed[bp->second] || st.pred_count(b_id) != 1) continue;
    const IrBlock& b = f.blocks[bp->second];
    const auto* bbr = std::get_if<term::Br>(&b.term);
    if (!bbr) continue;
    BlockId new_then = 0, new_else = 0, checked = 0;
    if (!is_and) {
      if (bbr->then_bb != br->then_bb) continue;
      const BlockId e = bbr->else_bb;
      if (e == br->then_bb || e == a.id || e == b.id) continue;
      new_then = br->then_bb;
      new_else = e;
      checked = br->then_bb;
    } else {
      if (bbr->else_bb != br->else_bb) continue;
      const BlockId t2 = bbr->then_bb;
      if (t2 == br->else_bb || t2 == a.id || t2 == b.id) continue;
      new_then = t2;
      new_else = br->else_bb;
      checked = br->else_bb;
    }
    const IrBinOp op = is_and ? IrBinOp::And : IrBinOp::Or;
    if (!speculate_with(a.insts, b.insts, st.facts)) continue;
    if (!fold::is_range_test_pair(st.tables, br->cond, bbr->cond, op)) continue;
    if (subtract_outlives_test(st, br->cond, bbr->cond, op, a.id, b.id)) continue;
    const IrBlock* cb = st.block(checked);
    if (!cb || !same_phi_inputs(*cb, a.id, b.id)) continue;
    merge_branch_pair(st, ap, bp->second, br->cond, bbr->cond, op, new_then, new_else);
    return std::pair{new_then, new_else};
  }
  return std::nullopt;
}

}  // namespace

void SpeculationFacts::add_global_address(ValId dst, const std::string& name) {
  global_names[dst] = name;
  auto it = global_access_sizes.find(name);
  objects[dst] = {true, it == global_access_sizes.end() ? 0u : it->second};
  pointers[dst] = {dst, 0};
}

void SpeculationFacts::note_access(const IrOperand& ptr, IrType ty) {
  if (!ptr.is_value()) return;
  auto p = pointers.find(ptr.id());
  if (p == pointers.end() || p->second.second != 0) return;
  auto g = global_names.find(p->second.first);
  if (g == global_names.end()) return;
  std::uint32_t& size = global_access_sizes[g->second];
  size = std::max(size, ir::type_byte_size(ty));
  for (const auto& [root, name] : global_names)
    if (name == g->second) objects[root].size = size;
}

bool can_speculate_block(const std::vector<IrInst>& a, const std::vector<IrInst>& b,
                         const SpeculationFacts& facts) {
  return speculate_with(a, b, facts);
}

bool merge_boolean_branches(IrFunction& f) {
  return merge_boolean_branches(f, std::numeric_limits<std::size_t>::max());
}

bool merge_boolean_branches(IrFunction& f, std::size_t limit) {
  const SpeculationFacts facts = collect_facts(f);
  MergeState st(f, facts);
  // The blocks still to look at, by position. A merge at A changes only
  // what A, A's predecessors and the predecessors of A's targets see, so
  // those go back on the list; taking the lowest position each time finds
  // the pair a scan from the first block would find.
  std::set<std::size_t> pending;
  for (std::size_t i = 0; i < f.blocks.size(); ++i) pending.insert(i);
  std::size_t merges = 0;
  while (merges < limit && !pending.empty()) {
    const std::size_t ap = *pending.begin();
    pending.erase(pending.begin());
    if (st.removed[ap]) continue;
    const auto targets = merge_at(st, ap);
    if (!targets) continue;
    ++merges;
    pending.insert(ap);
    for (BlockId id : {f.blocks[ap].id, targets->first, targets->second})
      for (BlockId p : st.preds_of(id))
        if (auto it = st.pos.find(p); it != st.pos.end() && !st.removed[it->second])
          pending.insert(it->second);
  }
  if (merges == 0) return false;
  std::size_t at = 0;
  std::erase_if(f.blocks, [&](const IrBlock&) { return st.removed[at++]; });
  fold::renumber_blocks(f);
  return true;
}

}  // namespace cc_core::simplify_cfg
