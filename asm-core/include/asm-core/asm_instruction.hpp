// The instruction part of a statement as the pass code and the encoders
// see it: the mnemonic, the operands in one of four container forms, the
// statement's span, the size suffix and a carried flag. Statements, their
// expressions and operands are kept across passes and rewritten (alias
// re-parse, empty-operand removal, OPSYN, PUSH/POP), so every record here
// has a deep copy that shares no owned node with its original.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "asm-core/expr.hpp"
#include "asm-core/statement.hpp"

namespace asm_core {

// One operand with its own source span (both 0: no span).
struct OperandEntry {
  AsmOperand operand;
  std::uint32_t start = 0, end = 0;
};

// The operands of an instruction: none, one, two (the common case) or a
// list of any length. The form is kept by copies: a copy of a two-operand
// list is again a two-operand list.
class OperandList {
 public:
  enum class Form : std::uint8_t { None = 0, One = 1, Two = 2, Many = 3 };

  OperandList() = default;
  static OperandList none() { return {}; }
  static OperandList one(OperandEntry a);
  static OperandList two(OperandEntry a, OperandEntry b);
  static OperandList many(std::vector<OperandEntry> items);
  // 0 entries give None, 1 One, 2 Two, 3 or more Many.
  static OperandList from_vec(std::vector<OperandEntry> items);

  Form form() const { return form_; }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const OperandEntry& operator[](std::size_t i) const { return items_[i]; }
  OperandEntry& operator[](std::size_t i) { return items_[i]; }
  std::span<const OperandEntry> entries() const { return items_; }
  std::span<OperandEntry> entries() { return items_; }
  // The stored tag byte: the first operand's own kind for Two, 27 None,
  // 28 One, 30 Many.
  std::uint8_t tag() const;

 private:
  Form form_ = Form::None;
  std::vector<OperandEntry> items_;
};

// The mnemonic text: borrowed from the source or owned by the record.
class MnemonicText {
 public:
  MnemonicText() = default;
  explicit MnemonicText(std::string_view borrowed) : text_(borrowed) {}
  static MnemonicText owned(std::string text) {
    MnemonicText m;
    m.text_ = std::move(text);
    return m;
  }
  std::string_view view() const {
    if (const auto* s = std::get_if<std::string>(&text_)) return *s;
    return std::get<std::string_view>(text_);
  }
  bool is_owned() const { return text_.index() == 1; }

 private:
  std::variant<std::string_view, std::string> text_;
};

struct AsmInstruction {
  MnemonicText mnemonic;  // as written, without the size suffix
  OperandList operands;   // owned operands; empty while `borrowed` is in use
  // The operands of the statement the record views (ast::view_of): read in
  // place, never copied. Only valid while that statement lives.
  std::span<const AsmOperand> borrowed;
  bool borrows = false;
  std::uint32_t span_start = 0, span_end = 0;  // the whole statement; diagnostics point here
  std::uint8_t size = 255;  // OpSize of the suffix: b 0, w 1, l 2, s 3, d 4, x 5, p 6; 255 none
  bool carried = false;     // set by the parser, copied into rewritten statements

  std::string_view text() const { return mnemonic.view(); }
  std::size_t operand_count() const { return borrows ? borrowed.size() : operands.size(); }
  const AsmOperand& op(std::size_t i) const { return borrows ? borrowed[i] : operands[i].operand; }
};

namespace ast {

AsmExpr clone_expr(const AsmExpr& e);
std::unique_ptr<AsmExpr> clone_boxed_expr(const AsmExpr& e);
std::unique_ptr<AsmExpr> alloc_expr_node();
MemoryIndirect clone_memory_indirect(const MemoryIndirect& m);
AsmOperand clone_operand(const AsmOperand& op);
OperandEntry clone_entry(const OperandEntry& e);
OperandList clone_operand_list(const OperandList& list);
AsmInstruction clone_instruction(const AsmInstruction& instr);

// The instruction part of an instruction statement (kinds 63 and 71), with
// copies of its operands; the mnemonic stays borrowed from the source.
AsmInstruction instruction_of(const AsmStatement& s);
// The instruction part of an instruction statement that reads the
// statement's operands in place; for encoders called while the statement
// lives. A clone of it owns copies.
AsmInstruction view_of(const AsmStatement& s);

}  // namespace ast

namespace operand {

// The entries of a list as one run (empty for None).
std::span<const OperandEntry> entries(const OperandList& list);
// The name an operand denotes: an absolute address (kinds 13, 14) whose
// expression is one symbol or local symbol, or a bare name (kind 18).
std::optional<std::string_view> symbol_name(const AsmOperand& op);

}  // namespace operand
}  // namespace asm_core
