// Unit cache keys, the settings text they hash (a golden file: any change
// of the text invalidates every cache and must be deliberate) and the
// assembly dependency scan.
#include <gtest/gtest.h>

#include "fs/mem_fs.hpp"
#include "test_support/golden.hpp"
#include "zmk/cas/debug_text.hpp"
#include "zmk/cas/unit_key.hpp"
#include "zmk/graph.hpp"

namespace cc::cas {
namespace {

// Cuts the path at its last slash to get the parent directory, so "/p/src/a.c" first creates
// "/p/src". The path must contain a slash: without one rfind gives npos and the whole name would
// be passed as the directory. Both results are dropped, so a failed write shows up later as a
// missing key or a wrong result in the calling test.
void put(fs::FileSystem& fs, const std::string& path, std::string_view text) {
  (void)fs.create_dir_all(path.substr(0, path.rfind('/')));
  (void)fs.write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Loads the case's input as a build file and prints one line for a target, then an indented line
// for each of its units. A load error is returned as the text itself, so a build file that must be
// refused can be a golden case as well.
std::string settings_texts(const test_support::GoldenCase& c) {
  auto fs = fs::shared_posix_mem_fs();
  put(*fs, "/p/build.zmk", c.input);
  auto g = zmk::graph::load_build_file(fs, "/p/build.zmk", zmk::GraphOptions{});
  if (!g) return g.error().display() + "\n";
  std::string out;
  for (const auto& t : g->targets) {
    out += t.name + ": " + debug_text(t.settings) + "\n";
    for (const auto& u : t.units) out += "  " + u.path + ": " + debug_text(*u.settings) + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(CasSettingsText, KZ_TEST_DATA_DIR "/cas_debug", ".zmk", settings_texts);

TEST(CasSettingsText, QuotesAndEscapes) {
  EXPECT_EQ(debug_quoted("a\"b\\c\n\t\r\x01"), "\"a\\\"b\\\\c\\n\\t\\r\\u{1}\"");
}

// The members are the inputs of the key, and a test changes them in place before calling key().
// The source text comes from the member: no test writes /p/src/main.c to the file system, since
// the key takes the bytes directly.
struct KeyFixture {
  std::shared_ptr<fs::FileSystem> fs = fs::shared_posix_mem_fs();
  zmk::BuildUnit unit{"/p/src/main.c", {}, {}, zmk::UnitKind::C};
  std::string source = "int main(void) { return 0; }\n";
  KeyContext context{"da-zo test", "src/main.c", std::nullopt};

  // Each key from a fresh index, so every file is hashed as it is now.
  std::optional<Digest128> key() {
    StatIndex index;
    return unit_cache_key(unit, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(source.data()),
                                                              source.size()),
                          context, index, *fs);
  }
};

TEST(UnitCacheKey, EveryInputChangesTheKey) {
  KeyFixture f;
  put(*f.fs, "/p/dep.h", "one");
  // Written but not named by the base unit's settings, so the "opt-size list" row below differs
  // from the base in the setting and not in the files present.
  put(*f.fs, "/p/small.txt", "draw\n");
  f.unit.deps = {"/p/dep.h"};
  const auto base = f.key();
  ASSERT_TRUE(base);
  EXPECT_EQ(f.key(), base) << "the same inputs give the same key";
  struct Change {
    const char* what;
    std::function<void(KeyFixture&)> apply;
  };
  // One input differs per row. The unused setting is an assembler flag on a C unit: it must still
  // change the key, because the whole settings text is hashed. The dependency row keeps the path
  // and changes the content from "one" to "two".
  const Change changes[] = {
      {"path", [](KeyFixture& k) { k.unit.path = "/p/src/other.c"; }},
      {"kind", [](KeyFixture& k) { k.unit.kind = zmk::UnitKind::AsmPp; }},
      {"settings", [](KeyFixture& k) { k.unit.settings.edit().opt = "1"; }},
      {"unused setting", [](KeyFixture& k) { k.unit.settings.edit().asflags = {"--gas"}; }},
      {"source", [](KeyFixture& k) { k.source += " "; }},
      {"source name", [](KeyFixture& k) { k.context.source_name = "main.c"; }},
      {"current directory", [](KeyFixture& k) { k.context.current_dir = "/p"; }},
      {"program", [](KeyFixture& k) { k.context.program = "da-zo other"; }},
      {"dependency content", [](KeyFixture& k) { put(*k.fs, "/p/dep.h", "two"); }},
      {"opt-size list", [](KeyFixture& k) { k.unit.settings.edit().opt_size_list = "/p/small.txt"; }},
  };
  for (const Change& c : changes) {
    // A new fixture per row keeps changes from piling up. Its files and dependency must match
    // those of the base, or the key would differ for a reason other than the row's change.
    KeyFixture k;
    put(*k.fs, "/p/dep.h", "one");
    put(*k.fs, "/p/small.txt", "draw\n");
    k.unit.deps = {"/p/dep.h"};
    c.apply(k);
    const auto changed = k.key();
    ASSERT_TRUE(changed) << c.what;
    EXPECT_NE(*changed, *base) << c.what;
  }
}

// The list's path stays the same while its content goes from "draw" to "blit", so a different key
// shows that the content is hashed and not just the name.
TEST(UnitCacheKey, OptSizeListContentAndAMissingDependency) {
  KeyFixture f;
  put(*f.fs, "/p/small.txt", "draw\n");
  f.unit.settings.edit().opt_size_list = "/p/small.txt";
  const auto first = f.key();
  put(*f.fs, "/p/small.txt", "blit\n");
  const auto edited = f.key();
  ASSERT_TRUE(first && edited);
  EXPECT_NE(*first, *edited);
  ASSERT_TRUE(f.fs->remove_file("/p/small.txt"));
  const auto gone = f.key();
  ASSERT_TRUE(gone) << "a missing opt-size list is left out of the key";
  EXPECT_NE(*gone, *edited);
  // Unlike a missing opt-size list, a missing dependency gives no key at all, so the unit cannot
  // be looked up.
  f.unit.deps = {"/p/missing.h"};
  EXPECT_FALSE(f.key());
}

TEST(UnitCacheKey, CurrentDirectoryCountsForRelativePathsAndDebug) {
  zmk::EffectiveSettings s;
  EXPECT_FALSE(key_needs_current_dir(s));
  s.includes = {"/abs/inc"};
  EXPECT_FALSE(key_needs_current_dir(s));
  // The absolute include is still set, so the relative forced include alone turns the answer to
  // true.
  s.force_includes = {"config.h"};
  EXPECT_TRUE(key_needs_current_dir(s));
  // Starts again from default settings, so that debug is the one possible cause.
  zmk::EffectiveSettings d;
  d.debug = true;
  EXPECT_TRUE(key_needs_current_dir(d));
}

TEST(ScanDependencies, DirectivesFound) {
  auto fs = fs::shared_posix_mem_fs();
  // The scan lists files that exist, which is why missing.s is absent here and from the result.
  // The files are empty, so no entry can come from a nested include.
  for (const char* f : {"/p/macros.i", "/p/x.s", "/p/data.bin", "/p/sys.h", "/p/n.h", "/p/data/sub/y.s",
                        "/p/inc/z.s", "/q/i.s"})
    put(*fs, f, "");
  const std::string source =
      "include 'macros.i'\n"
      "  .INCLUDE <x.s>\n"
      "start: incbin data.bin\n"
      "#include <sys.h>\n"
      "#INCLUDE\t\"n.h\"\n"
      "#include_next <x.s>\n"
      "#includes <x.s>\n"
      "* include x.s\n"
      "; include x.s\n"
      "// include x.s\n"
      "include x.s ; again\n"
      "include data\\sub\\y.s\n"
      ".incdir inc\n"
      ".incdir nowhere\n"
      "include z.s\r\n"
      "include i.s\n"
      "include missing.s\n";
  // The result follows the order of the directives, and x.s appears once although several lines
  // name it. z.s is found through ".incdir inc", taken relative to the directory of main.s, and
  // i.s through the search directory /q. Backslashes in a path become slashes, and the carriage
  // return after z.s is no part of the name.
  EXPECT_EQ(scan_dependencies(source, "/p/main.s", {"/q"}, *fs),
            (std::vector<std::string>{"/p/macros.i", "/p/x.s", "/p/data.bin", "/p/sys.h", "/p/n.h", "/p/data/sub/y.s",
                                      "/p/inc/z.s", "/q/i.s"}));
}

}  // namespace
}  // namespace cc::cas
