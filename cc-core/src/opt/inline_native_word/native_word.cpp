// The native-word trace walks a function's assembled lines one at a time:
// each is decoded again from its listed bytes, must follow the previous one
// without a gap and be one of the straight-line 68000 instructions, and
// moves what is known of the data registers' low words; a multiply of two
// known words is recorded instead of being counted.
#include "opt/inline_native_word/native_word.hpp"

#include <680x0/disasm.hpp>

#include <limits>

#include "backend/codegen/instr_cost.hpp"

namespace cc_core::inline_native_word {
namespace {

using m680x0::InstrKind;
using m680x0::OpSize;

bool add_checked(std::uint64_t& acc, std::uint64_t v) {
  if (acc > std::numeric_limits<std::uint64_t>::max() - v) return false;
  acc += v;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool decode_opcodes(std::string_view text, std::vector<std::uint8_t>& out) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) break;
    std::size_t j = i;
    while (j < text.size() && text[j] != ' ' && text[j] != '\t') ++j;
    if (j - i != 2) return false;
    const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    i = j;
  }
  return true;
}

bool accepted(InstrKind k) {
  switch (k) {
    case InstrKind::Move: case InstrKind::Movea: case InstrKind::Moveq: case InstrKind::Movem:
    case InstrKind::Lea: case InstrKind::Pea: case InstrKind::Swap: case InstrKind::Exg:
    case InstrKind::Ext: case InstrKind::Link: case InstrKind::Unlk: case InstrKind::Add:
    case InstrKind::Addi: case InstrKind::Addq: case InstrKind::Sub: case InstrKind::Subi:
    case InstrKind::Subq: case InstrKind::And: case InstrKind::Andi: case InstrKind::Or:
    case InstrKind::Ori: case InstrKind::Eor: case InstrKind::Eori: case InstrKind::Not:
    case InstrKind::Neg: case InstrKind::Clr: case InstrKind::Mulu: case InstrKind::Muls:
    case InstrKind::Cmp: case InstrKind::Cmpa: case InstrKind::Cmpi: case InstrKind::Tst:
    case InstrKind::Bsr: case InstrKind::Scc: case InstrKind::Jsr: case InstrKind::Rts:
    case InstrKind::Nop:
      return true;
    default:
      return false;
  }
}

bool one_operand(InstrKind k) {
  return k == InstrKind::Swap || k == InstrKind::Ext || k == InstrKind::Unlk ||
         k == InstrKind::Not || k == InstrKind::Neg || k == InstrKind::Clr || k == InstrKind::Scc;
}

std::optional<std::uint8_t> data_reg(const std::optional<m680x0::Operand>& o) {
  if (!o) return std::nullopt;
  if (auto* d = std::get_if<m680x0::ea::DataReg>(&*o)) return d->reg;
  return std::nullopt;
}

std::optional<std::uint32_t> immediate(const std::optional<m680x0::Operand>& o) {
  if (!o) return std::nullopt;
  if (auto* i = std::get_if<m680x0::ea::Immediate>(&*o)) return i->value;
  return std::nullopt;
}

bool word_or_long(const m680x0::DecodedInstr& d) {
  return d.size == OpSize::W || d.size == OpSize::L;
}

// The value a data-register destination gets from the instruction.
WordValue new_value(const m680x0::DecodedInstr& d, const NativeWordState& s, std::uint8_t dn) {
  const auto& src = d.operands[0];
  switch (d.kind) {
    case InstrKind::Move:
      if (!word_or_long(d)) return std::nullopt;
      if (auto imm = immediate(src)) return WordConst{*imm & 0xFFFFu};
      if (auto dm = data_reg(src)) return s.regs[*dm];
      return std::nullopt;
    case InstrKind::Moveq:
      if (auto imm = immediate(src)) return WordConst{*imm & 0xFFFFu};
      return std::nullopt;
    case InstrKind::Clr:
      return word_or_long(d) ? WordValue{WordConst{0}} : std::nullopt;
    case InstrKind::Ext:
      return d.size == OpSize::L ? s.regs[dn] : std::nullopt;
    case InstrKind::And: case InstrKind::Andi:
      if (auto imm = immediate(src); imm && word_or_long(d) && (*imm & 0xFFFFu) == 0xFFFFu)
        return s.regs[dn];
      return std::nullopt;
    case InstrKind::Or: case InstrKind::Ori: case InstrKind::Eor: case InstrKind::Eori:
      if (auto imm = immediate(src); imm && word_or_long(d) && (*imm & 0xFFFFu) == 0)
        return s.regs[dn];
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

bool is_candidate(const IrFunction& f) {
  if (f.conv != IrCallConv::Fastcall || f.saveds || !f.param_regs.empty()) return false;
  if (f.params.size() > 2) return false;
  for (const auto& p : f.params)
    if (p.ty != IrType::I16 && p.ty != IrType::I32 && p.ty != IrType::U16 && p.ty != IrType::U32)
      return false;
  return true;
}

NativeWordState start_state(const IrFunction& f) {
  NativeWordState s;
  for (std::size_t i = 0; i < f.params.size() && i < 2; ++i) s.regs[i] = WordOfValue{f.params[i].id};
  return s;
}

bool native_word_work(NativeWordState& s, const ListingLine& line) {
  if (line.opcodes.find_first_not_of(" \t") == std::string_view::npos) return true;
  if (s.ended) return false;
  std::vector<std::uint8_t> bytes;
  if (!decode_opcodes(line.opcodes, bytes)) return false;
  if (bytes.size() < 2 || bytes.size() > 22 || bytes.size() % 2 != 0 || !line.address)
    return false;
  if (s.next_address && *s.next_address != *line.address) return false;
  const m680x0::DecodedInstr d =
      m680x0::disasm::decode_instruction(bytes, *line.address, m680x0::Cpu::M68000);
  if (d.status != m680x0::kDecoded || d.length != bytes.size()) return false;
  if (*line.address > std::numeric_limits<std::uint32_t>::max() - d.length) return false;
  s.next_address = *line.address + d.length;
  if (!line.cycles) return false;
  const std::uint64_t g = std::uint64_t{*line.cycles} + line.second_cycles.value_or(0);
  if (!add_checked(s.listed_total, g)) return false;
  if (!accepted(d.kind)) return false;

  const auto dst_op = one_operand(d.kind) ? d.operands[0] : d.operands[1];
  if (d.kind == InstrKind::Mulu || d.kind == InstrKind::Muls) {
    auto src = data_reg(d.operands[0]), dst = data_reg(d.operands[1]);
    if (!src || !dst || d.size != OpSize::W || !s.regs[*src] || !s.regs[*dst]) return false;
    s.multiplies.push_back({d.kind == InstrKind::Muls, s.regs[*dst], s.regs[*src]});
  } else if (d.kind == InstrKind::Scc && data_reg(dst_op)) {
    if (g != 6) return false;
    if (!add_checked(s.fixed_max_cycles, 6) || !add_checked(s.fixed_min_cycles, 4)) return false;
  } else if (!add_checked(s.fixed_max_cycles, g) || !add_checked(s.fixed_min_cycles, g)) {
    return false;
  }

  const codegen::InstrCost rec =
      codegen::timing_record(d, 0, codegen::CostValue::known(d.length), false);
  if (!rec.regs) return false;
  const m680x0::RegSet written = rec.regs->written;
  auto clear_written = [&] {
    for (int r = 0; r < 8; ++r)
      if (written & (m680x0::kRegD0 << r)) s.regs[r].reset();
  };
  // An exchange of two data registers swaps what is known of them (its
  // destination being a data register must not lose that).
  if (d.kind == InstrKind::Exg && data_reg(d.operands[0]) && data_reg(d.operands[1])) {
    std::swap(s.regs[*data_reg(d.operands[0])], s.regs[*data_reg(d.operands[1])]);
  } else if (auto dn = data_reg(dst_op)) {
    WordValue v = new_value(d, s, *dn);
    clear_written();
    if (written & (m680x0::kRegD0 << *dn)) s.regs[*dn] = v;
  } else if (d.kind == InstrKind::Bsr || d.kind == InstrKind::Jsr) {
    for (auto& r : s.regs) r.reset();
  } else {
    clear_written();
  }
  s.ended = d.kind == InstrKind::Rts;
  return true;
}

std::optional<NativeWordWork> publish(const NativeWordState& s,
                                      std::optional<std::uint64_t> model_cycles) {
  if (!s.ended || !model_cycles || *model_cycles != s.listed_total) return std::nullopt;
  return NativeWordWork{s.fixed_min_cycles, s.fixed_max_cycles, s.multiplies};
}

}  // namespace cc_core::inline_native_word
