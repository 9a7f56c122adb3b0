// Front-end entries that stop after preprocessing or lexing. Each makes its
// own sink and returns its product with the records, or every record as the
// failure when an error was reported. Lexer positions are positions in the
// preprocessed text; the line map turns them back into file lines.
#include "cc-core/lex.hpp"
#include "cc-core/front_end.hpp"

namespace cc_core::lib {

namespace {

pp::PpRequest request(std::string_view source, std::string_view file, const CompileOptions& o,
                      const CcContext& ctx, std::vector<std::string> undefs) {
  pp::PpRequest r;
  r.source = source;
  r.file_name = file;
  r.search_paths = include_search_paths(o);
  r.definitions = target_predefines(o);
  r.undefinitions = std::move(undefs);
  r.forced_includes = o.force_includes;
  r.text_cache = o.header_cache;
  r.standard = static_cast<std::uint8_t>(o.std);
  r.dialect = static_cast<std::uint8_t>(o.dialect);
  r.host.fs = ctx.fs;
  r.host.date = ctx.ambient.date;
  r.host.time = ctx.ambient.time;
  return r;
}

base::Result<PreprocessedUnit, Failure> run(std::string_view source, std::string_view file,
                                            const CompileOptions& o, const CcContext& ctx,
                                            bool markers) {
  DiagnosticSink sink(o);
  auto r = pp::preprocess(request(source, file, o, ctx, undefine_list(o)), markers, sink);
  if (sink.error_count != 0) return base::err(std::move(sink.records));
  PreprocessedUnit u;
  u.text = std::move(r.text);
  if (markers) u.included_files = std::move(r.included_files);
  u.line_map = std::move(r.line_map);
  u.diagnostics = std::move(sink.records);
  return u;
}

}  // namespace

void map_to_source_lines(std::vector<CcDiagnostic>& records, std::string_view text_name,
                         const pp::LineMap& map) {
  for (auto& d : records) {
    if (d.file != text_name) continue;
    if (auto o = map.lookup(d.line)) {
      d.file = std::string(o->first);
      d.line = o->second;
    }
  }
}

base::Result<PreprocessedUnit, Failure> preprocess_unit(std::string_view source,
                                                        std::string_view file,
                                                        const CompileOptions& o,
                                                        const CcContext& ctx) {
  return run(source, file, o, ctx, true);
}

base::Result<PreprocessedUnit, Failure> preprocess_unit_text(std::string_view source,
                                                             std::string_view file,
                                                             const CompileOptions& o,
                                                             const CcContext& ctx) {
  return run(source, file, o, ctx, false);
}

base::Result<MacroDefinitions, Failure> collect_macro_definitions(
    const std::optional<std::string_view>& source, std::string_view file,
    const CompileOptions& o, const CcContext& ctx) {
  DiagnosticSink sink(o);
  auto req = request(source.value_or(std::string_view()), file, o, ctx, o.undefines);
  auto macros = pp::collect_macros(req, source.has_value(), sink);
  if (sink.error_count != 0) return base::err(std::move(sink.records));
  return MacroDefinitions{std::move(macros), std::move(sink.records)};
}

base::Result<LexedUnit, Failure> lex_unit(std::string_view source, std::string_view file,
                                          const CompileOptions& o, const CcContext& ctx) {
  DiagnosticSink sink(o);
  auto pre = pp::preprocess(request(source, file, o, ctx, undefine_list(o)), false, sink);
  if (sink.error_count != 0) return base::err(std::move(sink.records));
  const std::size_t first_lex_record = sink.records.size();
  lex::LexCursor cursor{pre.text, 0, 1, 1, static_cast<std::uint8_t>(o.dialect)};
  auto tokens = lex::lex_source(cursor, file, sink);
  std::vector<CcDiagnostic> lexed(sink.records.begin() + static_cast<std::ptrdiff_t>(first_lex_record),
                                  sink.records.end());
  map_to_source_lines(lexed, file, pre.line_map);
  std::copy(lexed.begin(), lexed.end(),
            sink.records.begin() + static_cast<std::ptrdiff_t>(first_lex_record));
  if (sink.error_count != 0) return base::err(std::move(sink.records));
  LexedUnit u;
  u.tokens.reserve(tokens.size());
  for (const auto& t : tokens) {
    if (t.kind == lex::TokenKind::Eof) break;
    auto o2 = pre.line_map.lookup(t.line);
    u.tokens.push_back(TokenEntry{lex::token_kind_name(t.kind), std::string(t.text),
                                  o2 ? o2->second : t.line, t.column});
  }
  u.diagnostics = std::move(sink.records);
  return u;
}

}  // namespace cc_core::lib
