#include "cc-core/text_blocks.hpp"

#include <cstring>

namespace cc_core {

namespace {
constexpr std::size_t kBlockBytes = 16 * 1024;
}

std::string_view TextBlocks::copy(std::string_view text) {
  if (text.empty()) return {};
  // A long text gets a block of its own and leaves the open one open.
  if (text.size() > kBlockBytes / 4) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(blocks_.back().get(), text.data(), text.size());
    return {blocks_.back().get(), text.size()};
  }
  if (text.size() > left_) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlockBytes));
    free_ = blocks_.back().get();
    left_ = kBlockBytes;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

void TextBlocks::absorb(TextBlocks&& other) {
  if (blocks_.empty()) {
    *this = std::move(other);
    return;
  }
  // This store goes on filling its own open block; the rest of the other's is unused.
  for (auto& b : other.blocks_) blocks_.push_back(std::move(b));
  other.blocks_.clear();
  other.free_ = nullptr;
  other.left_ = 0;
}

}  // namespace cc_core
