// Data-driven tests of build files: each file under tests/data/<suite>/
// holds one or more cases, each beginning with a line "#--- name" (a
// comment, so the case text is a build file of its own, positions counted
// from the line after the marker). The expected file beside it repeats the
// markers, each followed by what the case gives: the debug form of every
// top-level statement, one per line, or the display of the error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support/golden.hpp"
#include "zmk/parser.hpp"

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

}  // namespace
