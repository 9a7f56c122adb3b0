// Nesting is bounded: every kind of nesting parses at the limit and fails
// one level deeper, at the token that opens that level, instead of running
// the stack out. These run under the sanitizers, whose frames are largest.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fs/mem_fs.hpp"
#include "zmk/eval.hpp"
#include "zmk/graph.hpp"
#include "zmk/parser.hpp"

namespace {

using zmk::parser::kMaxNesting;
using zmk::parser::parse_build_file;

struct Shape {
  const char* what;
  // The text with `n` levels; the opening token of level n stands at the
  // column given by `col(n)` of line 1.
  std::function<std::string(std::size_t)> text;
  std::function<std::size_t(std::size_t)> col;
};

std::string rep(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ParserDepth, LimitAndOneMore) {
  const Shape shapes[] = {
      {"lists", [](std::size_t n) { return "a = " + rep("[", n) + rep("]", n); },
       [](std::size_t n) { return 4 + n; }},
      {"maps", [](std::size_t n) { return "a = " + rep("{k=", n) + "1" + rep("}", n); },
       [](std::size_t n) { return 5 + 3 * (n - 1); }},
      {"calls", [](std::size_t n) { return "a = " + rep("f(", n) + rep(")", n); },
       [](std::size_t n) { return 6 + 2 * (n - 1); }},
      {"blocks", [](std::size_t n) { return rep("when x {", n) + rep("}", n); },
       [](std::size_t n) { return 8 + 8 * (n - 1); }},
      {"parentheses", [](std::size_t n) { return "when " + rep("(", n) + "a" + rep(")", n) + " {}"; },
       [](std::size_t n) { return 5 + n; }},
      {"negations", [](std::size_t n) { return "when " + rep("!", n) + "a {}"; },
       [](std::size_t n) { return 5 + n; }},
      {"list overrides", [](std::size_t n) { return "a = " + rep("[x {b = ", n) + "1" + rep("}]", n); },
       [](std::size_t) { return std::size_t(0); }},
  };
  for (const auto& s : shapes) {
    // The overrides shape opens two levels per repeat.
    bool pairs = std::string(s.what) == "list overrides";
    std::size_t ok_n = pairs ? kMaxNesting / 2 : kMaxNesting;
    auto good = parse_build_file(s.text(ok_n));
    EXPECT_TRUE(good.ok()) << s.what << ": " << (good ? "" : good.error().display());
    auto bad = parse_build_file(s.text(pairs ? ok_n + 1 : kMaxNesting + 1));
    ASSERT_FALSE(bad.ok()) << s.what;
    EXPECT_EQ(bad.error().message, "build file nesting is too deep") << s.what;
    if (!pairs) {
      ASSERT_TRUE(bad.error().pos.has_value());
      EXPECT_EQ(bad.error().pos->col, s.col(kMaxNesting + 1)) << s.what;
    }
  }
}

TEST(ParserDepth, LongConditionChainsAreNesting) {
  // A chain of n operators is a tree n levels high.
  std::string chain = "when a";
  for (std::size_t i = 0; i < kMaxNesting; ++i) chain += " || a";
  EXPECT_TRUE(parse_build_file(chain + " {}").ok());
  auto bad = parse_build_file(chain + " || a {}");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "build file nesting is too deep");
}

// What the parser accepts at the limit, the rest of the system takes:
// printing, evaluating and building the graph.
TEST(ParserDepth, DeepestTreesEvaluate) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  const std::string texts[] = {
      rep("when x {", kMaxNesting) + "opt = 1" + rep("}", kMaxNesting),
      "when " + rep("!", kMaxNesting - 1) + "a { opt = 1 }",
      "when " + rep("(", kMaxNesting) + "a" + rep(")", kMaxNesting) + " { opt = 1 }",
      "libs = " + rep("[", kMaxNesting) + "\"m\"" + rep("]", kMaxNesting),
      "executable e { sources = [\"a.c\" {" + rep("when x {", kMaxNesting - 3) + "opt = 2" +
          rep("}", kMaxNesting - 3) + "}] }",
      "executable e { sources = " + rep("[", kMaxNesting - 1) + "\"a.c\"" + rep("]", kMaxNesting - 1) + " }",
      "executable e { cflags = " + rep("[", kMaxNesting - 1) + "\"-g\"" + rep("]", kMaxNesting - 1) + " }",
      "when a" + rep(" && a", kMaxNesting) + " { opt = 1 }",
      "when a" + rep(" || a", kMaxNesting) + " { opt = 1 }",
  };
  for (const std::string& t : texts) {
    auto stmts = parse_build_file(t);
    ASSERT_TRUE(stmts.ok()) << stmts.error().display();
    EXPECT_FALSE(zmk::debug(*stmts).empty());
    auto g = zmk::graph::build_target_graph(mem, *stmts, "/p/build.zmk", zmk::GraphOptions{});
    EXPECT_TRUE(g.ok()) << g.error().display();
  }
}

// Imports add levels to the blocks of the files they read: a chain of
// files, and a chain whose files each nest blocks to the parser's limit,
// stop with the nesting error instead of running the stack out.
TEST(ParserDepth, ImportChainsAreBounded) {
  struct Case {
    std::size_t files;
    std::size_t blocks;  // nested in each file around its import
    bool ok;
  };
  const Case cases[] = {{zmk::graph::kMaxImportDepth, 0, true},
                        {zmk::graph::kMaxImportDepth + 1, 0, false},
                        {3, kMaxNesting, false},
                        {2, 500, true}};
  for (const Case& c : cases) {
    auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
    (void)mem->create_dir_all("/p");
    for (std::size_t i = 0; i < c.files; ++i) {
      std::string inner = i + 1 < c.files ? "import \"f" + std::to_string(i + 1) + ".zmk\"" : "opt = 1";
      std::string t = rep("when x {", c.blocks) + inner + rep("}", c.blocks) + "\n";
      (void)mem->write("/p/f" + std::to_string(i) + ".zmk",
                       std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
    }
    auto g = zmk::graph::load_build_file(mem, "/p/f0.zmk", zmk::GraphOptions{});
    EXPECT_EQ(g.ok(), c.ok) << c.files << " files, " << c.blocks << " blocks";
    if (!g.ok()) {
      EXPECT_EQ(g.error().message, "build file nesting is too deep");
    }
  }
}

// A chain of libraries each asking for a variant of the next is resolved
// variant inside variant; past the bound it is refused.
TEST(ParserDepth, VariantChainsAreBounded) {
  for (std::size_t n : {zmk::graph::kMaxVariantDepth, zmk::graph::kMaxVariantDepth + 1}) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "library l" + std::to_string(i) + " { deps = [l" + std::to_string(i + 1) + " { opt = 1 }] }\n";
    text += "library l" + std::to_string(n) + " { }\n";
    auto stmts = parse_build_file(text);
    ASSERT_TRUE(stmts.ok());
    auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
    auto g = zmk::graph::build_target_graph(mem, *stmts, "/p/build.zmk", zmk::GraphOptions{});
    if (n == zmk::graph::kMaxVariantDepth) {
      EXPECT_TRUE(g.ok()) << g.error().display();
    } else {
      ASSERT_FALSE(g.ok());
      EXPECT_EQ(g.error().message.substr(0, 49), "parameterised dependencies nest more than 256 dee");
    }
  }
}

TEST(ParserDepth, HundredThousandBrackets) {
  auto r = parse_build_file("a = " + rep("[", 100000));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "<zmk>:1:1005: error: build file nesting is too deep");
}

}  // namespace
