// The link of an executable target: start-up object, the objects of
// dependency targets, the target's own objects, the archives of dependency
// targets, the named libraries (from lib_dirs, else built in), the runtime
// and support archives, then the built-in linker. A freestanding program
// that misses symbols is linked once more with the whole C runtime. The
// program, its map and its symbol file are written beside each other.
#include <fmt/format.h>

#include <algorithm>

#include "cc-core/text.hpp"
#include "cc/driver_context.hpp"
#include "fs/file_system.hpp"
#include "fs/output.hpp"
#include "lib/paths.hpp"
#include "lib/run.hpp"
#include "lib/runtime_build.hpp"
#include "lib/runtime_libs.hpp"
#include "lib/target_build.hpp"
#include "zmk/cas/stdlib_store.hpp"
#include "link-core/link.hpp"
#include "link-core/linker_script.hpp"
#include "zmk/graph.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace cc::lib::build {
namespace {

using cc_core::text::equals_ascii_nocase;

// The position is the library index used by the runtime callbacks and by kRuntimeLinkOrder, whose
// 4, 5, 2, 3, 1, 0 reads libext, libposix, libgem, liblinea, libm, libc. The lookup of built-in
// libraries in plan_link also relies on each name having the form "lib<name>.a".
constexpr std::string_view kRuntimeNames[] = {"libc.a", "libm.a", "libgem.a", "liblinea.a", "libext.a", "libposix.a"};
// The order the runtime archives take in a link: each may call the next.
constexpr std::uint8_t kRuntimeLinkOrder[] = {4, 5, 2, 3, 1, 0};

// Compares whole arguments, so a combined "-Wl,-s,-M" matches neither "-Wl,-s" nor "-Wl,-M". That
// is why callers list each accepted spelling.
bool has_flag(const std::vector<std::string>& flags, std::initializer_list<std::string_view> texts) {
  return std::any_of(flags.begin(), flags.end(), [&](const std::string& f) {
    return std::find(texts.begin(), texts.end(), f) != texts.end();
  });
}

// The extension decides first, in any case: "GFX.LIB" counts as an archive whatever it holds. For
// other names the first eight bytes decide, so an archive named "gfx.o" is still found.
bool looks_like_archive(std::string_view name, const Bytes& bytes) {
  const std::optional<std::string_view> ext = extension(name);
  if (ext && (equals_ascii_nocase(*ext, "a") || equals_ascii_nocase(*ext, "lib"))) return true;
  static constexpr std::string_view kMagic = "!<arch>\n";
  // The size test must come first, since std::equal reads eight bytes from the data without a
  // bound of its own.
  return bytes.size() >= 8 && std::equal(kMagic.begin(), kMagic.end(), bytes.begin());
}

// Inserts the six runtime archives as one block at the given position; a position past the end
// means the end. They are gathered in a separate list first, so a failed build leaves the link
// list unchanged.
base::Result<void, std::string> append_runtime(std::vector<LinkInput>& list, RuntimeKey key, std::size_t at,
                                               const RuntimeArchives& runtime) {
  std::vector<LinkInput> archives;
  for (std::uint8_t index : kRuntimeLinkOrder) {
    auto bytes = runtime(index, key);
    if (!bytes) return base::err(bytes.error());
    archives.push_back({std::string(kRuntimeNames[index]), std::move(*bytes), true});
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(at, list.size())),
              std::make_move_iterator(archives.begin()), std::make_move_iterator(archives.end()));
  return base::ok;
}

// Renders the directories for an error message, as in ["lib", "../lib"]; no directories give [].
std::string quoted_list(const std::vector<std::string>& dirs) {
  std::string out = "[";
  for (std::size_t i = 0; i < dirs.size(); ++i) out += fmt::format("{}\"{}\"", i ? ", " : "", dirs[i]);
  return out + "]";
}

// Joins the errors with line feeds and adds none at the end. Other severities are skipped, so the
// text is empty when there is no error among them.
std::string render_link_errors(const std::vector<link_core::LinkDiagnostic>& ds) {
  std::string out;
  for (const auto& d : ds) {
    if (d.severity != link_core::LinkSeverity::Error) continue;
    if (!out.empty()) out += '\n';
    out += d.source.empty() ? d.message : fmt::format("{}: error: {}", d.source, d.message);
  }
  return out;
}

// A path as valid text, anything invalid replaced.
std::string path_text(const std::string& path) {
  return fs::utf8_lossy(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(path.data()), path.size()));
}

// Depends on the linker's wording: this text is what allows link_target its second attempt.
bool mentions_undefined(const std::vector<link_core::LinkDiagnostic>& ds) {
  return std::any_of(ds.begin(), ds.end(),
                     [](const auto& d) { return d.message.find("undefined symbol") != std::string::npos; });
}

}  // namespace

// Gives a source of archives that calls the library builder directly and puts the archive's name
// in front of an error. It captures nothing, so it can be kept for any length of time.
RuntimeArchives process_runtime_archives() {
  return [](std::uint8_t index, RuntimeKey key) -> base::Result<Bytes, std::string> {
    auto bytes = rtlib::build_runtime_library(index, key);
    if (!bytes) return base::err(fmt::format("cannot build {}: {}", kRuntimeNames[index], bytes.error().text()));
    return std::move(*bytes);
  };
}

// Gives a source of archives that goes through the store below the run's cache root. The returned
// function holds references to both arguments, so it must not outlive the context or the run
// state.
RuntimeArchives cached_runtime_archives(DriverContext& ctx, const RunState& run) {
  return [&ctx, &run](std::uint8_t index, RuntimeKey key) {
    return cas::stdlib_archives(*ctx.fs, run.cache_root, run.program_identity, index, key,
                                [](std::uint8_t i, std::uint32_t k) -> base::Result<Bytes, std::string> {
                                  auto bytes = rtlib::build_runtime_library(i, k);
                                  if (!bytes) return base::err(bytes.error().text());
                                  return std::move(*bytes);
                                });
  };
}

// Builds the complete link list and the options without linking or writing anything. The order of
// the list is the link order, so the steps below cannot be swapped freely. The plan also carries
// what link_target needs for a second attempt: whether one is allowed, and the runtime key.
base::Result<LinkPlan, std::string> plan_link(const zmk::TargetDef& target,
                                              const std::vector<std::pair<std::string, Bytes>>& objects,
                                              const RunState& run, DriverContext& ctx,
                                              const RuntimeArchives& runtime) {
  const zmk::EffectiveSettings& s = target.settings;
  const auto& ld = s.ldflags;
  // The compile options are worked out on first use and then kept. A target that needs neither our
  // start-up object nor a runtime archive does not compute them at all, so it cannot fail on them.
  // The pointer that the lambda returns points into this cell and is valid until plan_link
  // returns.
  std::optional<cc_core::CompileOptions> options_cell;
  const auto options = [&]() -> base::Result<const cc_core::CompileOptions*, std::string> {
    if (!options_cell) {
      auto o = unit_compiler_options(s, std::nullopt, false, ctx);
      if (!o) return base::err(o.error());
      options_cell = std::move(*o);
    }
    return &*options_cell;
  };
  const auto key = [&]() -> base::Result<RuntimeKey, std::string> {
    auto o = options();
    if (!o) return base::err(o.error());
    return runtime_key(**o);
  };

  LinkPlan plan;
  std::vector<LinkInput>& list = plan.inputs;
  bool startup = !s.nostartfiles && !has_flag(ld, {"-nostartfiles", "-nostdlib"});
  // An object of the target whose name contains crt0, in any case, takes the place of the built-in
  // start-up object.
  for (const auto& [name, bytes] : objects)
    if (cc_core::text::lower_ascii(name).find("crt0") != std::string::npos) startup = false;
  // A dependency replaces the start-up object just when it produced an object file; a library
  // target with crt0 in its name does not.
  for (const std::string& dep : target.deps)
    if (run.built_objects.contains(dep) && cc_core::text::lower_ascii(dep).find("crt0") != std::string::npos) startup = false;
  if (startup) {
    auto o = options();
    if (!o) return base::err(o.error());
    const bool alias = (*o)->abi == cc_core::AbiKind::Fastcall && (*o)->vbcc_fastcall_alias;
    auto crt0 = assemble_crt0_for_options(s.small_data, s.stack_size, alias);
    if (!crt0) return base::err(fmt::format("cannot assemble default crt0.o: {}", crt0.error()));
    // The last field is pcrel_relocated. It is set for the start-up object and for what this
    // build's targets produced, while library files from lib_dirs and runtime archives keep the
    // default.
    list.push_back({"crt0.o", std::move(*crt0), false, true});
  }
  // Dependencies are looked up among the built objects here and among the built libraries further
  // down. One found in neither adds nothing to the link and is no error.
  for (const std::string& dep : target.deps)
    if (auto it = run.built_objects.find(dep); it != run.built_objects.end())
      list.push_back({dep + ".o", it->second, false, true});
  for (const auto& [name, bytes] : objects) {
    const bool archive = looks_like_archive(name, bytes);
    // The target's own inputs may include ready-made archives; these are passed as archives and
    // without the pcrel_relocated mark.
    list.push_back({name, bytes, archive, !archive});
  }
  for (const std::string& dep : target.deps)
    if (auto it = run.built_libraries.find(dep); it != run.built_libraries.end())
      list.push_back({dep + ".a", it->second, true, true});

  for (const std::string& entry : s.libs) {
    // "-lgem" and "gem" name the same library.
    const std::string name = entry.size() >= 2 && entry.starts_with("-l") ? entry.substr(2) : entry;
    std::optional<std::string> found;
    // The directories form the outer loop, so an earlier directory wins with any of the three
    // spellings. For "gfx" each directory is asked for libgfx.a, gfx.a and gfx.lib, in that order.
    for (const std::string& dir : s.lib_dirs) {
      for (const std::string& file : {"lib" + name + ".a", name + ".a", name + ".lib"}) {
        const std::string path = zmk::graph::join_path(dir, file);
        if (ctx.fs->exists(path)) {
          found = path;
          break;
        }
      }
      if (found) break;
    }
    if (found) {
      auto bytes = ctx.fs->read(*found);
      if (!bytes) return base::err(fmt::format("cannot read library '{}': {}", *found, bytes.error().text()));
      // The link list gets the path as valid text because the name can appear in messages. The
      // plan keeps the path exactly as it was found, so that it still names the file.
      list.push_back({path_text(*found), std::move(*bytes), true});
      plan.libraries.push_back(*found);
      continue;
    }
    std::optional<std::uint8_t> index;
    // Cuts "lib" and ".a" off the archive name: "libgem.a" has 8 characters, so 3 are taken from
    // position 3, which gives "gem".
    for (std::uint8_t i = 0; i < 6; ++i)
      if (name == std::string_view(kRuntimeNames[i]).substr(3, kRuntimeNames[i].size() - 5)) index = i;
    if (!index)
      return base::err(fmt::format("target '{}': cannot find library '-l{}' in lib_dirs {}", target.name, name,
                                   quoted_list(s.lib_dirs)));
    auto k = key();
    if (!k) return base::err(k.error());
    auto bytes = runtime(*index, *k);
    if (!bytes) return base::err(bytes.error());
    list.push_back({std::string(kRuntimeNames[*index]), std::move(*bytes), true});
  }

  // These are two separate choices, and the block below is skipped just when both are set. The
  // nolibc setting alone gives up the C runtime but keeps the support archives, while
  // nodefaultlibs sets both.
  const bool no_libc = s.nostartfiles || s.nodefaultlibs || s.nolibc;
  const bool no_defaults = s.nodefaultlibs || has_flag(ld, {"-nodefaultlibs", "-nostdlib"});
  const bool hosted = s.hosted == true;
  if (!(no_defaults && no_libc)) {
    auto k = key();
    if (!k) return base::err(k.error());
    // A hosted target gets the whole C runtime at once. It must go in before
    // build_default_libraries runs, so that the support archives come after the code that calls
    // them.
    if (!no_libc && hosted) {
      if (auto r = append_runtime(list, *k, list.size(), runtime); !r) return base::err(r.error());
    }
    // A freestanding target starts without the C runtime and may have it added later. Hosted
    // targets already have it, and targets without libc must not get it.
    plan.retry = !no_libc && !hosted;
    plan.key = *k;
    bool correct = false;
    // "ieee" and "correct" mean the same, in any case. Another value, or none, leaves the flag
    // false.
    if (s.soft_float) correct = equals_ascii_nocase(*s.soft_float, "ieee") || equals_ascii_nocase(*s.soft_float, "correct");
    if (auto r = build_default_libraries(list, *k, correct, false); !r) return base::err(r.error());
  }

  link_core::LinkOptions& lo = plan.options;
  lo.section_align = 2;
  lo.constructors = true;
  // The item is parsed into a copy, so one that is not recognised leaves the flags as they were.
  lo.program_flags = zmk::graph::program_flags(s, [](std::uint32_t& flags, std::string_view item) {
    TosFlags f = flags;
    if (!parse_tos_flag(f, item)) return false;
    flags = f;
    return true;
  });
  lo.elf_output = target.format == zmk::OutputFormat::Elf;
  lo.emit_map = s.map_file.has_value() || has_flag(ld, {"-M", "-Wl,-M"});
  lo.lto = lto_wanted(s);
  lo.vice_labels = s.vice_labels;
  lo.local_labels = s.debug;
  lo.small_data = s.small_data;
  lo.provenance_tag = !s.nostartfiles && !has_flag(ld, {"--no-kzcc-tag", "-Wl,--no-kzcc-tag"});
  lo.relax_pcrel = !has_flag(ld, {"--no-relax-pcrel", "-Wl,--no-relax-pcrel"});
  // Stripping is all or nothing for a target: it removes the symbol table as well, and there is no
  // level for debug data alone.
  if (s.strip || has_flag(ld, {"-s", "-Wl,-s"})) {
    lo.strip = link_core::StripMode::All;
    lo.symbol_format = link_core::SymbolFormat::None;
  } else {
    lo.strip = link_core::StripMode::None;
    lo.symbol_format = link_core::SymbolFormat::Gst;
  }
  if (s.linker_script) {
    auto text = ctx.fs->read_to_string(*s.linker_script);
    if (!text)
      return base::err(fmt::format("cannot read linker script '{}': {}", *s.linker_script, text.error().text()));
    const auto script = link_core::linker_script::parse_linker_script(*text);
    lo.script_symbols = script.symbols;
    lo.entry = script.entry;
    // Without a text address in the script, the default of LinkOptions stays. The data and bss
    // addresses are taken over as the script reader left them.
    if (script.text_address) lo.text_address = *script.text_address;
    lo.data_address = script.data_address;
    lo.bss_address = script.bss_address;
  }

  return plan;
}

// Links the plan, at most twice, and then writes the program and its side files. Nothing is
// written until a link has succeeded. The result lists the library files used and the side files
// that were really written.
base::Result<LinkFiles, std::string> link_target(const zmk::TargetDef& target,
                                                 const std::vector<std::pair<std::string, Bytes>>& objects,
                                                 const RunState& run, DriverContext& ctx,
                                                 const RuntimeArchives& runtime) {
  auto plan = plan_link(target, objects, run, ctx, runtime);
  if (!plan) return base::err(plan.error());
  std::vector<LinkInput>& list = plan->inputs;
  auto linked = link_core::link_entry(collect_link_inputs(list), plan->options);
  if (!linked && plan->retry && mentions_undefined(linked.error())) {
    // The runtime goes in before the last two entries, where the support archives stand, because
    // its code may call them. In a list of 5 the block starts at index 3; a list shorter than 2
    // gets it at the front.
    if (auto r = append_runtime(list, plan->key, list.size() < 2 ? 0 : list.size() - 2, runtime); !r)
      return base::err(r.error());
    linked = link_core::link_entry(collect_link_inputs(list), plan->options);
  }
  if (!linked)
    return base::err(fmt::format("\tlinking '{}' failed:\n{}", target.output, render_link_errors(linked.error())));

  const zmk::EffectiveSettings& s = target.settings;
  LinkFiles files;
  files.libraries = std::move(plan->libraries);
  // Failing to write the program is an error. A map or symbol file that cannot be written is just
  // left out of side_files, and the target still succeeds.
  if (auto w = fs::replace_file(*ctx.fs, target.output, linked->image); !w)
    return base::err(fmt::format("cannot write executable '{}': {}", target.output, w.error().text()));
  if (linked->map) {
    const std::string path = s.map_file ? *s.map_file : with_extension(target.output, "map");
    const std::string dir = zmk::graph::parent_path(path);
    // A map path from the settings may lie in a directory that does not exist yet, so it is
    // created first. An empty parent means the current directory and needs no such step.
    if ((dir.empty() || ctx.fs->create_dir_all(dir)) && fs::replace_file(*ctx.fs, path, *linked->map))
      files.side_files.push_back(path);
  }
  if (linked->extern_symbols) {
    // This path is derived from the output and lies beside the program, which has just been
    // written there, so no directory has to be made.
    const std::string path = with_extension(target.output, "sym");
    if (fs::replace_file(*ctx.fs, path, *linked->extern_symbols)) files.side_files.push_back(path);
  }
  return files;
}

}  // namespace cc::lib::build
