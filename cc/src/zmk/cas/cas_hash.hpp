// The build cache's hash: a 128-bit digest of the system's own for content
// digests, cache keys and fingerprints, with its streaming state, the fixed
// starting states of the digest families, and the hexadecimal forms that
// digests and byte strings take in file names and records. It detects
// changed inputs and addresses stored objects; it is not cryptographic.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cc::cas {

using Digest128 = std::array<std::uint8_t, 16>;

// The streaming state. Every write whose length is not a multiple of 16
// ends with its own tail step, so two writes never hash like their
// concatenation (unless the first ends on a block boundary).
struct CasHasher {
  std::uint64_t s0 = 0x0ae730026c7b6dfeull;
  std::uint64_t s1 = 0x69b0b9d57abd182aull;
  std::uint64_t length = 0;  // bytes taken in, length prefixes included

  friend bool operator==(const CasHasher&, const CasHasher&) = default;
};

// The starting states of the digests whose leading fields are constant.
inline constexpr CasHasher kTargetConfigFamily{0x40f23b4749cf17bfull, 0x8bcc157217d50bceull, 38};
inline constexpr CasHasher kManifestNameFamily{0x5e57bc84d8f28a8aull, 0x9606608aa7dc65deull, 23};
inline constexpr CasHasher kDirTreeFamily{0xb5f09a4b8c2b6523ull, 0x560abc32a702961bull, 26};
inline constexpr CasHasher kRuntimeArchiveFamily{0xf81aac34494196dfull, 0x13e1494f19267aedull, 34};
inline constexpr CasHasher kUnitKeyFamily{0x92707ee8b74ce4b1ull, 0x97ca7592e7b8cf1aull, 36};

void hash_write(CasHasher& h, std::span<const std::uint8_t> bytes);
void hash_write(CasHasher& h, std::string_view bytes);
void hash_write_u8(CasHasher& h, std::uint8_t byte);
void hash_write_u64(CasHasher& h, std::uint64_t value);
// The UTF-8 byte length as a u64, then the bytes.
void hash_write_str(CasHasher& h, std::string_view text);
// The digest of everything taken in; the state is left as it was.
Digest128 hash_finish(const CasHasher& h);
// One write of the bytes from the initial state, finished.
Digest128 hash128(std::span<const std::uint8_t> bytes);
Digest128 hash128(std::string_view bytes);

// 32 lower-case digits, byte 0 first.
std::string digest_to_hex(const Digest128& d);
// 32 digits of either case, blanks around allowed; nothing otherwise.
std::optional<Digest128> digest_from_hex(std::string_view text);
std::string byte_to_hex(std::uint8_t byte);
std::string bytes_to_hex(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> hex_to_bytes(std::string_view text);

}  // namespace cc::cas
