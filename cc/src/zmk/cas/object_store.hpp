// The cache's object store: under "objs/{first key byte}/" of the cache
// root, a unit's object "{key}.o" and beside it the record "{key}.meta" of
// its size and digest, what it depends on (with their digests) and what its
// compilation reported. A load uses the object only when the record is
// whole (its closing line counts its lines), the object file matches the
// size and digest it names, and every dependency still has its digest.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cc-core/tag_map.hpp"
#include "fs/file_system.hpp"
#include "zmk/cas/cas_hash.hpp"
#include "zmk/cas/stat_index.hpp"

namespace cc::cas {

using TagRecord = cc_core::ast::TagMap;

struct CachedObject {
  std::vector<std::uint8_t> object;
  std::vector<std::string> deps;
  std::vector<std::string> warnings;
  std::optional<TagRecord> tags;
};

// The paths of a key's object and record.
std::string object_path(std::string_view cache_root, const Digest128& key);
std::string meta_path(std::string_view cache_root, const Digest128& key);

// Stores the object and then its record; any failure stores nothing more
// (a dependency that cannot be hashed stores nothing at all).
void store_object_meta(fs::FileSystem& fs, std::string_view cache_root, const Digest128& key,
                       std::span<const std::uint8_t> object, const std::optional<TagRecord>& tags,
                       const std::vector<std::string>& deps, const std::vector<std::string>& warnings,
                       StatIndex& index);
// The stored object of the key, or nothing when the record is missing,
// foreign, cut short, damaged or stale, or the object is not the one it
// names.
std::optional<CachedObject> load_object_meta(fs::FileSystem& fs, std::string_view cache_root, const Digest128& key,
                                             StatIndex& index);

}  // namespace cc::cas
