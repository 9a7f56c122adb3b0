#include "cc-core/name_table.hpp"

#include <algorithm>
#include <cstring>

namespace cc_core {

namespace {
constexpr std::size_t kBlockBytes = 16 * 1024;
}

NameId NameTable::intern(std::string_view spelling) {
  if (auto it = ids_.find(spelling); it != ids_.end()) return it->second;
  if (spelling.size() > left_) {
    const std::size_t bytes = std::max(kBlockBytes, spelling.size());
    blocks_.push_back(std::make_unique<char[]>(bytes));
    free_ = blocks_.back().get();
    left_ = bytes;
  }
  if (!spelling.empty()) std::memcpy(free_, spelling.data(), spelling.size());
  const std::string_view kept(free_, spelling.size());
  free_ += spelling.size();
  left_ -= spelling.size();
  const auto id = static_cast<NameId>(spellings_.size());
  spellings_.push_back(kept);
  ids_.emplace(kept, id);
  return id;
}

}  // namespace cc_core
