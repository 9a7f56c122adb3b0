// The program's own command line: the option record Cli and its parser.
//
// The argument list that reaches the parser has already been translated from
// GCC conventions (args.hpp). One table row per option (names, value kind,
// heading, help text, default, relations) drives matching, the help text and
// the usage errors alike; Cli::from_matches then fills the record in field
// order. Nothing here prints: help and errors come back as styled texts that
// the caller renders for its stream.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace cc {

inline constexpr std::string_view kProgramName = "da-zo";
inline constexpr std::string_view kVersion = "0.8.3";
inline constexpr std::string_view kTargetTriple = "m68k-atari-tos";

enum class ColorWhen : std::uint8_t { Auto, Always, Never };
enum class ProgressWhen : std::uint8_t { Auto, Always, Never };
enum class BannerStyle : std::uint8_t { None, Line, Logo };

namespace main {

// "da-zo 0.8.3 - " and the credit line; a new text on every call.
std::string version_line();

class Command;
struct Matches;

}  // namespace main

struct Cli {
  std::vector<std::string> inputs;
  bool compile_only = false;
  bool emit_asm = false;
  bool syntax_only = false;
  std::optional<std::string> output;
  std::vector<std::string> include_paths;
  std::vector<std::string> defines;
  std::vector<std::string> undefines;
  std::vector<std::string> iquote;
  std::vector<std::string> isystem;
  std::vector<std::string> idirafter;
  std::vector<std::string> force_includes;
  bool quiet = false;
  bool ir = false;
  bool dump_pp = false;
  bool preprocess_only = false;
  std::optional<std::string> lang;
  bool dump_defines = false;
  bool emit_depfile = false;
  bool dep_no_system = false;
  bool dep_only = false;
  std::optional<std::string> depfile;
  std::optional<std::string> dep_target;
  bool dep_phony = false;
  bool dump_tokens = false;
  bool verbose = false;
  std::string cpu = "68000";
  bool hard_float = false;
  bool soft_float = false;
  std::optional<std::uint32_t> stack_size;
  bool vbcc_fastcall_alias = false;
  bool debug = false;
  bool hosted = false;
  std::uint8_t opt_level = 0;
  bool opt_size = false;
  std::optional<std::string> opt_size_list;
  std::optional<std::string> dump_dir;
  bool emit_signatures = false;
  std::string abi = "fastcall";
  std::optional<std::string> flags;
  bool lto = false;
  bool fcommon = false;
  std::optional<std::string> std;
  std::optional<std::string> dialect;
  bool werror = false;
  bool wall = false;
  bool wextra = false;
  bool pedantic = false;
  std::vector<std::string> werror_categories;
  std::vector<std::string> wno_categories;
  std::vector<std::string> w_categories;
  bool text_asm = false;
  bool direct_elf = false;
  std::vector<std::string> lib_paths;
  std::vector<std::string> libs;
  std::optional<std::string> entry;
  bool strip_all = false;
  bool strip_debug = false;
  bool emit_map = false;
  std::optional<std::string> sym_format;
  std::optional<std::uint32_t> tos_flags;
  std::optional<std::string> linker_script;
  bool relax_pcrel = false;
  bool no_relax_pcrel = false;
  bool small_data = false;
  bool no_small_data = false;
  bool nostdlib = false;
  bool nostartfiles = false;
  bool nodefaultlibs = false;
  bool nostdinc = false;
  std::optional<std::string> emit_headers;
  std::optional<std::string> emit_runtime;
  bool static_mode = false;
  bool no_kzcc_tag = false;
  std::vector<std::string> wl_args;
  std::optional<std::string> platform;
  std::optional<std::string> config;
  bool clean = false;
  bool clean_cache = false;
  bool list_targets = false;
  std::optional<std::string> compdb;
  std::optional<std::string> cc_override;
  std::optional<std::string> ar_override;
  std::optional<std::string> ld_override;
  ColorWhen color = ColorWhen::Auto;
  ProgressWhen progress = ProgressWhen::Auto;
  std::optional<BannerStyle> banner;
  bool ascii = false;
  bool version = false;
  bool version_short = false;
  bool dumpversion = false;
  bool dumpmachine = false;
  bool help = false;
  bool help_short = false;
  bool unsigned_char = false;
  bool short_enums = false;
  std::optional<std::uint32_t> pack_struct;
  bool short_int = false;

  // Registers the input files and the 97 options on a fresh command, in
  // field order.
  static void define_options(main::Command& cmd);
  // Fills the record from a successful match; every field has its default.
  static Cli from_matches(const main::Matches& m);
};

namespace main {

// Styles of the help and of the parser's messages.
enum class CliStyle : std::uint8_t {
  Plain,
  Header,       // headings, "Usage:": bold green
  Literal,      // option names and other literals: bold bright green
  Placeholder,  // value placeholders: cyan
  Valid,        // accepted values: bold green
  Invalid,      // offending values: yellow
  ErrorLabel,   // "error:": bold red
};

struct StyledPiece {
  CliStyle style = CliStyle::Plain;
  std::string text;
};

// A text made of styled pieces; render() writes it with or without the
// select-graphic-rendition sequences of the styles.
struct StyledText {
  std::vector<StyledPiece> pieces;

  StyledText& add(std::string text, CliStyle style = CliStyle::Plain);
  std::string render(bool color) const;
  std::string plain() const { return render(false); }
};

enum class UsageErrorKind : std::uint8_t {
  UnknownArgument,
  MissingValue,
  InvalidValue,
  UnexpectedValue,
  RepeatedArgument,
  ArgumentConflict,
  InvalidUtf8,
};

// A usage error of the parser, with its whole report (error line, tip,
// usage line and the pointer to --help).
struct UsageError {
  UsageErrorKind kind = UsageErrorKind::UnknownArgument;
  StyledText report;
};

enum class ValueKind : std::uint8_t {
  Switch,    // no value
  Text,      // valid UTF-8
  Path,      // taken unchanged
  U8,        // decimal 0..255
  U32,       // decimal 0..4294967295
  Choice,    // one of the listed values, exactly
  TosFlags,  // GEMDOS program flags, through lib::parse_tos_flags
};

enum class Occurs : std::uint8_t {
  Once,        // a second occurrence is a usage error
  List,        // one value per occurrence
  Repeatable,  // the later occurrence replaces the earlier one
};

struct ChoiceValue {
  std::string_view name;
  std::string_view description;
};

// One option of the command.
struct OptionRow {
  std::string_view id;  // the Cli field it fills
  char short_name = 0;
  std::string_view long_name;
  std::vector<std::string_view> aliases;  // hidden further long names
  ValueKind kind = ValueKind::Switch;
  Occurs occurs = Occurs::Once;
  std::string_view value_name;  // empty for a switch
  std::string_view heading;     // empty: hidden from the help
  std::string_view help;
  std::optional<std::string_view> default_value;  // shown in the help
  std::optional<std::string_view> bare_value;     // value when given without one
  std::vector<ChoiceValue> choices;
  std::string_view overrides;    // id of the option this one cancels
  std::string_view conflicts;    // id of the option it may not meet
};

// The positional input files.
struct PositionalRow {
  std::string_view id;
  std::string_view value_name;
  std::string_view help;
};

class Command {
 public:
  explicit Command(std::string name) : name_(std::move(name)) {}

  void set_version(std::string v) { version_ = std::move(v); }
  void set_positional(PositionalRow row) { positional_ = row; }
  void add(OptionRow row) { rows_.push_back(std::move(row)); }
  // The parser's own help and version flags are never added; these
  // record only that they are off.
  void disable_builtin_help() { builtin_help_ = false; }
  void disable_builtin_version() { builtin_version_ = false; }

  const std::string& name() const { return name_; }
  const std::string& version() const { return version_; }
  const std::vector<OptionRow>& rows() const { return rows_; }
  const PositionalRow& positional() const { return positional_; }
  const OptionRow* find(std::string_view id) const;

  // Matches an argument list; its first element is the program's name.
  base::Result<Matches, UsageError> parse(const std::vector<std::string>& args) const;
  // The help in its short form.
  StyledText help() const;
  // The help of one mode of the command ("da-zo build"): its word after the
  // program name in the usage line, its own positional row, and the rows
  // named by `ids`, under their headings.
  StyledText mode_help(std::string_view word, const PositionalRow& positional,
                       const std::vector<std::string_view>& ids) const;
  // "Usage: da-zo [OPTIONS] [INPUTS]..."
  StyledText usage() const;

 private:
  std::string name_;
  std::string version_;
  PositionalRow positional_;
  std::vector<OptionRow> rows_;
  bool builtin_help_ = true;
  bool builtin_version_ = true;

  StyledText usage_line(std::string_view word, const PositionalRow& positional) const;
  StyledText help_of(std::string_view word, const PositionalRow& positional,
                     const std::vector<std::size_t>& shown) const;
};

// What the parser found: per option id its values in command-line order (a
// switch has one empty value per occurrence), and the inputs.
struct Matches {
  struct Entry {
    std::string_view id;
    std::vector<std::string> values;
  };
  std::vector<Entry> entries;
  std::vector<std::string> inputs;

  const Entry* get(std::string_view id) const;
  bool present(std::string_view id) const { return get(id) != nullptr; }
};

// A fresh command with every option of Cli registered.
Command make_command();
// The help --help prints: "da-zo build --help" gives the build mode's own
// (the build system's options and those of the others that a build reads),
// any other command line the whole command's.
StyledText help_for(const Command& cmd, const std::vector<std::string>& inputs);

// Reads one environment variable: its value, or nothing when unset or not
// valid UTF-8.
using VarReader = std::function<std::optional<std::string>(std::string_view)>;

// Whether the parser's help and error texts are painted on a stream: the
// usual automatic rule of NO_COLOR, CLICOLOR_FORCE, CLICOLOR and TERM for a
// stream that is or is not a terminal. --color has no say here.
bool parser_color_auto(bool stream_is_terminal, const VarReader& var);

}  // namespace main
}  // namespace cc
