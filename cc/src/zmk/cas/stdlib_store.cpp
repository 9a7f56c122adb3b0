// The runtime archive store. Each archive "{stem}-{key}.a" has beside it
// "{stem}-{key}.sum" with its size and digest; both are written atomically,
// the archive first, so a cut or damaged archive (an interrupted write, two
// builds at once) is seen and built again, never linked.
#include "zmk/cas/stdlib_store.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "lib/runtime_build.hpp"
#include "zmk/cas/stat_index.hpp"
#include "zmk/paths.hpp"

namespace cc::cas {
namespace {

namespace zp = zmk::graph;

// Returns a runtime library's archive from the cache, or builds it through the caller's function
// and stores it for next time. runtime_archive_key hashes everything that tells one archive from
// another, and that digest becomes part of the file name, so a changed program, variant or source
// text leads to another file. The position in this list is the `index` used throughout, including
// by rtlib::member_text_hash and the builder, so the order must match theirs.
constexpr std::string_view kLibraries[] = {"libc.a", "libm.a", "libgem.a", "liblinea.a", "libext.a", "libposix.a"};

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Writing and checking share this one text, so a stored sum is compared as a whole string and need
// not be parsed.
std::string sum_text(std::span<const std::uint8_t> archive) {
  return fmt::format("{} {}\n", archive.size(), digest_to_hex(hash128(archive)));
}

}  // namespace

std::string stdlib_target_text(std::uint32_t key) {
  static constexpr std::string_view kAbi[] = {"Fastcall", "Stdargs", "Interrupt", "PureC", "PureCCdecl"};
  static constexpr std::string_view kCpu[] = {"M68000", "M68020", "M68030", "M68040", "M68060"};
  static constexpr std::string_view kFpu[] = {"None", "Soft", "F68881", "F68040", "F68060"};
  const auto pick = [](auto& names, std::uint32_t v) {
    // A value beyond the list keeps its number, as in "Unknown(7)", so different unknown values
    // still give different keys.
    return v < std::size(names) ? std::string(names[v]) : fmt::format("Unknown({})", v);
  };
  const std::uint32_t fpu = (key >> 24) & 0xff;
  // Key 0x02000100 gives Stdargs, false, M68000 and F68881. FPU bytes 0 and 1 both give Soft and
  // so share one archive, as do all nonzero short-int bytes.
  return fmt::format("StdlibTarget {{ abi: {}, short_int: {}, cpu: {}, fpu: {} }}", pick(kAbi, (key >> 8) & 0xff),
                     (key & 0xff) ? "true" : "false", pick(kCpu, (key >> 16) & 0xff), pick(kFpu, fpu == 0 ? 1 : fpu));
}

// `index` must be 0 to 5.
Digest128 runtime_archive_key(std::string_view program, std::uint8_t index, std::uint32_t key) {
  CasHasher h = kRuntimeArchiveFamily;
  hash_write_str(h, program);
  hash_write_str(h, kLibraries[index]);
  hash_write_str(h, stdlib_target_text(key));
  hash_write_u64(h, rtlib::member_text_hash(index));
  return hash_finish(h);
}

base::Result<std::vector<std::uint8_t>, std::string> stdlib_archives(fs::FileSystem& fs, std::string_view cache_root,
                                                                     std::string_view program, std::uint8_t index,
                                                                     std::uint32_t key, const RuntimeBuilderFn& build) {
  const std::string_view library = kLibraries[index];
  // Drops the ".a": "libc.a" becomes "libc".
  const std::string stem(library.substr(0, library.size() - 2));
  const std::string dir = zp::join_path(cache_root, "stdlib");
  const std::string base = zp::join_path(dir, fmt::format("{}-{}", stem, digest_to_hex(runtime_archive_key(program, index, key))));
  static constexpr std::string_view kMagic = "!<arch>\n";
  if (auto bytes = fs.read(base + ".a")) {
    auto sum = fs.read_to_string(base + ".sum");
    // The length is tested before std::equal reads eight bytes from the archive.
    if (sum && *sum == sum_text(*bytes) && bytes->size() >= 8 && std::equal(kMagic.begin(), kMagic.end(), bytes->begin()))
      return std::move(*bytes);
  }
  auto built = build(index, key);
  if (!built) return base::err(fmt::format("cannot build {}: {}", library, built.error()));
  // A failure to store is passed over: the caller still gets the built archive, and a later call
  // builds it again.
  if (fs.create_dir_all(dir)) {
    if (write_file_atomic(fs, base + ".a", *built)) (void)write_file_atomic(fs, base + ".sum", bytes_of(sum_text(*built)));
  }
  return std::move(*built);
}

}  // namespace cc::cas
