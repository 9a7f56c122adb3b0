// Data-register work left around copies: a full load overwritten by another
// before anything reads it, and an extension done in d0 and copied back.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <array>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

std::optional<std::uint8_t> data_reg(const std::optional<Operand>& op) {
  if (!op) return std::nullopt;
  if (const auto* d = std::get_if<ea::DataReg>(&*op); d && d->reg < 8) return d->reg;
  return std::nullopt;
}

// Tells whether the pending loads must be forgotten at this entry, either because control may
// leave for a path that reads them or because the flags they set may be in use.
bool empties_all_slots(const MiInstr& mi, const mi_liveness::KindEffects& kind) {
  switch (mi.kind) {
    case K::Btst: case K::Bset: case K::Bclr: case K::Bchg: case K::Bcc: case K::Bkpt:
      return true;
    default: break;
  }
  // Relies on the bit field kinds standing together in the enum, from Bfextu to Bfffo.
  if (mi.kind >= K::Bfextu && mi.kind <= K::Bfffo) return true;
  if (mi.raw) {
    const std::string_view t = *mi.raw;
    if (t.starts_with("jsr") || t.starts_with("bsr")) return true;
    if (is_raw_line(mi) && t.starts_with("b") && (t.size() < 4 || (!t.starts_with("bra ") && !t.starts_with("bsr "))))
      return true;
  }
  // A reader of the condition codes would lose the flags of a deleted load.
  return (register_effects(mi, kind).read & m680x0::kRegCcr) != 0;
}

// The next entry after `pos` skipping deleted ones, when it is an unlabelled
// instruction.
std::optional<std::size_t> next_unlabelled(std::span<const MiInstr> list, std::size_t pos) {
  for (std::size_t i = pos + 1; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    // Control could enter at a label, so a matched sequence may not run across one.
    if (is_label_only(mi) || mi.data || mi.label) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

// The register of an ext may stand in the destination or alone in the source; both forms are
// taken.
bool is_ext_of_d0(const MiInstr& mi, MiSize size) {
  return mi.kind == K::Ext && mi.size == size && (data_reg(mi.dst) == 0 || (!mi.dst && data_reg(mi.src) == 0));
}

bool is_copy_back(const MiInstr& mi, std::uint8_t m) {
  return mi.kind == K::Move && mi.size == MiSize::Long && data_reg(mi.src) == 0 && data_reg(mi.dst) == m;
}

bool d0_dead_after(const std::vector<RegSet>& live_in, std::span<const MiInstr> list, std::size_t pos) {
  return pos + 1 >= list.size() || !(live_in[pos + 1] & m680x0::reg_d(0));
}

}  // namespace

// Only writes of all 32 bits count, moveq included because it sign-extends. Memory sources are
// refused, so dropping such a load never drops a memory access.
bool moves_into_data_register(const MiInstr& mi, std::uint8_t n) {
  if (data_reg(mi.dst) != n || !mi.src) return false;
  if (mi.kind == K::Moveq) return true;
  if (mi.kind != K::Move || mi.size != MiSize::Long) return false;
  return std::holds_alternative<ea::DataReg>(*mi.src) || std::holds_alternative<ea::AddrReg>(*mi.src) ||
         std::holds_alternative<ea::Immediate>(*mi.src);
}

// slot[r] holds the position of the last full load of Dr that nothing has read yet. When another
// full load of Dr finds the slot filled, the earlier one goes: in moveq #1,d3 / move.l d1,d3 the
// moveq is deleted.
void remove_overwritten_loads(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  // The liveness is taken here: earlier families exchange entries.
  const std::vector<RegSet> live_in = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
  // Deletions blank entries behind the walk; the entry asked about stands
  // as it was.
  const mi_liveness::EntryEffects effects(list, list.liveness());
  std::array<std::optional<std::size_t>, 8> slot{};
  const auto empty_all = [&] { slot.fill(std::nullopt); };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    // Other paths may join at a label and a callee may read registers, so no pending load is
    // carried past either.
    if (is_label_only(mi) || mi.label || mi.kind == K::Jsr || mi.kind == K::Bsr) {
      empty_all();
      continue;
    }
    // A movem from (sp)+ overwrites each register in its list, so pending loads of those registers
    // are dead.
    if (mi.kind == K::Movem) {
      if (mi.src == Operand(ea::AddrPostInc{7}) && mi.dst)
        if (const auto* rl = std::get_if<ea::RegList>(&*mi.dst))
          for (std::uint8_t r = 0; r < 8; ++r)
            if (((rl->mask >> r) & 1) && slot[r]) delete_instruction(list, deleted, *slot[r]);
      empty_all();
      continue;
    }
    if (empties_all_slots(mi, effects[i])) {
      empty_all();
      continue;
    }
    std::optional<std::uint8_t> load;
    if (const auto r = written_data_register(mi); r && *r < 8 && moves_into_data_register(mi, *r)) load = r;
    // A load such as move.l d3,d3 reads the old value, so it does not make the earlier load dead.
    const bool reads_load = load && operand_reads_data_register(*mi.src, *load);
    // A register live on entry here may still have its value read, so its pending load is kept by
    // clearing the slot.
    for (std::uint8_t r = 0; r < 8; ++r)
      if ((live_in[i] & m680x0::reg_d(r)) && !(load == r && !reads_load)) slot[r].reset();
    if (load) {
      if (slot[*load]) delete_instruction(list, deleted, *slot[*load]);
      slot[*load] = i;
    }
  }
}

// Sign extension: move.b d3,d0 / ext.w d0 / ext.l d0 / move.l d0,d3 becomes ext.w d3 / ext.l d3.
// The word form has a single ext.l, or an and.l with 255 or 65535, between the two moves.
void fold_extension_through_d0(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  std::optional<std::vector<RegSet>> live_in;
  const auto live = [&]() -> const std::vector<RegSet>& {
    if (!live_in) live_in = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
    return *live_in;
  };
  for (std::size_t i0 = 0; i0 < list.size(); ++i0) {
    const MiInstr& first = list[i0];
    if (first.kind != K::Move || first.label || first.data || data_reg(first.dst) != 0) continue;
    if (first.size != MiSize::Byte && first.size != MiSize::Word) continue;
    const auto m = data_reg(first.src);
    if (!m) continue;
    const auto i1 = next_unlabelled(list, i0);
    if (!i1) continue;
    if (first.size == MiSize::Byte) {
      const auto i2 = next_unlabelled(list, *i1);
      if (!is_ext_of_d0(list[*i1], MiSize::Word) || !i2 || !is_ext_of_d0(list[*i2], MiSize::Long)) continue;
      // A move of d0 to itself changes only flags, which the ext sets anew, so it goes without a
      // copy back or a liveness check.
      if (*m == 0) {
        delete_instruction(list, deleted, i0);
        continue;
      }
      const auto i3 = next_unlabelled(list, *i2);
      // After the change d0 no longer receives the value, so nothing may read it after the copy
      // back.
      if (!i3 || !is_copy_back(list[*i3], *m) || !d0_dead_after(live(), list, *i3)) continue;
      delete_instruction(list, deleted, i0);
      delete_instruction(list, deleted, *i3);
      rewrite_entry(list, *i1) = machine::mi_op(K::Ext, MiSize::Word, std::nullopt, ea::DataReg{*m});
      rewrite_entry(list, *i2) = machine::mi_op(K::Ext, MiSize::Long, std::nullopt, ea::DataReg{*m});
      // Resumes after the copy back, past the entries just matched.
      i0 = *i3;
      continue;
    }
    const MiInstr& op = list[*i1];
    // The word move leaves the high word of d0 as it was. Both masks clear that word, so the
    // result depends only on the low word of the source register and the and can work there
    // directly.
    const bool is_and = op.kind == K::And && op.size == MiSize::Long && data_reg(op.dst) == 0 &&
                        (op.src == Operand(ea::Immediate{255}) || op.src == Operand(ea::Immediate{65535}));
    if (!is_and && !is_ext_of_d0(op, MiSize::Long)) continue;
    if (*m == 0) {
      delete_instruction(list, deleted, i0);
      continue;
    }
    if (is_and) {
      // The and form is left alone at the start of the list and right after a labelled entry.
      std::size_t before = i0;
      while (before > 0 && is_deleted_entry(list[before - 1])) --before;
      if (before == 0 || is_label_only(list[before - 1]) || list[before - 1].label) continue;
    }
    const auto i2 = next_unlabelled(list, *i1);
    if (!i2 || !is_copy_back(list[*i2], *m) || !d0_dead_after(live(), list, *i2)) continue;
    // `op` refers to the entry about to be rewritten, so its mask is copied into the new
    // instruction first.
    MiInstr fresh = is_and ? machine::mi_op(K::And, MiSize::Long, *op.src, ea::DataReg{*m})
                           : machine::mi_op(K::Ext, MiSize::Long, std::nullopt, ea::DataReg{*m});
    delete_instruction(list, deleted, i0);
    delete_instruction(list, deleted, *i2);
    rewrite_entry(list, *i1) = std::move(fresh);
    i0 = *i2;
  }
}

}  // namespace cc_core::mi_peephole
