// The preprocessor's entries: set up a run, feed it the forced includes and
// the source, and hand back the text with its included files and line map,
// or the table of macros for -dM.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>

#include "internal.hpp"

namespace cc_core::pp {

namespace {

void start_run(PpState& s, const PpRequest& r, bool markers, DiagnosticSink& sink) {
  s.search_paths = std::make_shared<const SearchPaths>(r.search_paths);
  s.fs = r.host.fs;
  s.host = r.host;
  s.sink = &sink;
  s.text_cache = r.text_cache;
  s.line_markers = markers;
  if (r.expansion_budget) s.expansion_budget = *r.expansion_budget;
  s.line_map.lines.push_back(LineOrigin{s.file_id(r.file_name), 1});
  define_predefined_macros(s, r.standard, r.dialect);
  for (const auto& [name, value] : r.definitions) {
    const std::string_view body = value ? std::string_view(*value) : std::string_view("1");
    if (name.find('(') == std::string::npos) {
      define_builtin_macro(s, name, body);
      continue;
    }
    // "-DF(x)=x*2" names a function-like macro: read it as the directive
    // would read "#define F(x) x*2".
    define_macro(s, s.scan_kept(name + " " + std::string(body)), "<command line>", 0);
  }
  for (const auto& name : r.undefinitions) s.macros.erase(std::string_view(name));
}

void run_inputs(PpState& s, const PpRequest& r, bool with_source) {
  for (const auto& path : r.forced_includes) {
    s.forced_include_line = true;
    process_main_file(s, "#include \"" + path + "\"\n", r.file_name, 0);
    s.forced_include_line = false;
  }
  if (with_source) process_main_file(s, r.source, r.file_name, 0, true);
}

// A request that searches only the -I directories, undefines nothing and
// preprocesses C99 (the index past every standard reads as C99) for gcc.
PpRequest with_include_dirs(const PpRequest& r, const std::vector<std::string>& dirs) {
  PpRequest out = r;
  out.search_paths = search_paths_from_include_dirs(dirs);
  out.undefinitions.clear();
  out.standard = 255;
  out.dialect = static_cast<std::uint8_t>(Personality::Gcc);
  return out;
}

bool path_less(const std::string& a, const std::string& b) {
  return std::filesystem::path(a) < std::filesystem::path(b);
}

PpResult finish_run(PpState& s);

// The end of the line holding `pos`: past its line feed, or the text's end.
std::size_t line_end(std::string_view t, std::size_t pos) {
  const std::size_t nl = t.find('\n', pos);
  return nl == std::string_view::npos ? t.size() : nl + 1;
}

bool is_line_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// The end of the first line from the line start `pos` on whose first token
// is '#' (or "%:"), or the text's end.
std::size_t directive_line_end(std::string_view t, std::size_t pos) {
  while (pos < t.size()) {
    std::size_t k = pos;
    while (k < t.size() && is_line_blank(t[k])) ++k;
    if (k < t.size() && (t[k] == '#' || (t[k] == '%' && k + 1 < t.size() && t[k + 1] == ':')))
      return line_end(t, k);
    pos = line_end(t, pos);
  }
  return t.size();
}

// Whether the text may hold a universal character name.
bool has_ucn_escape(std::string_view t) {
  for (std::size_t p = t.find('\\'); p != std::string_view::npos; p = t.find('\\', p + 1))
    if (p + 1 < t.size() && (t[p + 1] == 'u' || t[p + 1] == 'U')) return true;
  return false;
}

void add_end(std::vector<PpToken>& tokens) {
  PpToken& end = tokens.emplace_back();
  end.kind = PpTokenKind::End;
  end.text = "";
}

}  // namespace

void process_main_file(PpState& s, std::string_view text, std::string_view file,
                       std::uint32_t depth, bool text_stays) {
  if (s.include_limit_reached) return;
  if (depth > 64) {
    detail::error(s, file, 0, 0, "include depth limit exceeded");
    s.include_limit_reached = true;
    return;
  }
  bool assembler = s.macros.find(std::string_view("__ASSEMBLER__")) != s.macros.end();
  std::optional<std::size_t> unclosed;
  // The file's tokens view the text, and macros defined here keep viewing
  // it after the file ends: it stays with the run, or with the caller.
  const std::string_view stripped =
      text_stays && text_phases_change_nothing(text, assembler)
          ? text
          : s.keep_file_text(run_text_phases(text, assembler, &unclosed));
  // Most of the text goes to the output as it stands: room for it at once
  // spares copying the output as it grows.
  s.out.reserve_more(stripped.size());
  const std::size_t start_depth = s.cond_stack.size();
  DirectiveCursor at{std::string(file)};
  const auto report_unclosed = [&] {
    if (!unclosed) return;
    auto [l, c] = line_column_at(stripped, *unclosed);
    detail::error(s, file, l, c, "unterminated comment");
    unclosed.reset();
  };
  // While the file is active, its tokens up to the next directive or macro
  // name go straight to the output; the directive loop reads only the
  // parts from there, each to its line's end (an inactive one to the next
  // directive line) unless a macro invocation in it needs the rest of the
  // file. The bad universal character names of the whole file are
  // reported before any directive's findings, so a file that may hold one
  // goes to the loop whole from its first such part.
  const bool in_parts = !s.line_markers && !has_ucn_escape(stripped);
  std::size_t from = 0;
  std::vector<PpToken> part;
  while (from < stripped.size()) {
    if (!s.line_markers && s.is_active()) {
      if (!at.resumed) {
        detail::claim_line(s, s.file_id(at.file), at.line);
        at.resumed = true;
      }
      from = write_plain_tokens(s, stripped, from, s.file_id(at.file), at.line, at.at_line_start);
      if (from == stripped.size()) break;
    }
    ScanResult extras;
    part.clear();
    std::size_t to = stripped.size();
    if (in_parts) {
      to = s.is_active() ? line_end(stripped, from) : directive_line_end(stripped, from);
      append_pp_tokens(stripped.substr(from, to - from), part, extras);
      if (to != stripped.size()) {
        at.complete = [&] {
          part.pop_back();
          append_pp_tokens(stripped.substr(to), part, extras);
          add_end(part);
          to = stripped.size();
        };
      }
    } else {
      append_pp_tokens(stripped.substr(from), part, extras);
      for (const auto& u : extras.invalid_ucns) {
        auto [l, c] = line_column_at(stripped, from + u.offset);
        detail::error(s, file, l, c,
                      u.escape + " is not a valid universal character (C99 \xC2\xA7" "6.4.3p2)");
      }
    }
    s.keep_spellings(std::move(extras.spellings));
    add_end(part);
    report_unclosed();
    run_directive_loop(s, part, at, depth);
    at.complete = nullptr;
    from = to;
  }
  report_unclosed();
  if (stripped.empty()) {
    // An empty file still runs the loop once, for its first line's claim.
    part.clear();
    add_end(part);
    run_directive_loop(s, part, at, depth);
  }
  end_of_file_check(s, start_depth, file);
}

PpResult preprocess(const PpRequest& r, bool line_markers, DiagnosticSink& sink) {
  PpState s;
  start_run(s, r, line_markers, sink);
  if (line_markers) {
    std::uint32_t fid = s.file_id(r.file_name);
    detail::emit(s, fmt::format("# 1 \"{}\"", escape_file_name(r.file_name)), fid, 0);
    detail::emit_newline(s, fid, 1);
  }
  run_inputs(s, r, true);
  return finish_run(s);
}

PpResult preprocess_to_tokens(const PpRequest& r, DiagnosticSink& sink, NameTable* names,
                              bool keep_text) {
  lex::TokenStream stream(r.dialect, r.file_name, names);
  PpState s;
  s.out.keep_text = keep_text;
  s.out.stream = &stream;
  start_run(s, r, false, sink);
  run_inputs(s, r, true);
  PpResult out = finish_run(s);
  out.tokens = stream.finish();
  out.lexer_reports = std::move(stream.reports());
  // The tokens view the run's texts and the stream's own copies.
  struct Kept {
    std::shared_ptr<PpTexts> run;
    TextBlocks stream;
  };
  out.token_texts = std::make_shared<Kept>(Kept{s.texts(), std::move(stream.kept())});
  return out;
}

void take_lexer_reports(DiagnosticSink& sink, PpResult& r) {
  for (CcDiagnostic& d : r.lexer_reports.records) sink.records.push_back(std::move(d));
  sink.error_count += r.lexer_reports.error_count;
  r.lexer_reports.records.clear();
  r.lexer_reports.error_count = 0;
}

namespace {

PpResult finish_run(PpState& s) {
  PpResult out;
  out.text = s.out.take_text();
  // One entry per canonical file, named as the search first found it.
  boost::unordered_flat_set<std::string> seen;
  for (std::size_t k = 0; k < s.included_files.size(); ++k)
    if (seen.insert(s.included_files[k]).second) out.included_files.push_back(s.included_found[k]);
  std::sort(out.included_files.begin(), out.included_files.end(), path_less);
  out.included_files.erase(std::unique(out.included_files.begin(), out.included_files.end()),
                           out.included_files.end());
  out.line_map = std::move(s.line_map);
  return out;
}

}  // namespace

std::vector<MacroListing> collect_macros(const PpRequest& r, bool has_source,
                                         DiagnosticSink& sink) {
  PpState s;
  start_run(s, r, false, sink);
  run_inputs(s, r, has_source);
  std::vector<MacroListing> out;
  out.reserve(s.macros.size());
  for (const auto& [name, def] : s.macros) {
    MacroListing m;
    m.name = name;
    std::string body = tokens_text(def.body);
    auto b = body.find_first_not_of(" \t\n\r\f\v");
    if (b != std::string::npos) {
      auto e = body.find_last_not_of(" \t\n\r\f\v");
      m.body = body.substr(b, e - b + 1);
    }
    m.params = def.params;
    m.variadic_name = def.variadic_name;
    m.variadic = def.variadic;
    out.push_back(std::move(m));
  }
  std::sort(out.begin(), out.end(),
            [](const MacroListing& a, const MacroListing& b) { return a.name < b.name; });
  return out;
}

std::vector<MacroListing> preprocess_for_macros(const PpRequest& r, DiagnosticSink& sink) {
  return collect_macros(r, true, sink);
}

std::string format_macro_definition(const MacroListing& m) {
  std::string b = m.body;
  auto first = b.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) {
    b.clear();
  } else {
    auto last = b.find_last_not_of(" \t\n\r\f\v");
    b = b.substr(first, last - first + 1);
  }
  if (!m.params) return b.empty() ? "#define " + m.name : "#define " + m.name + " " + b;
  std::string p;
  for (const auto& x : *m.params) {
    if (!p.empty()) p += ", ";
    p += x;
  }
  if (m.variadic) {
    std::string v = m.variadic_name ? *m.variadic_name + "..." : "...";
    p = p.empty() ? v : p + ", " + v;
  }
  std::string line = "#define " + m.name + "(" + p + ")";
  if (!b.empty()) line += " " + b;
  return line;
}

std::string preprocess_with_include_dirs(const PpRequest& r, const std::vector<std::string>& dirs,
                                         DiagnosticSink& sink) {
  return preprocess(with_include_dirs(r, dirs), false, sink).text;
}
PpResult preprocess_with_include_dirs_marked(const PpRequest& r,
                                             const std::vector<std::string>& dirs,
                                             DiagnosticSink& sink) {
  return preprocess(with_include_dirs(r, dirs), true, sink);
}
std::string preprocess_text(const PpRequest& r, DiagnosticSink& sink) {
  return preprocess(r, false, sink).text;
}
PpResult preprocess_marked(const PpRequest& r, DiagnosticSink& sink) {
  return preprocess(r, true, sink);
}
PpResult preprocess_plain(const PpRequest& r, DiagnosticSink& sink) {
  return preprocess(r, false, sink);
}

}  // namespace cc_core::pp
