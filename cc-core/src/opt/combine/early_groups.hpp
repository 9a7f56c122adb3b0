// The combiner's first whole-function groups: division-and-multiply pairs,
// address copies, branches on compared logic values, byte reassembly,
// high-byte copy stores, and loads repeated at join blocks. Each takes the
// function and returns true when it changed it.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/value_table.hpp"
#include "cc-core/options.hpp"

namespace cc_core::combine {

class TableMemo;  // opt/combine/queries.hpp
// The steps below that take `tables` read the use counts and definition
// positions the combiner's driver keeps there while it holds the
// function (null: counted afresh).

// a - (a / b) * b into a Rem b (64-bit), (a / b) * b + a Rem b into a + 0,
// when every reader of the product and the quotient is part of the pair.
// Runs only when the `gvn` switch resolves on. Outside the combiner it
// runs with no kept tables.
bool combine_binop_pairs(IrFunction& f, const OptFlags& flags, TableMemo* tables = nullptr);

// Pointer copies of a global address (a Gep of 0, a pointer Add of 0, and
// chains of them) give way to the address.
bool fold_global_addr_copies(IrFunction& f);
// A branch on (x == 0) or (x != 0), x an And, Or or Xor read only there,
// branches on x.
bool branch_on_logic_values(IrFunction& f, TableMemo* tables);
// A U32 rebuilt by Or-ing its own four bytes into their own places is the
// value itself.
bool fold_byte_reassembly(IrFunction& f, TableMemo* tables);

// A 16-bit store to p of (word at p & 0xFF00) | (its high byte) changes
// only the byte at p + 1: a byte copy from p to p + 1. Nothing at level 0.
bool split_high_byte_copy_stores(IrFunction& f, const OptFlags& flags, TableMemo* tables);

// A load at the top of a join block whose predecessors all loaded the same
// place at their ends becomes a Phi of their values.
bool merge_join_loads(IrFunction& f);

}  // namespace cc_core::combine

namespace cc_core::combine {

// Where each value is defined: block position and instruction position
// (an Asm defines each of its outputs; a later definition replaces an
// earlier one).
struct DefPos {
  std::size_t block = 0;
  std::size_t inst = 0;
};
// The definitions by value id, read like a map: `find` gives the entry or
// `end()`.
class DefPositions {
 public:
  using value_type = std::pair<ValId, DefPos>;
  explicit DefPositions(std::size_t n = 0) { defs_.reset(n); }
  void set(ValId v, DefPos at) {
    if (defs_.put(v, value_type{v, at})) ++count_;
  }
  const value_type* find(ValId v) const { return defs_.find(v); }
  const value_type* end() const { return nullptr; }
  bool contains(ValId v) const { return defs_.contains(v); }
  const DefPos& at(ValId v) const {
    const value_type* e = defs_.find(v);
    if (e == nullptr) throw std::out_of_range("DefPositions::at");
    return e->second;
  }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

 private:
  ValueFacts<value_type> defs_;
  std::size_t count_ = 0;
};
// The positions `tables` keeps when it holds the function (so a step asks
// before its first edit; `tables` may be null); counted_def_positions
// always looks.
DefPositions def_positions(const IrFunction& f, TableMemo* tables);
DefPositions counted_def_positions(const IrFunction& f);
// The instruction that defines v, or null.
const IrInst* find_def_inst(const DefPositions& defs, const std::vector<IrBlock>& blocks, ValId v);

}  // namespace cc_core::combine
