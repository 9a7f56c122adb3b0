// The call-site proof. The three measured functions (old caller and callee
// counted negative, the inlined caller positive) each give one term per
// measured block: its cycles under the condition that the block runs, the
// callee's conditions translated into the caller's values and conjoined
// with the call block's. The inlined caller is never slower when the sum
// of the terms that hold is at most zero for every outcome of the branches;
// its calls must be the old ones on the same conditions, the inlined call
// taken away. A function measured with data-dependent multiplies is instead
// compared by whole-function bounds, when all three are straight lines,
// each multiply of the new code matched by one of the old.
#include "opt/inline_policy/call_proof.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "cc-core/dom.hpp"
#include "opt/inline_policy/bdd.hpp"
#include "opt/inline_policy/checks.hpp"
#include "opt/inline_policy/symbols.hpp"

namespace cc_core::inline_policy {

// The clone keeps the function's other fields, and its blocks are rebuilt in the order of the
// records. The new blocks hold no instructions, so the skeleton serves questions about control
// flow and has no phis or values to look up.
IrFunction native_control_skeleton(const IrFunction& f,
                                   const std::vector<codegen::ControlRecord>& control) {
  IrFunction s = ir::clone_function(f);
  s.blocks.clear();
  s.block_lines.clear();
  s.term_lines.clear();
  for (const auto& r : control) {
    IrBlock b;
    b.id = r.block;
    b.term = r.term;
    s.blocks.push_back(std::move(b));
  }
  return s;
}

namespace {

using inline_cost::CostRecord;
using Weight = __int128;

// One measured function's share of the path sum: weight -1 for the old caller and the callee, +1
// for the inlined caller. A null map means the flow's conditions are already in the caller's
// values. The entry condition is joined to each block's own; 1 is the condition that always holds.
struct Contribution {
  Weight weight;
  const codegen::AllocatedFlowWork* flow;
  const ReachContext* reach;
  const ValueMap* map;
  BddRef entry_cond;
  bool is_result;
  bool holds_site;
};

PolicyRefusal path_form(const IrFunction& caller, const IrFunction& callee,
                        const IrFunction& inlined, const ValueMap& map,
                        const codegen::AllocatedFlowWork& caller_flow,
                        const codegen::AllocatedFlowWork& callee_flow,
                        const codegen::AllocatedFlowWork& result_flow, const std::string& se,
                        BlockId call_block, std::uint64_t budget) {
  // The order caller, callee, inlined is relied on below, where the reach contexts are picked by
  // index.
  const IrFunction skeletons[] = {native_control_skeleton(caller, caller_flow.control),
                                  native_control_skeleton(callee, callee_flow.control),
                                  native_control_skeleton(inlined, result_flow.control)};
  std::vector<ReachContext> reach;
  for (const auto& s : skeletons) {
    auto c = check_dense_block_ids(s);
    if (auto* r = std::get_if<PolicyRefusal>(&c)) return *r;
    reach.push_back(std::move(std::get<ReachContext>(c)));
  }
  BddManager m;
  // One budget pays for the condition building, the walk over the measured blocks and the final
  // sum, so a large graph ends in a refusal instead of a long run.
  m.budget = budget;
  // The callee runs exactly when the call block does, so this condition becomes the entry
  // condition of the callee's terms. It needs no map, since the block is the caller's own.
  auto site = block_reach_condition(reach[0], call_block, nullptr, m);
  if (!site) return refuse(7);
  // The pointers into `reach` are taken here, after its last push_back; taken earlier, they could
  // dangle when the vector grows.
  const Contribution parts[] = {
      {-1, &caller_flow, &reach[0], nullptr, 1, false, true},
      {-1, &callee_flow, &reach[1], &map, *site, false, false},
      {1, &result_flow, &reach[2], nullptr, 1, true, false},
  };
  std::vector<WeightedTerm> terms;
  std::vector<std::pair<std::string, BddRef>> old_calls, new_calls;
  bool found = false;
  for (const auto& p : parts) {
    std::vector<std::pair<std::optional<BlockId>, const codegen::AllocatedBlockWork*>> items;
    // The entry work belongs to no block and so has no id. It runs whenever the function is
    // entered, and for the callee that is whenever the call block runs.
    items.emplace_back(std::nullopt, &p.flow->entry);
    for (const auto& [id, work] : p.flow->blocks) items.emplace_back(id, &work);
    for (const auto& [id, work] : items) {
      // The budget is unsigned, so it is tested before the decrement; going below zero would wrap
      // to a huge allowance.
      if (m.budget == 0) return refuse(7);
      --m.budget;
      // Cycles that are a mere floor or unknown cannot enter a sum that must hold exactly, so one
      // such item refuses the whole proof.
      if (work->extension_floor || work->serial_cycles.kind == codegen::CostValue::Kind::Unknown)
        return refuse(8);
      BddRef cond = 1;
      if (id) {
        auto c = block_reach_condition(*p.reach, *id, p.map, m);
        if (!c) return refuse(7);
        cond = *c;
      }
      auto both = bdd_apply(m, true, cond, p.entry_cond);
      if (!both) return refuse(7);
      // The signs make the sum new minus old. With an old caller block of 10 cycles, a callee
      // block of 5 and an inlined block of 14 that all run together, the sum is -10 - 5 + 14 = -1
      // and the path passes; at 16 it would be +1.
      terms.push_back({*both, p.weight * static_cast<Weight>(work->serial_cycles.amount)});
      for (const auto& call : work->calls) {
        if (!call.target) return refuse(12);
        // Exactly one call to the callee is left out of the old list. If the block calls the
        // callee twice, the second call stays and must turn up again in the new list; both calls
        // have the same condition, so it does not matter which one is dropped.
        if (p.holds_site && id && *id == call_block && !found && *call.target == se) {
          found = true;
          continue;
        }
        (p.is_result ? new_calls : old_calls).emplace_back(*call.target, *both);
      }
    }
  }
  // Without the replaced call in the measured call block, the old list would still be whole and
  // the comparison below would mean nothing.
  if (!found) return refuse(12);
  // Sorting makes this a comparison of multisets: the same targets on the same conditions, the
  // same number of times, in whatever order the blocks were walked. The conditions can be compared
  // as references because they all come from the one manager.
  std::sort(old_calls.begin(), old_calls.end());
  std::sort(new_calls.begin(), new_calls.end());
  if (old_calls != new_calls) return refuse(12);
  const PolicyRefusal r = prove_path_sum(m, std::move(terms));
  // The sum's own verdict (255, 0) is turned into the code for a costlier path. Other results, the
  // proof (255, 1) among them, pass through unchanged.
  if (r == PolicyRefusal{255, 0}) return refuse(9);
  return r;
}

// A multiply operand in the caller's values.
using WordKey = std::pair<int, std::uint64_t>;  // 0 unknown, 1 value, 2 constant
// Two cases must not be confused: an operand the measurement does not know gets the shared key (0,
// 0), while a callee value absent from the map gets no key and makes the caller of this function
// refuse. A callee value 7 that the map sends to the constant 3 becomes (2, 3), the key that a
// multiply by 3 in the inlined caller has.
std::optional<WordKey> word_key(const inline_native_word::WordValue& w, const ValueMap* map) {
  if (!w) return WordKey{0, 0};
  if (const auto* c = std::get_if<inline_native_word::WordConst>(&*w)) return WordKey{2, c->value};
  const ValId id = std::get<inline_native_word::WordOfValue>(*w).id;
  if (!map) return WordKey{1, id};
  auto it = map->find(id);
  if (it == map->end()) return std::nullopt;
  if (it->second.is_const()) return WordKey{2, static_cast<std::uint64_t>(it->second.constant())};
  return WordKey{1, it->second.id()};
}

PolicyRefusal straight_line_form(const IrFunction& caller, const IrFunction& callee,
                                 const IrFunction& inlined, const ValueMap& map,
                                 const CostRecord& before, const CostRecord& after,
                                 const std::string& sc, const std::string& se,
                                 std::uint64_t budget) {
  // With a single path through each function, whole-function bounds can stand in for the per-block
  // terms and no branch conditions are needed.
  if (!is_straight_line(caller) || !is_straight_line(callee) || !is_straight_line(inlined))
    return refuse(8);
  if (auto r = check_call_targets(before, after, sc, {se}); !accepted(r)) return r;
  BddManager m;
  m.budget = budget;
  // The old caller and the callee are both looked up in the record from before, the inlined caller
  // under the caller's symbol in the record from after. The callee's operands alone need
  // translating.
  struct Part {
    const CostRecord* record;
    const std::string* symbol;
    Weight weight;
    const ValueMap* map;
  } parts[] = {{&before, &sc, -1, nullptr}, {&before, &se, -1, &map}, {&after, &sc, 1, nullptr}};
  std::vector<WeightedTerm> terms;
  std::map<std::tuple<bool, WordKey, WordKey>, std::vector<WeightedTerm>> multiplies;
  for (const auto& p : parts) {
    if (m.budget == 0) return refuse(7);
    --m.budget;
    if (!p.record->flows.contains(*p.symbol)) return refuse(8);
    auto w = p.record->native_words.find(*p.symbol);
    if (w == p.record->native_words.end()) return refuse(8);
    // The new code is taken at its highest figure and the old at its lowest, so the result holds
    // wherever the real figures fall. Old minimums of 20 and 8 against a new maximum of 27 give -1
    // and pass; a new maximum of 29 gives +1.
    const std::uint64_t c = p.weight > 0 ? w->second.fixed_max_cycles : w->second.fixed_min_cycles;
    terms.push_back({1, p.weight * static_cast<Weight>(c)});
    for (const auto& mul : w->second.multiplies) {
      if (m.budget == 0) return refuse(7);
      --m.budget;
      auto l = word_key(mul.lhs, p.map);
      auto r = word_key(mul.rhs, p.map);
      if (!l || !r) return refuse(12);
      // The key keeps signedness and operand order, so a multiply with its operands swapped counts
      // as a different one. The weight is a bare -1 or +1, which makes each group's sum a count of
      // new multiplies minus old.
      multiplies[{mul.is_signed, *l, *r}].push_back({1, p.weight});
    }
  }
  // Each group must balance by itself; a multiply saved on one pair of operands does not pay for
  // an extra one on another. One old and two new multiplies of the same key sum to +1 and are
  // refused with 12.
  for (auto& [key, group] : multiplies) {
    const PolicyRefusal r = prove_path_sum(m, std::move(group));
    if (r == PolicyRefusal{255, 0}) return refuse(12);
    // What is left here is neither proved nor disproved, such as a spent budget, and is passed on
    // as it is.
    if (!(r == PolicyRefusal{255, 1})) return r;
  }
  const PolicyRefusal r = prove_path_sum(m, std::move(terms));
  if (r == PolicyRefusal{255, 0}) return refuse(9);
  return r;
}

// Integers of up to 32 bits and pointers. The 64-bit and floating types are left out, and
// `one_native_shape` admits floats separately.
bool word_type(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::U8 ||
         t == IrType::U16 || t == IrType::U32 || t == IrType::Ptr;
}

bool one_native_shape(const IrFunction& f, bool soft_float) {
  auto float_type = [&](IrType t) { return soft_float && (t == IrType::F32 || t == IrType::F64); };
  auto data_type = [&](IrType t) { return word_type(t) || float_type(t); };
  if (!dom::cfg_is_acyclic(f.blocks.size(), f)) return false;
  // A float result is refused even with software floating point, though float parameters, loads
  // and phis are then allowed.
  if (!word_type(f.ret_ty) && f.ret_ty != IrType::Void) return false;
  for (const auto& b : f.blocks) {
    if (std::holds_alternative<term::Switch>(b.term) || std::holds_alternative<term::Unreachable>(b.term))
      return false;
    for (const auto& i : b.insts) {
      bool ok = false;
      if (const auto* op = inst_as<inst::BinOp>(i)) {
        // Integer division is missing from this list, while the float list below has division but
        // no bitwise operations.
        const bool int_op = op->op == IrBinOp::Add || op->op == IrBinOp::Sub || op->op == IrBinOp::Mul ||
                            op->op == IrBinOp::And || op->op == IrBinOp::Or || op->op == IrBinOp::Xor ||
                            is_comparison(op->op);
        const bool float_op = op->op == IrBinOp::Add || op->op == IrBinOp::Sub ||
                              op->op == IrBinOp::Mul || op->op == IrBinOp::Div || is_comparison(op->op);
        ok = (word_type(op->ty) && int_op) || (float_type(op->ty) && float_op);
      } else if (const auto* c = inst_as<inst::Cast>(i)) {
        // The comparison relies on the order of the enum: cast kinds declared before FloatExt are
        // accepted between word types. A new kind put in front of it would be let in without
        // notice.
        ok = (c->kind < IrCastKind::FloatExt && word_type(c->from) && word_type(c->to)) ||
             (soft_float && c->kind == IrCastKind::Bitcast &&
              ((float_type(c->from) && ir::is_integer_type(c->to)) ||
               (float_type(c->to) && ir::is_integer_type(c->from))) &&
              ir::type_byte_size(c->from) == ir::type_byte_size(c->to));
      } else if (const auto* n = inst_as<inst::Neg>(i)) {
        ok = word_type(n->ty);
      } else if (const auto* n2 = inst_as<inst::Not>(i)) {
        ok = word_type(n2->ty);
      } else if (const auto* l = inst_as<inst::Load>(i)) {
        ok = data_type(l->ty);
      } else if (const auto* s = inst_as<inst::Store>(i)) {
        ok = data_type(s->ty);
      } else if (const auto* p = inst_as<inst::Phi>(i)) {
        ok = data_type(p->ty);
      } else if (const auto* g = inst_as<inst::Gep>(i)) {
        // A stride of 8 gives 8 & 7 = 0 and passes, 6 gives 6 & 5 = 4 and fails; 0 passes as well.
        const bool pow2 = (g->stride & (g->stride - 1)) == 0;
        bool offset_ok = g->offset.is_const();
        if (!offset_ok) {
          // A value with no recorded type counts as unfit, here and for call arguments below.
          auto t = f.value_types.find(g->offset.id());
          offset_ok = t != f.value_types.end() && word_type(t->second);
        }
        ok = pow2 && offset_ok;
      } else if (const auto* call = inst_as<inst::Call>(i)) {
        const CallData& d = *call->data;
        // An indirect call has no name and fails here.
        ok = d.fn_name && (word_type(d.ret_ty) || d.ret_ty == IrType::Void) &&
             std::all_of(d.param_tys.begin(), d.param_tys.end(), data_type) &&
             std::all_of(d.args.begin(), d.args.end(), [&](const IrOperand& a) {
               if (a.is_const()) return true;
               auto t = f.value_types.find(a.id());
               return t != f.value_types.end() && data_type(t->second);
             });
      } else {
        const IrInstKind k = inst_kind(i);
        // Kinds not named in this chain fall through to a refusal, so a new instruction kind stays
        // out until it is listed.
        ok = k == IrInstKind::Alloca || k == IrInstKind::GlobalAddr || k == IrInstKind::Nop;
      }
      if (!ok) return false;
    }
  }
  return true;
}

}  // namespace

PolicyRefusal prove_call_site(const IrFunction& caller, const IrFunction& callee,
                              const IrFunction& inlined, const ValueMap& map,
                              const CostRecord& before, const CostRecord& after,
                              const CompileOptions& o, BlockId call_block, std::uint64_t budget) {
  const std::string sc = policy_symbol_name(caller.name, caller.conv, o.vbcc_fastcall_alias);
  const std::string se = policy_symbol_name(callee.name, callee.conv, o.vbcc_fastcall_alias);
  auto cf = before.flows.find(sc);
  auto ef = before.flows.find(se);
  auto rf = after.flows.find(sc);
  if (cf == before.flows.end() || ef == before.flows.end() || rf == after.flows.end())
    return refuse(8);
  // Both forms reason about the IR's values and blocks with native figures, so the two control
  // flows must agree in all three functions first.
  for (const auto* f : {&cf->second, &ef->second, &rf->second})
    if (!f->native_control_matches_ir) return refuse(8);
  // One function with data-dependent arithmetic is enough to move all three to the whole-function
  // comparison, since its block cycles are no longer fixed figures.
  if (cf->second.native_variable_arithmetic || ef->second.native_variable_arithmetic ||
      rf->second.native_variable_arithmetic)
    return straight_line_form(caller, callee, inlined, map, before, after, sc, se, budget);
  return path_form(caller, callee, inlined, map, cf->second, ef->second, rf->second, se, call_block,
                   budget);
}

bool is_native_word_shape(const IrFunction& caller, const IrFunction& callee,
                          const IrFunction& inlined, bool soft_float) {
  return one_native_shape(caller, soft_float) && one_native_shape(callee, soft_float) &&
         one_native_shape(inlined, soft_float);
}

}  // namespace cc_core::inline_policy
