// The compilation driver's entry points called by the program start-up.
//
// lib::run takes the folded command line and the driver's context and
// returns the process exit code (0 success, 1 a mode or build failed,
// 2 an option error). The exports of the built-in headers and runtime, and
// the parser of GEMDOS program flags (the value parser of --tos-flags), are
// called before any mode runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace fs {
class FileSystem;
}

namespace cc {
struct DriverOptions;
struct DriverContext;
}  // namespace cc

namespace cc::lib {

// The 32-bit program-flags word of the GEMDOS header.
using TosFlags = std::uint32_t;

int run(const DriverOptions& opts, DriverContext& ctx);

// Writes every built-in header below dir; the count written, or the first
// failure's text (what was written before it stays).
base::Result<std::size_t, std::string> main_emit_headers(const std::string& dir,
                                                         fs::FileSystem& fs);
// Writes the start-up object and the runtime archives into dir.
base::Result<void, std::string> main_emit_runtime(const std::string& dir, fs::FileSystem& fs);

// "fastload+ttramload", "0x7", "global,super": pieces split at "," and
// "+", applied left to right from 0.
base::Result<TosFlags, std::string> parse_tos_flags(std::string_view text);
// Applies one item to the word; on failure the word is left as it was.
base::Result<void, std::string> parse_tos_flag(TosFlags& flags, std::string_view item);

}  // namespace cc::lib
