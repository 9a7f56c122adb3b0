// Register-name tests; pure functions of the name text.
#include "asm-core/registers.hpp"

#include <algorithm>
#include <array>

#include "asm-core/source.hpp"

namespace asm_core::registers {
namespace {

// Recognizes register names without regard to case. Control registers are looked up in this table,
// numbered registers are decoded from their characters, and the names FP, PC and SP are compared
// letter by letter. A table entry has to start with an upper-case letter, because the first-letter
// mask shifts by its distance from A.
constexpr std::array<std::string_view, 28> kControl = {
    "SR",    "CCR",  "USP",   "ISP",  "MSP",  "VBR",   "SFC", "DFC", "CACR", "CAAR",
    "TC",    "ITT0", "ITT1",  "DTT0", "DTT1", "MMUSR", "URP", "SRP", "FPCR", "FPSR",
    "FPIAR", "PCR",  "BUSCR", "CRP",  "DRP",  "TT0",   "TT1", "PSR"};

// Both a and b must be upper-case ASCII letters; adding 32 gives their lower-case forms.
bool two_letters(std::string_view name, char a, char b) {
  return name.size() == 2 && (name[0] == a || name[0] == a + 32) &&
         (name[1] == b || name[1] == b + 32);
}

// The first letters of the names above, one bit a letter, and their
// longest length: most names asked about (labels in operands) are turned
// away by these before the table is searched.
constexpr std::uint32_t kControlFirstLetters = [] {
  std::uint32_t m = 0;
  for (std::string_view e : kControl) m |= std::uint32_t{1} << (e[0] - 'A');
  return m;
}();
constexpr std::size_t kControlLongest = [] {
  std::size_t n = 0;
  for (std::string_view e : kControl) n = std::max(n, e.size());
  return n;
}();

}  // namespace

bool lookup_control_register(std::string_view name) {
  if (name.empty() || name.size() > kControlLongest) return false;
  // Clearing bit 0x20 folds lower case onto upper case, so s selects the same mask bit, 18, as S.
  // The range test has to come before the shift, since other characters can give counts outside
  // the mask.
  const unsigned letter = static_cast<unsigned char>(name[0]) & ~0x20u;
  if (letter < 'A' || letter > 'Z' || !((kControlFirstLetters >> (letter - 'A')) & 1)) return false;
  for (std::string_view entry : kControl) {
    if (entry.size() == name.size() && lib::iequals(entry, name)) return true;
  }
  return false;
}

// Answers whether the name matched and its number: A0 to A7 give 0 to 7, and R8 to R15 give the
// same range, so r13 yields 5.
std::pair<bool, std::uint8_t> match_numbered_register(std::string_view n) {
  if (n.size() == 2 && (n[0] == 'A' || n[0] == 'a') && n[1] >= '0' && n[1] <= '7') {
    return {true, static_cast<std::uint8_t>(n[1] - '0')};
  }
  if (n.size() == 2 && (n[0] == 'R' || n[0] == 'r') && (n[1] == '8' || n[1] == '9')) {
    return {true, static_cast<std::uint8_t>(n[1] - '8')};
  }
  if (n.size() == 3 && (n[0] == 'R' || n[0] == 'r') && n[1] == '1' && n[2] >= '0' && n[2] <= '5') {
    return {true, static_cast<std::uint8_t>(n[2] - '0' + 2)};
  }
  return {false, 0};
}

bool is_fp_name(std::string_view name) {
  return two_letters(name, 'F', 'P');
}
bool is_pc_name(std::string_view name) {
  return two_letters(name, 'P', 'C');
}
bool is_sp_name(std::string_view name) {
  return two_letters(name, 'S', 'P');
}

}  // namespace asm_core::registers
