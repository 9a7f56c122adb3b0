// Which object a pointer points into, whether two pointers can touch the
// same object, and whether a loaded location stays unchanged on every path
// to a block. All work is bounded by a step budget the caller owns.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core {

struct MemoryObject {
  enum class Kind : std::uint32_t {
    UnlistedGlobal = 0,
    ListedGlobal = 1,
    FlaggedGlobal = 2,
    StackSlot = 3,
    AnyObject = 4,
  };
  Kind kind = Kind::AnyObject;
  ValId slot = 0;    // StackSlot
  std::string name;  // the global kinds
  bool operator==(const MemoryObject&) const = default;

  static MemoryObject any() { return {}; }
};

// Definition sites: value to (block position, instruction index).
using DefSiteMap = HashMap<ValId, std::pair<std::size_t, std::size_t>>;
// A global's name to its flag (the first table of the module's name sets).
using GlobalTable = HashMap<std::string, bool>;

struct MemoryObjects {
  const IrFunction* function = nullptr;
  DefSiteMap defs;
  const GlobalTable* globals = nullptr;
  HashMap<ValId, MemoryObject> cache;
};

namespace memory_objects {

// The definition sites of a function's instructions.
DefSiteMap definition_sites(const IrFunction& f);
MemoryObjects new_context(const IrFunction& f, const GlobalTable& globals);

bool classify_pointer(MemoryObjects& ctx, const IrOperand& op, std::size_t& budget);
std::optional<MemoryObject> object_of_operand(MemoryObjects& ctx, const IrOperand& op,
                                              std::size_t& budget);
bool distinct_objects(MemoryObjects& ctx, const IrOperand& a, const IrOperand& b,
                      std::size_t& budget);
bool objects_distinct(const MemoryObject& a, const MemoryObject& b);
std::optional<MemoryObject> trace_object(const IrOperand& op, const DefSiteMap& defs,
                                         const IrFunction& f, std::size_t& budget,
                                         const GlobalTable& globals);
std::optional<MemoryObject> classify_value(ValId v, const DefSiteMap& defs, const IrFunction& f,
                                           std::size_t& budget, const GlobalTable& globals);
// 0 the location may change (or not a plain load), 1 unchanged, 2 undetermined.
int analyze_function_memory(std::size_t start, std::size_t load_index, bool scan_target,
                            std::size_t target, const IrInst& load, const IrFunction& f,
                            const std::vector<std::vector<std::size_t>>& preds,
                            const DefSiteMap& defs, std::size_t& budget,
                            const GlobalTable& globals);

struct LoadSite {
  std::size_t start;
  std::size_t load_index;
  std::size_t target;
};
int location_unchanged_to_block(const LoadSite& site, const IrInst& load, const IrFunction& f,
                                const std::vector<std::vector<std::size_t>>& preds,
                                const DefSiteMap& defs, std::size_t& budget,
                                const GlobalTable& globals);
int location_unchanged_through_block(const LoadSite& site, const IrInst& load, const IrFunction& f,
                                     const std::vector<std::vector<std::size_t>>& preds,
                                     const DefSiteMap& defs, std::size_t& budget,
                                     const GlobalTable& globals);

}  // namespace memory_objects
}  // namespace cc_core
