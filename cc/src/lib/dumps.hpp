// The introspection dumps (--dump-pp, --dump-tokens, --ir and the listing of
// top-level declarations) and the writer of standard output.
#pragma once

#include <string_view>

#include "base/result.hpp"
#include "fs/file_system.hpp"

namespace cc {
struct DriverOptions;
struct DriverContext;
}  // namespace cc

namespace cc_core {
struct CompileOptions;
}

namespace cc::lib {

// Every input in turn; 1 when any failed.
int run_dumps(const DriverOptions& opts, const cc_core::CompileOptions& options,
              DriverContext& ctx);

// Writes the text to standard output under its lock and flushes; a broken
// pipe counts as success.
base::Result<void, fs::IoError> write_stdout_text(std::string_view text);

}  // namespace cc::lib
