// Include expansion: expanded text, source map, dependencies and
// diagnostics of multi-file cases, and the line classifier's decisions.
#include "asm-core/includes.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <tuple>

#include "asm-core/assemble.hpp"
#include "support/mem_tree.hpp"
#include "test_support/golden.hpp"

namespace asm_core {
namespace {

// The header, the lines before the first file, holds "; options" lines:
// "dialect=NAME", "dirs=D1,D2" (the include directories) and
// "alias=PREFIX=REPLACEMENT" (a path alias, one a word).
std::string expand_case(const test_support::GoldenCase& c) {
  auto [header, files] = testing::split_files(c.input);
  if (files.empty()) return "no files\n";
  if (auto stray = testing::stray_header_line(header)) return "header line " + *stray + "\n";
  const test_support::CaseHeader h = test_support::case_header(header);
  constexpr std::string_view kWords[] = {"dialect=", "dirs=", "alias="};
  if (auto w = h.unknown_word(kWords)) return "unknown options word " + *w + "\n";
  Dialect d = Dialect::Vasm;
  if (auto name = h.value("dialect")) {
    const auto named = dialect::from_name(*name);
    if (!named) return "unknown dialect " + *name + "\n";
    d = *named;
  }
  std::vector<IncludeDir> dirs;
  PathAliases aliases;
  for (const std::string& w : h.options) {
    std::istringstream list(w.substr(w.find('=') + 1));
    if (w.starts_with("dirs=")) {
      for (std::string dir; std::getline(list, dir, ',');) dirs.push_back(IncludeDir{dir, 0});
    } else if (w.starts_with("alias=")) {
      std::string prefix, replacement;
      std::getline(list, prefix, '=');
      std::getline(list, replacement);
      aliases.emplace_back(prefix, replacement);
    }
  }
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  for (const auto& [name, text] : files) testing::put_file(mem, name, text);
  AsmDiagnosticSink sink = error::new_sink(error::policy_permissive());
  IncludeExpansion e = includes::expand_includes(mem, files[0].second, files[0].first, dirs,
                                                 aliases, dialect::profile_for(d).options, sink);
  std::string out = "--- text\n" + std::string(e.text()) + "--- map\n";
  for (const auto& s : e.source_map.segments)
    out += fmt::format("{} {} {}\n", s.start, s.file, s.first_line);
  out += "--- dependencies\n";
  for (const auto& p : e.dependencies) out += p + "\n";
  if (e.once_set) out += fmt::format("--- include-once set of {}\n", e.once_set->size());
  out += "--- diagnostics\n";
  std::vector<AsmDiagnostic> records = sink.records;
  lib::resolve_diagnostic_files(records, e.text(), e.source_map);
  for (const auto& r : records) out += error::format_diagnostic(r, e.text()) + "\n";
  return out;
}

KZ_GOLDEN_SUITE(IncludeExpansion, KZ_TEST_DATA_DIR "/includes", ".case", expand_case);

TEST(Condition, Evaluation) {
  struct Case {
    std::string_view keyword, operand;
    std::uint8_t result;
  };
  const Case cases[] = {
      {"ifeq", "0", 1},   {"ifne", "0", 0},    {"if", "sym", 2}, {"ifd", "1", 2},
      {"ifgt", "1", 1},   {"iflt", "-$10", 1}, {"ifle", "0", 1}, {"ifge", "-1", 0},
      {"elseif", "1", 1}, {"if", "%101", 1},   {"if", "0x0", 0}, {"if", "1+1", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(includes::evaluate_condition(c.keyword, c.operand), c.result)
        << c.keyword << " " << c.operand;
  }
  EXPECT_EQ(includes::parse_simple_number("- $10"), -16);
  EXPECT_EQ(includes::parse_simple_number(" 0b11 "), 3);
  EXPECT_FALSE(includes::parse_simple_number("").has_value());
  EXPECT_FALSE(includes::parse_simple_number("99999999999999999999").has_value());
  EXPECT_TRUE(std::holds_alternative<includes::RadixError>(includes::parse_integer_radix("-", 10)));
}

// Block keywords in any case, after a label or a dot, and words that are
// near misses in length or letters.
TEST(Classifier, BlockLines) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  const IncludeExpander ex = includes::new_expander(mem, "", "m.s", AsmOptions{});
  const std::pair<std::string_view, bool> cases[] = {
      {" IFEQ 0", true},        {" IfMacroND m", true}, {" Endm", true},
      {"l: REPT 3", true},      {" .endc", true},       {" Irpc x,ab", true},
      {" ELSEIFNE 1", true},    {" if x", true},        {" i x", false},
      {" ifmacrondx m", false}, {" erptx", false},      {" move.l d0,d1", false},
      {" nop", false},          {"; endm", false},      {" dc.b 'endm'", false},
  };
  for (const auto& [line, block] : cases)
    EXPECT_EQ(includes::is_block_line(ex, line), block) << line;
}

TEST(InconceMarker, Forms) {
  EXPECT_TRUE(includes::has_inconce_marker("\tOpt Inconce ; once\n"));
  EXPECT_TRUE(includes::has_inconce_marker("x\r\nopt inconce"));
  EXPECT_TRUE(includes::has_inconce_marker("opt\tinconce,other"));
  EXPECT_FALSE(includes::has_inconce_marker("opt  inconce\n"));
  EXPECT_FALSE(includes::has_inconce_marker("opt inconcex\n"));
}

TEST(PathsEqual, Components) {
  EXPECT_TRUE(includes::paths_equal("a//b/./c", "a/b/c"));
  EXPECT_FALSE(includes::paths_equal("a/../b", "b"));
  EXPECT_FALSE(includes::paths_equal("/a", "a"));
  EXPECT_TRUE(includes::paths_equal("C:\\x", "C:/x"));
}

// A file that includes itself stops at the limit with one error, also
// when it includes itself twice (2^33 files without the stop).
TEST(IncludeDepth, SelfIncludeStopsAt33Files) {
  for (const char* text : {" include self.s\n", " include self.s\n include self.s\n"}) {
    fs::MemFs mem = fs::mem::new_posix_mem_fs();
    testing::put_file(mem, "self.s", text);
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    IncludeExpansion e = includes::expand_includes(mem, text, "self.s", {}, {},
                                                   dialect::profile_for(Dialect::Vasm).options, sink);
    ASSERT_EQ(sink.records.size(), 1u) << text;
    EXPECT_EQ(sink.records[0].message, "include depth limit exceeded (circular include?)");
    EXPECT_EQ(e.text().find_first_not_of('\n'), std::string_view::npos) << text;
  }
}

TEST(Expander, FromOptionsLinesAndMap) {
  fs::MemFs mem = fs::mem::new_posix_mem_fs();
  testing::put_file(mem, "inc/x.s", " x\n");
  AsmOptions o;
  o.include_dirs = {"inc"};
  o.policy = error::policy_strict();
  IncludeExpander ex = includes::new_expander(mem, " a\n include x.s\n b\n", "m.s", o);
  EXPECT_EQ(ex.sink.policy, error::policy_strict());
  std::vector<std::string> lines;
  while (auto l = includes::next_line(ex)) lines.push_back(std::string(l->view()) + "@" + *l->file);
  EXPECT_EQ(lines, (std::vector<std::string>{" a@m.s", " x@inc/x.s", " b@m.s"}));
  const includes::Finished f = includes::finish(std::move(ex));
  EXPECT_EQ(f.source_map.segments.size(), 3u);
  EXPECT_FALSE(f.sink.has_errors);
}

// Texts that name no include expand without the line walk; the result
// must be what the walk gives: text, map, include-once set, diagnostics.
TEST(Expander, TextWithoutIncludesExpandsLikeTheLineWalk) {
  using namespace std::string_view_literals;
  const std::string_view texts[] = {
      "",
      "\n",
      " nop",
      " nop\n\n\n",
      "l1: move.l d0,d1 ; \"quoted\" /* c */\n bra l1\n",
      " opt inconce\n nop\n",
      "\tOPT\tINCONCE\n",
      " ifd x\n nop\n else\n nop\n endc\n",
      "m macro\n dc.w \\1\n endm\n m 3\n",
      "/* open\n still */ nop\n",
      "* star comment\n rept 2\n nop\n endr\n",
  };
  std::vector<std::string> cases(std::begin(texts), std::end(texts));
  // Each text that needs the walk, at every offset within the blocks the
  // scan reads at once and across their edges.
  const std::string_view needs_walk[] = {
      " include a.s\n", " InClUdE a.s\n", " get a.s\n", "\r\n", "\0"sv, "\x1A", " opt inconce\n"};
  for (std::string_view w : needs_walk) {
    for (std::size_t offset = 0; offset < 40; ++offset) {
      cases.push_back(std::string(offset, ' ') + std::string(w) + " nop\n nop\n nop\n nop\n");
    }
  }
  const AsmOptions options;
  for (const std::string& t : cases) {
    fs::MemFs mem = fs::mem::new_posix_mem_fs();
    AsmDiagnosticSink sink = error::new_sink(error::default_policy());
    const IncludeExpansion e = includes::expand_includes(
        mem, t, "dir/m.s", {}, {}, dialect::profile_for(options.dialect).options, sink);
    IncludeExpander ex = includes::new_expander(mem, t, "dir/m.s", options);
    std::string walked;
    while (auto l = includes::next_line(ex)) {
      walked += l->view();
      walked += '\n';
    }
    const includes::Finished f = includes::finish(std::move(ex));
    EXPECT_EQ(e.text(), walked) << t;
    ASSERT_EQ(e.source_map.segments.size(), f.source_map.segments.size()) << t;
    for (std::size_t i = 0; i < e.source_map.segments.size(); ++i) {
      const SourceSegment& a = e.source_map.segments[i];
      const SourceSegment& b = f.source_map.segments[i];
      EXPECT_EQ(std::tie(a.start, a.file, a.first_line), std::tie(b.start, b.file, b.first_line))
          << t;
    }
    ASSERT_EQ(e.once_set.has_value(), f.once_set.has_value()) << t;
    if (e.once_set) {
      EXPECT_EQ(*e.once_set, *f.once_set) << t;
    }
    EXPECT_EQ(sink.records.size(), f.sink.records.size()) << t;
    EXPECT_TRUE(e.dependencies.empty()) << t;
  }
}

}  // namespace
}  // namespace asm_core
