// Copies of short texts kept in blocks that never move, for records that
// view their text instead of owning it: a view of a copy stays valid as long
// as the store, however much the store grows and wherever it is moved.
//
// A store belongs to one unit's worker; nothing here is locked.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace cc_core {

class TextBlocks {
 public:
  TextBlocks() = default;
  TextBlocks(const TextBlocks&) = delete;
  TextBlocks& operator=(const TextBlocks&) = delete;
  TextBlocks(TextBlocks&&) noexcept = default;
  TextBlocks& operator=(TextBlocks&&) noexcept = default;

  std::string_view copy(std::string_view text);
  // Takes over the other store's blocks, so that its views stay valid as
  // long as this store does.
  void absorb(TextBlocks&& other);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

}  // namespace cc_core
