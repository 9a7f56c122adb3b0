// Include expansion: one expanded text and its source map.
//
// Lines are handed out as views into the shared file texts; a new source
// map segment starts whenever the next line comes from another file or is
// not the line after the previous one. An include that cannot be decided
// here stays in the text as an ordinary line for the directive passes.
#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "asm-core/includes.hpp"
#include "asm-core/lexer.hpp"
#include "asm-core/options.hpp"
#include "asm-core/source.hpp"
#include "fs/file_system.hpp"

namespace asm_core {

bool PathLess::operator()(const std::string& a, const std::string& b) const {
  std::size_t i = 0, j = 0;
  while (true) {
    const std::size_t ea = a.find('/', i);
    const std::size_t eb = b.find('/', j);
    const std::string_view ca =
        std::string_view(a).substr(i, ea == std::string::npos ? std::string::npos : ea - i);
    const std::string_view cb =
        std::string_view(b).substr(j, eb == std::string::npos ? std::string::npos : eb - j);
    if (ca != cb) return ca < cb;
    if (ea == std::string::npos || eb == std::string::npos) {
      return ea == std::string::npos && eb != std::string::npos;
    }
    i = ea + 1;
    j = eb + 1;
  }
}

namespace includes {
namespace {

std::vector<std::string_view> components(std::string_view p, std::string& prefix) {
  prefix.clear();
  if (p.size() >= 2 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
      p[1] == ':') {
    prefix.assign(p.substr(0, 2));
    p.remove_prefix(2);
  }
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) prefix.push_back('/');
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i <= p.size()) {
    std::size_t e = p.find_first_of("/\\", i);
    if (e == std::string_view::npos) e = p.size();
    const std::string_view c = p.substr(i, e - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = e + 1;
  }
  return out;
}

std::vector<std::string> dir_paths(const IncludeExpander& ex) {
  std::vector<std::string> out;
  out.reserve(ex.search_dirs.size());
  for (const auto& d : ex.search_dirs) out.push_back(d.path);
  return out;
}

// Hands a line out: the one place where the map and `total` move.
ExpandedLine hand_out(IncludeExpander& ex, ExpandedLine line) {
  const bool same_file = ex.last_file && line.file && *ex.last_file == *line.file;
  if (!same_file || line.line != ex.last_line + 1) {
    error::add_segment(ex.source_map, ex.total, *line.file, line.line);
  }
  ex.last_file = line.file;
  ex.last_line = line.line;
  ex.total += static_cast<std::uint32_t>(line.end - line.start) + 1;
  return line;
}

ExpandedLine owned_line(std::string text, const IncludeFrame& frame) {
  ExpandedLine l;
  l.text = std::make_shared<const std::string>(std::move(text));
  l.start = 0;
  l.end = l.text->size();
  l.file = frame.name;
  l.line = frame.line;
  return l;
}

bool has_word_folded(std::string_view text, std::size_t at, std::string_view lower) {
  if (text.size() - at < lower.size()) return false;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    if ((static_cast<unsigned char>(text[at + k]) | 0x20) != static_cast<unsigned char>(lower[k]))
      return false;
  }
  return true;
}

// Where the line from `from` ends: at its CR or LF, or at the end of the
// text. A plain loop: find_first_of searches its set once for every byte.
std::size_t line_end(std::string_view text, std::size_t from) {
  while (from < text.size() && text[from] != '\n' && text[from] != '\r') ++from;
  return from;
}

std::string_view expand_trim_left(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\f'))
    s.remove_prefix(1);
  return s;
}

}  // namespace

bool paths_equal(std::string_view a, std::string_view b) {
  std::string pa, pb;
  const auto ca = components(a, pa);
  const auto cb = components(b, pb);
  return pa == pb && ca == cb;
}

std::uint16_t dos_date_word(int year, int month, int day) {
  return lib::dos_date_of(LocalClock{year, month, day, 0, 0, 0});
}

std::uint16_t dos_time_word(int hour, int minute, int second) {
  return lib::dos_time_of(LocalClock{1980, 1, 1, hour, minute, second});
}

bool has_inconce_marker(std::string_view text) {
  // Most texts do not name the marker at all; that is told quicker than
  // the line walk below.
  bool named = false;
  for (std::size_t at = 0; at < text.size() && !named; ++at) {
    named = (text[at] | 0x20) == 'i' && has_word_folded(text, at, "inconce");
  }
  if (!named) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t e = line_end(text, i);
    std::string_view line = expand_trim_left(text.substr(i, e - i));
    if (line.size() >= 11) {
      const std::string_view head = line.substr(0, 11);
      if (lib::iequals(head, "opt\tinconce")) return true;
      if (lib::iequals(head, "opt inconce") &&
          (line.size() == 11 || line[11] == ' ' || line[11] == '\t' || line[11] == ';' ||
           line[11] == '*')) {
        return true;
      }
    }
    if (e >= text.size()) break;
    i = e + ((text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ? 2 : 1);
  }
  return false;
}

void push_file(IncludeExpander& ex, std::string text, std::string name) {
  if (text.find('\0') != std::string::npos || text.find('\x1A') != std::string::npos) {
    // Cut where the tokenizer would see the end of input (not inside a
    // comment or a string, where such a byte is only text).
    AsmDiagnosticSink scratch = error::new_sink(error::default_policy());
    AsmLexer lx = lexer::make(text, name, ex.options);
    std::uint32_t end = static_cast<std::uint32_t>(text.size());
    for (;;) {
      const AsmToken t = lexer::next_token(lx, scratch);
      if (t.kind == AsmTokenKind::EndOfInput) {
        end = t.start;
        break;
      }
    }
    text.resize(end);
  }
  if (!in_inactive_region(ex) && !in_undecided_region(ex) && has_inconce_marker(text)) {
    if (!ex.once_set) ex.once_set.emplace();
    ex.once_set->insert(lib::normalize_path(name));
  }
  IncludeFrame f;
  f.text = std::make_shared<const std::string>(std::move(text));
  f.name = std::make_shared<const std::string>(std::move(name));
  ex.stack.push_back(std::move(f));
}

IncludeExpander new_expander(fs::FileSystem& fs, std::string_view text, std::string_view file_name,
                             const std::vector<IncludeDir>& dirs, const PathAliases& aliases,
                             const TokenizerOptions& options, AsmDiagnosticSink sink,
                             std::optional<PathSet> once_set) {
  IncludeExpander ex;
  ex.search_dirs = dirs;
  if (auto root_dir = lib::directory_of(file_name)) {
    const bool listed = std::any_of(dirs.begin(), dirs.end(), [&](const IncludeDir& d) {
      return paths_equal(d.path, *root_dir);
    });
    if (!listed) ex.search_dirs.push_back(IncludeDir{*root_dir, 0});
  }
  ex.path_aliases = aliases;
  ex.fs = &fs;
  ex.options = options;
  ex.sink = std::move(sink);
  ex.once_set = std::move(once_set);
  error::add_segment(ex.source_map, 0, file_name, 1);
  push_file(ex, std::string(text), std::string(file_name));
  ex.last_file = ex.stack.back().name;
  ex.last_line = 0;
  return ex;
}

IncludeExpander new_expander(fs::FileSystem& fs, std::string_view text, std::string_view file_name,
                             const AsmOptions& options) {
  std::vector<IncludeDir> dirs;
  for (const auto& d : options.include_dirs) dirs.push_back(IncludeDir{d, 0});
  return new_expander(fs, text, file_name, dirs, options.path_aliases,
                      dialect::profile_for(options.dialect).options,
                      error::new_sink(options.policy));
}

std::optional<ExpandedLine> next_line(IncludeExpander& ex) {
  for (;;) {
    if (ex.stack.empty()) return std::nullopt;
    const std::size_t fi = ex.stack.size() - 1;
    IncludeFrame& frame = ex.stack[fi];
    const std::string& text = *frame.text;
    if (frame.pos >= text.size()) {
      ex.stack.pop_back();
      continue;
    }
    const std::size_t start = frame.pos;
    const std::size_t e = line_end(text, start);
    std::size_t next = e;
    if (next < text.size())
      next += (text[next] == '\r' && next + 1 < text.size() && text[next + 1] == '\n') ? 2 : 1;
    frame.pos = next;
    ++frame.line;
    ExpandedLine line;
    line.text = frame.text;
    line.start = start;
    line.end = e;
    line.file = frame.name;
    line.line = frame.line;
    const std::string_view raw(text.data() + start, e - start);

    const bool began_in_comment = frame.in_comment;
    const std::string copy = classification_copy(ex, frame, raw);
    const bool block_line = is_block_line(ex, copy);
    classify_blocks(ex, copy);

    const bool inactive = in_inactive_region(ex);
    const bool undecided = in_undecided_region(ex);
    const bool dead = in_dead_repeat(ex);
    const bool star = ex.options.star_comments != 0;

    if (!inactive && !undecided && ex.macro_depth == 0 && !dead) {
      if (auto dir = lib::parse_incdir_directive(copy, star)) {
        ex.search_dirs.push_back(
            IncludeDir{lib::resolve_relative_path(*ex.fs, *frame.name, *dir), 0});
        return hand_out(ex, std::move(line));
      }
    }

    auto inc = lib::parse_include_line(copy, star);
    if (!inc) {
      const std::string_view trimmed = expand_trim_left(copy);
      if (!trimmed.empty() && !is_comment_line(ex, trimmed) && !block_line && !inactive && !dead &&
          !lib::parse_incdir_directive(copy, star)) {
        for (const auto& p : ex.deferred) ex.promoted.insert(p);
      }
      return hand_out(ex, std::move(line));
    }

    const std::string& name = inc->directive.name;
    const auto parent = lib::directory_of(*frame.name);
    const std::string dir = parent && !parent->empty() ? *parent : ".";
    const auto found = lib::find_include_file(*ex.fs, dir, dir_paths(ex), ex.path_aliases, name);
    if (found) ex.dependencies.insert(lib::normalize_path(*found));

    auto replace = [&](std::string replacement,
                       bool hand_out_empty) -> std::optional<ExpandedLine> {
      IncludeFrame& f = ex.stack[fi];
      if (began_in_comment && !f.emitted_in_comment) {
        replacement = replacement.empty() ? "*/" : "*/ " + replacement;
      }
      f.emitted_in_comment = f.in_comment;
      if (replacement.empty() && !hand_out_empty) return std::nullopt;
      ExpandedLine l = owned_line(std::move(replacement), f);
      return hand_out(ex, std::move(l));
    };

    if (ex.macro_depth > 0) {
      if (found) ex.deferred.insert(lib::normalize_path(*found));
      return hand_out(ex, std::move(line));
    }
    if (dead) return hand_out(ex, std::move(line));
    if (inactive) return replace("", true);
    if (undecided) {
      if (found) ex.deferred.insert(lib::normalize_path(*found));
      return hand_out(ex, std::move(line));
    }
    std::optional<std::string> body;
    if (found) body = lib::read_source_text(*ex.fs, *found);
    if (!body) {
      if (ex.condition_depth > 0 && !inc->directive.hash_form) return hand_out(ex, std::move(line));
      const std::string& file = *frame.name;
      // A missing file is an error in either form: an object without the
      // text the source asked for is not what was meant.
      if (inc->directive.hash_form) {
        error::report_error_owned(ex.sink, DiagnosticCategory::FileIo, file, ex.total, ex.total + 1,
                                  fmt::format("#include '{}': file not found; skipped", name));
      } else {
        error::report_error_owned(ex.sink, DiagnosticCategory::FileIo, file, ex.total, ex.total + 1,
                                  fmt::format("cannot find include file '{}'", name));
      }
      return replace("", true);
    }
    const std::string normalized = lib::normalize_path(*found);
    if (ex.promoted.contains(normalized) && (ex.once_set || has_inconce_marker(*body))) {
      return hand_out(ex, std::move(line));
    }
    if (ex.once_set && !ex.once_set->insert(normalized).second) return replace("", true);
    if (ex.depth_limit_reached) return replace("", true);
    if (ex.stack.size() >= kMaxOpenFiles) {
      error::report_error(ex.sink, DiagnosticCategory::FileIo, *frame.name, ex.total, ex.total + 1,
                          "include depth limit exceeded (circular include?)");
      ex.depth_limit_reached = true;
      return replace("", true);
    }
    std::string label = inc->label ? *inc->label : std::string();
    // The replacement belongs to the including frame; settle it before the
    // new frame goes on the stack.
    IncludeFrame& f = ex.stack[fi];
    if (began_in_comment && !f.emitted_in_comment) label = label.empty() ? "*/" : "*/ " + label;
    f.emitted_in_comment = f.in_comment;
    std::optional<ExpandedLine> out;
    if (!label.empty()) out = owned_line(std::move(label), f);
    push_file(ex, std::move(*body), *found);
    if (out) return hand_out(ex, std::move(*out));
  }
}

namespace {

// One byte of the scan below: false when the text at `at` needs the line
// walk (a CR, a byte that ends the input, the name include, GET or incdir).
bool plain_byte(std::string_view text, std::size_t at, bool& names_inconce) {
  const char c = text[at];
  if (c == '\r' || c == '\0' || c == '\x1A') return false;
  const char l = static_cast<char>(c | 0x20);
  if (l == 'i') {
    if (has_word_folded(text, at, "include") || has_word_folded(text, at, "incdir")) return false;
    if (has_word_folded(text, at, "inconce")) names_inconce = true;
  }
  return !(l == 'g' && has_word_folded(text, at, "get"));
}

// Sixteen bytes at a time: a block is looked at byte by byte only when it
// holds a CR, a NUL or a ^Z, or starts "in" or "ge" (in any case) at one of
// its bytes; every name the byte test looks for begins with one of those.
using Block = unsigned char __attribute__((vector_size(16)));

bool block_needs_look(const char* p) {
  Block here;
  Block next;
  std::memcpy(&here, p, sizeof here);
  std::memcpy(&next, p + 1, sizeof next);
  const Block a = here | 0x20;
  const Block b = next | 0x20;
  const auto hits = ((a == 'i') & (b == 'n')) | ((a == 'g') & (b == 'e')) | (here == '\r') |
                    (here == 0) | (here == 0x1A);
  std::uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// A text that names no include, GET or include directory, breaks its lines
// with LF alone and holds no byte that ends the input expands to itself
// (with a final line break): the line-by-line walk has nothing to do.
// `names_inconce` tells whether the include-once marker may be there.
bool expands_to_itself(std::string_view text, bool& names_inconce) {
  names_inconce = false;
  std::size_t i = 0;
  // A block reads one byte past its end.
  for (; i + sizeof(Block) < text.size(); i += sizeof(Block)) {
    if (!block_needs_look(text.data() + i)) continue;
    for (std::size_t j = i; j < i + sizeof(Block); ++j) {
      if (!plain_byte(text, j, names_inconce)) return false;
    }
  }
  for (; i < text.size(); ++i) {
    if (!plain_byte(text, i, names_inconce)) return false;
  }
  return true;
}

}  // namespace

Finished finish(IncludeExpander&& ex) {
  return Finished{std::move(ex.source_map), std::move(ex.sink), std::move(ex.once_set)};
}

IncludeExpansion expand_includes(fs::FileSystem& fs, std::string_view text,
                                 std::string_view file_name, const std::vector<IncludeDir>& dirs,
                                 const PathAliases& aliases, const TokenizerOptions& options,
                                 AsmDiagnosticSink& sink) {
  IncludeExpansion out;
  bool names_inconce = false;
  if (expands_to_itself(text, names_inconce)) {
    if (text.empty() || text.back() == '\n') {
      out.unchanged = text;
    } else {
      out.built.reserve(text.size() + 1);
      out.built.assign(text);
      out.built.push_back('\n');
    }
    error::add_segment(out.source_map, 0, file_name, 1);
    if (names_inconce && has_inconce_marker(text))
      out.once_set.emplace().insert(lib::normalize_path(file_name));
    return out;
  }
  AsmDiagnosticSink moved = std::move(sink);
  sink = error::new_sink(moved.policy);
  IncludeExpander ex = new_expander(fs, text, file_name, dirs, aliases, options, std::move(moved));
  out.built.reserve(text.size());
  while (auto line = next_line(ex)) {
    out.built.append(line->view());
    out.built.push_back('\n');
  }
  out.dependencies = std::move(ex.dependencies);
  Finished f = finish(std::move(ex));
  sink = std::move(f.sink);
  out.source_map = std::move(f.source_map);
  out.once_set = std::move(f.once_set);
  return out;
}

std::pair<std::string, SourceMap> expand_includes_inline(fs::FileSystem& fs, std::string_view text,
                                                         std::string_view file_name,
                                                         const std::vector<IncludeDir>& dirs,
                                                         const TokenizerOptions& options,
                                                         std::optional<PathSet>& once_set,
                                                         AsmDiagnosticSink& sink) {
  AsmDiagnosticSink moved = std::move(sink);
  sink = error::new_sink(moved.policy);
  IncludeExpander ex =
      new_expander(fs, text, file_name, dirs, {}, options, std::move(moved), std::move(once_set));
  std::string out;
  out.reserve(text.size());
  while (auto line = next_line(ex)) {
    out.append(line->view());
    out.push_back('\n');
  }
  Finished f = finish(std::move(ex));
  sink = std::move(f.sink);
  once_set = std::move(f.once_set);
  return {std::move(out), std::move(f.source_map)};
}

}  // namespace includes
}  // namespace asm_core
