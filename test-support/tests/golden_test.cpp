#include "test_support/golden.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

std::string upper(const test_support::GoldenCase& c) {
  std::string out = c.input;
  for (char& ch : out) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return out;
}

KZ_GOLDEN_SUITE(GoldenUpper, KZ_TEST_DATA_DIR "/upper", ".txt", upper);

// The same cases against their names: a case's name is its input's path
// below the suite's folder without the extension, nested folders included.
std::string name_of(const test_support::GoldenCase& c) { return c.name + "\n"; }
const int kz_golden_names = test_support::register_golden_suite("GoldenNames", KZ_TEST_DATA_DIR "/upper", ".txt",
                                                                name_of, ".name");

TEST(GoldenSuite, TestNamesFollowTheCasesPaths) {
  EXPECT_EQ(kz_golden_names, 3);
  std::vector<std::string> names;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
    if (std::string(suite.name()) != "GoldenNames") continue;
    for (int j = 0; j < suite.total_test_count(); ++j) names.push_back(suite.GetTestInfo(j)->name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"nested_deep", "no_eol", "two_lines"}));
}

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

// A header's words, and the check a runner makes that it reads every one:
// a KEY= entry takes any value of the key, a bare entry only itself.
TEST(CaseHeaderWords, UnknownWordIsTheFirstNoEntryNames) {
  const test_support::CaseHeader h =
      test_support::case_header("; options dialect=gas cpu=2\nmove d0,d1\n; options warn cpu\n");
  EXPECT_EQ(h.option_lines.size(), 2u);
  EXPECT_EQ(h.value("cpu"), "2");
  constexpr std::string_view kAll[] = {"dialect=", "cpu=", "cpu", "warn"};
  EXPECT_EQ(h.unknown_word(kAll), std::nullopt);
  constexpr std::string_view kNoBareCpu[] = {"dialect=", "cpu=", "warn"};
  EXPECT_EQ(h.unknown_word(kNoBareCpu), "cpu");
  constexpr std::string_view kNoKeys[] = {"dialect", "cpu", "warn"};
  EXPECT_EQ(h.unknown_word(kNoKeys), "dialect=gas");
  // "KEY=" alone is no value of KEY.
  constexpr std::string_view kDialect[] = {"dialect=", "cpu", "warn", "cpu="};
  EXPECT_EQ(test_support::case_header("; options dialect=\n").unknown_word(kDialect), "dialect=");
}

}  // namespace
