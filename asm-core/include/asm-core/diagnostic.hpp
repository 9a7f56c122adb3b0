// Assembler diagnostics: the record every stage reports, its 25 categories,
// the per-category severity policy with its presets, the collecting sink
// with its limit and deduplication, and the source map that turns offsets
// of the include-expanded text back into files and lines.
#pragma once

#include <array>
#include <boost/unordered/unordered_flat_set.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace asm_core {

enum class DiagnosticCategory : std::uint8_t {
  Internal = 0,
  CpuAvailability = 1,
  EqurUnresolved = 2,
  EaMode = 3,
  IllegalEa = 4,
  SymbolRedef = 5,
  UndefinedEquate = 6,
  UnknownMnemonic = 7,
  NonstandardSize = 8,
  ParserHeuristic = 9,
  DirectiveIgnored = 10,
  DirectiveDropped = 11,
  ExprFallback = 12,
  ImplicitExtern = 13,
  SyntaxError = 14,
  FileIo = 15,
  MacroError = 16,
  LayoutError = 17,
  OperandError = 18,
  ExprError = 19,
  ImmediateRange = 20,
  BranchRange = 21,
  BranchPromotion = 22,
  PicReloc = 23,
  NumericLocalDialect = 24,
};

inline constexpr std::size_t kCategoryCount = 25;

// One byte per category: 0 ignore, 1 warning, 2 (or more) error.
using SeverityPolicy = std::array<std::uint8_t, kCategoryCount>;

struct AsmDiagnostic {
  std::string file;
  std::string message;
  std::uint32_t start = 0;  // offsets into the include-expanded text, end exclusive
  std::uint32_t end = 0;
  std::uint32_t line = 0;  // 0 until the position is resolved
  std::uint32_t column = 0;
  std::uint8_t severity = 0;  // 0 error, anything else warning
  DiagnosticCategory category = DiagnosticCategory::Internal;

  bool is_error() const { return severity == 0; }
  friend bool operator==(const AsmDiagnostic&, const AsmDiagnostic&) = default;
};

struct SourceSegment {
  std::string file;
  std::uint32_t start = 0;
  std::uint32_t first_line = 1;
  friend bool operator==(const SourceSegment&, const SourceSegment&) = default;
};

struct SourceMap {
  std::vector<SourceSegment> segments;
};

// Identity of a diagnostic for deduplication. The hash only picks the
// bucket: equality compares the message text itself, so two different
// messages whose hashes collide are never taken for one.
struct DedupeKey {
  std::uint32_t start = 0;
  std::uint8_t severity = 0;
  std::uint8_t category = 0;
  std::uint64_t message_hash = 0;
  std::string message;
  friend bool operator==(const DedupeKey&, const DedupeKey&) = default;
};

struct DedupeKeyHash {
  std::size_t operator()(const DedupeKey& k) const;
};

using DedupeKeySet = boost::unordered_flat_set<DedupeKey, DedupeKeyHash>;

struct AsmDiagnosticSink {
  std::vector<AsmDiagnostic> records;
  DedupeKeySet seen_keys;
  DedupeKeySet overflow_keys;
  std::uint64_t suppressed = 0;
  std::uint64_t capped = 0;
  std::uint64_t suppressed_symbol_redef = 0;
  std::uint32_t suppressed_max_start = 0;
  bool has_errors = false;
  bool has_symbol_redef_error = false;
  SeverityPolicy policy{};
};

namespace error {

inline constexpr std::size_t kSinkLimit = 2000;

// Constructors; line and column stay 0.
AsmDiagnostic make_error(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                         std::uint32_t end, std::string_view message);
AsmDiagnostic make_error_owned(DiagnosticCategory category, std::string_view file,
                               std::uint32_t start, std::uint32_t end, std::string message);
AsmDiagnostic make_warning(DiagnosticCategory category, std::string_view file, std::uint32_t start,
                           std::uint32_t end, std::string_view message);
AsmDiagnostic make_warning_owned(DiagnosticCategory category, std::string_view file,
                                 std::uint32_t start, std::uint32_t end, std::string message);
AsmDiagnostic make_internal_error_owned(std::string_view file, std::uint32_t start,
                                        std::uint32_t end, std::string message);

// Policies.
SeverityPolicy default_policy();
SeverityPolicy policy_for_level(std::uint8_t level);  // level modulo 4
SeverityPolicy policy_permissive();
SeverityPolicy policy_strict();
SeverityPolicy policy_compat();

// The category named exactly by the text, or 255.
std::uint8_t category_from_name(std::string_view name);
// The name of a category; empty for Internal.
std::string_view category_name(DiagnosticCategory category);

// "file:line:col: error|warning: message"; an unresolved record is placed
// by counting in the given source text.
std::string format_diagnostic(const AsmDiagnostic& d, std::string_view source);

// Sink.
AsmDiagnosticSink new_sink(const SeverityPolicy& policy);
void emit(AsmDiagnosticSink& sink, AsmDiagnostic record);
void emit_all(AsmDiagnosticSink& sink, const std::vector<AsmDiagnostic>& records);
void merge_sink(AsmDiagnosticSink& sink, AsmDiagnosticSink other);
void absorb_shifted(AsmDiagnosticSink& sink, const AsmDiagnosticSink& other, std::uint32_t base);
void keep_symbol_redef_errors(AsmDiagnosticSink& sink);
void dedupe_stored(AsmDiagnosticSink& sink);
void dedupe_exact(std::vector<AsmDiagnostic>& records);
void dedupe_resolved(std::vector<AsmDiagnostic>& records);
void push_record(std::vector<AsmDiagnostic>& records, AsmDiagnostic record);
DedupeKey dedupe_key(const AsmDiagnostic& d);
// SipHash-1-3 with both keys 0 over the message bytes and one byte 0xFF.
std::uint64_t message_hash(std::string_view message);

void report_error(AsmDiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                  std::uint32_t start, std::uint32_t end, std::string_view message);
void report_error_owned(AsmDiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                        std::uint32_t start, std::uint32_t end, std::string message);
void report_warning(AsmDiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                    std::uint32_t start, std::uint32_t end, std::string_view message);
void report_by_policy(AsmDiagnosticSink& sink, DiagnosticCategory category, std::string_view file,
                      std::uint32_t start, std::uint32_t end, std::string_view message);
void report_by_policy_owned(AsmDiagnosticSink& sink, DiagnosticCategory category,
                            std::string_view file, std::uint32_t start, std::uint32_t end,
                            std::string message);

// Source map.
void add_segment(SourceMap& map, std::uint32_t start, std::string_view file,
                 std::uint32_t first_line);
std::optional<std::string> file_name_at(const SourceMap& map, std::uint32_t offset);
struct ResolvedPosition {
  std::string file;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};
ResolvedPosition resolve_position(const SourceMap& map, std::string_view text,
                                  std::uint32_t offset);
std::pair<std::uint32_t, std::uint32_t> line_col(std::string_view text, std::uint32_t offset);

}  // namespace error
}  // namespace asm_core
