// Control-flow simplifications of straight branch chains: two-branch range
// tests become one branch, and blocks that only forward phi values are
// removed.
#pragma once

#include <string>

#include "cc-core/ir/ir.hpp"

namespace cc_core::simplify_cfg {

// What is known about the memory a block may read when it runs
// unconditionally: stack slots and globals with their sizes, pointers as
// (object, offset), and the largest access of each global seen at offset 0.
struct SpeculationFacts {
  struct Object {
    bool global = false;
    std::uint32_t size = 0;
  };
  HashMap<ValId, Object> objects;
  HashMap<ValId, std::pair<ValId, std::int64_t>> pointers;
  HashMap<ValId, std::string> global_names;
  HashMap<std::string, std::uint32_t> global_access_sizes;

  void add_global_address(ValId dst, const std::string& name);
  void note_access(const IrOperand& ptr, IrType ty);
};

// Whether `b` may run at the end of `a`, every access it makes proven
// in bounds of an object already accessed or allocated.
bool can_speculate_block(const std::vector<IrInst>& a, const std::vector<IrInst>& b,
                         const SpeculationFacts& facts);

// True when at least one pair of branches was merged.
bool merge_boolean_branches(IrFunction& f);

// True when at least one forwarder was removed.
bool collapse_phi_forwarders(IrFunction& f);

}  // namespace cc_core::simplify_cfg
