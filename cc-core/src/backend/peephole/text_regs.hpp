// Questions about one trimmed line of 680x0 assembly text, answered from its
// prefixes, commas and register names alone (no instruction table): which
// data register a line overwrites, whether it names or may read a register,
// and register lists as movem prints them. Registers are lower case, d0-d7
// and a0-a7, with "sp" for a7 where a query says so.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cc_core::peephole {

struct TextReg {
  char32_t cls = U'd';  // U'd' or U'a'
  std::uint8_t number = 0;
  bool operator==(const TextReg&) const = default;
};

// "d3", "a5".
std::string register_name(TextReg r);

// "a0".."a6", "a7" or "sp" (7) after trimming; anything else none.
std::optional<std::uint8_t> parse_address_register(std::string_view text);
// The data register a line overwrites as its destination; none for compares,
// tests, exchanges and every other destination.
std::optional<std::uint8_t> written_data_register(std::string_view line);
// Whether the register's name stands in the text as a whole word.
bool mentions_register_name(std::string_view text, char32_t cls, std::uint8_t number);
// Every register whose name stands in the text as a whole word, as bits:
// bit n for dn, bit 8 + n for an (register_bit's numbering).
std::uint16_t mentioned_register_names(std::string_view text);
inline std::uint16_t register_bit(char32_t cls, std::uint8_t number) {
  return static_cast<std::uint16_t>(1u << ((cls == U'a' ? 8u : 0u) + number));
}
// As above, but a movem's register list is read as a list.
bool line_mentions_register(std::string_view line, char32_t cls, std::uint8_t number);
// Whether the line may read the register: every mention except the
// destination of a plain move or moveq whose source does not name it, and
// the registers a call or a "; regcall:" comment takes.
bool line_reads_register(std::string_view line, char32_t cls, std::uint8_t number);
// A call of one of the runtime routines that take an operand in d3.
bool is_libcall_line(std::string_view line);

std::vector<TextReg> parse_register_list(std::string_view list);
std::string format_register_list(const std::vector<TextReg>& regs);

// The line's mnemonic: its first word in lower case, without a size suffix.
std::string line_mnemonic(std::string_view line);
// Whether a line with this mnemonic may read the condition codes: a
// conditional branch (bra and bsr are not), a set on condition, a dbcc
// other than dbra/dbf, and the instructions that read X or Z or the status
// register.
bool mnemonic_reads_flags(std::string_view mnemonic, std::string_view line);
// A label line: its first word ends in ':'.
bool is_label_line(std::string_view line);

std::string_view trim_view(std::string_view s);

// The lines the back end prints around each inline-assembly block.
inline constexpr std::string_view kAsmOpen = "; >>>kz-inline-asm";
inline constexpr std::string_view kAsmClose = "; <<<kz-inline-asm";

// A "jsr " or "bsr " line.
bool is_call_line(std::string_view line);
// A "; regcall:" comment (printed before a call) whose comma-separated
// list holds the register's name.
bool regcall_lists(std::string_view line, std::string_view name);

}  // namespace cc_core::peephole
