// Loading a project (a build file, or a .PRJ project by its extension) and
// the target listing of a loaded project.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "zmk/records.hpp"
#include "zmk/build_error.hpp"

namespace zmk {

// Whether the path's extension is "prj" in any ASCII case.
bool is_prj_path(std::string_view path);

// The graph of the project file: a .PRJ project is imported, anything else
// loads as a build file.
BuildResult<BuildGraph> load_project(const std::shared_ptr<fs::FileSystem>& fs, std::string_view path,
                                     const GraphOptions& options);

// One line per target, variants left out: name and kind padded to 20 and
// 12 characters, then "-> output" (or "deps=[...]" for a group) and
// " (default)" for a default target.
std::vector<std::string> list_target_lines(const BuildGraph& g);

}  // namespace zmk
