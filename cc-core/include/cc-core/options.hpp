// The options of one compilation and the values of its language choices.
//
// CompileOptions is made once per driver run (or per unit by the build
// driver) and handed to every stage of the compiler core. Its OptFlags block
// carries the optimisation level and 22 tri-state switches (0 off, 1 on,
// 2 decided by the level) that let a user force single steps on or off;
// the overrides come from a "pass=on|off,..." text parsed here.
#pragma once

#include <array>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"

namespace cc_core {

// ---------------------------------------------------------------------------
// Language values

enum class CStandard : std::uint8_t { C89 = 0, C99 = 1, Gnu99 = 2, C11 = 3, Unset = 255 };

// The compatibility personality: plain GCC behaviour or one of the Atari C
// compilers.
enum class Personality : std::uint8_t {
  Gcc = 0,
  PureC = 1,
  Vbcc = 2,
  Ahcc = 3,
  Sozobon = 4,
  Alcyon = 5,
  Lattice = 6,
  None = 7,
};

// The standard a personality implies when no --std is given.
CStandard default_standard(Personality p);
// "c89", "c99", "gnu99", "c11"; "unset" for Unset.
std::string_view name(CStandard s);
// "gcc", "purec", ..., "none".
std::string_view name(Personality p);

namespace options {

// The rejected text of a standard or dialect value.
struct BadValue {
  std::string text;
};

// Exactly "c89", "c99", "gnu99" or "c11" (case-sensitive).
base::Result<CStandard, BadValue> parse_c_standard(std::string_view text);
// Lower-cased first; "pure-c" and "lattice-c" are accepted spellings.
// The error carries the lower-cased text.
base::Result<Personality, BadValue> parse_dialect(std::string_view text);
// "unknown C standard `{}` (expected one of c89, c99, gnu99, c11)".
std::string bad_c_standard_message(std::string_view text);
// "unknown compiler dialect `{}` (expected one of gcc, purec, ...)".
std::string bad_dialect_message(std::string_view text);

}  // namespace options

// ---------------------------------------------------------------------------
// Optimisation flags

inline constexpr int kOptFlagCount = 22;

// The flag block. The tri-state flags hold 0 off, 1 on, 2 by level.
struct OptFlags {
  std::uint8_t opt_size = 0;
  std::uint8_t far_branches = 0;
  std::uint8_t debug = 0;
  std::uint8_t const_fold = 2;
  std::uint8_t dce = 2;
  std::uint8_t sccp = 2;
  std::uint8_t gvn = 2;
  std::uint8_t gvn_load = 2;
  std::uint8_t licm = 2;
  std::uint8_t inlining = 2;
  std::uint8_t cost_inlining = 2;
  std::uint8_t strength_reduce = 2;
  std::uint8_t switch_affine = 2;
  std::uint8_t peephole = 2;
  std::uint8_t unroll = 2;
  std::uint8_t unroll_icache = 2;
  std::uint8_t bool_select_fold = 2;
  std::uint8_t ptr_loop_dbra = 2;
  std::uint8_t pcrel_globals = 2;
  std::uint8_t schedule = 2;
  std::uint8_t mulsi3_inline = 2;
  std::uint8_t frame_omit_m0 = 2;
  std::uint8_t scc_prezero = 2;
  std::uint8_t multiuse_global_fold = 2;
  std::uint8_t small_data = 2;
  std::uint8_t level = 0;

  friend bool operator==(const OptFlags&, const OptFlags&) = default;
};

// One byte per known pass, in known-pass order: 0 off, 1 on, 2 not given.
struct OptFlagOverrides {
  std::array<std::uint8_t, kOptFlagCount> values;
  OptFlagOverrides() { values.fill(2); }
  friend bool operator==(const OptFlagOverrides&, const OptFlagOverrides&) = default;
};

namespace opt_flags {

// The pass names in known-pass order (unroll, unroll_icache, peephole run in
// this order here, unlike the block).
extern const std::array<std::string_view, kOptFlagCount> kKnownPasses;

// Parses "name=value,..."; the error is the first fault found.
base::Result<OptFlagOverrides, std::string> parse_opt_flags(std::string_view text);
// Stores 0 or 1 under a known name, else fails with the unknown-pass text.
base::Result<void, std::string> set_opt_flag_by_name(OptFlagOverrides& o, std::string_view name,
                                                     std::uint8_t value);
// The byte of a known name; 2 for any other name.
std::uint8_t get_opt_flag_by_name(const OptFlagOverrides& o, std::string_view name);
// Writes every given override onto the flag of the same name.
void apply_opt_flags(const OptFlagOverrides& o, OptFlags& flags);
bool overrides_empty(const OptFlagOverrides& o);
// The block's tri-state flag of a known pass name, or nullptr.
std::uint8_t* flag_field(OptFlags& flags, std::string_view name);
const std::uint8_t* flag_field(const OptFlags& flags, std::string_view name);

}  // namespace opt_flags

// ---------------------------------------------------------------------------
// Compile options

// Levels of a warning category: off, warning, error.
enum class CategoryLevel : std::uint8_t { Off = 1, Warning = 2, Error = 3 };

// CPU index: 0 68000, 1 68020, 2 68030, 3 68040, 4 68060.
enum class FpuKind : std::uint8_t {
  None = 0,    // nothing asked
  Soft = 1,    // software floating point asked for
  M68881 = 2,  // 68881/68882
  M68040 = 3,  // the 68040's unit
  M68060 = 4,  // the 68060's unit
};

enum class AbiKind : std::uint8_t { Fastcall = 0, Cdecl = 1, PureC = 3 };

// Header texts shared by the units of one run, keyed by canonical path.
struct HeaderCache {
  std::shared_mutex lock;
  boost::unordered_flat_map<std::string, std::shared_ptr<const std::string>> texts;
};

using CategoryLevels = boost::unordered_flat_map<std::string, CategoryLevel>;

struct CompileOptions {
  std::vector<std::string> include_paths;
  std::vector<std::string> iquote;
  std::vector<std::string> isystem;
  std::vector<std::string> idirafter;
  std::vector<std::string> force_includes;
  std::vector<std::pair<std::string, std::optional<std::string>>> defines;
  std::vector<std::string> undefines;
  std::optional<std::string> dump_dir;
  std::optional<std::uint32_t> stack_size;
  std::optional<std::uint32_t> pack_struct;
  CategoryLevels category_levels;
  bool wall = false;
  bool wextra = false;
  bool pedantic = false;
  bool werror = false;
  boost::unordered_flat_set<std::string> opt_size_names;
  std::shared_ptr<HeaderCache> header_cache;
  OptFlags opt_flags;
  bool pcrel_globals_forced = false;
  bool verbose = false;
  bool vbcc_fastcall_alias = false;
  bool debug = false;
  bool hosted = false;
  bool nostdinc = false;
  bool fcommon = false;
  bool unsigned_char = false;
  bool short_enums = false;
  bool short_int = false;
  std::uint8_t cpu = 0;
  FpuKind fpu = FpuKind::None;
  AbiKind abi = AbiKind::Fastcall;
  CStandard std = CStandard::Unset;
  Personality dialect = Personality::Gcc;
};

}  // namespace cc_core
