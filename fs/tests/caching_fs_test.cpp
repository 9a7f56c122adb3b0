// The caching and based decorators over an in-memory file system: what the
// cache remembers, that a change made through it is seen at once, that a
// link's entry is never taken for its target, and relative paths taken
// from the base directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fs/based_fs.hpp"
#include "fs/caching_fs.hpp"
#include "fs/mem_fs.hpp"

namespace fs {
namespace {

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> names(const IoResult<std::vector<DirEntry>>& listing) {
  std::vector<std::string> out;
  if (listing)
    for (const DirEntry& e : *listing) out.push_back(e.name);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CachingFs, RemembersUntilAChangeThroughIt) {
  auto inner = std::make_shared<MemFs>(Flavor::posix());
  ASSERT_TRUE(inner->create_dir_all("/p/src").ok());
  ASSERT_TRUE(inner->write("/p/src/a.c", bytes("a")).ok());
  ASSERT_TRUE(inner->write("/p/target.c", bytes("tt")).ok());
  ASSERT_TRUE(inner->symlink_file("/p/target.c", "/p/src/l.c").ok());
  CachingFs fs(inner);

  EXPECT_EQ(names(fs.read_dir("/p/src")), (std::vector<std::string>{"a.c", "l.c"}));
  // The link's own entry is listed; following it asks for the target.
  EXPECT_TRUE(fs.symlink_metadata("/p/src/l.c")->is_symlink());
  EXPECT_EQ(fs.metadata("/p/src/l.c")->len, 2u);

  // A change below, made past the cache, is not seen until one through it.
  ASSERT_TRUE(inner->write("/p/src/b.c", bytes("bbb")).ok());
  EXPECT_EQ(names(fs.read_dir("/p/src")), (std::vector<std::string>{"a.c", "l.c"}));

  struct Change {
    const char* what;
    std::function<void()> make;
    std::vector<std::string> listed;
    std::uint64_t a_len;
  };
  const Change changes[] = {
      {"a write", [&] { ASSERT_TRUE(fs.write("/p/src/a.c", bytes("aaaa")).ok()); }, {"a.c", "b.c", "l.c"}, 4},
      {"a rename", [&] { ASSERT_TRUE(fs.rename("/p/src/b.c", "/p/src/c.c").ok()); }, {"a.c", "c.c", "l.c"}, 4},
      {"a removal", [&] { ASSERT_TRUE(fs.remove_file("/p/src/l.c").ok()); }, {"a.c", "c.c"}, 4},
      {"a new directory", [&] { ASSERT_TRUE(fs.create_dir_all("/p/src/sub").ok()); }, {"a.c", "c.c", "sub"}, 4},
  };
  for (const Change& c : changes) {
    c.make();
    EXPECT_EQ(names(fs.read_dir("/p/src")), c.listed) << c.what;
    EXPECT_EQ(fs.metadata("/p/src/a.c")->len, c.a_len) << c.what;
  }
  EXPECT_FALSE(fs.symlink_metadata("/p/src/l.c").ok());
  EXPECT_TRUE(fs.exists("/p/src/c.c"));
}

TEST(BasedFs, RelativePathsAreTheBasesAbsoluteOnesStay) {
  auto inner = std::make_shared<MemFs>(Flavor::posix());
  ASSERT_TRUE(inner->create_dir_all("/p/src").ok());
  ASSERT_TRUE(inner->write("/p/src/a.h", bytes("x")).ok());
  ASSERT_TRUE(inner->write("/other.h", bytes("yy")).ok());
  BasedFs fs(inner, "/p");
  EXPECT_TRUE(fs.exists("src/a.h"));
  EXPECT_TRUE(fs.exists("./src/a.h"));
  EXPECT_EQ(fs.metadata("/other.h")->len, 2u);
  EXPECT_FALSE(fs.exists("a.h"));
  EXPECT_EQ(names(fs.read_dir("")), (std::vector<std::string>{"src"}));
  ASSERT_TRUE(fs.write("src/b.h", bytes("z")).ok());
  EXPECT_TRUE(inner->exists("/p/src/b.h"));
}

}  // namespace
}  // namespace fs
