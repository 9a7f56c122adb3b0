// Dump files: best effort, written whole, Atari bytes for Atari characters.
#include <gtest/gtest.h>

#include <thread>

#include "cc-core/dump.hpp"
#include "fs/mem_fs.hpp"

namespace cc_core::lib {
namespace {

std::string read_text(fs::FileSystem& fs, const std::string& path) {
  auto bytes = fs.read(path);
  if (!bytes) return "<unreadable>";
  return std::string(bytes->begin(), bytes->end());
}

TEST(DumpFile, NoDirectoryWritesNothing) {
  auto fs = fs::shared_posix_mem_fs();
  dump_file(fs, std::nullopt, "A01-preprocessed.c", "int x;\n");
  auto root = fs->read_dir("/");
  ASSERT_TRUE(root.ok());
  EXPECT_TRUE(root->empty());
}

TEST(DumpFile, CreatesTheDirectoryAndReplacesOldDumps) {
  auto fs = fs::shared_posix_mem_fs();
  const std::optional<std::string> dir = "/out/dumps";
  dump_file(fs, dir, "A02-ast.txt", "old");
  dump_file(fs, dir, "A02-ast.txt", "new text");
  EXPECT_EQ(read_text(*fs, "/out/dumps/A02-ast.txt"), "new text");
  // Only the dump itself is left: the temporary file was renamed over it.
  auto entries = fs->read_dir("/out/dumps");
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].name, "A02-ast.txt");
}

TEST(DumpFile, EscapedAtariBytesAreWrittenAsSingleBytes) {
  auto fs = fs::shared_posix_mem_fs();
  // The decoder carries the Atari byte 0x82 as U+E000 U+E082.
  dump_file(fs, std::string("/d"), "A01-preprocessed.c", "x\xEE\x80\x80\xEE\x82\x82y");
  EXPECT_EQ(read_text(*fs, "/d/A01-preprocessed.c"), "x\x82y");
}

TEST(DumpFile, DirectoryThatIsAFileFailsSilently) {
  auto fs = fs::shared_posix_mem_fs();
  ASSERT_TRUE(fs->write("/plain", {}).ok());
  dump_file(fs, std::string("/plain"), "A01-preprocessed.c", "text");
  EXPECT_EQ(read_text(*fs, "/plain"), "");
  EXPECT_FALSE(fs->exists("/plain/A01-preprocessed.c"));
}

TEST(DumpFile, ConcurrentWritersLeaveOneCompleteText) {
  auto fs = fs::shared_posix_mem_fs();
  const std::string a(20000, 'a'), b(30000, 'b');
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 20; ++k)
        dump_file(fs, std::string("/d"), "A03-ir-initial.ir", i % 2 ? a : b);
    });
  }
  for (auto& t : threads) t.join();
  const std::string got = read_text(*fs, "/d/A03-ir-initial.ir");
  EXPECT_TRUE(got == a || got == b) << got.size();
  auto entries = fs->read_dir("/d");
  ASSERT_TRUE(entries.ok());
  EXPECT_EQ(entries->size(), 1u);
}

}  // namespace
}  // namespace cc_core::lib
