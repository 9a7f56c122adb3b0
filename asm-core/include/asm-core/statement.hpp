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
inline constexpr std::uint8_t kInstruction = 71;
inline constexpr std::uint8_t kLabelsOnly = 72;
}  // namespace stmt_kind

struct LabelField {
  std::string_view name;
  std::uint32_t start = 0, end = 0;
  bool is_local = false;
  std::uint8_t form = 2;  // 0 plain, 1 double colon, 2 none

  bool present() const { return form != 2; }
};

// One instruction operand: its kind byte (13 absolute address with a short
// suffix, 14 absolute address long or unsized, others the parser's), the
// offset at which its text starts, and the address expression of kinds 13/14.
struct AsmOperand {
  std::uint8_t kind = 0;
  std::uint32_t start = 0;
  std::unique_ptr<AsmExpr> address;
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
};

struct ParsedStatements {
  std::vector<AsmStatement> statements;
  bool complete = true;
};

}  // namespace asm_core
