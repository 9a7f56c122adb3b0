// The re-encoding road of the 68000 kinds. Simple forms are written from
// the record's typed operands; forms that need the checks of a statement
// go to the 68000 family encoder with the instruction fields of the
// record's statement. What either writes is what the statement road writes
// for the same statement: the same words, relocations, staged fragments
// and reports in the same order. A form this road would write differently
// (an immediate source of MOVE or of the arithmetic, an unsized operation,
// the PC-relative call forms of the GST link) is declined with 2 before
// anything is written or reported, and the statement road takes it.
#include <fmt/format.h>

#include <algorithm>

#include "asm-core/source.hpp"
#include "encoder/ea/stage.hpp"
#include "encoder/m68000/alias.hpp"
#include "encoder/m68000/m68000.hpp"
#include "encoder/typed/typed.hpp"

namespace asm_core::typed {
namespace {

namespace ok = operand_kind;
using m680x0::InstrKind;
using Tag = TypedOperand::Tag;

constexpr std::uint8_t kEncoded = 1;
constexpr std::uint8_t kDeclined = 2;

constexpr std::uint8_t m68000_kinds_code(InstrKind k) {
  return m680x0::kind_code(k);
}

bool present(const TypedOperand& op) {
  return op.tag != Tag::None;
}
// A reference to a parsed operand that is not one of the register forms.
bool raw(const TypedOperand& op) {
  return op.tag == Tag::Other && op.parsed;
}
bool immediate(const TypedOperand& op) {
  return raw(op) && op.parsed->kind == ok::kImmediate;
}
bool data_reg(const TypedOperand& op) {
  return op.tag == Tag::DataReg;
}
bool addr_reg(const TypedOperand& op) {
  return op.tag == Tag::AddrReg;
}
bool special_reg(const TypedOperand& op) {
  return op.tag == Tag::Sr || op.tag == Tag::Ccr || op.tag == Tag::Usp;
}

// The words of one record: the operands are read through their parsed
// form when the record has one, so that a refused mode is reported at the
// operand and by the name it was written with, as the statement road does.
struct Writer {
  const TypedInstr& t;
  EncodeEnv env;

  std::uint32_t span_end() const { return t.span_start + t.span_len; }
  void emit(std::uint32_t w) { section::emit_word(env.sections, w & 0xFFFF); }
  ea::ModeReg mode(const TypedOperand& op, std::uint16_t allowed) {
    if (op.parsed) return ea::mode_reg(*op.parsed, allowed, env);
    return ea::synthetic_mode_reg(op, allowed, env, t.span_start, span_end());
  }
  void extension(const TypedOperand& op) {
    if (op.parsed) ea::write_extension(*op.parsed, env);
  }
  // b, w or l for the size field; anything else is reported and taken as w.
  std::uint8_t bwl(std::uint8_t size) {
    if (size <= 2) return size;
    ea::policy_at(env, DiagnosticCategory::NonstandardSize, t.span_start, span_end(),
                  "instruction requires .B, .W, or .L size");
    return 1;
  }
  bool cpu020() const { return env.settings.cpu >= 2 && env.settings.cpu <= 5; }
};

// MOVE: register and memory sources, never SR, CCR, USP or an immediate.
std::uint8_t move(Writer& w, std::uint8_t size) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!present(src) || !present(dst) || special_reg(src) || special_reg(dst) || immediate(src) ||
      size == 255)
    return kDeclined;
  if (addr_reg(dst)) {
    if (size != 1 && size != 2) return kDeclined;
    const ea::ModeReg m = w.mode(src, ea::mask::kAll);
    w.emit((size == 1 ? 0x3040 : 0x2040) | dst.reg << 9 | m.field());
    w.extension(src);
    return kEncoded;
  }
  // MOVE has its own report for other sizes, an error as on the
  // statement road, and goes on as MOVE.W; a long load of an address of
  // another section is the GST link form there.
  if (size > 2) {
    ea::error_at(w.env, DiagnosticCategory::NonstandardSize, w.t.span_start, w.span_end(),
                 "MOVE size must be .B, .W, or .L");
    size = 1;
  }
  if (w.env.settings.pcrel_calls && size == 2 && data_reg(dst) && raw(src) &&
      (src.parsed->kind == ok::kAbs || src.parsed->kind == ok::kAbsShort))
    return kDeclined;
  static constexpr std::uint16_t kSizeBits[] = {0x1000, 0x3000, 0x2000};
  const ea::ModeReg s = w.mode(src, size == 0 ? ea::mask::kData : ea::mask::kAll);
  const ea::ModeReg d = w.mode(dst, ea::mask::kDataAlterable);
  w.emit(kSizeBits[size] | d.move_dest() | s.field());
  w.extension(src);
  w.extension(dst);
  return kEncoded;
}

std::uint8_t movea(Writer& w, std::uint8_t size) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!addr_reg(dst) || (size != 1 && size != 2) || !present(src)) return kDeclined;
  if (raw(src) &&
      m68000::encode_pcrel_lea(*src.parsed, size, dst.reg, w.env, w.t.span_start, w.span_end()))
    return kEncoded;
  const ea::ModeReg m = w.mode(src, ea::mask::kAll);
  w.emit((size == 1 ? 0x3040 : 0x2040) | dst.reg << 9 | m.field());
  if (immediate(src))
    ea::write_immediate(*src.parsed, size == 1 ? 1 : 2, w.env);
  else
    w.extension(src);
  return kEncoded;
}

std::uint8_t moveq(Writer& w) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!data_reg(dst) || !raw(src)) return kDeclined;
  const AsmOperand& op = *src.parsed;
  if (op.kind == ok::kImmediate) {
    if (auto v = ea::plain_number(w.env, op)) {
      const std::int32_t n = static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
      if (n < -128 || n > 255)
        error::report_error_owned(w.env.sink, DiagnosticCategory::ImmediateRange, w.env.file,
                                  w.t.span_start, w.span_end(),
                                  fmt::format("MOVEQ immediate {} out of range (-128..255)", n));
      else if (n >= 128)
        error::report_by_policy_owned(
            w.env.sink, DiagnosticCategory::NonstandardSize, w.env.file, w.t.span_start,
            w.span_end(),
            fmt::format("MOVEQ immediate {} exceeds the signed 8-bit range (-128..127)", n));
    }
  }
  w.emit(0x7000 | dst.reg << 9 | m68000::immediate_low_byte(op, w.env));
  return kEncoded;
}

std::uint8_t lea(Writer& w) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!addr_reg(dst) || !present(src)) return kDeclined;
  const std::uint8_t an = dst.reg;
  if ((w.env.ctx.has(switch_bit::kLeaToAddq) || w.env.ctx.has(switch_bit::kLeaToAddqAlt)) &&
      raw(src) && src.parsed->kind == ok::kAddrDisp && src.parsed->size_hint == 255 &&
      src.parsed->reg == an) {
    if (auto d = ea::plain_number(w.env, *src.parsed); d && *d >= 1 && *d <= 8) {
      w.emit(0x5048 | (*d & 7) << 9 | an);
      return kEncoded;
    }
  }
  const ea::ModeReg m = w.mode(src, ea::mask::kControl);
  w.emit(0x41C0 | an << 9 | m.field());
  w.extension(src);
  return kEncoded;
}

std::uint8_t exg(Writer& w) {
  const TypedOperand& a = w.t.op0;
  const TypedOperand& b = w.t.op1;
  const bool ad = data_reg(a), bd = data_reg(b);
  if ((!ad && !addr_reg(a)) || (!bd && !addr_reg(b))) return kDeclined;
  if (ad && bd)
    w.emit(0xC140 | a.reg << 9 | b.reg);
  else if (!ad && !bd)
    w.emit(0xC148 | a.reg << 9 | b.reg);
  else if (ad)
    w.emit(0xC188 | a.reg << 9 | b.reg);
  else
    w.emit(0xC188 | b.reg << 9 | a.reg);
  return kEncoded;
}

// ADD and SUB of a register or memory source; the destination is a data
// register unless the source is one.
std::uint8_t add_sub(Writer& w, std::uint16_t base, std::uint8_t size) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!present(src) || !present(dst) || addr_reg(dst) || size == 255 || immediate(src))
    return kDeclined;
  const bool to_memory = data_reg(src) && !data_reg(dst);
  if (!to_memory && !data_reg(dst)) return kDeclined;
  const std::uint8_t sz = w.bwl(size);
  if (to_memory) {
    const ea::ModeReg m = w.mode(dst, ea::mask::kMemoryAlterable);
    w.emit(base | src.reg << 9 | 0x100 | sz << 6 | m.field());
    w.extension(dst);
    return kEncoded;
  }
  const ea::ModeReg m = w.mode(src, sz == 0 ? ea::mask::kData : ea::mask::kAll);
  w.emit(base | dst.reg << 9 | sz << 6 | m.field());
  w.extension(src);
  return kEncoded;
}

// ADDI, SUBI, ANDI, ORI, EORI and CMPI, with the SR and CCR destinations.
std::uint8_t immediate_op(Writer& w, std::uint16_t base, std::uint8_t size) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!raw(src) || !present(dst)) return kDeclined;
  if (dst.tag == Tag::Sr || dst.tag == Tag::Ccr) {
    const bool sr = dst.tag == Tag::Sr;
    w.emit(base | (sr ? 0x7C : 0x3C));
    m68000::emit_immediate_or_zero(*src.parsed, sr ? 1 : 0, w.env);
    return kEncoded;
  }
  if (size == 255) return kDeclined;
  const std::uint8_t sz = w.bwl(size);
  const std::uint16_t allowed =
      base == 0x0C00 && w.cpu020() ? ea::mask::kDataAlterablePc : ea::mask::kDataAlterable;
  const ea::ModeReg m = w.mode(dst, allowed);
  w.emit(base | sz << 6 | m.field());
  m68000::emit_immediate_or_zero(*src.parsed, sz, w.env);
  w.extension(dst);
  return kEncoded;
}

std::uint8_t addq_subq(Writer& w, bool sub, std::uint8_t size) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!raw(src) || size == 255 || !present(dst) || (addr_reg(dst) && size == 0)) return kDeclined;
  const std::uint8_t sz = w.bwl(size);
  const AsmOperand& op = *src.parsed;
  const std::uint32_t n = m68000::expect_immediate_u32(op, w.env);
  m68000::refuse_relocatable_quick(op, w.env, w.t.span_start, w.span_end(),
                                   sub ? "SUBQ immediate" : "ADDQ immediate", "1..8");
  if (w.env.ctx.final_pass && op.kind == ok::kImmediate) {
    if (auto v = ea::plain_number(w.env, op); v && (*v < 1 || *v > 8))
      error::report_error_owned(
          w.env.sink, DiagnosticCategory::ImmediateRange, w.env.file, w.t.span_start, w.span_end(),
          fmt::format("{} immediate {} out of range (1..8)", sub ? "SUBQ" : "ADDQ", *v));
  }
  const ea::ModeReg m = w.mode(dst, ea::mask::kAlterable);
  w.emit(0x5000 | (n & 7) << 9 | (sub ? 0x100 : 0) | sz << 6 | m.field());
  w.extension(dst);
  return kEncoded;
}

// AND and OR of a register or memory source.
std::uint8_t and_or(Writer& w, std::uint16_t base, std::uint8_t size) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!present(src) || !present(dst) || immediate(src) || size == 255) return kDeclined;
  const bool to_memory = data_reg(src) && !data_reg(dst);
  if (!to_memory && !data_reg(dst)) return kDeclined;
  const std::uint8_t sz = w.bwl(size);
  if (to_memory) {
    const ea::ModeReg m = w.mode(dst, ea::mask::kMemoryAlterable);
    w.emit(base | src.reg << 9 | 0x100 | sz << 6 | m.field());
    w.extension(dst);
    return kEncoded;
  }
  const ea::ModeReg m = w.mode(src, ea::mask::kData);
  w.emit(base | dst.reg << 9 | sz << 6 | m.field());
  w.extension(src);
  return kEncoded;
}

std::uint8_t eor(Writer& w, std::uint8_t size) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!present(src) || !present(dst) || size == 255) return kDeclined;
  if (immediate(src)) {
    // To SR and CCR EOR is EORI's word form, whatever the size.
    if (dst.tag == Tag::Sr || dst.tag == Tag::Ccr) return immediate_op(w, 0x0A00, size);
    const std::uint8_t sz = w.bwl(size);
    const ea::ModeReg m = w.mode(dst, ea::mask::kDataAlterable);
    w.emit(0x0A00 | sz << 6 | m.field());
    ea::write_immediate(*src.parsed, sz, w.env);
    w.extension(dst);
    return kEncoded;
  }
  if (!data_reg(src)) return kDeclined;
  const std::uint8_t sz = w.bwl(size);
  const ea::ModeReg m = w.mode(dst, ea::mask::kDataAlterable);
  w.emit(0xB100 | src.reg << 9 | sz << 6 | m.field());
  w.extension(dst);
  return kEncoded;
}

// NOT, NEG, NEGX, CLR and TST: one sized operand.
std::uint8_t one_operand(Writer& w, std::uint16_t base, std::uint16_t allowed, std::uint8_t size) {
  const TypedOperand& op = w.t.op0;
  if (!present(op) || size == 255) return kDeclined;
  const std::uint8_t sz = w.bwl(size);
  const ea::ModeReg m = w.mode(op, allowed);
  w.emit(base | sz << 6 | m.field());
  w.extension(op);
  return kEncoded;
}

std::uint8_t cmp(Writer& w, std::uint8_t size) {
  const TypedOperand& src = w.t.op0;
  const TypedOperand& dst = w.t.op1;
  if (!present(src) || !data_reg(dst) || size == 255 || immediate(src)) return kDeclined;
  const std::uint8_t sz = w.bwl(size);
  const ea::ModeReg m = w.mode(src, sz == 0 ? ea::mask::kData : ea::mask::kAll);
  w.emit(0xB000 | dst.reg << 9 | sz << 6 | m.field());
  w.extension(src);
  return kEncoded;
}

// The instructions that go to the family encoders with the instruction
// fields of the record's statement.
// `u` is the statement's mnemonic upper-cased.
std::uint8_t through_family(Writer& w, const AsmInstruction& in, std::string_view u) {
  const TypedInstr& t = w.t;
  EncodeEnv& env = w.env;
  switch (static_cast<InstrKind>(t.kind)) {
    case InstrKind::Movem: {
      if (!present(t.op1)) return kDeclined;
      const bool single = m68000::dialect_encode_flags(env.settings.dialect).movem_single_as_move &&
                          env.ctx.has(switch_bit::kSingleMovem);
      m68000::encode_movem(in, single, env);
      return kEncoded;
    }
    case InstrKind::Movep:
      if (!present(t.op1)) return kDeclined;
      m68000::encode_movep(in, env);
      return kEncoded;
    case InstrKind::Link: {
      if (!present(t.op1)) return kDeclined;
      const std::uint8_t an = m68000::expect_addr_reg_eval(in.op(0), env);
      const bool l = in.size == 2;
      w.emit((l ? 0x4808 : 0x4E50) | an);
      m68000::emit_immediate_or_zero(in.op(1), l ? 2 : 1, env);
      return kEncoded;
    }
    case InstrKind::Mulu:
    case InstrKind::Muls:
    case InstrKind::Divu:
    case InstrKind::Divs: {
      static constexpr std::uint16_t kBase[] = {0xC0C0, 0xC1C0, 0x80C0, 0x81C0};
      m68000::encode_word_ea_to_dreg(in, kBase[t.kind - m68000_kinds_code(InstrKind::Mulu)], env);
      return kEncoded;
    }
    case InstrKind::Lsl:
    case InstrKind::Lsr:
    case InstrKind::Asl:
    case InstrKind::Asr:
    case InstrKind::Rol:
    case InstrKind::Ror:
    case InstrKind::Roxl:
    case InstrKind::Roxr: {
      // Lsl Lsr Asl Asr Rol Ror Roxl Roxr: type LS 1, AS 0, RO 3, ROX 2.
      static constexpr std::uint8_t kType[] = {1, 1, 0, 0, 3, 3, 2, 2};
      const std::uint8_t i = t.kind - m68000_kinds_code(InstrKind::Lsl);
      m68000::encode_shift(in, kType[i], i % 2 == 0, env);
      return kEncoded;
    }
    case InstrKind::Btst:
    case InstrKind::Bset:
    case InstrKind::Bclr:
    case InstrKind::Bchg: {
      // Btst Bset Bclr Bchg: type BTST 0, BCHG 1, BCLR 2, BSET 3.
      static constexpr std::uint8_t kType[] = {0, 3, 2, 1};
      m68000::encode_bit_op(in, kType[t.kind - m68000_kinds_code(InstrKind::Btst)], env);
      return kEncoded;
    }
    case InstrKind::Bra:
    case InstrKind::Bsr:
    case InstrKind::Bcc: {
      // Only the plain spellings, those of a condition: a size letter, a J
      // form or BT and BF are the statement road's.
      if (u == "BT" || !m68000::branch_condition(u)) return kDeclined;
      m68000::encode_branch(in, u, env);
      return kEncoded;
    }
    case InstrKind::Dbcc:
      if (!m68000::is_dbcc_mnemonic(u) || !present(t.op1)) return kDeclined;
      m68000::encode_dbcc(in, u, env);
      return kEncoded;
    case InstrKind::Scc:
      if (!m68000::is_scc_mnemonic(u)) return kDeclined;
      m68000::encode_scc(in, u, env);
      return kEncoded;
    case InstrKind::Jmp:
    case InstrKind::Jsr: {
      if (!present(t.op0)) return kDeclined;
      const bool jsr = t.kind == m68000_kinds_code(InstrKind::Jsr);
      const AsmOperand& target = in.op(0);
      if (m68000::near_in_section(target, env)) {
        m68000::encode_branch(in, jsr ? "BSR" : "BRA", env);
        stage::retag_staged_branch(env, jsr);
        return kEncoded;
      }
      // A call of a name not defined here is the GST link form when
      // PC-relative calls are asked for.
      if (jsr && env.settings.pcrel_calls &&
          (target.kind == ok::kAbsShort || target.kind == ok::kAbs) && target.has_address()) {
        const AsmValue v = ea::evaluate(env, *target.address());
        if (v.kind == AsmValue::Kind::Undefined || ea::is_external(v)) return kDeclined;
      }
      const std::uint32_t start = ea::offset(env);
      const ea::ModeReg m = ea::mode_reg(target, ea::mask::kControl, env);
      w.emit((jsr ? 0x4E80 : 0x4EC0) | m.field());
      ea::write_extension(target, env);
      m68000::stage_jump_candidate(target, env, start, jsr, in.size, env.settings.cpu >= 2);
      return kEncoded;
    }
    case InstrKind::Abcd:
    case InstrKind::Sbcd:
      m68000::encode_abcd_sbcd(in, t.kind == m68000_kinds_code(InstrKind::Abcd) ? 0xC100 : 0x8100, env);
      return kEncoded;
    case InstrKind::Nbcd:
    case InstrKind::Tas: {
      if (!present(t.op0)) return kDeclined;
      const ea::ModeReg m = ea::mode_reg(in.op(0), ea::mask::kDataAlterable, env);
      w.emit((t.kind == m68000_kinds_code(InstrKind::Nbcd) ? 0x4800 : 0x4AC0) | m.field());
      ea::write_extension(in.op(0), env);
      return kEncoded;
    }
    case InstrKind::Chk: {
      if (!present(t.op1)) return kDeclined;
      const std::uint8_t dn = m68000::expect_data_reg_eval(in.op(1), env);
      const AsmOperand& src = in.op(0);
      const bool l = in.size == 2;
      const ea::ModeReg m = ea::mode_reg(src, ea::mask::kData, env);
      w.emit((l ? 0x4100 : 0x4180) | dn << 9 | m.field());
      if (src.kind == ok::kImmediate)
        ea::write_immediate(src, l ? 2 : 1, env);
      else
        ea::write_extension(src, env);
      return kEncoded;
    }
    default:
      return kDeclined;
  }
}

// The kinds written by the family encoders from the statement's fields.
constexpr auto kThroughFields = [] {
  std::array<bool, m68000_kinds_code(InstrKind::Illegal) + 1> through{};
  for (InstrKind k :
       {InstrKind::Movem, InstrKind::Movep, InstrKind::Link, InstrKind::Mulu, InstrKind::Muls,
        InstrKind::Divu,  InstrKind::Divs,  InstrKind::Lsl,  InstrKind::Lsr,  InstrKind::Asl,
        InstrKind::Asr,   InstrKind::Rol,   InstrKind::Ror,  InstrKind::Roxl, InstrKind::Roxr,
        InstrKind::Btst,  InstrKind::Bset,  InstrKind::Bclr, InstrKind::Bchg, InstrKind::Bra,
        InstrKind::Bsr,   InstrKind::Bcc,   InstrKind::Dbcc, InstrKind::Scc,  InstrKind::Jmp,
        InstrKind::Jsr,   InstrKind::Abcd,  InstrKind::Sbcd, InstrKind::Nbcd, InstrKind::Chk,
        InstrKind::Tas})
    through[m68000_kinds_code(k)] = true;
  return through;
}();

// Whether a mnemonic is the plain spelling of its kind, whose name is that
// spelling: MOVE for Move, not MOVEL, and EXT, not EXTB.
bool plain_spelling(std::string_view mnemonic, std::uint8_t kind) {
  return lib::iequals(mnemonic, m680x0::instr_kind_name(static_cast<InstrKind>(kind)));
}

}  // namespace

std::uint8_t encode_synthetic_m68000(const TypedInstr& t, ExprContext& ctx, SectionSet& sections,
                                     SymbolTable& symbols, const EncodeSettings& settings,
                                     AsmDiagnosticSink& sink, std::string_view file) {
  if (t.kind > m68000_kinds_code(InstrKind::Illegal)) return kDeclined;
  Writer w{t, EncodeEnv{ctx, sections, symbols, settings, sink, file}};
  if (kThroughFields[t.kind]) {
    const AsmStatement* s = t.statement;
    if (!s || s->kind != stmt_kind::kInstruction) return kDeclined;
    std::array<char, 32> buf;
    const std::string_view u = mnemonic::upper_mnemonic(s->mnemonic, buf);
    const auto in = resolve_head_upper(*s, u, settings);
    if (!in) return kDeclined;
    return through_family(w, *in, u);
  }
  // The size as the statement road sees it: the suffix as written, or the
  // size a spelling such as ADDW carries, which only the gas dialect
  // takes and only without a suffix.
  std::uint8_t size = t.size;
  if (const AsmStatement* s = t.statement) {
    if (plain_spelling(s->mnemonic, t.kind))
      size = s->size;
    else if (settings.dialect != kDialectGas || s->size != 255)
      return kDeclined;
  }
  switch (static_cast<InstrKind>(t.kind)) {
    case InstrKind::Move:
      return move(w, size);
    case InstrKind::Movea:
      return movea(w, size);
    case InstrKind::Moveq:
      return moveq(w);
    case InstrKind::Lea:
      return lea(w);
    case InstrKind::Pea:
      if (!present(t.op0)) return kDeclined;
      w.emit(0x4840 | w.mode(t.op0, ea::mask::kControl).field());
      w.extension(t.op0);
      return kEncoded;
    case InstrKind::Swap:
      if (!data_reg(t.op0)) return kDeclined;
      w.emit(0x4840 | t.op0.reg);
      return kEncoded;
    case InstrKind::Exg:
      return exg(w);
    case InstrKind::Ext:
      if (!data_reg(t.op0) || size != 1) return kDeclined;
      w.emit(0x4880 | t.op0.reg);
      return kEncoded;
    case InstrKind::Unlk:
      if (!addr_reg(t.op0)) return kDeclined;
      w.emit(0x4E58 | t.op0.reg);
      return kEncoded;
    case InstrKind::Add:
      return add_sub(w, 0xD000, size);
    case InstrKind::Sub:
      return add_sub(w, 0x9000, size);
    case InstrKind::Addi:
      return immediate_op(w, 0x0600, size);
    case InstrKind::Subi:
      return immediate_op(w, 0x0400, size);
    case InstrKind::Andi:
      return immediate_op(w, 0x0200, size);
    case InstrKind::Ori:
      return immediate_op(w, 0x0000, size);
    case InstrKind::Eori:
      return immediate_op(w, 0x0A00, size);
    case InstrKind::Cmpi:
      return immediate_op(w, 0x0C00, size);
    case InstrKind::Addq:
      return addq_subq(w, false, size);
    case InstrKind::Subq:
      return addq_subq(w, true, size);
    case InstrKind::And:
      return and_or(w, 0xC000, size);
    case InstrKind::Or:
      return and_or(w, 0x8000, size);
    case InstrKind::Eor:
      return eor(w, size);
    case InstrKind::Not:
      return one_operand(w, 0x4600, ea::mask::kDataAlterable, size);
    case InstrKind::Neg:
      return one_operand(w, 0x4400, ea::mask::kDataAlterable, size);
    case InstrKind::Negx:
      return one_operand(w, 0x4000, ea::mask::kDataAlterable, size);
    case InstrKind::Clr:
      if (addr_reg(t.op0)) return kDeclined;
      if (size == 2 && data_reg(t.op0) && ctx.has(switch_bit::kClrlToMoveq)) {
        w.emit(0x7000 | t.op0.reg << 9);
        return kEncoded;
      }
      return one_operand(w, 0x4200, ea::mask::kDataAlterable, size);
    case InstrKind::Cmp:
      return cmp(w, size);
    case InstrKind::Tst:
      // An immediate (68020) carries the instruction's size: the
      // statement encoder writes it.
      if (addr_reg(t.op0) || immediate(t.op0)) return kDeclined;
      return one_operand(w, 0x4A00, w.cpu020() ? ea::mask::kData : ea::mask::kDataAlterable, size);
    case InstrKind::Rts:
      return w.emit(0x4E75), kEncoded;
    case InstrKind::Rtr:
      return w.emit(0x4E77), kEncoded;
    case InstrKind::Rte:
      return w.emit(0x4E73), kEncoded;
    case InstrKind::Trapv:
      return w.emit(0x4E76), kEncoded;
    case InstrKind::Nop:
      return w.emit(0x4E71), kEncoded;
    case InstrKind::Reset:
      return w.emit(0x4E70), kEncoded;
    case InstrKind::Illegal:
      return w.emit(0x4AFC), kEncoded;
    case InstrKind::Trap:
      if (!raw(t.op0)) return kDeclined;
      m68000::refuse_relocatable_quick(*t.op0.parsed, w.env, t.span_start, w.span_end(),
                                       "TRAP vector", "0..15");
      w.emit(0x4E40 | (m68000::expect_immediate_u32(*t.op0.parsed, w.env) & 0xF));
      return kEncoded;
    case InstrKind::Stop: {
      if (!raw(t.op0)) return kDeclined;
      w.emit(0x4E72);
      w.emit(m68000::immediate_field(*t.op0.parsed, false, w.env));
      return kEncoded;
    }
    default:
      // MOVE USP, ADDA, ADDX, SUBA, SUBX, CMPA and CMPM.
      return kDeclined;
  }
}

}  // namespace asm_core::typed
