// The machine-IR listing: every final instruction of the module's functions
// with a running index, its assembly text, its typed kind and the registers
// live before it. Written for readers only (a dump file); nothing reads it
// back.
#include "backend/codegen/backend.hpp"
#include "backend/mi_liveness/mi_liveness.hpp"

#include <fmt/format.h>

namespace cc_core::codegen {
namespace {

std::string live_in_text(RegSet mask) {
  if (mask == 0) return "-";
  if (mask == mi_liveness::kOpaqueLive) return "ALL";
  std::string out;
  auto add = [&](std::string_view name) {
    if (!out.empty()) out += ' ';
    out += name;
  };
  for (unsigned n = 0; n < 8; ++n)
    if (mask & m680x0::reg_d(n)) add(fmt::format("d{}", n));
  for (unsigned n = 0; n < 8; ++n)
    if (mask & m680x0::reg_a(n)) add(fmt::format("a{}", n));
  if (mask & m680x0::kRegCcr) add("ccr");
  return out;
}

std::string kind_text(const MiInstr& mi) {
  if (mi.kind == m680x0::InstrKind::Illegal) return "RAW";
  std::string k(m680x0::instr_kind_name(mi.kind));
  if (mi.size) k += *mi.size == machine::MiSize::Byte ? ".b" : *mi.size == machine::MiSize::Word ? ".w" : ".l";
  return k;
}

std::string instr_text(const MiInstr& mi) {
  if (!mi.label && !mi.data && (mi.kind == m680x0::InstrKind::Nop || mi.kind == m680x0::InstrKind::Illegal))
    return mi.raw.value_or("");
  std::string s;
  machine::vasm_text_one(s, mi);
  return s;
}

}  // namespace

std::string dump_machine_ir(std::uint8_t level, const std::vector<FunctionAsm>& snapshots) {
  std::string out = fmt::format("; da-zo Machine IR \u2014 O{}\n", level);
  out += "; Columns: INDEX  assembly-text                      KIND        live-in\n";
  out += ";   KIND:  typed instruction (Move.l, Moveq, \u2026) or RAW (conservative sentinel)\n";
  out += ";   live-in: registers live before this insn; ALL = RAW site; - = nothing\n";
  std::size_t index = 0;
  for (const FunctionAsm& fa : snapshots) {
    out += "\n; -- " + fa.symbol + " --\n";
    const std::vector<RegSet> live = mi_liveness::live_in_masks(fa.instrs);
    for (std::size_t i = 0; i < fa.instrs.size(); ++i) {
      const MiInstr& mi = fa.instrs[i];
      fmt::format_to(std::back_inserter(out), "{:>5}  {:<40} {:<14} {}\n", index++, instr_text(mi), kind_text(mi),
                     live_in_text(i < live.size() ? live[i] : 0));
    }
  }
  return out;
}

}  // namespace cc_core::codegen
