// Instruction cost records from the cycle model and the register masks.
#include "backend/codegen/instr_cost.hpp"

#include "backend/mi_timing/mi_timing.hpp"

namespace cc_core::codegen {

namespace {

using m680x0::InstrKind;
using K = InstrKind;
namespace ea = m680x0::ea;

bool data_dependent(K k) {
  switch (k) {
    case K::Mulu: case K::Muls: case K::Divu: case K::Divs: case K::Lsl: case K::Lsr: case K::Asl:
    case K::Asr: case K::Rol: case K::Ror: case K::Roxl: case K::Roxr: case K::Bcc: case K::Dbcc:
    case K::Scc:
      return true;
    default: return false;
  }
}

bool destination_only_kind(K k) {
  switch (k) {
    case K::Swap: case K::Ext: case K::Unlk: case K::Not: case K::Neg: case K::Negx: case K::Clr:
    case K::Scc:
      return true;
    default: return false;
  }
}

std::uint64_t width_bytes(machine::MiSize w) {
  return w == machine::MiSize::Byte ? 1 : w == machine::MiSize::Word ? 2 : 4;
}

InstrCost empty_lines_cost(CostValue size) {
  InstrCost c;
  c.size = size;
  c.cycles = CostValue::known(0);
  c.regs = m680x0::timing::OperandAccess{};
  c.memory = MemoryAccess{};
  return c;
}

}  // namespace

CostValue operator+(const CostValue& a, const CostValue& b) {
  using Kd = CostValue::Kind;
  if (a.kind == Kd::Unknown || b.kind == Kd::Unknown) return CostValue::unknown();
  const std::uint64_t sum = a.amount + b.amount;
  if (sum < a.amount) return CostValue::unknown();
  return {a.kind == Kd::Known && b.kind == Kd::Known ? Kd::Known : Kd::Dynamic, sum};
}

InstrCost timing_record(const m680x0::DecodedInstr& d, std::uint8_t cpu, CostValue size, bool extension) {
  InstrCost c;
  c.size = size;
  c.extension = extension;
  c.cycles = CostValue::unknown();
  if (d.status != m680x0::kDecoded || d.kind == K::Illegal) return c;
  // The decoder's slots in the machine-instruction convention.
  const auto& first = d.operands[0];
  const auto& second = d.operands[1];
  std::optional<m680x0::Operand> src = first, dst = second;
  if (destination_only_kind(d.kind) && first && !second) {
    src.reset();
    dst = first;
  } else if (d.kind == K::Link && first && second && std::holds_alternative<ea::AddrReg>(*first) &&
             std::holds_alternative<ea::Immediate>(*second)) {
    src = second;
    dst = first;
  }
  const auto access = m680x0::timing::operand_access(d.kind, d.size, src, dst);
  c.regs = access;
  c.memory = MemoryAccess{access.reads_memory, access.writes_memory};
  const std::uint32_t total = m680x0::timing::instruction_timing(d, mi::timing_model_of(cpu)).total;
  if (total == 0) c.cycles = CostValue::unknown();
  else if (data_dependent(d.kind)) c.cycles = CostValue::dynamic(total);
  else c.cycles = CostValue::known(total);
  if (d.kind == K::Bsr || d.kind == K::Jsr) c.call = CallCost{};
  return c;
}

InstrCost instruction_cost(const machine::MiInstr& mi, std::uint8_t cpu) {
  if (mi.label) return empty_lines_cost(CostValue::known(0));
  if (mi.data) return empty_lines_cost(CostValue::known(mi.data->items.size() * width_bytes(mi.data->width)));
  if (mi.raw || mi.kind == K::Illegal) {
    InstrCost c;
    c.size = CostValue::unknown();
    c.cycles = CostValue::unknown();
    return c;
  }
  const bool extension = (mi.kind == K::Jmp || mi.kind == K::Jsr) && cpu != 0;
  InstrCost c = timing_record(mi::to_timing_instruction(mi), cpu, CostValue::unknown(), extension);
  if (c.regs) {
    std::optional<m680x0::OpSize> size;
    if (mi.size) size = static_cast<m680x0::OpSize>(*mi.size);
    const auto masks = m680x0::timing::operand_reg_masks(mi.kind, size, mi.src, mi.dst);
    c.regs->read = masks.read;
    c.regs->written = masks.written;
    if ((mi.kind == K::Bsr || mi.kind == K::Jsr || mi.call_clobbers) && mi.arg_addr_regs) {
      if (!(*mi.arg_addr_regs & 1)) c.regs->read &= ~m680x0::reg_a(0);
      if (!(*mi.arg_addr_regs & 2)) c.regs->read &= ~m680x0::reg_a(1);
    }
    if (mi.call_clobbers) c.regs->written = *mi.call_clobbers;
  }
  if (c.call) {
    c.call->clobbers_known = mi.call_clobbers.has_value();
    c.call->clobbers = mi.call_clobbers.value_or(0);
    c.call->arg_data_regs = mi.arg_data_regs;
    c.call->arg_addr_regs = mi.arg_addr_regs;
  }
  return c;
}

}  // namespace cc_core::codegen
