/*
 * Reads an Atari .PRJ file and the projects it names, and makes a BuildGraph with a target for
 * each project. The text is decoded, stripped of comments, split into tokens and grouped into
 * entries, which are then walked in order: sections change the running settings, and files become
 * units, link objects or a recursive read of another project. One ImportState is shared by the
 * whole recursion and gathers targets, files and the names taken. A project is added after its
 * entries are done, so the ones it depends on come before it.
 */
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <variant>

#include "atari_text/codec.hpp"
#include "zmk/paths.hpp"
#include "zmk/prj.hpp"
#include "zmk/text.hpp"

namespace zmk::prj {

namespace {

// --- comments and tokens

bool is_separator_char(char c) {
  // The comma counts as blank space, so "a.h,b.h" is two names.
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ',';
}

struct TokSeparator {};
struct TokGroup {
  std::vector<std::string> names;
};
struct TokOptions {
  std::string text;
};
struct TokSection {
  PrjSection section;
};
struct TokWord {
  std::string text;
};
using Token = std::variant<TokSeparator, TokGroup, TokOptions, TokSection, TokWord>;

// Cuts at separators alone; runs of them give no empty names. "a.h, b.h" gives two names.
std::vector<std::string> split_names(std::string_view t) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_separator_char(t[i])) ++i;
    std::size_t s = i;
    while (i < t.size() && !is_separator_char(t[i])) ++i;
    std::string_view piece = trim(t.substr(s, i - s));
    if (!piece.empty()) out.emplace_back(piece);
  }
  return out;
}

// The text of an options token from the "[" at `i`; `i` moves past "]".
std::string options_text(std::string_view t, std::size_t& i) {
  // The first ']' closes the options, as brackets do not nest. Without one, the rest of the text
  // is taken.
  std::size_t close = t.find(']', i + 1);
  std::size_t end = close == std::string_view::npos ? t.size() : close;
  std::string text(trim(t.substr(i + 1, end - i - 1)));
  i = close == std::string_view::npos ? t.size() : close + 1;
  return text;
}

std::vector<Token> tokenize(std::string_view t) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < t.size()) {
    char c = t[i];
    if (is_separator_char(c)) {
      ++i;
    } else if (c == '=') {
      out.emplace_back(TokSeparator{});
      ++i;
    } else if (c == '(') {
      // Counts inner parentheses so that the outer ')' ends the group. j stops on that ')' and not
      // past it, which keeps it out of the names: "(a (b) c)" gives a, (b) and c. An unclosed
      // group runs to the end.
      int depth = 1;
      std::size_t j = i + 1;
      while (j < t.size() && depth > 0) {
        if (t[j] == '(') ++depth;
        if (t[j] == ')') --depth;
        if (depth > 0) ++j;
      }
      out.emplace_back(TokGroup{split_names(t.substr(i + 1, j - i - 1))});
      i = j < t.size() ? j + 1 : t.size();
    } else if (c == '[') {
      out.emplace_back(TokOptions{options_text(t, i)});
    } else if (c == ')' || c == ']') {
      ++i;  // closes nothing: skipped like a separator
    } else {
      // A section is a dot, one of the letters a, s, c or l, optional blanks and "[", as in ".C
      // [". The dot must start the token: in "main.c [" the word scan below takes main.c whole,
      // and the bracket becomes options for that file.
      if (c == '.' && i + 1 < t.size()) {
        // Setting this bit lower-cases an ASCII letter, so both cases match.
        char l = static_cast<char>(t[i + 1] | 0x20);
        if (l == 'a' || l == 's' || l == 'c' || l == 'l') {
          std::size_t j = i + 2;
          while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
          // Without the bracket nothing has been consumed, since i is unchanged, and text such as
          // ".cfg" goes on to the word scan.
          if (j < t.size() && t[j] == '[') {
            PrjTool tool = l == 'c' ? PrjTool::Compiler : l == 'l' ? PrjTool::Linker : PrjTool::Assembler;
            out.emplace_back(TokSection{PrjSection{tool, options_text(t, j)}});
            i = j;
            continue;
          }
        }
      }
      std::size_t j = i;
      // The first character is none of these stops, or a branch above would have taken it, so the
      // scan moves on by at least one and the outer loop ends.
      while (j < t.size() && !is_separator_char(t[j]) && t[j] != '(' && t[j] != ')' && t[j] != '=' &&
             t[j] != '[' && t[j] != ']')
        ++j;
      std::string_view w = trim(t.substr(i, j - i));
      if (!w.empty()) out.emplace_back(TokWord{std::string(w)});
      i = j;
    }
  }
  return out;
}

// A file named after the "=", with the groups and options that follow its name.
struct FileEntry {
  std::string name;
  std::vector<std::string> deps;
  std::vector<std::string> options;
};
using Entry = std::variant<PrjSection, FileEntry>;

constexpr std::array<std::string_view, 7> kStartups = {"c.o",        "pcstart.o", "pcstart0.o", "pcstartv.o",
                                                       "pcvstart.o", "tcstart.o", "ahcstart.o"};
constexpr std::array<std::string_view, 16> kToolLibs = {
    "pcstdlib.lib", "pcextlib.lib", "pctoslib.lib", "pcgemlib.lib", "pcfltlib.lib", "pc881lib.lib",
    "pcpaslib.lib", "tcstdlib.lib", "tcextlib.lib", "tctoslib.lib", "tcgemlib.lib", "tcfltlib.lib",
    "ahccstd.lib",  "ahccstdi.lib", "ahccstdf.lib", "ahccgem.lib"};

// The C libraries among them: a project that names one uses the C library.
constexpr std::array<std::string_view, 5> kToolCLibraries = {
    "pcstdlib.lib", "tcstdlib.lib", "ahccstd.lib", "ahccstdi.lib", "ahccstdf.lib"};

// An exact comparison against lower-case tables, so the caller must lower-case the name first.
template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

// Gives the extension without its dot: "MAIN.C" gives "c". A leading dot does not start one, so
// ".c" gives an empty string.
std::string extension_lower(std::string_view path) {
  std::string name = graph::file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return ascii_lower(std::string_view(name).substr(dot + 1));
}

// Cuts at the last dot: "a.b.c" gives "a.b". A name whose one dot comes first is kept whole.
std::string file_stem(std::string_view path) {
  std::string name = graph::file_name(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

BuildError prj_error(std::string message, const std::string& path) {
  BuildError e(std::move(message));
  e.file = graph::to_slash_path(path);
  return e;
}

struct ImportState {
  // The projects being read at this moment, outermost first; meeting one of them again is a cycle.
  std::vector<std::string> open;
  std::vector<TargetDef> targets;
  // The project files in the order they were first met, without repeats.
  std::vector<std::string> files;
  std::map<std::string, std::string> made;      // path key -> target name
  std::map<std::string, std::string> maker;     // target name -> the .PRJ path
};

class Importer {
 public:
  Importer(fs::FileSystem& fs, const GraphOptions& options, ImportState& st) : fs_(fs), opts_(options), st_(st) {}

  // Gives the name of the target that the project makes, which the parent stores as a dependency.
  BuildResult<std::string> parse_prj(std::string_view path_in, bool top) {
    std::string path = graph::normalize_path(path_in);
    std::string key = graph::path_key(path);
    // Tested before the lookup in made: a project enters made once it is finished, so one that is
    // still open is found here alone.
    if (std::any_of(st_.open.begin(), st_.open.end(), [&](const std::string& p) { return graph::paths_equal(p, path); }))
      return base::err(prj_error(fmt::format("circular .PRJ dependency involving '{}'", path), path));
    // A project named again makes the same target: it is read once.
    if (auto it = st_.made.find(key); it != st_.made.end()) return it->second;
    // Pushed before the read so that nested calls can see it, and popped after both success and
    // failure because the result is held in r.
    st_.open.push_back(path);
    if (std::none_of(st_.files.begin(), st_.files.end(), [&](const std::string& p) { return graph::paths_equal(p, path); }))
      st_.files.push_back(path);
    auto r = read_project(path, top);
    st_.open.pop_back();
    // Failures are not remembered; they end the import anyway.
    if (r) st_.made.emplace(key, *r);
    return r;
  }

 private:
  BuildResult<std::string> read_project(const std::string& path, bool top) {
    auto bytes = fs_.read(path);
    if (!bytes) return base::err(prj_error(fmt::format("failed to read '{}': {}", path, bytes.error().text()), path));
    atari_text::codec::DecodedText decoded = atari_text::codec::decode_atari_bytes(atari_text::codec::ByteSpan(bytes->data(), bytes->size()));
    std::string base_dir = graph::parent_path(path);
    // A bare file name has no folder part, and the paths of the project are resolved against this
    // one.
    if (base_dir.empty()) base_dir = ".";
    std::vector<Token> toks = tokenize(strip_prj_comments(decoded.text()));

    // Header and entries.
    auto sep = std::find_if(toks.begin(), toks.end(), [](const Token& t) { return std::holds_alternative<TokSeparator>(t); });
    // The first "=" divides the header, with output name and sections, from the list of files.
    if (sep == toks.end()) return base::err(prj_error("invalid .PRJ file: missing '=' separator line", path));
    std::optional<std::string> out_name;
    std::vector<PrjSection> header;
    for (auto it = toks.begin(); it != sep; ++it) {
      if (const auto* w = std::get_if<TokWord>(&*it)) {
        // The first word is the output name; later words before the "=" are ignored.
        if (!out_name) out_name = w->text;
      } else if (const auto* s = std::get_if<TokSection>(&*it)) {
        header.push_back(s->section);
      }
    }
    std::vector<Entry> entries;
    for (auto it = sep + 1; it != toks.end(); ++it) {
      if (const auto* s = std::get_if<TokSection>(&*it)) {
        entries.emplace_back(s->section);
      } else if (const auto* w = std::get_if<TokWord>(&*it)) {
        entries.emplace_back(FileEntry{w->text, {}, {}});
      } else if (!entries.empty() && std::holds_alternative<FileEntry>(entries.back()) &&
                 !std::holds_alternative<TokSeparator>(*it)) {
        // Groups and options belong to the file named last, and several of them add up. After a
        // section, or before the first file, there is no such file and they are dropped.
        FileEntry& f = std::get<FileEntry>(entries.back());
        if (const auto* g = std::get_if<TokGroup>(&*it)) {
          f.deps.insert(f.deps.end(), g->names.begin(), g->names.end());
        } else if (const auto* o = std::get_if<TokOptions>(&*it)) {
          f.options.push_back(o->text);
        }
      } else if (std::holds_alternative<TokSeparator>(*it) && !entries.empty() &&
                 std::holds_alternative<FileEntry>(entries.back())) {
        // A further "=" ends the file entry; later groups belong to none.
        entries.emplace_back(PrjSection{PrjTool::Compiler, ""});
      }
    }

    // Output file.
    std::string prj_stem = file_stem(path);
    if (prj_stem.empty() || !fs::is_valid_utf8(prj_stem)) prj_stem = "app";
    std::string out;
    // No name, or "*", means the project's own name: DEMO.PRJ gives "DEMO.prg".
    if (!out_name || out_name->empty() || *out_name == "*") {
      out = prj_stem + ".prg";
    } else {
      out = *out_name;
      // Backslashes become slashes before the path is split into folder and file name.
      std::replace(out.begin(), out.end(), '\\', '/');
    }
    std::string fname = graph::file_name(out);
    if (fname.empty()) fname = prj_stem;
    TargetDef def;
    std::size_t dot = fname.rfind('.');
    if (dot != std::string::npos) {
      // The extension keeps its dot and its case, and just the lower-cased copy decides the kind.
      // "GAME.TTP" gives filename GAME, extension .TTP and format Ttp; an extension not known
      // below stays a Prg executable.
      def.filename = fname.substr(0, dot);
      def.ext = fname.substr(dot);
      std::string after = ascii_lower(std::string_view(fname).substr(dot + 1));
      def.kind = TargetKind::Executable;
      def.format = OutputFormat::Prg;
      if (after == "a" || after == "lib") {
        def.kind = TargetKind::Library;
        def.format = OutputFormat::Elf;
      } else if (after == "o" || after == "obj") {
        def.kind = TargetKind::Object;
        def.format = OutputFormat::Elf;
      } else if (auto f = parse_output_format(after);
                 f && (*f == OutputFormat::Tos || *f == OutputFormat::Ttp || *f == OutputFormat::Gtp ||
                       *f == OutputFormat::App || *f == OutputFormat::Acc) && after.size() == 3) {
        // Reached for three-letter extensions that name one of the formats listed; other spellings
        // keep the Prg default.
        def.format = *f;
      }
    } else {
      def.filename = fname;
      def.kind = TargetKind::Executable;
      // Without an extension the platform decides the format, and the format then gives the
      // extension.
      def.format = ascii_lower(opts_.platform) == "atari" ? OutputFormat::Prg : OutputFormat::Host;
      def.ext = default_extension(def.format, opts_.platform);
    }
    std::string out_parent = graph::parent_path(out);
    // A folder in the output name is resolved from the project's folder, not from the current one.
    def.output_dir = out_parent.empty() ? base_dir : normalize_prj_path(fs_, base_dir, out_parent);
    def.output = graph::normalize_path(graph::join_path(def.output_dir, def.filename + def.ext));
    // Lower-cased, so GAME.TTP and game.tos both claim the name game and clash in the check at the
    // end.
    def.name = ascii_lower(def.filename);

    // Settings.
    EffectiveSettings s;
    s.opt = "2";
    if (opts_.compiler) s.compiler = opts_.compiler;
    if (opts_.archiver) s.archiver = opts_.archiver;
    if (opts_.linker) s.linker = opts_.linker;
    // Header sections are applied on top of the defaults and before any entry, so the first file
    // already has them.
    for (const PrjSection& h : header) parse_prj_program_flags(fs_, base_dir, h, s);

    bool startup_missing = false;
    bool non_c = false;
    bool c_library = false;
    for (const Entry& e : entries) {
      if (const auto* sec = std::get_if<PrjSection>(&e)) {
        // A section changes the running settings from here on: files above it keep what they had.
        parse_prj_program_flags(fs_, base_dir, *sec, s);
        continue;
      }
      const FileEntry& f = std::get<FileEntry>(e);
      std::string name = f.name;
      std::replace(name.begin(), name.end(), '\\', '/');
      std::string last = graph::file_name(name);
      if (last.empty()) last = name;
      last = ascii_lower(last);
      if (one_of(kStartups, last)) {
        std::string p = normalize_prj_path(fs_, base_dir, name);
        if (fs_.exists(p)) {
          s.objects.push_back(std::move(p));
        } else {
          // A startup file that is named but absent is not linked; the flag is remembered for the
          // choice of nostartfiles below.
          startup_missing = true;
        }
        continue;
      }
      if (one_of(kToolLibs, last)) {
        std::string p = normalize_prj_path(fs_, base_dir, name);
        if (fs_.exists(p)) {
          // A tool library found on disk is linked as it is. If absent, a C library is noted for
          // later and any other is dropped.
          s.objects.push_back(std::move(p));
        } else if (one_of(kToolCLibraries, last)) {
          c_library = true;
        }
        continue;
      }
      std::string p = normalize_prj_path(fs_, base_dir, name);
      std::string ext = extension_lower(p);
      if (ext == "a" || ext == "lib") {
        // A library is linked by path and listed once, even if the project names it again.
        bool present = std::any_of(s.objects.begin(), s.objects.end(),
                                   [&](const std::string& o) { return graph::paths_equal(o, p); });
        if (!present) s.objects.push_back(std::move(p));
        continue;
      }
      if (ext == "prj") {
        auto r = parse_prj(p, false);
        if (!r) return base::err(std::move(r).error());
        // Two entries may name the same project and get the same target name back, so the
        // dependency is added once.
        if (std::find(def.deps.begin(), def.deps.end(), *r) == def.deps.end()) def.deps.push_back(*r);
        continue;
      }
      auto kind = classify_source(p);
      // Files that classify_source gives no kind for are passed over without an error.
      if (!kind) continue;
      if (*kind != UnitKind::C) non_c = true;
      BuildUnit u;
      u.path = p;
      u.kind = *kind;
      // Takes the settings as they stand now. The file's own options are applied to this copy, so
      // they do not reach the files after it.
      u.settings = s;
      for (const std::string& o : f.options) parse_prj_compiler_options(fs_, base_dir, o, u.settings.edit());
      for (const std::string& d : f.deps) u.deps.push_back(normalize_prj_path(fs_, base_dir, d));
      def.units.push_back(std::move(u));
    }
    // Set when some unit is not C, unless a named startup file was absent. A lone main.s sets it;
    // an absent PCSTART.O listed beside main.s leaves the standard startup in.
    if (!startup_missing && non_c) s.nostartfiles = true;
    // The tools' own C library, not at hand, stands for ours: the units see
    // its headers and the program links it.
    if (c_library) {
      s.hosted = true;
      // The units took their settings earlier, so changing s alone would not reach them.
      edit_unit_settings(def.units, [](EffectiveSettings& s) { s.hosted = true; });
    }
    def.settings = std::move(s);
    // Nested projects are built as dependencies; the one asked for is the default target.
    def.default_ = top;

    // One target per name: a name another .PRJ file already made is an
    // error, so that two projects never fold into one.
    auto made = st_.maker.find(def.name);
    if (made != st_.maker.end()) {
      if (!graph::paths_equal(made->second, path))
        return base::err(prj_error(fmt::format("two .PRJ projects make targets named '{}': '{}' and '{}'", def.name,
                                               graph::to_slash_path(made->second), graph::to_slash_path(path)),
                                   path));
      return def.name;
    }
    st_.maker.emplace(def.name, path);
    // Copied before def is moved into the list, as def.name can't be relied on afterwards.
    std::string name = def.name;
    st_.targets.push_back(std::move(def));
    return name;
  }

  fs::FileSystem& fs_;
  const GraphOptions& opts_;
  ImportState& st_;
};

}  // namespace

std::string strip_prj_comments(std::string_view t) {
  std::string out;
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] == ';') {
      while (i < t.size() && t[i] != '\n') ++i;
      continue;
    }
    if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      std::size_t end = t.find("*/", i + 2);
      std::size_t stop = end == std::string_view::npos ? t.size() : end;
      for (std::size_t k = i + 2; k < stop; ++k)
        if (t[k] == '\n') out += '\n';
      i = end == std::string_view::npos ? t.size() : end + 2;
      continue;
    }
    out += t[i++];
  }
  return out;
}

BuildResult<BuildGraph> import_prj(const std::shared_ptr<fs::FileSystem>& fs, std::string_view path_in,
                                   const GraphOptions& options) {
  const std::string path = graph::normalize_path(path_in);
  ImportState st;
  // The importer keeps references to st and options, so both must outlive it; st is emptied into
  // the graph after the read is done.
  Importer imp(*fs, options, st);
  auto r = imp.parse_prj(path, true);
  if (!r) return base::err(std::move(r).error());
  BuildGraph g;
  std::string stem = file_stem(path);
  // Falls back to a fixed name when the file name gives none or is not valid UTF-8.
  g.project_name = (stem.empty() || !fs::is_valid_utf8(stem)) ? "project" : stem;
  g.project_dir = graph::parent_path(path);
  if (g.project_dir.empty()) g.project_dir = ".";
  g.build_files = std::move(st.files);
  g.platform = options.platform;
  g.config = options.config;
  g.targets = std::move(st.targets);
  return g;
}

}  // namespace zmk::prj
