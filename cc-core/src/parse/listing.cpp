// The front end up to the syntax tree, and the one-line listing of a
// top-level declaration that the driver prints when the inputs hold
// nothing to compile.
//
// The parse here always uses the parser's defaults (signed char, no default
// packing, 32-bit int): the listing describes the source as written, not as
// a particular set of code-generation switches would compile it.
#include <fmt/format.h>

#include "cc-core/front_end.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/parse.hpp"

namespace cc_core::lib {

base::Result<ParsedUnit, Failure> parse_unit(std::string_view source, std::string_view file,
                                             const CompileOptions& options, const CcContext& ctx) {
  DiagnosticSink sink(options);
  pp::PpRequest req;
  req.source = source;
  req.file_name = file;
  req.search_paths = include_search_paths(options);
  req.definitions = target_predefines(options);
  req.undefinitions = options.undefines;
  req.forced_includes = options.force_includes;
  req.text_cache = options.header_cache;
  req.standard = static_cast<std::uint8_t>(options.std);
  req.dialect = static_cast<std::uint8_t>(options.dialect);
  req.host.fs = ctx.fs;
  req.host.date = ctx.ambient.date;
  req.host.time = ctx.ambient.time;
  auto pre = pp::preprocess_to_tokens(req, sink, nullptr, false);
  if (sink.error_count != 0) return base::err(std::move(sink.records));

  // Lexer and parser positions are lines of the preprocessed text; the line
  // map turns them into lines of the files they came from.
  const std::size_t first_record = sink.records.size();
  pp::take_lexer_reports(sink, pre);
  ast::TranslationUnit unit;
  if (sink.error_count == 0) unit = parse::parse_unit_source(std::move(pre.tokens), file, sink);
  std::vector<Decl>& items = unit.items;
  std::vector<CcDiagnostic> later(sink.records.begin() + static_cast<std::ptrdiff_t>(first_record),
                                  sink.records.end());
  map_to_source_lines(later, file, pre.line_map);
  std::move(later.begin(), later.end(),
            sink.records.begin() + static_cast<std::ptrdiff_t>(first_record));
  if (sink.error_count != 0) return base::err(std::move(sink.records));
  for (Decl& d : items) {
    if (auto o = pre.line_map.lookup(d.line)) d.line = o->second;
  }
  return ParsedUnit{std::move(items), std::move(sink.records), std::move(unit.names),
                    std::move(unit.types)};
}

std::string format_declaration_line(const Decl& decl) {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, ast::VarDecl>) {
          const bool fn = k.type.is(types::TypeTag::Function);
          const char* storage = k.storage == types::StorageClass::Extern   ? "extern "
                                : k.storage == types::StorageClass::Static ? "static "
                                                                           : "";
          return fmt::format("  {} {}{:<32} : {}", fn ? "fn proto" : "var    ", storage, k.name,
                             types::format_type(k.type));
        } else if constexpr (std::is_same_v<K, ast::TagDecl>) {
          return fmt::format("  tag      {}", types::format_type(k.type));
        } else if constexpr (std::is_same_v<K, ast::TypedefDecl>) {
          return fmt::format("  typedef  {:<32} = {}", k.name, types::format_type(k.type));
        } else if constexpr (std::is_same_v<K, ast::StaticAssertDecl>) {
          return fmt::format("  assert   \"{}\"", k.message);
        } else if constexpr (std::is_same_v<K, ast::AsmDecl>) {
          return "  asm";
        } else if constexpr (std::is_same_v<K, ast::AliasDecl>) {
          return fmt::format("  alias    {:<32} = {}", k.name(), k.target());
        } else {
          return fmt::format("  regcall  {:<32} ({})", k.function(), ast::regcall_list_text(k));
        }
      },
      decl.kind);
}

}  // namespace cc_core::lib
