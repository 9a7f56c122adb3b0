// The folded command line that the compilation driver reads.
//
// DriverOptions keeps every Cli field the driver needs under the same name
// and type, folds --direct-elf into text_asm, leaves out what start-up has
// already answered (help, version, exports, the display options) and adds
// the display settings decided at start-up. Built once per run by the
// program entry, read-only afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cc {

struct Cli;

// The four display decisions that travel on to the driver.
struct DisplaySettings {
  bool colour = false;          // output on the error stream may be painted
  bool unicode_glyphs = false;  // Unicode glyphs may be used (no --ascii)
  bool progress = false;        // progress and status lines are printed
  bool live_progress = false;   // progress, and stderr is a console or colour is forced:
                                // status lines first clear the spinner's line

  friend bool operator==(const DisplaySettings&, const DisplaySettings&) = default;
};

struct DriverOptions {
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
  bool text_asm = false;  // --text-asm given and --direct-elf not
  std::vector<std::string> lib_paths;
  std::vector<std::string> libs;
  std::optional<std::string> entry;
  bool strip_all = false;
  bool strip_debug = false;
  bool emit_map = false;
  std::optional<std::string> sym_format;
  std::optional<std::uint32_t> tos_flags;  // already parsed by the option parser
  std::optional<std::string> linker_script;
  bool relax_pcrel = false;  // --no-relax-pcrel already folded in
  bool small_data = false;   // --no-small-data already folded in
  bool nostdlib = false;
  bool nostartfiles = false;
  bool nodefaultlibs = false;
  bool nostdinc = false;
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
  DisplaySettings display;  // all false after from_cli; the entry fills it
  bool unsigned_char = false;
  bool short_enums = false;
  std::optional<std::uint32_t> pack_struct;
  bool short_int = false;

  // Takes the lists and texts over from cli; cannot fail.
  static DriverOptions from_cli(Cli cli);
};

}  // namespace cc
