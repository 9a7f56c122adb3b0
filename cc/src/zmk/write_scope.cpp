// Where a build may write: paths resolved after symbolic links against the
// project directory and the directories the user named, and the inputs no
// write may replace. A path is resolved from its longest existing part, so
// a file that does not exist yet is judged by the directory it would go in,
// and a link anywhere on the way (the file itself included) by its target.
#include "zmk/write_scope.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include "lib/paths.hpp"
#include "zmk/cas/manifest.hpp"
#include "zmk/paths.hpp"

namespace cc::actions {
namespace {

namespace zp = zmk::graph;

// Compares whole components, so "/work/app2" is not taken to lie under "/work/app" as a comparison
// of characters would have it. The size test comes first because std::equal reads as many elements
// of the path as the root has.
bool has_prefix(const std::vector<std::string>& path, const std::vector<std::string>& root) {
  return path.size() >= root.size() && std::equal(root.begin(), root.end(), path.begin());
}

Status refuse(std::string message) { return base::err(zmk::BuildError(std::move(message))); }

}  // namespace

// Climbs from the full path to the first part that exists, collecting the names it drops. For
// "/p/link/out/a.prg", where "link" points to "/q" and has no "out", `rest` becomes {"a.prg",
// "out"}, "/p/link" resolves to "/q", and the names are put back in reverse: "/q/out/a.prg".
std::string resolved_path(fs::FileSystem& fs, std::string_view path) {
  std::string existing = zp::normalize_path(path);
  std::vector<std::string> rest;  // the names below `existing`, last first
  for (;;) {
    // Looks at the link itself, not its target. A dangling link therefore counts as existing and
    // fails in canonicalize, instead of being climbed past as a missing name.
    if (fs.symlink_metadata(existing)) {
      auto real = fs.canonicalize(existing);
      if (!real) return {};
      std::string out = *real;
      for (auto it = rest.rbegin(); it != rest.rend(); ++it) out = zp::join_path(out, *it);
      return zp::normalize_path(out);
    }
    const std::string parent = zp::parent_path(existing);
    const std::string name = zp::file_name(existing);
    // No part of the path exists and there is nothing left to climb to, so there is no link to
    // follow either.
    if (parent.empty() || parent == existing || name.empty()) return zp::normalize_path(path);
    rest.push_back(name);
    existing = parent;
  }
}

WriteScope::WriteScope(fs::FileSystem& fs, const zmk::BuildGraph& graph, const std::vector<std::string>& user_dirs)
    : project_dir_(graph.project_dir) {
  auto add_root = [&](std::string_view dir) {
    const std::string r = resolved_path(fs, dir);
    // A root that does not resolve is dropped, which only narrows the scope. Stored without
    // components it would do the opposite, since has_prefix holds for every path then.
    if (!r.empty()) roots_.push_back(zp::path_components(r));
  };
  add_root(graph.project_dir);
  for (const std::string& d : user_dirs) add_root(d);

  // Units share their headers: each path is resolved once. Inputs share
  // their directories too: a file that is no link resolves to its resolved
  // directory and its name, so one look at the file itself is enough.
  boost::unordered_flat_set<std::string> seen;
  boost::unordered_flat_map<std::string, std::string> resolved_dirs;
  auto add_input = [&](std::string_view p) {
    const std::string path = zp::normalize_path(p);
    std::string key = zp::path_key(path);
    if (!seen.insert(key).second) return;
    std::string r;
    const std::string dir = zp::parent_path(path), name = zp::file_name(path);
    const auto own = fs.symlink_metadata(path);
    // The short way needs a file that exists, is no link and has a plain name. A missing file, a
    // link or a name of ".." goes through resolved_path in full.
    if (own && !own->is_symlink() && !dir.empty() && name != "..") {
      auto at = resolved_dirs.find(dir);
      if (at == resolved_dirs.end()) at = resolved_dirs.emplace(dir, resolved_path(fs, dir)).first;
      // A directory that resolves to itself leaves the path as it is.
      if (at->second == dir && zp::is_normal_path(path)) {
        // The key made from the path as written is already the key of the resolved path here.
        // `seen` holds its own copy, so this one can be moved.
        inputs_.insert(std::move(key));
        return;
      }
      if (!at->second.empty()) r = zp::normalize_path(zp::join_path(at->second, name));
    } else {
      r = resolved_path(fs, path);
    }
    if (!r.empty()) inputs_.insert(zp::path_key(r));
  };
  // Gathers what the build reads: build files, templates, copied sources, units with their
  // dependencies, and linker scripts. A WriteFile action carries its text in the graph and adds
  // nothing.
  for (const std::string& f : graph.build_files) add_input(f);
  auto add_action_inputs = [&](const std::vector<zmk::FileAction>& actions) {
    for (const zmk::FileAction& a : actions) {
      if (const auto* c = std::get_if<zmk::ConfigureFile>(&a)) add_input(c->src);
      if (const auto* cp = std::get_if<zmk::CopyFiles>(&a))
        for (const std::string& s : cp->sources) add_input(s);
    }
  };
  add_action_inputs(graph.actions);
  for (const zmk::TargetDef& t : graph.targets) {
    for (const zmk::BuildUnit& u : t.units) {
      add_input(u.path);
      for (const std::string& d : u.deps) add_input(d);
    }
    if (t.settings.linker_script) add_input(*t.settings.linker_script);
    add_action_inputs(t.actions);
  }
}

// A root itself counts as inside, as equal component lists pass has_prefix; an unresolvable path
// does not.
bool WriteScope::contains(fs::FileSystem& fs, std::string_view path) const {
  const std::string r = resolved_path(fs, path);
  if (r.empty()) return false;
  const std::vector<std::string> parts = zp::path_components(r);
  return std::any_of(roots_.begin(), roots_.end(), [&](const auto& root) { return has_prefix(parts, root); });
}

// The tests run in this order so that each message names the real cause: a broken link first, then
// the place, then the clash with an input.
Status WriteScope::check(fs::FileSystem& fs, std::string_view what, std::string_view path) const {
  const std::string r = resolved_path(fs, path);
  if (r.empty()) return refuse(fmt::format("{} '{}' goes through a symbolic link that does not resolve", what, path));
  if (!contains(fs, path)) {
    // The resolved path is added only when it differs from the one written; otherwise the user
    // would see a path that looks inside the project refused without a reason.
    const std::string via = zp::paths_equal(r, zp::normalize_path(path)) ? "" : fmt::format(" (it resolves to '{}')", r);
    return refuse(fmt::format("{} '{}' lies outside the project directory '{}'{}", what, path, project_dir_, via));
  }
  // Both sides are keys of resolved paths, so a source is recognised through a link as well: with
  // "build" linked to "src", writing "build/main.c" is refused when "src/main.c" is a unit.
  if (inputs_.count(zp::path_key(r)))
    return refuse(fmt::format("{} '{}' is an input of the build and would be overwritten", what, path));
  return base::ok;
}

// Writes nothing itself and stops at the first refusal, so it has to run ahead of the actions, the
// compiling and the staging it judges.
Status check_build_writes(fs::FileSystem& fs, const zmk::BuildGraph& graph, const WriteScope& scope,
                          std::string_view cache_root) {
  auto actions_of = [&](const std::vector<zmk::FileAction>& actions, std::string_view owner) -> Status {
    for (const zmk::FileAction& a : actions) {
      if (const auto* cp = std::get_if<zmk::CopyFiles>(&a)) {
        // run_file_actions creates this directory even for a copy without sources, so it is
        // checked apart from the files.
        if (auto ok = scope.check(fs, fmt::format("files_copy destination{}", owner), cp->dst_dir); !ok) return ok;
      }
    }
    for (const std::string& out : cas::file_action_outputs(actions))
      if (auto ok = scope.check(fs, fmt::format("file action output{}", owner), out); !ok) return ok;
    return base::ok;
  };
  if (auto ok = scope.check(fs, "cache directory", cache_root); !ok) return ok;
  if (auto ok = actions_of(graph.actions, ""); !ok) return ok;
  for (const zmk::TargetDef& t : graph.targets) {
    const std::string owner = fmt::format(" of target '{}'", t.name);
    // A group has no output, map or symbol file to check, but its actions and staging are checked
    // like those of other targets.
    if (t.kind != zmk::TargetKind::Group) {
      if (auto ok = scope.check(fs, "output" + owner, t.output); !ok) return ok;
      const std::string map = t.settings.map_file ? *t.settings.map_file : lib::with_extension(t.output, "map");
      if (auto ok = scope.check(fs, "map file" + owner, map); !ok) return ok;
      if (auto ok = scope.check(fs, "symbol file" + owner, lib::with_extension(t.output, "sym")); !ok) return ok;
    }
    if (auto ok = actions_of(t.actions, owner); !ok) return ok;
    for (const zmk::StageEntry& e : t.files_stage) {
      if (auto ok = scope.check(fs, "files_stage destination" + owner, e.dst_dir); !ok) return ok;
      for (const std::string& s : e.sources) {
        const std::string name = zp::file_name(s);
        // Nothing to check without a name; stage_files fails on such a source with its own
        // message.
        if (name.empty()) continue;
        // Has to form the same path as stage_files does, or the file checked would not be the file
        // written.
        if (auto ok = scope.check(fs, "files_stage destination" + owner, zp::join_path(e.dst_dir, name)); !ok)
          return ok;
      }
    }
  }
  return base::ok;
}

}  // namespace cc::actions
