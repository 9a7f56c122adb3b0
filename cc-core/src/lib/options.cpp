// The language values: C standards and compatibility personalities.
//
// Standards are matched exactly; personalities ignore ASCII case and accept
// the spelled-out forms "pure-c" and "lattice-c". Each Atari personality
// implies the standard its compiler followed.
#include "cc-core/options.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "cc-core/text.hpp"

namespace cc_core {

// Converts the two language settings between text and enum values and links a personality to its
// standard. The parse functions return either an enum value or a BadValue holding the refused
// text, and the message functions build the error text from a string. The name functions go the
// other way and give one canonical spelling, so "pure-c" is read as PureC and written back as
// "purec".
CStandard default_standard(Personality p) {
  switch (p) {
    case Personality::PureC:
    case Personality::Ahcc:
    case Personality::Sozobon:
    case Personality::Alcyon:
    case Personality::Lattice:
      return CStandard::C89;
    case Personality::Vbcc:
      return CStandard::C99;
    case Personality::Gcc:
    case Personality::None:
      break;
  }
  // Gcc and None arrive here through break, as does a value outside the enumerators. Unset leaves
  // the choice of standard to the caller.
  return CStandard::Unset;
}

std::string_view name(CStandard s) {
  switch (s) {
    case CStandard::C89:
      return "c89";
    case CStandard::C99:
      return "c99";
    case CStandard::Gnu99:
      return "gnu99";
    case CStandard::C11:
      return "c11";
    case CStandard::Unset:
      break;
  }
  // This word is for output only: parse_c_standard refuses "unset".
  return "unset";
}

std::string_view name(Personality p) {
  static constexpr std::array<std::string_view, 8> kNames = {
      "gcc", "purec", "vbcc", "ahcc", "sozobon", "alcyon", "lattice", "none"};
  // The enumerator's number is the index, so kNames must stay in the order of the enumerators. A
  // value past the end gives "gcc" instead of reading outside the array.
  const auto i = static_cast<std::size_t>(p);
  return i < kNames.size() ? kNames[i] : "gcc";
}

namespace options {

base::Result<CStandard, BadValue> parse_c_standard(std::string_view text) {
  if (text == "c89") return CStandard::C89;
  if (text == "c99") return CStandard::C99;
  if (text == "gnu99") return CStandard::Gnu99;
  if (text == "c11") return CStandard::C11;
  // The refused text is kept as typed, so "C99" comes back as "C99".
  return base::err(BadValue{std::string(text)});
}

base::Result<Personality, BadValue> parse_dialect(std::string_view text) {
  std::string s = text::lower_ascii(text);
  if (s == "gcc") return Personality::Gcc;
  if (s == "purec" || s == "pure-c") return Personality::PureC;
  if (s == "vbcc") return Personality::Vbcc;
  if (s == "ahcc") return Personality::Ahcc;
  if (s == "sozobon") return Personality::Sozobon;
  if (s == "alcyon") return Personality::Alcyon;
  if (s == "lattice" || s == "lattice-c") return Personality::Lattice;
  if (s == "none") return Personality::None;
  // The refused text is the lowercased copy, unlike in parse_c_standard: "Foo" comes back as
  // "foo".
  return base::err(BadValue{std::move(s)});
}

std::string bad_c_standard_message(std::string_view text) {
  return fmt::format("unknown C standard `{}` (expected one of c89, c99, gnu99, c11)", text);
}

std::string bad_dialect_message(std::string_view text) {
  return fmt::format(
      "unknown compiler dialect `{}` (expected one of gcc, purec, vbcc, ahcc, lattice, sozobon, "
      "alcyon, none)",
      text);
}

}  // namespace options
}  // namespace cc_core
