// The dialect profile under which the inline-assembly scans hand fragments
// to the assembler's parser: the default one, built once; and the parse of
// one fragment with the EQUR aliases of its text known.
#pragma once

#include <string_view>
#include <vector>

#include "asm-core/diagnostic.hpp"
#include "asm-core/dialect.hpp"
#include "asm-core/statement.hpp"
#include "backend/sda_globals/sda_globals.hpp"

namespace cc_core::sda_globals {

const asm_core::DialectProfile& fragment_profile();

// The statements of the text in `source` as the assembler parses it, with
// every alias of the table defined before it (a later entry hides an
// earlier one of the same name): their definitions are put in front of
// the text, and `source`, which the statements point into, must outlive
// them. Errors land in `sink`; the definitions are not among the
// statements.
std::vector<asm_core::AsmStatement> parse_fragment(std::string& source, std::string_view source_name,
                                                   const AliasTable& aliases, asm_core::AsmDiagnosticSink& sink);

}  // namespace cc_core::sda_globals
