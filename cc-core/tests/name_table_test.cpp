// The unit's name table and its sets: one number per spelling in order of
// first sight, spellings given back exactly as written however far the
// table grows, and sets that answer by number or by spelling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cc-core/name_table.hpp"

namespace {

using namespace cc_core;

TEST(NameTable, NumbersSpellingsOnceInOrderOfFirstSight) {
  NameTable t;
  struct Case {
    const char* spelling;
    NameId id;
  };
  // A spelling seen again keeps its number; case and length tell names apart.
  const Case cases[] = {{"x", 0}, {"X", 1}, {"x", 0}, {"xx", 2}, {"", 3}, {"X", 1}, {"", 3}};
  for (const Case& c : cases) EXPECT_EQ(t.intern(c.spelling), c.id) << c.spelling;
  EXPECT_EQ(t.size(), 4u);
  EXPECT_EQ(t.find("xx"), 2u);
  EXPECT_EQ(t.find("y"), kNoName);
  EXPECT_EQ(t.size(), 4u);  // a look-up adds nothing
}

TEST(NameTable, SpellingsStayValidAsTheTableGrows) {
  NameTable t;
  // More bytes than one block holds, one spelling longer than a block, and
  // spellings from a buffer that is changed afterwards: the table keeps
  // copies of its own.
  std::vector<std::string> all;
  for (int i = 0; i < 5000; ++i) all.push_back("name_" + std::to_string(i));
  all.push_back(std::string(40000, 'q'));
  std::vector<std::string_view> first;
  for (std::string& s : all) {
    const NameId id = t.intern(s);
    first.push_back(t.spelling(id));
    s[0] = '#';
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    std::string expected = all[i];
    expected[0] = all[i].size() == 40000 ? 'q' : 'n';
    EXPECT_EQ(first[i], expected);
    EXPECT_EQ(t.spelling(static_cast<NameId>(i)), expected);
    EXPECT_EQ(t.find(expected), static_cast<NameId>(i));
  }
}

TEST(NameMarks, AnswersByNumberAndBySpelling) {
  NameTable t;
  NameMarks m(&t);
  EXPECT_FALSE(m.contains("T"));  // never interned
  EXPECT_FALSE(m.contains(kNoName));
  m.insert("T");
  const NameId u = t.intern("U");
  EXPECT_TRUE(m.contains("T"));
  EXPECT_TRUE(m.contains(t.find("T")));
  EXPECT_FALSE(m.contains(u));
  m.set(u, true);
  m.set(u, true);  // marking twice counts once
  EXPECT_EQ(m.size(), 2u);
  m.erase("T");
  m.erase("never");  // neither interned nor marked
  m.set(1000, false);
  EXPECT_FALSE(m.contains("T"));
  EXPECT_TRUE(m.contains("U"));
  EXPECT_EQ(m.size(), 1u);
  EXPECT_EQ(t.find("never"), kNoName);
}

}  // namespace
