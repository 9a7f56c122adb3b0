// The inlining plan and the policy's iterations. The planner collects every
// call of a module function, orders the sites (by name and position, and in
// policy mode by a key of cheap facts that predict a profitable trial, the
// sites earlier plans reported on last) and walks them while its budget
// lasts: one site inlined; all sites of a callee in its only caller; sites
// passing the address of one local; the callee specialised for a function
// address the call passes; a single-site decision with nothing
// left to inline after it is refined with the extended clean-up when that
// is smaller and simulates the old flow. The policy applies the first decision
// of each plan by building its trial module and brings the baseline record
// up to date through the incremental cost report. One working copy of the
// module per plan takes each trial's changes while they are measured.
#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "cc-core/dom.hpp"
#include "cc-core/ir/query.hpp"
#include "opt/growth/growth.hpp"
#include "opt/inline/inline.hpp"
#include "opt/inline_cost/trial_lowering.hpp"
#include "opt/inline_policy/checks.hpp"
#include "opt/inline_policy/flow.hpp"
#include "opt/inline_policy/policy.hpp"
#include "opt/inline_policy/symbols.hpp"

namespace cc_core::inline_policy {

IrModule InlineDecision::take_module(const IrModule& base) const {
  return std::visit([&](const auto& box) { return inline_cost::materialize_trial(base, box->changes); },
                    trial);
}

std::optional<GrowthScope> budget_scope(const PlanContext& pc, inline_cost::TrialModule& t) {
  if (!pc.budget) return std::nullopt;
  const inline_cost::AppliedTrial applied(pc.scratch, t);
  return growth::module_size_within_budget(*pc.budget, pc.scratch);
}

std::vector<std::uint8_t> steering_parameters(const IrFunction& g) {
  HashMap<ValId, const IrInst*> defs;
  HashMap<ValId, std::vector<ValId>> stored;
  for (const auto& b : g.blocks)
    for (const auto& i : b.insts) {
      ir::for_each_def(i, [&](ValId v) { defs[v] = &i; });
      if (const auto* s = inst_as<inst::Store>(i); s && s->ptr.is_value() && s->val.is_value())
        stored[static_cast<ValId>(s->ptr.id())].push_back(static_cast<ValId>(s->val.id()));
    }
  std::vector<ValId> work;
  for (const auto& b : g.blocks)
    for (ValId v : ir::terminator_used_values(b.term)) work.push_back(v);
  HashSet<ValId> visited;
  while (!work.empty()) {
    const ValId v = work.back();
    work.pop_back();
    if (!visited.insert(v).second) continue;
    if (auto d = defs.find(v); d != defs.end())
      for (ValId u : ir::inst_used_values(*d->second)) work.push_back(u);
    if (auto s = stored.find(v); s != stored.end())
      for (ValId u : s->second) work.push_back(u);
  }
  std::vector<std::uint8_t> out;
  for (const auto& p : g.params) out.push_back(visited.contains(p.id) ? 1 : 0);
  return out;
}

bool compare_candidate_keys(const CandidateKey& a, const CandidateKey& b) {
  auto smaller = [](auto x, auto y) { return x < y; };
  if (a.callee_noinline != b.callee_noinline) return smaller(a.callee_noinline, b.callee_noinline);
  if (a.seen != b.seen) return smaller(a.seen, b.seen);
  const std::uint8_t CandidateKey::*larger_first[] = {
      &CandidateKey::promising,      &CandidateKey::function_pointer_arg,
      &CandidateKey::provable_leaf,  &CandidateKey::call_free_acyclic,
      &CandidateKey::constant_steers, &CandidateKey::result_steers,
      &CandidateKey::provable};
  for (auto f : larger_first)
    if (a.*f != b.*f) return a.*f > b.*f;
  if (a.callee_text_bytes != b.callee_text_bytes) return a.callee_text_bytes < b.callee_text_bytes;
  if (a.single_site_static != b.single_site_static) return a.single_site_static > b.single_site_static;
  if (a.repeats != b.repeats) return a.repeats < b.repeats;
  if (a.caller != b.caller) return a.caller < b.caller;
  if (a.callee != b.callee) return a.callee < b.callee;
  if (a.block != b.block) return a.block < b.block;
  if (a.inst_index != b.inst_index) return a.inst_index < b.inst_index;
  return a.position < b.position;
}

namespace {

using inline_cost::CostRecord;

const inst::Call* call_at(const IrModule& m, const CallSiteCandidate& c) {
  return inst_as<inst::Call>(
      m.functions.at(c.caller_index).blocks.at(c.block_index).insts.at(c.inst_index));
}

struct Planner {
  const IrModule& m;
  const CompileOptions& o;
  const CcContext& ctx;
  const PolicyLimits& limits;
  bool policy_mode;
  const GrowthBudgetState* budget;
  const PolicyHistory* history;

  InliningPlan plan;
  std::vector<inline_::GlobalAddrIndex> indexes;
  HashSet<std::string> defined_names;
  HashSet<std::string> callable_names;
  std::vector<CallSiteCandidate> candidates;
  std::map<std::string, std::pair<bool, std::uint64_t>> single_caller;
  struct CalleeGroup {
    std::vector<SitePosition> sites;
    std::uint64_t caller_index = 0;
    std::string callee;
  };
  std::vector<CalleeGroup> callee_groups;
  std::set<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>> grouped_sites;
  std::set<std::pair<std::uint64_t, std::vector<SitePosition>>> evaluated_groups;

  void collect() {
    for (const auto& f : m.functions) {
      indexes.push_back(inline_::index_global_addrs(f));
      defined_names.insert(f.name);
      callable_names.insert(f.name);
    }
    for (const auto& [name, tys] : m.register_signatures) callable_names.insert(name);
    for (std::size_t fi = 0; fi < m.functions.size(); ++fi) {
      const IrFunction& f = m.functions[fi];
      for (std::size_t bi = 0; bi < f.blocks.size(); ++bi)
        for (std::size_t ii = 0; ii < f.blocks[bi].insts.size(); ++ii) {
          const auto* c = inst_as<inst::Call>(f.blocks[bi].insts[ii]);
          if (!c) continue;
          auto name = inline_::call_target_name(*c->data, indexes[fi]);
          if (!name) continue;
          const IrFunction* callee = find_function(m.functions, *name);
          if (!callee) continue;
          candidates.push_back({f.name, callee->name, ii, fi, bi, f.blocks[bi].id, callee});
        }
    }
    for (const auto& c : candidates) {
      auto [it, fresh] = single_caller.try_emplace(c.callee, true, c.caller_index);
      if (!fresh && (!it->second.first || it->second.second != c.caller_index))
        it->second.first = false;
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
      if (a.caller != b.caller) return a.caller < b.caller;
      if (a.callee != b.callee) return a.callee < b.callee;
      if (a.block != b.block) return a.block < b.block;
      return a.inst_index < b.inst_index;
    });
  }

  CandidateKey key_of(const CallSiteCandidate& c, std::uint64_t position, const CostRecord& base,
                      const std::map<std::string, std::uint64_t>& site_counts,
                      const std::map<std::string, std::vector<std::uint8_t>>& steering) {
    CandidateKey k;
    k.caller = c.caller;
    k.callee = c.callee;
    const IrFunction& callee = *c.callee_fn;
    const inst::Call* call = call_at(m, c);
    if (history && call)
      for (const auto& s : history->seen_sites)
        if (s.caller == c.caller && s.callee == c.callee && s.block == c.block &&
            s.inst_index == c.inst_index && s.call == *call->data) {
          k.seen = 1;
          break;
        }
    if (history && is_asm_leaf(callee))
      for (const auto& d : history->applied)
        if (d.changed == c.caller && d.callee == c.callee) ++k.repeats;
    if (call) {
      const auto& flags = steering.at(c.callee);
      for (std::size_t j = 0; j < call->data->args.size() && j < flags.size(); ++j)
        if (call->data->args[j].is_const() && flags[j]) {
          k.constant_steers = 1;
          break;
        }
    }
    const OptFlags fo = pipeline::function_size_options(o.opt_flags, o.opt_size_names, c.caller);
    const std::uint64_t remaining =
        limits.evaluation_budget > plan.examined ? limits.evaluation_budget - plan.examined : 0;
    if (call && remaining >= 2 && fo.level >= 3 && passes_function_address(c))
      k.function_pointer_arg = 1;
    if (!callee.external) {
      auto it = site_counts.find(c.callee);
      k.single_site_static = it != site_counts.end() && it->second == 1 ? 1 : 0;
    }
    const std::string sym = policy_symbol_name(callee.name, callee.conv, o.vbcc_fastcall_alias);
    for (const auto& fc : base.function_costs)
      if (fc.symbol == sym) {
        k.callee_text_bytes = fc.text_bytes;
        break;
      }
    const bool p = is_provable_callee(callee, sym, base);
    const bool call_free = !holds_kind(callee, IrInstKind::Call);
    const bool acyclic = dom::cfg_is_acyclic(callee.blocks.size(), callee);
    k.provable = p;
    k.provable_leaf = p && call_free;
    k.call_free_acyclic = acyclic && call_free;
    k.result_steers = p && !call_free && call &&
                      result_steers_branch(m.functions[c.caller_index], callee, *call->data,
                                           limits.size_limit);
    // A steering constant into a provable callee that makes calls promises
    // only when it leaves no call on the paths it decides.
    if (k.function_pointer_arg)
      k.promising = 1;
    else if (k.constant_steers)
      k.promising = p && !call_free
                        ? (call && simulate_constant_arguments(callee, call->data->args, limits.size_limit))
                        : 1;
    k.block = c.block;
    k.callee_noinline = callee.noinline ? 1 : 0;
    k.inst_index = c.inst_index;
    k.position = position;
    return k;
  }

  void order(const CostRecord& base) {
    std::map<std::string, std::uint64_t> site_counts;
    std::map<std::string, std::vector<std::uint8_t>> steering;
    for (const auto& c : candidates) {
      ++site_counts[c.callee];
      if (!steering.contains(c.callee)) steering.emplace(c.callee, steering_parameters(*c.callee_fn));
    }
    if (candidates.size() < 2) return;
    std::vector<std::pair<CandidateKey, std::size_t>> keyed;
    for (std::size_t k = 0; k < candidates.size(); ++k)
      keyed.emplace_back(key_of(candidates[k], k, base, site_counts, steering), k);
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return compare_candidate_keys(a.first, b.first); });
    std::vector<CallSiteCandidate> sorted;
    for (const auto& [key, at] : keyed) sorted.push_back(candidates[at]);
    candidates = std::move(sorted);
  }

  // Some pointer argument of the call is the address of a function the
  // module defines or declares: a specialisation may build it in.
  bool passes_function_address(const CallSiteCandidate& c) const {
    const inst::Call* call = call_at(m, c);
    if (!call) return false;
    const auto& args = call->data->args;
    const IrFunction& callee = *c.callee_fn;
    for (std::size_t j = 0; j < args.size() && j < callee.params.size(); ++j) {
      if (callee.params[j].ty != IrType::Ptr || !args[j].is_value()) continue;
      auto it = indexes[c.caller_index].find(static_cast<ValId>(args[j].id()));
      if (it != indexes[c.caller_index].end() && callable_names.contains(it->second)) return true;
    }
    return false;
  }

  void outcome(const CallSiteCandidate& c, PolicyRefusal r, std::uint8_t route) {
    plan.outcomes.push_back({c.caller, c.callee, c.inst_index, c.block, r.code, r.detail, route});
  }

  bool budget_left() const { return plan.examined < limits.evaluation_budget; }

  // A group decision whose callee survives is refused: the group exists to
  // remove it.
  std::variant<InlineDecision, PolicyRefusal> removing_group(const PlanContext& pc,
                                                             std::uint64_t caller,
                                                             const std::vector<SitePosition>& s) {
    auto r = evaluate_candidate(pc, caller, s);
    if (auto* d = std::get_if<InlineDecision>(&r); d && d->summary.flagged) return refuse(10);
    return r;
  }

  void register_group(const CallSiteCandidate& c, const CostRecord& base) {
    auto it = single_caller.find(c.callee);
    if (it == single_caller.end() || !it->second.first || it->second.second != c.caller_index)
      return;
    auto sites = provable_call_sites(m.functions[c.caller_index], *c.callee_fn, base,
                                     o.vbcc_fastcall_alias);
    if (sites.size() < 2) return;
    for (const auto& g : callee_groups)
      if (g.caller_index == c.caller_index && g.sites == sites) return;
    callee_groups.push_back({std::move(sites), c.caller_index, c.callee});
  }

  // Upgrades a single-site decision whose callee survives to the group of
  // all its sites when the group saves at least as much.
  void upgrade(const PlanContext& pc, const CallSiteCandidate& c, InlineDecision& d,
               const CostRecord& base) {
    if (!d.summary.flagged || !budget_left()) return;
    auto it = single_caller.find(c.callee);
    if (it == single_caller.end() || !it->second.first || it->second.second != c.caller_index)
      return;
    const IrFunction& callee = *c.callee_fn;
    const std::string sym = policy_symbol_name(callee.name, callee.conv, o.vbcc_fastcall_alias);
    if (!is_provable_callee(callee, sym, base) || holds_kind(callee, IrInstKind::Call)) return;
    auto sites =
        provable_call_sites(m.functions[c.caller_index], callee, base, o.vbcc_fastcall_alias);
    if (sites.size() < 2) return;
    if (!evaluated_groups.emplace(c.caller_index, sites).second) return;
    ++plan.examined;
    auto r = removing_group(pc, c.caller_index, sites);
    PolicyRefusal why = refuse(10);
    if (auto* g = std::get_if<InlineDecision>(&r)) {
      if (g->summary.slack >= d.summary.slack && g->summary.benefit >= d.summary.benefit) {
        d = std::move(*g);
        return;
      }
    } else {
      why = std::get<PolicyRefusal>(r);
    }
    outcome(c, why, 2);
  }

  // Sites of the caller passing the address of one of its locals, closed
  // over the locals they share.
  std::optional<InlineDecision> shared_address(const PlanContext& pc, const CallSiteCandidate& c) {
    if (grouped_sites.contains({c.caller_index, c.block_index, c.inst_index})) return std::nullopt;
    const IrFunction& caller = m.functions[c.caller_index];
    HashSet<ValId> allocas;
    inline_::collect_alloca_ids(caller.blocks, allocas);
    const inst::Call* call = call_at(m, c);
    if (!call) return std::nullopt;
    auto name = inline_::call_target_name(*call->data, indexes[c.caller_index]);
    if (!name || !defined_names.contains(std::string(*name))) return std::nullopt;
    std::set<ValId> shared;
    for (const auto& a : call->data->args)
      if (a.is_value() && allocas.contains(static_cast<ValId>(a.id())))
        shared.insert(static_cast<ValId>(a.id()));
    if (shared.empty()) return std::nullopt;
    std::vector<SitePosition> group;
    std::set<SitePosition> member;
    for (bool added = true; added;) {
      added = false;
      for (std::size_t b = 0; b < caller.blocks.size(); ++b)
        for (std::size_t i = 0; i < caller.blocks[b].insts.size(); ++i) {
          if (member.contains({b, i})) continue;
          const auto* k = inst_as<inst::Call>(caller.blocks[b].insts[i]);
          if (!k) continue;
          auto n = inline_::call_target_name(*k->data, indexes[c.caller_index]);
          if (!n || !defined_names.contains(std::string(*n))) continue;
          std::set<ValId> mine;
          bool meets = false;
          for (const auto& a : k->data->args)
            if (a.is_value() && allocas.contains(static_cast<ValId>(a.id()))) {
              mine.insert(static_cast<ValId>(a.id()));
              meets |= shared.contains(static_cast<ValId>(a.id()));
            }
          if (!meets) continue;
          group.emplace_back(b, i);
          member.insert({b, i});
          shared.insert(mine.begin(), mine.end());
          added = true;
        }
    }
    if (group.size() < 2) return std::nullopt;
    std::sort(group.begin(), group.end());
    for (const auto& [b, i] : group) grouped_sites.insert({c.caller_index, b, i});
    if (!evaluated_groups.emplace(c.caller_index, group).second) return std::nullopt;
    ++plan.examined;
    auto r = evaluate_candidate(pc, c.caller_index, group);
    if (auto* d = std::get_if<InlineDecision>(&r)) return std::move(*d);
    outcome(c, std::get<PolicyRefusal>(r), 2);
    return std::nullopt;
  }

  // A single-site decision after which nothing is left to inline, tried
  // again with the extended clean-up and taken when the re-measured module
  // is smaller, every other function stays as it was and the changed one
  // simulates the old one's flow.
  // The trial module calls some function of its own that may be inlined.
  static bool calls_inlinable(const IrModule& tm) {
    HashMap<std::string, const IrFunction*> by_name;
    for (const auto& f : tm.functions) by_name.emplace(f.name, &f);
    for (const auto& f : tm.functions) {
      const inline_::GlobalAddrIndex index = inline_::index_global_addrs(f);
      for (const auto& b : f.blocks)
        for (const auto& i : b.insts)
          if (const auto* c = inst_as<inst::Call>(i)) {
            auto name = inline_::call_target_name(*c->data, index);
            if (!name) continue;
            auto it = by_name.find(std::string(*name));
            if (it != by_name.end() && !it->second->noinline) return true;
          }
    }
    return false;
  }

  void refine(const PlanContext& pc, InlineDecision& d) {
    auto* box = std::get_if<std::unique_ptr<inline_cost::InlineTrial>>(&d.trial);
    if (d.kind != DecisionKind::SiteInline || !box) return;
    inline_cost::InlineTrial& t = **box;
    {
      const inline_cost::AppliedTrial applied(pc.scratch, t.changes);
      if (calls_inlinable(pc.scratch)) return;
    }
    ++plan.examined;
    if (!dom::cfg_is_acyclic(t.trial_caller.blocks.size(), t.trial_caller)) return;
    std::optional<std::size_t> fi;
    for (std::size_t k = 0; k < m.functions.size() && !fi; ++k)
      if (m.functions[k].name == d.summary.changed) fi = k;
    if (!fi) return;
    std::optional<std::size_t> bi;
    const auto& blocks = m.functions[*fi].blocks;
    for (std::size_t k = 0; k < blocks.size() && !bi; ++k)
      if (blocks[k].id == d.summary.block) bi = k;
    if (!bi) return;
    auto again = inline_cost::evaluate_site_inline(pc.scratch, *fi, *bi, d.summary.inst_index, o,
                                                   limits.size_limit, limits.evaluation_depth, true,
                                                   false, &pc.facts);
    auto* t2p = std::get_if<inline_cost::InlineTrial>(&again);
    if (!t2p) return;
    inline_cost::InlineTrial& t2 = *t2p;
    if (!dom::cfg_is_acyclic(t2.trial_caller.blocks.size(), t2.trial_caller) ||
        t2.callee_survives != t.callee_survives ||
        t2.caller_after.instructions > t.caller_after.instructions)
      return;
    if (budget_scope(pc, t2.changes)) return;
    const auto measure = [&](inline_cost::TrialModule& changes) {
      const inline_cost::AppliedTrial applied(pc.scratch, changes);
      return inline_cost::measure_function(pc.scratch, o, ctx, true);
    };
    auto c1 = measure(t.changes);
    auto c2 = measure(t2.changes);
    if (!c1 || !c2 || c2->text_bytes >= c1->text_bytes ||
        c1->function_costs.size() != c2->function_costs.size())
      return;
    const std::string sx =
        policy_symbol_name(t2.trial_caller.name, t2.trial_caller.conv, o.vbcc_fastcall_alias);
    for (const auto& e : c1->function_costs) {
      const inline_cost::FunctionCost* f = nullptr;
      for (const auto& x : c2->function_costs)
        if (x.symbol == e.symbol) {
          f = &x;
          break;
        }
      if (!f || e.text_bytes < f->text_bytes || !cost_not_above(e.allocation, f->allocation)) return;
      if (e.symbol == sx) continue;
      if (e.text_bytes != f->text_bytes || !(e.allocation == f->allocation)) return;
      auto a = c1->model_cycles.find(e.symbol);
      auto b = c2->model_cycles.find(e.symbol);
      const bool a_in = a != c1->model_cycles.end(), b_in = b != c2->model_cycles.end();
      if (a_in != b_in || (a_in && a->second != b->second)) return;
    }
    auto f1 = c1->flows.find(sx);
    auto f2 = c2->flows.find(sx);
    if (f1 == c1->flows.end() || f2 == c2->flows.end() ||
        !simulates_flow(f1->second, f2->second, limits.size_limit))
      return;
    auto y1 = lookup_symbol_value(*c1, sx);
    auto y2 = lookup_symbol_value(*c2, sx);
    if (!y1 || !y2 || *y2 > *y1) return;
    DecisionSummary s = d.summary;
    const std::uint32_t saved = c1->text_bytes - c2->text_bytes;
    const std::uint32_t taken = std::min(saved, s.text_growth);
    s.text_growth -= taken;
    if (s.slack > std::numeric_limits<std::uint32_t>::max() - (saved - taken)) return;
    s.slack += saved - taken;
    if (s.benefit > std::numeric_limits<std::uint64_t>::max() - (*y1 - *y2)) return;
    s.benefit += *y1 - *y2;
    d.summary = std::move(s);
    d.trial = std::make_unique<inline_cost::InlineTrial>(std::move(t2));
  }

  void run(const CostRecord* given) {
    collect();
    plan.candidates = candidates.size();
    if (candidates.empty() || limits.evaluation_budget == 0) return;
    std::optional<CostRecord> measured;
    if (!given) {
      auto r = inline_cost::measure_function(m, o, ctx, true);
      if (!r) {
        plan.status = r.error();
        return;
      }
      measured = std::move(*r);
    }
    const CostRecord& base = given ? *given : *measured;
    if (policy_mode) order(base);
    IrModule scratch = ir::clone_module(m);
    const inline_cost::ReferrerIndex referrers = inline_cost::index_referrers(m);
    const inline_cost::ModuleFacts facts = inline_cost::module_facts(m, limits.size_limit);
    const PlanContext pc{m, scratch, referrers, facts, o, ctx, limits, base, budget, plan.examined};
    bool stop = false;
    for (const auto& c : candidates) {
      if (stop || !budget_left()) break;
      const OptFlags fo = pipeline::function_size_options(o.opt_flags, o.opt_size_names, c.caller);
      ++plan.examined;
      const bool inlining_on = fo.inlining == 1 || (fo.inlining == 2 && fo.level != 0);
      auto single = accept_single_site(pc, c, fo);
      if (auto* d = std::get_if<InlineDecision>(&single)) {
        if (policy_mode) {
          upgrade(pc, c, *d, base);
          plan.decisions.push_back(std::move(*d));
          break;
        }
        plan.decisions.push_back(std::move(*d));
        continue;
      }
      outcome(c, std::get<PolicyRefusal>(single), 0);
      if (inlining_on && budget_left()) register_group(c, base);
      if (inlining_on && budget_left())
        if (auto d = shared_address(pc, c)) {
          plan.decisions.push_back(std::move(*d));
          if (policy_mode) stop = true;
        }
      if (stop) break;
      if (inlining_on && budget_left() && passes_function_address(c)) {
        ++plan.examined;
        auto r = accept_specialization(pc, c);
        if (auto* d = std::get_if<InlineDecision>(&r)) {
          plan.decisions.push_back(std::move(*d));
          if (policy_mode) stop = true;
        } else {
          outcome(c, std::get<PolicyRefusal>(r), 1);
        }
      }
    }
    if (!(policy_mode && !plan.decisions.empty()))
      for (const auto& g : callee_groups) {
        if (!budget_left()) break;
        if (!evaluated_groups.emplace(g.caller_index, g.sites).second) continue;
        ++plan.examined;
        auto r = removing_group(pc, g.caller_index, g.sites);
        if (auto* d = std::get_if<InlineDecision>(&r)) {
          plan.decisions.push_back(std::move(*d));
          if (policy_mode) break;
          continue;
        }
        const auto why = std::get<PolicyRefusal>(r);
        const IrFunction& caller = m.functions[g.caller_index];
        plan.outcomes.push_back({caller.name, g.callee, g.sites.front().second,
                                 caller.blocks.at(g.sites.front().first).id, why.code, why.detail,
                                 2});
      }
    if (policy_mode)
      for (auto& d : plan.decisions) {
        if (!budget_left()) break;
        refine(pc, d);
      }
    std::stable_sort(plan.decisions.begin(), plan.decisions.end(), [](const auto& x, const auto& y) {
      const auto& a = x.summary;
      const auto& b = y.summary;
      if (a.slack != b.slack) return a.slack > b.slack;
      if (a.text_growth != b.text_growth) return a.text_growth < b.text_growth;
      if (a.benefit != b.benefit) return a.benefit > b.benefit;
      if (a.changed != b.changed) return a.changed < b.changed;
      if (a.callee != b.callee) return a.callee < b.callee;
      if (a.block != b.block) return a.block < b.block;
      return a.inst_index < b.inst_index;
    });
  }
};

}  // namespace

InliningPlan plan_inlining(const IrModule& m, const CompileOptions& o, const CcContext& ctx,
                           const PolicyLimits& limits, bool policy_mode,
                           const GrowthBudgetState* budget, const PolicyHistory* history,
                           const inline_cost::CostRecord* baseline) {
  Planner p{m, o, ctx, limits, policy_mode, budget, history, {}, {}, {}, {}, {}, {}, {}, {}, {}};
  p.run(baseline);
  return std::move(p.plan);
}

std::vector<DecisionSummary> run_policy(IrModule& m, const CompileOptions& o, const CcContext& ctx,
                                        const PolicyLimits& limits, GrowthBudgetState* budget) {
  std::vector<DecisionSummary> result;
  std::vector<SeenCallSite> seen;
  std::optional<inline_cost::CostRecord> baseline;
  std::uint64_t remaining = limits.evaluation_budget;
  if (limits.max_iterations == 0) return result;
  for (std::uint64_t it = 0; it < limits.max_iterations && remaining != 0; ++it) {
    if (!baseline) {
      auto r = inline_cost::measure_function(m, o, ctx, true);
      if (r) baseline = std::move(*r);
    }
    PolicyLimits now = limits;
    now.evaluation_budget = remaining;
    const PolicyHistory history{seen, result};
    InliningPlan plan =
        plan_inlining(m, o, ctx, now, true, budget, &history, baseline ? &*baseline : nullptr);
    remaining = plan.examined > remaining ? 0 : remaining - plan.examined;
    for (const auto& out : plan.outcomes) {
      const IrFunction* f = find_function(m.functions, out.caller);
      if (!f) continue;
      const IrBlock* blk = nullptr;
      for (const auto& b : f->blocks)
        if (b.id == out.block) {
          blk = &b;
          break;
        }
      if (!blk || out.inst_index >= blk->insts.size()) continue;
      const auto* c = inst_as<inst::Call>(blk->insts[out.inst_index]);
      if (!c) continue;
      SeenCallSite s{out.caller, out.callee, *c->data, out.inst_index, out.block};
      if (std::find(seen.begin(), seen.end(), s) == seen.end()) seen.push_back(std::move(s));
    }
    if (plan.decisions.empty()) break;
    InlineDecision& d = plan.decisions.front();
    IrModule previous = std::move(m);
    m = d.take_module(previous);
    if (baseline) {
      auto r = inline_cost::cost_report(m, previous.functions, *baseline, o, ctx);
      if (r) baseline = std::move(*r);
      else baseline.reset();
    }
    result.push_back(d.summary);
  }
  return result;
}

}  // namespace cc_core::inline_policy
