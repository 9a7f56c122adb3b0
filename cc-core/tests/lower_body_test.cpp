// Function bodies lowered through the parser: each data case holds C
// functions and the expected text holds the diagnostics, the module's data
// and the printed IR; every function must verify.
#include <gtest/gtest.h>
#include <fmt/format.h>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/verify.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/parse.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace cc_core;

std::string run_case(const test_support::GoldenCase& c) {
  lower::LowerOptions o;
  o.long_double_mode = 2;
  o.implicit_decl = 1;
  DiagnosticSink sink;
  auto tokens = lex::lex_text(c.input, "t.c", sink);
  ast::TranslationUnit tu = parse::parse_translation_unit_full(std::move(tokens), "t.c", sink);
  std::string body;
  if (sink.error_count == 0) {
    IrModule m = lower::lower_translation_unit("t.c", tu.items, tu.functions, o, sink);
    for (const auto& f : m.functions)
      for (const auto& msg : ir_verify::verify_ir(f)) ADD_FAILURE() << f.name << ": " << msg;
    body = lower::dump_module_data(m);
    if (!m.functions.empty()) body += ir::dump_module(m);
  }
  std::string diags;
  for (const auto& d : sink.records)
    diags += fmt::format("{}:{}: {}: {}\n", d.line, d.column, name(d.severity), d.message);
  return diags + body;
}

KZ_GOLDEN_SUITE(LowerBody, KZ_TEST_DATA_DIR "/lower_body", ".c", run_case);

}  // namespace
