// The macros every run starts from: the compiler, the C standard, the
// emulated compiler dialect, the target's data model and the build time.
// They are ordinary object-like macros; nothing marks them as predefined.
#include "internal.hpp"

namespace cc_core::pp {

namespace {

// The program's version as GCC's __VERSION__ gives its own: a string that
// names the compiler (the driver's tests hold it to the driver's version).
constexpr const char* kVersionMacro = "\"da-zo 0.8.3\"";

struct Pair {
  const char* name;
  const char* value;
};

const std::vector<std::vector<Pair>>& dialect_tables() {
  static const std::vector<std::vector<Pair>> tables = {
      {{"__GNUC__", "3"},
       {"__GNUC_MINOR__", "0"},
       {"__GNUC_PATCHLEVEL__", "0"},
       {"__GNUC_STDC_INLINE__", "1"},
       {"__VERSION__", kVersionMacro}},
      {{"__PUREC__", "0x0110"}, {"__TURBOC__", "0x0400"}},
      {{"__VBCC__", "1"}, {"__VASM__", "1"}},
      {{"__AHCC__", "1"}, {"__PUREC__", "0x0110"}, {"__TURBOC__", "0x0400"}},
      {{"SOZOBON", "1"}, {"_SOZOBON", "1"}, {"__SOZOBON__", "1"}},
      {{"ALCYON", "1"}, {"_ALCYON", "1"}, {"__ALCYON__", "1"}},
      {{"LATTICE", "1"}, {"__LATTICE__", "1"}, {"_M68000", "1"}},
      {},
  };
  return tables;
}

constexpr Pair kDataModel[] = {
    {"__m68k__", "1"},
    {"__M68K__", "1"},
    {"__USER_LABEL_PREFIX__", "_"},
    {"__ILP32__", "1"},
    {"__BIG_ENDIAN__", "1"},
    {"__BYTE_ORDER__", "4321"},
    {"__ORDER_BIG_ENDIAN__", "4321"},
    {"__ORDER_LITTLE_ENDIAN__", "1234"},
    {"__CHAR_BIT__", "8"},
    {"__SIZEOF_INT__", "4"},
    {"__INT_MAX__", "2147483647"},
    {"__LONG_MAX__", "2147483647L"},
    {"__SHRT_MAX__", "32767"},
    {"__SCHAR_MAX__", "127"},
    {"__PTRDIFF_MAX__", "2147483647"},
    {"__SIZE_MAX__", "4294967295UL"},
    {"__LONG_LONG_MAX__", "9223372036854775807LL"},
    {"__LONG_LONG_MIN__", "(-9223372036854775807LL-1LL)"},
    {"__ULLONG_MAX__", "18446744073709551615ULL"},
};

}  // namespace

void define_builtin_macro(PpState& s, std::string_view name, std::string_view value) {
  MacroDef def;
  def.body = s.scan_kept(value);
  s.macros.insert_or_assign(std::string(name), std::move(def));
}

void define_predefined_macros(PpState& s, std::uint8_t standard, std::uint8_t dialect) {
  define_builtin_macro(s, "__kz_cc__", "1");
  define_builtin_macro(s, "__STDC__", "1");
  if (standard != 0) define_builtin_macro(s, "__STDC_VERSION__", standard == 3 ? "201112L" : "199901L");
  define_builtin_macro(s, "__TOS__", "1");
  define_builtin_macro(s, "__atari__", "1");
  define_builtin_macro(s, "__atarist__", "1");
  const auto& tables = dialect_tables();
  if (dialect < tables.size())
    for (const auto& p : tables[dialect]) define_builtin_macro(s, p.name, p.value);
  for (const auto& p : kDataModel) define_builtin_macro(s, p.name, p.value);
  define_builtin_macro(s, "__DATE__", "\"" + s.host.date + "\"");
  define_builtin_macro(s, "__TIME__", "\"" + s.host.time + "\"");
}

}  // namespace cc_core::pp
