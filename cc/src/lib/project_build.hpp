// Whether a command line asks for a build-system run, and the request that
// the build driver takes over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cc/driver_options.hpp"
#include "zmk/build_error.hpp"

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

// What a successful run did: the outputs built and found up to date, the
// lines of a listing, and the units compiled and taken from the cache.
struct BuildSummary {
  std::vector<std::string> outputs;
  std::vector<std::string> fresh;
  std::vector<std::string> lines;
  // Notes for the error stream, each shown as "da-zo: note: {}".
  std::vector<std::string> notes;
  std::uint64_t compiled = 0;
  std::uint64_t cached = 0;
};

// An extension "zmk" or "prj" in any ASCII case.
bool is_build_file_path(std::string_view path);

// The request when the command line asks for a project build; the current
// directory only places the default build file, it is never searched.
std::optional<BuildRequest> detect_project_build(const DriverOptions& opts,
                                                 std::string_view current_dir);

// One run of the build system: load the project, then list its targets or
// build the selected ones.
zmk::BuildResult<BuildSummary> run_build(const BuildRequest& request, DriverContext& ctx);

// Runs the build of a request and reports it; the exit code.
int run_project_build(const BuildRequest& request, DriverContext& ctx);

}  // namespace cc::lib
