/*
 * Deletes what builds leave on disk, either the cache's own entries or the outputs of a graph's
 * targets. Cache removal first walks what it is about to delete and stops at the first foreign
 * thing, then deletes in a second pass over the same listing. Output removal puts each path
 * through one test against the record of earlier builds and the write scope. The run mark is
 * itself named like a temporary, so a later run that finds one left behind starts the sweep, which
 * goes by the same name pattern.
 */
#include "zmk/clean.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include <unistd.h>

#include "lib/paths.hpp"
#include "zmk/paths.hpp"

namespace cc::actions {
namespace {

// The names the build writes directly below the cache root.
constexpr std::array<std::string_view, 8> kCacheEntries = {"stat_index", "objs", "manifests", "stdlib",
                                                           "ext-obj",    "deps", "variants",  "headers"};

// A temporary file of an interrupted atomic write: ".<name>.tmp.<pid>.<n>".
bool is_temporary(std::string_view name) { return name.starts_with('.') && name.find(".tmp.") != std::string_view::npos; }

// The entries below which the cache's own file names are known: a file of
// another name there was not written by the build.
bool is_cache_file_name(std::string_view entry, std::string_view name) {
  if (is_temporary(name)) return true;
  if (entry == "objs") return name.ends_with(".o") || name.ends_with(".meta");
  if (entry == "manifests") return name.ends_with(".man") || name == "file_actions.rec";
  if (entry == "stdlib") return name.ends_with(".a") || name.ends_with(".sum");
  // No name pattern is kept for the other entries, such as ext-obj or headers, so a plain file of
  // any name passes below them. A symbolic link there is still refused, since the walk tests for
  // links before names.
  return true;
}

// Walks one entry of the cache (iteratively: its depth is the file
// system's) and names the first thing in it the build did not write.
std::optional<std::string> foreign_entry(fs::FileSystem& fs, const fs::DirEntry& top) {
  std::vector<std::string> dirs{top.path};
  while (!dirs.empty()) {
    const std::string dir = std::move(dirs.back());
    dirs.pop_back();
    auto listing = fs.read_dir(dir);
    if (!listing) continue;
    for (const fs::DirEntry& e : *listing) {
      if (e.metadata.is_symlink()) return e.path;
      if (e.metadata.is_dir()) {
        // The top entry's name picks the rule at every depth: objs/ab/x.o is judged as a file of
        // objs and passes, while objs/ab/notes.txt is reported as foreign.
        dirs.push_back(e.path);
      } else if (!is_cache_file_name(top.name, e.name)) {
        return e.path;
      }
    }
  }
  return std::nullopt;
}

bool is_cache_entry(std::string_view name) {
  return is_temporary(name) || std::find(kCacheEntries.begin(), kCacheEntries.end(), name) != kCacheEntries.end();
}

struct Cleaner {
  fs::FileSystem& fs;
  const std::set<std::string>& recorded;
  const WriteScope& scope;

  // The record holds keys, so the path is normalised and turned into its key before the lookup;
  // the scope is asked about the path as given.
  bool ours(const std::string& path) const {
    return recorded.count(zmk::graph::path_key(zmk::graph::normalize_path(path))) && scope.contains(fs, path);
  }
  // Failures are dropped here: a map, symbol or generated file that stays behind does not make the
  // clean fail, unlike a target's output.
  void remove_if_ours(const std::string& path) const {
    if (ours(path) && fs.exists(path)) (void)fs.remove_file(path);
  }
  void remove_generated(const std::vector<zmk::FileAction>& actions) const {
    for (const zmk::FileAction& a : actions) {
      if (const auto* c = std::get_if<zmk::ConfigureFile>(&a)) remove_if_ours(c->dst);
      if (const auto* w = std::get_if<zmk::WriteFile>(&a)) remove_if_ours(w->dst);
    }
  }
};

}  // namespace

Status remove_cache(fs::FileSystem& fs, const std::string& cache_root) {
  if (!fs.exists(cache_root)) return base::ok;
  auto fail = [&](const fs::IoError& e) {
    return base::err(zmk::BuildError(fmt::format("failed to remove cache directory '{}': {}", cache_root, e.text())));
  };
  auto refuse = [&](std::string why) {
    return base::err(zmk::BuildError(fmt::format("refusing to remove cache directory '{}': {}", cache_root, why)));
  };
  // This asks about the link itself. Listing the root would follow it, and the entries removed
  // would be those of another directory.
  if (auto meta = fs.symlink_metadata(cache_root); meta && meta->is_symlink())
    return refuse("it is a symbolic link");
  auto listing = fs.read_dir(cache_root);
  if (!listing) return fail(listing.error());
  // The first pass only looks, so a refusal leaves the cache whole. Names that are not the cache's
  // are passed over here and below.
  for (const fs::DirEntry& entry : *listing) {
    if (!is_cache_entry(entry.name)) continue;
    if (entry.metadata.is_symlink()) return refuse(fmt::format("'{}' is a symbolic link", entry.path));
    if (entry.metadata.is_dir())
      if (auto foreign = foreign_entry(fs, entry))
        return refuse(fmt::format("'{}' was not written by the build", *foreign));
  }
  // A failure ends this pass at once, with the entries before it already gone.
  for (const fs::DirEntry& entry : *listing) {
    if (!is_cache_entry(entry.name)) continue;
    auto removed = entry.metadata.is_dir() ? fs.remove_dir_all(entry.path) : fs.remove_file(entry.path);
    if (!removed) return fail(removed.error());
  }
  // Files of the user's own keep the root in place, and that still counts as success.
  if (auto rest = fs.read_dir(cache_root); rest && rest->empty()) {
    if (auto removed = fs.remove_dir(cache_root); !removed) return fail(removed.error());
  }
  return base::ok;
}

Status clean_outputs(fs::FileSystem& fs, const zmk::BuildGraph& graph, const std::set<std::string>& recorded,
                     const WriteScope& scope) {
  const Cleaner cleaner{fs, recorded, scope};
  for (const zmk::TargetDef& t : graph.targets) {
    if (t.kind == zmk::TargetKind::Group) continue;
    if (cleaner.ours(t.output) && fs.exists(t.output)) {
      if (auto removed = fs.remove_file(t.output); !removed)
        return base::err(
            zmk::BuildError(fmt::format("failed to remove '{}': {}", t.output, removed.error().text())));
    }
    // Without a map file in the settings the name follows the output: out/game.prg gives
    // out/game.map, and the symbol file below is out/game.sym.
    cleaner.remove_if_ours(t.settings.map_file ? *t.settings.map_file : lib::with_extension(t.output, "map"));
    cleaner.remove_if_ours(lib::with_extension(t.output, "sym"));
  }
  cleaner.remove_generated(graph.actions);
  // Groups are included here, although the loop above skips them: they have no output to remove
  // but may have actions that wrote files.
  for (const zmk::TargetDef& t : graph.targets) cleaner.remove_generated(t.actions);
  return base::ok;
}

void remove_manifests(fs::FileSystem& fs, const std::string& cache_root) {
  const std::string dir = zmk::graph::join_path(cache_root, "manifests");
  if (fs.exists(dir)) (void)fs.remove_dir_all(dir);
}


void sweep_cache_temporaries(fs::FileSystem& fs, const std::string& cache_root, fs::SystemTime before) {
  // Temporaries lie beside the files they replace: in the root and in the
  // directories the cache writes below it, one level of shards in objs.
  std::vector<std::string> dirs{cache_root};
  for (std::string_view entry : {"manifests", "stdlib", "objs"}) dirs.push_back(zmk::graph::join_path(cache_root, entry));
  if (auto shards = fs.read_dir(zmk::graph::join_path(cache_root, "objs")))
    for (const fs::DirEntry& e : *shards)
      if (e.metadata.is_dir()) dirs.push_back(e.path);
  for (const std::string& dir : dirs) {
    auto listing = fs.read_dir(dir);
    if (!listing) continue;
    // The comparison is strict: a temporary changed at `before` or later stays, which spares the
    // newer writes of a run going on beside this one.
    for (const fs::DirEntry& e : *listing)
      if (is_temporary(e.name) && e.metadata.is_file() && e.metadata.modified < before) (void)fs.remove_file(e.path);
  }
}

CacheRunMark::CacheRunMark(fs::FileSystem& fs, const std::string& cache_root, fs::SystemTime before) : fs_(fs) {
  // The search comes before this run writes its own mark; the other way round it would find that
  // mark and sweep every time.
  if (auto listing = fs.read_dir(cache_root)) {
    const bool left = std::any_of(listing->begin(), listing->end(),
                                  [](const fs::DirEntry& e) { return is_temporary(e.name); });
    if (left) sweep_cache_temporaries(fs, cache_root, before);
  }
  // Named like a temporary, so that the sweep takes the mark of a run
  // killed before it could remove it.
  const std::string path = zmk::graph::join_path(cache_root, fmt::format(".run.tmp.{}.0", ::getpid()));
  if (!fs.create_dir_all(cache_root)) return;
  // Process 4711 writes an empty .run.tmp.4711.0. The member is set only once the write has
  // succeeded, so the destructor removes nothing when there is no mark.
  if (fs.write(path, std::span<const std::uint8_t>())) path_ = path;
}

CacheRunMark::~CacheRunMark() {
  if (!path_.empty()) (void)fs_.remove_file(path_);
}

}  // namespace cc::actions
