// Global promotion: a scalar global that a loop-free function loads and
// stores often lives in SSA values for the whole function, loaded once at
// its entry and stored back before each return, when nothing else in the
// function can see the global in memory meanwhile.
#pragma once

#include <string>

#include "cc-core/ir/ir.hpp"

namespace cc_core::global_promote {

// True when at least one global was promoted. `globals` is the module's
// global-name table (name to its public flag) for telling pointers'
// objects apart; an access through a pointer it cannot prove distinct
// from the global, a call the call-effects summary does not clear, inline
// assembly and stack-pointer work keep the global in memory.
bool promote_globals(IrFunction& f, const HashMap<std::string, bool>& globals);

}  // namespace cc_core::global_promote
