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
  // Exact key, then the first key equal ignoring ASCII case; no suffix is
  // removed.
  const AsmMacro* resolve(std::string_view name) const;
  bool is_defined(std::string_view name) const;
  // A defined macro, or the built-in make_com. Statements ask this of
  // every mnemonic, so an empty table answers without a lookup.
  bool is_macro_name(std::string_view name) const {
    if (macros_.empty() && name.size() != 8) return false;
    return lookup_macro_name(name);
  }
  void undefine(std::string_view name);
  void clear();
  std::shared_ptr<const MacroNameSet> name_set() const;
  void invalidate_caches();
  bool any_body_matches(BodyPredicate predicate) const;
  // Entries in table order (definition order).
  const std::vector<std::pair<std::string, AsmMacro>>& entries() const { return macros_; }

 private:
  std::ptrdiff_t find_exact(std::string_view name) const;
  bool lookup_macro_name(std::string_view name) const;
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

// Limits of one top-level expansion of a Classic macro with its inner
// invocations expanded in place.
inline constexpr std::uint32_t kInnerDepthLimit = 63;
inline constexpr std::uint32_t kInnerExpansionLimit = 65536;
inline constexpr std::size_t kExpansionTextLimit = 262144;

// "_" and m + 1 in at least six digits: the unique id of invocation m.
std::string unique_id_text(std::uint32_t m);
// Replaces every whole-word occurrence of `name` (letters, digits, "_",
// "@" and "." make words; a backslash before the name hides it).
std::string replace_word(std::string_view text, std::string_view name,
                         std::string_view replacement);
// Whether a line other than a LOCAL line holds `name` as a whole word.
bool mentions_outside_local(std::string_view body, std::string_view name);
// The reference name after a backslash at `i` ("{name}" or a bare run of
// letters, digits and "_"); `i` moves past it.
std::string_view read_reference_name(std::string_view text, std::size_t& i);
// Whether the body writes a backslash reference outside quotes and
// comments; without one, parameters are substituted by bare name.
bool has_backslash_reference(std::string_view body);
// Every ".size" becomes "." and the suffix, or goes when there is none.
std::string apply_size_placeholder(std::string_view body, std::string_view suffix);
// Whether a body names a file directive (INCBIN, INCLUDE, INCDIR, LOADSYM
// or ^^FILESIZE).
bool mentions_file_directive(std::string_view body);

// The Named engine (gas macros, IRP and IRPC bodies): \name, \@, \~.
std::string substitute_named(std::string_view body, const std::vector<std::string>& params,
                             const std::vector<std::string>& locals,
                             const std::vector<std::string>& args, std::uint32_t n, bool bare_names,
                             MacroTable& table);
// The Classic and Qualified engine: \1..\9, \0, NARG, \#, \+, \?n,
// ?n, \@ and the rest.
std::string substitute_classic(std::string_view body, const std::vector<std::string>& params,
                               const std::vector<std::optional<std::string>>& defaults,
                               const std::vector<std::string>& locals,
                               const std::vector<std::string>& args, std::uint32_t n,
                               std::string_view size_suffix, bool question_marks, bool qualified,
                               MacroTable& table, std::uint32_t& running_index, bool bare_names);
// One IRP or IRPC repetition: the body with the parameter bound.
std::string expand_invocation(MacroTable& table, std::string_view body, std::string_view param,
                              std::string_view value);
// As expand_invocation, but only when the text does not depend on
// whether bare names are substituted; the table is unchanged otherwise.
std::optional<std::string> expand_invocation_strict(MacroTable& table, std::string_view body,
                                                    std::string_view param, std::string_view value);
// The repetition as both substitution modes would write it: none when the
// two differ (for a caller that no longer knows which mode is in force).
inline std::optional<std::string> expand_invocation_both_modes(MacroTable& table, std::string_view body,
                                                               std::string_view param,
                                                               std::string_view value) {
  return expand_invocation_strict(table, body, param, value);
}
// The text of one macro invocation; none when the name is no macro.
// `limit_hit` tells the caller that the expansion was cut short.
std::optional<std::string> expand_text(MacroTable& table, std::string_view name,
                                       const std::vector<std::string>& args,
                                       std::string_view size_suffix);
// The built-in make_com record for invocation n; none for a bad pattern.
std::optional<std::string> make_com(std::string_view pattern, std::string_view command,
                                    std::uint32_t n);
// Whether a user macro named make_com leaves the call to the built-in.
bool make_com_prefers_builtin(std::string_view body);
}  // namespace macro_

}  // namespace asm_core
