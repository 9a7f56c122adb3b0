// Macro-expansion cases checked token for token against gcc -E. Each case
// is a small C file; the expected output is the preprocessed token stream,
// one token a line, then the diagnostics. When gcc is on the path the same
// file also goes through gcc -E: the two token streams must agree, and gcc
// must fail exactly on the cases given an error.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "cc-core/diagnostics.hpp"
#include "cc-core/pp.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/golden.hpp"
#include "test_support/peer.hpp"

namespace {

using namespace cc_core;

std::string token_lines(std::string_view text) {
  std::string out;
  for (const auto& t : pp::scan_pp_tokens(text).tokens)
    if (pp::is_significant(t)) {
      out += t.text;
      out += '\n';
    }
  return out;
}

std::string run_pp_gcc_case(const test_support::GoldenCase& c) {
  pp::PpRequest req;
  req.host.fs = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  req.source = c.input;
  const std::string file = c.input_path.filename().string();
  req.file_name = file;
  req.standard = 3;
  DiagnosticSink sink;
  const std::string tokens = token_lines(pp::preprocess(req, false, sink).text);
  if (test_support::have_tool("gcc")) {
    auto peer = test_support::run_peer(
        fmt::format("gcc -E -P -std=c11 -x c '{}' 2>/dev/null", c.input_path.string()));
    // Both refuse the case or neither does; the tokens agree either way.
    EXPECT_EQ(peer.status != 0, sink.error_count != 0) << file;
    EXPECT_EQ(token_lines(peer.output), tokens) << "gcc -E differs on " << file;
  }
  std::string out = tokens;
  if (!sink.records.empty()) {
    out += "--- diagnostics ---\n";
    for (const auto& d : sink.records)
      out += fmt::format("{}:{}: {}: {}\n", d.file, d.line, name(d.severity),
                         d.message);
  }
  return out;
}

KZ_GOLDEN_SUITE(PpGcc, KZ_TEST_DATA_DIR "/pp_gcc", ".c", run_pp_gcc_case);

}  // namespace
