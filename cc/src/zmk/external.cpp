// The build of a foreign-platform target. Nothing goes through the
// content-addressed cache: every unit compiles on every build of its
// target, side by side on the work pool, and the results are taken in unit
// order, so the failure reported is the first unit's, not the first to end.
#include "zmk/external.hpp"

#include <fmt/format.h>

#include <optional>

#include "fs/file_system.hpp"
#include "lib/work_pool.hpp"
#include "process/process_host.hpp"
#include "zmk/graph.hpp"
#include "zmk/paths.hpp"

namespace cc::actions {

namespace zp = zmk::graph;

namespace {

// Decides both whether a compile is asked for a dependency list and whether one is read
// afterwards. The two must agree: a list that is expected but was never asked for would be entered
// as a missing input and keep the target from being fresh.
bool has_dependency_file(const zmk::BuildUnit& unit) {
  return unit.kind == zmk::UnitKind::C || unit.kind == zmk::UnitKind::AsmPp;
}

// When `started` is false only `start_error` means anything; otherwise the exit result and the
// error output are filled in.
struct Ran {
  bool started = false;
  std::string start_error;
  bool succeeded = false;
  std::string stderr_text;
};

// Compiles call this from several pool threads at once, so the command and the result are locals.
// The tool runs in `dir`, against which relative paths in its arguments are resolved.
Ran run_tool(DriverContext& ctx, const std::string& program, const std::vector<std::string>& args,
             const std::string& dir) {
  process::ProcessCommand command(program);
  for (const std::string& a : args) command.arg(a);
  command.current_dir(dir);
  Ran ran;
  auto out = ctx.process->output(std::move(command));
  if (!out.ok()) {
    ran.start_error = out.error().text();
    return ran;
  }
  ran.started = true;
  ran.succeeded = out->status.success();
  ran.stderr_text = out->stderr_text();
  return ran;
}

}  // namespace

// Platform, configuration and target each get a level, so builds that differ in one of them do not
// overwrite each other's objects: target app in /p gives /p/.zmk-cache/ext-obj/linux/debug/app.
std::string external_object_dir(const zmk::BuildGraph& graph, const zmk::TargetDef& target) {
  std::string dir = graph.project_dir;
  for (const std::string& part : {std::string(".zmk-cache"), std::string("ext-obj"), graph.platform, graph.config,
                                  target.name})
    dir = zp::join_path(dir, part);
  return dir;
}

// The index keeps units of the same file name apart: src/util.c at 0 and lib/util.c at 3 become
// 0_util.o and 3_util.o. The dependency list's name is built from this path too, so both callers
// must pass the same index.
std::string external_object_path(const std::string& object_dir, std::size_t index, std::string_view unit_path) {
  std::string stem = zp::file_name(unit_path);
  // Only the last extension goes, so main.tab.c gives main.tab. A dot in first place starts the
  // name and is kept.
  if (const std::size_t dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
  if (stem.empty()) stem = "unit";
  return zp::join_path(object_dir, fmt::format("{}_{}.o", index, stem));
}

std::vector<std::string> read_make_dependencies(std::string_view text, std::string_view dir) {
  std::vector<std::string> out;
  std::string name;
  bool after_colon = false;
  const auto flush = [&] {
    if (name.empty()) return;
    if (!after_colon) {
      // Still the rule's target: its name ends with the colon.
      if (name.back() == ':') after_colon = true;
    } else if (name.back() != ':') {
      // `after_colon` stays set to the end of the text, so the target of a later rule, such as
      // "a.h:", is recognised by its own colon and left out.
      out.push_back(zp::resolve_path(dir, name));
    }
    name.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A backslash at a line's end continues the rule and separates names like a blank. For a CR LF
    // ending both characters are skipped.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\n' || text[i + 1] == '\r')) {
      flush();
      ++i;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == ' ') {
      // An escaped blank belongs to the name. A backslash before another character falls through
      // to the last branch and is kept, so C:\inc\a.h survives.
      name += ' ';
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      flush();
    } else if (c == ':' && !after_colon && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\t' ||
                                            text[i + 1] == '\n' || text[i + 1] == '\r')) {
      // Only a colon followed by a blank, a line end or the end of the text closes the target, so
      // the drive colon in "C:/out/a.o: x.c" does not.
      name += c;
      flush();
    } else {
      name += c;
    }
  }
  // The text may end without a newline, with the last name still pending.
  flush();
  return out;
}

// Runs on a pool thread and reports failure as plain text, which the caller wraps in a build
// error. Success gives the path to link, or an empty string when only the syntax was checked.
base::Result<std::string, std::string> run_external_compiler(std::size_t index, const zmk::BuildUnit& unit,
                                                             const zmk::TargetDef& target,
                                                             const zmk::BuildGraph& graph,
                                                             const lib::BuildRequest& request, DriverContext& ctx) {
  // Prebuilt units need no compile and go to the link under their own path.
  if (unit.kind == zmk::UnitKind::Object || unit.kind == zmk::UnitKind::Archive) return unit.path;
  // The caller has already refused a target without a compiler. The program is the target's, while
  // the options below come from the unit's own settings.
  const std::string compiler = target.settings.compiler.value_or("");
  const std::string object = external_object_path(external_object_dir(graph, target), index, unit.path);
  std::vector<std::string> args;
  args.emplace_back(request.syntax_only ? "-fsyntax-only" : "-c");
  const auto options = zp::render_settings_options(*unit.settings);
  args.insert(args.end(), options.begin(), options.end());
  if (!request.syntax_only && has_dependency_file(unit)) {
    args.emplace_back("-MD");
    args.emplace_back("-MF");
    // The list lies beside the object, as 0_util.o.d for 0_util.o, where build_external_target
    // looks for it after the link.
    args.push_back(object + ".d");
  }
  args.push_back(unit.path);
  if (!request.syntax_only) {
    args.emplace_back("-o");
    args.push_back(object);
  }
  const Ran ran = run_tool(ctx, compiler, args, graph.project_dir);
  if (!ran.started) return base::err(fmt::format("failed to invoke external compiler '{}': {}", compiler, ran.start_error));
  if (!ran.succeeded)
    return base::err(fmt::format("external compiler '{}' failed on '{}':\n{}", compiler, unit.path, ran.stderr_text));
  if (request.syntax_only) return std::string();
  // An exit status of 0 is not enough: a missing object is reported here with its source, rather
  // than later by the linker.
  if (!ctx.fs->exists(object))
    return base::err(
        fmt::format("external compiler '{}' exited 0 on '{}' without producing '{}'", compiler, unit.path, object));
  return object;
}

zmk::BuildResult<lib::build::TargetOutputs> build_external_target(const zmk::TargetDef& target,
                                                                  const zmk::BuildGraph& graph,
                                                                  const lib::BuildRequest& request,
                                                                  DriverContext& ctx, lib::BuildSummary& summary) {
  const auto fail = [](std::string message) { return base::err(zmk::BuildError(std::move(message))); };
  if (!target.settings.compiler)
    return fail(fmt::format("target '{}' on non-68k platform '{}' requires an explicit compiler (set `compiler = "
                            "\"...\"` in `platform \"{}\"` or pass `--cc <compiler>`)",
                            target.name, graph.platform, graph.platform));
  const std::string compiler = *target.settings.compiler;
  const std::string parent = zp::parent_path(target.output);
  if (!parent.empty())
    if (auto made = ctx.fs->create_dir_all(parent); !made.ok())
      return fail(fmt::format("cannot create output directory '{}': {}", parent, made.error().text()));
  const std::string object_dir = external_object_dir(graph, target);
  if (auto made = ctx.fs->create_dir_all(object_dir); !made.ok())
    return fail(fmt::format("cannot create object directory '{}': {}", object_dir, made.error().text()));

  // One slot per unit, sized before the pool starts, lets each thread write its own element
  // without a lock. A slot is empty until its compile has run, and the loop after the pool reads
  // them all, so every index must have been visited by then.
  std::vector<std::optional<base::Result<std::string, std::string>>> made(target.units.size());
  lib::parallel_for(target.units.size(), [&](std::size_t i) {
    made[i].emplace(run_external_compiler(i, target.units[i], target, graph, request, ctx));
  });
  std::vector<std::string> objects;
  for (auto& result : made) {
    if (!result->ok()) return fail(std::move(*result).error());
    ++summary.compiled;
    if (!request.syntax_only) objects.push_back(std::move(*result).value());
  }
  lib::build::TargetOutputs out;
  // A syntax check ends here: nothing is linked, and neither inputs nor an output are recorded.
  if (request.syntax_only) return out;
  // Objects named in the settings follow those of the units. They count towards an object target's
  // limit too: one unit and one such object make 2, which is refused.
  objects.insert(objects.end(), target.settings.objects.begin(), target.settings.objects.end());

  const auto run_step = [&](const char* what, const std::string& program,
                            const std::vector<std::string>& args) -> zmk::BuildResult<void> {
    const Ran ran = run_tool(ctx, program, args, graph.project_dir);
    if (!ran.started) return fail(fmt::format("failed to invoke external {} '{}': {}", what, program, ran.start_error));
    if (!ran.succeeded) return fail(fmt::format("external {} '{}' failed:\n{}", what, program, ran.stderr_text));
    if (!ctx.fs->exists(target.output))
      return fail(fmt::format("external {} '{}' exited 0 without producing '{}'", what, program, target.output));
    return {};
  };
  const zmk::EffectiveSettings& s = target.settings;
  switch (target.kind) {
    case zmk::TargetKind::Executable: {
      std::vector<std::string> args = objects;
      // Outputs of dependencies and libraries come after the objects, because linkers commonly
      // search archives from left to right for symbols still undefined. A dependency that names no
      // target of the graph adds nothing.
      for (const std::string& dep : target.deps)
        if (auto at = zp::find_target(graph.targets, dep)) args.push_back(graph.targets[*at].output);
      for (const std::string& dir : s.lib_dirs) args.push_back("-L" + dir);
      // Both spellings are accepted: "m" becomes "-lm", and "-lm" stays as it is.
      for (const std::string& lib : s.libs) args.push_back(lib.starts_with("-l") ? lib : "-l" + lib);
      // Three states: unset adds no option and leaves the choice to the linker, while true and
      // false are each passed on explicitly.
      if (s.lto) args.emplace_back(*s.lto ? "-flto" : "-fno-lto");
      args.insert(args.end(), s.ldflags.begin(), s.ldflags.end());
      args.emplace_back("-o");
      args.push_back(target.output);
      // The compiler serves as the linker by default; as a compiler driver it brings in its own
      // startup files and runtime libraries.
      if (auto linked = run_step("linker", s.linker.value_or(compiler), args); !linked) return base::err(linked.error());
      break;
    }
    case zmk::TargetKind::Library: {
      // In ar's letters, r adds or replaces members, c creates the archive without a warning and s
      // writes the symbol index the linker uses.
      std::vector<std::string> args = {"rcs", target.output};
      args.insert(args.end(), objects.begin(), objects.end());
      if (auto archived = run_step("archiver", s.archiver.value_or("ar"), args); !archived)
        return base::err(archived.error());
      break;
    }
    case zmk::TargetKind::Object: {
      // As on the Atari, an object target is one unit's object: a second
      // would be left out of the output without a word.
      if (objects.empty()) return fail(fmt::format("object target '{}' produced no object files", target.name));
      if (objects.size() != 1)
        return fail(fmt::format("object target '{}' must have exactly 1 translation unit (found {})", target.name,
                                objects.size()));
      if (auto copied = ctx.fs->copy(objects.front(), target.output); !copied.ok())
        return fail(fmt::format("failed to copy object to '{}': {}", target.output, copied.error().text()));
      break;
    }
    case zmk::TargetKind::Group:
      // A group's units have been compiled by now, but it has no output, so it leaves before
      // inputs and output are recorded.
      return out;
  }

  // The headers each unit read, as its compiler listed them. A compile that
  // left no list names the missing file instead: an input that cannot be
  // read keeps the target from ever counting as fresh.
  for (std::size_t i = 0; i < target.units.size(); ++i) {
    if (!has_dependency_file(target.units[i])) continue;
    const std::string list = external_object_path(object_dir, i, target.units[i].path) + ".d";
    auto text = ctx.fs->read_to_string(list);
    if (!text.ok()) {
      out.inputs.push_back(list);
      continue;
    }
    // The compiler ran in the project directory, so relative names in its list are resolved
    // against that.
    for (std::string& header : read_make_dependencies(*text, graph.project_dir)) out.inputs.push_back(std::move(header));
  }
  summary.outputs.push_back(target.output);
  return out;
}

}  // namespace cc::actions
