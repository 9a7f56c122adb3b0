// Operand and size helpers shared by the 68000 encoders. They never stop
// an encoding: after a report they answer register 0 or value 0, so the
// instruction keeps its size.
#include <fmt/format.h>

#include "encoder/m68000/m68000.hpp"

namespace asm_core::m68000 {

namespace ok = operand_kind;

const AsmOperand* operand(const AsmInstruction& in, std::size_t i) {
  return i < in.operand_count() ? &in.op(i) : nullptr;
}

// The count is a minimum: three operands pass when two are asked for. A caller must return on
// false, because the operands it would read next through in.op() may not exist.
bool need(const AsmInstruction& in, std::size_t n, EncodeEnv& env, std::string_view message) {
  if (in.operand_count() >= n) return true;
  if (message.empty())
    error::report_error_owned(env.sink, DiagnosticCategory::OperandError, env.file, in.span_start,
                              in.span_end, fmt::format("instruction requires {} operand(s)", n));
  else
    ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end, message);
  return false;
}

namespace {

void unresolved(EncodeEnv& env, const AsmOperand& op, std::string_view message) {
  ea::policy_at(env, DiagnosticCategory::EqurUnresolved, op.start, op.end, message);
}

// Lets a register be named by a plain number or a symbol equal to one. Other operand kinds give no
// value, so the callers below fall through to their report.
std::optional<std::int64_t> register_value(const AsmOperand& op, EncodeEnv& env) {
  if ((op.kind == ok::kAbs || op.kind == ok::kAbsShort) && op.has_address())
    return ea::plain_number(env, op);
  return std::nullopt;
}

}  // namespace

std::uint8_t expect_data_reg_eval(const AsmOperand& op, EncodeEnv& env) {
  if (op.kind == ok::kDataReg) return op.reg;
  // Numbers 0 to 7 stand for D0 to D7, so a symbol equal to 3 gives D3. A 9 lies in the address
  // register range and is reported here.
  if (auto v = register_value(op, env); v && *v >= 0 && *v <= 7)
    return static_cast<std::uint8_t>(*v);
  unresolved(env, op, "expected data register Dn");
  return 0;
}

std::uint8_t expect_addr_reg_eval(const AsmOperand& op, EncodeEnv& env) {
  if (op.kind == ok::kAddrReg) return op.reg;
  if (op.kind == ok::kSp) return 7;
  // Address registers are numbered 8 to 15 on this path: 10 becomes A2, while 2 is refused. This
  // keeps a data register's number from passing as an address register.
  if (auto v = register_value(op, env); v && *v >= 8 && *v <= 15)
    return static_cast<std::uint8_t>(*v - 8);
  unresolved(env, op, "expected address register An");
  return 0;
}

std::uint32_t expect_immediate_u32(const AsmOperand& op, EncodeEnv& env) {
  if (op.kind == ok::kImmediate) {
    // The cast keeps the low 32 bits, so -1 becomes 0xFFFFFFFF. An immediate without a plain value
    // gives 0 with no report from this function.
    if (auto v = ea::plain_number(env, op)) return static_cast<std::uint32_t>(*v);
    return 0;
  }
  unresolved(env, op, "expected immediate #n");
  return 0;
}

std::uint8_t immediate_low_byte(const AsmOperand& op, EncodeEnv& env) {
  if (op.kind == ok::kImmediate && op.has_address()) {
    // The section offset passed on must still be that of the unwritten opcode word, so callers
    // have to call this before emitting it.
    const AsmValue v = ea::evaluate(env, *op.address());
    if (const auto byte =
            ea::relocate_low_byte(*op.address(), v, ea::offset(env), env, op.start, op.end))
      return *byte;
  }
  // Reached when no relocated byte came back. The cast drops the higher bits, so 300 becomes 44; a
  // caller that needs a range check has to make it itself.
  return static_cast<std::uint8_t>(expect_immediate_u32(op, env));
}

std::uint32_t immediate_field(const AsmOperand& op, bool is_long, EncodeEnv& env) {
  if (op.kind == ok::kImmediate && op.has_address()) {
    const AsmValue v = ea::evaluate(env, *op.address());
    if (const auto addend = ea::relocate_field(*op.address(), v, ea::offset(env),
                                               is_long ? RelocKind::Abs32 : RelocKind::Abs16, env,
                                               op.start, op.end))
      return static_cast<std::uint32_t>(*addend);
  }
  return expect_immediate_u32(op, env);
}

void refuse_relocatable_quick(const AsmOperand& op, EncodeEnv& env, std::uint32_t s,
                              std::uint32_t e, std::string_view field, std::string_view range) {
  // Earlier passes stay quiet because a symbol without a value may still gain one. In the final
  // pass a missing plain number is an error, but the caller still chooses what to write.
  if (!env.ctx.final_pass || op.kind != ok::kImmediate || ea::plain_number(env, op))
    return;
  error::report_error_owned(
      env.sink, DiagnosticCategory::ImmediateRange, env.file, s, e,
      fmt::format("{} must be a constant ({}): the opcode word has no room for a relocation", field,
                  range));
}

// Sizes are 0 for byte, 1 for word and 2 for long. The 255 that encode_move reads as "no size
// written" fails this test too, so a caller with a default size must put it in first.
std::uint8_t check_bwl_size(std::uint8_t size, EncodeEnv& env, const AsmInstruction& in) {
  if (size <= 2) return size;
  ea::policy_at(env, DiagnosticCategory::NonstandardSize, in.span_start, in.span_end,
                "instruction requires .B, .W, or .L size");
  return 1;
}

void emit_immediate_or_zero(const AsmOperand& op, std::uint8_t size, EncodeEnv& env) {
  if (op.kind == ok::kImmediate) {
    ea::write_immediate(op, size, env);
    return;
  }
  // The zero has the width of the immediate it replaces: four bytes for a long, otherwise one
  // word, since a byte immediate also takes up a whole word. Labels after the instruction
  // therefore keep their addresses.
  unresolved(env, op, "expected immediate #n");
  if (size == 2)
    section::emit_long(env.sections, 0);
  else
    section::emit_word(env.sections, 0);
}

bool is_bare(const AsmOperand& op, std::string_view upper_name) {
  // The length test comes first so that the loop can index both names without running past either.
  if (op.kind != ok::kCtrlReg || op.extra().name.size() != upper_name.size()) return false;
  for (std::size_t i = 0; i < upper_name.size(); ++i) {
    char c = op.extra().name[i];
    // Case is folded on the operand's side alone, so upper_name must be passed in capitals: "sr"
    // matches "SR", but nothing matches a lower-case argument.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != upper_name[i]) return false;
  }
  return true;
}

bool is_addr(const AsmOperand& op) {
  return op.kind == ok::kAddrReg || op.kind == ok::kSp;
}
// SP is an operand kind of its own and stands for A7. Check is_addr first, since a data register
// would also hand back its number here.
std::uint8_t addr_num(const AsmOperand& op) {
  return op.kind == ok::kSp ? 7 : op.reg;
}

void illegal_at(EncodeEnv& env, const AsmOperand& op, std::string_view message) {
  ea::error_at(env, DiagnosticCategory::IllegalEa, op.start, op.end, message);
}

std::string_view cpu_name(std::uint8_t cpu) {
  static constexpr std::string_view kNames[] = {"68000", "68010", "68020",   "68030",
                                                "68040", "68060", "ColdFire"};
  // An index past the table falls back to "68000". The bound 7 must grow together with kNames, or
  // an added name is not reached.
  return cpu < 7 ? kNames[cpu] : "68000";
}

DialectEncodeFlags dialect_encode_flags(std::uint8_t dialect) {
  // Dialect indices: 1 devpac1, 2 devpac2, 3 devpac3, 7 gas, 8 madmac, 9 rmac, 16 brainstorm.
  DialectEncodeFlags f;
  f.gas_syntax = dialect == 7;
  // This one is set for an index outside the list as well, which leaves the other three flags
  // false.
  f.movem_single_as_move = dialect != 7;
  f.move_ccr_as_sr = dialect == 1 || dialect == 2 || dialect == 3 || dialect == 16;
  f.clr_an_quiet = dialect == 8 || dialect == 9;
  return f;
}

bool check_movea_byte(const AsmInstruction&, std::uint8_t size, const AsmOperand& dest,
                      EncodeEnv& env, std::string_view name) {
  // True means the error has been reported and the caller should stop encoding. False covers the
  // other sizes and destinations, which carry on.
  if (size != 0 || !is_addr(dest)) return false;
  illegal_at(env, dest,
             fmt::format("An destination is not valid at byte size: there is no {}.B form", name));
  return true;
}

}  // namespace asm_core::m68000
