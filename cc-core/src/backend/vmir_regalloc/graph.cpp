// The colouring problem of a function: its virtual registers, which of them
// interfere, which physical registers each must avoid, and whether A6 is
// spoken for.
//
// Two registers interfere when one is defined while the other is live after
// the defining instruction, except a register copy's source and destination,
// which may share a register. A virtual register live across an instruction
// that defines a physical register (a call's clobbers) must not get it.
#include <cctype>

#include "backend/vmir_regalloc/interference.hpp"
#include "backend/vmir_regalloc/liveness_view.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/regalloc.hpp"

namespace cc_core::vmir_regalloc {

namespace {

bool text_names_a6(std::string_view text) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = line.substr(0, line.find(';'));
    std::size_t i = 0;
    while (i < line.size()) {
      auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
      if (!word(line[i])) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < line.size() && word(line[j])) ++j;
      if (j - i == 2) {
        char a = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i])));
        char b = static_cast<char>(std::tolower(static_cast<unsigned char>(line[i + 1])));
        if ((a == 'a' && b == '6') || (a == 'f' && b == 'p')) return true;
      }
      i = j;
    }
  }
  return false;
}

}  // namespace

bool touches_a6(const VmInstr& instr) {
  if (!instr.opaque) return false;
  if ((instr.uses | instr.clobbers) & kA6Bit) return true;
  const VReg a6 = phys_key(PhysReg{1, 6});
  auto [defs, uses] = vmir::instr_uses_defs(instr);
  for (const auto* list : {&defs, &uses})
    for (const VReg& k : *list)
      if (k == a6) return true;
  return instr.text && text_names_a6(*instr.text);
}

bool function_touches_a6(const VmFunction& fn) {
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs)
      if (touches_a6(in)) return true;
  return false;
}

RegSet reserved_registers(const VmFunction& fn, bool reserve_a6) {
  return reserve_a6 || function_touches_a6(fn) ? kA6Bit : 0;
}

VRegSet collect_vregs(const VmFunction& fn) {
  VRegSet out;
  vmir::UsesDefs ud;  // one pair of lists for the whole walk
  for (const VmBlock& b : fn.blocks) {
    for (const VmInstr& in : b.instrs) {
      vmir::instr_uses_defs_into(in, ud);
      for (const VReg& k : ud.defs)
        if (is_virtual(k)) out.insert(k);
      for (const VReg& k : ud.uses)
        if (is_virtual(k)) out.insert(k);
    }
  }
  return out;
}

ColouringGraph build_colouring_graph(const VmFunction& fn, const vmir::VmLiveness& live,
                                     const VRegSet& vregs) {
  ColouringGraph g;
  for (const VReg& v : vregs) {
    g.adjacency.try_emplace(v);
    g.forbidden.try_emplace(v, 0);
  }
  const VRegSet full = full_width_vregs(fn);
  for (std::size_t bi = 0; bi < fn.blocks.size(); ++bi) {
    if (bi >= live.instr_sets.size() || live_records(live, bi) != fn.blocks[bi].instrs.size())
      ir::internal_error("live record length differs from block");
    const auto& ins = fn.blocks[bi].instrs;
    for (std::size_t i = 0; i < ins.size(); ++i)
      for_each_interference(
          ins[i], live_after_of(live, bi, i), full,
          [&](const VReg& d, const VReg& l) {
            const bool dv = is_virtual(d), lv = is_virtual(l);
            if (dv && lv) {
              g.adjacency[d].insert(l);
              g.adjacency[l].insert(d);
            } else {
              g.forbidden[dv ? d : l] |= phys_bit(key_phys(dv ? l : d));
            }
          },
          [](const VReg&) {});
  }
  return g;
}

}  // namespace cc_core::vmir_regalloc
