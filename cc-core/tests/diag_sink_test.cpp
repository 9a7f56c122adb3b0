// The sink's decisions: category levels, the pragma stack, -Werror, traces.
#include <gtest/gtest.h>

#include "cc-core/diagnostics.hpp"

namespace cc_core {
namespace {

constexpr SourceLocation kAt{3, 5, 9};

struct LevelCase {
  const char* what;
  std::optional<CategoryLevel> base;
  std::vector<std::optional<CategoryLevel>> pragmas;  // bottom to top; nullopt: map without it
  bool werror;
  std::optional<Severity> expected;  // nullopt: dropped
};

TEST(DiagSink, CategoryFate) {
  using L = CategoryLevel;
  const LevelCase cases[] = {
      {"no level", std::nullopt, {}, false, Severity::Warning},
      {"no level, werror", std::nullopt, {}, true, Severity::Error},
      {"base off", L::Off, {}, true, std::nullopt},
      {"base warning, werror", L::Warning, {}, true, Severity::Warning},
      {"base error", L::Error, {}, false, Severity::Error},
      {"pragma warning over base off", L::Off, {L::Warning}, false, Severity::Warning},
      {"top pragma wins", std::nullopt, {L::Error, L::Off}, false, std::nullopt},
      {"map without it falls through", L::Error, {L::Off, std::nullopt}, false, std::nullopt},
      {"empty pragma maps reach the base", L::Off, {std::nullopt}, true, std::nullopt},
  };
  for (const LevelCase& c : cases) {
    SCOPED_TRACE(c.what);
    DiagnosticSink sink;
    sink.werror = c.werror;
    if (c.base) sink.base_levels["attributes"] = *c.base;
    for (const auto& p : c.pragmas) {
      sink.pragma_stack.emplace_back();
      if (p) sink.pragma_stack.back()["attributes"] = *p;
    }
    diag::push_category_warning(sink, "main.c", kAt, "attributes", "msg", "fix");
    if (!c.expected) {
      EXPECT_TRUE(sink.records.empty());
      EXPECT_EQ(sink.error_count, 0u);
      continue;
    }
    ASSERT_EQ(sink.records.size(), 1u);
    const CcDiagnostic& d = sink.records[0];
    EXPECT_EQ(d.severity, *c.expected);
    EXPECT_EQ(d.category, std::optional<std::string_view>("attributes"));
    EXPECT_EQ(d.fix_it, std::optional<std::string>("fix"));
    EXPECT_EQ(sink.error_count, *c.expected == Severity::Error ? 1u : 0u);
  }
}

TEST(DiagSink, PushAndPopAroundAReport) {
  DiagnosticSink sink;
  sink.base_levels["unused"] = CategoryLevel::Off;
  sink.pragma_stack.push_back({});  // push
  sink.pragma_stack.back()["unused"] = CategoryLevel::Warning;
  diag::push_category_warning_bare(sink, "a.c", kAt, "unused", "first");
  sink.pragma_stack.pop_back();  // pop
  diag::push_category_warning_str(sink, "a.c", kAt, "unused", "second");
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].message, "first");
  EXPECT_EQ(sink.records[0].severity, Severity::Warning);
}

TEST(DiagSink, PlainReportsAndCounting) {
  DiagnosticSink sink;
  diag::push_warning(sink, "a.c", kAt, "w");
  EXPECT_EQ(sink.error_count, 0u);
  sink.werror = true;
  diag::push_warning_str(sink, "a.c", kAt, "w2");
  diag::push_error_str(sink, "a.c", kAt, "e");
  diag::push_diagnostic_record(sink, diag::new_diagnostic(Severity::Warning, "a.c", kAt, "r"));
  diag::push_diagnostic_record(sink, diag::new_diagnostic(Severity::Error, "a.c", kAt, "r2"));
  ASSERT_EQ(sink.records.size(), 5u);
  EXPECT_EQ(sink.records[0].severity, Severity::Warning);
  EXPECT_EQ(sink.records[1].severity, Severity::Error);
  EXPECT_FALSE(sink.records[1].category.has_value());
  // A record built by the caller is not promoted by -Werror.
  EXPECT_EQ(sink.records[3].severity, Severity::Warning);
  EXPECT_EQ(sink.error_count, 3u);
  EXPECT_EQ(sink.records[2].line, 3u);
  EXPECT_EQ(sink.records[2].column, 5u);
  EXPECT_EQ(sink.records[2].end_column, 9u);
}

TEST(DiagSink, TracesOnlyWhenVerbose) {
  DiagnosticSink quiet;
  diag::push_trace(quiet, "a.c", kAt, "pp:include", "stdio.h");
  EXPECT_TRUE(quiet.records.empty());
  DiagnosticSink verbose;
  verbose.verbose = true;
  diag::push_trace(verbose, "a.c", kAt, "pp:include", "stdio.h");
  ASSERT_EQ(verbose.records.size(), 1u);
  EXPECT_EQ(verbose.records[0].message, "[pp:include] stdio.h");
  EXPECT_EQ(verbose.records[0].severity, Severity::Trace);
  EXPECT_EQ(verbose.error_count, 0u);
}

TEST(DiagSink, TakesLevelsAndSwitchesFromOptions) {
  CompileOptions o;
  o.category_levels["x"] = CategoryLevel::Error;
  o.werror = true;
  o.verbose = true;
  o.wall = true;
  DiagnosticSink sink(o);
  EXPECT_EQ(diag::category_level(sink, "x"), CategoryLevel::Error);
  EXPECT_TRUE(sink.werror && sink.verbose && sink.wall);
  EXPECT_FALSE(sink.wextra || sink.pedantic);
  EXPECT_EQ(sink.error_count, 0u);
  EXPECT_TRUE(sink.pragma_stack.empty());
}

}  // namespace
}  // namespace cc_core
