// The link list that carries the objects, the start-up object and the
// built-in runtime archives to the linker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "lib/runtime_build.hpp"
#include "link-core/link_model.hpp"

namespace cc {
struct DriverOptions;
}

namespace cc::lib {

// The linker's views of a link list, in the same order.
std::vector<link_core::LinkInput> collect_link_inputs(const std::vector<LinkInput>& list);

}  // namespace cc::lib
