// Target manifests on an in-memory project: the lines written and every
// freshness rule, with the manifest edited between write and test.
#include <gtest/gtest.h>

#include "fs/mem_fs.hpp"
#include "zmk/cas/manifest.hpp"

namespace cc::cas {
namespace {

// Builds a one-library project in memory, records it with write_target_manifest, then changes the
// project or the manifest text and asks target_is_fresh for a verdict. Project holds the files,
// the graph and the target that both calls read, so an edit to any of them between write() and
// fresh() is what a case tests. The rules table gives each case a new Project and puts the edited
// text back before judging it. The last test covers manifest names and a write that fails.
const std::string kRoot = "/p/.zmk-cache";
const std::string kProgram = "da-zo test";

struct Project {
  std::shared_ptr<fs::FileSystem> fs = fs::shared_posix_mem_fs();
  zmk::BuildGraph graph;
  zmk::TargetDef target;
  StatIndex index;

  Project() {
    // Nothing here parses this text: the graph and the target are filled in by hand below. It
    // matters as an input of 42 bytes, the size LinesWritten looks for in "INPUT 42 ".
    put("/p/build.zmk", "library lib { sources = glob(\"src/*.c\") }\n");
    put("/p/src/a.c", "int a;\n");
    put("/p/src/a.h", "int b;\n");
    put("/p/liblib.a", "!<arch>\n");
    graph.platform = "atari";
    graph.config = "release";
    graph.build_files = {"/p/build.zmk"};
    target.name = "lib";
    target.kind = zmk::TargetKind::Library;
    target.output = "/p/liblib.a";
    target.units = {{"/p/src/a.c", {}, {}, zmk::UnitKind::C}};
    target.glob_dirs = {"/p/src"};
  }
  // Makes the parent folders first, so a case can add /p/src/deep/x.c in one call. The path needs
  // a slash, because the folder is whatever stands before the last one.
  void put(const std::string& path, std::string_view text) {
    (void)fs->create_dir_all(path.substr(0, path.rfind('/')));
    (void)fs->write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  std::string manifest() {
    auto t = fs->read_to_string(target_manifest_path(kRoot, target, graph));
    return t ? *t : std::string();
  }
  void write() { write_target_manifest(*fs, kRoot, kProgram, target, graph, {{"/p/src/a.h"}, {}, {}}, index); }
  // Starts from an empty StatIndex, not the one write() filled, so a digest remembered at write
  // time cannot hide a later edit.
  bool fresh() {
    StatIndex fresh_index;
    return target_is_fresh(*fs, kRoot, kProgram, target, graph, fresh_index);
  }
};

TEST(TargetManifest, LinesWritten) {
  Project p;
  p.write();
  const std::string m = p.manifest();
  const std::string config = digest_to_hex(target_config_digest(kProgram, p.target, p.graph));
  // The newline search starts at CONFIG, so this compares exactly the first two lines, the second
  // with its newline.
  EXPECT_EQ(m.substr(0, m.find('\n', m.find("CONFIG")) + 1), "ZMK_TARGET_MANIFEST_V1\nCONFIG " + config + "\n");
  for (const char* line : {"\nDIR ", " 1 /p/src\n", "INPUT 42 ", " /p/build.zmk\n", " /p/src/a.c\n", " /p/src/a.h\n",
                           "\nOUTPUT 8 ", " /p/liblib.a\nEND\n"})
    EXPECT_NE(m.find(line), std::string::npos) << line << " in\n" << m;
  EXPECT_TRUE(p.fresh());
}

TEST(TargetManifest, FreshnessRules) {
  struct Case {
    const char* what;
    std::function<void(Project&, std::string& manifest)> change;
    bool fresh;
  };
  // Removes one line, from the first occurrence of kind through its newline. The text must contain
  // kind, since erasing at npos throws.
  const auto drop = [](std::string& m, std::string_view kind) {
    const std::size_t at = m.find(kind);
    m.erase(at, m.find('\n', at) - at + 1);
  };
  // An added file makes the target stale even when empty, as new.c is. The version case edits
  // m[21], the digit ending ZMK_TARGET_MANIFEST_V1.
  const Case cases[] = {
      {"unchanged", [](Project&, std::string&) {}, true},
      {"input touched, same content", [](Project& p, std::string&) { p.put("/p/src/a.h", "int b;\n"); }, true},
      {"input changed", [](Project& p, std::string&) { p.put("/p/src/a.h", "int c;\n"); }, false},
      {"output deleted", [](Project& p, std::string&) { (void)p.fs->remove_file("/p/liblib.a"); }, false},
      {"file added to a searched folder", [](Project& p, std::string&) { p.put("/p/src/new.c", ""); }, false},
      {"a .git folder added", [](Project& p, std::string&) { p.put("/p/src/.git/HEAD", ""); }, true},
      {"a setting changed", [](Project& p, std::string&) { p.target.settings.opt = "2"; }, false},
      {"a unit added", [](Project& p, std::string&) { p.target.units.push_back({"/p/src/b.c", {}, {}, zmk::UnitKind::C}); }, false},
      {"another configuration", [](Project& p, std::string&) { p.graph.config = "debug"; }, false},
      {"no END", [](Project&, std::string& m) { m = m.substr(0, m.find("END")); }, false},
      {"no OUTPUT", [&](Project&, std::string& m) { drop(m, "OUTPUT "); }, false},
      {"no CONFIG", [&](Project&, std::string& m) { drop(m, "CONFIG "); }, false},
      {"an unknown line", [](Project&, std::string& m) { m += "EXTRA line\n"; }, false},
      {"another 3-byte line", [](Project&, std::string& m) { m += "ENX\n"; }, false},
      {"a second CONFIG that differs",
       [](Project&, std::string& m) { m += "CONFIG " + std::string(32, '0') + "\n"; }, false},
      {"another version", [](Project&, std::string& m) { m[21] = '2'; }, false},
      {"a non-recursive DIR line",
       [](Project& p, std::string& m) {
         p.put("/p/src/deep/x.c", "");
         const std::size_t at = m.find(" 1 /p/src");
         m.replace(at, 3, " 0 ");
         // Hashed after deep/x.c is added, so the digest describes the folder as fresh() will find
         // it.
         const auto d = hash_dir_tree(*p.fs, "/p/src", false);
         // " 0 " is as long as the " 1 " it replaced, and 32 hex digits replace 32, so the line
         // keeps its layout.
         const std::size_t dir = m.find("DIR ") + 4;
         m.replace(dir, 32, digest_to_hex(*d));
       },
       true},
  };
  for (const Case& c : cases) {
    Project p;
    p.write();
    std::string m = p.manifest();
    c.change(p, m);
    // The path is worked out after the change. For "another configuration" the release text
    // therefore lands under the debug name, and the stale verdict has to come from its contents,
    // not from a manifest that is absent.
    p.put(target_manifest_path(kRoot, p.target, p.graph), m);
    EXPECT_EQ(p.fresh(), c.fresh) << c.what << ":\n" << m;
  }
}

TEST(TargetManifest, NamesAndUnwritableManifests) {
  Project p;
  zmk::TargetDef a = p.target, b = p.target;
  a.name = "my lib";
  b.name = "my.lib";
  const std::string pa = target_manifest_path(kRoot, a, p.graph), pb = target_manifest_path(kRoot, b, p.graph);
  EXPECT_NE(pa, pb);
  // 18 is the length of "/manifests/my_lib-". Space and dot both become an underscore, so only
  // what follows the dash keeps the two targets apart.
  EXPECT_EQ(pa.substr(0, kRoot.size() + 18), kRoot + "/manifests/my_lib-");
  EXPECT_EQ(pb.substr(0, kRoot.size() + 18), kRoot + "/manifests/my_lib-");
  zmk::BuildGraph debug = p.graph;
  debug.config = "debug";
  EXPECT_NE(target_manifest_path(kRoot, p.target, debug), target_manifest_path(kRoot, p.target, p.graph));
  EXPECT_NE(target_config_digest("other", p.target, p.graph), target_config_digest(kProgram, p.target, p.graph));

  // An input that cannot be hashed leaves the old manifest in place.
  p.write();
  const std::string before = p.manifest();
  p.target.units.push_back({"/p/src/gone.c", {}, {}, zmk::UnitKind::C});
  p.write();
  // manifest() works out the path again from the target with its extra unit, so equality also
  // needs a file name that does not depend on the unit list.
  EXPECT_EQ(p.manifest(), before);
}

}  // namespace
}  // namespace cc::cas
