// Backslash escapes and the Atari ST string-table append.
#include "asm-core/text.hpp"

#include "atari_text/codec.hpp"

namespace asm_core::lib {

// The known letters set one byte and rely on the default count of EscapeResult. An unknown letter
// gives back the backslash and itself, so no text is lost, and sets the flag.
EscapeResult unescape_char(std::uint8_t letter) {
  EscapeResult r;
  switch (letter) {
    case '"':
      r.bytes[0] = 0x22;
      break;
    case '\'':
      r.bytes[0] = 0x27;
      break;
    case '\\':
      r.bytes[0] = 0x5C;
      break;
    case 'b':
      r.bytes[0] = 0x08;
      break;
    case 'e':
      r.bytes[0] = 0x1B;
      break;
    case 'f':
      r.bytes[0] = 0x0C;
      break;
    case 'n':
      r.bytes[0] = 0x0A;
      break;
    case 'r':
      r.bytes[0] = 0x0D;
      break;
    case 't':
      r.bytes[0] = 0x09;
      break;
    default:
      r.bytes = {0x5C, letter};
      r.count = 2;
      r.unrecognised = true;
      break;
  }
  return r;
}

UnescapedText unescape_string(std::string_view bytes) {
  UnescapedText out;
  out.bytes.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // A backslash at the very end has no letter to join and is copied as it is. Otherwise two
    // input bytes give one or two, so the output never outgrows the reserved size.
    if (bytes[i] == '\\' && i + 1 < bytes.size()) {
      const EscapeResult r = unescape_char(static_cast<std::uint8_t>(bytes[i + 1]));
      for (std::uint8_t k = 0; k < r.count; ++k) out.bytes.push_back(static_cast<char>(r.bytes[k]));
      out.had_unrecognised |= r.unrecognised;
      ++i;
    } else {
      out.bytes.push_back(bytes[i]);
    }
  }
  return out;
}

// The clone of a view shares its storage, which must outlive the clone; owned text is copied.
CowText clone_text(const CowText& t) {
  return t.is_view() ? CowText::view(t.text()) : CowText::owned(std::string(t.text()));
}

// Returns where the string starts: with 6 bytes in the list, "AB" returns 6 and leaves 9, the
// closing zero included.
std::uint32_t push_atari_bytes(std::vector<std::uint8_t>& list, std::string_view text) {
  const auto offset = static_cast<std::uint32_t>(list.size());
  const auto encoded = atari_text::codec::encode_atari_text(text);
  const auto span = encoded.bytes();
  list.insert(list.end(), span.begin(), span.end());
  list.push_back(0);
  return offset;
}

}  // namespace asm_core::lib
