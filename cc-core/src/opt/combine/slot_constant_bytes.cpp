// The late step that reads stack slots whose bytes are known constants:
// one run of the rule body in its slot-trace mode on a copy of the
// function, which assembles a load from the bytes of the constant stores
// that cover it. The copy replaces the function only when it passes the
// verifier and no load of a slot that gave bytes is left, nor did such a
// slot escape; otherwise the function stays as it was.
#include <utility>

#include "cc-core/ir/verify.hpp"
#include "opt/combine/combine.hpp"

namespace cc_core::combine {

std::variant<bool, PassFailure> slot_constant_bytes(IrFunction& f, const OptFlags& flags,
                                                    const NameSet& excluded_globals,
                                                    const CcAmbient& ambient) {
  if (flags.level == 0 || (flags.const_fold != 1 && flags.const_fold != 2)) return false;
  bool slots = false;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts) slots = slots || inst_as<inst::Alloca>(i) != nullptr;
  if (!slots) return false;
  IrFunction copy = ir::clone_function(f);
  const ReadonlyInits readonly;
  const WritableInits writable;
  const GlobalRelocs relocs;
  const NameSet preserved;
  SlotTrace trace;
  apply_instruction_rules(copy, flags, readonly, writable, relocs, excluded_globals, preserved,
                          ambient.g1_stats, &trace, nullptr);
  if (auto errors = ir_verify::verify_ir(copy); !errors.empty())
    return PassFailure{f.name, std::move(errors), "slot-constant-bytes-late"};
  if (trace.folded.empty() || trace.clobbered) return false;
  f = std::move(copy);
  return true;
}

}  // namespace cc_core::combine
