// Lossless conversion between the bytes of source files and text.
//
// Sources come as ASCII, as UTF-8 or as 8-bit Atari ST text, often mixed in
// one file. Decoding lets well-formed UTF-8 through unchanged and carries
// every other byte b as the private-use pair U+E000, U+E000 + b (a literal
// U+E000 is doubled), so encoding the decoded text gives back exactly the
// bytes that were read. Only char_to_atari_byte maps characters onto the
// Atari ST character set; encoding writes every other character as UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace atari_text::codec {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// The escape marker, whose UTF-8 form is EE 80 80.
inline constexpr char32_t kEscapeMarker = 0xE000;

// The characters of the Atari ST bytes 0x80-0xFF: entry i is byte 0x80 + i.
extern const std::array<char32_t, 128> atari_high_table;

// One escape pair or doubled marker written by a decode.
struct EscapeSpan {
  std::uint32_t out_start = 0;  // offset in the decoded text
  std::uint32_t out_len = 0;    // always 6
  std::uint32_t in_start = 0;   // offset in the input of what it stands for
  std::uint32_t in_len = 0;     // 1 for an escaped byte, 3 for a literal U+E000
  friend bool operator==(const EscapeSpan&, const EscapeSpan&) = default;
};

// Bytes that either borrow the buffer they were made from or own their own.
class MaybeOwnedBytes {
 public:
  static MaybeOwnedBytes borrowed(ByteSpan bytes) {
    MaybeOwnedBytes b;
    b.view_ = bytes;
    return b;
  }
  static MaybeOwnedBytes owned(Bytes bytes) {
    MaybeOwnedBytes b;
    b.owned_ = std::move(bytes);
    b.is_owned_ = true;
    return b;
  }

  bool is_borrowed() const { return !is_owned_; }
  ByteSpan bytes() const { return is_owned_ ? ByteSpan(owned_) : view_; }
  std::size_t size() const { return bytes().size(); }
  // The bytes as a buffer of the caller's (a copy when borrowed).
  Bytes into_bytes() && {
    if (is_owned_) return std::move(owned_);
    return Bytes(view_.begin(), view_.end());
  }

 private:
  ByteSpan view_;
  Bytes owned_;
  bool is_owned_ = false;
};

// The result of a decode: a view of the input when it was well-formed UTF-8
// without the marker (then there is no span list), else a text of its own
// with one span per escape pair or doubled marker.
class DecodedText {
 public:
  std::string_view text() const {
    return spans_ ? std::string_view(owned_)
                  : std::string_view(reinterpret_cast<const char*>(input_.data()), input_.size());
  }
  bool is_view() const { return !spans_.has_value(); }
  // The span list; nullptr for a view.
  const std::vector<EscapeSpan>* spans() const { return spans_ ? &*spans_ : nullptr; }

 private:
  friend DecodedText decode_atari_bytes(ByteSpan bytes);
  friend MaybeOwnedBytes into_atari_bytes(DecodedText&& decoded);

  ByteSpan input_;
  std::string owned_;
  std::optional<std::vector<EscapeSpan>> spans_;
};

// Turns any bytes into text; never fails, never loses a byte. The result
// may refer to `bytes`, which must outlive it.
DecodedText decode_atari_bytes(ByteSpan bytes);
DecodedText decode_atari_bytes(std::string_view bytes);
// A decode of a temporary buffer would dangle.
template <class T>
requires std::is_same_v<T, Bytes> || std::is_same_v<T, std::string> DecodedText
decode_atari_bytes(T&&)
= delete;

// Turns decoded text back into bytes, undoing the escapes: a view of the
// text's own bytes when it holds no marker, else a buffer of its own.
MaybeOwnedBytes encode_atari_text(std::string_view text);
template <class T>
requires std::is_same_v<T, std::string> MaybeOwnedBytes encode_atari_text(T&&)
= delete;

// The Atari ST byte of one character: itself below U+0080, else its entry
// in atari_high_table; none for every other character.
std::optional<std::uint8_t> char_to_atari_byte(char32_t c);

// Bytes as printable text for display: high bytes as their Atari ST
// characters, tab, newline and carriage return as \t, \n and \r, other
// control bytes as \xHH. Not meant to be read back.
std::string escape_atari_bytes(ByteSpan bytes);
std::string escape_atari_bytes(std::string_view bytes);

// The number of input bytes the decoded text stands for.
std::uint32_t source_byte_len(const DecodedText& decoded);

// The bytes the text was decoded from: the input itself for a view, else
// the encoded text in a buffer of its own.
MaybeOwnedBytes into_atari_bytes(DecodedText&& decoded);

}  // namespace atari_text::codec
