// The link-time optimisation road: every C unit of a link through the
// front end into one diagnostics sink, the modules merged into one, the
// whole-program steps and the module pipeline over it, and one object (or
// one assembly text) made from it. Everything runs on the calling thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cc-core/context.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lib/compile_object.hpp"
#include "cc-core/options.hpp"

namespace cc_core::lib {

struct LtoUnit {
  std::string_view source;
  std::string_view file;
};

// What the program's other inputs tell the merge: the symbols they leave
// undefined (their C names, or their assembler names with the leading
// underscore), which stay exported and are never dropped. Only a link
// knows them all: without `whole_program` (an object or a text for a later
// link) every exported symbol stays.
struct LtoRoots {
  HashSet<std::string> undefined;
  bool whole_program = false;
};

// The merged and optimised module, named `name` (the object's name); its
// included files are the units', sorted and without duplicates.
base::Result<LoweredUnit, Failure> lto_merge_units(const std::vector<LtoUnit>& units, std::string_view name,
                                                   const CompileOptions& options, const CcContext& ctx,
                                                   const LtoRoots& roots);
// The same without the included files.
base::Result<ModuleWithDiagnostics, Failure> compile_lto_units_to_module(const std::vector<LtoUnit>& units,
                                                                         std::string_view name,
                                                                         const CompileOptions& options,
                                                                         const CcContext& ctx,
                                                                         const LtoRoots& roots);

struct LtoObject {
  std::vector<std::uint8_t> object;
  std::vector<std::string> included_files;
  std::vector<CcDiagnostic> diagnostics;
  bool defines_main = false;
};

// The merged module as one object (the direct road), with the far-branch
// retry, which compiles every unit anew.
base::Result<LtoObject, Failure> compile_lto_units(const std::vector<LtoUnit>& units, std::string_view name,
                                                   const CompileOptions& options, const CcContext& ctx,
                                                   const LtoRoots& roots);
// compile_lto_units without the included files.
base::Result<LtoObject, Failure> compile_lto_unit(const std::vector<LtoUnit>& units, std::string_view name,
                                                  const CompileOptions& options, const CcContext& ctx,
                                                  const LtoRoots& roots);
// The same on the text road (the listing dumps, then one assembly of the
// text).
base::Result<LtoObject, Failure> compile_lto_unit_job(const std::vector<LtoUnit>& units, std::string_view name,
                                                      const CompileOptions& options, const CcContext& ctx,
                                                      const LtoRoots& roots);
// -S: the merged module's assembly text (dumps A06 to A08).
base::Result<AsmText, Failure> compile_lto_units_to_asm(const std::vector<LtoUnit>& units, std::string_view name,
                                                        const CompileOptions& options, const CcContext& ctx,
                                                        const LtoRoots& roots);

}  // namespace cc_core::lib
