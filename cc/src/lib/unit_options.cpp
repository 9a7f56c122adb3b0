// The compile options of a build unit's settings.
//
// The typed settings come first (CPU, FPU, level, dialect, standard, ABI,
// lists), then the GCC-style option texts the settings carry (ppflags,
// then cflags) in order, so a later text wins as on a command line. The
// settings' relative include directories, forced includes and opt-size
// list are found on disk against the current directory, the parents of the
// include directories and the unit's own directories, and the flag
// overrides, KZ_CC_OPT_FLAGS last, go onto the flag block at the end.
#include <fmt/format.h>

#include <charconv>

#include "cc-core/text.hpp"
#include "cc/driver_context.hpp"
#include "env/environment.hpp"
#include "fs/file_system.hpp"
#include "lib/driver.hpp"
#include "lib/target_build.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace cc::lib::build {
namespace {

using cc_core::CategoryLevel;
using cc_core::CompileOptions;
using cc_core::FpuKind;
namespace zp = zmk::graph;

// Builds one CompileOptions record in layers, each able to overwrite the one before: typed
// settings, option texts, path lookup, then the flag block. Level, size, ABI, the size-list path
// and the flag overrides wait in a FlagState while the texts run, because the settings seed them
// and a later text may still change them; they reach the record only after the loop. Each text is
// offered to the whole-option matcher, then to the forms with a separate argument, then to the
// prefix rules. An unknown CPU, standard or dialect, or an unreadable size list, returns a message
// in place of the record.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Only the first "=" splits, so "A=b=c" gives A and "b=c". A bare "A" has no value while "A=" has
// an empty one, and the optional keeps the two apart.
std::pair<std::string, std::optional<std::string>> split_define(std::string_view text) {
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {std::string(text), std::nullopt};
  return {std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

// Gives an index from 0 to 4, with 68010 sharing 0 with 68000; hard_fpu depends on these numbers.
// Text outside the table is left to parse_cpu_name, and an empty result becomes the caller's
// unknown-CPU error.
std::optional<std::uint8_t> cpu_index(std::string_view cpu) {
  static constexpr std::pair<std::string_view, std::uint8_t> kCpus[] = {
      {"68000", 0},    {"68010", 0},   {"-m68000", 0},    {"-m68010", 0},   {"68020", 1},
      {"68020-60", 1}, {"-m68020", 1}, {"-m68020-60", 1}, {"68030", 2},     {"-m68030", 2},
      {"68040", 3},    {"-m68040", 3}, {"68060", 4},      {"-m68060", 4},
  };
  for (const auto& [name, index] : kCpus)
    if (cpu == name) return index;
  return parse_cpu_name(cpu);
}

// Index 3 (68040) and index 4 (68060) have FPU kinds of their own and the rest get the 68881, so
// the CPU must be settled before this is called.
FpuKind hard_fpu(std::uint8_t cpu) {
  return cpu == 3 ? FpuKind::M68040 : cpu == 4 ? FpuKind::M68060 : FpuKind::M68881;
}

// The level of an `opt` text, and whether the text itself asks for size.
std::pair<std::uint8_t, bool> opt_level(std::string_view opt) {
  if (opt == "0" || opt == "-O0" || opt == "none") return {0, false};
  if (opt == "1" || opt == "-O" || opt == "-O1") return {1, false};
  // An empty text ends here at level 2, which is also what lets the front() call further down read
  // a first character.
  if (opt == "2" || opt == "-O2" || opt == "+" || opt == "-" || opt.empty()) return {2, false};
  if (opt == "3" || opt == "-O3" || opt == "speed") return {3, false};
  if (opt == "s" || opt == "-Os" || opt == "size") return {2, true};
  // from_chars accepts no leading plus, so it is cut off by hand: "+3" is read as 3.
  std::string_view digits = opt.front() == '+' ? opt.substr(1) : opt;
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The whole text must be a number that fits a byte: "12" gives level 12, while "12x" and "256"
  // fall through to level 2.
  if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size() && value <= 255)
    return {static_cast<std::uint8_t>(value), false};
  return {2, false};
}

// The first candidate `dir`/`entry` that exists, normalised.
std::optional<std::string> find_in(const std::vector<std::string>& dirs, std::string_view entry, fs::FileSystem& fs) {
  // The order of dirs is the priority, since the first hit ends the search.
  for (const std::string& d : dirs) {
    std::string candidate = zp::normalize_path(zp::join_path(d, entry));
    if (fs.exists(candidate)) return candidate;
  }
  return std::nullopt;
}

// Rewrites entries in place. An absolute entry or one that exists as written is kept, and so is
// one found nowhere, so the list keeps its length and its order.
void resolve_include_dirs(std::vector<std::string>& list, const std::vector<std::string>& base_dirs,
                          fs::FileSystem& fs) {
  for (std::string& entry : list) {
    if (zp::is_absolute_path(zp::host_flavor(), entry) || fs.exists(entry)) continue;
    if (auto found = find_in(base_dirs, entry, fs)) entry = *found;
  }
}

// Reads the opt-size list: one function name a line, "#" starts a comment.
base::Result<void, std::string> read_opt_size_list(std::string path, const std::vector<std::string>& base_dirs,
                                                   CompileOptions& o, fs::FileSystem& fs) {
  // A path found in no base directory stays as given, so the read below fails and its message
  // names the path the user wrote.
  if (!zp::is_absolute_path(zp::host_flavor(), path) && !fs.exists(path)) {
    if (auto found = find_in(base_dirs, path, fs)) path = *found;
  }
  auto text = fs.read_to_string(path);
  if (!text) return base::err(fmt::format("failed to read opt_size_list '{}': {}", path, text.error().text()));
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    // With no newline left, nl is npos and substr takes the whole rest, so a last line without a
    // line end still counts.
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Without a "#" the find gives npos and the line stays whole; "foo # hot" is cut and trimmed
    // to "foo".
    line = zmk::trim(line.substr(0, line.find('#')));
    if (!line.empty()) o.opt_size_names.emplace(line);
  }
  return base::ok;
}

// The state the option texts change beyond the record itself.
struct FlagState {
  std::uint8_t level = 0;
  bool size = false;
  // Set selects the Cdecl ABI at the end, clear selects Fastcall.
  bool stack_args = false;
  std::optional<std::string> opt_size_list;
  // Raw texts in the order given, parsed only after the flag block has been filled, so that they
  // override it.
  std::vector<std::string> overrides;
};

// One option text that stands alone; false when it is not one.
bool apply_whole_option(std::string_view t, const zmk::EffectiveSettings& s, CompileOptions& o, FlagState& st) {
  if (t == "-O") {
    st.level = 1, st.size = false;
  } else if (t == "-O0" || t == "-O1" || t == "-O2" || t == "-O3") {
    // The third character is the level: '3' - '0' is 3. A plain level also cancels an earlier size
    // request, so "-Os -O1" ends at level 1 without size.
    st.level = static_cast<std::uint8_t>(t[2] - '0'), st.size = false;
  } else if (t == "-Os" || t == "--opt-size") {
    // Level 0 rises to 2, but a level already chosen stays, so "-O1 -Os" is level 1 with size.
    if (st.level == 0) st.level = 2;
    // The setting is an optional, and an unset one differs from false, so only an explicit false
    // in the settings keeps this option from turning size on.
    if (s.opt_size != false) st.size = true;
  } else if (t == "-g" || t == "--debug") {
    o.debug = true;
  } else if (t == "-g0") {
    o.debug = false;
  } else if (t == "-m68881" || t == "-m68882" || t == "--hard-float") {
    o.fpu = FpuKind::M68881;
  } else if (t == "-msoft-float" || t == "--soft-float" || t == "-mfast-soft-float") {
    o.fpu = FpuKind::Soft;
  } else if (t == "-mstdargs" || t == "-mcdecl" || t == "--abi=cdecl") {
    st.stack_args = true;
  } else if (t == "-mregargs" || t == "-mfastcall" || t == "--abi=fastcall") {
    st.stack_args = false;
  } else if (t == "--vbcc-fastcall-alias") {
    o.vbcc_fastcall_alias = true;
  } else if (t == "-fcommon" || t == "--fcommon") {
    o.fcommon = true;
  } else if (t == "-fno-common") {
    o.fcommon = false;
  } else if (t == "-nostdinc" || t == "--nostdinc") {
    o.nostdinc = true;
  } else if (t == "--hosted" || t == "-mhosted" || t == "-fhosted") {
    o.hosted = true;
  } else if (t == "-ffreestanding") {
    o.hosted = false;
  } else if (t == "-mshort") {
    o.short_int = true;
  } else if (t == "-funsigned-char") {
    o.unsigned_char = true;
  } else if (t == "-fsigned-char") {
    o.unsigned_char = false;
  } else {
    return false;
  }
  return true;
}

// An option text whose argument is the next text; false when it is not one.
bool apply_option_with_argument(std::string_view t, std::string_view arg, CompileOptions& o, FlagState& st) {
  if (t == "-I") {
    o.include_paths.emplace_back(arg);
  } else if (t == "-isystem") {
    o.isystem.emplace_back(arg);
  } else if (t == "-iquote") {
    o.iquote.emplace_back(arg);
  } else if (t == "-idirafter") {
    o.idirafter.emplace_back(arg);
  } else if (t == "-include" || t == "--include") {
    o.force_includes.emplace_back(arg);
  } else if (t == "-D") {
    o.defines.push_back(split_define(arg));
  } else if (t == "-U") {
    o.undefines.emplace_back(arg);
  } else if (t == "-flags" || t == "--flags") {
    st.overrides.emplace_back(arg);
  } else {
    return false;
  }
  return true;
}

// A directory option written as one text: "-isystemDIR", "-isystem=DIR".
std::optional<std::string_view> joined_dir(std::string_view t, std::string_view prefix) {
  // The size test leaves at least one character in v, which front() needs, and a bare prefix is no
  // match. Just one "=" is dropped, so "-Iinc" and "-I=inc" both give "inc".
  if (t.size() <= prefix.size() || !starts_with(t, prefix)) return std::nullopt;
  std::string_view v = t.substr(prefix.size());
  if (v.front() == '=') v.remove_prefix(1);
  return v;
}

base::Result<void, std::string> apply_prefix_option(std::string_view t, CompileOptions& o, FlagState& st) {
  // Cuts at the first "=". Each branch that calls this has matched a prefix ending in "=", so the
  // find cannot miss.
  const auto after_eq = [&] { return t.substr(t.find('=') + 1); };
  if (auto v = joined_dir(t, "-iquote")) {
    o.iquote.emplace_back(*v);
  } else if (auto v = joined_dir(t, "-isystem")) {
    o.isystem.emplace_back(*v);
  } else if (auto v = joined_dir(t, "-idirafter")) {
    o.idirafter.emplace_back(*v);
  } else if (starts_with(t, "-include=") || starts_with(t, "--include=")) {
    o.force_includes.emplace_back(after_eq());
  } else if (auto v = joined_dir(t, "-I")) {
    o.include_paths.emplace_back(*v);
  } else if (t.size() > 2 && starts_with(t, "-D")) {
    o.defines.push_back(split_define(t.substr(2)));
  } else if (t.size() > 2 && starts_with(t, "-U")) {
    o.undefines.emplace_back(t.substr(2));
  } else if (starts_with(t, "-std=") || starts_with(t, "--std=")) {
    auto std = cc_core::options::parse_c_standard(after_eq());
    if (!std) return base::err(cc_core::options::bad_c_standard_message(std.error().text));
    o.std = *std;
  } else if (starts_with(t, "--dialect=") || starts_with(t, "-dialect=") || starts_with(t, "-fdialect=")) {
    auto d = cc_core::options::parse_dialect(after_eq());
    if (!d) return base::err(cc_core::options::bad_dialect_message(d.error().text));
    o.dialect = *d;
  } else if (starts_with(t, "--opt-size-list=") || starts_with(t, "-fopt-size-list=")) {
    const std::string_view v = after_eq();
    // An empty value cancels the list, including one that came from the settings.
    st.opt_size_list = v.empty() ? std::nullopt : std::optional<std::string>(v);
  } else if (starts_with(t, "--flags=") || starts_with(t, "-flags=")) {
    st.overrides.emplace_back(after_eq());
  } else if (starts_with(t, "-W") || t == "-pedantic" || t == "-w") {
    apply_warning_option(o, t);
  }
  // A text that no rule matched also ends here and is passed over; the only errors are a bad
  // standard and a bad dialect.
  return base::ok;
}

}  // namespace

// Takes both the bare names of the settings ("all", "no-unused") and the "-W" spellings of the
// option texts. A few names have switches of their own; the others become category levels, where
// the last word on a name wins. The longer prefixes are tested first: were "-W" tried before
// "-Werror=", then "-Werror=unused" would set a category named "error=unused" to a warning.
void apply_warning_option(CompileOptions& o, std::string_view text) {
  const std::string_view t = zmk::trim(text);
  const auto set = [&](std::string_view name, CategoryLevel level) {
    o.category_levels.insert_or_assign(std::string(name), level);
  };
  if (t.empty()) return;
  if (t == "-w" || t == "none") {
    // Clears only these two switches; category levels and werror set earlier stay in force.
    o.wall = o.wextra = false;
  } else if (t == "all" || t == "-Wall") {
    o.wall = true;
  } else if (t == "extra" || t == "-Wextra") {
    o.wextra = true;
  } else if (t == "error" || t == "-Werror") {
    o.werror = true;
  } else if (t == "pedantic" || t == "-pedantic" || t == "-Wpedantic") {
    o.pedantic = true;
  } else if (starts_with(t, "-Werror=")) {
    set(t.substr(8), CategoryLevel::Error);
  } else if (starts_with(t, "-Wno-")) {
    set(t.substr(5), CategoryLevel::Off);
  } else if (starts_with(t, "no-")) {
    set(t.substr(3), CategoryLevel::Off);
  } else if (t.size() > 2 && starts_with(t, "-W")) {
    set(t.substr(2), CategoryLevel::Warning);
  } else {
    set(t, CategoryLevel::Warning);
  }
}

void add_base_dir(std::vector<std::string>& base_dirs, std::string_view dir) {
  // Neither an empty name nor the root becomes a search base.
  if (dir.empty() || zp::paths_equal(dir, "/")) return;
  // Comparing the normalised form stores two spellings of one directory once, at the place of the
  // first, which matters because the order is the search priority.
  std::string n = zp::normalize_path(dir);
  for (const std::string& d : base_dirs)
    if (zp::paths_equal(d, n)) return;
  base_dirs.push_back(std::move(n));
}

bool unit_options_eq(const zmk::EffectiveSettings& a, const zmk::EffectiveSettings& b) { return a == b; }

base::Result<CompileOptions, std::string> unit_compiler_options(const zmk::EffectiveSettings& s,
                                                                const std::optional<std::string>& unit_path,
                                                                bool verbose, DriverContext& ctx) {
  CompileOptions o;
  fs::FileSystem& fs = *ctx.fs;

  const std::string_view cpu_text = zmk::trim(s.cpu);
  const auto cpu = cpu_index(cpu_text);
  if (!cpu) return base::err(fmt::format("unknown CPU target '{}'", cpu_text));
  o.cpu = *cpu;

  // A text that matches none of these branches leaves the record's default FPU in place.
  if (s.fpu == "hard" || s.fpu == "68881" || s.fpu == "68882") {
    o.fpu = hard_fpu(o.cpu);
  } else if (s.fpu == "soft" || s.fpu == "soft-float") {
    o.fpu = FpuKind::Soft;
  } else if (s.fpu == "68040") {
    o.fpu = FpuKind::M68040;
  } else if (s.fpu == "68060") {
    o.fpu = FpuKind::M68060;
  }
  if (s.soft_float) {
    const std::string_view sf = zmk::trim(*s.soft_float);
    using cc_core::text::equals_ascii_nocase;
    // Text other than empty, "none" or "false" asks for software floating point and overrules the
    // fpu setting handled above.
    if (!sf.empty() && !equals_ascii_nocase(sf, "none") && !equals_ascii_nocase(sf, "false")) o.fpu = FpuKind::Soft;
  }

  FlagState st;
  if (s.opt) {
    std::tie(st.level, st.size) = opt_level(*s.opt);
  } else {
    // A size request without a level means level 2, as it does for "-Os" among the option texts.
    st.level = s.opt_size == true ? 2 : 0;
  }
  // An explicit setting beats the opt text: opt "s" with opt_size false gives level 2 without
  // size.
  if (s.opt_size) st.size = *s.opt_size;
  st.opt_size_list = s.opt_size_list;

  if (s.dialect && !s.dialect->empty()) {
    auto d = cc_core::options::parse_dialect(*s.dialect);
    if (!d) return base::err(cc_core::options::bad_dialect_message(d.error().text));
    o.dialect = *d;
  }
  if (s.std_mode && !s.std_mode->empty()) {
    auto std = cc_core::options::parse_c_standard(*s.std_mode);
    if (!std) return base::err(cc_core::options::bad_c_standard_message(std.error().text));
    o.std = *std;
  }
  st.stack_args = !s.fastcall;
  o.fcommon = s.common == true;
  o.hosted = s.hosted == true;
  o.nostdinc = s.nostdinc;
  o.debug = s.debug;
  // The switches the command line also has reach the code as they do there.
  o.short_int = s.short_int;
  o.unsigned_char = s.unsigned_char;

  o.include_paths = s.includes;
  o.isystem = s.sys_includes;
  o.iquote = s.quote_includes;
  o.idirafter = s.idirafter_includes;
  o.force_includes = s.force_includes;
  for (const std::string& d : s.defines) {
    std::string_view t = d;
    // The settings may write a define as "NAME=1" or as "-DNAME=1"; both give the same pair.
    if (starts_with(t, "-D")) t.remove_prefix(2);
    o.defines.push_back(split_define(t));
  }
  for (const std::string& w : s.warnings) apply_warning_option(o, w);

  // The views point into the strings of s, which outlives this call's loop.
  std::vector<std::string_view> texts;
  for (const std::string& t : s.ppflags) texts.push_back(t);
  for (const std::string& t : s.cflags) texts.push_back(t);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string_view t = texts[i];
    if (apply_whole_option(t, s, o, st)) continue;
    // These names must match the branches of apply_option_with_argument. Its result is not looked
    // at, so a name listed only here would swallow the next text without effect.
    if (t == "-I" || t == "-isystem" || t == "-iquote" || t == "-idirafter" || t == "-include" ||
        t == "--include" || t == "-D" || t == "-U" || t == "-flags" || t == "--flags") {
      if (i + 1 < texts.size()) apply_option_with_argument(t, texts[++i], o, st);
      continue;
    }
    if (auto r = apply_prefix_option(t, o, st); !r) return base::err(r.error());
  }

  std::vector<std::string> base_dirs;
  // The order of base_dirs is the search order: current directory, parents of the include
  // directories, then the unit's directory and those above it.
  if (auto cwd = ctx.env->current_dir()) add_base_dir(base_dirs, *cwd);
  // The parents come from the settings' own lists and not from o, so a directory added by an
  // option text does not widen the search.
  for (const auto* list : {&s.includes, &s.sys_includes, &s.quote_includes, &s.idirafter_includes})
    for (const std::string& dir : *list) add_base_dir(base_dirs, zp::parent_path(dir));
  std::string unit_dir;
  if (unit_path) {
    unit_dir = zp::parent_path(*unit_path);
    // Climbs from the unit's directory towards the root: for "/p/src/a.c" it adds "/p/src", then
    // "/p", and stops at "/".
    for (std::string dir = unit_dir; !dir.empty() && !zp::paths_equal(dir, "/"); dir = zp::parent_path(dir)) {
      add_base_dir(base_dirs, dir);
      // A directory that is its own parent would keep the loop running for ever.
      if (zp::paths_equal(zp::parent_path(dir), dir)) break;
    }
  }

  // The four lists must be resolved before forced_dirs copies them, or forced includes would be
  // looked up in the unresolved names.
  resolve_include_dirs(o.iquote, base_dirs, fs);
  resolve_include_dirs(o.include_paths, base_dirs, fs);
  resolve_include_dirs(o.isystem, base_dirs, fs);
  resolve_include_dirs(o.idirafter, base_dirs, fs);

  std::vector<std::string> forced_dirs;
  if (!unit_dir.empty()) forced_dirs.push_back(unit_dir);
  for (const auto* list : {&o.iquote, &o.include_paths, &o.isystem, &o.idirafter, &base_dirs})
    forced_dirs.insert(forced_dirs.end(), list->begin(), list->end());
  for (std::string& entry : o.force_includes) {
    // Unlike the directory lists, an entry that exists as written is not kept at once: a file
    // beside the unit wins over one of the same name in the current directory, which is searched
    // later with base_dirs.
    if (zp::is_absolute_path(zp::host_flavor(), entry)) continue;
    if (auto found = find_in(forced_dirs, entry, fs)) entry = *found;
  }

  if (st.opt_size_list) {
    if (auto r = read_opt_size_list(*st.opt_size_list, base_dirs, o, fs); !r) return base::err(r.error());
  }

  o.stack_size = s.stack_size;
  // From here on the option texts have all been seen, so the collected state is final and can go
  // into the record.
  o.opt_flags.opt_size = st.size ? 1 : 0;
  o.opt_flags.far_branches = 0;
  o.opt_flags.debug = o.debug ? 1 : 0;
  o.opt_flags.level = st.level;
  if (s.small_data) o.opt_flags.small_data = 1;
  o.verbose = verbose;
  o.abi = st.stack_args ? cc_core::AbiKind::Cdecl : cc_core::AbiKind::Fastcall;
  // Must wait until now, because an option text may have changed the dialect that decides the
  // default standard.
  if (o.std == cc_core::CStandard::Unset) o.std = cc_core::default_standard(o.dialect);

  for (const std::string& text : st.overrides) {
    // Overrides apply in order, so a later one wins; a text that does not parse is skipped without
    // an error.
    if (auto parsed = cc_core::opt_flags::parse_opt_flags(text)) cc_core::opt_flags::apply_opt_flags(*parsed, o.opt_flags);
  }
  if (auto env_flags = ctx.env->var_opt("KZ_CC_OPT_FLAGS")) {
    if (auto parsed = cc_core::opt_flags::parse_opt_flags(*env_flags))
      cc_core::opt_flags::apply_opt_flags(*parsed, o.opt_flags);
  }
  return o;
}

}  // namespace cc::lib::build
