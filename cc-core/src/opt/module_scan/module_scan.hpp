// Module symbol scans: which global symbols each value of a function may
// address, which globals code outside "main" reads, and which symbols'
// addresses leave the code that takes them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "cc-core/ir/ir.hpp"
#include "cc-core/ir/value_table.hpp"

namespace cc_core::addr_escape {
class EscapeIndex;  // opt/addr_escape/addr_escape.hpp
}  // namespace cc_core::addr_escape

namespace cc_core::module_scan {

// For every value that carries the address of at least one global symbol,
// the names it may carry, each once, in the order first added.
using GlobalAddressMap = HashMap<ValId, std::vector<std::string>>;

GlobalAddressMap collect_referenced_names(const IrFunction& f);

// The names values may point into while a scan derives them, as pointers to
// the spellings a function's global_addr instructions hold: a list for each
// value that has one, in a slot numbered in the order the values gain their
// first entry. It reads as the maps AddressNames takes (find, end,
// contains, empty).
class NameLists {
 public:
  using List = std::vector<const std::string*>;
  using mapped_type = List;
  using Entry = std::pair<ValId, List>;

  // Empties the lists for a function of dense value width `width`.
  void reset(std::size_t width) {
    slot_of_.reset(width, kNone);
    entries_.clear();
  }
  // The slot of v, made empty when v has none.
  std::uint32_t slot(ValId v) {
    std::uint32_t& s = slot_of_.at(v);
    if (s == kNone) {
      s = static_cast<std::uint32_t>(entries_.size());
      entries_.emplace_back(v, List{});
    }
    return s;
  }
  // The list in slot s; another slot made may move it.
  List& list(std::uint32_t s) { return entries_[s].second; }
  // Puts n into slot s unless a name of the same spelling is there.
  bool add_new(std::uint32_t s, const std::string* n) {
    List& l = entries_[s].second;
    for (const std::string* m : l)
      if (m == n || *m == *n) return false;
    l.push_back(n);
    return true;
  }
  // Puts the names of slot `from` (as they are) into slot `to`, each unless
  // it is there; true when any went in.
  bool add_all(std::uint32_t to, std::uint32_t from) {
    bool grew = false;
    const std::size_t n = entries_[from].second.size();
    for (std::size_t k = 0; k < n; ++k) grew = add_new(to, entries_[from].second[k]) || grew;
    return grew;
  }
  // The slot of v, or none.
  std::optional<std::uint32_t> find_slot(ValId v) const {
    const std::uint32_t s = slot_of_.get(v);
    if (s == kNone) return std::nullopt;
    return s;
  }
  const Entry* find(ValId v) const {
    const std::uint32_t s = slot_of_.get(v);
    return s == kNone ? nullptr : &entries_[s];
  }
  const Entry* end() const { return nullptr; }
  bool contains(ValId v) const { return slot_of_.get(v) != kNone; }
  bool empty() const { return entries_.empty(); }
  // Every value with its list, in slot order.
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  ir::ValueTable<std::uint32_t> slot_of_;
  std::vector<Entry> entries_;
};

// The global_addr results of a function whose every use is the address
// operand of a load or a store: nothing derives another address from one,
// stores it, passes it, compares it or returns it, so each carries its own
// symbol alone and none escapes. Each result with the name it holds, in
// instruction order.
struct PlainGlobalAddresses {
  boost::container::small_vector<std::pair<ValId, const std::string*>, 8> addrs;
  // The symbol `v` addresses, or null when it is none of them.
  const std::string* find(ValId v) const;
};
// True, with the results in `out`, unless some use of a global_addr result
// is not such an access or the function takes more addresses than the scan
// follows.
bool plain_global_addresses(const IrFunction& f, PlainGlobalAddresses& out);

// plain_global_addresses of every function of a module, by position, found
// once for the scans that each walk the whole module, and what more than one
// of those scans asks of a function (the names its values carry, the index
// of its uses), made at the first ask and kept. Valid while the module's
// functions are unchanged; one thread at a time.
class PlainAddressTable {
 public:
  using Entry = std::pair<ValId, const std::string*>;
  explicit PlainAddressTable(const IrModule& m);
  ~PlainAddressTable();
  PlainAddressTable(const PlainAddressTable&) = delete;
  PlainAddressTable& operator=(const PlainAddressTable&) = delete;
  // Whether function k's addresses are plain.
  bool plain(std::size_t k) const { return plain_[k] != 0; }
  // How many addresses plain function k takes.
  std::size_t count(std::size_t k) const { return end_[k] - begin(k); }
  // The symbol plain function k's value `v` addresses, or null.
  const std::string* find(std::size_t k, ValId v) const;
  // collect_referenced_names of function k.
  const GlobalAddressMap& referenced_names(std::size_t k) const;
  // The escape index of function k.
  const addr_escape::EscapeIndex& escape_index(std::size_t k) const;

 private:
  std::uint32_t begin(std::size_t k) const { return k == 0 ? 0 : end_[k - 1]; }
  const IrModule& m_;
  std::vector<Entry> addrs_;
  std::vector<std::uint32_t> end_;  // function k's entries end at end_[k]
  std::vector<char> plain_;
  mutable std::vector<std::unique_ptr<GlobalAddressMap>> names_;
  mutable std::vector<std::unique_ptr<addr_escape::EscapeIndex>> escapes_;
};

// The symbols each value of function k may point into, asked the same way
// whatever the function: a plain function's come from the table; for any
// other the scan's own derivation (`derive()`, which returns a map from a
// value to its name or its list of names) runs, and only then.
template <class Map>
class AddressNames {
 public:
  // `derive` may answer a map it keeps (a reference), which is read in
  // place, or a fresh one, which is kept here.
  template <class Derive>
  AddressNames(const PlainAddressTable& table, std::size_t k, Derive&& derive)
      : table_(table), k_(k), plain_(table.plain(k)) {
    if (plain_) return;
    if constexpr (std::is_lvalue_reference_v<decltype(derive())>) {
      map_ = &derive();
    } else {
      own_ = derive();
      map_ = &own_;
    }
  }
  // Whether no value points into any symbol.
  bool empty() const { return plain_ ? table_.count(k_) == 0 : map_->empty(); }
  bool contains(ValId v) const {
    return plain_ ? table_.find(k_, v) != nullptr : map_->contains(v);
  }
  // Calls fn(const std::string&) on each symbol `v` may point into; false
  // when it points into none.
  template <class Fn>
  bool for_each(ValId v, Fn&& fn) const {
    if (plain_) {
      const std::string* n = table_.find(k_, v);
      if (n) fn(*n);
      return n != nullptr;
    }
    auto it = map_->find(v);
    if (it == map_->end()) return false;
    if constexpr (std::is_pointer_v<typename Map::mapped_type>) {
      fn(*it->second);
    } else {
      for (const auto& n : it->second) {
        if constexpr (std::is_pointer_v<std::decay_t<decltype(n)>>)
          fn(*n);
        else
          fn(n);
      }
    }
    return true;
  }

 private:
  const PlainAddressTable& table_;
  std::size_t k_;
  bool plain_;
  const Map* map_ = nullptr;
  Map own_;
};

// The globals some function not named exactly "main" loads through an
// address it took.
HashSet<std::string> names_referenced_outside_main(const IrModule& m);
HashSet<std::string> names_referenced_outside_main(const IrModule& m,
                                                   const PlainAddressTable& plain);
// The symbols whose address escapes in some function: where a function
// takes a symbol's address more than once, its first address is asked.
HashSet<std::string> escaping_global_addresses(const IrModule& m);
HashSet<std::string> escaping_global_addresses(const IrModule& m, const PlainAddressTable& plain);
// Every relocation target of every global, and every symbol whose address
// escapes in some function (`escaping`: escaping_global_addresses).
HashSet<std::string> collect_module_references(const IrModule& m, const HashSet<std::string>& escaping);
HashSet<std::string> collect_module_references(const IrModule& m);

}  // namespace cc_core::module_scan
