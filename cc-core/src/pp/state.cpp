// The run state's small services: the hide sets made of interned macro
// names, the texts the run's tokens view, and file ids of the line map.
#include <boost/unordered/hash_traits.hpp>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>

#include "cc-core/pp.hpp"

namespace cc_core::pp {

// Each hide set is a sorted vector of name ids stored once under its own id, so sets with equal
// contents share an id and can be compared by id alone. The operations below build a new vector,
// pass it through make to get that id, and remember the answer per operand pair. The binary search
// here depends on the sorted order.
bool HideSets::contains(HideSetId set, NameId name) const {
  const auto& names = sets_[set];
  return std::binary_search(names.begin(), names.end(), name);
}

// The names must be sorted and free of duplicates: {3, 5} and {5, 3} would be different keys and
// get two ids for one set.
HideSetId HideSets::make(std::vector<NameId> sorted_names) {
  if (sorted_names.empty()) return kNoHides;
  auto it = ids_.find(sorted_names);
  if (it != ids_.end()) return it->second;
  // The id is the index the set is about to take in sets_, so it has to be read before the push.
  const auto id = static_cast<HideSetId>(sets_.size());
  sets_.push_back(sorted_names);
  ids_.emplace(std::move(sorted_names), id);
  return id;
}

HideSetId HideSets::with(HideSetId set, NameId name) {
  if (contains(set, name)) return set;
  auto [it, fresh] = with_.try_emplace(pair(set, name), kNoHides);
  if (!fresh) return it->second;
  // Works on a copy, because the stored set still belongs to its own id.
  std::vector<NameId> names = sets_[set];
  // Inserting at the upper bound keeps the order: adding 4 to {2, 7} gives {2, 4, 7}.
  names.insert(std::upper_bound(names.begin(), names.end(), name), name);
  const HideSetId made = make(std::move(names));
  with_[pair(set, name)] = made;
  return made;
}

HideSetId HideSets::unite(HideSetId a, HideSetId b) {
  if (a == b || b == kNoHides) return a;
  if (a == kNoHides) return b;
  auto [it, fresh] = unite_.try_emplace(pair(a, b), kNoHides);
  if (!fresh) return it->second;
  std::vector<NameId> names;
  std::set_union(sets_[a].begin(), sets_[a].end(), sets_[b].begin(), sets_[b].end(),
                 std::back_inserter(names));
  const HideSetId made = make(std::move(names));
  unite_[pair(a, b)] = made;
  return made;
}

HideSetId HideSets::intersect(HideSetId a, HideSetId b) {
  if (a == b) return a;
  if (a == kNoHides || b == kNoHides) return kNoHides;
  auto [it, fresh] = intersect_.try_emplace(pair(a, b), kNoHides);
  if (!fresh) return it->second;
  std::vector<NameId> names;
  // {2, 4, 7} and {4, 9} give {4}; disjoint sets give an empty vector, which make turns into
  // kNoHides.
  std::set_intersection(sets_[a].begin(), sets_[a].end(), sets_[b].begin(), sets_[b].end(),
                        std::back_inserter(names));
  const HideSetId made = make(std::move(names));
  intersect_[pair(a, b)] = made;
  return made;
}

std::size_t TransparentHash::operator()(std::string_view s) const noexcept {
  return boost::hash<std::string_view>()(s);
}

std::string_view PpState::keep_file_text(std::string text) {
  // A deque never moves its elements, so a short text's inline bytes stay put.
  return texts_->files.emplace_back(std::move(text));
}

std::vector<PpToken> PpState::scan_kept(std::string_view text) {
  auto scan = scan_pp_tokens(keep(text));
  // Takes over the spellings the scanner made, so that they outlive the local scan result.
  texts_->made.absorb(std::move(scan.spellings));
  if (!scan.tokens.empty() && scan.tokens.back().kind == PpTokenKind::End) scan.tokens.pop_back();
  return std::move(scan.tokens);
}

std::uint32_t PpState::file_id(std::string_view name) {
  auto it = file_ids_.find(std::string(name));
  if (it != file_ids_.end()) return it->second;
  // The id is the name's index in line_map.files, which LineMap::lookup later uses to get the name
  // back.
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
