// Preprocessor behaviour seen from outside the text: the diagnostic-pragma
// levels left in the sink, file-name escaping, and sharing of the header
// caches between runs on several threads. (The line map that puts lexer
// diagnostics back on file lines is tested with the front end's entries.)
#include <gtest/gtest.h>

#include <thread>

#include "cc-core/diagnostics.hpp"
#include "cc-core/pp.hpp"
#include "fs/mem_fs.hpp"

namespace {

using namespace cc_core;

std::shared_ptr<fs::MemFs> mem_with(const std::vector<std::pair<std::string, std::string>>& files) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  for (const auto& [path, text] : files) {
    auto slash = path.rfind('/');
    if (slash != std::string::npos) (void)mem->create_dir_all(path.substr(0, slash));
    (void)mem->write(path, std::span<const std::uint8_t>(
                               reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  return mem;
}

TEST(PpState, DiagnosticPragmasSetTheSinkLevels) {
  pp::PpRequest req;
  req.host.fs = mem_with({});
  req.file_name = "main.c";
  req.source =
      "#pragma GCC diagnostic ignored \"-Wshadow\"\n"
      "#pragma diagnostic push\n"
      "#pragma clang diagnostic error \"-Wunused\"\n"
      "#pragma clang diagnostic error \"-W\"\n";
  DiagnosticSink sink;
  (void)pp::preprocess(req, false, sink);
  // The "ignored" line comes before the push and sets the lower level; the push copies it, so
  // "shadow" is off in both while "unused" is in the upper one alone.
  ASSERT_EQ(sink.pragma_stack.size(), 2u);
  EXPECT_EQ(sink.pragma_stack[0].at("shadow"), CategoryLevel::Off);
  EXPECT_EQ(sink.pragma_stack[1].at("shadow"), CategoryLevel::Off);
  EXPECT_EQ(sink.pragma_stack[1].at("unused"), CategoryLevel::Error);
  // Two entries, "shadow" and "unused": the bare "-W" names no category and adds none.
  EXPECT_EQ(sink.pragma_stack[1].size(), 2u);
  // The level set between push and pop goes with the pop, leaving the stack empty.
  req.source = "#pragma diagnostic push\n#pragma GCC diagnostic warning \"-Wx\"\n#pragma diagnostic pop\n";
  DiagnosticSink sink2;
  (void)pp::preprocess(req, false, sink2);
  ASSERT_EQ(sink2.pragma_stack.size(), 0u);
}

TEST(PpState, FileNamesAreEscapedInTextButPlainInMessages) {
  EXPECT_EQ(pp::escape_file_name("a\\b\"c"), "a\\\\b\\\"c");
  EXPECT_EQ(pp::unescape_file_name("a\\\\b\\\"c"), "a\\b\"c");
  pp::PpRequest req;
  req.host.fs = mem_with({});
  req.file_name = "dir\\x.c";
  req.source = "const char* f = __FILE__;\n#error here\n";
  DiagnosticSink sink;
  auto r = pp::preprocess(req, true, sink);
  // The name holds one backslash and the output two, in the line marker and in __FILE__ alike;
  // this literal doubles them again. The #error line leaves no text, only a record.
  EXPECT_EQ(r.text, "# 1 \"dir\\\\x.c\"\nconst char* f = \"dir\\\\x.c\";\n");
  ASSERT_EQ(sink.records.size(), 1u);
  EXPECT_EQ(sink.records[0].file, "dir\\x.c");
}

TEST(PpState, RunsOnSeveralThreadsShareTheHeaderCaches) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int h = 0; h < 8; ++h)
    files.emplace_back("inc/h" + std::to_string(h) + ".h",
                       "#pragma once\n#define H" + std::to_string(h) + " " + std::to_string(h) +
                           "\nint h" + std::to_string(h) + ";\n");
  auto mem = mem_with(files);
  auto cache = std::make_shared<HeaderCache>();
  std::string source;
  for (int h = 0; h < 8; ++h) source += "#include \"inc/h" + std::to_string(h) + ".h\"\n";
  source += "int sum = H0 + H7;\n";
  // Sized before the threads start, so each writes its own slot and the vector never reallocates.
  std::vector<std::string> outputs(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      pp::PpRequest req;
      req.host.fs = mem;
      req.text_cache = cache;
      req.file_name = "main.c";
      req.source = source;
      DiagnosticSink sink;
      outputs[t] = pp::preprocess(req, false, sink).text;
    });
  for (auto& th : threads) th.join();
  for (const auto& o : outputs) EXPECT_EQ(o, outputs[0]);
  EXPECT_NE(outputs[0].find("int sum = 0 + 7;"), std::string::npos);
  // Eight runs of eight includes make 64 requests, yet the cache ends with one text per header.
  EXPECT_EQ(cache->texts.size(), 8u);
}

}  // namespace
