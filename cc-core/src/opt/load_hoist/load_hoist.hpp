// Merging of repeated loads of one memory cell: loads of the same field
// spread over several blocks become one load in the block that dominates
// them all, and a load through a phi of two indices, one arm of which
// already loaded both cells, becomes a phi of the loaded values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "cc-core/dom.hpp"
#include "cc-core/ir/ir.hpp"

namespace cc_core::load_hoist {

// A cell: a base value, a byte offset from it and the type loaded.
struct LoadKey {
  ValId base = 0;
  std::int64_t offset = 0;
  IrType ty = IrType::I32;
  bool operator==(const LoadKey&) const = default;
};

using DefMap = HashMap<ValId, std::pair<std::size_t, std::size_t>>;

// The nearest block (position) dominating both, or nothing when either is
// unreachable.
std::optional<std::size_t> common_dominator(std::size_t a, std::size_t b, const DomTree& t);
// Whether the instruction may write the cell: a call, an inline-assembly
// statement, a volatile load, and a store other than one through a
// constant offset of the same base to bytes apart from the cell's.
bool may_clobber(const IrInst& i, const LoadKey& key, const DefMap& defs,
                 const std::vector<IrBlock>& blocks);

// A load through an index: ptr = gep(base, index, stride), or that gep
// offset once more by a constant, ptr = gep(gep(base, index, stride),
// offset, outer_stride).
struct IndexedLoad {
  ValId base = 0;
  ValId index = 0;
  std::uint32_t stride = 1;
  IrType gep_ty = IrType::Ptr;
  bool doubled = false;
  std::int64_t offset = 0;
  std::uint32_t outer_stride = 1;
  IrType outer_ty = IrType::Ptr;
  IrType ty = IrType::I32;
  ValId value = 0;
  // (block position, instruction index) of the address instructions, the
  // inner gep first.
  std::vector<std::pair<std::size_t, std::size_t>> address;
  // Same base, strides, offset, gep types and loaded type.
  bool same_shape(const IndexedLoad& o) const {
    return base == o.base && stride == o.stride && gep_ty == o.gep_ty && doubled == o.doubled &&
           offset == o.offset && outer_stride == o.outer_stride && outer_ty == o.outer_ty &&
           ty == o.ty;
  }
};
std::optional<IndexedLoad> match_indexed_load(const inst::Load& load, const DefMap& defs,
                                              const std::vector<IrBlock>& blocks);

bool run_load_hoist(IrFunction& f);
bool hoist_phi_loads(IrFunction& f);

}  // namespace cc_core::load_hoist
