// The stat index's lookups, its file and the atomic write.
//
// No file operation runs while the index lock is held: lookups take it
// shared, insertions and removals exclusively, and reading and hashing a
// file happen outside it, so workers hashing different files never wait on
// each other. The index file is written in key order.
#include "zmk/cas/stat_index.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>

#include <fmt/format.h>

#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace cc::cas {
namespace {

namespace zp = zmk::graph;

// Remembers the digest of each file's content, so that a file with unchanged size and time need
// not be read again, and carries this memory from run to run. load_stat_index parses the saved
// text into a sorted vector whose keys are views of that text. hash_file_cached and
// forget_stat_entry never touch the vector but put their results in the `changes_` map, which
// lookups ask first. save_stat_index merges both back into one sorted file. Entries hashed too
// soon after the file's own time count as racy: they are hashed again on next use and not saved.
constexpr std::string_view kStatIndexMagic = "ZMK_STAT_INDEX_V1";

// Negative seconds are replaced by the default Timestamp, because entries keep their seconds
// unsigned.
fs::Timestamp unix_time(fs::SystemTime t) {
  const fs::Timestamp ts = fs::timestamp_from_system_time(t);
  return ts.secs < 0 ? fs::Timestamp{} : ts;
}

// An optional "+", then decimal digits only; nothing on overflow.
template <class T>
std::optional<T> parse_unsigned(std::string_view s) {
  // from_chars takes no leading plus itself. A lone "+" leaves an empty string here and gives
  // nothing.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Shared by all threads of the process, so two temporary files written by it at once get different
// names.
std::atomic<std::uint64_t> write_counter{0};

}  // namespace

StatIndex::StatIndex(std::shared_ptr<fs::Clock> clock) : clock_(std::move(clock)) {}

// The keys in `loaded_` are views of the strings behind `text_` and `owned_keys_`. Moving the
// unique_ptrs leaves those strings where they are, so the views stay valid; strings held by value
// could move their characters.
StatIndex::StatIndex(StatIndex&& other) noexcept
    : clock_(std::move(other.clock_)),
      text_(std::move(other.text_)),
      owned_keys_(std::move(other.owned_keys_)),
      loaded_(std::move(other.loaded_)),
      changes_(std::move(other.changes_)),
      dirty_(other.dirty_) {}

StatIndex& StatIndex::operator=(StatIndex&& other) noexcept {
  clock_ = std::move(other.clock_);
  text_ = std::move(other.text_);
  owned_keys_ = std::move(other.owned_keys_);
  loaded_ = std::move(other.loaded_);
  changes_ = std::move(other.changes_);
  dirty_ = other.dirty_;
  return *this;
}

bool StatIndex::racy(const Record& r) const {
  if (!r.hashed_at) return false;
  const auto secs = static_cast<std::int64_t>(r.entry.secs);
  // A time without a usable fraction gets the wide margin: a file of second 100 is racy when
  // hashed at second 102 (100 + 2 >= 102), but not at 103.
  if (r.entry.nanos == 0 || r.entry.nanos >= 1'000'000'000) return secs + kRacySeconds >= r.hashed_at->secs;
  const std::int64_t whole = r.hashed_at->secs - secs;
  // From two whole seconds on, the gap is over one second whatever the fractions are, well past
  // the fine margin. A file time far in the future is racy at once. Both exits also keep the
  // product below small.
  if (whole > 1) return false;
  if (whole < -1) return true;
  // For a file time of 100.95 s hashed at 101.01 s, this is 1,000,000,000 + 10,000,000 -
  // 950,000,000 = 60,000,000 ns, which is within the margin and so racy. A negative gap, a file
  // time after the hashing, is racy too.
  const std::int64_t apart = whole * 1'000'000'000 + static_cast<std::int64_t>(r.hashed_at->nanos) -
                             static_cast<std::int64_t>(r.entry.nanos);
  return apart <= kRacyFineNanos;
}

const StatIndex::Loaded* StatIndex::loaded_entry(std::string_view key) const {
  // The binary search relies on `loaded_` being sorted by key, which load_stat_index sees to.
  auto it = std::lower_bound(loaded_.begin(), loaded_.end(), key,
                             [](const Loaded& l, std::string_view k) { return l.key < k; });
  return it != loaded_.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::pair<StatEntry, bool>> StatIndex::lookup(std::string_view key) const {
  if (auto it = changes_.find(key); it != changes_.end()) {
    // An empty record marks a forgotten key and must hide the entry that `loaded_` may still hold.
    if (!it->second) return std::nullopt;
    return std::pair{it->second->entry, racy(*it->second)};
  }
  // Entries of the file were saved only when not racy.
  if (const Loaded* l = loaded_entry(key)) return std::pair{l->entry, false};
  return std::nullopt;
}

std::optional<StatEntry> StatIndex::find(const std::string& key) const {
  std::shared_lock g(lock_);
  auto found = lookup(zp::normalize_path(key));
  if (!found) return std::nullopt;
  return found->first;
}

std::size_t StatIndex::size() const {
  std::shared_lock g(lock_);
  std::size_t n = loaded_.size();
  // Only changes that add or remove a key count. With 10 loaded entries, one of them rehashed, one
  // forgotten and two new files, the result is 10 - 1 + 2 = 11.
  for (const auto& [key, r] : changes_) {
    const bool in_file = loaded_entry(key) != nullptr;
    if (r && !in_file) ++n;
    if (!r && in_file) --n;
  }
  return n;
}

std::optional<StatEntry> hash_file_cached(StatIndex& index, fs::FileSystem& fs, std::string_view path) {
  auto meta = fs.metadata(zp::normalize_path(path));
  if (!meta) return std::nullopt;
  return hash_file_cached(index, fs, path, *meta);
}

std::optional<StatEntry> hash_file_cached(StatIndex& index, fs::FileSystem& fs, std::string_view path,
                                          const fs::FsMetadata& meta_in) {
  const std::string key = zp::normalize_path(path);
  const fs::FsMetadata* meta = &meta_in;
  const fs::Timestamp mtime = unix_time(meta->modified);
  {
    std::shared_lock g(index.lock_);
    // A match needs the same seconds, nanoseconds and size, and an entry that is not racy;
    // otherwise the file is read again below.
    if (auto found = index.lookup(key)) {
      const StatEntry& e = found->first;
      if (e.secs == static_cast<std::uint64_t>(mtime.secs) && e.nanos == mtime.nanos && e.size == meta->len &&
          !found->second)
        return e;
    }
  }
  // The clock is read before the file, so the racy margin counts from the earliest moment the
  // bytes may have been seen. Taken after a slow read, the entry would look older than it is.
  const fs::Timestamp hashed_at = index.clock_->now();
  auto bytes = fs.read(key);
  if (!bytes) return std::nullopt;
  // The time comes from the metadata taken before the read. If the file is changed in between, its
  // new time differs from the stored one and the next lookup hashes it again.
  StatIndex::Record r{{hash128(*bytes), static_cast<std::uint64_t>(mtime.secs), bytes->size(), mtime.nanos}, hashed_at};
  std::unique_lock g(index.lock_);
  // Two workers may hash the same file at once, as no lock is held during the read; the later
  // insertion replaces the earlier.
  index.changes_.insert_or_assign(key, r);
  index.dirty_ = true;
  return r.entry;
}

void forget_stat_entry(StatIndex& index, std::string_view path) {
  const std::string key = zp::normalize_path(path);
  std::unique_lock g(index.lock_);
  // Forgetting an unknown key changes nothing and does not cause a save.
  if (!index.lookup(key)) return;
  index.changes_.insert_or_assign(key, std::nullopt);
  index.dirty_ = true;
}

StatIndex load_stat_index(fs::FileSystem& fs, std::string_view cache_root, std::shared_ptr<fs::Clock> clock) {
  StatIndex index(std::move(clock));
  auto text = fs.read_to_string(zp::join_path(cache_root, "stat_index"));
  if (!text) return index;
  // The text must be in its final place on the heap before the first view of it is taken.
  index.text_ = std::make_unique<std::string>(std::move(*text));
  std::string_view rest = *index.text_;
  bool first = true, damaged = false, sorted = true;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    line = zmk::trim(line);
    if (first) {
      if (line != kStatIndexMagic) {
        // `dirty_` keeps its initial true here, so the next save replaces the foreign file.
        index.text_.reset();
        return index;
      }
      first = false;
      continue;
    }
    if (line.empty()) continue;
    std::string_view fields[5];
    std::size_t n = 0;
    // Only the first four blanks separate fields. The rest of the line is the path, which may hold
    // blanks: a line ending in "src/my file.c" keeps that whole key.
    for (; n < 4; ++n) {
      const std::size_t blank = line.find(' ');
      if (blank == std::string_view::npos) break;
      fields[n] = line.substr(0, blank);
      line = line.substr(blank + 1);
    }
    if (n < 4) {
      damaged = true;
      continue;
    }
    fields[4] = line;
    const auto secs = parse_unsigned<std::uint64_t>(fields[0]);
    const auto nanos = parse_unsigned<std::uint32_t>(fields[1]);
    const auto size = parse_unsigned<std::uint64_t>(fields[2]);
    const auto digest = digest_from_hex(fields[3]);
    if (!secs || !nanos || !size || !digest) {
      damaged = true;
      continue;
    }
    std::string_view key = fields[4];
    if (!zp::is_normal_path(key)) {
      // Each copy has its own allocation, so growing `owned_keys_` does not move a string that a
      // key already views.
      index.owned_keys_.push_back(std::make_unique<std::string>(zp::normalize_path(key)));
      key = *index.owned_keys_.back();
    }
    // Equal keys also clear the flag, so repeats are found here as well as disorder.
    if (!index.loaded_.empty() && !(index.loaded_.back().key < key)) sorted = false;
    index.loaded_.push_back({key, {*digest, *secs, *size, *nanos}});
  }
  // The file is written in key order; one edited by hand keeps the last
  // line of each key.
  if (!sorted) {
    // The sort must be stable: lines of one key keep their file order, and the last one then wins
    // below.
    std::stable_sort(index.loaded_.begin(), index.loaded_.end(),
                     [](const StatIndex::Loaded& a, const StatIndex::Loaded& b) { return a.key < b.key; });
    std::vector<StatIndex::Loaded> unique;
    for (const StatIndex::Loaded& l : index.loaded_) {
      if (!unique.empty() && unique.back().key == l.key)
        unique.back() = l;
      else
        unique.push_back(l);
    }
    index.loaded_ = std::move(unique);
  }
  // A file read whole and without damage is what a save would write again.
  index.dirty_ = first || damaged;
  return index;
}

void save_stat_index(const StatIndex& index, fs::FileSystem& fs, std::string_view cache_root) {
  {
    // The lock is released before the directory is made and taken again to build the text, so no
    // file operation runs under it.
    std::shared_lock g(index.lock_);
    if (!index.dirty_) return;
  }
  if (!fs.create_dir_all(std::string(cache_root))) return;
  std::string text = std::string(kStatIndexMagic) + "\n";
  {
    std::shared_lock g(index.lock_);
    auto line = [&](std::string_view key, const StatEntry& e) {
      text += fmt::format("{} {} {} {} {}\n", e.secs, e.nanos, e.size, digest_to_hex(e.digest), zp::to_slash_path(key));
    };
    // The file's entries and this run's changes, merged in key order.
    auto l = index.loaded_.begin();
    auto c = index.changes_.begin();
    while (l != index.loaded_.end() || c != index.changes_.end()) {
      // Standard merge of two sorted sequences: a loaded entry goes out while its key is smaller
      // than the next change.
      if (c == index.changes_.end() || (l != index.loaded_.end() && l->key < std::string_view(c->first))) {
        line(l->key, l->entry);
        ++l;
        continue;
      }
      // On equal keys the change replaces the loaded entry. With a, b and d loaded, b forgotten
      // and c new, the file gets a, c and d.
      if (l != index.loaded_.end() && l->key == c->first) ++l;
      if (c->second && !index.racy(*c->second)) line(c->first, c->second->entry);
      ++c;
    }
  }
  (void)write_file_atomic(fs, zp::join_path(cache_root, "stat_index"),
                          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

fs::IoResult<void> write_file_atomic(fs::FileSystem& fs, const std::string& path, std::span<const std::uint8_t> bytes) {
  return write_file_atomic(fs, path, bytes, static_cast<std::uint32_t>(::getpid()));
}

fs::IoResult<void> write_file_atomic(fs::FileSystem& fs, const std::string& path, std::span<const std::uint8_t> bytes,
                                     std::uint32_t pid) {
  // fetch_add returns the value before the addition, so the first number is 1.
  const std::uint64_t n = write_counter.fetch_add(1) + 1;
  std::string name = zp::file_name(path);
  if (name.empty() || !fs::is_valid_utf8(name)) name = "zmk_tmp";
  const std::string tmp_name = fmt::format(".{}.tmp.{}.{}", name, pid, n);
  const std::string dir = zp::parent_path(path);
  // The temporary file lies in the target's own directory, since a rename works only within one
  // file system.
  const std::string tmp = dir.empty() ? tmp_name : zp::join_path(dir, tmp_name);
  if (auto w = fs.write(tmp, bytes); !w) {
    (void)fs.remove_file(tmp);
    // The caller gets the error of the write, not that of the clean-up.
    return w;
  }
  if (auto r = fs.rename(tmp, path); !r) {
    (void)fs.remove_file(tmp);
    return r;
  }
  return base::ok;
}

}  // namespace cc::cas
