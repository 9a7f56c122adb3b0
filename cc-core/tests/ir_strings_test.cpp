// String-literal decoding, interning and file tags; the IR type tables.
#include <gtest/gtest.h>

#include "cc-core/ir/strings.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::ir {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Feeds literals in their source spelling, quotes and prefix included, to the decoders and
// compares the bytes, then checks string labels, file tags and the type tables. The calls stand
// alone except for interning, where the caller's vector carries the state from one call to the
// next.
struct NarrowCase {
  const char* text;
  Bytes bytes;
};

TEST(IrStrings, NarrowEscapes) {
  // Raw strings keep the backslashes for the decoder under test. Octal values are cut to a byte
  // (0777 is 0x1FF, giving 0xFF), and \x takes at most two digits, so \x414 is 0x41 and then '4'.
  // The 0x1E byte separates joined pieces and keeps \x4 from taking the following 1.
  const NarrowCase cases[] = {
      {R"("\101")", {0x41}},
      {R"("\x41")", {0x41}},
      {R"("\u0041")", {0x41}},
      {R"("\x")", {0x00}},
      {R"("\8")", {0x00}},
      {"\"ab\\\"", {'a', 'b'}},  // trailing backslash dropped
      {R"("\u00e9")", {0xC3, 0xA9}},
      {"\"\xC3\xA9\"", {0x82}},  // é written directly: its Atari ST byte
      {R"("\uD800")", {}},
      {R"("\x414")", {0x41, 0x34}},
      {R"("\n\t\e\a\\\"\'")", {0x0A, 0x09, 0x1B, 0x07, 0x5C, 0x22, 0x27}},
      {R"("\q")", {'q'}},
      {R"("\777")", {0xFF}},
      {R"("\u12")", {}},      // digits run out: nothing
      {R"("\u12z")", {'z'}},  // the stopper is processed normally
      {R"(u8"A")", {'A'}},
      {"\"\\x4\x1e"
       "1\"",
       {0x04, '1'}},  // pieces decode separately
      {R"(")", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_string_literal(c.text), c.bytes) << c.text;
}

TEST(IrStrings, WideLiterals) {
  // The last argument is the unit size in bytes, and units are written high byte first. Unlike
  // narrow strings, a lone surrogate is kept.
  EXPECT_EQ(decode_wide_string_literal(R"(u"\uD800")", 2), (Bytes{0xD8, 0x00}));
  // A code point too large for two bytes becomes U+FFFD, not a surrogate pair.
  EXPECT_EQ(decode_wide_string_literal(R"(u"\U0001F600")", 2), (Bytes{0xFF, 0xFD}));
  EXPECT_EQ(decode_wide_string_literal(R"(U"\U0001F600")", 4), (Bytes{0x00, 0x01, 0xF6, 0x00}));
  EXPECT_EQ(decode_wide_string_literal("L\"\xC3\xA9"
                                       "a\"",
                                       4),
            (Bytes{0, 0, 0, 0xE9, 0, 0, 0, 'a'}));
  EXPECT_EQ(decode_wide_string_literal(R"(u"\u12")", 2), (Bytes{0, 0}));
  EXPECT_EQ(decode_wide_string_literal(R"(L"\777")", 4), (Bytes{0, 0, 0x01, 0xFF}));
}

TEST(IrStrings, StripQuotes) {
  EXPECT_EQ(strip_string_literal_quotes(R"(u8"x")"), "x");
  EXPECT_EQ(strip_string_literal_quotes(R"(L"x")"), "x");
  EXPECT_EQ(strip_string_literal_quotes(R"("x")"), "x");
  // A lone quote must not be counted as both the opening and the closing one.
  EXPECT_EQ(strip_string_literal_quotes(R"(")"), "");
  EXPECT_EQ(strip_string_literal_quotes("Lx"), "Lx");
}

TEST(IrStrings, Interning) {
  std::vector<StringLiteral> t;
  EXPECT_EQ(intern_string_literal(t, {'a', 'b', 'c'}, 1, ""), "__str_0");
  EXPECT_EQ(intern_string_literal(t, {'a', 'b', 'c'}, 1, ""), "__str_0");
  // The third argument is part of the key, so equal bytes get a second entry. Labels count
  // entries, not calls: the third call yields number 1.
  EXPECT_EQ(intern_string_literal(t, {'a', 'b', 'c'}, 2, ""), "__str_1");
  ASSERT_EQ(t.size(), 2u);
  std::vector<StringLiteral> u;
  EXPECT_EQ(intern_string_literal(u, {'x'}, 1, "MAIN_C"), "__str_MAIN_C_0");
}

TEST(IrStrings, FileTags) {
  // Tags stop at 16 characters, and only the part after the last slash or backslash counts.
  EXPECT_EQ(file_tag_from_path("a-very-long-file-name.c"), "A_VERY_LONG_FILE");
  EXPECT_EQ(file_tag_from_path("main.c"), "MAIN_C");
  EXPECT_EQ(file_tag_from_path("src/dir/x1.c"), "X1_C");
  EXPECT_EQ(file_tag_from_path("C:\\work\\k.s"), "K_S");
  EXPECT_EQ(file_tag_from_path("\xC3\xA9t\xC3\xA9.c"), "\xC3\xA9T\xC3\xA9_C");
}

TEST(IrTypes, Tables) {
  EXPECT_EQ(type_name(IrType::F80), "f80");
  EXPECT_EQ(type_byte_size(IrType::F80), 12u);
  EXPECT_EQ(type_slot_size(IrType::F80), 12u);
  EXPECT_EQ(type_slot_size(IrType::I8), 4u);
  EXPECT_EQ(type_byte_size(IrType::Void), 0u);
  EXPECT_EQ(type_size_class(IrType::F80), (IrSizeClass{3, 3}));
  EXPECT_EQ(type_size_class(IrType::U16), (IrSizeClass{2, 0}));
  for (int i = 0; i < kIrTypeCount; ++i) {
    IrType t;
    // Each name must parse back to its own number, so no two types can share a name.
    ASSERT_TRUE(parse_type_name(type_name(static_cast<IrType>(i)), t));
    EXPECT_EQ(static_cast<int>(t), i);
  }
}

}  // namespace
}  // namespace cc_core::ir
