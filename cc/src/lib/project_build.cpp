// Detection of a project build: a build file or .PRJ project among the
// inputs, the command word "build" in first position, or one of the build
// system's own options.
//
// A build run loads the project and lists its targets or builds the
// selected ones, one after another in dependency order, after the
// project's and the targets' file actions and staging each built target's
// files (a foreign platform's with the host's own tools), or cleans, or
// writes the compilation database.
#include "lib/project_build.hpp"

#include <fmt/format.h>

#include <chrono>
#include <set>

#include "cc-core/text.hpp"
#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "cc/progress.hpp"
#include "env/environment.hpp"
#include "fs/caching_fs.hpp"
#include "lib/target_build.hpp"
#include "zmk/cas/manifest.hpp"
#include "zmk/clean.hpp"
#include "zmk/compdb.hpp"
#include "zmk/external.hpp"
#include "zmk/file_actions.hpp"
#include "lib/display.hpp"
#include "lib/dumps.hpp"
#include "lib/paths.hpp"
#include "zmk/graph.hpp"
#include "zmk/paths.hpp"
#include "zmk/project.hpp"
#include "zmk/text.hpp"
#include "zmk/write_scope.hpp"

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

bool is_atari_platform(std::string_view platform) { return zmk::platform_matches(platform, "atari"); }

// The project's own file actions, then each selected target's, in order;
// the first failure ends them.
actions::Status run_all_file_actions(fs::FileSystem& fs, const zmk::BuildGraph& graph,
                                     const std::vector<std::size_t>& selected) {
  for (const zmk::FileAction& a : graph.actions)
    if (auto done = actions::run_file_actions(fs, a); !done) return done;
  for (std::size_t i : selected)
    for (const zmk::FileAction& a : graph.targets[i].actions)
      if (auto done = actions::run_file_actions(fs, a); !done) return done;
  return base::ok;
}

// What the file actions of a run write, recorded for --clean: the project's
// and the selected targets', group targets' among them.
void record_file_action_outputs(fs::FileSystem& fs, const zmk::BuildGraph& graph,
                                const std::vector<std::size_t>& selected, std::string_view cache_root) {
  std::vector<std::string> written = cas::file_action_outputs(graph.actions);
  for (std::size_t i : selected) {
    std::vector<std::string> own = cas::file_action_outputs(graph.targets[i].actions);
    written.insert(written.end(), own.begin(), own.end());
  }
  cas::record_action_outputs(fs, cache_root, written);
}

void add_opt_flag_overrides(zmk::BuildGraph& graph, DriverContext& ctx) {
  const std::optional<std::string> value = ctx.env->var_opt("KZ_CC_OPT_FLAGS");
  if (!value) return;
  const std::string_view trimmed = zmk::trim(*value);
  if (trimmed.empty()) return;
  const std::string flag = "--flags=" + std::string(trimmed);
  for (zmk::TargetDef& t : graph.targets) {
    t.settings.cflags.push_back(flag);
    zmk::edit_unit_settings(t.units, [&](zmk::EffectiveSettings& s) { s.cflags.push_back(flag); });
  }
}

}  // namespace

zmk::BuildResult<BuildSummary> run_build(const BuildRequest& request, DriverContext& outer) {
  // The run reads its project through one cache of listings and metadata:
  // loading, the write checks and the freshness test look at the same
  // files, and any change the run makes forgets what it saw.
  const auto caching = std::make_shared<fs::CachingFs>(outer.fs);
  DriverContext ctx = outer;
  ctx.fs = caching;
  zmk::GraphOptions options{request.platform, request.config,      request.defines,
                            request.cc_override, request.ar_override, request.ld_override};
  auto loaded = zmk::load_project(ctx.fs, request.build_file, options);
  if (!loaded) return base::err(std::move(loaded).error());
  zmk::BuildGraph& graph = *loaded;
  const bool atari = is_atari_platform(graph.platform);
  if (atari) add_opt_flag_overrides(graph, ctx);

  build::RunState run;
  run.project_dir = graph.project_dir;
  run.unit_ctx = build::project_context(ctx, graph.project_dir);
  const std::optional<std::string> cache_dir = ctx.env->var_opt("KZ_CC_CACHE_DIR");
  const std::string_view cache_text = cache_dir ? zmk::trim(*cache_dir) : std::string_view();
  run.cache_root = zmk::graph::normalize_path(
      cache_text.empty() ? zmk::graph::join_path(graph.project_dir, ".zmk-cache") : std::string(cache_text));

  // The cache directory the environment names is the user's choice; every
  // other write stays inside the project.
  std::vector<std::string> user_dirs;
  if (!cache_text.empty()) user_dirs.push_back(run.cache_root);
  const actions::WriteScope scope(*ctx.fs, graph, user_dirs);

  BuildSummary summary;
  if (request.clean || request.clean_cache) {
    // The outputs go first, while the manifests that record them are there.
    if (request.clean) {
      const std::set<std::string> recorded = cas::recorded_outputs(*ctx.fs, run.cache_root);
      if (auto cleaned = actions::clean_outputs(*ctx.fs, graph, recorded, scope); !cleaned)
        return base::err(cleaned.error());
    }
    if (request.clean_cache) {
      if (auto removed = actions::remove_cache(*ctx.fs, run.cache_root); !removed) return base::err(removed.error());
    } else {
      actions::remove_manifests(*ctx.fs, run.cache_root);
    }
    return summary;
  }
  if (request.list_targets) {
    if (!request.targets.empty()) {
      if (auto selected = zmk::graph::select_targets(graph.targets, request.targets); !selected)
        return base::err(std::move(selected).error());
    }
    summary.lines = zmk::list_target_lines(graph);
    return summary;
  }

  auto selected = zmk::graph::select_targets(graph.targets, request.targets);
  if (!selected) return base::err(std::move(selected).error());
  if (auto allowed = actions::check_build_writes(*ctx.fs, graph, scope, run.cache_root); !allowed)
    return base::err(allowed.error());
  if (auto done = run_all_file_actions(*ctx.fs, graph, *selected); !done) return base::err(done.error());
  record_file_action_outputs(*ctx.fs, graph, *selected, run.cache_root);
  if (request.compdb) {
    // The headers go into the cache once for every project that shares it;
    // clangd reads the .clangd from wherever it is started, so the path is
    // absolute.
    std::string headers = zmk::graph::join_path(run.cache_root, "headers");
    if (!zmk::graph::is_absolute_path(zmk::graph::host_flavor(), headers))
      headers = zmk::graph::normalize_path(zmk::graph::join_path(current_directory(ctx), headers));
    auto written = actions::write_compdb_files(*ctx.fs, graph, *request.compdb, headers);
    if (!written) return base::err(std::move(written).error());
    if (*written) summary.notes.push_back(std::move(**written));
    return summary;
  }
  // Temporaries of writes that an interrupted run left behind; a minute's
  // margin spares those of a run still going beside this one.
  const fs::Timestamp now = fs::SystemClock().now();
  // Nothing the run reads lies in the cache root's own listing: its mark
  // goes past the cache of what was seen.
  const actions::CacheRunMark mark(*caching->inner(), run.cache_root, fs::system_time_from_timestamp({now.secs - 60, now.nanos}));
  run.stat_index = cas::load_stat_index(*ctx.fs, run.cache_root);
  run.program_identity = build::program_identity(ctx, run.stat_index);
  std::map<std::string, std::size_t> fresh_outputs;
  for (std::size_t i : *selected) {
    const zmk::TargetDef& target = graph.targets[i];
    if (target.kind == zmk::TargetKind::Group) continue;
    if (!request.syntax_only &&
        cas::target_is_fresh(*ctx.fs, run.cache_root, run.program_identity, target, graph, run.stat_index)) {
      // A fresh library's or object's bytes are read only when a target
      // that links it is built: a no-op build reads none of them.
      if (target.kind == zmk::TargetKind::Library || target.kind == zmk::TargetKind::Object) fresh_outputs.insert_or_assign(target.name, i);
      summary.fresh.push_back(target.output);
      continue;
    }
    for (const std::string& name : target.deps) {
      const auto it = fresh_outputs.find(name);
      if (it == fresh_outputs.end()) continue;
      const zmk::TargetDef& dep = graph.targets[it->second];
      if (auto bytes = ctx.fs->read(dep.output))
        (dep.kind == zmk::TargetKind::Library ? run.built_libraries : run.built_objects)
            .insert_or_assign(dep.name, std::move(*bytes));
      fresh_outputs.erase(it);
    }
    std::vector<std::string> dep_outputs;
    for (const std::string& name : target.deps) {
      for (const zmk::TargetDef& other : graph.targets) {
        if (other.name != name) continue;
        if (other.kind != zmk::TargetKind::Group) dep_outputs.push_back(other.output);
        break;
      }
    }
    auto built = atari ? build::build_target(target, request, ctx, run, summary)
                       : actions::build_external_target(target, graph, request, ctx, summary);
    if (!built) return base::err(std::move(built).error());
    built->extra_inputs.insert(built->extra_inputs.end(), dep_outputs.begin(), dep_outputs.end());
    if (!request.syntax_only) {
      for (const zmk::StageEntry& entry : target.files_stage)
        if (auto staged = actions::stage_files(*ctx.fs, entry); !staged) return base::err(staged.error());
      cas::write_target_manifest(*ctx.fs, run.cache_root, run.program_identity, target, graph,
                                 {built->inputs, built->extra_inputs, built->extra_outputs}, run.stat_index);
    }
  }
  if (!request.syntax_only) cas::save_stat_index(run.stat_index, *ctx.fs, run.cache_root);
  return summary;
}

namespace {

// Prints a successful run's report: its lines, then one closing line.
void print_report(const BuildRequest& request, const BuildSummary& summary, DriverContext& ctx,
                  std::chrono::steady_clock::time_point started) {
  std::string text;
  for (const std::string& line : summary.lines) text += line + "\n";
  if (!text.empty()) (void)write_stdout_text(text);
  for (const std::string& note : summary.notes) main::print_stderr("da-zo: note: " + note + "\n");
  const DisplaySettings& d = request.display;
  if (d.progress) {
    const auto elapsed = std::chrono::steady_clock::now() - started;
    if (request.clean_cache) {
      progress::status_line(d, "Cleaned", "build cache");
    } else if (request.clean) {
      progress::status_line(d, "Cleaned", "build outputs");
    } else if (summary.outputs.size() == 1) {
      const std::string& path = summary.outputs.front();
      auto bytes = ctx.fs->read(path);
      main::print_stderr((bytes ? progress::finished_line_with_sizes(d, path, *bytes, elapsed)
                                : progress::finished_line(d, path, elapsed)) +
                         "\n");
    } else if (summary.outputs.empty() && !summary.fresh.empty()) {
      progress::status_line(d, "Fresh",
                            fmt::format("{} target(s) up to date ({} cached)", summary.fresh.size(), summary.cached));
    } else if (summary.outputs.size() > 1) {
      main::print_stderr(progress::finished_line(d, fmt::format("{} targets", summary.outputs.size()), elapsed) + "\n");
    }
  } else if (request.verbose && !request.quiet) {
    std::string built;
    for (const std::string& path : summary.outputs) built += fmt::format("da-zo: built {}\n", path);
    if (!built.empty()) main::print_stderr(built);
  }
}

}  // namespace

int run_project_build(const BuildRequest& request, DriverContext& ctx) {
  const auto started = std::chrono::steady_clock::now();
  auto summary = run_build(request, ctx);
  if (!summary) {
    main::print_stderr("da-zo: " + summary.error().display() + "\n");
    return 1;
  }
  print_report(request, *summary, ctx, started);
  return 0;
}

}  // namespace cc::lib
