// Tables indexed by value id for a pass's per-function records: a flat
// vector for the ids below the function's next value (ir::dense_value_width),
// a side map for any other (broken IR may name one).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::ir {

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
    if (v < dense_.size()) [[likely]]
      return dense_[v];
    return at_slow(v);
  }
  const V& get(ValId v) const {
    if (v < dense_.size()) return dense_[v];
    if (v < n_ || far_.empty()) return none_;
    auto it = far_.find(v);
    return it == far_.end() ? none_ : it->second;
  }

 private:
  // The first write of the table makes the flat vector; an id past it goes
  // to the side map.
  [[gnu::noinline]] V& at_slow(ValId v) {
    if (v < n_) {
      if (dense_.empty()) dense_.assign(n_, none_);
      return dense_[v];
    }
    return far_.try_emplace(v, none_).first->second;
  }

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
  // Sets the fact of v; true when v had none.
  bool put(ValId v, V fact) {
    std::optional<V>& e = t_.at(v);
    const bool fresh = !e;
    e = std::move(fact);
    return fresh;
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

}  // namespace cc_core::ir

// The folding clean-ups, the combiner and dead-code elimination name them in
// their own namespaces, all through this one list.
namespace cc_core::ir::table_names {
using ir::ValueFacts;
using ir::ValueMarks;
using ir::ValueTable;
}  // namespace cc_core::ir::table_names
namespace cc_core::fold {
using namespace ir::table_names;
}  // namespace cc_core::fold
namespace cc_core::combine {
using namespace ir::table_names;
}  // namespace cc_core::combine
