// Nesting is bounded: every kind of nesting parses at the limit and fails
// one level deeper, at the token that opens that level, instead of running
// the stack out. These run under the sanitizers, whose frames are largest.
#include <gtest/gtest.h>

#include <functional>
#include <string>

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

TEST(ParserDepth, HundredThousandBrackets) {
  auto r = parse_build_file("a = " + rep("[", 100000));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().display(), "<zmk>:1:1005: error: build file nesting is too deep");
}

}  // namespace
