// Plain path text operations: parents, file names, pieces, joins.
#include "fs/path.hpp"

#include <gtest/gtest.h>

namespace fs {
namespace {

using Opt = std::optional<std::string>;

// Trailing separators do not count, so "/A/B/" has the name "B". Of several separators before the
// name only one goes with it, which leaves "/A/" for "/A//B". A path of separators alone has
// neither part.
TEST(PathText, ParentAndFileName) {
  struct Case {
    const char* text;
    Opt parent;
    Opt file_name;
  } cases[] = {
      {"/A/B/", "/A", "B"},
      {"/A", "/", "A"},
      {"A", std::nullopt, "A"},
      {"/", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"//", std::nullopt, std::nullopt},
      {"a\\b\\c", "a\\b", "c"},
      {"/A//B", "/A/", "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(path_parent(c.text), c.parent);
    EXPECT_EQ(path_file_name(c.text), c.file_name);
  }
}

// Empty pieces and "." vanish, but ".." stays, since the text alone cannot resolve it. "c:x" is
// relative to the drive's current directory and so not absolute.
TEST(PathText, PiecesAndAbsoluteness) {
  EXPECT_EQ(path_pieces("/a/./b//..\\c/"), (std::vector<std::string>{"a", "b", "..", "c"}));
  EXPECT_TRUE(path_pieces("").empty());
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_TRUE(path_is_absolute("\\x"));
  EXPECT_TRUE(path_is_absolute("c:\\x"));
  EXPECT_FALSE(path_is_absolute("c:x"));
  EXPECT_FALSE(path_is_absolute(""));
  EXPECT_FALSE(path_is_absolute("x/y"));
}

// A drive in the second path replaces the first whole; a leading slash keeps the first path's
// prefix, as in "C:/w" + "/x" = "C:/x". No slash is put after a bare "C:", as that would make it
// rooted.
TEST(PathText, HostJoinRule) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  } cases[] = {
      {"/", "A", "/A"},
      {"/A", "B", "/A/B"},
      {"/", "C:", "C:"},
      {"C:", "A", "C:A"},
      {"C:A", "B", "C:A/B"},
      {"C:/w", "/x", "C:/x"},
      {"/w", "/x", "/x"},
      {"", "x", "x"},
      {"/w/", "x", "/w/x"},
      {"/w", "D:y", "D:y"},
      {"//s/h/w", "/x", "//s/h/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_join(c.a, c.b), c.joined) << c.a << " + " << c.b;
}

// The prefix is never cut: "//s/h" is 5 characters long and has no name to drop, while "//s" lacks
// its second part and counts as no prefix.
TEST(PathText, WithoutLastNameKeepsPrefixAndRoot) {
  EXPECT_EQ(path_without_last_name("/a/b"), Opt("/a"));
  EXPECT_EQ(path_without_last_name("/a"), Opt("/"));
  EXPECT_EQ(path_without_last_name("C:a"), Opt("C:"));
  EXPECT_EQ(path_without_last_name("C:A/B"), Opt("C:A"));
  EXPECT_EQ(path_without_last_name("C:/a"), Opt("C:/"));
  EXPECT_EQ(path_without_last_name("/a/.."), Opt("/a"));
  EXPECT_EQ(path_without_last_name("/"), std::nullopt);
  EXPECT_EQ(path_without_last_name("C:"), std::nullopt);
  EXPECT_EQ(path_without_last_name("C:/"), std::nullopt);
  EXPECT_EQ(path_without_last_name("//s/h"), std::nullopt);
  EXPECT_EQ(path_prefix_length("//s/h/x"), 5u);
  EXPECT_EQ(path_prefix_length("//s"), 0u);
}

}  // namespace
}  // namespace fs
