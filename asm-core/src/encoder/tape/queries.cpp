// The layout that a choice of forms produces, computed from the tape
// alone: item sizes under the sizing law, run start addresses, and the
// branch sites left at their word form.
//
// A candidate's size moves by the difference between the chosen form and
// the form pass 1 encoded, so a stretch that holds only part of a split
// instruction keeps its share. Alignment and ORG items are sized at the
// address the earlier choices give them. A floating run starts where the
// earlier runs of its section, grown or shrunk, end.
#include <algorithm>
#include <array>

#include "asm-core/relax.hpp"
#include "asm-core/tape.hpp"

namespace asm_core::tape {

std::uint32_t item_size_at_form(const LayoutTape& tape, const TapeItem& item, std::uint32_t form) {
  if (!item.is_candidate()) return item.recorded_size;
  const StagedFragment& f = fragment_of(tape, item);
  const relax::RelaxFamily* fam = f.family;
  const std::int64_t at = fam ? relax::form_size(*fam, form) : 0;
  const std::int64_t rec = fam ? relax::form_size(*fam, f.recorded_form) : 0;
  const std::int64_t s = at + static_cast<std::int64_t>(item.recorded_size) - rec;
  return s >= 1 ? static_cast<std::uint32_t>(s) : 0;
}

std::vector<std::uint32_t> item_sizes(const LayoutTape& tape,
                                      std::span<const std::uint32_t> forms) {
  const std::size_t nr = tape.runs.size();
  for (const TapeItem& item : tape.items)
    if (item.run >= nr) internal_failure("layout tape: item run outside the run list");
  std::vector<std::uint32_t> running(nr, 0), closed(nr, 0);
  // The probe-pass size of each run: only an alignment or ORG item of a
  // floating run needs it, so it is summed when the first one asks.
  std::vector<std::uint32_t> old_totals;
  std::vector<std::uint32_t> out(tape.items.size());
  std::uint32_t prev_run = 0;
  bool have_prev = false;
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    const std::uint32_t r = item.run;
    if (have_prev && prev_run != r) closed[prev_run] = running[prev_run];
    prev_run = r;
    have_prev = true;
    std::uint32_t w = item.recorded_size;
    if (item.is_candidate()) w = item_size_at_form(tape, item, i < forms.size() ? forms[i] : 0);
    if (item.fitted) {
      const TapeFit fit = fit_of(tape, i);
      const SectionRun& run = tape.runs[r];
      std::uint32_t base = run.start;
      if (!run.fixed_origin) {
        if (old_totals.empty()) {
          old_totals.assign(nr, 0);
          for (const TapeItem& t : tape.items) old_totals[t.run] += t.layout_size;
        }
        const std::uint8_t k = dest_key(run.key);
        for (std::uint32_t e = 0; e < r; ++e)
          if (dest_key(tape.runs[e].key) == k) base = base - old_totals[e] + closed[e];
      }
      const std::uint32_t a = base + running[r];
      if (fit.org_target != 0) {
        w = fit.org_target - a;
      } else {
        const std::uint32_t m = a % fit.alignment;
        w = (m == 0 ? 0 : fit.alignment - m) + fit.alignment_offset;
      }
    }
    out[i] = w;
    running[r] += w;
  }
  return out;
}

std::optional<std::size_t> first_org_below_code(const LayoutTape& tape,
                                                std::span<const std::uint32_t> forms) {
  return first_org_below_code_at(tape, item_sizes(tape, forms));
}

std::optional<std::size_t> first_org_below_code_at(const LayoutTape& tape,
                                                   std::span<const std::uint32_t> sizes) {
  for (const TapeFit& fit : tape.fits) {
    // A size that reads as negative: the target lies behind the start.
    if (fit.org_target != 0 && static_cast<std::int32_t>(sizes[fit.item]) < 0) return fit.item;
  }
  return std::nullopt;
}

std::vector<std::uint32_t> run_bases(const LayoutTape& tape, std::span<const std::uint32_t> sizes) {
  const std::size_t nr = tape.runs.size();
  std::vector<std::uint32_t> old_totals(nr, 0), new_totals(nr, 0);
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    if (item.run >= nr) internal_failure("layout tape: item run outside the run list");
    old_totals[item.run] += item.layout_size;
    new_totals[item.run] += i < sizes.size() ? sizes[i] : item.recorded_size;
  }
  std::vector<std::uint32_t> bases(nr, 0);
  // Per byte key, the accumulated growth of the runs seen so far.
  std::array<std::uint32_t, 256> growth{};
  for (std::size_t l = 0; l < nr; ++l) {
    const SectionRun& run = tape.runs[l];
    const std::uint8_t k = dest_key(run.key);
    bases[l] = run.fixed_origin ? run.start : run.start + growth[k];
    growth[k] += new_totals[l] - old_totals[l];
  }
  return bases;
}

std::vector<WordBranchSite> word_branch_sites(const LayoutTape& tape,
                                              std::span<const std::uint32_t> forms) {
  return word_branch_sites(tape, forms, item_sizes(tape, forms));
}

std::vector<WordBranchSite> word_branch_sites(const LayoutTape& tape,
                                              std::span<const std::uint32_t> forms,
                                              std::span<const std::uint32_t> sizes) {
  std::vector<std::uint32_t> running;
  std::vector<WordBranchSite> sites;
  for (std::size_t i = 0; i < tape.items.size(); ++i) {
    const TapeItem& item = tape.items[i];
    const std::uint64_t d = dense_index(item.key);
    if (running.size() <= d) running.resize(d + 1, 0);
    const std::uint32_t offset = running[d];
    running[d] += sizes[i];
    if (!item.is_candidate() || i >= forms.size() || forms[i] != 1) continue;
    const StagedFragment& f = fragment_of(tape, item);
    if (f.family == nullptr) continue;
    const std::string_view n = f.family->name;
    const bool branch = n == "JSR_TO_BSR" || n == "JMP_TO_BRANCH" || n == "BRANCH_68000" ||
                        n == "BRANCH_68020" || n == "JCC_TO_JUMP";
    if (!branch) continue;
    if (f.candidate_kind != 0 && f.zero_displacement_ok && n != "JSR_TO_BSR") continue;
    sites.push_back(WordBranchSite{d, offset, f.span_start, f.span_end});
  }
  std::stable_sort(sites.begin(), sites.end(),
                   [](const WordBranchSite& a, const WordBranchSite& b) {
                     return a.section != b.section ? a.section < b.section : a.offset < b.offset;
                   });
  return sites;
}

}  // namespace asm_core::tape
