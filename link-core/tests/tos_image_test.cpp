// The fixup stream and the GEMDOS header, byte for byte.
#include "output/tos_image.hpp"

#include <gtest/gtest.h>

namespace link_core {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixes the output format at byte level. The first test covers fixup offsets alone, both their
// encoding and the lists that are rejected. The second writes whole images around a four-byte
// program and reads headers back with parse_tos_header, which ties writer and reader to one
// layout.
TEST(FixupStream, Encodings) {
  // The first offset takes four bytes, and later ones are stored as distances. Each 1 adds 254 and
  // a 0 ends the list: from 2 to 512 is 510 = 254 + 254 + 2, hence 1, 1, 2.
  const std::vector<std::pair<std::vector<std::uint32_t>, Bytes>> cases = {
      {{}, {0, 0, 0, 0}},
      {{8}, {0, 0, 0, 8, 0}},
      {{16, 18, 512}, {0, 0, 0, 16, 2, 1, 0xF0, 0}},
      {{2, 256}, {0, 0, 0, 2, 0xFE, 0}},
      {{2, 258}, {0, 0, 0, 2, 1, 2, 0}},
      {{2, 510}, {0, 0, 0, 2, 1, 0xFE, 0}},
      {{2, 512}, {0, 0, 0, 2, 1, 1, 2, 0}},
  };
  for (const auto& [offsets, bytes] : cases) EXPECT_EQ(encode_fixups(offsets), bytes);
  EXPECT_EQ(describe(validate_fixups({4, 7})), "Some(OddOffset(7))");
  EXPECT_EQ(describe(validate_fixups({8, 8})), "Some(NotStrictlyAscending { prev: 8, next: 8 })");
  EXPECT_EQ(describe(validate_fixups({8, 10})), "None");
  EXPECT_FALSE(encode_fixups({8, 8}));
}

TEST(TosImage, HeaderAndAbsflag) {
  const Bytes text = {0x4E, 0x75}, data = {1, 2};
  auto image = write_tos_image(text, data, 10, {}, {}, 0x7, false);
  ASSERT_TRUE(image);
  EXPECT_EQ(*image, (Bytes{0x60, 0x1A, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0,
                           0x4E, 0x75, 1, 2, 0, 0, 0, 0}));
  auto info = parse_tos_header(*image);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->fixup_bytes, 4u);
  auto abs = write_tos_image(text, data, 0, {}, {}, 0, true);
  ASSERT_TRUE(abs);
  EXPECT_EQ((*abs)[26], 0xFF);
  EXPECT_EQ((*abs)[27], 0xFF);
  EXPECT_EQ(parse_tos_header(*abs)->fixup_bytes, 1u);
  // One fixup is enough to keep the flag at 0, although it was asked for.
  EXPECT_EQ(write_tos_image(text, data, 0, {}, {8}, 0, true)->at(27), 0);
  EXPECT_FALSE(parse_tos_header(Bytes(27, 0)));
  Bytes lying = *image;
  // Byte 5 is the low byte of the text length, so the header now claims 200 bytes of text in a
  // 36-byte image.
  lying[5] = 200;
  EXPECT_FALSE(parse_tos_header(lying));
  EXPECT_FALSE(write_tos_image(text, data, 0, {}, {3}, 0, false));
}

}  // namespace
}  // namespace link_core
