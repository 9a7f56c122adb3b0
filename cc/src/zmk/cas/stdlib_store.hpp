// The runtime archive store: the six C runtime libraries, once built for a
// code-generation variant, kept in "stdlib" of the cache root under a key
// of the program, the library, the variant and the library's sources.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "fs/file_system.hpp"
#include "zmk/cas/cas_hash.hpp"

namespace cc::cas {

// "StdlibTarget { abi: Stdargs, short_int: false, cpu: M68000, fpu: Soft }"
// for a runtime key (short-int byte 0, ABI byte 1, CPU byte 2, FPU byte 3;
// no FPU counts as software floating point).
std::string stdlib_target_text(std::uint32_t key);

// The key of library `index` for the variant.
Digest128 runtime_archive_key(std::string_view program, std::uint8_t index, std::uint32_t key);

// Builds the archive bytes of a library for a variant; the error is the
// builder's text.
using RuntimeBuilderFn = std::function<base::Result<std::vector<std::uint8_t>, std::string>(std::uint8_t, std::uint32_t)>;

// The archive from the store when its file is whole (the size and digest
// recorded beside it match), else built, stored atomically and returned.
// Only a failed build is an error: "cannot build {library}: {text}".
base::Result<std::vector<std::uint8_t>, std::string> stdlib_archives(fs::FileSystem& fs, std::string_view cache_root,
                                                                     std::string_view program, std::uint8_t index,
                                                                     std::uint32_t key, const RuntimeBuilderFn& build);

}  // namespace cc::cas
