// Link only: every input is an object or an archive. The inputs, the -l
// libraries, the start-up object and the default archives make the link
// list; the built-in linker turns it into the program, written with its map
// and symbol file beside it.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "cc/console.hpp"
#include "cc/driver_context.hpp"
#include "cc/driver_options.hpp"
#include "cc/progress.hpp"
#include "fs/file_system.hpp"
#include "fs/output.hpp"
#include "lib/driver.hpp"
#include "lib/link_options.hpp"
#include "lib/modes.hpp"
#include "lib/paths.hpp"
#include "lib/runtime_libs.hpp"
#include "link-core/link.hpp"

namespace cc::lib {
namespace {

// The position of a name is the library index that add_library hands to build_runtime_library, so
// "gem" stands for index 2. The order has to match that function's numbering, or a -l switch would
// bring in the wrong archive.
constexpr std::string_view kBuiltinLibraries[] = {"c", "m", "gem", "linea", "ext", "posix"};

// A link message with the input it is about in front, as a user needs it to
// find the broken file; the linker's own stages speak for themselves.
std::string with_source(const link_core::LinkDiagnostic& d) {
  if (d.source.empty() || d.source == "<linker>" || d.source == "<link>" || d.source == "link")
    return d.message;
  return fmt::format("{}: {}", d.source, d.message);
}

}  // namespace

void report_failure(std::string_view text) { main::print_stderr(fmt::format("da-zo: {}\n", text)); }

// Puts the start-up object in front of the list and has the default archives added to it.
// --nostdlib leaves both out, --nodefaultlibs just the archives. On false the reason has already
// been printed, so the caller simply returns.
bool add_startup_and_defaults(const DriverOptions& opts, RuntimeKey key, bool startup_wanted, bool hosted,
                              std::vector<LinkInput>& list) {
  if (opts.nostdlib) return true;
  // An input named like a start-up object (any case) stands in for ours.
  const bool has_crt0 = std::any_of(opts.inputs.begin(), opts.inputs.end(), [](const std::string& p) {
    // Just the file name counts, so a directory called crt0 does not drop our object. The name may
    // hold more than crt0: "obj/MyCRT0.O" becomes "mycrt0.o" and matches.
    std::string name = std::filesystem::path(p).filename().string();
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name.find("crt0") != std::string::npos;
  });
  // An entry point given on the command line drops the start-up object too. An ENTRY in a linker
  // script has no effect here, because this test sees the command line alone.
  if (startup_wanted && !has_crt0 && !opts.nostartfiles && !opts.entry) {
    auto crt0 = assemble_crt0_for_options(opts.small_data, opts.stack_size,
                                          opts.vbcc_fastcall_alias && opts.abi == "fastcall");
    if (!crt0) {
      report_failure(fmt::format("cannot assemble default crt0.o: {}", crt0.error()));
      return false;
    }
    // The inputs and the -l libraries are in the list by now, so the object must be inserted at
    // the front to be linked first.
    list.insert(list.begin(), LinkInput{"crt0.o", std::move(*crt0), false});
  }
  if (!opts.nodefaultlibs) {
    if (auto e = build_default_libraries(list, key, false, hosted); !e) {
      report_failure(e.error());
      return false;
    }
  }
  return true;
}

// Translates the list entry by entry in the same order. The result does not follow later changes
// to the list, so link_only calls this again once it has added archives.
std::vector<link_core::LinkInput> collect_link_inputs(const std::vector<LinkInput>& list) {
  std::vector<link_core::LinkInput> out;
  out.reserve(list.size());
  for (const auto& in : list) out.push_back({in.name, in.bytes, in.is_archive, in.pcrel_relocated});
  return out;
}

// Searches the -L directories in order and takes the first "lib<name>.a" that exists, then falls
// back to the built-in libraries. A libm.a in a -L directory therefore replaces the built-in one.
// False means that the message has been printed.
bool add_library(const std::string& name, const DriverOptions& opts, RuntimeKey key, std::vector<LinkInput>& list,
                 DriverContext& ctx) {
  const std::string file = "lib" + name + ".a";
  for (const auto& dir : opts.lib_paths) {
    const std::string path = (std::filesystem::path(dir) / file).string();
    if (!ctx.fs->exists(path)) continue;
    auto bytes = ctx.fs->read(path);
    // A file that exists but cannot be read ends the link; neither a later directory nor the
    // built-in library is tried in its place.
    if (!bytes) {
      report_failure(fmt::format("cannot read {}: {}", path, bytes.error().text()));
      return false;
    }
    list.push_back({path, std::move(*bytes), true});
    return true;
  }
  auto builtin = std::find(std::begin(kBuiltinLibraries), std::end(kBuiltinLibraries), name);
  if (builtin == std::end(kBuiltinLibraries)) {
    report_failure(fmt::format("cannot find library: -l{}", name));
    return false;
  }
  auto bytes = rtlib::build_runtime_library(static_cast<std::uint8_t>(builtin - std::begin(kBuiltinLibraries)), key);
  if (!bytes) {
    report_failure(fmt::format("cannot build {}: {}", file, bytes.error().text()));
    return false;
  }
  list.push_back({file, std::move(*bytes), true});
  return true;
}

// Reports its own failure and returns whether the write worked, so the caller has just the exit
// code left to settle.
bool write_text(DriverContext& ctx, const std::string& path, const std::string& text) {
  auto w = fs::replace_file(*ctx.fs, path, std::string_view(text));
  if (!w) main::print_stderr(fmt::format("da-zo: error: cannot write {}: {}\n", path, w.error().text()));
  return w.ok();
}

// Gathers the link list, links, and writes the results; returns 0 on success and 1 on failure. The
// list order is the inputs, then the -l libraries, then the defaults, with the start-up object
// moved to the front.
int link_only(const DriverOptions& opts, DriverContext& ctx) {
  const std::string output = opts.output.value_or("a.tos");
  std::vector<LinkInput> list;
  // Every library built for this link gets this one key, so all of them follow the same compile
  // options.
  const RuntimeKey key = runtime_key(compile_options_from_driver(opts, ctx));
  for (const auto& path : opts.inputs) {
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
  }
  for (const auto& name : opts.libs)
    if (!add_library(name, opts, key, list, ctx)) return 1;
  if (!add_startup_and_defaults(opts, key, true, false, list)) return 1;
  auto link_options = build_link_options(opts, ctx);
  if (!link_options) {
    report_failure(link_options.error());
    return 1;
  }

  // The clock starts once the inputs and libraries are loaded. The time shown at the end covers
  // linking and writing, and also the runtime libraries if a second attempt needs them.
  const auto started = std::chrono::steady_clock::now();
  progress::status_line(opts.display, "Linking", output);
  progress::Spinner spinner = progress::start_spinner(opts.display, fmt::format("Linking {}", output));
  auto inputs = collect_link_inputs(list);
  auto result = link_core::link_entry(inputs, *link_options);
  // Undefined symbols are recognised by the wording of the message. If the linker's text changed,
  // both the second attempt and the note about --nodefaultlibs would stop working.
  auto undefined = [](const std::vector<link_core::LinkDiagnostic>& ds) {
    return std::any_of(ds.begin(), ds.end(),
                       [](const auto& d) { return d.message.find("undefined symbol") != std::string::npos; });
  };
  // The runtime libraries are added after a first link has failed for undefined symbols, so a
  // program that links without them does not wait for them to be built. Other errors are final,
  // and there is one further attempt at most.
  if (!result && !opts.nostdlib && !opts.nodefaultlibs && undefined(result.error())) {
    if (auto e = add_runtime_libraries(list, key); !e) {
      // The spinner is stopped before the message is printed, so that the two do not mix on the
      // terminal.
      progress::stop_spinner(spinner);
      report_failure(e.error());
      return 1;
    }
    inputs = collect_link_inputs(list);
    result = link_core::link_entry(inputs, *link_options);
  }
  progress::stop_spinner(spinner);
  if (!result) {
    for (const auto& d : result.error())
      if (d.severity == link_core::LinkSeverity::Error)
        main::print_stderr(fmt::format("da-zo: link error: {}\n", with_source(d)));
    if (!opts.nostdlib && opts.nodefaultlibs && undefined(result.error()))
      main::print_stderr(
          "note: default libraries are disabled via --nodefaultlibs; link an external library via -L... -l... or "
          "drop --nodefaultlibs to use the built-in Atari C runtime\n");
    return 1;
  }
  for (const auto& d : result->diagnostics) main::print_stderr(fmt::format("da-zo: link warning: {}\n", with_source(d)));

  // Side files must not overwrite the program.
  const std::string map_path = with_extension(output, "map"), sym_path = with_extension(output, "sym");
  // With a map wanted, an output named "game.map" would be its own map path. The check comes
  // before the first write, so a refused link leaves existing files untouched.
  if ((result->map && map_path == output) || (result->extern_symbols && sym_path == output)) {
    report_failure(fmt::format("error: the map or symbol file would overwrite the program {}", output));
    return 1;
  }
  if (auto w = fs::replace_file(*ctx.fs, output, result->image); !w) {
    report_failure(fmt::format("cannot write {}: {}", output, w.error().text()));
    return 1;
  }
  // The &= operator does not short-circuit, so the symbol file is still tried after the map has
  // failed. The program itself stays on disk although the result is 1.
  bool side_ok = true;
  if (result->map) side_ok &= write_text(ctx, map_path, *result->map);
  if (result->extern_symbols) side_ok &= write_text(ctx, sym_path, *result->extern_symbols);
  if (!side_ok) return 1;
  if (!opts.display.progress) {
    if (opts.verbose) main::print_stderr(fmt::format("da-zo: wrote {}\n", output));
  } else {
    main::print_stderr(progress::finished_line_with_sizes(opts.display, output, result->image,
                                                          std::chrono::steady_clock::now() - started) +
                       "\n");
  }
  return 0;
}

}  // namespace cc::lib
