#include "cc-core/name_table.hpp"

namespace cc_core {

NameId NameTable::intern(std::string_view spelling) {
  if (auto it = ids_.find(spelling); it != ids_.end()) return it->second;
  const std::string_view kept = blocks_.copy(spelling);
  const auto id = static_cast<NameId>(spellings_.size());
  spellings_.push_back(kept);
  ids_.emplace(kept, id);
  return id;
}

}  // namespace cc_core
