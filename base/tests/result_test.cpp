#include "base/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using base::err;
using base::Result;

Result<int, std::string> parse_digit(char c) {
  if (c < '0' || c > '9') return err(std::string("not a digit"));
  return c - '0';
}

TEST(Result, ValueAndErrorSides) {
  auto good = parse_digit('7');
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  auto bad = parse_digit('x');
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a digit");
  EXPECT_EQ(bad.value_or(-1), -1);
}

// Same value and error type: the side is decided by how the result was made.
TEST(Result, SameTypeOnBothSides) {
  Result<std::string, std::string> a = std::string("text");
  Result<std::string, std::string> b = err(std::string("message"));
  EXPECT_TRUE(a.ok());
  EXPECT_EQ(*a, "text");
  EXPECT_FALSE(b.ok());
  EXPECT_EQ(b.error(), "message");
}

TEST(Result, MoveOnlyValues) {
  Result<std::unique_ptr<int>, int> r = std::make_unique<int>(5);
  ASSERT_TRUE(r);
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 5);
}

TEST(Result, VoidResultAndMapping) {
  Result<void, int> fine = base::ok;
  Result<void, int> failed = err(3);
  EXPECT_TRUE(fine.ok());
  EXPECT_EQ(failed.error(), 3);
  auto doubled = parse_digit('4').map([](int v) { return v * 2; });
  EXPECT_EQ(*doubled, 8);
  auto renamed = parse_digit('q').map_error([](const std::string& e) { return e.size(); });
  EXPECT_EQ(renamed.error(), 11u);
}

}  // namespace
