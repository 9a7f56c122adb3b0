// Values that pass through a register only to reach the next instruction,
// the register dead afterwards:
// - move.x (Ai)+,Dn / move.x Dn,(Aj)+ becomes one memory-to-memory move,
//   and a test of Dn after it goes with it (the move leaves the same flags);
// - move.x ea,Dn / adda.x Dn,Am becomes adda.x ea,Am;
// - move.l Dn,Am / move.l Am,mem becomes move.l Dn,mem;
// - move.l An,Dm / move.l Dm,mem becomes move.l An,mem, move.l An,Dm /
//   movea.l Dm,Ax becomes movea.l An,Ax, and move.l ea,Dn / movea.l Dn,Am
//   becomes movea.l ea,Am.
#include "backend/mi_peephole/phase2.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// The register of an (An) or (An)+ operand, with whether it steps.
std::optional<std::pair<std::uint8_t, bool>> walking_register(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  // A7 never qualifies here, so a copy that goes through the stack pointer keeps its data
  // register.
  if (const auto* p = std::get_if<ea::AddrInd>(&*o); p && p->reg < 7) return std::pair{p->reg, false};
  if (const auto* p = std::get_if<ea::AddrPostInc>(&*o); p && p->reg < 7) return std::pair{p->reg, true};
  return std::nullopt;
}

// The test of Dn at `size` among the entries after `pos`, past address
// register loads that do not read Dn.
std::optional<std::size_t> following_test(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n,
                                          MiSize size) {
  // The walk gives up at the first entry that is neither the test nor a load of an address
  // register. Such loads may stand in between because movea leaves the condition codes alone, so
  // the move's flags still hold when the test is reached.
  for (auto j = next_live_entry(list, pos); j; j = next_live_entry(list, *j)) {
    const MiInstr& mi = list[*j];
    // A label lets control arrive without having run the copy, with other flags set, so a test
    // behind it has to stay.
    if (mi.label || mi.raw || mi.data) return std::nullopt;
    if (mi.kind == K::Tst && mi.size == size &&
        ((mi.dst && *mi.dst == Operand(ea::DataReg{n})) || (mi.src && *mi.src == Operand(ea::DataReg{n}))))
      return j;
    if ((mi.kind == K::Move || mi.kind == K::Movea) && mi.dst && std::holds_alternative<ea::AddrReg>(*mi.dst) &&
        mi.src && !operand_reads_data_register(*mi.src, n))
      continue;
    return std::nullopt;
  }
  return std::nullopt;
}

bool memory_operand(const Operand& o) {
  return std::holds_alternative<ea::AddrInd>(o) || std::holds_alternative<ea::AddrPostInc>(o) ||
         std::holds_alternative<ea::AddrPreDec>(o) || std::holds_alternative<ea::AddrDisp>(o) ||
         std::holds_alternative<ea::AddrIdx>(o) || std::holds_alternative<ea::AbsShort>(o) ||
         std::holds_alternative<ea::AbsLong>(o) || std::holds_alternative<ea::Sym>(o);
}

// The register a (An)+ or -(An) operand steps.
std::optional<std::uint8_t> stepped_register(const std::optional<Operand>& o) {
  // Unlike walking_register, this reports A7 as well.
  if (!o) return std::nullopt;
  if (const auto* p = std::get_if<ea::AddrPostInc>(&*o)) return p->reg;
  if (const auto* p = std::get_if<ea::AddrPreDec>(&*o)) return p->reg;
  return std::nullopt;
}

std::optional<std::uint8_t> address_register_of(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* r = std::get_if<ea::AddrReg>(&*o)) return r->reg;
  return std::nullopt;
}

// Labels are not looked at here, so each caller tests them for itself.
bool long_move(const MiInstr& mi) {
  return (mi.kind == K::Move || mi.kind == K::Movea) && mi.size == MiSize::Long && !mi.raw && !mi.data;
}

// Passes walk the list by position and rely on positions staying put while they run. Deletions are
// therefore gathered in `deleted` and handed to insert_pending once the pass has finished.
struct Pairs {
  RuleList& list;
  const LiveOnDemand& live;
  DeletedMap deleted;
  bool a5_protected;

  // Every rewrite asks this first, so the liveness is the list's before
  // the step's first rewrite.
  bool dead_after(std::size_t pos, RegSet bit) const {
    // The set at the next entry holds what is still wanted once `pos` has run. When nothing
    // follows, the register counts as dead.
    const std::vector<RegSet>& l = live.get();
    const auto next = next_live_entry(list, pos);
    return !next || !(l[*next] & bit);
  }
  // Asked of registers that are to receive a result: A7 never may, and A5 may not while it holds
  // the frame.
  bool usable(std::uint8_t am) const { return am < 7 && !(am == 5 && a5_protected); }
  // Flags left by the instruction at `pos` unread from the one after it.
  bool flags_dead_after(std::size_t pos) const {
    const auto next = next_live_entry(list, pos);
    return !next || condition_codes_dead_after(list, *next, 1);
  }
};

// move.x ea,Dn / adda.x Dn,Am: the adda reads ea itself.
void address_adds(Pairs& p, const LabelsOnDemand& labels) {
  // For example, move.w 4(A0),D1 / adda.w D1,A2 becomes adda.w 4(A0),A2. The result sits in the
  // adda's entry and the move's entry goes.
  auto& list = p.list;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const MiInstr& first = list[i];
    if (first.kind != K::Move || first.label || first.raw || first.data || !first.src) continue;
    // adda has only word and long forms, so a byte load cannot be folded into it.
    if (first.size != MiSize::Word && first.size != MiSize::Long) continue;
    const auto n = data_register_of(first.dst);
    if (!n || std::holds_alternative<ea::DataReg>(*first.src) || std::holds_alternative<ea::AddrReg>(*first.src))
      continue;
    const auto s = next_live_entry(list, i);
    if (!s) continue;
    MiInstr& add = list[*s];
    const auto am = address_register_of(add.dst);
    // The sizes must agree: adda.w sign-extends the word it reads, wherever that word comes from,
    // but a long add would need bytes a word load never fetched. A source that steps Am is
    // refused, since in adda.l (A0)+,A0 the step and the sum would both land in A0.
    if (add.kind != K::Adda || add.label || add.raw || add.size != first.size ||
        add.src != Operand(ea::DataReg{*n}) || !am || !p.usable(*am) || stepped_register(first.src) == am)
      continue;
    // The move sets flags and the adda sets none, so nobody may read them once the move is gone.
    // Dn is judged past the adda, the one reader it may have.
    if (!p.dead_after(*s, m680x0::reg_d(*n)) || !flags_dead_via_successors(list, labels.get(), i)) continue;
    rewrite_entry(list, *s);
    add.src = first.src;
    // The memory access now happens in this entry, so its volatile mark has to come along.
    add.volatile_access = add.volatile_access || first.volatile_access;
    delete_instruction(list, p.deleted, i);
  }
}

// move.l Dn,Am / move.l Am,mem: the store takes Dn.
void stores_through_address_registers(Pairs& p) {
  auto& list = p.list;
  // The first instruction may be held as Move or as Movea, so this pass visits every entry instead
  // of only the Move starts.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& first = list[i];
    const auto n = data_register_of(first.src);
    const auto am = address_register_of(first.dst);
    if (!long_move(first) || first.label || !n || !am || *am >= 7) continue;
    const auto s = next_live_entry(list, i);
    if (!s) continue;
    MiInstr& store = list[*s];
    // No flag check is needed: the store sets the flags from the same long value whether it reads
    // Am or Dn, and loading Am set none.
    if (!long_move(store) || store.label || store.src != Operand(ea::AddrReg{*am}) || !store.dst) continue;
    const Operand& to = *store.dst;
    // The destination must not use Am, whose load is about to go. movea.l D0,A1 / move.l A1,8(A2)
    // becomes move.l D0,8(A2), but move.l A1,(A1) still needs A1 for its address. Indexed
    // destinations match neither group and are left alone.
    const bool through_other =
        (std::holds_alternative<ea::AddrInd>(to) || std::holds_alternative<ea::AddrPostInc>(to) ||
         std::holds_alternative<ea::AddrPreDec>(to) || std::holds_alternative<ea::AddrDisp>(to)) &&
        !operand_uses_address_register(to, *am);
    const bool absolute =
        std::holds_alternative<ea::AbsShort>(to) || std::holds_alternative<ea::AbsLong>(to) ||
        std::holds_alternative<ea::Sym>(to);
    if ((!through_other && !absolute) || !p.dead_after(*s, m680x0::reg_a(*am))) continue;
    rewrite_entry(list, *s);
    store.src = ea::DataReg{*n};
    store.volatile_access = store.volatile_access || first.volatile_access;
    delete_instruction(list, p.deleted, i);
  }
}

// move.l An,Dm / move.l Dm,mem or movea.l Dm,Ax; move.l ea,Dn / movea.l
// Dn,Am.
void address_copies(Pairs& p) {
  auto& list = p.list;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    const MiInstr& first = list[i];
    if (first.kind != K::Move || first.size != MiSize::Long || first.label || first.raw || first.data || !first.src)
      continue;
    const auto d = data_register_of(first.dst);
    if (!d) continue;
    const auto s = next_live_entry(list, i);
    if (!s) continue;
    MiInstr& second = list[*s];
    if (!long_move(second) || second.label || second.src != Operand(ea::DataReg{*d}) || !second.dst) continue;
    // The data register is no longer loaded after any of the rewrites below, so the second move
    // must be its last reader.
    if (!p.dead_after(*s, m680x0::reg_d(*d))) continue;
    const auto to_reg = address_register_of(second.dst);
    if (const auto an = address_register_of(first.src)) {
      if (*an >= 7) continue;
      if (!to_reg) {
        const Operand& to = *second.dst;
        // A destination that steps An is refused: the pair stores the value An had before the
        // step, while a single move would use An as data and change it as address at once.
        if (!memory_operand(to) || stepped_register(second.dst) == an) continue;
        // With the copy as index, as in move.l D0,0(A1,D0.l), the address itself still needs D0.
        if (const auto* x = std::get_if<ea::AddrIdx>(&to);
            x && x->idx.kind == m680x0::IndexKind::Data && x->idx.reg == *d)
          continue;
        rewrite_entry(list, *s);
        second.src = ea::AddrReg{*an};
        second.volatile_access = second.volatile_access || first.volatile_access;
        delete_instruction(list, p.deleted, i);
        continue;
      }
      // movea leaves the flags alone while move.l An,Dm sets them, so they must be unread past the
      // pair. The memory form above needs no such check, because its store sets them again from
      // the same value.
      if (!p.usable(*to_reg) || !p.flags_dead_after(*s)) continue;
      // Read before the deletion and the overwrite below, which would lose the marks of both
      // entries.
      const bool volatile_access = second.volatile_access || first.volatile_access;
      delete_instruction(list, p.deleted, i);
      // move.l A2,D0 / movea.l D0,A2 only puts back what A2 already holds, so both entries go.
      if (*to_reg == *an) {
        delete_instruction(list, p.deleted, *s);
        continue;
      }
      rewrite_entry(list, *s);
      second = machine::mi_op(K::Movea, MiSize::Long, ea::AddrReg{*an}, ea::AddrReg{*to_reg});
      second.volatile_access = volatile_access;
      continue;
    }
    // move.l ea,Dn / movea.l Dn,Am.
    const Operand& from = *first.src;
    // Immediate sources do not count as memory and stay as they are.
    if (!memory_operand(from) || !to_reg || !p.usable(*to_reg) || stepped_register(first.src) == to_reg) continue;
    if (const auto* x = std::get_if<ea::AddrIdx>(&from); x && x->idx.kind == m680x0::IndexKind::Data && x->idx.reg == *d)
      continue;
    if (!p.flags_dead_after(*s)) continue;
    // `from` refers into the first entry, so the new load is built before that entry is deleted.
    MiInstr load = machine::mi_op(K::Movea, MiSize::Long, from, ea::AddrReg{*to_reg});
    load.volatile_access = second.volatile_access || first.volatile_access;
    delete_instruction(list, p.deleted, i);
    rewrite_entry(list, *s);
    second = std::move(load);
  }
}

}  // namespace

// The load is rewritten in place to take the store's destination, then the store and any test are
// deleted: move.w (A0)+,D0 / move.w D0,(A1)+ / tst.w D0 becomes move.w (A0)+,(A1)+.
void forward_memory_copies(RuleList& list, RegSet live_out) {
  const LiveOnDemand live(list, live_out);
  DeletedMap deleted(list.size(), 0);
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kStarts); i < list.size(); i = next_of_kind(list, i + 1, kStarts)) {
    MiInstr& load = list[i];
    if (load.kind != K::Move || !load.size || load.label || load.raw || load.data) continue;
    const auto from = walking_register(load.src);
    const auto n = data_register_of(load.dst);
    if (!from || !n) continue;
    const auto s = next_live_entry(list, i);
    if (!s) continue;
    const MiInstr& store = list[*s];
    if (store.kind != K::Move || store.size != load.size || store.label || store.raw || store.data) continue;
    const auto to = walking_register(store.dst);
    // The two pointers must differ and at least one must step, so move.l (A0),D0 / move.l D0,(A1)
    // is left alone.
    if (!to || store.src != Operand(ea::DataReg{*n}) || to->first == from->first || !(from->second || to->second))
      continue;
    const auto test = following_test(list, *s, *n, *load.size);
    // Dn is judged past the test when there is one, since the test's own read disappears with it.
    const auto after = next_live_entry(list, test ? *test : *s);
    if (after && (live[*after] & m680x0::reg_d(*n))) continue;
    // When no entry follows, nothing above has asked for the liveness yet. It is taken here,
    // before the list changes, because later candidates use it too.
    live.get();
    rewrite_entry(list, i);
    // `store` refers into the list, so its destination and volatile mark are read before its entry
    // is deleted.
    load.dst = store.dst;
    load.volatile_access = load.volatile_access || store.volatile_access;
    delete_instruction(list, deleted, *s);
    if (test) delete_instruction(list, deleted, *test);
  }
  insert_pending(list, deleted, {});
}

void forward_through_dead_copies(RuleList& list, RegSet live_out) {
  const bool a5_protected = a5_holds_frame(list);
  // Each step takes its own liveness and deletion map and ends in insert_pending, so it judges
  // registers on the list the step before it left.
  for (int step = 0; step < 3; ++step) {
    const LiveOnDemand live(list, live_out, step == 2);
    Pairs p{list, live, DeletedMap(list.size(), 0), a5_protected};
    if (step == 0) address_adds(p, LabelsOnDemand(list));
    else if (step == 1) stores_through_address_registers(p);
    else address_copies(p);
    insert_pending(list, p.deleted, {});
  }
}

}  // namespace cc_core::mi_peephole
