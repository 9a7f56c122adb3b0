// Tests of the Atari ST text codec: the character table against its data
// file, the documented decode and encode cases, an exhaustive check of all
// short inputs against a plain reference decoder, and a seeded property test
// that every byte string survives a decode and encode unchanged.
#include "atari_text/codec.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace {

using namespace atari_text::codec;

// Takes ints so that the cases can list values such as 0x81 without a cast; each value keeps its
// low eight bits.
Bytes bytes_of(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
  return b;
}

// A literal is measured up to its first NUL on the way to string_view, so cases that hold a 0x00
// byte use the integer list above.
Bytes bytes_of(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

// std::span has no operator==, so results are copied into a vector before they are compared.
Bytes to_bytes(ByteSpan s) {
  return Bytes(s.begin(), s.end());
}

// The reference: the length of the well-formed sequence at b[i], computed
// from the code point it would decode to, or 0.
std::size_t reference_len(const Bytes& b, std::size_t i) {
  // Needs i < b.size().
  const std::uint8_t c = b[i];
  if (c < 0x80) return 1;
  std::size_t len;
  std::uint32_t cp;
  if ((c & 0xE0) == 0xC0) {
    len = 2, cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, cp = c & 0x07;
  } else {
    return 0;
  }
  // Must come before the loop, which reads b[i + k]. E2 82 at the end of the input asks for three
  // bytes, finds two and yields 0.
  if (i + len > b.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((b[i + k] & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and becomes (3 << 6) | 0x29 =
    // 0xE9.
    cp = (cp << 6) | (b[i + k] & 0x3F);
  }
  // Indexed by len: the smallest code point that needs that many bytes. C0 AF gives 0x2F, below
  // 0x80, so it is overlong; ED A0 80 gives 0xD800, a surrogate; a lead of F5 gives at least
  // 0x140000. The codec rejects the same forms by bounds on single bytes, so the two ways check
  // each other.
  static constexpr std::uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

// The decoded text the reference expects, and its spans.
std::pair<std::string, std::vector<EscapeSpan>> reference_decode(const Bytes& b) {
  std::string out;
  std::vector<EscapeSpan> spans;
  for (std::size_t i = 0; i < b.size();) {
    const std::size_t len = reference_len(b, i);
    // Taken before out grows, so it is the offset where a pair written in this round begins.
    const auto at = static_cast<std::uint32_t>(out.size());
    // Has to be tested before the plain copy below: the marker is itself a well-formed sequence of
    // three bytes and would otherwise pass through undoubled.
    if (len == 3 && b[i] == 0xEE && b[i + 1] == 0x80 && b[i + 2] == 0x80) {
      out += "\xEE\x80\x80\xEE\x80\x80";
      spans.push_back({at, 6, static_cast<std::uint32_t>(i), 3});
    } else if (len != 0) {
      out.append(reinterpret_cast<const char*>(&b[i]), len);
    } else {
      // Byte 0x81 becomes U+E081, which the three pushes write as EE 82 81.
      const char32_t c = 0xE000 + b[i];
      out += "\xEE\x80\x80";
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
      spans.push_back({at, 6, static_cast<std::uint32_t>(i), 1});
    }
    // A byte that begins no sequence is skipped alone and the next one is looked at afresh, so E2
    // 82 41 gives two escapes and then a plain A.
    i += len == 0 ? 1 : len;
  }
  return {out, spans};
}

// Decodes, checks the result against the reference and the encode back.
void check_round_trip(const Bytes& input) {
  // Names the input in every failure message; the callers loop over thousands of inputs and add no
  // label of their own.
  SCOPED_TRACE(::testing::PrintToString(input));
  const DecodedText d = decode_atari_bytes(input);
  const auto [text, spans] = reference_decode(input);
  ASSERT_EQ(d.text(), text);
  // Each rewrite adds a span and lengthens the text, so no spans means the input was clean and the
  // result has to be a view. Comparing the data pointers then shows that nothing was copied, which
  // equal text alone would not.
  if (spans.empty() && text.size() == input.size()) {
    ASSERT_TRUE(d.is_view());
    ASSERT_EQ(static_cast<const void*>(d.text().data()), static_cast<const void*>(input.data()));
  } else {
    ASSERT_FALSE(d.is_view());
    ASSERT_EQ(*d.spans(), spans);
  }
  // Maps the end of the text back to the input. For 41 81 42 the text has 8 bytes and the span {1,
  // 6, 1, 1}, so 8 - 7 + 2 = 3.
  ASSERT_EQ(source_byte_len(d), input.size());
  // The result may borrow the text held by d or the input, so both must still be alive when it is
  // compared.
  const MaybeOwnedBytes back = encode_atari_text(d.text());
  ASSERT_EQ(to_bytes(back.bytes()), input);
}

TEST(AtariHighTable, MatchesItsDataFile) {
  std::ifstream in(KZ_TEST_DATA_DIR "/atari_high_table.txt");
  ASSERT_TRUE(in) << "missing table data";
  std::vector<char32_t> cells;
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream row(line);
    std::string head;
    row >> head;
    // The row labels must run from 8_ to F_ in order, since a cell's position in the file decides
    // which byte it belongs to.
    EXPECT_EQ(head, std::string(1, "0123456789ABCDEF"[8 + rows]) + "_");
    std::string cell;
    while (row >> cell) cells.push_back(static_cast<char32_t>(std::stoul(cell, nullptr, 16)));
    ++rows;
  }
  ASSERT_EQ(rows, 8);
  // Fatal on a mismatch, because the loop below indexes cells up to 127.
  ASSERT_EQ(cells.size(), 128u);
  std::set<char32_t> seen;
  for (std::size_t i = 0; i < 128; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(atari_high_table[i], cells[i]);
    // 0xA1 and 0x2321 are the lowest and highest entries. All lie above ASCII, so none can be
    // caught by the shortcut of char_to_atari_byte for values below 0x80.
    EXPECT_GE(cells[i], 0xA1u);
    EXPECT_LE(cells[i], 0x2321u);
    seen.insert(cells[i]);
    // The lookup returns the first match, so a character listed twice would give the lower byte
    // for both places.
    EXPECT_EQ(char_to_atari_byte(cells[i]), std::optional<std::uint8_t>(0x80 + i));
  }
  EXPECT_EQ(seen.size(), 128u);
}

TEST(CharToAtariByte, Cases) {
  // An empty pair of braces means no byte. U+E081 is among those: undoing escapes is the work of
  // encode_atari_text, not of this lookup.
  const std::pair<char32_t, std::optional<std::uint8_t>> cases[] = {
      {U'A', 0x41},   {0x00, 0x00},   {0x7F, 0x7F},   {0x00FC, 0x81}, {0x00DF, 0x9E},
      {0x03B2, 0xE1}, {0x00AF, 0xFF}, {0x00B5, 0xE6}, {0x20AC, {}},   {0x0080, {}},
      {0x00A0, {}},   {0xE000, {}},   {0xE081, {}},   {0x10FFFF, {}},
  };
  for (const auto& [c, want] : cases)
    EXPECT_EQ(char_to_atari_byte(c), want) << std::hex << static_cast<std::uint32_t>(c);
}

struct DecodeCase {
  const char* name;
  Bytes input;
  Bytes text;
  // In the order out_start, out_len, in_start, in_len; left empty when view is true.
  std::vector<EscapeSpan> spans;
  bool view;
};

TEST(DecodeAtariBytes, DocumentedCases) {
  // The literals ending in "e" are split because a hex escape takes in every hex digit that
  // follows, and \x9Fe would be read as one escape. In the "atari word" case the byte at input
  // offset 3 lands at text offset 8, as the one before it grew to six bytes.
  const DecodeCase cases[] = {
      {"empty", {}, {}, {}, true},
      {"utf8 word",
       bytes_of("Gr\xC3\xBC\xC3\x9F"
                "e"),
       bytes_of("Gr\xC3\xBC\xC3\x9F"
                "e"),
       {},
       true},
      {"atari word",
       bytes_of({0x47, 0x72, 0x81, 0x9E, 0x65}),
       bytes_of("Gr\xEE\x80\x80\xEE\x82\x81\xEE\x80\x80\xEE\x82\x9E"
                "e"),
       {{2, 6, 2, 1}, {8, 6, 3, 1}},
       false},
      {"lone high byte",
       bytes_of({0x41, 0x81, 0x42}),
       bytes_of({0x41, 0xEE, 0x80, 0x80, 0xEE, 0x82, 0x81, 0x42}),
       {{1, 6, 1, 1}},
       false},
      {"atari bytes that are utf8", bytes_of({0xC3, 0xA9}), bytes_of({0xC3, 0xA9}), {}, true},
      {"literal marker",
       bytes_of({0xEE, 0x80, 0x80}),
       bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x80, 0x80}),
       {{0, 6, 0, 3}},
       false},
      {"cut off at the end",
       bytes_of({0xE2, 0x82}),
       bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x83, 0xA2, 0xEE, 0x80, 0x80, 0xEE, 0x82, 0x82}),
       {{0, 6, 0, 1}, {6, 6, 1, 1}},
       false},
      {"broken before ascii",
       bytes_of({0xE2, 0x82, 0x41}),
       bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x83, 0xA2, 0xEE, 0x80, 0x80, 0xEE, 0x82, 0x82, 0x41}),
       {{0, 6, 0, 1}, {6, 6, 1, 1}},
       false},
      {"encoded surrogate",
       bytes_of({0xED, 0xA0, 0x80}),
       bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x83, 0xAD, 0xEE, 0x80, 0x80, 0xEE, 0x82, 0xA0, 0xEE, 0x80,
                 0x80, 0xEE, 0x82, 0x80}),
       {{0, 6, 0, 1}, {6, 6, 1, 1}, {12, 6, 2, 1}},
       false},
      {"overlong",
       bytes_of({0xC0, 0xAF}),
       bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x83, 0x80, 0xEE, 0x80, 0x80, 0xEE, 0x82, 0xAF}),
       {{0, 6, 0, 1}, {6, 6, 1, 1}},
       false},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText d = decode_atari_bytes(c.input);
    EXPECT_EQ(bytes_of(d.text()), c.text);
    EXPECT_EQ(d.is_view(), c.view);
    if (c.view) {
      EXPECT_EQ(d.spans(), nullptr);
      // An empty input has no byte to point at, so its pointer is not compared.
      if (!c.input.empty()) {
        EXPECT_EQ(static_cast<const void*>(d.text().data()), c.input.data());
      }
    } else {
      // Fatal, so that the next line never dereferences a null list.
      ASSERT_NE(d.spans(), nullptr);
      EXPECT_EQ(*d.spans(), c.spans);
    }
    EXPECT_EQ(source_byte_len(d), c.input.size());
    EXPECT_EQ(to_bytes(encode_atari_text(d.text()).bytes()), c.input);
  }
}

TEST(EncodeAtariText, MarkerCases) {
  // These texts need not come from a decode. EE 81 BF is U+E07F, below the escaped range, so the
  // marker before it counts as lone and both pass unchanged; EE 83 BF gives 0x80 | 0x40 | 0x3F =
  // 0xFF.
  const std::pair<Bytes, Bytes> cases[] = {
      {{}, {}},
      {bytes_of("plain"), bytes_of("plain")},
      {bytes_of({0xEE, 0x80, 0x80, 'x'}), bytes_of({0xEE, 0x80, 0x80, 'x'})},
      {bytes_of({0xEE, 0x80, 0x80}), bytes_of({0xEE, 0x80, 0x80})},
      {bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x81, 0xBF}),
       bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x81, 0xBF})},
      {bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x83, 0xBF}), bytes_of({0xFF})},
      {bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x82, 0x80}), bytes_of({0x80})},
      // A marker after a lone marker still opens a pair.
      {bytes_of({0xEE, 0x80, 0x80, 'x', 0xEE, 0x80, 0x80, 0xEE, 0x82, 0x81}),
       bytes_of({0xEE, 0x80, 0x80, 'x', 0x81})},
      // Three markers: one doubled pair, then a lone marker.
      {bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x80, 0x80, 0xEE, 0x80, 0x80}),
       bytes_of({0xEE, 0x80, 0x80, 0xEE, 0x80, 0x80})},
      // Other private-use characters starting with EE pass unchanged.
      {bytes_of({0xEE, 0x82, 0x81, 'a'}), bytes_of({0xEE, 0x82, 0x81, 'a'})},
  };
  for (const auto& [text, want] : cases) {
    // A named string is required: the overload for temporaries is deleted, and a borrowed result
    // points into s.
    const std::string s(text.begin(), text.end());
    const MaybeOwnedBytes got = encode_atari_text(s);
    EXPECT_EQ(to_bytes(got.bytes()), want) << ::testing::PrintToString(text);
    const bool has_marker = s.find("\xEE\x80\x80") != std::string::npos;
    // Any marker leads to an owned buffer, even a lone one whose output equals the text.
    EXPECT_EQ(got.is_borrowed(), !has_marker);
    if (!has_marker && !s.empty()) {
      EXPECT_EQ(static_cast<const void*>(got.bytes().data()), static_cast<const void*>(s.data()));
    }
  }
}

TEST(EscapeAtariBytes, Rendering) {
  // 0x7F is ASCII but not printable and so becomes \x7F, while the backslash 0x5C passes through
  // undoubled.
  EXPECT_EQ(escape_atari_bytes(bytes_of({0x41, 0x09, 0x1B, 0x81, 0x7F, 0x5C})),
            "A\\t\\x1B\xC3\xBC\\x7F\\");
  EXPECT_EQ(escape_atari_bytes(bytes_of({0x00, 0x0A, 0x0D, 0x0B, 0x1F, 0x20, 0x7E, 0xE1, 0xBF})),
            "\\x00\\n\\r\\x0B\\x1F ~\xCE\xB2\xE2\x84\xA2");
  EXPECT_EQ(escape_atari_bytes(Bytes{}), "");
}

TEST(IntoAtariBytes, ViewAndOwned) {
  const Bytes utf8 = bytes_of("caf\xC3\xA9");
  // The DecodedText is a temporary, yet v stays valid because it borrows from utf8 itself.
  MaybeOwnedBytes v = into_atari_bytes(decode_atari_bytes(utf8));
  EXPECT_TRUE(v.is_borrowed());
  EXPECT_EQ(v.bytes().data(), utf8.data());
  const Bytes atari = bytes_of({'c', 'a', 'f', 0x82});
  MaybeOwnedBytes o = into_atari_bytes(decode_atari_bytes(atari));
  EXPECT_FALSE(o.is_borrowed());
  // into_bytes can only be called on an rvalue and moves the owned buffer out of o.
  EXPECT_EQ(std::move(o).into_bytes(), atari);
}

// Every input of up to two bytes, and every three-byte input with a
// multi-byte lead, against the reference decoder.
TEST(DecodeAtariBytes, AllShortInputs) {
  for (int a = 0; a < 256; ++a) {
    check_round_trip(bytes_of({a}));
    for (int b = 0; b < 256; ++b) check_round_trip(bytes_of({a, b}));
  }
  // Values on both sides of the edges of the continuation range 80-BF and of the narrower
  // second-byte ranges, plus ASCII and lead bytes.
  const int tails[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xEE, 0xFF};
  for (int a = 0xC0; a < 0x100; ++a) {
    // Covers all continuation bytes with sixteen values to spare on either side. Leads from F0 up
    // can only be seen cut off here, as they need four bytes.
    for (int b = 0x70; b < 0xD0; ++b) {
      for (int c : tails) check_round_trip(bytes_of({a, b, c}));
    }
  }
}

// Random byte strings, biased towards the bytes that start, continue and
// break sequences, round-trip exactly and agree with the reference.
TEST(DecodeAtariBytes, RandomBytesRoundTrip) {
  // The fixed seed makes a failing round repeat on each run.
  std::mt19937 rng(0x5eed1234u);
  const std::uint8_t interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x81, 0x9E, 0xA0, 0xBF,
                                      0xC0, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2, 0xED, 0xEE,
                                      0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0x82, 0x83};
  for (int round = 0; round < 4000; ++round) {
    // The first 3000 rounds stay below 24 bytes; the rest go up to 599, so the block-wise scanning
    // and copying runs many times over one input.
    const std::size_t len = rng() % (round < 3000 ? 24 : 600);
    Bytes b(len);
    // Drawn once per string, so a string is wholly random, wholly made of the listed bytes, or
    // mostly letters.
    const unsigned mode = rng() % 3;
    for (auto& x : b) {
      if (mode == 0) {
        x = static_cast<std::uint8_t>(rng());
      } else if (mode == 1) {
        x = interesting[rng() % std::size(interesting)];
      } else {
        // Mostly text with Atari letters and markers sprinkled in.
        const unsigned r = rng() % 100;
        x = r < 80 ? static_cast<std::uint8_t>('a' + rng() % 26)
                   : interesting[rng() % std::size(interesting)];
      }
    }
    check_round_trip(b);
    // A failed ASSERT only leaves check_round_trip, so the loop has to stop by itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
