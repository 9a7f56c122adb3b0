// Glob patterns: brace expansion, the segment matcher and the walk over an
// in-memory tree (sorted results, excludes, unreadable and missing
// directories, wildcard directory segments, links that lead back).
#include <gtest/gtest.h>

#include <memory>

#include "fs/mem_fs.hpp"
#include "zmk/glob.hpp"

namespace {

using Texts = std::vector<std::string>;
using zmk::graph::expand_glob;
using zmk::graph::expand_glob_braces;
using zmk::graph::glob_match;

// Results follow the order of the alternatives, with the leftmost group varying slowest:
// {a,b}{c,d} gives ac, ad, bc, bd. Equal results are kept, and a group without a comma still loses
// its braces. An empty {} and a brace without its partner are plain text.
TEST(Glob, Braces) {
  struct Case {
    const char* in;
    Texts out;
  };
  const Case cases[] = {
      {"src/{a,b}.c", {"src/a.c", "src/b.c"}},
      {"{a,b}{c,d}", {"ac", "ad", "bc", "bd"}},
      {"{a,b{c,d}}e", {"ae", "bce", "bde"}},
      {"x{,y}", {"x", "xy"}},
      {"{a}", {"a"}},
      {"{a,a}", {"a", "a"}},
      {"x{}y", {"x{}y"}},
      {"{a,b", {"{a,b"}},
      {"a}b", {"a}b"}},
      {"{}{a,b}", {"{}a", "{}b"}},
      {"plain", {"plain"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_glob_braces(c.in), c.out) << c.in;
}

TEST(Glob, BracesPastTheBounds) {
  // Deep nesting neither runs the stack out nor expands.
  std::string deep = std::string(100000, '{') + "a,b" + std::string(100000, '}');
  // The unbounded form hands text nested too deeply back as its single result; the bounded form
  // reports it with an empty optional.
  EXPECT_EQ(expand_glob_braces(deep), Texts{deep});
  EXPECT_FALSE(zmk::graph::expand_glob_braces_bounded(deep).has_value());
  std::string wide;
  // Thirteen groups of two give 2^13 = 8192 results, twice what the bounded form accepts.
  for (int i = 0; i < 13; ++i) wide += "{a,b}";
  EXPECT_FALSE(zmk::graph::expand_glob_braces_bounded(wide).has_value());
  // One group is five characters long, so this drops the first and leaves twelve: 2^12 = 4096
  // results, the largest count still accepted.
  auto at_bound = zmk::graph::expand_glob_braces_bounded(wide.substr(5));
  ASSERT_TRUE(at_bound.has_value());
  EXPECT_EQ(at_bound->size(), 4096u);
  EXPECT_EQ(expand_glob_braces(wide).size(), 8192u) << "the unbounded form has no limit of count";
}

TEST(Glob, Match) {
  struct Case {
    const char* pattern;
    const char* path;
    bool m;
  };
  const Case cases[] = {
      {"/p/*.c", "/p/main.c", true},
      {"/p/*.c", "/p/sub/x.c", false},
      {"/p/*.c", "/p/MAIN.C", false},
      {"/p/*.c", "/p/main.cc", false},
      {"/p/src/**/*.c", "/p/src/a.c", true},
      {"/p/src/**/*.c", "/p/src/x/y/b.c", true},
      {"/p/src/**", "/p/src/x/y", true},
      {"/p/src/**", "/p/src", true},
      {"/p/src/**", "/p/other/x", false},
      {"?.c", "a.c", true},
      {"?.c", "ab.c", false},
      {"?.c", "\xC3\xA9.c", false},
      {"??.c", "\xC3\xA9.c", true},
      {"[abc].c", "b.c", true},
      {"[!abc].c", "d.c", true},
      {"[!abc].c", "a.c", false},
      {"[^abc].c", "a.c", false},
      {"[a-c].c", "b.c", true},
      {"[]x].c", "].c", true},
      {"[]x].c", "x.c", true},
      {"[a-].c", "-.c", true},
      {"[a-].c", "a.c", true},
      {"[ab.c", "a.c", false},
      {"[ab.c", "[ab.c", true},
      {"*", "", true},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"x**y", "xabcy", true},
      {"x**y/z", "xy/z", true},
      {"**/**/a", "a", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_match(c.pattern, c.path), c.m) << c.pattern << " ~ " << c.path;
}

// GoogleTest builds a new fixture for each test, so links and fault rules added by one test never
// reach the tree of another.
class GlobWalk : public ::testing::Test {
 protected:
  GlobWalk() : mem_(std::make_shared<fs::MemFs>(fs::Flavor::posix())) {
    for (const char* f : {"/proj/main.c", "/proj/MAIN.C", "/proj/main.cc", "/proj/b.c", "/proj/src/a.c",
                          "/proj/src/x/y/b.c", "/proj/src/gen/t.c", "/proj/src/gen/t.h",
                          "/proj/src/lock/z.c", "/proj/lib/m/x.c", "/proj/lib/n/x.c", "/proj/lib/n/y.c",
                          "/proj/lib/x.c", "/proj/.hid/h.c"})
      put(f);
  }
  // The ASSERT macros need a function returning void, which is why they stand here and not in the
  // constructor. A failure leaves only this call; the constructor goes on with the next file. The
  // path must contain a slash.
  void put(const std::string& path) {
    auto slash = path.rfind('/');
    ASSERT_TRUE(mem_->create_dir_all(path.substr(0, slash)).ok());
    const std::uint8_t byte = 'x';
    ASSERT_TRUE(mem_->write(path, std::span<const std::uint8_t>(&byte, 1)).ok());
  }
  // Patterns are taken relative to /proj. Since the record is cleared first, dirs_ describes the
  // latest call only and has to be checked before the next one.
  Texts glob(const Texts& inc, const Texts& ex = {}) {
    dirs_.clear();
    return expand_glob(*mem_, "/proj", inc, ex, dirs_);
  }
  std::shared_ptr<fs::MemFs> mem_;
  // Directories in the order the walk recorded them, which is not sorted.
  Texts dirs_;
};

// Matching is case-sensitive, so MAIN.C stays out, and a pattern without a directory part enters
// no subdirectory.
TEST_F(GlobWalk, FlatPatternReadsOneDirectory) {
  EXPECT_EQ(glob({"*.c"}), (Texts{"/proj/b.c", "/proj/main.c"}));
  EXPECT_EQ(dirs_, (Texts{"/proj"}));
}

TEST_F(GlobWalk, DeepPatternSortedByComponents) {
  // The ** may stand for no directory at all, which is how src/a.c gets in.
  EXPECT_EQ(glob({"src/**/*.c"}),
            (Texts{"/proj/src/a.c", "/proj/src/gen/t.c", "/proj/src/lock/z.c", "/proj/src/x/y/b.c"}));
  // A trailing ** takes files of any name at any depth, t.h included; the directories it passes
  // through are not results.
  EXPECT_EQ(glob({"src/**"}), (Texts{"/proj/src/a.c", "/proj/src/gen/t.c", "/proj/src/gen/t.h",
                                     "/proj/src/lock/z.c", "/proj/src/x/y/b.c"}));
}

TEST_F(GlobWalk, ExcludesFilterFilesOnly) {
  EXPECT_EQ(glob({"src/**/*.c"}, {"src/gen/**"}),
            (Texts{"/proj/src/a.c", "/proj/src/lock/z.c", "/proj/src/x/y/b.c"}));
  // Excludes drop results but do not prune the walk: src/gen is still read and recorded.
  EXPECT_NE(std::find(dirs_.begin(), dirs_.end(), "/proj/src/gen"), dirs_.end());
  // Excludes go through brace expansion too: {src/a,b}.c becomes src/a.c and b.c, which leaves
  // only main.c of the three files found.
  EXPECT_EQ(glob({"src/*.c", "{b,main}.[c]"}, {"{src/a,b}.c"}), (Texts{"/proj/main.c"}));
}

TEST_F(GlobWalk, RepeatsListedOnce) {
  // Four expanded patterns match b.c, as {b,b}.[c] counts twice, yet the file is listed once and
  // /proj is recorded once.
  EXPECT_EQ(glob({"*.c", "b.*", "{b,b}.[c]"}), (Texts{"/proj/b.c", "/proj/main.c"}));
  EXPECT_EQ(dirs_, (Texts{"/proj"}));
}

TEST_F(GlobWalk, LiteralPatternMatchesNothing) {
  EXPECT_EQ(glob({"src/a.c"}), Texts{});
  EXPECT_EQ(dirs_, (Texts{"/proj/src/a.c"})) << "the whole text is the base, recorded";
}

TEST_F(GlobWalk, MissingBaseRecordsNothing) {
  // The base /proj/nowhere does not exist and so is not recorded, unlike the literal pattern
  // above, whose base exists but is a file.
  EXPECT_EQ(glob({"nowhere/*.c"}), Texts{});
  EXPECT_EQ(dirs_, Texts{});
}

TEST_F(GlobWalk, UnreadableDirectoryRecordedAndSkipped) {
  // Reading this one directory now fails. The walk loses z.c, carries on with the siblings and
  // still records the directory.
  mem_->fault()->add_rule(fs::FaultRule(fs::FaultOp::Read, fs::IoErrorKind::PermissionDenied, "/proj/src/lock"));
  EXPECT_EQ(glob({"src/**/*.c"}), (Texts{"/proj/src/a.c", "/proj/src/gen/t.c", "/proj/src/x/y/b.c"}));
  EXPECT_NE(std::find(dirs_.begin(), dirs_.end(), "/proj/src/lock"), dirs_.end());
}

TEST_F(GlobWalk, WildcardDirectorySegment) {
  EXPECT_EQ(glob({"lib/*/x.c"}), (Texts{"/proj/lib/m/x.c", "/proj/lib/n/x.c"}));
  // The record keeps the order of the walk, here lib/n before lib/m, while the results are sorted.
  EXPECT_EQ(dirs_, (Texts{"/proj/lib", "/proj/lib/n", "/proj/lib/m"}));
  EXPECT_EQ(glob({"lib/[n]/*.c"}), (Texts{"/proj/lib/n/x.c", "/proj/lib/n/y.c"}));
  // A * fills exactly one segment, so lib/x.c matches and lib/m/x.c does not.
  EXPECT_EQ(glob({"*/x.c"}), (Texts{"/proj/lib/x.c"}));
}

// A leading dot has no special meaning; the ** in the link test below enters .hid as well.
TEST_F(GlobWalk, HiddenDirectoriesAreRead) {
  EXPECT_EQ(glob({".hid/*.c"}), (Texts{"/proj/.hid/h.c"}));
}

TEST_F(GlobWalk, LinkCycleTerminates) {
  // The target is relative to the directory holding the link, /proj/src, so the link leads to
  // /proj.
  ASSERT_TRUE(mem_->symlink_dir("..", "/proj/src/up").ok());
  ASSERT_TRUE(mem_->symlink_dir("/proj/src", "/proj/src/x/again").ok());
  // Each directory is entered once, by the first path the walk reaches it
  // by: src/up is the project directory, src/up/src and src/x/again are
  // src again and stay closed.
  EXPECT_EQ(glob({"src/**/*.c"}),
            (Texts{"/proj/src/a.c", "/proj/src/gen/t.c", "/proj/src/lock/z.c", "/proj/src/up/.hid/h.c",
                   "/proj/src/up/b.c", "/proj/src/up/lib/m/x.c", "/proj/src/up/lib/n/x.c",
                   "/proj/src/up/lib/n/y.c", "/proj/src/up/lib/x.c", "/proj/src/up/main.c",
                   "/proj/src/x/y/b.c"}));
  // Two links back to the top would make an unguarded walk exponential.
  ASSERT_TRUE(mem_->symlink_dir("/proj", "/proj/src/x/y/top").ok());
  ASSERT_TRUE(mem_->symlink_dir("/proj", "/proj/lib/n/top").ok());
  // Four links now lead back up the tree, and z.c is still found once, by its direct path.
  EXPECT_EQ(glob({"**/z.c"}), (Texts{"/proj/src/lock/z.c"}));
}

TEST_F(GlobWalk, LinkToDirectoryIsWalked) {
  // The results keep the path through the link and are not rewritten to /proj/lib/n.
  ASSERT_TRUE(mem_->symlink_dir("/proj/lib/n", "/proj/src/ln").ok());
  Texts got = glob({"src/ln/*.c"});
  EXPECT_EQ(got, (Texts{"/proj/src/ln/x.c", "/proj/src/ln/y.c"}));
}

}  // namespace
