// The cross-unit definition check over the named-type tables of several
// units, and the table a lowered module carries.
#include <algorithm>
#include <span>

#include "cc-core/lib/odr.hpp"

namespace cc_core::lib {

using types::CType;
using types::TypeTag;

bool is_tag_definition(const CType& type) {
  if (const auto* a = type.aggregate()) return a->members.has_value();
  if (const auto* e = type.get_if<types::EnumType>()) return e->enumerators.has_value();
  return false;
}

OdrResult find_odr_conflicts(const std::vector<std::pair<std::string, NamedTypes>>& units) {
  OdrResult out;
  HashMap<std::string, std::string> defining;
  for (const auto& [unit, table] : units) {
    // The table's own order is a hash order: take the names sorted.
    std::vector<const std::pair<const std::string, CType>*> entries;
    entries.reserve(table.size());
    for (const auto& e : table) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return a->first < b->first; });
    for (const auto* e : entries) {
      const std::string& name = e->first;
      const CType& type = e->second;
      const bool definition = is_tag_definition(type);
      auto it = out.merged.find(name);
      if (it == out.merged.end()) {
        out.merged.insert_or_assign(name, type);
        if (definition) defining.insert_or_assign(name, unit);
        continue;
      }
      const bool merged_definition = is_tag_definition(it->second);
      if (merged_definition && definition) {
        if (!lower::types_equal(it->second, type)) {
          auto d = defining.find(name);
          out.conflicts.push_back(
              OdrConflict{name, d == defining.end() ? std::string() : d->second, unit});
        }
      } else if (definition) {
        it->second = type;
        defining.insert_or_assign(name, unit);
      }
    }
  }
  return out;
}

NamedTypes named_types_of(const IrModule& module) {
  NamedTypes out;
  for (const auto& [name, tag] : module.tag_types) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(tag.text.data());
    if (auto t = ast::decode_ctype_bytes(std::span<const std::uint8_t>(data, tag.text.size())))
      out.insert_or_assign(name, std::move(*t));
  }
  // A member that points back at its own struct holds the unit's identity
  // of that definition; across units only the tag's name means anything.
  HashMap<std::string, TypeTag> kinds;
  for (const auto& [name, type] : out) kinds.insert_or_assign(name, type.tag());
  for (auto& [name, type] : out) ast::refer_to_tags_by_name(type, kinds);
  return out;
}

}  // namespace cc_core::lib
