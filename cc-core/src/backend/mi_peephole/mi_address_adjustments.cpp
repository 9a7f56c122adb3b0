// Constant adjustments of address registers and the address computations
// around them:
// - an adjustment by d undone by one by -d before anything else names the
//   register: both go;
// - an adjustment or lea whose register is overwritten before it is read;
// - an adjustment followed by an access through the register, which is
//   dead after it: the displacement takes the adjustment;
// - operands d(Ao) after lea d(Ao),Aw become (Aw);
// - lea (An,Xi),An becomes adda Xi,An;
// - add and sub of constants beyond the quick range become lea d(An),An.
#include "backend/mi_peephole/phase2.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// Calls count as transfers here, and so does rts, but not rtr or rte. Callers that treat returns
// differently have to sort them out themselves.
bool is_block_transfer(K k) {
  return k == K::Bra || k == K::Bsr || k == K::Bcc || k == K::Dbcc || k == K::Jmp || k == K::Jsr || k == K::Rts;
}

// A raw line that may define a label or transfer control.
bool raw_flow_line(const MiInstr& mi) {
  // Works on the text alone. Once blanks are trimmed, a line ending in a colon counts as a label,
  // and otherwise the first word decides.
  if (!is_raw_line(mi)) return false;
  std::string_view t = *mi.raw;
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
  if (t.ends_with(':')) return true;
  // The word ends at a size suffix, a space or a tab, or takes the whole line if there is none.
  // "bne.s L2" gives "bne", which counts as a three-letter branch; "dbra" counts by its first two
  // letters, and "bfextu" does not count.
  const std::string_view word = t.substr(0, t.find_first_of(". \t"));
  return word == "jmp" || word.starts_with("db") || (word.size() == 3 && word.front() == 'b');
}

// The address registers have their own bits in the movem mask, which reg_a gives. An absent source
// compares unequal to (a7)+, so it needs no check of its own.
bool restores(const MiInstr& mi, std::uint8_t an) {
  if (mi.kind != K::Movem || mi.src != Operand(ea::AddrPostInc{7}) || !mi.dst) return false;
  const auto* r = std::get_if<ea::RegList>(&*mi.dst);
  return r && (r->mask & m680x0::reg_a(an));
}

// A7 is the stack pointer and is never touched. A5 is barred only while it holds the frame, as the
// caller found for the whole list.
bool usable(std::uint8_t an, bool a5_protected) { return an < 7 && !(an == 5 && a5_protected); }

// Whether An is written before it is read on the straight line after
// `pos`: a load of An that does not read it, a restore of it, a return, or
// the end of the list; a label, branch or raw flow line first means no.
bool overwritten_ahead(std::span<const MiInstr> list, std::size_t pos, std::uint8_t an) {
  // A second check beside the liveness, made on the instructions themselves. Whatever it cannot
  // follow answers false, which keeps the adjustment.
  for (std::size_t j = pos + 1; j < list.size(); ++j) {
    const MiInstr& mi = list[j];
    if (is_blank_entry(mi)) continue;
    if (is_label_only(mi) && !mi.raw) return false;
    // rts is among the block transfers but must get past this line, since a return means that the
    // value is no longer needed. A labelled rts still answers no.
    if (mi.label || raw_flow_line(mi) || (is_block_transfer(mi.kind) && mi.kind != K::Rts)) return false;
    if (mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte) return true;
    if (restores(mi, an)) return true;
    // The size does not matter: a word moved to an address register is sign-extended and replaces
    // all 32 bits. A load such as movea.l (a0),a0 reads the register first, so it is no overwrite.
    const bool load = mi.kind == K::Move || mi.kind == K::Movea || mi.kind == K::Lea;
    if (load && mi.dst == Operand(ea::AddrReg{an}) && mi.src && !operand_uses_address_register(*mi.src, an))
      return true;
    if (names_address_register(mi, an)) return false;
  }
  // No use was found up to the end of the list, so the value counts as dead.
  return true;
}

// An operand moved to the register's new value: unchanged, adjusted, or
// impossible.
enum class Rebase { Unchanged, Adjusted, Conflict };

// With d = 4, 8(a0) becomes 12(a0). With d = -4, 4(a0) becomes plain (a0). Forms that use An in
// another way, such as (a0)+ or an indexed address, cannot absorb the constant and give Conflict.
Rebase rebase_operand(std::optional<Operand>& o, std::uint8_t an, std::int64_t d) {
  if (!o || !operand_uses_address_register(*o, an)) return Rebase::Unchanged;
  std::int64_t disp = 0;
  if (std::holds_alternative<ea::AddrInd>(*o)) disp = d;
  else if (const auto* p = std::get_if<ea::AddrDisp>(&*o); p && p->an == an) disp = p->disp + d;
  else return Rebase::Conflict;
  // The sum is made in 64 bits, so it cannot wrap before this check. A displacement has 16 bits:
  // 32764(a0) moved by 8 would need 32772 and is refused.
  if (disp < -32768 || disp > 32767) return Rebase::Conflict;
  if (disp == 0) o = ea::AddrInd{an};
  else o = ea::AddrDisp{an, static_cast<std::int16_t>(disp)};
  return Rebase::Adjusted;
}

// The stepping modes change An as a side effect of the access, so they are looked for in both
// operands besides the effects.
bool modifies(const MiInstr& mi, std::uint8_t an) {
  if (register_effects(mi).written & m680x0::reg_a(an)) return true;
  for (const auto* o : {&mi.src, &mi.dst})
    if (*o && (**o == Operand(ea::AddrPostInc{an}) || **o == Operand(ea::AddrPreDec{an}))) return true;
  return false;
}

// `d` is signed: it is the amount added to An, so a subtraction has a negative one.
struct Adjust {
  std::uint8_t an;
  std::int64_t d;
};

// The register is taken from the destination, so callers need not know it beforehand. An
// adjustment of a7 gives nullopt.
std::optional<Adjust> any_adjustment(const MiInstr& mi, bool long_only) {
  if (!mi.dst) return std::nullopt;
  const auto* r = std::get_if<ea::AddrReg>(&*mi.dst);
  if (!r || r->reg >= 7) return std::nullopt;
  const auto d = address_adjustment(mi, r->reg, long_only);
  if (!d) return std::nullopt;
  return Adjust{r->reg, *d};
}

// In addq.l #8,a0 / move.l d0,(a1) / subq.l #8,a0 nothing between the two sees the changed a0, so
// both can go. Arithmetic on an address register leaves the condition codes alone, so no reader of
// them is affected either.
void cancelling_pairs(RuleList& list, DeletedMap& deleted) {
  for (std::size_t f = next_of_kind(list, 0, kAddressAdjustmentKinds); f < list.size();
       f = next_of_kind(list, f + 1, kAddressAdjustmentKinds)) {
    const MiInstr& first = list[f];
    if (first.label || first.raw || is_block_transfer(first.kind)) continue;
    const auto adj = any_adjustment(first, true);
    if (!adj || adj->d == 0) continue;
    for (std::size_t j = f + 1; j < list.size(); ++j) {
      const MiInstr& mi = list[j];
      if (is_blank_entry(mi)) continue;
      // A pair split by a label or a transfer must stay, because some path could run one half
      // without the other.
      if (mi.label || raw_flow_line(mi) || is_block_transfer(mi.kind) || mi.data) break;
      // The first later adjustment of the same register settles the matter, whether it cancels or
      // not. Amounts are not summed over several: +4, +4, -8 stays as it is.
      if (const auto g = any_adjustment(mi, true); g && g->an == adj->an) {
        if (g->d + adj->d == 0) {
          delete_instruction(list, deleted, f);
          delete_instruction(list, deleted, j);
        }
        break;
      }
      if (names_address_register(mi, adj->an) || restores(mi, adj->an)) break;
    }
  }
}

// An adjustment goes only if both checks agree: the register is not live at the next entry, and
// the straight line after it shows no read before an overwrite or a return.
void dead_adjustments(RuleList& list, DeletedMap& deleted, const LiveOnDemand& live,
                      bool a5_protected) {
  for (std::size_t i = next_of_kind(list, 0, kAddressAdjustmentKinds); i < list.size();
       i = next_of_kind(list, i + 1, kAddressAdjustmentKinds)) {
    const MiInstr& mi = list[i];
    if (mi.label || mi.raw || mi.data || !mi.dst || !mi.src) continue;
    const auto* r = std::get_if<ea::AddrReg>(&*mi.dst);
    if (!r || !usable(r->reg, a5_protected)) continue;
    // Only a constant amount counts as arithmetic here, while a lea may have any source because it
    // merely computes an address.
    const bool arith = (mi.kind == K::Add || mi.kind == K::Adda || mi.kind == K::Addq || mi.kind == K::Sub ||
                        mi.kind == K::Suba || mi.kind == K::Subq) &&
                       std::holds_alternative<ea::Immediate>(*mi.src);
    if (!arith && mi.kind != K::Lea) continue;
    const auto next = next_live_entry(list, i);
    if (next && (live[*next] & m680x0::reg_a(r->reg))) continue;
    if (!overwritten_ahead(list, i, r->reg)) continue;
    // The liveness is worked out on first use. With no next entry nothing has asked for it yet, so
    // it is fetched before the deletion changes the list it describes.
    live.get();
    delete_instruction(list, deleted, i);
  }
}

// In subq.l #4,a0 / move.l (a0),d0 with a0 dead afterwards, the access becomes move.l -4(a0),d0
// and the subq goes. The register then keeps its unadjusted value, which is why nothing later may
// read it.
void fold_into_next_access(RuleList& list, DeletedMap& deleted, const LiveOnDemand& live,
                           bool a5_protected) {
  for (std::size_t i = next_of_kind(list, 0, kAddressAdjustmentKinds); i < list.size();
       i = next_of_kind(list, i + 1, kAddressAdjustmentKinds)) {
    if (list[i].label || list[i].raw || list[i].data) continue;
    const auto adj = any_adjustment(list[i], false);
    if (!adj || adj->d == 0 || !usable(adj->an, a5_protected)) continue;
    const auto n = next_live_entry(list, i);
    if (!n) continue;
    MiInstr& next = list[*n];
    if (next.label || next.target || next.raw || next.data) continue;
    switch (next.kind) {
      case K::Lea: case K::Pea: case K::Bra: case K::Bsr: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
      case K::Rte: case K::Illegal: case K::Nop: case K::Movem:
        continue;
      default: break;
    }
    const auto after = next_live_entry(list, *n);
    // Liveness answers when an entry follows the access; at the end of the list the straight-line
    // check does.
    if (after && (live[*after] & m680x0::reg_a(adj->an))) continue;
    if (!after && !overwritten_ahead(list, *n, adj->an)) continue;
    // Both operands are rebased on copies, so a conflict in one leaves the instruction whole. If
    // both use the register both must move: after +4, (a0) and 4(a0) become 4(a0) and 8(a0).
    std::optional<Operand> src = next.src, dst = next.dst;
    const Rebase s = rebase_operand(src, adj->an, adj->d), d = rebase_operand(dst, adj->an, adj->d);
    if (s == Rebase::Conflict || d == Rebase::Conflict || (s == Rebase::Unchanged && d == Rebase::Unchanged)) continue;
    live.get();
    rewrite_entry(list, *n);
    next.src = src;
    next.dst = dst;
    delete_instruction(list, deleted, i);
  }
}

// After lea 8(a0),a1 an access to 8(a0) can use (a1), which needs no displacement. Only the exact
// operand is replaced; 12(a0) stays.
void reuse_lea_results(RuleList& list) {
  constexpr KindSet kStarts{K::Lea};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const MiInstr& lea = list[i];
    if (lea.kind != K::Lea || lea.raw || !lea.src || !lea.dst) continue;
    const auto* from = std::get_if<ea::AddrDisp>(&*lea.src);
    const auto* to = std::get_if<ea::AddrReg>(&*lea.dst);
    // A lea that writes its own base is no use: after lea 8(a0),a0 the operand 8(a0) means a
    // different address.
    if (!from || !to || from->an >= 7 || to->reg >= 7 || from->an == to->reg) continue;
    const ea::AddrDisp same = *from;
    const std::uint8_t aw = to->reg;
    for (auto j = next_live_entry(list, i); j; j = next_live_entry(list, *j)) {
      MiInstr& mi = list[*j];
      if (mi.label || raw_flow_line(mi) || is_block_transfer(mi.kind) || mi.kind == K::Bsr || mi.kind == K::Jsr ||
          is_raw_call_line(mi) || mi.raw || mi.data)
        break;
      // Once either register changes, (Aw) and d(Ao) may differ. The walk stops before it looks at
      // the operands of the instruction that makes the change.
      if (modifies(mi, same.an) || modifies(mi, aw)) break;
      for (auto* o : {&mi.src, &mi.dst})
        if (*o && **o == Operand(same)) {
          rewrite_entry(list, *j);
          *o = ea::AddrInd{aw};
        }
    }
  }
}

void indexed_lea_to_adda(RuleList& list) {
  constexpr KindSet kStarts{K::Lea};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    MiInstr& mi = list[i];
    if (mi.kind != K::Lea || mi.raw || !mi.src || !mi.dst) continue;
    const auto* x = std::get_if<ea::AddrIdx>(&*mi.src);
    const auto* r = std::get_if<ea::AddrReg>(&*mi.dst);
    // Adda adds just one register, so the address must be the base plus an unscaled index: no
    // displacement, no outer displacement and no memory indirection.
    if (!x || !r || x->an != r->reg || x->disp != 0 || x->outer || x->indirect || x->idx.scale != 1 ||
        x->idx.suppressed)
      continue;
    // A word index is sign-extended in the address just as adda.w extends its source, so lea
    // (a0,d1.w),a0 and adda.w d1,a0 give the same a0. Neither changes the condition codes.
    const MiSize size = x->idx.size == m680x0::IndexSize::Word ? MiSize::Word : MiSize::Long;
    const Operand index = x->idx.kind == m680x0::IndexKind::Data ? Operand(ea::DataReg{x->idx.reg})
                                                          : Operand(ea::AddrReg{x->idx.reg});
    MiInstr adda = machine::mi_op(K::Adda, size, index, ea::AddrReg{r->reg});
    adda.label = mi.label;
    adda.volatile_access = mi.volatile_access;
    rewrite_entry(list, i) = std::move(adda);
  }
}

}  // namespace

// Each deleting pass gets its own map, and its deletions are put into the list before the next
// pass starts, so later passes see the neighbours that result.
void address_register_adjustments(RuleList& list, RegSet live_out) {
  const bool a5_protected = a5_holds_frame(list);
  {
    DeletedMap deleted(list.size(), 0);
    cancelling_pairs(list, deleted);
    insert_pending(list, deleted, {});
  }
  // The dead adjustments only delete: when they delete nothing the list is
  // as it was, and the folds read the liveness already worked out.
  std::optional<LiveOnDemand> live;
  live.emplace(list, live_out);
  {
    DeletedMap deleted(list.size(), 0);
    dead_adjustments(list, deleted, *live, a5_protected);
    // Any deletion makes the old liveness describe a list that no longer exists, so it is set up
    // again before the folds use it.
    if (std::any_of(deleted.begin(), deleted.end(), [](std::uint8_t d) { return d != 0; })) {
      insert_pending(list, deleted, {});
      live.emplace(list, live_out);
    }
  }
  {
    DeletedMap deleted(list.size(), 0);
    fold_into_next_access(list, deleted, *live, a5_protected);
    insert_pending(list, deleted, {});
  }
  // These two replace entries one for one and delete nothing, so they need neither a map nor the
  // liveness.
  reuse_lea_results(list);
  indexed_lea_to_adda(list);
}

void large_address_adds_to_lea(RuleList& list) {
  constexpr KindSet kStarts{K::Add, K::Adda, K::Addi, K::Sub, K::Suba, K::Subi};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    MiInstr& mi = list[i];
    if (mi.raw || mi.data || mi.target || mi.cond || !mi.size || !mi.src || !mi.dst) continue;
    if (mi.kind != K::Add && mi.kind != K::Adda && mi.kind != K::Addi && mi.kind != K::Sub && mi.kind != K::Suba &&
        mi.kind != K::Subi)
      continue;
    const auto* imm = std::get_if<ea::Immediate>(&*mi.src);
    const auto* r = std::get_if<ea::AddrReg>(&*mi.dst);
    if (!imm || !r || mi.size == MiSize::Byte) continue;
    // A word constant is sign-extended, as the processor does for address registers: $FFF0 means
    // -16, so adding it gives lea -16(a0),a0. Keeping it in 64 bits lets the most negative long be
    // negated below without overflow.
    const std::int64_t k = mi.size == MiSize::Word ? std::int64_t{static_cast<std::int16_t>(imm->value)}
                                                   : std::int64_t{static_cast<std::int32_t>(imm->value)};
    const bool add = mi.kind == K::Add || mi.kind == K::Adda || mi.kind == K::Addi;
    const std::int64_t delta = add ? k : -k;
    // From -8 to 8 the instruction stays as it is. The sign decides at the far end: subtracting
    // 32768 gives -32768 and fits a displacement, while adding 32768 does not.
    if ((delta >= -8 && delta <= 8) || delta < -32768 || delta > 32767) continue;
    MiInstr lea = machine::mi_op(K::Lea, std::nullopt, ea::AddrDisp{r->reg, static_cast<std::int16_t>(delta)},
                                 ea::AddrReg{r->reg});
    // The new entry takes the place of the old one, so a branch to its label still arrives at the
    // same step.
    lea.label = mi.label;
    lea.volatile_access = mi.volatile_access;
    rewrite_entry(list, i) = std::move(lea);
  }
}

}  // namespace cc_core::mi_peephole
