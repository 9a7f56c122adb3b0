// The names of one unit, each kept once. An identifier becomes a small
// number on first sight; tables keyed by that number index a vector instead
// of hashing the text again, and the number gives back the spelling exactly
// as written.
//
// A table belongs to the unit's worker; nothing here is shared between
// units or locked.
#pragma once

#include <boost/container_hash/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>
#include <fmt/core.h>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cc-core/text_blocks.hpp"

namespace cc_core {

using NameId = std::uint32_t;
inline constexpr NameId kNoName = 0xFFFFFFFFu;

struct NameRef;

// One name as its table keeps it: the spelling's bytes, which never move,
// and the name's number (kNoName in a table that numbers nothing, see
// `loose_names`).
struct NameEntry {
  const char* data;
  std::uint32_t size;
  NameId id;
};

// A name as the syntax tree holds it: one pointer to its table's entry, so
// a node keeps no text of its own and needs no destructor for its names.
// The empty handle spells "" and has no number.
class Name {
 public:
  constexpr Name() = default;
  explicit constexpr Name(const NameEntry* e) : e_(e) {}

  std::string_view spelling() const { return e_ ? std::string_view(e_->data, e_->size) : std::string_view(); }
  // The number the unit's table gave the name; kNoName when it has none.
  NameId id() const { return e_ ? e_->id : kNoName; }
  bool empty() const { return !e_ || e_->size == 0; }
  std::size_t size() const { return e_ ? e_->size : 0; }
  // The spelling and the number, for operations keyed by name.
  inline NameRef ref() const;
  std::string str() const { return std::string(spelling()); }
  // Reads as its spelling wherever a text view is wanted.
  operator std::string_view() const { return spelling(); }
  // The table entry the handle points at (null for the empty handle).
  const NameEntry* entry() const { return e_; }

  friend bool operator==(Name a, Name b) { return a.e_ == b.e_ || a.spelling() == b.spelling(); }
  friend bool operator==(Name a, std::string_view b) { return a.spelling() == b; }
  friend bool operator==(Name a, const char* b) { return a.spelling() == std::string_view(b); }
  friend bool operator==(Name a, const std::string& b) { return a.spelling() == b; }

 private:
  const NameEntry* e_ = nullptr;
};
static_assert(sizeof(Name) == sizeof(void*) && std::is_trivially_destructible_v<Name>);

// The bytes of a spelling read a word at a time, never past its end.
inline std::uint64_t spelling_word8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}
inline std::uint32_t spelling_word4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
// Whether two spellings are the same bytes: names are short, so they are
// compared a word at a time in line (the last word overlapping the one
// before it) rather than through a library call.
inline bool same_spelling(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (spelling_word8(x + i) != spelling_word8(y + i)) return false;
    return spelling_word8(x + n - 8) == spelling_word8(y + n - 8);
  }
  if (n >= 4) return spelling_word4(x) == spelling_word4(y) && spelling_word4(x + n - 4) == spelling_word4(y + n - 4);
  if (n == 0) return true;
  return x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1];
}

class NameTable {
 public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  // A table moved from is left empty.
  NameTable(NameTable&& o) noexcept
      : blocks_(std::move(o.blocks_)),
        count_(std::exchange(o.count_, 0)),
        slots_(std::move(o.slots_)),
        entries_(std::move(o.entries_)),
        numbered_(o.numbered_) {
    o.slots_.clear();
    o.entries_.clear();
  }
  NameTable& operator=(NameTable&& o) noexcept {
    if (this == &o) return *this;
    blocks_ = std::move(o.blocks_);
    count_ = std::exchange(o.count_, 0);
    slots_ = std::move(o.slots_);
    o.slots_.clear();
    entries_ = std::move(o.entries_);
    o.entries_.clear();
    numbered_ = o.numbered_;
    return *this;
  }

  // The number of the spelling, given it now when it has none yet. Numbers
  // count up from 0 in the order spellings are first seen.
  NameId intern(std::string_view spelling) {
    // At most half the slots are taken, so a probe ends soon on an empty one.
    if (2 * (count_ + 1) > slots_.size()) [[unlikely]] grow();
    const std::uint32_t hash = hash_of(spelling);
    Slot& slot = slots_[slot_of(spelling, hash)];
    if (slot.id != kNoName) return slot.id;
    return add(slot, hash, spelling);
  }
  // The number of the spelling, or kNoName when it was never interned.
  NameId find(std::string_view spelling) const {
    if (slots_.empty()) return kNoName;
    return slots_[slot_of(spelling, hash_of(spelling))].id;
  }
  std::string_view spelling(NameId id) const { return entry_spelling(id); }
  // The handle of a number of this table.
  Name name(NameId id) const { return Name(&entries_[id >> kEntryShift][id & kEntryMask]); }
  // The handle of the spelling, interning it.
  Name name(std::string_view spelling) { return name(intern(spelling)); }
  std::size_t size() const { return count_; }
  // Whether `id` is this table's number of exactly this spelling.
  bool numbers(NameId id, std::string_view spelling) const {
    return id < count_ && entry_spelling(id) == spelling;
  }
  // The number of the spelling, given it now when it has none yet; a
  // `hint` that already numbers the spelling here (the number the parser
  // gave the name, when this is the unit's table) is taken without hashing.
  NameId recall(NameId hint, std::string_view spelling) {
    return numbers(hint, spelling) ? hint : intern(spelling);
  }
  // As find, trusting a matching hint the same way.
  NameId find_hinted(NameId hint, std::string_view spelling) const {
    return numbers(hint, spelling) ? hint : find(spelling);
  }
  // Whether the handle points at this table's own entry, so its number is
  // this table's without reading the spelling.
  bool owns(Name n) const {
    const NameId id = n.id();
    return id < count_ && &entries_[id >> kEntryShift][id & kEntryMask] == n.entry();
  }
  // As recall and find for a handle: one of this table answers its number
  // straight away; one of another table, or a loose one, goes by spelling.
  NameId recall(Name n) { return owns(n) ? n.id() : intern(n.spelling()); }
  NameId find(Name n) const { return owns(n) ? n.id() : find(n.spelling()); }

 private:
  // The index: open addressing over a power-of-two number of slots, each the
  // number of a spelling and the upper half of its hash, which also places
  // it; a spelling is hashed once and compared only when the halves agree.
  struct Slot {
    std::uint32_t hash = 0;
    NameId id = kNoName;
  };
  // Names are short: the bytes are read a word at a time (the last word
  // overlapping the one before it, or the few bytes of a short name put
  // together), mixed by multiplication and folded once at the end. Only
  // where a name probes from depends on it, never its number.
  static std::uint32_t hash_of(std::string_view spelling) {
    const char* p = spelling.data();
    const std::size_t n = spelling.size();
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = (n + 1) * kMul;
    auto mix = [&](std::uint64_t w) {
      h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 29;
    };
    if (n >= 8) {
      std::size_t i = 0;
      for (; i + 8 < n; i += 8) mix(spelling_word8(p + i));
      mix(spelling_word8(p + n - 8));
    } else if (n >= 4) {
      mix(static_cast<std::uint64_t>(spelling_word4(p)) << 32 | spelling_word4(p + n - 4));
    } else if (n > 0) {
      const auto b = [&](std::size_t k) { return static_cast<std::uint64_t>(static_cast<unsigned char>(p[k])); };
      mix(b(0) << 16 | b(n / 2) << 8 | b(n - 1));
    }
    h *= kMul;
    return static_cast<std::uint32_t>(h >> 32);
  }
  // The slot holding the spelling, or the empty slot where it would go.
  std::size_t slot_of(std::string_view spelling, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (s.id == kNoName || (s.hash == hash && same_spelling(entry_spelling(s.id), spelling))) return i;
    }
  }
  void grow();
  // Numbers a new spelling and puts it in its empty slot.
  NameId add(Slot& slot, std::uint32_t hash, std::string_view spelling);

  static constexpr unsigned kEntryShift = 8;
  static constexpr NameId kEntryMask = (NameId{1} << kEntryShift) - 1;

  // The spelling of a number, as its entry holds it.
  std::string_view entry_spelling(NameId id) const {
    const NameEntry& e = entries_[id >> kEntryShift][id & kEntryMask];
    return {e.data, e.size};
  }

  // The spellings' bytes, which stay where they are as the table grows.
  TextBlocks blocks_;
  // How many spellings are numbered.
  std::size_t count_ = 0;
  std::vector<Slot> slots_;
  // The handles' entries, by number, in arrays that never move.
  std::vector<std::unique_ptr<NameEntry[]>> entries_;
  // Whether the entries carry their numbers (false for `loose_names`).
  bool numbered_ = true;

  friend NameTable& loose_names();
};

// The table of names made outside any unit (a tree a test builds, a made-up
// name of a node built without the unit's table): one per thread, kept for
// the thread's life. Its handles carry no number, so a reader keyed by
// number falls back to the spelling for them.
NameTable& loose_names();

// A handle made without a unit's table.
inline Name loose_name(std::string_view spelling) { return loose_names().name(spelling); }

// A name as the tree holds it: its spelling and the number the unit's table
// gave it (kNoName when the tree was built without one). Operations keyed
// by name take it so that a caller holding the number spares them the
// hashing; the spelling alone still works.
struct NameRef {
  std::string_view spelling;
  NameId hint = kNoName;

  NameRef(const std::string& s) : spelling(s) {}
  NameRef(std::string_view s) : spelling(s) {}
  NameRef(const char* s) : spelling(s) {}
  NameRef(std::string_view s, NameId id) : spelling(s), hint(id) {}
  NameRef(Name n) : spelling(n.spelling()), hint(n.id()) {}
};

NameRef Name::ref() const { return NameRef(spelling(), id()); }

// A set of a table's names: membership is one slot read by number; the
// spelling forms ask the table for the number first.
class NameMarks {
 public:
  NameMarks() = default;
  explicit NameMarks(NameTable* table) : table_(table) {}

  bool contains(NameId id) const { return id < marks_.size() && marks_[id] != 0; }
  bool contains(std::string_view spelling) const {
    return table_ && contains(table_->find(spelling));
  }
  void set(NameId id, bool on) {
    if (id >= marks_.size()) {
      if (!on) return;
      marks_.resize(static_cast<std::size_t>(id) + 1, 0);
    }
    count_ += static_cast<std::size_t>(on) - static_cast<std::size_t>(marks_[id] != 0);
    marks_[id] = on ? 1 : 0;
  }
  void insert(std::string_view spelling) { set(table_->intern(spelling), true); }
  void erase(std::string_view spelling) {
    const NameId id = table_->find(spelling);
    if (id != kNoName) set(id, false);
  }
  std::size_t size() const { return count_; }

 private:
  NameTable* table_ = nullptr;
  std::vector<std::uint8_t> marks_;
  std::size_t count_ = 0;
};

// A map from names to values that keys by number: a look-up by spelling
// hashes the text once in the table and then reads an integer-keyed map,
// an insertion keeps no copy of the text. Maps that share one table agree
// on the numbers, so a caller that holds a number uses it on all of them.
// Copies share the table; assigning a map of another table rekeys the
// entries into this map's own table, so every map of one owner keeps
// speaking its owner's numbers. Iteration yields (spelling, value) pairs in
// an order fixed by the insertions alone.
template <class V>
class NameMap {
  using Map = boost::unordered_flat_map<NameId, V>;

 public:
  using mapped_type = V;

  template <bool Const>
  class Iter {
    using It = std::conditional_t<Const, typename Map::const_iterator, typename Map::iterator>;

   public:
    using Ref = std::pair<std::string_view, std::conditional_t<Const, const V&, V&>>;
    struct Arrow {
      Ref r;
      const Ref* operator->() const { return &r; }
    };
    using iterator_category = std::forward_iterator_tag;
    using value_type = Ref;
    using difference_type = std::ptrdiff_t;
    using reference = Ref;
    using pointer = Arrow;

    Iter() = default;
    Iter(It it, const NameTable* t) : it_(it), t_(t) {}
    Ref operator*() const { return Ref(t_->spelling(it_->first), it_->second); }
    Arrow operator->() const { return Arrow{**this}; }
    Iter& operator++() {
      ++it_;
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++it_;
      return old;
    }
    bool operator==(const Iter& o) const { return it_ == o.it_; }
    NameId id() const { return it_->first; }

   private:
    It it_{};
    const NameTable* t_ = nullptr;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  NameMap() = default;
  explicit NameMap(std::shared_ptr<NameTable> table) : table_(std::move(table)) {}
  NameMap(const NameMap&) = default;
  NameMap(NameMap&&) noexcept = default;
  NameMap& operator=(const NameMap& o) {
    if (this == &o) return *this;
    if (!table_ || !o.table_ || table_ == o.table_) {
      if (!table_) table_ = o.table_;
      map_ = o.map_;
      return *this;
    }
    rekey(o);
    return *this;
  }
  NameMap& operator=(NameMap&& o) noexcept {
    if (this == &o) return *this;
    if (!table_ || !o.table_ || table_ == o.table_) {
      if (!table_) table_ = std::move(o.table_);
      map_ = std::move(o.map_);
      return *this;
    }
    rekey(o);
    return *this;
  }
  // Exchanges everything, tables included.
  void swap(NameMap& o) noexcept {
    table_.swap(o.table_);
    map_.swap(o.map_);
  }

  const std::shared_ptr<NameTable>& table() const { return table_; }
  // The number of the spelling in this map's table, given it now.
  NameId intern(std::string_view s) {
    if (!table_) table_ = std::make_shared<NameTable>();
    return table_->intern(s);
  }
  // The number of the spelling, or kNoName when the table never saw it.
  NameId id_of(std::string_view s) const { return table_ ? table_->find(s) : kNoName; }
  // As intern and id_of, taking a matching hint without hashing.
  NameId recall(NameRef r) {
    if (!table_) table_ = std::make_shared<NameTable>();
    return table_->recall(r.hint, r.spelling);
  }
  NameId id_of_ref(NameRef r) const {
    return table_ ? table_->find_hinted(r.hint, r.spelling) : kNoName;
  }
  // As recall and id_of_ref for a handle, which the table may own.
  NameId recall(Name n) {
    if (!table_) table_ = std::make_shared<NameTable>();
    return table_->recall(n);
  }
  NameId id_of_ref(Name n) const { return table_ ? table_->find(n) : kNoName; }

  iterator begin() { return iterator(map_.begin(), table_.get()); }
  iterator end() { return iterator(map_.end(), table_.get()); }
  const_iterator begin() const { return const_iterator(map_.begin(), table_.get()); }
  const_iterator end() const { return const_iterator(map_.end(), table_.get()); }

  iterator find(std::string_view s) { return find_id(id_of(s)); }
  // By a tree's name: its number, when it is this table's, spares the hashing.
  iterator find(Name n) { return find_id(id_of_ref(n)); }
  const_iterator find(Name n) const { return find_id(id_of_ref(n)); }
  bool contains(Name n) const { return contains_id(id_of_ref(n)); }
  // By a spelling with a hint (a tree's name or a plain text).
  iterator find_ref(NameRef r) { return find_id(id_of_ref(r)); }
  const_iterator find_ref(NameRef r) const { return find_id(id_of_ref(r)); }
  const V& at(Name n) const { return map_.at(id_of_ref(n)); }
  V& at(Name n) { return map_.at(id_of_ref(n)); }
  const_iterator find(std::string_view s) const { return find_id(id_of(s)); }
  iterator find_id(NameId id) {
    return id == kNoName ? end() : iterator(map_.find(id), table_.get());
  }
  const_iterator find_id(NameId id) const {
    return id == kNoName ? end() : const_iterator(map_.find(id), table_.get());
  }
  // The value of the name, or null.
  const V* get(NameId id) const {
    if (id == kNoName) return nullptr;
    auto it = map_.find(id);
    return it == map_.end() ? nullptr : &it->second;
  }
  bool contains(std::string_view s) const { return contains_id(id_of(s)); }
  bool contains_id(NameId id) const { return id != kNoName && map_.contains(id); }
  std::size_t count(std::string_view s) const { return contains(s) ? 1 : 0; }
  // The value of the name, which must be present.
  const V& at(std::string_view s) const { return map_.at(id_of(s)); }
  V& at(std::string_view s) { return map_.at(id_of(s)); }
  V& operator[](std::string_view s) { return map_[intern(s)]; }
  // As operator[], taking a matching hint without hashing.
  V& entry(NameRef r) { return map_[recall(r)]; }
  V& entry(Name n) { return map_[recall(n)]; }

  void insert_or_assign(std::string_view s, V v) { map_.insert_or_assign(intern(s), std::move(v)); }
  void insert_or_assign_id(NameId id, V v) { map_.insert_or_assign(id, std::move(v)); }
  // The value of the name, default-made when the map lacks it, and whether
  // it was made now.
  std::pair<V*, bool> try_emplace_id(NameId id) {
    auto [it, made] = map_.try_emplace(id);
    return {&it->second, made};
  }
  std::size_t erase(std::string_view s) {
    const NameId id = id_of(s);
    return id == kNoName ? 0 : map_.erase(id);
  }
  std::size_t erase_id(NameId id) { return map_.erase(id); }

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  void clear() { map_.clear(); }
  void reserve(std::size_t n) { map_.reserve(n); }
  std::size_t bucket_count() const { return map_.bucket_count(); }

 private:
  void rekey(const NameMap& o) {
    Map fresh;
    fresh.reserve(o.map_.size());
    for (const auto& [id, v] : o.map_) fresh.insert_or_assign(table_->intern(o.table_->spelling(id)), v);
    map_ = std::move(fresh);
  }

  std::shared_ptr<NameTable> table_;
  Map map_;
};

}  // namespace cc_core

// A name formats as its spelling.
template <>
struct fmt::formatter<cc_core::Name> : fmt::formatter<std::string_view> {
  template <class Context>
  auto format(cc_core::Name n, Context& ctx) const {
    return fmt::formatter<std::string_view>::format(n.spelling(), ctx);
  }
};
