// Dropping instructions from a block in place, its line numbers kept in
// step with them.
#pragma once

#include <cstddef>
#include <utility>

#include "cc-core/ir/ir.hpp"

namespace cc_core::ir {

// Keeps the instructions of `b` for which `keep(position, inst)` answers
// true, in their order, and their lines with them. `keep` is asked once for
// each instruction, in order, before anything moves it, and may change an
// instruction it keeps. When one goes, the lines are first padded with 0 to
// one per instruction; when none does, they stay as they are.
template <class Keep>
void compact_insts(IrBlock& b, Keep&& keep) {
  const std::size_t n = b.insts.size();
  std::size_t w = 0;
  bool dropped = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!keep(i, b.insts[i])) {
      if (!dropped) b.lines.resize(n, 0);
      dropped = true;
      continue;
    }
    if (w != i) {
      b.insts[w] = std::move(b.insts[i]);
      b.lines[w] = b.lines[i];
    }
    ++w;
  }
  if (!dropped) return;
  b.insts.resize(w, inst::Nop{});
  b.lines.resize(w);
}

}  // namespace cc_core::ir
