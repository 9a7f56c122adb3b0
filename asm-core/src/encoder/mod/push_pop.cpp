// PUSH and POP: stack operations written in the mnemonic field, run as
// the MOVE or MOVEM on the system stack pointer they stand for. Registers,
// register lists and active register aliases go into one MOVEM; any other
// single operand is moved. Errors are reported in the layout passes only;
// after one the statement emits nothing and still counts as an instruction.
#include <fmt/format.h>

#include "asm-core/asm_instruction.hpp"
#include "asm-core/ast.hpp"
#include "asm-core/parser.hpp"
#include "asm-core/source.hpp"
#include "directive_families.hpp"

namespace asm_core::encoder {
namespace {

namespace ok = operand_kind;

void report(AsmDiagnosticSink& sink, const PassState& state, DiagnosticCategory category,
            std::uint32_t start, std::uint32_t end, std::string message) {
  error::report_error_owned(sink, category, state.inputs.current_file_name, start, end,
                            std::move(message));
}

// The register mask of every operand (bit n Dn, bit 8 + n An, SP bit 15);
// the flag is set when an operand is no register.
std::pair<bool, std::uint16_t> register_mask_of_operands(const PassState& state,
                                                         const AsmStatement& s, bool layout,
                                                         AsmDiagnosticSink& sink) {
  if (s.operands.empty()) {
    if (layout)
      report(sink, state, DiagnosticCategory::EaMode, s.span_start, s.span_end,
             fmt::format("missing operands in {}", s.mnemonic));
    return {true, 0};
  }
  bool failed = false;
  std::uint16_t mask = 0;
  for (const AsmOperand& op : s.operands) {
    if (ast::add_to_register_mask(mask, op)) continue;
    std::optional<std::string_view> name;
    if ((op.kind == ok::kAbs || op.kind == ok::kAbsShort) && op.has_address() &&
        op.address()->kind == ExprKind::Symbol) {
      name = op.address()->name;
    } else if (auto t = operand_source_text(state, op)) {
      name = parser::split_size_suffix(*t).first;
    }
    if (name) {
      if (auto reg = active_alias_register(state, *name)) {
        mask |= static_cast<std::uint16_t>(1u << (*reg & 15));
        continue;
      }
    }
    failed = true;
    if (!layout) continue;
    if (auto alias = unresolved_alias_of_operand(state, op))
      report(sink, state, DiagnosticCategory::EqurUnresolved, op.start, op.end,
             fmt::format("unresolved register alias '{}' in {} operand", *alias, s.mnemonic));
    else
      report(sink, state, DiagnosticCategory::EaMode, op.start, op.end,
             fmt::format("invalid register operand in {}", s.mnemonic));
  }
  return {failed, mask};
}

AsmOperand stack_operand(bool push, std::uint32_t start, std::uint32_t end) {
  AsmOperand a7;
  a7.kind = push ? ok::kAddrPreDec : ok::kAddrPostInc;
  a7.reg = 7;
  a7.start = start;
  a7.end = end;
  return a7;
}

bool run_synthesised(PassState& state, const AsmStatement& s, std::string_view mnemonic,
                     std::uint8_t size, AsmOperand moved, AsmOperand a7, bool push, bool layout,
                     AsmDiagnosticSink& sink) {
  AsmStatement out;
  out.kind = stmt_kind::kInstruction;
  out.mnemonic = mnemonic;
  out.size = size;
  out.span_start = s.span_start;
  out.span_end = s.span_end;
  out.has_operand = true;
  if (push) {
    out.operands.push_back(std::move(moved));
    out.operands.push_back(std::move(a7));
  } else {
    out.operands.push_back(std::move(a7));
    out.operands.push_back(std::move(moved));
  }
  return handle_instruction_statement(state, out, layout, sink);
}

bool run_movem(PassState& state, const AsmStatement& s, bool push, bool layout,
               AsmDiagnosticSink& sink) {
  auto [failed, mask] = register_mask_of_operands(state, s, layout, sink);
  if (failed && layout) return true;
  if (failed) mask = 0;
  AsmOperand list;
  list.kind = ok::kRegList;
  list.mask = mask;
  list.start = s.span_start;
  list.end = s.span_end;
  const std::uint8_t size = s.size == 1 ? 1 : 2;  // .w stays, anything else is .l
  return run_synthesised(state, s, "movem", size, std::move(list),
                         stack_operand(push, s.span_start, s.span_end), push, layout, sink);
}

}  // namespace

bool push_pop(PassState& state, const AsmStatement& s, bool push, bool layout,
              AsmDiagnosticSink& sink) {
  const std::string_view upper = push ? "PUSH" : "POP";
  if (s.operands.empty()) {
    if (layout)
      report(sink, state, DiagnosticCategory::EaMode, s.span_start, s.span_end,
             fmt::format("missing operands in {}", upper));
    return true;
  }
  if (s.operands.size() >= 2 || s.operands[0].kind == ok::kRegList)
    return run_movem(state, s, push, layout, sink);

  const AsmOperand& given = s.operands[0];
  if (auto alias = unresolved_alias_of_operand(state, given)) {
    if (layout)
      report(sink, state, DiagnosticCategory::EqurUnresolved, given.start, given.end,
             fmt::format("unresolved register alias '{}' in {} operand", *alias, upper));
    return true;
  }
  switch (given.kind) {
    case ok::kFpReg:
    case ok::kFpCtrlList:
    case ok::kFpRegList:
    case ok::kRegPair:
    case ok::kFpRegPair:
    case ok::kIndirectPair:
      if (layout)
        report(sink, state, DiagnosticCategory::EaMode, given.start, given.end,
               fmt::format("invalid register operand in {}", s.mnemonic));
      return true;
    default:
      break;
  }
  if (!push && given.kind == ok::kImmediate) {
    if (layout)
      report(sink, state, DiagnosticCategory::EaMode, given.start, given.end,
             "cannot pop to immediate");
    return true;
  }
  AsmOperand moved = ast::clone_operand(given);
  if ((given.kind == ok::kAbs || given.kind == ok::kAbsShort) && given.has_address() &&
      given.address()->kind == ExprKind::Symbol) {
    // A bare name: SR and CCR go on to the encoder, a defined name is the
    // address it stands for, an active alias is a register.
    const std::string_view name = given.address()->name;
    if (!lib::iequals(name, "sr") && !lib::iequals(name, "ccr") &&
        !active_alias_register(state, name)) {
      if (!is_name_defined(state, name)) {
        if (layout)
          report(sink, state, DiagnosticCategory::EaMode, given.start, given.end,
                 fmt::format("invalid register operand in {}", s.mnemonic));
        return true;
      }
      moved.kind = ok::kAbs;
    }
  }
  if (operand_is_register_or_alias(state, given)) return run_movem(state, s, push, layout, sink);
  moved.start = moved.end = 0;
  const std::uint8_t size = s.size == 255 ? 2 : s.size;
  return run_synthesised(state, s, "move", size, std::move(moved), stack_operand(push, 0, 0),
                         push, layout, sink);
}

}  // namespace asm_core::encoder
