// Trial modules as changes: swapping them into the working copy and out
// again (additions appended, removals taken out from the last to the
// first and put back from the first), building the whole module, and
// pruning the statics the changed module no longer reaches; a trial is
// measured over the record of the module it was made on, from where its
// functions stand in that record's lists.
#include "opt/inline_cost/trial_module.hpp"

#include <algorithm>

#include "opt/unref_static_dce/unref_static_dce.hpp"

namespace cc_core::inline_cost {

// Swaps the trial into `m` in place, so no function is copied. Replacements go first, then
// additions, then removals, because the positions in `removed` count through the list with the
// additions already at its end. While this object lives, `t.replaced` holds the base's functions
// and the entries of `t.added` are moved from, so the trial must not be read as a description of
// the changes.
AppliedTrial::AppliedTrial(IrModule& m, TrialModule& t, bool with_removals)
    : m_(m), t_(t), removals_(with_removals) {
  for (auto& [at, f] : t_.replaced) std::swap(m_.functions.at(at), f);
  for (auto& f : t_.added) m_.functions.push_back(std::move(f));
  if (removals_)
    for (std::size_t k = t_.removed.size(); k-- > 0;) {
      // Going from the last position down keeps the smaller ones valid: with `removed` {1, 3},
      // function 3 leaves first and 1 still names the right one. `taken_out_` therefore ends in
      // reverse order, {f3, f1}.
      const std::size_t at = t_.removed[k];
      taken_out_.push_back(std::move(m_.functions.at(at)));
      m_.functions.erase(m_.functions.begin() + static_cast<std::ptrdiff_t>(at));
    }
  for (auto& [name, types] : t_.signatures) {
    auto it = m_.register_signatures.find(name);
    // An empty optional records that the name had no entry, so the undo erases it rather than
    // leaving an empty signature behind.
    old_signatures_.emplace_back(name, it == m_.register_signatures.end()
                                           ? std::nullopt
                                           : std::optional<std::vector<IrType>>(it->second));
    m_.register_signatures[name] = types;
  }
  // Only names that were not yet in the set are noted; erasing the others in the undo would lose
  // marks the module had before.
  for (const auto& name : t_.fastcall)
    if (m_.fastcall_functions.insert(name).second) new_fastcall_.push_back(name);
}

// Undoes the constructor's list edits in reverse order; the module's function list must have the
// same length and order as the constructor left it.
AppliedTrial::~AppliedTrial() {
  for (const auto& name : new_fastcall_) m_.fastcall_functions.erase(name);
  // Backwards, so that a name listed twice ends with the value it had before the first change.
  for (std::size_t k = old_signatures_.size(); k-- > 0;) {
    auto& [name, types] = old_signatures_[k];
    if (types) m_.register_signatures[name] = std::move(*types);
    else m_.register_signatures.erase(name);
  }
  // Ascending positions go back in ascending order, each landing at its old index: for {1, 3},
  // `taken_out_[1]` returns to 1, then `taken_out_[0]` to 3. The flag is tested rather than the
  // list because `prune_trial` fills `removed` while its trial is applied without removals.
  if (removals_)
    for (std::size_t k = 0; k < t_.removed.size(); ++k)
      m_.functions.insert(m_.functions.begin() + static_cast<std::ptrdiff_t>(t_.removed[k]),
                          std::move(taken_out_[t_.removed.size() - 1 - k]));
  // With the removals back, the additions are again the tail of the list, so popping from the end
  // returns each to its own slot.
  for (std::size_t k = t_.added.size(); k-- > 0;) {
    t_.added[k] = std::move(m_.functions.back());
    m_.functions.pop_back();
  }
  for (auto& [at, f] : t_.replaced) std::swap(m_.functions.at(at), f);
}

// Makes the same edits in the same order as `AppliedTrial`, but on clones, so `base` and `t` stay
// untouched. `t` must not be applied at the time.
IrModule materialize_trial(const IrModule& base, const TrialModule& t) {
  IrModule m = ir::clone_module(base);
  for (const auto& [at, f] : t.replaced) m.functions.at(at) = ir::clone_function(f);
  for (const auto& f : t.added) m.functions.push_back(ir::clone_function(f));
  for (std::size_t k = t.removed.size(); k-- > 0;)
    m.functions.erase(m.functions.begin() + static_cast<std::ptrdiff_t>(t.removed[k]));
  for (const auto& [name, types] : t.signatures) m.register_signatures[name] = types;
  for (const auto& name : t.fastcall) m.fastcall_functions.insert(name);
  return m;
}

// Recomputes `removed` from scratch. Reachability is judged with replacements and additions in
// place, since either may add or drop the last reference to a function. The positions come out
// ascending, which the binary searches below and the removal loops rely on.
void prune_trial(IrModule& m, TrialModule& t) {
  t.removed.clear();
  const AppliedTrial applied(m, t, false);
  if (std::all_of(m.functions.begin(), m.functions.end(), [](const IrFunction& f) { return f.external; }))
    return;
  const HashSet<std::string> reached = unref_static_dce::reached_functions(m);
  for (std::size_t k = 0; k < m.functions.size(); ++k)
    if (!m.functions[k].external && !reached.contains(m.functions[k].name)) t.removed.push_back(k);
}

namespace {

// The name of position k of the function list with the replacements and
// additions made.
const std::string& trial_name_at(const IrModule& base, const TrialModule& t, std::size_t k) {
  // `base` must not have the trial applied, or its size would already include the additions.
  if (k >= base.functions.size()) return t.added.at(k - base.functions.size()).name;
  for (const auto& [at, f] : t.replaced)
    if (at == k) return f.name;
  return base.functions[k].name;
}

// Where the trial's functions stand against the record of the module it
// was made on: that record's lists hold its defined functions in order.
// None when a replacement changes whether a function is defined, or the
// lists do not match the module.
std::optional<TrialLayout> trial_layout(const IrModule& base, const TrialModule& t,
                                        const std::set<std::string>& affected, const CostRecord& record) {
  const HashSet<std::string> fresh(affected.begin(), affected.end());
  HashMap<std::size_t, const IrFunction*> replaced;
  for (const auto& [at, f] : t.replaced) replaced.insert_or_assign(at, &f);
  const auto removed = [&](std::size_t k) { return std::binary_search(t.removed.begin(), t.removed.end(), k); };
  TrialLayout layout;
  // `list` is the position in the record's lists, which have no entry for a function without
  // blocks; `taken_out` counts removals so far, so `k - taken_out` is the position in the trial
  // module. For A, B (no blocks), C, D with A removed and D affected, D has `list` 2 and `k` 3,
  // giving the pair (2, 2).
  std::size_t list = 0, taken_out = 0;
  const std::size_t n = base.functions.size();
  for (std::size_t k = 0; k < n; ++k) {
    auto r = replaced.find(k);
    const IrFunction& now = r == replaced.end() ? base.functions[k] : *r->second;
    const bool defined = !base.functions[k].blocks.empty();
    // A function gaining or losing its body would need a list entry inserted or dropped in the
    // middle, which the layout cannot express.
    if (defined != !now.blocks.empty()) return std::nullopt;
    if (removed(k)) {
      ++taken_out;
      layout.removed_names.push_back(now.name);
      // `list` advances for a removed function too, since the record still holds its entry; one
      // without blocks gives only its name.
      if (defined) layout.removed.push_back(list++);
      continue;
    }
    if (!defined) continue;
    if (fresh.contains(now.name)) layout.replaced.emplace_back(list, k - taken_out);
    ++list;
  }
  if (list != record.function_records.size()) return std::nullopt;
  for (std::size_t j = 0; j < t.added.size(); ++j) {
    // An addition can be pruned as well. It has no entry in the record, so it only shifts the
    // positions of those after it.
    if (removed(n + j)) {
      ++taken_out;
      continue;
    }
    if (!t.added[j].blocks.empty()) layout.appended.push_back(n + j - taken_out);
  }
  return layout;
}

}  // namespace

// Answers for the module as the trial would leave it, without applying it.
bool trial_has_function(const IrModule& base, const TrialModule& t, std::string_view name) {
  const std::size_t n = base.functions.size() + t.added.size();
  for (std::size_t k = 0; k < n; ++k)
    if (!std::binary_search(t.removed.begin(), t.removed.end(), k) && trial_name_at(base, t, k) == name)
      return true;
  return false;
}

std::vector<std::string> trial_changed_names(const IrModule& base, const TrialModule& t) {
  std::vector<std::string> out;
  const auto kept = [&](std::size_t k) { return !std::binary_search(t.removed.begin(), t.removed.end(), k); };
  // A replacement equal to the function it replaces is no change and causes no new measurement; a
  // kept addition is always named.
  for (const auto& [at, f] : t.replaced)
    if (kept(at) && !(f == base.functions.at(at))) out.push_back(f.name);
  for (std::size_t k = 0; k < t.added.size(); ++k)
    if (kept(base.functions.size() + k)) out.push_back(t.added[k].name);
  return out;
}

base::Result<CostRecord, std::uint8_t> trial_cost_report(IrModule& m, TrialModule& t,
                                                         const ReferrerIndex& referrers,
                                                         const CostRecord& baseline,
                                                         const CompileOptions& o, const CcContext& ctx) {
  // Names, closure and layout are all worked out before the trial is applied, as they compare `t`
  // with the unchanged `m`. Removed functions are left out of the closure because they will not be
  // there to measure.
  HashSet<std::string> absent;
  for (std::size_t k : t.removed) absent.insert(trial_name_at(m, t, k));
  const std::set<std::string> affected = close_over_referrers(trial_changed_names(m, t), referrers, absent);
  std::optional<TrialLayout> layout = trial_layout(m, t, affected, baseline);
  const AppliedTrial applied(m, t);
  // `changed_cost_report` leaves `m` as it was when it gives none, so the fuller report can start
  // from the same applied trial. `applied` restores `m` and `t` on either return, after the result
  // is built.
  if (layout)
    if (auto changed = changed_cost_report(m, affected, *layout, baseline, o, ctx)) return std::move(*changed);
  return cost_report_in_place(m, affected, baseline, o, ctx);
}

}  // namespace cc_core::inline_cost
