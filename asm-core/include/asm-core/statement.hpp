// The parsed statement as the front end reads it: kind byte, labels, span,
// the instruction's mnemonic and operands, and the nested bodies of block
// statements. The statement parser fills the record; kinds are compared as
// numbers by every consumer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "asm-core/expr.hpp"

namespace asm_core {

namespace stmt_kind {
inline constexpr std::uint8_t kEquate = 11;
inline constexpr std::uint8_t kSet = 12;
inline constexpr std::uint8_t kEqur = 37;
inline constexpr std::uint8_t kOpsyn = 38;
inline constexpr std::uint8_t kMacroDef = 39;
inline constexpr std::uint8_t kMacroCall = 40;
inline constexpr std::uint8_t kRept = 46;
inline constexpr std::uint8_t kRepeatUntil = 47;
inline constexpr std::uint8_t kWhile = 48;
inline constexpr std::uint8_t kIrp = 49;
inline constexpr std::uint8_t kIrpc = 50;
inline constexpr std::uint8_t kConditional = 51;
inline constexpr std::uint8_t kEnd = 52;
inline constexpr std::uint8_t kOpt = 54;
inline constexpr std::uint8_t kMarkedInstruction = 63;
inline constexpr std::uint8_t kNumericLabel = 68;
inline constexpr std::uint8_t kInstruction = 71;
inline constexpr std::uint8_t kLabelsOnly = 72;
inline constexpr std::uint8_t kLeadingLabels = 73;
inline constexpr std::uint8_t kNone = 255;  // never stored in a list
}  // namespace stmt_kind

struct LabelField {
  std::string_view name;
  std::uint32_t start = 0, end = 0;
  bool is_local = false;
  std::uint8_t form = 2;  // 0 plain, 1 double colon, 2 none

  bool present() const { return form != 2; }
};

// Operand tags: which addressing form was written.
namespace operand_kind {
inline constexpr std::uint8_t kDataReg = 0;
inline constexpr std::uint8_t kAddrReg = 1;
inline constexpr std::uint8_t kSp = 2;
inline constexpr std::uint8_t kAddrInd = 3;
inline constexpr std::uint8_t kAddrPostInc = 4;
inline constexpr std::uint8_t kAddrPreDec = 5;
inline constexpr std::uint8_t kAddrDisp = 6;
inline constexpr std::uint8_t kAddrIdx = 7;
inline constexpr std::uint8_t kNoBaseIdx = 8;
inline constexpr std::uint8_t kMemIndirectPost = 9;
inline constexpr std::uint8_t kMemIndirectPre = 10;
inline constexpr std::uint8_t kPcDisp = 11;
inline constexpr std::uint8_t kPcIdx = 12;
inline constexpr std::uint8_t kAbsShort = 13;
inline constexpr std::uint8_t kAbs = 14;
inline constexpr std::uint8_t kImmediate = 15;
inline constexpr std::uint8_t kFpuRaw = 16;
inline constexpr std::uint8_t kFpReg = 17;
inline constexpr std::uint8_t kCtrlReg = 18;
inline constexpr std::uint8_t kFpCtrlList = 19;
inline constexpr std::uint8_t kRegList = 20;
inline constexpr std::uint8_t kFpRegList = 21;
inline constexpr std::uint8_t kRegPair = 22;
inline constexpr std::uint8_t kFpRegPair = 23;
inline constexpr std::uint8_t kIndirectPair = 24;
inline constexpr std::uint8_t kEmpty = 25;
inline constexpr std::uint8_t kMacShift = 26;
}  // namespace operand_kind

// The index register of an indexed operand. Kind 0 data, 1 address,
// 2 symbolic (an alias or a name that is not a register), 255 none.
struct IndexSpec {
  std::uint8_t kind = 255;
  std::uint8_t reg = 0;
  std::string_view name;
  std::shared_ptr<AsmExpr> scale_expr;  // shared so operands stay copyable
  std::uint32_t start = 0, end = 0;
  std::uint8_t size = 1;  // word unless written
  std::uint8_t scale = 1;
};

// The 68020 memory-indirect forms ([bd,An,Xn],od and [bd,An],Xn,od, with
// PC or no base): the index (kind 255 when there is none), the base and
// outer displacements with the size written after each (an OpSize, 255
// none), and the base register when one was written.
struct MemoryIndirect {
  IndexSpec index;
  std::unique_ptr<AsmExpr> base_disp;
  std::unique_ptr<AsmExpr> outer_disp;
  std::uint8_t base_hint = 255;
  std::uint8_t outer_hint = 255;
  bool base_present = false;
  std::uint8_t base_reg = 0;
  bool pc_relative = false;
};

// One instruction operand as written: its tag (operand_kind), span and the
// fields of its form. `address` holds the one expression of the forms that
// have one: the address of 13/14, the displacement of 6/7/8/11/12, the
// value of 15. Register numbers are 0..7; `mask` carries register-list,
// FP-list and FP-control masks; `reg2` the low register of a pair.
struct AsmOperand {
  std::uint8_t kind = 0;
  std::uint32_t start = 0;
  std::unique_ptr<AsmExpr> address;
  std::uint32_t end = 0;
  std::uint8_t reg = 0;
  std::uint8_t reg2 = 0;
  std::uint8_t size_hint = 255;  // displacement size written after it
  bool long_written = false;     // kind 14: ".l" was written
  std::uint16_t mask = 0;
  std::string_view name;  // kind 18: the control register as written
  IndexSpec index;
  std::unique_ptr<MemoryIndirect> indirect;  // kinds 9 and 10
};

inline constexpr std::uint8_t kOperandAbsShort = 13;
inline constexpr std::uint8_t kOperandAbsLong = 14;

struct AsmStatement {
  std::vector<LabelField> extra_labels;
  LabelField label;
  std::uint8_t kind = stmt_kind::kLabelsOnly;
  std::string_view mnemonic;
  std::vector<AsmOperand> operands;
  std::string_view macro_name;          // kind 39
  std::vector<AsmStatement> body;       // kinds 39 (macro body), 46 to 50, 51 (true branch)
  std::vector<AsmStatement> else_body;  // kind 51
  std::uint32_t span_start = 0, span_end = 0;
  bool target_follows = false;
  // Instruction payload beyond mnemonic and operands: the size suffix
  // (OpSize code, 255 none) and the token at which operand parsing stopped.
  std::uint8_t size = 255;
  std::uint32_t stop_start = 0, stop_end = 0;
  // Equate, Set, Equr and NumericLabel payload: the defined name (empty:
  // the line's label), the value, the register-list flag or register byte,
  // and the numeric label's number.
  std::string_view name;
  std::unique_ptr<AsmExpr> value;
  std::uint8_t flag = 0;
  std::uint32_t number = 0;
};

struct ParsedStatements {  // also known as ParseResult
  std::vector<AsmStatement> statements;
  bool complete = true;
};
using ParseResult = ParsedStatements;

}  // namespace asm_core
