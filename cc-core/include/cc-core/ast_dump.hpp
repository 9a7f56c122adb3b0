// The syntax tree of one unit as indented text, one node per line, for the
// dump file "A02-ast.txt". People read it and dumps are compared; nothing
// reads it back. Lines nested deeper than 128 levels (long operator chains,
// expanded case ranges) keep the indentation of level 128, so such chains
// dump in linear size.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ast.hpp"

namespace cc_core::ast_print {

std::string dump_ast(std::string_view unit_name, const std::vector<ast::Decl>& items,
                     const std::vector<ast::FunctionDef>& functions);
inline std::string dump_ast(std::string_view unit_name, const ast::TranslationUnit& unit) {
  return dump_ast(unit_name, unit.items, unit.functions);
}

// The pieces, each writing at the given indentation level (two spaces each).
std::string dump_expr(const ast::Expr& e, unsigned level = 0);
std::string dump_stmt(const ast::Stmt& s, unsigned level = 0);
std::string dump_local_decl(const ast::LocalDecl& d, unsigned level = 0);
std::string dump_member(const types::Member& m, unsigned level = 0);

// The shortest plain decimal that reads back as the same double ("1", "0.1",
// "inf", "NaN"), never with an exponent.
std::string format_double(double v);
// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(const std::vector<std::uint8_t>& bytes);
// A text with tabs, line ends, NULs, quotes, backslashes and unprintable
// characters escaped, as top-level assembly is shown.
std::string escape_text(std::string_view text);

}  // namespace cc_core::ast_print
