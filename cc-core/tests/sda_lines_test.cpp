// Inline-assembly line scans over a data table: each input line is one
// assembler line, its result the register mask, the label field, the
// transfer split and the branch tests; a block between "{" and "}" lines
// asks whether its lines name A6.
#include "backend/sda_globals/sda_globals.hpp"

#include <test_support/golden.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "support/text_escapes.hpp"

namespace cc_core::sda_globals {
namespace {

std::string run_lines(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  std::vector<std::string> block;
  bool in_block = false;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    if (line == "{") {
      in_block = true;
      block.clear();
      continue;
    }
    if (line == "}") {
      std::vector<std::string_view> views(block.begin(), block.end());
      out += fmt::format("block of {} lines: a6 {}\n", block.size(), lines_mention_a6(views) ? "yes" : "no");
      in_block = false;
      continue;
    }
    if (in_block) {
      block.push_back(line);
      continue;
    }
    auto [label, stmt] = split_label_field(line);
    out += fmt::format("[{}] mask {:04x} label [{}] stmt [{}]", line, text_register_mask(stmt, {}), label, stmt);
    if (auto t = split_transfer_statement(line, {})) out += fmt::format(" transfer [{}]", t->operand);
    if (is_branch_or_jump(line)) out += " branch-or-jump";
    if (is_conditional_branch(stmt)) out += " conditional";
    out += "\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(SdaLines, KZ_TEST_DATA_DIR "/sda_lines", ".lines", run_lines);

// One template line a case; the result shows the line after normalising.
std::string run_normalize(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    std::string t = test_tables::unescape(line);
    out += "[" + test_tables::escape(normalize_template_line(t)) + "] [" +
           test_tables::escape(rewrite_branch_mnemonics(t)) + "]\n";
  }
  return out;
}

KZ_GOLDEN_SUITE(TemplateLines, KZ_TEST_DATA_DIR "/sda_lines", ".normalize", run_normalize);

// One mnemonic word a case: whether it is an instruction with an allowed
// size suffix, and its mnemonic.
std::string run_mnemonic_fields(const test_support::GoldenCase& c) {
  std::istringstream in(c.input);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.starts_with("##")) continue;
    auto [ok, base] = split_mnemonic_field(line);
    out += fmt::format("[{}] {} [{}]\n", line, ok ? "instruction" : "rejected", base);
  }
  return out;
}

KZ_GOLDEN_SUITE(MnemonicFields, KZ_TEST_DATA_DIR "/sda_lines", ".mnemonics", run_mnemonic_fields);

}  // namespace
}  // namespace cc_core::sda_globals
