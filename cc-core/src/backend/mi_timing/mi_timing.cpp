// The timing adapter between list entries and the 680x0 timing model.
#include "backend/mi_timing/mi_timing.hpp"

#include "backend/mi_size/mi_size.hpp"

namespace cc_core::mi {

namespace {

using m680x0::InstrKind;
using K = InstrKind;

// Kinds the decoder gives one operand, in its slot 0.
bool single_operand_kind(K k) {
  switch (k) {
    case K::Not: case K::Neg: case K::Negx: case K::Clr: case K::Tst: case K::Swap: case K::Ext:
    case K::Unlk: case K::Scc: case K::Nbcd: case K::Tas: case K::Pea: case K::Jmp: case K::Jsr:
      return true;
    default: return false;
  }
}

// The timing of a branch or call reads the instruction's length.
bool length_matters(K k) {
  return k == K::Bra || k == K::Bsr || k == K::Bcc || k == K::Jmp || k == K::Jsr;
}

bool is_tag(const std::optional<m680x0::Operand>& o, m680x0::OperandTag t) {
  return m680x0::operand_tag(o) == t;
}

// The kind the assembler encodes a printed line as: arithmetic into an
// address register is the address form, and an immediate that the register
// form cannot take is the immediate form.
K encoded_kind(K k, const std::optional<m680x0::Operand>& src, const std::optional<m680x0::Operand>& dst) {
  using T = m680x0::OperandTag;
  const bool imm = is_tag(src, T::Immediate);
  const bool to_data = is_tag(dst, T::DataReg);
  const bool to_addr = is_tag(dst, T::AddrReg);
  switch (k) {
    case K::Add: return to_addr ? K::Adda : imm && !to_data ? K::Addi : k;
    case K::Sub: return to_addr ? K::Suba : imm && !to_data ? K::Subi : k;
    case K::Cmp: return to_addr ? K::Cmpa : imm && !to_data ? K::Cmpi : k;
    case K::And: return imm && !to_data ? K::Andi : k;
    case K::Or: return imm && !to_data ? K::Ori : k;
    case K::Eor: return imm ? K::Eori : k;
    default: return k;
  }
}

}  // namespace

std::uint8_t timing_model_of(std::uint8_t cpu) {
  static constexpr std::uint8_t kModels[5] = {m680x0::kModel68000, m680x0::kModel68030,
                                              m680x0::kModel68030, m680x0::kModel68040,
                                              m680x0::kModel68060};
  return cpu < 5 ? kModels[cpu] : m680x0::kModel68000;
}

m680x0::DecodedInstr parts_to_timing_instruction(InstrKind kind, std::optional<machine::MiSize> size,
                                                 const std::optional<m680x0::Operand>& src,
                                                 const std::optional<m680x0::Operand>& dst) {
  m680x0::DecodedInstr d;
  if (src) {
    d.operands[0] = src;
    d.operands[1] = dst;
  } else if (single_operand_kind(kind)) {
    d.operands[0] = dst;
  } else {
    d.operands[1] = dst;
  }
  d.kind = encoded_kind(kind, src, dst);
  if (size) d.size = static_cast<m680x0::OpSize>(*size);
  d.mnemonic = "";
  d.address = 0;
  d.length = 2;
  if (length_matters(kind)) {
    auto e = mi_size::encode_instruction(kind, mi_size::op_size_of(size), src, dst, 0);
    if (e) d.length = static_cast<std::uint8_t>(e.value().size());
  }
  d.status = m680x0::kDecoded;
  return d;
}

m680x0::DecodedInstr to_timing_instruction(const MiInstr& mi) {
  // A call or jump to a named target is written as an absolute long
  // address.
  if ((mi.kind == K::Jsr || mi.kind == K::Jmp) && !mi.src && !mi.dst && mi.target) {
    return parts_to_timing_instruction(mi.kind, mi.size, m680x0::ea::AbsLong{0}, std::nullopt);
  }
  return parts_to_timing_instruction(mi.kind, mi.size, mi.src, mi.dst);
}

m680x0::timing::InstrTiming instruction_timing(const MiInstr& mi, std::uint8_t cpu) {
  if (mi.label || mi.data) return {};
  if (mi.kind == K::Nop) return {4, 0, 0, 4};
  if (mi.kind == K::Illegal) return {};
  return m680x0::timing::instruction_timing(to_timing_instruction(mi), timing_model_of(cpu));
}

std::uint32_t instruction_cycles(const MiInstr& mi, std::uint8_t cpu) {
  return instruction_timing(mi, cpu).total;
}

std::uint32_t sequence_cycles(std::span<const MiInstr> run, std::uint8_t cpu) {
  std::uint32_t sum = 0;
  for (const MiInstr& mi : run) sum += instruction_cycles(mi, cpu);
  return sum;
}

std::uint32_t parts_cycles(InstrKind kind, std::optional<machine::MiSize> size,
                           const std::optional<m680x0::Operand>& src,
                           const std::optional<m680x0::Operand>& dst, std::uint8_t cpu) {
  if (kind == K::Nop) return 4;
  if (kind == K::Illegal) return 0;
  return m680x0::timing::instruction_timing(parts_to_timing_instruction(kind, size, src, dst),
                                            timing_model_of(cpu))
      .total;
}

}  // namespace cc_core::mi
