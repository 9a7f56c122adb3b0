// The compiler core's front-end entries that stop after preprocessing or
// lexing, and the preprocessor inputs every road builds from CompileOptions:
// the target's predefined macros, the undefinitions and the search paths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "cc-core/ast.hpp"
#include "cc-core/context.hpp"
#include "cc-core/diagnostics.hpp"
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

}  // namespace cc_core::lib
