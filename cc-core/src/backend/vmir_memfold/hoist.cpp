// Hoisting of repeated symbol addresses: the address of a global symbol
// plus a constant, computed by lea into a fresh register at four or more
// places, is computed once at the entry into one register that lives
// through the whole function. It spends an address register, so the
// registers already living across calls bound how many addresses may take
// one.
#include <algorithm>
#include <map>

#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;

bool hoist_names_key(const std::vector<VReg>& list, const VReg& r) {
  return std::find(list.begin(), list.end(), r) != list.end();
}

}  // namespace

std::size_t reserved_of_class(const VmFunction& fn, RegClass cls) {
  std::size_t n = 0;
  for (const VReg& r : fn.loop_hints) n += r.is_virtual() && r.reg_class() == cls;
  return n;
}

std::optional<SymbolLea> match_symbol_lea(const VmInstr& in) {
  if (in.kind != InstrKind::Lea || in.text || !in.target ||
      in.target->kind != machine::MachineSymbol::Kind::Global)
    return std::nullopt;
  if (in.src && !in.src->as_imm()) return std::nullopt;
  auto d = in.dst ? in.dst->as_reg() : std::nullopt;
  if (!d || !d->is_virtual()) return std::nullopt;
  return SymbolLea{*d, in.target->name, in.src ? *in.src->as_imm() : 0};
}

bool hoist_lea_constants(VmFunction& fn, RefCountMemo& memo) {
  if (fn.blocks.empty()) return false;
  for (const VmBlock& b : fn.blocks)
    if (std::find(b.succs.begin(), b.succs.end(), 0) != b.succs.end()) return false;
  if (count_call_crossing_vregs(fn.blocks, RegClass::Data) > 4) return false;
  const std::size_t m = std::max(count_call_crossing_vregs(fn.blocks, RegClass::Addr),
                                 reserved_of_class(fn, RegClass::Addr));
  if (m > 1) return false;
  const std::size_t budget = 2 - m;

  const RefCounts& counts = memo.counts();
  struct Group {
    std::vector<std::pair<std::size_t, std::size_t>> sites;
    std::vector<VReg> regs;
  };
  // Keyed by (name, offset): the map's order is the tie order of equal sizes.
  std::map<std::pair<std::string, std::int32_t>, Group> groups;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b)
    for (std::size_t i = 0; i < fn.blocks[b].instrs.size(); ++i) {
      auto lea = match_symbol_lea(fn.blocks[b].instrs[i]);
      if (!lea) continue;
      auto c = counts.find(lea->reg);
      if (c == counts.end() || c->second.defs != 1) continue;
      Group& g = groups[{lea->name, lea->offset}];
      g.sites.emplace_back(b, i);
      g.regs.push_back(lea->reg);
    }
  std::vector<const Group*> kept;
  for (const auto& [key, g] : groups)
    if (g.sites.size() > 3) kept.push_back(&g);
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Group* x, const Group* y) { return x->sites.size() > y->sites.size(); });
  if (kept.size() > budget) kept.resize(budget);
  if (kept.empty()) return false;

  const auto top = max_vreg_index(fn.blocks);
  const std::uint32_t n = top ? *top + 1 : 0;
  vmir::VRegMap<VReg> rename;
  std::vector<std::vector<char>> drop(fn.blocks.size());
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) drop[b].assign(fn.blocks[b].instrs.size(), 0);
  std::vector<VmInstr> hoisted;
  std::vector<VReg> fresh;
  bool in_entry = false;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const VReg r = VReg::virt(n + static_cast<std::uint32_t>(k), RegClass::Addr);
    fresh.push_back(r);
    fn.loop_hints.insert(r);
    const auto [b0, i0] = kept[k]->sites.front();
    VmInstr copy = fn.blocks[b0].instrs[i0];
    copy.dst = VmOperand::reg(r);
    hoisted.push_back(std::move(copy));
    for (std::size_t s = 0; s < kept[k]->sites.size(); ++s) {
      const auto [b, i] = kept[k]->sites[s];
      rename.emplace(kept[k]->regs[s], r);
      drop[b][i] = 1;
      in_entry = in_entry || b == 0;
    }
  }
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    auto& ins = fn.blocks[b].instrs;
    drop_marked_instructions(ins, drop[b]);
    for (VmInstr& in : ins) {
      auto [defs, uses] = vmir::instr_uses_defs(in);
      for (const VReg& u : uses)
        if (auto it = rename.find(u); it != rename.end()) rename_vreg_in_instr(in, u, it->second);
    }
  }
  auto& entry = fn.blocks[0].instrs;
  std::optional<std::size_t> first_use;
  if (in_entry)
    for (std::size_t i = 0; i < entry.size() && !first_use; ++i) {
      auto [defs, uses] = vmir::instr_uses_defs(entry[i]);
      for (const VReg& r : fresh)
        if (hoist_names_key(uses, r)) first_use = i;
    }
  const std::size_t at = entry_insert_point(entry, first_use.has_value(), first_use.value_or(0));
  entry.insert(entry.begin() + static_cast<std::ptrdiff_t>(at), hoisted.begin(), hoisted.end());
  return true;
}

}  // namespace cc_core::vmir_memfold
