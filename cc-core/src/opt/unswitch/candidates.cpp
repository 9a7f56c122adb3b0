// What a loop can be unswitched on: the first invariant branch that may be
// taken out of it, or else the first value computed before the loop that
// has exactly two possible values, chosen by a condition known before the
// loop (a comparison is 1 or 0; a two-input phi is one input or the other).
//
// A phi is tied to a condition only when that condition alone decides
// which edge reached the phi's block: the arm block of the branch must be
// entered from the branching block only. A side entry into the arm would
// bring the phi's arm value while the condition reads the other way.
#include <algorithm>

#include "opt/unswitch/unswitch.hpp"

namespace cc_core::unswitch {
namespace {

// The one value an instruction yields for the candidate search: its
// result, an asm statement's first output.
std::optional<ValId> result_of(const IrInst& i) {
  if (const auto* a = inst_as<inst::Asm>(i))
    return a->data->outputs.empty() ? std::nullopt : std::optional<ValId>(a->data->outputs[0].value);
  std::optional<ValId> out;
  ir::for_each_def(i, [&](ValId v) {
    if (!out) out = v;
  });
  return out;
}

bool sole_predecessor(const DomTree& t, std::size_t block, std::size_t pred) {
  return block < t.preds.size() && t.preds[block].size() == 1 && t.preds[block][0] == pred;
}

// The controlling branch of phi [o0 from e], [o1 from d] in block q, with
// its condition and whether o0 arrives when the condition is true.
struct Control {
  ValId cond = 0;
  bool o0_when_true = false;
};
std::optional<Control> controlling_branch(const IrFunction& f, const DomTree& t, std::size_t q,
                                          std::size_t e, std::size_t d) {
  auto value_br = [&](std::size_t b) -> const term::Br* {
    const auto* br = std::get_if<term::Br>(&f.blocks[b].term);
    return br && br->cond.is_value() ? br : nullptr;
  };
  const BlockId qid = f.blocks[q].id, eid = f.blocks[e].id, did = f.blocks[d].id;
  // d chooses between e and q: e must be entered from d alone.
  if (const auto* br = value_br(d)) {
    if ((br->then_bb == eid && br->else_bb == qid) || (br->then_bb == qid && br->else_bb == eid)) {
      if (!sole_predecessor(t, e, d)) return std::nullopt;
      return Control{br->cond.id(), br->then_bb == eid};
    }
  }
  if (const auto* br = value_br(e)) {
    if ((br->then_bb == did && br->else_bb == qid) || (br->then_bb == qid && br->else_bb == did)) {
      if (!sole_predecessor(t, d, e)) return std::nullopt;
      return Control{br->cond.id(), br->then_bb == qid};
    }
  }
  for (std::size_t b = 0; b < f.blocks.size(); ++b) {
    const auto* br = value_br(b);
    if (!br) continue;
    const bool ed = br->then_bb == eid && br->else_bb == did;
    const bool de = br->then_bb == did && br->else_bb == eid;
    if (!ed && !de) continue;
    const auto& qp = t.preds[q];
    const bool q_from_arms = qp.size() == 2 && ((qp[0] == e && qp[1] == d) || (qp[0] == d && qp[1] == e));
    if (!sole_predecessor(t, e, b) || !sole_predecessor(t, d, b) || !q_from_arms)
      return std::nullopt;
    return Control{br->cond.id(), ed};
  }
  return std::nullopt;
}

bool defined_before_loop(ValId v, const DefinitionMap& defs, const LoopBlockSet& loop,
                         const DomTree& t, std::size_t preheader) {
  auto it = defs.find(v);
  if (it == defs.end() || loop.contains(it->second)) return false;
  return it->second == preheader || t.dominates_pos(it->second, preheader);
}

}  // namespace

void record_definitions_and_phis(const IrFunction& f, DefinitionMap& defs,
                                 ir::PhiEntriesMap& phis) {
  for (std::size_t b = 0; b < f.blocks.size(); ++b)
    for (const auto& i : f.blocks[b].insts)
      ir::for_each_def(i, [&](ValId v) {
        ir::record_definition_and_phi(defs, phis, b, f.blocks[b].id, i, v);
      });
}

bool operand_available_before_loop(const IrOperand& op, const DefinitionMap& defs,
                                   const LoopBlockSet& loop, const DomTree& t,
                                   std::size_t preheader) {
  return op.is_const() || defined_before_loop(op.id(), defs, loop, t, preheader);
}

std::optional<UnswitchCandidate> find_invariant_branch(const IrFunction& f, std::size_t k,
                                                       const std::vector<UnswitchLoop>& loops,
                                                       const LoopBlockSet& loop, bool restricted,
                                                       BlockId header_id,
                                                       const RejectedSet& rejected,
                                                       const DomTree& t,
                                                       const DefinitionMap* defs) {
  if (restricted) return std::nullopt;
  const auto branches = defs ? licm::find_invariant_branches(f, loop, *defs)
                             : licm::find_invariant_branches(f, loop);
  for (const auto& c : branches) {
    if (!c.both_in_loop) continue;
    // Both arms on the same side of every inner loop's header.
    bool splits = false;
    for (std::size_t j = 0; j < k && !splits; ++j) {
      const std::size_t h = loops[j].header;
      if (!loop.contains(h)) continue;
      splits = t.dominates_pos(c.then_bb, h) != t.dominates_pos(c.else_bb, h);
    }
    if (splits) continue;
    if (rejected.contains({header_id, 1, f.blocks[c.block].id})) continue;
    if (!licm::small_enough_to_duplicate(f, loop, c, kMaxLoopInsts)) continue;
    return c;
  }
  return std::nullopt;
}

std::optional<ValueSpecialization> find_specializable_value(const IrFunction& f,
                                                            std::size_t header,
                                                            const LoopBlockSet& loop,
                                                            const DomTree& t) {
  DefinitionMap defs;
  ir::PhiEntriesMap phis;
  record_definitions_and_phis(f, defs, phis);
  return find_specializable_value(f, header, loop, t, defs, phis);
}

std::optional<ValueSpecialization> find_specializable_value(const IrFunction& f,
                                                            std::size_t header,
                                                            const LoopBlockSet& loop,
                                                            const DomTree& t,
                                                            const DefinitionMap& defs,
                                                            const ir::PhiEntriesMap& phis) {
  const auto pre = loop_preheader(f, header, loop, t.preds);
  if (!pre) return std::nullopt;
  const std::size_t p = *pre;
  if (loop_inst_count(f, loop, 0) > kMaxLoopInsts) return std::nullopt;

  std::vector<std::size_t> blocks(loop.begin(), loop.end());
  std::sort(blocks.begin(), blocks.end());
  // The exit tests' slices: their conditions and what feeds them in the
  // testing block.
  HashSet<ValId> slice;
  for (std::size_t x : blocks) {
    const IrBlock& b = f.blocks[x];
    const auto* br = std::get_if<term::Br>(&b.term);
    if (!br || !br->cond.is_value()) continue;
    if (loop.contains(br->then_bb) && loop.contains(br->else_bb)) continue;
    slice.insert(br->cond.id());
    for (auto it = b.insts.rbegin(); it != b.insts.rend(); ++it) {
      if (inst_as<inst::Phi>(*it)) continue;
      auto r = result_of(*it);
      if (!r || !slice.contains(*r)) continue;
      ir::for_each_used_value(*it, [&](ValId v) {
        if (auto d = defs.find(v); d != defs.end() && d->second == x) slice.insert(v);
      });
    }
  }
  // Values from outside the loop that the loop's computations read.
  HashSet<ValId> found;
  for (std::size_t x : blocks) {
    for (const auto& i : f.blocks[x].insts) {
      if (x == header && inst_as<inst::Phi>(i)) continue;
      if (auto r = result_of(i); r && slice.contains(*r)) continue;
      probe_inst_operands_map(i, defs, loop, found);
    }
  }
  std::vector<ValId> order(found.begin(), found.end());
  std::sort(order.begin(), order.end());

  for (ValId v : order) {
    if (auto ph = phis.find(v); ph != phis.end()) {
      const auto& [qid, args] = ph->second;
      if (args.size() != 2) continue;
      const IrOperand o0 = args[0].value, o1 = args[1].value;
      if (o0.is_value() == o1.is_value() && (o0.is_value() || o0 == o1)) continue;
      const std::size_t q = defs.at(v);
      const std::size_t e = args[0].block, d = args[1].block;
      if (e >= f.blocks.size() || d >= f.blocks.size()) continue;
      const auto ctl = controlling_branch(f, t, q, e, d);
      if (!ctl) continue;
      const IrOperand if_true = ctl->o0_when_true ? o0 : o1;
      const IrOperand if_false = ctl->o0_when_true ? o1 : o0;
      if (!operand_available_before_loop(if_true, defs, loop, t, p) ||
          !operand_available_before_loop(if_false, defs, loop, t, p) ||
          !defined_before_loop(ctl->cond, defs, loop, t, p))
        continue;
      return ValueSpecialization{if_true, if_false, ctl->cond, v};
    }
    const std::size_t m = defs.at(v);
    bool compare = false;
    for (const auto& i : f.blocks[m].insts)
      if (const auto* b = inst_as<inst::BinOp>(i); b && b->dst == v) compare = is_comparison(b->op);
    if (!compare || loop.contains(m) || !(m == p || t.dominates_pos(m, p))) continue;
    return ValueSpecialization{IrOperand::c(1), IrOperand::c(0), v, v};
  }
  return std::nullopt;
}

}  // namespace cc_core::unswitch
