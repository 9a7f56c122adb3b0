// The cache hash: a block step of one 64-by-64-bit multiplication per 16
// bytes, a tail step for the last bytes of each write (their count in the
// block's last byte), and a finish that folds in the length with two more
// multiplications.
#include "zmk/cas/cas_hash.hpp"

#include <cstring>

#include "zmk/text.hpp"

namespace cc::cas {
namespace {

// Turns byte writes into a 128-bit digest, and converts digests and byte strings to and from
// hexadecimal. The string_view, u8, u64 and text writers all end in the span version of
// hash_write, which advances the caller's CasHasher; hash_finish only reads that state. Both the
// order of the writes and the places where they are cut enter the digest, so a caller must repeat
// the same sequence of writes to get the same result.
constexpr std::uint64_t K0 = 0x9e3779b97f4a7c15ull;
constexpr std::uint64_t K1 = 0xbf58476d1ce4e5b9ull;
constexpr std::uint64_t K2 = 0x94d049bb133111ebull;
constexpr std::uint64_t K3 = 0xd6e8feb86659fd93ull;

struct Wide {
  std::uint64_t hi, lo;
};

// Keeps the whole 128-bit product: 2^63 times 4 gives hi 2 and lo 0, where a plain 64-bit product
// would leave only 0.
Wide multiply(std::uint64_t x, std::uint64_t y) {
  const unsigned __int128 p = static_cast<unsigned __int128>(x) * y;
  return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
}

// n must lie in 1 to 63, since a shift by 64 is undefined; the callers pass constants from 19 to
// 32.
std::uint64_t rotl(std::uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// Goes from p[7] down so that p[0] ends lowest: 01 02 and six zero bytes give 0x0201 whatever the
// host's byte order.
std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void store_le(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kDigits[] = "0123456789abcdef";

}  // namespace

void hash_write(CasHasher& h, std::span<const std::uint8_t> bytes) {
  h.length += bytes.size();
  std::size_t at = 0;
  for (; at + 16 <= bytes.size(); at += 16) {
    const std::uint64_t x = h.s0 ^ load_le(&bytes[at]) ^ K0;
    const std::uint64_t y = h.s1 ^ load_le(&bytes[at + 8]) ^ K1;
    const Wide p = multiply(x, y);
    const std::uint64_t old_s1 = h.s1;
    h.s0 = rotl(p.lo, 27) ^ old_s1;
    h.s1 = rotl(p.hi, 31) ^ p.lo;
  }
  const std::size_t rest = bytes.size() - at;
  // Also taken by an empty write, which therefore leaves the state untouched.
  if (rest == 0) return;
  std::uint8_t block[16] = {};
  std::memcpy(block, &bytes[at], rest);
  // rest is 1 to 15 here, so byte 15 is free to hold it. Without the count, the zero padding would
  // make a write of "a" the same block as "a" followed by a zero byte.
  block[15] = static_cast<std::uint8_t>(rest);
  const std::uint64_t x = h.s0 ^ load_le(block) ^ K2;
  const std::uint64_t y = h.s1 ^ load_le(block + 8) ^ K3;
  const Wide p = multiply(x, y);
  const std::uint64_t old_s1 = h.s1;
  h.s0 = rotl(old_s1, 19) ^ p.lo;
  h.s1 = rotl(p.lo, 23) ^ p.hi;
}

void hash_write(CasHasher& h, std::string_view bytes) {
  hash_write(h, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

void hash_write_u8(CasHasher& h, std::uint8_t byte) { hash_write(h, std::span<const std::uint8_t>(&byte, 1)); }

void hash_write_u64(CasHasher& h, std::uint64_t value) {
  std::uint8_t b[8];
  store_le(b, value);
  hash_write(h, std::span<const std::uint8_t>(b, 8));
}

// The prefix marks the field borders: "ab" then "c" feeds other bytes than "a" then "bc", and an
// empty text still takes in 8 bytes.
void hash_write_str(CasHasher& h, std::string_view text) {
  hash_write_u64(h, text.size());
  hash_write(h, text);
}

Digest128 hash_finish(const CasHasher& h) {
  const std::uint64_t x = h.s0 ^ h.length ^ K1;
  const std::uint64_t y = h.s1 ^ rotl(h.length, 32) ^ K2;
  const Wide p = multiply(x, y);
  const Wide q = multiply(p.lo ^ K3, p.hi ^ K0);
  Digest128 d;
  store_le(d.data(), q.hi ^ p.lo);
  store_le(d.data() + 8, q.lo ^ p.hi);
  return d;
}

Digest128 hash128(std::span<const std::uint8_t> bytes) {
  CasHasher h;
  hash_write(h, bytes);
  return hash_finish(h);
}

Digest128 hash128(std::string_view bytes) {
  CasHasher h;
  hash_write(h, bytes);
  return hash_finish(h);
}

std::string byte_to_hex(std::uint8_t byte) { return {kDigits[byte >> 4], kDigits[byte & 15]}; }

std::string bytes_to_hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) out += byte_to_hex(b);
  return out;
}

std::string digest_to_hex(const Digest128& d) { return bytes_to_hex(d); }

// An odd number of digits or a character outside the hexadecimal digits gives nothing, while an
// empty text gives an empty vector. "1F" becomes 1 << 4 | 15, the byte 31.
std::optional<std::vector<std::uint8_t>> hex_to_bytes(std::string_view text) {
  text = zmk::trim(text);
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = digit(text[i]), lo = digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  return out;
}

std::optional<Digest128> digest_from_hex(std::string_view text) {
  text = zmk::trim(text);
  if (text.size() != 32) return std::nullopt;
  Digest128 d;
  for (std::size_t i = 0; i < 16; ++i) {
    const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    d[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return d;
}

}  // namespace cc::cas
