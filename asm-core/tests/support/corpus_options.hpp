// Test helper: the assembler options a corpus source asks for.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "asm-core/options.hpp"

namespace asm_core::testing {

// A corpus file may start with "; dialect NAME", followed by "raw",
// "cpu=N" and "switches=MASK"; without that line the defaults stand. The
// date and time are fixed, so that outputs compare.
AsmOptions corpus_options(std::string_view text);

// The assembly sources (".s") below `dir`, sorted; none when it does not
// exist.
std::vector<std::filesystem::path> sources_under(const std::filesystem::path& dir);

// The sources of the data corpus and the fuzzer's seeds, sorted, but for
// the two seeds whose sections grow to hundreds of megabytes.
std::vector<std::filesystem::path> corpus_and_seed_files();

}  // namespace asm_core::testing
