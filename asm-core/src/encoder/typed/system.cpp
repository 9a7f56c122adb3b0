// The supervisor and system-control instructions of the 68010 and later:
// MOVEC, MOVES, BKPT, RTD, the 68040 cache instructions, MOVE16, the
// built-in MMU instructions of the 68040 and 68060, and LPSTOP. No CPU is
// checked here: the entry chains decide which CPUs reach these encoders.
#include <fmt/format.h>

#include "encoder/m68000/m68000.hpp"
#include "encoder/typed/typed.hpp"

namespace asm_core::typed {

namespace ok = operand_kind;
using m68000::need;

namespace {

// Callers build the word from OR-ed ints, so the mask cuts the result back to the 16 bits of one
// instruction word.
void emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

// The report covers the whole instruction, not the operand at fault. It does not stop the
// encoding: each caller decides whether to return without words or to go on with a zero field.
void op_error(EncodeEnv& env, const AsmInstruction& in, std::string_view message) {
  ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end, message);
}

// The name is upper-cased before the search, so vbr and VBR both give 0x801. The codes fit in 12
// bits, which leaves bits 15 to 12 of MOVEC's second word free for general_register. An unlisted
// name gives nullopt and the caller reports it.
std::optional<std::uint16_t> control_register(std::string_view name) {
  static constexpr std::pair<std::string_view, std::uint16_t> kRegs[] = {
      {"SFC", 0x000},  {"DFC", 0x001},  {"CACR", 0x002}, {"TC", 0x003},    {"ITT0", 0x004},
      {"ITT1", 0x005}, {"DTT0", 0x006}, {"DTT1", 0x007}, {"BUSCR", 0x008}, {"USP", 0x800},
      {"VBR", 0x801},  {"CAAR", 0x802}, {"MSP", 0x803},  {"ISP", 0x804},   {"MMUSR", 0x805},
      {"URP", 0x806},  {"SRP", 0x807},  {"PCR", 0x808}};
  std::array<char, 32> buf;
  const std::string_view u = mnemonic::upper_mnemonic(name, buf);
  for (const auto& [n, c] : kRegs)
    if (n == u) return c;
  return std::nullopt;
}

// The general register field of MOVEC and MOVES: bit 15 for An.
std::optional<std::uint16_t> general_register(const AsmOperand& op) {
  // The register number sits in bits 14 to 12, so D3 gives 0x3000 and A3 gives 0xB000.
  if (op.kind == ok::kDataReg) return static_cast<std::uint16_t>(op.reg << 12);
  if (op.kind == ok::kAddrReg) return static_cast<std::uint16_t>(0x8000 | op.reg << 12);
  // SP has an operand kind of its own and stands for A7: 0x8000 | 7 << 12 is 0xF000.
  if (op.kind == ok::kSp) return static_cast<std::uint16_t>(0xF000);
  return std::nullopt;
}

}  // namespace

// A wrong operand count, or no control register at all, ends with a report and no words. Once the
// direction is known both words are written even after an error, with zero in the bad field, so
// the instruction keeps its four bytes. MOVEC VBR,D0 gives 0x4E7A 0x0801, and MOVEC A1,VBR gives
// 0x4E7B 0x9801.
void encode_movec(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env, "instruction requires 2 operands")) return;
  const AsmOperand* ctrl = nullptr;
  const AsmOperand* gen = nullptr;
  std::uint16_t opcode = 0;
  // The first operand is tried first. With control registers on both sides, the second one is then
  // refused as the general operand.
  if (in.op(0).kind == ok::kCtrlReg) {
    ctrl = &in.op(0);
    gen = &in.op(1);
    opcode = 0x4E7A;
  } else if (in.op(1).kind == ok::kCtrlReg) {
    ctrl = &in.op(1);
    gen = &in.op(0);
    opcode = 0x4E7B;
  } else {
    op_error(env, in, "MOVEC requires a control register operand");
    return;
  }
  std::uint16_t code = 0;
  if (auto c = control_register(ctrl->extra().name))
    code = *c;
  else
    ea::error_at(env, DiagnosticCategory::OperandError, in.span_start, in.span_end,
                 fmt::format("unknown control register '{}'", ctrl->extra().name));
  std::uint16_t reg = 0;
  if (auto r = general_register(*gen))
    reg = *r;
  else
    op_error(env, in, "MOVEC GP operand must be Dn or An");
  emit(env, opcode);
  emit(env, reg | code);
}

void encode_moves(const AsmInstruction& in, EncodeEnv& env) {
  // A missing size (255) means .W. The size has to end up as 0 to 2, because it is shifted into
  // bits 7 and 6 of the opcode.
  std::uint8_t size = in.size == 255 ? 1 : in.size;
  if (size > 2) {
    ea::policy_at(env, DiagnosticCategory::NonstandardSize, in.span_start, in.span_end,
                  "instruction requires .B, .W, or .L size");
    size = 1;
  }
  if (!need(in, 2, env, "instruction requires 2 operands")) return;
  // A general register in first place means a store to memory. Otherwise the second operand has to
  // be the register, and if it is not, the report below is made and the field stays zero.
  const bool to_memory = general_register(in.op(0)).has_value();
  const AsmOperand& gen = to_memory ? in.op(0) : in.op(1);
  const AsmOperand& mem = to_memory ? in.op(1) : in.op(0);
  std::uint16_t reg = 0;
  if (auto r = general_register(gen))
    reg = *r;
  else
    op_error(env, in, "MOVES GP operand must be Dn or An");
  const ea::ModeReg m = ea::mode_reg(mem, 0x1FC, env);
  emit(env, 0x0E00 | size << 6 | m.field());
  // Bit 11 is set for register to memory. MOVES.L D1,(A0) gives 0x0E90 0x1800. The extension words
  // of the memory operand must come after this word.
  emit(env, reg | (to_memory ? 0x800 : 0));
  ea::write_extension(mem, env);
}

namespace {

// A null result has already been reported, so callers just return and write nothing.
const AsmOperand* immediate_operand(const AsmInstruction& in, EncodeEnv& env,
                                    std::string_view name) {
  if (in.operand_count() == 0) {
    op_error(env, in, fmt::format("{} requires an operand", name));
    return nullptr;
  }
  const AsmOperand& op = in.op(0);
  // The has_address test makes sure there is an expression behind the immediate before callers
  // evaluate it.
  if (op.kind != ok::kImmediate || !op.has_address()) {
    op_error(env, in, fmt::format("{} requires an immediate operand", name));
    return nullptr;
  }
  return &op;
}

}  // namespace

void encode_bkpt(const AsmInstruction& in, EncodeEnv& env) {
  const AsmOperand* op = immediate_operand(in, env, "BKPT");
  if (!op) return;
  m68000::refuse_relocatable_quick(*op, env, in.span_start, in.span_end, "BKPT vector", "0..7");
  const auto v = ea::plain_number(env, *op);
  // The vector fills the low three bits: 5 gives 0x484D. A value that is not a plain number is
  // written as 0.
  emit(env, 0x4848 | (v ? static_cast<std::uint32_t>(*v) & 7 : 0));
}

void encode_rtd(const AsmInstruction& in, EncodeEnv& env) {
  const AsmOperand* op = immediate_operand(in, env, "RTD");
  if (!op) return;
  // The opcode goes out before the field is worked out, so the section already stands at the
  // displacement word when immediate_field runs.
  emit(env, 0x4E74);
  emit(env, m68000::immediate_field(*op, false, env));
}

void encode_lpstop(const AsmInstruction& in, EncodeEnv& env) {
  emit(env, 0xF800);
  emit(env, 0x01C0);
  const bool immediate = in.operand_count() > 0 && in.op(0).kind == ok::kImmediate;
  emit(env, immediate ? m68000::immediate_field(in.op(0), false, env) : 0);
}

void encode_cache_op(const AsmInstruction& in, std::uint16_t base, std::uint8_t scope,
                     std::string_view upper, EncodeEnv& env) {
  // Both caches (BC) is the starting value. It also stays in force after a report about the
  // specifier, so encoding goes on.
  std::uint16_t cache = 0xC0;
  if (in.operand_count() > 0) {
    const AsmOperand& op = in.op(0);
    // A specifier can be parsed as a lone symbol or as a control register, and either yields a
    // name. An expression such as DC+1 yields none and takes the policy report.
    const bool single_symbol = (op.kind == ok::kAbs || op.kind == ok::kAbsShort) && op.has_address() &&
                               op.address()->kind == ExprKind::Symbol;
    std::string_view name;
    if (single_symbol) name = op.address()->name;
    if (op.kind == ok::kCtrlReg) name = op.extra().name;
    if (!name.empty()) {
      std::array<char, 32> buf;
      const std::string_view u = mnemonic::upper_mnemonic(name, buf);
      if (u == "NC")
        cache = 0x00;
      else if (u == "DC")
        cache = 0x40;
      else if (u == "IC")
        cache = 0x80;
      else if (u != "BC")
        error::report_by_policy_owned(
            env.sink, DiagnosticCategory::UnknownMnemonic, env.file, in.span_start, in.span_end,
            fmt::format("unknown cache specifier '{}'; expected NC, DC, IC, or BC", u));
    } else {
      ea::policy_at(env, DiagnosticCategory::UnknownMnemonic, in.span_start, in.span_end,
                    "cache specifier must be NC, DC, IC, or BC");
    }
  }
  // The cache is in bits 7 and 6, the scope in bits 4 and 3, and the register goes into bits 2 to
  // 0 later. DC with scope 1 adds 0x48 to the base.
  const std::uint16_t word = base | cache | scope << 3;
  // Scope 3 is the form without an address, so only the specifier may be present.
  if (scope == 3) {
    if (in.operand_count() >= 2) {
      op_error(env, in, fmt::format("{}: takes no address operand", upper));
      return;
    }
    emit(env, word);
    return;
  }
  if (in.operand_count() > 2) {
    op_error(env, in, fmt::format("{}: takes exactly one (An) address operand", upper));
    return;
  }
  if (in.operand_count() == 2) {
    const AsmOperand& a = in.op(1);
    // An and (An) are accepted alike and give the same word.
    if (a.kind == ok::kAddrReg || a.kind == ok::kAddrInd || a.kind == ok::kSp) {
      emit(env, word | (a.kind == ok::kSp ? 7 : a.reg));
      return;
    }
  }
  op_error(env, in, fmt::format("{}: expected an (An) address-register operand", upper));
}

void encode_move16(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env, "instruction requires 2 operands")) return;
  const AsmOperand& a = in.op(0);
  const AsmOperand& b = in.op(1);
  if (a.kind != ok::kAddrPostInc) {
    op_error(env, in, "unsupported MOVE16 form");
    return;
  }
  // Both registers are named in this form, the second in its own word: (A1)+,(A2)+ gives 0xF621
  // 0xA000.
  if (b.kind == ok::kAddrPostInc) {
    emit(env, 0xF620 | a.reg);
    emit(env, 0x8000 | b.reg << 12);
    return;
  }
  // Called for its check of the mode only. The result is dropped because this opcode holds just
  // the source register.
  ea::mode_reg(b, 0x100, env);
  emit(env, 0xF600 | a.reg);
  if (b.address()) ea::write_absolute(*b.address(), true, env, b.start, b.end);
}

// The comparison is exact, so the name must already be upper-cased. Keep the list in step with
// encode_builtin_mmu, which reports any name it does not handle.
bool is_builtin_mmu_mnemonic(std::string_view u) {
  for (auto n : {"PLPAR", "PLPAW", "PFLUSH", "PTESTR", "PTESTW", "PFLUSHA", "PFLUSHN", "PFLUSHAN"})
    if (u == n) return true;
  return false;
}

// The low three bits of the base must be clear, since the register number is OR-ed into them:
// 0xF508 with (A3) gives 0xF50B. Any other operand, or none, is reported and no word is written.
void encode_an_indirect_word(const AsmInstruction& in, std::uint16_t base, std::string_view upper,
                             EncodeEnv& env) {
  if (in.operand_count() > 0) {
    const AsmOperand& op = in.op(0);
    if (op.kind == ok::kAddrReg || op.kind == ok::kAddrInd || op.kind == ok::kSp) {
      emit(env, base | (op.kind == ok::kSp ? 7 : op.reg));
      return;
    }
  }
  op_error(env, in, fmt::format("{}: expected an (An) address-register indirect operand", upper));
}

// The flushes are encoded in both modes, while PTEST is refused with mode060 set and PLPA with it
// clear. A refused instruction writes no word.
void encode_builtin_mmu(const AsmInstruction& in, std::string_view u, bool mode060,
                        EncodeEnv& env) {
  if (u == "PFLUSHA") return emit(env, 0xF518);
  if (u == "PFLUSHAN") return emit(env, 0xF510);
  if (u == "PFLUSH") return encode_an_indirect_word(in, 0xF508, u, env);
  if (u == "PFLUSHN") return encode_an_indirect_word(in, 0xF500, u, env);
  if (u == "PTESTW" || u == "PTESTR") {
    if (mode060)
      return op_error(env, in, fmt::format("{}: hardware PTEST is not available on the 68060", u));
    return encode_an_indirect_word(in, u == "PTESTW" ? 0xF548 : 0xF568, u, env);
  }
  if (u == "PLPAW" || u == "PLPAR") {
    if (!mode060)
      return op_error(env, in,
                      fmt::format("{}: load-physical-address is a 68060-only instruction", u));
    return encode_an_indirect_word(in, u == "PLPAW" ? 0xF588 : 0xF5C8, u, env);
  }
  op_error(env, in, fmt::format("{}: not a built-in-MMU instruction", u));
}

}  // namespace asm_core::typed
