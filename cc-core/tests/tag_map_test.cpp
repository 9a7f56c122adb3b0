// The tag-map encoding of the build cache: fixed bytes for known maps,
// round trips through every type variant, and the reader's answers to
// truncated, oversized and malformed input.
#include "cc-core/tag_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cc-core/types.hpp"

namespace {

using namespace cc_core;
using namespace cc_core::types;
using Bytes = std::vector<std::uint8_t>;

// Keeps hex digits only, so spaces and bars in the tables are free layout. Digits are paired from
// the left and an odd last digit is dropped: "01 | 2" gives the single byte 0x01.
Bytes hex(const std::string& h) {
  Bytes out;
  std::string digits;
  for (char c : h)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

// Prints lower-case pairs with single spaces, so a mismatch shows up as readable bytes instead of
// a vector dump.
std::string to_hex(const Bytes& b) {
  std::string s;
  for (std::size_t i = 0; i < b.size(); ++i) {
    static const char* d = "0123456789abcdef";
    if (i) s += ' ';
    s += d[b[i] >> 4];
    s += d[b[i] & 15];
  }
  return s;
}

CType struct_s_int_a() {
  StructType s;
  s.tag = "s";
  Member a;
  a.name = "a";
  a.type = int_type(kRankInt, true);
  s.members = std::vector<Member>{a};
  return CType(std::move(s));
}

// Encodes a bare type, without the entry count and key that encode_cache_metadata writes before
// it.
Bytes encode_one(const CType& t) {
  Bytes b;
  ast::encode_ctype(t, b);
  return b;
}

TEST(TagMap, KnownEncodings) {
  ast::TagMap m;
  m.emplace("s", struct_s_int_a());
  // The expected text goes through hex and back to lose its bars. It reads as a little-endian
  // entry count of 1, key length 1 and 's', then the struct type, whose last three bytes are its
  // attributes.
  EXPECT_EQ(to_hex(ast::encode_cache_metadata(m)),
            to_hex(hex("01 00 00 00 | 01 00 00 00 73 | 09 01 01 00 00 00 73 01 01 00 00 00 01 00 "
                       "00 00 61 02 01 02 00 00 00 00 00 00 00 00 | 00 00 00")));
  EXPECT_EQ(to_hex(ast::encode_cache_metadata({})), "00 00 00 00");
  EXPECT_EQ(to_hex(encode_one(int_type(kRankLongLong, false))), "02 00 04");
  // The 00 after the tag name marks the member list as absent; the full struct above has 01 and a
  // count there.
  EXPECT_EQ(to_hex(encode_one(struct_ref("s"))), "09 01 01 00 00 00 73 00 00 00 00");

  FunctionType f;  // int f(int x, ...)
  f.ret = Box<CType>(int_type(kRankInt, true));
  Param x;
  x.name = "x";
  x.type = int_type(kRankInt, true);
  f.params.push_back(x);
  f.variadic = true;
  f.prototyped = true;
  EXPECT_EQ(to_hex(encode_one(CType(std::move(f)))),
            to_hex(hex("08 02 01 02 01 00 00 00 01 01 00 00 00 78 02 01 02 00 00 00 00 00 00 00 "
                       "01 01 00")));
}

TEST(TagMap, DecodingRules) {
  auto dec = [](const std::string& h) { return ast::decode_cache_metadata(hex(h)); };
  ASSERT_TRUE(dec("00 00 00 00"));
  EXPECT_TRUE(dec("00 00 00 00")->empty());
  EXPECT_FALSE(dec("00 00 00"));
  EXPECT_TRUE(dec("00 00 00 00 ff ff"));  // bytes after the last entry are ignored

  // Wraps one type in a map whose only key is "k" (6b). A refused decode becomes nullopt, which
  // the EXPECT_FALSE lines below rely on.
  auto one = [&](const std::string& type_hex) -> std::optional<CType> {
    auto m = dec("01 00 00 00 01 00 00 00 6b " + type_hex);
    if (!m) return std::nullopt;
    return m->at("k");
  };
  EXPECT_EQ(format_type(*one("02 00 07")), "unsigned int64");  // rank above 4 reads as 4
  EXPECT_EQ(format_type(*one("02 05 00")), "int8");            // any nonzero flag is set
  EXPECT_EQ(format_type(*one("03 09")), "long double");
  EXPECT_EQ(format_type(*one("04 01")), "double _Complex");
  EXPECT_EQ(format_type(*one("06 00 02 2a 00 00 00 00 00 00 00")), "void[]");  // marker 2: absent
  // The last byte is the convention. An unknown 9 falls back to 0, whereas an oversized integer
  // rank is clamped to the highest one.
  EXPECT_EQ(one("08 00 00 00 00 00 00 00 09")->as<FunctionType>().conv, 0);
  EXPECT_FALSE(one("0f"));                    // tag above 14
  EXPECT_FALSE(one("0c 02 00 00 00 c3 28"));  // invalid UTF-8
  EXPECT_FALSE(one("0c 05 00 00 00 61"));     // string longer than the input
  // The count is 0xffffffff with no bytes behind it, so it has to be refused rather than used to
  // size a vector.
  EXPECT_FALSE(one("09 00 01 ff ff ff ff"));  // member count beyond the input

  // A bit-field placement's container above the last IR type reads as the last.
  Bytes member_bytes =
      hex("01 00 00 00 01 00 00 00 6b 09 00 01 01 00 00 00 01 00 00 00 6d 02 01 02 "
          "01 03 00 00 00 00 00 00 00 01 04 00 00 00 05 03 c8 01 00 00 00 00 00 00 "
          "00 00 00");
  auto m = ast::decode_cache_metadata(member_bytes);
  ASSERT_TRUE(m);
  const Member& mem = m->at("k").aggregate()->members->at(0);
  ASSERT_TRUE(mem.placement);
  // The container byte is c8, or 200, far beyond the enum.
  EXPECT_EQ(mem.placement->container, IrType::Void);
  EXPECT_EQ(mem.placement->container_offset, 4u);
  EXPECT_EQ(*mem.bit_width, 3u);
  EXPECT_TRUE(mem.placement->is_signed);

  // The second occurrence of a key wins; a cut last entry loses everything.
  auto twice = dec("02 00 00 00 01 00 00 00 6b 01 01 00 00 00 6b 00");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->size(), 1u);
  EXPECT_TRUE(twice->at("k").is(TypeTag::Void));
  // The same bytes without the final type byte: the first entry is complete, yet the result is
  // nullopt and not a map of one.
  EXPECT_FALSE(dec("02 00 00 00 01 00 00 00 6b 01 01 00 00 00 6b"));
}

// Values here must be ones the decoder keeps as they are, because the round trip compares for
// equality. A convention of 9, for example, would come back as 0.
ast::TagMap rich_map() {
  ast::TagMap m;
  m.emplace("s", struct_s_int_a());
  m.emplace("u", CType(IntType{kRankLong, false, 1}));  // a typedef's alignment
  StructType packed;
  packed.tag = "p";
  packed.attrs = AggregateAttrs{4, 2, true};
  Member bf;
  bf.name = "b";
  bf.type = int_type(kRankShort, false);
  bf.bit_width = 5;
  bf.placement = BitFieldPlacement{2, 3, 5, IrType::U16, false};
  bf.attrs.aligned = 8;
  bf.is_volatile = true;
  Member ptr;
  ptr.name = "next";
  PointerType p;
  // Names "p" instead of holding the struct, so "p" can point to itself while the type tree stays
  // finite.
  p.pointee = Box<CType>(CType(TagRefType{42, "p", AggregateAttrs{}}));
  p.pointee_const = p.restrict = p.self_volatile = true;
  ptr.type = CType(std::move(p));
  Member arr;
  arr.name = "a";
  arr.type = array_of(CType(VlaType{Box<CType>(float_type(kLongDouble))}), 7);
  Member fn;
  FunctionType f;
  f.ret = Box<CType>(CType(ComplexType{kFloat}));
  Param q;
  q.reg = "d0";
  q.type = typedef_name("size_t");
  q.array_restrict = q.is_const = true;
  f.params.push_back(q);
  f.conv = 3;
  fn.name = "fn";
  fn.type = pointer_to(CType(std::move(f)));
  packed.members = std::vector<Member>{bf, ptr, arr, fn};
  m.emplace("p", CType(std::move(packed)));
  UnionType u;
  u.members = std::vector<Member>{};
  m.emplace("u", CType(std::move(u)));
  EnumType e;
  e.tag = "e";
  // Covers a negative value, the largest 64-bit one and a name in multi-byte UTF-8. The 't' is no
  // hex digit, so it ends the \xa9 escape before it.
  e.enumerators = std::vector<Enumerator>{{"A", -1}, {"B", INT64_MAX}, {"\xc3\xa9t\xc3\xa9", 0}};
  m.emplace("e", CType(std::move(e)));
  // An absent enumerator list, which has to stay distinct from a present one.
  m.emplace("fwd", CType(EnumType{"fwd", std::nullopt}));
  m.emplace("misc", array_of(bool_type(), std::nullopt));
  m.emplace("hole", CType(PlaceholderType{}));
  return m;
}

TEST(TagMap, RoundTripsEveryVariant) {
  ast::TagMap m = rich_map();
  Bytes bytes = ast::encode_cache_metadata(m);
  auto back = ast::decode_cache_metadata(bytes);
  ASSERT_TRUE(back);
  EXPECT_TRUE(*back == m);
  // Encoding again also checks that the byte order of entries is stable, which map equality alone
  // would not show.
  EXPECT_EQ(ast::encode_cache_metadata(*back), bytes);
  // Every proper prefix is refused.
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_FALSE(ast::decode_cache_metadata(std::span(bytes.data(), n))) << n;
}

TEST(TagMap, DeepNestingIsRefusedNotRecursedInto) {
  CType t = int_type(kRankInt, true);
  // The int is itself one level, so the loop adds one pointer fewer than the limit: with a limit
  // of 4, three pointers around an int. This is the deepest type that must still decode.
  for (unsigned i = 0; i + 1 < ast::kMaxTagTypeDepth; ++i) t = pointer_to(std::move(t));
  ast::TagMap ok;
  ok.emplace("k", t);
  EXPECT_TRUE(ast::decode_cache_metadata(ast::encode_cache_metadata(ok)));

  Bytes deep = hex("01 00 00 00 01 00 00 00 6b");
  for (int i = 0; i < 1000000; ++i) deep.push_back(5);  // pointer, pointer, ...
  // The input also ends without a pointee, so false alone proves little. What matters is that the
  // call returns: recursing a million levels could exhaust the stack and crash the test.
  EXPECT_FALSE(ast::decode_cache_metadata(deep));
}

}  // namespace
