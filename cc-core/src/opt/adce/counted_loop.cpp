// What dead-code removal and loop deletion may not remove: instructions
// with effects, and loops that may not end. A loop ends when the
// counted-loop analysis gives its back edge a record; one rule serves the
// passes that delete loops, so none removes a loop another keeps for
// possibly running forever.
#include "opt/adce/counted_loop.hpp"

#include "opt/purity/purity.hpp"

namespace cc_core::adce {

bool must_stay(const IrFunction& f, const IrInst& i) {
  switch (inst_kind(i)) {
    case IrInstKind::DynAlloca:
    case IrInstKind::SaveSP:
    case IrInstKind::RestoreSP:
    case IrInstKind::Store:
    case IrInstKind::StdArgBase:
    case IrInstKind::Asm:
      return true;
    case IrInstKind::Load:
      return std::get<inst::Load>(i).is_volatile;
    case IrInstKind::Call: {
      const auto& c = *std::get<inst::Call>(i).data;
      return !c.fn_name || !purity::call_is_side_effect_free(f, *c.fn_name);
    }
    default:
      return false;
  }
}

bool CountedLoops::is_counted(std::size_t header, std::size_t latch) const {
  return scev_final_value::analyze_loop(index_, header, latch).has_value();
}

}  // namespace cc_core::adce
