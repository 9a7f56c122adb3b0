// Small queries over a function's instructions that several combiner
// groups share.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "backend/mi_liveness/kept_table.hpp"
#include "cc-core/ir/ir.hpp"
#include "opt/combine/early_groups.hpp"

namespace cc_core::combine {

// The integer types of at most 32 bits.
inline bool is_narrow_int(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::I32 || t == IrType::U8 ||
         t == IrType::U16 || t == IrType::U32;
}

// Whether some instruction of the function satisfies `pred`: the test a
// step makes before it builds the tables only such an instruction needs.
template <class Pred>
bool any_inst(const IrFunction& f, Pred pred) {
  for (const IrBlock& b : f.blocks)
    for (const IrInst& i : b.insts)
      if (pred(i)) return true;
  return false;
}

// Whether some block ends in a two-way branch on a value (or, with
// `switches`, a switch on one): every branch fact starts at one.
inline bool any_value_branch(const IrFunction& f, bool switches) {
  for (const IrBlock& b : f.blocks) {
    if (const auto* br = std::get_if<term::Br>(&b.term); br && br->cond.is_value()) return true;
    if (const auto* sw = std::get_if<term::Switch>(&b.term); switches && sw && sw->val.is_value())
      return true;
  }
  return false;
}

// The work units of a bounded step, 4096 at its start: `take` pays a
// charge, or fails and leaves the units as they were when it is not
// covered.
struct WorkBudget {
  std::uint64_t left = 4096;
  bool take(std::uint64_t n) {
    if (n > left) return false;
    left -= n;
    return true;
  }
};

// Enters 1 << c for every Shl of the constant 1 (or of a value the map
// already gives as 1) by a constant 1 <= c <= 63, in instruction order.
void record_shift_of_one(const std::vector<IrBlock>& blocks, HashMap<ValId, std::int64_t>& consts);

// Enters the result of every 64-bit BinOp whose two operands are known
// constants (literal or already in the map), and every change of
// signedness between the 64-bit types of a known value, in instruction
// order, so a divisor written as constant arithmetic is known before the
// rounds fold it.
void record_wide_constant_arith(const std::vector<IrBlock>& blocks,
                                HashMap<ValId, std::int64_t>& consts);

// How often each value is read by instructions and terminators. When
// `tables` holds the function, use_counts answers with the counts it
// keeps, so a step asks it only before its first edit (`tables` may be
// null); counted_uses always counts the function as it stands.
using UseCounts = IndexMap<ValId, std::uint64_t>;
UseCounts use_counts(const IrFunction& f, TableMemo* tables);
UseCounts counted_uses(const IrFunction& f);
std::uint64_t use_count(const UseCounts& uses, ValId v);

// The use counts and the definition positions of the function the combiner
// works on, kept from one step to the next while no step reports a
// change. The combiner's driver owns it and hands it to the steps that
// read the tables; every step's answer goes through note, which forgets
// them after a change. It answers only for the function it was made for
// (a copy a step is tried on is counted afresh). With the edit checks on,
// kept tables are compared with fresh ones, and a difference is counted
// as a failed check and answered with the fresh table.
class TableMemo {
 public:
  explicit TableMemo(const IrFunction& f) : f_(f) {}
  TableMemo(const TableMemo&) = delete;
  TableMemo& operator=(const TableMemo&) = delete;
  // Forgets the kept tables when `changed`; answers `changed`.
  bool note(bool changed) {
    if (changed) {
      uses_.forget();
      defs_.forget();
    }
    return changed;
  }

 private:
  friend UseCounts use_counts(const IrFunction& f, TableMemo* tables);
  friend DefPositions def_positions(const IrFunction& f, TableMemo* tables);
  const IrFunction& f_;
  mi_liveness::KeptTable<UseCounts> uses_;
  mi_liveness::KeptTable<DefPositions> defs_;
};

// The 64-bit values made by a Sext or Zext of a constant, or by a change
// of signedness between the 64-bit types, with the constant they hold.
HashMap<ValId, std::int64_t> wide_cast_constants(const IrFunction& f);

// The defining instruction of every value an instruction defines (an Asm
// by its first output); a later definition replaces an earlier one. The
// pointers hold while no instruction list changes length.
using DefMap = HashMap<ValId, const IrInst*>;
DefMap definition_map(const IrFunction& f);

// The value reached from v through at most 8 Trunc or Bitcast casts
// between I32 and U32.
ValId same_width_cast_end(ValId v, const DefMap& defs);
// The pointer p when v is, through at most 8 Trunc or Bitcast casts
// between I32 and U32, a PtrToInt of p to I32 or U32.
std::optional<ValId> follow_value_chain(ValId v, const DefMap& defs);

// The operands, type and operator of a BinOp, by its result.
struct BinopFact {
  IrOperand lhs, rhs;
  IrType ty = IrType::I32;
  IrBinOp op = IrBinOp::Add;
};
using BinopTable = HashMap<ValId, BinopFact>;

// Every BinOp of the function by its result.
BinopTable binop_table(const std::vector<IrBlock>& blocks);

// For a compared product `a` (a Mul of type t by exactly one odd constant)
// and a compared constant k: the other factor y and the constant c for
// which Mul(y, m) == k holds exactly when y == c. The constant is
// canonical for t.
struct OddSolution {
  IrOperand y;
  std::int64_t c = 0;
};
std::optional<OddSolution> solve_odd_multiply(const IrOperand& a, const IrOperand& k, IrType t,
                                              const BinopTable& binops,
                                              const HashMap<ValId, std::int64_t>& consts);

}  // namespace cc_core::combine
