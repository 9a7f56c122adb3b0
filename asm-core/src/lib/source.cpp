// Source files and include lookup.
//
// Old Atari and Amiga sources name includes with drive letters,
// backslashes, the wrong letter case and assigned prefixes; the lookup
// tries the name as written, through the aliases, relative to the including
// file and to each include directory, walking the directories
// case-insensitively where a component does not exist as spelled.
#include "asm-core/source.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "asm-core/includes.hpp"
#include "asm-core/stages.hpp"
#include "atari_text/codec.hpp"
#include "fs/file_system.hpp"
#include "fs/input.hpp"

namespace asm_core::lib {
namespace {

// Vertical tab is left out here, unlike in trim_spaces, so trim_left does not skip it and it does
// not end a word.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view trim_left(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  return s;
}

std::string backslashes_to_slashes(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// An empty dir adds no slash, so a walk that starts from the empty path yields "a" and not "/a".
std::string join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

// The spellings "", "./" and "a/.." all normalize to ".", so each counts as the current directory.
bool is_dot_dir(std::string_view dir) {
  return normalize_path(dir) == ".";
}

// Expects backslashes already converted: "C:/X" is absolute, "C:X" is not.
bool host_absolute(std::string_view p) {
  if (!p.empty() && p[0] == '/') return true;
  return p.size() >= 3 && is_letter(p[0]) && p[1] == ':' && p[2] == '/';
}

// The including file's directory comes first, so a file there hides one of the same name in dirs,
// which are tried in order.
std::optional<std::string> try_in_dirs(fs::FileSystem& fs, std::string_view dir,
                                       const std::vector<std::string>& dirs,
                                       std::string_view name) {
  if (auto c = try_include_candidate(fs, dir, name)) return c;
  for (const auto& d : dirs) {
    if (auto c = try_include_candidate(fs, d, name)) return c;
  }
  return std::nullopt;
}

}  // namespace

// Folds ASCII letters only; bytes from 0x80 up must match exactly, whatever the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_spaces(std::string_view s) {
  auto ws = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the next '/'-separated component off the front of rest.
std::string_view next_component(std::string_view& rest) {
  const auto slash = rest.find('/');
  const std::string_view comp = rest.substr(0, slash);
  // Without a slash the whole text was taken and rest becomes empty, which ends the callers'
  // loops. Doubled slashes give an empty component, which the callers skip.
  rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
  return comp;
}

std::string to_upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

std::string to_lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

std::optional<std::string> read_source_text(fs::FileSystem& fs, const std::string& path) {
  // The parameter fs hides the namespace only in plain use; a name before :: is looked up among
  // namespaces and types, so this call still resolves.
  auto bytes = fs::read_regular_file(fs, path);
  if (!bytes.ok()) return std::nullopt;
  auto decoded = atari_text::codec::decode_atari_bytes(
      atari_text::codec::ByteSpan(bytes.value().data(), bytes.value().size()));
  return std::string(decoded.text());
}

// Works on the text alone: "src/a.s" gives "src" and "/a.s" gives "/". The empty path and "/" have
// no parent and give nullopt.
std::optional<std::string> directory_of(std::string_view path) {
  const std::string p = backslashes_to_slashes(path);
  const auto slash = p.find_last_of('/');
  if (slash == std::string::npos) {
    // A bare file name has the empty parent, which is the current directory.
    return p.empty() ? std::nullopt : std::optional<std::string>(".");
  }
  if (slash == 0) return p.size() == 1 ? std::nullopt : std::optional<std::string>("/");
  return p.substr(0, slash);
}

// Falls back to the name as given when nothing exists beside the current file, so a result does
// not prove that the file exists.
std::string resolve_relative_path(fs::FileSystem& fs, std::string_view current,
                                  std::string_view name) {
  auto dir = directory_of(current);
  if (!dir) return std::string(name);
  const std::string candidate = *dir == "." ? std::string(name) : join(*dir, name);
  return fs.exists(candidate) ? candidate : std::string(name);
}

// Each run of separators of either kind shrinks to one slash, also at the front, so a rooted path
// stays rooted. Components "." and ".." are left for normalize_path.
std::string normalize_separators(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '/' || c == '\\') {
      if (out.empty() || out.back() != '/') out.push_back('/');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string normalize_path(std::string_view text) {
  const std::string p = backslashes_to_slashes(text);
  const bool absolute = !p.empty() && p[0] == '/';
  // These views point into p, which must stay unchanged until out is built.
  std::vector<std::string_view> kept;
  std::string_view rest(p);
  while (!rest.empty()) {
    const std::string_view comp = next_component(rest);
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // A ".." with nothing to cancel is kept in a relative path, so "../../x" stays whole, but
      // dropped at the root, so "/../x" becomes "/x".
      if (kept.empty() || kept.back() == "..") {
        if (!absolute) kept.push_back(comp);
      } else {
        kept.pop_back();
      }
      continue;
    }
    kept.push_back(comp);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out.push_back('/');
    out.append(kept[i]);
  }
  return out.empty() ? "." : out;
}

// The first matching entry wins, so order matters when one prefix begins another. With "INC:"
// mapped to "lib/inc", the name "inc:sys.i" leaves the rest "sys.i" and gives "lib/inc/sys.i".
// Whether that file exists is for the caller to check.
std::optional<std::string> apply_path_alias(std::string_view name, const PathAliases& aliases) {
  if (aliases.empty()) return std::nullopt;
  const std::string n = backslashes_to_slashes(name);
  for (const auto& [prefix, replacement] : aliases) {
    const std::string p = backslashes_to_slashes(prefix);
    if (p.size() > n.size() || !iequals(std::string_view(n).substr(0, p.size()), p)) continue;
    const std::string_view rest = std::string_view(n).substr(p.size());
    std::string r = backslashes_to_slashes(replacement);
    const bool r_slash = !r.empty() && r.back() == '/';
    const bool rest_slash = !rest.empty() && rest.front() == '/';
    // One slash must join the two parts. When neither side brings one it is added, unless the rest
    // is empty and the replacement stands alone.
    if (!r_slash && !rest_slash) {
      if (rest.empty()) return r;
      return r + "/" + std::string(rest);
    }
    while (!r.empty() && r.back() == '/') r.pop_back();
    if (rest_slash) return r + std::string(rest);
    return r + "/" + std::string(rest);
  }
  return std::nullopt;
}

// Tries the spelling as given, then walks the name from dir, taking for each component the exact
// entry or else one that differs only in case. For "INC/SYS.I" under "src", with "inc/sys.i" on
// disk, built grows from "src" to "src/inc" to "src/inc/sys.i". Only name is matched this way; dir
// is taken as spelled.
std::optional<std::string> try_include_candidate(fs::FileSystem& fs, std::string_view dir,
                                                 std::string_view name) {
  std::string n = backslashes_to_slashes(name);
  // Leading slashes go, so a rooted name is looked up below dir.
  n.erase(0, n.find_first_not_of('/') == std::string::npos ? n.size() : n.find_first_not_of('/'));
  const bool dot = is_dot_dir(dir);
  const std::string candidate = dot ? n : join(dir, n);
  if (fs.exists(candidate)) return candidate;
  // An empty built stands for the current directory, so results there carry no "./" prefix.
  std::string built = dot ? std::string() : std::string(dir);
  std::string_view rest(n);
  while (!rest.empty()) {
    const std::string_view comp = next_component(rest);
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      const auto last_slash = built.find_last_of('/');
      const std::string_view last = last_slash == std::string::npos
                                        ? std::string_view(built)
                                        : std::string_view(built).substr(last_slash + 1);
      // Climbing edits the text: "src/inc" becomes "src", then empty, and after that each ".." is
      // appended. Above "/" there is nothing, so the walk gives up.
      if (built.empty() || last == "..") {
        built = join(built, "..");
      } else if (built == "/") {
        return std::nullopt;
      } else if (last_slash == std::string::npos) {
        built.clear();
      } else {
        // For "/a" the slash itself is kept, since an empty path would mean the current directory.
        built.erase(last_slash == 0 ? 1 : last_slash);
      }
      continue;
    }
    const std::string direct = join(built, comp);
    if (fs.exists(direct)) {
      built = direct;
      continue;
    }
    auto listing = fs.read_dir(built.empty() ? "." : built);
    if (!listing.ok()) return std::nullopt;
    const fs::DirEntry* match = nullptr;
    // If several entries differ only in case, the first in listing order is taken.
    for (const auto& entry : listing.value()) {
      if (iequals(entry.name, comp)) {
        match = &entry;
        break;
      }
    }
    if (match == nullptr) return std::nullopt;
    built = join(built, match->name);
  }
  // A name such as "a/.." can leave built empty, which counts as not found.
  if (!built.empty() && fs.exists(built)) return built;
  return std::nullopt;
}

std::optional<std::string> first_candidate_in_dirs(fs::FileSystem& fs, std::string_view dir,
                                                   const std::vector<std::string>& dirs,
                                                   std::string_view name) {
  return try_in_dirs(fs, dir, dirs, name);
}

// The order decides which of several files wins: the aliased name, the name as written, then the
// name without its drive. A miss falls through to the next step, so an alias that leads nowhere
// does not hide a file found under its plain name.
std::optional<std::string> find_include_file(fs::FileSystem& fs, std::string_view dir,
                                             const std::vector<std::string>& dirs,
                                             const PathAliases& aliases, std::string_view name) {
  if (name.empty()) return std::nullopt;
  if (auto m = apply_path_alias(name, aliases)) {
    // An absolute path is tested as spelled; if it is missing, try_in_dirs still looks for it
    // below each directory.
    if (host_absolute(*m) && fs.exists(*m)) return m;
    if (auto c = try_in_dirs(fs, dir, dirs, *m)) return c;
  }
  const std::string n = backslashes_to_slashes(name);
  if (host_absolute(n) && fs.exists(n)) return n;
  if (auto c = try_in_dirs(fs, dir, dirs, n)) return c;
  // The name "C:/DEV/SYS.I" was tried whole above and is now looked up as "DEV/SYS.I"; "A:SYS.I"
  // likewise becomes "SYS.I".
  if (n.size() >= 2 && is_letter(n[0]) && n[1] == ':') {
    std::string_view rest = std::string_view(n).substr(2);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    if (!rest.empty()) return first_candidate_in_dirs(fs, dir, dirs, rest);
  }
  return std::nullopt;
}

// Both failures are reported here, at the given span of the including file and with the name as
// the source spells it, before nullopt is returned.
std::optional<LoadedInclude> load_include_file(fs::FileSystem& fs, std::string_view current,
                                               std::string_view name,
                                               const std::vector<std::string>& dirs,
                                               const PathAliases& aliases, std::uint32_t start,
                                               std::uint32_t end, AsmDiagnosticSink& sink) {
  auto parent = directory_of(current);
  const std::string dir = parent && !parent->empty() ? *parent : ".";
  auto found = find_include_file(fs, dir, dirs, aliases, normalize_separators(name));
  if (!found) {
    error::report_error_owned(sink, DiagnosticCategory::FileIo, current, start, end,
                              fmt::format("include '{}': file not found", name));
    return std::nullopt;
  }
  // The lookup tests only that the path exists, so reading it can still fail.
  auto text = read_source_text(fs, *found);
  if (!text) {
    error::report_error_owned(sink, DiagnosticCategory::FileIo, current, start, end,
                              fmt::format("include '{}': cannot read file", name));
    return std::nullopt;
  }
  return LoadedInclude{std::move(*text), std::move(*found)};
}

// With no include directories, a relative name is found only through an alias or from the
// including file's directory.
std::optional<LoadedInclude> load_include_for_inline(fs::FileSystem& fs, std::string_view current,
                                                     std::string_view name,
                                                     const PathAliases& aliases,
                                                     std::uint32_t start, std::uint32_t end,
                                                     AsmDiagnosticSink& sink) {
  return load_include_file(fs, current, name, {}, aliases, start, end, sink);
}

// Returns whether the text is to be included. Nothing is recorded until a text with the marker
// arrives; from then on each path is recorded, marker or not, and refused the second time. Both
// state and active must therefore live across all includes of one run.
bool check_include_once(IncludeOnceState& state, bool& active, std::string_view path,
                        std::string_view text) {
  if (!active && !includes::has_inconce_marker(text)) return true;
  if (!state.set) state.set.emplace();
  // Normalizing makes "inc/a.i" and "inc/../inc/a.i" one entry; paths that differ in case stay
  // apart.
  if (!state.set->insert(normalize_path(path)).second) return false;
  active = true;
  return true;
}

// Expects text that starts at the directive, with blanks and labels already removed, as
// parse_include_line does. Finding the file is left to the loader.
std::optional<IncludeDirective> parse_include_directive(std::string_view text) {
  IncludeDirective d;
  std::string_view t = text;
  if (!t.empty() && t.front() == '#') {
    d.hash_form = true;
    t = trim_left(t.substr(1));
  }
  bool dotted = false;
  if (!t.empty() && t.front() == '.') {
    dotted = true;
    t.remove_prefix(1);
  }
  std::size_t w = 0;
  while (w < t.size() && !is_blank(t[w])) ++w;
  // A blank must follow the word, so a quote directly after "include" does not count.
  if (w == t.size()) return std::nullopt;
  const std::string_view word = t.substr(0, w);
  if (iequals(word, "get")) {
    if (dotted) return std::nullopt;
    d.get_form = true;
  } else if (!iequals(word, "include")) {
    return std::nullopt;
  }
  std::string_view arg = trim_left(t.substr(w));
  if (arg.empty()) return std::nullopt;
  std::string name;
  if (arg.front() == '"' || arg.front() == '\'') {
    const char q = arg.front();
    const auto close = arg.find(q, 1);
    if (close == std::string_view::npos) return std::nullopt;
    name = std::string(arg.substr(1, close - 1));
  } else if (arg.front() == ';') {
    return std::nullopt;
  } else {
    std::size_t e = 0;
    while (e < arg.size() && !is_blank(arg[e])) ++e;
    name = std::string(arg.substr(0, e));
    if (d.get_form) {
      const std::string_view after = trim_left(arg.substr(e));
      // The word get may also be a label before an instruction: in "get move.w d0,d1" the operands
      // follow the first word, so this is no include.
      if (!after.empty() && after.front() != '*' && after.front() != ';') return std::nullopt;
    }
    if (name.find_first_of("./\\") == std::string::npos) return std::nullopt;
    // A dotted word can be an instruction with a size suffix: "get bsr.s" has the head "BSR",
    // refused if the installed parser knows it. The placeholder parser knows no names and refuses
    // none.
    if (d.get_form && name.find_first_of("/\\") == std::string::npos) {
      const std::string head = to_upper_ascii(std::string_view(name).substr(0, name.find('.')));
      const auto& parser = stages::installed().parser;
      if (parser.is_mnemonic_name(head) || parser.is_directive_name(head)) return std::nullopt;
    }
  }
  d.name = normalize_separators(name);
  if (d.hash_form && !is_asm_source_name(d.name)) return std::nullopt;
  return d;
}

// Both parts are adjoining views into text: "10$: rts" gives "10$:" and " rts". A second colon,
// even after blanks, belongs to the label. Without a colon, only a name followed by a blank or tab
// counts, so "x=1" and "10 rts" give nullopt.
std::optional<std::pair<std::string_view, std::string_view>> split_leading_label(
    std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::size_t i = 0;
  bool numeric = false;
  const char c0 = text[0];
  if (is_letter(c0) || c0 == '.' || c0 == '@' || c0 == '_') {
    i = 1;
    while (i < text.size()) {
      const char c = text[i];
      if (is_letter(c) || is_digit(c) || c == '_' || c == '.' || c == '$' || c == '@') {
        ++i;
      } else {
        break;
      }
    }
  } else if (is_digit(c0)) {
    numeric = true;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i < text.size() && text[i] == '$') ++i;
  } else {
    return std::nullopt;
  }
  std::size_t j = i;
  while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
  if (j < text.size() && text[j] == ':') {
    std::size_t k = j + 1;
    std::size_t m = k;
    while (m < text.size() && (text[m] == ' ' || text[m] == '\t')) ++m;
    if (m < text.size() && text[m] == ':') k = m + 1;
    return std::pair(text.substr(0, k), text.substr(k));
  }
  if (!numeric && i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
    return std::pair(text.substr(0, i), text.substr(i));
  }
  return std::nullopt;
}

namespace {
bool is_comment_start(std::string_view t, bool star) {
  return !t.empty() && (t.front() == ';' || (star && t.front() == '*'));
}
}  // namespace

// Peels labels off one by one until a directive appears: "a: b: include x.s" gives the label text
// "a: b:". Only the first label may lack its colon. Each split takes at least one character, so
// the loop ends.
std::optional<IncludeLine> parse_include_line(std::string_view line, bool star) {
  const std::string_view t = trim_left(line);
  if (is_comment_start(t, star)) return std::nullopt;
  std::string_view u = t;
  if (!u.empty() && u.front() == '.') u.remove_prefix(1);
  // Without this test iif would pass for a label without a colon, and "iif include x.s" would be
  // read as an include.
  if (u.size() >= 3 && iequals(u.substr(0, 3), "iif") && (u.size() == 3 || is_blank(u[3]))) {
    return std::nullopt;
  }
  if (auto d = parse_include_directive(t)) return IncludeLine{std::move(*d), std::nullopt};
  std::string_view rest = t;
  bool first = true;
  while (true) {
    auto split = split_leading_label(rest);
    if (!split) return std::nullopt;
    const bool colon = split->first.find(':') != std::string_view::npos;
    if (!first && !colon) return std::nullopt;
    rest = split->second;
    const std::string_view tried = trim_left(rest);
    if (auto d = parse_include_directive(tried)) {
      // Both views lie in the same line, so the pointer difference is the length of all labels so
      // far, with the blanks between them.
      const std::size_t label_len = static_cast<std::size_t>(rest.data() - t.data());
      return IncludeLine{std::move(*d), std::string(t.substr(0, label_len))};
    }
    if (!colon) return std::nullopt;
    rest = tried;
    first = false;
  }
}

std::optional<std::string> parse_incdir_directive(std::string_view line, bool star) {
  std::string_view t = trim_left(line);
  if (is_comment_start(t, star)) return std::nullopt;
  if (!t.empty() && t.front() == '.') t.remove_prefix(1);
  // Seven characters cover the word and the blank after it, which keeps t[6] in range and refuses
  // "incdirs".
  if (t.size() < 7 || !iequals(t.substr(0, 6), "incdir") || !is_blank(t[6])) return std::nullopt;
  std::string_view arg = trim_left(t.substr(6));
  if (arg.empty()) return std::nullopt;
  std::string out;
  if (arg.front() == '"' || arg.front() == '\'') {
    const auto close = arg.find(arg.front(), 1);
    if (close == std::string_view::npos) return std::nullopt;
    out = std::string(arg.substr(1, close - 1));
  } else {
    std::size_t e = 0;
    while (e < arg.size() && !is_blank(arg[e])) ++e;
    out = std::string(arg.substr(0, e));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Looks only at the ending, in any case: "SYS.I" passes and "sys.h" does not.
bool is_asm_source_name(std::string_view name) {
  if (name.size() <= 1) return false;
  const std::string n = to_lower_ascii(name);
  for (std::string_view ext : {".s", ".i", ".asm", ".inc", ".mac", ".defs"}) {
    if (n.size() >= ext.size() && n.compare(n.size() - ext.size(), ext.size(), ext) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace asm_core::lib
