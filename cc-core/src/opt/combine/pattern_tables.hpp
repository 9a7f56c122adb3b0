// Small whole-function tables that the rule body and the reassociation of
// the rounds consult before they create a new use of a value: read counts,
// 32-bit loads, where each binop stands, where a value is last needed as a
// full 32-bit operand, and the loop blocks of every loop header's phis.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::fold {

struct BinopSite {
  BlockId block = 0;
  std::size_t pos = 0;
};

// A (block, value) pair as one key.
inline std::uint64_t demand_key(BlockId block, ValId value) {
  return (static_cast<std::uint64_t>(block) << 32) | value;
}

// A table indexed by value id: the ids below the function's next value
// sit in a flat vector, made at the first write (most tables of a small
// function stay empty), any other id (broken IR may name one) in a side map.
template <class V>
class ValueTable {
 public:
  void reset(std::size_t n, V none) {
    n_ = n;
    none_ = none;
    dense_.clear();
    far_.clear();
  }
  V& at(ValId v) {
    if (v < n_) {
      if (dense_.empty()) dense_.assign(n_, none_);
      return dense_[v];
    }
    return far_.try_emplace(v, none_).first->second;
  }
  const V& get(ValId v) const {
    if (v < dense_.size()) return dense_[v];
    if (v < n_ || far_.empty()) return none_;
    auto it = far_.find(v);
    return it == far_.end() ? none_ : it->second;
  }

 private:
  std::size_t n_ = 0;
  std::vector<V> dense_;
  HashMap<ValId, V> far_;
  V none_{};
};

// Facts by value id over a ValueTable, read through pointers: null for a
// value with no fact.
template <class V>
class ValueFacts {
 public:
  void reset(std::size_t n) { t_.reset(n, std::nullopt); }
  const V* find(ValId v) const {
    const std::optional<V>& e = t_.get(v);
    return e ? &*e : nullptr;
  }
  bool contains(ValId v) const { return t_.get(v).has_value(); }
  // The fact of v, made first when there is none.
  V& operator[](ValId v) {
    std::optional<V>& e = t_.at(v);
    if (!e) e.emplace();
    return *e;
  }
  // Puts `fact` in unless v has one already.
  void try_emplace(ValId v, V fact) {
    std::optional<V>& e = t_.at(v);
    if (!e) e = std::move(fact);
  }

 private:
  ValueTable<std::optional<V>> t_;
};

// A set of value ids over a ValueTable.
class ValueMarks {
 public:
  void reset(std::size_t n) { t_.reset(n, 0); }
  void insert(ValId v) { t_.at(v) = 1; }
  bool contains(ValId v) const { return t_.get(v) != 0; }

 private:
  ValueTable<std::uint8_t> t_;
};

struct PatternTables {
  // Reads of each value, whether it is a 32-bit load, and where each binop
  // stands (a position of kNoSite for a value no binop makes).
  static constexpr std::size_t kNoSite = ~std::size_t{0};
  ValueTable<std::uint64_t> use_counts;
  ValueTable<std::uint8_t> loads32;
  ValueTable<BinopSite> binop_sites;
  // The last position in a block where a value is read as a full 32-bit
  // operand (a terminator counts as the block's instruction count).
  HashMap<std::uint64_t, std::size_t> demands32;  // by demand_key
};

PatternTables build_pattern_tables(const IrFunction& f);

// True when folding `e` (an add or sub of the single-use 32-bit load `v`)
// into `x` would leave `e` needed whole after `x` in x's block: the load
// then stays a memory operand of one instruction instead of a register.
bool single_use_load_test(const PatternTables& t, ValId e, const IrOperand& v, ValId x);

// For each phi of a loop header, the positions of the blocks of the loops
// that header heads; phis of other blocks have no entry. The phis of one
// header share one sorted list.
class PhiLoops {
 public:
  // True when `phi` heads loops and `pos` is in none of them.
  bool outside(ValId phi, std::size_t pos) const {
    auto it = body_of_.find(phi);
    if (it == body_of_.end()) return false;
    const std::vector<std::size_t>& body = bodies_[it->second];
    return !std::binary_search(body.begin(), body.end(), pos);
  }

 private:
  friend PhiLoops header_phi_loop_blocks(const IrFunction& f);
  HashMap<ValId, std::size_t> body_of_;
  std::vector<std::vector<std::size_t>> bodies_;
};

PhiLoops header_phi_loop_blocks(const IrFunction& f);

}  // namespace cc_core::fold
