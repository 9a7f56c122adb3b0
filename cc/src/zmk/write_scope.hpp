// Where a build may write. Every path a build file or project names for
// writing (the targets' outputs with their map and symbol files, the file
// actions, staging, the cache) must lie, after symbolic links, inside the
// project directory or a directory the user named himself, and must not be
// one of the build's own inputs (a source, a template, a build file). The
// whole graph is checked before anything is written, so a build file cannot
// reach a user's files outside its project, whatever its paths or links say.
#pragma once

#include <boost/unordered/unordered_flat_set.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "zmk/file_actions.hpp"
#include "zmk/records.hpp"

namespace cc::actions {

// The path after symbolic links: its longest existing part resolved by the
// file system, the rest appended as written. Empty when a link cannot be
// resolved (a dangling or looping link).
std::string resolved_path(fs::FileSystem& fs, std::string_view path);

class WriteScope {
 public:
  // The project directory, the directories the user named (the cache
  // directory given by the environment), and the inputs of the graph.
  WriteScope(fs::FileSystem& fs, const zmk::BuildGraph& graph, const std::vector<std::string>& user_dirs);

  // Whether the path resolves inside one of the directories.
  bool contains(fs::FileSystem& fs, std::string_view path) const;
  // Refuses a path outside the directories or naming an input; `what` says
  // which write it is ("output of target 'app'").
  Status check(fs::FileSystem& fs, std::string_view what, std::string_view path) const;

 private:
  std::string project_dir_;
  std::vector<std::vector<std::string>> roots_;  // resolved, as components
  boost::unordered_flat_set<std::string> inputs_;  // keys of the resolved inputs (only looked up)
};

// Checks every write of the graph (and the cache root) against the scope.
Status check_build_writes(fs::FileSystem& fs, const zmk::BuildGraph& graph, const WriteScope& scope,
                          std::string_view cache_root);

}  // namespace cc::actions
