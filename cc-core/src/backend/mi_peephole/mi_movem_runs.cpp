// Runs of single-register moves between registers and consecutive memory
// become one movem:
// - move.x Rk,d(An) for ascending registers at ascending displacements
//   (word and long) becomes movem.x list,d(An);
// - long loads copied straight out by as many long stores get their
//   registers renumbered into ascending order;
// - move.l d(An),Rk for ascending registers at displacements stepping by 4
//   becomes movem.l d(An),list.
// movem sets no flags: the last move stays on its own when its flags are
// read. A run that touches volatile memory is never merged.
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// The base and displacement of an (An) or d(An) operand.
std::optional<std::pair<std::uint8_t, std::int32_t>> based(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* p = std::get_if<ea::AddrInd>(&*o)) return std::pair{p->reg, std::int32_t{0}};
  if (const auto* p = std::get_if<ea::AddrDisp>(&*o)) return std::pair{p->an, std::int32_t{p->disp}};
  return std::nullopt;
}

// The register number (Dn n, An 8+n) of a register operand.
std::optional<std::uint8_t> register_number(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* d = std::get_if<ea::DataReg>(&*o); d && d->reg < 8) return d->reg;
  if (const auto* a = std::get_if<ea::AddrReg>(&*o); a && a->reg < 8) return static_cast<std::uint8_t>(8 + a->reg);
  return std::nullopt;
}

Operand memory_at(std::uint8_t an, std::int32_t disp) {
  if (disp == 0) return ea::AddrInd{an};
  return ea::AddrDisp{an, static_cast<std::int16_t>(disp)};
}

bool plain_move(const MiInstr& mi) { return !mi.raw && !mi.data && !mi.target && !mi.volatile_access; }

struct Run {
  std::vector<std::size_t> moves;
};

// Shortens the run by its last move when the flags that move sets are read
// after it; `keep_last` says whether the shortened run may still merge. The
// label map is taken at the first run, before anything merges.
void trim_for_flags(const RuleList& list, std::optional<LabelTable>& labels, Run& run, bool keep_last) {
  if (run.moves.size() < 2) return;
  if (!labels) labels = label_positions(list);
  if (flags_dead_via_successors(list, *labels, run.moves.back())) return;
  if (!keep_last) {
    run.moves.clear();
    return;
  }
  run.moves.pop_back();
}

std::uint16_t mask_of(std::span<const MiInstr> list, const std::vector<std::size_t>& moves, bool stores) {
  std::uint16_t mask = 0;
  for (const std::size_t m : moves) mask |= static_cast<std::uint16_t>(1u << *register_number(stores ? list[m].src : list[m].dst));
  return mask;
}

void merge_store_runs(RuleList& list) {
  std::optional<LabelTable> labels;
  DeletedMap deleted(list.size(), 0);
  bool changed = false;
  // One run's room for every candidate.
  Run run;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t f = next_of_kind(list, 0, kStarts); f < list.size(); f = next_of_kind(list, f + 1, kStarts)) {
    const MiInstr& first = list[f];
    if (first.kind != K::Move || (first.size != MiSize::Word && first.size != MiSize::Long) || !plain_move(first))
      continue;
    const auto reg = register_number(first.src);
    const auto at = based(first.dst);
    if (!reg || !at) continue;
    const std::int32_t step = first.size == MiSize::Word ? 2 : 4;
    run.moves.assign(1, f);
    std::uint8_t last_reg = *reg;
    std::int32_t last_disp = at->second;
    for (std::size_t j = f + 1; j < list.size(); ++j) {
      const MiInstr& mi = list[j];
      if (mi.kind != K::Move || mi.label || mi.size != first.size || !plain_move(mi)) break;
      const auto r = register_number(mi.src);
      const auto a = based(mi.dst);
      if (!r || !a || a->first != at->first || *r <= last_reg || a->second != last_disp + step) break;
      run.moves.push_back(j);
      last_reg = *r;
      last_disp = a->second;
    }
    if (run.moves.size() < 2) continue;
    if (mask_of(list, run.moves, true) & (1u << (8 + at->first))) continue;
    trim_for_flags(list, labels, run, true);
    if (run.moves.size() >= 2) {
      MiInstr movem = machine::mi_op(K::Movem, first.size, ea::RegList{mask_of(list, run.moves, true)},
                                     memory_at(at->first, at->second));
      movem.label = first.label;
      for (std::size_t i = 1; i < run.moves.size(); ++i) delete_instruction(list, deleted, run.moves[i]);
      rewrite_entry(list, f) = std::move(movem);
      changed = true;
      f = run.moves.back();
    }
  }
  if (changed) insert_pending(list, deleted, {});
}

// A move.l d(An),Dk of a run whose loads are copied straight out.
std::optional<std::pair<std::uint8_t, std::int32_t>> long_load(const MiInstr& mi, bool data_only) {
  if (mi.size != MiSize::Long || !plain_move(mi)) return std::nullopt;
  const bool data = mi.kind == K::Move && data_register_of(mi.dst);
  const bool addr = !data_only && mi.kind == K::Movea && mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst);
  if (!data && !addr) return std::nullopt;
  return based(mi.src);
}

void renumber_copied_loads(RuleList& list, RegSet live_out) {
  // Taken at the first run copied out, before any is renumbered.
  std::optional<std::vector<RegSet>> live;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t f = next_of_kind(list, 0, kStarts); f < list.size(); f = next_of_kind(list, f + 1, kStarts)) {
    const auto at = long_load(list[f], true);
    if (!at) continue;
    std::vector<std::size_t> loads{f};
    std::uint8_t seen = static_cast<std::uint8_t>(1u << *data_register_of(list[f].dst));
    std::int32_t disp = at->second;
    std::size_t j = f + 1;
    for (; j < list.size(); ++j) {
      const auto a = long_load(list[j], true);
      if (list[j].label || !a || a->first != at->first || a->second != disp + 4) break;
      const std::uint8_t n = *data_register_of(list[j].dst);
      if (seen & (1u << n)) break;
      seen |= static_cast<std::uint8_t>(1u << n);
      loads.push_back(j);
      disp = a->second;
    }
    const std::size_t k = loads.size();
    if (k < 2 || j + k > list.size()) continue;
    bool stores = true;
    for (std::size_t i = 0; i < k && stores; ++i) {
      const MiInstr& s = list[j + i];
      stores = s.kind == K::Move && !s.label && s.size == MiSize::Long && plain_move(s) &&
               data_register_of(s.src) == data_register_of(list[loads[i]].dst) && s.dst &&
               (std::holds_alternative<ea::AddrInd>(*s.dst) || std::holds_alternative<ea::AddrPostInc>(*s.dst) ||
                std::holds_alternative<ea::AddrPreDec>(*s.dst) || std::holds_alternative<ea::AddrDisp>(*s.dst));
    }
    if (!stores) continue;
    const std::size_t after = j + k;
    if (after < list.size()) {
      if (!live) live = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
      for (std::uint8_t n = 0; n < 8; ++n)
        if ((seen & (1u << n)) && ((*live)[after] & m680x0::reg_d(n))) stores = false;
    }
    if (!stores) continue;
    std::vector<std::uint8_t> order;
    for (std::uint8_t n = 0; n < 8; ++n)
      if (seen & (1u << n)) order.push_back(n);
    for (std::size_t i = 0; i < k; ++i) {
      rewrite_entry(list, loads[i]).dst = ea::DataReg{order[i]};
      rewrite_entry(list, j + i).src = ea::DataReg{order[i]};
    }
    f = after - 1;
  }
}

void merge_load_runs(RuleList& list) {
  std::optional<LabelTable> labels;
  DeletedMap deleted(list.size(), 0);
  bool changed = false;
  Run run;
  constexpr KindSet kStarts{K::Move, K::Movea};
  for (std::size_t f = next_of_kind(list, 0, kStarts); f < list.size(); f = next_of_kind(list, f + 1, kStarts)) {
    const MiInstr& first = list[f];
    const auto at = long_load(first, false);
    if (!at) continue;
    run.moves.assign(1, f);
    std::uint8_t last_reg = *register_number(first.dst);
    std::int32_t last_disp = at->second;
    for (std::size_t j = f + 1; j < list.size(); ++j) {
      const auto a = long_load(list[j], false);
      if (list[j].label || !a || a->first != at->first || a->second != last_disp + 4) break;
      const std::uint8_t r = *register_number(list[j].dst);
      if (r <= last_reg) break;
      run.moves.push_back(j);
      last_reg = r;
      last_disp = a->second;
    }
    if (run.moves.size() < 2) continue;
    if (mask_of(list, run.moves, false) & (1u << (8 + at->first))) continue;
    trim_for_flags(list, labels, run, list[run.moves.back()].kind == K::Move);
    if (run.moves.size() >= 2) {
      MiInstr movem = machine::mi_op(K::Movem, MiSize::Long, memory_at(at->first, at->second),
                                     ea::RegList{mask_of(list, run.moves, false)});
      movem.label = first.label;
      for (std::size_t i = 1; i < run.moves.size(); ++i) delete_instruction(list, deleted, run.moves[i]);
      rewrite_entry(list, f) = std::move(movem);
      changed = true;
      f = run.moves.back();
    }
  }
  if (changed) insert_pending(list, deleted, {});
}

}  // namespace

void form_movem_runs(RuleList& list, RegSet live_out) {
  merge_store_runs(list);
  if (std::any_of(list.begin(), list.end(), [](const MiInstr& mi) { return mi.volatile_access; })) return;
  renumber_copied_loads(list, live_out);
  merge_load_runs(list);
}

}  // namespace cc_core::mi_peephole
