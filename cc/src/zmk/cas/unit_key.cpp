// Unit cache keys and the assembly dependency scan.
#include "zmk/cas/unit_key.hpp"

#include "zmk/cas/debug_text.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace cc::cas {
namespace {

namespace zp = zmk::graph;

// Computes the cache key of a build unit and finds the files an assembly source names.
// unit_cache_key feeds the program, the unit's kind, path and settings, its source and each
// dependency's digest into one hash; the dependencies must already be in `unit.deps`.
// scan_dependencies reads a source line by line: directive_of recognises the directive,
// operand_name extracts the file name, and the name is then looked for in the search directories.
// It does not open the files it finds, so what they include in turn is not listed.
bool is_blank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Compares with paths_equal, not as plain strings, and keeps the first spelling and the order of
// discovery.
void add_unique(std::vector<std::string>& list, std::string path) {
  for (const std::string& p : list)
    if (zp::paths_equal(p, path)) return;
  list.push_back(std::move(path));
}

bool is_relative(const std::string& p) { return !zp::is_absolute_path(zp::host_flavor(), p); }

// The name an operand gives: inside <>, inside quotes, or up to a blank,
// "," or ";"; backslashes made slashes.
std::string operand_name(std::string_view op) {
  std::string_view name;
  // `op` must not be empty; scan_dependencies checks this before the call. Without a closing mark,
  // the whole rest of the operand is the name.
  if (op.front() == '<') {
    op.remove_prefix(1);
    name = op.substr(0, op.find('>'));
  } else if (op.front() == '"' || op.front() == '\'') {
    const char q = op.front();
    op.remove_prefix(1);
    name = op.substr(0, op.find(q));
  } else {
    // An unquoted operand such as `gfx\logo.bin,32` ends at the comma and gives "gfx/logo.bin".
    std::size_t end = 0;
    while (end < op.size() && !is_blank(static_cast<unsigned char>(op[end])) && op[end] != ',' && op[end] != ';') ++end;
    name = op.substr(0, end);
  }
  std::string out(name);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

// The directive and operand of a line, if it has an include-like one.
std::optional<std::pair<std::string, std::string_view>> directive_of(std::string_view line) {
  // Matches in any letter case. A longer word such as "#included" fails the test of the ninth
  // character and goes on to the word split below.
  if (line.size() > 7 && line.front() == '#' && zmk::ascii_lower(line.substr(1, 7)) == "include") {
    if (line.size() == 8) return std::pair<std::string, std::string_view>{"#include", {}};
    const char c = line[8];
    if (is_blank(static_cast<unsigned char>(c)) || c == '"' || c == '\'' || c == '<')
      return std::pair<std::string, std::string_view>{"#include", zmk::trim(line.substr(8))};
  }
  auto first = split_first_word(line);
  if (!first) return std::nullopt;
  if (is_include_directive(first->first)) return std::pair{zmk::ascii_lower(first->first), zmk::trim(first->second)};
  // A label may stand before the directive: in `logo: incbin "logo.bin"` the second word is the
  // directive.
  auto second = split_first_word(first->second);
  if (!second) return std::nullopt;
  if (is_include_directive(second->first)) return std::pair{zmk::ascii_lower(second->first), zmk::trim(second->second)};
  return std::nullopt;
}

}  // namespace

// True when the result can depend on the directory the compiler runs in: debug is on, or one of
// the search paths, forced includes or the size list is relative. unit_cache_key does not call
// this; it hashes the directory whenever `context.current_dir` is set.
bool key_needs_current_dir(const zmk::EffectiveSettings& s) {
  if (s.debug) return true;
  for (const auto* list : {&s.includes, &s.sys_includes, &s.quote_includes, &s.idirafter_includes, &s.force_includes})
    for (const std::string& p : *list)
      if (is_relative(p)) return true;
  return s.opt_size_list && is_relative(*s.opt_size_list);
}

// These tags enter the cache key, so changing one makes the stored objects of that kind
// unreachable.
std::string_view kind_tag(zmk::UnitKind kind) {
  switch (kind) {
    case zmk::UnitKind::C: return "c";
    case zmk::UnitKind::AsmPp: return "asm_pp";
    case zmk::UnitKind::Asm: return "asm_raw";
    case zmk::UnitKind::Object: return "obj";
    case zmk::UnitKind::Archive: return "ar";
  }
  return "c";
}

std::optional<Digest128> unit_cache_key(const zmk::BuildUnit& unit, std::span<const std::uint8_t> source,
                                        const KeyContext& context, StatIndex& index, fs::FileSystem& fs) {
  // The order of the writes below is part of the key: reordering them changes the key of every
  // unit.
  CasHasher h = kUnitKeyFamily;
  hash_write_str(h, context.program);
  hash_write_str(h, kind_tag(unit.kind));
  hash_write_str(h, zp::to_slash_path(unit.path));
  hash_write_str(h, debug_text(*unit.settings));
  hash_write_str(h, context.source_name);
  if (context.current_dir) {
    // The leading 1 or 0 keeps a key with a directory apart from one without.
    hash_write_u8(h, 1);
    hash_write_str(h, zp::to_slash_path(*context.current_dir));
  } else {
    hash_write_u8(h, 0);
  }
  if (unit.settings->opt_size_list)
    if (auto e = hash_file_cached(index, fs, *unit.settings->opt_size_list)) hash_write(h, e->digest);
  hash_write(h, hash128(source));
  hash_write_u64(h, unit.deps.size());
  for (const std::string& dep : unit.deps) {
    auto e = hash_file_cached(index, fs, dep);
    // Without the digest of a dependency the unit gets no key at all.
    if (!e) return std::nullopt;
    hash_write_str(h, zp::to_slash_path(dep));
    hash_write(h, e->digest);
  }
  return hash_finish(h);
}

bool is_include_directive(std::string_view word) {
  const std::string w = zmk::ascii_lower(word);
  // The whole word must match, so "includes" is not a directive, while "INCBIN" is.
  for (const char* d : {"#include", ".include", "include", ".incbin", "incbin", ".incdir", "incdir"})
    if (w == d) return true;
  return false;
}

std::optional<std::pair<std::string_view, std::string_view>> split_first_word(std::string_view text) {
  while (!text.empty() && is_blank(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  std::size_t cut = 0;
  // Quotes and "<" end the word too, so `incbin"a.bin"` splits into `incbin` and `"a.bin"`. Text
  // that starts with one of them has no first word.
  while (cut < text.size() && !is_blank(static_cast<unsigned char>(text[cut])) && text[cut] != '"' &&
         text[cut] != '\'' && text[cut] != '<')
    ++cut;
  if (cut == 0) return std::nullopt;
  return std::pair{text.substr(0, cut), text.substr(cut)};
}

std::vector<std::string> scan_dependencies(std::string_view source, std::string_view unit_path,
                                           const std::vector<std::string>& include_dirs, fs::FileSystem& fs) {
  const std::string base = zp::parent_path(unit_path);
  std::vector<std::string> dirs, result;
  while (!source.empty()) {
    const std::size_t nl = source.find('\n');
    std::string_view line = source.substr(0, nl);
    source = nl == std::string_view::npos ? std::string_view() : source.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = zmk::trim(line);
    // Whole-line comments are skipped, so a directive inside one adds no dependency.
    if (line.empty() || line.front() == '*' || line.front() == ';' || line.substr(0, 2) == "//") continue;
    auto d = directive_of(line);
    if (!d || d->second.empty() || d->second.front() == ';') continue;
    const std::string name = operand_name(d->second);
    if (name.empty()) continue;
    // The order decides which file wins: the unit's own directory, then the directories of earlier
    // incdir lines, then the given ones. An incdir line therefore affects only the lines after it.
    std::vector<std::string> candidates{base};
    candidates.insert(candidates.end(), dirs.begin(), dirs.end());
    candidates.insert(candidates.end(), include_dirs.begin(), include_dirs.end());
    std::optional<std::string> match;
    for (const std::string& dir : candidates) {
      std::string p = zp::normalize_path(dir.empty() ? std::string_view(name) : zp::join_path(dir, name));
      if (fs.exists(p)) {
        match = std::move(p);
        break;
      }
    }
    // A name found in none of the directories is passed over without an error.
    if (!match) continue;
    // An incdir operand names a directory, so it extends the search and is not itself a
    // dependency.
    add_unique(d->first == ".incdir" || d->first == "incdir" ? dirs : result, std::move(*match));
  }
  return result;
}

}  // namespace cc::cas
