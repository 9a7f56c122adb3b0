// The front-end entries: the roads that stop after preprocessing or lexing,
// the front end proper (preprocess, lex, parse, lower) and the entries that
// run it with or without the module pipeline. Each entry but the front end
// itself makes its own sink and returns its product with the records, or
// the failure when an error was reported. Lexer, parser and lowering
// positions are positions in the preprocessed text; the line map turns them
// back into file lines, for diagnostics and for the lines of the IR alike.
#include "cc-core/front_end.hpp"

#include <fmt/format.h>

#include "cc-core/ast_dump.hpp"
#include "cc-core/dump.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/lex.hpp"
#include "cc-core/lib/pipeline.hpp"
#include "cc-core/lower/unit.hpp"
#include "cc-core/parse.hpp"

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
    const std::optional<std::string_view>& source, std::string_view file, const CompileOptions& o,
    const CcContext& ctx) {
  DiagnosticSink sink(o);
  auto req = request(source.value_or(std::string_view()), file, o, ctx, o.undefines);
  auto macros = pp::collect_macros(req, source.has_value(), sink);
  if (sink.error_count != 0) return base::err(std::move(sink.records));
  return MacroDefinitions{std::move(macros), std::move(sink.records)};
}

base::Result<LexedUnit, Failure> lex_unit(std::string_view source, std::string_view file,
                                          const CompileOptions& o, const CcContext& ctx) {
  DiagnosticSink sink(o);
  auto pre = pp::preprocess_to_tokens(request(source, file, o, ctx, undefine_list(o)), sink,
                                      nullptr, false);
  if (sink.error_count != 0) return base::err(std::move(sink.records));
  const std::size_t first_lex_record = sink.records.size();
  pp::take_lexer_reports(sink, pre);
  const auto& tokens = pre.tokens;
  std::vector<CcDiagnostic> lexed(
      sink.records.begin() + static_cast<std::ptrdiff_t>(first_lex_record), sink.records.end());
  map_to_source_lines(lexed, file, pre.line_map);
  std::copy(lexed.begin(), lexed.end(),
            sink.records.begin() + static_cast<std::ptrdiff_t>(first_lex_record));
  if (sink.error_count != 0) return base::err(std::move(sink.records));
  LexedUnit u;
  u.tokens.reserve(tokens.size());
  for (const auto& t : tokens) {
    if (t.kind == lex::TokenKind::Eof) break;
    auto o2 = pre.line_map.lookup(t.line);
    u.tokens.push_back(TokenEntry{lex::token_kind_name(t.kind), std::string(t.text()),
                                  o2 ? o2->second : t.line, t.column});
  }
  u.diagnostics = std::move(sink.records);
  return u;
}

namespace {

// A message that cites an earlier line of the unit ("previous definition
// at line 12") cites a line of the preprocessed text: it is given the line
// of the file it came from, and that file's name when it is not the file
// of the record itself.
void map_cited_line(CcDiagnostic& d, const pp::LineMap& map) {
  static constexpr std::string_view kCite = "at line ";
  const std::size_t at = d.message.find(kCite);
  if (at == std::string::npos) return;
  const std::size_t digits = at + kCite.size();
  std::size_t end = digits;
  std::uint32_t line = 0;
  while (end < d.message.size() && d.message[end] >= '0' && d.message[end] <= '9' &&
         line < 100000000)
    line = line * 10 + static_cast<std::uint32_t>(d.message[end++] - '0');
  if (end == digits) return;
  auto o = map.lookup(line);
  if (!o) return;
  const std::string cited = o->first == d.file ? fmt::format("line {}", o->second)
                                               : fmt::format("{}:{}", o->first, o->second);
  d.message.replace(at + 3, end - at - 3, cited);
}

// Gives the records pushed since `first` the file and line of the line map.
void map_records_since(DiagnosticSink& sink, std::size_t first, std::string_view file,
                       const pp::LineMap& map) {
  for (std::size_t i = first; i < sink.records.size(); ++i) {
    CcDiagnostic& d = sink.records[i];
    if (d.file != file) continue;
    if (auto o = map.lookup(d.line)) {
      d.file = std::string(o->first);
      d.line = o->second;
    }
    map_cited_line(d, map);
  }
}

// Lowering stamps IR with lines of the preprocessed text; the module keeps
// the lines of the files they came from, as diagnostics do. A line the map
// does not know stays as it is. A map that sends every line it knows to
// the same number (a file without includes or line markers) changes
// nothing, and the module is not walked.
void map_module_lines(IrModule& m, const pp::LineMap& map) {
  if (m.functions.empty() && m.globals.empty()) return;
  const std::vector<pp::LineOrigin>& lines = map.lines;
  const std::size_t files = map.files.size();
  bool same = true;
  for (std::size_t k = 0; k < lines.size() && same; ++k)
    same = lines[k].file >= files || lines[k].line == k + 1;
  if (same) return;
  // LineMap::lookup's answer, without making its pair for every line.
  auto origin = [&](std::uint32_t& line) {
    if (line == 0 || line > lines.size()) return;
    const pp::LineOrigin& o = lines[line - 1];
    if (o.file < files) line = o.line;
  };
  for (IrFunction& f : m.functions) {
    origin(f.line);
    for (std::uint32_t& l : f.param_lines) origin(l);
    for (LocalVar& v : f.local_vars) origin(v.line);
    for (auto& [pos, l] : f.block_lines) origin(l);
    for (auto& [pos, l] : f.term_lines) origin(l);
    for (IrBlock& b : f.blocks)
      for (std::uint32_t& l : b.lines) origin(l);
  }
  for (IrGlobal& g : m.globals) origin(g.line);
}

}  // namespace

namespace {

std::optional<LoweredUnit> run_front_end(std::string_view source, std::string_view file,
                                         const CompileOptions& o, DiagnosticSink& sink,
                                         const CcContext& ctx, bool keep_bodies) {
  // The preprocessor hands its output to the lexer as it goes; the unit's
  // names are numbered once, by the lexer, in the table the tree and the
  // lowering go on with.
  auto names = std::make_shared<NameTable>();
  auto pre = pp::preprocess_to_tokens(request(source, file, o, ctx, undefine_list(o)), sink,
                                      names.get(), o.dump_dir.has_value());
  lib::dump_file(ctx.fs, o.dump_dir, "A01-preprocessed.c", pre.text);
  if (sink.error_count != 0) return std::nullopt;

  const std::size_t first = sink.records.size();
  pp::take_lexer_reports(sink, pre);
  auto tokens = std::move(pre.tokens);
  if (sink.error_count != 0) {
    map_records_since(sink, first, file, pre.line_map);
    return std::nullopt;
  }
  ast::TranslationUnit unit = parse::parse_translation_unit(
      std::move(tokens), file,
      parse::ParseOptions{o.unsigned_char, o.pack_struct, o.short_int, std::move(names)}, sink);
  if (sink.error_count != 0) {
    map_records_since(sink, first, file, pre.line_map);
    return std::nullopt;
  }
  if (o.dump_dir)
    lib::dump_file(ctx.fs, o.dump_dir, "A02-ast.txt", ast_print::dump_ast(file, unit));

  LoweredUnit out;
  out.module = lower::lower_translation_unit(std::string(file), unit, lower::lower_options_from(o),
                                             sink, keep_bodies);
  map_records_since(sink, first, file, pre.line_map);
  if (sink.error_count != 0) return std::nullopt;
  map_module_lines(out.module, pre.line_map);
  out.included_files = std::move(pre.included_files);
  return out;
}

}  // namespace

std::optional<LoweredUnit> compile_front_end(std::string_view source, std::string_view file,
                                             const CompileOptions& o, DiagnosticSink& sink,
                                             const CcContext& ctx) {
  return run_front_end(source, file, o, sink, ctx, true);
}

std::optional<IrModule> front_end_to_module(std::string_view source, std::string_view file,
                                            const CompileOptions& options, DiagnosticSink& sink,
                                            const CcContext& ctx) {
  auto unit = compile_front_end(source, file, options, sink, ctx);
  if (!unit) return std::nullopt;
  return std::move(unit->module);
}

std::optional<LoweredUnit> run_main_pipeline(std::string_view source, std::string_view file,
                                             const CompileOptions& options, DiagnosticSink& sink,
                                             const CcContext& ctx) {
  auto unit = compile_front_end(source, file, options, sink, ctx);
  if (!unit) return std::nullopt;
  auto m = run_module_pipeline(std::move(unit->module), file, options, sink, ctx);
  if (!m) return std::nullopt;
  unit->module = std::move(*m);
  return unit;
}

std::pair<std::vector<CcDiagnostic>, std::vector<CcDiagnostic>> split_diagnostics(
    DiagnosticSink sink) {
  std::pair<std::vector<CcDiagnostic>, std::vector<CcDiagnostic>> out;
  for (CcDiagnostic& d : sink.records)
    (d.severity == Severity::Error ? out.first : out.second).push_back(std::move(d));
  return out;
}

base::Result<LoweredUnit, Failure> compile_unit_to_module(std::string_view source,
                                                          std::string_view file,
                                                          const CompileOptions& options,
                                                          const CcContext& ctx) {
  DiagnosticSink sink(options);
  auto unit = run_main_pipeline(source, file, options, sink, ctx);
  if (!unit) return base::err(std::move(sink.records));
  auto [errors, others] = split_diagnostics(std::move(sink));
  if (!errors.empty()) return base::err(std::move(errors));
  unit->diagnostics = std::move(others);
  return std::move(*unit);
}

base::Result<std::vector<CcDiagnostic>, Failure> check_unit_syntax(std::string_view source,
                                                                   std::string_view file,
                                                                   const CompileOptions& options,
                                                                   const CcContext& ctx) {
  DiagnosticSink sink(options);
  // Only the diagnostics are wanted: the functions' IR is not kept.
  if (!run_front_end(source, file, options, sink, ctx, false))
    return base::err(std::move(sink.records));
  auto [errors, others] = split_diagnostics(std::move(sink));
  if (!errors.empty()) return base::err(std::move(errors));
  return others;
}

base::Result<ModuleWithDiagnostics, Failure> compile_unit_for_signatures(
    std::string_view source, std::string_view file, const CompileOptions& options,
    const CcContext& ctx) {
  auto unit = compile_unit_to_module(source, file, options, ctx);
  if (!unit.ok()) return base::err(std::move(unit).error());
  return ModuleWithDiagnostics{std::move(unit.value().module), std::move(unit.value().diagnostics)};
}

base::Result<IrText, Failure> compile_unit_to_ir(std::string_view source, std::string_view file,
                                                 const CompileOptions& options,
                                                 const CcContext& ctx) {
  auto unit = compile_unit_to_module(source, file, options, ctx);
  if (!unit.ok()) return base::err(std::move(unit).error());
  LoweredUnit& u = unit.value();
  u.included_files = {};
  return IrText{ir::dump_module_releasing(std::move(u.module)), std::move(u.diagnostics)};
}

}  // namespace cc_core::lib
