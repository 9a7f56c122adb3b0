// Lexical paths under both flavours: normal forms, resolution against a
// base directory, slash text and component equality.
#include <gtest/gtest.h>

#include "zmk/paths.hpp"

namespace {

using zmk::graph::normalize_path;
using zmk::graph::resolve_path;
using zmk::graph::to_slash_path;

struct NormCase {
  const char* in;
  const char* out;
};

TEST(Paths, NormalizeWindows) {
  const NormCase cases[] = {
      {"", "."},
      {"./", "."},
      {".", "."},
      {"a/./b//c/", "a\\b\\c"},
      {"a\\b", "a\\b"},
      {"a/b", "a\\b"},
      {"a/b/../c", "a\\c"},
      {"a/../..", ".."},
      {"a/../../b", "..\\b"},
      {"../..", "..\\.."},
      {"C:/proj/../..", "C:\\"},
      {"C:/..", "C:\\"},
      {"/a/..", "\\"},
      {"/..", "\\.."},
      {"C:a/../..", "C:.."},
      {"\\\\server\\share\\x\\..\\..", "\\\\server\\share\\"},
      {"//server/share/x", "//server/share\\x"},
      {"c:\\x\\.\\y", "c:\\x\\y"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(fs::Flavor::windows(), c.in), c.out) << c.in;
}

// Only the forward slash separates here, and a double slash at the start shrinks to one. A
// relative path keeps the .. segments it cannot cancel.
TEST(Paths, NormalizePosix) {
  const NormCase cases[] = {
      {"", "."},
      {"./", "."},
      {"a/./b//c/", "a/b/c"},
      {"a\\b", "a\\b"},  // a backslash is part of a name here
      {"a/b/../c", "a/c"},
      {"a/../..", ".."},
      {"a/../../b", "../b"},
      {"/a/..", "/"},
      {"/..", "/"},  // nothing lies above the root
      {"//x/./y/", "/x/y"},
      {"C:/a/..", "C:"},  // no drives here: "C:" is a name
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(fs::Flavor::posix(), c.in), c.out) << c.in;
}

// The host form (which takes paths already in normal form as they are)
// agrees with the full rule on normal and nearly normal paths alike.
TEST(Paths, HostNormalizeAgreesWithTheRule) {
  // The form without a flavour follows the host, so comparing it with the POSIX rule makes sense
  // only on a host that is not Windows.
  if (zmk::graph::host_flavor().kind == fs::Flavor::Kind::Windows) GTEST_SKIP();
  // Names such as ... and ..b begin with dots but are ordinary components, which a shortcut for
  // normal paths must not mistake for . or .. segments.
  for (const char* p : {"/", "/a", "/a/b.c", "a", "a/b", "..", "../..", "../a", "../../a/b", ".", "./a", "a/.",
                        "a/..", "a/../b", "../a/..", "/..", "/../a", "//a", "a//b", "a/", "/a/", "a/b/.", "...",
                        "a/.../b", ".a/..b", "a\\b"})
    EXPECT_EQ(normalize_path(p), normalize_path(fs::Flavor::posix(), p)) << p;
}

struct ResolveCase {
  const char* base;
  const char* text;
  const char* out;
};

// A path with a root but no drive takes the drive of the base: /lib becomes C:\lib. A path with
// another drive replaces the base, even when it is relative to that drive, like D:lib. Joining C:
// and x adds no separator, as C:\x would be a different place.
TEST(Paths, ResolveWindows) {
  const ResolveCase cases[] = {
      {"C:\\proj", "src\\a.c", "C:\\proj\\src\\a.c"},
      {"C:\\proj", "src/../inc/", "C:\\proj\\inc"},
      {"C:\\proj", "D:/x/../y", "D:\\y"},
      {"C:\\proj", "/lib", "C:\\lib"},
      {"C:\\proj", "D:lib", "D:lib"},
      {"C:\\proj", "", "C:\\proj"},
      {"C:\\proj\\", "a", "C:\\proj\\a"},
      {"C:", "x", "C:x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_path(fs::Flavor::windows(), c.base, c.text), c.out) << c.base << " + " << c.text;
}

// From /proj, surplus .. segments stop at the root. From the relative base proj, ../.. uses one to
// cancel proj and keeps the other.
TEST(Paths, ResolvePosix) {
  const ResolveCase cases[] = {
      {"/proj", "src\\a.c", "/proj/src/a.c"},  // backslashes written in a build file separate
      {"/proj", "src/../inc/", "/proj/inc"},
      {"/proj", "/usr/x/../y", "/usr/y"},
      {"/proj", "", "/proj"},
      {"/proj", "../../..", "/"},
      {"proj", "../..", ".."},
      {"/proj/", "a", "/proj/a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_path(fs::Flavor::posix(), c.base, c.text), c.out) << c.base << " + " << c.text;
}

TEST(Paths, SlashTextKeepsEverythingButBackslashes) {
  // This is no normalization: the trailing separator stays, and so does the . segment in the next
  // check.
  EXPECT_EQ(to_slash_path("C:\\proj\\src\\"), "C:/proj/src/");
  EXPECT_EQ(to_slash_path("a/./b"), "a/./b");
  // A byte that is not valid UTF-8 becomes U+FFFD, written as three bytes.
  EXPECT_EQ(to_slash_path("x\xff.c"), "x\xEF\xBF\xBD.c");
}

// Repeated and trailing separators and the case of the drive letter do not count, but the case of
// names does, and so does the root: C:a differs from C:\a. Ordering goes by component as well.
// Plain text order would put a-b.c before a/b.c, because - is a lower byte than /.
TEST(Paths, EqualityByComponents) {
  using zmk::graph::path_components;
  auto w = fs::Flavor::windows();
  EXPECT_EQ(path_components(w, "c:\\a\\b"), path_components(w, "C:/a//b/"));
  EXPECT_NE(path_components(w, "C:\\A"), path_components(w, "C:\\a"));
  EXPECT_NE(path_components(w, "C:a"), path_components(w, "C:\\a"));
  EXPECT_TRUE(zmk::graph::paths_equal("/a//b/", "/a/b"));
  EXPECT_FALSE(zmk::graph::paths_equal("/a/b", "a/b"));
  // A component that is a prefix of another sorts first.
  EXPECT_TRUE(zmk::graph::path_less("a/b.c", "a-b.c"));
}

// On Windows an absolute path needs both a drive or share and a root, so \x and C:x each lack one
// half. Under POSIX the leading slash decides, and C: is just a name.
TEST(Paths, AbsoluteByFlavour) {
  auto w = fs::Flavor::windows();
  auto p = fs::Flavor::posix();
  EXPECT_TRUE(zmk::graph::is_absolute_path(w, "C:\\x"));
  EXPECT_TRUE(zmk::graph::is_absolute_path(w, "\\\\server\\share\\x"));
  EXPECT_FALSE(zmk::graph::is_absolute_path(w, "\\x"));
  EXPECT_FALSE(zmk::graph::is_absolute_path(w, "C:x"));
  EXPECT_TRUE(zmk::graph::is_absolute_path(p, "/x"));
  EXPECT_FALSE(zmk::graph::is_absolute_path(p, "C:/x"));
}

}  // namespace
