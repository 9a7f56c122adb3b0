// MOVE in its forms (memory moves, MOVEA, to and from SR, CCR and USP),
// MOVEM and MOVEP, with the size optimisations of these instructions:
// MOVE.L of a small immediate to Dn as MOVEQ, a single-register MOVEM
// load as MOVE or MOVEA, and the pop of one or two address registers as
// MOVEA.L. An unsized MOVE is a word move in every dialect.
#include <bit>

#include "encoder/ea/stage.hpp"
#include "encoder/m68000/m68000.hpp"

namespace asm_core::m68000 {
namespace {

namespace ok = operand_kind;
using ea::ModeReg;

// The mask lets callers combine opcode bits in a wider type and pass values with high bits set;
// just the low word reaches the section.
void move_emit(EncodeEnv& env, std::uint32_t w) {
  section::emit_word(env.sections, w & 0xFFFF);
}

constexpr std::string_view kMoveTwoOperands = "instruction requires 2 operands";

// The processor reads the source's extension words straight after the opcode, so this runs before
// the destination's are written. Size decides whether an immediate takes one word or two.
void move_write_source(const AsmOperand& src, std::uint8_t size, EncodeEnv& env) {
  if (src.kind == ok::kImmediate)
    ea::write_immediate(src, size, env);
  else
    ea::write_extension(src, env);
}

// Records a MOVE.L whose immediate is not known yet, so that the choice of form can be settled
// later. The fragment starts in form 1 of the range 0 to 1, and the caller goes on to write the
// full instruction after it. It must be staged before that opcode is emitted.
void stage_moveq(const AsmInstruction& in, const AsmExpr& e, EncodeEnv& env) {
  stage::Fragment f;
  f.span_start = in.span_start;
  f.span_end = in.span_end;
  f.rule = stage::Rule::MovelImmToMoveq;
  f.form = f.form_again = 1;
  f.form_lowest = 0;
  f.form_highest = 1;
  f.form_pass1 = 1;
  f.symbolic = true;
  // An expression that names_of can describe needs just an addend. The scaled form below is tried
  // for the rest.
  if (auto named = stage::names_of(env, e, true, false)) {
    f.addend = named->second;
    stage::stage(env, f, named->first);
    return;
  }
  const ScaledForm sf = expr::scaled_symbol_form(env.ctx, e);
  if (sf.kind > 1) return;
  // The four coefficients are narrowed to 32 bits below. One that does not fit, such as
  // 2147483648, would change value in the cast, so nothing is staged and the long move stays.
  auto fits = [](std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
  if (!fits(sf.a) || !fits(sf.b) || !fits(sf.c) || !fits(sf.d)) return;
  f.addend = static_cast<std::int32_t>(sf.d);
  f.scale = static_cast<std::int32_t>(sf.a);
  f.pre_addend = static_cast<std::int32_t>(sf.b);
  f.divisor = static_cast<std::int32_t>(sf.c);
  f.scaled = sf.a != 1;
  stage::Names n;
  n.kind = sf.kind == 1 ? stage::Names::Local : stage::Names::Global;
  n.first = std::string(sf.name);
  stage::stage(env, f, n);
}

}  // namespace

void encode_move(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env, kMoveTwoOperands)) return;
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  // A move to SR or CCR reads a word in both cases, so the source is written with size 1 whatever
  // size the statement gave.
  if (is_bare(dst, "SR") || is_bare(dst, "CCR")) {
    const ModeReg m = ea::mode_reg(src, ea::mask::kData, env);
    move_emit(env, (is_bare(dst, "SR") ? 0x46C0 : 0x44C0) | m.field());
    move_write_source(src, 1, env);
    return;
  }
  // Reading CCR has its own opcode, 0x42C0, which the plain 68000 lacks. Dialects with
  // move_ccr_as_sr get the SR read, 0x40C0, in its place.
  if (is_bare(src, "SR") || is_bare(src, "CCR")) {
    const bool as_sr =
        is_bare(src, "SR") || dialect_encode_flags(env.settings.dialect).move_ccr_as_sr;
    const ModeReg m = ea::mode_reg(dst, ea::mask::kDataAlterable, env);
    move_emit(env, (as_sr ? 0x40C0 : 0x42C0) | m.field());
    ea::write_extension(dst, env);
    return;
  }
  // Bit 3 gives the direction and the low three bits the register: USP to A3 is 0x4E6B, and A3 to
  // USP is 0x4E63.
  if (is_bare(src, "USP")) {
    move_emit(env, 0x4E68 | expect_addr_reg_eval(dst, env));
    return;
  }
  if (is_bare(dst, "USP")) {
    move_emit(env, 0x4E60 | expect_addr_reg_eval(src, env));
    return;
  }
  std::uint8_t size = in.size == 255 ? 1 : in.size;
  // Any other size is reported and assembled as a word move, to an address
  // register too (where MOVEA.L would read a long the source never had).
  if (size > 2) {
    ea::error_at(env, DiagnosticCategory::NonstandardSize, in.span_start, in.span_end,
                 "MOVE size must be .B, .W, or .L");
    size = 1;
  }
  // An address register destination leaves here, ahead of the general path, whose destination mask
  // is for data alterable modes.
  if (is_addr(dst)) {
    if (size == 0) {
      illegal_at(env, dst, "An destination is not valid at byte size: there is no MOVEA.B form");
      return;
    }
    const std::uint8_t an = addr_num(dst);
    // True means the whole instruction has been written in another form, so this must be tried
    // before the opcode is emitted.
    if (encode_pcrel_lea(src, size, an, env, in.span_start, in.span_end)) return;
    const ModeReg m = ea::mode_reg(src, ea::mask::kAll, env);
    // The destination register sits in bits 9 to 11. MOVEA.L D0,A3 is 0x2040 with 3 << 9 added,
    // giving 0x2640.
    move_emit(env, (size == 1 ? 0x3040 : 0x2040) | an << 9 | m.field());
    move_write_source(src, size, env);
    return;
  }
  // The size must be an explicit .L. MOVEQ writes the full 32 bits of Dn, so using it for a word
  // move would destroy the upper half.
  const bool quick_shape = size == 2 && env.ctx.has(switch_bit::kMovelToMoveq) &&
                           src.kind == ok::kImmediate && dst.kind == ok::kDataReg && src.address();
  if (quick_shape) {
    const AsmValue v = ea::evaluate(env, *src.address());
    // MOVEQ sign-extends its byte, which sets the range: #-1 to D3 is 0x76FF, while #128 would
    // load as -128 and so stays a MOVE.L.
    if (v.is_absolute() && v.value >= -128 && v.value <= 127) {
      move_emit(env, 0x7000 | dst.reg << 9 | (static_cast<std::uint32_t>(v.value) & 0xFF));
      return;
    }
    // The long form is still written below after staging. The final pass stages nothing, as the
    // forms are settled by then.
    if (!env.ctx.final_pass && (v.kind == AsmValue::Kind::Undefined || ea::is_external(v)))
      stage_moveq(in, *src.address(), env);
  }
  // With pcrel_calls on, a long load from another section is written as (d16,PC) with a zero
  // displacement for the linker to fill; for D2 the opcode is 0x243A.
  if (env.settings.pcrel_calls && size == 2 && dst.kind == ok::kDataReg &&
      (src.kind == ok::kAbsShort || src.kind == ok::kAbs) && src.has_address()) {
    const AsmValue v = ea::evaluate(env, *src.address());
    if (v.kind == AsmValue::Kind::Relocatable && !ea::is_current_section(env, v.section)) {
      move_emit(env, 0x203A | dst.reg << 9);
      // Taken after the opcode and before the placeholder, so that the relocation lands on the
      // displacement word.
      const std::uint32_t at = ea::offset(env);
      move_emit(env, 0);
      ea::push_reloc(env, v.section, at, -2, RelocKind::GstLink, src.address()->start,
                     src.address()->end);
      return;
    }
  }
  // MOVE numbers its sizes unlike other instructions: byte 1, word 3, long 2. Indexing is in range
  // because size was brought down to 0, 1 or 2 above.
  static constexpr std::uint16_t kSizeBits[] = {0x1000, 0x3000, 0x2000};
  const ModeReg s = ea::mode_reg(src, size == 0 ? ea::mask::kData : ea::mask::kAll, env);
  const ModeReg d = ea::mode_reg(dst, ea::mask::kDataAlterable, env);
  // The destination field holds its register above its mode, the reverse of the source field,
  // hence move_dest(). MOVE.W D1,D2 comes to 0x3401.
  move_emit(env, kSizeBits[size] | d.move_dest() | s.field());
  move_write_source(src, size, env);
  ea::write_extension(dst, env);
}

namespace {

bool register_like(const AsmOperand& op) {
  return op.kind == ok::kDataReg || op.kind == ok::kAddrReg || op.kind == ok::kSp ||
         op.kind == ok::kRegList;
}

// Bits 0 to 7 are D0 to D7 and bits 8 to 15 are A0 to A7. A bare number is ambiguous: it is a mask
// when the other side is memory, but an address when the other side names registers, which is why
// the caller passes that in.
std::optional<std::uint16_t> register_mask(const AsmOperand& op, bool other_register_like,
                                           EncodeEnv& env) {
  switch (op.kind) {
    case ok::kDataReg:
      return static_cast<std::uint16_t>(1u << op.reg);
    case ok::kAddrReg:
      return static_cast<std::uint16_t>(1u << (8 + op.reg));
    case ok::kSp:
      return static_cast<std::uint16_t>(1u << 15);
    case ok::kRegList:
      return op.mask;
    case ok::kAbsShort:
    case ok::kAbs:
    case ok::kImmediate:
      if (!other_register_like)
        if (auto v = ea::plain_number(env, op)) return static_cast<std::uint16_t>(*v);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Bit 0 swaps with bit 15, and so on inward: 0xC001 (D0, A6, A7) becomes 0x8003.
std::uint16_t reversed(std::uint16_t m) {
  std::uint16_t r = 0;
  for (int i = 0; i < 16; ++i)
    if (m & (1u << i)) r |= static_cast<std::uint16_t>(1u << (15 - i));
  return r;
}

// A mask written as #sym naming an external or a label.
bool placed_mask(const AsmOperand& op, EncodeEnv& env) {
  if (op.kind != ok::kImmediate || !op.has_address()) return false;
  const AsmValue v = ea::evaluate(env, *op.address());
  return v.kind == AsmValue::Kind::Undefined || v.kind == AsmValue::Kind::Relocatable;
}

// Such a mask is the word the linker places, with a 16-bit relocation.
// The -(An) form of a Motorola dialect takes a mask reversed, which a
// relocation cannot express.
void write_placed_mask(const AsmOperand& op, bool reverse, EncodeEnv& env) {
  if (!reverse) {
    // immediate_field runs before move_emit, as its argument, so it sees the offset of the mask
    // word itself.
    move_emit(env, immediate_field(op, false, env));
    return;
  }
  if (env.ctx.final_pass)
    ea::error_at(env, DiagnosticCategory::ImmediateRange, op.start, op.end,
                 "MOVEM mask for -(An) must be a constant: its bits are written reversed, which "
                 "a relocation cannot do");
  // The zero word holds the mask's place in each pass, so the instruction's length does not depend
  // on the error.
  move_emit(env, 0);
}

}  // namespace

void encode_movem(const AsmInstruction& in, bool single_as_move, EncodeEnv& env) {
  if (!need(in, 2, env, kMoveTwoOperands)) return;
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  const std::uint16_t size_bit = in.size == 2 ? 0x40 : 0;
  // Both sides are read as possible masks before the direction is known. A source mask means a
  // store, and a destination mask alone means a load.
  const auto smask = register_mask(src, register_like(dst), env);
  const auto dmask = register_mask(dst, register_like(src), env);
  // A single-register load becomes MOVE or MOVEA; a data register keeps
  // MOVEM, whose load does not touch the condition codes.
  if (single_as_move && !register_like(src) && is_addr(dst)) {
    const ModeReg m = ea::mode_reg(src, 0x7EC, env);
    // MOVEA suits this because it leaves the condition codes alone and its word form sign-extends
    // into An, as a MOVEM.W load does. 0x40 selects the address register mode, so a long load of
    // A2 starts from 0x2440.
    move_emit(env, (in.size == 2 ? 0x2000 : 0x3000) | addr_num(dst) << 9 | 0x40 | m.field());
    ea::write_extension(src, env);
    return;
  }
  const bool placed_store = !smask && !register_like(dst) && placed_mask(src, env);
  if (smask || placed_store) {
    // Masks on both sides mean no memory operand. After the report the statement is still written
    // as a store.
    if (dmask)
      ea::policy_at(
          env, DiagnosticCategory::EaMode, in.span_start, in.span_end,
          "MOVEM requires a memory operand (one side must be an address, not a register)");
    const ModeReg m = ea::mode_reg(dst, 0x1F4, env);
    move_emit(env, 0x4880 | size_bit | m.field());
    // GNU syntax takes a numeric mask as the word itself, already in the
    // order of the -(An) form.
    const bool raw = !register_like(src) && dialect_encode_flags(env.settings.dialect).gas_syntax;
    // For -(An) the processor expects A7 at bit 0 and D0 at bit 15, so D0/D1 goes from 0x0003 to
    // 0xC000.
    const bool reverse = dst.kind == ok::kAddrPreDec && !raw;
    // The mask word must come directly after the opcode, ahead of the extension words of the
    // address.
    if (smask)
      move_emit(env, reverse ? reversed(*smask) : *smask);
    else
      write_placed_mask(src, reverse, env);
    ea::write_extension(dst, env);
    return;
  }
  const ModeReg m = ea::mode_reg(src, 0x7EC, env);
  if (dmask) {
    const int count = std::popcount(*dmask);
    // Popping one or two address registers is written as that many MOVEA.L (An)+, which takes no
    // more room than MOVEM's two words. A data register in the mask rules this out, since MOVE to
    // Dn changes the condition codes.
    if (env.ctx.has(switch_bit::kJumpRelax) && in.size == 2 && src.kind == ok::kAddrPostInc &&
        (count == 1 || count == 2) && (*dmask & 0x00FF) == 0) {
      // Registers are loaded from the lowest number up, the order in which MOVEM reads memory. A2
      // popped from (A7)+ is 0x245F.
      for (int n = 0; n < 8; ++n)
        if (*dmask & (1u << (8 + n))) move_emit(env, 0x2058 | n << 9 | src.reg);
      return;
    }
    move_emit(env, 0x4C80 | size_bit | m.field());
    move_emit(env, *dmask);
    ea::write_extension(src, env);
    return;
  }
  // The mask may be a symbol with no value yet, so the split into moves cannot be decided here.
  // The fragment is staged ahead of the MOVEM written below, and no fragment is made in the final
  // pass.
  if (!env.ctx.final_pass && env.ctx.has(switch_bit::kJumpRelax) && in.size == 2 &&
      src.kind == ok::kAddrPostInc &&
      (dst.kind == ok::kAbsShort || dst.kind == ok::kAbs || dst.kind == ok::kImmediate) &&
      dst.has_address()) {
    const AsmValue v = ea::evaluate(env, *dst.address());
    if (v.kind == AsmValue::Kind::Undefined || ea::is_external(v)) {
      // Just a symbol with an offset can be staged; other expressions stay an ordinary MOVEM.
      if (auto so = expr::symbol_plus_offset(env.ctx, *dst.address())) {
        stage::Fragment f;
        f.span_start = in.span_start;
        f.span_end = in.span_end;
        f.rule = stage::Rule::MovemPostincSplit;
        f.form = f.form_again = 1;
        f.form_highest = 1;
        f.form_pass1 = 1;
        f.symbolic = true;
        f.addend = so->addend;
        stage::Names n;
        n.kind = so->is_local ? stage::Names::Local : stage::Names::Global;
        n.first = std::string(so->name);
        stage::stage(env, f, n);
      }
    }
  }
  move_emit(env, 0x4C80 | size_bit | m.field());
  // A load mask keeps its normal bit order, hence no reversal. Without a usable mask a zero word
  // is written, so that the extension words still follow in their place.
  if (!register_like(src) && placed_mask(dst, env))
    write_placed_mask(dst, false, env);
  else
    move_emit(env, 0);
  ea::write_extension(src, env);
}

void encode_movep(const AsmInstruction& in, EncodeEnv& env) {
  if (!need(in, 2, env, kMoveTwoOperands)) return;
  const AsmOperand& src = in.op(0);
  const AsmOperand& dst = in.op(1);
  // Returns the displacement and sets an. MOVEP has no form without a displacement word, so (An)
  // is treated as 0(An). After an error both are zero and the two words are still written.
  auto memory = [&](const AsmOperand& op, std::uint8_t& an) -> std::uint32_t {
    if (op.kind == ok::kAddrInd) {
      an = op.reg;
      return 0;
    }
    if (op.kind == ok::kAddrDisp) {
      an = op.reg;
      const auto v = ea::plain_number(env, op);
      // A negative displacement is kept as its low word: -2 becomes 0xFFFE. One without a plain
      // value gives 0.
      return v ? static_cast<std::uint32_t>(*v) & 0xFFFF : 0;
    }
    ea::error_at(env, DiagnosticCategory::OperandError, op.start, op.end, "expected (d16,An)");
    an = 0;
    return 0;
  };
  const std::uint16_t l = in.size == 2 ? 0x40 : 0;
  std::uint8_t an = 0;
  // A data register as source makes this a store. MOVEP.L D2,4(A1) gives 0x05C9 followed by
  // 0x0004.
  if (src.kind == ok::kDataReg) {
    const std::uint32_t d = memory(dst, an);
    move_emit(env, 0x0188 | src.reg << 9 | l | an);
    move_emit(env, d);
    return;
  }
  // Any other source is taken as the memory side of a load, so a wrong operand is reported by the
  // lambda.
  const std::uint32_t d = memory(src, an);
  std::uint8_t dn = 0;
  if (dst.kind == ok::kDataReg) {
    dn = dst.reg;
  } else if (auto v = (dst.kind == ok::kAbs || dst.kind == ok::kAbsShort)
                          ? ea::plain_number(env, dst)
                          : std::nullopt;
             v && *v >= 0 && *v <= 7) {
    // A number from 0 to 7 names the data register here too, as in expect_data_reg_eval. Otherwise
    // dn stays 0 after the report and the load is written for D0.
    dn = static_cast<std::uint8_t>(*v);
  } else {
    ea::policy_at(env, DiagnosticCategory::EqurUnresolved, dst.start, dst.end,
                  "expected data register Dn");
  }
  move_emit(env, 0x0108 | dn << 9 | l | an);
  move_emit(env, d);
}

}  // namespace asm_core::m68000
