// The macro table of one run: definitions keyed by name as written,
// lookups exact first and then without regard to ASCII case, the cached
// set of upper-cased names, and the counters and limits the expansion uses.
#pragma once

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/dialect.hpp"

namespace asm_core {

enum class MacroStyle : std::uint8_t { Classic = 0, Qualified = 1, Named = 2 };

MacroStyle macro_style_for(Dialect d);

struct AsmMacro {
  std::string body;
  std::vector<std::string> params;
  std::vector<std::optional<std::string>> defaults;
  std::vector<std::string> locals;
  std::optional<std::string> defined_in;
  MacroStyle style = MacroStyle::Classic;
};

using MacroNameSet = boost::unordered_flat_set<std::string>;
using BodyPredicate = bool (*)(std::string_view);

class MacroTable {
 public:
  std::vector<std::uint32_t> id_stack;
  bool counter_used = false;
  std::optional<boost::unordered_flat_set<std::string>> inline_allow_list;
  std::uint32_t invocation_counter = 0;
  std::uint32_t expansion_depth = 0;
  std::uint32_t nested_expansions = 0;
  bool letter_arguments = false;
  bool limit_hit = false;
  bool alt_macro_mode = false;

  void define(std::string_view name, AsmMacro macro);
  const AsmMacro* get(std::string_view name) const;
  const AsmMacro* get_exact(std::string_view name) const;
  bool is_defined(std::string_view name) const;
  bool is_macro_name(std::string_view name) const;
  void undefine(std::string_view name);
  void clear();
  std::shared_ptr<const MacroNameSet> name_set() const;
  void invalidate_caches();
  bool any_body_matches(BodyPredicate predicate) const;
  // Entries in table order (definition order).
  const std::vector<std::pair<std::string, AsmMacro>>& entries() const { return macros_; }

 private:
  std::ptrdiff_t find_exact(std::string_view name) const;
  std::ptrdiff_t find_folded(std::string_view name) const;

  // Definition order is the table order; lookups stay linear-free for the
  // exact case through the index.
  std::vector<std::pair<std::string, AsmMacro>> macros_;
  boost::unordered_flat_map<std::string, std::size_t> index_;
  mutable std::shared_ptr<const MacroNameSet> name_cache_;
  mutable BodyPredicate cached_predicate_ = nullptr;
  mutable std::int8_t cached_result_ = -1;  // -1 not computed
};

namespace macro_ {
std::string_view strip_size_suffix(std::string_view name);
}  // namespace macro_

}  // namespace asm_core
