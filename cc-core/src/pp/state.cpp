// The run state's small services: interned macro names for hide sets, file
// ids of the line map, and the shared include-text cache.
#include <boost/unordered/hash_traits.hpp>

#include <functional>

#include "cc-core/pp.hpp"

namespace cc_core::pp {

std::size_t TransparentHash::operator()(std::string_view s) const noexcept {
  return boost::hash<std::string_view>()(s);
}

std::string_view PpState::intern(std::string_view name) {
  auto it = interned_set_.find(name);
  if (it != interned_set_.end()) return *it;
  interned_.emplace_back(name);
  std::string_view v = interned_.back();
  interned_set_.insert(v);
  return v;
}

std::uint32_t PpState::file_id(std::string_view name) {
  auto it = file_ids_.find(std::string(name));
  if (it != file_ids_.end()) return it->second;
  auto id = static_cast<std::uint32_t>(line_map.files.size());
  line_map.files.emplace_back(name);
  file_ids_.emplace(std::string(name), id);
  return id;
}

std::optional<std::pair<std::string_view, std::uint32_t>> LineMap::lookup(
    std::uint32_t line) const {
  if (line == 0 || line > lines.size()) return std::nullopt;
  const auto& o = lines[line - 1];
  if (o.file >= files.size()) return std::nullopt;
  return std::pair<std::string_view, std::uint32_t>{files[o.file], o.line};
}

SearchPaths search_paths_from_include_dirs(const std::vector<std::string>& dirs) {
  SearchPaths p;
  p.include_dirs = dirs;
  return p;
}

}  // namespace cc_core::pp
