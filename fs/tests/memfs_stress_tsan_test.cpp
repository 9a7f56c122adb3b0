// Concurrency of MemFs: threads rename, remove, list, link and write in
// overlapping trees at once, including renames of a directory onto an
// ancestor of its own parent racing remove_dir and remove_dir_all of the
// directories in between (the shape that deadlocks when rename locks a
// destination directory after its parents).
//
// The run is bounded by time, not by operation count, so it stays short
// under ThreadSanitizer. A watchdog ends the process with a report when the
// workers do not come back in time, so a deadlock fails the test instead of
// hanging it. Afterwards every file's link count must equal the names found
// for it in the tree.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "fs/mem_fs.hpp"

// ThreadSanitizer's lock-order graph keeps every pair of locks ever held
// together. Directories move here, so a pair that was parent and child can
// later be child and parent with no deadlock possible at any moment; the
// graph calls that a cycle. Data races are still reported, and a real
// deadlock is caught by the watchdog below.
extern "C" const char* __tsan_default_options() {
  return "detect_deadlocks=0";
}

namespace fs {
namespace {

using namespace std::chrono_literals;

constexpr auto kRunTime = 1500ms;
constexpr auto kWatchdogLimit = 20s;

std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class Watchdog {
 public:
  explicit Watchdog(std::vector<std::atomic<std::uint64_t>>& progress)
      : progress_(progress), thread_([this] { watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void watch() {
    std::unique_lock lock(mu_);
    if (cv_.wait_for(lock, kWatchdogLimit, [this] { return done_; })) return;
    std::fprintf(stderr, "MemFs stress: workers did not finish within %lld s (deadlock?)\n",
                 static_cast<long long>(kWatchdogLimit.count()));
    for (std::size_t i = 0; i < progress_.size(); ++i) {
      std::fprintf(stderr, "  worker %zu: %llu operations\n", i,
                   static_cast<unsigned long long>(progress_[i].load()));
    }
    std::fflush(stderr);
    std::_Exit(3);
  }

  std::vector<std::atomic<std::uint64_t>>& progress_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// Directory paths the workers share; they overlap on purpose.
const std::vector<std::string> kDirs = {
    "/d",   "/d/e",   "/d/e/x", "/d/e/f",  "/d/e/f/x", "/a",      "/a/b",     "/a/b/c", "/b",
    "/b/c", "/b/c/d", "/t1",    "/t1/src", "/t2",      "/t2/dst", "/a/b/c/d", "/b/a",   "/b/a/b",
};
const std::vector<std::string> kFiles = {"f1", "f2", "f3"};

template <class T>
const T& pick(std::minstd_rand& rng, const std::vector<T>& v) {
  return v[rng() % v.size()];
}

void ignore(const IoResult<void>&) {}

TEST(MemFsStress, RenamesRemovalsListingsAndWritesInOverlappingTrees) {
  MemFs fs(Flavor::posix());
  for (const auto& d : kDirs) ASSERT_TRUE(fs.create_dir_all(d).ok());

  using Worker = void (*)(MemFs&, std::minstd_rand&);
  const std::vector<Worker> workers = {
      // A directory onto an ancestor of its parent, and onto its parent.
      [](MemFs& fs, std::minstd_rand& rng) {
        ignore(fs.create_dir_all("/d/e/x"));
        ignore(fs.create_dir_all("/d/e/f/x"));
        switch (rng() % 4) {
          case 0:
            ignore(fs.rename("/d/e/x", "/d"));
            break;
          case 1:
            ignore(fs.rename("/d/e/f/x", "/d"));
            break;
          case 2:
            ignore(fs.rename("/d/e/x", "/d/e"));
            break;
          default:
            ignore(fs.rename("/d/e/f/x", "/d/e"));
            break;
        }
      },
      // ... while the directories in between are removed and made again.
      [](MemFs& fs, std::minstd_rand& rng) {
        switch (rng() % 4) {
          case 0:
            ignore(fs.remove_dir("/d/e"));
            break;
          case 1:
            ignore(fs.remove_dir_all("/d/e"));
            break;
          case 2:
            ignore(fs.remove_dir("/d/e/f"));
            break;
          default:
            ignore(fs.create_dir_all("/d/e/f"));
            break;
        }
      },
      // Renames between overlapping trees in both directions.
      [](MemFs& fs, std::minstd_rand& rng) {
        const std::string& from = pick(rng, kDirs);
        const std::string& to = pick(rng, kDirs);
        ignore(fs.rename(from, to));
        ignore(fs.create_dir_all(from));
      },
      [](MemFs& fs, std::minstd_rand& rng) {
        ignore(fs.rename("/a/b", "/b/a/b"));
        ignore(fs.rename("/b/c", "/a/b/c"));
        ignore(fs.rename("/b/a/b", "/a/b"));
        ignore(fs.rename("/a/b/c", "/b/c"));
        ignore(fs.create_dir_all(pick(rng, kDirs)));
      },
      // A directory onto an empty directory elsewhere, which must be locked.
      [](MemFs& fs, std::minstd_rand& rng) {
        ignore(fs.create_dir_all("/t1/src"));
        ignore(fs.rename("/t1/src", "/t2/dst"));
        ignore(fs.rename("/t2/dst", "/t1/src"));
        if (rng() % 2) ignore(fs.remove_dir("/t2/dst"));
        ignore(fs.create_dir("/t2/dst"));
      },
      // Writers: whole-file writes and handles.
      [](MemFs& fs, std::minstd_rand& rng) {
        const std::string path = pick(rng, kDirs) + "/" + pick(rng, kFiles);
        if (rng() % 2) {
          ignore(fs.write(path, bytes("some bytes")));
        } else if (auto h =
                       fs.open(path, OpenOptions{.read = true, .append = true, .create = true});
                   h.ok()) {
          ignore((*h)->write_all(std::string_view("appended")));
          ignore((*h)->set_len(rng() % 8));
          std::uint8_t buf[4];
          (void)(*h)->read(buf);
          (void)(*h)->metadata();
        }
      },
      // Listers and readers.
      [](MemFs& fs, std::minstd_rand& rng) {
        const std::string& d = pick(rng, kDirs);
        if (auto entries = fs.read_dir(d); entries.ok()) {
          for (const auto& e : *entries) (void)fs.metadata(e.path);
        }
        (void)fs.read(d + "/" + pick(rng, kFiles));
        (void)fs.exists(d + "/..");
        (void)fs.canonicalize(d);
      },
      // Names: hard links, links, removals.
      [](MemFs& fs, std::minstd_rand& rng) {
        const std::string a = pick(rng, kDirs) + "/" + pick(rng, kFiles);
        const std::string b = pick(rng, kDirs) + "/" + pick(rng, kFiles);
        switch (rng() % 4) {
          case 0:
            ignore(fs.hard_link(a, b));
            break;
          case 1:
            ignore(fs.remove_file(a));
            break;
          case 2:
            ignore(fs.symlink_dir(pick(rng, kDirs), pick(rng, kDirs) + "/l"));
            break;
          default:
            ignore(fs.rename(a, b));
            break;
        }
      },
  };

  std::vector<std::atomic<std::uint64_t>> progress(workers.size());
  std::atomic<bool> stop{false};
  {
    Watchdog watchdog(progress);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < workers.size(); ++i) {
      threads.emplace_back([&, i] {
        std::minstd_rand rng(static_cast<unsigned>(i + 1));
        while (!stop.load(std::memory_order_relaxed)) {
          workers[i](fs, rng);
          progress[i].fetch_add(1, std::memory_order_relaxed);
        }
      });
    }
    std::this_thread::sleep_for(kRunTime);
    stop = true;
    for (auto& t : threads) t.join();
  }
  for (std::size_t i = 0; i < progress.size(); ++i) EXPECT_GT(progress[i].load(), 0u) << i;

  // Every file's link count is the number of names it has in the tree.
  std::map<const FileBuffer*, std::uint64_t> names;
  std::map<const FileBuffer*, std::string> some_name;
  std::vector<std::string> pending{"/"};
  while (!pending.empty()) {
    std::string dir = pending.back();
    pending.pop_back();
    auto entries = fs.read_dir(dir);
    ASSERT_TRUE(entries.ok()) << dir << ": " << entries.error().text();
    for (const auto& e : *entries) {
      auto r = fs.resolve(e.path, false);
      ASSERT_TRUE(r.ok()) << e.path;
      if (r->node.is_dir()) pending.push_back(e.path);
      if (r->node.is_file()) {
        ++names[r->node.file().get()];
        some_name[r->node.file().get()] = e.path;
      }
    }
  }
  for (const auto& [file, count] : names) {
    EXPECT_EQ(fs.symlink_metadata(some_name[file]).value().nlink, count) << some_name[file];
  }
}

}  // namespace
}  // namespace fs
