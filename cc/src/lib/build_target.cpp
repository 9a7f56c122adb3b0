// The build of one target of the Atari platform: every unit compiled side
// by side on the work pool, the results taken up in unit order (warnings
// printed, counters kept, failures gathered), the definition check across
// the units, the extra objects added, and then the program linked, the
// archive packed or the single object written. A target that asks for
// link-time optimisation compiles its plain C units as one object,
// "lto_merged.o", first among the objects.
#include <fmt/format.h>

#include <algorithm>

#include "ar-core/archive.hpp"
#include "atari_text/codec.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/lib/lto_compile.hpp"
#include "cc/console.hpp"
#include "cc/progress.hpp"
#include "cc/driver_context.hpp"
#include "fs/file_system.hpp"
#include "fs/input.hpp"
#include "fs/output.hpp"
#include "lib/display.hpp"
#include "lib/modes.hpp"
#include "lib/paths.hpp"
#include "lib/runtime_build.hpp"
#include "lib/target_build.hpp"
#include "lib/work_pool.hpp"
#include "zmk/paths.hpp"

namespace cc::lib::build {
namespace {

using Objects = std::vector<std::pair<std::string, Bytes>>;

// Counts the units is_plain_c accepts. Both must apply the same test: this count decides whether
// the target is merged and what the summary adds, while is_plain_c picks the units that really go
// in.
std::size_t plain_c_units(const zmk::TargetDef& target) {
  return static_cast<std::size_t>(std::count_if(target.units.begin(), target.units.end(), [&](const zmk::BuildUnit& u) {
    return u.kind == zmk::UnitKind::C && unit_options_eq(*u.settings, target.settings);
  }));
}

// A unit is plain when it is C and its settings equal the target's. That equality lets one set of
// options, taken from the target, stand for every merged unit.
bool is_plain_c(const zmk::BuildUnit& u, const zmk::TargetDef& target) {
  return u.kind == zmk::UnitKind::C && unit_options_eq(*u.settings, target.settings);
}

// The target's plain C units as one object. An executable is the whole
// program: the names the other units' objects and the extra objects leave
// undefined stay in it.
base::Result<cc_core::lib::LtoObject, std::string> compile_lto_target(
    const zmk::TargetDef& target, const BuildRequest& request, DriverContext& ctx, RunState& run,
    const std::vector<base::Result<UnitOutcome, std::string>>& others) {
  // Parallel lists: sources[i] and names[i] belong to the same plain unit, in the target's unit
  // order. The first unreadable source ends the whole merge.
  std::vector<std::string> names, sources;
  for (const zmk::BuildUnit& u : target.units) {
    if (!is_plain_c(u, target)) continue;
    auto bytes = ctx.fs->read(u.path);
    if (!bytes) return base::err(fmt::format("da-zo: cannot read {}: {}", u.path, bytes.error().text()));
    const std::string display = run.project_dir.empty() ? relative_display_path(u.path, ctx)
                                                        : project_relative_path(u.path, run.project_dir);
    // A path may hold bytes that are not UTF-8, so the name goes through the lossy conversion
    // before it is used.
    names.push_back(fs::utf8_lossy(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(display.data()), display.size())));
    sources.emplace_back(atari_text::codec::decode_atari_bytes(fs::without_utf8_bom(*bytes)).text());
  }
  std::vector<cc_core::lib::LtoUnit> units;
  for (std::size_t i = 0; i < names.size(); ++i) units.push_back({sources[i], names[i]});
  auto options = unit_compiler_options(target.settings, std::nullopt, request.verbose, ctx);
  if (!options) return base::err(options.error());
  options->header_cache = run.shared_texts;
  cc_core::lib::LtoRoots roots;
  roots.whole_program = target.kind == zmk::TargetKind::Executable;
  // Collects the names an object needs but does not define. Code outside the merged program may
  // call these, so they are passed on as roots.
  auto take = [&](std::span<const std::uint8_t> object) {
    for (std::string_view n : ar_core::archive::object_undefined_symbols(object)) roots.undefined.emplace(n);
  };
  // A unit that failed has no object to ask and is passed over here; build_target reports it once
  // the merge is done.
  for (const auto& r : others)
    if (r) take(r->object);
  // An extra object that cannot be read is skipped without a word, because build_target reads the
  // same list again later and fails there with a message.
  for (const std::string& path : target.settings.objects)
    if (auto bytes = ctx.fs->read(path)) take(*bytes);
  progress::Spinner spinner = progress::start_spinner(request.display, fmt::format("LTO compiling {}", target.name));
  auto r = cc_core::lib::compile_lto_units(units, "lto_merged.o", *options, context::ambient_from_env(ctx), roots);
  // Stopped before the result is examined, so that the spinner's line is cleared before warnings
  // are printed and no return path leaves it running.
  progress::stop_spinner(spinner);
  if (!r.ok()) {
    // Errors travel back as one text with newlines only between them: two errors A and B give
    // "A\nB". The warnings below are printed directly, so each one gets its own newline.
    std::string text;
    for (const auto& d : r.error()) {
      if (!text.empty()) text += '\n';
      text += cc_core::diag::render_diagnostic(d, std::nullopt);
    }
    return base::err(std::move(text));
  }
  if (!request.quiet) {
    std::string text;
    for (const auto& d : r.value().diagnostics) text += cc_core::diag::render_diagnostic(d, std::nullopt) + "\n";
    if (!text.empty()) main::print_stderr(text);
  }
  return std::move(r).value();
}

}  // namespace

// An explicit lto setting wins, even when it is false and the flags ask for it. Otherwise one
// whole-word "-flto" or "--lto" among the compiler or linker flags is enough.
bool lto_wanted(const zmk::EffectiveSettings& s) {
  if (s.lto) return *s.lto;
  const auto has = [](const std::vector<std::string>& v) {
    return std::any_of(v.begin(), v.end(), [](const std::string& f) { return f == "-flto" || f == "--lto"; });
  };
  return has(s.cflags) || has(s.ldflags);
}

// Only the unit compiles run side by side; everything after them happens on the calling thread in
// a fixed order. On failure the summary may already count units that succeeded, but the target's
// output is not listed.
zmk::BuildResult<TargetOutputs> build_target(const zmk::TargetDef& target, const BuildRequest& request,
                                            DriverContext& ctx, RunState& run, BuildSummary& summary,
                                            const UnitCompiler& compile) {
  TargetOutputs out;
  Objects objects;
  std::vector<std::pair<std::string, cc_core::lib::NamedTypes>> definitions;

  // The plain C units compile as one program; the others on their own, first,
  // so that what their objects need stays in the merged one.
  const bool lto = lto_wanted(target.settings) && !request.syntax_only && plain_c_units(target) >= 2;
  std::vector<const zmk::BuildUnit*> units;
  for (const zmk::BuildUnit& u : target.units)
    if (!lto || !is_plain_c(u, target)) units.push_back(&u);

  // One slot per unit, filled with an empty error until its task overwrites it. Each task writes
  // only its own index, so the results keep unit order whichever task finishes first.
  std::vector<base::Result<UnitOutcome, std::string>> results(units.size(), base::err(std::string()));
  if (!units.empty()) {
    progress::Spinner spinner = progress::start_spinner(request.display, fmt::format("Compiling {}", target.name));
    parallel_for(units.size(), [&](std::size_t i) { results[i] = compile(*units[i], request, ctx, run); });
    progress::stop_spinner(spinner);
  }
  if (lto) {
    // Must come after the parallel compiles and before the loop below, which moves the objects out
    // of the results this call reads.
    auto merged = compile_lto_target(target, request, ctx, run, results);
    if (!merged) return base::err(zmk::BuildError(std::move(merged).error()));
    // Counts units, not objects: three merged units add three although they yield one object.
    summary.compiled += plain_c_units(target);
    out.inputs = std::move(merged->included_files);
    objects.emplace_back("lto_merged.o", std::move(merged->object));
  }
  std::string errors;
  for (auto& r : results) {
    if (!r) {
      // With LTO the first failed unit ends the build with its error alone; without it, the
      // failures of all units are gathered into one text.
      if (lto) return base::err(zmk::BuildError(std::move(r).error()));
      if (!errors.empty()) errors += '\n';
      errors += r.error();
      continue;
    }
    UnitOutcome& u = *r;
    if (!request.quiet && !u.warnings.empty()) {
      std::string text;
      for (const std::string& w : u.warnings) text += w;
      main::print_stderr(text);
    }
    ++(u.cached ? summary.cached : summary.compiled);
    // Only separately compiled units contribute here, so the check below does not cover the merged
    // ones.
    if (u.odr_entry) definitions.push_back(std::move(*u.odr_entry));
    out.inputs.insert(out.inputs.end(), u.deps.begin(), u.deps.end());
    objects.emplace_back(std::move(u.object_name), std::move(u.object));
  }
  // Leaves before any directory is created or output written, though warnings of the successful
  // units have already been printed.
  if (!errors.empty()) return base::err(zmk::BuildError(std::move(errors)));

  if (definitions.size() >= 2 && !request.quiet) {
    std::string text;
    for (const auto& c : check_cross_unit_definitions(definitions))
      text += fmt::format("da-zo: ODR warning: '{}' has incompatible definitions in '{}' and '{}'\n", c.name,
                          c.defining_unit, c.conflicting_unit);
    if (!text.empty()) main::print_stderr(text);
  }
  if (request.syntax_only) return out;

  for (const std::string& path : target.settings.objects) {
    auto bytes = ctx.fs->read(path);
    if (!bytes)
      return base::err(zmk::BuildError(
          fmt::format("target '{}': cannot read object '{}': {}", target.name, path, bytes.error().text())));
    // The member name is the path's last component; a missing, empty or non-UTF-8 name becomes
    // "obj.o".
    const std::optional<std::string_view> name = file_name(path);
    objects.emplace_back(name && !name->empty() && fs::is_valid_utf8(*name) ? std::string(*name) : "obj.o",
                         std::move(*bytes));
  }

  // An output without a directory part needs nothing created.
  if (const std::string dir = zmk::graph::parent_path(target.output); !dir.empty()) {
    if (auto made = ctx.fs->create_dir_all(dir); !made)
      return base::err(
          zmk::BuildError(fmt::format("cannot create output directory '{}': {}", dir, made.error().text())));
  }

  switch (target.kind) {
    case zmk::TargetKind::Executable: {
      progress::status_line(request.display, "Linking", target.output);
      progress::Spinner spinner = progress::start_spinner(request.display, fmt::format("Linking {}", target.output));
      auto linked = link_target(target, objects, run, ctx, cached_runtime_archives(ctx, run));
      progress::stop_spinner(spinner);
      if (!linked) return base::err(zmk::BuildError(std::move(linked).error()));
      out.extra_inputs = std::move(linked->libraries);
      out.extra_outputs = std::move(linked->side_files);
      break;
    }
    case zmk::TargetKind::Library: {
      progress::status_line(request.display, "Archiving", target.output);
      Bytes archive = rtlib::write_archive(objects);
      if (auto w = fs::replace_file(*ctx.fs, target.output, archive); !w)
        return base::err(
            zmk::BuildError(fmt::format("cannot write archive '{}': {}", target.output, w.error().text())));
      // Recorded under the target's name only after the write succeeded; the move is last because
      // the write still needs the bytes.
      run.built_libraries.insert_or_assign(target.name, std::move(archive));
      break;
    }
    case zmk::TargetKind::Object: {
      // Extra objects count too: one C unit plus one listed object makes two and is refused, while
      // two plain units merged by LTO make one and pass.
      if (objects.size() != 1)
        return base::err(zmk::BuildError(fmt::format("object target '{}' must have exactly 1 translation unit (found {})",
                                                     target.name, objects.size())));
      if (auto w = fs::replace_file(*ctx.fs, target.output, objects.front().second); !w)
        return base::err(zmk::BuildError(fmt::format("cannot write '{}': {}", target.output, w.error().text())));
      run.built_objects.insert_or_assign(target.name, std::move(objects.front().second));
      break;
    }
    // A group's units are compiled, but it has no file of its own, so it returns before the output
    // is added to the summary.
    case zmk::TargetKind::Group:
      return out;
  }
  summary.outputs.push_back(target.output);
  return out;
}

}  // namespace cc::lib::build
