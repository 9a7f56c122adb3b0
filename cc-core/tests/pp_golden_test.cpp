// Data-driven preprocessor cases. A case file holds option lines, then the
// unit and any further files, each under a "=== path" line (the first is the
// unit). The expected output is the preprocessed text (or the -dM listing),
// then the diagnostics, the included files and, when asked, the line map.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>

#include "cc-core/diagnostics.hpp"
#include "cc-core/pp.hpp"
#include "fs/mem_fs.hpp"
#include "test_support/golden.hpp"

namespace {

using namespace cc_core;

// Turns one case text into a request, runs the preprocessor over an in-memory file system and
// renders what came out as one string for the golden suite to compare. Option lines fill the
// request and a few local switches; the sections after them become files, except the first, which
// is passed as source text. The switches pick one of three renderings: the convenience entries in
// turn, the macro listing, or the ordinary text with its extras. Diagnostics come last, because
// the sink is complete only after the chosen runs.
std::string severity_name(Severity s) { return std::string(name(s)); }

std::string run_pp_golden_case(const test_support::GoldenCase& c) {
  auto mem = std::make_shared<fs::MemFs>(fs::Flavor::posix());
  pp::PpRequest req;
  req.host.fs = mem;
  bool markers = false, dm = false, linemap = false, twice = false, verbose = false,
       werror = false, only_at = false, entries = false;
  std::istringstream in(c.input);
  std::string line, current, unit_name, unit_text;
  std::vector<std::pair<std::string, std::string>> files;
  bool in_files = false;
  while (std::getline(in, line)) {
    // Once a header is seen, later lines are file text, so options must come before the first one.
    // "=== inc/a.h" opens a file with the path "inc/a.h".
    if (line.rfind("=== ", 0) == 0) {
      in_files = true;
      files.emplace_back(line.substr(4), "");
      continue;
    }
    if (in_files) {
      // getline drops the line end, so it is put back; a last line without one gains it here.
      files.back().second += line + "\n";
      continue;
    }
    std::istringstream words(line);
    std::string w, arg;
    words >> w;
    // The argument is the rest of the line, inner blanks included: "-D A=b c" gives "A=b c". A
    // word standing alone leaves it empty.
    std::getline(words >> std::ws, arg);
    if (w == "markers") markers = true;
    else if (w == "dM") dm = true;
    else if (w == "linemap") linemap = true;
    else if (w == "twice") twice = true;
    else if (w == "verbose") verbose = true;
    else if (w == "werror") werror = true;
    else if (w == "entries") entries = true;  // every convenience entry in turn
    else if (w == "only-at") only_at = true;  // keep only output lines that begin with '@'
    else if (w == "nostdinc") req.search_paths.nostdinc = true;
    else if (w == "-I") req.search_paths.include_dirs.push_back(arg);
    else if (w == "-iquote") req.search_paths.quote_dirs.push_back(arg);
    else if (w == "-isystem") req.search_paths.system_dirs.push_back(arg);
    else if (w == "-idirafter") req.search_paths.after_dirs.push_back(arg);
    else if (w == "-include") req.forced_includes.push_back(arg);
    else if (w == "-U") req.undefinitions.push_back(arg);
    else if (w == "expansion-budget") req.expansion_budget = std::stoull(arg);
    else if (w == "-D") {
      // Only the first '=' splits, so "A=b=c" defines A as "b=c". "A" alone passes no value, which
      // is distinct from the empty value of "A=".
      auto eq = arg.find('=');
      if (eq == std::string::npos) req.definitions.emplace_back(arg, std::nullopt);
      else req.definitions.emplace_back(arg.substr(0, eq), arg.substr(eq + 1));
    } else if (w == "std") req.standard = static_cast<std::uint8_t>(std::stoi(arg));
    else if (w == "dialect") req.dialect = static_cast<std::uint8_t>(std::stoi(arg));
  }
  if (files.empty()) return "case has no files\n";
  // Starts at 1 because the unit is not written to the file system; it reaches the preprocessor
  // through the request only.
  for (std::size_t k = 1; k < files.size(); ++k) {
    auto slash = files[k].first.rfind('/');
    if (slash != std::string::npos) (void)mem->create_dir_all(files[k].first.substr(0, slash));
    const auto& t = files[k].second;
    (void)mem->write(files[k].first,
                     std::span<const std::uint8_t>(
                         reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  }
  unit_name = files[0].first;
  unit_text = files[0].second;
  req.source = unit_text;
  req.file_name = unit_name;

  DiagnosticSink sink;
  sink.verbose = verbose;
  sink.werror = werror;
  std::string out;
  // Tested first, so "entries" wins over "dM", and the switches read in the last branch have no
  // effect with it.
  if (entries) {
    // The include-dir entries take the -I lines as their only directories.
    const auto dirs = req.search_paths.include_dirs;
    auto section = [&](std::string_view name, const std::string& text,
                       const std::vector<std::string>& included) {
      out += fmt::format("--- {} ---\n{}", name, text);
      for (const auto& f : included) out += "included: " + f + "\n";
    };
    section("with_include_dirs", pp::preprocess_with_include_dirs(req, dirs, sink), {});
    auto marked = pp::preprocess_with_include_dirs_marked(req, dirs, sink);
    section("with_include_dirs_marked", marked.text, marked.included_files);
    section("text", pp::preprocess_text(req, sink), {});
    auto m = pp::preprocess_marked(req, sink);
    section("marked", m.text, m.included_files);
    auto p = pp::preprocess_plain(req, sink);
    section("plain", p.text, p.included_files);
  } else if (dm) {
    for (const auto& m : pp::collect_macros(req, true, sink))
      out += pp::format_macro_definition(m) + "\n";
  } else {
    // The first run's text and diagnostics are dropped. The expected file therefore shows the
    // second run, and anything the first left behind in the shared request would appear as a
    // difference.
    if (twice) {
      DiagnosticSink first;
      (void)pp::preprocess(req, markers, first);
    }
    auto r = pp::preprocess(req, markers, sink);
    out = r.text;
    // Filters only the printed text: "a\n@ b\n" leaves "@ b\n". The line map below still walks the
    // whole of r.text.
    if (only_at) {
      std::istringstream lines(r.text);
      out.clear();
      for (std::string l; std::getline(lines, l);)
        if (!l.empty() && l[0] == '@') out += l + "\n";
    }
    if (!r.included_files.empty()) {
      out += "\n--- included ---\n";
      for (const auto& f : r.included_files) out += f + "\n";
    }
    if (linemap) {
      out += "--- line map ---\n";
      std::uint32_t n = 1;
      std::size_t start = 0;
      // The "<=" also lists the empty piece after a final line end: "a\n" gives rows 1 and 2, and
      // an empty text gives one row.
      while (start <= r.text.size()) {
        auto nl = r.text.find('\n', start);
        std::string text = r.text.substr(start, nl == std::string::npos ? std::string::npos
                                                                         : nl - start);
        auto o = r.line_map.lookup(n);
        // A line the map cannot place prints as "?:0".
        out += fmt::format("{:3} {}:{} | {}\n", n, o ? std::string(o->first) : "?",
                           o ? o->second : 0, text);
        if (nl == std::string::npos) break;
        start = nl + 1;
        ++n;
      }
    }
  }
  if (!sink.records.empty()) {
    out += "--- diagnostics ---\n";
    for (const auto& d : sink.records)
      out += fmt::format("{}:{}:{}: {}: {}\n", d.file, d.line, d.column,
                         severity_name(d.severity), d.message);
  }
  return out;
}

KZ_GOLDEN_SUITE(PpGolden, KZ_TEST_DATA_DIR "/pp", ".case", run_pp_golden_case);

}  // namespace
