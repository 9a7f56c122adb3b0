// Boolean branch merging. The second block of a chain runs
// unconditionally after the merge, so it may only compute, and load from
// memory the facts show to be there: a stack slot within its size, or a
// global at offset 0 no wider than an access that already happened
// unconditionally (in the entry block, or in the first block of the chain).
#include <algorithm>

#include "cc-core/fold.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"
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

// The offset a constant gep adds to a known pointer, or none on overflow.
std::optional<std::pair<ValId, std::int64_t>> gep_pointer(const SpeculationFacts& facts,
                                                          const inst::Gep& g) {
  if (!g.base.is_value() || !g.offset.is_const()) return std::nullopt;
  auto it = facts.pointers.find(g.base.id());
  if (it == facts.pointers.end()) return std::nullopt;
  std::int64_t scaled = 0, total = 0;
  if (__builtin_mul_overflow(g.offset.constant(), static_cast<std::int64_t>(g.stride), &scaled) ||
      __builtin_add_overflow(scaled, it->second.second, &total))
    return std::nullopt;
  return std::pair{it->second.first, total};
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
  if (!f.blocks.empty())
    for (const auto& i : f.blocks.front().insts) {
      if (const auto* l = inst_as<inst::Load>(i); l && !l->is_volatile)
        facts.note_access(l->ptr, l->ty);
      if (const auto* s = inst_as<inst::Store>(i); s && !s->is_volatile)
        facts.note_access(s->ptr, s->ty);
    }
  return facts;
}

bool defined_by_comparison(const IrFunction& f, ValId v) {
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (const auto* x = inst_as<inst::BinOp>(i); x && x->dst == v && is_comparison(x->op))
        return true;
  return false;
}

std::pair<IrOperand, IrType> normalise_branch_condition(bool is_and, IrFunction& f,
                                                        std::size_t a_pos, const IrOperand& cond) {
  auto compare_ne = [&](IrType ty, IrOperand v) {
    const ValId d = ir::fresh_value(f, IrType::I8);
    ir::block_push_inst(f.blocks[a_pos], inst::BinOp{d, IrBinOp::CmpNe, ty, v, IrOperand::c(0)});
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
  if ((!typed || ir::is_integer_type(ty)) && defined_by_comparison(f, cond.id())) return {cond, ty};
  return compare_ne(ty, cond);
}

void retarget_phis(IrFunction& f, BlockId id, BlockId from, std::optional<BlockId> to) {
  auto it =
      std::find_if(f.blocks.begin(), f.blocks.end(), [&](const IrBlock& b) { return b.id == id; });
  if (it == f.blocks.end()) return;
  for (auto& i : it->insts)
    if (auto* phi = std::get_if<inst::Phi>(&i)) {
      if (to) {
        for (auto& a : phi->args)
          if (a.block == from) a.block = *to;
      } else {
        std::erase_if(phi->args, [&](const PhiIncoming& a) { return a.block == from; });
      }
    }
}

void merge_branch_pair(IrFunction& f, std::size_t a_pos, std::size_t b_pos, IrOperand ca,
                       IrOperand cb, IrBinOp op, BlockId then_bb, BlockId else_bb) {
  if (a_pos >= f.blocks.size() || b_pos >= f.blocks.size())
    ir::internal_error("B was just located");
  const BlockId a_id = f.blocks[a_pos].id, b_id = f.blocks[b_pos].id;
  ir::block_append_body(f.blocks[a_pos], ir::insts_with_zero_lines(f.blocks[b_pos].insts));
  const bool is_and = op == IrBinOp::And;
  auto [na, ta] = normalise_branch_condition(is_and, f, a_pos, ca);
  auto [nb, tb] = normalise_branch_condition(is_and, f, a_pos, cb);
  const IrType common = ta == tb ? ta : IrType::I32;
  auto widen = [&](IrOperand& c, IrType t) {
    if (t == common) return;
    const ValId d = ir::fresh_value(f, common);
    const IrCastKind k = ir::is_signed_type(t) ? IrCastKind::Sext : IrCastKind::Zext;
    ir::block_push_inst(f.blocks[a_pos], inst::Cast{d, k, t, common, c});
    c = IrOperand::v(d);
  };
  widen(na, ta);
  widen(nb, tb);
  const ValId n = ir::fresh_value(f, common);
  ir::block_push_inst(f.blocks[a_pos], inst::BinOp{n, op, common, na, nb});
  f.blocks[a_pos].term = term::Br{IrOperand::v(n), then_bb, else_bb};
  // The phi-check block loses B's entries (A's carry the same operands);
  // the other target now comes from A.
  const BlockId checked = is_and ? else_bb : then_bb;
  const BlockId other = is_and ? then_bb : else_bb;
  retarget_phis(f, checked, b_id, std::nullopt);
  retarget_phis(f, other, b_id, a_id);
  f.blocks.erase(f.blocks.begin() + static_cast<std::ptrdiff_t>(b_pos));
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

// One merge, the first pair in block order; false when there is none.
bool merge_first_pair(IrFunction& f, const SpeculationFacts& facts) {
  HashMap<BlockId, std::uint32_t> preds;
  for (const auto& b : f.blocks)
    for (BlockId s : ir::successors(b.term)) ++preds[s];
  const HashMap<BlockId, std::size_t> pos = ir::block_index_map(f);
  auto one_pred = [&](BlockId id) {
    auto it = preds.find(id);
    return it != preds.end() && it->second == 1;
  };
  for (std::size_t ap = 0; ap < f.blocks.size(); ++ap) {
    const IrBlock& a = f.blocks[ap];
    const auto* br = std::get_if<term::Br>(&a.term);
    if (!br || br->then_bb == br->else_bb || br->then_bb == a.id || br->else_bb == a.id) continue;
    for (const bool is_and : {false, true}) {
      const BlockId b_id = is_and ? br->then_bb : br->else_bb;
      auto bp = pos.find(b_id);
      if (bp == pos.end() || !one_pred(b_id)) continue;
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
      if (!can_speculate_block(a.insts, b.insts, facts)) continue;
      if (!fold::is_range_test_pair(f, br->cond, bbr->cond, op)) continue;
      auto cp = pos.find(checked);
      if (cp == pos.end() || !same_phi_inputs(f.blocks[cp->second], a.id, b.id)) continue;
      merge_branch_pair(f, ap, bp->second, br->cond, bbr->cond, op, new_then, new_else);
      return true;
    }
  }
  return false;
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
                         const SpeculationFacts& facts_in) {
  const auto busy =
      std::count_if(b.begin(), b.end(), [](const IrInst& i) { return !inst_as<inst::Nop>(i); });
  if (busy > 6) return false;
  SpeculationFacts facts = facts_in;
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
      add_alloca(facts, *al);
    } else if (const auto* g = inst_as<inst::GlobalAddr>(i)) {
      facts.add_global_address(g->dst, g->name);
    } else if (const auto* gep = inst_as<inst::Gep>(i)) {
      auto p = gep_pointer(facts, *gep);
      if (!p) return false;
      facts.pointers[gep->dst] = *p;
    } else if (const auto* l = inst_as<inst::Load>(i)) {
      if (l->is_volatile || !l->ptr.is_value()) return false;
      auto p = facts.pointers.find(l->ptr.id());
      if (p == facts.pointers.end()) return false;
      auto o = facts.objects.find(p->second.first);
      const std::int64_t k = p->second.second;
      if (o == facts.objects.end() || k < 0) return false;
      const std::uint32_t n = ir::type_byte_size(l->ty);
      if (o->second.global) {
        if (k != 0 || o->second.size == 0 || n > o->second.size) return false;
      } else if (k + static_cast<std::int64_t>(n) > static_cast<std::int64_t>(o->second.size)) {
        return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

bool merge_boolean_branches(IrFunction& f) {
  const SpeculationFacts facts = collect_facts(f);
  bool changed = false;
  while (merge_first_pair(f, facts)) changed = true;
  if (changed) fold::renumber_blocks(f);
  return changed;
}

}  // namespace cc_core::simplify_cfg
