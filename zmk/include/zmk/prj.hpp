// .PRJ projects: the plain-text projects of the Atari ST C environments
// (an output name, option sections of the compiler, assembler and linker,
// and the files with their own options and nested projects), imported into
// the same graph a build file gives.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "zmk/build_error.hpp"
#include "zmk/records.hpp"

namespace zmk::prj {

enum class PrjTool : std::uint8_t { Compiler, Assembler, Linker };

struct PrjSection {
  PrjTool tool = PrjTool::Compiler;
  std::string text;
};

// The text without its comments (";" to the line end, "/*" to "*/"); the
// line feeds of comments stay.
std::string strip_prj_comments(std::string_view text);

// The path an entry names, resolved against the project's directory; a
// path that does not exist as written is looked up component by component
// ignoring ASCII case (listings in name order).
std::string normalize_prj_path(fs::FileSystem& fs, std::string_view base_dir, std::string_view text);

// Applies one option section to the settings by its tool's words.
void parse_prj_program_flags(fs::FileSystem& fs, std::string_view base_dir, const PrjSection& section,
                             EffectiveSettings& s);
// Applies compiler words (a compiler section, or a file's own options).
void parse_prj_compiler_options(fs::FileSystem& fs, std::string_view base_dir, std::string_view text,
                                EffectiveSettings& s);

// The graph of a .PRJ project and the projects it names.
BuildResult<BuildGraph> import_prj(const std::shared_ptr<fs::FileSystem>& fs, std::string_view path,
                                   const GraphOptions& options);

}  // namespace zmk::prj
