// The option table of the program and the parser that runs it.
//
// Every option is one row: its names, the kind of its value, its help
// heading and text, its default and the option it overrides or may not
// meet, bound to the Cli field it fills. Matching, the generated help and
// the usage errors all read the same rows, so an option cannot be known to
// one and missing from another. Values are validated while matching (as a
// GCC user expects: the first bad argument is the one reported), so filling
// Cli afterwards cannot fail.
#include "cc/cli.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <variant>

#include "lib/run.hpp"
#include "main/utf8.hpp"

// The table names only the members each row sets; the rest keep their
// defaults, which is what designated initializers are for.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace cc {

namespace main {

std::string version_line() {
  return fmt::format("{} {} - (c) 2025 Brackwater", kProgramName, kVersion);
}

namespace {

using FieldPtr =
    std::variant<bool Cli::*, std::string Cli::*, std::optional<std::string> Cli::*,
                 std::vector<std::string> Cli::*, std::uint8_t Cli::*,
                 std::optional<std::uint32_t> Cli::*, ColorWhen Cli::*, ProgressWhen Cli::*,
                 std::optional<BannerStyle> Cli::*>;

// Ties one option row to the Cli member it fills. The row's kind decides how a value is checked
// while matching, and the member's type decides how from_matches stores it, so the two have to
// agree: a U8 row needs a std::uint8_t member, and a Switch row needs a bool. U32 and TosFlags
// rows share one member type and are told apart by the kind.
struct Def {
  OptionRow row;
  FieldPtr field;
};

// Headings are matched by their text. The help prints them in the order in which their first shown
// row stands in the table, not in the order of these constants. A row that names no heading is
// still parsed but is left out of the general help.
constexpr std::string_view kCompilation = "Compilation mode";
constexpr std::string_view kOutput = "Output";
constexpr std::string_view kPreprocessor = "Preprocessor";
constexpr std::string_view kDisplay = "Display";
constexpr std::string_view kIntrospection = "Introspection & debug (unstable)";
constexpr std::string_view kCodegen = "Code generation";
constexpr std::string_view kOptimization = "Optimization";
constexpr std::string_view kDialect = "Dialect";
constexpr std::string_view kWarnings = "Warnings";
constexpr std::string_view kLinking = "Linking";
constexpr std::string_view kSdk = "Built-in SDK";
constexpr std::string_view kBuild = "Build system (ZMK / .PRJ)";
constexpr std::string_view kLanguage = "Language & ABI";

using VK = ValueKind;
using OC = Occurs;

// These lists are built at start-up and defs() reads them when it first runs, so the first call to
// defs() has to come after this file's globals are initialised. The names are compared again as
// literals in from_matches: a value added here without a branch there would pass the check and
// then be stored as Auto.
const std::vector<ChoiceValue> kColorValues = {
    {"auto", "Colour when stderr is a terminal and `NO_COLOR` is unset (the default)"},
    {"always", "Paint even when redirected (escape bytes included)"},
    {"never", "Never paint"},
};
const std::vector<ChoiceValue> kProgressValues = {
    {"auto", "Show progress when stderr is an interactive terminal (the default)"},
    {"always", "Always emit progress lines (even when redirected)"},
    {"never", "Suppress progress lines and spinner"},
};
// The banner row gives no default, so leaving the option out differs from `none`: from_matches
// sets BannerStyle::None for `none` and leaves the field as Cli initialises it when the option is
// absent.
const std::vector<ChoiceValue> kBannerValues = {
    {"none", "No masthead"},
    {"line", "One plain line with the program name, the version and a credit line"},
    {"logo", "The block-glyph KZ logo + wordmark + tagline"},
};
// The order here is the order in which the help and the error about a bad value list the names.
// The match is exact and case-sensitive, so "C99" is refused.
const std::vector<ChoiceValue> kStdValues = {{"c89", ""}, {"c99", ""}, {"gnu99", ""}, {"c11", ""}};
const std::vector<ChoiceValue> kDialectValues = {
    {"gcc", ""},     {"purec", ""},   {"vbcc", ""},   {"ahcc", ""},
    {"lattice", ""}, {"sozobon", ""}, {"alcyon", ""}, {"none", ""},
};

// The rows in field order: registration order and, within a heading, help order.
const std::vector<Def>& defs() {
  // Built once, on the first call, and shared by define_options and from_matches. `.conflicts` and
  // `.overrides` name another row by its id ("dump_tokens"), not by its spelling on the command
  // line ("dump-tokens"). Pairs that override each other say so on both rows, which lets the later
  // one on the command line win. `.default_value` is printed in the help but from_matches does not
  // read it, so it has to agree with the initialiser of the Cli member.
  static const std::vector<Def> table = {
      {{.id = "compile_only", .short_name = 'c', .heading = kCompilation,
        .help = "Compile and assemble, but do not link (`-c`)"},
       &Cli::compile_only},
      {{.id = "emit_asm", .short_name = 'S', .long_name = "emit-asm", .heading = kCompilation,
        .help = "Emit 680x0 assembly text (`.s`) without assembling or linking (`-S` / "
                "`--emit-asm`)"},
       &Cli::emit_asm},
      {{.id = "syntax_only", .long_name = "syntax-only", .aliases = {"fsyntax-only"},
        .heading = kCompilation,
        .help = "Check syntax and semantics without generating code or emitting output "
                "(`-fsyntax-only`)"},
       &Cli::syntax_only},
      {{.id = "output", .short_name = 'o', .kind = VK::Path, .value_name = "FILE",
        .heading = kOutput, .help = "Write output artifact to FILE (`-o FILE`)"},
       &Cli::output},
      {{.id = "include_paths", .short_name = 'I', .kind = VK::Path, .occurs = OC::List,
        .value_name = "DIR", .heading = kPreprocessor,
        .help = "Add include search path (`-I DIR` or `-I<DIR>`)"},
       &Cli::include_paths},
      {{.id = "defines", .short_name = 'D', .kind = VK::Text, .occurs = OC::List,
        .value_name = "NAME[=VALUE]", .heading = kPreprocessor,
        .help = "Define preprocessor macro (`-D NAME[=VALUE]`)"},
       &Cli::defines},
      {{.id = "undefines", .short_name = 'U', .long_name = "undefine", .kind = VK::Text,
        .occurs = OC::List, .value_name = "NAME", .heading = kPreprocessor,
        .help = "Undefine preprocessor macro (`-U NAME`)"},
       &Cli::undefines},
      {{.id = "iquote", .long_name = "iquote", .kind = VK::Path, .occurs = OC::List,
        .value_name = "DIR", .heading = kPreprocessor,
        .help = "Add quote include search path (`-iquote DIR`)"},
       &Cli::iquote},
      {{.id = "isystem", .long_name = "isystem", .kind = VK::Path, .occurs = OC::List,
        .value_name = "DIR", .heading = kPreprocessor,
        .help = "Add system include search path (`-isystem DIR`)"},
       &Cli::isystem},
      {{.id = "idirafter", .long_name = "idirafter", .kind = VK::Path, .occurs = OC::List,
        .value_name = "DIR", .heading = kPreprocessor,
        .help = "Add after include search path (`-idirafter DIR`)"},
       &Cli::idirafter},
      {{.id = "force_includes", .long_name = "include", .kind = VK::Path, .occurs = OC::List,
        .value_name = "FILE", .heading = kPreprocessor,
        .help = "Force include FILE before processing source (`-include FILE`)"},
       &Cli::force_includes},
      {{.id = "quiet", .short_name = 'q', .long_name = "quiet", .heading = kDisplay,
        .help = "Suppress startup banner and non-error output (`-q` / `--quiet`)"},
       &Cli::quiet},
      {{.id = "ir", .long_name = "ir", .heading = kIntrospection,
        .help = "Dump intermediate representation (IR) to stdout"},
       &Cli::ir},
      {{.id = "dump_pp", .long_name = "dump-pp", .heading = kIntrospection,
        .help = "Dump preprocessed C token stream to stdout", .conflicts = "dump_tokens"},
       &Cli::dump_pp},
      {{.id = "preprocess_only", .short_name = 'E', .heading = kCompilation,
        .help = "Preprocess only (GCC `-E`): write preprocessed source to stdout (or `-o`) and "
                "exit"},
       &Cli::preprocess_only},
      {{.id = "lang", .short_name = 'x', .kind = VK::Text, .value_name = "LANG",
        .heading = kCompilation,
        .help = "Specify the language for following input files (`c`, `none`)"},
       &Cli::lang},
      {{.id = "dump_defines", .long_name = "dump-defines", .heading = kIntrospection,
        .help = "Dump active macro definitions after preprocessing (GCC `-dM`)"},
       &Cli::dump_defines},
      {{.id = "emit_depfile", .long_name = "emit-depfile", .heading = kOutput,
        .help = "Emit Makefile-style depfile (`<obj>: <src> <headers…>`) alongside object"},
       &Cli::emit_depfile},
      {{.id = "dep_no_system", .long_name = "dep-no-system", .heading = kOutput,
        .help = "Exclude `--isystem` headers from generated depfiles (GCC `-MM` / `-MMD`)"},
       &Cli::dep_no_system},
      {{.id = "dep_only", .long_name = "dep-only", .heading = kCompilation,
        .help = "Emit Makefile-style depfile and exit without compiling (GCC `-MM`)"},
       &Cli::dep_only},
      {{.id = "depfile", .long_name = "depfile", .kind = VK::Path, .value_name = "FILE",
        .heading = kOutput,
        .help = "Explicit depfile path for `--emit-depfile` (default: object path with `.d` "
                "extension)"},
       &Cli::depfile},
      {{.id = "dep_target", .long_name = "dep-target", .kind = VK::Text, .value_name = "TARGET",
        .heading = kOutput, .help = "Explicit target in depfile rule (`-MT` / `-MQ`)"},
       &Cli::dep_target},
      {{.id = "dep_phony", .long_name = "dep-phony", .heading = kOutput,
        .help = "Emit phony targets for each dependency (`-MP`)"},
       &Cli::dep_phony},
      {{.id = "dump_tokens", .long_name = "dump-tokens", .heading = kIntrospection,
        .help = "Dump lexer tokens to stdout", .conflicts = "dump_pp"},
       &Cli::dump_tokens},
      {{.id = "verbose", .short_name = 'v', .long_name = "verbose", .heading = kDisplay,
        .help = "Verbose compiler diagnostic output (`-v` / `--verbose`)"},
       &Cli::verbose},
      {{.id = "cpu", .long_name = "mcpu", .kind = VK::Text, .value_name = "CPU",
        .heading = kCodegen,
        .help = "Target 680x0 CPU architecture (68000, 68020, 68030, 68040, 68060)",
        .default_value = "68000"},
       &Cli::cpu},
      {{.id = "hard_float", .long_name = "hard-float", .heading = kCodegen,
        .help = "Enable hardware FPU instructions (68881/68882)", .conflicts = "soft_float"},
       &Cli::hard_float},
      {{.id = "soft_float", .long_name = "soft-float", .heading = kCodegen,
        .help = "Force software floating-point emulation", .conflicts = "hard_float"},
       &Cli::soft_float},
      {{.id = "stack_size", .long_name = "stack-size", .kind = VK::U32, .value_name = "BYTES",
        .heading = kCodegen, .help = "Set default stack size in bytes"},
       &Cli::stack_size},
      {{.id = "vbcc_fastcall_alias", .long_name = "vbcc-fastcall-alias", .heading = kCodegen,
        .help = "Enable VBCC fastcall register calling convention compatibility"},
       &Cli::vbcc_fastcall_alias},
      {{.id = "debug", .short_name = 'g', .long_name = "debug", .heading = kCompilation,
        .help = "Emit DWARF debug information (GCC `-g` / `--debug`)"},
       &Cli::debug},
      {{.id = "hosted", .long_name = "hosted", .aliases = {"mhosted"}, .heading = kPreprocessor,
        .help = "Hosted compilation mode (GCC `--hosted` / `-mhosted`): define "
                "`__STDC_HOSTED__=1`. When absent, defaults to freestanding mode "
                "(`__STDC_HOSTED__=0`)"},
       &Cli::hosted},
      {{.id = "opt_level", .long_name = "opt", .kind = VK::U8, .value_name = "LEVEL",
        .heading = kOptimization,
        .help = "Optimisation level 0–3 (default 0). 0: peephole only; 1: light IR passes; 2: "
                "full IR passes; 3: aggressive",
        .default_value = "0"},
       &Cli::opt_level},
      {{.id = "opt_size", .long_name = "opt-size", .occurs = OC::Repeatable,
        .heading = kOptimization,
        .help = "Size-favouring mode: disables byte-expanding transforms to minimise code size"},
       &Cli::opt_size},
      {{.id = "opt_size_list", .long_name = "opt-size-list", .kind = VK::Path,
        .value_name = "FILE", .heading = kOptimization,
        .help = "Profile-guided size mode: file of cold function names compiled with --opt-size"},
       &Cli::opt_size_list},
      {{.id = "dump_dir", .long_name = "dump-dir", .kind = VK::Path, .value_name = "DIR",
        .heading = kIntrospection,
        .help = "Write per-phase compiler artifacts (preprocessed source, AST, SSA/optimized IR) "
                "into DIR"},
       &Cli::dump_dir},
      {{.id = "emit_signatures", .long_name = "emit-signatures", .heading = kIntrospection,
        .help = "Print defined function signatures as TSV to stdout and exit"},
       &Cli::emit_signatures},
      {{.id = "abi", .long_name = "abi", .kind = VK::Text, .value_name = "ABI",
        .heading = kCodegen,
        .help = "Default calling convention (\"fastcall\", \"cdecl\" / \"stdargs\", or "
                "\"purec\")",
        .default_value = "fastcall"},
       &Cli::abi},
      {{.id = "flags", .long_name = "flags", .kind = VK::Text, .value_name = "SPEC",
        .heading = kIntrospection,
        .help = "Override optimization pass flags (e.g. `--flags "
                "ptr_loop_dbra=on,unroll=off`)"},
       &Cli::flags},
      {{.id = "lto", .long_name = "lto", .aliases = {"flto"}, .heading = kCompilation,
        .help = "Cross-TU Link-Time Optimization (LTO): compiles multiple C translation units "
                "together into a single whole-program optimized object"},
       &Cli::lto},
      {{.id = "fcommon", .long_name = "fcommon", .aliases = {"common"}, .heading = kCompilation,
        .help = "Enable common tentative definitions for uninitialized globals (`-fcommon`)"},
       &Cli::fcommon},
      {{.id = "std", .long_name = "std", .kind = VK::Choice, .value_name = "STANDARD",
        .heading = kPreprocessor,
        .help = "C standard dialect. Read by the compiler: it sets `__STDC_VERSION__` and gates "
                "the C99 undeclared-identifier diagnostics. An unknown value is refused",
        .choices = kStdValues},
       &Cli::std},
      {{.id = "dialect", .long_name = "dialect", .kind = VK::Choice, .value_name = "DIALECT",
        .heading = kDialect,
        .help = "Compiler personality emulation preset "
                "(`--dialect=gcc|purec|vbcc|ahcc|sozobon|alcyon|none`)",
        .choices = kDialectValues},
       &Cli::dialect},
      {{.id = "werror", .long_name = "werror", .aliases = {"Werror"}, .heading = kWarnings,
        .help = "Treat warnings as errors (GCC `-Werror`)"},
       &Cli::werror},
      {{.id = "wall", .long_name = "wall", .aliases = {"Wall"}, .heading = kWarnings,
        .help = "Enable common warnings (GCC `-Wall`)"},
       &Cli::wall},
      {{.id = "wextra", .long_name = "wextra", .aliases = {"Wextra"}, .heading = kWarnings,
        .help = "Enable extra warnings (GCC `-Wextra`)"},
       &Cli::wextra},
      {{.id = "pedantic", .long_name = "pedantic", .aliases = {"Wpedantic"}, .heading = kWarnings,
        .help = "Pedantic warnings compliance mode (GCC `-pedantic` / `-Wpedantic`)"},
       &Cli::pedantic},
      {{.id = "werror_categories", .long_name = "werror-cat", .kind = VK::Text,
        .occurs = OC::List, .value_name = "CATEGORY", .heading = kWarnings,
        .help = "Promote specific warning categories to errors (`-Werror=<cat>`)"},
       &Cli::werror_categories},
      {{.id = "wno_categories", .long_name = "wno-cat", .kind = VK::Text, .occurs = OC::List,
        .value_name = "CATEGORY", .heading = kWarnings,
        .help = "Disable specific warning categories (`-Wno-<cat>`)"},
       &Cli::wno_categories},
      {{.id = "w_categories", .long_name = "w-cat", .kind = VK::Text, .occurs = OC::List,
        .value_name = "CATEGORY", .heading = kWarnings,
        .help = "Enable specific warning categories (`-W<cat>`)"},
       &Cli::w_categories},
      {{.id = "text_asm", .long_name = "text-asm", .heading = kCompilation,
        .help = "Force intermediate text assembly generation + assembler pass instead of direct "
                "binary ELF emission",
        .overrides = "direct_elf"},
       &Cli::text_asm},
      {{.id = "direct_elf", .long_name = "direct-elf", .heading = kCompilation,
        .help = "Direct text-free ELF32 emission (default)", .overrides = "text_asm"},
       &Cli::direct_elf},
      {{.id = "lib_paths", .short_name = 'L', .kind = VK::Path, .occurs = OC::List,
        .value_name = "DIR", .heading = kLinking,
        .help = "Library search paths (`-L<dir>` / `-L <dir>`)"},
       &Cli::lib_paths},
      {{.id = "libs", .short_name = 'l', .kind = VK::Text, .occurs = OC::List,
        .value_name = "LIB", .heading = kLinking,
        .help = "Libraries to link with (`-l<lib>` / `-l <lib>`)"},
       &Cli::libs},
      {{.id = "entry", .short_name = 'e', .long_name = "entry", .kind = VK::Text,
        .value_name = "SYM", .heading = kLinking,
        .help = "Entry point symbol (`-e <sym>` / `--entry <sym>`)"},
       &Cli::entry},
      {{.id = "strip_all", .short_name = 's', .long_name = "strip-all", .heading = kLinking,
        .help = "Strip all symbols from output (`-s` / `--strip-all`)"},
       &Cli::strip_all},
      {{.id = "strip_debug", .long_name = "strip-debug", .heading = kLinking,
        .help = "Strip debug symbols from linked output (`--strip-debug` or `-Wl,-S`)"},
       &Cli::strip_debug},
      {{.id = "emit_map", .short_name = 'M', .long_name = "print-map", .aliases = {"emit-map"},
        .heading = kLinking, .help = "Emit link map (`-M` / `--print-map` / `--emit-map`)"},
       &Cli::emit_map},
      {{.id = "sym_format", .long_name = "sym", .kind = VK::Text, .value_name = "FORMAT",
        .heading = kLinking, .help = "Symbol table format (`--sym dri|gst|extern|none`)"},
       &Cli::sym_format},
      {{.id = "tos_flags", .long_name = "tos-flags", .kind = VK::TosFlags, .value_name = "FLAGS",
        .heading = kLinking,
        .help = "GEMDOS process flags (`--tos-flags <flags>` / `-tos-flags <flags>`)"},
       &Cli::tos_flags},
      {{.id = "linker_script", .short_name = 'T', .long_name = "script", .kind = VK::Path,
        .value_name = "SCRIPT", .heading = kLinking,
        .help = "Linker script (`-T <script>` / `--script <script>`)"},
       &Cli::linker_script},
      {{.id = "relax_pcrel", .long_name = "relax-pcrel", .heading = kLinking,
        .help = "PC-relative size-changing relaxation (`--relax-pcrel`)",
        .overrides = "no_relax_pcrel"},
       &Cli::relax_pcrel},
      {{.id = "no_relax_pcrel", .long_name = "no-relax-pcrel", .heading = kLinking,
        .help = "Disable PC-relative size-changing relaxation (`--no-relax-pcrel` / Lattice "
                "`-r0`)",
        .overrides = "relax_pcrel"},
       &Cli::no_relax_pcrel},
      {{.id = "small_data", .long_name = "small-data", .aliases = {"msmall-data"},
        .heading = kCodegen, .help = "Small data base addressing (`-msmall-data` / `--small-data`)",
        .overrides = "no_small_data"},
       &Cli::small_data},
      {{.id = "no_small_data", .long_name = "no-small-data", .heading = kCodegen,
        .help = "Disable small data base addressing (`--no-small-data` / Lattice `-b0`)",
        .overrides = "small_data"},
       &Cli::no_small_data},
      {{.id = "nostdlib", .long_name = "nostdlib", .heading = kLinking,
        .help = "Do not link against standard system libraries (`-nostdlib`)"},
       &Cli::nostdlib},
      {{.id = "nostartfiles", .long_name = "nostartfiles", .heading = kLinking,
        .help = "Do not link standard startup object `crt0.o` (`-nostartfiles`)"},
       &Cli::nostartfiles},
      {{.id = "nodefaultlibs", .long_name = "nodefaultlibs", .heading = kLinking,
        .help = "Do not link built-in runtime support libraries (`-nodefaultlibs`)"},
       &Cli::nodefaultlibs},
      {{.id = "nostdinc", .long_name = "nostdinc", .aliases = {"no-builtin-headers"},
        .heading = kPreprocessor,
        .help = "Do not search standard system or built-in include directories (`-nostdinc` / "
                "`--no-builtin-headers`)"},
       &Cli::nostdinc},
      {{.id = "emit_headers", .long_name = "emit-headers", .kind = VK::Path, .value_name = "DIR",
        .heading = kSdk,
        .help = "Export built-in C and Atari TOS headers to disk (`--emit-headers [DIR]`)",
        .bare_value = "include"},
       &Cli::emit_headers},
      {{.id = "emit_runtime", .long_name = "emit-runtime", .kind = VK::Path, .value_name = "DIR",
        .heading = kSdk,
        .help = "Export built-in runtime archives and startup objects to disk (`--emit-runtime "
                "[DIR]`)",
        .bare_value = "lib"},
       &Cli::emit_runtime},
      {{.id = "static_mode", .long_name = "Bstatic", .aliases = {"static"}, .heading = kLinking,
        .help = "Static linking mode (`-Bstatic` / `-static`)"},
       &Cli::static_mode},
      {{.id = "no_kzcc_tag", .long_name = "no-kzcc-tag", .heading = kLinking,
        .help = "Disable KZCC provenance preamble stamp in output (`--no-kzcc-tag`)"},
       &Cli::no_kzcc_tag},
      {{.id = "wl_args", .long_name = "Wl", .kind = VK::Text, .occurs = OC::List,
        .value_name = "ARG", .heading = kLinking,
        .help = "Raw linker arguments passed through (`-Wl,...`)"},
       &Cli::wl_args},
      {{.id = "platform", .long_name = "platform", .kind = VK::Text, .value_name = "PLATFORM",
        .heading = kBuild,
        .help = "ZMK target platform (`--platform atari|linux|macos|windows|sdl|host`)"},
       &Cli::platform},
      {{.id = "config", .long_name = "config", .kind = VK::Text, .value_name = "CONFIG",
        .heading = kBuild,
        .help = "ZMK build configuration (`--config debug|release|shipping|lowmem`)"},
       &Cli::config},
      {{.id = "clean", .long_name = "clean", .heading = kBuild,
        .help = "Remove target outputs and build artefacts (`--clean`)"},
       &Cli::clean},
      {{.id = "clean_cache", .long_name = "clean-cache", .heading = kBuild,
        .help = "Remove the `.zmk-cache` intermediate store (`--clean-cache`)"},
       &Cli::clean_cache},
      {{.id = "list_targets", .long_name = "list-targets", .heading = kBuild,
        .help = "List all targets defined in the `.zmk` / `.prj` file and exit "
                "(`--list-targets`)"},
       &Cli::list_targets},
      {{.id = "compdb", .long_name = "compdb", .kind = VK::Path, .value_name = "FILE",
        .heading = kBuild,
        .help = "Generate a `compile_commands.json` database for IDEs / clangd (`--compdb "
                "[FILE]`)",
        .bare_value = "compile_commands.json"},
       &Cli::compdb},
      {{.id = "cc_override", .long_name = "cc", .kind = VK::Text, .value_name = "COMPILER",
        .heading = kBuild,
        .help = "External C compiler override for non-68k platforms (`--cc <COMPILER>`)"},
       &Cli::cc_override},
      {{.id = "ar_override", .long_name = "ar", .kind = VK::Text, .value_name = "ARCHIVER",
        .heading = kBuild,
        .help = "External archiver override for non-68k platforms (`--ar <ARCHIVER>`)"},
       &Cli::ar_override},
      {{.id = "ld_override", .long_name = "ld", .kind = VK::Text, .value_name = "LINKER",
        .heading = kBuild,
        .help = "External linker override for non-68k platforms (`--ld <LINKER>`)"},
       &Cli::ld_override},
      {{.id = "color", .long_name = "color", .kind = VK::Choice, .value_name = "WHEN",
        .heading = kDisplay, .help = "When to colourise interactive output (honours NO_COLOR)",
        .default_value = "auto", .choices = kColorValues},
       &Cli::color},
      {{.id = "progress", .long_name = "progress", .kind = VK::Choice, .value_name = "WHEN",
        .heading = kDisplay,
        .help = "When to show progress lines and the spinner on stderr (auto: only on an "
                "interactive terminal)",
        .default_value = "auto", .choices = kProgressValues},
       &Cli::progress},
      {{.id = "banner", .long_name = "banner", .kind = VK::Choice, .value_name = "STYLE",
        .heading = kDisplay,
        .help = "Startup masthead: Omitted → auto (the logo on a colour terminal, line banner "
                "otherwise)",
        .choices = kBannerValues},
       &Cli::banner},
      {{.id = "ascii", .long_name = "ascii", .heading = kDisplay,
        .help = "Use ASCII fallback characters instead of Unicode box-drawing glyphs"},
       &Cli::ascii},
      {{.id = "version", .long_name = "version", .heading = kDisplay, .help = "Show version"},
       &Cli::version},
      {{.id = "version_short", .short_name = 'V',
        .help = "`-V` form of `--version` (hidden from help)"},
       &Cli::version_short},
      {{.id = "dumpversion", .long_name = "dumpversion",
        .help = "Print the compiler version string for configure scripts (`-dumpversion`)"},
       &Cli::dumpversion},
      {{.id = "dumpmachine", .long_name = "dumpmachine",
        .help = "Print the target machine triple for configure scripts (`-dumpmachine`)"},
       &Cli::dumpmachine},
      {{.id = "help", .long_name = "help", .heading = kDisplay, .help = "Show help (long form)"},
       &Cli::help},
      {{.id = "help_short", .short_name = 'h',
        .help = "`-h` short help (hidden from `--help` list)"},
       &Cli::help_short},
      {{.id = "unsigned_char", .long_name = "funsigned-char", .heading = kLanguage,
        .help = "Treat plain `char` as `unsigned char` (`-funsigned-char`)"},
       &Cli::unsigned_char},
      {{.id = "short_enums", .long_name = "fshort-enums", .heading = kLanguage,
        .help = "Allocate each `enum` the smallest integer type that fits all enumerators "
                "(`-fshort-enums`)"},
       &Cli::short_enums},
      {{.id = "pack_struct", .long_name = "fpack-struct", .kind = VK::U32, .value_name = "N",
        .heading = kLanguage,
        .help = "Pack all structure/union members to N-byte alignment (`-fpack-struct[=N]`)"},
       &Cli::pack_struct},
      {{.id = "short_int", .long_name = "mshort", .heading = kLanguage,
        .help = "Use 16-bit `int` (`-mshort`)"},
       &Cli::short_int},
  };
  // Returned by reference, and the table lives until the program ends, so callers may keep
  // pointers and views into its rows.
  return table;
}

// ---------------------------------------------------------------------------
// Values

enum class NumError { Empty, BadDigit, TooLarge };

// An unsigned decimal with an optional leading "+", at most `max`.
base::Result<std::uint64_t, NumError> parse_unsigned(std::string_view s, std::uint64_t max) {
  // One sign is dropped and no more: "+5" is 5, "++5" fails on the second plus as a bad digit, and
  // "+" alone is left empty and reports Empty.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return base::err(NumError::Empty);
  std::uint64_t v = 0;
  for (char c : s) {
    // The whole text is checked for digits before anything is summed, so "999x" against a limit of
    // 255 is reported as a bad digit and not as too large.
    if (c < '0' || c > '9') return base::err(NumError::BadDigit);
  }
  for (char c : s) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // The limit is tested after each digit, so v is at most `max` before the next multiplication.
    // With the 32-bit limit the product stays far below what 64 bits hold, however long the text
    // is. For "300" against 255, v goes 3, 30, 300 and the last step returns TooLarge. Leading
    // zeros do no harm.
    if (v > max) return base::err(NumError::TooLarge);
  }
  return v;
}

// Meant for the two numeric kinds: every kind other than U8 gets the 32-bit limit. from_matches
// repeats both limits as literals when it parses the text again, so a change here has to be made
// there too.
std::uint64_t max_of(ValueKind k) { return k == ValueKind::U8 ? 0xffu : 0xffffffffu; }

// The option as messages name it: "--opt <LEVEL>", "-c", "--emit-headers [<DIR>]".
std::string display_name(const OptionRow& r) {
  // The long name wins when a row has both, so a bad value given through `-e` is reported under
  // `--entry <SYM>`. A row without a long name has to have a short one, or nothing printable would
  // follow the dash.
  std::string s = r.long_name.empty() ? fmt::format("-{}", r.short_name)
                                      : fmt::format("--{}", r.long_name);
  if (r.kind != ValueKind::Switch) {
    // The square brackets mark a value that may be left out, which is the case when the row has a
    // bare value to stand in for it.
    s += r.bare_value ? fmt::format(" [<{}>]", r.value_name) : fmt::format(" <{}>", r.value_name);
  }
  return s;
}

// Plain text for the help column. Errors list the same names through append_possible_values, which
// styles each one.
std::string join_choices(const OptionRow& r) {
  std::string s;
  for (const auto& c : r.choices) {
    if (!s.empty()) s += ", ";
    s += c.name;
  }
  return s;
}

// Jaro similarity of two names, 0 to 1.
double jaro(std::string_view a, std::string_view b) {
  // Two empty names count as equal and one empty name matches nothing. Both cases are settled
  // first because the final formula divides by both lengths.
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Equal characters count as a match when their positions differ by at most this much: half the
  // longer length, less one. Two names of 6 give 6 / 2 - 1 = 2. The inner max keeps the value at 1
  // or more before the subtraction, so names of one character give 0 instead of wrapping round
  // below zero.
  const std::size_t range = std::max<std::size_t>(std::max(a.size(), b.size()) / 2, 1) - 1;
  std::vector<bool> am(a.size()), bm(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The window is clamped at both ends, the lower one before subtracting because the type is
    // unsigned. When `b` is much shorter than `a`, lo can lie beyond hi and the loop simply does
    // not run.
    const std::size_t lo = i > range ? i - range : 0;
    const std::size_t hi = std::min(b.size(), i + range + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // A character of `b` is used up by its first match, so a doubled letter in `a` needs two of
      // them in `b` to count twice.
      if (!bm[j] && a[i] == b[j]) {
        am[i] = bm[j] = true;
        ++matches;
        break;
      }
    }
  }
  // Without this the last term of the formula would divide by zero.
  if (matches == 0) return 0.0;
  // The matched characters of both names are now compared in order, the first with the first and
  // so on. Each place where they differ is counted, so two swapped letters count twice, and the
  // formula halves the total.
  std::size_t transpositions = 0, k = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!am[i]) continue;
    while (!bm[k]) ++k;
    // The search for the next flag in `bm` needs no bounds check: am and bm were set in pairs, so
    // for every flag found in `am` there is still one left in `bm`.
    if (a[i] != b[k]) ++transpositions;
    ++k;
  }
  const double m = static_cast<double>(matches);
  // The mean of three shares: matched in `a`, matched in `b`, and matched in the right order.
  // "verbos" against "verbose" has 6 matches and none out of order, which gives (6/6 + 6/7 + 6/6)
  // / 3, about 0.95.
  return (m / a.size() + m / b.size() + (m - transpositions / 2.0) / m) / 3.0;
}

// "\n  [possible values: a, b]" under a message about a choice.
void append_possible_values(StyledText& msg, const OptionRow& r) {
  // Rows without choices add nothing, so callers can call this for a row of any kind.
  if (r.choices.empty()) return;
  msg.add("\n  [possible values: ");
  bool first = true;
  for (const auto& c : r.choices) {
    if (!first) msg.add(", ");
    msg.add(std::string(c.name), CliStyle::Valid);
    first = false;
  }
  msg.add("]");
}

// Gives every usage error the same frame, so that callers supply just the message and, at times, a
// tip. It keeps a reference to the command, which therefore has to outlive it.
class ErrorBuilder {
 public:
  explicit ErrorBuilder(const Command& cmd) : cmd_(cmd) {}

  // The report reads "error: " and the message, then a blank line and the indented tip if there is
  // one, then a blank line, the usage line and the pointer to --help. The styles of the pieces are
  // kept, so whether to paint can be decided later, when the report is rendered. Both texts are
  // taken by value because their pieces are moved out.
  UsageError make(UsageErrorKind kind, StyledText message, StyledText tip = {}) const {
    UsageError e;
    e.kind = kind;
    e.report.add("error:", CliStyle::ErrorLabel).add(" ");
    for (auto& p : message.pieces) e.report.pieces.push_back(std::move(p));
    e.report.add("\n");
    // A text without pieces means that there is no tip, so the blank line and the indent that
    // belong to it are left out as well.
    if (!tip.pieces.empty()) {
      e.report.add("\n  ");
      for (auto& p : tip.pieces) e.report.pieces.push_back(std::move(p));
      e.report.add("\n");
    }
    e.report.add("\n");
    // The loop binds to a data member of the temporary that usage() returns, and that keeps the
    // whole temporary alive until the loop ends. Calling a function on the temporary here, one
    // that returned a reference into it, would not give that guarantee in C++20.
    for (auto& p : cmd_.usage().pieces) e.report.pieces.push_back(std::move(p));
    e.report.add("\n\nFor more information, try '").add("--help", CliStyle::Literal).add("'.\n");
    return e;
  }

 private:
  const Command& cmd_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Styled texts

StyledText& StyledText::add(std::string text, CliStyle style) {
  // The text becomes a piece of its own even when its style equals that of the one before, and the
  // object is returned so that calls can be chained.
  pieces.push_back({style, std::move(text)});
  return *this;
}

// Joins the pieces in order. Without colour the result is their bare text, free of escape bytes,
// so one StyledText serves both a terminal and a redirected stream.
std::string StyledText::render(bool color) const {
  std::string out;
  for (const auto& p : pieces) {
    const char* on = "";
    // The switch has no default, which lets the compiler warn when a style is added to the enum
    // without a case here. Until it has one, such a style would print as plain text.
    switch (p.style) {
      case CliStyle::Plain: break;
      case CliStyle::Header: on = "\x1b[1m\x1b[32m"; break;
      case CliStyle::Literal: on = "\x1b[1m\x1b[92m"; break;
      case CliStyle::Placeholder: on = "\x1b[36m"; break;
      case CliStyle::Valid: on = "\x1b[1m\x1b[32m"; break;
      case CliStyle::Invalid: on = "\x1b[33m"; break;
      case CliStyle::ErrorLabel: on = "\x1b[1m\x1b[31m"; break;
    }
    // `*on` looks at the first character of the sequence, which is the terminator for Plain. Plain
    // and empty pieces therefore get neither a start sequence nor a reset.
    if (color && *on && !p.text.empty()) {
      out += on;
      out += p.text;
      // Each painted piece ends with its own reset, so a style cannot run on into the next piece
      // or into whatever is printed after the text.
      out += "\x1b[0m";
    } else {
      out += p.text;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Command

const OptionRow* Command::find(std::string_view id) const {
  // The search goes by id, the internal name, and not by the spelling typed by the user. The
  // result points into rows_, so it is good only as long as that element stays where it is.
  for (const auto& r : rows_)
    if (r.id == id) return &r;
  return nullptr;
}

const Matches::Entry* Matches::get(std::string_view id) const {
  // An option that was not given has no entry, and neither has one that a later option overrode,
  // because take() skips rows that are not present. Null therefore covers both cases.
  for (const auto& e : entries)
    if (e.id == id) return &e;
  return nullptr;
}

StyledText Command::usage() const {
  // The empty word stands for the program's ordinary mode and leaves no gap in the usage line.
  return usage_line({}, positional_);
}

StyledText Command::usage_line(std::string_view word, const PositionalRow& positional) const {
  StyledText t;
  t.add("Usage:", CliStyle::Header).add(" ").add(name_, CliStyle::Literal).add(" ");
  // A mode's word goes between the program name and the options. For "build" with the TARGETS
  // positional, the line ends in "build [OPTIONS] [TARGETS]...".
  if (!word.empty()) t.add(std::string(word), CliStyle::Literal).add(" ");
  t.add("[OPTIONS]", CliStyle::Placeholder).add(" ");
  t.add(fmt::format("[{}]...", positional.value_name), CliStyle::Placeholder);
  return t;
}

StyledText Command::help() const {
  // Rows without a heading stay hidden here. In the table these are version_short, dumpversion,
  // dumpmachine and help_short. The list holds indices into rows_, in table order.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (!rows_[i].heading.empty()) shown.push_back(i);
  return help_of({}, positional_, shown);
}

StyledText Command::mode_help(std::string_view word, const PositionalRow& positional,
                              const std::vector<std::string_view>& ids) const {
  // `ids` acts as a filter: the rows come out in table order whatever the order of the ids, an id
  // given twice shows its row once, and an id that no row has is ignored.
  std::vector<std::size_t> shown;
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (std::find(ids.begin(), ids.end(), rows_[i].id) != ids.end()) shown.push_back(i);
  return help_of(word, positional, shown);
}

StyledText Command::help_of(std::string_view word, const PositionalRow& positional,
                            const std::vector<std::size_t>& shown) const {
  // The column of names: "-S, --emit-asm", "    --opt <LEVEL>", "-o <FILE>".
  struct Line {
    // The styled form is what gets printed, while `width` is measured on the same text without
    // styles, so the padding does not depend on colour.
    StyledText spec;
    std::size_t width = 0;
    std::string text;
  };
  // Builds the name column twice in step, once as styled pieces and once as plain text for
  // measuring. Whatever is added to one has to be added to the other, or the help texts stop
  // lining up.
  auto spec_of = [](const OptionRow& r) {
    Line l;
    std::string plain;
    if (r.short_name) {
      l.spec.add(fmt::format("-{}", r.short_name), CliStyle::Literal);
      plain += fmt::format("-{}", r.short_name);
      if (!r.long_name.empty()) {
        l.spec.add(", ");
        plain += ", ";
      }
    } else {
      // Four spaces take the place of "-S, ", so long names start in the same column whether or
      // not the row has a short one.
      l.spec.add("    ");
      plain += "    ";
    }
    if (!r.long_name.empty()) {
      l.spec.add(fmt::format("--{}", r.long_name), CliStyle::Literal);
      plain += fmt::format("--{}", r.long_name);
    }
    if (r.kind != ValueKind::Switch) {
      std::string v = r.bare_value ? fmt::format("[<{}>]", r.value_name)
                                   : fmt::format("<{}>", r.value_name);
      l.spec.add(" ").add(v, CliStyle::Placeholder);
      plain += " " + v;
    }
    // Counts bytes, which equals columns as long as names and value names are ASCII. "-S,
    // --emit-asm" gives 4 + 10 = 14 and "-o <FILE>" gives 9.
    l.width = plain.size();
    l.text = std::string(r.help);
    // The default and the choices are appended from the row itself, so the help texts in the table
    // need not repeat them. The opt row, for example, ends in "[default: 0]".
    if (r.default_value) l.text += fmt::format(" [default: {}]", *r.default_value);
    if (!r.choices.empty()) l.text += fmt::format(" [possible values: {}]", join_choices(r));
    return l;
  };

  // Each heading is kept once, at the place of its first shown row, which fixes the order of the
  // sections. The search is linear, which is fine for so few headings.
  std::vector<std::string_view> headings;
  for (std::size_t i : shown) {
    const auto& h = rows_[i].heading;
    if (std::find(headings.begin(), headings.end(), h) == headings.end()) headings.push_back(h);
  }
  const std::string pos = fmt::format("[{}]...", positional.value_name);
  // Starting from the width of the positional and only ever raising it makes `width` the largest
  // of all. The subtractions that compute the padding below are unsigned and rely on that.
  std::size_t width = pos.size();
  // One slot for each row of the command, so that a line has the same index as its row. Slots of
  // rows that are not shown stay empty and are not read.
  std::vector<Line> lines(rows_.size());
  for (std::size_t i : shown) {
    lines[i] = spec_of(rows_[i]);
    width = std::max(width, lines[i].width);
  }

  StyledText t = usage_line(word, positional);
  t.add("\n\n").add("Arguments:", CliStyle::Header).add("\n  ");
  t.add(pos, CliStyle::Placeholder);
  // Two spaces separate the columns, so the widest entry gets exactly two and a narrower one gets
  // the difference on top.
  t.add(std::string(width - pos.size() + 2, ' ')).add(std::string(positional.help)).add("\n");
  for (auto h : headings) {
    t.add("\n").add(fmt::format("{}:", h), CliStyle::Header).add("\n");
    // The shown rows are scanned again for each heading, so rows that stand apart in the table
    // still end up together. `debug`, for instance, has code generation rows before it but is
    // listed under Compilation mode.
    for (std::size_t i : shown) {
      if (rows_[i].heading != h) continue;
      t.add("  ");
      for (auto& p : lines[i].spec.pieces) t.pieces.push_back(p);
      t.add(std::string(width - lines[i].width + 2, ' ')).add(lines[i].text).add("\n");
    }
  }
  return t;
}

StyledText help_for(const Command& cmd, const std::vector<std::string>& inputs) {
  // Only the first input decides. Inputs hold no options, so `-q build` still selects the build
  // help, while `a.c build` gets the general one.
  if (inputs.empty() || inputs.front() != "build") return cmd.help();
  // The build system's own rows, then those of the other headings that a
  // build reads (the -D values reach the build file, -g chooses debug).
  std::vector<std::string_view> ids;
  // A new row under the build heading shows up in this help by itself. A row under another heading
  // has to be added to the list of ids below.
  for (const auto& r : cmd.rows())
    if (r.heading == kBuild) ids.push_back(r.id);
  for (std::string_view id :
       {"defines", "debug", "syntax_only", "quiet", "verbose", "color", "progress"})
    ids.push_back(id);
  const PositionalRow targets{"targets", "TARGETS",
                              "Targets to build (all when none is named), and the build file "
                              "or .PRJ project to read instead of ./build.zmk"};
  return cmd.mode_help("build", targets, ids);
}

namespace {

// One match of an argument list against the command's rows: the rows by
// name, what each has been given so far, and the usage errors' texts.
class ArgumentMatch {
 public:
  // Members are initialised in the order of their declaration, so rows_ is ready when slots_ takes
  // its size. The maps translate ids, long names and short names into row indices. Their
  // string_view keys look into the names that the rows hold, so the rows must neither change nor
  // go away while this object is in use.
  explicit ArgumentMatch(const Command& cmd) : rows_(cmd.rows()), errors_(cmd), slots_(rows_.size()) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      const auto& r = rows_[i];
      by_id_.emplace(r.id, i);
      // Names and aliases share one map, so an alias behaves just like the long name. emplace
      // keeps the first entry, which means that a name used by two rows would go to the earlier
      // one without a message.
      if (!r.long_name.empty()) by_long_.emplace(r.long_name, i);
      for (auto a : r.aliases) by_long_.emplace(a, i);
      // A zero short name means that the row has none. Without the test, all such rows would
      // compete for the key 0.
      if (r.short_name) by_short_.emplace(r.short_name, i);
    }
  }

  // Both matchers start at args[i] and report failure through the returned error; an empty result
  // means success. When an option takes its value from the next argument, they leave `i` on that
  // value, so the caller's loop steps past it.
  std::optional<UsageError> long_option(const std::vector<std::string>& args, std::size_t& i);
  std::optional<UsageError> short_cluster(const std::vector<std::string>& args, std::size_t& i);
  std::optional<UsageError> conflict() const;
  // Moves the collected values out, so it has to be the last call on this object.
  Matches take(std::vector<std::string> inputs);

 private:
  // What one row has been given so far. `present` says whether it counts as given. A switch stores
  // an empty string as its value, so a present slot has at least one entry in `values`.
  struct Slot {
    bool present = false;
    std::size_t first_position = 0;
    std::vector<std::string> values;
  };
  // A reference to the command's own rows, not a copy, so the command has to outlive the match.
  const std::vector<OptionRow>& rows_;
  const ErrorBuilder errors_;
  std::unordered_map<std::string_view, std::size_t> by_long_;
  std::unordered_map<char, std::size_t> by_short_;
  std::unordered_map<std::string_view, std::size_t> by_id_;
  // Runs parallel to rows_: slot n belongs to row n.
  std::vector<Slot> slots_;

  UsageError invalid_value(const OptionRow& r, const std::string& v, std::string reason) const;
  std::optional<UsageError> check_value(const OptionRow& r, const std::string& v) const;
  std::optional<UsageError> record(std::size_t idx, std::string value, std::size_t position);
  UsageError missing_value(const OptionRow& r) const;
  UsageError unknown(const std::string& shown, std::string_view long_name) const;
  std::optional<UsageError> separate_value(const OptionRow& r, const std::vector<std::string>& args,
                                           std::size_t& i, std::string& value) const;
};

UsageError ArgumentMatch::invalid_value(const OptionRow& r, const std::string& v,
                                        std::string reason) const {
  // `--std=c17` gives: invalid value 'c17' for '--std <STANDARD>', followed by the list c89, c99,
  // gnu99, c11. The reason is left empty for choices because that list already explains the
  // refusal.
  StyledText msg;
  msg.add("invalid value '").add(v, CliStyle::Invalid).add("' for '");
  msg.add(display_name(r), CliStyle::Literal).add("'");
  if (!reason.empty()) msg.add(": " + reason);
  append_possible_values(msg, r);
  return errors_.make(UsageErrorKind::InvalidValue, std::move(msg));
}

// Checks a value against its kind; nothing when it is good.
std::optional<UsageError> ArgumentMatch::check_value(const OptionRow& r, const std::string& v) const {
  // Paths are passed on as raw bytes, because a file name on the platform need not be valid UTF-8,
  // whereas Text values must be. A switch has no value to check.
  switch (r.kind) {
    case ValueKind::Switch:
    case ValueKind::Path:
      return std::nullopt;
    case ValueKind::Text:
      if (!is_valid_utf8(v)) {
        StyledText msg;
        msg.add("invalid UTF-8 was detected in the value of '")
            .add(display_name(r), CliStyle::Literal)
            .add("'");
        return errors_.make(UsageErrorKind::InvalidUtf8, std::move(msg));
      }
      return std::nullopt;
    case ValueKind::Choice:
      for (const auto& c : r.choices)
        if (c.name == v) return std::nullopt;
      return invalid_value(r, v, "");
    case ValueKind::U8:
    case ValueKind::U32: {
      // Only the verdict is used here and the number is dropped. The text is stored and
      // from_matches parses it again under the same limits.
      auto n = parse_unsigned(v, max_of(r.kind));
      if (n.ok()) return std::nullopt;
      switch (n.error()) {
        case NumError::Empty: return invalid_value(r, v, "cannot parse a number from an empty value");
        case NumError::BadDigit: return invalid_value(r, v, "invalid digit found in the number");
        case NumError::TooLarge:
          // The limit in the message comes from the same max_of as the check, so `--opt 300` is
          // told that the number is not in 0..=255.
          return invalid_value(r, v, fmt::format("the number is not in 0..={}", max_of(r.kind)));
      }
      return std::nullopt;
    }
    case ValueKind::TosFlags: {
      // from_matches calls the same parser again on the stored text. A value that passes here
      // therefore converts there too.
      auto f = lib::parse_tos_flags(v);
      if (f.ok()) return std::nullopt;
      return invalid_value(r, v, f.error());
    }
  }
  return std::nullopt;
}

std::optional<UsageError> ArgumentMatch::record(std::size_t idx, std::string value,
                                                std::size_t position) {
  const auto& r = rows_[idx];
  // The value is checked before the repetition, so `--opt 1 --opt x` reports the invalid value and
  // not the second use. Nothing has been stored yet when either error returns.
  if (auto e = check_value(r, value)) return e;
  Slot& s = slots_[idx];
  if (s.present && r.occurs == Occurs::Once) {
    StyledText msg;
    msg.add("the argument '").add(display_name(r), CliStyle::Literal);
    msg.add("' cannot be used multiple times");
    return errors_.make(UsageErrorKind::RepeatedArgument, std::move(msg));
  }
  // Later uses do not move the position. conflict() compares these positions to name two options
  // in the order in which they first appeared.
  if (!s.present) s.first_position = position;
  s.present = true;
  // Only a List row collects its values. A Repeatable row keeps the latest one, and a Once row
  // reaches this point with nothing stored.
  if (r.occurs != Occurs::List) s.values.clear();
  s.values.push_back(std::move(value));
  if (!r.overrides.empty()) {
    auto it = by_id_.find(r.overrides);
    // The overridden row goes back to the state of never having been given, so it neither reaches
    // Cli nor counts as a repetition later. With `--text-asm --direct-elf --text-asm` the second
    // option clears the first, the third is accepted and clears the second, and text_asm remains.
    if (it != by_id_.end()) slots_[it->second] = Slot{};
  }
  return std::nullopt;
}

UsageError ArgumentMatch::missing_value(const OptionRow& r) const {
  StyledText msg;
  msg.add("a value is required for '").add(display_name(r), CliStyle::Literal);
  msg.add("' but none was supplied");
  // For a row with choices the message also lists what could have been written. For other rows
  // this adds nothing.
  append_possible_values(msg, r);
  return errors_.make(UsageErrorKind::MissingValue, std::move(msg));
}

UsageError ArgumentMatch::unknown(const std::string& shown, std::string_view long_name) const {
  StyledText msg;
  msg.add("unexpected argument '").add(shown, CliStyle::Invalid).add("' found");
  StyledText tip;
  std::string best;
  // A name has to score above this to be suggested. Because later scores must be strictly higher,
  // the earlier row wins a tie.
  double best_score = 0.7;
  // Short options pass an empty name, as one letter is too little to compare. They always get the
  // tip about `--`.
  if (!long_name.empty()) {
    for (const auto& r : rows_) {
      if (r.long_name.empty()) continue;
      // Only the main long names are compared, so an alias is never suggested. "verbos" scores
      // about 0.95 against "verbose" and 0.78 against "version", and the tip names `--verbose`.
      const double score = jaro(long_name, r.long_name);
      if (score > best_score) {
        best_score = score;
        best = fmt::format("--{}", r.long_name);
      }
    }
  }
  if (!best.empty()) {
    tip.add("tip:", CliStyle::Valid).add(" a similar argument exists: '");
    tip.add(best, CliStyle::Literal).add("'");
  } else {
    // With no similar name, the text may have been meant as an input that starts with a dash, so
    // the tip shows how to pass it: `-- -Z` for `-Z`.
    tip.add("tip:", CliStyle::Valid).add(" to pass '").add(shown, CliStyle::Invalid);
    tip.add("' as a value, use '").add("-- " + shown, CliStyle::Literal).add("'");
  }
  return errors_.make(UsageErrorKind::UnknownArgument, std::move(msg), std::move(tip));
}

// A separate argument can be a value unless it reads as an option.
bool value_like(const std::string& a, bool optional_value) {
  // An empty argument counts as a value, and so does anything that does not begin with a dash.
  // "-5" reads as an option and is not taken as a value.
  if (a.empty() || a[0] != '-') return true;
  // A lone "-" is taken when the option must have a value, as in `-o -`. When the value is
  // optional it is left alone, and parse() then collects it as an input.
  return !optional_value && a == "-";
}

// The value of an option at `i` that is not written in its argument: the
// next argument, or the row's bare value.
std::optional<UsageError> ArgumentMatch::separate_value(const OptionRow& r,
                                                        const std::vector<std::string>& args,
                                                        std::size_t& i, std::string& value) const {
  // The increment inside the index moves the caller's `i` onto the value, which is what keeps
  // parse() from reading it again as an input. An optional value is taken greedily:
  // `--emit-headers foo.c` uses foo.c as the directory.
  if (i + 1 < args.size() && value_like(args[i + 1], r.bare_value.has_value())) {
    value = args[++i];
  } else if (r.bare_value) {
    // Reached at the end of the arguments or before something that reads as an option: `--compdb
    // -q` yields compile_commands.json and leaves `-q` to be matched next.
    value = std::string(*r.bare_value);
  } else {
    return missing_value(r);
  }
  return std::nullopt;
}

// "--name", "--name=value", "--name value".
std::optional<UsageError> ArgumentMatch::long_option(const std::vector<std::string>& args,
                                                     std::size_t& i) {
  const std::string& a = args[i];
  // The first equals sign ends the name, so the value may hold more of them: `--flags=a=on,b=off`
  // splits into "flags" and "a=on,b=off". The name starts after the two dashes, hence the length
  // eq - 2.
  const auto eq = a.find('=');
  const std::string_view name =
      std::string_view(a).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
  auto it = by_long_.find(name);
  if (it == by_long_.end()) return unknown(fmt::format("--{}", name), name);
  const auto& r = rows_[it->second];
  std::string value;
  if (r.kind == ValueKind::Switch) {
    // An equals sign after a switch is refused even with nothing behind it, so `--quiet=` is an
    // error as well.
    if (eq != std::string::npos) {
      StyledText msg;
      msg.add("unexpected value '").add(a.substr(eq + 1), CliStyle::Invalid).add("' for '");
      msg.add(display_name(r), CliStyle::Literal).add("' found; no more were expected");
      return errors_.make(UsageErrorKind::UnexpectedValue, std::move(msg));
    }
  } else if (eq != std::string::npos) {
    // A value written after the sign is taken as it stands, even if empty or starting with a dash.
    // That is the way to give a value which separate_value would read as an option.
    value = a.substr(eq + 1);
  } else if (auto e = separate_value(r, args, i, value)) {
    return e;
  }
  // By now `i` may stand on the value and not on the option. This does no harm to the order of
  // positions, since no other option can share that argument.
  return record(it->second, std::move(value), i);
}

// A cluster of short options: "-cg", "-Iinclude", "-o" FILE.
std::optional<UsageError> ArgumentMatch::short_cluster(const std::vector<std::string>& args,
                                                       std::size_t& i) {
  const std::string& a = args[i];
  // Kept because separate_value may move `i` on to the value, while the position recorded for the
  // option should be that of the cluster.
  const std::size_t at = i;
  // The loop has no step of its own: `j` moves on after a switch, and every other outcome returns.
  // `-cg` records c and then g, while `-cofile` records c and then gives "file" to -o.
  for (std::size_t j = 1; j < a.size();) {
    auto it = by_short_.find(a[j]);
    if (it == by_short_.end()) {
      // If the first letter is unknown, the whole argument is shown. Further in, just the
      // offending character is shown, so `-cZg` reports `-Z`. The length is that of a full UTF-8
      // character, so the message does not cut one in half.
      const std::size_t len = utf8_char_length(a, j);
      return unknown(j == 1 ? a : "-" + a.substr(j, len), {});
    }
    const auto& r = rows_[it->second];
    if (r.kind == ValueKind::Switch) {
      if (auto e = record(it->second, {}, at)) return e;
      ++j;
      continue;
    }
    std::string value;
    // The rest of the argument, if there is any, is the value, with nothing stripped: `-DN=1`
    // gives "N=1". Only when the letter comes last is the next argument considered.
    if (j + 1 < a.size()) {
      value = a.substr(j + 1);
    } else if (auto e = separate_value(r, args, i, value)) {
      return e;
    }
    // An option with a value ends the cluster, because what follows it has been used as that
    // value.
    return record(it->second, std::move(value), at);
  }
  return std::nullopt;
}

// Pairs that may not meet, named in the order they were given.
std::optional<UsageError> ArgumentMatch::conflict() const {
  // Has to run after all arguments are read, since a later option may still clear a slot through
  // an override. With several clashes, the one whose row comes first in the table is reported.
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const auto& r = rows_[i];
    if (r.conflicts.empty() || !slots_[i].present) continue;
    auto it = by_id_.find(r.conflicts);
    // One row naming the other is enough to find a clash, and an id that no row has is passed over
    // without a message.
    if (it == by_id_.end() || !slots_[it->second].present) continue;
    std::size_t first = i, second = it->second;
    // `--soft-float --hard-float` is found from the hard_float row, which stands first in the
    // table. The swap then puts --soft-float first in the message, as it was typed. Two letters of
    // one cluster have equal positions and keep the table order.
    if (slots_[second].first_position < slots_[first].first_position) std::swap(first, second);
    StyledText msg;
    msg.add("the argument '").add(display_name(rows_[first]), CliStyle::Literal);
    msg.add("' cannot be used with '").add(display_name(rows_[second]), CliStyle::Literal);
    msg.add("'");
    return errors_.make(UsageErrorKind::ArgumentConflict, std::move(msg));
  }
  return std::nullopt;
}

Matches ArgumentMatch::take(std::vector<std::string> inputs) {
  Matches m;
  m.inputs = std::move(inputs);
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // Entries come out in table order, so the order between different options on the command line
    // is lost here. Within one List option the values keep the order in which they were given.
    if (slots_[i].present) m.entries.push_back({rows_[i].id, std::move(slots_[i].values)});
  }
  return m;
}

}  // namespace

base::Result<Matches, UsageError> Command::parse(const std::vector<std::string>& args) const {
  ArgumentMatch match(*this);
  std::vector<std::string> inputs;
  bool only_inputs = false;
  // Starts at 1 because args[0] is the name of the program. The matchers get `i` by reference and
  // may advance it past a value.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument are inputs, too short to be options. Inputs and options may
    // be mixed freely until "--" appears.
    if (only_inputs || a.size() < 2 || a[0] != '-') {
      inputs.push_back(a);
      continue;
    }
    if (a == "--") {
      // The separator itself is dropped and everything after it is an input, so `-- -x.c` names a
      // file. value_like refuses "--", so an option that needs a value cannot swallow it.
      only_inputs = true;
      continue;
    }
    auto e = a[1] == '-' ? match.long_option(args, i) : match.short_cluster(args, i);
    // The first bad argument ends the parse, so clashes between options are reported only once
    // every argument has been accepted.
    if (e) return base::err(std::move(*e));
  }
  if (auto e = match.conflict()) return base::err(std::move(*e));
  return match.take(std::move(inputs));
}

Command make_command() {
  // A new command has no rows of its own from the table; define_options adds them, and it has to
  // do so before parse() or help() is of use.
  Command cmd{std::string(kProgramName)};
  Cli::define_options(cmd);
  return cmd;
}

bool parser_color_auto(bool stream_is_terminal, const VarReader& var) {
  // A variable that is set but empty counts as unset, so `NO_COLOR=` does not turn colour off.
  auto set_nonempty = [&](std::string_view name) {
    auto v = var(name);
    return v && !v->empty();
  };
  // The order of these tests is the precedence. NO_COLOR beats CLICOLOR_FORCE, and CLICOLOR_FORCE
  // beats both CLICOLOR=0 and the terminal test, so CLICOLOR_FORCE=1 paints even into a pipe
  // unless NO_COLOR is set.
  if (set_nonempty("NO_COLOR")) return false;
  if (auto force = var("CLICOLOR_FORCE"); force && !force->empty() && *force != "0") return true;
  auto clicolor = var("CLICOLOR");
  if (clicolor && *clicolor == "0") return false;
  if (!stream_is_terminal) return false;
  auto term = var("TERM");
  const bool term_ok = term && !term->empty() && *term != "dumb";
  // On a terminal, a usable TERM is enough. If TERM is unset, empty or "dumb", a non-empty
  // CLICOLOR still turns colour on; the value "0" was already dealt with above.
  return term_ok || (clicolor && !clicolor->empty());
}

}  // namespace main

void Cli::define_options(main::Command& cmd) {
  cmd.set_positional({"inputs", "INPUTS",
                      "Input C source files (.c) or object files (.o) for linking"});
  // The rows are added in table order, which the help and the choice of the reported conflict both
  // follow.
  for (const auto& d : main::defs()) cmd.add(d.row);
  cmd.set_version(std::string(kVersion));
  // The table has its own rows for help and version, in long and short form, and they fill Cli
  // fields like any other option.
  cmd.disable_builtin_help();
  cmd.disable_builtin_version();
}

Cli Cli::from_matches(const main::Matches& m) {
  // Starts from the initialisers in Cli, and an option that was not given keeps them. The matches
  // are expected to come from parse() on a command filled from the same table, so that the ids
  // agree and the values have been checked.
  Cli cli;
  cli.inputs = m.inputs;
  for (const auto& d : main::defs()) {
    const auto* e = m.get(d.row.id);
    // Besides skipping options that were not given, this protects the back() call below, which
    // must not be made on an empty vector.
    if (!e || e->values.empty()) continue;
    // For a Once row this is the only value, and for a Repeatable row it is the latest.
    const std::string& last = e->values.back();
    // The visitor is compiled once for each member pointer type in FieldPtr, and the type of the
    // member selects the branch. There is no final else, so a type added to FieldPtr without a
    // branch here would compile and leave its fields untouched.
    std::visit(
        [&](auto ptr) {
          using T = std::decay_t<decltype(cli.*ptr)>;
          if constexpr (std::is_same_v<T, bool>) {
            // Presence alone sets the flag; the stored text of a switch is empty and is not looked
            // at.
            cli.*ptr = true;
          } else if constexpr (std::is_same_v<T, std::string> ||
                               std::is_same_v<T, std::optional<std::string>>) {
            cli.*ptr = last;
          } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
            cli.*ptr = e->values;
          } else if constexpr (std::is_same_v<T, std::uint8_t>) {
            // The text passed the same test during matching, so the fallback of 0 is there for
            // form and the cast does not lose any bits.
            cli.*ptr = static_cast<std::uint8_t>(main::parse_unsigned(last, 0xff).value_or(0));
          } else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) {
            // Both kinds fill an optional 32-bit field, so the type alone cannot tell them apart.
            // The row's kind selects the parser, and it has to be the one that check_value used.
            if (d.row.kind == main::ValueKind::TosFlags) {
              cli.*ptr = lib::parse_tos_flags(last).value_or(0);
            } else {
              cli.*ptr =
                  static_cast<std::uint32_t>(main::parse_unsigned(last, 0xffffffffu).value_or(0));
            }
          } else if constexpr (std::is_same_v<T, ColorWhen>) {
            // Whatever is neither "always" nor "never" becomes Auto. check_value lets only the
            // listed names through, so in practice that is "auto".
            cli.*ptr = last == "always"  ? ColorWhen::Always
                       : last == "never" ? ColorWhen::Never
                                         : ColorWhen::Auto;
          } else if constexpr (std::is_same_v<T, ProgressWhen>) {
            cli.*ptr = last == "always"  ? ProgressWhen::Always
                       : last == "never" ? ProgressWhen::Never
                                         : ProgressWhen::Auto;
          } else if constexpr (std::is_same_v<T, std::optional<BannerStyle>>) {
            cli.*ptr = last == "logo"   ? BannerStyle::Logo
                       : last == "line" ? BannerStyle::Line
                                        : BannerStyle::None;
          }
        },
        d.field);
  }
  return cli;
}

}  // namespace cc
