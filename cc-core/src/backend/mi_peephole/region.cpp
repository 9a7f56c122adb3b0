// The peephole step of region-allocated functions: a fixed subset of the
// shared rules, run once each over one deleted map, then one compaction.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <algorithm>

#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// The entry after `pos`, passing deleted entries only.
std::optional<std::size_t> following(std::span<const MiInstr> list, std::size_t pos) {
  for (std::size_t i = pos + 1; i < list.size(); ++i)
    if (!is_deleted_entry(list[i])) return i;
  return std::nullopt;
}

std::optional<std::int16_t> a5_slot(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*o); d && d->an == 5) return d->disp;
  return std::nullopt;
}

// A5 used with an index, an auto step or no displacement, which a5_slot does not resolve;
// slot_traffic then drops what it knows of slots.
bool a5_other_form(const std::optional<Operand>& o) {
  if (!o) return false;
  if (const auto* i = std::get_if<ea::AddrInd>(&*o)) return i->reg == 5;
  if (const auto* p = std::get_if<ea::AddrPostInc>(&*o)) return p->reg == 5;
  if (const auto* p = std::get_if<ea::AddrPreDec>(&*o)) return p->reg == 5;
  if (const auto* x = std::get_if<ea::AddrIdx>(&*o)) return x->an == 5;
  return false;
}

// A register that has a slot's value. data tells D registers from A registers, so d2 is {true, 2}
// and a2 is {false, 2}.
struct Holder {
  bool data;
  std::uint8_t reg;
  friend bool operator==(const Holder&, const Holder&) = default;
};

// Redundant slot traffic inside blocks: stores overwritten unread, reloads
// of a value a register still holds, constants loaded twice.
void slot_traffic(RuleList& list, DeletedMap& deleted, const std::vector<std::int16_t>& slots) {
  // binary_search needs slots in ascending order; optimize_region_allocated sorts them before the
  // call.
  const auto tracked = [&](std::int16_t d) { return std::binary_search(slots.begin(), slots.end(), d); };
  std::optional<std::uint32_t> known[8];
  // Small maps keyed by slot, kept in slot order.
  std::vector<std::pair<std::int16_t, Holder>> holders;
  // The position of the last store to a slot that nothing has read since; another store to that
  // slot makes it removable.
  std::vector<std::pair<std::int16_t, std::size_t>> pending;
  // The data register and slot of the store just before this instruction, whose flags still stand.
  std::optional<std::pair<std::uint8_t, std::int16_t>> last_store;
  // Giving up pending stores here keeps them in the code, since a path not followed may read them.
  const auto forget_all = [&] {
    for (auto& k : known) k.reset();
    holders.clear();
    pending.clear();
    last_store.reset();
  };
  // Slots are four bytes wide. For slot -8, a word at -6 overlaps since -6 < -4 and -8 < -4; an
  // access at -4 does not, as -4 < -4 fails.
  const auto overlaps = [](std::int16_t slot, std::int32_t d, std::int32_t width) {
    return d < slot + 4 && slot < d + width;
  };
  const auto drop_pending = [&](std::int32_t d, std::int32_t width) {
    std::erase_if(pending, [&](const auto& p) { return overlaps(p.first, d, width); });
  };
  const auto drop_holder_of = [&](std::int32_t d, std::int32_t width) {
    std::erase_if(holders, [&](const auto& h) { return overlaps(h.first, d, width); });
  };
  const auto drop_register = [&](Holder r) { std::erase_if(holders, [&](const auto& h) { return h.second == r; }); };
  // A slot may have holders in both banks: the one of the load's bank
  // answers, the load's own register first.
  const auto holder_of = [&](std::int16_t d, Holder want) -> std::optional<Holder> {
    std::optional<Holder> found;
    for (const auto& h : holders)
      if (h.first == d && h.second.data == want.data && (!found || h.second == want)) found = h.second;
    return found;
  };
  const auto reg_of = [](const std::optional<Operand>& o) -> std::optional<Holder> {
    if (!o) return std::nullopt;
    if (const auto* d = std::get_if<ea::DataReg>(&*o); d && d->reg < 8) return Holder{true, d->reg};
    if (const auto* a = std::get_if<ea::AddrReg>(&*o); a && a->reg < 8) return Holder{false, a->reg};
    return std::nullopt;
  };
  const auto width_of = [](const MiInstr& mi) -> std::int32_t {
    if (mi.kind == K::Movem) return 64;
    if (!mi.size) return 4;
    return *mi.size == MiSize::Byte ? 1 : *mi.size == MiSize::Word ? 2 : 4;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (deleted[i]) continue;
    MiInstr& mi = list[i];
    if (is_deleted_entry(mi) && !mi.raw) continue;
    // A label lets other paths in with other register contents, and raw text or data is not
    // analysed here.
    if (mi.label || mi.target || mi.raw || mi.volatile_access || mi.data) {
      forget_all();
      continue;
    }
    switch (mi.kind) {
      // Control leaves the straight line, the stack is changed or several registers move at once;
      // nothing is carried across.
      case K::Movem: case K::Pea: case K::Link: case K::Unlk: case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc:
      case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr: case K::Rte: case K::Chk: case K::Trapv: case K::Trap:
      case K::Illegal: case K::Rtd:
        forget_all();
        continue;
      default: break;
    }
    const auto src_reg = reg_of(mi.src), dst_reg = reg_of(mi.dst);
    // Constant loads.
    if (dst_reg && dst_reg->data && mi.src && std::holds_alternative<ea::Immediate>(*mi.src) &&
        (mi.kind == K::Moveq || (mi.kind == K::Move && mi.size == MiSize::Long))) {
      const std::uint32_t k = std::get<ea::Immediate>(*mi.src).value;
      // With 5 known in d0, a second load of 5 goes if nothing reads the N and Z it sets. The
      // register keeps its value, so what it holds for slots stays true; a load that stays ends
      // that.
      if (known[dst_reg->reg] == k && condition_codes_dead_after(list, i + 1, 1)) {
        delete_instruction(list, deleted, i);
      } else {
        known[dst_reg->reg] = k;
        drop_register(*dst_reg);
      }
      last_store.reset();
      continue;
    }
    // Stores of a register into a tracked slot.
    if (mi.kind == K::Move && mi.size == MiSize::Long && src_reg) {
      if (const auto d = a5_slot(mi.dst); d && tracked(*d)) {
        // An earlier store to the same slot was not read in between, so it is dead unless its
        // flags are used before being set again. It leaves pending either way, which keeps one
        // entry a slot.
        for (auto it = pending.begin(); it != pending.end(); ++it) {
          if (it->first != *d) continue;
          if (!deleted[it->second] && condition_codes_dead_after(list, it->second + 1, 1))
            delete_instruction(list, deleted, it->second);
          pending.erase(it);
          break;
        }
        drop_pending(*d, 4);  // a store overlapping it partly is read no more either
        pending.emplace_back(*d, i);
        // Registers that had the slot's old value no longer match it; the stored register now has
        // the new one. What that register holds for other slots remains true.
        drop_holder_of(*d, 4);
        holders.emplace_back(*d, *src_reg);
        last_store.reset();
        // move.l d1,-8(a5) followed by move.l -8(a5),d1 sets the same flags twice, so that reload
        // can go without asking who reads them.
        if (src_reg->data) last_store = std::pair{src_reg->reg, *d};
        continue;
      }
    }
    // Loads of a tracked slot.
    if ((mi.kind == K::Move || mi.kind == K::Movea) && mi.size == MiSize::Long && dst_reg) {
      if (const auto d = a5_slot(mi.src); d && tracked(*d)) {
        if (dst_reg->data) known[dst_reg->reg].reset();
        const auto h = holder_of(*d, *dst_reg);
        bool turned = false, removed = false;
        // movea leaves the flags alone, so in the address bank a reload becomes a register copy or
        // disappears with no look at flag readers. A holder in the other bank is not used.
        if (h && !h->data && !dst_reg->data) {
          if (h->reg != dst_reg->reg) {
            mi = machine::mi_op(K::Movea, MiSize::Long, ea::AddrReg{h->reg}, ea::AddrReg{dst_reg->reg});
            turned = true;
          } else {
            delete_instruction(list, deleted, i);
            removed = true;
          }
        } else if (h && h->data && dst_reg->data && mi.kind == K::Move) {
          // A register copy sets the flags just as the load did and needs no check. Removing the
          // load needs one, unless the store right before it left the same flags.
          if (h->reg != dst_reg->reg) {
            mi = machine::mi_op(K::Move, MiSize::Long, ea::DataReg{h->reg}, ea::DataReg{dst_reg->reg});
            turned = true;
          } else if ((last_store && *last_store == std::pair{dst_reg->reg, *d}) ||
                     condition_codes_dead_after(list, i + 1, 1)) {
            delete_instruction(list, deleted, i);
            removed = true;
          }
        }
        // The slot is no longer read here, so a pending store to it stays pending and a later
        // store may still remove it. Register contents are unchanged, so the holders stay as they
        // are.
        if (removed) {
          last_store.reset();
          continue;
        }
        if (turned) {
          // The register loses what it held for other slots. Pending stores remain, since the copy
          // does not read memory.
          std::erase_if(holders, [&](const auto& e) { return e.first != *d && e.second == *dst_reg; });
        } else {
          // The load stays and reads memory, so the store it reads from must stay too. Its
          // register then becomes a holder for the slot.
          drop_pending(*d, 4);
          drop_register(*dst_reg);
          holders.emplace_back(*d, *dst_reg);
        }
        last_store.reset();
        continue;
      }
    }
    // Anything else.
    if (a5_other_form(mi.src) || a5_other_form(mi.dst)) {
      // The address reached is not known to this scan, so it may be a tracked slot; constants in
      // registers are unaffected.
      holders.clear();
      pending.clear();
    }
    if (const auto d = a5_slot(mi.src)) drop_pending(*d, width_of(mi));
    if (const auto d = a5_slot(mi.dst)) {
      // A destination may also be read, as in add.l d0,-8(a5), or be overwritten in part, so the
      // earlier store stays while the registers stop matching the slot.
      drop_pending(*d, width_of(mi));
      drop_holder_of(*d, width_of(mi));
    }
    const RegSet w = register_effects(mi).written;
    for (std::uint8_t r = 0; r < 8; ++r) {
      if (w & m680x0::reg_d(r)) {
        known[r].reset();
        drop_register({true, r});
      }
      if (w & m680x0::reg_a(r)) {
        // With A5 changed, the same displacement means another address, so all slot knowledge
        // ends.
        if (r == 5) {
          holders.clear();
          pending.clear();
        } else {
          drop_register({false, r});
        }
      }
    }
    last_store.reset();
  }
}

// move.l d(a5),An / move.l An,d2(a5) with An dead next: one memory move.
void copy_slot_through_address_register(RuleList& list, DeletedMap& deleted,
                                        const std::vector<std::int16_t>& slots) {
  const auto tracked = [&](std::int16_t d) { return std::binary_search(slots.begin(), slots.end(), d); };
  for (std::size_t t = 0; t < list.size(); ++t) {
    const MiInstr& load = list[t];
    if (deleted[t] || (load.kind != K::Move && load.kind != K::Movea) || load.size != MiSize::Long ||
        load.volatile_access || load.label || load.raw)
      continue;
    const auto d = a5_slot(load.src);
    const auto* an = load.dst ? std::get_if<ea::AddrReg>(&*load.dst) : nullptr;
    // A5 holds the frame and A7 is the stack pointer; A0 to A4 are the candidates.
    if (!d || !tracked(*d) || !an || an->reg > 4) continue;
    const std::uint8_t n = an->reg;
    const auto j = following(list, t);
    if (!j || deleted[*j]) continue;
    MiInstr& store = list[*j];
    const auto d2 = a5_slot(store.dst);
    // A label on the store would let a path in that has not run the load.
    if (store.kind != K::Move || store.size != MiSize::Long || store.label || store.volatile_access ||
        store.src != Operand(ea::AddrReg{n}) || !d2 || !tracked(*d2) || *d2 == *d)
      continue;
    const auto k = following(list, *j);
    if (!k || deleted[*k]) continue;
    const MiInstr& next = list[*k];
    // The next instruction must overwrite An without using it for its source: movea.l (a1),a0 ends
    // a0, while movea.l (a0),a0 still needs it.
    bool dead = false;
    if ((next.kind == K::Move || next.kind == K::Movea || next.kind == K::Lea) && next.dst == Operand(ea::AddrReg{n}) &&
        next.src && !next.raw) {
      const Operand& s = *next.src;
      if (std::holds_alternative<ea::AbsShort>(s) || std::holds_alternative<ea::AbsLong>(s) ||
          std::holds_alternative<ea::Sym>(s))
        dead = true;
      if (const auto* i = std::get_if<ea::AddrInd>(&s)) dead = i->reg != n;
      if (const auto* i = std::get_if<ea::AddrPostInc>(&s)) dead = i->reg != n;
      if (const auto* i = std::get_if<ea::AddrPreDec>(&s)) dead = i->reg != n;
      if (const auto* i = std::get_if<ea::AddrDisp>(&s)) dead = i->an != n;
      if (next.kind == K::Lea && !std::holds_alternative<ea::AddrDisp>(s) && !std::holds_alternative<ea::AddrInd>(s) &&
          !std::holds_alternative<ea::Sym>(s) && !std::holds_alternative<ea::AbsShort>(s) &&
          !std::holds_alternative<ea::AbsLong>(s))
        dead = false;
    }
    if ((next.kind == K::Rts || next.kind == K::Rte) && n <= 1) dead = true;
    if (next.kind == K::Suba && next.src == Operand(ea::AddrReg{n}) && next.dst == Operand(ea::AddrReg{n})) dead = true;
    if (next.label) dead = dead && (next.kind == K::Rts || next.kind == K::Rte);
    if (!dead) continue;
    // movea.l -8(a5),a0 and move.l a0,-12(a5) become move.l -8(a5),-12(a5). The flags are the
    // same, as movea sets none and the value stored has not changed.
    store.src = ea::AddrDisp{5, *d};
    delete_instruction(list, deleted, t);
  }
}

bool a5_frame(std::span<const MiInstr> list) { return a5_holds_frame(list); }

// The copy, fold and branch rules over the slot rules' deleted map.
struct RegionRules {
  RuleList& list;
  DeletedMap& deleted;
};

// Rows share one list and one deleted map, so their order matters: canonicalize_instructions
// stands first and has turned a cmpi of a data register with zero into tst before redundant tests
// are looked for. The first member names the kinds a rule starts from, for the gates; nullptr
// names none.
constexpr Family<RegionRules> kRegionRules[] = {
    {nullptr, [](RegionRules& s) { canonicalize_instructions(s.list, s.deleted); }},
    {nullptr, [](RegionRules& s) { reuse_cached_addresses(s.list, s.deleted); }},
    {nullptr, [](RegionRules& s) { remove_redundant_address_copies(s.list, s.deleted); }},
    {nullptr, [](RegionRules& s) { remove_dead_address_copy(s.list, s.deleted); }},
    {nullptr, [](RegionRules& s) { remove_redundant_register_moves(s.list, s.deleted); }},
    {nullptr, [](RegionRules& s) { propagate_data_copies(s.list, s.deleted); }},
    {&kAndMaskStarts, [](RegionRules& s) { merge_and_masks(s.list, s.deleted); }},
    {&kClearExtensionStarts, [](RegionRules& s) { zero_extend_by_clear(s.list, s.deleted, std::nullopt); }},
    {&kUnaryToMemoryStarts, [](RegionRules& s) { fold_unary_to_memory(s.list, s.deleted); }},
    {&kCopyIntoUnaryStarts, [](RegionRules& s) { fold_copy_into_unary(s.list, s.deleted); }},
    {nullptr, [](RegionRules& s) { fold_load_op_store(s.list, s.deleted); }},
    {nullptr, [](RegionRules& s) { exit_liveness_pass(s.list, s.deleted, 3); }},
    {&kPeaStarts, [](RegionRules& s) { lea_push_to_pea(s.list, s.deleted); }},
    {&kSymbolStoreStarts, [](RegionRules& s) { store_symbol_address_directly(s.list, s.deleted); }},
    {&kRedundantTestStarts, [](RegionRules& s) { remove_redundant_tests(s.list, s.deleted); }},
    {nullptr, [](RegionRules& s) { merge_branches_to_same_target(s.list, s.deleted); }},
    {&kBranchToNextStarts, [](RegionRules& s) { remove_branch_to_next(s.list, s.deleted); }},
    {&kInvertBranchStarts, [](RegionRules& s) { invert_branch_over_bra(s.list, s.deleted); }},
};

}  // namespace

// Slot rules come first, then the shared families, the frame and pre-decrement steps, and symbol
// folding last. The register copies slot_traffic puts in place of loads are thus there for the
// copy rules that follow.
void optimize_region_allocated(std::vector<MiInstr>& from, const std::vector<std::int16_t>& slots_in,
                               StartGates gates) {
  RuleRun run(from);
  RuleList& list = run.list();
  std::vector<std::int16_t> slots = slots_in;
  std::sort(slots.begin(), slots.end());
  const bool frame = a5_frame(list);
  DeletedMap deleted(list.size(), 0);
  canonicalize_instructions(list, deleted);
  // The slot rules trust that the tracked slots are reached only through
  // A5 displacements; a frame address taken anywhere voids that.
  if (!slots.empty() && frame && !takes_frame_address(list)) {
    // Small constants stored to a slot become moveq.
    for (std::size_t t = 0; t < list.size(); ++t) {
      MiInstr& mi = list[t];
      if (deleted[t] || mi.kind != K::Move || mi.volatile_access || mi.label || mi.raw) continue;
      if (mi.size != MiSize::Byte && mi.size != MiSize::Word) continue;
      const auto* imm = mi.src ? std::get_if<ea::Immediate>(&*mi.src) : nullptr;
      const auto n = data_register_of(mi.dst);
      if (!imm || !n) continue;
      // moveq sign-extends its byte, so values stop at 127. move.b #-1 masks to 255 and is left
      // alone, while move.w #5,d0 before move.l d0,-8(a5) becomes moveq #5,d0.
      const std::uint32_t v = imm->value & (mi.size == MiSize::Byte ? 0xffu : 0xffffu);
      if (v >= 128) continue;
      const auto j = following(list, t);
      if (!j || deleted[*j]) continue;
      const MiInstr& st = list[*j];
      const auto d = a5_slot(st.dst);
      if (st.kind != K::Move || st.size != MiSize::Long || st.src != Operand(ea::DataReg{*n}) || !d ||
          !std::binary_search(slots.begin(), slots.end(), *d))
        continue;
      mi = machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{v}, ea::DataReg{*n});
    }
    propagate_data_copies(list, deleted);
    copy_slot_through_address_register(list, deleted, slots);
    slot_traffic(list, deleted, slots);
  }
  {
    // These families report their edits, as in the driver's first phase:
    // the kinds their gates ask about follow the reports.
    const mi_liveness::TrackedEdits tracked(run.kept().journal);
    RegionRules rules{list, deleted};
    run_families<RegionRules>(rules, kRegionRules, gates);
    insert_pending(list, deleted, {});
  }
  // Frame address registers, without liveness: a candidate ends only at a
  // return or a new definition.
  if (frame) {
    // The map is indexed by position, so each later step starts with a cleared one of the list's
    // present size.
    deleted.assign(list.size(), 0);
    fold_frame_address_registers(list, deleted, nullptr);
    insert_pending(list, deleted, {});
  }
  deleted.assign(list.size(), 0);
  // canonicalize_instructions leaves a lea of -1, -2 or -4 on An (A7 aside) alone when the next
  // instruction goes through (An), for a pre-decrement rule to pick up.
  predecrement_prepass(list, deleted);
  insert_pending(list, deleted, {});
  // Symbol addresses folded into their one user; every register a value
  // may be returned in counts as live at the end.
  fold_symbol_addresses(list, m680x0::reg_d(0) | m680x0::reg_d(1) | m680x0::reg_a(0), false);
}

}  // namespace cc_core::mi_peephole

namespace cc_core::mi {

bool use_pc_relative_symbols(std::vector<machine::MiInstr>& list) {
  return use_pc_relative_symbols(list, [](const std::string&) { return true; });
}

bool use_pc_relative_symbols(std::vector<machine::MiInstr>& list,
                             const std::function<bool(const std::string&)>& reaches) {
  using K = m680x0::InstrKind;
  namespace ea = m680x0::ea;
  bool changed = false;
  for (machine::MiInstr& mi : list) {
    // Just the source is converted: the 68000 has no PC-relative destination it can write to.
    switch (mi.kind) {
      case K::Move: case K::Movea: case K::Add: case K::Sub: case K::And: case K::Or: case K::Mulu: case K::Muls:
      case K::Cmp: case K::Cmpa: break;
      default: continue;
    }
    if (!mi.src) continue;
    const auto* sym = std::get_if<ea::Sym>(&*mi.src);
    // A name beginning "#" stands for the symbol's value as an immediate.
    if (!sym || (!sym->name.empty() && sym->name.front() == '#') || !reaches(sym->name)) continue;
    // The 68000's PC-relative form has a signed 16-bit displacement, hence the question to
    // reaches. The new operand is built before the assignment destroys the one sym points into.
    mi.src = ea::SymPc{sym->name, sym->disp};
    changed = true;
  }
  return changed;
}

}  // namespace cc_core::mi
