// Target lookup and selection, and the settings rendered as options of a
// GCC-compatible compiler and of this program's own compiler.
#include <gtest/gtest.h>

#include "zmk/graph.hpp"

namespace {

using zmk::TargetDef;
using zmk::graph::find_target;
using zmk::graph::select_targets;
using Args = std::vector<std::string>;

// Fields not passed in keep their defaults, so the lookup and selection tests rest on name,
// output, default flag and dependencies alone.
TargetDef target(const char* name, const char* output, bool def, std::vector<std::string> deps = {}) {
  TargetDef t;
  t.name = name;
  t.output = output;
  t.default_ = def;
  t.deps = std::move(deps);
  return t;
}

// A target answers to its exact name or to the file name of its output, the latter in any letter
// case.
TEST(Select, FindByNameOrFileName) {
  std::vector<TargetDef> ts = {target("game", "/p/GAME.PRG", true), target("tools", "/p/tools", true)};
  EXPECT_EQ(find_target(ts, "game"), 0u);
  EXPECT_EQ(find_target(ts, "game.prg"), 0u);
  EXPECT_EQ(find_target(ts, "GAME.PRG"), 0u);
  // The name comparison respects letter case, and the file name includes its extension, so "GAME"
  // matches neither "game" nor "GAME.PRG".
  EXPECT_EQ(find_target(ts, "GAME"), std::nullopt);
  EXPECT_EQ(find_target(ts, "nothing"), std::nullopt);
  // An earlier target's file name wins over a later target's name.
  std::vector<TargetDef> both = {target("a", "/p/B", true), target("b", "/p/x", true)};
  // "b" matches the file name "B" of target 0 when case is ignored. A search through all names
  // first would return 1 instead.
  EXPECT_EQ(find_target(both, "b"), 0u);
}

// Selection follows dependencies transitively and returns indices in ascending order without
// duplicates, whatever the order of the request.
TEST(Select, ClosureInDeclarationOrder) {
  // The indices are c 0, util#0000abcd 1, b 2, a 3 and x 4.
  std::vector<TargetDef> ts = {target("c", "/p/libc.a", true), target("util#0000abcd", "/p/v/libutil.a", false),
                               target("b", "/p/libb.a", true, {"c", "util#0000abcd"}),
                               target("a", "/p/A.PRG", true, {"b", "c"}), target("x", "/p/X.PRG", false)};
  struct Case {
    std::vector<std::string> names;
    std::vector<std::size_t> want;
  };
  // Asking for "a" twice adds nothing: a brings in b, and b brings in c and util, giving 0 to 3.
  // "x" before "c" still yields 0, 4. With no names the default targets 0, 2 and 3 are taken, and
  // the non-default util joins only because b depends on it.
  const Case cases[] = {
      {{"b"}, {0, 1, 2}},
      {{"a", "b", "a"}, {0, 1, 2, 3}},
      {{"x", "c"}, {0, 4}},
      {{"util#0000abcd"}, {1}},
      {{}, {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    auto r = select_targets(ts, c.names);
    // Must stop the test on failure, since the next line dereferences the result.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.want);
  }
  // One unknown name fails the whole request, even after a valid one. The message lists the
  // targets in declaration order, those that are not default included.
  auto bad = select_targets(ts, {"a", "nope"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().display(),
            "zmk error: unknown target 'nope' (available targets: c, util#0000abcd, b, a, x)");
}

// A name that cannot be found is an error even when there are no targets, but asking for nothing
// where no target is default succeeds with an empty selection.
TEST(Select, EmptyLists) {
  std::vector<TargetDef> none;
  auto r = select_targets(none, {"x"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "unknown target 'x' (available targets: )");
  std::vector<TargetDef> no_default = {target("a", "/p/a", false)};
  auto e = select_targets(no_default, {});
  ASSERT_TRUE(e.ok());
  EXPECT_TRUE(e->empty());
}

TEST(Render, EmptySettings) {
  zmk::EffectiveSettings s;
  // A fresh record has the cpu "68000", which would add an option to the second rendering.
  s.cpu.clear();
  EXPECT_EQ(zmk::graph::render_settings_options(s), Args{});
  // The first rendering says nothing about the calling convention; the second states it either
  // way, as --abi=cdecl or -mfastcall.
  s.fastcall = false;
  EXPECT_EQ(zmk::graph::render_compdb_arguments(s), Args{"--abi=cdecl"});
}

TEST(Render, Optimisation) {
  struct Case {
    std::optional<std::string> opt;
    std::optional<bool> opt_size;
    Args gcc;
    Args own;
  };
  // Blanks are trimmed, a leading "-O" is not doubled, and "s" and "size" both become -Os.
  // opt_size adds -Os only if it is not there yet, and false does not take away an -Os that opt
  // asked for. An empty opt gives a bare -O for the external compiler and nothing for the own one.
  // "Size" shows that the word is matched with its letter case.
  const Case cases[] = {
      {"2", true, {"-O2", "-Os"}, {"-O2", "-Os"}},
      {"s", std::nullopt, {"-Os"}, {"-Os"}},
      {"size", true, {"-Os"}, {"-Os"}},
      {" -Os ", false, {"-Os"}, {"-Os"}},
      {std::nullopt, true, {"-Os"}, {"-Os"}},
      {"3", std::nullopt, {"-O3"}, {"-O3"}},
      {"-O1", std::nullopt, {"-O1"}, {"-O1"}},
      {"", std::nullopt, {"-O"}, {}},
      {"Size", std::nullopt, {"-OSize"}, {"-OSize"}},
  };
  for (const auto& c : cases) {
    zmk::EffectiveSettings s;
    s.cpu.clear();
    s.opt = c.opt;
    s.opt_size = c.opt_size;
    EXPECT_EQ(zmk::graph::render_settings_options(s), c.gcc) << c.opt.value_or("unset");
    Args own = c.own;
    own.push_back("-mfastcall");
    EXPECT_EQ(zmk::graph::render_compdb_arguments(s), own) << c.opt.value_or("unset");
  }
}

// The cpu and fastcall keep their defaults here, yet neither shows up in the expected list.
TEST(Render, ForAnExternalCompiler) {
  zmk::EffectiveSettings s;
  s.includes = {"/p/inc"};
  s.sys_includes = {"/p/sys"};
  s.quote_includes = {"/p/q"};
  s.idirafter_includes = {"/p/late"};
  s.force_includes = {"/p/cfg.h"};
  s.nostdinc = true;
  s.defines = {"X=1", "-DY", "-UNDEBUG"};
  s.std_mode = "c99";
  s.common = false;
  s.lto = true;
  s.hosted = false;
  s.frame_pointer = true;
  s.strict_aliasing = false;
  s.unsigned_char = true;
  s.debug = true;
  // An item that starts with a dash passes unchanged and others get "-W" in front, so "w" becomes
  // "-Ww" while "-w" stays.
  s.warnings = {"all", "-w", "-Wextra", "w"};
  s.ppflags = {"-P"};
  // Options that only the own compiler takes are filtered out: "-flags" goes together with its
  // separate value "x", and the forms with "=" go as single items. "-FLAGS" survives because the
  // match respects letter case.
  s.cflags = {"-O1", "-flags", "x", "-g3", "--flags=y", "-flags=", "--dialect=purec", "-fdialect=x",
              "--opt-size-list=z", "-FLAGS"};
  EXPECT_EQ(zmk::graph::render_settings_options(s),
            (Args{"-I/p/inc", "-isystem", "/p/sys", "-iquote", "/p/q", "-idirafter", "/p/late", "-include",
                  "/p/cfg.h", "-nostdinc", "-DX=1", "-DY", "-D-UNDEBUG", "-std=c99", "-fno-common", "-flto",
                  "-ffreestanding", "-fno-omit-frame-pointer", "-fno-strict-aliasing", "-funsigned-char", "-g",
                  "-Wall", "-w", "-Wextra", "-Ww", "-P", "-O1", "-g3", "-FLAGS"}));
}

TEST(Render, ForThisCompiler) {
  struct CpuCase {
    const char* cpu;
    const char* arg;  // nullptr: nothing
  };
  // Blanks are trimmed and "M68020" is lowered, but as it is not a bare number it goes through
  // -mcpu=. A value that is already an option, such as "-m68000", is passed as it is.
  const CpuCase cpus[] = {{" 68020 ", "-m68020"}, {"M68020", "-mcpu=m68020"}, {"-m68000", "-m68000"},
                          {"5", "-mcpu=5"},      {"", nullptr},               {"68000", "-m68000"}};
  for (const auto& c : cpus) {
    zmk::EffectiveSettings s;
    s.cpu = c.cpu;
    Args want;
    if (c.arg) want.push_back(c.arg);
    want.push_back("-mfastcall");
    EXPECT_EQ(zmk::graph::render_compdb_arguments(s), want) << c.cpu;
  }
  struct FpuCase {
    const char* fpu;
    const char* arg;
  };
  // "soft" and "soft-float" are recognised in any letter case, a known number becomes its own -m
  // option, and another name goes through -mfpu=. A value of blanks counts as unset.
  const FpuCase fpus[] = {{"soft", "-msoft-float"}, {" Soft-Float", "-msoft-float"}, {"68881", "-m68881"},
                          {"68060", "-m68060"},     {"fpsp", "-mfpu=fpsp"},         {" ", nullptr}};
  for (const auto& c : fpus) {
    zmk::EffectiveSettings s;
    s.cpu.clear();
    s.fpu = c.fpu;
    Args want;
    if (c.arg) want.push_back(c.arg);
    want.push_back("-mfastcall");
    EXPECT_EQ(zmk::graph::render_compdb_arguments(s), want) << c.fpu;
  }
  // The cpu and fastcall are left at their defaults, which is where "-m68000" and "-mfastcall" in
  // the expected list come from.
  zmk::EffectiveSettings s;
  s.std_mode = "gnu99";
  s.dialect = "purec";
  s.opt = "2";
  s.opt_size_list = "/p/sz.txt";
  // An optional set to false yields an explicit -fno-lto; left unset, as in the loops above, it
  // yields nothing.
  s.lto = false;
  s.common = true;
  s.hosted = true;
  s.debug = s.vice_labels = s.small_data = s.short_int = s.unsigned_char = true;
  s.frame_pointer = false;
  s.strict_aliasing = true;
  s.soft_float = "FAST";
  s.nostdinc = true;
  s.quote_includes = {"/p/q"};
  s.includes = {"/p/i"};
  s.sys_includes = {"/p/s"};
  s.idirafter_includes = {"/p/a"};
  s.force_includes = {"/p/f.h"};
  // Items that already start with -U or -D are passed on unchanged and in their given order; only
  // "X=1" gets a prefix.
  s.defines = {"X=1", "-UNDEBUG", "-DY"};
  s.warnings = {"all"};
  s.ppflags = {"-P"};
  // The pair that is dropped for an external compiler is kept here.
  s.cflags = {"-flags", "x"};
  EXPECT_EQ(zmk::graph::render_compdb_arguments(s),
            (Args{"-m68000", "-std=gnu99", "--dialect=purec", "-O2", "--opt-size-list=/p/sz.txt", "-fno-lto",
                  "-fcommon", "--hosted", "-g", "-gvice-labels", "-msmall-data", "-mshort", "-funsigned-char",
                  "-mfastcall", "-fomit-frame-pointer", "-fstrict-aliasing", "-mfast-soft-float", "-nostdinc",
                  "-iquote", "/p/q", "-I/p/i", "-isystem", "/p/s", "-idirafter", "/p/a", "-include", "/p/f.h",
                  "-DX=1", "-UNDEBUG", "-DY", "-Wall", "-P", "-flags", "x"}));
}

TEST(Render, ProgramFlags) {
  // A parser of two names and hexadecimal numbers stands in for the
  // driver's.
  auto parse = [](std::uint32_t& f, std::string_view item) {
    if (item == "fastload") return f |= 1, true;
    // Replaces the two bits under 0x30 instead of adding to them: 0x30 followed by "private" gives
    // 0x10, not 0x30.
    if (item == "private") return f = (f & ~0x30u) | 0x10u, true;
    if (item.starts_with("0x")) return f |= std::stoul(std::string(item.substr(2)), nullptr, 16), true;
    f = 0xdead;  // a refused item must leave no trace
    return false;
  };
  struct Case {
    std::vector<std::string> items;
    std::uint32_t flags;
  };
  // The value 7 applies only to an empty list; a list whose sole item is refused gives 0. In the
  // second mixed case "fastload" sets 1, "bogus" is dropped with whatever it wrote, and 0x20 is
  // added to make 0x21.
  const Case cases[] = {{{}, 7}, {{"fastload"}, 1}, {{"fastload", "bogus", "0x20"}, 0x21}, {{"0x30", "private"}, 0x10},
                        {{"bogus"}, 0}};
  for (const auto& c : cases) {
    zmk::EffectiveSettings s;
    s.prg_flags = c.items;
    EXPECT_EQ(zmk::graph::program_flags(s, parse), c.flags);
  }
}

}  // namespace
