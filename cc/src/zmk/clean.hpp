// What --clean and --clean-cache remove: the targets' outputs with their
// map and symbol files and the generated files, or the build cache's own
// entries; nothing else of the directories they lie in.
#pragma once

#include <string>

#include "zmk/file_actions.hpp"
#include "zmk/records.hpp"

namespace cc::actions {

// Removes the entries the build writes into the cache root, then the root
// itself when nothing else is left in it. The root may be a directory the
// user shares with other files, so nothing it did not write goes.
Status remove_cache(fs::FileSystem& fs, const std::string& cache_root);
// Removes every target's output, map file and symbol file, and the files
// the configure and write actions produce.
Status clean_outputs(fs::FileSystem& fs, const zmk::BuildGraph& graph);
// Forgets every target manifest, so the next run rebuilds every target.
void remove_manifests(fs::FileSystem& fs, const std::string& cache_root);

}  // namespace cc::actions
