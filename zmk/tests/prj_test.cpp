// .PRJ imports: paths looked up ignoring case, comments, and a deep chain
// of projects that name the next one twice.
#include <gtest/gtest.h>

#include <memory>

#include "fs/mem_fs.hpp"
#include "zmk/prj.hpp"

namespace {

void put(fs::MemFs& m, const std::string& path, const std::string& text = "x") {
  (void)m.create_dir_all(path.substr(0, path.rfind('/')));
  (void)m.write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Each segment is looked up in turn. An exact name wins; otherwise the first match in byte order
// does, and capitals sort first, so main.c finds MAIN.C. Where a segment has no match it is kept
// as written: src/missing/X.C still gets the real spelling of Src. A DOS drive is just a name here
// and ends up below the base.
TEST(Prj, PathsIgnoringCase) {
  fs::MemFs m(fs::Flavor::posix());
  for (const char* f : {"/p/Main.c", "/p/MAIN.C", "/p/Src/Deep/x.C", "/p/include/a.h"}) put(m, f);
  struct Case {
    const char* text;
    const char* out;
  };
  const Case cases[] = {
      {"main.c", "/p/MAIN.C"},  // both exist: the first in name order
      {"Main.c", "/p/Main.c"},  // as written
      {"SRC\\DEEP\\X.C", "/p/Src/Deep/x.C"},
      {"src/missing/X.C", "/p/Src/missing/X.C"},
      {"..\\p\\INCLUDE", "/p/include"},
      {"/P/include/A.H", "/p/include/a.h"},
      {"./include/../INCLUDE/a.h", "/p/include/a.h"},
      {"C:\\TC\\INCLUDE", "/p/C:/TC/INCLUDE"},
  };
  for (const auto& c : cases) EXPECT_EQ(zmk::prj::normalize_prj_path(m, "/p", c.text), c.out) << c.text;
}

// Newlines inside a removed comment stay, so later lines keep their numbers. A ; starts a comment
// even between brackets, and an unclosed block comment runs to the end of the text.
TEST(Prj, Comments) {
  using zmk::prj::strip_prj_comments;
  EXPECT_EQ(strip_prj_comments("a ; x\nb"), "a \nb");
  EXPECT_EQ(strip_prj_comments("a /* 1\n2\n3 */b"), "a \n\nb");
  EXPECT_EQ(strip_prj_comments("a /* open\n"), "a \n");
  EXPECT_EQ(strip_prj_comments("a/b ;"), "a/b ");
  EXPECT_EQ(strip_prj_comments("[x ; ]\n]"), "[x \n]");
}

TEST(Prj, DeepChainNamedTwiceIsReadOnce) {
  auto m = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  // Reading a project again at each mention would double the work per level, up to 2^29 reads of
  // the last file.
  const int n = 30;
  for (int i = 0; i < n; ++i) {
    std::string text = "P" + std::to_string(i) + ".LIB =\n";
    // The second mention differs only in case, so both spellings must lead to one project.
    if (i + 1 < n) text += "P" + std::to_string(i + 1) + ".PRJ\np" + std::to_string(i + 1) + ".prj\n";
    put(*m, "/p/P" + std::to_string(i) + ".PRJ", text);
  }
  auto g = zmk::prj::import_prj(m, "/p/P0.PRJ", zmk::GraphOptions{});
  ASSERT_TRUE(g.ok()) << g.error().display();
  EXPECT_EQ(g->build_files.size(), std::size_t(n));
  ASSERT_EQ(g->targets.size(), std::size_t(n));
  // Dependencies come before the targets that need them, so the deepest project is first.
  EXPECT_EQ(g->targets.front().name, "p29");
  EXPECT_EQ(g->targets.back().name, "p0");
  EXPECT_EQ(g->targets.back().deps, std::vector<std::string>{"p1"});
}

}  // namespace
