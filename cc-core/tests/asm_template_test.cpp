// Inline-assembly register names and template rewriting over data tables:
// each input line is one case, its result one line of the expected file.
#include "backend/codegen/asm_template.hpp"

#include <test_support/golden.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/text_escapes.hpp"

namespace cc_core::codegen {
namespace {

using test_tables::escape;
using test_tables::unescape;



template <class Fn>
std::string per_line(const std::string& input, Fn fn) {
  std::istringstream in(input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.empty() || line.starts_with("##")) continue;
    out += fn(line) + "\n";
  }
  return out;
}

std::string reg_text(RegName r) {
  if (r.bank == RegBank::None) return "none";
  return fmt::format("{}{}", r.bank == RegBank::Data ? 'd' : 'a', r.number);
}
template <class T>
std::string opt_text(const std::optional<T>& v) {
  return v ? std::to_string(static_cast<std::uint64_t>(*v)) : "none";
}

// A line is a text between brackets; every parser reads it.
std::string run_names(const test_support::GoldenCase& c) {
  return per_line(c.input, [](const std::string& line) {
    std::string t = unescape(line.substr(1, line.size() - 2));
    return fmt::format("[{}] name {} constraint {} fp {} fp-constraint {} index {}", escape(t),
                       reg_text(parse_reg_name(t)), reg_text(parse_reg_constraint(t)),
                       opt_text(parse_fp_reg_name(t)), opt_text(parse_fp_reg_constraint(t)),
                       opt_text(parse_operand_index(t)));
  });
}

// A line is the template, then " @@ " before each operand text.
std::string run_templates(const test_support::GoldenCase& c) {
  return per_line(c.input, [](const std::string& line) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t p; (p = line.find(" @@ ", at)) != std::string::npos; at = p + 4)
      parts.push_back(unescape(line.substr(at, p - at)));
    parts.push_back(unescape(line.substr(at)));
    std::string templ = parts.front();
    parts.erase(parts.begin());
    return escape(substitute_asm_operands(templ, parts));
  });
}

KZ_GOLDEN_SUITE(AsmRegNames, KZ_TEST_DATA_DIR "/asm_template", ".names", run_names);
KZ_GOLDEN_SUITE(AsmTemplate, KZ_TEST_DATA_DIR "/asm_template", ".templates", run_templates);

}  // namespace
}  // namespace cc_core::codegen
