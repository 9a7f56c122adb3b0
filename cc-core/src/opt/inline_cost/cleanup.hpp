// The clean-up a trial runs on a changed function: the short optimisation
// sequence the pipeline would follow an inlining with, repeated until it
// changes nothing or the repeat limit is reached.
#pragma once

#include <cstdint>

#include "cc-core/ir/ir.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/options.hpp"

namespace cc_core::inline_cost {

// `options` are the function's own flags; `module` gives the globals the
// passes read (only read); `extended` is handed to scalar replacement and
// dead-initialisation coalescing.
void cleanup_after_inline(IrFunction& f, std::uint64_t repeat_limit, const OptFlags& options,
                          const HashSet<std::string>& volatile_names, const IrModule& module,
                          std::uint64_t size_limit, const GlobalNameSets& names, bool extended);

}  // namespace cc_core::inline_cost
