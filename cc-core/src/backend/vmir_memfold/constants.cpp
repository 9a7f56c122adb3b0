// Sharing of repeated constants: a 32-bit immediate outside the moveq range
// moved with move.l #n,x at more than three places is loaded once into a
// register at the entry, and the moves read that register. The registers
// already live across calls, or held for the whole function, bound how
// many constants may take one.
#include <algorithm>

#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;

std::optional<std::int32_t> wide_constant_move(const VmInstr& in) {
  if (in.kind != InstrKind::Move || in.size != vmir::Size::Long || !in.dst || !in.src) return std::nullopt;
  auto* m = in.src->as<vmir::op::Machine>();
  if (!m || !std::holds_alternative<m680x0::ea::Immediate>(m->op)) return std::nullopt;
  const auto v = static_cast<std::int32_t>(std::get<m680x0::ea::Immediate>(m->op).value);
  if (v >= -128 && v <= 127) return std::nullopt;
  return v;
}

}  // namespace

bool share_repeated_constants(VmFunction& fn) {
  for (const VmBlock& b : fn.blocks)
    if (std::find(b.succs.begin(), b.succs.end(), 0) != b.succs.end()) return false;
  if (fn.blocks.empty()) return false;
  const std::size_t m = std::max(count_call_crossing_vregs(fn.blocks, RegClass::Data),
                                 reserved_of_class(fn, RegClass::Data));
  if (m > 2) return false;
  const std::size_t budget = 3 - m;
  HashMap<std::int32_t, std::size_t> tally;
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs)
      if (auto v = wide_constant_move(in)) ++tally[*v];
  std::vector<std::pair<std::int32_t, std::size_t>> kept;
  for (const auto& [v, n] : tally)
    if (n > 3) kept.emplace_back(v, n);
  std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return static_cast<std::uint32_t>(a.first) > static_cast<std::uint32_t>(b.first);
  });
  if (kept.size() > budget) kept.resize(budget);
  if (kept.empty()) return false;
  const auto top = max_vreg_index(fn.blocks);
  const std::uint32_t n = top ? *top + 1 : 0;
  HashMap<std::int32_t, VReg> reg_of;
  std::vector<VmInstr> loads;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const VReg r = VReg::virt(n + static_cast<std::uint32_t>(k), RegClass::Data);
    reg_of.emplace(kept[k].first, r);
    loads.push_back(vmir::make_instr(InstrKind::Move, vmir::Size::Long, VmOperand::imm(kept[k].first),
                                     VmOperand::reg(r)));
  }
  std::optional<std::size_t> first_in_entry;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b)
    for (std::size_t i = 0; i < fn.blocks[b].instrs.size(); ++i) {
      VmInstr& in = fn.blocks[b].instrs[i];
      auto v = wide_constant_move(in);
      if (!v) continue;
      auto it = reg_of.find(*v);
      if (it == reg_of.end()) continue;
      in.src = VmOperand::reg(it->second);
      if (b == 0 && !first_in_entry) first_in_entry = i;
    }
  auto& entry = fn.blocks[0].instrs;
  const std::size_t at = entry_insert_point(entry, first_in_entry.has_value(), first_in_entry.value_or(0));
  entry.insert(entry.begin() + static_cast<std::ptrdiff_t>(at), loads.begin(), loads.end());
  return true;
}

}  // namespace cc_core::vmir_memfold
