// A store to a frame or stack slot goes when a later store in the same
// block overwrites the slot before anything reads it.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <algorithm>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {


bool uses_fp_register(const MiInstr& mi) {
  return (mi.src && std::holds_alternative<ea::FpReg>(*mi.src)) || (mi.dst && std::holds_alternative<ea::FpReg>(*mi.dst));
}


struct Slot {
  std::int64_t start, end;
  bool overlaps(const Slot& o) const { return start < o.end && o.start < end; }
};

std::optional<std::int64_t> a5_displacement(const std::optional<Operand>& op) {
  if (!op) return std::nullopt;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*op); d && d->an == 5 && d->disp < 0) return d->disp;
  return std::nullopt;
}

// A stack-pointer operand's displacement: d(sp) or (sp).
std::optional<std::int64_t> sp_displacement(const std::optional<Operand>& op) {
  if (!op) return std::nullopt;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*op); d && d->an == 7) return d->disp;
  if (const auto* i = std::get_if<ea::AddrInd>(&*op); i && i->reg == 7) return 0;
  return std::nullopt;
}

bool sets_constant(const MiInstr& mi) {
  return mi.kind == K::Clr ||
         (mi.kind == K::Scc && mi.cond && (*mi.cond == m680x0::CondCode::T || *mi.cond == m680x0::CondCode::F));
}

// A store of a plain move, its slot.
std::optional<Slot> stored_slot(const MiInstr& mi, std::optional<std::int64_t> (*where)(const std::optional<Operand>&)) {
  if (mi.kind != K::Move || !mi.size || uses_fp_register(mi)) return std::nullopt;
  const auto d = where(mi.dst);
  if (!d) return std::nullopt;
  return Slot{*d, *d + access_bytes(mi)};
}

// Whether an instruction reads memory overlapping the slot: its source, or
// its destination unless it is a move.
bool reads_slot(const MiInstr& mi, const Slot& slot,
                std::optional<std::int64_t> (*where)(const std::optional<Operand>&)) {
  const auto overlaps = [&](const std::optional<Operand>& op) {
    const auto n = where(op);
    return n && slot.overlaps({*n, *n + access_bytes(mi)});
  };
  return overlaps(mi.src) || (mi.kind != K::Move && overlaps(mi.dst));
}

// Whether the stack pointer's value or a slot address reaches a register
// or a raw line, where an access through it would not be seen.
bool takes_stack_address(std::span<const MiInstr> list) {
  for (const MiInstr& mi : list) {
    if (mi.raw) {
      const std::string_view t = trimmed(*mi.raw);
      if (t.find("sp") != std::string_view::npos || t.find("a7") != std::string_view::npos) return true;
      continue;
    }
    if ((mi.kind == K::Lea || mi.kind == K::Pea) && sp_displacement(mi.src)) return true;
    if (mi.src == Operand(ea::AddrReg{7})) return true;
    for (const auto* op : {&mi.src, &mi.dst})
      if (*op)
        if (const auto* x = std::get_if<ea::AddrIdx>(&**op); x && x->an == 7) return true;
  }
  return false;
}

}  // namespace

bool is_block_boundary(const MiInstr& mi) {
  if (mi.label) return true;
  if (mi.raw) {
    const std::string_view t = trimmed(*mi.raw);
    if (t.ends_with(':') && !(t.size() >= 3 && (t.starts_with("dc.") || t.starts_with("ds.")))) return true;
    if (is_raw_line(mi) && (t.starts_with('b') || t.starts_with('j'))) return true;
  }
  switch (mi.kind) {
    case K::Jmp: case K::Jsr: case K::Btst: case K::Bset: case K::Bclr: case K::Bchg: case K::Bra: case K::Bsr:
    case K::Bcc: case K::Dbcc: case K::Rts: case K::Rtr: case K::Rte: case K::Rtd: case K::Bkpt:
      return true;
    default: return mi.kind >= K::Bfextu && mi.kind <= K::Bfffo;
  }
}

namespace {

// An entry computing or copying an A5 frame address, or raw text naming
// A5 (raw text is not followed: any mention of the frame register counts).
bool takes_frame_address_at(const MiInstr& mi) {
  if (mi.raw) return trimmed(*mi.raw).find("a5") != std::string_view::npos;
  if ((mi.kind == K::Pea || (mi.kind == K::Lea && !mi.size)) && mi.src) {
    if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.src); d && d->an == 5) return true;
    if (const auto* i = std::get_if<ea::AddrInd>(&*mi.src); i && i->reg == 5) return true;
  }
  for (const auto* op : {&mi.src, &mi.dst})
    if (*op) {
      if (const auto* x = std::get_if<ea::AddrIdx>(&**op); x && x->an == 5) return true;
      if (const auto* a = std::get_if<ea::AddrReg>(&**op); a && a->reg == 5 && mi.kind != K::Link && mi.kind != K::Unlk)
        return true;
    }
  return false;
}

}  // namespace

// A list found to take no frame address is kept so by the run from one
// family to the next: while the reported edits account for every change,
// only the entries rewritten or inserted since can have brought one.
bool takes_frame_address(const RuleList& list) {
  ListAnalyses* analyses = list.kept();
  if (!analyses) return std::any_of(list.begin(), list.end(), takes_frame_address_at);
  ListAnalyses::Answer& kept = analyses->no_frame_address;
  mi_liveness::EditJournal& journal = analyses->journal;
  const auto* touched = kept.valid ? journal.touched_since(kept.mark, list) : nullptr;
  if (touched && std::none_of(touched->begin(), touched->end(),
                              [&](std::size_t i) { return takes_frame_address_at(list[i]); })) {
    if (mi_liveness::edit_checks() && std::any_of(list.begin(), list.end(), takes_frame_address_at)) {
      mi_liveness::count_edit_check_failure();
      kept.valid = false;
      return true;
    }
    kept.mark = journal.mark(list);
    return false;
  }
  const bool takes = std::any_of(list.begin(), list.end(), takes_frame_address_at);
  kept.valid = !takes;
  kept.mark = journal.mark(list);
  return takes;
}

void remove_dead_frame_stores(RuleList& list, DeletedMap& deleted) {
  if (list.empty() || takes_frame_address(list)) return;
  for (std::size_t s = 0; s < list.size(); ++s) {
    const MiInstr& store = list[s];
    if (is_blank_entry(store) || store.volatile_access || store.label) continue;
    const auto slot = stored_slot(store, a5_displacement);
    if (!slot) continue;
    for (std::size_t x = s + 1; x < list.size(); ++x) {
      const MiInstr& mi = list[x];
      if (is_blank_entry(mi)) continue;
      if (is_block_boundary(mi) || mi.data) break;
      if ((sets_constant(mi) && a5_displacement(mi.dst)) || mi.raw) continue;
      if (reads_slot(mi, *slot, a5_displacement)) break;
      if (const auto over = stored_slot(mi, a5_displacement); over && over->start == slot->start && over->end >= slot->end) {
        delete_instruction(list, deleted, s);
        break;
      }
    }
  }
}

void remove_dead_stack_stores(RuleList& list, DeletedMap& deleted, const std::vector<std::int16_t>& set) {
  if (list.empty() || set.empty() || takes_stack_address(list)) return;
  const auto in_set = [&](std::int64_t d) { return std::binary_search(set.begin(), set.end(), d); };
  for (std::size_t s = 0; s < list.size(); ++s) {
    const MiInstr& store = list[s];
    if (is_blank_entry(store) || store.volatile_access || store.label) continue;
    const auto slot = stored_slot(store, sp_displacement);
    if (!slot || !in_set(slot->start)) continue;
    for (std::size_t x = s + 1; x < list.size(); ++x) {
      const MiInstr& mi = list[x];
      if (is_blank_entry(mi)) continue;
      if (is_block_boundary(mi) || mi.data || mi.raw || mi.kind == K::Link || mi.kind == K::Unlk ||
          mi.kind == K::Pea || (register_effects(mi).written & m680x0::reg_a(7)))
        break;
      if (sets_constant(mi) && sp_displacement(mi.dst) && in_set(*sp_displacement(mi.dst))) continue;
      // Any stack operand counts as a read, in the set or not.
      if (reads_slot(mi, *slot, sp_displacement)) break;
      if (const auto over = stored_slot(mi, sp_displacement);
          over && over->start == slot->start && over->end >= slot->end) {
        delete_instruction(list, deleted, s);
        break;
      }
    }
  }
}

}  // namespace cc_core::mi_peephole
