// Whole projects kept under tests/data/projects: a build-file project of
// every target kind (two libraries, an object, a group, a variant, an
// imported project, a `when` on the platform, a generated header) and a
// hand-written .PRJ project whose names use another letter case and
// backslashes. Each loads from the disk and from an in-memory copy of the
// same tree into the same graph, printed in the canonical text form (the
// project directory shown as "<proj>") and the target listing, and
// compared with the expected file beside the project
// (KZ_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "fs/mem_fs.hpp"
#include "fs/real_fs.hpp"
#include "support/render.hpp"
#include "test_support/golden.hpp"
#include "zmk/paths.hpp"
#include "zmk/project.hpp"

namespace {

namespace stdfs = std::filesystem;

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::string load(const std::shared_ptr<fs::FileSystem>& f, const std::string& dir, const std::string& file,
                 const char* platform) {
  zmk::GraphOptions o;
  o.platform = platform;
  auto g = zmk::load_project(f, zmk::graph::join_path(dir, file), o);
  if (!g) return g.error().display() + "\n";
  std::string out = zmk_test::render_graph(*g);
  for (const std::string& line : zmk::list_target_lines(*g)) out += "| " + line + "\n";
  return replace_all(out, dir, "<proj>");
}

void copy_tree(fs::MemFs& mem, const stdfs::path& dir) {
  (void)mem.create_dir_all(dir.string());
  for (const auto& e : stdfs::recursive_directory_iterator(dir)) {
    if (e.is_directory()) {
      (void)mem.create_dir_all(e.path().string());
    } else {
      std::string bytes = test_support::read_file_bytes(e.path());
      (void)mem.write(e.path().string(), std::span<const std::uint8_t>(
                                             reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }
  }
}

struct ProjectsCase {
  const char* project;
  const char* file;
  const char* platform;
};

TEST(Projects, DiskAndMemoryGiveTheExpectedGraph) {
  const ProjectsCase cases[] = {{"game", "build.zmk", "atari"}, {"game", "build.zmk", "linux"}, {"prj", "GAME.PRJ", "atari"}};
  for (const ProjectsCase& c : cases) {
    const stdfs::path dir = stdfs::path(KZ_TEST_DATA_DIR) / "projects" / c.project;
    const std::string d = zmk::graph::normalize_path(dir.string());
    std::string on_disk = load(std::make_shared<fs::RealFs>(), d, c.file, c.platform);
    auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
    copy_tree(*mem, dir);
    std::string in_memory = load(mem, d, c.file, c.platform);
    EXPECT_EQ(on_disk, in_memory) << c.project << " " << c.platform;

    const stdfs::path expected = stdfs::path(KZ_TEST_DATA_DIR) / "projects" /
                                 (std::string(c.project) + "." + c.platform + ".expected");
    if (std::getenv("KZ_UPDATE_GOLDEN")) {
      std::ofstream(expected, std::ios::binary) << on_disk;
      continue;
    }
    bool ok = false;
    std::string want = test_support::read_file_bytes(expected, &ok);
    ASSERT_TRUE(ok) << expected;
    EXPECT_EQ(want, on_disk) << test_support::describe_difference(want, on_disk);
  }
}

}  // namespace
