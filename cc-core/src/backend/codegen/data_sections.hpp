// The text of the module's string literals and global data.
#pragma once

#include "backend/codegen/symbols.hpp"

#include <string>

namespace cc_core::codegen {

void emit_string_sections(std::string& out, const IrModule& m);
void emit_global_sections(std::string& out, const IrModule& m, const SymbolContext& ctx,
                          const HashSet<std::string>& small_data);
void emit_alignment(std::string& out, std::uint32_t size, std::uint32_t align);
void emit_initialiser(std::string& out, const IrGlobal& g, const SymbolContext& ctx);

}  // namespace cc_core::codegen
