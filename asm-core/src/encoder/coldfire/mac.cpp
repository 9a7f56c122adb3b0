// The ColdFire MAC/EMAC unit: MAC and MSAC (with scale, accumulator and
// the parallel load from memory), MOVE between a data register and the
// unit's registers, and MOVCLR. The EMAC encodings (four accumulators) are
// written for every ColdFire core.
#include <fmt/format.h>

#include "encoder/coldfire/coldfire.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core::coldfire {
namespace {

namespace ok = operand_kind;
using DC = DiagnosticCategory;

// Only the low 16 bits are written, so callers can OR fields together in plain int arithmetic. A
// MAC takes two calls, operation word first and extension word second.
void mac_emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

void mac_statement_error(EncodeEnv& env, const AsmInstruction& in, std::string_view message) {
  ea::error_at(env, DC::OperandError, in.span_start, in.span_end, message);
}

// Only ASCII a to z are folded, so the result does not depend on a locale. The name tables below
// compare against capitals.
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return u;
}

// A register as the MAC fields need it: reg is 0 to 7, and address tells An from Dn in a bit of
// its own. upper_half is set only by the word form.
struct OperandRegister {
  std::uint8_t reg = 0;
  bool address = false;
  bool upper_half = false;
};

// Answers for operands already parsed as registers. SP becomes A7, and other kinds give none,
// which leaves the error text to the caller.
std::optional<OperandRegister> register_of(const AsmOperand& op) {
  if (op.kind == ok::kDataReg) return OperandRegister{op.reg, false, false};
  if (op.kind == ok::kAddrReg) return OperandRegister{op.reg, true, false};
  if (op.kind == ok::kSp) return OperandRegister{7, true, false};
  return std::nullopt;
}

// A register name without its half letter: D0..D7, R0..R15, A0..A7, SP.
std::optional<OperandRegister> named_register(std::string_view u) {
  if (u == "SP") return OperandRegister{7, true, false};
  if (u.size() < 2) return std::nullopt;
  const std::string_view digits = u.substr(1);
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // A leading zero or a third digit makes it another name: D07 and R015 are refused, while D0 and
  // R15 pass.
  if (digits.size() > 2 || (digits.size() == 2 && digits[0] == '0')) return std::nullopt;
  if ((u[0] == 'D' || u[0] == 'A') && n <= 7)
    return OperandRegister{static_cast<std::uint8_t>(n), u[0] == 'A', false};
  // R0 to R7 are the data registers and R8 to R15 the address registers. R13 gives 13 & 7 = 5 with
  // the address bit set, which is A5.
  if (u[0] == 'R' && n <= 15)
    return OperandRegister{static_cast<std::uint8_t>(n & 7), n >= 8, false};
  return std::nullopt;
}

// A long operand must be a whole register. A word operand must name one half of it, which reaches
// this point as a symbol name such as d0u. A refusal is reported at the operand and answered with
// none.
std::optional<OperandRegister> mac_operand_register(const AsmOperand& op, bool word,
                                                    EncodeEnv& env) {
  auto fail = [&](std::string_view message) -> std::optional<OperandRegister> {
    ea::error_at(env, DC::OperandError, op.start, op.end, message);
    return std::nullopt;
  };
  if (!word) {
    if (auto r = register_of(op)) return r;
    return fail("MAC operand must be a data or address register");
  }
  const auto name = operand::symbol_name(op);
  if (!name) return fail("ColdFire MAC.W requires a register half selector (e.g. d0u or d1l)");
  const std::string u = upper(*name);
  if (u.empty() || (u.back() != 'U' && u.back() != 'L'))
    return fail("ColdFire MAC.W operand needs a u/l half selector (e.g. d0u)");
  // The last letter is the half and the rest is the register: d3u splits into D3 and U, giving
  // register 3, upper half. SPL splits into SP and L, the lower half of A7.
  auto r = named_register(std::string_view(u).substr(0, u.size() - 1));
  if (!r) return fail("MAC operand must be a data or address register");
  r->upper_half = u.back() == 'U';
  return r;
}

// MACSR, MASK and the extension registers are MAC registers too, but cannot stand where an
// accumulator number is encoded, so they give none.
std::optional<std::uint8_t> accumulator(const AsmOperand& op) {
  const auto r = mac_register(op);
  if (r && r->kind == MacRegister::Accumulator) return r->index;
  return std::nullopt;
}

// These four kinds match the mask 0x03C that encode_mac passes to mode_reg: bits 2 to 5, for (An),
// (An)+, -(An) and (d16,An).
bool is_load_source(const AsmOperand& op) {
  return op.kind == ok::kAddrInd || op.kind == ok::kAddrPostInc || op.kind == ok::kAddrPreDec ||
         op.kind == ok::kAddrDisp;
}

// A MAC register the operand names, unless the name is one of the
// program's own symbols.
std::optional<MacRegister> named_mac_register(const AsmOperand& op, EncodeEnv& env) {
  const auto name = operand::symbol_name(op);
  // A program may have its own symbol called MASK or ACC. The lookup comes first so that a MOVE
  // using it is left to the ordinary encoder.
  if (!name || symbol::lookup(env.symbols, *name)) return std::nullopt;
  return mac_register(op);
}

}  // namespace

// Matches the whole name without regard to case, with ACC as another spelling of ACC0. The index
// has a meaning only for accumulators and is 0 for the other kinds.
std::optional<MacRegister> mac_register(const AsmOperand& op) {
  const auto name = operand::symbol_name(op);
  if (!name) return std::nullopt;
  const std::string u = upper(*name);
  if (u == "ACC" || u == "ACC0") return MacRegister{MacRegister::Accumulator, 0};
  if (u == "ACC1") return MacRegister{MacRegister::Accumulator, 1};
  if (u == "ACC2") return MacRegister{MacRegister::Accumulator, 2};
  if (u == "ACC3") return MacRegister{MacRegister::Accumulator, 3};
  if (u == "MACSR") return MacRegister{MacRegister::Status, 0};
  if (u == "MASK") return MacRegister{MacRegister::Mask, 0};
  if (u == "ACCEXT01") return MacRegister{MacRegister::Ext01, 0};
  if (u == "ACCEXT23") return MacRegister{MacRegister::Ext23, 0};
  return std::nullopt;
}

void encode_mac(const AsmInstruction& in, bool subtract, EncodeEnv& env) {
  const std::size_t n = in.operand_count();
  if (n < 2) return mac_statement_error(env, in, "MAC requires at least Ry,Rx");
  const bool word = in.size == 1;
  // Both operands are resolved before either result is tested, so one run reports mistakes in
  // both.
  const auto ry = mac_operand_register(in.op(0), word, env);
  const auto rx = mac_operand_register(in.op(1), word, env);
  if (!ry || !rx) return;
  std::uint16_t scale = 0;
  std::size_t next = 2;
  // The scale operand is optional, and next then points at whatever follows it. A left shift is
  // coded 1 and a right shift 3, in bits 10-9 of the extension word.
  if (n > 2 && in.op(2).kind == ok::kMacShift) {
    scale = in.op(2).shift_left ? 1 : 3;
    next = 3;
  }
  const std::uint16_t size_bit = word ? 0 : 0x800;
  const std::uint16_t sub_bit = subtract ? 0x100 : 0;
  const std::uint16_t halves =
      static_cast<std::uint16_t>(rx->upper_half << 7 | ry->upper_half << 6);
  std::uint8_t acc = 0;
  if (next < n && is_load_source(in.op(next))) {
    // Counted from the memory operand, two operands are <ea>,Rw and three add the accumulator. In
    // mac.l d0,d1,(a0)+,d2,acc1 there are five operands and next is 2, so k is 3.
    const std::size_t k = n - next;
    if (k != 2 && k != 3)
      return mac_statement_error(env, in, "ColdFire MAC parallel-load form is Ry,Rx,<ea>,Rw[,ACCn]");
    const AsmOperand& rw_op = in.op(next + 1);
    const auto rw = register_of(rw_op);
    if (!rw) {
      ea::error_at(env, DC::OperandError, rw_op.start, rw_op.end,
                   "MAC load destination Rw must be a register");
      return;
    }
    if (k == 3) {
      const AsmOperand& a = in.op(next + 2);
      const auto idx = accumulator(a);
      if (!idx) {
        ea::error_at(env, DC::OperandError, a.start, a.end, "expected an accumulator (ACC0..3)");
        return;
      }
      acc = *idx;
    }
    const AsmOperand& src = in.op(next);
    const ea::ModeReg m = ea::mode_reg(src, 0x03C, env);
    // The load form gives bits 11-9 to Rw and moves Rx and Ry to the extension word. Bit 7 holds
    // the low accumulator bit inverted here, unlike the form without a load. The example mac.l
    // d0,d1,(a0)+,d2,acc1 yields 0xA418, then 0x1800.
    mac_emit(env, 0xA000 | rw->reg << 9 | (1 - (acc & 1)) << 7 | rw->address << 6 | m.field());
    mac_emit(env, rx->address << 15 | rx->reg << 12 | size_bit | scale << 9 | sub_bit | halves |
                  (acc >> 1) << 4 | ry->address << 3 | ry->reg);
    // A displacement word for (d16,An) must follow both MAC words. The other three source forms
    // add nothing.
    ea::write_extension(src, env);
    return;
  }
  if (next < n) {
    // Without a load only one more operand may follow, and it must be an accumulator.
    const auto idx = next + 1 == n ? accumulator(in.op(next)) : std::nullopt;
    if (!idx) return mac_statement_error(env, in, "ColdFire MAC: expected Ry,Rx[,<<|>>][,ACCn]");
    acc = *idx;
  }
  // Rx and Ry both sit in the operation word here. msac.w d1u,d2l,acc2 gives 0xA401, then 0x150:
  // subtract 0x100, upper half of Ry 0x40, high accumulator bit 0x10.
  mac_emit(env, 0xA000 | rx->reg << 9 | (acc & 1) << 7 | rx->address << 6 | ry->address << 3 | ry->reg);
  mac_emit(env, size_bit | scale << 9 | sub_bit | halves | (acc >> 1) << 4);
}

// True means the statement has been dealt with, even if only by reporting an error. False leaves
// it untouched for another MOVE encoder.
bool encode_move_mac_register(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() < 2) return false;
  const auto from = named_mac_register(in.op(0), env);
  const auto to = named_mac_register(in.op(1), env);
  if (!from && !to) return false;
  if (from && to) {
    mac_statement_error(env, in, "MOVE between two MAC registers is not supported");
    return true;
  }
  const AsmOperand& other = from ? in.op(1) : in.op(0);
  if (other.kind != ok::kDataReg) {
    ea::error_at(env, DC::OperandError, other.start, other.end,
                 "MOVE to/from a MAC register requires a data register (Dn)");
    return true;
  }
  const MacRegister r = from ? *from : *to;
  std::uint16_t base = 0;
  switch (r.kind) {
    case MacRegister::Accumulator:
      // The accumulator number goes in bits 10-9, so ACC3 gives 0xA700.
      base = static_cast<std::uint16_t>(0xA100 | r.index << 9);
      break;
    case MacRegister::Status:
      base = 0xA900;
      break;
    case MacRegister::Mask:
      base = 0xAD00;
      break;
    case MacRegister::Ext01:
      base = 0xAB00;
      break;
    case MacRegister::Ext23:
      base = 0xAF00;
      break;
  }
  // Bit 7 is the direction, set when the MAC register is the source. move.l acc2,d3 becomes 0xA500
  // | 0x80 | 3 = 0xA583.
  mac_emit(env, base | (from ? 0x80 : 0) | other.reg);
  return true;
}

void encode_movclr(const AsmInstruction& in, EncodeEnv& env) {
  if (in.operand_count() < 2) return mac_statement_error(env, in, "MOVCLR requires ACCn,Dn");
  const auto idx = accumulator(in.op(0));
  if (!idx) return mac_statement_error(env, in, "MOVCLR source must be an accumulator (ACC0..3)");
  const std::uint8_t dn = m68000::expect_data_reg_eval(in.op(1), env);
  // The accumulator goes in bits 10-9 and the data register in bits 2-0: movclr acc1,d2 gives
  // 0xA3C2.
  mac_emit(env, 0xA1C0 | *idx << 9 | dn);
}

}  // namespace asm_core::coldfire
