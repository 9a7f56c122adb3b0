// Address escape: whether the address a value holds (a stack slot or a
// global's address) can be seen by anything but plain loads and stores
// through it. Each query reads one function and keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::addr_escape {

// Every value of one function carrying the address being analysed.
using AddressAliasSet = HashSet<ValId>;

// The uses of every value of one function, built once, so that many
// queries about one function each cost only the uses of their own address.
// Valid while the function is unchanged. A value's record sits at its id
// (ids are dense below the function's next id; an id beyond that, or far
// beyond the function's size, gets a record after those); the readers of
// all values (but the loads and stores going through them, which neither
// derive an address nor let one out) sit in one array, each value's in
// instruction order, and a query marks the aliases it has reached in the
// records, so neither the index nor a query allocates per value.
class EscapeIndex {
 public:
  explicit EscapeIndex(const IrFunction& f);
  // The answer of analyze_address for the same function.
  bool escapes(ValId start) const;
  // The answer of analyze_global_symbol for the same function.
  bool global_symbol_unescaped(ValId start) const;

 private:
  static constexpr std::uint32_t kNone = ~std::uint32_t{0};
  struct Record {
    const IrInst* def = nullptr;  // the first definition
    std::uint32_t first = 0;      // readers_[first, next record's first)
    std::uint32_t mark = 0;       // the stamp of the query that reached it
    bool named = false;           // the function names the value
    bool term_read = false;       // a terminator reads it
  };
  const IrFunction& f_;
  // One more than the values: the end. Mutable for the query marks.
  mutable std::vector<Record> records_;
  IndexMap<ValId, std::uint32_t> far_;  // ids at or above `dense_`
  std::uint32_t dense_ = 0;
  std::vector<const IrInst*> readers_;
  // The global_addr results of each symbol, made when a query first starts
  // from one (slot queries never do).
  mutable std::optional<HashMap<std::string, std::vector<ValId>>> symbol_addrs_;
  mutable std::uint32_t stamp_ = 0;

  // A value's record; kNone for one the function never names.
  std::uint32_t record_of(ValId v) const {
    if (v < dense_) return records_[v].named ? v : kNone;
    return far_record_of(v);
  }
  std::uint32_t far_record_of(ValId v) const;
  bool marked(ValId v) const;
  bool mark(ValId v) const;
  std::span<const IrInst* const> readers_of(ValId v) const;
  // The start value, every global_addr of its symbol, and what pointer
  // arithmetic, casts, geps (and, when asked, phis) derive from them, each
  // marked; the values in the order the walk reached them, valid until
  // the next walk.
  const std::vector<ValId>& aliases(ValId start, bool through_phis) const;
  // The walk's lists, kept for the next query.
  mutable std::vector<ValId> work_;
  mutable std::vector<ValId> members_;
};

// True when the address held by `start` escapes; false for a function
// without blocks.
bool analyze_address(const IrFunction& f, ValId start);
// True when the address does not escape and no alias of it reaches a phi;
// true for a function without blocks.
bool analyze_global_symbol(const IrFunction& f, ValId start);
// A phi whose result is an alias and which merges the address with a
// constant or a value outside the set.
bool is_tracked_phi(const AddressAliasSet& set, const IrInst& i);

}  // namespace cc_core::addr_escape
