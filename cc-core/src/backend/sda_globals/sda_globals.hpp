// Plain-text questions about inline-assembly lines, asked without
// assembling them: comments, label fields, register words, which registers
// a statement names (A6 above all, the small-data base), and whether a line
// is a branch, jump or call and what its parts are.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "backend/machine/mi_instr.hpp"

namespace asm_core {
struct AsmExpr;
struct AsmStatement;
}

namespace cc_core::sda_globals {

// A name-EQUR-register alias; codes 0-7 are D0-D7, 8-15 A0-A7.
struct EqurAlias {
  std::string name;
  std::uint8_t code = 0;
  bool operator==(const EqurAlias&) const = default;
};
using AliasTable = std::vector<EqurAlias>;

// Two flags, in double and in single quotes; each quote character toggles
// its flag unless the other one is set.
struct QuoteState {
  bool dq = false;
  bool sq = false;
  bool outside() const { return !dq && !sq; }
  // True when `c` is a quote character or stands inside quotes.
  bool step(char c) {
    bool was_inside = !outside();
    if (c == '"' && !sq) dq = !dq;
    else if (c == '\'' && !dq) sq = !sq;
    return was_inside || !outside();
  }
};

// The text before its first ';' outside quotes.
std::string_view cut_at_semicolon(std::string_view text);

// The first character after left trim is '#', '*' or ';'.
bool is_comment_line(std::string_view line);
// The statement text without its comment: ';' outside quotes, or a '*' or
// text after the blank that ends the operand field.
std::string_view strip_asm_comment(std::string_view statement, const AliasTable& aliases);
std::string_view strip_asm_comment_plain(std::string_view statement);
// Whether a '*' after mnemonic W (at the start of R) continues its operand
// (the location counter) rather than starting a comment.
bool star_continues_operand(std::string_view w, std::string_view r);
// (label field, statement): colon labels at the start of the trimmed line.
std::pair<std::string_view, std::string_view> split_label_field(std::string_view line);

std::string_view strip_size_suffix(std::string_view word);
// Bank 0 data, 1 address, 2 none; and the register number.
struct RegisterWord {
  std::uint8_t bank = 2;
  std::uint8_t number = 0;
};
RegisterWord parse_register_word(std::string_view word);
// "a0".."a7" (either case) or "sp": the address register's number.
std::optional<std::uint8_t> parse_address_register(std::string_view word);

// Bit n for register code n (D0-D7 bits 0-7, A0-A7 bits 8-15), ranges
// such as d0-d3 included.
std::uint16_t text_register_mask(std::string_view statement, const AliasTable& aliases);
// The alias that a "name equr An" (or "name: equr An") line defines for an
// address register.
std::optional<EqurAlias> parse_equr_alias(std::string_view line);
bool line_mentions_a6(std::string_view line, const AliasTable& aliases);
// True when a non-empty, non-comment line names A6, directly or through an
// alias defined by an earlier line.
bool lines_mention_a6(const std::vector<std::string_view>& lines);

// A branch, jump or call statement split into its parts.
struct TransferStatement {
  std::string_view label_field;
  std::string_view statement;
  std::string_view operand;
};
std::optional<TransferStatement> split_transfer_statement(std::string_view line, const AliasTable& aliases);
// Bra, Bcc, DBcc or Jmp (not Bsr or Jsr).
bool is_branch_or_jump(std::string_view line);
bool is_conditional_branch(std::string_view statement);
// RTS, RTE or RTD: the statement leaves the function, not just the block.
// RTR is not among them: a staged jump through a register is written as a
// push of the target and an RTR, and its range check decides where it lands.
bool is_return_statement(std::string_view line);

// JBRA, JBSR, JBEQ ... and JRA, JEQ ... become bra, bsr, beq ...; the rest
// of the line stays byte for byte. With `far`, an unsized JBSR becomes jsr
// and an unsized JBRA or JRA jmp.
std::string rewrite_branch_mnemonics(std::string_view line, bool far = false);
// A template line with its indentation settled (instructions with operands
// and operandless instructions trimmed, other lines keep their indentation)
// and its jump-branch mnemonic rewritten.
std::string normalize_template_line(std::string_view line, bool far = false);
// Word classes over a mnemonic field's base (size suffix cut, any case).
bool is_instruction_word(std::string_view word);
bool is_known_word(std::string_view word);
bool is_operandless_mnemonic(std::string_view word);
// An instruction word with an optional size suffix (b, w, l, s, d, x or p,
// any case) after a '.': whether the word is one, and its mnemonic.
std::pair<bool, std::string_view> split_mnemonic_field(std::string_view word);

// The line tests inline-assembly selection asks by these names.
inline bool first_flagged_asm_line(const std::vector<std::string_view>& lines) { return lines_mention_a6(lines); }
inline std::optional<TransferStatement> split_asm_statement(std::string_view line, const AliasTable& classified) {
  return split_transfer_statement(line, classified);
}

// The directive lexicon (upper-case names such as DC, EQU, SECTION).
bool directive_lexicon_lookup(std::string_view upper_word);
// "68000", "68881", ... written as a directive after a '.'.
bool is_cpu_directive_name(std::string_view after_dot);
// A directive that opens or closes structure: conditionals, repetitions,
// macros, sections, includes (upper-case word).
bool is_structure_directive(std::string_view upper_word);
// A word with a leading '.' that names a directive or a CPU.
bool is_dot_directive(std::string_view word);

// Labels of inline-assembly text, compared exactly.
using LabelSet = std::set<std::string, std::less<>>;

// The first word of a statement as a block keyword: 0 opens a conditional,
// repetition or macro block, 1 is an else, 2 an else-if, 3 closes a block,
// 255 anything else.
std::uint8_t block_keyword_class(std::string_view statement);
// A register name or one of the special registers (SR, CCR, PC, USP, VBR,
// ZPC, FPn), any case, size suffix allowed.
bool is_register_word(std::string_view word);

// The address registers (bit n for An) that -(An) or (An)+ in an operand
// text change.
std::uint8_t autoincrement_registers(std::string_view operand);
// Whether a statement refers to the program counter: the location counter
// '*' or the words pc and zpc.
bool mentions_location_counter(std::string_view statement);
// A word that names a label of the set, or a numeric-label reference (1b,
// 2f) to one.
bool is_known_label_reference(std::string_view word, const LabelSet& labels);
struct LabelBalance {
  std::int32_t count = 0;     // known labels, those after a '-' subtracted
  bool other_symbols = false;  // some word is neither label, register nor number
};
LabelBalance label_reference_balance(std::string_view operand, const LabelSet& labels);
// True when the set is not empty and the operand holds a positive count of
// known labels and nothing else that is a symbol.
bool refers_only_to_known_labels(std::string_view operand, const LabelSet& labels);
// "a b: c::" gives "a: b: c::".
std::string canonical_label_list(std::string_view label_field);

// The labels lines define outside conditional, repetition and macro blocks.
LabelSet top_level_labels(const std::vector<std::string_view>& lines);
struct LabelSets {
  std::vector<std::pair<std::size_t, std::uint32_t>> numeric;  // (line index, number), top level only
  LabelSet top_level;
  LabelSet nested;
  bool saw_block_keyword = false;
};
LabelSets defined_label_sets(const std::vector<std::string_view>& lines);

// The registers an operand of a machine instruction writes when it is the
// destination: D0-D7 bits 0-7, A0-A7 bits 8-15, FP0-FP7 bits 16-23.
std::uint32_t operand_reg_mask(const m680x0::Operand& operand);
// The first instruction whose destination writes An.
std::optional<std::size_t> first_writer_of_address_register(const std::vector<machine::MiInstr>& list,
                                                            std::uint8_t n);
// Whether a statement writes A6: as destination, through -(a6) or (a6)+,
// or by exg, link or unlk.
bool statement_writes_a6(std::string_view line);

bool expr_mentions_symbol(const asm_core::AsmExpr& expr);
bool expr_mentions_location_counter(const asm_core::AsmExpr& expr);
// A transfer whose target is written as an offset from the location
// counter (*+6, *-2(pc)) rather than as a label.
bool has_byte_offset_pc_target(std::string_view line);

// Control flow inside one inline-asm text: the address registers (bit k
// for Ak) that certainly hold the address of a known label on entry to
// each line, and on leaving the last line. A block whose flow cannot be
// read gives zeros throughout.
struct BlockStates {
  std::vector<std::uint8_t> entry;
  std::uint8_t exit = 0;
};
BlockStates block_line_states(const std::vector<std::string_view>& lines, const LabelSet& known);
// The state after one statement.
std::uint8_t track_line_state(std::string_view statement, const LabelSet& known, std::uint8_t state);
// The state after one whole line: a labelled line is entered with nothing
// known.
std::uint8_t track_whole_line_state(std::string_view line, const LabelSet& known, std::uint8_t state);
using LineLabels = std::vector<std::vector<std::string_view>>;
// The lines defining the label a word refers to (1b searches back from
// line i, 1f forward after it).
std::vector<std::size_t> line_target_lines(const LineLabels& labels, std::size_t i, std::string_view word);
std::vector<std::size_t> operand_target_lines(const LineLabels& labels, const LabelSet& known, std::size_t n,
                                              std::size_t i, std::string_view operand);
// Where a transfer goes (or, without the flag, which label a lea or
// move.l loads): a numeric-label reference or a label name.
struct TargetReference {
  enum class Kind : std::uint8_t { None, Numeric, Name } kind = Kind::None;
  std::uint32_t number = 0;
  bool forward = false;
  std::string name;
};
TargetReference transfer_target_reference(std::string_view statement, bool is_transfer, const AliasTable& aliases);
// A jmp or jsr through an address register.
bool is_register_indirect_call(std::string_view statement, std::string_view operand);
// The transfer by which a line leaves its block for outside code: a
// return, a call or jump to a symbol no block defines, a transfer through
// a register not known to hold a label of the block; none otherwise.
std::optional<TransferStatement> external_transfer(std::string_view line, const LabelSet& known,
                                                   std::uint8_t state, const AliasTable& aliases);
std::optional<TransferStatement> external_transfer(std::string_view line);
std::optional<TransferStatement> call_or_external_transfer(std::string_view line, const LabelSet& known,
                                                           std::uint8_t state);
// Whether a branch goes to a label defined once at the top level of the
// same text.
bool branch_targets_own_label(std::string_view mnemonic, std::string_view operand, std::size_t line_index,
                              const LabelSets& sets, const AliasTable& aliases);

// Whether the function saves address register r on the stack and
// restores it by popping (or from a copy around an inline-asm block) in a
// shape the emitter can trust with its writes of r.
bool inline_asm_pops_register(const std::vector<machine::MiInstr>& list, std::uint8_t r);
// Whether, in a function that passes the test above, an inline-asm block
// may leave for outside code while r may not hold the value the function
// was entered with. A block's transfer through a register counts as
// leaving it.
bool scan_inline_asm_blocks(const std::vector<machine::MiInstr>& list, std::uint8_t r);

// A logical line of inline-assembly text: physical lines that end in a
// backslash joined to the next, and the byte offset where the first began.
struct LogicalLine {
  std::size_t start = 0;
  std::string text;
  bool operator==(const LogicalLine&) const = default;
};
std::vector<LogicalLine> join_continued_lines(std::string_view text);
// The bytes of `text` that hold the body of a block statement spanning
// [block_start, block_end) with the nested statements `body`: from the line
// after its header to the end of its last body line, the closing ENDR or
// ENDM line and trailing empty lines left out. A cached span is the answer.
using LineSpan = std::pair<std::uint32_t, std::uint32_t>;
LineSpan statement_line_span(std::uint32_t block_start, std::uint32_t block_end,
                             const std::vector<asm_core::AsmStatement>& body, std::optional<LineSpan> cached,
                             std::string_view text);

// Every line of each present text that holds the inline-assembly marker
// ("; >>>kz-inline-asm"), in order; other texts give none.
std::vector<std::string> inline_asm_marker_lines(const std::vector<std::optional<std::string>>& texts);

}  // namespace cc_core::sda_globals
