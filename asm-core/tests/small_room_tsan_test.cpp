// The room of the parser's small records, used from several threads: a
// record taken on one thread and given back on another, and the records
// of threads that ended, serve later takes without two live records ever
// sharing bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "asm-core/statement.hpp"

namespace asm_core {
namespace {

struct Taken {
  unsigned char* p;
  std::size_t bytes;
  unsigned char mark;
};

void fill(const Taken& t) {
  std::memset(t.p, t.mark, t.bytes);
}

bool intact(const Taken& t) {
  for (std::size_t i = 0; i < t.bytes; ++i)
    if (t.p[i] != t.mark) return false;
  return true;
}

// Sizes of every class the room keeps, one past its largest and one that
// is no multiple of its step.
constexpr std::size_t kSizes[] = {8, 16, 40, 72, 104, 128, 136, 44};

TEST(SmallRoom, RecordsCrossThreadsAndOutliveTheirThreads) {
  std::mutex lock;
  std::vector<Taken> handed;  // taken by one thread, given back by another
  std::vector<Taken> kept;    // taken by threads that ended, still live
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Taken> mine;
      for (int i = 0; i < 3000; ++i) {
        const std::size_t bytes = kSizes[(i + t) % std::size(kSizes)];
        Taken r{static_cast<unsigned char*>(small_room::take(bytes)), bytes,
                static_cast<unsigned char>(1 + (t * 31 + i) % 250)};
        fill(r);
        mine.push_back(r);
      }
      std::vector<Taken> others;
      {
        std::lock_guard<std::mutex> g(lock);
        others.swap(handed);
        for (std::size_t i = 0; i < mine.size(); ++i) (i % 3 == 0 ? kept : handed).push_back(mine[i]);
      }
      for (const Taken& r : others) {
        EXPECT_TRUE(intact(r));
        small_room::give(r.p, r.bytes);
      }
    });
  }
  for (std::thread& th : threads) th.join();
  // The records given back by threads that ended come round again, the
  // lists of all four joined: none of them overlaps a record still live
  // or another one taken here (each is marked apart from the one before).
  std::vector<Taken> again;
  for (int i = 0; i < 6000; ++i) {
    const std::size_t bytes = kSizes[i % std::size(kSizes)];
    Taken r{static_cast<unsigned char*>(small_room::take(bytes)), bytes,
            static_cast<unsigned char>(1 + i % 251)};
    fill(r);
    again.push_back(r);
  }
  for (const Taken& r : kept) EXPECT_TRUE(intact(r));
  for (const Taken& r : handed) EXPECT_TRUE(intact(r));
  for (const Taken& r : again) EXPECT_TRUE(intact(r));
  for (const std::vector<Taken>* list : {&kept, &handed, &again})
    for (const Taken& r : *list) small_room::give(r.p, r.bytes);
}

}  // namespace
}  // namespace asm_core
