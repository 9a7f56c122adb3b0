// Data-driven tests: an input file and the exact output expected beside it.
//
// A suite is a directory of cases. Every file ending in the suite's input
// extension is one case; its expected output sits next to it with the same
// stem and the ending ".expected". The suite's function turns a case into
// its actual output, and the runner compares the two byte for byte. Each
// case is registered as a test of its own, so a failure names the case and
// shows where the texts part.
//
// Setting KZ_UPDATE_GOLDEN=1 rewrites the expected files from the actual
// output instead of comparing (then review the diff before committing).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct GoldenCase {
  std::string name;                     // path of the input below the suite directory, without extension
  std::filesystem::path input_path;
  std::filesystem::path expected_path;
  std::string input;                    // the input file's bytes
};

using GoldenFn = std::function<std::string(const GoldenCase&)>;

// Registers one test per case found (recursively, in sorted order) under dir.
// Returns the number of cases; a suite directory without cases registers one
// failing test, so a mistyped path does not pass silently.
int register_golden_suite(const std::string& suite, const std::filesystem::path& dir,
                          const std::string& input_ext, GoldenFn fn,
                          const std::string& expected_ext = ".expected");

// Compares two texts; on a difference returns a report naming the first
// differing line with a little context from both sides, else an empty text.
std::string describe_difference(const std::string& expected, const std::string& actual);

// Reads a whole file as bytes; an unreadable file gives an empty text and sets ok to false.
std::string read_file_bytes(const std::filesystem::path& path, bool* ok = nullptr);

// What a case's input says it runs, in its header lines: "; step NAME" (the
// one step a suite runs alone, in place of its whole pass) and
// "; options WORD ..." (the settings; a suite that runs a case more than
// once takes one run per options line). A C input writes them as comments
// of its own: "// step NAME", "// options WORD ...". The lines are read
// wherever they stand, in file order.
struct CaseHeader {
  std::optional<std::string> step;
  std::vector<std::string> option_lines;  // the words of each options line, as written
  std::vector<std::string> options;       // every options word, in order

  // Whether an options line holds the word.
  bool has(std::string_view word) const;
  // The VALUE of the first "KEY=VALUE" word with this key.
  std::optional<std::string> value(std::string_view key) const;
  // The first options word that none of `known` names, if there is one: a
  // known entry is a word as written, or "KEY=" for every KEY=VALUE word.
  // A runner refuses a case whose options it does not read in full.
  std::optional<std::string> unknown_word(std::span<const std::string_view> known) const;
};
// The header of an input whose line comments begin with `comment`.
CaseHeader case_header(std::string_view input, std::string_view comment = ";");

}  // namespace test_support

// Registers a suite at static-initialisation time:
//   KZ_GOLDEN_SUITE(PpExpand, KZ_TEST_DATA_DIR "/pp", ".c", run_case);
#define KZ_GOLDEN_SUITE(suite, dir, ext, fn) \
  static const int kz_golden_suite_##suite = ::test_support::register_golden_suite(#suite, dir, ext, fn)
