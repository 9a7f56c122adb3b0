// One assembly run: the entry that turns an assembly text into an object,
// the thin entries built on it, the run's context between the pass driver
// and the output step, and the output checks and writer dispatch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/includes.hpp"
#include "asm-core/listing.hpp"
#include "asm-core/options.hpp"
#include "asm-core/section.hpp"
#include "asm-core/statement.hpp"
#include "asm-core/summary.hpp"
#include "asm-core/symbol.hpp"
#include "base/result.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core {

// The state of one run between the pass driver and the output step. The
// run fills the inputs; the pass driver leaves the final sections, symbols
// and counters in it.
struct PassContext {
  fs::FileSystem* fs = nullptr;
  std::vector<AsmStatement> statements;
  ListFacts facts;  // the parser's facts of the statements, unless the run ignores them
  std::string_view expanded_text;
  std::string file_name;
  PassSettings settings;
  std::vector<std::string> include_dirs;
  PathAliases path_aliases;
  const SourceMap* source_map = nullptr;
  std::optional<PathSet> once_set;
  std::optional<bool> opsyn_present;  // whether the statements hold an OPSYN, when known

  SectionSet sections;
  SymbolTable symbols;
  SharedStateHandle shared_state;
  std::vector<std::pair<std::string, std::int64_t>> defines;
  DependencySet dependencies;
  // Listing capture: requested with these CPUs; the pass code records lines.
  std::optional<std::vector<std::uint8_t>> listing_cpus;
  std::shared_ptr<ListingRecord> listing;  // the lines the final pass recorded
  std::uint32_t prg_flags = 0;
  std::optional<std::string> module_text;
  std::optional<std::string> comment_text;   // COMMENT, for GST ASM objects
  std::optional<std::uint32_t> unit_origin;  // ORG, for GST ASM objects
};

struct AssembleResult {
  std::vector<std::uint8_t> object;
  std::vector<AsmDiagnostic> diagnostics;
  std::vector<std::string> dependencies;
  std::optional<std::string> listing;
  std::optional<listing::CycleReport> cycle_table;
  std::optional<std::string> cycle_snapshot;
  std::optional<AsmSummary> summary;
  std::uint32_t prg_flags = 0;
};

using AssembleOutcome = base::Result<AssembleResult, std::vector<AsmDiagnostic>>;

struct ExpandedSource {
  std::string text;
  SourceMap source_map;
  std::vector<AsmDiagnostic> diagnostics;
  std::vector<std::string> dependencies;
};

namespace lib {

AssembleOutcome assemble_source(std::string_view text, std::string_view file_name,
                                const AsmOptions& options, fs::FileSystem& fs);
base::Result<std::vector<std::uint8_t>, std::vector<AsmDiagnostic>> assemble_to_bytes(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs);
AssembleOutcome assemble_in_memory(std::string_view text, std::string_view file_name,
                                   const AsmOptions& options);
base::Result<std::vector<std::uint8_t>, std::vector<AsmDiagnostic>> assemble_builtin_source(
    std::string_view text, std::string_view file_name, const AsmOptions& options);
bool probe_native_precedence(const AsmStatement& statement, const AsmOptions& options);
base::Result<ExpandedSource, std::vector<AsmDiagnostic>> expand_source_includes(
    std::string_view text, std::string_view file_name, const AsmOptions& options,
    fs::FileSystem& fs);
std::pair<std::string, SourceMap> expand_includes_in_memory(std::string_view text,
                                                            std::string_view file_name,
                                                            const std::vector<std::string>& dirs,
                                                            const TokenizerOptions& options);
void resolve_diagnostic_files(std::vector<AsmDiagnostic>& records, std::string_view text,
                              const SourceMap& map);
void resolve_all_diagnostic_files(std::vector<AsmDiagnostic>& records, std::string_view text,
                                  const SourceMap& map);
// The pre-pass size optimizations; true when the statements hold an OPSYN
// (they are then left as they are). The parser's facts of the list, when
// given, spare reading every statement.
bool presize_statements(std::vector<AsmStatement>& statements, std::uint32_t switch_mask,
                        Dialect dialect, const ListFacts* facts = nullptr);
void presize_statements_plain(std::vector<AsmStatement>& statements, Dialect dialect);

// The post-pass checks and the writer of the options' output kind: the
// object bytes, or the one error that refuses the output. Unless
// sections_read_after, the ELF writer may take over the text's storage.
base::Result<std::vector<std::uint8_t>, AsmDiagnostic> write_output(PassContext& context,
                                                                    const AsmOptions& options,
                                                                    std::string_view file_name,
                                                                    bool sections_read_after);

}  // namespace lib

using lib::assemble_source;

}  // namespace asm_core
