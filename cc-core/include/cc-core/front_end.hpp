// The compiler core's front-end entries: the roads that stop after
// preprocessing, lexing or parsing, the front end proper (preprocess, lex,
// parse, lower: `compile_front_end`) with the entries built on it (syntax
// check, IR text, the optimised module), and the preprocessor inputs every
// road builds from CompileOptions: the target's predefined macros, the
// undefinitions and the search paths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "cc-core/ast.hpp"
#include "cc-core/context.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/ir/ir.hpp"
#include "cc-core/options.hpp"
#include "cc-core/pp.hpp"

namespace cc_core::lib {

// The -D definitions, then the target's own macros that no -U names.
pp::Definitions target_predefines(const CompileOptions& options);
// The -U names, then "__ILP32__" under -mshort (the roads that see the
// 16-bit int).
std::vector<std::string> undefine_list(const CompileOptions& options);
pp::SearchPaths include_search_paths(const CompileOptions& options);

// A failure is every record of the sink, in push order.
using Failure = std::vector<CcDiagnostic>;

struct PreprocessedUnit {
  std::string text;
  std::vector<std::string> included_files;
  pp::LineMap line_map;
  std::vector<CcDiagnostic> diagnostics;
};

struct MacroDefinitions {
  std::vector<pp::MacroListing> macros;
  std::vector<CcDiagnostic> diagnostics;
};

// One token of --dump-tokens. `line` and `column` are the token's position
// in its source file (through the line map); `text` is owned.
struct TokenEntry {
  std::string_view kind_name;
  std::string text;
  std::uint32_t line = 0;
  std::uint32_t column = 0;
};

struct LexedUnit {
  std::vector<TokenEntry> tokens;
  std::vector<CcDiagnostic> diagnostics;
};

// With line markers (-E, dependency files).
base::Result<PreprocessedUnit, Failure> preprocess_unit(std::string_view source,
                                                        std::string_view file,
                                                        const CompileOptions& options,
                                                        const CcContext& ctx);
// Without line markers and without the included-file list (--dump-pp, .S).
base::Result<PreprocessedUnit, Failure> preprocess_unit_text(std::string_view source,
                                                             std::string_view file,
                                                             const CompileOptions& options,
                                                             const CcContext& ctx);
// The macros in effect at the end of the unit (-dM); no source lists the
// predefined and command-line macros alone.
base::Result<MacroDefinitions, Failure> collect_macro_definitions(
    const std::optional<std::string_view>& source, std::string_view file,
    const CompileOptions& options, const CcContext& ctx);
base::Result<LexedUnit, Failure> lex_unit(std::string_view source, std::string_view file,
                                          const CompileOptions& options, const CcContext& ctx);

// The top-level declarations of a unit, parsed with the parser's defaults
// (signed char, no default packing, 32-bit int) whatever the options say.
struct ParsedUnit {
  std::vector<ast::Decl> items;
  std::vector<CcDiagnostic> diagnostics;
  // The table the items' names point into: it lives as long as they do.
  std::shared_ptr<NameTable> names;
  // The table the items' type operands are entries of.
  std::shared_ptr<types::TypeTable> types;
};
using ast::Decl;
base::Result<ParsedUnit, Failure> parse_unit(std::string_view source, std::string_view file,
                                             const CompileOptions& options, const CcContext& ctx);
// The listing line of one top-level declaration, without a line break:
// "  var     static count                            : int32".
std::string format_declaration_line(const Decl& decl);

// Rewrites the records that name `text_name` (positions in preprocessed
// text) to the file and line the line map gives.
void map_to_source_lines(std::vector<CcDiagnostic>& records, std::string_view text_name,
                         const pp::LineMap& map);

// ---- the front end proper and the entries built on it ------------------------

// One unit in IR. After the front end `module` is the lowered module; after
// the module pipeline, the optimised one. `diagnostics` is filled only by
// the entries that own their sink (the non-error records, in push order).
struct LoweredUnit {
  IrModule module;
  std::vector<std::string> included_files;
  std::vector<CcDiagnostic> diagnostics;
};

// Preprocesses (writing the dump "A01-preprocessed.c" whatever the outcome),
// lexes, parses (with the options' char signedness, default packing and int
// width; the dump "A02-ast.txt") and lowers the unit into the caller's sink.
// Absent as soon as the sink holds an error after a stage, also an error
// pushed before the call when the sink is shared. Records of the stages
// after preprocessing are given the file and line of the line map.
std::optional<LoweredUnit> compile_front_end(std::string_view source, std::string_view file,
                                             const CompileOptions& options, DiagnosticSink& sink,
                                             const CcContext& ctx);
// compile_front_end without the list of included files.
std::optional<IrModule> front_end_to_module(std::string_view source, std::string_view file,
                                            const CompileOptions& options, DiagnosticSink& sink,
                                            const CcContext& ctx);
// The front end, then the module pipeline (which writes the dumps A03 to
// A05 as far as it gets). Absent: the reasons are in the sink.
std::optional<LoweredUnit> run_main_pipeline(std::string_view source, std::string_view file,
                                             const CompileOptions& options, DiagnosticSink& sink,
                                             const CcContext& ctx);

// The records of a sink split by severity, each list in push order: the
// errors, and all the others.
std::pair<std::vector<CcDiagnostic>, std::vector<CcDiagnostic>> split_diagnostics(
    DiagnosticSink sink);

// run_main_pipeline with a sink of its own. No module: every record is the
// failure; a module with errors in the sink: the error records alone.
base::Result<LoweredUnit, Failure> compile_unit_to_module(std::string_view source,
                                                          std::string_view file,
                                                          const CompileOptions& options,
                                                          const CcContext& ctx);

// -fsyntax-only: the whole front end with all its checks and no pipeline;
// the unit's warnings, or the failure as compile_unit_to_module gives it.
base::Result<std::vector<CcDiagnostic>, Failure> check_unit_syntax(std::string_view source,
                                                                   std::string_view file,
                                                                   const CompileOptions& options,
                                                                   const CcContext& ctx);

struct ModuleWithDiagnostics {
  IrModule module;
  std::vector<CcDiagnostic> diagnostics;
};
// --emit-signatures: the optimised module, no code generation.
base::Result<ModuleWithDiagnostics, Failure> compile_unit_for_signatures(
    std::string_view source, std::string_view file, const CompileOptions& options,
    const CcContext& ctx);

struct IrText {
  std::string text;
  std::vector<CcDiagnostic> diagnostics;
};
// --ir: the optimised module as IR text.
base::Result<IrText, Failure> compile_unit_to_ir(std::string_view source, std::string_view file,
                                                 const CompileOptions& options,
                                                 const CcContext& ctx);

struct AsmText {
  std::string text;
  std::vector<CcDiagnostic> diagnostics;
};
// -S: the unit as 680x0 assembly text (dumps A06 to A08): the text of the
// attempt whose object -c writes, so a branch out of word reach takes the
// far-branch attempt here too.
base::Result<AsmText, Failure> compile_unit_to_asm(std::string_view source, std::string_view file,
                                                   const CompileOptions& options, const CcContext& ctx);

}  // namespace cc_core::lib
