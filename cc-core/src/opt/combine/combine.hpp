// The instruction combiner: one function's folding of constants, algebraic
// identities, canonical forms and comparison reuse, run as a fixed order of
// whole-function steps around the per-instruction rule body, each loop to
// a fixed point of bounded length.
//
// The module-level tables it reads are those the module pipeline builds
// from the module's globals (see ModuleFacts); the combiner never changes
// them and keeps nothing between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cc-core/context.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/options.hpp"

namespace cc_core::fold {
class DominatorMemo;  // opt/fold/cfg_dominators.hpp
}

namespace cc_core::combine {

// Global name to the bytes of a read-only global (a read at the length
// gives the terminating zero).
using ReadonlyInits = HashMap<std::string, std::string>;
// Global name to the initial bytes of a writable global (none: zero-filled).
using WritableInits = HashMap<std::string, std::optional<std::vector<std::uint8_t>>>;
// Global name to the addresses stored in its initial bytes.
using GlobalRelocs = HashMap<std::string, std::vector<GlobalReloc>>;
using NameSet = HashSet<std::string>;

// What the slot-constant step learns from one rule-body run: the slots
// whose bytes were assembled into a load's constant, and whether one of
// them escaped or is still read at the end.
struct SlotTrace {
  HashSet<ValId> folded;
  bool clobbered = false;
};

// The combiner of one function; true when any step changed it.
bool run_fold(IrFunction& f, const OptFlags& flags, const ReadonlyInits& readonly_inits,
              const WritableInits& writable_inits, const GlobalRelocs& global_relocs,
              const NameSet& excluded_globals, const NameSet& call_preserved_globals,
              const NameSet& main_only_globals, const CcAmbient& ambient);

// One walk of the per-instruction rules over the whole function; true when
// a rule changed it. `fold_stats` prints one line per same-operand fold.
// The dominator tree comes from `doms` when the caller keeps one.
bool apply_instruction_rules(IrFunction& f, const OptFlags& flags,
                             const ReadonlyInits& readonly_inits,
                             const WritableInits& writable_inits, const GlobalRelocs& global_relocs,
                             const NameSet& excluded_globals,
                             const NameSet& call_preserved_globals, bool fold_stats,
                             SlotTrace* slot_trace, fold::DominatorMemo* doms);

// The combiner after another transformation: no main-only globals and no
// statistics.
bool run_fold_post(IrFunction& f, const OptFlags& flags, const ReadonlyInits& readonly_inits,
                   const WritableInits& writable_inits, const GlobalRelocs& global_relocs,
                   const NameSet& excluded_globals, const NameSet& call_preserved_globals);
// The same for callers without a set of call-preserved globals.
bool run_fold_fresh_map(IrFunction& f, const OptFlags& flags, const ReadonlyInits& readonly_inits,
                        const WritableInits& writable_inits, const GlobalRelocs& global_relocs,
                        const NameSet& excluded_globals);

// The late step "slot-constant-bytes-late": loads assembled from the known
// constant bytes of stack slots, on a copy kept only when every such slot
// is no longer read. True when the function changed; a copy that fails the
// verifier gives the failure and leaves the function as it was.
std::variant<bool, PassFailure> slot_constant_bytes(IrFunction& f, const OptFlags& flags,
                                                    const NameSet& excluded_globals,
                                                    const CcAmbient& ambient);

}  // namespace cc_core::combine
