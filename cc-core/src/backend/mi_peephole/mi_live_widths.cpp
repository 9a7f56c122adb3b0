// Rules on how many low bytes of each data register are still needed:
// - a long and, or, eor, add or sub whose upper bytes nobody reads works
//   on a byte or word;
// - move.b and move.w of a small immediate into a register read no wider
//   become moveq;
// - an ext whose extension nobody reads goes;
// - a moveq #0 that clears only bits nobody reads before a narrow load
//   goes.
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// Each data register has eight bits in the entry's mask, D0 lowest, so D2 is found 16 bits up. The
// rules below take 1 as the low byte and 2 as the low word.
unsigned needed(const std::vector<mi_liveness::Lanes>& after, std::size_t i, std::uint8_t n) {
  return static_cast<unsigned>((after[i] >> (8 * n)) & 0xffu);
}

// The rules below take their widths, label map and liveness from the list
// as it stands at their first candidate, before they rewrite anything; a
// list without candidates is not analysed.
using WidthsAfter = std::optional<std::vector<mi_liveness::Lanes>>;

// The result refers into the caller's `after`, which is filled once and not renewed by rewrites. A
// rule that needs newer widths has to pass an empty one, as each round of remove_unread_extensions
// does.
const std::vector<mi_liveness::Lanes>& widths_after(WidthsAfter& after, const RuleList& list,
                                                    std::uint64_t exit_widths) {
  if (!after) after = mi_liveness::live_width_masks(list, exit_widths, list.liveness()).second;
  return *after;
}

// Carries and borrows run upward, so the low bytes of these results depend only on the low bytes
// of the operands. The widths taken at the start stay usable because a narrowed operation reads
// fewer bytes, not more.
void narrow_long_operations(RuleList& list, std::uint64_t exit_widths) {
  WidthsAfter after;
  std::optional<LabelTable> labels;
  constexpr KindSet kStarts{K::And, K::Or, K::Eor, K::Add, K::Addq, K::Sub, K::Subq};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    MiInstr& mi = list[i];
    switch (mi.kind) {
      case K::And: case K::Or: case K::Eor: case K::Add: case K::Addq: case K::Sub: case K::Subq: break;
      default: continue;
    }
    const auto n = data_register_of(mi.dst);
    if (mi.size != MiSize::Long || !n || !mi.src || mi.raw) continue;
    const auto* imm = std::get_if<ea::Immediate>(&*mi.src);
    // A memory source is left alone: the 68000 is big-endian, so a narrower read at the same
    // address would fetch the upper bytes of the long.
    if (!imm && !std::holds_alternative<ea::DataReg>(*mi.src)) continue;
    const unsigned w = needed(widths_after(after, list, exit_widths), i, *n);
    if (w != 1 && w != 2) continue;
    const std::uint32_t mask = w == 1 ? 0xffu : 0xffffu;
    if (imm) {
      // With only the low word read, and.l #$12FFFF changes nothing that anybody sees, and the
      // narrowed form would do nothing either. The entry is left as it is, like an or or eor whose
      // low bits are zero.
      if (mi.kind == K::And && (imm->value & mask) == mask) continue;
      if ((mi.kind == K::Or || mi.kind == K::Eor) && (imm->value & mask) == 0) continue;
    }
    if (!labels) labels = label_positions(list);
    // The narrower form derives its flags from fewer bits, so they may differ from those of the
    // long one.
    if (!flags_dead_via_successors(list, *labels, i)) continue;
    note_rewritten(list, i);
    mi.size = w == 1 ? MiSize::Byte : MiSize::Word;
    // With the low word needed, add.l #$12345,D0 becomes add.w #$2345,D0.
    if (imm) mi.src = ea::Immediate{imm->value & mask};
  }
}

void immediate_loads_to_moveq(RuleList& list, std::uint64_t exit_widths) {
  WidthsAfter after;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    MiInstr& mi = list[i];
    if (mi.kind != K::Move || (mi.size != MiSize::Byte && mi.size != MiSize::Word) || mi.raw) continue;
    const auto n = data_register_of(mi.dst);
    const auto* imm = mi.src ? std::get_if<ea::Immediate>(&*mi.src) : nullptr;
    if (!n || !imm) continue;
    std::int32_t value = static_cast<std::int8_t>(imm->value & 0xffu);
    // A word must equal its own low byte sign-extended: $FFF0 gives -16 and passes, while $0080
    // gives -128, which is $FF80, and is refused. A byte always fits.
    if (mi.size == MiSize::Word && static_cast<std::uint32_t>(static_cast<std::uint16_t>(value)) != (imm->value & 0xffffu))
      continue;
    // moveq writes all 32 bits where the move kept the upper ones, so those must be unread. The
    // flags need no check, as both forms set them alike for these values.
    if (needed(widths_after(after, list, exit_widths), i, *n) > (mi.size == MiSize::Byte ? 1u : 2u)) continue;
    MiInstr moveq = machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{static_cast<std::uint32_t>(value)}, ea::DataReg{*n});
    // The new instruction takes over the label, or jumps to this entry would lose their target.
    moveq.label = mi.label;
    note_rewritten(list, i);
    mi = std::move(moveq);
  }
}

// Every removal is of an ext.
constexpr StartKinds kUnreadExtensionStarts{{K::Ext}, {}};

void remove_unread_extensions(RuleList& list, std::uint64_t exit_widths, RegSet live_out) {
  DeletedMap deleted(list.size(), 0);
  bool any = false;
  // Removing one ext can leave an earlier one unread: once an ext.l is gone, the ext.w before it
  // may have only its low byte read. Rounds go on, with fresh analyses, until one removes nothing.
  for (bool again = true; again;) {
    again = false;
    WidthsAfter after;
    std::optional<std::vector<RegSet>> live;
    constexpr KindSet kStarts{K::Ext};
    for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
      const MiInstr& mi = list[i];
      if (deleted[i] || mi.kind != K::Ext || mi.raw || mi.label) continue;
      // The register may stand in either operand slot.
      const auto n = data_register_of(mi.dst) ? data_register_of(mi.dst) : data_register_of(mi.src);
      if (!n) continue;
      // Both analyses are taken together, before the round's first deletion, and `*after` below
      // relies on this having run.
      if (!live) {
        widths_after(after, list, exit_widths);
        live = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
      }
      // ext sets the condition codes, so it stays when the next entry still wants them.
      if (i + 1 < list.size() && ((*live)[i + 1] & m680x0::kRegCcr)) continue;
      const unsigned w = needed(*after, i, *n);
      // ext.w fills bits 8 to 15 and ext.l the upper word. With only the low word read, an ext.l
      // goes but an ext.w stays.
      const bool dead = (mi.size == MiSize::Word && w <= 1) || (mi.size == MiSize::Long && w != 3);
      if (!dead) continue;
      delete_instruction(list, deleted, i);
      again = any = true;
    }
  }
  if (any) insert_pending(list, deleted, {});
}

void remove_clears_before_narrow_loads(RuleList& list, std::uint64_t exit_widths) {
  WidthsAfter after;
  DeletedMap deleted(list.size(), 0);
  bool any = false;
  constexpr KindSet kStarts{K::Moveq};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const MiInstr& mi = list[i];
    if (mi.kind != K::Moveq || mi.label || mi.raw || mi.src != Operand(ea::Immediate{0})) continue;
    const auto n = data_register_of(mi.dst);
    const auto j = next_live_entry(list, i);
    if (!n || !j) continue;
    const MiInstr& load = list[*j];
    if (load.kind != K::Move || load.label || load.raw || load.data || load.dst != Operand(ea::DataReg{*n}) ||
        (load.size != MiSize::Byte && load.size != MiSize::Word))
      continue;
    // In move.b 0(A0,D0.w),D0 the address uses the cleared register, so the moveq must stay.
    if (register_effects(load).read & m680x0::reg_d(*n)) continue;
    // The load leaves the upper bytes as the moveq set them, so a wider read still needs the
    // zeros. The flags need no check, since the load sets them anew.
    if (needed(widths_after(after, list, exit_widths), *j, *n) > (load.size == MiSize::Byte ? 1u : 2u)) continue;
    delete_instruction(list, deleted, i);
    any = true;
  }
  if (any) insert_pending(list, deleted, {});
}

struct WidthRules {
  RuleList& list;
  std::uint64_t live_out_widths;
  RegSet live_out;
};

// Each rule analyses the list afresh, so the later ones profit from the narrower reads the first
// one leaves.
constexpr Family<WidthRules> kWidthRules[] = {
    {nullptr, [](WidthRules& s) { narrow_long_operations(s.list, s.live_out_widths); }},
    {nullptr, [](WidthRules& s) { immediate_loads_to_moveq(s.list, s.live_out_widths); }},
    {&kUnreadExtensionStarts, [](WidthRules& s) { remove_unread_extensions(s.list, s.live_out_widths, s.live_out); }},
    {nullptr, [](WidthRules& s) { remove_clears_before_narrow_loads(s.list, s.live_out_widths); }},
};

}  // namespace

void live_width_rules(RuleList& list, RegSet live_out, std::uint64_t, StartGates gates) {
  if (list.empty()) return;
  // The width table takes a multiply or divide for its word form; the long
  // forms of the 68020 read whole registers.
  const bool long_arithmetic = std::any_of(list.begin(), list.end(), [](const MiInstr& mi) {
    const bool muldiv = mi.kind == K::Mulu || mi.kind == K::Muls || mi.kind == K::Divu || mi.kind == K::Divs;
    const bool pair = (mi.dst && std::holds_alternative<ea::RegPair>(*mi.dst)) ||
                      (mi.src && std::holds_alternative<ea::RegPair>(*mi.src));
    return mi.kind == K::MulDivL || (muldiv && (mi.size == MiSize::Long || pair));
  });
  // A single such instruction anywhere turns off all the rules for the whole list, since widths
  // counted too small would let needed bytes be dropped.
  if (long_arithmetic) return;
  WidthRules state{list, returned_widths(live_out), live_out};
  run_families<WidthRules>(state, kWidthRules, gates);
}

}  // namespace cc_core::mi_peephole
