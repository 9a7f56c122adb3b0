// What --clean and --clean-cache remove: the targets' outputs with their
// map and symbol files and the generated files, or the build cache's own
// entries; nothing else of the directories they lie in.
#pragma once

#include <set>
#include <string>

#include "fs/time.hpp"
#include "zmk/file_actions.hpp"
#include "zmk/records.hpp"
#include "zmk/write_scope.hpp"

namespace cc::actions {

// Removes the entries the build writes into the cache root, then the root
// itself when nothing else is left in it. The root may be a directory the
// user shares with other files, so nothing it did not write goes: a root
// that is a symbolic link, and one whose entries hold a link or a file of a
// name the cache never writes, are refused before anything is removed.
Status remove_cache(fs::FileSystem& fs, const std::string& cache_root);
// Removes every target's output, map file and symbol file, and the files
// the configure and write actions produce, each only where an earlier
// build recorded it as its own output (`recorded`, keys of
// zmk::graph::path_key) and it lies in the scope: a path the build file
// merely names is never removed.
Status clean_outputs(fs::FileSystem& fs, const zmk::BuildGraph& graph, const std::set<std::string>& recorded,
                     const WriteScope& scope);
// Forgets every target manifest, so the next run rebuilds every target.
void remove_manifests(fs::FileSystem& fs, const std::string& cache_root);
// Removes the temporaries of interrupted writes in the cache whose last
// change lies before `before`.
void sweep_cache_temporaries(fs::FileSystem& fs, const std::string& cache_root, fs::SystemTime before);

// A build run's mark in the cache root for as long as it may write there.
// A run that finds a mark or a temporary in the root (a run cut short, or
// one going on beside it) sweeps the cache's temporaries older than
// `before` first; a root without either has none to sweep, so a run that
// finds nothing to do does not list the cache.
class CacheRunMark {
 public:
  CacheRunMark(fs::FileSystem& fs, const std::string& cache_root, fs::SystemTime before);
  ~CacheRunMark();
  CacheRunMark(const CacheRunMark&) = delete;
  CacheRunMark& operator=(const CacheRunMark&) = delete;

 private:
  fs::FileSystem& fs_;
  std::string path_;  // empty when the mark could not be written
};

}  // namespace cc::actions
