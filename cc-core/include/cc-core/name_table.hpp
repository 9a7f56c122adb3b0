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
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace cc_core {

using NameId = std::uint32_t;
inline constexpr NameId kNoName = 0xFFFFFFFFu;

class NameTable {
 public:
  NameTable() = default;
  NameTable(const NameTable&) = delete;
  NameTable& operator=(const NameTable&) = delete;
  NameTable(NameTable&&) noexcept = default;
  NameTable& operator=(NameTable&&) noexcept = default;

  // The number of the spelling, given it now when it has none yet. Numbers
  // count up from 0 in the order spellings are first seen.
  NameId intern(std::string_view spelling);
  // The number of the spelling, or kNoName when it was never interned.
  NameId find(std::string_view spelling) const {
    auto it = ids_.find(spelling);
    return it == ids_.end() ? kNoName : it->second;
  }
  std::string_view spelling(NameId id) const { return spellings_[id]; }
  std::size_t size() const { return spellings_.size(); }

 private:
  // The spellings' bytes, in blocks that never move: the views of the map
  // and of `spellings_` stay valid as the table grows.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
  std::vector<std::string_view> spellings_;
  boost::unordered_flat_map<std::string_view, NameId, boost::hash<std::string_view>> ids_;
};

// A set of a table's names: membership is one slot read by number; the
// spelling forms ask the table for the number first.
class NameMarks {
 public:
  explicit NameMarks(NameTable* table = nullptr) : table_(table) {}

  bool contains(NameId id) const { return id < marks_.size() && marks_[id] != 0; }
  bool contains(std::string_view spelling) const { return contains(table_->find(spelling)); }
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
  NameTable* table_;
  std::vector<std::uint8_t> marks_;
  std::size_t count_ = 0;
};

}  // namespace cc_core
