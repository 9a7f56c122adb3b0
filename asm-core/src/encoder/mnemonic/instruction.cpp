// Instruction records and their deep copies.
//
// Statements outlive a pass and are rewritten between passes, so a copy
// must own every node it holds: expressions are cloned (iteratively, by
// AsmExpr::clone), the memory-indirect box is rebuilt, and only names
// borrowed from the source text are shared.
#include <utility>

#include "asm-core/asm_instruction.hpp"

namespace asm_core {

// The factories set the form and the entries together. Later code trusts that pairing: tag() reads
// the first entry of a Two list, and clone_operand_list indexes by form without looking at the
// size.
OperandList OperandList::one(OperandEntry a) {
  OperandList l;
  l.form_ = Form::One;
  l.items_.push_back(std::move(a));
  return l;
}

OperandList OperandList::two(OperandEntry a, OperandEntry b) {
  OperandList l;
  l.form_ = Form::Two;
  // Room for both entries is taken at once, so the second push does not reallocate.
  l.items_.reserve(2);
  l.items_.push_back(std::move(a));
  l.items_.push_back(std::move(b));
  return l;
}

// Keeps the form Many whatever the number of entries, unlike from_vec, which picks the form from
// the count.
OperandList OperandList::many(std::vector<OperandEntry> items) {
  OperandList l;
  l.form_ = Form::Many;
  l.items_ = std::move(items);
  return l;
}

OperandList OperandList::from_vec(std::vector<OperandEntry> items) {
  // The vector is kept as it is: taking the entries out one by one would
  // allocate a second one.
  OperandList l;
  // The size is read before the vector is moved from. Three or more entries become Many.
  l.form_ = items.empty()       ? Form::None
            : items.size() == 1 ? Form::One
            : items.size() == 2 ? Form::Two
                                : Form::Many;
  if (!items.empty()) l.items_ = std::move(items);
  return l;
}

// Only a Two list reports the kind of its first operand; the other forms give a fixed number
// whatever they hold.
std::uint8_t OperandList::tag() const {
  switch (form_) {
    case Form::None:
      return 27;
    case Form::One:
      return 28;
    case Form::Two:
      return items_[0].operand.kind;
    case Form::Many:
      return 30;
  }
  // Each enumerator returns above; this covers a value outside the enumeration and gives the
  // function a result on every path.
  return 27;
}

namespace ast {

AsmExpr clone_expr(const AsmExpr& e) {
  return e.clone();
}

std::unique_ptr<AsmExpr> clone_boxed_expr(const AsmExpr& e) {
  return std::make_unique<AsmExpr>(e.clone());
}

std::unique_ptr<AsmExpr> alloc_expr_node() {
  return std::make_unique<AsmExpr>();
}

namespace {
// An absent displacement stays null in the copy, so presence survives the clone.
std::unique_ptr<AsmExpr> clone_opt(const std::unique_ptr<AsmExpr>& e) {
  return e ? clone_boxed_expr(*e) : nullptr;
}
}  // namespace

// Assigning the index alone would leave both copies pointing at one scale expression, so that
// pointer is replaced by a fresh clone afterwards. The displacements are cloned through clone_opt
// and the remaining fields are plain values.
MemoryIndirect clone_memory_indirect(const MemoryIndirect& m) {
  MemoryIndirect c;
  c.index = m.index;
  if (m.index.extra().scale_expr)
    c.index.payload().scale_expr = std::make_shared<AsmExpr>(m.index.extra().scale_expr->clone());
  c.base_disp = clone_opt(m.base_disp);
  c.outer_disp = clone_opt(m.outer_disp);
  c.base_hint = m.base_hint;
  c.outer_hint = m.outer_hint;
  c.base_present = m.base_present;
  c.base_reg = m.base_reg;
  c.pc_relative = m.pc_relative;
  return c;
}

AsmOperand clone_operand(const AsmOperand& op) {
  AsmOperand c;
  c.kind = op.kind;
  c.start = op.start;
  c.end = op.end;
  // hold_address_of gets the first chance to take over the address; only when it declines is the
  // expression tree cloned into a box of its own.
  if (op.has_address() && !c.hold_address_of(op)) c.set_address(clone_boxed_expr(*op.address()));
  c.reg = op.reg;
  c.reg2 = op.reg2;
  c.size_hint = op.size_hint;
  c.long_written = op.long_written;
  c.mask = op.mask;
  c.za_written = op.za_written;
  c.shift_left = op.shift_left;
  c.reg_kind = op.reg_kind;
  c.reg2_kind = op.reg2_kind;
  c.byte_count = op.byte_count;
  // The extra block is touched only when the source operand has one, so simple operands stay
  // small. Reads go through extra() and index(), writes through payload().
  if (op.has_extra()) {
    IndexSpec& index = c.payload().index;
    index = op.index();
    // This must follow the assignment of the index above, which would otherwise put the shared
    // pointer back.
    if (op.index().extra().scale_expr)
      index.payload().scale_expr = std::make_shared<AsmExpr>(op.index().extra().scale_expr->clone());
    c.payload().name = op.extra().name;
    if (op.extra().indirect)
      c.payload().indirect =
          std::make_unique<MemoryIndirect>(clone_memory_indirect(*op.extra().indirect));
    for (int i = 0; i < 3; ++i) c.payload().words[i] = op.extra().words[i];
  }
  return c;
}

OperandEntry clone_entry(const OperandEntry& e) {
  return {clone_operand(e.operand), e.start, e.end};
}

// Rebuilds by form instead of by count, so a Many list with one or two entries stays Many. Passing
// the entries to from_vec would turn it into One or Two and change its tag().
OperandList clone_operand_list(const OperandList& list) {
  std::vector<OperandEntry> items;
  items.reserve(list.size());
  for (const OperandEntry& e : list.entries()) items.push_back(clone_entry(e));
  switch (list.form()) {
    case OperandList::Form::None:
      return OperandList::none();
    case OperandList::Form::One:
      return OperandList::one(std::move(items[0]));
    case OperandList::Form::Two:
      return OperandList::two(std::move(items[0]), std::move(items[1]));
    case OperandList::Form::Many:
      return OperandList::many(std::move(items));
  }
  return {};
}

// The copy owns its operands even when the source only borrows them. Borrowed operands carry no
// entry records, so each entry takes its span from the operand itself, and from_vec then chooses
// the form from the count.
AsmInstruction clone_instruction(const AsmInstruction& instr) {
  AsmInstruction c;
  c.mnemonic = instr.mnemonic;
  if (instr.borrows) {
    std::vector<OperandEntry> items;
    items.reserve(instr.borrowed.size());
    for (const AsmOperand& op : instr.borrowed)
      items.push_back({clone_operand(op), op.start, op.end});
    c.operands = OperandList::from_vec(std::move(items));
  } else {
    c.operands = clone_operand_list(instr.operands);
  }
  c.span_start = instr.span_start;
  c.span_end = instr.span_end;
  c.size = instr.size;
  c.carried = instr.carried;
  return c;
}

// Makes an owning instruction from a statement by cloning each operand, so later changes to the
// statement's operands do not reach it. Use view_of when the statement outlives the instruction.
AsmInstruction instruction_of(const AsmStatement& s) {
  AsmInstruction c;
  c.mnemonic = MnemonicText(s.mnemonic);
  std::vector<OperandEntry> items;
  items.reserve(s.operands.size());
  for (const AsmOperand& op : s.operands) items.push_back({clone_operand(op), op.start, op.end});
  c.operands = OperandList::from_vec(std::move(items));
  c.span_start = s.span_start;
  c.span_end = s.span_end;
  c.size = s.size;
  c.carried = s.target_follows;
  return c;
}

// Clones nothing: the instruction refers to the operands of s, which must stay alive and in place
// while it is used. Setting borrows tells readers to look at borrowed and not at the owned list;
// clone_instruction turns such a view into an owning copy.
AsmInstruction view_of(const AsmStatement& s) {
  AsmInstruction c;
  c.mnemonic = MnemonicText(s.mnemonic);
  c.borrowed = s.operands;
  c.borrows = true;
  c.span_start = s.span_start;
  c.span_end = s.span_end;
  c.size = s.size;
  c.carried = s.target_follows;
  return c;
}

}  // namespace ast

namespace operand {

std::span<const OperandEntry> entries(const OperandList& list) {
  return list.entries();
}

// Answers only when the whole address is one symbol or local symbol, so label qualifies and
// label+4 does not. A control register answers with its own name.
std::optional<std::string_view> symbol_name(const AsmOperand& op) {
  if ((op.kind == operand_kind::kAbsShort || op.kind == operand_kind::kAbs) && op.has_address() &&
      (op.address()->kind == ExprKind::Symbol || op.address()->kind == ExprKind::LocalSymbol))
    return op.address()->name;
  if (op.kind == operand_kind::kCtrlReg) return op.extra().name;
  return std::nullopt;
}

}  // namespace operand
}  // namespace asm_core
