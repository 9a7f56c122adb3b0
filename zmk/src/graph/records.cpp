/*
 * Holds the shared rules for build records: how settings compare, which files actions produce, and
 * how formats, extensions and source kinds are derived from names. The functions keep no state and
 * can be called in any order. Path fields are compared and ordered through the graph path helpers,
 * while other text is compared exactly. Target resolution leans on the naming functions here:
 * parse_output_format or a default picks the format, and output_stem and default_extension build
 * the file name from it.
 */
#include "zmk/records.hpp"

#include <tuple>

#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace zmk {

std::string_view kind_word(TargetKind kind) {
  switch (kind) {
    case TargetKind::Executable: return "executable";
    case TargetKind::Library: return "library";
    case TargetKind::Object: return "object";
    case TargetKind::Group: return "group";
  }
  // Reached only for a value outside the enumerators; the switch has no default.
  return "executable";
}

// The table is indexed by the enumerator's number, so its order must match the declaration of
// OutputFormat, and a new format needs an entry at the same position.
std::string_view name(OutputFormat format) {
  static constexpr std::string_view kNames[] = {"Tos", "Prg", "Ttp", "Gtp", "App",
                                                "Acc", "Elf", "Binary", "Host"};
  return kNames[static_cast<int>(format)];
}

namespace {

// Compares position by position, so the same directories in another order count as different; for
// search paths the order decides which file is found.
bool path_lists_equal(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!graph::paths_equal(a[i], b[i])) return false;
  return true;
}

bool opt_paths_equal(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || graph::paths_equal(*a, *b);
}

}  // namespace

// Fields that hold paths go through the path comparison and the rest through exact equality, so a
// new field has to be put in the right group. A field added to neither would be ignored, and
// settings that differ in it would count as equal. std::tie collects references, so no strings or
// lists are copied.
bool operator==(const EffectiveSettings& a, const EffectiveSettings& b) {
  auto texts = [](const EffectiveSettings& s) {
    return std::tie(s.cpu, s.fpu, s.std_mode, s.dialect, s.asm_dialect, s.opt, s.opt_size, s.lto,
                    s.common, s.hosted, s.debug, s.vice_labels, s.small_data, s.short_int,
                    s.unsigned_char, s.fastcall, s.frame_pointer, s.strict_aliasing, s.soft_float,
                    s.stack_size, s.prg_flags, s.nostartfiles, s.nodefaultlibs, s.nolibc,
                    s.nostdinc, s.strip, s.relocatable, s.defines, s.warnings, s.cflags,
                    s.ppflags, s.asflags, s.ldflags, s.arflags, s.libs, s.compiler, s.archiver,
                    s.linker);
  };
  return texts(a) == texts(b) && opt_paths_equal(a.opt_size_list, b.opt_size_list) &&
         opt_paths_equal(a.linker_script, b.linker_script) &&
         opt_paths_equal(a.map_file, b.map_file) && path_lists_equal(a.includes, b.includes) &&
         path_lists_equal(a.sys_includes, b.sys_includes) &&
         path_lists_equal(a.quote_includes, b.quote_includes) &&
         path_lists_equal(a.idirafter_includes, b.idirafter_includes) &&
         path_lists_equal(a.force_includes, b.force_includes) &&
         path_lists_equal(a.lib_dirs, b.lib_dirs) && path_lists_equal(a.objects, b.objects);
}

bool PathLess::operator()(const std::string& a, const std::string& b) const {
  return graph::path_less(a, b);
}

namespace {

// The source's path relative to `base` when it lies below it.
std::optional<std::string> relative_below(const std::string& path, const std::string& base) {
  // Whole components are compared, not characters: with base "/p/src", the path "/p/src/gfx/a.bin"
  // gives "gfx/a.bin", while "/p/srcs/a.bin" gives nothing. A path equal to the base gives nothing
  // either.
  std::vector<std::string> p = graph::path_components(graph::normalize_path(path));
  std::vector<std::string> b = graph::path_components(graph::normalize_path(base));
  // The length test must come first, because this form of std::equal reads as many elements from p
  // as b has.
  if (p.size() <= b.size() || !std::equal(b.begin(), b.end(), p.begin())) return std::nullopt;
  std::string out;
  for (std::size_t i = b.size(); i < p.size(); ++i) out = graph::join_path(out, p[i]);
  return out;
}

}  // namespace

// Finds the destination below dst_dir for one source. Without a base directory, or when
// flattening, it is the bare file name, so sources of the same name from different directories get
// the same destination. With a base the subdirectories are kept, and a source outside the base
// falls back to its file name.
std::optional<std::string> copy_destination(const CopyFiles& copy, const std::string& source) {
  std::string name = graph::file_name(source);
  if (copy.flatten || !copy.base_dir) {
    if (name.empty()) return std::nullopt;
    return name;
  }
  if (auto rel = relative_below(source, *copy.base_dir)) return rel;
  return name.empty() ? source : name;
}

// Adds to `out` without clearing it, so the outputs of several targets can be gathered in one set.
// Paths are normalised on insertion, and lookups need the same form, as in rebase_known_paths.
void collect_action_outputs(const std::vector<FileAction>& actions, PathSet& out) {
  for (const FileAction& a : actions) {
    if (const auto* c = std::get_if<ConfigureFile>(&a)) {
      out.insert(graph::normalize_path(c->dst));
    } else if (const auto* w = std::get_if<WriteFile>(&a)) {
      out.insert(graph::normalize_path(w->dst));
    } else {
      // The last branch takes any remaining alternative to be CopyFiles; std::get throws if a new
      // kind of action is added without a branch of its own.
      const auto& cp = std::get<CopyFiles>(a);
      for (const std::string& src : cp.sources)
        if (auto rel = copy_destination(cp, src)) out.insert(graph::normalize_path(graph::join_path(cp.dst_dir, *rel)));
    }
  }
}

// Case is ignored, and "atari" and "atarist" stand for each other; other names match only
// themselves.
bool platform_matches(std::string_view a, std::string_view b) {
  auto atari = [](std::string_view p) { return ascii_iequals(p, "atari") || ascii_iequals(p, "atarist"); };
  return ascii_iequals(a, b) || (atari(a) && atari(b));
}

// Also used by resolve_target on file extensions, so each spelling added here makes an extension
// of that name select the format too. A leading dot is not accepted; the caller strips it.
std::optional<OutputFormat> parse_output_format(std::string_view text) {
  std::string t = ascii_lower(trim(text));
  static const std::pair<std::string_view, OutputFormat> kSpellings[] = {
      {"tos", OutputFormat::Tos},    {"prg", OutputFormat::Prg},     {"ttp", OutputFormat::Ttp},
      {"gtp", OutputFormat::Gtp},    {"app", OutputFormat::App},     {"acc", OutputFormat::Acc},
      {"elf", OutputFormat::Elf},    {"bin", OutputFormat::Binary},  {"binary", OutputFormat::Binary},
      {"raw", OutputFormat::Binary}, {"host", OutputFormat::Host},   {"native", OutputFormat::Host},
  };
  for (const auto& [spelling, format] : kSpellings)
    if (t == spelling) return format;
  return std::nullopt;
}

std::string default_extension(OutputFormat format, std::string_view platform) {
  switch (format) {
    case OutputFormat::Tos: return ".TOS";
    case OutputFormat::Prg: return ".PRG";
    case OutputFormat::Ttp: return ".TTP";
    case OutputFormat::Gtp: return ".GTP";
    case OutputFormat::App: return ".APP";
    case OutputFormat::Acc: return ".ACC";
    case OutputFormat::Elf: return ".elf";
    case OutputFormat::Binary: return ".bin";
    // Only the host format depends on the platform: programs have no extension except on Windows.
    case OutputFormat::Host: return ascii_iequals(platform, "windows") ? ".exe" : "";
  }
  return "";
}

// The dot is looked for in the file name alone, so "v1.2/readme" has no extension. Matching keeps
// case because ".S" and ".s" are different kinds; that is why upper-case forms are listed
// separately and a mix such as ".Asm" is not recognised.
std::optional<UnitKind> classify_source(std::string_view path) {
  std::string name = graph::file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  std::string_view ext = std::string_view(name).substr(dot + 1);
  static const std::pair<std::string_view, UnitKind> kKinds[] = {
      {"c", UnitKind::C},        {"C", UnitKind::C},         {"S", UnitKind::AsmPp},
      {"s", UnitKind::Asm},      {"asm", UnitKind::Asm},     {"ASM", UnitKind::Asm},
      {"o", UnitKind::Object},   {"O", UnitKind::Object},    {"obj", UnitKind::Object},
      {"OBJ", UnitKind::Object}, {"a", UnitKind::Archive},   {"A", UnitKind::Archive},
      {"lib", UnitKind::Archive}, {"LIB", UnitKind::Archive},
  };
  for (const auto& [e, k] : kKinds)
    if (ext == e) return k;
  return std::nullopt;
}

// A library gets the "lib" prefix unless it already has it in any case: "gfx" becomes "libgfx",
// and "LIBgfx" stays.
std::string output_stem(std::string_view name, TargetKind kind, OutputFormat format) {
  if (kind == TargetKind::Library) {
    if (name.size() >= 3 && ascii_iequals(name.substr(0, 3), "lib")) return std::string(name);
    return "lib" + std::string(name);
  }
  // The numeric comparison relies on the formats up to Acc being declared first in OutputFormat.
  // For those an executable "game" becomes "GAME"; for the formats after Acc the name keeps its
  // case.
  if (kind == TargetKind::Executable && static_cast<int>(format) <= static_cast<int>(OutputFormat::Acc))
    return ascii_upper(name);
  return std::string(name);
}

}  // namespace zmk
