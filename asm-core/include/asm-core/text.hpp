// Small text operations shared by the tokenizer, the statement parser and
// the object writers: backslash escapes, a text that is borrowed or owned,
// and the append of a name to a string table in the Atari ST character set.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace asm_core {

struct EscapeResult {
  std::array<std::uint8_t, 2> bytes{};
  std::uint8_t count = 1;
  bool unrecognised = false;
};

struct UnescapedText {
  std::string bytes;
  bool had_unrecognised = false;
};

// A view of text owned elsewhere, or an owned string.
class CowText {
 public:
  static CowText view(std::string_view v) { return CowText(v); }
  static CowText owned(std::string s) { return CowText(std::move(s)); }
  bool is_view() const { return v_.index() == 0; }
  std::string_view text() const {
    return is_view() ? std::get<0>(v_) : std::string_view(std::get<1>(v_));
  }

 private:
  explicit CowText(std::string_view v) : v_(v) {}
  explicit CowText(std::string s) : v_(std::move(s)) {}
  std::variant<std::string_view, std::string> v_;
};

namespace lib {

EscapeResult unescape_char(std::uint8_t letter);
UnescapedText unescape_string(std::string_view bytes);
CowText clone_text(const CowText& t);
std::uint32_t push_atari_bytes(std::vector<std::uint8_t>& list, std::string_view text);

}  // namespace lib
}  // namespace asm_core
