// The assembly road of the driver: the assembler's options derived from a
// compilation's options, and one assembly source to an ELF object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/options.hpp"
#include "base/result.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/options.hpp"

namespace cc {
struct DriverContext;
}

namespace cc::lib {

struct AssembledUnit {
  std::vector<std::uint8_t> object;
  std::vector<cc_core::CcDiagnostic> diagnostics;  // warnings
};

// The macros an assembly source sees when it is preprocessed:
// __ASSEMBLER__ and __USER_LABEL_PREFIX__, and __FASTCALL__ under the
// fastcall convention, each unless the options already define it (or, for
// __FASTCALL__, undefine it).
void add_assembler_defines(cc_core::CompileOptions& options);

// Assembles one source (preprocessed first for .S) into an ELF object.
// `last_run`: the process assembles nothing after it.
base::Result<AssembledUnit, std::vector<cc_core::CcDiagnostic>> assemble_input(
    std::string_view path, std::string_view source, bool preprocess,
    const cc_core::CompileOptions& options, DriverContext& ctx, bool last_run = false);

}  // namespace cc::lib
