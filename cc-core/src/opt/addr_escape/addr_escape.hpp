// Address escape: whether the address a value holds (a stack slot or a
// global's address) can be seen by anything but plain loads and stores
// through it. Each query reads one function and keeps nothing.
#pragma once

#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::addr_escape {

// Every value of one function carrying the address being analysed.
using AddressAliasSet = HashSet<ValId>;

// The uses of every value of one function, built once, so that many
// queries about one function each cost only the uses of their own address.
// Valid while the function is unchanged.
class EscapeIndex {
 public:
  explicit EscapeIndex(const IrFunction& f);
  // The answer of analyze_address for the same function.
  bool escapes(ValId start) const;
  // The answer of analyze_global_symbol for the same function.
  bool global_symbol_unescaped(ValId start) const;

 private:
  const IrFunction& f_;
  HashMap<ValId, std::vector<const IrInst*>> users_;
  HashMap<ValId, std::vector<const IrTerminator*>> term_users_;
  HashMap<ValId, const IrInst*> defs_;
  HashMap<std::string, std::vector<ValId>> symbol_addrs_;

  // The start value, every global_addr of its symbol, and what pointer
  // arithmetic, casts, geps (and, when asked, phis) derive from them; the
  // values in the order the walk reached them.
  std::vector<ValId> aliases(ValId start, bool through_phis, AddressAliasSet& set) const;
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
