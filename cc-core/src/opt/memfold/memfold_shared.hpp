// What the memory-value steps share: access widths, which globals are the
// module's own, the address closures and the rewrite through a table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"

namespace cc_core::memfold {

inline bool in_set(const HashSet<ValId>& set, const IrOperand& op) {
  return op.is_value() && set.contains(op.id());
}
// Bytes an access of the type touches (0 for Void).
inline std::size_t access_width(IrType t) { return ir::type_byte_size(t); }

struct ModuleReferences {
  // Symbols whose address may be used where the steps cannot follow it:
  // relocation targets, aliases, names top-level assembly mentions, and
  // addresses some function lets escape.
  HashSet<std::string> escaped;
  // Symbol to the positions of the functions naming it, in order of first
  // reference.
  HashMap<std::string, std::vector<std::size_t>> functions;
};
ModuleReferences module_references(const IrModule& m);
// A file-local, plain global whose address stays in the module's code.
bool local_candidate(const IrGlobal& g, const ModuleReferences& refs);

// The results of the function's global_addr instructions naming `name`.
HashSet<ValId> symbol_addresses(const IrFunction& f, const std::string& name);
// Rewrites every operand of every instruction and terminator through the
// constants and replacements.
void rewrite_function(IrFunction& f, const HashMap<ValId, std::int64_t>& consts,
                      const HashMap<ValId, IrOperand>& values);

// constant_offset with the definitions indexed once for many questions.
class OffsetFinder {
 public:
  explicit OffsetFinder(const std::vector<IrBlock>& blocks);
  // The offset of `ptr` from one of `symbol_addrs`.
  std::optional<std::int64_t> from_values(ValId ptr, const HashSet<ValId>& symbol_addrs) const;
  // The offset of `ptr` from any global_addr result naming `symbol`.
  std::optional<std::int64_t> from_symbol(ValId ptr, const std::string& symbol) const;

 private:
  template <class IsBase>
  std::optional<std::int64_t> walk(ValId ptr, IsBase&& is_base) const;
  HashMap<ValId, const IrInst*> defs_;
};

// Where each pointer value of one function may come from, for every
// symbol at once: the symbols whose global_addr results reach it through
// the derivation rules of own_addresses, and whether a foreign base
// (foreign_pointers' seeds) reaches it too. A value is among the own
// addresses of s when s is among its symbols, and among the foreign
// pointers of s when anything else reaches it.
class Origins {
 public:
  explicit Origins(const IrFunction& f);
  struct Origin {
    std::vector<std::uint32_t> symbols;  // sorted symbol numbers
    bool other = false;
  };
  // Nothing for a value no base reaches.
  const Origin* of(const IrOperand& op) const {
    if (!op.is_value()) return nullptr;
    auto it = map_.find(op.id());
    return it == map_.end() ? nullptr : &it->second;
  }
  // The number of a symbol the function names.
  std::optional<std::uint32_t> number(const std::string& s) const {
    auto it = numbers_.find(s);
    if (it == numbers_.end()) return std::nullopt;
    return it->second;
  }
  const std::string& name(std::uint32_t n) const { return names_[n]; }
  bool own(const IrOperand& op, std::uint32_t s) const {
    const Origin* o = of(op);
    return o && std::binary_search(o->symbols.begin(), o->symbols.end(), s);
  }
  // Own and not foreign: s is the one base.
  bool only(const IrOperand& op, std::uint32_t s) const {
    const Origin* o = of(op);
    return o && !o->other && o->symbols.size() == 1 && o->symbols[0] == s;
  }

 private:
  HashMap<ValId, Origin> map_;
  HashMap<std::string, std::uint32_t> numbers_;
  std::vector<std::string> names_;
};

// The loads and stores of one function whose pointer some symbol reaches,
// by symbol, as (block, instruction) positions in order.
using AccessLists = HashMap<std::string, std::vector<std::pair<std::size_t, std::size_t>>>;
AccessLists access_lists(const IrFunction& f, const Origins& origins);

}  // namespace cc_core::memfold
