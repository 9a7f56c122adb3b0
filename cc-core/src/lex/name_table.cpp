/*
 * Gives spellings consecutive ids, copies their text into blocks, and rehashes the linearly probed
 * slots that hold those ids.
 */
#include "cc-core/name_table.hpp"

namespace cc_core {

namespace {
constexpr std::size_t kFirstSlots = 1024;
}

NameId NameTable::add(Slot& slot, std::uint32_t hash, std::string_view spelling) {
  const auto id = static_cast<NameId>(count_);
  const std::string_view kept = blocks_.copy(spelling);
  ++count_;
  // An id at a multiple of the chunk size opens a new chunk, so earlier entries never move.
  if ((id & kEntryMask) == 0) entries_.push_back(std::make_unique_for_overwrite<NameEntry[]>(kEntryMask + 1));
  entries_.back()[id & kEntryMask] =
      NameEntry{kept.data(), static_cast<std::uint32_t>(kept.size()), numbered_ ? id : kNoName};
  slot = Slot{hash, id};
  return id;
}

NameTable& loose_names() {
  thread_local NameTable table = [] {
    NameTable t;
    t.numbered_ = false;
    return t;
  }();
  return table;
}

void NameTable::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? kFirstSlots : 2 * old.size(), Slot{});
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.id == kNoName) continue;
    // The stored hash is enough to re-place a slot: hash 1030 starts at 6 among 1024 slots, at
    // 1030 among 2048.
    std::size_t i = s.hash & mask;
    while (slots_[i].id != kNoName) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

}  // namespace cc_core
