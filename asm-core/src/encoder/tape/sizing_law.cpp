// The sizing law of a relaxed layout: every candidate sits at a form that
// accepts its value, and no candidate bound to a position sits above a
// form that would accept its value once that one candidate were lowered.
// Relaxation only grows forms, one at a time, so a correct relaxation
// always passes; the check guards relaxation, the sizing law and the tape
// against each other.
#include <fmt/format.h>

#include <algorithm>

#include "asm-core/relax.hpp"
#include "asm-core/tape.hpp"

namespace asm_core::tape {
namespace {

// True only when the operand is a bare number with no name in any of its three slots, so
// fixed_target can be judged without knowing where anything was laid out. Candidates of kind 0
// that fail this are skipped by the check, not reported.
bool plain_number_operand(const StagedFragment& f) {
  return f.plain_number && !f.is_expression && f.name_a.present != 1 && f.name_b.present != 1 &&
         f.name_c.present != 1 && f.operand_tag == 2;
}

}  // namespace

// Builds the layout from the sizes and hands it to the overload below. Offsets count from the
// start of each run in tape order: items of 2, 4 and 2 bytes in one run get offsets 0, 2 and 6,
// and the run totals 8. An item beyond the end of sizes counts with its recorded size.
std::optional<SizingViolation> check_sizing_law(const LayoutTape& tape,
                                                std::span<const std::uint32_t> forms,
                                                std::span<const std::uint32_t> sizes) {
  const std::size_t n = tape.items.size();
  const std::size_t nr = tape.runs.size();
  std::vector<std::uint32_t> offsets(n), totals(nr, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t r = tape.items[i].run;
    // Must come before totals[r] is touched. The other overload indexes by item.run without this
    // test, so its caller has to bring a tape whose run numbers hold.
    if (r >= nr) internal_failure("sizing law: item run outside the run list");
    offsets[i] = totals[r];
    totals[r] += i < sizes.size() ? sizes[i] : tape.items[i].recorded_size;
  }
  const std::vector<std::uint32_t> bases = run_bases(tape, sizes);
  return check_sizing_law(tape, forms, sizes, RunLayout{offsets, totals, bases});
}

// Expects offsets per item and totals and bases per run, all computed from the same sizes. Returns
// the first violation in tape order, or nullopt when none is found.
std::optional<SizingViolation> check_sizing_law(const LayoutTape& tape,
                                                std::span<const std::uint32_t> forms,
                                                std::span<const std::uint32_t> sizes,
                                                const RunLayout& at) {
  const std::size_t n = tape.items.size();
  const std::size_t nr = tape.runs.size();
  auto size_of = [&](std::size_t i) {
    return i < sizes.size() ? sizes[i] : tape.items[i].recorded_size;
  };
  const std::span<const std::uint32_t> offsets = at.offsets, totals = at.totals, bases = at.bases;
  // Items per run, in tape order: only the walk after a grown forward
  // candidate needs them, so they are listed when the first walk starts.
  std::vector<std::vector<std::uint32_t>> run_items;
  std::vector<std::size_t> position;
  const auto list_run_items = [&] {
    run_items.resize(nr);
    position.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      position[i] = run_items[tape.items[i].run].size();
      run_items[tape.items[i].run].push_back(static_cast<std::uint32_t>(i));
    }
  };

  for (std::size_t i = 0; i < n; ++i) {
    const TapeItem& item = tape.items[i];
    if (!item.is_candidate()) continue;
    const StagedFragment& f = fragment_of(tape, item);
    if (f.family == nullptr) continue;
    const relax::RelaxFamily& fam = *f.family;
    const std::uint32_t source = bases[item.run] + offsets[i];
    std::uint32_t target = 0;
    if (f.candidate_kind == 1) {
      if (f.target_run >= nr) internal_failure("sizing law: target run outside the run list");
      // kRunEnd names the place behind the run's last item, so the run's total stands in for an
      // item offset.
      if (f.target_item == kRunEnd) {
        target = bases[f.target_run] + totals[f.target_run];
      } else {
        if (f.target_item >= n) internal_failure("sizing law: target item outside the tape");
        target = bases[f.target_run] + offsets[f.target_item];
      }
    } else if (f.candidate_kind == 0 && plain_number_operand(f)) {
      target = f.fixed_target;
    } else {
      continue;
    }
    // Unsigned arithmetic wraps, so a negative addend works as a subtraction: 0x100 with addend -2
    // gives 0xFE. The cast back to signed then yields the displacement: target 0x110, source 0x100
    // and bias 2 give 14.
    target += static_cast<std::uint32_t>(f.addend);
    const auto v = static_cast<std::int32_t>(target - (source + f.pc_bias));
    const auto widest = relax::widest_bounded_form(fam);
    if (widest) {
      const relax::RelaxForm& w = fam.forms[*widest];
      // A value that even the widest bounded form cannot hold is not judged here.
      if (v < w.lowest || v > w.highest) continue;
    }
    const std::uint32_t s = i < forms.size() ? forms[i] : 0;
    if (!relax::form_accepts(fam, s, v, f.zero_displacement_ok)) {
      return SizingViolation{
          fmt::format("item {} ({}, floor {}, ceil {}) is at rung {} which does not accept its "
                      "displacement {} (emitted {} bytes at {:#x})",
                      std::uint64_t{i}, fam.name, f.lowest_form, f.highest_form, std::uint64_t{s},
                      v, item.recorded_size, item.start),
          f.span_start, f.span_end};
    }
    // Only candidates bound to a position go on to the second half of the law, and one already at
    // its floor has no lower rung to try.
    if (f.candidate_kind != 1 || s <= f.lowest_form) continue;

    const std::uint32_t x = s - 1;
    // Negative when the lower form is shorter, for example 2 - 4 = -2, hence the signed 64-bit
    // type.
    const std::int64_t d = std::int64_t{relax::form_size(fam, x)} - relax::form_size(fam, s);
    std::int64_t sum = 0;
    if (!(target < source)) {
      // Empty means not listed yet: an item exists here, so listing leaves at least one run in it.
      if (run_items.empty()) list_run_items();
      sum = d;
      // sum is how far the addresses behind the candidate have shifted, and a is the next item's
      // address in the lowered layout. Source 0x100, size 4 and d -2 give a = 0x102.
      std::uint32_t a = source + size_of(i) + static_cast<std::uint32_t>(d);
      bool done = false;
      auto walk = [&](std::uint32_t k) {
        const TapeFit it = tape::fit_of(tape, k);
        std::uint32_t sz = size_of(k);
        // Padding depends on the address, so it is recomputed and may swallow the shift. With
        // alignment 4, offset 0 and no padding before, a = 0x102 now needs 2 bytes, and a sum of
        // -2 becomes 0. From there on nothing moves, so the walk ends.
        if (it.alignment != 0) {
          const std::uint32_t m = a % it.alignment;
          const std::uint32_t ns = (m == 0 ? 0 : it.alignment - m) + it.alignment_offset;
          sum += std::int64_t{ns} - sz;
          sz = ns;
        }
        a += sz;
        if (it.org_target != 0) {
          sum = 0;
          done = true;
        }
        if (sum == 0) done = true;
      };
      auto walk_run = [&](std::uint32_t r, std::size_t from_pos, std::uint32_t stop_item) {
        const auto& list = run_items[r];
        for (std::size_t p = from_pos; p < list.size() && !done; ++p) {
          if (list[p] == stop_item) break;
          walk(list[p]);
        }
      };
      const std::size_t own_pos = position[i] + 1;
      if (f.target_run == item.run) {
        walk_run(item.run, own_pos, f.target_item);
      } else if (tape.runs[f.target_run].fixed_origin || f.target_run <= item.run) {
        sum = 0;
      } else {
        walk_run(item.run, own_pos, kRunEnd);
        const std::uint8_t k = dest_key(item.key);
        for (std::uint32_t r = item.run + 1; r <= f.target_run && !done; ++r) {
          // Only runs with the candidate's section key carry the shift on; the others are passed
          // over.
          if (dest_key(tape.runs[r].key) != k) continue;
          a = bases[r] + static_cast<std::uint32_t>(sum);
          walk_run(r, 0, r == f.target_run ? f.target_item : kRunEnd);
        }
      }
    }
    // The candidate's own start stays put, so only the target's shift counts. With d = -2 and
    // nothing absorbing it, a displacement of 128 becomes 126, which a form reaching up to 127
    // would accept, and the layout is reported.
    const std::int64_t lowered = std::int64_t{v} + sum;
    if (relax::form_accepts(fam, x, lowered, f.zero_displacement_ok)) {
      return SizingViolation{
          fmt::format("item {} ({}, floor {}, ceil {}) is at rung {} but rung {} accepts its "
                      "displacement {} at the lowered layout — the layout is not locally minimal "
                      "(emitted {} bytes at {:#x})",
                      std::uint64_t{i}, fam.name, f.lowest_form, f.highest_form, std::uint64_t{s},
                      std::uint64_t{x}, lowered, item.recorded_size, item.start),
          f.span_start, f.span_end};
    }
  }
  return std::nullopt;
}

}  // namespace asm_core::tape
