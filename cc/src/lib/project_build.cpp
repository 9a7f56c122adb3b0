// Detection of a project build: a build file or .PRJ project among the
// inputs, the command word "build" in first position, or one of the build
// system's own options.
//
// Of the build modes only the target listing is part of this build; the
// others are reported as unavailable and fail.
#include "lib/project_build.hpp"

#include "cc-core/text.hpp"
#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "lib/paths.hpp"
#include "zmk/graph.hpp"
#include "zmk/project.hpp"

namespace cc::lib {
bool is_build_file_path(std::string_view path) {
  const auto ext = extension(path);
  using cc_core::text::equals_ascii_nocase;
  return ext && (equals_ascii_nocase(*ext, "zmk") || equals_ascii_nocase(*ext, "prj"));
}

std::optional<BuildRequest> detect_project_build(const DriverOptions& opts,
                                                 std::string_view current_dir) {
  const bool first_is_build = !opts.inputs.empty() && paths_equal(opts.inputs.front(), "build");
  if (!opts.clean && !opts.clean_cache && !opts.list_targets) {
    bool any_build_file = false;
    for (const std::string& in : opts.inputs) any_build_file |= is_build_file_path(in);
    if (!any_build_file && !opts.compdb && !first_is_build) return std::nullopt;
  }

  BuildRequest r;
  std::optional<std::string> build_file;
  for (std::size_t i = 0; i < opts.inputs.size(); ++i) {
    const std::string& in = opts.inputs[i];
    if (i == 0 && first_is_build) continue;
    if (!build_file && is_build_file_path(in)) {
      build_file = join_path(current_dir, in);
      continue;
    }
    r.targets.push_back(in);
  }
  r.build_file = build_file ? *build_file : join_path(current_dir, "build.zmk");
  for (const std::string& d : opts.defines) {
    const std::size_t eq = d.find('=');
    if (eq == std::string::npos) {
      r.defines.emplace_back(d, "1");
    } else {
      r.defines.emplace_back(d.substr(0, eq), d.substr(eq + 1));
    }
  }
  r.platform = opts.platform.value_or("atari");
  r.config = opts.config ? *opts.config : (opts.debug ? "debug" : "release");
  r.cc_override = opts.cc_override;
  r.ar_override = opts.ar_override;
  r.ld_override = opts.ld_override;
  r.compdb = opts.compdb;
  r.display = opts.display;
  r.clean = opts.clean;
  r.clean_cache = opts.clean_cache;
  r.list_targets = opts.list_targets;
  r.syntax_only = opts.syntax_only;
  r.verbose = opts.verbose;
  r.quiet = opts.quiet;
  return r;
}

namespace {

// Loads the project and prints its targets; a bad project, or a target
// name that names none of them, is an error.
int list_targets(const BuildRequest& request, DriverContext& ctx) {
  zmk::GraphOptions options{request.platform, request.config,      request.defines,
                            request.cc_override, request.ar_override, request.ld_override};
  auto graph = zmk::load_project(ctx.fs, request.build_file, options);
  if (!graph) {
    main::print_stderr("da-zo: " + graph.error().display() + "\n");
    return 1;
  }
  if (!request.targets.empty()) {
    if (auto selected = zmk::graph::select_targets(graph->targets, request.targets); !selected) {
      main::print_stderr("da-zo: " + selected.error().display() + "\n");
      return 1;
    }
  }
  std::string text;
  for (const std::string& line : zmk::list_target_lines(*graph)) text += line + "\n";
  main::print_stdout(text);
  return 0;
}

}  // namespace

int run_project_build(const BuildRequest& request, DriverContext& ctx) {
  if (request.list_targets && !request.clean && !request.clean_cache)
    return list_targets(request, ctx);
  main::print_stderr("da-zo: error: the build system is not available in this build\n");
  return 1;
}

}  // namespace cc::lib
