// The constructor and destructor tables that a TOS link synthesises from
// the functions named __INIT_ and __EXIT_.
#pragma once

#include "link-core/link_model.hpp"

namespace link_core::constructor {

std::uint32_t init_priority(std::string_view name, std::string_view prefix);
LinkObject synthesize_ctor_tables(const SymbolTable& table);

}  // namespace link_core::constructor
