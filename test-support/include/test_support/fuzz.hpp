// A small mutation-fuzzing kit for tests that run a target over a kept
// corpus for a short fixed time: the corpus loader, a deterministic
// mutator (bit flips, byte insertions and deletions, splices between
// inputs, dictionary insertions, repeats), the run time from the
// environment, and the reporting of the input at hand when a run dies
// (sanitizer death hook) or hangs (watchdog thread).
//
//   KZ_FUZZ_SECONDS        run time of one target (default given by the test)
//   KZ_FUZZ_CASES          a number of mutants to run instead of a time
//   KZ_FUZZ_HANG_SECONDS   one input using more CPU time than this aborts (20)
//
// The hang limit counts the process's CPU time, not the wall clock, so a
// loaded machine that merely runs an input slowly does not report a hang.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KZ_FUZZ_HAS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KZ_FUZZ_HAS_SANITIZER 1
#endif
#endif
#ifdef KZ_FUZZ_HAS_SANITIZER
#include <sanitizer/common_interface_defs.h>
#endif

namespace test_support::fuzz {

struct CorpusFile {
  std::string name;  // file name, without the directory
  std::string bytes;
};

// The regular files directly in dir (subdirectories are not entered), in
// name order.
inline std::vector<CorpusFile> load_corpus(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<CorpusFile> out;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    out.push_back({f.filename().string(), std::string(std::istreambuf_iterator<char>(in), {})});
  }
  return out;
}

inline double env_seconds(const char* name, double fallback) {
  if (const char* v = std::getenv(name)) {
    char* end = nullptr;
    double d = std::strtod(v, &end);
    if (end != v && d >= 0) return d;
  }
  return fallback;
}

inline double run_seconds(double fallback) {
  return env_seconds("KZ_FUZZ_SECONDS", fallback);
}

// How long a run goes on: its time (KZ_FUZZ_SECONDS, else the test's
// default), or, when KZ_FUZZ_CASES is set, that many mutants whatever the
// time, so that a long run can be asked for by count.
class Budget {
 public:
  explicit Budget(double default_seconds)
      : until_(std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double>(run_seconds(default_seconds)))) {
    if (const char* v = std::getenv("KZ_FUZZ_CASES")) {
      char* end = nullptr;
      const unsigned long long n = std::strtoull(v, &end, 10);
      if (end != v) cases_ = static_cast<std::size_t>(n);
    }
  }
  // Whether another mutant runs after `done` of them.
  bool more(std::size_t done) const {
    if (cases_ > 0) return done < cases_;
    return std::chrono::steady_clock::now() < until_;
  }

 private:
  std::chrono::steady_clock::time_point until_;
  std::size_t cases_ = 0;
};

// --- The input at hand, for reports ------------------------------------------------

namespace detail {
inline std::atomic<const std::string*> current{nullptr};
inline std::atomic<std::int64_t> started_ms{0};
inline std::atomic<const char*> target{""};

// CPU time of the whole process: the watchdog thread sleeps, so this is the
// time the input at hand has been running on a processor.
inline std::int64_t now_ms() {
  timespec ts{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0)
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}
}  // namespace detail

// Prints the input being run (as text with escapes, then as hex) to stderr.
inline void print_current_input() {
  const std::string* in = detail::current.load();
  if (!in) return;
  std::fprintf(stderr, "\nfuzz target %s failed on this input (%zu bytes):\n",
               detail::target.load(), in->size());
  for (unsigned char c : *in) {
    if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f && c != '\\'))
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fprintf(stderr, "\n-- hex:\n");
  for (std::size_t i = 0; i < in->size(); ++i)
    std::fprintf(stderr, "%02x%s", static_cast<unsigned char>((*in)[i]),
                 (i % 32 == 31) ? "\n" : " ");
  std::fprintf(stderr, "\n");
}

// Marks an input as the one at hand while it lives.
class CurrentInput {
 public:
  explicit CurrentInput(const std::string& in) {
    detail::started_ms = detail::now_ms();
    detail::current = &in;
  }
  ~CurrentInput() { detail::current = nullptr; }
  CurrentInput(const CurrentInput&) = delete;
  CurrentInput& operator=(const CurrentInput&) = delete;
};

// While it lives: names the target in reports, installs the sanitizer
// death hook, and aborts with a report when one input runs too long.
class Session {
 public:
  explicit Session(const char* target_name)
      : limit_ms_(static_cast<std::int64_t>(env_seconds("KZ_FUZZ_HANG_SECONDS", 20.0) * 1000)) {
    detail::target = target_name;
#ifdef KZ_FUZZ_HAS_SANITIZER
    __sanitizer_set_death_callback(print_current_input);
#endif
    thread_ = std::thread([this] { watch(); });
  }
  ~Session() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 private:
  void watch() {
    std::unique_lock<std::mutex> lock(m_);
    while (!cv_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
      if (limit_ms_ > 0 && detail::current.load() &&
          detail::now_ms() - detail::started_ms.load() > limit_ms_) {
        std::fprintf(stderr, "\nfuzz target %s: one input ran longer than %lld ms of CPU time\n",
                     detail::target.load(), static_cast<long long>(limit_ms_));
        print_current_input();
        std::abort();
      }
    }
  }
  std::int64_t limit_ms_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::thread thread_;
};

// --- Mutation ------------------------------------------------------------------------

// Deterministic for a given seed, dictionary and sequence of calls.
class Mutator {
 public:
  Mutator(std::uint64_t seed, std::vector<std::string> dict, std::size_t max_size)
      : rng_(seed), dict_(std::move(dict)), max_size_(max_size) {}

  std::size_t below(std::size_t n) {
    return n ? std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_) : 0;
  }

  // One to four edits of base; pool gives the splice sources. The result
  // is cut to the size bound.
  std::string mutate(const std::string& base, const std::vector<std::string>& pool) {
    std::string s = base;
    const int rounds = 1 + static_cast<int>(below(4));
    for (int r = 0; r < rounds; ++r) edit(s, pool);
    if (s.size() > max_size_) s.resize(max_size_);
    return s;
  }

 private:
  void edit(std::string& s, const std::vector<std::string>& pool) {
    switch (below(9)) {
      case 0:  // flip a bit
        if (!s.empty()) s[below(s.size())] ^= static_cast<char>(1u << below(8));
        break;
      case 1: {  // insert a few random bytes
        const std::size_t n = 1 + below(4);
        const std::size_t at = below(s.size() + 1);
        for (std::size_t i = 0; i < n; ++i)
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(below(256)));
        break;
      }
      case 2: {  // delete a range
        if (s.empty()) break;
        const std::size_t at = below(s.size());
        s.erase(at, 1 + below(std::min<std::size_t>(16, s.size() - at)));
        break;
      }
      case 3: {  // splice in a stretch of another input
        if (pool.empty()) break;
        const std::string& o = pool[below(pool.size())];
        if (o.empty()) break;
        const std::size_t from = below(o.size());
        const std::size_t len = 1 + below(std::min<std::size_t>(96, o.size() - from));
        s.insert(below(s.size() + 1), o, from, len);
        break;
      }
      case 4: {  // cross over: this input's head, another's tail
        if (pool.empty()) break;
        const std::string& o = pool[below(pool.size())];
        s = s.substr(0, below(s.size() + 1)) + o.substr(below(o.size() + 1));
        break;
      }
      case 5:
      case 6:  // a dictionary word
        if (!dict_.empty()) s.insert(below(s.size() + 1), dict_[below(dict_.size())]);
        break;
      case 7: {  // replace a byte by a dictionary word
        if (s.empty() || dict_.empty()) break;
        const std::size_t at = below(s.size());
        s.replace(at, 1, dict_[below(dict_.size())]);
        break;
      }
      case 8: {  // repeat a short range (deeper nesting, longer lists)
        if (s.empty()) break;
        const std::size_t at = below(s.size());
        const std::string chunk = s.substr(at, 1 + below(std::min<std::size_t>(12, s.size() - at)));
        const std::size_t times = 1 + below(24);
        std::string rep;
        for (std::size_t i = 0; i < times; ++i) rep += chunk;
        s.insert(at, rep);
        break;
      }
    }
  }

  std::mt19937_64 rng_;
  std::vector<std::string> dict_;
  std::size_t max_size_;
};

}  // namespace test_support::fuzz
