// The memory-management instructions of the 68030's built-in MMU: PMOVE
// and PMOVEFD, PLOADR/PLOADW, PTESTR/PTESTW, PFLUSH and PFLUSHA. The forms
// only the separate 68851 knows are refused with a message that says so.
#include <fmt/format.h>

#include "encoder/m68000/m68000.hpp"

namespace asm_core::m68030 {
namespace {

namespace ok = operand_kind;

// Callers OR fields together as wider integers and pass the result unconverted; only the low 16
// bits reach the section.
void mmu_emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

// Marks the whole instruction, for a wrong operand count or form. Faults in a single operand go
// through ea::error_at with that operand's own span. It returns void, so encode_pmove can report
// and leave in one return statement.
void op_error(EncodeEnv& env, const AsmInstruction& in, std::string_view message) {
  ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end, message);
}

// Gives the value for bits 10 and up of the PMOVE command word, so the caller shifts it: TC is 16,
// and 16 << 10 is 0x4000; TT0 is 2 and becomes 0x0800. An operand that is no MMU register gives
// nullopt without a message, which lets encode_pmove probe both operands in turn.
std::optional<std::uint16_t> mmu_register(const AsmOperand& op) {
  if (op.kind != ok::kCtrlReg) return std::nullopt;
  std::array<char, 32> buf;
  const std::string_view u = mnemonic::upper_mnemonic(op.extra().name, buf);
  static constexpr std::pair<std::string_view, std::uint16_t> kRegs[] = {
      {"TC", 16}, {"SRP", 18}, {"CRP", 19}, {"TT0", 2}, {"TT1", 3}, {"MMUSR", 24}, {"PSR", 24}};
  for (const auto& [n, c] : kRegs)
    if (n == u) return c;
  return std::nullopt;
}

// Builds the five-bit function-code field: D3 gives 0x08 | 3 = 0x0B, #5 gives 0x10 | 5 = 0x15, SFC
// gives 0 and DFC gives 1. Each nullopt comes after an error has been reported, so callers leave
// without adding their own.
std::optional<std::uint16_t> function_code(const AsmOperand& op, EncodeEnv& env) {
  if (op.kind == ok::kDataReg) return static_cast<std::uint16_t>(0x08 | op.reg);
  if (op.kind == ok::kImmediate) {
    const auto v = ea::plain_number(env, op);
    if (!v) {
      ea::error_at(env, DiagnosticCategory::ImmediateRange, op.start, op.end,
                   "MMU function code must be a constant 0..=7");
      return std::nullopt;
    }
    // The range is checked before the OR because a larger value would spill into the bits that
    // select the form: 8 would set bit 3.
    if (*v < 0 || *v > 7) {
      ea::error_at(env, DiagnosticCategory::ImmediateRange, op.start, op.end,
                   "MMU function-code immediate must be 0..=7");
      return std::nullopt;
    }
    return static_cast<std::uint16_t>(0x10 | *v);
  }
  // A control register other than SFC or DFC drops through to the general error below.
  if (op.kind == ok::kCtrlReg) {
    std::array<char, 32> buf;
    const std::string_view u = mnemonic::upper_mnemonic(op.extra().name, buf);
    if (u == "SFC") return 0;
    if (u == "DFC") return 1;
  }
  ea::error_at(env, DiagnosticCategory::OperandError, op.start, op.end,
               "MMU function code must be SFC, DFC, Dn, or #0..#7");
  return std::nullopt;
}

// Reads the PTEST level or the PFLUSH mask as 0 to 7 and returns it unshifted, since each caller
// places it at a different bit. The field text only opens the messages. As in function_code,
// nullopt means the error is already reported.
std::optional<std::uint16_t> small_immediate(const AsmOperand& op, std::string_view field,
                                             EncodeEnv& env) {
  if (op.kind != ok::kImmediate) {
    ea::error_at(env, DiagnosticCategory::OperandError, op.start, op.end,
                 fmt::format("{} must be an immediate #N", field));
    return std::nullopt;
  }
  const auto v = ea::plain_number(env, op);
  if (!v) {
    ea::error_at(env, DiagnosticCategory::ImmediateRange, op.start, op.end,
                 fmt::format("{} must be a constant {}..={}", field, 0, 7));
    return std::nullopt;
  }
  if (*v < 0 || *v > 7) {
    ea::error_at(env, DiagnosticCategory::OperandError, op.start, op.end,
                 fmt::format("{} must be {}..={}", field, 0, 7));
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*v);
}

// The direction follows from which operand names an MMU register. The first operand is tried
// first, so with registers on both sides it is the source, and the second must then pass as an
// effective address.
void encode_pmove(const AsmInstruction& in, bool fd, EncodeEnv& env) {
  constexpr std::string_view kFd =
      "PMOVEFD is only valid loading memory into a paged MMU register (TC/CRP/SRP/TT0/TT1)";
  if (in.operand_count() != 2) return op_error(env, in, "PMOVE requires two operands");
  const AsmOperand* ea_op;
  std::uint16_t code, rw;
  if (auto r = mmu_register(in.op(0))) {
    // A register as the source means a store to memory, which PMOVEFD does not have.
    if (fd) return op_error(env, in, kFd);
    ea_op = &in.op(1);
    code = *r;
    rw = 0x200;
  } else if (auto r2 = mmu_register(in.op(1))) {
    // Code 24 is the status register, spelled MMUSR or PSR; PMOVEFD cannot load it.
    if (fd && *r2 == 24) return op_error(env, in, kFd);
    ea_op = &in.op(0);
    code = *r2;
    rw = 0;
  } else {
    return op_error(env, in, "PMOVE requires one MMU register operand (TC/CRP/SRP/TT0/TT1/MMUSR)");
  }
  const ea::ModeReg m = ea::mode_reg(*ea_op, ea::mask::kControlAlterable, env);
  mmu_emit(env, 0xF000 | m.field());
  // Shifts bind tighter than OR here. PMOVE TC,(A0) gives 0x4000 | 0x200 = 0x4200, and PMOVEFD
  // (A0),TT0 gives 0x0800 | 0x100 = 0x0900.
  mmu_emit(env, code << 10 | rw | (fd ? 0x100 : 0));
  // The address's extension words come last, because the processor reads the command word straight
  // after the opcode word.
  ea::write_extension(*ea_op, env);
}

}  // namespace

// The result tells whether the mnemonic belongs here, not whether encoding succeeded: true also
// follows a reported error, and false means that nothing was emitted or reported.
bool encode_mmu_instruction(const AsmInstruction& in, ExprContext& ctx, SectionSet& sections,
                            SymbolTable& symbols, const EncodeSettings& settings,
                            AsmDiagnosticSink& sink, std::string_view file) {
  EncodeEnv env{ctx, sections, symbols, settings, sink, file};
  std::array<char, 32> buf;
  const std::string_view u = mnemonic::upper_mnemonic(in.text(), buf);
  if (u == "PMOVE" || u == "PMOVEFD") {
    encode_pmove(in, u == "PMOVEFD", env);
  } else if (u == "PLOADR" || u == "PLOADW") {
    if (in.operand_count() != 2) {
      op_error(env, in, "PLOAD requires fc,<ea>");
      return true;
    }
    const auto fc = function_code(in.op(0), env);
    // The operands that can be refused are read before the first word is emitted, so a bad
    // function code leaves no half instruction in the section. PTEST and PFLUSH keep the same
    // order.
    if (!fc) return true;
    const ea::ModeReg m = ea::mode_reg(in.op(1), ea::mask::kControlAlterable, env);
    mmu_emit(env, 0xF000 | m.field());
    // PLOADR with #5 gives 0x2000 | 0x200 | 0x15 = 0x2215; PLOADW leaves bit 9 clear.
    mmu_emit(env, 0x2000 | (u == "PLOADR" ? 0x200 : 0) | *fc);
    ea::write_extension(in.op(1), env);
  } else if (u == "PTESTR" || u == "PTESTW") {
    if (in.operand_count() < 3 || in.operand_count() > 4) {
      op_error(env, in, "PTEST requires fc,<ea>,#level[,An]");
      return true;
    }
    const auto fc = function_code(in.op(0), env);
    if (!fc) return true;
    const auto level = small_immediate(in.op(2), "PTEST level", env);
    if (!level) return true;
    // Stays zero in the three-operand form, so the optional register field and its enable bit
    // 0x100 are both clear.
    std::uint16_t a = 0;
    if (in.operand_count() == 4) {
      const AsmOperand& r = in.op(3);
      if (!m68000::is_addr(r)) {
        ea::error_at(env, DiagnosticCategory::OperandError, r.start, r.end,
                     "PTEST fourth operand must be An");
        return true;
      }
      a = static_cast<std::uint16_t>(0x100 | m68000::addr_num(r) << 5);
    }
    const ea::ModeReg m = ea::mode_reg(in.op(1), ea::mask::kControlAlterable, env);
    mmu_emit(env, 0xF000 | m.field());
    // PTESTR #1,(A0),#7,A2 gives 0x8000 | 0x1C00 | 0x200 | 0x140 | 0x11 = 0x9F51.
    mmu_emit(env, 0x8000 | *level << 10 | (u == "PTESTR" ? 0x200 : 0) | a | *fc);
    ea::write_extension(in.op(1), env);
  } else if (u == "PFLUSH") {
    if (in.operand_count() < 2 || in.operand_count() > 3) {
      op_error(env, in, "PFLUSH requires fc,#mask[,<ea>]");
      return true;
    }
    const auto fc = function_code(in.op(0), env);
    if (!fc) return true;
    const auto mask = small_immediate(in.op(1), "PFLUSH mask", env);
    if (!mask) return true;
    // Without an address the low six bits of the opcode word stay zero and no extension words
    // follow. Mask 4 with #1 gives 0x3000 | 0x80 | 0x11 = 0x3091; the form with an address sets
    // 0x0800 as well and gives 0x3891.
    if (in.operand_count() == 2) {
      mmu_emit(env, 0xF000);
      mmu_emit(env, 0x3000 | *mask << 5 | *fc);
    } else {
      const ea::ModeReg m = ea::mode_reg(in.op(2), ea::mask::kControlAlterable, env);
      mmu_emit(env, 0xF000 | m.field());
      mmu_emit(env, 0x3800 | *mask << 5 | *fc);
      ea::write_extension(in.op(2), env);
    }
  } else if (u == "PFLUSHA") {
    if (in.operand_count() != 0) {
      op_error(env, in, "PFLUSHA takes no operands on the 68030");
      return true;
    }
    mmu_emit(env, 0xF000);
    mmu_emit(env, 0x2400);
  } else if (u == "PTEST" || u == "PLOAD" || u == "PFLUSHR" || u == "PFLUSHS" || u == "PVALID") {
    // These spellings reach the final return true, so they count as handled although no word is
    // emitted.
    op_error(env, in,
             fmt::format("{}: 68851-only MMU instruction — not available on the 68030", u));
  } else {
    return false;
  }
  return true;
}

}  // namespace asm_core::m68030
