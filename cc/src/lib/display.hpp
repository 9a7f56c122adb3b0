// Printing of a compilation's diagnostics and the names inputs are shown by.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/diagnostics.hpp"

namespace cc {
struct DriverContext;
}

namespace cc::lib {

// The records to print, in order: all but traces, traces too with verbose.
std::vector<cc_core::CcDiagnostic> select_diagnostics(
    const std::vector<cc_core::CcDiagnostic>& diagnostics, bool verbose);

// Renders each selected record (with an excerpt when the source is given)
// and prints it with a line break as one write under the error stream's
// lock, so records from several threads never interleave.
void print_diagnostics(const std::vector<cc_core::CcDiagnostic>& diagnostics,
                       const std::optional<std::string_view>& source, bool verbose);
// The same for one unit's records: a record in the unit named `unit_name`
// quotes `source`, one in another file (an included header, a name a line
// marker gave) quotes that file's own line, read once, or nothing when it
// cannot be read.
void print_diagnostics(const std::vector<cc_core::CcDiagnostic>& diagnostics,
                       std::string_view source, std::string_view unit_name, bool verbose,
                       DriverContext& ctx);

// The environment's current directory, or "." when it cannot tell.
std::string current_directory(DriverContext& ctx);

// The path relative to the current directory when it lies below it, else
// the path as written.
std::string relative_display_path(std::string_view path, DriverContext& ctx);

// The path relative to the project directory when it lies below it, else
// the path as written: the name a build gives a unit, the same from
// whichever directory the build is started.
std::string project_relative_path(std::string_view path, std::string_view project_dir);

}  // namespace cc::lib
