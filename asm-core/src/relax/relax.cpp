// Branch and displacement relaxation.
//
// Every candidate starts at its smallest admissible form and only ever
// grows, one form at a time, while the form it holds cannot encode its
// value. Each family's forms grow in size and in range, so growth never
// makes another candidate fit better than before and the search ends
// after at most 1 + the total possible growth passes. The layout that the
// values are measured in follows the same sizing law as the tape's own
// queries, so the forms chosen here are the forms pass 2 encodes.
//
// Only candidates, alignment and ORG items change size. The layout is kept
// in prefix-sum trees, per run over the growth of those items and per
// section over the growth of its runs, so a growth costs a few logarithmic
// updates plus the alignment and ORG items it moves. Every change gets a
// stamp; after the first pass a candidate is measured again only when a
// size or base it reads changed after its last measurement, which one
// range query over each run's latest stamps tells.
#include "asm-core/relax.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "asm-core/tape.hpp"

namespace asm_core::relax {
namespace {

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

constexpr std::array<RelaxForm, 2> kBranch68000Forms{{{1, -128, 127, 2}, {1, -32768, 32767, 4}}};
constexpr std::array<RelaxForm, 3> kBranch68020Forms{
    {{1, -128, 127, 2}, {1, -32768, 32767, 4}, {1, kI32Min, kI32Max, 6}}};
constexpr std::array<RelaxForm, 3> kJsrToBsrForms{
    {{1, -128, 127, 2}, {1, -32768, 32767, 4}, {0, 0, 0, 6}}};
// A GNU-style conditional jump: the short and word branch, then the
// inverted short branch over an absolute JMP.
constexpr std::array<RelaxForm, 3> kJccToJumpForms{
    {{1, -128, 127, 2}, {1, -32768, 32767, 4}, {0, 0, 0, 8}}};
constexpr std::array<RelaxForm, 2> kFpuBranchForms{
    {{1, -32768, 32767, 4}, {1, kI32Min, kI32Max, 6}}};
constexpr std::array<RelaxForm, 2> kD16AnToAnForms{{{1, 0, 0, 2}, {0, 0, 0, 4}}};
constexpr std::array<RelaxForm, 2> kAbsToPcrelForms{{{1, -32768, 32767, 4}, {0, 0, 0, 6}}};
constexpr std::array<RelaxForm, 3> kAddaImmLeaForms{
    {{1, 1, 8, 2}, {1, -32768, 32767, 4}, {0, 0, 0, 6}}};
constexpr std::array<RelaxForm, 2> kPcidxBriefLongForms{
    {{1, -128, 127, 2}, {1, kI32Min, kI32Max, 6}}};
constexpr std::array<RelaxForm, 2> kAddsubImmQuickLForms{{{1, 1, 8, 2}, {0, 0, 0, 6}}};
constexpr std::array<RelaxForm, 2> kAddsubImmQuickWForms{{{1, 1, 8, 2}, {0, 0, 0, 4}}};
constexpr std::array<RelaxForm, 2> kMovelImmToMoveqForms{{{1, -128, 127, 2}, {0, 0, 0, 6}}};
constexpr std::array<RelaxForm, 2> kMovemPostincSplitForms{{{1, 1, 1, 2}, {0, 0, 0, 4}}};

}  // namespace

const RelaxFamily kBranch68000{"BRANCH_68000", kBranch68000Forms};
const RelaxFamily kBranch68020{"BRANCH_68020", kBranch68020Forms};
const RelaxFamily kJsrToBsr{"JSR_TO_BSR", kJsrToBsrForms};
const RelaxFamily kJmpToBranch{"JMP_TO_BRANCH", kJsrToBsrForms};
const RelaxFamily kFpuBranch{"FPU_BRANCH", kFpuBranchForms};
const RelaxFamily kD16AnToAn{"D16AN_TO_AN", kD16AnToAnForms};
const RelaxFamily kAbsToPcrel{"ABS_TO_PCREL", kAbsToPcrelForms};
const RelaxFamily kAddaImmLea{"ADDA_IMM_LEA", kAddaImmLeaForms};
const RelaxFamily kPcidxBriefLong{"PCIDX_BRIEF_LONG", kPcidxBriefLongForms};
const RelaxFamily kPcidxBriefWordLong{"PCIDX_BRIEF_WORD_LONG", kBranch68020Forms};
const RelaxFamily kAddsubImmQuickL{"ADDSUB_IMM_QUICK_L", kAddsubImmQuickLForms};
const RelaxFamily kAddsubImmQuickW{"ADDSUB_IMM_QUICK_W", kAddsubImmQuickWForms};
const RelaxFamily kMovelImmToMoveq{"MOVEL_IMM_TO_MOVEQ", kMovelImmToMoveqForms};
const RelaxFamily kMovemPostincSplit{"MOVEM_POSTINC_SPLIT", kMovemPostincSplitForms};
const RelaxFamily kJccToJump{"JCC_TO_JUMP", kJccToJumpForms};

namespace {
constexpr std::array<const RelaxFamily*, 15> kAll{
    &kBranch68000,     &kBranch68020,        &kJsrToBsr,        &kJmpToBranch,
    &kFpuBranch,       &kD16AnToAn,          &kAbsToPcrel,      &kAddaImmLea,
    &kPcidxBriefLong,  &kPcidxBriefWordLong, &kAddsubImmQuickL, &kAddsubImmQuickW,
    &kMovelImmToMoveq, &kMovemPostincSplit,  &kJccToJump};

bool is_short_branch_family(const RelaxFamily& f) {
  return f.name == "JMP_TO_BRANCH" || f.name == "BRANCH_68000" || f.name == "BRANCH_68020" ||
         f.name == "JCC_TO_JUMP";
}
}  // namespace

std::span<const RelaxFamily* const> all_families() {
  return kAll;
}

const RelaxFamily* family_by_name(std::string_view name) {
  for (const RelaxFamily* f : kAll)
    if (f->name == name) return f;
  return nullptr;
}

bool form_accepts(const RelaxFamily& family, std::uint32_t form, std::int64_t value,
                  bool zero_displacement_ok) {
  if (form >= family.forms.size()) return false;
  const RelaxForm& f = family.forms[form];
  if (f.bounded != 0 && (value < f.lowest || value > f.highest)) return false;
  if (form == 0 && value == 0) {
    if (family.name == "JSR_TO_BSR") return false;
    if (!zero_displacement_ok && is_short_branch_family(family)) return false;
  }
  return true;
}

std::pair<bool, std::uint32_t> first_fitting_form(const RelaxFamily& family, std::int64_t value) {
  for (std::uint32_t i = 0; i < family.forms.size(); ++i) {
    const RelaxForm& f = family.forms[i];
    if (f.bounded == 0 || (value >= f.lowest && value <= f.highest)) return {true, i};
  }
  return {false, static_cast<std::uint32_t>(family.forms.size())};
}

std::optional<std::uint32_t> widest_bounded_form(const RelaxFamily& family) {
  std::optional<std::uint32_t> last;
  for (std::uint32_t i = 0; i < family.forms.size(); ++i)
    if (family.forms[i].bounded != 0) last = i;
  return last;
}

bool family_is_ordered(const RelaxFamily& family) {
  for (std::size_t i = 1; i < family.forms.size(); ++i) {
    const RelaxForm& a = family.forms[i - 1];
    const RelaxForm& b = family.forms[i];
    if (static_cast<std::uint16_t>(b.size) <= static_cast<std::uint16_t>(a.size)) return false;
    if (a.bounded == 0 && b.bounded != 0) return false;
    if (b.bounded != 0 && (b.lowest > a.lowest || b.highest < a.highest)) return false;
  }
  return true;
}

std::uint64_t default_pass_limit(const LayoutTape& tape) {
  std::uint64_t sum = 0;
  for (const StagedFragment& f : tape.fragments) {
    if (f.highest_form <= f.lowest_form) continue;
    const std::uint64_t d = f.highest_form - f.lowest_form;
    sum = sum > std::numeric_limits<std::uint64_t>::max() - d
              ? std::numeric_limits<std::uint64_t>::max()
              : sum + d;
  }
  return sum == std::numeric_limits<std::uint64_t>::max() ? sum : sum + 1;
}

namespace {

// Whether a kind-0 candidate's value is known without the layout: a plain
// literal number.
bool plain_number_target(const StagedFragment& f) {
  return f.plain_number && !f.is_expression && f.name_a.present != 1 && f.name_b.present != 1 &&
         f.name_c.present != 1 && f.operand_tag == 2;
}

bool computable(const StagedFragment& f) {
  if (f.family == nullptr) return false;
  return f.candidate_kind == 1 || (f.candidate_kind == 0 && plain_number_target(f));
}

// A prefix-sum tree.
struct Fenwick {
  std::vector<std::int64_t> t;
  void init(std::size_t n) { t.assign(n + 1, 0); }
  void add(std::size_t i, std::int64_t d) {
    for (++i; i < t.size(); i += i & (~i + 1)) t[i] += d;
  }
  // Sum of the first n entries.
  std::int64_t prefix(std::size_t n) const {
    std::int64_t s = 0;
    for (; n > 0; n -= n & (~n + 1)) s += t[n];
    return s;
  }
};

// A change of the layout: the size of the variable item at a position of
// a run, or (position kBaseMoved) the base of the run.
constexpr std::uint32_t kBaseMoved = 0xFFFFFFFFu;
struct SizeChange {
  std::uint32_t run, pos;
};

// The latest change stamp of each variable position of a run, in a tree of
// maxima: stamps only grow, so noting one sets it on the path to the root,
// and "did anything in [lo, hi) change after stamp s" is one logarithmic
// range query.
struct ChangeStamps {
  std::size_t leaves = 1;
  std::vector<std::uint64_t> t;
  void init(std::size_t n) {
    leaves = 1;
    while (leaves < n) leaves <<= 1;
    t.assign(2 * leaves, 0);
  }
  void note(std::size_t p, std::uint64_t stamp) {
    for (p += leaves; p >= 1; p >>= 1) t[p] = stamp;
  }
  std::uint64_t latest(std::size_t lo, std::size_t hi) const {
    std::uint64_t m = 0;
    for (lo += leaves, hi += leaves; lo < hi; lo >>= 1, hi >>= 1) {
      if (lo & 1) m = std::max(m, t[lo++]);
      if (hi & 1) m = std::max(m, t[--hi]);
    }
    return m;
  }
};

// A candidate as the search reads it, gathered from its descriptor once.
struct Candidate {
  std::uint32_t item = 0;
  std::uint32_t highest = 0;
  const RelaxFamily* family = nullptr;
  bool zero_ok = false;
  bool bound = false;  // to a position on the tape (else to fixed_target)
  std::uint8_t pc_bias = 0;
  std::uint32_t target_run = 0, target_item = 0, fixed_target = 0;
  std::int32_t addend = 0;
};

// The layout under the current choices, kept up to date as candidates
// grow. Only the variable items -- the candidates, the alignment and the
// ORG items -- ever change size, so each run keeps a tree over the growth
// of its variable items alone: an item starts at its run's base, plus its
// offset under the initial sizes, plus the growth of the variable items
// before it. Per section key a tree over the growth of its runs moves the
// floating runs after them.
struct Layout {
  const LayoutTape* tape = nullptr;
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint32_t> offset0;              // item -> offset in its run at the initial sizes
  std::vector<std::uint32_t> var_before;           // item -> variable items of its run before it
  std::vector<std::vector<std::uint32_t>> vars;    // run -> variable items in order
  std::vector<std::vector<std::uint32_t>> fitted;  // run -> alignment and ORG items in order
  std::vector<Fenwick> run_tree;                   // run -> growth of its variable items
  std::vector<std::int64_t> totals, old_totals;
  std::vector<std::uint32_t> key_pos;  // run -> position among its key's runs
  std::vector<std::vector<std::uint32_t>> key_runs;
  std::vector<Fenwick> key_tree;  // growth per run, by key

  // `variable` marks the candidates that may grow. Without alignment and
  // ORG items no size depends on an address, so each is taken from its
  // own form on the way.
  void build(const LayoutTape& t, std::span<const std::uint32_t> forms,
             const std::vector<char>& variable, bool any_fitted) {
    tape = &t;
    const std::size_t nr = t.runs.size();
    const std::size_t n = t.items.size();
    if (any_fitted) {
      sizes = tape::item_sizes(t, forms);
    } else {
      sizes.resize(n);
    }
    vars.assign(nr, {});
    fitted.assign(nr, {});
    offset0.resize(n);
    var_before.resize(n);
    totals.assign(nr, 0);
    old_totals.assign(nr, 0);
    for (std::uint32_t i = 0; i < n; ++i) {
      const TapeItem& it = t.items[i];
      if (it.run >= nr) tape::internal_failure("layout tape: item run outside the run list");
      const std::uint32_t r = it.run;
      if (!any_fitted)
        sizes[i] = it.is_candidate() ? tape::item_size_at_form(t, it, forms[i]) : it.recorded_size;
      offset0[i] = static_cast<std::uint32_t>(totals[r]);
      var_before[i] = static_cast<std::uint32_t>(vars[r].size());
      const bool fits = it.fitted;
      if (fits) fitted[r].push_back(i);
      if (fits || variable[i]) vars[r].push_back(i);
      totals[r] += sizes[i];
      old_totals[r] += it.layout_size;
    }
    run_tree.assign(nr, {});
    for (std::size_t r = 0; r < nr; ++r) run_tree[r].init(vars[r].size());
    key_runs.assign(256, {});
    key_pos.assign(nr, 0);
    for (std::uint32_t r = 0; r < nr; ++r) {
      auto& list = key_runs[dest_key(t.runs[r].key)];
      key_pos[r] = static_cast<std::uint32_t>(list.size());
      list.push_back(r);
    }
    key_tree.assign(256, {});
    for (std::size_t k = 0; k < 256; ++k) {
      if (key_runs[k].empty()) continue;
      key_tree[k].init(key_runs[k].size());
      for (std::size_t j = 0; j < key_runs[k].size(); ++j) {
        const std::uint32_t r = key_runs[k][j];
        key_tree[k].add(j, totals[r] - old_totals[r]);
      }
    }
  }

  std::uint32_t base(std::uint32_t r) const {
    const SectionRun& run = tape->runs[r];
    if (run.fixed_origin) return run.start;
    return run.start + static_cast<std::uint32_t>(key_tree[dest_key(run.key)].prefix(key_pos[r]));
  }
  std::uint32_t start(std::uint32_t i) const {
    const std::uint32_t r = tape->items[i].run;
    return base(r) + offset0[i] + static_cast<std::uint32_t>(run_tree[r].prefix(var_before[i]));
  }
  // Where run r ends under the current choices.
  std::uint32_t end(std::uint32_t r) const {
    return base(r) + static_cast<std::uint32_t>(totals[r]);
  }

  void resize(std::uint32_t i, std::uint32_t size) {
    const std::uint32_t r = tape->items[i].run;
    const std::int64_t d = std::int64_t{size} - sizes[i];
    if (d == 0) return;
    sizes[i] = size;
    run_tree[r].add(var_before[i], d);
    totals[r] += d;
    key_tree[dest_key(tape->runs[r].key)].add(key_pos[r], d);
  }

  // Re-sizes the alignment and ORG items of run r from item `from` on
  // while a shift is carried; answers the shift left at the run's end.
  // Every item whose size changed is noted in `changes`.
  std::int64_t refit(std::uint32_t r, std::uint32_t from, std::int64_t shift,
                     std::vector<SizeChange>& changes) {
    const auto& list = fitted[r];
    auto it = std::lower_bound(list.begin(), list.end(), from);
    for (; it != list.end() && shift != 0; ++it) {
      const std::uint32_t i = *it;
      const TapeFit item = tape::fit_of(*tape, i);
      const std::uint32_t a = start(i);
      std::uint32_t w;
      if (item.org_target != 0) {
        w = item.org_target - a;
      } else {
        const std::uint32_t m = a % item.alignment;
        w = (m == 0 ? 0 : item.alignment - m) + item.alignment_offset;
      }
      const std::int64_t p = std::int64_t{w} - sizes[i];
      if (p != 0) {
        resize(i, w);
        changes.push_back({r, var_before[i]});
      }
      shift = item.org_target != 0 ? 0 : shift + p;
    }
    return shift;
  }

  // Grows item i to `size` and moves what follows it; notes every item
  // whose size changed and every run whose base moved.
  void grow(std::uint32_t i, std::uint32_t size, std::vector<SizeChange>& changes) {
    const std::uint32_t r = tape->items[i].run;
    const std::int64_t d = std::int64_t{size} - sizes[i];
    resize(i, size);
    changes.push_back({r, var_before[i]});
    std::int64_t shift = refit(r, i + 1, d, changes);
    const auto& same = key_runs[dest_key(tape->runs[r].key)];
    for (std::size_t j = key_pos[r] + 1; j < same.size() && shift != 0; ++j) {
      const std::uint32_t later = same[j];
      if (tape->runs[later].fixed_origin) continue;
      changes.push_back({later, kBaseMoved});
      shift = refit(later, 0, shift, changes);
    }
  }

  std::int64_t value(const Candidate& c) const {
    const std::uint32_t source = start(c.item) + c.pc_bias;
    std::uint32_t target = 0;
    if (c.bound) {
      target = c.target_item == kRunEnd ? end(c.target_run) : start(c.target_item);
    } else {
      target = c.fixed_target;
    }
    target += static_cast<std::uint32_t>(c.addend);
    return static_cast<std::int32_t>(target - source);
  }
};

}  // namespace

RelaxOutcome relax_layout(const LayoutTape& tape, std::uint64_t limit) {
  RelaxOutcome out;
  const std::size_t n = tape.items.size();
  out.forms.assign(n, 0);
  std::vector<Candidate> candidates;
  std::vector<char> variable(n, 0);
  bool any_fitted = false;
  for (std::size_t i = 0; i < n; ++i) {
    const TapeItem& item = tape.items[i];
    if (item.fitted) any_fitted = true;
    if (!item.is_candidate()) continue;
    const auto& f = tape::fragment_of(tape, item);
    if (!computable(f)) {
      out.forms[i] = f.derived_form;
      continue;
    }
    out.forms[i] = f.lowest_form;
    variable[i] = 1;
    Candidate c;
    c.item = static_cast<std::uint32_t>(i);
    c.highest = f.highest_form;
    c.family = f.family;
    c.zero_ok = f.zero_displacement_ok;
    c.bound = f.candidate_kind == 1;
    c.pc_bias = f.pc_bias;
    c.target_run = f.target_run;
    c.target_item = f.target_item;
    c.fixed_target = f.fixed_target;
    c.addend = f.addend;
    candidates.push_back(c);
  }
  if (limit == 0) return out;

  Layout layout;
  layout.build(tape, out.forms, variable, any_fitted);

  // Which sizes each candidate reads. A candidate whose source and target
  // lie in one run reads the variable items between them; otherwise it
  // reads the items before its source in the source's run, the items
  // before its target in the target's run, and the bases of both runs.
  // Positions count variable items: no other size changes.
  const std::size_t nr = tape.runs.size();
  struct Read {
    std::uint32_t run, lo, hi;
    bool base;
  };
  std::vector<std::array<Read, 2>> reads(candidates.size());
  std::vector<std::uint8_t> read_count(candidates.size(), 0);
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const Candidate& cd = candidates[c];
    const std::uint32_t i = cd.item;
    const std::uint32_t src_run = tape.items[i].run, src_pos = layout.var_before[i];
    if (!cd.bound) {
      reads[c][read_count[c]++] = {src_run, 0, src_pos, true};
      continue;
    }
    std::uint32_t tgt_run = cd.target_run, tgt_pos = 0;
    if (cd.target_item == kRunEnd) {
      if (tgt_run >= nr) tape::internal_failure("relaxation: target run outside");
      tgt_pos = static_cast<std::uint32_t>(layout.vars[tgt_run].size());
    } else {
      if (cd.target_item >= n) tape::internal_failure("relaxation: target item outside");
      tgt_run = tape.items[cd.target_item].run;
      tgt_pos = layout.var_before[cd.target_item];
    }
    if (tgt_run == src_run) {
      reads[c][read_count[c]++] = {src_run, std::min(src_pos, tgt_pos), std::max(src_pos, tgt_pos),
                                   false};
      continue;
    }
    reads[c][read_count[c]++] = {src_run, 0, src_pos, true};
    reads[c][read_count[c]++] = {tgt_run, 0, tgt_pos, true};
  }

  // Change stamps: every size change and base move gets the next stamp; a
  // candidate remembers the stamp of its last measurement and is measured
  // again once something it reads changed after that.
  std::uint64_t stamp = 0;
  std::vector<ChangeStamps> stamps(nr);
  for (std::size_t r = 0; r < nr; ++r) stamps[r].init(layout.vars[r].size());
  std::vector<std::uint64_t> base_stamp(nr, 0);
  std::vector<std::uint64_t> measured(candidates.size(), 0);
  const auto changed = [&](std::size_t c) {
    for (std::uint8_t k = 0; k < read_count[c]; ++k) {
      const Read& rd = reads[c][k];
      if (rd.base && base_stamp[rd.run] > measured[c]) return true;
      if (stamps[rd.run].latest(rd.lo, rd.hi) > measured[c]) return true;
    }
    return false;
  };

  std::vector<SizeChange> changes;
  std::uint64_t passes = 0;
  for (;;) {
    bool grew = false;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (passes > 0 && !changed(c)) continue;
      const Candidate& cd = candidates[c];
      const std::uint32_t i = cd.item;
      std::uint32_t& choice = out.forms[i];
      // Its own changes below do not call for measuring it again.
      struct Measured {
        std::uint64_t& at;
        const std::uint64_t& now;
        ~Measured() { at = now; }
      } measured_at{measured[c], stamp};
      if (choice >= cd.highest) continue;
      std::int64_t v = layout.value(cd);
      while (!form_accepts(*cd.family, choice, v, cd.zero_ok) && choice < cd.highest) {
        ++choice;
        grew = true;
        changes.clear();
        layout.grow(i, tape::item_size_at_form(tape, tape.items[i], choice), changes);
        for (const SizeChange& ch : changes) {
          ++stamp;
          if (ch.pos == kBaseMoved) {
            base_stamp[ch.run] = stamp;
          } else {
            stamps[ch.run].note(ch.pos, stamp);
          }
        }
        v = layout.value(cd);
      }
    }
    if (!grew) {
      out.converged = true;
      if (!any_fitted) out.sizes = std::move(layout.sizes);
      return out;
    }
    ++passes;
    if (passes >= limit) return out;
  }
}

std::string non_convergence_message(std::uint64_t limit) {
  return fmt::format(
      "internal: branch relaxation did not converge within {} iterations (if a large value is "
      "needed, please report the input)",
      limit);
}

RelaxOutcome relax_with_limit(const LayoutTape& tape, std::uint64_t limit) {
  return relax_layout(tape, limit);
}

RelaxOutcome relax_unbounded(const LayoutTape& tape) {
  return relax_layout(tape, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace asm_core::relax
