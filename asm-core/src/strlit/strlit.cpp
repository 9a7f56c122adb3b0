// String values and their conversions to numbers, bytes and texts.
//
// Text forms go through the host's Atari text codec, so bytes 0x80 to 0xFF
// of a source survive a round trip as the same bytes.
#include "asm-core/strlit.hpp"

#include <limits>

#include "asm-core/source.hpp"
#include "atari_text/codec.hpp"
#include "fs/file_system.hpp"

namespace asm_core::strlit {
namespace {

// Copies the bytes out, because the span views the local buffer b, which ends with this function.
std::string encode(std::string_view text) {
  auto b = atari_text::codec::encode_atari_text(text);
  auto span = b.bytes();
  return std::string(reinterpret_cast<const char*>(span.data()), span.size());
}

std::string decode(std::string_view bytes) {
  auto d = atari_text::codec::decode_atari_bytes(bytes);
  return std::string(d.text());
}

// Items are not quoted or escaped, so a comma inside an item looks like a separator afterwards. An
// empty list gives an empty string.
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.push_back(',');
    out += items[i];
  }
  return out;
}

// Packs the first four bytes big-endian and ignores the rest: "AB" gives 0x4142, an empty string
// 0. The unsigned cast keeps bytes from 0x80 up from being sign-extended over the earlier ones.
std::int64_t pack(std::string_view b) {
  std::int64_t v = 0;
  const std::size_t n = std::min<std::size_t>(b.size(), 4);
  for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b[i]);
  return v;
}

// A '%' or '$' prefixed number, a decimal number, or nothing.
std::optional<std::int64_t> prefixed_or_decimal(std::string_view t, bool& prefixed) {
  prefixed = false;
  if (!t.empty() && (t[0] == '%' || t[0] == '$')) {
    prefixed = true;
    // After a prefix, bad digits count as 0 instead of nothing, so "$XY" yields 0 and callers do
    // not go on to pack its characters.
    return read_number(t.substr(1), t[0] == '%' ? 2 : 16).value_or(0);
  }
  return read_number(t, 10);
}

}  // namespace

// Reads an optional sign and at least one digit, with no spaces or prefix allowed: "-1F" in radix
// 16 gives -31. An empty text, a lone sign, a bad digit or a value outside 64 signed bits gives
// nullopt.
std::optional<std::int64_t> read_number(std::string_view text, int radix) {
  bool neg = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulate the magnitude as unsigned and check the signed range at the end.
  unsigned __int128 acc = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    if (d >= radix) return std::nullopt;
    acc = acc * radix + d;
    // Checking after each digit keeps acc at 2^63 or less before the next multiplication, so it
    // cannot overflow 128 bits. 2^63 itself passes here because it is valid with a minus sign.
    if (acc > (static_cast<unsigned __int128>(1) << 63)) return std::nullopt;
  }
  const unsigned __int128 limit = static_cast<unsigned __int128>(1) << 63;
  if (!neg && acc >= limit) return std::nullopt;
  // The magnitude 2^63 does not fit a positive int64, so the minimum is returned directly instead
  // of by negation.
  if (neg)
    return acc == limit ? std::numeric_limits<std::int64_t>::min()
                        : -static_cast<std::int64_t>(acc);
  return static_cast<std::int64_t>(acc);
}

std::string text_of(const StringValue& v) {
  if (auto* b = std::get_if<StringValue::Bytes>(&v.v)) return decode(b->bytes);
  return join(std::get<StringValue::List>(v.v).items);
}

// Positions count from 1, and one outside the value gives 0. A list is read as its joined text,
// commas included: for the items "ab" and "c", position 3 is the comma.
std::uint8_t char_at(const StringValue& v, std::int64_t p) {
  if (p < 1) return 0;
  std::string bytes;
  if (auto* b = std::get_if<StringValue::Bytes>(&v.v)) {
    if (static_cast<std::uint64_t>(p) > b->bytes.size()) return 0;
    return static_cast<std::uint8_t>(b->bytes[p - 1]);
  }
  const auto& items = std::get<StringValue::List>(v.v).items;
  if (items.empty()) return 0;
  // Encoding first makes p count Atari bytes, not the bytes of the UTF-8 text.
  bytes = encode(join(items));
  if (static_cast<std::uint64_t>(p) > bytes.size()) return 0;
  return static_cast<std::uint8_t>(bytes[p - 1]);
}

// Counts from 0, unlike char_at. In a byte string an item is a single byte, in a list it is a
// whole encoded item.
std::optional<StringValue> item_at(const StringValue& v, std::int64_t i) {
  if (i < 0) return std::nullopt;
  if (auto* b = std::get_if<StringValue::Bytes>(&v.v)) {
    if (static_cast<std::uint64_t>(i) >= b->bytes.size()) return std::nullopt;
    return StringValue::bytes(std::string(1, b->bytes[i]));
  }
  const auto& items = std::get<StringValue::List>(v.v).items;
  if (static_cast<std::uint64_t>(i) >= items.size()) return std::nullopt;
  return StringValue::bytes(encode(items[i]));
}

// Tries a number first and packs the characters otherwise: the bytes "12" give 12, "AB" gives
// 0x4142. A list is judged by its first item alone, where '%' and '$' prefixes work too; an empty
// list gives 0.
std::int64_t value_as_number(const StringValue& v) {
  if (auto* b = std::get_if<StringValue::Bytes>(&v.v)) {
    if (fs::is_valid_utf8(b->bytes)) {
      if (auto n = read_number(b->bytes, 10)) return *n;
    }
    return pack(b->bytes);
  }
  const auto& items = std::get<StringValue::List>(v.v).items;
  if (items.empty()) return 0;
  bool prefixed = false;
  if (auto n = prefixed_or_decimal(lib::trim_spaces(items[0]), prefixed)) return *n;
  return pack(encode(items[0]));
}

std::int64_t item_as_number(const StringValue& v, std::int64_t i) {
  if (i < 0) return 0;
  if (auto* b = std::get_if<StringValue::Bytes>(&v.v)) {
    if (static_cast<std::uint64_t>(i) >= b->bytes.size()) return 0;
    // The raw byte value, not a digit: '7' gives 55.
    return static_cast<unsigned char>(b->bytes[i]);
  }
  const auto& items = std::get<StringValue::List>(v.v).items;
  if (static_cast<std::uint64_t>(i) >= items.size()) return 0;
  std::string_view t = lib::trim_spaces(items[i]);
  bool prefixed = false;
  // Tested while the quotes are still on, so 12 is a number but '12' in quotes is packed as the
  // characters 0x3132.
  if (auto n = prefixed_or_decimal(t, prefixed)) return *n;
  while (!t.empty() && t.front() == '\'') t.remove_prefix(1);
  while (!t.empty() && t.back() == '\'') t.remove_suffix(1);
  while (!t.empty() && t.front() == '"') t.remove_prefix(1);
  while (!t.empty() && t.back() == '"') t.remove_suffix(1);
  return pack(encode(t));
}

// The result stays a byte string only if both sides are byte strings; otherwise the target is, or
// becomes, a list.
void append_value(StringValue& target, StringValue value) {
  if (auto* tl = std::get_if<StringValue::List>(&target.v)) {
    if (auto* vl = std::get_if<StringValue::List>(&value.v)) {
      for (auto& s : vl->items) tl->items.push_back(std::move(s));
    } else {
      const auto& b = std::get<StringValue::Bytes>(value.v).bytes;
      // Empty bytes or a lone comma add no item.
      if (!b.empty() && b != ",") tl->items.push_back(decode(b));
    }
    return;
  }
  auto& tb = std::get<StringValue::Bytes>(target.v).bytes;
  if (auto* vl = std::get_if<StringValue::List>(&value.v)) {
    std::vector<std::string> items;
    // tb lives inside target.v, so its text has to be taken out before target.v is replaced by the
    // list below.
    std::string own = decode(tb);
    if (!own.empty() && own != ",") items.push_back(std::move(own));
    for (auto& s : vl->items) items.push_back(std::move(s));
    target.v = StringValue::List{std::move(items)};
    return;
  }
  tb += std::get<StringValue::Bytes>(value.v).bytes;
}

namespace {
void push_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}
// A character with no Atari byte goes in as UTF-8, so one buffer can hold both kinds.
void push_plain(std::string& out, char32_t c) {
  if (auto b = atari_text::codec::char_to_atari_byte(c)) {
    out.push_back(static_cast<char>(*b));
  } else {
    push_utf8(out, c);
  }
}
}  // namespace

// 0xE000 works as an escape mark. rest is the text after c, and it is shortened by one when the
// character behind the mark is used up.
void push_atari_char(std::string& buffer, char32_t c, std::u32string_view& rest) {
  if (c != 0xE000) {
    push_plain(buffer, c);
    return;
  }
  // A doubled mark stands for one mark.
  if (!rest.empty() && rest.front() == 0xE000) {
    rest.remove_prefix(1);
    push_plain(buffer, 0xE000);
    return;
  }
  if (!rest.empty() && rest.front() >= 0xE080 && rest.front() <= 0xE0FF) {
    // The low byte is the raw value: 0xE0A5 after the mark stores 0xA5.
    buffer.push_back(static_cast<char>(rest.front() & 0xFF));
    rest.remove_prefix(1);
    return;
  }
  // A mark followed by anything else, or by nothing, stands for itself and consumes nothing more.
  push_plain(buffer, 0xE000);
}

}  // namespace asm_core::strlit
