// The index map of the function records: dense and far keys, erasure,
// ascending iteration across both parts and equality as a map.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "cc-core/ir/index_map.hpp"

namespace cc_core {
namespace {

using Map = IndexMap<std::uint32_t, std::uint32_t>;

std::vector<std::pair<std::uint32_t, std::uint32_t>> entries(const Map& m) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (const auto& [k, v] : m) out.emplace_back(k, v);
  return out;
}

TEST(IrIndexMap, DenseAndFarKeysIterateInOrder) {
  Map m;
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.begin(), m.end());
  m[3] = 30;
  m[4000000000u] = 1;  // far beyond the entries: kept aside
  m[0xFFFFFFFFu] = 2;  // the largest key is a key like any other
  m[1] = 10;
  m.emplace(1, 99);  // present: unchanged
  m.insert_or_assign(3, 33);
  m[500] = 5;  // far while the map is small
  EXPECT_EQ(m.size(), 5u);
  EXPECT_EQ(entries(m), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                            {1, 10}, {3, 33}, {500, 5}, {4000000000u, 1}, {0xFFFFFFFFu, 2}}));
  EXPECT_TRUE(m.contains(0xFFFFFFFFu));
  EXPECT_FALSE(m.contains(2));
  EXPECT_EQ(m.find(2), m.end());
  EXPECT_THROW(m.at(2), std::out_of_range);

  // Growing the dense part over a far key brings it in, in place.
  for (std::uint32_t k = 4; k < 600; ++k)
    if (k != 500) m[k] = k;
  EXPECT_EQ(m.at(500), 5u);
  EXPECT_EQ(m.size(), 600u - 4 + 3 + 1);
  std::uint32_t last = 0;
  std::size_t seen = 0;
  for (const auto& [k, v] : m) {
    EXPECT_TRUE(seen == 0 || k > last);
    last = k;
    ++seen;
  }
  EXPECT_EQ(seen, m.size());

  EXPECT_EQ(m.erase(500), 1u);
  EXPECT_EQ(m.erase(500), 0u);
  EXPECT_EQ(m.erase(4000000000u), 1u);
  EXPECT_FALSE(m.contains(500));
  EXPECT_EQ(m.at(0xFFFFFFFFu), 2u);
  m.clear();
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.begin(), m.end());
}

// The largest key, which fresh value ids are numbered after: from the far
// part when it holds any, else the last taken dense slot, stepping back over
// erased ones.
TEST(IrIndexMap, LargestKeyAcrossBothPartsAndErasure) {
  Map m;
  EXPECT_EQ(m.max_key(7), 7u);
  m[2] = 0;
  m[5] = 0;
  EXPECT_EQ(m.max_key(), 5u);
  m[4000000000u] = 0;
  EXPECT_EQ(m.max_key(), 4000000000u);
  m.erase(4000000000u);
  EXPECT_EQ(m.max_key(), 5u);
  m.erase(5);
  EXPECT_EQ(m.max_key(), 2u);
  m.erase(2);
  EXPECT_EQ(m.max_key(9), 9u);
  m[0] = 0;
  EXPECT_EQ(m.max_key(9), 0u);
}

// A value is built from the arguments as a declaration would build it: an
// argument that only a cast turns into the value is refused when compiling,
// and the value's own constructors take their arguments as given.
template <class M, class... A>
concept Emplaces = requires(M m, A&&... a) { m.try_emplace(0u, std::forward<A>(a)...); };

enum class Colour : std::uint8_t { kRed, kBlue };
struct Pair {
  int a = 0;
  long b = 0;
  Pair() = default;
  Pair(int x, long y) : a(x), b(y) {}
};

static_assert(Emplaces<IndexMap<std::uint32_t, const int*>, const int*>);
static_assert(!Emplaces<IndexMap<std::uint32_t, const int*>, const long*>);
static_assert(!Emplaces<IndexMap<std::uint32_t, const int*>, std::uintptr_t>);
static_assert(!Emplaces<IndexMap<std::uint32_t, int*>, const int*>);
static_assert(Emplaces<IndexMap<std::uint32_t, Colour>, Colour>);
static_assert(!Emplaces<IndexMap<std::uint32_t, Colour>, int>);
static_assert(Emplaces<IndexMap<std::uint32_t, Pair>, int, long>);
static_assert(!Emplaces<IndexMap<std::uint32_t, Pair>, int*, long>);

TEST(IrIndexMap, EmplaceBuildsTheValueFromItsArguments) {
  IndexMap<std::uint32_t, Pair> m;
  EXPECT_TRUE(m.try_emplace(3, 7, 9L).second);
  EXPECT_FALSE(m.try_emplace(3, 1, 1L).second);  // present: unchanged
  EXPECT_EQ(m.at(3).a, 7);
  EXPECT_EQ(m.at(3).b, 9);
  EXPECT_TRUE(m.try_emplace(4).second);  // no arguments: the value's default
  EXPECT_EQ(m.at(4).a, 0);
  IndexMap<std::uint32_t, std::vector<int>> v;
  v.try_emplace(1, 3u, 5);  // the counted constructor, not a list of two
  EXPECT_EQ(v.at(1), (std::vector<int>{5, 5, 5}));
}

TEST(IrIndexMap, EqualityIsBetweenEntries) {
  Map a, b;
  a[1] = 1;
  a[2] = 2;
  a[9] = 0;
  a.erase(9);  // an erased slot leaves no trace
  b[2] = 2;
  b[1] = 1;
  EXPECT_EQ(a, b);
  b[2] = 3;
  EXPECT_NE(a, b);
  Map c = a;
  c[7000000] = 1;
  EXPECT_NE(a, c);
  c.erase(7000000);
  EXPECT_EQ(a, c);

  LazyBox<std::vector<int>> none, filled;
  filled.get().push_back(1);
  EXPECT_NE(none, filled);
  LazyBox<std::vector<int>> copy = filled;
  EXPECT_EQ(copy, filled);
  copy.clear();
  EXPECT_EQ(copy, none);
  EXPECT_TRUE(copy.empty());
}

// Runs of keys in order, with gaps, keys put far ahead and then reached by
// the run, erasures and re-insertions: every step answers as an ordered map
// does, and iteration after each run is the ordered map's.
TEST(IrIndexMap, RunsOfKeysAnswerAsAnOrderedMap) {
  struct Run {
    std::uint32_t from, to, step;
    bool erase;
  };
  const std::vector<Run> runs = {
      {0, 40, 1, false},      {300, 303, 1, false}, {40, 299, 1, false},  {10, 30, 3, true},
      {299, 300, 1, false},   {303, 2000, 1, false}, {10, 40, 1, false},   {5000, 5001, 1, false},
      {4000000000u, 4000000002u, 1, false},         {2000, 2100, 2, false}, {0, 2100, 7, true},
      {2100, 5000, 1, false},
  };
  Map m;
  std::map<std::uint32_t, std::uint32_t> want;
  std::uint32_t tag = 0;
  for (const Run& r : runs) {
    for (std::uint32_t k = r.from; k < r.to; k += r.step) {
      ++tag;
      if (r.erase) {
        EXPECT_EQ(m.erase(k), want.erase(k)) << k;
        continue;
      }
      const bool fresh = want.try_emplace(k, tag).second;
      EXPECT_EQ(m.try_emplace(k, tag).second, fresh) << k;
      EXPECT_EQ(m.at(k), want.at(k)) << k;
    }
    ASSERT_EQ(m.size(), want.size());
    EXPECT_EQ(entries(m),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>(want.begin(), want.end())));
    EXPECT_EQ(m.max_key(), want.rbegin()->first);
  }
}


// The one-word vector under the dense part, holding values that own memory
// (the sanitizers see a lost or doubly freed item): every change of an empty
// one (which shares one block that is never written), appends that regrow it,
// an append and a fill naming one of its own items as it regrows, shrinking,
// clearing that keeps the room, copies and moves, step by step against
// std::vector.
TEST(IrIndexMap, RunVectorAnswersAsAVector) {
  enum class Op : std::uint8_t { Append, AppendOwn, Grow, GrowFromOwn, Shrink, Clear, Copy, Move };
  const std::vector<std::pair<Op, std::size_t>> steps = {
      {Op::Clear, 0},   {Op::Shrink, 0},     {Op::Copy, 0},   {Op::Move, 0},  // while empty
      {Op::Append, 1},  {Op::AppendOwn, 0}, {Op::Append, 5},  {Op::AppendOwn, 3}, {Op::Grow, 20},
      {Op::Copy, 0},    {Op::Shrink, 7},     {Op::GrowFromOwn, 40}, {Op::Move, 0}, {Op::Clear, 0},
      {Op::Append, 2},  {Op::Grow, 3},       {Op::AppendOwn, 1}, {Op::Shrink, 0}, {Op::Grow, 1},
  };
  RunVector<std::string> v;
  std::vector<std::string> want;
  EXPECT_TRUE(v.empty());
  EXPECT_EQ(v.begin(), v.end());
  int made = 0;
  auto fresh = [&] { return "item-" + std::to_string(++made) + std::string(24, 'x'); };
  for (const auto& [op, n] : steps) {
    switch (op) {
      case Op::Append:
        for (std::size_t i = 0; i < n; ++i) {
          const std::string s = fresh();
          v.emplace_back(s);
          want.push_back(s);
        }
        break;
      case Op::AppendOwn:  // when full, the append regrows the block it reads
        while (v.size() < v.capacity()) {
          const std::string s = fresh();
          v.emplace_back(s);
          want.push_back(s);
        }
        v.emplace_back(v[n]);
        want.push_back(want[n]);
        break;
      case Op::Grow: {
        const std::string s = fresh();
        v.resize(v.size() + n, s);
        want.resize(want.size() + n, s);
        break;
      }
      case Op::GrowFromOwn:
        v.resize(v.size() + n, v[0]);
        want.resize(want.size() + n, std::string(want[0]));
        break;
      case Op::Shrink:
        v.resize(n, std::string());
        want.resize(n);
        break;
      case Op::Clear: {
        const std::size_t room = v.capacity();
        v.clear();
        want.clear();
        EXPECT_EQ(v.capacity(), room);
        break;
      }
      case Op::Copy: {
        RunVector<std::string> c = v;
        EXPECT_TRUE(std::equal(c.begin(), c.end(), want.begin(), want.end()));
        c = RunVector<std::string>();
        c = v;
        v = c;  // the copy of a copy
        break;
      }
      case Op::Move: {
        RunVector<std::string> m = std::move(v);
        EXPECT_TRUE(v.empty());
        v = std::move(m);
        break;
      }
    }
    ASSERT_EQ(v.size(), want.size());
    EXPECT_TRUE(std::equal(v.begin(), v.end(), want.begin(), want.end()));
  }
  // A map of owning values copies and moves them with its dense part.
  IndexMap<std::uint32_t, std::string> m;
  for (std::uint32_t k = 0; k < 9; ++k) m[k] = fresh();
  IndexMap<std::uint32_t, std::string> copy = m;
  IndexMap<std::uint32_t, std::string> moved = std::move(m);
  EXPECT_EQ(copy, moved);
  copy.erase(3);
  EXPECT_NE(copy, moved);
}

// Room made ahead for a range of keys: keys already kept aside below it
// come in, the empty slots are no entries (size, iteration, the largest
// key), keys put in in any order then answer as an ordered map, and a key
// beyond the room is still kept.
TEST(IrIndexMap, RoomMadeAheadHoldsNoEntries) {
  Map m;
  m[700] = 7;        // far: the map is empty
  m[5000000u] = 5;   // far, and beyond the room below
  m.reserve_keys(1000);
  m.reserve_keys(10);  // less than there is: nothing changes
  EXPECT_EQ(m.size(), 2u);
  EXPECT_EQ(m.at(700), 7u);
  EXPECT_EQ(m.max_key(), 5000000u);
  EXPECT_EQ(m.erase(5000000u), 1u);
  EXPECT_EQ(m.max_key(), 700u);
  EXPECT_EQ(entries(m), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{700, 7}}));
  std::map<std::uint32_t, std::uint32_t> want{{700, 7}};
  for (std::uint32_t i = 0; i < 400; ++i) {
    const std::uint32_t k = (i * 617u) % 1200u;  // scattered, some past the room
    EXPECT_EQ(m.try_emplace(k, i).second, want.try_emplace(k, i).second) << k;
  }
  ASSERT_EQ(m.size(), want.size());
  EXPECT_EQ(entries(m),
            (std::vector<std::pair<std::uint32_t, std::uint32_t>>(want.begin(), want.end())));
  EXPECT_EQ(m.max_key(), want.rbegin()->first);
}

}  // namespace
}  // namespace cc_core
