// The text of the module's string literals and global data.
#pragma once

#include "backend/codegen/symbols.hpp"
#include "backend/machine/mi_instr.hpp"

#include <optional>
#include <vector>

#include <string>

namespace cc_core::codegen {

void emit_string_sections(std::string& out, const IrModule& m);
void emit_global_sections(std::string& out, const IrModule& m, const SymbolContext& ctx,
                          const HashSet<std::string>& small_data);
void emit_alignment(std::string& out, std::uint32_t size, std::uint32_t align);
void emit_initialiser(std::string& out, const IrGlobal& g, const SymbolContext& ctx);

// Absolute operands of small-data symbols become relative to base register
// `an`, keeping their displacement. Whether anything changed.
bool rewrite_small_data_operands(std::vector<machine::MiInstr>& list, const HashSet<std::string>& small_data,
                                 std::uint8_t an);
// Whether the inline-assembly lines of the list name address register 6,
// which then may not hold the small-data base.
bool inline_asm_names_a6(const std::vector<machine::MiInstr>& list);

}  // namespace cc_core::codegen
