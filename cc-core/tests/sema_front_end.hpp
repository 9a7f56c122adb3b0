// Test helpers: C source through the preprocessor, the lexer and the
// parser into a syntax tree, and the semantic context of its file scope.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/ast.hpp"
#include "cc-core/diagnostics.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/parse.hpp"
#include "cc-core/pp.hpp"
#include "cc-core/sema.hpp"
#include "cc-core/type_context.hpp"
#include "fs/mem_fs.hpp"

namespace sema_test {

struct Parsed {
  cc_core::ast::TranslationUnit unit;
  std::vector<cc_core::CcDiagnostic> diagnostics;
  std::uint32_t errors = 0;
};

inline Parsed parse_c(std::string_view source, bool short_int = false,
                      std::string_view file = "t.c") {
  using namespace cc_core;
  Parsed out;
  DiagnosticSink sink;
  pp::PpRequest req;
  req.source = source;
  req.file_name = file;
  req.host.fs = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  if (short_int) req.definitions.push_back({"__MSHORT__", std::nullopt});
  pp::PpResult pre = pp::preprocess(req, false, sink);
  if (sink.error_count == 0) {
    std::vector<lex::Token> tokens = lex::lex_text(pre.text, file, sink);
    if (sink.error_count == 0)
      out.unit = parse::parse_translation_unit(std::move(tokens), file, false, std::nullopt,
                                               short_int, sink);
  }
  out.diagnostics = std::move(sink.records);
  out.errors = sink.error_count;
  return out;
}

// The semantic context of a unit's file scope.
inline cc_core::sema::SemaContext context_of(const cc_core::ast::TranslationUnit& unit,
                                             bool short_int = false) {
  using namespace cc_core;
  sema::TypeContext tc = sema::build_type_context(unit.items);
  tc.short_int = short_int ? 1 : 0;
  for (const ast::Decl& d : unit.items) {
    if (const auto* v = std::get_if<ast::VarDecl>(&d.kind))
      sema::declare_file_object(tc, v->name, v->type);
  }
  sema::check_tag_definitions(tc);
  return sema::new_sema_context_default(std::move(tc), unit.items, types::void_type());
}

}  // namespace sema_test
