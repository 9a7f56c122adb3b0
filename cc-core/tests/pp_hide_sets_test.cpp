// The preprocessor's hide sets: each set made once, so that equal sets have
// equal numbers whichever way they were reached, and the set operations an
// expansion uses (adding a name, union, intersection) at their edges.
#include <gtest/gtest.h>

#include "cc-core/pp.hpp"

namespace {

using namespace cc_core;
using pp::HideSets;
using pp::kNoHides;

TEST(PpHideSets, EqualSetsShareOneNumber) {
  HideSets h;
  const auto a = h.with(kNoHides, 3);
  const auto ab = h.with(a, 7);
  const auto ba = h.with(h.with(kNoHides, 7), 3);
  EXPECT_NE(a, kNoHides);
  EXPECT_EQ(ab, ba);
  EXPECT_EQ(h.with(ab, 3), ab);  // already there
  EXPECT_EQ(h.unite(a, h.with(kNoHides, 7)), ab);
  EXPECT_EQ(h.size(ab), 2u);
  EXPECT_EQ(h.size(kNoHides), 0u);
}

TEST(PpHideSets, Operations) {
  HideSets h;
  auto set_of = [&](std::initializer_list<NameId> names) {
    pp::HideSetId s = kNoHides;
    for (NameId n : names) s = h.with(s, n);
    return s;
  };
  const auto x = set_of({1, 2, 5}), y = set_of({2, 5, 9});
  struct Case {
    pp::HideSetId got, want;
  };
  const Case cases[] = {
      {h.unite(x, y), set_of({1, 2, 5, 9})},
      {h.unite(x, kNoHides), x},
      {h.unite(kNoHides, y), y},
      {h.intersect(x, y), set_of({2, 5})},
      {h.intersect(x, set_of({7})), kNoHides},
      {h.intersect(x, kNoHides), kNoHides},
      {h.intersect(x, x), x},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(cases[k].got, cases[k].want) << k;
  for (NameId n : {1u, 2u, 5u}) EXPECT_TRUE(h.contains(x, n)) << n;
  for (NameId n : {0u, 3u, 9u}) EXPECT_FALSE(h.contains(x, n)) << n;
  EXPECT_FALSE(h.contains(kNoHides, 0));
}

}  // namespace
