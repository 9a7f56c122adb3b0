// Object records: "ZMK_OBJ_META_V1", "OBJ {size} {digest}", an optional
// "TAGS {hex}", "DEP {digest} {path}" and "WARN {hex}" lines, and
// "END {lines}" counting every line before it. Lines of other kinds are
// passed over, so later versions may add some.
#include "zmk/cas/object_store.hpp"

#include <fmt/format.h>

#include <charconv>

#include "zmk/paths.hpp"
#include "zmk/text.hpp"

namespace cc::cas {
namespace {

namespace zp = zmk::graph;

// Keeps compiled units on disk under a key and hands one back only after checking it against its
// text record. store_object_meta builds the whole record in memory, hashing the dependencies
// through the shared StatIndex, before it writes either file. load_object_meta parses the record
// line by line, checks each dependency as it meets it, and reads the object file last, so a stale
// record is refused without that read. Both take their paths from object_path and meta_path, which
// must keep agreeing on the directory.
constexpr std::string_view kObjectStoreMagic = "ZMK_OBJ_META_V1";

// One key byte names the directory, so the objects spread over at most 256 of them.
std::string shard_dir(std::string_view cache_root, const Digest128& key) {
  return zp::join_path(zp::join_path(cache_root, "objs"), byte_to_hex(key[0]));
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The digit test turns away signs and blanks. A number past 64 bits, such as 18446744073709551616,
// makes from_chars report an error and gives nothing.
std::optional<std::uint64_t> decimal(std::string_view s) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

std::string object_path(std::string_view cache_root, const Digest128& key) {
  return zp::join_path(shard_dir(cache_root, key), digest_to_hex(key) + ".o");
}

std::string meta_path(std::string_view cache_root, const Digest128& key) {
  return zp::join_path(shard_dir(cache_root, key), digest_to_hex(key) + ".meta");
}

void store_object_meta(fs::FileSystem& fs, std::string_view cache_root, const Digest128& key,
                       std::span<const std::uint8_t> object, const std::optional<TagRecord>& tags,
                       const std::vector<std::string>& deps, const std::vector<std::string>& warnings,
                       StatIndex& index) {
  // write_file_atomic needs the directory to exist.
  if (!fs.create_dir_all(shard_dir(cache_root, key))) return;
  std::string text = std::string(kObjectStoreMagic) + "\n";
  text += fmt::format("OBJ {} {}\n", object.size(), digest_to_hex(hash128(object)));
  // The magic and OBJ lines are already in the text. With no tags, two dependencies and one
  // warning the count reaches 5, and the record closes with "END 5".
  std::size_t lines = 2;
  if (tags) {
    text += "TAGS " + bytes_to_hex(cc_core::ast::encode_cache_metadata(*tags)) + "\n";
    ++lines;
  }
  for (const std::string& dep : deps) {
    auto e = hash_file_cached(index, fs, dep);
    // Nothing has been written yet, so an earlier object and record of this key stay as they were.
    if (!e) return;
    text += fmt::format("DEP {} {}\n", digest_to_hex(e->digest), zp::to_slash_path(dep));
    ++lines;
  }
  for (const std::string& w : warnings) {
    // Hex keeps a warning with line breaks on one line of the record.
    text += "WARN " + bytes_to_hex(bytes_of(w)) + "\n";
    ++lines;
  }
  text += fmt::format("END {}\n", lines);
  // If the run stops between the two writes, the new object stands beside an old record or none,
  // and a load compares size and digest before using it.
  if (!write_file_atomic(fs, object_path(cache_root, key), object)) return;
  (void)write_file_atomic(fs, meta_path(cache_root, key), bytes_of(text));
}

std::optional<CachedObject> load_object_meta(fs::FileSystem& fs, std::string_view cache_root, const Digest128& key,
                                             StatIndex& index) {
  auto text = fs.read_to_string(meta_path(cache_root, key));
  if (!text) return std::nullopt;
  CachedObject out;
  std::optional<std::pair<std::uint64_t, Digest128>> obj;
  bool ended = false;
  std::size_t count = 0;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    const std::string_view line = zmk::trim(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (ended) return std::nullopt;  // nothing may follow the closing line
    if (count++ == 0) {
      if (line != kObjectStoreMagic) return std::nullopt;
      continue;
    }
    // A line this short is no known kind, but it has already been counted above.
    if (line.size() < 4) continue;
    if (line.substr(0, 4) == "DEP ") {
      const std::string_view fields = line.substr(4);
      const std::size_t blank = fields.find(' ');
      if (blank == std::string_view::npos) return std::nullopt;
      const auto digest = digest_from_hex(fields.substr(0, blank));
      if (!digest) return std::nullopt;
      // The path is everything after the digest's blank, so it may hold blanks itself.
      const std::string path(fields.substr(blank + 1));
      auto e = hash_file_cached(index, fs, path);
      if (!e || e->digest != *digest) return std::nullopt;
      out.deps.push_back(path);
    } else if (line.substr(0, 5) == "WARN ") {
      auto bytes = hex_to_bytes(line.substr(5));
      if (!bytes || !fs::is_valid_utf8(*bytes)) return std::nullopt;
      out.warnings.emplace_back(bytes->begin(), bytes->end());
    } else if (line.substr(0, 5) == "TAGS ") {
      // Tags whose hex does not parse are left unset and the load goes on, unlike a bad DEP, WARN
      // or OBJ line.
      if (auto bytes = hex_to_bytes(line.substr(5))) out.tags = cc_core::ast::decode_cache_metadata(*bytes);
    } else if (line.substr(0, 4) == "OBJ ") {
      const std::string_view fields = line.substr(4);
      const std::size_t blank = fields.find(' ');
      if (blank == std::string_view::npos) return std::nullopt;
      const auto size = decimal(fields.substr(0, blank));
      const auto digest = digest_from_hex(fields.substr(blank + 1));
      if (!size || !digest) return std::nullopt;
      obj.emplace(*size, *digest);
    } else if (line.substr(0, 4) == "END ") {
      const auto lines = decimal(line.substr(4));
      // `count` already includes the END line itself: after five lines it stands at 6 here, and 6
      // - 1 must equal the recorded 5.
      if (!lines || *lines != count - 1) return std::nullopt;
      ended = true;
    }
  }
  if (!ended || !obj) return std::nullopt;
  auto bytes = fs.read(object_path(cache_root, key));
  // The size is compared first, so an object of the wrong length is refused without being hashed.
  if (!bytes || bytes->size() != obj->first || hash128(*bytes) != obj->second) return std::nullopt;
  out.object = std::move(*bytes);
  return out;
}

}  // namespace cc::cas
