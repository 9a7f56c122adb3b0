// Include resolution: the search over the directory lists and the built-in
// headers, reading through the file system with the shared include-text
// cache, and opening a file through the process-wide tokenised-file cache,
// which also remembers each file's include guard so that re-inclusion of a
// guarded header costs a hash and two lookups.
#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <shared_mutex>

#include "atari_text/codec.hpp"
#include "fs/file_system.hpp"
#include "fs/input.hpp"
#include "internal.hpp"

namespace cc_core::pp {

namespace {

// Holds what follows from a file's text alone, independent of the macros in force, so one scan can
// serve every unit that includes the same text. Diagnostics are stored as positions without a file
// name, because open_include reports them anew under the name used for that inclusion.
struct TokenizedFile {
  std::shared_ptr<const std::string> text;  // compared on every hit
  // The text after the text phases, which the tokens view, and the
  // spellings their scan built.
  std::string stripped;
  TextBlocks spellings;
  // These view stripped and spellings in this same object, so they must not outlive it, and
  // stripped must not change or move once it has been scanned.
  std::vector<PpToken> tokens;
  struct Ucn {
    std::uint32_t line, column;
    std::string escape;
  };
  std::vector<Ucn> ucn_errors;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> unclosed_comment;  // line, column
  std::optional<GuardInfo> guard;
};

// The path is the canonical one, or the bracketed name of a built-in header. With the content hash
// in the key, a file whose text has changed misses its old entry.
struct CacheKey {
  std::string path;
  std::uint64_t hash;
  bool operator==(const CacheKey&) const = default;
};
struct CacheKeyHash {
  std::size_t operator()(const CacheKey& k) const noexcept {
    return std::hash<std::string>()(k.path) ^ (k.hash * 0x9E3779B97F4A7C15ull);
  }
};

// Lookups take the mutex shared and insertions take it exclusively. The entries are shared
// pointers to const data, so a reader keeps its file after releasing the lock, even if the map is
// cleared meanwhile.
struct TokenizedCache {
  std::shared_mutex mutex;
  boost::unordered_flat_map<CacheKey, std::shared_ptr<const TokenizedFile>, CacheKeyHash> map;
};

TokenizedCache& tokenized_cache() {
  static TokenizedCache cache;
  return cache;
}

// The size is tested with > before an insertion, so the map can reach 8193 entries; the next new
// file then clears all of it before going in.
constexpr std::size_t kTokenizedCacheLimit = 8192;

// An absolute name ignores the directory, and an empty directory leaves the name relative to the
// working directory. "inc" with "a.h" gives "inc/a.h", and "/" gives "/a.h" without a doubled
// slash.
std::string join_path(std::string_view dir, std::string_view name) {
  if (!name.empty() && name[0] == '/') return std::string(name);
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return std::string(dir) + std::string(name);
  return std::string(dir) + "/" + std::string(name);
}

// "src/a.c" gives "src", "/a.c" gives "/" and a bare "a.c" gives the empty string, which join_path
// turns into the plain header name rather than one starting with "./".
std::string parent_of(std::string_view file) {
  if (file.empty()) return ".";
  auto slash = file.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(file.substr(0, slash));
}

// A purely lexical comparison that never touches the file system: "a/./b.h" equals "a/b.h", but
// two names joined by a symbolic link differ. Callers that care about links canonicalize first.
bool same_path(std::string_view a, std::string_view b) {
  return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// Goes component by component instead of by string prefix, so "/inc" contains "/inc/a.h" but not
// "/include/a.h".
bool lies_under(const std::string& file, const std::string& dir) {
  std::filesystem::path f(file), d(dir);
  auto fi = f.begin();
  for (auto di = d.begin(); di != d.end(); ++di, ++fi) {
    if (di->empty()) continue;  // a trailing separator
    if (fi == f.end() || *fi != *di) return false;
  }
  return true;
}

// NotADirectory arises when a path runs through something that is a plain file. For the search
// this is the same as absence: the next directory is tried instead of stopping with an error.
bool is_missing(const fs::IoError& e) {
  return e.kind() == fs::IoErrorKind::NotFound || e.kind() == fs::IoErrorKind::NotADirectory;
}

std::shared_ptr<const TokenizedFile> tokenize(std::shared_ptr<const std::string> text) {
  auto tf = std::make_shared<TokenizedFile>();
  std::optional<std::size_t> unclosed;
  // The stripped text has to be in its final place inside tf before the scan below, since the
  // tokens refer to its characters. The offset of an unclosed comment counts in this text, not in
  // the original.
  tf->stripped = run_text_phases(*text, false, &unclosed);
  const std::string& stripped = tf->stripped;
  if (unclosed) tf->unclosed_comment = line_column_at(stripped, *unclosed);
  auto scan = scan_pp_tokens(stripped);
  tf->spellings = std::move(scan.spellings);
  for (auto& u : scan.invalid_ucns) {
    auto [l, c] = stripped.empty() ? std::pair<std::uint32_t, std::uint32_t>{1, 1}
                                   : line_column_at(stripped, u.offset);
    tf->ucn_errors.push_back({l, c, std::move(u.escape)});
  }
  tf->tokens = std::move(scan.tokens);
  tf->guard = analyse_include_guard(tf->tokens);
  tf->text = std::move(text);
  return tf;
}

bool is_builtin_name(std::string_view file) {
  return file.size() >= 2 && file.front() == '<' && file.back() == '>';
}

}  // namespace

std::size_t tokenized_cache_size() {
  auto& c = tokenized_cache();
  std::shared_lock lock(c.mutex);
  return c.map.size();
}

// On failure text stays null and error is set; missing then tells a file that is not there, where
// a search may go on, from one that could not be read. A byte order mark is dropped before
// decoding so that it cannot become part of the first token.
SourceRead read_source_file(fs::FileSystem& fsys, const std::string& path) {
  SourceRead r;
  auto bytes = fs::read_regular_file(fsys, path);
  if (!bytes.ok()) {
    r.missing = is_missing(bytes.error());
    r.error = bytes.error().text();
    return r;
  }
  auto decoded = atari_text::codec::decode_atari_bytes(fs::without_utf8_bom(bytes.value()));
  r.text = std::make_shared<const std::string>(decoded.text());
  return r;
}

// Texts are keyed by canonical path, so different spellings of one file share an entry. Only
// successful reads are stored: a header that was absent or unreadable is tried again at the next
// request.
ReadOutcome load_header_cached(fs::FileSystem& fsys, HeaderCache* cache, const std::string& path) {
  ReadOutcome out;
  auto from_read = [&](SourceRead r) {
    if (r.text) {
      out.kind = ReadOutcome::Kind::Found;
      out.text = std::move(r.text);
    } else if (r.missing) {
      out.kind = ReadOutcome::Kind::NotFound;
    } else {
      out.kind = ReadOutcome::Kind::Error;
      out.error = std::move(r.error);
    }
  };
  if (!cache) {
    from_read(read_source_file(fsys, path));
    return out;
  }
  auto canon = fsys.canonicalize(path);
  if (!canon.ok()) {
    if (is_missing(canon.error())) {
      out.kind = ReadOutcome::Kind::NotFound;
    } else {
      out.kind = ReadOutcome::Kind::Error;
      out.error = canon.error().text();
    }
    return out;
  }
  const std::string& key = canon.value();
  {
    std::shared_lock lock(cache->lock);
    auto it = cache->texts.find(key);
    if (it != cache->texts.end()) {
      out.kind = ReadOutcome::Kind::Found;
      out.text = it->second;
      return out;
    }
  }
  // Read without holding the lock, so a slow read does not block other threads. Two threads may
  // therefore read the same file at once.
  from_read(read_source_file(fsys, path));
  if (out.kind == ReadOutcome::Kind::Found) {
    std::unique_lock lock(cache->lock);
    // emplace keeps an entry that another thread stored first, and the result is taken from the
    // map either way. All users then share one string, which lets open_include often settle its
    // text comparison by pointer.
    auto [it, inserted] = cache->texts.emplace(key, out.text);
    out.text = it->second;
  }
  return out;
}

ReadOutcome read_include_file(PpState& s, const std::string& path) {
  return load_header_cached(*s.fs, s.text_cache.get(), path);
}

// Recognises a file whose whole content lies in one #ifndef X or #if !defined X block that defines
// X at its outer level. Outside the block only blanks and line feeds are allowed, so reading the
// file again while X is defined yields nothing but that layout.
std::optional<GuardInfo> analyse_include_guard(const std::vector<PpToken>& t) {
  using K = PpTokenKind;
  // The skeleton gathers the layout outside the guarded block, which open_include emits in place
  // of a skipped file. For a line feed, #ifndef A, #define A and a final #endif line it is a
  // single line feed, as each directive line takes its own.
  GuardInfo g;
  std::size_t i = 0;
  const std::size_t n = t.size();
  for (; i < n && (t[i].kind == K::Space || t[i].kind == K::Newline); ++i)
    g.skeleton += t[i].kind == K::Space ? ' ' : '\n';
  auto skip_space = [&] {
    while (i < n && t[i].kind == K::Space) ++i;
  };
  if (i >= n || t[i].kind != K::Hash) return std::nullopt;
  ++i;
  skip_space();
  if (i >= n || t[i].kind != K::Identifier) return std::nullopt;
  std::string guard;
  if (t[i].text == "ifndef") {
    ++i;
    skip_space();
    if (i >= n || t[i].kind != K::Identifier) return std::nullopt;
    guard = t[i++].text;
  } else if (t[i].text == "if") {
    ++i;
    skip_space();
    if (i >= n || !detail::is_punct(t[i], "!")) return std::nullopt;
    ++i;
    skip_space();
    if (i >= n || t[i].kind != K::Identifier || t[i].text != "defined") return std::nullopt;
    ++i;
    skip_space();
    bool paren = false;
    if (i < n && detail::is_punct(t[i], "(")) {
      paren = true;
      ++i;
      skip_space();
    }
    if (i >= n || t[i].kind != K::Identifier) return std::nullopt;
    guard = t[i++].text;
    if (paren) {
      skip_space();
      if (i >= n || !detail::is_punct(t[i], ")")) return std::nullopt;
      ++i;
    }
  } else {
    return std::nullopt;
  }
  skip_space();
  // The condition must end here. Something like #if !defined X && Y is rejected, since X alone
  // would not decide whether the block is read.
  if (i >= n || t[i].kind != K::Newline) return std::nullopt;
  ++i;
  // Starts at 1 for the guard's own conditional; nested ones raise and lower it, and the #endif
  // that brings it to 0 closes the guard. Running out of tokens before that means there is no
  // guard.
  int depth = 1;
  bool defined = false;
  auto skip_line = [&] {
    while (i < n && t[i].kind != K::Newline && t[i].kind != K::End) ++i;
    if (i < n && t[i].kind == K::Newline) ++i;
  };
  while (depth > 0) {
    if (i >= n || t[i].kind == K::End) return std::nullopt;
    skip_space();
    if (i >= n || t[i].kind == K::End) return std::nullopt;
    if (t[i].kind != K::Hash) {
      skip_line();
      continue;
    }
    ++i;
    skip_space();
    if (i >= n || t[i].kind != K::Identifier) {
      skip_line();
      continue;
    }
    std::string_view name = t[i].text;
    ++i;
    if (name == "if" || name == "ifdef" || name == "ifndef") {
      ++depth;
    } else if (name == "endif") {
      --depth;
    } else if (depth == 1 && (name == "else" || name == "elif")) {
      // An alternative branch of the guard itself would be read exactly when X is defined, so
      // skipping the file would lose its text. Nested conditionals may have such branches freely.
      return std::nullopt;
    } else if (depth == 1 && (name == "undef" || name == "define")) {
      // Only directives directly inside the guard count: a #define within a nested conditional
      // might not run, so it does not establish the guard.
      skip_space();
      if (i < n && t[i].kind == K::Identifier && t[i].text == guard) {
        if (name == "undef") return std::nullopt;
        defined = true;
      }
    }
    skip_line();
  }
  for (; i < n; ++i) {
    if (t[i].kind == K::Space) g.skeleton += ' ';
    else if (t[i].kind == K::Newline) g.skeleton += '\n';
    else if (t[i].kind == K::End) break;
    else return std::nullopt;
  }
  if (!defined) return std::nullopt;
  g.guard = std::move(guard);
  return g;
}

void open_include(PpState& s, const std::string& canonical, std::shared_ptr<const std::string> text,
                  const std::string& display, std::string_view current_file, std::uint32_t line,
                  std::uint32_t depth) {
  if (s.include_limit_reached) return;
  // open_found_file and the built-in path each pass their depth plus one, so 64 is still accepted
  // and 65 is refused. The flag then makes further calls return silently, giving one error instead
  // of one per remaining include.
  if (depth > 64) {
    detail::error(s, display, 0, 0, "include depth limit exceeded");
    s.include_limit_reached = true;
    return;
  }
  // With this macro defined the raw text goes through process_main_file each time, bypassing both
  // the tokenised cache and the include guard shortcut below.
  if (s.macros.find(std::string_view("__ASSEMBLER__")) != s.macros.end()) {
    detail::trace(s, current_file, line, "pp:include", "opening: " + display);
    process_main_file(s, *text, display, depth);
    return;
  }
  const std::uint64_t hash = std::hash<std::string_view>()(*text);
  CacheKey key{canonical, hash};
  auto& cache = tokenized_cache();
  std::shared_ptr<const TokenizedFile> tf;
  {
    std::shared_lock lock(cache.mutex);
    auto it = cache.map.find(key);
    // A hit counts only when the stored text is this text: hashes collide.
    if (it != cache.map.end() && (it->second->text == text || *it->second->text == *text))
      tf = it->second;
  }
  if (!tf) {
    // Tokenising happens outside the lock, so another thread may have stored the same text by now.
    // The map is searched again, and the entry found is preferred to the one just built.
    auto built = tokenize(text);
    std::unique_lock lock(cache.mutex);
    auto it = cache.map.find(key);
    if (it != cache.map.end() && *it->second->text == *text) {
      tf = it->second;
    } else {
      if (cache.map.size() > kTokenizedCacheLimit) cache.map.clear();
      // Assigning rather than inserting matters when the key exists with a different text, as
      // after a hash collision: the newer text replaces it, while holders of the old entry keep
      // their pointer.
      cache.map.insert_or_assign(key, built);
      tf = built;
    }
  }
  // The guard is looked up in the current macro table, not in a list of files seen, so a cached
  // file is still read in a unit that has not defined its guard. The test precedes the stored
  // diagnostics, which are therefore not repeated for a skipped file.
  if (tf->guard && s.macros.find(std::string_view(tf->guard->guard)) != s.macros.end()) {
    detail::trace(s, current_file, line, "pp:include",
                  fmt::format("skipped (include guard {}): {}", tf->guard->guard, display));
    std::uint32_t fid = s.file_id(display);
    detail::claim_line(s, fid, 1);
    detail::emit(s, tf->guard->skeleton, fid, 0);
    return;
  }
  detail::trace(s, current_file, line, "pp:include", "opening: " + display);
  // Macros defined in the file view its text after it ends, and the cache
  // may drop it meanwhile.
  s.hold(tf);
  for (const auto& u : tf->ucn_errors)
    detail::error(s, display, u.line, u.column,
                  u.escape + " is not a valid universal character (C99 \xC2\xA7" "6.4.3p2)");
  if (tf->unclosed_comment)
    detail::error(s, display, tf->unclosed_comment->first, tf->unclosed_comment->second,
                  "unterminated comment");
  process_directives(s, tf->tokens, display, depth);
}

void open_found_file(PpState& s, const std::string& candidate,
                     std::shared_ptr<const std::string> text, std::string_view current_file,
                     std::uint32_t line, std::uint32_t depth) {
  std::string canonical = candidate;
  if (auto c = s.fs->canonicalize(candidate); c.ok()) canonical = c.value();
  if (s.once_files.contains(canonical)) {
    detail::trace(s, current_file, line, "pp:include", "skipped (pragma once): " + candidate);
    return;
  }
  s.included_files.push_back(canonical);
  s.included_found.push_back(candidate);
  const std::uint32_t cfid = s.file_id(current_file);
  const std::uint32_t dfid = s.file_id(candidate);
  if (s.line_markers) {
    detail::emit_newline(s, cfid, 0);
    detail::emit(s, fmt::format("# 1 \"{}\"", escape_file_name(candidate)), dfid, 0);
    detail::emit_newline(s, dfid, 1);
  }
  open_include(s, canonical, std::move(text), candidate, current_file, line, depth + 1);
  if (s.line_markers) {
    detail::emit_newline(s, dfid, 0);
    detail::emit(s, fmt::format("# {} \"{}\"", line + 1, escape_file_name(current_file)), cfid, 0);
    detail::emit_newline(s, cfid, line + 1);
    s.wrote_return_marker = true;
  }
}

// Searches, in order, the including file's directory (quoted form only), the quote, include and
// system directories, the built-in and freestanding headers, the after directories, and last the
// hosted library headers. The first hit ends the search.
void resolve_include(PpState& s, const std::vector<PpToken>& operand,
                     std::string_view current_file, std::uint32_t line, std::uint32_t depth,
                     bool is_next) {
  auto trimmed = [](std::string h) {
    auto b = h.find_first_not_of(" \t\n\r\f\v");
    if (b == std::string::npos) return std::string();
    auto e = h.find_last_not_of(" \t\n\r\f\v");
    return h.substr(b, e - b + 1);
  };
  std::string h = trimmed(tokens_text(operand));
  auto well_formed = [](const std::string& x) {
    return x.size() >= 2 && ((x.front() == '"' && x.back() == '"') ||
                             (x.front() == '<' && x.back() == '>'));
  };
  // The operand is tried as written first, so <sys/a.h> is not altered by a macro named sys. Only
  // an operand that is no header name yet, such as HDR defined as "a.h", is expanded.
  if (!well_formed(h)) {
    // Expansion takes __LINE__ and the position of its errors from here, so it must be set to the
    // directive's line beforehand.
    s.current_line = line;
    h = trimmed(tokens_text(expand_macros(s, operand, {}, 0)));
  }
  if (!well_formed(h)) {
    detail::error(s, current_file, line, 0, "malformed #include: " + h);
    return;
  }
  const bool angle = h.front() == '<';
  const std::string name = h.substr(1, h.size() - 2);
  const auto& sp = *s.search_paths;
  std::vector<std::string> dirs;
  if (!angle) {
    // A forced include is looked for in the working directory first, as if
    // written in a file there; the unit's own directory is not searched.
    dirs.push_back(s.forced_include_line && depth == 0 ? std::string() : parent_of(current_file));
    dirs.insert(dirs.end(), sp.quote_dirs.begin(), sp.quote_dirs.end());
  }
  dirs.insert(dirs.end(), sp.include_dirs.begin(), sp.include_dirs.end());
  dirs.insert(dirs.end(), sp.system_dirs.begin(), sp.system_dirs.end());
  const bool from_builtin = is_builtin_name(current_file);
  if (is_next) {
    if (from_builtin) {
      // A built-in header comes after all these directories in the search, so continuing from one
      // leaves none of them. The built-in lookups are skipped below as well, leaving the after
      // directories and the hosted headers.
      dirs.clear();
    } else {
      std::string cur_parent = parent_of(current_file);
      std::optional<std::string> canon_cur;
      if (auto c = s.fs->canonicalize(std::string(current_file)); c.ok()) canon_cur = c.value();
      std::optional<std::size_t> match;
      // Finds the first directory the current file may have come from and drops it with all before
      // it. For <a.h> included from inc/a.h with the list inc, sys, the match is 0 and only sys
      // remains. Without a match the whole list is searched.
      for (std::size_t k = 0; k < dirs.size() && !match; ++k) {
        std::string cand = join_path(dirs[k], name);
        if (same_path(cand, current_file) || same_path(dirs[k], cur_parent)) {
          match = k;
        } else if (canon_cur) {
          // Paths that differ as written may still meet through links, so the canonical forms are
          // compared too: either the candidate is the current file, or the current file lies
          // somewhere below the directory.
          auto cc = s.fs->canonicalize(cand);
          auto cd = s.fs->canonicalize(dirs[k]);
          if ((cc.ok() && same_path(cc.value(), *canon_cur)) ||
              (cd.ok() && lies_under(*canon_cur, cd.value())))
            match = k;
        }
      }
      if (match) dirs.erase(dirs.begin(), dirs.begin() + static_cast<std::ptrdiff_t>(*match + 1));
    }
  }
  // True means the search is over, not that the file was opened. A file that exists but cannot be
  // read is reported and ends the search, so a header of the same name further on is not silently
  // taken instead.
  auto try_candidate = [&](const std::string& cand) -> bool {
    auto r = read_include_file(s, cand);
    if (r.kind == ReadOutcome::Kind::Found) {
      open_found_file(s, cand, std::move(r.text), current_file, line, depth);
      return true;
    }
    if (r.kind == ReadOutcome::Kind::Error) {
      detail::error(s, current_file, line, 0,
                    fmt::format("cannot read include \"{}\": {}", cand, r.error));
      return true;
    }
    return false;
  };
  for (const auto& d : dirs)
    if (try_candidate(join_path(d, name))) return;
  auto open_builtin = [&](std::string_view text) {
    // The bracketed name serves as display name and cache key, and is how is_builtin_name later
    // recognises includes made from within this header.
    std::string display = "<" + name + ">";
    open_include(s, display, std::make_shared<const std::string>(text), display, current_file,
                 line, depth + 1);
  };
  if (!sp.nostdinc && !(is_next && from_builtin)) {
    if (auto t = builtin_header_text(name)) return open_builtin(*t);
    if (auto t = freestanding_header_text(name)) return open_builtin(*t);
  }
  for (const auto& d : sp.after_dirs)
    if (try_candidate(join_path(d, name))) return;
  bool library_header = false;
  if (!sp.nostdinc) {
    // Hosted mode is read from the macro's replacement list: its first significant token must be
    // exactly 1. If the macro is undefined or its body is empty, first stays null and the header
    // is not opened.
    auto it = s.macros.find(std::string_view("__STDC_HOSTED__"));
    const PpToken* first = nullptr;
    if (it != s.macros.end()) {
      for (const auto& b : it->second.body)
        if (is_significant(b)) {
          first = &b;
          break;
        }
    }
    auto t = hosted_header_text(name);
    if (t && first && first->text == "1") return open_builtin(*t);
    // Reached only when the header was not opened, so true here means that it exists but hosted
    // mode is off, which selects the longer message below.
    library_header = t.has_value();
  }
  detail::trace(s, current_file, line, "pp:include",
                fmt::format("not found: {} (searched {} path(s))", name, dirs.size()));
  // The C library's headers come with the hosted mode; say so, since a
  // first program often includes one without it.
  detail::error(s, current_file, line, 0,
                name + (library_header ? ": No such file or directory (a C library header: "
                                         "compile with --hosted)"
                                       : ": No such file or directory"));
}

}  // namespace cc_core::pp
