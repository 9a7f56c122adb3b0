// The compilation database's text: escaping, the layout of an entry, the
// arguments for each platform and unit kind, and what it leaves out.
#include "zmk/compdb.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace cc::actions {
namespace {

TEST(Compdb, JsonEscape) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain -DX=1", "plain -DX=1"},
      {"-DS=\"a b\"", "-DS=\\\"a b\\\""},
      {"C:\\dir\\a.c", "C:\\\\dir\\\\a.c"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("\x01\x1f\x7f", 3), "\\u0001\\u001f\x7f"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"\xc3\xa4\xe2\x82\xac", "\xc3\xa4\xe2\x82\xac"},  // UTF-8 stays as it is
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(json_escape(c.text), c.escaped) << c.text;
}

// The settings keep their defaults; a test sets what it needs through settings.edit().
zmk::BuildUnit unit(std::string path, zmk::UnitKind kind = zmk::UnitKind::C) {
  zmk::BuildUnit u;
  u.path = std::move(path);
  u.kind = kind;
  return u;
}

zmk::TargetDef target(std::string name, std::vector<zmk::BuildUnit> units) {
  zmk::TargetDef t;
  t.name = std::move(name);
  t.units = std::move(units);
  return t;
}

// The project directory is fixed and returns as the "directory" of each entry, so an expected text
// can spell it out.
zmk::BuildGraph graph(std::string platform, std::vector<zmk::TargetDef> targets) {
  zmk::BuildGraph g;
  g.project_dir = "/work/proj";
  g.platform = std::move(platform);
  g.targets = std::move(targets);
  return g;
}

TEST(Compdb, EntriesAndTheirLayout) {
  zmk::BuildUnit c = unit("/work/proj/src/main.c");
  // The quotes in the define are escaped once for JSON and not for a shell, because the arguments
  // are a list and not a command line.
  c.settings.edit().defines = {"NAME=\"x\""};
  zmk::BuildUnit s = unit("/work/proj/src/start.s", zmk::UnitKind::Asm);
  // The blanks around the dialect are trimmed, giving "--dialect=devpac" as a single argument.
  s.settings.edit().asm_dialect = " devpac ";
  s.settings.edit().asflags = {"-Ifoo"};
  const std::string text =
      write_compile_commands(graph("atari", {target("app", {c}), target("lib", {s})}));
  // Compares the whole text, so indentation and commas count too. Units of both targets land in
  // one array in target order, with a comma between entries and none after the last. The assembler
  // flags come after the dialect, and the source path closes the list.
  EXPECT_EQ(text,
            "[\n"
            "  {\n"
            "    \"directory\": \"/work/proj\",\n"
            "    \"file\": \"/work/proj/src/main.c\",\n"
            "    \"arguments\": [\"da-zo\", \"-c\", \"-m68000\", \"-mfastcall\", \"-DNAME=\\\"x\\\"\", "
            "\"/work/proj/src/main.c\"]\n"
            "  },\n"
            "  {\n"
            "    \"directory\": \"/work/proj\",\n"
            "    \"file\": \"/work/proj/src/start.s\",\n"
            "    \"arguments\": [\"da-zo\", \"-c\", \"-m68000\", \"-mfastcall\", \"--dialect=devpac\", \"-Ifoo\", "
            "\"/work/proj/src/start.s\"]\n"
            "  }\n"
            "]\n");
}

// The arguments of the one entry of a one-unit graph.
std::string arguments_of(const zmk::BuildGraph& g) {
  const std::string text = write_compile_commands(g);
  const std::string key = "\"arguments\": [";
  const std::size_t at = text.find(key);
  // Without this check the npos position would go into the substr arithmetic below. The marker
  // makes a graph without entries fail with a readable difference.
  if (at == std::string::npos) return "<none>";
  // Returns what lies between the opening bracket and the next "]\n". An argument cannot end the
  // search early, as a newline inside a string is escaped. If there were a second entry it would
  // be ignored.
  return text.substr(at + key.size(), text.find("]\n", at) - at - key.size());
}

TEST(Compdb, ArgumentsByPlatformAndKind) {
  struct Case {
    const char* what;
    const char* platform;
    std::function<void(zmk::BuildUnit&)> set;
    const char* arguments;
  };
  // The platform name is matched without regard to case. Atari entries use da-zo with the CPU and
  // ABI flags; another platform gets the unit's own compiler without them. An unset compiler
  // becomes "cc", but one set to the empty string is kept, so the first argument is then empty. A
  // blank dialect adds no flag, and a C unit ignores both the dialect and the assembler flags.
  const Case cases[] = {
      {"atarist is the Atari platform", "AtariST", [](auto&) {},
       R"("da-zo", "-c", "-m68000", "-mfastcall", "a.c")"},
      {"blank assembler dialect", "atari",
       [](auto& u) { u.kind = zmk::UnitKind::AsmPp, u.settings.edit().asm_dialect = "  "; },
       R"("da-zo", "-c", "-m68000", "-mfastcall", "a.c")"},
      {"a C unit takes no assembler flags", "atari",
       [](auto& u) { u.settings.edit().asm_dialect = "gas", u.settings.edit().asflags = {"-x"}; },
       R"("da-zo", "-c", "-m68000", "-mfastcall", "a.c")"},
      {"foreign, no compiler", "linux", [](auto&) {}, R"("cc", "-c", "a.c")"},
      {"foreign compiler unchanged, even empty", "linux", [](auto& u) { u.settings.edit().compiler = ""; },
       R"("", "-c", "a.c")"},
      {"foreign settings rendering", "linux",
       [](auto& u) {
         // Checks how settings are spelled for a foreign compiler: the include path gets slashes
         // and opt "2" becomes -O2. The dialect is dropped even though this is an assembler unit.
         u.settings.edit().compiler = "gcc";
         u.settings.edit().includes = {"inc\\sub"};
         u.settings.edit().opt = "2";
         u.settings.edit().asm_dialect = "devpac";
         u.kind = zmk::UnitKind::Asm;
       },
       R"("gcc", "-c", "-Iinc/sub", "-O2", "a.c")"},
      {"backslashes become slashes", "atari", [](auto& u) { u.path = "src\\a.c"; },
       R"("da-zo", "-c", "-m68000", "-mfastcall", "src/a.c")"},
      {"an object unit is listed too", "atari", [](auto& u) { u.kind = zmk::UnitKind::Object, u.path = "x.o"; },
       R"("da-zo", "-c", "-m68000", "-mfastcall", "x.o")"},
  };
  for (const Case& c : cases) {
    // Every row starts from the same plain C unit, so its expected arguments depend on that row's
    // changes alone.
    zmk::BuildUnit u = unit("a.c");
    c.set(u);
    EXPECT_EQ(arguments_of(graph(c.platform, {target("t", {u})})), c.arguments) << c.what;
  }
  // arguments_of does not show the "file" field, so the slash conversion is checked there
  // separately.
  zmk::BuildUnit back = unit("src\\a.c");
  EXPECT_NE(write_compile_commands(graph("atari", {target("t", {back})})).find("\"file\": \"src/a.c\""),
            std::string::npos);
}

TEST(Compdb, WhatHasNoEntries) {
  // With no entries the brackets still stand on lines of their own with an empty line between
  // them, and the text remains a valid empty JSON array.
  EXPECT_EQ(write_compile_commands(graph("atari", {})), "[\n\n]\n");
  EXPECT_EQ(write_compile_commands(graph("atari", {target("empty", {})})), "[\n\n]\n");
  // The target has a unit, yet a target of this name adds no entry.
  EXPECT_EQ(write_compile_commands(graph("atari", {target("lib#68020", {unit("a.c")})})), "[\n\n]\n");
  // One source in two targets: two entries.
  const std::string two = write_compile_commands(graph("atari", {target("a", {unit("x.c")}), target("b", {unit("x.c")})}));
  const std::string file = "\"file\": \"x.c\"";
  const std::size_t first = two.find(file);
  ASSERT_NE(first, std::string::npos);
  // Searching from one past the first match finds the second entry; starting at first would return
  // the same match again.
  EXPECT_NE(two.find(file, first + 1), std::string::npos);
  // The first and last separator are at the same place, so there is no second one and hence no
  // third entry.
  EXPECT_EQ(two.find("  },\n  {"), two.rfind("  },\n  {"));
}

TEST(Compdb, ClangdFlags) {
  const std::string flags = clangd_flags("/c/headers");
  // rfind with position 0 can match at the very start only, which makes this a prefix test. The
  // flags printed on failure show where the text departs.
  EXPECT_EQ(flags.rfind("CompileFlags:\n  Add:\n    - \"--target=m68k-unknown-elf\"\n    - \"-nostdinc\"\n"
                        "    - \"-isystem\"\n    - \"/c/headers\"\n    - \"-D__kz_cc__\"\n",
                        0),
            0u)
      << flags;
  const std::size_t remove = flags.find("  Remove:\n");
  ASSERT_NE(remove, std::string::npos);
  for (const char* removed : {"\"-mfastcall\"", "\"-mshort\"", "\"--dialect=*\"", "\"--abi=*\""}) {
    // The npos test is needed because npos is the largest position and would pass as lying after
    // the heading. As find returns the first occurrence, a flag that also stood under Add would
    // fail.
    const std::size_t at = flags.find(removed);
    EXPECT_TRUE(at != std::string::npos && at > remove) << removed;
  }
}

}  // namespace
}  // namespace cc::actions
