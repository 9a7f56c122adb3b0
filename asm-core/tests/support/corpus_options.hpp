// Test helper: the assembler options a corpus source asks for.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "asm-core/options.hpp"
#include "base/result.hpp"
#include "test_support/golden.hpp"

namespace asm_core::testing {

// The assembler settings a source's "; options ..." lines name, set on
// `o`: dialect=NAME, cpu=N, fpu=N, output=KIND (elf, gst, aout, purec, dri,
// lout, seka, hunk, raw) and switches=MASK. The words in `own` are the
// runner's own (its dump's settings, as CaseHeader::unknown_word takes
// them); any other word, or a value these settings do not take, is the
// error.
base::Result<AsmOptions, std::string> apply_case_options(
    const test_support::CaseHeader& header, AsmOptions o,
    std::span<const std::string_view> own = {});

// The options of a corpus source: the defaults with the date and time
// fixed, so that outputs compare, and the assembler settings its options
// lines name. The corpus holds the sources of several suites, and the
// other words of their lines are their own runners' to read and check.
AsmOptions corpus_options(std::string_view text);

// The assembly sources (".s") below `dir`, sorted; none when it does not
// exist.
std::vector<std::filesystem::path> sources_under(const std::filesystem::path& dir);

// The sources of the data corpus and the fuzzer's seeds, sorted, but for
// the two seeds whose sections grow to hundreds of megabytes.
std::vector<std::filesystem::path> corpus_and_seed_files();

}  // namespace asm_core::testing
