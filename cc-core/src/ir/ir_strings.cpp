// String-literal tokens to target bytes, the module's literal table and the
// file tag.
//
// A narrow literal is first turned into Atari ST bytes (the codec undoes the
// escapes of undecodable source bytes, and every character of the Atari ST
// table becomes its byte) and then walked byte by byte, so every ordinary character contributes
// exactly its Atari byte and escapes are read from ASCII. A wide literal is walked as Unicode code
// points and written as big-endian code units. The body may hold U+001E between pieces; every piece
// is decoded on its own so an escape never runs across a piece boundary.
#include <cstring>
#include <optional>

#include "atari_text/codec.hpp"
#include "cc-core/ir/strings.hpp"
#include "ir_utf8.hpp"

namespace cc_core::ir {
namespace {

constexpr char kPieceSeparator = '\x1e';

int hex_value(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

bool is_octal(char32_t c) {
  return c >= '0' && c <= '7';
}

// The value of a simple one-character escape, or -1.
int simple_escape(char32_t c) {
  switch (c) {
    case '"':
      return 0x22;
    case '\'':
      return 0x27;
    case '\\':
      return 0x5C;
    case 'a':
      return 0x07;
    case 'b':
      return 0x08;
    case 'e':
      return 0x1B;
    case 'f':
      return 0x0C;
    case 'n':
      return 0x0A;
    case 'r':
      return 0x0D;
    case 't':
      return 0x09;
    case 'v':
      return 0x0B;
    default:
      return -1;
  }
}

// Walks one piece given as code points (for narrow pieces, the Atari bytes
// viewed as U+0000..U+00FF) and calls emit_char for ordinary characters and
// simple escapes, emit_escape for numeric escapes with their value, and
// emit_universal for \u and \U (value, complete flag).
template <class Char, class Emit, class Universal>
void walk_piece(const std::basic_string<Char>& s, Emit emit, Universal universal) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    char32_t c = s[i];
    if (c != '\\') {
      emit(c);
      ++i;
      continue;
    }
    if (i + 1 >= n) break;  // a trailing backslash is dropped
    char32_t e = s[i + 1];
    i += 2;
    if (int v = simple_escape(e); v >= 0) {
      emit(static_cast<char32_t>(v));
    } else if (e >= '0' && e <= '9') {
      std::uint32_t v = is_octal(e) ? static_cast<std::uint32_t>(e - '0') : 0;
      for (int k = 0; k < 2 && i < n && is_octal(s[i]); ++k, ++i) v = v * 8 + (s[i] - '0');
      emit(static_cast<char32_t>(v));
    } else if (e == 'x') {
      std::uint32_t v = 0;
      for (int k = 0; k < 2 && i < n && hex_value(s[i]) >= 0; ++k, ++i)
        v = v * 16 + hex_value(s[i]);
      emit(static_cast<char32_t>(v));
    } else if (e == 'u' || e == 'U') {
      int want = e == 'u' ? 4 : 8;
      std::uint32_t v = 0;
      int got = 0;
      while (got < want && i < n && hex_value(s[i]) >= 0) {
        v = v * 16 + hex_value(s[i]);
        ++i;
        ++got;
      }
      universal(static_cast<char32_t>(v), got == want);
    } else {
      emit(e);
    }
  }
}

template <class Fn>
void for_each_piece(std::string_view body, Fn fn) {
  std::size_t start = 0;
  while (true) {
    std::size_t end = body.find(kPieceSeparator, start);
    fn(body.substr(start, end == std::string_view::npos ? body.size() - start : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// The piece as Atari ST bytes: the codec gives back the source bytes, in
// which each UTF-8 sequence of a character of the Atari table becomes that
// character's byte; everything else stays as it was.
std::vector<std::uint8_t> to_atari_bytes(std::string_view piece) {
  atari_text::codec::MaybeOwnedBytes raw = atari_text::codec::encode_atari_text(piece);
  atari_text::codec::ByteSpan in = raw.bytes();
  std::string_view s(reinterpret_cast<const char*>(in.data()), in.size());
  std::vector<std::uint8_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t cp = utf8::next(s, i);
    std::optional<std::uint8_t> atari;
    if (cp != 0xFFFD || (i - start) == 3) atari = atari_text::codec::char_to_atari_byte(cp);
    if (atari && cp >= 0x80) {
      out.push_back(*atari);
    } else {
      for (std::size_t k = start; k < i; ++k) out.push_back(static_cast<std::uint8_t>(s[k]));
    }
  }
  return out;
}

void append_utf8_bytes(std::vector<std::uint8_t>& out, char32_t cp) {
  std::string tmp;
  utf8::append(tmp, cp);
  out.insert(out.end(), tmp.begin(), tmp.end());
}

}  // namespace

std::string_view strip_string_literal_quotes(std::string_view text) {
  if (text.size() >= 3 && text.substr(0, 2) == "u8" && text[2] == '"') {
    text.remove_prefix(2);
  } else if (text.size() >= 2 && (text[0] == 'L' || text[0] == 'u' || text[0] == 'U') &&
             text[1] == '"') {
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '"') text.remove_prefix(1);
  if (!text.empty() && text.back() == '"') text.remove_suffix(1);
  return text;
}

std::vector<std::uint8_t> decode_string_literal(std::string_view text) {
  std::vector<std::uint8_t> out;
  for_each_piece(strip_string_literal_quotes(text), [&](std::string_view piece) {
    std::vector<std::uint8_t> atari = to_atari_bytes(piece);
    std::u32string chars(atari.begin(), atari.end());
    walk_piece(
        chars, [&](char32_t c) { out.push_back(static_cast<std::uint8_t>(c & 0xFF)); },
        [&](char32_t cp, bool complete) {
          if (!complete || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return;
          append_utf8_bytes(out, cp);
        });
  });
  return out;
}

std::vector<std::uint8_t> decode_wide_string_literal(std::string_view text, unsigned width) {
  std::vector<std::uint8_t> out;
  auto unit = [&](char32_t cp) {
    if (width == 2) {
      std::uint32_t u = cp > 0xFFFF ? 0xFFFD : (cp & 0xFFFF);
      out.push_back(static_cast<std::uint8_t>(u >> 8));
      out.push_back(static_cast<std::uint8_t>(u));
    } else {
      std::uint32_t u = cp;
      for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(u >> shift));
    }
  };
  for_each_piece(strip_string_literal_quotes(text), [&](std::string_view piece) {
    std::u32string chars;
    for (std::size_t i = 0; i < piece.size();) chars.push_back(utf8::next(piece, i));
    walk_piece(chars, unit, [&](char32_t cp, bool complete) { unit(complete ? cp : 0); });
  });
  return out;
}

std::string intern_string_literal(std::vector<StringLiteral>& strings,
                                  std::vector<std::uint8_t> bytes, std::uint32_t width,
                                  std::string_view unit_tag) {
  for (const StringLiteral& s : strings) {
    if (s.width == width && s.bytes == bytes) return s.name;
  }
  std::string name = "__str_";
  if (!unit_tag.empty()) {
    name += unit_tag;
    name += '_';
  }
  name += std::to_string(strings.size());
  strings.push_back(StringLiteral{name, std::move(bytes), width});
  return name;
}

std::string file_tag_from_path(std::string_view path) {
  std::size_t cut = path.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
  std::string tag;
  lto::sanitize_unit_tag(last, 15, tag);
  return tag;
}

}  // namespace cc_core::ir
