// Rendering of diagnostic records, as data: each .diag file holds one or more
// records ("key: value" lines, records separated by "--") and, after a line
// "source:", the source text the excerpt quotes from; without that line
// there is no source. The expected text is the rendering of each record
// followed by a line break.
#include <gtest/gtest.h>

#include <string>

#include "cc-core/diagnostics.hpp"
#include "test_support/golden.hpp"

namespace cc_core {
namespace {

Severity severity_of(const std::string& s) {
  if (s == "warning") return Severity::Warning;
  if (s == "note") return Severity::Note;
  if (s == "trace") return Severity::Trace;
  return Severity::Error;
}

// Category names must outlive the records; the test keeps them here.
std::vector<std::unique_ptr<std::string>>& category_store() {
  static std::vector<std::unique_ptr<std::string>> store;
  return store;
}

std::string render_case(const test_support::GoldenCase& c) {
  std::vector<CcDiagnostic> records(1);
  std::optional<std::string> source;
  bool traces = false;
  std::size_t pos = 0;
  const std::string& in = c.input;
  while (pos < in.size()) {
    std::size_t nl = in.find('\n', pos);
    if (nl == std::string::npos) nl = in.size();
    const std::string line = in.substr(pos, nl - pos);
    pos = nl + 1;
    if (line == "source:") {
      source = pos < in.size() ? in.substr(pos) : std::string();
      break;
    }
    if (line == "--") {
      records.emplace_back();
      continue;
    }
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    const std::string value = line.substr(colon + 2);
    CcDiagnostic& d = records.back();
    if (key == "file")
      d.file = value;
    else if (key == "message")
      d.message = value;
    else if (key == "fix_it")
      d.fix_it = value;
    else if (key == "category") {
      category_store().push_back(std::make_unique<std::string>(value));
      d.category = *category_store().back();
    } else if (key == "line")
      d.line = static_cast<std::uint32_t>(std::stoul(value));
    else if (key == "column")
      d.column = static_cast<std::uint32_t>(std::stoul(value));
    else if (key == "end_column")
      d.end_column = static_cast<std::uint32_t>(std::stoul(value));
    else if (key == "severity")
      d.severity = severity_of(value);
    else if (key == "traces")
      traces = value == "yes";
  }
  std::optional<std::string_view> src;
  if (source) src = *source;
  if (records.size() > 1) {
    const std::string all = diag::render_diagnostics(records, src, traces);
    return all.empty() ? std::string() : all + "\n";
  }
  return diag::render_diagnostic(records[0], src) + "\n";
}

KZ_GOLDEN_SUITE(DiagRender, KZ_TEST_DATA_DIR "/diag_render", ".diag", render_case);

}  // namespace
}  // namespace cc_core

namespace cc_core {
namespace {

TEST(DiagRenderWide, SixDigitLineWidensTheGutter) {
  std::string source;
  for (int i = 1; i < 123456; ++i) source += "\n";
  source += "abcdef\n";
  CcDiagnostic d;
  d.file = "big.c";
  d.message = "deep";
  d.line = 123456;
  d.column = 3;
  d.end_column = 4;
  EXPECT_EQ(diag::render_diagnostic(d, std::string_view(source)),
            "big.c:123456: error: deep\n123456 | abcdef\n" + std::string(9 + 2, ' ') + "^");
}

}  // namespace
}  // namespace cc_core
