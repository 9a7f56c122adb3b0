// Dump files: the intermediate forms of a unit, one text file per stage,
// written into the directory of --dump-dir. Best effort: nothing reads them
// back and no failure to write one reaches the compilation.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace fs {
class FileSystem;
}

namespace cc_core::lib {

// Writes the text (as Atari ST bytes) to dir/name; does nothing without a
// directory; every error is ignored.
void dump_file(const std::shared_ptr<fs::FileSystem>& fs, const std::optional<std::string>& dir,
               std::string_view name, std::string_view text);

}  // namespace cc_core::lib
