// Response files: the word splitter as a table of cases, and expansion with
// its depth and size bounds over an in-memory set of files.
#include <gtest/gtest.h>

#include <map>

#include "cc/args.hpp"

namespace {

using cc::main::expand_response_files;
using cc::main::split_response_text;
using Words = std::vector<std::string>;

TEST(RspSplit, TableOfCases) {
  struct Case {
    std::string text;
    Words words;
  };
  // Outside quotes a backslash is dropped before blanks, quotes, # and another backslash, but kept
  // before other characters, so C:\dir\file.c survives. Double quotes narrow the set to $, `, "
  // and the backslash; single quotes escape nothing. A backslash before a line end joins the
  // lines, but a lone carriage return does so only outside quotes. Quoted empty text is a word,
  // while a joined line end on its own is not.
  const Case cases[] = {
      {"", {}},
      {" \t\r\n\v\f ", {}},
      {"-c foo.c\n-o out.o", {"-c", "foo.c", "-o", "out.o"}},
      {"'it''s'", {"its"}},
      {"\"\"", {""}},
      {"''", {""}},
      {"x \"\" y", {"x", "", "y"}},
      {"pre\"mid\"post", {"premidpost"}},
      {"a\\ b", {"a b"}},
      {"a\\\\b", {"a\\b"}},
      {"\\\"", {"\""}},
      {"\\'x\\#", {"'x#"}},
      {"a\\xb", {"a\\xb"}},
      {"C:\\dir\\file.c", {"C:\\dir\\file.c"}},
      {"end\\", {"end\\"}},
      {"\\", {"\\"}},
      {"one\\\ntwo", {"onetwo"}},
      {"one\\\r\ntwo", {"onetwo"}},
      {"one\\\rtwo", {"onetwo"}},
      {"\\\n", {}},
      {"a\\\vb", {"a\\", "b"}},
      {"a\\\tb", {"a\tb"}},
      {"\"q\\\"q\"", {"q\"q"}},
      {"\"\\$\\`\\\\\"", {"$`\\"}},
      {"\"a\\nb\"", {"a\\nb"}},
      {"\"one\\\ntwo\"", {"onetwo"}},
      {"\"a\\\rb\"", {"a\\\rb"}},
      {"\"end\\", {"end\\"}},
      {"'a\\b\nc'", {"a\\b\nc"}},
      {"'unterminated", {"unterminated"}},
      {"\"", {""}},
      {"# comment", {"#", "comment"}},
      {"\xef\xbb\xbf-c", {"\xef\xbb\xbf-c"}},
      // Unicode white space separates words: NEL, NBSP, EN QUAD, IDEOGRAPHIC SPACE.
      {"a\xc2\x85" "b\xc2\xa0" "c\xe2\x80\x80" "d\xe3\x80\x80" "e", {"a", "b", "c", "d", "e"}},
      {"\xc3\xa9t\xc3\xa9", {"\xc3\xa9t\xc3\xa9"}},
  };
  // The splitter has no failure result: an unterminated quote or a trailing backslash still yields
  // the word read so far.
  for (const auto& c : cases) EXPECT_EQ(split_response_text(c.text), c.words) << "text: " << c.text;
}

// An in-memory set of response files that counts how often it is asked for one.
class Files {
 public:
  std::map<std::string, std::string> files;
  int reads = 0;
  cc::main::ResponseReader reader() {
    // The reader holds a pointer to this object, so the Files must outlive it.
    return [this](const std::string& p) -> base::Result<std::string, std::string> {
      // Counted before the lookup, so requests for missing files are included.
      ++reads;
      auto it = files.find(p);
      if (it == files.end()) return base::err(std::string("No such file or directory (os error 2)"));
      return it->second;
    };
  }
};

TEST(RspExpand, InPlaceAndAnywhere) {
  Files f;
  f.files = {{"a.rsp", "-c foo.c\n-o out.o"}, {"empty.rsp", "  \n"}, {"n.rsp", "@a.rsp x"}};
  auto r = expand_response_files({"da-zo", "@a.rsp", "x"}, 0, f.reader());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (Words{"da-zo", "-c", "foo.c", "-o", "out.o", "x"}));
  // The first argument gets no special treatment and is expanded like the rest. A lone "@", an "@"
  // inside a word and an empty argument pass through, while a file of blanks leaves no argument
  // behind.
  r = expand_response_files({"@n.rsp", "@", "a@b", "", "@empty.rsp"}, 0, f.reader());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, (Words{"-c", "foo.c", "-o", "out.o", "x", "@", "a@b", ""}));
}

TEST(RspExpand, Failures) {
  Files f;
  f.files = {{"self.rsp", "@self.rsp"}, {"bad.rsp", "ok @nope.rsp"}};
  auto r = expand_response_files({"da-zo", "@nope.rsp"}, 0, f.reader());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "da-zo: error: cannot read response file 'nope.rsp': No such file or directory (os "
            "error 2)");
  // The error names the inner file that could not be read, not bad.rsp, which refers to it. The
  // first 50 characters end just after the quoted name.
  r = expand_response_files({"da-zo", "@bad.rsp"}, 0, f.reader());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().substr(0, 50), "da-zo: error: cannot read response file 'nope.rsp'");
  // A file that includes itself is stopped by the depth limit and reported with that limit's
  // message.
  r = expand_response_files({"da-zo", "@self.rsp"}, 0, f.reader());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "da-zo: error: recursive response file inclusion exceeds depth limit (10)");
  // The depth test comes before any argument is looked at.
  r = expand_response_files({"plain"}, 11, f.reader());
  ASSERT_FALSE(r.ok());
}

TEST(RspExpand, TenNestedFilesWorkElevenFail) {
  // The command line is depth 0 and the words of f1 are depth 1, so the leaf in f10 sits at depth
  // 10, the last one allowed. With f11 the leaf would be at depth 11.
  for (int total : {10, 11}) {
    Files f;
    for (int i = 1; i <= total; ++i)
      f.files["f" + std::to_string(i)] = i < total ? "@f" + std::to_string(i + 1) : "leaf";
    auto r = expand_response_files({"da-zo", "@f1"}, 0, f.reader());
    if (total == 10) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(*r, (Words{"da-zo", "leaf"}));
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(),
                "da-zo: error: recursive response file inclusion exceeds depth limit (10)");
    }
  }
}

TEST(RspExpand, FanOutIsBounded) {
  const std::string limit = "da-zo: error: response files expand to more than 1000000 arguments";
  // 2000 references to a file of 1000 words: two million arguments.
  Files f;
  std::string many;
  for (int i = 0; i < 2000; ++i) many += "@b ";
  std::string words;
  for (int i = 0; i < 1000; ++i) words += "x ";
  // Each file is small on its own; only the running total across all the references to b passes
  // the limit.
  f.files = {{"a", many}, {"b", words}};
  auto r = expand_response_files({"da-zo", "@a"}, 0, f.reader());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), limit);

  // Nine levels of ten references each, ending in an empty file: no words
  // at all, but the references count, so this stops long before 10^9 reads.
  Files g;
  std::string ten;
  for (int level = 0; level < 9; ++level) {
    ten.clear();
    for (int i = 0; i < 10; ++i) ten += "@l" + std::to_string(level + 1) + " ";
    g.files["l" + std::to_string(level)] = ten;
  }
  g.files["l9"] = "";
  r = expand_response_files({"da-zo", "@l0"}, 0, g.reader());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), limit);
  // A limit on produced words alone would never trigger here, so the read count is checked to show
  // that expansion stops at about the limit.
  EXPECT_LE(g.reads, 1000001);

  // Exactly at the bound is fine.
  Files h;
  std::string big;
  big.reserve(2000000);
  // 999,999 words and the program name make exactly 1,000,000 arguments, the largest count
  // accepted.
  for (int i = 0; i < 999999; ++i) big += "y ";
  h.files = {{"big", big}};
  r = expand_response_files({"da-zo", "@big"}, 0, h.reader());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size(), 1000000u);
}

}  // namespace
