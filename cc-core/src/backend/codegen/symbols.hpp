// Assembler symbols of C names: one set of rules for functions, globals,
// call targets, relocation targets and aliases, so a name is spelled the
// same wherever it stands in the text.
#pragma once

#include "cc-core/ir/ir.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cc_core::codegen {

// The switch of the VBCC fastcall alias form and the IR names it applies to.
struct SymbolContext {
  bool fastcall_alias = false;
  HashSet<std::string> alias_names;
  bool alias_mode(const std::string& name) const { return fastcall_alias && alias_names.contains(name); }
};

// "_name"; "@name" (or "_name" unchanged) in alias mode; string literals
// ("__str_...") and unit-unique statics ("__tu_...") unchanged.
std::string asm_symbol_name(std::string_view name, bool alias_mode);
// The symbol of a function itself: the alias form follows its own convention.
std::string function_symbol_name(const IrFunction& f, bool fastcall_alias);
std::string symbol_of(const SymbolContext& ctx, const std::string& name);
bool is_known_symbol(const HashSet<std::string>& symbols, const SymbolContext& ctx, const std::string& name);
void collect_fastcall_names(const IrModule& m, HashSet<std::string>& names);
SymbolContext make_symbol_context(const IrModule& m, bool fastcall_alias);
// The assembler symbols of both names of each pair, in order; a name takes
// the alias form when `fastcall_alias` is on and `names` holds it.
std::vector<std::pair<std::string, std::string>> extern_symbol_pairs(
    const std::vector<std::pair<std::string, std::string>>& pairs, bool fastcall_alias,
    const HashSet<std::string>& names);
// (alias symbol, target symbol) for each alias of the module, in order.
std::vector<std::pair<std::string, std::string>> module_extern_symbols(const IrModule& m, bool fastcall_alias);

}  // namespace cc_core::codegen
