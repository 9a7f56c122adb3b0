// One unit of a target to its object: a C unit through the compiler core,
// an assembly unit through the built-in assembler (a ".S" one through the
// preprocessor first when it needs it), an object or archive unit as its
// file's bytes. Nothing is written: the object stays in memory for the
// link or the archive.
#include <fmt/format.h>

#include <charconv>

#include "asm-core/assemble.hpp"
#include "asm-core/dialect_detect.hpp"
#include "asm-core/encoder.hpp"
#include "asm-core/size_opt.hpp"
#include "atari_text/codec.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "cc-core/lib/compile_object.hpp"
#include "cc-core/text.hpp"
#include "cc/driver_context.hpp"
#include "cc/progress.hpp"
#include "fs/based_fs.hpp"
#include "fs/file_system.hpp"
#include "fs/input.hpp"
#include "lib/assemble_input.hpp"
#include "lib/display.hpp"
#include "lib/paths.hpp"
#include "lib/target_build.hpp"
#include "cc/cli.hpp"
#include "env/environment.hpp"
#include "zmk/cas/object_store.hpp"
#include "zmk/cas/unit_key.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace cc::lib::build {
namespace {

namespace zp = zmk::graph;

// The byte order mark goes before the Atari text is decoded, so it never reaches the compiler or
// the assembler as a character. What comes back is an owned copy, independent of the file's bytes.
std::string decode(const Bytes& bytes) {
  return std::string(atari_text::codec::decode_atari_bytes(fs::without_utf8_bom(bytes)).text());
}

// A record of the unit itself quotes its line; one of a header does not,
// the unit's text holding none of the header's lines.
std::string render(const cc_core::CcDiagnostic& d, std::string_view name, std::string_view source) {
  // The test compares the record's file with the name the unit was compiled under, so callers must
  // pass the same spelling to the compiler and to this function, or the unit's own records lose
  // their quoted line.
  return cc_core::diag::render_diagnostic(
      d, d.file == name ? std::optional<std::string_view>(source) : std::optional<std::string_view>());
}

std::string render_all(const std::vector<cc_core::CcDiagnostic>& ds, std::string_view name, std::string_view source) {
  std::string out;
  for (const auto& d : ds) {
    // The line break goes between records, not after the last one: two records give "a\nb".
    // Callers that want a closing line break add it themselves.
    if (!out.empty()) out += '\n';
    out += render(d, name, source);
  }
  return out;
}

// Keeps the first spelling of a path and drops later ones that paths_equal takes for the same
// file. The scan is linear and the order of arrival is kept, so a dependency list comes out the
// same way for the same input.
void add_unique_path(std::vector<std::string>& list, std::string path) {
  for (const std::string& p : list)
    if (zp::paths_equal(p, path)) return;
  list.push_back(std::move(path));
}

// Tells whether an assembly source needs the preprocessor, by looking for a line whose first
// character after leading blanks is '#'. So "  #include" counts, while "move.l #4,d0" does not,
// its '#' standing later in the line.
bool has_directive_line(std::string_view text) {
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view line = zmk::trim_start(text.substr(0, nl));
    if (!line.empty() && line.front() == '#') return true;
    // A last line without a line break leaves nothing behind it, and the empty view ends the loop.
    // Otherwise the text moves one past the break, so each round makes progress.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return false;
}

// Maps a CPU setting, as a bare name or in its -m form, to the number the assembler options take.
// Blanks around it are ignored, and "68020-60" shares code 2 with "68020". A name not listed gives
// 0 without an error.
std::uint8_t asm_cpu_code(std::string_view cpu) {
  cpu = zmk::trim(cpu);
  if (cpu == "68010" || cpu == "-m68010") return 1;
  if (cpu == "68020" || cpu == "-m68020" || cpu == "68020-60" || cpu == "-m68020-60") return 2;
  if (cpu == "68030" || cpu == "-m68030") return 3;
  if (cpu == "68040" || cpu == "-m68040") return 4;
  if (cpu == "68060" || cpu == "-m68060") return 5;
  return 0;
}

// An unset option equals none of the strings, so it gives 0 just as an unknown name does.
std::uint8_t asm_fpu_code(const std::optional<std::string>& fpu) {
  if (fpu == "68881") return 1;
  if (fpu == "68882") return 2;
  if (fpu == "68040") return 3;
  if (fpu == "68060") return 4;
  return 0;
}

// Picks the dialect in rising order of authority: detection from the text, then the marks in a
// ".S" unit, then the unit's dialect setting, then its assembler flags. Each later step overwrites
// the earlier one, so their order is the precedence.
asm_core::Dialect asm_dialect(const zmk::BuildUnit& unit, std::string_view text) {
  using asm_core::Dialect;
  Dialect d = asm_core::dialect::detect_dialect(text);
  const std::optional<std::string_view> ext = extension(unit.path);
  // In a ".S" unit one of these marks anywhere in the text is enough to choose Gas over what was
  // detected. The match on the extension is exact, so a ".s" unit keeps its detected dialect.
  if (ext == "S" && (text.find(".globl") != std::string_view::npos || text.find(".global") != std::string_view::npos ||
                     text.find(".text") != std::string_view::npos || text.find('%') != std::string_view::npos))
    d = Dialect::Gas;
  static constexpr std::pair<std::string_view, Dialect> kNames[] = {
      {"gas", Dialect::Gas},       {"vasm", Dialect::Vasm},       {"rmac", Dialect::Rmac},
      {"madmac", Dialect::Madmac}, {"devpac", Dialect::Devpac3},
  };
  // A name that is not in the table changes nothing, and the dialect found so far stands.
  if (unit.settings->asm_dialect)
    for (const auto& [name, dialect] : kNames)
      if (*unit.settings->asm_dialect == name) d = dialect;
  // Three spellings are taken for each name, for instance "--vasm", "--dialect=vasm" and
  // "--syntax=vasm". With several such flags the last one wins, since the loop goes on after a
  // match.
  for (const std::string& flag : unit.settings->asflags)
    for (const auto& [name, dialect] : kNames)
      if (flag == fmt::format("--{}", name) || flag == fmt::format("--dialect={}", name) ||
          flag == fmt::format("--syntax={}", name))
        d = dialect;
  return d;
}

// "-DNAME=VALUE" as a symbol: VALUE a signed decimal number, else 1.
std::pair<std::string, std::int64_t> asm_define(std::string_view text) {
  if (text.substr(0, 2) == "-D") text.remove_prefix(2);
  const std::size_t eq = text.find('=');
  std::string name(text.substr(0, eq));
  std::int64_t value = 1;
  if (eq != std::string_view::npos) {
    std::string_view v = text.substr(eq + 1);
    if (!v.empty() && v.front() == '+') v.remove_prefix(1);
    std::int64_t parsed = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), parsed);
    // from_chars stops quietly at the first character it can't use, so the whole value is checked
    // as well. "-DSIZE=+12" gives 12 and "-DSIZE=-3" gives -3. "-DSIZE=0x10" stops after the 0 and
    // keeps the 1, as do an empty value and a number too large for 64 bits.
    const bool digits_only = !v.empty() && v.find_first_not_of("-0123456789") == std::string_view::npos &&
                             v.find('-', 1) == std::string_view::npos;
    if (digits_only && ec == std::errc() && end == v.data() + v.size()) value = parsed;
  }
  return {std::move(name), value};
}

// Forced includes are given for the whole target and may be C headers, whose declarations the
// assembler can't read. Only files with one of these endings go in front of an assembly unit.
bool forced_include_for_asm(std::string_view path) {
  const std::optional<std::string_view> ext = extension(path);
  return ext == "inc" || ext == "INC" || ext == "i" || ext == "I" || ext == "s" || ext == "S";
}

struct Assembled {
  Bytes object;
  std::vector<std::string> warnings;
  std::vector<std::string> deps;
};

// Preprocesses the source if needed, builds the assembler options in layers, assembles, and then
// gathers the dependencies from up to three places. On failure the error holds the finished
// message text, one line for each assembler error or the preprocessor's rendered records.
base::Result<Assembled, std::string> assemble_unit(const zmk::BuildUnit& unit, const std::string& name,
                                                   const std::string& source, const BuildRequest& request,
                                                   DriverContext& ctx, RunState& run) {
  cc_core::lib::install_assembler();
  const zmk::EffectiveSettings& s = *unit.settings;
  auto options = unit_compiler_options(s, unit.path, request.verbose, ctx);
  std::string text = source;
  std::vector<std::string> pp_included;
  bool preprocessed = false;
  // Defines alone are reason enough to preprocess, because their names may stand in the text
  // without any directive. Bad compiler options are an error only on this path; a unit that skips
  // it goes on with the assembler's defaults.
  if (unit.kind == zmk::UnitKind::AsmPp && (!s.defines.empty() || has_directive_line(source))) {
    if (!options) return base::err(options.error());
    cc_core::CompileOptions pp = *options;
    pp.header_cache = run.shared_texts;
    // This works on a copy of the options, so the addressing and error choices taken from the
    // originals further down are not touched by the filter or the added defines.
    std::erase_if(pp.force_includes, [](const std::string& f) { return !forced_include_for_asm(f); });
    add_assembler_defines(pp);
    auto r = cc_core::lib::preprocess_unit_text(source, name, pp, context::ambient_from_env(ctx));
    if (!r.ok()) return base::err(render_all(r.error(), name, source));
    text = std::move(r.value().text);
    // The assembler's text carries no line markers, and that form keeps
    // no list of the files it read: the marked form gives the list, so a
    // header the source reaches only through another is a dependency too.
    if (auto marked = cc_core::lib::preprocess_unit(source, name, pp, context::ambient_from_env(ctx)); marked.ok())
      pp_included = std::move(marked.value().included_files);
    preprocessed = true;
  }

  // The compilation's own choices (error policy, addressing) as the
  // command line's assembly road makes them, then the unit's settings.
  asm_core::AsmOptions a = options ? cc_core::lib::asm_options_from_compile_options(*options)
                                   : asm_core::lib::default_options();
  // These assignments come after the options derived from the compiler's, so the unit's own
  // settings have the last word. The dialect is judged on the preprocessed text, since that is
  // what the assembler will read.
  a.cpu = asm_cpu_code(s.cpu);
  a.fpu = asm_fpu_code(s.fpu);
  a.dialect = asm_dialect(unit, text);
  // The mask depends on the dialect and must follow it. The three ways to turn rewriting off come
  // later still, so a zero mask holds for every dialect, Gas included.
  a.switch_mask = asm_core::size_opt::dialect_all_mask(a.dialect);
  if (a.dialect == asm_core::Dialect::Gas) {
    // GNU as's own rewrites, and a name never defined is an external
    // without a word said, as on the command line.
    a.switch_mask = asm_core::switch_bit::kGnuAsMask;
    a.policy[static_cast<std::size_t>(asm_core::DiagnosticCategory::ImplicitExtern)] = 0;
  }
  if (s.opt_size == false) a.switch_mask = 0;
  for (const std::string& f : s.asflags)
    if (f == "-O0" || f == "--no-opt-size") a.switch_mask = 0;
  a.include_dirs = s.includes;
  // The unit's own directory is searched first, so a file next to the source is found before one
  // of the same name elsewhere. If the settings already list the directory, it keeps its place
  // there and is not added twice.
  if (const std::string dir = zp::parent_path(unit.path); !dir.empty()) {
    bool present = false;
    for (const std::string& d : a.include_dirs) present |= zp::paths_equal(d, dir);
    if (!present) a.include_dirs.insert(a.include_dirs.begin(), dir);
  }
  // Drops the defines that came with the compiler options, so that the unit's settings are the one
  // source of symbols and none is passed in twice.
  a.defines.clear();
  for (const std::string& d : s.defines) a.defines.push_back(asm_define(d));

  auto result = asm_core::lib::assemble_source(text, name, a, *ctx.fs);
  if (!result.ok()) {
    std::string err;
    for (const auto& d : result.error()) {
      if (!err.empty()) err += '\n';
      err += fmt::format("{}: error: {}", name, d.message);
    }
    return base::err(std::move(err));
  }
  Assembled out;
  out.object = std::move(result.value().object);
  // Unlike the error text, each warning ends in its own line break. C units store theirs the same
  // way, so both kinds can be written out or kept in the cache alike.
  for (const auto& d : result.value().diagnostics) out.warnings.push_back(fmt::format("{}: warning: {}\n", name, d.message));
  for (const std::string& dep : result.value().dependencies) add_unique_path(out.deps, zp::normalize_path(dep));
  // The scan reads the original source, not the preprocessed text, where the include directives
  // are already resolved. Its results overlap with the assembler's list, hence the unique insert.
  for (std::string& dep : cas::scan_dependencies(source, unit.path, s.includes, *ctx.fs))
    add_unique_path(out.deps, std::move(dep));
  if (preprocessed)
    for (const std::string& dep : pp_included) add_unique_path(out.deps, zp::normalize_path(dep));
  return out;
}

std::string_view abi_label(cc_core::AbiKind abi) {
  return abi == cc_core::AbiKind::Fastcall ? "fastcall" : abi == cc_core::AbiKind::PureC ? "purec" : "cdecl";
}

base::Result<UnitOutcome, std::string> compile_c_unit(const zmk::BuildUnit& unit, const std::string& name,
                                                      const std::string& source, const BuildRequest& request,
                                                      DriverContext& ctx, RunState& run) {
  auto options = unit_compiler_options(*unit.settings, unit.path, request.verbose, ctx);
  if (!options) return base::err(options.error());
  // The header cache belongs to the run and is shared among its units, so a header read for one
  // unit can serve the next.
  options->header_cache = run.shared_texts;
  auto r = cc_core::lib::compile_unit_object(source, name, *options, context::ambient_from_env(ctx));
  if (!r.ok()) return base::err(render_all(r.error(), name, source));
  UnitOutcome out;
  for (const auto& d : r.value().diagnostics) {
    if (d.severity == cc_core::Severity::Trace && !request.verbose) continue;
    out.warnings.push_back(render(d, name, source) + "\n");
  }
  progress::status_line(request.display, "Compiling",
                        progress::status_line_fmt(request.display, name, options->opt_flags.level,
                                                  abi_label(options->abi), unit.settings->cpu));
  out.object = std::move(r.value().object);
  out.deps = std::move(r.value().included_files);
  // The named types are filed under the unit's name, so a later comparison between units can say
  // which unit a definition came from.
  out.odr_entry.emplace(name, std::move(r.value().named_types));
  return out;
}

// The run's environment with the project directory as the current one.
class ProjectEnvironment final : public env::Environment {
 public:
  ProjectEnvironment(std::shared_ptr<env::Environment> inner, std::string dir)
      : inner_(std::move(inner)), dir_(std::move(dir)) {}
  bool is_real() const override { return inner_->is_real(); }
  env::EnvResult<std::string> var(std::string_view name) const override { return inner_->var(name); }
  std::optional<std::string> var_opt(std::string_view name) const override { return inner_->var_opt(name); }
  bool is_set(std::string_view name) const override { return inner_->is_set(name); }
  env::VarList vars() const override { return inner_->vars(); }
  env::EnvResult<std::string> current_exe() const override { return inner_->current_exe(); }
  // This is the one answer that differs from the wrapped environment. Every other query is passed
  // on, so variables, home and configuration directories stay those of the run.
  env::EnvResult<std::string> current_dir() const override { return dir_; }
  std::optional<std::string> config_dir() const override { return inner_->config_dir(); }
  std::optional<std::string> data_dir() const override { return inner_->data_dir(); }
  std::optional<std::string> home_dir() const override { return inner_->home_dir(); }
  std::string_view os() const override { return inner_->os(); }
  std::string_view arch() const override { return inner_->arch(); }

 private:
  // Shared ownership keeps the wrapped environment alive as long as any context made from it.
  std::shared_ptr<env::Environment> inner_;
  std::string dir_;
};

// The files a unit read, named from the project directory by the compile,
// as the paths the cache records for them.
void absolute_deps(std::vector<std::string>& deps, const std::string& project_dir) {
  // With the project at "/p", "inc/a.h" becomes "/p/inc/a.h", while an absolute path stays as it
  // is. Without this a recorded path would depend on the directory a later run starts in.
  for (std::string& d : deps)
    if (!zp::is_absolute_path(zp::host_flavor(), d)) d = zp::normalize_path(zp::join_path(project_dir, d));
}

}  // namespace

DriverContext project_context(const DriverContext& ctx, const std::string& project_dir) {
  DriverContext c = ctx;
  if (project_dir.empty()) return c;
  // File system and environment change together: relative names must open from the same directory
  // that the compiler is told is current. The caller's context keeps its own pair, as only the
  // copy is altered.
  c.fs = std::make_shared<fs::BasedFs>(ctx.fs, project_dir);
  c.env = std::make_shared<ProjectEnvironment>(ctx.env, project_dir);
  return c;
}

// "src/foo.c" gives "foo.o". The directory is dropped, so units of the same name in different
// directories get equal object names, and nothing may use this name as a unique key. A missing,
// empty or non-UTF-8 stem gives "unit.o".
std::string unit_object_name(std::string_view path) {
  const std::optional<std::string_view> stem = file_stem(path);
  if (!stem || stem->empty() || !fs::is_valid_utf8(*stem)) return "unit.o";
  return fmt::format("{}.o", *stem);
}

std::string program_identity(DriverContext& ctx, cas::StatIndex& index) {
  std::string id = fmt::format("{} {}", cc::kProgramName, cc::kVersion);
  // The digest of the running executable sets two builds of the same version apart. If its path or
  // contents can't be had, the name and version alone serve as the identity.
  if (auto exe = ctx.env->current_exe())
    if (auto entry = cas::hash_file_cached(index, *ctx.fs, *exe)) id += " " + cas::digest_to_hex(entry->digest);
  return id;
}

base::Result<UnitOutcome, std::string> compile_unit_cached(const zmk::BuildUnit& unit, const BuildRequest& request,
                                                           DriverContext& ctx, RunState& run) {
  const std::string display = run.project_dir.empty() ? relative_display_path(unit.path, ctx)
                                                      : project_relative_path(unit.path, run.project_dir);
  // A path may hold bytes that are not UTF-8, and this name goes into messages, the cache key and
  // the type records, so it is made valid once here. The file itself is still opened by its
  // unaltered path.
  const std::string name = fs::utf8_lossy(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(display.data()), display.size()));
  auto bytes = ctx.fs->read(unit.path);
  if (!bytes) return base::err(fmt::format("da-zo: cannot read {}: {}", unit.path, bytes.error().text()));

  UnitOutcome out;
  out.object_name = unit_object_name(unit.path);
  // Ready-made objects and archives leave before the cache is consulted, since storing them would
  // only copy a file that is already at hand.
  if (unit.kind == zmk::UnitKind::Object || unit.kind == zmk::UnitKind::Archive) {
    out.object = std::move(*bytes);
    return out;
  }
  const bool is_c = unit.kind == zmk::UnitKind::C;

  std::optional<cas::Digest128> key;
  // A syntax-only run gets no key, and without a key the cache is neither read nor written.
  if (!request.syntax_only) {
    cas::KeyContext kc{run.program_identity, name, std::nullopt};
    // The directory joins the key only if the settings make the result depend on it. Otherwise the
    // same unit in another directory can still find its entry.
    if (cas::key_needs_current_dir(*unit.settings))
      kc.current_dir = run.project_dir.empty() ? current_directory(ctx) : run.project_dir;
    // The key is taken over the file's raw bytes, so decoding can wait until the cache has missed.
    key = cas::unit_cache_key(unit, *bytes, kc, run.stat_index, *ctx.fs);
  }
  if (key) {
    // A hit gives back the warnings and dependencies of the first compile along with the object,
    // so a cached unit reports the same as a fresh one. The type records come back too, or the
    // check between units would miss this one.
    if (auto hit = cas::load_object_meta(*ctx.fs, run.cache_root, *key, run.stat_index)) {
      out.object = std::move(hit->object);
      out.deps = std::move(hit->deps);
      out.warnings = std::move(hit->warnings);
      out.cached = true;
      if (is_c) {
        progress::status_line(request.display, "Fresh", fmt::format("{} (cached)", name));
        if (hit->tags) out.odr_entry.emplace(name, std::move(*hit->tags));
      }
      return out;
    }
  }

  const std::string source = decode(*bytes);
  if (is_c) {
    // The work runs in the run's unit context if that has a file system, else in the caller's.
    // Reading the unit and using the cache stay with the caller's context.
    auto r = compile_c_unit(unit, name, source, request, run.unit_ctx.fs ? run.unit_ctx : ctx, run);
    if (!r) return r;
    // Dependencies are made absolute before the store below, so the cache and the caller get the
    // same paths. A failed compile has returned by now and stores nothing.
    absolute_deps(r->deps, run.project_dir);
    r->object_name = out.object_name;
    if (key)
      cas::store_object_meta(*ctx.fs, run.cache_root, *key, r->object,
                             r->odr_entry ? std::optional<cas::TagRecord>(r->odr_entry->second) : std::nullopt, r->deps,
                             r->warnings, run.stat_index);
    return r;
  }
  auto r = assemble_unit(unit, name, source, request, run.unit_ctx.fs ? run.unit_ctx : ctx, run);
  if (!r) return base::err(r.error());
  absolute_deps(r->deps, run.project_dir);
  out.object = std::move(r->object);
  out.warnings = std::move(r->warnings);
  out.deps = std::move(r->deps);
  // An assembly unit has no named types, so the record is stored without any, and a later hit adds
  // no entry to the type check.
  if (key)
    cas::store_object_meta(*ctx.fs, run.cache_root, *key, out.object, std::nullopt, out.deps, out.warnings,
                           run.stat_index);
  return out;
}

}  // namespace cc::lib::build
