// Word tests of the statement parser that the parser's own parts share.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace asm_core::parser {

struct Parser;

// What the word tables know of one word, found by a single lookup.
namespace word_bit {
inline constexpr std::uint16_t kMnemonic = 1 << 0;     // is_mnemonic_name
inline constexpr std::uint16_t kOperandless = 1 << 1;  // is_extended_mnemonic_name
inline constexpr std::uint16_t kDirective = 1 << 2;    // is_directive_name
inline constexpr std::uint16_t kControl = 1 << 3;      // is_control_directive
inline constexpr std::uint16_t kBranch = 1 << 4;       // is_branch_word
inline constexpr std::uint16_t kFpu = 1 << 5;          // is_fpu_word
inline constexpr std::uint16_t kTableWord = 1 << 6;    // a word of the directive table
inline constexpr std::uint16_t kDefining = 1 << 7;     // EQU SET EQUR MACRO OPSYN SETSTR
inline constexpr std::uint16_t kBlockElse = 1 << 8;    // ELSE ELIF ENDC ELSEC ENDIF ELSEIF
inline constexpr std::uint16_t kBare = 1 << 9;  // an instruction whose operand field is a comment
}  // namespace word_bit

// The dialect test a directive word is under (is_directive_word).
namespace word_gate {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kMadmacOrRmac = 1;  // only there
inline constexpr std::uint8_t kGenpc = 2;         // only there
inline constexpr std::uint8_t kGenpcOne = 3;      // only under GenPC mode 1
inline constexpr std::uint8_t kGas = 4;           // only there
inline constexpr std::uint8_t kEasyrider = 5;     // only there
inline constexpr std::uint8_t kGenpcWord = 6;     // always under GenPC
inline constexpr std::uint8_t kRmacCpu = 7;       // always under RMAC
inline constexpr std::uint8_t kUnlessMacro = 8;   // unless a macro of that name is known
inline constexpr std::uint8_t kLattice = 9;       // also under Lattice
}  // namespace word_gate

struct WordInfo {
  std::uint16_t bits = 0;
  std::uint8_t gate = word_gate::kNone;
  // A word of the directive table (kTableWord): its place in that table's
  // word list (directive_table_words).
  std::uint16_t table_index = 0xFFFF;
};

// The word as given (the tables hold upper-case words), or folded to upper
// case on the way: word_info_folded(w) is word_info(upper_ascii(w)).
WordInfo word_info(std::string_view upper_word);
WordInfo word_info_folded(std::string_view word);
// Words are packed for the lookups a machine word at a time; off, a byte
// at a time, so that tests can compare the two.
void set_wide_word_packing(bool on);
// EQU, SET, EQUR, MACRO, OPSYN or SETSTR in any case.
bool is_defining_word(std::string_view word);
// The words the directive table tests.
std::span<const std::string_view> directive_table_words();

bool is_operandless_mnemonic(std::string_view upper_word);
bool is_rare_operandless_mnemonic(std::string_view upper_word, bool gas);
bool is_branch_word(std::string_view upper_word);
bool is_fpu_word(std::string_view upper_word);
bool is_mnemonic_or_alias(const Parser& p, std::string_view upper_word);
bool is_extended_mnemonic_or_alias(const Parser& p, std::string_view upper_word);
bool is_directive_or_alias(const Parser& p, std::string_view upper_word);
bool is_known_macro(const Parser& p, std::string_view word, std::string_view base);
std::string upper_word32(std::string_view word);

// upper_word32 held in place instead of on the heap.
class UpperWord32 {
 public:
  explicit UpperWord32(std::string_view word);
  std::string_view view() const { return {buf_, size_}; }

 private:
  char buf_[32];
  std::size_t size_ = 0;
};

}  // namespace asm_core::parser
