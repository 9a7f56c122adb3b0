// The inline trials: resolution first (every refusal is a value), then the
// measured shapes, the specialised callee (only measured), the inline on a
// copy of the caller with the callee's blocks placed behind the call's
// block, the clean-up, the verifier, and pruning of unreferenced statics.
// A trial keeps only the functions it changes or adds; the module it is
// made on holds the changes only while pruning reads them.
// The group trial resolves every site, inlines them from the last to the
// first and cleans the caller once. The specialisation trial builds the
// call's constants and function addresses into a clone of the callee,
// which an identical clone made earlier may stand in for, and redirects
// the call to it.
#include "opt/inline_cost/inline_trial.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "opt/inline_cost/group_trial.hpp"
#include "opt/inline_cost/spec_trial.hpp"

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "opt/inline/inline.hpp"
#include "opt/inline_cost/cleanup.hpp"
#include "opt/ivopts/ivopts.hpp"

namespace cc_core::inline_cost {
namespace {

// Both the table and the block ids count from zero, so a target can index the table directly only
// while each block's id equals its position in the function. An id past the end stops with an
// internal error rather than reading outside the table.
BlockId renumbered(BlockId b, const std::vector<BlockId>& table) {
  if (b >= table.size()) ir::internal_error("a block target outside the placement table");
  return table[b];
}

// Terminators that name no block, such as returns, fall through all three cases and come back
// unchanged.
IrTerminator renumber_terminator_targets(IrTerminator t, const std::vector<BlockId>& table) {
  if (auto* br = std::get_if<term::Br>(&t)) {
    br->then_bb = renumbered(br->then_bb, table);
    br->else_bb = renumbered(br->else_bb, table);
  } else if (auto* j = std::get_if<term::Jmp>(&t)) {
    j->target = renumbered(j->target, table);
  } else if (auto* s = std::get_if<term::Switch>(&t)) {
    s->default_bb = renumbered(s->default_bb, table);
    for (auto& arm : s->arms) arm.target = renumbered(arm.target, table);
  }
  return t;
}

HashSet<std::string> volatile_globals(const IrModule& m) {
  HashSet<std::string> out;
  for (const auto& g : m.globals)
    if (g.is_volatile) out.insert(g.name);
  return out;
}

// The given facts, or the module's made now.
const ModuleFacts& facts_of(const IrModule& m, std::uint64_t size_limit, const ModuleFacts* known,
                            std::optional<ModuleFacts>& own) {
  // The facts made here live in the caller's `own`, so that optional has to outlive every use of
  // the returned reference. Facts handed in are used as they are, and nothing checks that they
  // were made with the same size limit.
  return known ? *known : own.emplace(module_facts(m, size_limit));
}

const HashSet<std::string>* recursive_of(const ModuleFacts* known) {
  return known ? &known->recursive : nullptr;
}

// Cleans f up after an inlining with the options of the function named
// `name`; false when the result does not verify.
bool clean_up_and_verify(IrFunction& f, std::string_view name, const ModuleFacts& facts,
                         const IrModule& m, const CompileOptions& o, std::uint64_t size_limit,
                         std::uint64_t repeat_limit) {
  // The final false sits where evaluate_site_inline passes extended_cleanup, so group trials and
  // specialised clones are cleaned without the extended part.
  cleanup_after_inline(f, repeat_limit,
                       pipeline::function_size_options(o.opt_flags, o.opt_size_names, name),
                       facts.volatiles, m, size_limit, facts.names, false);
  return ir_verify::verify_ir(f).empty();
}

}  // namespace

// The result describes the module as it stands at this call. Changes a trial proposes later are
// not in it, which is why evaluate_site_specialization computes signatures afresh once its clone
// is in the module.
ModuleFacts module_facts(const IrModule& m, std::uint64_t size_limit) {
  return {inline_::find_recursive_functions(inline_::index_calls(m.functions)), module_signatures(m),
          volatile_globals(m), pipeline::collect_global_name_sets(m, size_limit)};
}

// `order` has to name every old position exactly once. A repeated position ends in an internal
// error and one out of range throws from at(). Example: with three blocks and two more appended by
// an inline into block 0, the order 0, 3, 4, 1, 2 gives old block 1 the new id 3 when first_id is
// 0, and a jump to 1 becomes a jump to 3.
void place_blocks(const std::vector<std::size_t>& order, IrFunction& f, BlockId first_id) {
  // The table is completed before any block is rewritten, because a branch may lead forward to a
  // block that is placed later.
  std::vector<BlockId> table(f.blocks.size(), 0);
  for (std::size_t k = 0; k < order.size(); ++k)
    table.at(order[k]) = static_cast<BlockId>(first_id + k);
  std::vector<std::optional<IrBlock>> slots;
  slots.reserve(f.blocks.size());
  for (auto& b : f.blocks) slots.emplace_back(std::move(b));
  std::vector<IrBlock> placed;
  placed.reserve(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    auto& slot = slots.at(order[k]);
    if (!slot) ir::internal_error("each block is placed once");
    IrBlock b = std::move(*slot);
    // An emptied slot marks the position as used, which is what the check above relies on to catch
    // a repeat.
    slot.reset();
    b.id = static_cast<BlockId>(first_id + k);
    b.term = renumber_terminator_targets(std::move(b.term), table);
    // Phi arguments name their predecessor blocks by id, so they go through the same table as the
    // branch targets; otherwise the incoming edges would no longer match the blocks that jump
    // here.
    for (auto& i : b.insts)
      if (auto* phi = inst_as<inst::Phi>(i))
        for (auto& in : phi->args) in.block = renumbered(in.block, table);
    placed.push_back(std::move(b));
  }
  f.blocks = std::move(placed);
  // The maps keyed by block position follow their blocks.
  auto rekey = [&](IndexMap<std::size_t, std::uint32_t>& map) {
    // A fresh map is filled because old and new positions overlap: rewriting keys in place could
    // overwrite an entry not yet moved. The table holds ids, so first_id is subtracted to get back
    // to a position, and keys beyond the old block count are dropped.
    IndexMap<std::size_t, std::uint32_t> moved;
    for (const auto& [k, v] : map)
      if (k < table.size()) moved[table[k] - first_id] = v;
    map = std::move(moved);
  };
  rekey(f.block_lines);
  rekey(f.term_lines);
}

std::variant<InlineTrial, TrialRefusal> evaluate_site_inline(
    IrModule& m, std::size_t caller_at, std::size_t block, std::size_t inst,
    const CompileOptions& o, std::uint64_t size_limit, std::uint64_t repeat_limit,
    bool extended_cleanup, bool reduce_addresses, const ModuleFacts* known) {
  // Resolution comes before the facts are made, so a refused site returns without paying for a
  // scan of the whole module.
  auto resolved = resolve_call_site(m.functions, caller_at, block, inst, size_limit, repeat_limit,
                                    recursive_of(known));
  if (auto* r = std::get_if<TrialRefusal>(&resolved)) return *r;
  const ResolvedSite site = std::get<ResolvedSite>(resolved);
  const IrFunction& callee = *site.callee;
  std::optional<ModuleFacts> own;
  const ModuleFacts& facts = facts_of(m, size_limit, known, own);
  const SignatureMap& sigs = facts.signatures;
  InlineTrial t;
  t.caller_before = measure_shape(*site.caller, sigs, o);
  t.callee_before = measure_shape(callee, sigs, o);

  // The callee with the call's constant arguments bound (measured only).
  ValueMap bound;
  // A call may pass more or fewer arguments than the callee declares. Surplus arguments have no
  // parameter to bind, and parameters without an argument stay unbound.
  const std::size_t n = std::min(site.call->args.size(), callee.params.size());
  for (std::size_t i = 0; i < n; ++i)
    if (const IrOperand& a = site.call->args[i]; a.is_const())
      bound[callee.params[i].id] = ir::is_integer_type(callee.params[i].ty)
                                       ? IrOperand::c(ir::normalize_to_type(a.constant(), callee.params[i].ty))
                                       : a;
  // This copy only feeds callee_specialized. The inline below works from the untouched callee, so
  // nothing done to the copy reaches the trial caller.
  IrFunction special = ir::clone_function(callee);
  std::erase_if(special.params, [&](const IrParam& p) { return bound.contains(p.id); });
  for (auto& b : special.blocks) {
    for (auto& i : b.insts) i = remap_instruction(i, bound, 0);
    b.term = remap_terminator(b.term, bound);
  }
  const HashSet<std::string>& volatiles = facts.volatiles;
  const GlobalNameSets& names = facts.names;
  cleanup_after_inline(special, repeat_limit,
                       pipeline::function_size_options(o.opt_flags, o.opt_size_names, callee.name),
                       volatiles, m, size_limit, names, extended_cleanup);

  IrFunction caller = ir::clone_function(*site.caller);
  const std::size_t old_count = caller.blocks.size();
  // The map stays valid after the blocks are moved, since place_blocks renumbers blocks and leaves
  // value ids alone.
  t.value_map = inline_::inline_call_site(caller, block, inst, callee);
  std::vector<std::size_t> order;
  // The inline appends its new blocks at the end, from old_count on. Example: a call in block 1 of
  // a three-block caller that gains two blocks gives the order 0, 1, 3, 4, 2, so the inlined body
  // follows the call's block and the caller's old tail comes last.
  for (std::size_t k = 0; k <= block; ++k) order.push_back(k);
  for (std::size_t k = old_count; k < caller.blocks.size(); ++k) order.push_back(k);
  for (std::size_t k = block + 1; k < old_count; ++k) order.push_back(k);
  place_blocks(order, caller, 0);
  // Setting 1 turns strength reduction on outright, while setting 2 leaves it to the other
  // options: the lowest bit of opt_size must be clear and the level must not be 0. So 2 with
  // opt_size 1 gives false, and 2 with opt_size 0 and level 2 gives true.
  auto reduces = [&](const std::string& name) {
    const OptFlags f = pipeline::function_size_options(o.opt_flags, o.opt_size_names, name);
    return f.strength_reduce == 1 ||
           (f.strength_reduce == 2 && (f.opt_size & 1) == 0 && f.level != 0);
  };
  if (reduce_addresses && reduces(caller.name) && reduces(callee.name)) {
    // The addresses are looked up from the callee's own blocks through the value map, so the
    // caller's address arithmetic is not among the values handed to the reduction.
    const HashSet<ValId> addresses = collect_inlined_addresses(callee.blocks, t.value_map);
    if (!addresses.empty()) {
      ivopts::strength_reduce_addresses(caller, &addresses);
      // The reduction rewrites the caller, so its result is verified and held against the size
      // limit before the clean-up works on it.
      if (!ir_verify::verify_ir(caller).empty()) return TrialRefusal::InvalidIr;
      if (count_instructions(caller.blocks, 0) > size_limit) return TrialRefusal::TooLarge;
    }
  }
  cleanup_after_inline(caller, repeat_limit,
                       pipeline::function_size_options(o.opt_flags, o.opt_size_names, caller.name),
                       volatiles, m, size_limit, names, extended_cleanup);
  // Both functions have to verify before either is measured, so a broken specialised copy refuses
  // the trial even though it is used for figures alone.
  if (!ir_verify::verify_ir(caller).empty() || !ir_verify::verify_ir(special).empty())
    return TrialRefusal::InvalidIr;
  t.caller_after = measure_shape(caller, sigs, o);
  t.callee_specialized = measure_shape(special, sigs, o);
  // The caller is moved into the changes two lines down, so the record needs a copy of its own,
  // taken before pruning.
  t.trial_caller = ir::clone_function(caller);
  // The name is copied out first because `callee` refers into the module, which pruning works on;
  // the survival question afterwards needs only the name.
  const std::string callee_name = callee.name;
  t.changes.replaced.emplace_back(caller_at, std::move(caller));
  prune_trial(m, t.changes);
  t.callee_survives = trial_has_function(m, t.changes, callee_name);
  return t;
}

// Results that the map lacks, or that became constants in the caller, are left out, since there is
// no caller value to reduce for them.
HashSet<ValId> collect_inlined_addresses(std::span<const IrBlock> callee_blocks, const ValueMap& map) {
  HashSet<ValId> out;
  for (const auto& b : callee_blocks)
    for (const auto& i : b.insts)
      if (const auto* g = inst_as<inst::Gep>(i))
        if (auto it = map.find(g->dst); it != map.end() && it->second.is_value())
          out.insert(it->second.id());
  return out;
}

std::variant<GroupInlineTrial, TrialRefusal> evaluate_group_inline(
    IrModule& m, std::size_t caller_at, std::vector<std::pair<std::uint64_t, std::uint64_t>> sites,
    const CompileOptions& o, std::uint64_t size_limit, std::uint64_t repeat_limit,
    const ModuleFacts* known) {
  if (sites.empty()) return TrialRefusal::NoCallee;
  // Sorting serves two ends: equal sites become neighbours, so the next line finds duplicates, and
  // the inlining loop can run from the back. Example: (2,1), (0,3), (2,1) sorts to (0,3), (2,1),
  // (2,1) and is refused.
  std::sort(sites.begin(), sites.end());
  if (std::adjacent_find(sites.begin(), sites.end()) != sites.end()) return TrialRefusal::NoCallee;
  std::vector<const IrFunction*> callees;
  std::uint64_t size = 0;
  const IrFunction* caller = nullptr;
  for (const auto& [block, inst] : sites) {
    auto resolved = resolve_call_site(m.functions, caller_at, block, inst, size_limit, repeat_limit,
                                      recursive_of(known));
    if (auto* r = std::get_if<TrialRefusal>(&resolved)) return *r;
    const ResolvedSite& site = std::get<ResolvedSite>(resolved);
    if (!caller) {
      caller = site.caller;
      // The caller is counted once but a callee once for each of its sites. A caller of 100
      // instructions with two calls to a callee of 30 comes to 160.
      size = count_instructions(caller->blocks, 0);
    }
    const std::uint64_t b = count_instructions(site.callee->blocks, 0);
    // The sum stops at the largest value instead of wrapping, as a wrapped total could come out
    // small and pass the limit check.
    size = size > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                               : size + b;
    if (size > size_limit) return TrialRefusal::TooLarge;
    callees.push_back(site.callee);
  }
  std::optional<ModuleFacts> own;
  const ModuleFacts& facts = facts_of(m, size_limit, known, own);
  const SignatureMap& sigs = facts.signatures;
  GroupInlineTrial t;
  t.caller_before = measure_shape(*caller, sigs, o);
  IrFunction trial = ir::clone_function(*caller);
  // Going backwards keeps the remaining positions valid. Inlining at (0,7) leaves the instruction
  // at (0,3) where it was, while inlining (0,3) first would move the later call out of its
  // recorded place. The counter is tested before it is lowered, so the unsigned loop ends after
  // site 0.
  for (std::size_t k = sites.size(); k-- > 0;)
    inline_::inline_call_site(trial, sites[k].first, sites[k].second, *callees[k]);
  if (!clean_up_and_verify(trial, trial.name, facts, m, o, size_limit,
                           repeat_limit))
    return TrialRefusal::InvalidIr;
  t.caller_after = measure_shape(trial, sigs, o);
  t.trial_caller = ir::clone_function(trial);
  std::vector<std::string> names;
  // The names are copied while the callee pointers are still good, before pruning works on the
  // module. A callee inlined at two sites is listed twice, in the sorted order of the sites.
  for (const IrFunction* c : callees) names.push_back(c->name);
  t.changes.replaced.emplace_back(caller_at, std::move(trial));
  prune_trial(m, t.changes);
  for (auto& name : names) {
    const bool survives = trial_has_function(m, t.changes, name);
    t.inlined_callees.push_back({std::move(name), survives});
  }
  return t;
}

// Only address-taking instructions count here. A direct call by name does not, and references from
// global data or aliases are tested separately in reusable_clone.
bool function_address_taken(const IrModule& m, const IrFunction& f) {
  for (const auto& g : m.functions)
    for (const auto& b : g.blocks)
      for (const auto& i : b.insts)
        if (const auto* a = inst_as<inst::GlobalAddr>(i); a && a->name == f.name) return true;
  return false;
}

// This covers asm inside function bodies; asm at file level is kept in the module's asm_blocks,
// which reusable_clone tests beside it.
bool module_has_inline_asm(const IrModule& m) {
  for (const auto& f : m.functions)
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (inst_kind(i) == IrInstKind::Asm) return true;
  return false;
}

// The ids are added to whatever `out` already holds. Positions refer to the callee's full
// parameter list, so they must be read before any parameter is removed.
void collect_bound_parameters(const std::vector<std::uint64_t>& positions, const IrFunction& callee,
                              HashSet<ValId>& out) {
  for (std::uint64_t k : positions) {
    if (k >= callee.params.size()) ir::internal_error("a bound position beyond the parameters");
    out.insert(callee.params[k].id);
  }
}

namespace {

// A name some function, declaration, global, string literal or alias of
// the module already has.
bool name_taken(const IrModule& m, const std::string& name) {
  // Declarations without a body appear in the registered signatures rather than among the
  // functions, so both have to be searched.
  if (m.register_signatures.contains(name)) return true;
  for (const auto& f : m.functions)
    if (f.name == name) return true;
  for (const auto& g : m.globals)
    if (g.name == name) return true;
  for (const auto& s : m.strings)
    if (s.name == name) return true;
  for (const auto& [alias, target] : m.aliases)
    if (alias == name) return true;
  return false;
}

// An earlier clone the new one may stand in for: private, not weak, its
// address never taken nor aliased nor stored in data, and equal to the
// clone but for the name.
const IrFunction* reusable_clone(const IrModule& m, const IrFunction& clone) {
  // Asm text can mention a function by name in a way these checks do not see, so any asm in the
  // module rules out sharing a clone.
  if (!m.asm_blocks.empty() || module_has_inline_asm(m)) return nullptr;
  for (const auto& f : m.functions) {
    if (!f.name.starts_with(kSpecPrefix) || f.external || f.weak) continue;
    if (function_address_taken(m, f)) continue;
    bool referenced = false;
    for (const auto& g : m.globals)
      for (const auto& r : g.relocs) referenced |= r.symbol == f.name;
    for (const auto& [alias, target] : m.aliases) referenced |= target == f.name;
    if (referenced) continue;
    // Equality covers the whole function including its name, so the new clone borrows the
    // candidate's name for the comparison. It therefore has to arrive fully cleaned and with its
    // linkage flags already set, or equal bodies would still differ.
    IrFunction renamed = ir::clone_function(clone);
    renamed.name = f.name;
    if (renamed == f) return &f;
  }
  return nullptr;
}

// The positions must be in ascending order for the binary search. Positions 0 and 2 taken from a,
// b, c, d leave b, d, and a list shorter than the parameters, or empty, is handled without a
// special case.
template <class T>
void drop_positions(RunVector<T>& list, const std::vector<std::uint64_t>& positions) {
  std::vector<T> kept;
  for (std::size_t k = 0; k < list.size(); ++k)
    if (!std::binary_search(positions.begin(), positions.end(), k)) kept.push_back(list[k]);
  list = RunVector<T>(std::move(kept));
}

// A table that loses its last key is cleared altogether, so it does not linger as a present but
// empty one.
template <class Box>
void drop_keys(Box& table, const HashSet<ValId>& keys) {
  if (table.empty()) return;
  for (ValId v : keys) table.get().erase(v);
  if (table.get().empty()) table.clear();
}

}  // namespace

std::variant<SpecializationTrial, TrialRefusal> evaluate_site_specialization(
    IrModule& m, std::size_t caller_at, std::size_t block, std::size_t inst,
    const CompileOptions& o, std::uint64_t size_limit, std::uint64_t repeat_limit,
    const ModuleFacts* given) {
  auto resolved = resolve_call_site(m.functions, caller_at, block, inst, size_limit, repeat_limit,
                                    recursive_of(given));
  if (auto* r = std::get_if<TrialRefusal>(&resolved)) return *r;
  const ResolvedSite site = std::get<ResolvedSite>(resolved);
  const IrFunction& caller = *site.caller;
  const IrFunction& callee = *site.callee;
  const CallData& call = *site.call;
  const inline_::GlobalAddrIndex caller_index = inline_::index_global_addrs(caller);
  // Functions with a body and those merely declared both count as known. The address of a data
  // global is not in this set, so such an argument is left unbound.
  HashSet<std::string> known;
  for (const auto& f : m.functions) known.insert(f.name);
  for (const auto& [name, tys] : m.register_signatures) known.insert(name);

  SpecializationTrial t;
  ValueMap bound;
  std::vector<IrInst> addresses;
  const std::size_t n = std::min(call.args.size(), callee.params.size());
  for (std::size_t k = 0; k < n; ++k) {
    const IrOperand& a = call.args[k];
    const IrParam& p = callee.params[k];
    if (a.is_const()) {
      // A constant replaces the parameter's uses throughout the clone; integers are normalized to
      // the parameter's type first, so the body sees a value of the type it expects.
      bound[p.id] = ir::is_integer_type(p.ty) ? IrOperand::c(ir::normalize_to_type(a.constant(), p.ty)) : a;
      t.bound_arguments.push_back(k);
      continue;
    }
    if (p.ty != IrType::Ptr) continue;
    auto it = caller_index.find(static_cast<ValId>(a.id()));
    if (it == caller_index.end() || !known.contains(it->second)) continue;
    // The address instruction defines the parameter's own value id. Uses of the parameter in the
    // body then read the address without being rewritten, which is why it is not entered in
    // `bound`.
    addresses.emplace_back(inst::GlobalAddr{p.id, it->second});
    t.bound_arguments.push_back(k);
  }
  if (t.bound_arguments.empty()) return TrialRefusal::NothingToBind;
  // The estimate is the caller, the callee and one instruction for each address built in: 200, 50
  // and 2 make 252. It is checked before anything is cloned.
  std::uint64_t size = count_instructions(caller.blocks, 0);
  for (std::uint64_t add : {count_instructions(callee.blocks, 0), std::uint64_t{addresses.size()}})
    size = size > std::numeric_limits<std::uint64_t>::max() - add ? std::numeric_limits<std::uint64_t>::max()
                                                                 : size + add;
  if (size > size_limit) return TrialRefusal::TooLarge;

  IrFunction clone = ir::clone_function(callee);
  HashSet<ValId> fixed;
  collect_bound_parameters(t.bound_arguments, callee, fixed);
  std::erase_if(clone.params, [&](const IrParam& p) { return fixed.contains(p.id); });
  // Names and lines are lists by parameter position, while the tables below are keyed by value id.
  // Each has to lose the bound parameters, or the lists would be out of step with the shortened
  // parameter list and facts would remain for parameters that no longer exist.
  drop_positions(clone.param_names, t.bound_arguments);
  drop_positions(clone.param_lines, t.bound_arguments);
  drop_keys(clone.param_regs, fixed);
  drop_keys(clone.param_pointee_align, fixed);
  drop_keys(clone.range_facts, fixed);
  drop_keys(clone.noalias_params, fixed);
  drop_keys(clone.even_params, fixed);
  for (ValId v : fixed) clone.param_slots.erase(v);
  for (auto& b : clone.blocks) {
    for (auto& i : b.insts) i = remap_instruction(i, bound, 0);
    b.term = remap_terminator(b.term, bound);
  }
  if (clone.blocks.empty()) ir::internal_error("a resolved callee without an entry block");
  {
    IrBlock& entry = clone.blocks.front();
    // The addresses go ahead of the entry block's old instructions, because their uses may begin
    // with the very first of them.
    std::vector<IrInst> body = std::move(addresses);
    for (auto& i : entry.insts) body.push_back(std::move(i));
    ir::block_clear_insts(entry);
    ir::block_extend_insts(entry, std::move(body));
  }
  // The index is made after the addresses are in place, so an indirect call through a bound
  // parameter is found. If the parameter was bound to the address of a function `cmp`, the call
  // through it becomes a direct call of `cmp`, with the constant 0 left as its unused function
  // operand.
  const inline_::GlobalAddrIndex clone_index = inline_::index_global_addrs(clone);
  for (auto& b : clone.blocks)
    for (auto& i : b.insts)
      if (auto* c = inst_as<inst::Call>(i); c && !c->data->fn_name && c->data->func.is_value()) {
        auto it = clone_index.find(static_cast<ValId>(c->data->func.id()));
        if (it == clone_index.end() || !known.contains(it->second)) continue;
        c->data->fn_name = it->second;
        c->data->func = IrOperand::c(0);
      }
  std::optional<ModuleFacts> own;
  const ModuleFacts& facts = facts_of(m, size_limit, given, own);
  // The clean-up uses the callee's options, since the clone gets its own name further down.
  if (!clean_up_and_verify(clone, callee.name, facts, m, o, size_limit, repeat_limit))
    return TrialRefusal::InvalidIr;
  // The clone is made private before the search for a twin, as only functions that are neither
  // external nor weak are considered there and these flags take part in the comparison.
  clone.external = false;
  clone.weak = false;

  const IrFunction* reuse = reusable_clone(m, clone);
  if (reuse) {
    clone.name = reuse->name;
  } else {
    const std::string base =
        fmt::format("{}{}__{}_{}_{}", kSpecPrefix, callee.name, caller.name, caller.blocks[block].id, inst);
    std::string chosen = base;
    // The plain name is tried first, then the suffixes _0, _1 and so on until one is free. The
    // check inside stops the counter before it can wrap and start over.
    for (std::uint64_t k = 0; name_taken(m, chosen); ++k) {
      if (k == std::numeric_limits<std::uint64_t>::max()) return TrialRefusal::TooLarge;
      chosen = fmt::format("{}_{}", base, k);
    }
    clone.name = std::move(chosen);
  }

  t.caller_before = measure_shape(caller, facts.signatures, o);
  IrFunction trial = ir::clone_function(caller);
  {
    // The trial caller is still an exact copy at this point, so the site's positions hold. The
    // clean-up may shift instructions, so the redirect has to come before it.
    auto* c = inst_as<inst::Call>(trial.blocks.at(block).insts.at(inst));
    if (!c) ir::internal_error("a resolved site that is no call");
    CallData redirected = ir::clone_call_data(*c->data);
    redirected.fn_name = clone.name;
    redirected.args.clear();
    // Arguments are dropped by the same positions as the clone's parameters, so the rest line up
    // one to one. Surplus arguments beyond the callee's parameters are never bound and stay.
    for (std::size_t k = 0; k < c->data->args.size(); ++k)
      if (!std::binary_search(t.bound_arguments.begin(), t.bound_arguments.end(), k))
        redirected.args.push_back(c->data->args[k]);
    redirected.param_tys.clear();
    for (const auto& p : clone.params) redirected.param_tys.push_back(p.ty);
    // The named argument registers follow their arguments: a built-in
    // argument's register goes with it, or the rest would shift.
    if (!redirected.regcall_regs.empty()) {
      std::vector<std::string> regs;
      for (std::size_t k = 0; k < c->data->regcall_regs.size(); ++k)
        if (!std::binary_search(t.bound_arguments.begin(), t.bound_arguments.end(), k))
          regs.push_back(c->data->regcall_regs[k]);
      redirected.regcall_regs = std::move(regs);
    }
    redirected.func = IrOperand::c(0);
    *c->data = std::move(redirected);
  }
  std::vector<IrType> signature;
  for (const auto& p : clone.params) signature.push_back(p.ty);
  t.changes.signatures.emplace_back(clone.name, std::move(signature));
  if (clone.conv == IrCallConv::Fastcall) t.changes.fastcall.push_back(clone.name);
  // A reused clone is already in the module, so adding it again would give two functions one name.
  if (!reuse) t.changes.added.push_back(ir::clone_function(clone));
  cleanup_after_inline(trial, repeat_limit,
                       pipeline::function_size_options(o.opt_flags, o.opt_size_names, caller.name),
                       facts.volatiles, m, size_limit, facts.names, false);
  t.trial_caller = ir::clone_function(trial);
  if (!ir_verify::verify_ir(t.trial_caller).empty()) return TrialRefusal::InvalidIr;
  const std::string callee_name = callee.name;
  t.changes.replaced.emplace_back(caller_at, std::move(trial));
  {
    // The braces limit how long the changes sit on the module. The signatures are recomputed
    // inside them, because the facts made earlier do not know the clone that the caller now calls.
    const AppliedTrial applied(m, t.changes, false);
    t.caller_after = measure_shape(t.trial_caller, module_signatures(m), o);
  }
  prune_trial(m, t.changes);
  {
    const AppliedTrial applied(m, t.changes);
    // Binding can close a cycle that was hidden behind an indirect call. If the caller passes its
    // own address, the clone now calls the caller directly and the caller calls the clone, so the
    // trial is refused here although the site resolved.
    if (inline_::find_recursive_functions(inline_::index_calls(m.functions)).contains(clone.name))
      return TrialRefusal::Recursive;
  }
  t.callee_survives = trial_has_function(m, t.changes, callee_name);
  // The clone is moved out last, since its name is still needed by the cycle check above.
  t.clone = std::move(clone);
  return t;
}

}  // namespace cc_core::inline_cost
