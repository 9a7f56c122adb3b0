// The driver modes that compile, assemble or link, as lib::run calls them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cc-core/ir/ir.hpp"
#include "cc-core/lib/odr.hpp"
#include "lib/driver.hpp"

namespace cc::lib {

// -fsyntax-only: diagnostics only.
int check_syntax(const std::vector<std::string>& inputs, const cc_core::CompileOptions& options,
                 bool verbose, DriverContext& ctx);
// --emit-signatures: the signatures of the defined functions.
// One line per function with blocks: "name\tret\tp1,p2\n" in IR type names.
std::string format_signature_lines(const std::vector<cc_core::IrFunction>& functions);
int emit_signatures(const std::vector<std::string>& inputs, const cc_core::CompileOptions& options,
                    DriverContext& ctx);
// -S: assembly text per input, or one text with --lto.
int emit_assembly(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                  const cc_core::CompileOptions& options, bool verbose, bool lto,
                  DriverContext& ctx);
// Whether C units take the text road: --text-asm, or KZ_CC_TEXT_ASM set to
// "true", "on" or "1".
bool text_asm_enabled(bool text_asm, const DriverContext& ctx);
// The definition conflicts between the units (input path, named types) of
// one run; none with fewer than two units.
std::vector<cc_core::lib::OdrConflict> check_cross_unit_definitions(
    const std::vector<std::pair<std::string, cc_core::lib::NamedTypes>>& units);
// -c: one object per input.
int compile_only(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                 const cc_core::CompileOptions& options, bool verbose, bool lto, bool text_asm,
                 LanguageOverride language, DriverContext& ctx);
// -c --lto: every input as C, all of them one object (the -o path, the one
// input's object path, else "lto.o").
int compile_only_lto(const std::vector<std::string>& inputs, const std::optional<std::string>& output,
                     const cc_core::CompileOptions& options, bool verbose, bool text_asm, DriverContext& ctx);
// All inputs objects or archives: link them.
int link_only(const DriverOptions& opts, DriverContext& ctx);
// Compile the sources and link everything into a program.
int compile_and_link(const DriverOptions& opts, const cc_core::CompileOptions& options,
                     DriverContext& ctx);

}  // namespace cc::lib
