// The unit's name table and its sets: one number per spelling in order of
// first sight, spellings given back exactly as written however far the
// table grows, sets that answer by number or by spelling, and maps keyed
// by number that keep their owner's numbering when assigned.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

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

// A tree's names are handles into the table: each gives back its spelling
// and number however far the table grows after it was made, handles of
// one table compare by entry and handles of different tables by spelling,
// and a handle made without a unit's table carries no number.
TEST(NameTable, HandlesKeepSpellingAndNumberAsTheTableGrows) {
  NameTable t;
  const Name first = t.name("alpha");
  const Name empty = t.name("");
  std::vector<std::pair<Name, std::string>> made;
  for (int i = 0; i < 5000; ++i) {
    std::string s = "n" + std::to_string(i) + std::string(static_cast<std::size_t>(i % 40), 'q');
    made.emplace_back(t.name(s), s);
  }
  EXPECT_EQ(first.spelling(), "alpha");
  EXPECT_EQ(first.id(), 0u);
  EXPECT_EQ(empty.spelling(), "");
  EXPECT_EQ(empty.id(), 1u);
  EXPECT_TRUE(empty.empty());
  for (std::size_t i = 0; i < made.size(); ++i) {
    const auto& [n, s] = made[i];
    ASSERT_EQ(n.spelling(), s);
    ASSERT_EQ(n.id(), i + 2);
    ASSERT_EQ(t.name(n.id()), n);
    ASSERT_EQ(t.name(s).id(), n.id());  // interning again gives the same entry
  }

  const Name none;
  const Name loose = loose_name("alpha");
  struct Case {
    Name a, b;
    bool equal;
  };
  const Case cases[] = {
      {first, t.name("alpha"), true}, {first, loose, true},  {first, made[0].first, false},
      {none, empty, true},            {none, loose, false},  {loose, loose_name("alpha"), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.spelling() << " / " << c.b.spelling();
    EXPECT_EQ(c.b == c.a, c.equal) << c.b.spelling() << " / " << c.a.spelling();
  }
  EXPECT_EQ(none.id(), kNoName);
  EXPECT_EQ(loose.id(), kNoName);
  EXPECT_EQ(none.spelling(), "");
  EXPECT_EQ(fmt::format("[{:>7}]", first), "[  alpha]");
}

// A map keyed by number finds a tree's name by its number when the handle
// is its own table's, and by the spelling otherwise.
TEST(NameTable, MapsFindHandlesOfAnyTable) {
  auto t = std::make_shared<NameTable>();
  NameMap<int> m(t);
  m["x"] = 1;
  m["y"] = 2;
  NameTable other;
  other.intern("pad");
  struct Case {
    Name n;
    const int* value;
  };
  const int one = 1, two = 2;
  const Case cases[] = {
      {t->name("x"), &one},     {t->name("y"), &two},       {loose_name("y"), &two},
      {other.name("x"), &one},  {other.name("pad"), nullptr}, {t->name("z"), nullptr},
      {Name(), nullptr},
  };
  for (const Case& c : cases) {
    auto it = m.find(c.n);
    auto ref = m.find_ref(c.n);
    EXPECT_EQ(it == m.end(), c.value == nullptr) << c.n.spelling();
    EXPECT_EQ(ref == m.end(), c.value == nullptr) << c.n.spelling();
    EXPECT_EQ(m.contains(c.n), c.value != nullptr) << c.n.spelling();
    if (c.value && it != m.end()) {
      EXPECT_EQ(it->second, *c.value) << c.n.spelling();
    }
  }
}

TEST(NameTable, HintsAreTakenOnlyWhenTheyNumberTheSpelling) {
  NameTable t;
  const NameId a = t.intern("a"), bc = t.intern("bc");
  struct Case {
    NameId hint;
    const char* spelling;
    NameId recalled;  // recall's answer; find_hinted's too unless new
    bool is_new;
  };
  // The number of another spelling, one past the end, a prefix's number
  // and no hint at all fall back to the spelling; only a matching hint is
  // taken as it stands.
  const Case cases[] = {
      {bc, "bc", bc, false}, {a, "bc", bc, false},       {kNoName, "a", a, false},
      {7, "a", a, false},    {bc, "b", 2, true},          {a, "a", a, false},
      {2, "b", 2, false},    {bc, "bcd", 3, true},       {kNoName, "", 4, true},
  };
  for (const Case& c : cases) {
    const NameId found = t.find_hinted(c.hint, c.spelling);
    EXPECT_EQ(found, c.is_new ? kNoName : c.recalled) << c.spelling << " hint " << c.hint;
    EXPECT_EQ(t.recall(c.hint, c.spelling), c.recalled) << c.spelling << " hint " << c.hint;
    EXPECT_TRUE(t.numbers(c.recalled, c.spelling));
  }
  EXPECT_EQ(t.size(), 5u);
  EXPECT_FALSE(t.numbers(kNoName, "a"));
  EXPECT_FALSE(t.numbers(bc, "b"));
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

// Spellings are compared a word at a time: names of every length up to a
// few words, each against the names one byte away from it at every
// position, keep numbers of their own, and a spelling read from a buffer
// of exactly its size (nothing readable after it) finds its number again.
TEST(NameTable, SpellingsOneByteApartKeepTheirOwnNumbers) {
  NameTable t;
  std::vector<std::pair<std::string, NameId>> seen;
  for (std::size_t size = 1; size <= 26; ++size) {
    std::string base(size, 'a');
    for (std::size_t k = 0; k < size; ++k) base[k] = static_cast<char>('a' + (k * 7 + size) % 26);
    seen.emplace_back(base, t.intern(base));
    for (std::size_t at = 0; at < size; ++at) {
      std::string near = base;
      near[at] = near[at] == 'z' ? 'y' : static_cast<char>(near[at] + 1);
      seen.emplace_back(near, t.intern(near));
      near[at] = static_cast<char>(near[at] | 0x80);
      seen.emplace_back(near, t.intern(near));
    }
    seen.emplace_back(base + "_", t.intern(base + "_"));
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const auto& [spelling, id] = seen[i];
    ASSERT_EQ(id, static_cast<NameId>(i)) << spelling;
    const auto exact = std::make_unique<char[]>(spelling.size());
    std::copy(spelling.begin(), spelling.end(), exact.get());
    const std::string_view copy(exact.get(), spelling.size());
    EXPECT_EQ(t.find(copy), id) << spelling;
    EXPECT_EQ(t.intern(copy), id) << spelling;
    EXPECT_EQ(t.spelling(id), spelling);
  }
  EXPECT_EQ(t.size(), seen.size());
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

TEST(NameTable, AHandleIsTakenByItsEntryAndOtherwiseBySpelling) {
  // The other table numbers "y" 0 and "x" 1, so its handle of "x" carries
  // this table's number of "y"; a loose handle carries none. Only a handle
  // of this table's own entry is taken by its number.
  NameTable t, other;
  const NameId x = t.intern("x"), y = t.intern("y");
  other.intern("y");
  const Name mine = t.name(x), theirs = other.name("x"), loose = loose_name("x");
  ASSERT_EQ(theirs.id(), y);
  struct Case {
    Name n;
    NameId want;
  };
  const Case cases[] = {{mine, x}, {theirs, x}, {loose, x}, {t.name(y), y}, {Name(), kNoName}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.find(c.n), c.want) << c.n.spelling() << " id " << c.n.id();
    EXPECT_EQ(t.owns(c.n), c.n.entry() == mine.entry() || c.n.entry() == t.name(y).entry());
    if (c.want != kNoName) EXPECT_EQ(t.recall(c.n), c.want) << c.n.spelling();
  }
  EXPECT_EQ(t.find(other.name("z")), kNoName);
  EXPECT_EQ(t.recall(other.name("z")), 2u);
  EXPECT_EQ(t.size(), 3u);
  // A map of the table finds by handle alike.
  NameMap<int> m(std::make_shared<NameTable>());
  m.entry(m.table()->name("x")) = 5;
  const Name mx = m.table()->name("x");
  EXPECT_EQ(m.table()->find(mx), 0u);
  for (Name n : {mx, theirs, loose}) {
    ASSERT_TRUE(m.contains(n)) << n.id();
    EXPECT_EQ(m.at(n), 5);
  }
  EXPECT_FALSE(m.contains(t.name(y)));
}

TEST(NameTable, AnEmptyTableAndATableOfNoneFindNothing) {
  // A table that never interned has no index yet; a set made without a
  // table holds no spelling.
  const NameTable t;
  EXPECT_EQ(t.find("x"), kNoName);
  EXPECT_EQ(t.find(""), kNoName);
  EXPECT_EQ(t.find_hinted(0, "x"), kNoName);
  const NameMarks none;
  EXPECT_FALSE(none.contains("x"));
  EXPECT_FALSE(none.contains(NameId{0}));
}

TEST(NameTable, NumbersStayAsTheIndexGrowsAndTheTableMoves) {
  // Spellings that share their first and last bytes and their lengths,
  // across several doublings of the index; a moved table answers alike.
  NameTable t;
  std::vector<std::string> all;
  for (int i = 0; i < 20000; ++i) all.push_back("a" + std::to_string(100000 + i) + "z");
  for (std::size_t i = 0; i < all.size(); ++i)
    ASSERT_EQ(t.intern(all[i]), static_cast<NameId>(i)) << all[i];
  NameTable moved = std::move(t);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(moved.intern(all[i]), static_cast<NameId>(i)) << all[i];
    EXPECT_EQ(moved.find(all[i]), static_cast<NameId>(i)) << all[i];
  }
  EXPECT_EQ(moved.find("a99999z"), kNoName);
  EXPECT_EQ(moved.size(), all.size());
  // The table moved from is empty and numbers from 0 again; one assigned
  // over takes the other's names and numbers.
  EXPECT_EQ(t.size(), 0u);
  EXPECT_EQ(t.find(all[0]), kNoName);
  EXPECT_EQ(t.intern(all[5]), 0u);
  EXPECT_EQ(t.spelling(0), all[5]);
  t = std::move(moved);
  EXPECT_EQ(moved.size(), 0u);
  EXPECT_EQ(t.size(), all.size());
  EXPECT_EQ(t.find(all[5]), 5u);
  EXPECT_EQ(t.spelling(19999), all[19999]);
  EXPECT_EQ(t.name(NameId{7}).spelling(), all[7]);
}

// The (spelling, value) pairs of a map, sorted.
std::vector<std::pair<std::string, int>> entries(const NameMap<int>& m) {
  std::vector<std::pair<std::string, int>> out;
  for (const auto& [name, v] : m) out.emplace_back(std::string(name), v);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(NameMap, AnswersBySpellingAndByNumberOfItsTable) {
  auto table = std::make_shared<NameTable>();
  NameMap<int> m(table);
  EXPECT_FALSE(m.contains("a"));
  EXPECT_EQ(m.find("a"), m.end());
  EXPECT_EQ(m.erase("a"), 0u);
  EXPECT_EQ(table->size(), 0u);  // look-ups and erasures add no name
  m.insert_or_assign("a", 1);
  m.insert_or_assign("", 2);  // the empty name is a name like any other
  m["b"] += 5;
  m.insert_or_assign("a", 3);
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m.at("a"), 3);
  EXPECT_EQ(*m.get(table->find("b")), 5);
  EXPECT_EQ(m.get(kNoName), nullptr);
  auto it = m.find("");
  ASSERT_NE(it, m.end());
  EXPECT_EQ(it->first, "");
  it->second = 7;
  EXPECT_EQ(entries(m), (std::vector<std::pair<std::string, int>>{{"", 7}, {"a", 3}, {"b", 5}}));
  EXPECT_EQ(m.erase("a"), 1u);
  EXPECT_FALSE(m.contains_id(table->find("a")));
}

TEST(NameMap, AssigningAcrossTablesKeepsTheTargetsNumbering) {
  // Two owners number the same spellings differently; a map assigned from
  // the other owner must still answer by this owner's numbers, whichever
  // way it is assigned, and a copy shares its source's table.
  auto mine = std::make_shared<NameTable>();
  auto theirs = std::make_shared<NameTable>();
  mine->intern("y");
  NameMap<int> source(theirs);
  source.insert_or_assign("x", 1);
  source.insert_or_assign("y", 2);
  for (int by_move = 0; by_move < 2; ++by_move) {
    NameMap<int> target(mine);
    target.insert_or_assign("z", 9);
    NameMap<int> from = source;
    EXPECT_EQ(from.table(), theirs);
    if (by_move)
      target = std::move(from);
    else
      target = from;
    EXPECT_EQ(target.table(), mine);
    EXPECT_EQ(entries(target), (std::vector<std::pair<std::string, int>>{{"x", 1}, {"y", 2}}));
    EXPECT_EQ(*target.get(mine->find("y")), 2);
    EXPECT_EQ(*target.get(mine->find("x")), 1);
  }
  // Swapping exchanges the tables too, so each map keeps its numbers.
  NameMap<int> a(mine), b(theirs);
  a.insert_or_assign("p", 1);
  a.swap(b);
  EXPECT_EQ(b.table(), mine);
  EXPECT_EQ(*b.get(mine->find("p")), 1);
  EXPECT_TRUE(a.empty());
}

}  // namespace
