// The records the build system hands from one stage to the next: effective
// settings, resolved targets and their units, file actions, formats and
// kinds, the request options of a graph and the loaded graph. They are
// plain values that own their texts and lists; paths are texts in the
// host's flavour (zmk/paths.hpp), compared by components.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zmk {

// The operator of an assignment: "=", "+=", "-=".
enum class AssignOp : std::uint8_t { Set = 0, Append = 1, Remove = 2 };

enum class TargetKind : std::uint8_t { Executable = 0, Library = 1, Object = 2, Group = 3 };
// "executable", "library", "object", "group".
std::string_view kind_word(TargetKind kind);

enum class OutputFormat : std::uint8_t { Tos, Prg, Ttp, Gtp, App, Acc, Elf, Binary, Host };
// "Tos", ..., "Host".
std::string_view name(OutputFormat format);

// The kind of one source of a target, by its extension.
enum class UnitKind : std::uint8_t { C = 0, AsmPp = 1, Asm = 2, Object = 3, Archive = 4 };

// A tri-state setting: absent is "unset", the compiler's own default.
using OptFlag = std::optional<bool>;

struct EffectiveSettings {
  std::string cpu = "68000";
  std::optional<std::string> fpu;
  std::optional<std::string> std_mode;
  std::optional<std::string> dialect;
  std::optional<std::string> asm_dialect;
  std::optional<std::string> opt;
  OptFlag opt_size;
  std::optional<std::string> opt_size_list;
  OptFlag lto;
  OptFlag common;
  OptFlag hosted;
  bool debug = false;
  bool vice_labels = false;
  bool small_data = false;
  bool short_int = false;
  bool unsigned_char = false;
  bool fastcall = true;
  OptFlag frame_pointer;
  OptFlag strict_aliasing;
  std::optional<std::string> soft_float;
  std::optional<std::uint32_t> stack_size;
  std::vector<std::string> prg_flags;
  bool nostartfiles = false;
  bool nodefaultlibs = false;
  bool nolibc = false;
  bool nostdinc = false;
  bool strip = false;
  bool relocatable = false;
  std::optional<std::string> linker_script;
  std::optional<std::string> map_file;
  std::vector<std::string> defines;
  std::vector<std::string> includes;
  std::vector<std::string> sys_includes;
  std::vector<std::string> quote_includes;
  std::vector<std::string> idirafter_includes;
  std::vector<std::string> force_includes;
  std::vector<std::string> warnings;
  std::vector<std::string> cflags;
  std::vector<std::string> ppflags;
  std::vector<std::string> asflags;
  std::vector<std::string> ldflags;
  std::vector<std::string> arflags;
  std::vector<std::string> lib_dirs;
  std::vector<std::string> libs;
  std::vector<std::string> objects;
  std::optional<std::string> compiler;
  std::optional<std::string> archiver;
  std::optional<std::string> linker;
};
// Field by field, paths by their components.
bool operator==(const EffectiveSettings& a, const EffectiveSettings& b);

struct ConfigureFile {
  std::string src;
  std::string dst;
  std::vector<std::pair<std::string, std::string>> vars;
  friend bool operator==(const ConfigureFile&, const ConfigureFile&) = default;
};
struct CopyFiles {
  std::vector<std::string> sources;
  std::string dst_dir;
  std::optional<std::string> base_dir;
  bool flatten = false;
  friend bool operator==(const CopyFiles&, const CopyFiles&) = default;
};
struct WriteFile {
  std::string dst;
  std::string content;
  friend bool operator==(const WriteFile&, const WriteFile&) = default;
};
using FileAction = std::variant<ConfigureFile, CopyFiles, WriteFile>;

// A set of paths ordered by components.
struct PathLess {
  bool operator()(const std::string& a, const std::string& b) const;
};
using PathSet = std::set<std::string, PathLess>;

// Where a copy puts one source, relative to its destination directory;
// nothing when that takes the source's file name and it has none.
std::optional<std::string> copy_destination(const CopyFiles& copy, const std::string& source);
// Inserts the normalised output paths of every action into `out`.
void collect_action_outputs(const std::vector<FileAction>& actions, PathSet& out);

struct StageEntry {
  std::vector<std::string> sources;
  std::string dst_dir;
  friend bool operator==(const StageEntry&, const StageEntry&) = default;
};

// The settings of a unit, held once for all the units that have the same:
// reading goes through `*` and `->`, and `edit` makes a unit's own copy
// first when others share it. Building a graph of thousands of units then
// copies the settings of a target once, not once per unit.
class UnitSettings {
 public:
  UnitSettings() : p_(std::make_shared<EffectiveSettings>()) {}
  UnitSettings(EffectiveSettings s) : p_(std::make_shared<EffectiveSettings>(std::move(s))) {}
  const EffectiveSettings& operator*() const { return *p_; }
  const EffectiveSettings* operator->() const { return p_.get(); }
  const EffectiveSettings* get() const { return p_.get(); }
  EffectiveSettings& edit() {
    if (p_.use_count() > 1) p_ = std::make_shared<EffectiveSettings>(*p_);
    return *p_;
  }

 private:
  std::shared_ptr<EffectiveSettings> p_;
};

// Applies `change` to the settings of every unit, once for each set of
// settings the units share, so that units sharing before still share.
template <class Units, class Change>
void edit_unit_settings(Units& units, Change change) {
  // Each changed set by the settings it was made from; the keys stay
  // alive in the map, so an address is never taken for another's.
  std::map<const EffectiveSettings*, std::pair<UnitSettings, UnitSettings>> done;
  for (auto& u : units) {
    if (auto at = done.find(u.settings.get()); at != done.end()) {
      u.settings = at->second.second;
      continue;
    }
    UnitSettings before = u.settings;
    change(u.settings.edit());
    done.emplace(before.get(), std::pair{before, u.settings});
  }
}

struct BuildUnit {
  std::string path;
  std::vector<std::string> deps;
  UnitSettings settings;
  UnitKind kind = UnitKind::C;
};

struct TargetDef {
  std::string name;
  std::string filename;
  std::string ext;
  std::string output_dir;
  std::string output;
  EffectiveSettings settings;
  std::vector<BuildUnit> units;
  std::vector<std::string> deps;
  std::vector<FileAction> actions;
  std::vector<StageEntry> files_stage;
  std::vector<std::string> glob_dirs;
  std::vector<std::string> export_includes;
  std::vector<std::string> export_defines;
  bool default_ = true;
  TargetKind kind = TargetKind::Executable;
  OutputFormat format = OutputFormat::Prg;
};

struct GraphOptions {
  std::string platform = "atari";
  std::string config = "release";
  std::vector<std::pair<std::string, std::string>> defines;
  std::optional<std::string> compiler;
  std::optional<std::string> archiver;
  std::optional<std::string> linker;
};

struct BuildGraph {
  std::string project_name;
  std::string project_dir;
  std::vector<std::string> build_files;
  std::string platform;
  std::string config;
  std::vector<FileAction> actions;
  std::vector<TargetDef> targets;
  std::vector<std::string> glob_dirs;
};

// Equal ignoring ASCII case, with "atari" and "atarist" one name.
bool platform_matches(std::string_view a, std::string_view b);

// The format a build-file spelling names (trimmed, ASCII case ignored):
// tos, prg, ttp, gtp, app, acc, elf, bin/binary/raw, host/native.
std::optional<OutputFormat> parse_output_format(std::string_view text);
// The extension of a format's output: ".TOS" ... ".ACC", ".elf", ".bin", and
// for Host ".exe" on the windows platform, else "".
std::string default_extension(OutputFormat format, std::string_view platform);
// The unit kind of a path's extension, compared exactly as written; none
// for any other extension or none.
std::optional<UnitKind> classify_source(std::string_view path);

// The default output file name of a target, without extension: a library's
// name gets "lib" in front unless it begins with it (any case), an
// executable of an Atari format is upper-cased, anything else stays.
std::string output_stem(std::string_view name, TargetKind kind, OutputFormat format);

}  // namespace zmk
