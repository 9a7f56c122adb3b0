// File operands of the pass code: the names statements hand to the
// file-size operator, refreshed in the pass state's file-size cache along
// the include search before the statements run, and the include search
// that INCDIR extends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/pass_state.hpp"

namespace asm_core::encoder {

// The names a statement (with its bodies) passes to the file-size
// operator, in statement order.
void collect_file_names(const AsmStatement& statement, std::vector<std::string>& names);
// Looks each name up from the current file's directory, then along the
// directories, and records its size; a name not found or not measurable
// is dropped from the cache. A cache shared with anything else is copied
// first.
void refresh_file_sizes(fs::FileSystem& fs, std::string_view current_file,
                        const std::vector<std::pair<std::string, std::uint8_t>>& base_dirs,
                        const std::vector<std::pair<std::string, std::uint8_t>>& dirs,
                        const std::vector<std::string>& names,
                        std::shared_ptr<FileSizeCache>& cache);
// Both, for the statements about to run.
void resolve_file_operands(PassState& state, const AsmStatement* statements, std::size_t count);
// Keeps a text for the statements parsed from it as long as the state,
// within the pass's expansion budget of 8 MiB; the first refusal of a
// state is reported ("macro/REPT/IRP/IRPC expansion too large").
std::optional<std::string_view> retain_expansion_text(PassState& state, std::string text,
                                                      std::string_view file, std::uint32_t start,
                                                      std::uint32_t end, AsmDiagnosticSink& sink);
// Appends a directory to the include search of the pass state (INCDIR).
void push_include_dir(PassState& state, std::string path);

}  // namespace asm_core::encoder
