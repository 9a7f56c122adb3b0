// The Atari ST text codec: decode, encode, the character table and the
// printable rendering.
//
// Almost every source is plain ASCII or clean UTF-8, so both directions
// first try to prove that nothing needs rewriting: decode runs one pass
// that validates UTF-8 and watches for the marker EE 80 80 (eight ASCII
// bytes are checked at once), encode looks for the marker's lead byte with
// memchr. Either way the clean case returns a view and copies nothing; only
// a dirty input pays for a rebuilt buffer, and that is copied in runs.
#include "atari_text/codec.hpp"

#include <algorithm>
#include <cstring>

namespace atari_text::codec {

const std::array<char32_t, 128> atari_high_table = {
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    // 0x90
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x00DF, 0x0192,  //
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    // 0xB0
    0x00E3, 0x00F5, 0x00D8, 0x00F8, 0x0153, 0x0152, 0x00C0, 0x00C3,  //
    0x00D5, 0x00A8, 0x00B4, 0x2020, 0x00B6, 0x00A9, 0x00AE, 0x2122,  //
    // 0xC0
    0x0133, 0x0132, 0x05D0, 0x05D1, 0x05D2, 0x05D3, 0x05D4, 0x05D5,  //
    0x05D6, 0x05D7, 0x05D8, 0x05D9, 0x05DB, 0x05DC, 0x05DE, 0x05E0,  //
    // 0xD0
    0x05E1, 0x05E2, 0x05E4, 0x05E6, 0x05E7, 0x05E8, 0x05E9, 0x05EA,  //
    0x05DF, 0x05DA, 0x05DD, 0x05E3, 0x05E5, 0x00A7, 0x2227, 0x221E,  //
    // 0xE0
    0x03B1, 0x03B2, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x222E, 0x03C6, 0x2208, 0x2229,  //
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x00B3, 0x00AF,  //
};

namespace {

constexpr std::uint8_t kMarker[3] = {0xEE, 0x80, 0x80};
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t load8(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// The number of ASCII bytes at the start of p[0, n), found eight at a time.
std::size_t ascii_run(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  while (n - i >= 16) {
    const std::uint64_t a = load8(p + i) & kHighBits;
    const std::uint64_t b = load8(p + i + 8) & kHighBits;
    if ((a | b) != 0) {
      // Little-endian hosts keep the first byte in the low bits.
      if (a != 0) return i + static_cast<std::size_t>(__builtin_ctzll(a)) / 8;
      return i + 8 + static_cast<std::size_t>(__builtin_ctzll(b)) / 8;
    }
    i += 16;
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

bool is_cont(std::uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence at p[0, n) whose lead byte
// is not ASCII, or 0 when the lead byte does not begin one (the bounds of
// the second byte exclude overlong forms, surrogates and values above
// U+10FFFF).
std::size_t sequence_len(const std::uint8_t* p, std::size_t n) {
  const std::uint8_t c = p[0];
  std::size_t len;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (c < 0xC2) {
    return 0;
  } else if (c < 0xE0) {
    len = 2;
  } else if (c < 0xF0) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c < 0xF5) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (n < len || p[1] < lo || p[1] > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (!is_cont(p[k])) return 0;
  }
  return len;
}

bool is_marker_at(const std::uint8_t* p, std::size_t n) {
  return n >= 3 && p[0] == 0xEE && p[1] == 0x80 && p[2] == 0x80;
}

// Where the bytes stop being well-formed UTF-8 without the marker: the
// offset of the first byte that decoding must rewrite, or n.
std::size_t first_dirty(const std::uint8_t* p, std::size_t n, std::size_t i) {
  while (true) {
    i += ascii_run(p + i, n - i);
    if (i == n) return n;
    const std::size_t len = sequence_len(p + i, n - i);
    if (len == 0 || (len == 3 && is_marker_at(p + i, n - i))) return i;
    i += len;
  }
}

void append_utf8(std::string& out, char32_t c) {
  char buf[4];
  std::size_t n;
  if (c < 0x80) {
    buf[0] = static_cast<char>(c);
    n = 1;
  } else if (c < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (c >> 6));
    buf[1] = static_cast<char>(0x80 | (c & 0x3F));
    n = 2;
  } else if (c < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (c >> 12));
    buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (c & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (c >> 18));
    buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (c & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

// Offsets are 32-bit; an input of 4 GiB or more keeps its text intact but
// its spans wrap.
std::uint32_t off32(std::size_t v) {
  return static_cast<std::uint32_t>(v);
}

}  // namespace

DecodedText decode_atari_bytes(ByteSpan bytes) {
  DecodedText d;
  d.input_ = bytes;
  const std::uint8_t* p = bytes.data();
  const std::size_t n = bytes.size();
  const std::size_t dirty = first_dirty(p, n, 0);
  if (dirty == n) return d;

  // Two passes over the dirty part: the first counts the rewrites so that
  // the text and the span list are allocated once at their final size, the
  // second writes them without further checks.
  std::size_t rewrites = 0;
  for (std::size_t i = dirty; i < n; ++i) {
    ++rewrites;
    if (p[i] == 0xEE && is_marker_at(p + i, n - i)) i += 2;
    i = first_dirty(p, n, i + 1) - 1;
  }
  // A marker grows from 3 bytes to 6 and an escaped byte from 1 to 6;
  // count both as 5 and give the markers' 2 back while writing.
  std::string out;
  out.resize(n + 5 * rewrites);
  std::vector<EscapeSpan> spans(rewrites);
  char* o = out.data();
  EscapeSpan* sp = spans.data();
  std::size_t run = 0;  // start of the input not yet copied
  for (std::size_t i = dirty; i < n; i = first_dirty(p, n, i)) {
    std::memcpy(o, p + run, i - run);
    o += i - run;
    const std::uint32_t at = off32(static_cast<std::size_t>(o - out.data()));
    std::memcpy(o, kMarker, 3);
    if (is_marker_at(p + i, n - i)) {
      *sp++ = {at, 6, off32(i), 3};
      std::memcpy(o + 3, kMarker, 3);
      i += 3;
    } else {
      const std::uint8_t b = p[i];
      *sp++ = {at, 6, off32(i), 1};
      o[3] = '\xEE';
      o[4] = static_cast<char>(0x80 | (b >> 6));
      o[5] = static_cast<char>(0x80 | (b & 0x3F));
      i += 1;
    }
    o += 6;
    run = i;
  }
  std::memcpy(o, p + run, n - run);
  o += n - run;
  out.resize(static_cast<std::size_t>(o - out.data()));
  d.owned_ = std::move(out);
  d.spans_ = std::move(spans);
  return d;
}

DecodedText decode_atari_bytes(std::string_view bytes) {
  return decode_atari_bytes(
      ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

MaybeOwnedBytes encode_atari_text(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const ByteSpan whole(p, n);

  // The first marker, if any.
  std::size_t i = 0;
  while (true) {
    const void* hit = n > i ? std::memchr(p + i, 0xEE, n - i) : nullptr;
    if (hit == nullptr) return MaybeOwnedBytes::borrowed(whole);
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - p);
    if (is_marker_at(p + i, n - i)) break;
    ++i;
  }

  // Every rewrite shrinks, so the text's size bounds the output, and the
  // output never runs ahead of the input: a whole word copied at the
  // output's end always fits.
  Bytes out(n);
  std::uint8_t* o = out.data();
  std::memcpy(o, p, i);
  o += i;
  while (i < n) {
    if (p[i] != 0xEE) {
      if (n - i >= 8) {
        // Eight bytes at a time up to the next EE: the lowest byte flagged
        // by the zero-byte test of w ^ EE.. is the first EE.
        const std::uint64_t w = load8(p + i);
        const std::uint64_t x = w ^ 0xEEEEEEEEEEEEEEEEull;
        const std::uint64_t hit = (x - 0x0101010101010101ull) & ~x & kHighBits;
        std::memcpy(o, &w, 8);
        const std::size_t step = hit == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(hit)) / 8;
        o += step;
        i += step;
      } else {
        *o++ = p[i++];
      }
      continue;
    }
    if (!is_marker_at(p + i, n - i)) {
      *o++ = p[i++];
      continue;
    }
    const std::size_t k = i + 3;  // the character after the marker
    if (is_marker_at(p + k, n - k)) {
      std::memcpy(o, kMarker, 3);
      o += 3;
      i = k + 3;
    } else if (n - k >= 3 && p[k] == 0xEE && (p[k + 1] == 0x82 || p[k + 1] == 0x83) &&
               is_cont(p[k + 2])) {
      *o++ = static_cast<std::uint8_t>(0x80 | ((p[k + 1] & 1) << 6) | (p[k + 2] & 0x3F));
      i = k + 3;
    } else {
      // A lone marker stands for itself; what follows is looked at afresh.
      std::memcpy(o, kMarker, 3);
      o += 3;
      i = k;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return MaybeOwnedBytes::owned(std::move(out));
}

std::optional<std::uint8_t> char_to_atari_byte(char32_t c) {
  if (c < 0x80) return static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < atari_high_table.size(); ++i) {
    if (atari_high_table[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

std::string escape_atari_bytes(ByteSpan bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b >= 0x20 && b <= 0x7E) {
      out.push_back(static_cast<char>(b));
    } else if (b == 0x09) {
      out += "\\t";
    } else if (b == 0x0A) {
      out += "\\n";
    } else if (b == 0x0D) {
      out += "\\r";
    } else if (b >= 0x80) {
      append_utf8(out, atari_high_table[b - 0x80]);
    } else {
      const char hex[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 0xF]};
      out.append(hex, 4);
    }
  }
  return out;
}

std::string escape_atari_bytes(std::string_view bytes) {
  return escape_atari_bytes(
      ByteSpan(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::uint32_t source_byte_len(const DecodedText& decoded) {
  const std::uint32_t p = off32(decoded.text().size());
  const std::vector<EscapeSpan>* spans = decoded.spans();
  if (spans == nullptr || spans->empty() || spans->front().out_start > p) return p;
  // The last span that starts at or before p.
  auto it = std::upper_bound(spans->begin(), spans->end(), p,
                             [](std::uint32_t v, const EscapeSpan& s) { return v < s.out_start; });
  const EscapeSpan& s = *(it - 1);
  if (p < s.out_start + s.out_len) return s.in_start;
  return p - (s.out_start + s.out_len) + (s.in_start + s.in_len);
}

MaybeOwnedBytes into_atari_bytes(DecodedText&& decoded) {
  if (decoded.is_view()) return MaybeOwnedBytes::borrowed(decoded.input_);
  MaybeOwnedBytes encoded = encode_atari_text(decoded.owned_);
  Bytes bytes = std::move(encoded).into_bytes();
  decoded.owned_.clear();
  decoded.owned_.shrink_to_fit();
  decoded.spans_.reset();
  return MaybeOwnedBytes::owned(std::move(bytes));
}

}  // namespace atari_text::codec
