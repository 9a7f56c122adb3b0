// Test folding: a value loaded into a register only to be tested is tested
// in memory. move M,r ... tst r becomes tst M; move M,r ... btst #n,r
// becomes btst #n mod 8 on the byte of M that holds bit n.
//
// The load also sets the flags, so a flag reader between the load and the
// test keeps both (the folded test would leave that reader without them).
#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;

// The virtual register of T's destination when it has one definition and
// one use.
std::optional<VReg> single_use_register(const VmInstr& t, const RefCounts& counts) {
  auto r = t.dst ? t.dst->as_reg() : std::nullopt;
  if (!r || !r->is_virtual()) return std::nullopt;
  auto it = counts.find(*r);
  if (it == counts.end() || it->second.defs != 1 || it->second.uses != 1) return std::nullopt;
  return r;
}

// The latest instruction before i, removed ones passed over, whose
// destination is the register operand r.
std::optional<std::size_t> defining_load(const std::vector<VmInstr>& ins, const std::vector<char>& removed,
                                         std::size_t i, const VReg& r) {
  for (std::size_t j = i; j-- > 0;) {
    if (removed[j]) continue;
    if (ins[j].dst && ins[j].dst->as_reg() == r) return j;
  }
  return std::nullopt;
}

bool span_allows(const std::vector<VmInstr>& ins, std::size_t l, std::size_t t, const VmOperand& m) {
  const std::vector<VReg> regs = operand_registers(m);
  if (!span_is_clear(ins, l, t, regs, is_auto_modifying(m))) return false;
  for (std::size_t k = l + 1; k < t; ++k)
    if (reads_condition_codes(ins[k])) return false;
  return true;
}

}  // namespace

bool fold_tests(VmFunction& fn, RefCountMemo& memo) {
  const RefCounts& counts = memo.counts();
  bool changed = false;
  for (VmBlock& blk : fn.blocks) {
    auto& ins = blk.instrs;
    std::vector<char> removed(ins.size(), 0);
    bool folded = false;
    for (std::size_t i = 1; i < ins.size(); ++i) {
      VmInstr& t = ins[i];
      if (t.marked || t.text || (t.kind != InstrKind::Tst && t.kind != InstrKind::Btst)) continue;
      auto r = single_use_register(t, counts);
      if (!r) continue;
      std::optional<std::int32_t> bit;
      if (t.kind == InstrKind::Btst) {
        auto n = t.src ? t.src->as_imm() : std::nullopt;
        if (!n) continue;
        bit = *n;
      }
      auto l = defining_load(ins, removed, i, *r);
      if (!l || !is_plain_load(ins[*l])) continue;
      const VmInstr& load = ins[*l];
      const VmOperand& m = *load.src;
      if (!bit) {
        if (load.size != t.size || !span_allows(ins, *l, i, m)) continue;
        t.dst = m.clone();
      } else {
        const auto n = static_cast<std::uint32_t>(*bit);
        std::uint32_t limit = 7, top = 0;
        switch (*load.size) {
          case vmir::Size::Byte: limit = 7; top = 0; break;
          case vmir::Size::Word: limit = 15; top = 1; break;
          case vmir::Size::Long: limit = 31; top = 3; break;
        }
        if (n > limit || (load.size != vmir::Size::Byte && load.volatile_access)) continue;
        const auto k = static_cast<std::int16_t>(top - n / 8);
        if (!span_allows(ins, *l, i, m)) continue;
        auto moved = vmir::operand_with_offset(m, k);
        if (!moved) continue;
        t.src = VmOperand::imm(static_cast<std::int32_t>(n % 8));
        t.dst = std::move(*moved);
      }
      t.volatile_access = t.volatile_access || load.volatile_access;
      removed[*l] = 1;
      folded = true;
    }
    if (folded) {
      drop_marked_instructions(ins, removed);
      changed = true;
    }
  }
  return changed;
}

}  // namespace cc_core::vmir_memfold
