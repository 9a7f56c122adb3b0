// The macro table. Keys keep the letter case of the definition; a lookup
// tries the exact key first and then the first key equal without regard to
// ASCII case, in definition order. Every change drops the cached name set
// and the cached body-predicate answer.
#include <algorithm>

#include "asm-core/macro.hpp"
#include "asm-core/source.hpp"

namespace asm_core {

using lib::iequals;

// Dialects without a case of their own get Classic, so a dialect added to the enum takes that
// style until it is given a case here.
MacroStyle macro_style_for(Dialect d) {
  switch (d) {
    case Dialect::Gas:
      return MacroStyle::Named;
    case Dialect::Madmac:
    case Dialect::Rmac:
    case Dialect::Gfaasm:
    case Dialect::Brainstorm:
      return MacroStyle::Qualified;
    default:
      return MacroStyle::Classic;
  }
}

namespace macro_ {
// Cuts one trailing ".size" in any letter case: "push.SIZE" gives "push", while "size" comes back
// whole. The result is a view of the caller's characters and lives no longer than they do.
std::string_view strip_size_suffix(std::string_view name) {
  if (name.size() > 4 && name.size() >= 5 && iequals(name.substr(name.size() - 5), ".size")) {
    return name.substr(0, name.size() - 5);
  }
  return name;
}
}  // namespace macro_

std::ptrdiff_t MacroTable::find_exact(std::string_view name) const {
  if (macros_.empty()) return -1;
  auto it = index_.find(std::string(name));
  return it == index_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

// An exact key wins over an earlier one that differs in case: with "Foo" and then "foo" defined,
// "foo" finds the second and "FOO" the first. A name that is no macro costs a scan of the whole
// table.
std::ptrdiff_t MacroTable::find_folded(std::string_view name) const {
  if (auto i = find_exact(name); i >= 0) return i;
  for (std::size_t i = 0; i < macros_.size(); ++i) {
    if (iequals(macros_[i].first, name)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

void MacroTable::invalidate_caches() {
  name_cache_.reset();
  cached_predicate_ = nullptr;
  cached_result_ = -1;
}

void MacroTable::define(std::string_view name, AsmMacro macro) {
  const std::string key(macro_::strip_size_suffix(name));
  // Redefinition goes by the exact key. The entry keeps its place in the order, and a key that
  // differs only in case becomes a second entry.
  if (auto i = find_exact(key); i >= 0) {
    macros_[static_cast<std::size_t>(i)].second = std::move(macro);
  } else {
    // The size is read before the append, so it is the position the new entry is about to take.
    index_.emplace(key, macros_.size());
    macros_.emplace_back(key, std::move(macro));
  }
  invalidate_caches();
}

// The pointer leads into macros_, so a later define, undefine or clear may leave it dangling.
const AsmMacro* MacroTable::get(std::string_view name) const {
  const auto i = find_folded(macro_::strip_size_suffix(name));
  return i < 0 ? nullptr : &macros_[static_cast<std::size_t>(i)].second;
}

const AsmMacro* MacroTable::get_exact(std::string_view name) const {
  const auto i = find_exact(name);
  return i < 0 ? nullptr : &macros_[static_cast<std::size_t>(i)].second;
}

// Folds case as get does but takes the name as written, with no ".size" cut.
const AsmMacro* MacroTable::resolve(std::string_view name) const {
  const auto i = find_folded(name);
  return i < 0 ? nullptr : &macros_[static_cast<std::size_t>(i)].second;
}

bool MacroTable::is_defined(std::string_view name) const {
  return find_folded(name) >= 0;
}

// True does not promise that get finds a macro: "make_com" answers true in any case, defined or
// not.
bool MacroTable::lookup_macro_name(std::string_view name) const {
  return is_defined(name) || (name.size() == 8 && iequals(name, "make_com"));
}

void MacroTable::undefine(std::string_view name) {
  const auto i = find_folded(name);
  if (i >= 0) {
    macros_.erase(macros_.begin() + i);
    index_.clear();
    // The erase moves the later entries down by one, so the stored positions are rebuilt whole.
    for (std::size_t k = 0; k < macros_.size(); ++k) index_.emplace(macros_[k].first, k);
  }
  invalidate_caches();
}

void MacroTable::clear() {
  macros_.clear();
  index_.clear();
  invalidate_caches();
}

std::shared_ptr<const MacroNameSet> MacroTable::name_set() const {
  if (name_cache_) return name_cache_;
  if (macros_.empty()) {
    static const auto empty = std::make_shared<const MacroNameSet>();
    return empty;
  }
  auto set = std::make_shared<MacroNameSet>();
  // Keys are folded to upper case, so "Foo" and "foo" make one member.
  for (const auto& [k, m] : macros_) set->insert(lib::to_upper_ascii(k));
  name_cache_ = std::move(set);
  return name_cache_;
}

bool MacroTable::any_body_matches(BodyPredicate predicate) const {
  if (macros_.empty()) return false;
  // One predicate's answer is remembered, known by its address; -1 means that none is.
  if (cached_result_ >= 0 && cached_predicate_ == predicate) return cached_result_ == 1;
  const bool r = std::any_of(macros_.begin(), macros_.end(),
                             [&](const auto& e) { return predicate(e.second.body); });
  cached_predicate_ = predicate;
  cached_result_ = r ? 1 : 0;
  return r;
}

}  // namespace asm_core
