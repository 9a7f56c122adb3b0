// List and map steps that middle-end passes share over their own records:
// memory-value folding over globals, the purity and induction-variable
// merges and the cost model's lookup of defined names. Each keeps the
// order of its input.
#pragma once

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

namespace inline_cost {
// Each name, in order, with whether a function of the module has exactly that name.
std::vector<std::pair<std::string, bool>> mark_defined_names(const std::vector<std::string>& names,
                                                             const IrModule& module);
}  // namespace inline_cost

}  // namespace cc_core
