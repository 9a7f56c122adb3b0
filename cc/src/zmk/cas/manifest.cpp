// Manifest lines: "ZMK_TARGET_MANIFEST_V1", "CONFIG {digest}",
// "DIR {digest} {1|0} {dir}", "INPUT {size} {digest} {path}",
// "OUTPUT {size} {digest} {path}" and "END".
#include "zmk/cas/manifest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <set>

#include "zmk/cas/debug_text.hpp"
#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace cc::cas {
namespace {

namespace zp = zmk::graph;

// Decides whether a target can be left unbuilt, and keeps track of the files that builds have
// written. After a build, write_target_manifest stores a digest of the target's configuration, of
// its globbed directories and of its input and output files; target_is_fresh later computes them
// again and answers false at the first difference. Both find the manifest through
// target_manifest_path, so name, platform, configuration and output path must agree between the
// two calls. Outputs of file actions also go into a separate record, and recorded_outputs joins
// that record with the OUTPUT lines of the manifests.
constexpr std::string_view kMagic = "ZMK_TARGET_MANIFEST_V1";
// The files the file actions wrote, one path a line: a group target's
// actions have no manifest of their own, and a failed target's have none yet.
constexpr std::string_view kActionRecord = "file_actions.rec";

// The tag is hashed into the configuration digest, so a changed tag makes the manifests of that
// kind of target stale.
std::string_view kind_tag(zmk::TargetKind k) {
  switch (k) {
    case zmk::TargetKind::Executable: return "exe";
    case zmk::TargetKind::Library: return "lib";
    case zmk::TargetKind::Object: return "obj";
    case zmk::TargetKind::Group: return "grp";
  }
  return "exe";
}

// Makes a name fit for a file name: "a/b é" becomes "a_b__", with one "_" each for the slash, the
// blank and the two-byte é. Different names can end up equal, which is why target_manifest_path
// adds a hash.
std::string sanitised(std::string_view name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += '_';
    // One "_" per character: skip a UTF-8 sequence's continuation bytes.
    ++i;
    while (c >= 0x80 && i < name.size() && (static_cast<unsigned char>(name[i]) & 0xc0) == 0x80) ++i;
  }
  return out;
}

// Drops repeated paths but keeps the order of first adding. Paths are compared by path_key, while
// list keeps the normalised spelling that came first.
struct UniquePaths {
  std::set<std::string> seen;
  std::vector<std::string> list;
  void add(std::string_view path) {
    std::string n = zp::normalize_path(path);
    if (seen.insert(zp::path_key(n)).second) list.push_back(std::move(n));
  }
};

// Appends one tagged entry per file or directory, with its path relative to root. On a directory
// that cannot be read it returns false and leaves out partly filled, so the caller must discard
// it.
bool collect_tree_entries(fs::FileSystem& fs, const std::string& root, const std::string& dir, bool recursive,
                          std::vector<std::string>& out) {
  auto entries = fs.read_dir(dir);
  if (!entries) return false;
  for (const fs::DirEntry& e : *entries) {
    // Skips entries of these names at every level, files as well as directories, so that what is
    // written below them does not alter the digest. The name of the root itself is not tested.
    if (fs::is_valid_utf8(e.name) && (e.name == ".git" || e.name == "build" || e.name == ".zmk-cache")) continue;
    std::string_view rel = e.path;
    // Cutting off the root keeps its location out of the digest: with root "src", the entry
    // "src/a/b.c" is listed as "F:a/b.c". A path that does not start with root stays whole.
    if (rel.substr(0, root.size()) == root) {
      rel.remove_prefix(root.size());
      while (!rel.empty() && (rel.front() == '/' || rel.front() == '\\')) rel.remove_prefix(1);
    }
    const std::string text = zp::to_slash_path(rel);
    if (e.metadata.is_dir()) {
      out.push_back("D:" + text);
      // root is passed on unchanged, so deeper entries are still named from the top and not from
      // their own directory.
      if (recursive && !collect_tree_entries(fs, root, e.path, recursive, out)) return false;
    } else {
      out.push_back("F:" + text);
    }
  }
  return true;
}

// Accepts one leading "+", so "+12" gives 12, but "+" alone, a sign of minus or a blank gives
// nothing. A number beyond 64 bits makes from_chars report an error and gives nothing too.
std::optional<std::uint64_t> parse_size(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// The non-empty lines of a record.
std::vector<std::string_view> record_lines(std::string_view text) {
  // The lines are views into text, so the caller's buffer must outlive them.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    if (const std::string_view line = zmk::trim(text.substr(0, nl)); !line.empty()) lines.push_back(line);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return lines;
}

// The outputs the file actions and staging of a target write.
void add_action_outputs(const std::vector<zmk::FileAction>& actions, UniquePaths& out) {
  for (const zmk::FileAction& a : actions) {
    if (const auto* c = std::get_if<zmk::ConfigureFile>(&a)) {
      out.add(c->dst);
    } else if (const auto* w = std::get_if<zmk::WriteFile>(&a)) {
      out.add(w->dst);
    } else if (const auto* cp = std::get_if<zmk::CopyFiles>(&a)) {
      for (const std::string& src : cp->sources) {
        const std::string name = zp::file_name(src);
        // With flatten set or no base_dir, only the file name survives; a source without a file
        // name then adds no output.
        if (cp->flatten || !cp->base_dir) {
          if (!name.empty()) out.add(zp::join_path(cp->dst_dir, name));
          continue;
        }
        const std::string base = zp::normalize_path(*cp->base_dir);
        const std::string n = zp::normalize_path(src);
        // The separator test stops a base from matching half a name. With base "src" and dst_dir
        // "out", "src/a/b.h" goes to "out/a/b.h", but "srcx/b.h" is not below the base and goes to
        // "out/b.h".
        if (n.size() > base.size() && n.substr(0, base.size()) == base && (n[base.size()] == '/' || n[base.size()] == '\\'))
          out.add(zp::join_path(cp->dst_dir, n.substr(base.size() + 1)));
        else
          out.add(zp::join_path(cp->dst_dir, name.empty() ? src : name));
      }
    }
  }
}

}  // namespace

std::vector<std::string> file_action_outputs(const std::vector<zmk::FileAction>& actions) {
  UniquePaths out;
  add_action_outputs(actions, out);
  // A member of a local is not moved implicitly on return, so the move saves copying the list.
  return std::move(out.list);
}

// Merges paths into the record and never removes any. An unreadable record counts as empty, and
// failures to create the directory or write the file are not reported to the caller.
void record_action_outputs(fs::FileSystem& fs, std::string_view cache_root, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  const std::string dir = zp::join_path(cache_root, "manifests");
  const std::string path = zp::join_path(dir, kActionRecord);
  std::set<std::string> lines;
  if (auto text = fs.read_to_string(path))
    for (std::string_view line : record_lines(*text)) lines.emplace(line);
  // The set only grows, so an unchanged size after the inserts means that every path was known,
  // and the file is not rewritten.
  const std::size_t known = lines.size();
  // Uses the same spelling for a path each time; otherwise one file could be recorded under
  // several lines.
  for (const std::string& p : paths) lines.insert(zp::to_slash_path(zp::normalize_path(p)));
  if (lines.size() == known || !fs.create_dir_all(dir)) return;
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  (void)write_file_atomic(fs, path,
                          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Returns path_key forms, not paths to open: a caller must pass its own path through
// normalize_path and path_key before looking it up. A missing manifests directory gives an empty
// set, and files that cannot be read are skipped.
std::set<std::string> recorded_outputs(fs::FileSystem& fs, std::string_view cache_root) {
  std::set<std::string> keys;
  auto entries = fs.read_dir(zp::join_path(cache_root, "manifests"));
  if (!entries) return keys;
  for (const fs::DirEntry& e : *entries) {
    // Must come before the ".man" test below, which would skip this record because of its ending.
    if (e.metadata.is_file() && e.name == kActionRecord) {
      if (auto text = fs.read_to_string(e.path))
        for (std::string_view path : record_lines(*text)) keys.insert(zp::path_key(zp::normalize_path(path)));
      continue;
    }
    if (!e.metadata.is_file() || !e.name.ends_with(".man")) continue;
    auto text = fs.read_to_string(e.path);
    // Only the start of the file is tested; unlike target_is_fresh, this reader does not ask for
    // the END line.
    if (!text || !text->starts_with(kMagic)) continue;
    std::string_view rest = *text;
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      const std::string_view line = rest.substr(0, nl);
      rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
      if (!line.starts_with("OUTPUT ")) continue;
      // "OUTPUT {size} {digest} {path}": the path is all after the second blank.
      const std::size_t b1 = line.find(' ', 7);
      // In "OUTPUT 12 ab out/my app" the search from 7 finds b1 at 9 and b2 at 12, so the path is
      // "out/my app", its own blank included. A line with fewer blanks is passed over.
      const std::size_t b2 = b1 == std::string_view::npos ? b1 : line.find(' ', b1 + 1);
      if (b2 != std::string_view::npos) keys.insert(zp::path_key(zp::normalize_path(line.substr(b2 + 1))));
    }
  }
  return keys;
}

// Gives the text that target_config_digest hashes for an action. Variables and sources keep their
// given order, so reordering them changes the digest. The opening bracket of each list is put in
// here and the closing one stands in the format string.
std::string debug_text(const zmk::FileAction& action) {
  if (const auto* c = std::get_if<zmk::ConfigureFile>(&action)) {
    std::string vars = "[";
    for (std::size_t i = 0; i < c->vars.size(); ++i)
      vars += fmt::format("{}({}, {})", i ? ", " : "", debug_quoted(c->vars[i].first), debug_quoted(c->vars[i].second));
    return fmt::format("ConfigureFile {{ src: {}, dst: {}, vars: {}] }}", debug_quoted(c->src), debug_quoted(c->dst), vars);
  }
  if (const auto* cp = std::get_if<zmk::CopyFiles>(&action)) {
    std::string sources = "[";
    for (std::size_t i = 0; i < cp->sources.size(); ++i) sources += (i ? ", " : "") + debug_quoted(cp->sources[i]);
    return fmt::format("CopyFiles {{ sources: {}], dst_dir: {}, base_dir: {}, flatten: {} }}", sources,
                       debug_quoted(cp->dst_dir), cp->base_dir ? "Some(" + debug_quoted(*cp->base_dir) + ")" : "None",
                       cp->flatten);
  }
  // std::get throws std::bad_variant_access for any other alternative, so a new kind of action
  // needs its own branch above.
  const auto& w = std::get<zmk::WriteFile>(action);
  return fmt::format("WriteFile {{ dst: {}, content: {} }}", debug_quoted(w.dst), debug_quoted(w.content));
}

// The settings are left out of the name on purpose of reuse: a target with changed settings finds
// its old manifest, fails on the CONFIG line and later overwrites the same file.
std::string target_manifest_path(std::string_view cache_root, const zmk::TargetDef& t, const zmk::BuildGraph& g) {
  CasHasher h = kManifestNameFamily;
  hash_write_str(h, t.name);
  hash_write_str(h, g.platform);
  hash_write_str(h, g.config);
  hash_write_str(h, zp::to_slash_path(t.output));
  // 16 hexadecimal digits are the first 8 bytes of the digest; they tell apart targets such as "a
  // b" and "a_b", whose sanitised names are equal.
  const std::string hex = digest_to_hex(hash_finish(h)).substr(0, 16);
  return zp::join_path(zp::join_path(cache_root, "manifests"), fmt::format("{}-{}.man", sanitised(t.name), hex));
}

// Covers what the build was asked to do, not file contents, which the INPUT and OUTPUT lines
// cover. Writer and checker both call this, so any change in the order or form of the writes makes
// existing manifests stale.
Digest128 target_config_digest(std::string_view program, const zmk::TargetDef& t, const zmk::BuildGraph& g) {
  CasHasher h = kTargetConfigFamily;
  hash_write_str(h, program);
  hash_write_str(h, t.name);
  hash_write_str(h, kind_tag(t.kind));
  hash_write_str(h, t.filename);
  hash_write_str(h, zmk::name(t.format));
  hash_write_str(h, t.ext);
  hash_write_str(h, zp::to_slash_path(t.output));
  hash_write_str(h, g.platform);
  hash_write_str(h, g.config);
  hash_write_str(h, debug_text(t.settings));
  // The count comes first so that the end of the dependencies cannot be confused with the start of
  // the units.
  hash_write_u64(h, t.deps.size());
  for (const std::string& d : t.deps) hash_write_str(h, d);
  hash_write_u64(h, t.units.size());
  // Units share their settings mostly: each shared set is compared and
  // rendered once.
  const zmk::EffectiveSettings* last = nullptr;
  std::string last_text;
  bool last_own = false;
  for (const zmk::BuildUnit& u : t.units) {
    hash_write_str(h, zp::to_slash_path(u.path));
    // Comparing pointers only saves work: two separate but equal settings objects produce the same
    // bytes, since last_own and last_text depend on the values.
    if (u.settings.get() != last) {
      last = u.settings.get();
      last_own = !(*u.settings == t.settings);
      last_text = last_own ? debug_text(*u.settings) : std::string();
    }
    // A unit with the target's settings adds only the byte 0; one with its own adds 1 and then
    // their text.
    hash_write_u8(h, last_own ? 1 : 0);
    if (last_own) hash_write_str(h, last_text);
  }
  for (const auto* dirs : {&g.glob_dirs, &t.glob_dirs})
    for (const std::string& d : *dirs) hash_write_str(h, zp::to_slash_path(d));
  hash_write_u64(h, t.files_stage.size());
  for (const zmk::StageEntry& e : t.files_stage) {
    hash_write_str(h, zp::to_slash_path(e.dst_dir));
    hash_write_u64(h, e.sources.size());
    for (const std::string& s : e.sources) hash_write_str(h, zp::to_slash_path(s));
  }
  for (const auto* actions : {&g.actions, &t.actions})
    for (const zmk::FileAction& a : *actions) hash_write_str(h, debug_text(a));
  return hash_finish(h);
}

// Digests the names in a directory, not the contents: adding, removing or renaming a file changes
// the result, editing one does not. Gives nothing if any directory on the way cannot be read.
std::optional<Digest128> hash_dir_tree(fs::FileSystem& fs, std::string_view dir, bool recursive) {
  std::vector<std::string> entries;
  const std::string root(dir);
  if (!collect_tree_entries(fs, root, root, recursive, entries)) return std::nullopt;
  // Sorting makes the digest independent of the order in which read_dir lists the entries.
  std::sort(entries.begin(), entries.end());
  CasHasher h = kDirTreeFamily;
  hash_write_u64(h, entries.size());
  for (const std::string& e : entries) hash_write_str(h, e);
  return hash_finish(h);
}

// Must run after the outputs exist, because they are hashed here. Any directory or file that
// cannot be hashed ends the call without writing, and an earlier manifest then stays in place.
void write_target_manifest(fs::FileSystem& fs, std::string_view cache_root, std::string_view program,
                           const zmk::TargetDef& t, const zmk::BuildGraph& g, const ManifestLists& lists,
                           StatIndex& index) {
  const std::string path = target_manifest_path(cache_root, t, g);
  if (!fs.create_dir_all(zp::parent_path(path))) return;
  std::string text = std::string(kMagic) + "\n";
  text += fmt::format("CONFIG {}\n", digest_to_hex(target_config_digest(program, t, g)));
  UniquePaths dirs;
  for (const auto* list : {&g.glob_dirs, &t.glob_dirs})
    for (const std::string& d : *list) dirs.add(d);
  for (const std::string& d : dirs.list) {
    // The recursive flag must agree with the "1" in the DIR line, from which target_is_fresh takes
    // its own flag.
    auto digest = hash_dir_tree(fs, d, true);
    if (!digest) return;
    text += fmt::format("DIR {} 1 {}\n", digest_to_hex(*digest), zp::to_slash_path(d));
  }
  UniquePaths inputs;
  for (const std::string& f : g.build_files) inputs.add(f);
  for (const zmk::BuildUnit& u : t.units) {
    inputs.add(u.path);
    for (const std::string& d : u.deps) inputs.add(d);
    // Every listed input has to hash or no manifest is written, so the list file is added only if
    // it exists.
    if (u.settings->opt_size_list && fs.exists(*u.settings->opt_size_list)) inputs.add(*u.settings->opt_size_list);
  }
  if (t.settings.opt_size_list && fs.exists(*t.settings.opt_size_list)) inputs.add(*t.settings.opt_size_list);
  for (const std::string& f : lists.inputs) inputs.add(f);
  for (const std::string& f : t.settings.objects) inputs.add(f);
  if (t.settings.linker_script) inputs.add(*t.settings.linker_script);
  for (const std::string& f : lists.extra_inputs) inputs.add(f);
  for (const zmk::StageEntry& e : t.files_stage)
    for (const std::string& s : e.sources) inputs.add(s);
  for (const auto* actions : {&g.actions, &t.actions})
    for (const zmk::FileAction& a : *actions) {
      if (const auto* c = std::get_if<zmk::ConfigureFile>(&a)) inputs.add(c->src);
      if (const auto* cp = std::get_if<zmk::CopyFiles>(&a))
        for (const std::string& s : cp->sources) inputs.add(s);
    }
  for (const std::string& f : inputs.list) {
    auto e = hash_file_cached(index, fs, f);
    if (!e) return;
    text += fmt::format("INPUT {} {} {}\n", e->size, digest_to_hex(e->digest), zp::to_slash_path(f));
  }
  UniquePaths outputs;
  outputs.add(t.output);
  for (const zmk::StageEntry& e : t.files_stage)
    for (const std::string& s : e.sources)
      if (const std::string name = zp::file_name(s); !name.empty()) outputs.add(zp::join_path(e.dst_dir, name));
  add_action_outputs(g.actions, outputs);
  add_action_outputs(t.actions, outputs);
  for (const std::string& f : lists.extra_outputs) outputs.add(f);
  for (const std::string& f : outputs.list) {
    // The index may still hold an entry from before the build wrote this file; dropping it first
    // keeps an old digest out of the OUTPUT line.
    forget_stat_entry(index, f);
    auto e = hash_file_cached(index, fs, f);
    if (!e) return;
    text += fmt::format("OUTPUT {} {} {}\n", e->size, digest_to_hex(e->digest), zp::to_slash_path(f));
  }
  // target_is_fresh insists on this line, so a text cut short before it never counts as fresh.
  text += "END\n";
  (void)write_file_atomic(fs, path,
                          std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Answers false for whatever it cannot read or parse, so a damaged manifest costs a rebuild at
// worst. Files hashed on the way go through index, which the caller shares between targets.
bool target_is_fresh(fs::FileSystem& fs, std::string_view cache_root, std::string_view program,
                     const zmk::TargetDef& t, const zmk::BuildGraph& g, StatIndex& index) {
  auto text = fs.read_to_string(target_manifest_path(cache_root, t, g));
  if (!text) return false;
  const Digest128 config = target_config_digest(program, t, g);
  bool config_seen = false, output_seen = false, ended = false, first = true;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = zmk::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (first) {
      if (line != kMagic) return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    // No other line is three characters long, so a cut-off "DIR" is refused here. Reading goes on
    // after END, and later lines are checked as well.
    if (line.size() == 3) {
      if (line != "END") return false;
      ended = true;
    } else if (line.size() >= 7 && line.substr(0, 7) == "CONFIG ") {
      // A malformed digest gives an empty optional, which never equals config, so it needs no test
      // of its own.
      if (digest_from_hex(line.substr(7)) != config) return false;
      config_seen = true;
    } else if (line.substr(0, 4) == "DIR ") {
      const std::string_view f = line.substr(4);
      const std::size_t b1 = f.find(' ');
      if (b1 == std::string_view::npos) return false;
      const std::size_t b2 = f.find(' ', b1 + 1);
      if (b2 == std::string_view::npos) return false;
      const auto digest = digest_from_hex(f.substr(0, b1));
      if (!digest) return false;
      const bool recursive = f.substr(b1 + 1, b2 - b1 - 1) == "1";
      // digest is known to hold a value here, so a directory that can no longer be read gives an
      // empty optional and compares as different.
      if (hash_dir_tree(fs, f.substr(b2 + 1), recursive) != digest) return false;
    } else if (line.substr(0, 6) == "INPUT " || line.substr(0, 7) == "OUTPUT ") {
      const bool output = line.front() == 'O';
      const std::string_view f = line.substr(output ? 7 : 6);
      const std::size_t b1 = f.find(' ');
      if (b1 == std::string_view::npos) return false;
      const std::size_t b2 = f.find(' ', b1 + 1);
      if (b2 == std::string_view::npos) return false;
      const auto size = parse_size(f.substr(0, b1));
      const auto digest = digest_from_hex(f.substr(b1 + 1, b2 - b1 - 1));
      if (!size || !digest) return false;
      const std::string p(f.substr(b2 + 1));
      auto meta = fs.metadata(p);
      // A missing file or a different length settles the matter before any content has to be
      // hashed.
      if (!meta || meta->len != *size) return false;
      auto e = hash_file_cached(index, fs, p, *meta);
      if (!e || e->size != *size || e->digest != *digest) return false;
      output_seen |= output;
    } else {
      return false;
    }
  }
  // Matching lines alone are not enough: an empty file, or one without its CONFIG, OUTPUT or END
  // line, passes the loop and is refused here.
  return config_seen && output_seen && ended;
}

}  // namespace cc::cas
