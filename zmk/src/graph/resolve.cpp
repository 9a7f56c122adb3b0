/*
 * Turns a target template into a finished TargetDef. resolve_target works on a copy of the
 * template's scope, evaluates the body and then the overrides in it, and derives format, file
 * name, output path, dependencies and units in that order, since each step needs results of
 * earlier ones. A dependency with overrides becomes a variant of its own, resolved by a recursive
 * call and recorded in defs, variants and resolved, which all levels share. The first error ends
 * the resolution and is passed up.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "zmk/eval.hpp"
#include "zmk/graph.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace zmk::graph {

namespace {

// Only executables depend on the platform here; libraries, objects and groups take Elf as a
// neutral value, since kind_extension does not look at the format for them.
OutputFormat default_format(TargetKind kind, std::string_view platform) {
  if (kind != TargetKind::Executable) return OutputFormat::Elf;
  return platform_matches(platform, "atari") ? OutputFormat::Prg : OutputFormat::Host;
}

std::string kind_extension(TargetKind kind, OutputFormat format, std::string_view platform) {
  switch (kind) {
    case TargetKind::Library: return ".a";
    case TargetKind::Object: return ".o";
    case TargetKind::Group: return "";
    case TargetKind::Executable: return default_extension(format, platform);
  }
  return "";
}

// Variant names have the form "name#hash". Cutting at the '#' gives the variant the same file name
// as its base target; the hash goes into the directory instead.
std::string_view base_name(std::string_view name) {
  return name.substr(0, name.find('#'));
}

void set_text(Variables& vars, const char* name, std::string value) {
  vars[name] = BuildValue{std::move(value)};
}

// The last name of a variant's output path; "{name}.a" when it has none.
std::string file_name_of(const std::string& output, const std::string& name) {
  std::string f = file_name(output);
  return f.empty() ? name + ".a" : f;
}

}  // namespace

// The standard 64-bit FNV-1a: XOR first, then multiply, with unsigned wrap-around as part of the
// algorithm. Bytes are read as unsigned char, so values above 127 are not sign-extended. Variant
// names and directories come from the result, so changing it renames them all.
std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

BuildResult<TargetDef> resolve_target(EvalContext& ctx, const TargetTemplate& tmpl,
                                      const std::optional<StmtList>& overrides, TemplateMap& defs,
                                      std::vector<std::string>& variants, TargetMap& resolved) {
  const GraphOptions& opts = *ctx.options;
  const bool imported = tmpl.imported_project.has_value();
  // 1. The working scope.
  TargetScope scope = tmpl.scope;
  // These fields describe one target, so they start empty and are not inherited. What stays in the
  // copy, such as settings, variables and deps, is inherited. An imported target also loses the
  // output directory but keeps the actions.
  scope.filename.reset();
  scope.ext.reset();
  scope.default_.reset();
  scope.format.reset();
  if (imported) scope.output_dir.reset();
  scope.sources.clear();
  scope.files_stage.clear();
  scope.glob_dirs.clear();
  scope.export_includes.clear();
  scope.export_defines.clear();
  if (!imported) scope.actions.clear();
  // Inherited directories count as the target's own, so a later export_includes = ... does not
  // drop them from settings.includes.
  scope.own_includes = scope.settings.includes;

  // 2. The target's variables.
  const OutputFormat def_format = default_format(tmpl.kind, opts.platform);
  set_text(scope.vars, "target", tmpl.name);
  set_text(scope.vars, "zmk_dir", to_slash_path(tmpl.decl_dir));
  // The body may refer to these variables before the format is known, so they start from the
  // default format: on Atari an executable "game" begins as "GAME" and ".PRG". They are set again
  // once the real name is settled.
  std::string provisional = output_stem(base_name(tmpl.name), tmpl.kind, def_format);
  set_text(scope.vars, "filename", provisional);
  set_text(scope.vars, "name", provisional);
  set_text(scope.vars, "ext", kind_extension(tmpl.kind, def_format, opts.platform));

  // 3. Body and overrides.
  if (auto r = eval_build_file(ctx, tmpl.body, scope, tmpl.decl_dir, tmpl.file, false); !r)
    return base::err(std::move(r).error());
  // The overrides run after the body in the same scope, so they replace its scalar values and can
  // extend its lists.
  if (overrides) {
    if (auto r = eval_build_file(ctx, *overrides, scope, tmpl.decl_dir, tmpl.file, false); !r)
      return base::err(std::move(r).error());
  }

  // 4. Tool overrides of the command line.
  if (opts.compiler) scope.settings.compiler = opts.compiler;
  if (opts.archiver) scope.settings.archiver = opts.archiver;
  if (opts.linker) scope.settings.linker = opts.linker;

  // 5. Format.
  OutputFormat format = def_format;
  // An explicit format wins, then the extension, then the suffix of the file name: ext = "ttp"
  // gives Ttp, and "GAME.TOS" gives Tos. If ext is set, the file name is not consulted even when
  // ext names no format. An unknown suffix keeps the default and is no error.
  if (scope.format) {
    format = *scope.format;
  } else if (tmpl.kind == TargetKind::Executable) {
    std::optional<OutputFormat> parsed;
    if (scope.ext) {
      std::string_view e = *scope.ext;
      while (e.starts_with('.')) e.remove_prefix(1);
      parsed = parse_output_format(e);
    } else if (scope.filename) {
      std::size_t dot = scope.filename->rfind('.');
      if (dot != std::string::npos) parsed = parse_output_format(std::string_view(*scope.filename).substr(dot + 1));
    }
    if (parsed) format = *parsed;
  }

  // 6. and 7. File name, stem and extension.
  std::string file_name = scope.filename ? *scope.filename : output_stem(base_name(tmpl.name), tmpl.kind, format);
  std::string stem = file_name;
  std::string ext;
  if (tmpl.kind == TargetKind::Group) {
    ext.clear();
  } else if (scope.ext) {
    // A set extension leaves the dots of the file name in the stem. "prg" becomes ".prg", while an
    // empty extension stays empty and gives a file without one.
    ext = (scope.ext->empty() || scope.ext->starts_with('.')) ? *scope.ext : "." + *scope.ext;
  } else {
    std::size_t dot = file_name.rfind('.');
    std::string_view after = dot == std::string::npos ? "" : std::string_view(file_name).substr(dot + 1);
    // The last dot splits the name only when text stands on both sides and no separator follows
    // it. "demo.v2" gives "demo" and ".v2"; ".profile", "demo." and "out.d/demo" stay whole and
    // get the default extension.
    if (dot != std::string::npos && dot != 0 && dot + 1 < file_name.size() &&
        after.find_first_of("/\\") == std::string_view::npos) {
      stem = file_name.substr(0, dot);
      ext = file_name.substr(dot);
    } else {
      ext = kind_extension(tmpl.kind, format, opts.platform);
    }
  }
  set_text(scope.vars, "filename", stem);
  set_text(scope.vars, "name", stem);
  set_text(scope.vars, "ext", ext);

  // 8. Output directory and path.
  std::string out_dir;
  if (imported) {
    // Imported projects build into a cache directory of their own, whatever output_dir their body
    // sets, so their files do not mix with the project's.
    out_dir = join_path(join_path(join_path(ctx.project_dir, ".zmk-cache"), "deps"), *tmpl.imported_project);
  } else {
    out_dir = scope.output_dir ? *scope.output_dir : ctx.project_dir;
  }
  std::string output = normalize_path(join_path(out_dir, stem + ext));

  // 9. Default.
  bool is_default = scope.default_ ? *scope.default_ : !imported;

  // 10. Dependencies.
  std::vector<std::string> dep_names;
  for (const DepEntry& d : scope.deps) {
    auto found = defs.find(d.name);
    if (found == defs.end())
      return base::err(error_at(fmt::format("target '{}' depends on unknown target '{}'", tmpl.name, d.name), d.span,
                                tmpl.file));
    std::string dep = d.name;
    if (d.overrides) {
      TargetKind k = found->second.kind;
      if (k != TargetKind::Library && k != TargetKind::Object)
        return base::err(error_at(
            fmt::format("parameterised dependency overrides are only supported on 'library' or 'object' targets, "
                        "not '{}'",
                        d.name),
            d.span, tmpl.file));
      // Equal override blocks hash alike, so targets that ask for the same variant share one build
      // of it. The width 8 is a minimum that pads with zeros: 0x1a2b gives "00001a2b", and larger
      // values use up to 16 digits.
      std::string hash = fmt::format("{:08x}", fnv1a64(debug(*d.overrides)));
      dep = d.name + "#" + hash;
      auto& in_progress = ctx.variants_in_progress;
      // The in-progress check stops endless recursion when a variant depends on itself through
      // others: the name is recorded as a dependency, but it is not resolved again.
      if (!resolved.count(dep) && !defs.count(dep) && !in_progress.count(dep)) {
        // Each variant made inside another is resolved inside it: the
        // chain is bounded like any nesting.
        if (in_progress.size() >= kMaxVariantDepth)
          return base::err(error_at(
              fmt::format("parameterised dependencies nest more than {} deep at '{}'", kMaxVariantDepth, d.name),
              d.span, tmpl.file));
        TargetTemplate copy = found->second;
        copy.name = dep;
        in_progress.insert(dep);
        auto r = resolve_target(ctx, copy, d.overrides, defs, variants, resolved);
        // The mark is removed before the error check, so a failed variant does not stay marked and
        // count towards the depth limit.
        in_progress.erase(dep);
        if (!r) return base::err(std::move(r).error());
        TargetDef v = std::move(*r);
        // The file name is the same for each variant of a library, so the hash directory keeps
        // them from overwriting one another.
        v.output_dir = join_path(join_path(join_path(ctx.project_dir, ".zmk-cache"), "variants"), hash);
        std::string fname = file_name_of(v.output, d.name);
        v.output = join_path(v.output_dir, fname);
        v.default_ = false;
        defs.insert_or_assign(dep, std::move(copy));
        // Added after the recursive call has returned, so a variant created inside another is
        // listed before it.
        variants.push_back(dep);
        resolved.insert_or_assign(dep, std::move(v));
      }
    }
    // Two entries may lead to the same final name, so duplicates are checked here; the first
    // position is kept.
    if (std::find(dep_names.begin(), dep_names.end(), dep) == dep_names.end()) dep_names.push_back(std::move(dep));
  }

  // 11. Units.
  // Units without settings of their own share one copy of the target's;
  // a later change to it copies once for all of them.
  std::vector<BuildUnit> units;
  units.reserve(scope.sources.size());
  const UnitSettings shared(scope.settings);
  for (const SourceEntry& src : scope.sources) {
    BuildUnit u;
    u.path = src.path;
    if (src.overrides) {
      // The overrides run in a copy of the finished scope, so they add to the target's settings
      // without changing them for other sources. Only the settings are taken back; anything else
      // the block assigns is discarded with the copy. Paths in it are relative to the source
      // entry's own directory.
      TargetScope unit_scope = scope;
      unit_scope.sources.clear();
      if (auto r = eval_build_file(ctx, *src.overrides, unit_scope, src.base_dir, tmpl.file, false); !r)
        return base::err(std::move(r).error());
      u.settings = std::move(unit_scope.settings);
    } else {
      u.settings = shared;
    }
    auto kind = classify_source(src.path);
    if (!kind)
      return base::err(error_at(fmt::format("unsupported source file extension in '{}'", src.path), tmpl.span,
                                tmpl.file));
    u.kind = *kind;
    units.push_back(std::move(u));
  }

  // 12. The target.
  TargetDef def;
  // The scope is moved from below, so this has to come after the units, which copy from it.
  def.name = tmpl.name;
  def.filename = std::move(stem);
  def.ext = std::move(ext);
  def.output_dir = std::move(out_dir);
  def.output = std::move(output);
  def.settings = std::move(scope.settings);
  def.units = std::move(units);
  def.deps = std::move(dep_names);
  def.actions = std::move(scope.actions);
  def.files_stage = std::move(scope.files_stage);
  def.glob_dirs = std::move(scope.glob_dirs);
  def.export_includes = std::move(scope.export_includes);
  def.export_defines = std::move(scope.export_defines);
  def.default_ = is_default;
  def.kind = tmpl.kind;
  def.format = format;
  return def;
}

// Rewrites a relative path only if it names a known file under base_dir. With base "/p" and
// "/p/gen/cfg.h" known, "gen/cfg.h" becomes "/p/gen/cfg.h", while "stdio.h" stays as it is for the
// compiler to search. Absolute paths are left alone.
void rebase_known_paths(std::string_view base_dir, const PathSet& known, std::vector<std::string>& paths) {
  if (known.empty()) return;
  for (std::string& p : paths) {
    if (is_absolute_path(host_flavor(), p)) continue;
    std::string n = normalize_path(join_path(base_dir, p));
    if (known.count(n)) p = std::move(n);
  }
}

}  // namespace zmk::graph
