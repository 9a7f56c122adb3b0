// The override grammar of the optimisation flags and the language values.
#include <gtest/gtest.h>

#include <string>

#include "cc-core/options.hpp"

namespace cc_core {
namespace {

// Checks how option text becomes typed settings: the comma-separated pass overrides and the names
// of C standards and compiler dialects. An override string is parsed into an OptFlagOverrides, and
// apply_opt_flags then writes the entries it sets into an OptFlags by pass name. The expected
// overrides are built with set_opt_flag_by_name, so the parser and the by-name setter are held
// against each other. Rejected text is compared by its complete message where the message matters,
// and by failure alone elsewhere.
struct FlagCase {
  const char* text;
  // Expected overrides as "name=value" of the changed ones, or the error.
  std::vector<std::pair<const char*, int>> set;
  // Null means the text must parse and `set` is compared; otherwise the complete message must
  // match and `set` is not looked at.
  const char* error;
};

// Order and separators count, because the text is compared as part of a whole error message.
std::string known_list() {
  return "const_fold, dce, sccp, gvn, gvn_load, licm, inlining, cost_inlining, strength_reduce, "
         "switch_affine, unroll, unroll_icache, peephole, bool_select_fold, ptr_loop_dbra, "
         "pcrel_globals, schedule, mulsi3_inline, frame_omit_m0, scc_prezero, "
         "multiuse_global_fold, small_data";
}

TEST(OptFlagGrammar, Table) {
  // Kept in a named string because a table row holds only its c_str() pointer, which has to stay
  // valid through the loop.
  const std::string unknown_unroll = "unknown pass `Unroll` (known: " + known_list() + ")";
  // Values ignore case but pass names do not: `OFF` is accepted, `Unroll` is not. The split is at
  // the first `=`, so `unroll=on=off` has the value `on=off`. Empty entries are skipped, a later
  // entry for the same pass wins, and the first bad entry decides the error: `bogus` is reported,
  // not the `gvn=x` behind it.
  const FlagCase cases[] = {
      {"", {}, nullptr},
      {" , ,, ", {}, nullptr},
      {"ptr_loop_dbra=on,unroll=off", {{"ptr_loop_dbra", 1}, {"unroll", 0}}, nullptr},
      {"  unroll  =  OFF ", {{"unroll", 0}}, nullptr},
      {"unroll=on,unroll=off", {{"unroll", 0}}, nullptr},
      {"dce=Yes,gvn=TRUE,licm=1,sccp=no,peephole=false,small_data=0",
       {{"dce", 1}, {"gvn", 1}, {"licm", 1}, {"sccp", 0}, {"peephole", 0}, {"small_data", 0}},
       nullptr},
      {"Unroll=off", {}, unknown_unroll.c_str()},
      {"unroll=maybe", {}, "bad value `maybe` for `unroll` (want on|off)"},
      {"unroll =MAYBE", {}, "bad value `maybe` for `unroll ` (want on|off)"},
      {"unroll=", {}, "bad value `` for `unroll` (want on|off)"},
      {" unroll ", {}, "bad flag `unroll` (want `pass=on|off`)"},
      {"unroll=on=off", {}, "bad value `on=off` for `unroll` (want on|off)"},
      {"dce=on,bogus,gvn=x", {}, "bad flag `bogus` (want `pass=on|off`)"},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = opt_flags::parse_opt_flags(c.text);
    if (c.error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.error);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    OptFlagOverrides expected;
    for (auto [name, v] : c.set)
      ASSERT_TRUE(opt_flags::set_opt_flag_by_name(expected, name, v).ok());
    EXPECT_EQ(*r, expected);
    // An input of only blanks and commas must count as no overrides at all.
    EXPECT_EQ(opt_flags::overrides_empty(*r), c.set.empty());
  }
}

TEST(OptFlagGrammar, ApplyGoesByNameNotPosition) {
  // unroll, unroll_icache and peephole sit in another order in the block.
  auto r = opt_flags::parse_opt_flags("unroll=on,peephole=off");
  ASSERT_TRUE(r.ok());
  OptFlags flags;
  flags.level = 3;
  flags.opt_size = 1;
  opt_flags::apply_opt_flags(*r, flags);
  EXPECT_EQ(flags.unroll, 1);
  EXPECT_EQ(flags.peephole, 0);
  EXPECT_EQ(flags.unroll_icache, 2);
  EXPECT_EQ(flags.level, 3);
  EXPECT_EQ(flags.opt_size, 1);
  // Every known name reaches a field of its own.
  for (std::string_view n : opt_flags::kKnownPasses) {
    // Fresh objects for each name, so a 0 left by an earlier pass cannot satisfy the checks below.
    OptFlags f;
    OptFlagOverrides o;
    ASSERT_TRUE(opt_flags::set_opt_flag_by_name(o, n, 0).ok());
    opt_flags::apply_opt_flags(o, f);
    EXPECT_EQ(*opt_flags::flag_field(f, n), 0) << n;
    EXPECT_EQ(opt_flags::get_opt_flag_by_name(o, n), 0) << n;
  }
  // An unknown name reads as 2, the same value unroll_icache keeps above when nothing overrides
  // it.
  EXPECT_EQ(opt_flags::get_opt_flag_by_name(OptFlagOverrides{}, "nonesuch"), 2);
}

// A want of -1 marks a rejected name. Standards are matched with case, so `C99` fails although
// `c99` gives 1.
TEST(LanguageValues, Standards) {
  const std::pair<const char*, int> cases[] = {
      {"c89", 0}, {"c99", 1}, {"gnu99", 2}, {"c11", 3}, {"C99", -1}, {"gnu11", -1}, {"", -1},
  };
  for (auto [text, want] : cases) {
    SCOPED_TRACE(text);
    auto r = options::parse_c_standard(text);
    if (want < 0) {
      ASSERT_FALSE(r.ok());
      // The error carries the text as the caller wrote it, `C99` included.
      EXPECT_EQ(r.error().text, text);
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(static_cast<int>(*r), want);
    }
  }
  EXPECT_EQ(options::bad_c_standard_message("gnu11"),
            "unknown C standard `gnu11` (expected one of c89, c99, gnu99, c11)");
}

TEST(LanguageValues, Dialects) {
  const std::pair<const char*, int> cases[] = {
      {"gcc", 0},  {"PureC", 1},   {"PURE-C", 1}, {"pure-c", 1},  {"vbcc", 2},
      {"AHCC", 3}, {"sozobon", 4}, {"alcyon", 5}, {"lattice", 6}, {"LATTICE-C", 6},
      {"none", 7}, {"Turbo", -1},  {"", -1},
  };
  for (auto [text, want] : cases) {
    SCOPED_TRACE(text);
    auto r = options::parse_dialect(text);
    if (want < 0) {
      ASSERT_FALSE(r.ok());
    } else {
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(static_cast<int>(*r), want);
    }
  }
  auto bad = options::parse_dialect("Turbo");
  ASSERT_FALSE(bad.ok());
  // Dialect names ignore case, and the error carries the lowered text: `Turbo` comes back as
  // `turbo`.
  EXPECT_EQ(options::bad_dialect_message(bad.error().text),
            "unknown compiler dialect `turbo` (expected one of gcc, purec, vbcc, ahcc, lattice, "
            "sozobon, alcyon, none)");
}

TEST(LanguageValues, DefaultStandardOfPersonality) {
  const std::pair<Personality, CStandard> cases[] = {
      {Personality::Gcc, CStandard::Unset},   {Personality::PureC, CStandard::C89},
      {Personality::Vbcc, CStandard::C99},    {Personality::Ahcc, CStandard::C89},
      {Personality::Sozobon, CStandard::C89}, {Personality::Alcyon, CStandard::C89},
      {Personality::Lattice, CStandard::C89}, {Personality::None, CStandard::Unset},
  };
  for (auto [p, s] : cases) EXPECT_EQ(default_standard(p), s) << name(p);
}

}  // namespace
}  // namespace cc_core
