// String values: the value of the assembler's string variables and of
// string operands while expressions are evaluated. A value keeps the bytes
// the assembled program sees, in the Atari ST character set, or a list of
// texts that stands for its items joined with ",".
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace asm_core {

struct StringValue {
  struct Bytes {
    std::string bytes;
    friend bool operator==(const Bytes&, const Bytes&) = default;
  };
  struct List {
    std::vector<std::string> items;
    friend bool operator==(const List&, const List&) = default;
  };
  std::variant<Bytes, List> v;

  static StringValue bytes(std::string b) { return StringValue{Bytes{std::move(b)}}; }
  static StringValue list(std::vector<std::string> items) {
    return StringValue{List{std::move(items)}};
  }
  bool is_list() const { return v.index() == 1; }
  friend bool operator==(const StringValue&, const StringValue&) = default;
};

// The string-variable state shared between the statement parser and the
// passes of a run. The parser owns the tables and the key rules; readers
// lock `mutex` and ask `find` while holding it.
class SetstrState {
 public:
  virtual ~SetstrState() = default;
  // The variable stored under the name; `local` asks for a local name of
  // the given label scope.
  virtual std::optional<StringValue> find(std::string_view name, std::string_view scope,
                                          bool local) const = 0;
  mutable std::mutex mutex;
};

namespace strlit {

std::string text_of(const StringValue& v);
std::uint8_t char_at(const StringValue& v, std::int64_t position);
std::optional<StringValue> item_at(const StringValue& v, std::int64_t index);
std::int64_t value_as_number(const StringValue& v);
std::int64_t item_as_number(const StringValue& v, std::int64_t index);
void append_value(StringValue& target, StringValue value);
// Appends the source bytes of character c of a decoded text; `rest` is the
// text after c, of which a consumed look-ahead character is removed.
void push_atari_char(std::string& buffer, char32_t c, std::u32string_view& rest);
// Reads "[+-]digits" in the radix as a signed 64-bit number.
std::optional<std::int64_t> read_number(std::string_view text, int radix);

}  // namespace strlit
}  // namespace asm_core
