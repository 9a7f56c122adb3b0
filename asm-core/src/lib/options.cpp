// Assembler options: defaults, DOS time stamps, the derived pass settings
// and the syntax flags that a run's options select.
#include "asm-core/options.hpp"

#include <algorithm>
#include <ctime>

namespace asm_core {
namespace lib {

// Holds no values of its own: the defaults are whatever the initialisers in AsmOptions give.
AsmOptions default_options() {
  return AsmOptions{};
}

// Samples the clock once, so all six fields belong to the same moment.
LocalClock read_local_clock() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return LocalClock{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// Packs years since 1980 into the top 7 bits, the month into 4 and the day into 5. 15 March 2024
// gives 44 * 512 + 3 * 32 + 15 = 22639 ($586F). Clamping each part keeps it from spilling into its
// neighbour.
std::uint16_t dos_date_of(const LocalClock& c) {
  const int year = std::clamp(c.year - 1980, 0, 127);
  const int month = std::clamp(c.month == 0 ? 1 : c.month, 1, 12);
  const int day = std::clamp(c.day == 0 ? 1 : c.day, 1, 31);
  return static_cast<std::uint16_t>(year * 512 + month * 32 + day);
}

// Seconds are halved to fit 5 bits: 13:45:31 gives 26624 + 1440 + 15 = 28079 ($6DAF).
std::uint16_t dos_time_of(const LocalClock& c) {
  const int hour = std::clamp(c.hour, 0, 23);
  const int minute = std::clamp(c.minute, 0, 59);
  const int second = std::clamp(c.second, 0, 59);
  return static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2);
}

PassSettings pass_settings(const AsmOptions& o) {
  PassSettings s;
  s.relax_passes = o.relax_passes;
  s.text_hook = o.text_hook;
  s.value_hook = o.value_hook;
  s.switch_mask = o.switch_mask;
  s.coldfire_core = o.coldfire_core;
  // The clock is read only when a stamp is missing, and then once, so a run with both stamps fixed
  // does not depend on the time.
  if (!o.fixed_date || !o.fixed_time) {
    const LocalClock c = read_local_clock();
    s.dos_date = o.fixed_date ? *o.fixed_date : dos_date_of(c);
    s.dos_time = o.fixed_time ? *o.fixed_time : dos_time_of(c);
  } else {
    s.dos_date = *o.fixed_date;
    s.dos_time = *o.fixed_time;
  }
  s.pic_mode = o.pic_mode;
  s.encoder_switch = o.encoder_switch;
  s.hard_float = o.hard_float;
  const bool elf = is_elf_kind(o.output);
  s.elf_output = {elf, elf};
  s.raw_image = o.output == OutputKind::RawImage;
  s.dri_output = o.output == OutputKind::Dri;
  s.gst_historical = o.dialect == Dialect::Gstasm && o.output == OutputKind::Gst;
  s.devpac_compat = o.devpac_compat || o.dialect == Dialect::Devpac1 ||
                    o.dialect == Dialect::Devpac2 || o.dialect == Dialect::Devpac3;
  // 2 leaves the choice to the dialect; other values pass through unchanged.
  if (o.auto_even == 2) {
    s.auto_even = (o.dialect == Dialect::Lattice || o.dialect == Dialect::Gas) ? 0 : 1;
  } else {
    s.auto_even = o.auto_even;
  }
  // Defined by exclusion: a dialect added later counts as classic unless it is listed here.
  s.classic_dialect =
      !(o.dialect == Dialect::Gas || o.dialect == Dialect::Madmac || o.dialect == Dialect::Rmac ||
        o.dialect == Dialect::Mri || o.dialect == Dialect::Genpc);
  s.layout_switches = o.layout_switches;
  s.raw_relocation_list = o.raw_relocation_list;
  s.fpu = o.fpu;
  // A non-zero FPU choice from the options is kept; only an unset one is derived from the core.
  if (s.fpu == 0 && o.cpu == 6 && (o.coldfire_core[4] & 1) != 0) s.fpu = 5;
  s.cpu = o.cpu;
  s.dialect = o.dialect;
  s.gnu_tokens = o.gas_tokens == 1;
  return s;
}

// Fixes the missing stamps in the options themselves, so later pass_settings calls on them agree
// and skip the clock.
void fill_dos_timestamp(AsmOptions& o) {
  if (o.fixed_date && o.fixed_time) return;
  const LocalClock c = read_local_clock();
  if (!o.fixed_date) o.fixed_date = dos_date_of(c);
  if (!o.fixed_time) o.fixed_time = dos_time_of(c);
}

// Starts from the dialect's own flags and lays the options over them, so the overrides must follow
// the lookup. For gas_tokens and suffix_sizes, 2 keeps the dialect's value.
SyntaxFlags dialect_syntax_defaults(const AsmOptions& o) {
  SyntaxFlags f = dialect::syntax_flags_for(o.dialect);
  f.strict = o.strict_dialect ? 1 : 0;
  f.numeric_locals = o.numeric_locals;
  if (o.gas_tokens != 2) f.gas_tokens = o.gas_tokens;
  if (o.suffix_sizes != 2) f.suffix_sizes = o.suffix_sizes;
  if ((o.dialect == Dialect::Madmac || o.dialect == Dialect::Rmac) && o.strict_dialect) {
    f.column1_labels = 1;
  }
  if (o.dialect == Dialect::Rmac && o.rmac_plain_precedence) f.precedence = 0;
  return f;
}

}  // namespace lib

namespace dialect {
DialectProfile profile_from_options(const AsmOptions& options) {
  return profile_with_syntax(options.dialect, lib::dialect_syntax_defaults(options));
}
}  // namespace dialect

}  // namespace asm_core
