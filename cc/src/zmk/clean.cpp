#include "zmk/clean.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "lib/paths.hpp"
#include "zmk/paths.hpp"

namespace cc::actions {
namespace {

// The names the build writes directly below the cache root.
constexpr std::array<std::string_view, 8> kCacheEntries = {"stat_index", "objs", "manifests", "stdlib",
                                                           "ext-obj",    "deps", "variants",  "headers"};

// A temporary file of an interrupted atomic write: ".<name>.tmp.<pid>.<n>".
bool is_temporary(std::string_view name) { return name.starts_with('.') && name.find(".tmp.") != std::string_view::npos; }

void remove_if_exists(fs::FileSystem& fs, const std::string& path) {
  if (fs.exists(path)) (void)fs.remove_file(path);
}

void remove_generated(fs::FileSystem& fs, const std::vector<zmk::FileAction>& actions) {
  for (const zmk::FileAction& a : actions) {
    if (const auto* c = std::get_if<zmk::ConfigureFile>(&a)) remove_if_exists(fs, c->dst);
    if (const auto* w = std::get_if<zmk::WriteFile>(&a)) remove_if_exists(fs, w->dst);
  }
}

}  // namespace

Status remove_cache(fs::FileSystem& fs, const std::string& cache_root) {
  if (!fs.exists(cache_root)) return base::ok;
  auto fail = [&](const fs::IoError& e) {
    return base::err(zmk::BuildError(fmt::format("failed to remove cache directory '{}': {}", cache_root, e.text())));
  };
  auto listing = fs.read_dir(cache_root);
  if (!listing) return fail(listing.error());
  for (const fs::DirEntry& entry : *listing) {
    const bool ours = is_temporary(entry.name) ||
                      std::find(kCacheEntries.begin(), kCacheEntries.end(), entry.name) != kCacheEntries.end();
    if (!ours) continue;
    auto removed = entry.metadata.is_dir() ? fs.remove_dir_all(entry.path) : fs.remove_file(entry.path);
    if (!removed) return fail(removed.error());
  }
  if (auto rest = fs.read_dir(cache_root); rest && rest->empty()) {
    if (auto removed = fs.remove_dir(cache_root); !removed) return fail(removed.error());
  }
  return base::ok;
}

Status clean_outputs(fs::FileSystem& fs, const zmk::BuildGraph& graph) {
  for (const zmk::TargetDef& t : graph.targets) {
    if (t.kind == zmk::TargetKind::Group) continue;
    if (fs.exists(t.output)) {
      if (auto removed = fs.remove_file(t.output); !removed)
        return base::err(
            zmk::BuildError(fmt::format("failed to remove '{}': {}", t.output, removed.error().text())));
    }
    remove_if_exists(fs, t.settings.map_file ? *t.settings.map_file : lib::with_extension(t.output, "map"));
    remove_if_exists(fs, lib::with_extension(t.output, "sym"));
  }
  remove_generated(fs, graph.actions);
  for (const zmk::TargetDef& t : graph.targets) remove_generated(fs, t.actions);
  return base::ok;
}

void remove_manifests(fs::FileSystem& fs, const std::string& cache_root) {
  const std::string dir = zmk::graph::join_path(cache_root, "manifests");
  if (fs.exists(dir)) (void)fs.remove_dir_all(dir);
}

}  // namespace cc::actions
