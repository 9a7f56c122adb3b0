// The compiler core's road to the built-in assembler: code generation prints
// 680x0 assembly text, and these entries assemble it, map the assembler's
// diagnostics back to C source lines and decide whether a failed attempt is
// worth a second compilation with far branches.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/dialect.hpp"
#include "asm-core/diagnostic.hpp"
#include "asm-core/options.hpp"
#include "base/result.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/options.hpp"

namespace cc_core::lib {

// (assembly line, C source line) pairs in ascending order of the assembly
// line; assembly lines count from 1.
using AsmLineMap = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct AssembledText {
  std::vector<std::uint8_t> object;
  std::vector<CcDiagnostic> diagnostics;  // warnings only
};

// Puts the assembler's stages in place, once per process, before its first
// use.
void install_assembler();

// The assembler's options for compiler-generated text (and for every other
// user of the compilation's CPU, FPU and PC-relative choices).
asm_core::AsmOptions asm_options_from_compile_options(const CompileOptions& options);

// The ".loc " markers of generated text.
AsmLineMap scan_loc_lines(std::string_view text);

// Assembles generated text on a fresh in-memory file system of its own.
base::Result<AssembledText, std::vector<CcDiagnostic>> assemble_generated_text(
    std::string_view text, std::string_view file_name, const CompileOptions& options);

CcDiagnostic convert_asm_diagnostic(const asm_core::AsmDiagnostic& diagnostic,
                                    const AsmLineMap& line_map);

// Whether assembling compiler-generated `text` is sure to fail with a
// branch out of the word form's reach: some unsized or word branch to a
// local label has more bytes between it and its target than 32767 even
// when every instruction between takes its shortest encoding. False says
// nothing. Only for text the compiler wrote itself: lines of inline or
// file-scope assembly may assemble conditionally or move the location.
bool branch_beyond_word_reach(std::string_view text);

// New options for one more attempt with far branches, or nothing.
std::optional<CompileOptions> far_branch_retry_options(
    const CompileOptions& options, const std::vector<CcDiagnostic>& failure);

// The dialect profile of compiler-generated text.
asm_core::DialectProfile default_asm_profile();

}  // namespace cc_core::lib
