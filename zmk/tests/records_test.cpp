// The records' helpers: platforms, formats, extensions, unit kinds, output
// stems and the outputs of file actions.
#include <gtest/gtest.h>

#include "zmk/records.hpp"

namespace {

using namespace zmk;

// Both records start fresh, so each difference below comes from the field set just before it.
TEST(Records, DefaultSettings) {
  EffectiveSettings s;
  EXPECT_EQ(s.cpu, "68000");
  EXPECT_TRUE(s.fastcall);
  // The optional fields count as true as soon as they hold a value, so a default of opt_size =
  // false would fail here just as true would. Unset and false are different states.
  EXPECT_FALSE(s.fpu || s.opt || s.opt_size || s.lto || s.stack_size || s.compiler);
  EffectiveSettings t;
  // The doubled and the trailing slash add no component, so "/p//inc/" equals "/p/inc".
  t.includes = {"/p//inc/"};
  s.includes = {"/p/inc"};
  EXPECT_EQ(s, t) << "paths compare by components";
  t.defines = {"A"};
  EXPECT_NE(s, t);
}

// Letter case is ignored and "atari" and "atarist" name the same platform, whichever side they
// stand on. A blank inside the name is not skipped, so "atari st" matches neither spelling.
TEST(Records, PlatformMatches) {
  struct Case {
    const char* a;
    const char* b;
    bool eq;
  };
  const Case cases[] = {{"atari", "ATARIST", true}, {"AtariST", "atari", true}, {"linux", "LINUX", true},
                        {"atari", "linux", false},  {"atarist", "atari st", false}, {"", "", true}};
  for (const auto& c : cases) EXPECT_EQ(platform_matches(c.a, c.b), c.eq) << c.a << " " << c.b;
}

// Parsing ignores letter case and surrounding blanks, and an unknown or empty word gives nullopt
// rather than a fallback format.
TEST(Records, OutputFormats) {
  struct Case {
    const char* text;
    std::optional<OutputFormat> f;
  };
  const Case cases[] = {{"BIN", OutputFormat::Binary},  {"  raw ", OutputFormat::Binary},
                        {"binary", OutputFormat::Binary}, {"native", OutputFormat::Host},
                        {"Prg", OutputFormat::Prg},     {"tos", OutputFormat::Tos},
                        {"ACC", OutputFormat::Acc},     {"elf", OutputFormat::Elf},
                        {"exe", std::nullopt},          {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parse_output_format(c.text), c.f) << c.text;
  // The platform decides the extension for Host: ".exe" for Windows in any letter case, nothing
  // for linux. The Prg row keeps ".PRG" even with linux as the platform.
  EXPECT_EQ(default_extension(OutputFormat::Host, "WINDOWS"), ".exe");
  EXPECT_EQ(default_extension(OutputFormat::Host, "linux"), "");
  EXPECT_EQ(default_extension(OutputFormat::Prg, "linux"), ".PRG");
  EXPECT_EQ(default_extension(OutputFormat::Elf, "atari"), ".elf");
  EXPECT_EQ(default_extension(OutputFormat::Binary, "atari"), ".bin");
}

// Letter case carries meaning here: "x.S" is AsmPp but "x.s" is Asm, and "x.ASM" is accepted while
// the mixed "x.Asm" is not. Only the last extension of the last path component counts, so
// "x.tar.a" is an archive and "dir.c/x" has no kind.
TEST(Records, UnitKinds) {
  struct Case {
    const char* path;
    std::optional<UnitKind> k;
  };
  const Case cases[] = {{"a.c", UnitKind::C},        {"D/A.C", UnitKind::C},       {"x.S", UnitKind::AsmPp},
                        {"x.s", UnitKind::Asm},      {"x.ASM", UnitKind::Asm},     {"x.Asm", std::nullopt},
                        {"x.obj", UnitKind::Object}, {"x.O", UnitKind::Object},    {"x.lib", UnitKind::Archive},
                        {"x.A", UnitKind::Archive},  {"x.cc", std::nullopt},       {"Makefile", std::nullopt},
                        {"dir.c/x", std::nullopt},   {"x.tar.a", UnitKind::Archive}};
  for (const auto& c : cases) EXPECT_EQ(classify_source(c.path), c.k) << c.path;
}

TEST(Records, OutputStems) {
  EXPECT_EQ(output_stem("foo", TargetKind::Library, OutputFormat::Elf), "libfoo");
  EXPECT_EQ(output_stem("LibFoo", TargetKind::Library, OutputFormat::Elf), "LibFoo");
  EXPECT_EQ(output_stem("lib", TargetKind::Library, OutputFormat::Elf), "lib");
  // "li" is shorter than the prefix, so it gets one; "lib" and "LibFoo" already begin with it in
  // some letter case and stay unchanged.
  EXPECT_EQ(output_stem("li", TargetKind::Library, OutputFormat::Elf), "libli");
  EXPECT_EQ(output_stem("hello", TargetKind::Executable, OutputFormat::Prg), "HELLO");
  // Only ASCII letters are raised. The two bytes of the UTF-8 letter must come through untouched,
  // or the name would no longer be valid UTF-8.
  EXPECT_EQ(output_stem("h\xC3\xa9-1", TargetKind::Executable, OutputFormat::Acc), "H\xC3\xa9-1");
  EXPECT_EQ(output_stem("hello", TargetKind::Executable, OutputFormat::Elf), "hello");
  EXPECT_EQ(output_stem("hello", TargetKind::Executable, OutputFormat::Host), "hello");
  EXPECT_EQ(output_stem("x", TargetKind::Object, OutputFormat::Prg), "x");
  EXPECT_EQ(output_stem("g", TargetKind::Group, OutputFormat::Prg), "g");
}

TEST(Records, ActionOutputs) {
  // The first copy flattens two sources onto the same /out/x.h. The second keeps "sub/" because
  // y.h lies below its base, while z.h lies outside it and falls back to its bare file name, as
  // n.h does with no base at all.
  std::vector<FileAction> actions = {
      CopyFiles{{"/p/a/x.h", "/p/b/x.h"}, "/out", std::nullopt, true},
      CopyFiles{{"/p/inc/sub/y.h", "/q/z.h"}, "/out2", std::string("/p/inc"), false},
      CopyFiles{{"/p/n.h"}, "/out3", std::nullopt, false},
      WriteFile{"/p/gen/./v.h", "x"},
      ConfigureFile{"/p/c.in", "/p/gen/../c.h", {{"A", "1"}}},
  };
  PathSet out;
  collect_action_outputs(actions, out);
  // Copied to a vector so that the comparison also checks the order and shows that /out/x.h is
  // held once.
  std::vector<std::string> got(out.begin(), out.end());
  EXPECT_EQ(got, (std::vector<std::string>{"/out/x.h", "/out2/sub/y.h", "/out2/z.h", "/out3/n.h",
                                           "/p/c.h", "/p/gen/v.h"}));
}

}  // namespace
