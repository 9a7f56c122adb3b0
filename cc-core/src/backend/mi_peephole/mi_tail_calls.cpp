// A save or restore of one register by movem becomes the shorter move, and
// a call followed only by restores of saved registers and a return: the
// restores move before the call, which becomes a jump, and the callee
// returns straight to this function's caller. A call through a saved
// register that the restores write jumps through a scratch address
// register the call passes nothing in, copied before the restores.
#include <bit>

#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// A pop of a saved register: D2-D7 or A2-A6 by a move, or a movem.
bool is_restore(const MiInstr& mi) {
  if (mi.label || mi.data || !mi.src || *mi.src != Operand(ea::AddrPostInc{7}) || !mi.dst) return false;
  if (mi.kind == K::Movem) return true;
  if (mi.kind != K::Move && mi.kind != K::Movea) return false;
  if (const auto* d = std::get_if<ea::DataReg>(&*mi.dst)) return d->reg >= 2 && d->reg <= 7;
  if (const auto* a = std::get_if<ea::AddrReg>(&*mi.dst)) return a->reg >= 2 && a->reg <= 6;
  return false;
}

// The registers a restore writes, in register-set numbering.
RegSet restored_registers(const MiInstr& mi) {
  if (const auto* l = std::get_if<ea::RegList>(&*mi.dst)) return l->mask;
  if (const auto* d = std::get_if<ea::DataReg>(&*mi.dst)) return m680x0::reg_d(d->reg);
  if (const auto* a = std::get_if<ea::AddrReg>(&*mi.dst)) return m680x0::reg_a(a->reg);
  return m680x0::kRegAll;
}

// The runtime's own routines (two leading underscores) keep their return
// address, except the arithmetic helpers and the translation-unit entries.
bool callee_allows_tail_call(const MiInstr& call) {
  std::string name;
  if (call.target && call.target->kind == MachineSymbol::Kind::Global) name = call.target->name;
  else if (call.src)
    if (const auto* s = std::get_if<ea::Sym>(&*call.src)) name = s->name;
  if (!name.starts_with("__") || name.starts_with("__tu_")) return true;
  const std::string_view rest = std::string_view(name).substr(name.find_first_not_of('_') == std::string::npos
                                                                  ? name.size()
                                                                  : name.find_first_not_of('_'));
  return rest == "mulsi3" || rest == "divsi3" || rest == "modsi3" || rest == "udivsi3" || rest == "umodsi3";
}

// A movem of the stack, a push (list to -(sp)) or a pop ((sp)+ to list).
bool is_stack_movem(const MiInstr& mi) {
  if (mi.kind != K::Movem || !mi.src || !mi.dst) return false;
  return (std::holds_alternative<ea::RegList>(*mi.src) && *mi.dst == Operand(ea::AddrPreDec{7})) ||
         (*mi.src == Operand(ea::AddrPostInc{7}) && std::holds_alternative<ea::RegList>(*mi.dst));
}

// The registers that entries other than the stack's movems read. A
// register nobody reads keeps its movem, which the trimming of the finished
// text can drop whole; a raw line may read anything. A call whose record
// names its data-register arguments reads those of the data registers and
// no others.
RegSet read_outside_saves(std::span<const MiInstr> list) {
  RegSet read = 0;
  for (const MiInstr& mi : list) {
    if (is_stack_movem(mi) || is_label_only(mi) || is_deleted_entry(mi)) continue;
    Effects e = register_effects(mi);
    if ((mi.kind == K::Bsr || mi.kind == K::Jsr) && mi.arg_data_regs)
      e.read = (e.read & ~RegSet{0xFF}) | *mi.arg_data_regs;
    read |= e.read;
    if (mi.kind == K::Movem) read |= e.written;
  }
  return read;
}

}  // namespace

// Every rewrite is of a movem.
constexpr StartKinds kSingleSaveStarts{{K::Movem}, {}};

void single_register_saves(RuleList& list) {
  // Every entry is judged on the list as it came: a save already rewritten
  // to a move would count as a read of its register. The rewrites wait to
  // the end, so the labels and the reads are taken at the first save of one
  // register.
  std::optional<LabelTable> labels;
  RegSet read = 0;
  std::vector<std::pair<std::size_t, MiInstr>> moves;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (mi.size != MiSize::Long || !is_stack_movem(mi)) continue;
    const bool push = *mi.dst == Operand(ea::AddrPreDec{7});
    const std::uint16_t mask = std::get<ea::RegList>(push ? *mi.src : *mi.dst).mask;
    if (std::popcount(mask) != 1) continue;
    if (!labels) {
      labels = label_positions(list);
      read = read_outside_saves(list);
    }
    const unsigned b = static_cast<unsigned>(std::countr_zero(mask));
    const RegSet bit = b < 8 ? m680x0::reg_d(b) : m680x0::reg_a(b - 8);
    if (!(read & bit) || !flags_dead_via_successors(list, *labels, i)) continue;
    const Operand reg = b < 8 ? Operand(ea::DataReg{static_cast<std::uint8_t>(b)})
                              : Operand(ea::AddrReg{static_cast<std::uint8_t>(b - 8)});
    MiInstr move;
    move.kind = K::Move;
    move.size = MiSize::Long;
    move.src = push ? reg : Operand(ea::AddrPostInc{7});
    move.dst = push ? Operand(ea::AddrPreDec{7}) : reg;
    move.label = mi.label;
    moves.emplace_back(i, std::move(move));
  }
  for (auto& [i, move] : moves) rewrite_entry(list, i) = std::move(move);
}

// Every tail call starts from a call.
constexpr StartKinds kTailCallStarts{{}, {K::Bsr, K::Jsr}};

void tail_calls(RuleList& list) {
  DeletedMap deleted(list.size(), 0);
  for (std::size_t c = 0; c + 1 < list.size(); ++c) {
    const MiInstr& call = list[c];
    if ((call.kind != K::Bsr && call.kind != K::Jsr) || call.raw || call.data) continue;
    std::vector<std::size_t> restores;
    std::optional<std::size_t> ret;
    for (std::size_t i = c + 1; i < list.size(); ++i) {
      const MiInstr& mi = list[i];
      if (mi.raw) break;
      if (is_deleted_entry(mi)) continue;
      if (mi.label || mi.data) break;
      if (is_restore(mi)) {
        restores.push_back(i);
        continue;
      }
      if (mi.kind == K::Rts) ret = i;
      break;
    }
    if (!ret || !callee_allows_tail_call(call)) continue;
    // (an) of a call whose target register a restore writes: the scratch
    // address register that takes it over.
    std::optional<std::uint8_t> scratch;
    if (!restores.empty()) {
      if (call.label) continue;
      RegSet written = 0;
      for (std::size_t r : restores) written |= restored_registers(list[r]);
      RegSet args = 0;
      const std::uint8_t data_args = call.arg_data_regs ? *call.arg_data_regs : 0x03;
      const std::uint8_t addr_args = call.arg_addr_regs ? *call.arg_addr_regs : 0x03;
      for (unsigned n = 0; n < 8; ++n) {
        if ((data_args >> n) & 1) args |= m680x0::reg_d(n);
        if ((addr_args >> n) & 1) args |= m680x0::reg_a(n);
      }
      if (written & args) continue;
      if (call.src && (written & m680x0::timing::operand_regs(*call.src))) {
        if (!std::holds_alternative<ea::AddrInd>(*call.src)) continue;
        for (std::uint8_t n : {0, 1})
          if (!scratch && !(args & m680x0::reg_a(n)) && !(written & m680x0::reg_a(n))) scratch = n;
        if (!scratch) continue;
      }
    }
    MiInstr jump = list[c];
    jump.kind = jump.kind == K::Bsr ? K::Bra : K::Jmp;
    jump.arg_data_regs.reset();
    jump.arg_addr_regs.reset();
    if (restores.empty()) {
      rewrite_entry(list, c) = std::move(jump);
      delete_instruction(list, deleted, *ret);
    } else if (scratch) {
      // movea.l an,as; the restores where they stand; jmp (as) in place of
      // the return.
      const std::uint8_t an = std::get<ea::AddrInd>(*call.src).reg;
      rewrite_entry(list, c) = machine::mi_op(K::Movea, MiSize::Long, ea::AddrReg{an}, ea::AddrReg{*scratch});
      jump.src = ea::AddrInd{*scratch};
      rewrite_entry(list, *ret) = std::move(jump);
    } else {
      const std::size_t last = restores.back();
      for (std::size_t i = c; i < last; ++i) rewrite_entry(list, i) = std::move(list[i + 1]);
      rewrite_entry(list, last) = std::move(jump);
      delete_instruction(list, deleted, *ret);
    }
    c = *ret;
  }
  insert_pending(list, deleted, {});
}

}  // namespace cc_core::mi_peephole
