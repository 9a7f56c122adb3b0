// Diagnostic records, policies, the sink's limit and deduplication, and
// position resolution through the source map.
#include "asm-core/diagnostic.hpp"

#include <gtest/gtest.h>

namespace asm_core {
namespace {

using error::default_policy;
using error::new_sink;

// The one-unit range from start to start + 1 lets the sink tests build distinct or identical
// records just by varying start, text and category. start + 1 would wrap to 0 for 0xFFFFFFFF, so
// callers stay below that.
AsmDiagnostic err_at(std::uint32_t start, std::string msg,
                     DiagnosticCategory c = DiagnosticCategory::SyntaxError) {
  return error::make_error(c, "f.s", start, start + 1, msg);
}

TEST(Policy, PresetsMatchTheTable) {
  // Entries are indexed by category number: the rows hold 25 of them and the highest number
  // checked below is 24. PolicyReports shows the scale: 0 drops a report, 1 gives a warning, 2 an
  // error.
  const SeverityPolicy def = {2, 1, 1, 1, 2, 2, 1, 2, 0, 0, 0, 1, 1,
                              0, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1};
  EXPECT_EQ(default_policy(), def);
  // A level as high as 5 yields the default row, not the strict one.
  EXPECT_EQ(error::policy_for_level(5), def);
  const SeverityPolicy l0 = {2, 0, 0, 0, 2, 2, 0, 2, 0, 0, 0, 0, 0,
                             0, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 0};
  const SeverityPolicy l2 = {2, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1, 1,
                             1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1};
  const SeverityPolicy l3 = {2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                             1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2};
  // Compat is not a step on the level scale. Against the default it lowers entries 7, 12 and 20
  // and raises 8, 9 and 10 from 0 to 1.
  const SeverityPolicy compat = {2, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 0,
                                 0, 2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 1};
  EXPECT_EQ(error::policy_for_level(0), l0);
  EXPECT_EQ(error::policy_permissive(), l2);
  EXPECT_EQ(error::policy_strict(), l3);
  EXPECT_EQ(error::policy_compat(), compat);
}

TEST(Category, FromName) {
  // 255 is the answer for a name that is not accepted, the empty string included. Matching is
  // case-sensitive, so "Syntax-Error" is refused as well.
  EXPECT_EQ(error::category_from_name("internal"), 255);
  EXPECT_EQ(error::category_from_name(""), 255);
  EXPECT_EQ(error::category_from_name("Syntax-Error"), 255);
  EXPECT_EQ(error::category_from_name("branch-promotion"), 22);
  EXPECT_EQ(error::category_from_name("cpu-availability"), 1);
  EXPECT_EQ(error::category_from_name("numeric-local-dialect"), 24);
}

TEST(Format, SeverityAndPosition) {
  AsmDiagnostic d = error::make_warning(DiagnosticCategory::EaMode, "prog.s", 0, 0, "m");
  d.line = 12;
  d.column = 3;
  EXPECT_EQ(error::format_diagnostic(d, ""), "prog.s:12:3: warning: m");
  d.severity = 7;
  // A record that already has a line and column ignores the source text, and a severity of 7 still
  // prints as a warning.
  EXPECT_EQ(error::format_diagnostic(d, "whatever"), "prog.s:12:3: warning: m");
  AsmDiagnostic e = error::make_error(DiagnosticCategory::SyntaxError, "a.s", 6, 7, "bad");
  // With no position set, it is worked out from the text: offset 6 is the X, its line starts at
  // offset 3, so the column is 6 - 3 + 1 = 4.
  EXPECT_EQ(error::format_diagnostic(e, "ab\ncdeXf"), "a.s:2:4: error: bad");
}

TEST(Sink, LimitCountsDistinctRecords) {
  auto sink = new_sink(default_policy());
  for (std::uint32_t i = 0; i < 2000; ++i) error::emit(sink, err_at(i, "e"));
  EXPECT_EQ(sink.records.size(), 2000u);
  EXPECT_EQ(sink.suppressed, 0u);
  // The sink is full at 2000 distinct records, so the 2001st is counted in suppressed instead of
  // being stored.
  error::emit(sink, err_at(5000, "e"));
  EXPECT_EQ(sink.records.size(), 2000u);
  EXPECT_EQ(sink.suppressed, 1u);
  EXPECT_TRUE(sink.has_errors);
}

TEST(Sink, DuplicatesAreRemovedWhenDeduplicationStarts) {
  auto sink = new_sink(default_policy());
  // 2500 repeats run past the 2000 limit, where deduplication sets in. Repeats count neither as
  // records nor as suppressed, so one record is left.
  for (int i = 0; i < 2500; ++i) error::emit(sink, err_at(7, "same"));
  EXPECT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.suppressed, 0u);
}

TEST(Sink, SameStartDifferentTextsAreDistinct) {
  // Keys compare the message texts, not only their hashes.
  auto sink = new_sink(default_policy());
  for (int i = 0; i < 2000; ++i) error::emit(sink, err_at(1, "m" + std::to_string(i)));
  // "m5" is already stored, so even in a full sink it is a duplicate and not a suppressed record;
  // "fresh" below is new and is counted.
  error::emit(sink, err_at(1, "m5"));
  EXPECT_EQ(sink.records.size(), 2000u);
  EXPECT_EQ(sink.suppressed, 0u);
  error::emit(sink, err_at(1, "fresh"));
  EXPECT_EQ(sink.suppressed, 1u);
  DedupeKey a = error::dedupe_key(err_at(1, "x"));
  DedupeKey b = a;
  b.message = "y";  // same hash, different text
  EXPECT_FALSE(a == b);
}

TEST(Sink, CappedOverflowCountsOnlyRisingStarts) {
  auto sink = new_sink(default_policy());
  for (std::uint32_t i = 0; i < 2000; ++i) error::emit(sink, err_at(i, "stored"));
  // These 2000 keys fill the overflow set. After that a new record is counted only when its start
  // lies above those seen: 5 is below 11999 and is ignored, 50000 is counted.
  for (std::uint32_t i = 0; i < 2000; ++i) error::emit(sink, err_at(10000 + i, "over"));
  EXPECT_EQ(sink.overflow_keys.size(), 2000u);
  EXPECT_EQ(sink.suppressed, 2000u);
  error::emit(sink, err_at(5, "lower"));
  EXPECT_EQ(sink.suppressed, 2000u);
  error::emit(sink, err_at(50000, "higher"));
  EXPECT_EQ(sink.suppressed, 2001u);
  EXPECT_EQ(sink.capped, 1u);
}

TEST(Sink, DroppedWarningLeavesErrorFlag) {
  auto sink = new_sink(default_policy());
  for (std::uint32_t i = 0; i < 2000; ++i) {
    error::emit(sink, error::make_warning(DiagnosticCategory::EaMode, "f", i, i, "w"));
  }
  error::emit(sink, error::make_warning(DiagnosticCategory::EaMode, "f", 9999, 9999, "w"));
  EXPECT_FALSE(sink.has_errors);
  // The sink is full, so the error is not stored, yet it must still raise has_errors; callers
  // decide by that flag whether to go on.
  error::emit(sink, err_at(99999, "late"));
  EXPECT_TRUE(sink.has_errors);
  EXPECT_EQ(sink.records.size(), 2000u);
}

TEST(Sink, PolicyReports) {
  auto sink = new_sink(default_policy());
  error::report_by_policy(sink, DiagnosticCategory::ParserHeuristic, "f", 0, 1, "dropped");
  EXPECT_TRUE(sink.records.empty());
  error::report_by_policy(sink, DiagnosticCategory::EaMode, "f", 0, 1, "warn");
  error::report_by_policy(sink, DiagnosticCategory::SyntaxError, "f", 0, 1, "err");
  ASSERT_EQ(sink.records.size(), 2u);
  // Severity runs the other way from the policy numbers: policy 1 becomes severity 1, a warning,
  // while policy 2 becomes severity 0, an error.
  EXPECT_EQ(sink.records[0].severity, 1);
  EXPECT_EQ(sink.records[1].severity, 0);
  EXPECT_TRUE(sink.has_errors);
}

TEST(Sink, AbsorbShiftedSaturates) {
  auto sink = new_sink(default_policy());
  auto other = new_sink(default_policy());
  error::emit(other, error::make_error(DiagnosticCategory::SyntaxError, "f", 32, 33, "x"));
  // The shifted start would be 0xFFFFFFFF - 16 + 32, which wraps to 15 in 32 bits. Start and end
  // are held at 0xFFFFFFFF instead.
  error::absorb_shifted(sink, other, 0xFFFFFFFFu - 16);
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].start, 0xFFFFFFFFu);
  EXPECT_EQ(sink.records[0].end, 0xFFFFFFFFu);
  // The source sink is left intact by the first call, and the same shift gives the same record,
  // which is dropped as a duplicate.
  error::absorb_shifted(sink, other, 0xFFFFFFFFu - 16);
  EXPECT_EQ(sink.records.size(), 1u);
  EXPECT_TRUE(sink.has_errors);
}

TEST(Sink, MergeDropsDuplicatesAndOrsFlags) {
  auto sink = new_sink(default_policy());
  error::emit(sink, err_at(1, "a"));
  auto other = new_sink(default_policy());
  error::emit(other, err_at(1, "a"));
  error::emit(other, err_at(2, "b", DiagnosticCategory::SymbolRedef));
  error::merge_sink(sink, std::move(other));
  EXPECT_EQ(sink.records.size(), 2u);
  // The flag was raised in the other sink by its SymbolRedef error and must survive the merge,
  // along with the one new record.
  EXPECT_TRUE(sink.has_symbol_redef_error);
}

TEST(Sink, KeepSymbolRedefErrors) {
  auto sink = new_sink(default_policy());
  error::emit(sink, error::make_warning(DiagnosticCategory::EaMode, "f", 0, 0, "w"));
  error::keep_symbol_redef_errors(sink);
  EXPECT_TRUE(sink.records.empty());
  EXPECT_FALSE(sink.has_errors);
  EXPECT_FALSE(sink.has_symbol_redef_error);
  error::emit(sink, err_at(3, "r", DiagnosticCategory::SymbolRedef));
  error::emit(sink, err_at(4, "s"));
  // The flags are worked out again from what is kept: the syntax error goes, the SymbolRedef error
  // stays, so has_errors remains true.
  error::keep_symbol_redef_errors(sink);
  EXPECT_EQ(sink.records.size(), 1u);
  EXPECT_TRUE(sink.has_errors);
}

TEST(FinalCleanUp, ExactAndResolved) {
  std::vector<AsmDiagnostic> v = {err_at(1, "a"), err_at(1, "a"), err_at(2, "a")};
  error::dedupe_exact(v);
  EXPECT_EQ(v.size(), 2u);
  // Giving starts 1 and 2 the same line and column makes them equal for the resolved pass, which
  // goes by position and not by offset.
  for (auto& d : v) {
    d.line = 3;
    d.column = 1;
  }
  error::dedupe_resolved(v);
  EXPECT_EQ(v.size(), 1u);
}

TEST(LineCol, Table) {
  struct Case {
    std::string text;
    std::uint32_t offset, line, column;
  };
  // CR LF is one line break, a lone CR is one, and LF CR is two. A two-byte UTF-8 character takes
  // one column, and offset 99 is held at the end of the text.
  const Case cases[] = {
      {"a\r\nb", 3, 2, 1},  {"a\rb", 2, 2, 1},   {"\xC3\xA9x", 2, 1, 2},
      {"ab\ncd", 99, 2, 3}, {"a\n\rb", 3, 3, 1}, {"ab\n", 3, 2, 1},
  };
  for (const auto& c : cases) {
    auto [l, col] = error::line_col(c.text, c.offset);
    EXPECT_EQ(l, c.line) << c.text;
    EXPECT_EQ(col, c.column) << c.text;
  }
}

TEST(SourceMap, ResolvesThroughSegments) {
  SourceMap map;
  EXPECT_FALSE(error::file_name_at(map, 0).has_value());
  const std::string text = "l1\nl2\ninc1\ninc2\nl3\n";
  error::add_segment(map, 0, "main.s", 1);
  error::add_segment(map, 6, "inc.s", 1);
  error::add_segment(map, 16, "main.s", 4);
  auto p = error::resolve_position(map, text, 12);
  EXPECT_EQ(p.file, "inc.s");
  EXPECT_EQ(p.line, 2u);
  EXPECT_EQ(p.column, 2u);
  p = error::resolve_position(map, text, 17);
  EXPECT_EQ(p.file, "main.s");
  EXPECT_EQ(p.line, 4u);
  EXPECT_EQ(p.column, 2u);
  EXPECT_EQ(*error::file_name_at(map, 3), "main.s");
}

TEST(SipHash, KnownVectorShape) {
  // Distinct texts hash apart; the same text hashes alike.
  EXPECT_EQ(error::message_hash("abc"), error::message_hash("abc"));
  // No fixed hash value is pinned here, just that equal texts agree and these two differ.
  EXPECT_NE(error::message_hash("abc"), error::message_hash("abd"));
}

}  // namespace
}  // namespace asm_core
