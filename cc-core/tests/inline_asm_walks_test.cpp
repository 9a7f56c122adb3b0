// The walks that find what a module's inline assembly may define and
// which files its INCLUDE statements may name, over texts in a data file.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <test_support/golden.hpp>

#include "asm-core/lexer.hpp"
#include "asm-core/parser.hpp"
#include "backend/inline_asm_expand/inline_asm_expand.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "support/text_escapes.hpp"

namespace cc_core::inline_asm_expand {
namespace {

std::string sorted(const boost::unordered_flat_set<std::string>& names) {
  std::vector<std::string> v(names.begin(), names.end());
  std::sort(v.begin(), v.end());
  std::string out;
  for (const std::string& n : v) out += " " + n;
  return out;
}

std::string sites_text(const std::vector<IncludeSite>& sites) {
  std::string out;
  for (const IncludeSite& s : sites) {
    out += fmt::format(" [{}", s.operand);
    for (const IrpScope& l : s.scopes) out += fmt::format(" {}{}", l.per_character ? "irpc " : "irp ", l.symbol);
    out += " ->";
    for (const std::string& n : include_name_candidates(s, {"file", "ext"}, {"m", ""}, {std::nullopt, ".s"}))
      out += " " + n;
    out += "]";
  }
  return out;
}

// One text a line ("\n" escaped): the assigned names, the labels of
// block bodies, the INCLUDE sites outside and inside macro definitions
// with the names each can take (inside a macro, under the parameters
// file and ext, the arguments "m" and blank, and ext's default ".s"),
// and the references of the outside sites.
std::string run_walks(const test_support::GoldenCase& c) {
  lib::install_assembler();
  const asm_core::DialectProfile profile = lib::default_asm_profile();
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##") || line.empty()) continue;
    const std::string text = test_tables::unescape(line) + "\n";
    asm_core::AsmDiagnosticSink sink;
    asm_core::AsmLexer lx = asm_core::lexer::make(text, "<inline-asm>", profile.options);
    auto tokens = asm_core::lexer::tokenize(lx, sink);
    auto p = asm_core::parser::new_parser(std::move(tokens), "<inline-asm>", text, profile.syntax,
                                          {}, std::make_shared<asm_core::KnownNames>());
    const auto list = asm_core::parser::parse_statements(std::move(p), sink).statements;
    boost::unordered_flat_set<std::string> assigned, labels;
    collect_assigned_names(list, assigned);
    collect_block_labels(list, false, labels);
    std::vector<IrpScope> scopes;
    std::vector<IncludeSite> outside, inside;
    collect_include_statements(list, false, IncludeSelector::Outside, scopes, outside);
    collect_include_statements(list, false, IncludeSelector::Inside, scopes, inside);
    std::vector<IncludeReference> refs;
    resolve_include_references(outside, "main.c", refs);
    out += line + "\n  assigned:" + sorted(assigned) + "\n  labels:" + sorted(labels) +
           "\n  outside:" + sites_text(outside) + "\n  inside:" + sites_text(inside) + "\n  refs:";
    for (const IncludeReference& r : refs) out += fmt::format(" {}:{}", r.file, r.name);
    out += "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(InlineAsmWalks, KZ_TEST_DATA_DIR "/inline_asm_walks", ".texts", run_walks);

}  // namespace
}  // namespace cc_core::inline_asm_expand
