// The LinkOptions of a link started by the driver.
#pragma once

#include <string>

#include "base/result.hpp"
#include "link-core/link_options.hpp"

namespace cc {
struct DriverOptions;
struct DriverContext;
}  // namespace cc

namespace cc::lib {

// The options of one link; the error text is printed by the caller behind
// "da-zo: ".
base::Result<link_core::LinkOptions, std::string> build_link_options(const DriverOptions& opts,
                                                                     DriverContext& ctx);

}  // namespace cc::lib
