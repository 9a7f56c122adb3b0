// The link list that carries the objects, the start-up object and the
// built-in runtime archives to the linker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "lib/runtime_build.hpp"
#include "link-core/link_model.hpp"

namespace cc {
struct DriverContext;
struct DriverOptions;
}

namespace cc::lib {

// The linker's views of a link list, in the same order.
std::vector<link_core::LinkInput> collect_link_inputs(const std::vector<LinkInput>& list);

// Appends the -l library `name`: read from the first -L directory that has
// it, or built when it is one of the built-in names. Reports a failure and
// returns false.
bool add_library(const std::string& name, const DriverOptions& opts, RuntimeKey key, std::vector<LinkInput>& list,
                 DriverContext& ctx);

// Prints a driver failure as "da-zo: {text}".
void report_failure(std::string_view text);

// Puts the start-up object first in the list (unless -nostdlib, -nostartfiles
// or -e, or an input whose name holds "crt0"; and only when `startup_wanted`)
// and appends the default archives (unless -nodefaultlibs; the C runtime too
// when `hosted`). Reports a failure and returns false.
bool add_startup_and_defaults(const DriverOptions& opts, RuntimeKey key, bool startup_wanted, bool hosted,
                              std::vector<LinkInput>& list);

// Writes a map or symbol file; reports a failure and returns false.
bool write_text(DriverContext& ctx, const std::string& path, const std::string& text);

}  // namespace cc::lib
