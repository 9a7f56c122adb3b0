// Symbol files of separately built programs: the LS/LST form named by the
// symbol-loading directive and its SY2 companion, both read as absolute
// symbols into the current symbol table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/symbol.hpp"

namespace fs {
class FileSystem;
}

namespace asm_core::genpc_sym {

// One record of a symbol file: a name and its unsigned 32-bit value.
using SymbolRecord = std::pair<std::string, std::uint32_t>;

// The path of the SY2 companion: the extension of the last path component
// replaced by "SY2", or "SY2" added when it has none.
std::string sy2_path_for(std::string_view path);

// Reads the LS/LST file at `path` and defines its symbols as absolute;
// with both `want_sy2` and `sy2_enabled` set the companion's values are
// stored as the table's SY2 values. Reports go to the sink with the span
// of the loading statement.
void import_symbol_file(fs::FileSystem& fs, const std::string& path, bool want_sy2,
                        bool sy2_enabled, SymbolTable& table, std::string_view source_file,
                        std::uint32_t def_start, std::uint32_t def_end, AsmDiagnosticSink& sink);

}  // namespace asm_core::genpc_sym
