// Runs of addq.l and subq.l on one data register become one instruction, or
// none when they cancel.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <cstdlib>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

struct Step {
  std::uint8_t reg;
  std::int64_t amount;
};

// Signs the amount, so subq.l #3,d2 gives register 2 and -3. A labelled entry is no element: a
// branch to it would enter the run halfway.
std::optional<Step> run_element(const MiInstr& mi) {
  if ((mi.kind != K::Addq && mi.kind != K::Subq) || mi.size != MiSize::Long || mi.label || !mi.src || !mi.dst)
    return std::nullopt;
  const auto* imm = std::get_if<ea::Immediate>(&*mi.src);
  const auto* d = std::get_if<ea::DataReg>(&*mi.dst);
  if (!imm || !d || d->reg >= 8) return std::nullopt;
  const auto v = static_cast<std::int64_t>(imm->value);
  return Step{d->reg, mi.kind == K::Addq ? v : -v};
}

}  // namespace

void merge_quick_add_runs(RuleList& list, DeletedMap& deleted) {
  std::optional<bool> reads_x;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto first = run_element(list[i]);
    if (!first) continue;
    std::int64_t sum = first->amount;
    std::vector<std::size_t> rest;
    std::size_t last = i;
    for (std::size_t j = i + 1; j < list.size(); ++j) {
      if (is_deleted_entry(list[j])) continue;
      const auto next = run_element(list[j]);
      if (!next || next->reg != first->reg) break;
      sum += next->amount;
      rest.push_back(j);
      last = j;
    }
    const std::size_t count = rest.size() + 1;
    const std::int64_t mag = std::llabs(sum);
    // Sizes in bytes, against two for each quick instruction. Adding 8 and 4 makes 12, which needs
    // the 6-byte form, so the pair's 4 bytes stay; 8, 8 and 4 also cost 6 and become add.l #20.
    const std::size_t cost = sum == 0 ? 0 : mag <= 8 ? 2 : 6;
    const std::size_t start = i;
    // Resume behind the run whether or not it is merged.
    i = last;
    if (count < 2 || 2 * count < cost) continue;
    // A merged run leaves the final value, so N and Z; V, C and X differ.
    if (!condition_codes_dead_after(list, last + 1, sum == 0 ? 1 : 0)) continue;
    // X needs the function-wide answer: the scan above ends where N, Z, V and C are set again, and
    // a move does that without touching X.
    if (!reads_x) reads_x = function_reads_x(list);
    if (*reads_x) continue;
    for (std::size_t j : rest) delete_instruction(list, deleted, j);
    if (sum == 0) {
      delete_instruction(list, deleted, start);
      continue;
    }
    const bool up = sum > 0;
    const K kind = mag <= 8 ? (up ? K::Addq : K::Subq) : (up ? K::Add : K::Sub);
    rewrite_entry(list, start) = machine::mi_op(kind, MiSize::Long, ea::Immediate{static_cast<std::uint32_t>(mag)},
                                 ea::DataReg{first->reg});
  }
}

}  // namespace cc_core::mi_peephole
