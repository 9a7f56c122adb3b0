// Target manifests: after a target is built, the digest of its whole
// configuration, of the listing of every directory its globs searched,
// and the size and digest of every input and output; before it is built
// again, whether all of these still hold, in which case it is not built.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fs/file_system.hpp"
#include "zmk/cas/cas_hash.hpp"
#include "zmk/cas/stat_index.hpp"
#include "zmk/records.hpp"

namespace cc::cas {

// The lists a target's build reports for its manifest.
struct ManifestLists {
  std::vector<std::string> inputs;
  std::vector<std::string> extra_inputs;
  std::vector<std::string> extra_outputs;
};

std::string target_manifest_path(std::string_view cache_root, const zmk::TargetDef& t, const zmk::BuildGraph& g);
// The program's identity comes first, so another program never finds a
// target fresh that it did not build.
Digest128 target_config_digest(std::string_view program, const zmk::TargetDef& t, const zmk::BuildGraph& g);
// The sorted names below a directory (".git", "build" and ".zmk-cache"
// left out); nothing when a listing fails.
std::optional<Digest128> hash_dir_tree(fs::FileSystem& fs, std::string_view dir, bool recursive);

void write_target_manifest(fs::FileSystem& fs, std::string_view cache_root, std::string_view program,
                           const zmk::TargetDef& t, const zmk::BuildGraph& g, const ManifestLists& lists,
                           StatIndex& index);
bool target_is_fresh(fs::FileSystem& fs, std::string_view cache_root, std::string_view program,
                     const zmk::TargetDef& t, const zmk::BuildGraph& g, StatIndex& index);

// The files a list of file actions writes, each once, in order.
std::vector<std::string> file_action_outputs(const std::vector<zmk::FileAction>& actions);
// Adds the files the file actions of a run wrote to the cache's record of
// them, which the manifests' outputs join for --clean.
void record_action_outputs(fs::FileSystem& fs, std::string_view cache_root, const std::vector<std::string>& paths);
// The keys (zmk::graph::path_key) of every output the cache's manifests
// record: the files earlier builds of the project wrote as their own.
std::set<std::string> recorded_outputs(fs::FileSystem& fs, std::string_view cache_root);

// The one-line text of a file action, as it enters the configuration digest.
std::string debug_text(const zmk::FileAction& action);

}  // namespace cc::cas
