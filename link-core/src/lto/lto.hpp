// The machine-code link-time step: sections split at their global symbols,
// and functions that are a single jump forwarded to the jump's target.
#pragma once

#include <deque>

#include "link-core/link_model.hpp"

namespace link_core::lto {

LinkObject split_sections_at_symbols(LinkObject object);
void forward_thunks(const std::deque<LinkObject>& objects, SymbolTable& table);

}  // namespace link_core::lto
