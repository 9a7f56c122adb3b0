// The front end as far as the syntax tree, for the parser's tests: the
// preprocessor over a MemFs, the lexer and the parser into one sink, with
// diagnostic and item lines mapped back to source lines as the compiler
// core maps them.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/diagnostics.hpp"
#include "cc-core/front_end.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/options.hpp"
#include "cc-core/parse.hpp"
#include "cc-core/pp.hpp"
#include "fs/mem_fs.hpp"

namespace parse_test {

// Runs C source through the preprocessor, the lexer and the parser, and returns the tree with the
// diagnostics of all stages. A later stage starts only while the sink has counted no error, so
// reached_parser tells a unit the parser built from one left empty by an earlier failure. The
// shorter run_front supplies an empty file system and default options to the longer one.
struct FrontResult {
  cc_core::ast::TranslationUnit unit;
  std::vector<cc_core::CcDiagnostic> diagnostics;
  bool reached_parser = false;
};

inline FrontResult run_front(std::shared_ptr<fs::MemFs> mem, std::string_view source,
                             std::string_view file, const cc_core::CompileOptions& options,
                             const cc_core::parse::ParseOptions& parse_options) {
  using namespace cc_core;
  DiagnosticSink sink(options);
  pp::PpRequest req;
  req.source = source;
  req.file_name = file;
  req.host.fs = mem;
  req.dialect = static_cast<std::uint8_t>(options.dialect);
  auto pre = pp::preprocess(req, false, sink);
  FrontResult r;
  if (sink.error_count == 0) {
    // Marks the end of the preprocessor's own records; only the lexer's and parser's records after
    // it go through the line map below.
    const std::size_t first = sink.records.size();
    lex::LexCursor cursor{pre.text, 0, 1, 1, req.dialect};
    auto tokens = lex::lex_source(cursor, file, sink);
    if (sink.error_count == 0) {
      r.reached_parser = true;
      r.unit = parse::parse_translation_unit(std::move(tokens), file, parse_options, sink);
    }
    std::vector<CcDiagnostic> later(sink.records.begin() + static_cast<std::ptrdiff_t>(first),
                                    sink.records.end());
    lib::map_to_source_lines(later, file, pre.line_map);
    // The mapped records return to their old slots, which keeps the order in which the stages
    // reported them.
    std::move(later.begin(), later.end(),
              sink.records.begin() + static_cast<std::ptrdiff_t>(first));
    for (auto& d : r.unit.items) {
      // A line the map does not know keeps its number.
      if (auto o = pre.line_map.lookup(d.line)) d.line = o->second;
    }
    for (auto& f : r.unit.functions) {
      if (auto o = pre.line_map.lookup(f.line)) f.line = o->second;
    }
  }
  // The records leave the sink last, once their lines are mapped.
  r.diagnostics = std::move(sink.records);
  return r;
}

inline FrontResult run_front(std::string_view source, std::string_view file = "t.c") {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  return run_front(mem, source, file, cc_core::CompileOptions{}, cc_core::parse::ParseOptions{});
}

inline std::string diagnostic_line(const cc_core::CcDiagnostic& d) {
  return fmt::format("{}:{}:{}: {}: {}", d.file, d.line, d.column, cc_core::name(d.severity),
                     d.message);
}

}  // namespace parse_test
