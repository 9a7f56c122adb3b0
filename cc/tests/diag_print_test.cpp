// Printing of a compilation's diagnostics on the error stream.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "lib/display.hpp"

namespace cc::lib {
namespace {

using cc_core::CcDiagnostic;
using cc_core::Severity;

CcDiagnostic record(Severity s, std::string message, std::uint32_t line = 1) {
  CcDiagnostic d;
  d.file = "a.c";
  d.message = std::move(message);
  d.line = line;
  d.column = 5;
  d.end_column = 6;
  d.severity = s;
  return d;
}

TEST(DiagPrint, TracesOnlyWithVerboseInListOrder) {
  const std::vector<CcDiagnostic> list = {
      record(Severity::Trace, "[pp:include] x.h"), record(Severity::Warning, "w"),
      record(Severity::Trace, "[pp:define] X"), record(Severity::Error, "e")};
  EXPECT_EQ(select_diagnostics(list, false).size(), 2u);
  const auto all = select_diagnostics(list, true);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[2].message, "[pp:define] X");

  testing::internal::CaptureStderr();
  print_diagnostics(list, std::nullopt, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "a.c:1: warning: w\n"
            "a.c:1: error: e\n");

  testing::internal::CaptureStderr();
  print_diagnostics({record(Severity::Trace, "t")}, std::nullopt, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  testing::internal::CaptureStderr();
  const std::string_view source = "int x = y;\n";
  print_diagnostics({record(Severity::Error, "undeclared")}, source, true);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "a.c:1: error: undeclared\n"
            "    1 | int x = y;\n"
            "            ^\n");
}

// Records printed from several threads at once come out whole.
TEST(DiagPrint, RecordsFromThreadsNeverInterleave) {
  const std::string source = std::string(300, 'x') + "\n";
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      std::vector<CcDiagnostic> list;
      for (int i = 0; i < 50; ++i) {
        CcDiagnostic d = record(Severity::Warning, "thread " + std::to_string(t));
        d.column = 1;
        d.end_column = 301;
        list.push_back(d);
      }
      print_diagnostics(list, std::string_view(source), false);
    });
  }
  for (auto& th : threads) th.join();
  const std::string out = testing::internal::GetCapturedStderr();
  std::istringstream in(out);
  std::string header, excerpt, carets;
  int records = 0;
  while (std::getline(in, header)) {
    ASSERT_TRUE(std::getline(in, excerpt));
    ASSERT_TRUE(std::getline(in, carets));
    EXPECT_TRUE(header.starts_with("a.c:1: warning: thread ")) << header;
    EXPECT_EQ(excerpt, "    1 | " + std::string(300, 'x'));
    EXPECT_EQ(carets, std::string(8, ' ') + std::string(300, '^'));
    ++records;
  }
  EXPECT_EQ(records, 300);
}

}  // namespace
}  // namespace cc::lib
