// List and map steps that middle-end passes share over their own records:
// memory-value folding over globals, the purity and induction-variable
// merges, the inliner's record names, the cost model's lookups and
// pairings, and the link-time step's relocation map. Each keeps the order
// of its input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

namespace memfold {

// True for a block of `ids` whose terminator has `target` among its successors.
std::function<bool(const IrBlock&)> block_branches_to(HashSet<BlockId> ids, BlockId target);

struct SingleValueGlobal {
  std::string name;
  std::uint32_t size = 0;
  std::uint64_t value = 0;
  bool operator==(const SingleValueGlobal&) const = default;
};
// The global with the one value `values` records for its name; nothing when
// the name is absent or its set holds another number of values.
std::optional<SingleValueGlobal> single_value_global(const HashMap<std::string, std::set<std::uint64_t>>& values,
                                                     const IrGlobal& g);

struct GlobalValueList {
  std::string name;
  std::optional<std::vector<std::uint8_t>> init;
  std::uint32_t size = 0;
  std::vector<std::uint64_t> values;
  bool operator==(const GlobalValueList&) const = default;
};
std::optional<GlobalValueList> global_value_list(const HashMap<std::string, std::vector<std::uint64_t>>& values,
                                                 const IrGlobal& g);

}  // namespace memfold

namespace purity {
// Moves every entry of `from` into `into`, replacing entries of the same name.
void merge_name_flags(HashMap<std::string, bool>&& from, HashMap<std::string, bool>& into);
}  // namespace purity

namespace ivopts {
void merge_id_sets(HashSet<ValId>&& from, HashSet<ValId>& into);
}  // namespace ivopts

namespace inline_ {
// Moves the name of each record (a type with a `name`) into `names`; the
// rest of each record is released.
template <class Record>
void collect_record_names(std::vector<Record>&& records, std::set<std::string>& names) {
  for (Record& r : records) names.insert(std::move(r.name));
  records.clear();
}
}  // namespace inline_

namespace inline_cost {
// Each name, in order, with whether a function of the module has exactly that name.
std::vector<std::pair<std::string, bool>> mark_defined_names(const std::vector<std::string>& names,
                                                             const IrModule& module);

// Each function's name with the result of the same place, up to the
// shorter of the two lists.
template <class Result>
std::vector<std::pair<std::string, Result>> pair_function_results(const IrModule& module,
                                                                  std::vector<Result> results) {
  std::vector<std::pair<std::string, Result>> out;
  const std::size_t n = std::min(module.functions.size(), results.size());
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.emplace_back(module.functions[i].name, std::move(results[i]));
  return out;
}

// A lowered function's figures beside the 32-bit value its named entry
// holds.
struct MatchedFunction {
  std::string name;
  std::uint32_t text_bytes = 0;
  std::uint64_t cycles = 0;
  std::uint32_t value = 0;
  bool operator==(const MatchedFunction&) const = default;
};
struct LoweredFigures {
  std::string name;
  std::uint32_t text_bytes = 0;
  std::uint64_t cycles = 0;
};
inline constexpr std::uint8_t kNoEntry = 10;
// Each result with the entry of its name (the first of that name), in the
// results' order; a result without one, or no entries at all, stops the
// walk with kNoEntry in `status`.
std::vector<MatchedFunction> match_function_entries(
    const std::vector<LoweredFigures>& results,
    const std::vector<std::pair<std::string, std::uint32_t>>& entries, std::uint8_t& status);
}  // namespace inline_cost

namespace lto {
// The relocations of every global that has any, by name: a later global
// of a name replaces an earlier one's list.
void clone_global_records(const std::vector<IrGlobal>& globals,
                          HashMap<std::string, std::vector<GlobalReloc>>& into);
}  // namespace lto

}  // namespace cc_core
