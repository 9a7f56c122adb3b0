// Data-driven tests of build files: each file under tests/data/<suite>/
// holds one or more cases, each beginning with a line "#--- name" (a
// comment, so the case text is a build file of its own, positions counted
// from the line after the marker). The expected file beside it repeats the
// markers, each followed by what the case gives: the debug form of every
// top-level statement, one per line, or the display of the error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include <filesystem>
#include <memory>

#include "fs/mem_fs.hpp"
#include "support/render.hpp"
#include "test_support/golden.hpp"
#include "zmk/eval.hpp"
#include "zmk/graph.hpp"
#include "zmk/parser.hpp"
#include "zmk/project.hpp"
#include "zmk/values.hpp"

namespace {

struct Case {
  std::string name;
  std::string text;
};

std::vector<Case> split_cases(const std::string& input) {
  std::vector<Case> out;
  std::size_t pos = 0;
  while (pos < input.size()) {
    std::size_t eol = input.find('\n', pos);
    if (eol == std::string::npos) eol = input.size();
    std::string_view line(input.data() + pos, eol - pos);
    if (line.starts_with("#--- ")) {
      out.push_back({std::string(line.substr(5)), ""});
    } else if (!out.empty()) {
      out.back().text.append(line);
      if (eol < input.size()) out.back().text += '\n';
    }
    pos = eol + 1;
  }
  return out;
}

std::string render_parse(const std::string& text) {
  auto r = zmk::parser::parse_build_file(text);
  if (!r) return r.error().display() + "\n";
  std::string out;
  for (const auto& s : *r) out += zmk::debug(s) + "\n";
  // The rendering names variants: it must be the same for a copy and a
  // second parse.
  zmk::StmtList copy = *r;
  auto again = zmk::parser::parse_build_file(text);
  if (zmk::debug(copy) != zmk::debug(*r) || !again || zmk::debug(*again) != zmk::debug(*r))
    out += "!! the debug form is not stable\n";
  return out;
}

std::string run_parse(const test_support::GoldenCase& c) {
  std::string out;
  for (const Case& k : split_cases(c.input)) out += "#--- " + k.name + "\n" + render_parse(k.text);
  return out;
}

KZ_GOLDEN_SUITE(ZmkParse, KZ_TEST_DATA_DIR "/parse", ".zmk", run_parse);

// Evaluation cases run at /proj/build.zmk on an in-memory tree. Lines
// "#!platform P", "#!config C" and "#!define N=V" set the build's options;
// a line "#=== path" starts a further file of the tree (below /proj) that
// holds the lines up to the next such line.
void put(fs::MemFs& mem, const std::string& path, const std::string& text) {
  auto slash = path.rfind('/');
  (void)mem.create_dir_all(path.substr(0, slash));
  (void)mem.write(path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct Project {
  std::shared_ptr<fs::MemFs> mem;
  std::shared_ptr<zmk::GraphOptions> options;
  std::string main_text;
};

Project project_of(const std::string& input) {
  Project p{std::make_shared<fs::MemFs>(fs::Flavor::posix()), std::make_shared<zmk::GraphOptions>(), ""};
  for (const char* f : {"/proj/main.c", "/proj/src/a.c", "/proj/src/b.c", "/proj/src/gen/t.c", "/proj/inc/cfg.h",
                        "/proj/sub/x.c", "/proj/sub/y.s"})
    put(*p.mem, f, "x");
  std::string* into = &p.main_text;
  std::vector<std::pair<std::string, std::string>> extra;
  std::size_t pos = 0;
  while (pos < input.size()) {
    std::size_t eol = input.find('\n', pos);
    if (eol == std::string::npos) eol = input.size();
    std::string line = input.substr(pos, eol - pos);
    pos = eol + 1;
    if (line.starts_with("#!platform ")) p.options->platform = line.substr(11);
    if (line.starts_with("#!config ")) p.options->config = line.substr(9);
    if (line.starts_with("#!cc ")) p.options->compiler = line.substr(5);
    if (line.starts_with("#!define ")) {
      std::string d = line.substr(9);
      auto eq = d.find('=');
      p.options->defines.emplace_back(d.substr(0, eq), eq == std::string::npos ? "1" : d.substr(eq + 1));
    }
    if (line.starts_with("#=== ")) {
      extra.emplace_back("/proj/" + line.substr(5), "");
      into = &extra.back().second;
      continue;
    }
    *into += line + "\n";
  }
  for (const auto& [path, text] : extra) put(*p.mem, path, text);
  return p;
}

std::string render_eval(const std::string& input) {
  Project p = project_of(input);
  auto mem = p.mem;
  auto options = p.options;
  const std::string& main_text = p.main_text;
  const std::string file = "/proj/build.zmk";
  auto stmts = zmk::parser::parse_build_file(main_text);
  if (!stmts) {
    zmk::BuildError e = stmts.error();
    e.file = file;
    return e.display() + "\n";
  }
  zmk::EvalContext ctx;
  ctx.project_name = "build";
  ctx.project_dir = "/proj";
  ctx.imported_files = {file};
  ctx.import_stack = {file};
  ctx.fs = mem;
  ctx.options = options;
  zmk::TargetScope root = zmk::graph::make_root_scope(*options, "/proj");
  const zmk::Variables builtins = root.vars;
  auto r = zmk::graph::eval_build_file(ctx, *stmts, root, "/proj", file, true);
  if (!r) return r.error().display() + "\n";
  std::string out = "project " + ctx.project_name + "\n";
  for (std::size_t i = 1; i < ctx.imported_files.size(); ++i) out += "imported " + ctx.imported_files[i] + "\n";
  out += "root\n" + zmk_test::render_scope(root, builtins, "  ");
  for (const auto& t : ctx.templates) {
    out += fmt::format("template {} {} at {}:{} dir {}{}\n", std::string(zmk::kind_word(t.kind)), t.name, t.file,
                       t.span.line, t.decl_dir, t.imported_project ? " project " + *t.imported_project : "");
    out += "  body " + zmk::debug(t.body) + "\n";
    out += zmk_test::render_scope(t.scope, builtins, "  ");
  }
  return out;
}

std::string run_eval(const test_support::GoldenCase& c) {
  std::string out;
  for (const Case& k : split_cases(c.input)) out += "#--- " + k.name + "\n" + render_eval(k.text);
  return out;
}

KZ_GOLDEN_SUITE(ZmkEval, KZ_TEST_DATA_DIR "/eval", ".zmk", run_eval);

// Graph cases: the same inputs loaded as a whole project, printed in the
// canonical text form.
std::string run_graph(const test_support::GoldenCase& c) {
  std::string out;
  for (const Case& k : split_cases(c.input)) {
    Project p = project_of(k.text);
    put(*p.mem, "/proj/build.zmk", p.main_text);
    auto g = zmk::graph::load_build_file(p.mem, "/proj/build.zmk", *p.options);
    out += "#--- " + k.name + "\n" + (g ? zmk_test::render_graph(*g) : g.error().display() + "\n");
  }
  return out;
}

KZ_GOLDEN_SUITE(ZmkGraph, KZ_TEST_DATA_DIR "/graph", ".zmk", run_graph);

// .PRJ cases: the text before the first "#===" line is /proj/GAME.PRJ (or
// the path a line "#!prj PATH" names); the listing of the targets follows
// the canonical text of the graph.
std::string run_prj(const test_support::GoldenCase& c) {
  std::string out;
  for (const Case& k : split_cases(c.input)) {
    Project p = project_of(k.text);
    std::string main = "/proj/GAME.PRJ";
    std::size_t at = k.text.find("#!prj ");
    if (at != std::string::npos) main = "/proj/" + k.text.substr(at + 6, k.text.find('\n', at) - at - 6);
    std::string text;
    for (std::size_t pos = 0; pos < p.main_text.size();) {
      std::size_t eol = p.main_text.find('\n', pos);
      if (eol == std::string::npos) eol = p.main_text.size();
      if (!std::string_view(p.main_text).substr(pos).starts_with("#!")) text += p.main_text.substr(pos, eol - pos + 1);
      pos = eol + 1;
    }
    put(*p.mem, main, text);
    auto g = zmk::load_project(p.mem, main, *p.options);
    out += "#--- " + k.name + "\n";
    if (!g) {
      out += g.error().display() + "\n";
      continue;
    }
    out += zmk_test::render_graph(*g);
    for (const std::string& line : zmk::list_target_lines(*g)) out += "| " + line + "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(ZmkPrj, KZ_TEST_DATA_DIR "/prj", ".prjcases", run_prj);

}  // namespace

namespace {

// Every build file the tests keep, each case of the data files and each
// file of the kept projects, prints the same debug text for a second parse
// and for a copy of its tree: variant names are made from that text.
TEST(ZmkDebugForm, StableForEveryKeptBuildFile) {
  std::size_t checked = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(KZ_TEST_DATA_DIR)) {
    if (!e.is_regular_file() || e.path().extension() != ".zmk") continue;
    std::string text = test_support::read_file_bytes(e.path());
    for (const Case& k : split_cases(text).empty() ? std::vector<Case>{{"whole", text}} : split_cases(text)) {
      auto first = zmk::parser::parse_build_file(k.text);
      auto second = zmk::parser::parse_build_file(k.text);
      if (!first) continue;
      ASSERT_TRUE(second.ok());
      zmk::StmtList copy = *first;
      EXPECT_EQ(zmk::debug(*first), zmk::debug(*second)) << e.path() << " " << k.name;
      EXPECT_EQ(zmk::debug(copy), zmk::debug(*first)) << e.path() << " " << k.name;
      ++checked;
    }
  }
  EXPECT_GT(checked, 200u);
}

}  // namespace
