#include "test_support/golden.hpp"

#include <gtest/gtest.h>

#include <cctype>

namespace {

std::string upper(const test_support::GoldenCase& c) {
  std::string out = c.input;
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

KZ_GOLDEN_SUITE(GoldenUpper, KZ_TEST_DATA_DIR "/upper", ".txt", upper);

TEST(GoldenDifference, NamesFirstDifferingLine) {
  using test_support::describe_difference;
  EXPECT_EQ(describe_difference("a\nb\n", "a\nb\n"), "");
  std::string d = describe_difference("a\nb\nc\n", "a\nB\nc\n");
  EXPECT_NE(d.find("first difference at line 2"), std::string::npos) << d;
  EXPECT_NE(d.find("- b\\n"), std::string::npos) << d;
  EXPECT_NE(d.find("+ B\\n"), std::string::npos) << d;
  // A missing final line end is a difference too, and is shown.
  d = describe_difference("x\n", "x");
  EXPECT_NE(d.find("+ x"), std::string::npos) << d;
}

}  // namespace
