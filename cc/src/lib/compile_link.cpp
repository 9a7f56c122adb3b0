// Compile and link: the C units compiled on the work pool, the assembly
// inputs assembled, objects and archives read, the -l libraries found (in
// the -L directories, else among the built-in runtime libraries), the
// start-up object and the default archives added, and everything linked
// into one TOS program. With --lto the C units are compiled as one program
// into one object. A link that misses symbols is tried once more with
// the whole C runtime.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "ar-core/archive.hpp"
#include "cc-core/lib/compile_object.hpp"
#include "cc-core/lib/lto_compile.hpp"
#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "cc/progress.hpp"
#include "fs/file_system.hpp"
#include "fs/output.hpp"
#include "lib/assemble_input.hpp"
#include "lib/display.hpp"
#include "lib/driver.hpp"
#include "lib/link_options.hpp"
#include "lib/modes.hpp"
#include "lib/paths.hpp"
#include "lib/runtime_libs.hpp"
#include "lib/work_pool.hpp"
#include "link-core/link.hpp"

namespace cc::lib {
namespace {

// The extension without its dot: "lib/a.tar.gz" gives "gz", and a name without one gives an empty
// string. Case is kept, which matters because "s" and "S" are treated differently.
std::string extension_of(const std::string& path) {
  const std::string ext = std::filesystem::path(path).extension().string();
  return ext.empty() ? ext : ext.substr(1);
}

struct CompileUnit {
  std::string source;
  std::string name;
};

struct UnitOutcome {
  std::string name;
  // A result has no neutral state, so it starts as an empty failure. This lets a whole vector of
  // outcomes be made before the workers fill it.
  base::Result<cc_core::lib::DirectObject, cc_core::lib::Failure> result =
      base::err(cc_core::lib::Failure{});
};

UnitOutcome compile_link_unit(const CompileUnit& unit, const cc_core::CompileOptions& run_options,
                              const std::shared_ptr<cc_core::HeaderCache>& cache, bool text_asm,
                              DriverContext& ctx) {
  // Each unit works on its own copy of the options, since workers run side by side and the shared
  // original must stay unchanged. The header cache is the one thing they hold in common.
  cc_core::CompileOptions options = run_options;
  options.header_cache = cache;
  const cc_core::CcContext cc_ctx = context::ambient_from_env(ctx);
  UnitOutcome out{unit.name};
  out.result = text_asm_enabled(text_asm, ctx)
                   ? cc_core::lib::compile_unit_text_asm(unit.source, unit.name, options, cc_ctx)
                   : cc_core::lib::compile_unit_direct(unit.source, unit.name, options, cc_ctx);
  return out;
}

cc_core::CcDiagnostic link_error(const link_core::LinkDiagnostic& d) {
  cc_core::CcDiagnostic c;
  // A link error without an object of its own is the program's.
  c.file = d.source.empty() ? "da-zo" : d.source;
  c.message = d.message;
  // A link error points at no source line, so the position is zero.
  c.line = 0;
  c.column = 0;
  c.severity = cc_core::Severity::Error;
  return c;
}

// The units' objects in unit order, with their warnings and those of the
// cross-unit definition check.
struct CompiledUnits {
  std::vector<LinkInput> objects;
  std::vector<cc_core::CcDiagnostic> warnings;
  bool defines_main = false;
};

// The symbols the link's other inputs (objects, every archive member, the
// start-up object) leave undefined: the merged module keeps them exported.
cc_core::lib::LtoRoots link_roots(const std::vector<LinkInput>& list) {
  cc_core::lib::LtoRoots roots;
  roots.whole_program = true;
  // The lambda adds one object's undefined names to the roots. It is used for plain objects and
  // archive members alike.
  auto take = [&](std::span<const std::uint8_t> object) {
    for (std::string_view n : ar_core::archive::object_undefined_symbols(object)) roots.undefined.emplace(n);
  };
  for (const LinkInput& in : list) {
    if (!in.is_archive) {
      take(in.bytes);
      continue;
    }
    auto archive = ar_core::archive::read_ar_archive(in.bytes);
    // An archive that can't be parsed adds no roots and raises no error here, as this function has
    // no way to report one.
    if (!archive) continue;
    // It isn't known yet which members the link will pull in, so all of them count. A root too
    // many only keeps a symbol exported, while a missing one could leave a reference unresolved.
    for (const auto& m : archive->members) take(archive->member_data(m));
  }
  return roots;
}

// All C units as one: the merged program's object, "lto_merged.o".
base::Result<CompiledUnits, std::vector<cc_core::CcDiagnostic>> compile_lto_link(
    const std::vector<CompileUnit>& units, const cc_core::CompileOptions& run_options, bool text_asm,
    DriverContext& ctx, const cc_core::lib::LtoRoots& roots) {
  cc_core::CompileOptions options = run_options;
  options.header_cache = std::make_shared<cc_core::HeaderCache>();
  const cc_core::CcContext cc_ctx = context::ambient_from_env(ctx);
  std::vector<cc_core::lib::LtoUnit> lto_units;
  for (const auto& u : units) lto_units.push_back({u.source, u.name});
  constexpr std::string_view kName = "lto_merged.o";
  auto r = text_asm_enabled(text_asm, ctx)
               ? cc_core::lib::compile_lto_unit_job(lto_units, kName, options, cc_ctx, roots)
               : cc_core::lib::compile_lto_unit(lto_units, kName, options, cc_ctx, roots);
  if (!r.ok()) return base::err(std::move(r).error());
  CompiledUnits out;
  out.warnings = std::move(r.value().diagnostics);
  out.defines_main = r.value().defines_main;
  // The third value says this is no archive. The fourth is set for objects made in this run, here
  // and for assembled inputs; objects read from disk leave it at its default.
  out.objects.push_back({std::string(kName), std::move(r.value().object), false, true});
  return out;
}

base::Result<CompiledUnits, std::vector<cc_core::CcDiagnostic>> compile_units(
    const std::vector<CompileUnit>& units, const cc_core::CompileOptions& options, bool lto,
    bool text_asm, DriverContext& ctx, const cc_core::lib::LtoRoots& roots) {
  // With no C units there is nothing to merge, so a link of objects alone takes the ordinary path
  // even with --lto.
  if (lto && !units.empty()) return compile_lto_link(units, options, text_asm, ctx, roots);
  // One slot per unit is made beforehand. Each task writes only its own element, so no lock is
  // needed, and the results follow the order of the inputs whichever task ends first.
  std::vector<UnitOutcome> outcomes(units.size());
  const auto cache = std::make_shared<cc_core::HeaderCache>();
  parallel_for(units.size(), [&](std::size_t i) {
    outcomes[i] = compile_link_unit(units[i], options, cache, text_asm, ctx);
  });
  std::vector<cc_core::CcDiagnostic> failures;
  CompiledUnits out;
  std::vector<std::pair<std::string, cc_core::lib::NamedTypes>> check;
  // Every outcome is looked at before giving up, so one run reports the errors of all failing
  // units. A single failure then discards the objects of the others.
  for (auto& o : outcomes) {
    if (!o.result.ok()) {
      for (auto& d : o.result.error()) failures.push_back(std::move(d));
      continue;
    }
    auto& obj = o.result.value();
    for (auto& d : obj.diagnostics) out.warnings.push_back(std::move(d));
    out.defines_main |= obj.defines_main;
    out.objects.push_back({o.name, std::move(obj.object), false, true});
    check.emplace_back(o.name, std::move(obj.named_types));
  }
  if (!failures.empty()) return base::err(std::move(failures));
  for (const auto& c : check_cross_unit_definitions(check)) {
    cc_core::CcDiagnostic w;
    // A conflict takes two units, so the list is not empty here. The record is filed under the
    // first unit, and the message itself names the two that disagree.
    w.file = check.front().first;
    w.line = 0;
    w.severity = cc_core::Severity::Warning;
    w.message = fmt::format("ODR warning: '{}' has incompatible definitions in '{}' and '{}'", c.name,
                            c.defining_unit, c.conflicting_unit);
    out.warnings.push_back(std::move(w));
  }
  return out;
}

base::Result<link_core::LinkOutput, std::vector<cc_core::CcDiagnostic>> link_units(
    const CompiledUnits& units, const std::vector<LinkInput>& others,
    const link_core::LinkOptions& link_options) {
  // Compiled units come before the other inputs, whatever their order on the command line. The
  // list is a copy because the caller may link a second time with the same units.
  std::vector<LinkInput> list = units.objects;
  list.insert(list.end(), others.begin(), others.end());
  auto inputs = collect_link_inputs(list);
  auto linked = link_core::link_entry(inputs, link_options);
  if (!linked) {
    std::vector<cc_core::CcDiagnostic> errors;
    // Warnings that came with a failed link are dropped; only errors are handed back.
    for (const auto& d : linked.error())
      if (d.severity == link_core::LinkSeverity::Error) errors.push_back(link_error(d));
    return base::err(std::move(errors));
  }
  return std::move(*linked);
}

// This goes by the wording of the linker's message. If that text changes, both the second link
// attempt and the note about default libraries stop appearing.
bool mentions_undefined(const std::vector<cc_core::CcDiagnostic>& ds) {
  return std::any_of(ds.begin(), ds.end(),
                     [](const auto& d) { return d.message.find("undefined symbol") != std::string::npos; });
}

}  // namespace

int compile_and_link(const DriverOptions& opts, const cc_core::CompileOptions& options, DriverContext& ctx) {
  const std::string output = opts.output.value_or("a.tos");
  const auto language = parse_language_override(opts);
  const LanguageOverride lang = language ? *language : LanguageOverride::Auto;
  // When assembly is forced, every input is read as assembly source, even one named like an object
  // or a C file.
  const bool asm_forced = lang == LanguageOverride::Assembler || lang == LanguageOverride::AssemblerWithCpp;
  const RuntimeKey key = runtime_key(options);

  std::vector<std::string> c_inputs;
  std::vector<LinkInput> list;
  for (const auto& path : opts.inputs) {
    const std::string ext = extension_of(path);
    // C files are only noted here and compiled later, while the other inputs are read or assembled
    // at once. A bad object or assembly file therefore ends the run before any C is compiled.
    if (!asm_forced && is_c_input(path, lang == LanguageOverride::C)) {
      c_inputs.push_back(path);
      continue;
    }
    if (!asm_forced && ext != "s" && ext != "S") {
      auto bytes = ctx.fs->read(path);
      if (!bytes) {
        report_failure(fmt::format("cannot read {}: {}", path, bytes.error().text()));
        return 1;
      }
      auto archive = link_input_is_archive(path, *bytes);
      if (!archive) {
        report_failure(archive.error());
        return 1;
      }
      list.push_back({path, std::move(*bytes), *archive});
      continue;
    }
    auto source = read_source_file(ctx, path);
    if (!source) {
      report_failure(fmt::format("cannot read {}: {}", path, source.error().text()));
      return 1;
    }
    const bool preprocess = preprocessed_assembly(path, lang);
    auto assembled = assemble_input(path, source.value(), preprocess, options, ctx);
    if (!assembled.ok()) {
      print_diagnostics(assembled.error(), std::nullopt, opts.verbose);
      return 1;
    }
    print_diagnostics(assembled.value().diagnostics, std::nullopt, opts.verbose);
    list.push_back({path, std::move(assembled.value().object), false, true});
  }
  // Libraries join the list after all named inputs, so they follow the objects that refer to them.
  for (const auto& name : opts.libs)
    if (!add_library(name, opts, key, list, ctx)) return 1;

  std::vector<CompileUnit> units;
  for (const auto& path : c_inputs) {
    auto source = read_source_file(ctx, path);
    if (!source) {
      report_failure(fmt::format("cannot read {}: {}", path, source.error().text()));
      return 1;
    }
    units.push_back({std::move(source.value()), relative_display_path(path, ctx)});
  }
  // The link options are checked before the compile, so a mistake in them shows up without waiting
  // for it.
  auto link_options = build_link_options(opts, ctx);
  if (!link_options) {
    report_failure(link_options.error());
    return 1;
  }
  // The map and symbol files go beside the program; neither may replace it.
  const std::string map_path = with_extension(output, "map"), sym_path = with_extension(output, "sym");
  const bool writes_sym = link_options->symbol_format == link_core::SymbolFormat::Extern;
  // With symbols written out, an output called "game.sym" would have its symbol file at the same
  // path and be overwritten by it. The check comes early, before anything is compiled or written.
  if ((link_options->emit_map && map_path == output) || (writes_sym && sym_path == output)) {
    main::print_stderr(fmt::format("da-zo: error: cannot write {}: it is the program\n", output));
    return 1;
  }

  // The merged program keeps what the other inputs need: they, the start-up
  // object and the default archives are known before it is compiled.
  const bool lto = opts.lto && !units.empty();
  // A plain search of the text, so a comment or a word such as "domain" counts too. Before the
  // compile it is the only evidence there is; afterwards the compiler's own finding is added to
  // it.
  const auto names_main = [&] {
    return std::any_of(units.begin(), units.end(),
                       [](const CompileUnit& u) { return u.source.find("main") != std::string::npos; });
  };
  cc_core::lib::LtoRoots roots;
  if (lto) {
    // The roots are read from the list, so the start-up object and the default archives must be in
    // it first. Otherwise symbols that only they refer to would not be kept in the merged module.
    if (!add_startup_and_defaults(opts, key, names_main() || !list.empty(), opts.hosted, list)) return 1;
    roots = link_roots(list);
  }
  const auto started = std::chrono::steady_clock::now();
  for (const auto& u : units)
    progress::status_line(opts.display, "Compiling",
                          progress::status_line_fmt(opts.display, u.name, options.opt_flags.level, opts.abi, opts.cpu));
  progress::status_line(opts.display, "Linking", output);
  progress::Spinner spinner = progress::start_spinner(opts.display, fmt::format("Building {}", output));
  auto compiled = compile_units(units, options, opts.lto, opts.text_asm, ctx, roots);
  if (!compiled) {
    // The spinner is stopped on each way out before anything is printed, so that its line does not
    // mix with the messages.
    progress::stop_spinner(spinner);
    print_diagnostics(compiled.error(), std::nullopt, opts.verbose);
    return 1;
  }
  // The start-up object goes with a unit that defines main, wherever its
  // text comes from (an included file may hold it).
  const bool wants_main = compiled->defines_main || names_main();
  // With --lto the list already holds these objects from before the compile, and adding them again
  // would link them twice. Without it the step waits until here, when the compiled units can say
  // whether they define main.
  if (!lto && !add_startup_and_defaults(opts, key, wants_main || !list.empty(), opts.hosted, list)) {
    progress::stop_spinner(spinner);
    return 1;
  }
  auto result = link_units(*compiled, list, *link_options);
  // The second attempt needs an undefined symbol among the errors and none of the options that
  // keep the built-in runtime out. The runtime libraries are appended to the same list and the
  // compiled units are used again, so only the link is repeated.
  if (!result && !opts.hosted && !opts.nostdlib && !opts.nodefaultlibs && mentions_undefined(result.error())) {
    if (auto e = add_runtime_libraries(list, key); !e) {
      progress::stop_spinner(spinner);
      report_failure(e.error());
      return 1;
    }
    result = link_units(*compiled, list, *link_options);
  }
  progress::stop_spinner(spinner);
  if (!result) {
    print_diagnostics(result.error(), std::nullopt, opts.verbose);
    if (!opts.nostdlib && opts.nodefaultlibs && mentions_undefined(result.error()))
      main::print_stderr(
          "note: default libraries are disabled via --nodefaultlibs; link an external library via -L... -l... or "
          "drop --nodefaultlibs to use the built-in Atari C runtime\n");
    return 1;
  }
  // Compile warnings are held back until the link has succeeded, then printed ahead of the
  // linker's own.
  print_diagnostics(compiled->warnings, std::nullopt, opts.verbose);
  for (const auto& d : result->diagnostics)
    main::print_stderr(fmt::format("da-zo: link warning: {}\n", d.message));
  // The program is written first and the side files after it. If one of those fails, the exit
  // status is 1 but the new program is already in place.
  if (auto w = fs::replace_file(*ctx.fs, output, result->image); !w) {
    report_failure(fmt::format("cannot write {}: {}", output, w.error().text()));
    return 1;
  }
  bool side_ok = true;
  // The combined flag lets the symbol file be tried even when the map could not be written, so
  // both failures are reported in one run.
  if (result->map) side_ok &= write_text(ctx, map_path, *result->map);
  if (result->extern_symbols) side_ok &= write_text(ctx, sym_path, *result->extern_symbols);
  if (!side_ok) return 1;
  if (opts.display.progress) {
    main::print_stderr(
        progress::finished_line_with_sizes(opts.display, output, result->image,
                                           std::chrono::steady_clock::now() - started) +
        "\n");
  } else if (opts.verbose) {
    main::print_stderr(fmt::format("da-zo: wrote {}\n", output));
  }
  return 0;
}

}  // namespace cc::lib
