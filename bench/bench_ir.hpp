// What the IR benchmarks share.
#pragma once

#include <cstddef>

#include "cc-core/ir/ir.hpp"

namespace bench_ir {

// A function's instructions, each block's terminator counted as one.
inline std::size_t count_insts(const cc_core::IrFunction& f) {
  std::size_t n = 0;
  for (const auto& b : f.blocks) n += b.insts.size() + 1;
  return n;
}

}  // namespace bench_ir
