// The cache hash: its check values, the framing of writes, the family
// states and the hexadecimal forms.
#include <gtest/gtest.h>

#include "zmk/cas/cas_hash.hpp"

namespace cc::cas {
namespace {

std::string hex_of(std::string_view bytes) { return digest_to_hex(hash128(bytes)); }

TEST(CasHash, CheckValues) {
  EXPECT_EQ(hex_of(""), "656f9166dafafa269c9cc09a625b969a");
  EXPECT_EQ(hex_of("abc"), "e6d5f8c6de4a2ea9f555faf0c924e319");
  CasHasher h;
  hash_write_str(h, "abc");
  EXPECT_EQ(digest_to_hex(hash_finish(h)), "4ef0c7f846014ba6fd1160ec87c51b7a");
  EXPECT_EQ(h.length, 11u);
}

TEST(CasHash, BlockAndTailSteps) {
  // 15 bytes: one tail step; 16: one block step; 17: a block and a tail.
  const std::string text = "0123456789abcdefg";
  std::vector<std::string> digests;
  for (std::size_t n : {15u, 16u, 17u}) digests.push_back(hex_of(std::string_view(text).substr(0, n)));
  EXPECT_NE(digests[0], digests[1]);
  EXPECT_NE(digests[1], digests[2]);
  // A 16-byte write leaves the state a block step alone gives: no tail step
  // runs, so a second write of the rest equals one write of the whole.
  CasHasher whole, split;
  hash_write(whole, text);
  hash_write(split, std::string_view(text).substr(0, 16));
  hash_write(split, std::string_view(text).substr(16));
  EXPECT_EQ(whole, split);
  // A split off a block boundary is another state.
  CasHasher off;
  hash_write(off, std::string_view(text).substr(0, 2));
  hash_write(off, std::string_view(text).substr(2));
  EXPECT_NE(whole, off);
  EXPECT_EQ(off.length, whole.length);
}

TEST(CasHash, WriteForms) {
  CasHasher a, b;
  hash_write_u8(a, 0x41);
  hash_write(b, "A");
  EXPECT_EQ(a, b);
  CasHasher c, d;
  hash_write_u64(c, 5);
  hash_write(d, std::string_view("\x05\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(c, d);
  CasHasher e;
  hash_write_str(e, "");
  EXPECT_EQ(e.length, 8u);
  CasHasher zero;
  hash_write(zero, "");
  EXPECT_EQ(zero, CasHasher{});
}

TEST(CasHash, FinishLeavesTheStateAlone) {
  CasHasher h;
  hash_write(h, "abc");
  const CasHasher before = h;
  EXPECT_EQ(hash_finish(h), hash_finish(h));
  EXPECT_EQ(h, before);
  hash_write(h, "def");
  EXPECT_NE(hash_finish(h), hash_finish(before));
}

TEST(CasHash, FamilyStatesAreTheirOwn) {
  const CasHasher families[] = {kTargetConfigFamily, kManifestNameFamily, kDirTreeFamily, kRuntimeArchiveFamily,
                                kUnitKeyFamily};
  std::vector<std::string> digests;
  for (const CasHasher& f : families) digests.push_back(digest_to_hex(hash_finish(f)));
  digests.push_back(hex_of(""));
  std::sort(digests.begin(), digests.end());
  EXPECT_EQ(std::unique(digests.begin(), digests.end()), digests.end());
  EXPECT_EQ(kUnitKeyFamily.length, 36u);
}

TEST(CasHash, HexForms) {
  const Digest128 d = hash128("abc");
  EXPECT_EQ(digest_from_hex(" E6D5F8C6DE4A2EA9F555FAF0C924E319\n"), d);
  EXPECT_EQ(digest_from_hex("e6d5f8c6de4a2ea9f555faf0c924e31"), std::nullopt);
  EXPECT_EQ(digest_from_hex("e6d5f8c6de4a2ea9f555faf0c924e3199"), std::nullopt);
  EXPECT_EQ(digest_from_hex("g6d5f8c6de4a2ea9f555faf0c924e319"), std::nullopt);
  EXPECT_EQ(byte_to_hex(0x0f), "0f");
  EXPECT_EQ(bytes_to_hex(std::vector<std::uint8_t>{}), "");
  EXPECT_EQ(bytes_to_hex(std::vector<std::uint8_t>{0x4a, 0xff}), "4aff");
  EXPECT_EQ(hex_to_bytes("abc"), std::nullopt);
  EXPECT_EQ(hex_to_bytes("4A6b"), (std::vector<std::uint8_t>{0x4a, 0x6b}));
  EXPECT_EQ(hex_to_bytes(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(hex_to_bytes("4x"), std::nullopt);
}

}  // namespace
}  // namespace cc::cas
