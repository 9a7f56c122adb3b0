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
// The layout is kept in prefix-sum trees, per run over its item sizes and
// per section over the growth of its runs, so a growth costs a few
// logarithmic updates plus the alignment and ORG items it moves; a pass
// only measures the candidates whose source or target may have moved (the
// pending set), found by stabbing each run's index of the position
// intervals the candidates read.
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

std::uint16_t form_size(const RelaxFamily& family, std::uint32_t form) {
  if (family.forms.empty()) return 0;
  const std::size_t i = std::min<std::size_t>(form, family.forms.size() - 1);
  return static_cast<std::uint16_t>(family.forms[i].size);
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

// A change of the layout: the size of the item at a position of a run, or
// (position kBaseMoved) the base of the run.
// The latest change stamp at or before each position of a run: stamps
// only grow, so a prefix maximum answers "did anything before this
// position change after stamp s" in logarithmic time.
struct LatestChange {
  std::vector<std::uint64_t> t;
  void init(std::size_t n) { t.assign(n + 1, 0); }
  void note(std::size_t i, std::uint64_t stamp) {
    for (++i; i < t.size(); i += i & (~i + 1)) t[i] = std::max(t[i], stamp);
  }
  std::uint64_t before(std::size_t n) const {
    std::uint64_t m = 0;
    for (n = std::min(n, t.size() - 1); n > 0; n -= n & (~n + 1)) m = std::max(m, t[n]);
    return m;
  }
};

constexpr std::uint32_t kBaseMoved = 0xFFFFFFFFu;
struct SizeChange {
  std::uint32_t run, pos;
};

// Which candidates read the sizes at a position of one run: each
// candidate is an interval of item positions (the items whose sizes lie
// between its source and its target), stored in the canonical nodes of a
// segment tree, so a point query lists the intervals that contain it.
struct StabIndex {
  std::size_t leaves = 1;
  std::vector<std::uint32_t> first;  // node -> start of its list in `flat`
  std::vector<std::uint32_t> flat;

  template <class F>
  void each_node(std::size_t lo, std::size_t hi, F f) const {
    for (lo += leaves, hi += leaves; lo < hi; lo >>= 1, hi >>= 1) {
      if (lo & 1) f(lo++);
      if (hi & 1) f(--hi);
    }
  }
  struct Interval {
    std::uint32_t lo, hi, candidate;
  };
  void build(std::size_t n, const std::vector<Interval>& intervals) {
    leaves = 1;
    while (leaves < n + 1) leaves <<= 1;
    first.assign(2 * leaves + 1, 0);
    for (const Interval& v : intervals)
      each_node(v.lo, v.hi, [&](std::size_t k) { ++first[k + 1]; });
    for (std::size_t k = 1; k < first.size(); ++k) first[k] += first[k - 1];
    flat.assign(first.back(), 0);
    std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
    for (const Interval& v : intervals)
      each_node(v.lo, v.hi, [&](std::size_t k) { flat[fill[k]++] = v.candidate; });
  }
  template <class F>
  void stab(std::size_t p, F f) const {
    if (first.empty() || p >= leaves) return;
    for (std::size_t k = p + leaves; k >= 1; k >>= 1)
      for (std::uint32_t j = first[k]; j < first[k + 1]; ++j) f(flat[j]);
  }
};

// The layout under the current choices, kept up to date as candidates
// grow: per run a tree over its item sizes, per section key a tree over
// the growth of its runs (which moves the floating runs after them).
struct Layout {
  const LayoutTape* tape = nullptr;
  std::vector<std::uint32_t> sizes;
  std::vector<std::uint32_t> pos;                  // item -> position in its run
  std::vector<std::vector<std::uint32_t>> items;   // run -> items in order
  std::vector<std::vector<std::uint32_t>> fitted;  // run -> alignment and ORG items in order
  std::vector<Fenwick> run_tree;
  std::vector<std::int64_t> totals, old_totals;
  std::vector<std::uint32_t> key_pos;  // run -> position among its key's runs
  std::vector<std::vector<std::uint32_t>> key_runs;
  std::vector<Fenwick> key_tree;  // growth per run, by key

  void build(const LayoutTape& t, std::span<const std::uint32_t> forms) {
    tape = &t;
    sizes = tape::item_sizes(t, forms);
    const std::size_t nr = t.runs.size();
    items.assign(nr, {});
    fitted.assign(nr, {});
    pos.assign(t.items.size(), 0);
    totals.assign(nr, 0);
    old_totals.assign(nr, 0);
    for (std::uint32_t i = 0; i < t.items.size(); ++i) {
      const TapeItem& it = t.items[i];
      if (it.run >= nr) tape::internal_failure("relaxation: item run outside the run list");
      pos[i] = static_cast<std::uint32_t>(items[it.run].size());
      items[it.run].push_back(i);
      if (it.alignment != 0 || it.org_target != 0) fitted[it.run].push_back(i);
      totals[it.run] += sizes[i];
      old_totals[it.run] += it.layout_size;
    }
    run_tree.assign(nr, {});
    for (std::size_t r = 0; r < nr; ++r) {
      run_tree[r].init(items[r].size());
      for (std::size_t k = 0; k < items[r].size(); ++k) run_tree[r].add(k, sizes[items[r][k]]);
    }
    key_runs.assign(256, {});
    key_pos.assign(nr, 0);
    for (std::uint32_t r = 0; r < nr; ++r) {
      auto& list = key_runs[dest_key(t.runs[r].key)];
      key_pos[r] = static_cast<std::uint32_t>(list.size());
      list.push_back(r);
    }
    key_tree.assign(256, {});
    for (std::size_t k = 0; k < 256; ++k) {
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
    return base(r) + static_cast<std::uint32_t>(run_tree[r].prefix(pos[i]));
  }

  void resize(std::uint32_t i, std::uint32_t size) {
    const std::uint32_t r = tape->items[i].run;
    const std::int64_t d = std::int64_t{size} - sizes[i];
    if (d == 0) return;
    sizes[i] = size;
    run_tree[r].add(pos[i], d);
    totals[r] += d;
    key_tree[dest_key(tape->runs[r].key)].add(key_pos[r], d);
  }

  // Re-sizes the alignment and ORG items of run r from position `from` on
  // while a shift is carried; answers the shift left at the run's end.
  // Every item whose size changed is noted in `changes`.
  std::int64_t refit(std::uint32_t r, std::uint32_t from, std::int64_t shift,
                     std::vector<SizeChange>& changes) {
    const auto& list = fitted[r];
    auto it = std::lower_bound(list.begin(), list.end(), from,
                               [&](std::uint32_t i, std::uint32_t p) { return pos[i] < p; });
    for (; it != list.end() && shift != 0; ++it) {
      const std::uint32_t i = *it;
      const TapeItem& item = tape->items[i];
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
        changes.push_back({r, pos[i]});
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
    changes.push_back({r, pos[i]});
    std::int64_t shift = refit(r, pos[i] + 1, d, changes);
    const auto& same = key_runs[dest_key(tape->runs[r].key)];
    for (std::size_t j = key_pos[r] + 1; j < same.size() && shift != 0; ++j) {
      const std::uint32_t later = same[j];
      if (tape->runs[later].fixed_origin) continue;
      changes.push_back({later, kBaseMoved});
      shift = refit(later, 0, shift, changes);
    }
  }

  std::int64_t value(std::size_t i) const {
    const TapeItem& item = tape->items[i];
    const auto& f = tape::fragment_of(*tape, item);
    const std::uint32_t source = start(static_cast<std::uint32_t>(i)) + f.pc_bias;
    std::uint32_t target = 0;
    if (f.candidate_kind == 1) {
      if (f.target_run >= items.size()) tape::internal_failure("relaxation: target run outside");
      if (f.target_item == kRunEnd) {
        target = base(f.target_run) + static_cast<std::uint32_t>(totals[f.target_run]);
      } else {
        if (f.target_item >= tape->items.size())
          tape::internal_failure("relaxation: target item outside");
        target = start(f.target_item);
      }
    } else {
      target = f.fixed_target;
    }
    target += static_cast<std::uint32_t>(f.addend);
    return static_cast<std::int32_t>(target - source);
  }
};

}  // namespace

RelaxOutcome relax_layout(const LayoutTape& tape, std::uint64_t limit) {
  RelaxOutcome out;
  out.forms.assign(tape.items.size(), 0);
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    if (!item.is_candidate()) continue;
    const auto& f = tape::fragment_of(tape, item);
    if (computable(f)) {
      out.forms[i] = f.lowest_form;
      candidates.push_back(i);
    } else {
      out.forms[i] = f.derived_form;
    }
  }
  if (limit == 0) return out;

  Layout layout;
  layout.build(tape, out.forms);

  // Which candidates read which sizes. A candidate whose source and target
  // lie in one run reads the items between them; otherwise it reads the
  // items before its source in the source's run, the items before its
  // target in the target's run, and the bases of both runs. Reads of a
  // run's prefix and base are not listed per candidate (a growth near the
  // start of a long run would touch every later one): the change stamps
  // of the run answer them when the candidate comes up.
  const std::size_t nr = tape.runs.size();
  std::vector<std::vector<StabIndex::Interval>> intervals(nr);
  struct PrefixRead {
    std::uint32_t run, pos;
  };
  std::vector<std::array<PrefixRead, 2>> prefix_reads(candidates.size());
  std::vector<std::uint8_t> prefix_count(candidates.size(), 0);
  for (std::size_t c = 0; c < candidates.size(); ++c) {
    const std::uint32_t i = static_cast<std::uint32_t>(candidates[c]);
    const TapeItem& item = tape.items[i];
    const auto& f = tape::fragment_of(tape, item);
    const std::uint32_t src_run = item.run, src_pos = layout.pos[i];
    if (f.candidate_kind != 1) {
      prefix_reads[c][prefix_count[c]++] = {src_run, src_pos};
      continue;
    }
    const auto cand = static_cast<std::uint32_t>(c);
    std::uint32_t tgt_run = f.target_run, tgt_pos = 0;
    if (f.target_item == kRunEnd) {
      if (tgt_run >= nr) tape::internal_failure("relaxation: target run outside");
      tgt_pos = static_cast<std::uint32_t>(layout.items[tgt_run].size());
    } else {
      if (f.target_item >= tape.items.size())
        tape::internal_failure("relaxation: target item outside");
      tgt_run = tape.items[f.target_item].run;
      tgt_pos = layout.pos[f.target_item];
    }
    if (tgt_run == src_run) {
      if (tgt_pos != src_pos)
        intervals[src_run].push_back(
            {std::min(src_pos, tgt_pos), std::max(src_pos, tgt_pos), cand});
      continue;
    }
    prefix_reads[c][prefix_count[c]++] = {src_run, src_pos};
    prefix_reads[c][prefix_count[c]++] = {tgt_run, tgt_pos};
  }
  std::vector<StabIndex> readers(nr);
  for (std::size_t r = 0; r < nr; ++r) {
    if (!intervals[r].empty()) readers[r].build(layout.items[r].size(), intervals[r]);
    intervals[r] = {};
  }

  // Change stamps: every size change and base move gets the next stamp; a
  // candidate remembers the stamp of its last measurement.
  std::uint64_t stamp = 0;
  std::vector<LatestChange> latest(nr);
  for (std::size_t r = 0; r < nr; ++r) latest[r].init(layout.items[r].size());
  std::vector<std::uint64_t> base_stamp(nr, 0);
  std::vector<std::uint64_t> measured(candidates.size(), 0);
  const auto prefix_changed = [&](std::size_t c) {
    for (std::uint8_t k = 0; k < prefix_count[c]; ++k) {
      const PrefixRead& rd = prefix_reads[c][k];
      if (base_stamp[rd.run] > measured[c] || latest[rd.run].before(rd.pos) > measured[c])
        return true;
    }
    return false;
  };

  std::vector<char> pending(candidates.size(), 1);
  std::vector<SizeChange> changes;

  std::uint64_t passes = 0;
  for (;;) {
    bool grew = false;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
      if (!pending[c] && !prefix_changed(c)) continue;
      pending[c] = 0;
      const std::size_t i = candidates[c];
      const TapeItem& item = tape.items[i];
      const auto& f = tape::fragment_of(tape, item);
      std::uint32_t& choice = out.forms[i];
      // Its own changes below do not make it pending again.
      struct Measured {
        std::uint64_t& at;
        const std::uint64_t& now;
        ~Measured() { at = now; }
      } measured_at{measured[c], stamp};
      if (choice >= f.highest_form) continue;
      std::int64_t v = layout.value(i);
      while (!form_accepts(*f.family, choice, v, f.zero_displacement_ok) &&
             choice < f.highest_form) {
        ++choice;
        grew = true;
        changes.clear();
        layout.grow(static_cast<std::uint32_t>(i), tape::item_size_at_form(tape, item, choice),
                    changes);
        // Every candidate whose source or target may have moved is
        // measured again.
        const auto mark = [&](std::uint32_t reader) {
          if (reader != c) pending[reader] = 1;
        };
        for (const SizeChange& ch : changes) {
          ++stamp;
          if (ch.pos == kBaseMoved) {
            base_stamp[ch.run] = stamp;
          } else {
            latest[ch.run].note(ch.pos, stamp);
            readers[ch.run].stab(ch.pos, mark);
          }
        }
        v = layout.value(i);
      }
    }
    if (!grew) {
      out.converged = true;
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
