// The compiler core's roads from one C unit to an ELF32 relocatable
// object: the direct road (the default), the text road (which also writes
// the machine-IR listing and the assembly dumps), the runtime member road,
// and the -S text checked by one assembly. Every road prints assembly text
// and assembles it with the built-in assembler; a unit whose branches do
// not reach is compiled once more with far branches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cc-core/context.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/lib/odr.hpp"
#include "cc-core/options.hpp"

namespace cc_core::lib {

struct UnitObject {
  std::vector<std::uint8_t> object;
  std::vector<std::string> included_files;
  NamedTypes named_types;
  std::vector<CcDiagnostic> diagnostics;
};

struct DirectObject {
  std::vector<std::uint8_t> object;
  NamedTypes named_types;
  std::vector<CcDiagnostic> diagnostics;
  // The unit defines an external main (perhaps from an included file): a
  // program linked from it needs the start-up object.
  bool defines_main = false;
};

struct MemberObject {
  std::vector<std::uint8_t> object;
  std::vector<CcDiagnostic> diagnostics;
};

base::Result<UnitObject, Failure> compile_unit_object(std::string_view source, std::string_view file,
                                                      const CompileOptions& options, const CcContext& ctx);
base::Result<DirectObject, Failure> compile_unit_direct(std::string_view source, std::string_view file,
                                                        const CompileOptions& options, const CcContext& ctx);
base::Result<DirectObject, Failure> compile_unit_text_asm(std::string_view source, std::string_view file,
                                                          const CompileOptions& options, const CcContext& ctx);
base::Result<MemberObject, Failure> compile_runtime_member(std::string_view source, std::string_view file,
                                                           const CompileOptions& options, const CcContext& ctx);
// compile_unit_to_asm, then one assembly of the text (with the far-branch
// retry) to check it: the text of the last attempt and the assembler's
// warnings.
base::Result<AsmText, Failure> compile_unit_to_asm_trial(std::string_view source, std::string_view file,
                                                         const CompileOptions& options, const CcContext& ctx);

// The roads above from a unit some other way makes: `make` gives the
// optimised module for an attempt's options (the far-branch retry may ask
// again, and so may the error placement of the text road).
using UnitMaker = std::function<base::Result<LoweredUnit, Failure>(const CompileOptions&)>;
base::Result<DirectObject, Failure> compile_made_direct(const UnitMaker& make, std::string_view file,
                                                        const CompileOptions& options, const CcContext& ctx);
base::Result<DirectObject, Failure> compile_made_text_asm(const UnitMaker& make, std::string_view file,
                                                          const CompileOptions& options, const CcContext& ctx);
base::Result<AsmText, Failure> compile_made_to_asm(const UnitMaker& make, std::string_view file,
                                                   const CompileOptions& options, const CcContext& ctx);

// The text peephole's gate: only the override that turns it off skips it.
bool text_peephole_enabled(const CompileOptions& options);
// The peephole's rewrites over final assembly text, under its gate.
std::string run_text_peephole_gate(std::string text, const CompileOptions& options);
// With the context's audit switch on, prints each function that writes a
// callee-saved register without saving it and a summary line.
void audit_callee_saves(std::string_view text, const CcContext& ctx);

}  // namespace cc_core::lib

namespace cc_core::codegen {

struct ModuleObject {
  std::vector<std::uint8_t> object;
  std::vector<CcDiagnostic> diagnostics;  // the assembler's warnings
};

// The back half of the direct road: code generation with the options'
// settings, the text peephole, the callee-save audit and the assembly.
base::Result<ModuleObject, lib::Failure> compile_module_with_options(const IrModule& module, std::string_view file,
                                                                const CompileOptions& options,
                                                                const CcContext& ctx);

struct AllocationMemo;
struct FarPlan;

// Its two halves: the module's final text (code generation, the text
// peephole, the audit), then that text's assembly. With a memo, a
// word-branch attempt records its allocations there and a far-branch
// attempt takes what it can of them. A plan names the functions a
// word-branch attempt compiles with far branches or absolute globals.
base::Result<std::string, lib::Failure> module_assembly_text(const IrModule& module, const CompileOptions& options,
                                                            const CcContext& ctx, AllocationMemo* memo = nullptr,
                                                            const FarPlan* plan = nullptr);
base::Result<ModuleObject, lib::Failure> assemble_module_text(const IrModule& module, std::string_view text,
                                                              std::string_view file, const CompileOptions& options,
                                                              const CcContext& ctx);

}  // namespace cc_core::codegen
