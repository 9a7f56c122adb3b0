// A corpus of units. Every invalid unit gives its first error at the file,
// line and column its .expected names, through the preprocessor's line map
// (headers of the corpus directory can be included); every valid unit
// parses without any error.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "parse_decl_run.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace cc_core;

// The corpus directory's files, by name, in a fresh in-memory file system.
std::shared_ptr<fs::MemFs> corpus_fs(const std::filesystem::path& dir) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = test_support::read_file_bytes(e.path());
    (void)mem->write("/" + e.path().filename().string(),
                     std::span<const std::uint8_t>(
                         reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  }
  return mem;
}

parse_test::FrontResult run_corpus_case(const test_support::GoldenCase& c) {
  auto mem = corpus_fs(c.input_path.parent_path());
  CompileOptions options;
  // A first line "//! purec" parses the unit in the Pure C dialect.
  if (c.input.rfind("//! purec", 0) == 0) options.dialect = Personality::PureC;
  return parse_test::run_front(mem, c.input, "/" + c.input_path.filename().string(), options,
                               parse::ParseOptions{});
}

std::string first_error(const test_support::GoldenCase& c) {
  auto r = run_corpus_case(c);
  for (const CcDiagnostic& d : r.diagnostics) {
    if (d.severity != Severity::Error) continue;
    std::string file = d.file;
    if (!file.empty() && file[0] == '/') file.erase(0, 1);
    return fmt::format("{}:{}:{}: {}\n", file, d.line, d.column, d.message);
  }
  return "no error\n";
}

std::string all_errors(const test_support::GoldenCase& c) {
  auto r = run_corpus_case(c);
  std::string out;
  for (const CcDiagnostic& d : r.diagnostics) {
    if (d.severity == Severity::Error) out += parse_test::diagnostic_line(d) + "\n";
  }
  out += fmt::format("{} items, {} functions\n", r.unit.items.size(), r.unit.functions.size());
  return out;
}

KZ_GOLDEN_SUITE(ParseCorpusInvalid, KZ_TEST_DATA_DIR "/parse_corpus/invalid", ".c", first_error);
KZ_GOLDEN_SUITE(ParseCorpusValid, KZ_TEST_DATA_DIR "/parse_corpus/valid", ".c", all_errors);

}  // namespace
