// The stat index: per file, its content digest with the size and time it
// had when hashed, so a file whose size and time are unchanged is not read
// again. It is shared by the workers of one build run and kept between runs
// as the text file "stat_index" of the cache root. Also the atomic write
// through a temporary file that the cache's records use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/file_system.hpp"
#include "fs/time.hpp"
#include "zmk/cas/cas_hash.hpp"

namespace cc::cas {

struct StatEntry {
  Digest128 digest{};
  std::uint64_t secs = 0;
  std::uint64_t size = 0;
  std::uint32_t nanos = 0;
  friend bool operator==(const StatEntry&, const StatEntry&) = default;
};

// How close to its hashing a file's time may lie before the entry is not
// trusted: a file rewritten with the same size within the file system's
// time resolution keeps its time, so such an entry is hashed again on its
// next use and is not saved. FAT volumes keep times to 2 seconds.
inline constexpr std::int64_t kRacySeconds = 2;
// A time with a fraction of a second comes from a volume that keeps fine
// times, stamped from the kernel's coarse clock (a tick of at most 10 ms):
// there a margin of 100 ms is enough.
inline constexpr std::int64_t kRacyFineNanos = 100'000'000;

class StatIndex {
 public:
  explicit StatIndex(std::shared_ptr<fs::Clock> clock = fs::shared_system_clock());
  // Moved only before it is shared (a fresh lock for the entries).
  StatIndex(StatIndex&& other) noexcept;
  StatIndex& operator=(StatIndex&& other) noexcept;

  // The remembered entry of a key, if any (for tests and the index file).
  std::optional<StatEntry> find(const std::string& key) const;
  std::size_t size() const;

 private:
  friend std::optional<StatEntry> hash_file_cached(StatIndex&, fs::FileSystem&, std::string_view,
                                                   const fs::FsMetadata&);
  friend void forget_stat_entry(StatIndex&, std::string_view);
  friend StatIndex load_stat_index(fs::FileSystem&, std::string_view, std::shared_ptr<fs::Clock>);
  friend void save_stat_index(const StatIndex&, fs::FileSystem&, std::string_view);

  struct Record {
    StatEntry entry;
    // When the file was hashed in this run; nothing for an entry loaded
    // from the index file (it was saved only when it was not racy).
    std::optional<fs::Timestamp> hashed_at;
  };
  // An entry of the index file, its key a view of the kept file text (or
  // of an owned copy where the file's key was not in normal form).
  struct Loaded {
    std::string_view key;
    StatEntry entry;
  };
  bool racy(const Record& r) const;
  // The entry of a normalised key, with whether it is racy; the caller
  // holds the lock.
  std::optional<std::pair<StatEntry, bool>> lookup(std::string_view key) const;
  const Loaded* loaded_entry(std::string_view key) const;

  std::shared_ptr<fs::Clock> clock_;
  mutable std::shared_mutex lock_;
  // The index file as it was read, sorted by key and without repeats; it
  // never changes. What this run hashed or forgot lies over it in
  // `changes_` (nothing for a key forgotten).
  std::unique_ptr<std::string> text_;
  std::vector<std::unique_ptr<std::string>> owned_keys_;
  std::vector<Loaded> loaded_;
  std::map<std::string, std::optional<Record>, std::less<>> changes_;
  // Whether the entries differ from the index file's (or there is no file
  // yet): an unchanged index is not written again.
  bool dirty_ = true;
};

// The file's entry: the remembered one while its size and time match and it
// is not racy, else the file read and hashed afresh. Nothing when the file
// cannot be examined or read.
std::optional<StatEntry> hash_file_cached(StatIndex& index, fs::FileSystem& fs, std::string_view path);
// The same for a file whose metadata (links followed) the caller has.
std::optional<StatEntry> hash_file_cached(StatIndex& index, fs::FileSystem& fs, std::string_view path,
                                          const fs::FsMetadata& meta);
void forget_stat_entry(StatIndex& index, std::string_view path);

// The index of the cache root's "stat_index", or an empty one when the file
// is missing, foreign or damaged; damaged lines are skipped.
StatIndex load_stat_index(fs::FileSystem& fs, std::string_view cache_root,
                          std::shared_ptr<fs::Clock> clock = fs::shared_system_clock());
// Writes the index (racy entries left out) atomically when it changed since
// it was loaded; failures are ignored.
void save_stat_index(const StatIndex& index, fs::FileSystem& fs, std::string_view cache_root);

// Writes the bytes to a temporary file beside `path` (".{name}.tmp.{pid}.{n}")
// and renames it over `path`: either the whole new file or the old state
// stays under the name. The directory must exist.
fs::IoResult<void> write_file_atomic(fs::FileSystem& fs, const std::string& path,
                                     std::span<const std::uint8_t> bytes);
fs::IoResult<void> write_file_atomic(fs::FileSystem& fs, const std::string& path,
                                     std::span<const std::uint8_t> bytes, std::uint32_t pid);

}  // namespace cc::cas
