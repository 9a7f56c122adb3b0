// What a module's inline assembly may assign, found before expansion: the
// reference and binding helpers over tables of cases, and the catalogue
// and the module's assigned names and label counts over texts in a data
// file (included files read from the data folder).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <test_support/golden.hpp>

#include "asm-core/frontend.hpp"
#include "backend/inline_asm_expand/inline_asm_expand.hpp"
#include "cc-core/lib/asm_bridge.hpp"
#include "fs/real_fs.hpp"
#include "support/text_escapes.hpp"

namespace cc_core::inline_asm_expand {
namespace {

TEST(InlineAsmCatalogue, ArgumentIndexes) {
  const std::vector<std::string> params{"value", "COUNT"};
  const struct {
    std::string_view ref;
    std::optional<std::size_t> index;
  } cases[] = {
      {"\\1", 0},          {"\\{2}", 1},       {"\\0", std::nullopt}, {"\\{0}", std::nullopt},
      {"\\{+3}", 2},       {"\\{-1}", std::nullopt}, {"\\count", 1},  {"\\{ value }", 0},
      {"\\5", 4},          {"\\123456789012345678901", std::nullopt}, {"\\other", std::nullopt},
      {"\\18446744073709551615", 18446744073709551614u},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_arg_index(c.ref, params), c.index) << c.ref;
}

TEST(InlineAsmCatalogue, NamesAndQuoting) {
  const std::pair<std::string_view, std::string_view> names[] = {
      {".mymac.w", "MYMAC"}, {"x.w", "X"},   {"...x.L", "X"},
      {"x.q", "X.Q"},        {"...", ""},    {"..mac.W", "MAC"},
  };
  for (auto [in, want] : names) EXPECT_EQ(canonical_macro_name(in), want) << in;
  const std::pair<std::string_view, std::string_view> angles[] = {
      {" <a<b>c> ", "a<b>c"}, {"<a> <b>", "<a> <b>"}, {"<a<b>", "<a<b>"},
      {"<>", ""},             {" x ", " x "},       {" < y > ", "y"},
  };
  for (auto [in, want] : angles) EXPECT_EQ(strip_angle_quotes(in), want) << in;
  const std::pair<std::string_view, std::string_view> quoted[] = {
      {" \"a.s\" ", "a.s"}, {"'q.s'", "q.s"}, {"<\"x.i\">", "x.i"}, {"\"'m'\"", "m"},
  };
  for (auto [in, want] : quoted) EXPECT_EQ(unquote_argument(in), want) << in;
}

TEST(InlineAsmCatalogue, ParameterSubstitution) {
  const std::vector<std::string> params{"a", "b"};
  const std::vector<std::optional<std::string>> args{"x"};
  const struct {
    std::string_view text;
    bool keep;
    std::string_view want;
  } cases[] = {
      {"\\a", false, "x"},     {"\\2", false, ""},    {"\\2", true, "\\2"},
      {"\\c", false, "\\c"},   {"\\{a}y", false, "xy"}, {"t\\", false, "t\\"},
      {"\\{}z", false, "\\z"}, {"\\{a", false, "\\{a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(substitute_macro_args_indexed(c.text, params, args, nullptr, c.keep), c.want) << c.text;
  const std::vector<std::optional<std::string>> defaults{std::nullopt, "<dflt>"};
  EXPECT_EQ(substitute_macro_args_indexed("\\b", params, args, &defaults, false), "dflt");

  const std::vector<IrpBinding> bound{{"r", "d0"}, {"r", "d1"}};
  EXPECT_EQ(substitute_macro_args("move.l \\r,\\{R}", bound, {}, nullptr), "move.l d1,d1");
  std::optional<std::string> unbound;
  const std::vector<IrpScope> loops{{"s", {"x"}, false}};
  EXPECT_EQ(substitute_macro_args("\\s+\\r", bound, loops, &unbound), "\\s+d1");
  EXPECT_EQ(unbound, "s");
}

std::string sets_text(const std::vector<std::vector<IrpBinding>>& sets) {
  std::string out;
  for (const auto& set : sets) {
    out += "[";
    for (const IrpBinding& b : set) out += fmt::format("{}={} ", b.name, b.value);
    out += "]";
  }
  return out;
}

TEST(InlineAsmCatalogue, LoopBindings) {
  const std::vector<IrpScope> two{{"r", {"d0,d1"}, false}, {"c", {"ab"}, true}};
  EXPECT_EQ(sets_text(irp_binding_sets(two, {}, {}, nullptr, false, false)),
            "[r=d0 c=a ][r=d0 c=b ][r=d1 c=a ][r=d1 c=b ]");
  // A value of spaces only gives no iteration.
  EXPECT_TRUE(irp_binding_sets({{"r", {"   "}, false}}, {}, {}, nullptr, false, false).empty());
  // Values take the enclosing invocation's arguments and the outer bindings.
  const std::vector<IrpScope> nested{{"o", {"\\1"}, false}, {"i", {"\\o.s"}, false}};
  EXPECT_EQ(sets_text(irp_binding_sets(nested, {"p"}, {"m"}, nullptr, true, false)),
            "[o=m i=m.s ]");
  // Thirteen nested two-value loops make 8192 combinations; 4096 are kept.
  std::vector<IrpScope> deep;
  for (int i = 0; i < 13; ++i) deep.push_back({fmt::format("v{}", i), {"x,y"}, false});
  EXPECT_EQ(irp_binding_sets(deep, {}, {}, nullptr, false, false).size(), 4096u);
}

TEST(InlineAsmCatalogue, ArgumentSymbolsAndReferenceSpans) {
  const std::pair<std::string_view, std::string_view> args[] = {
      {"4(a0,d1)", ""}, {"foo+bar", " BAR FOO"}, {"sp,SR", ""}, {".loc.w", " LOC.W"},
  };
  for (auto [in, want] : args) {
    boost::unordered_flat_set<std::string> names;
    collect_argument_symbols(in, names);
    std::vector<std::string> v(names.begin(), names.end());
    std::sort(v.begin(), v.end());
    std::string got;
    for (const std::string& n : v) got += " " + n;
    EXPECT_EQ(got, want) << in;
  }
  const std::pair<std::string_view, std::optional<std::size_t>> spans[] = {
      {"\\1 equ", 2}, {"\\{count} set", 8}, {"\\{x", std::nullopt}, {"\\ x", std::nullopt},
      {"x", std::nullopt},
  };
  for (auto [in, want] : spans) EXPECT_EQ(backslash_reference_span(in), want) << in;
  const std::pair<std::string_view, std::string_view> labels[] = {
      {"lab: \\2 equ 1", "\\2 equ 1"}, {" a:: b: x", "x"}, {"a b: x", "a b: x"}, {"lab:", ""},
  };
  for (auto [in, want] : labels) EXPECT_EQ(strip_leading_labels(in), want) << in;
}

std::string joined(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += (out.empty() ? "" : ",") + s;
  return out;
}

// One module a case: its texts separated by lines "--" ("\n" escaped
// within a line), cases separated by lines "==", "##" lines comments.
// Shows the catalogue of the texts (definitions, symbol-name positions
// after closing, body invocations and the texts' closed invocations) and
// the module's assigned names and label counts.
std::string run_catalogue(const test_support::GoldenCase& c) {
  lib::install_assembler();
  const asm_core::DialectProfile profile = lib::default_asm_profile();
  fs::RealFs disk;
  std::vector<std::vector<std::string>> cases{{}};
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    if (line == "==") {
      cases.emplace_back();
    } else if (line == "--" || cases.back().empty()) {
      cases.back().emplace_back();
      if (line != "--") cases.back().back() = test_tables::unescape(line) + "\n";
    } else {
      cases.back().back() += test_tables::unescape(line) + "\n";
    }
  }
  const std::string dir = c.input_path.parent_path().string() + "/";
  for (const auto& texts : cases) {
    if (texts.empty()) continue;
    MacroCatalogue cat;
    std::vector<std::vector<asm_core::AsmStatement>> lists;
    for (const std::string& t : texts) {
      out += "> " + test_tables::escape(t) + "\n";
      asm_core::AsmDiagnosticSink sink;
      lists.push_back(asm_core::frontend::lex_and_parse_into(profile, t, "<inline-asm>", sink));
      register_macro_definitions(cat, lists.back(), t);
    }
    close_symbol_name_positions(cat);
    boost::unordered_flat_set<std::string> scratch;
    for (std::size_t i = 0; i < texts.size(); ++i)
      collect_statement_invocations(cat, lists[i], texts[i], "main.c", nullptr, scratch);
    for (const auto& [name, params] : cat.parameter_names) {
      out += fmt::format("  macro {} ({}) signatures {} names", name, joined(params),
                         cat.signatures[name].size());
      for (std::size_t p : cat.symbol_name_positions[name]) out += fmt::format(" {}", p);
      out += " calls";
      for (const BodyInvocation& b : cat.body_invocations[name]) {
        out += fmt::format(" {}({})", b.callee, joined(b.arguments));
        for (const IrpScope& l : b.loop_frames) out += "@" + l.symbol;
      }
      out += "\n";
    }
    for (const auto& [name, calls] : close_invocations(cat)) {
      if (!cat.parameter_names.contains(name)) continue;
      for (const StatementInvocation& call : calls)
        out += fmt::format("  invoked {}({})\n", name, joined(call.arguments));
    }
    // Included files are found beside the data file.
    const ModuleKnowledge k = discover_module_knowledge(texts, dir + "main.c", disk);
    std::vector<std::string> assigned(k.assigned.begin(), k.assigned.end());
    std::sort(assigned.begin(), assigned.end());
    std::vector<std::pair<std::string, std::uint32_t>> counts(k.label_counts.begin(),
                                                              k.label_counts.end());
    std::sort(counts.begin(), counts.end());
    out += "  assigned: " + joined(assigned) + "\n  label counts:";
    for (const auto& [l, n] : counts) out += fmt::format(" {}={}", l, n);
    out += "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(InlineAsmCatalogueTexts, KZ_TEST_DATA_DIR "/inline_asm_catalogue", ".texts",
                run_catalogue);

}  // namespace
}  // namespace cc_core::inline_asm_expand
