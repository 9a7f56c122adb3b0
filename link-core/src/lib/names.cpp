// The name text rule. Object files may carry names in any bytes; the linker
// holds them as text and must give back the very bytes in its outputs, so
// bytes that are not UTF-8 are escaped with U+E07F, a private-use character
// that is itself doubled when it occurs.
#include <cstring>

#include "fs/file_system.hpp"
#include "link-core/link_model.hpp"

namespace link_core {
namespace {

constexpr std::string_view kEscape = "\xEE\x81\xBF";  // U+E07F

void append_private(std::string& out, unsigned code) {  // U+E000..U+E0FF
  out += static_cast<char>(0xEE);
  out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (code & 0x3F));
}

}  // namespace

std::string_view name_text(std::span<const std::uint8_t> bytes, LinkObject& object) {
  std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (fs::is_valid_utf8(bytes)) {
    if (raw.find(kEscape) == std::string_view::npos) return raw;
    std::string out;
    for (std::size_t i = 0; i < raw.size();) {
      if (raw.compare(i, 3, kEscape) == 0) {
        out += kEscape;
        out += kEscape;
        i += 3;
      } else {
        out += raw[i++];
      }
    }
    return object.own(std::move(out));
  }
  std::string out;
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out += static_cast<char>(b);
    } else {
      out += kEscape;
      append_private(out, 0xE000 + b);
    }
  }
  return object.own(std::move(out));
}

std::string name_bytes(std::string_view text) {
  if (text.find(kEscape) == std::string_view::npos) return std::string(text);
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, 3, kEscape) == 0 && i + 6 <= text.size()) {
      std::string_view next = text.substr(i + 3, 3);
      if (next == kEscape) {
        out += kEscape;
        i += 6;
        continue;
      }
      const auto c0 = static_cast<std::uint8_t>(next[0]), c1 = static_cast<std::uint8_t>(next[1]),
                 c2 = static_cast<std::uint8_t>(next[2]);
      const unsigned code = ((c0 & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F);
      if (code >= 0xE080 && code <= 0xE0FF) {
        out += static_cast<char>(code - 0xE000);
        i += 6;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

}  // namespace link_core
