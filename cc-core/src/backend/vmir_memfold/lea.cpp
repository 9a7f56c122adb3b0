// Folding of address registers set by lea back into the addressing modes of
// their users.
//
// Selection computes every address into a fresh address register. A register
// that holds a global symbol plus a constant, used cheaply and outside
// loops, is replaced by the symbol itself in each use (a symbol group is
// folded while its uses cost no more than keeping one register per block).
// A register computed from other registers, all of whose uses follow in its
// block and can take the address expression, is replaced by that expression.
// Each fold deletes its lea and neither step makes one, so the driver's loop
// over the pair ends.
#include <algorithm>
#include <map>
#include <set>

#include "backend/vmir/vmir_usedefs.hpp"
#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;
namespace ea = m680x0::ea;

bool is_symbol_lea(const VmInstr& in) {
  if (in.kind != InstrKind::Lea || in.text || !in.target ||
      in.target->kind != machine::MachineSymbol::Kind::Global)
    return false;
  if (in.src && !in.src->as_imm()) return false;
  auto d = in.dst ? in.dst->as_reg() : std::nullopt;
  return d && d->is_virtual();
}

std::int32_t symbol_offset(const VmInstr& in) {
  return in.src ? *in.src->as_imm() : 0;
}

bool plain_lea_shape(const VmInstr& in) {
  if (in.kind != InstrKind::Lea || in.text || !in.constraints.empty()) return false;
  auto d = in.dst ? in.dst->as_reg() : std::nullopt;
  return d && d->is_virtual() && d->reg_class() == RegClass::Addr;
}

bool foldable_kind(InstrKind k) {
  using K = InstrKind;
  switch (k) {
    case K::Move: case K::Movea: case K::Add: case K::Addi: case K::Addq: case K::Sub: case K::Subi:
    case K::Subq: case K::And: case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Not:
    case K::Neg: case K::Clr: case K::Mulu: case K::Muls: case K::Cmp: case K::Cmpi: case K::Tst:
      return true;
    default: return false;
  }
}

// (vA) or d(vA): the register and the displacement.
std::optional<std::pair<VReg, std::int32_t>> base_form(const std::optional<VmOperand>& o) {
  if (!o) return std::nullopt;
  if (auto* x = o->as<op::Ind>()) return std::pair{x->base, std::int32_t{0}};
  if (auto* x = o->as<op::Disp>()) return std::pair{x->base, std::int32_t{x->disp}};
  return std::nullopt;
}

struct UseStats {
  std::uint32_t plain = 0, displaced = 0, lea_bases = 0;
  bool disqualified = false;
};

bool names_reg(const VmOperand& o, const VReg& r) {
  bool hit = false;
  vmir::for_each_operand_reg(o, [&](const VReg& k) { hit = hit || k == r; });
  return hit;
}

}  // namespace

bool fold_lea_chains(VmFunction& fn, const std::function<std::string(const std::string&)>& decorate) {
  struct Address {
    std::string name;
    std::int32_t offset;
  };
  vmir::VRegMap<Address> table;
  vmir::VRegMap<std::size_t> def_block;
  vmir::VRegSet conflicting;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    for (const VmInstr& in : fn.blocks[b].instrs) {
      if (!is_symbol_lea(in)) continue;
      VReg r = *in.dst->as_reg();
      Address a{in.target->name, symbol_offset(in)};
      auto [it, fresh] = table.try_emplace(r, a);
      if (!fresh && (it->second.name != a.name || it->second.offset != a.offset)) conflicting.insert(r);
      def_block[r] = b;
    }
  }
  if (table.empty()) return false;
  // A register is a symbol's address only when every one of its
  // definitions is the same symbol lea: one that is also set another way
  // (the join of two paths, one of which computes it) keeps its register.
  vmir::UsesDefs ud;
  for (const VmBlock& blk : fn.blocks)
    for (const VmInstr& in : blk.instrs) {
      if (is_symbol_lea(in)) continue;
      vmir::instr_uses_defs_into(in, ud);
      for (const VReg& d : ud.defs)
        if (table.contains(d)) conflicting.insert(d);
    }
  for (const VReg& r : conflicting) {
    table.erase(r);
    def_block.erase(r);
  }
  if (table.empty()) return false;
  const std::vector<char> in_loop = loop_blocks(fn);
  vmir::VRegMap<UseStats> stats;
  auto tracked_in = [&](const VmOperand& o) -> std::optional<VReg> {
    std::optional<VReg> hit;
    vmir::for_each_operand_reg(o, [&](const VReg& k) {
      if (!hit && table.contains(k)) hit = k;
    });
    return hit;
  };
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    const bool loop = b < in_loop.size() && in_loop[b];
    for (const VmInstr& in : fn.blocks[b].instrs) {
      if (is_symbol_lea(in) && table.contains(*in.dst->as_reg())) continue;
      if (plain_lea_shape(in)) {
        if (!in.src) continue;
        auto t = tracked_in(*in.src);
        if (!t) continue;
        auto bf = base_form(in.src);
        if (!loop && bf && bf->first == *t) ++stats[*t].lea_bases;
        else stats[*t].disqualified = true;
        continue;
      }
      const bool foldable = foldable_kind(in.kind) && !in.text && in.constraints.empty();
      for (const auto* o : {&in.src, &in.dst}) {
        if (!*o) continue;
        auto t = tracked_in(**o);
        if (!t) continue;
        UseStats& s = stats[*t];
        if (loop) {
          s.disqualified = true;
          continue;
        }
        auto bf = base_form(*o);
        if (foldable && bf && bf->first == *t) {
          if (bf->second == 0) ++s.plain;
          else ++s.displaced;
        } else {
          s.disqualified = true;
        }
      }
    }
  }
  struct Group {
    std::uint32_t score = 0;
    bool disqualified = false;
    std::set<std::size_t> blocks;
  };
  std::map<std::string, Group> groups;
  for (const auto& [r, a] : table) {
    Group& g = groups[a.name];
    if (auto it = stats.find(r); it != stats.end()) {
      const UseStats& s = it->second;
      g.score += 5 * s.plain + 3 * (s.displaced + s.lea_bases);
      g.disqualified = g.disqualified || s.disqualified;
    }
    g.blocks.insert(def_block.at(r));
  }
  std::vector<VReg> dropped;
  for (const auto& [r, a] : table) {
    const Group& g = groups.at(a.name);
    if (g.disqualified || g.score == 0 || g.score > 6 * g.blocks.size()) dropped.push_back(r);
  }
  for (const VReg& r : dropped) table.erase(r);
  if (table.empty()) return false;
  for (VmBlock& blk : fn.blocks) {
    for (VmInstr& in : blk.instrs) {
      if (is_symbol_lea(in) && table.contains(*in.dst->as_reg())) continue;
      if (plain_lea_shape(in)) {
        auto bf = base_form(in.src);
        if (bf && table.contains(bf->first)) {
          const Address& a = table.at(bf->first);
          in.src = VmOperand::imm(static_cast<std::int32_t>(std::int64_t{a.offset} + bf->second));
          in.target = machine::MachineSymbol::global(a.name);
          continue;
        }
      }
      for (auto* o : {&in.src, &in.dst}) {
        auto bf = base_form(*o);
        if (!bf || !table.contains(bf->first)) continue;
        const Address& a = table.at(bf->first);
        std::string name = decorate ? decorate(a.name) : a.name;
        *o = VmOperand::machine(ea::Sym{std::move(name), static_cast<std::int32_t>(std::int64_t{a.offset} + bf->second)});
      }
    }
    std::vector<char> drop(blk.instrs.size(), 0);
    for (std::size_t i = 0; i < blk.instrs.size(); ++i)
      drop[i] = is_symbol_lea(blk.instrs[i]) && table.contains(*blk.instrs[i].dst->as_reg());
    drop_marked_instructions(blk.instrs, drop);
  }
  return true;
}

std::optional<VmOperand> substitute_address(const VmOperand& use, std::uint32_t va, const VmOperand& src,
                                            bool wide) {
  auto is_va = [&](const VReg& r) { return r.is_virtual() && r.index == va && r.reg_class() == RegClass::Addr; };
  auto fits16 = [](std::int64_t v) { return v >= -32768 && v <= 32767; };
  auto fits_idx = [&](std::int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX && (wide || (v >= -128 && v <= 127));
  };
  if (auto* u = use.as<op::Ind>(); u && is_va(u->base)) return src;
  if (auto* u = use.as<op::Disp>(); u && is_va(u->base)) {
    if (auto* s = src.as<op::Ind>()) return VmOperand::disp(s->base, u->disp);
    if (auto* s = src.as<op::Disp>()) {
      std::int64_t e = std::int64_t{s->disp} + u->disp;
      if (!fits16(e)) return std::nullopt;
      return VmOperand::disp(s->base, static_cast<std::int16_t>(e));
    }
    if (auto* s = src.as<op::Indexed>()) {
      std::int64_t e = std::int64_t{s->disp} + u->disp;
      if (!fits_idx(e)) return std::nullopt;
      op::Indexed r = *s;
      r.disp = static_cast<std::int32_t>(e);
      return VmOperand(r);
    }
    return std::nullopt;
  }
  if (auto* u = use.as<op::Indexed>(); u && is_va(u->base)) {
    if (auto* s = src.as<op::Ind>()) {
      op::Indexed r = *u;
      r.base = s->base;
      return VmOperand(r);
    }
    if (auto* s = src.as<op::Disp>()) {
      std::int64_t e = std::int64_t{s->disp} + u->disp;
      if (!fits_idx(e)) return std::nullopt;
      op::Indexed r = *u;
      r.base = s->base;
      r.disp = static_cast<std::int32_t>(e);
      return VmOperand(r);
    }
  }
  return std::nullopt;
}

bool fold_lea_into_uses(VmFunction& fn, bool wide, RefCountMemo& memo) {
  const RefCounts& counts = memo.counts();
  const VReg a5 = VReg::phys(vmir::PhysReg::a(5));
  bool changed = false;
  for (VmBlock& blk : fn.blocks) {
    auto& ins = blk.instrs;
    std::vector<char> drop(ins.size(), 0);
    for (std::size_t i = 0; i < ins.size(); ++i) {
      const VmInstr& lea = ins[i];
      if (!plain_lea_shape(lea) || lea.target || !lea.src) continue;
      std::optional<VReg> base;
      if (auto* s = lea.src->as<op::Ind>()) base = s->base;
      else if (auto* s = lea.src->as<op::Disp>()) base = s->base;
      else if (auto* s = lea.src->as<op::Indexed>()) base = s->base;
      if (!base || *base == a5) continue;
      const VReg va = *lea.dst->as_reg();
      auto ct = counts.find(va);
      if (ct == counts.end() || ct->second.uses == 0) {
        drop[i] = 1;
        changed = true;
        continue;
      }
      const std::vector<VReg> watched = operand_registers(*lea.src);
      struct Rewrite {
        std::size_t at;
        std::optional<VmOperand> src, dst;
      };
      std::vector<Rewrite> rewrites;
      bool failed = false;
      for (std::size_t j = i + 1; j < ins.size() && !failed; ++j) {
        auto ud = vmir::instr_uses_defs(ins[j]);
        const bool uses_va = std::find(ud.uses.begin(), ud.uses.end(), va) != ud.uses.end();
        // A new value in vA ends the address's reach: later uses read it.
        if (!uses_va && std::find(ud.defs.begin(), ud.defs.end(), va) != ud.defs.end()) {
          failed = true;
          break;
        }
        if (!uses_va) continue;
        Rewrite r{j, ins[j].src, ins[j].dst};
        for (auto* o : {&r.src, &r.dst}) {
          if (!*o) continue;
          if (auto s = substitute_address(**o, va.index, *lea.src, wide)) *o = *s;
          else if (names_reg(**o, va)) failed = true;
        }
        if (failed) break;
        if (!span_keeps_registers(ins, i, j, watched)) {
          failed = true;
          break;
        }
        rewrites.push_back(std::move(r));
      }
      if (failed || rewrites.size() != ct->second.uses) continue;
      for (Rewrite& r : rewrites) {
        ins[r.at].src = std::move(r.src);
        ins[r.at].dst = std::move(r.dst);
      }
      drop[i] = 1;
      changed = true;
    }
    drop_marked_instructions(ins, drop);
  }
  return changed;
}

}  // namespace cc_core::vmir_memfold
