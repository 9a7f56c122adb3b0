// The options of one assembly run, the object formats it can write, and
// the settings derived from them for the passes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"

namespace asm_core {

enum class OutputKind : std::uint8_t {
  Elf = 0,
  Gst = 1,
  Aout = 2,
  PureC = 3,
  Dri = 4,
  Lout = 5,
  Seka = 6,
  Hunk = 7,
  Program = 8,    // "--prg": written as the same ELF object as kind 0
  RawImage = 10,  // "--raw"
};

inline bool is_elf_kind(OutputKind k) {
  return k == OutputKind::Elf || k == OutputKind::Program;
}

using TextHook = std::function<void(std::uint32_t, std::uint32_t, std::string_view)>;
using ValueHook = std::function<void(std::uint32_t, std::uint32_t)>;

inline constexpr std::uint32_t kDefaultSwitchMask = 0x73FEF;

struct AsmOptions {
  std::optional<std::uint64_t> relax_passes;
  std::vector<std::string> include_dirs;
  std::vector<std::pair<std::string, std::string>> path_aliases;
  std::vector<std::pair<std::string, std::int64_t>> defines;
  std::vector<std::uint8_t> cycle_cpus;
  TextHook text_hook = [](std::uint32_t, std::uint32_t, std::string_view) {};
  // Empty unless a host reads instruction cycles; without a reader the
  // assembler neither decodes nor times its instructions.
  ValueHook value_hook;
  std::optional<std::uint16_t> fixed_date;
  std::optional<std::uint16_t> fixed_time;
  std::uint32_t switch_mask = kDefaultSwitchMask;
  std::array<std::uint8_t, 6> coldfire_core = {1, 0, 0, 0, 0, 3};
  bool pic_mode = false;
  std::uint8_t encoder_switch = 1;
  bool hard_float = false;
  bool strict_dialect = false;
  bool devpac_compat = false;
  bool rmac_plain_precedence = false;
  bool reports_only = false;
  // The process ends after this run: its statements are left to the exit
  // instead of being destroyed one by one (a host assembling one file).
  bool last_run = false;
  bool listing = false;
  bool summary = false;
  bool listing_omit_cycle_summary = false;
  std::array<std::uint8_t, 2> layout_switches = {0, 0};  // see full_rerun_wanted
  bool elf_discovery_order = false;
  bool raw_relocation_list = false;
  bool raw_trim_zeros = false;
  std::uint8_t auto_even = 2;
  std::uint8_t numeric_locals = 2;
  std::uint8_t gas_tokens = 2;
  std::uint8_t suffix_sizes = 2;
  SeverityPolicy policy = error::default_policy();
  std::uint8_t fpu = 0;
  std::uint8_t cpu = 0;  // 0 68000 .. 5 68060, 6 ColdFire
  OutputKind output = OutputKind::Elf;
  Dialect dialect = Dialect::Vasm;
};

struct PassSettings {
  std::optional<std::uint64_t> relax_passes;
  TextHook text_hook;
  ValueHook value_hook;
  std::uint32_t switch_mask = 0;
  std::array<std::uint8_t, 6> coldfire_core{};
  std::uint16_t dos_date = 0;
  std::uint16_t dos_time = 0;
  bool pic_mode = false;
  std::uint8_t encoder_switch = 0;
  bool hard_float = false;
  std::array<bool, 2> elf_output{};
  bool raw_image = false;
  bool dri_output = false;
  bool gst_historical = false;
  bool devpac_compat = false;
  std::uint8_t auto_even = 0;
  bool classic_dialect = false;
  std::array<std::uint8_t, 2> layout_switches{};
  bool raw_relocation_list = false;
  std::uint8_t fpu = 0;
  std::uint8_t cpu = 0;
  Dialect dialect = Dialect::Vasm;
  bool gnu_tokens = false;  // the GNU token forms were switched on explicitly
};

// .L and L names are GNU local labels, visible in the whole file: in the gas
// dialect, and in any dialect read with the GNU token forms (the compiler
// driver's GCC-style text).
inline bool gnu_local_labels(const PassSettings& s) {
  return s.dialect == Dialect::Gas || s.gnu_tokens;
}

// The layout driver's switches. Bit 0 of the first makes pass 2 a full
// re-run of every statement instead of the replay of the recorded ones;
// bit 0 of the second asks the replay to reorder runs of equal-size
// instructions with the list scheduler, and bit 1 of it blocks that.
inline bool full_rerun_wanted(const PassSettings& s) {
  return (s.layout_switches[0] & 1) != 0;
}
inline bool scheduling_wanted(const PassSettings& s) {
  return (s.layout_switches[1] & 3) == 1;
}
// Bit 7 of the second switch makes the walks before the passes read every
// statement instead of only those the parser's facts of the list name.
inline bool list_facts_ignored(const AsmOptions& o) {
  return (o.layout_switches[1] & 0x80) != 0;
}

// A local calendar time, as read from the clock.
struct LocalClock {
  int year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

namespace lib {

AsmOptions default_options();
PassSettings pass_settings(const AsmOptions& options);
void fill_dos_timestamp(AsmOptions& options);
SyntaxFlags dialect_syntax_defaults(const AsmOptions& options);

LocalClock read_local_clock();
std::uint16_t dos_date_of(const LocalClock& c);
std::uint16_t dos_time_of(const LocalClock& c);

}  // namespace lib

namespace dialect {
DialectProfile profile_from_options(const AsmOptions& options);
}  // namespace dialect

}  // namespace asm_core
