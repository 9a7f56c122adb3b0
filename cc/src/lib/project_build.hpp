// Whether a command line asks for a build-system run, and the request that
// the build driver takes over.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cc/driver_options.hpp"

namespace cc {
struct DriverContext;
}

namespace cc::lib {

struct BuildRequest {
  std::string build_file;  // the build file or .PRJ project to load
  std::vector<std::string> targets;
  std::vector<std::pair<std::string, std::string>> defines;
  std::string platform;
  std::string config;
  std::optional<std::string> cc_override;
  std::optional<std::string> ar_override;
  std::optional<std::string> ld_override;
  std::optional<std::string> compdb;
  DisplaySettings display;
  bool clean = false;
  bool clean_cache = false;
  bool list_targets = false;
  bool syntax_only = false;
  bool verbose = false;
  bool quiet = false;

  friend bool operator==(const BuildRequest&, const BuildRequest&) = default;
};

// An extension "zmk" or "prj" in any ASCII case.
bool is_build_file_path(std::string_view path);

// The request when the command line asks for a project build; the current
// directory only places the default build file, it is never searched.
std::optional<BuildRequest> detect_project_build(const DriverOptions& opts,
                                                 std::string_view current_dir);

// Runs the build of a request and reports it; the exit code.
int run_project_build(const BuildRequest& request, DriverContext& ctx);

}  // namespace cc::lib
