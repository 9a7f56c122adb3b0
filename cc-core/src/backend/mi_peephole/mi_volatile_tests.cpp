// A volatile load whose register nobody reads still reads memory, but a
// test of the memory does that without the register, when it is no longer
// and no slower.
#include "backend/codegen/instr_cost.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"
#include "backend/mi_size/mi_size.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

// Gives the tst that can stand for the volatile load `e`, or none. Only shape, length and cost are
// judged here; that the loaded register is dead is for the caller to establish. The flags need no
// check: a tst sets N and Z from the same value and clears V and C, as the move to a data register
// does.
std::optional<MiInstr> move_as_test(const MiInstr& e) {
  if (e.kind != K::Move || !e.size || !e.volatile_access || e.label || e.raw || e.data || e.target || e.cond ||
      e.arg_data_regs || e.arg_addr_regs || e.call_clobbers || e.symbol || e.aux || !e.src)
    return std::nullopt;
  const Operand& m = *e.src;
  // Indexed and symbol operands are refused along with registers and immediates.
  if (!std::holds_alternative<ea::AddrInd>(m) && !std::holds_alternative<ea::AddrPostInc>(m) &&
      !std::holds_alternative<ea::AddrPreDec>(m) && !std::holds_alternative<ea::AddrDisp>(m) &&
      !std::holds_alternative<ea::AbsShort>(m) && !std::holds_alternative<ea::AbsLong>(m))
    return std::nullopt;
  MiInstr t = machine::mi_op(K::Tst, e.size, std::nullopt, m);
  t.volatile_access = true;
  // An unknown length or cycle count refuses the exchange, while a tie is accepted.
  const auto len_e = mi_size::encoded_length(e), len_t = mi_size::encoded_length(t);
  if (!len_e || !len_t || *len_t > *len_e) return std::nullopt;
  const codegen::InstrCost ce = codegen::instruction_cost(e, 0), ct = codegen::instruction_cost(t, 0);
  if (!ce.cycles.is_known() || !ct.cycles.is_known() || ct.cycles.amount > ce.cycles.amount) return std::nullopt;
  return t;
}

void volatile_loads_to_tests(RuleList& list, std::uint64_t live_out_widths) {
  const bool any = std::any_of(list.begin(), list.end(), [](const MiInstr& mi) {
    return mi.kind == K::Move && mi.volatile_access && mi.dst && std::holds_alternative<ea::DataReg>(*mi.dst);
  });
  if (!any) return;
  const auto after = mi_liveness::live_width_masks(list, live_out_widths, list.liveness()).second;
  for (std::size_t i = 0; i + 1 < list.size() && i < after.size(); ++i) {
    const MiInstr& e = list[i];
    if (!e.dst) continue;
    const auto* d = std::get_if<ea::DataReg>(&*e.dst);
    // Each data register has eight bits in the mask, d2 for example bits 16-23. One live bit is
    // enough to keep the load.
    if (!d || d->reg >= 8 || ((after[i] >> (8 * d->reg)) & 0xff)) continue;
    if (auto t = move_as_test(e)) rewrite_entry(list, i) = std::move(*t);
  }
}

}  // namespace cc_core::mi_peephole
