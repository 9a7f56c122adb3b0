// Symbol naming. The ordinary rule prefixes an underscore; the VBCC
// fastcall alias form gives Fastcall functions an at-sign instead, which is
// how the start-up code in that mode finds "@main". Names the compiler makes
// itself for string literals and unit-unique statics are used as they are.
#include "backend/codegen/symbols.hpp"

#include "backend/codegen/global_addr.hpp"

namespace cc_core::codegen {
namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string alias_form(std::string_view name) {
  if (!name.empty() && name.front() == '_') return std::string(name);
  return "@" + std::string(name);
}

}  // namespace

std::string asm_symbol_name(std::string_view name, bool alias_mode) {
  // Only literal names ("__str_<n>") are kept; a user function __strlen is
  // an ordinary C name and gets its underscore like its definition does.
  if (starts_with(name, "__str_") || (name.size() >= 5 && starts_with(name, "__tu_")))
    return std::string(name);
  if (alias_mode) return alias_form(name);
  return "_" + std::string(name);
}

std::string function_symbol_name(const IrFunction& f, bool fastcall_alias) {
  if (f.name.size() >= 5 && starts_with(f.name, "__tu_")) return f.name;
  if (fastcall_alias && f.conv == IrCallConv::Fastcall) return alias_form(f.name);
  return "_" + f.name;
}

std::string symbol_of(const SymbolContext& ctx, const std::string& name) {
  return asm_symbol_name(name, ctx.alias_mode(name));
}

bool is_known_symbol(const HashSet<std::string>& symbols, const SymbolContext& ctx, const std::string& name) {
  return symbols.contains(symbol_of(ctx, name));
}

void collect_fastcall_names(const IrModule& m, HashSet<std::string>& names) {
  for (const IrFunction& f : m.functions)
    if (f.conv == IrCallConv::Fastcall) names.insert(f.name);
  collect_fastcall_callees(m.functions, names);
  for (const std::string& n : m.fastcall_functions) names.insert(n);
}

SymbolContext make_symbol_context(const IrModule& m, bool fastcall_alias) {
  SymbolContext ctx;
  ctx.fastcall_alias = fastcall_alias;
  if (fastcall_alias) collect_fastcall_names(m, ctx.alias_names);
  return ctx;
}

std::vector<std::pair<std::string, std::string>> extern_symbol_pairs(
    const std::vector<std::pair<std::string, std::string>>& pairs, bool fastcall_alias,
    const HashSet<std::string>& names) {
  const auto symbol = [&](const std::string& n) { return asm_symbol_name(n, fastcall_alias && names.contains(n)); };
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(pairs.size());
  for (const auto& [first, second] : pairs) out.emplace_back(symbol(first), symbol(second));
  return out;
}

std::vector<std::pair<std::string, std::string>> module_extern_symbols(const IrModule& m, bool fastcall_alias) {
  const SymbolContext ctx = make_symbol_context(m, fastcall_alias);
  return extern_symbol_pairs(m.aliases, ctx.fastcall_alias, ctx.alias_names);
}

}  // namespace cc_core::codegen
