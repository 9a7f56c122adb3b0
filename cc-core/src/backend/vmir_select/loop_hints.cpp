// Loop register hints: the virtual registers register allocation should
// keep in registers — induction phis with their steps and compare bounds,
// invariant values a loop reads often, and values live across the calls of
// a loop.
#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/value_table.hpp"
#include "cc-core/liveness.hpp"
#include "opt/licm/loops.hpp"

namespace cc_core::vmir_select {

namespace {

bool is_int_type(IrType t) {
  return t <= IrType::U64;
}

struct LoopHintBuilder {
  const FunctionState& st;
  const IrFunction& f;
  vmir::VRegSet& hints;
  ir::ValueTable<std::uint32_t> defined_in;
  std::uint32_t loops = 0;

  void add_data(ValId v) {
    if (auto it = st.value_regs.find(v); it != st.value_regs.end() && it->second.is_virtual() &&
                                          it->second.reg_class() == RegClass::Data)
      hints.insert(it->second);
  }

  void analyse(const DomTree& t, std::size_t h, std::size_t l, const HashSet<ValId>& across) {
    HashSet<std::size_t> body = licm::collect_loop_body(h, l, t);
    // The values the loop defines: marked with the loop's number, so one
    // table serves every loop without being cleared.
    const std::uint32_t loop = ++loops;
    auto defined_here = [&](ValId v) { return defined_in.get(v) == loop; };
    bool has_call = false;
    for (std::size_t p : body)
      for (const auto& i : f.blocks[p].insts) {
        ir::for_each_def(i, [&](ValId d) { defined_in.at(d) = loop; });
        has_call = has_call || std::holds_alternative<inst::Call>(i);
      }
    const IrBlock& header = f.blocks[h];
    BlockId latch = f.blocks[l].id;
    auto from_latch = [&](const inst::Phi& p) -> const PhiIncoming* {
      for (const auto& a : p.args)
        if (a.block == latch) return &a;
      return nullptr;
    };
    if (has_call) {
      for (const auto& i : header.insts)
        if (auto* p = std::get_if<inst::Phi>(&i); p && across.contains(p->dst) && from_latch(*p)) add_data(p->dst);
      for (const auto& prm : f.params) {
        if (!across.contains(prm.id)) continue;
        bool read = false;
        for (std::size_t p : body) {
          for (const auto& i : f.blocks[p].insts) read = read || ir::inst_uses_value(i, prm.id);
          for (ValId v : ir::terminator_used_values(f.blocks[p].term)) read = read || v == prm.id;
        }
        if (read) add_data(prm.id);
      }
      return;
    }
    bool inner = false;
    for (std::size_t x : body) {
      if (x == h) continue;
      for (BlockId s : ir::unique_successors(f.blocks[x].term))
        if (s != h && body.contains(s) && (s == x || t.dominates_pos(s, x))) inner = true;
    }
    bool pairs = !st.pair_regs.empty();
    std::size_t size = body.size();
    bool small = size < 8 || (size < 16 && inner);
    std::vector<ValId> partners;
    for (const auto& i : header.insts) {
      auto* p = std::get_if<inst::Phi>(&i);
      if (!p || !(is_int_type(p->ty) || p->ty == IrType::Ptr)) continue;
      const PhiIncoming* in = from_latch(*p);
      if (!in || !in->value.is_value()) continue;
      ValId v = in->value.id();
      std::optional<IrOperand> step;
      for (std::size_t q : body)
        for (const auto& di : f.blocks[q].insts) {
          if (auto* b = std::get_if<inst::BinOp>(&di); b && b->dst == v) {
            if ((b->op == IrBinOp::Add || b->op == IrBinOp::Sub) && b->lhs.is_value_of(p->dst)) step = b->rhs;
            else if (b->op == IrBinOp::Add && b->rhs.is_value_of(p->dst)) step = b->lhs;
          } else if (auto* g = std::get_if<inst::Gep>(&di); g && g->dst == v && g->base.is_value_of(p->dst)) {
            step = g->offset;
          }
        }
      if (!step && (small || pairs)) continue;
      if (auto r = st.value_regs.find(p->dst); r != st.value_regs.end() && r->second.is_virtual()) {
        if (r->second.reg_class() == RegClass::Data || (r->second.reg_class() == RegClass::Addr && step && inner))
          hints.insert(r->second);
      }
      if (!small && !pairs) add_data(v);
      if (step) {
        if (step->is_value() && !defined_here(step->id())) add_data(step->id());
        for (std::size_t q : body)
          for (const auto& ci : f.blocks[q].insts)
            if (auto* b = std::get_if<inst::BinOp>(&ci); b && is_comparison(b->op) && b->lhs.is_value() &&
                                                         b->rhs.is_value()) {
              const IrOperand* other = b->lhs.is_value_of(p->dst) ? &b->rhs : b->rhs.is_value_of(p->dst) ? &b->lhs : nullptr;
              if (other && !defined_here(other->id())) partners.push_back(other->id());
            }
      }
    }
    for (ValId v : partners) add_data(v);
    HashMap<ValId, std::uint32_t> counts;
    for (std::size_t q : body) {
      for (const auto& i : f.blocks[q].insts) ir::count_inst_uses(i, counts);
      for (ValId v : ir::terminator_used_values(f.blocks[q].term)) ++counts[v];
    }
    if (size >= 16 && !pairs)
      for (std::size_t q : body)
        for (const auto& i : f.blocks[q].insts)
          if (auto* p = std::get_if<inst::Phi>(&i); p && is_int_type(p->ty)) {
            add_data(p->dst);
            for (const auto& a : p->args)
              if (a.value.is_value() && defined_here(a.value.id())) add_data(a.value.id());
          }
    std::uint32_t threshold = size >= 8 && size <= 24 ? 1 + ((pairs || inner) ? 1 : 0) : 2;
    for (const auto& [v, n] : counts)
      if (n >= threshold && !defined_here(v)) add_data(v);
  }
};

}  // namespace

vmir::VRegSet loop_register_hints(const FunctionState& st) {
  const IrFunction& f = *st.func;
  vmir::VRegSet hints;
  LoopHintBuilder b{st, f, hints, {}, 0};
  b.defined_in.reset(ir::dense_value_width(f), 0);
  if (f.blocks.empty() || dom::cfg_is_acyclic(f.blocks.size(), f)) return hints;
  const HashSet<ValId>& across = st.facts.values_live_across_calls;
  DomTree t = dom::compute_dominators(f);
  for (std::size_t l = 0; l < f.blocks.size(); ++l)
    for (BlockId h : ir::unique_successors(f.blocks[l].term))
      if (h < f.blocks.size() && (h == l || t.dominates_pos(h, l))) b.analyse(t, h, l, across);
  return hints;
}

}  // namespace cc_core::vmir_select
