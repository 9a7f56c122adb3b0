// Copy-op-copy folding: move.s a,t / op.s x,t / move.s t,a with t dead
// after the copy back becomes op.s x,a. The copy back set the flags from the
// result; the op sets them the same way for the logical kinds, and for the
// arithmetic kinds only when nothing reads them before they are set again.
#include "backend/vmir/vmir_liveness.hpp"
#include "backend/vmir_memfold/memfold.hpp"

#include <algorithm>
#include "backend/vmir_regalloc/liveness_view.hpp"
#include "backend/vmir_regalloc/operands.hpp"
#include "backend/vmir_regalloc/rewrite.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;

enum class FlagClass : std::uint8_t { Setter, Reader, Neutral };

FlagClass flag_class(InstrKind k) {
  switch (k) {
    case InstrKind::Move: case InstrKind::Moveq: case InstrKind::Add: case InstrKind::Addq: case InstrKind::Sub:
    case InstrKind::Subq: case InstrKind::And: case InstrKind::Or: case InstrKind::Eor: case InstrKind::Not:
    case InstrKind::Neg: case InstrKind::Clr: case InstrKind::Mulu: case InstrKind::Muls: case InstrKind::Divu:
    case InstrKind::Divs: case InstrKind::Cmp: case InstrKind::Cmpa: case InstrKind::Cmpi: case InstrKind::Cmpm:
    case InstrKind::Tst: case InstrKind::Lsl: case InstrKind::Lsr: case InstrKind::Asl: case InstrKind::Asr:
    case InstrKind::Bsr: case InstrKind::Jsr: case InstrKind::Rts: case InstrKind::Rtr: case InstrKind::Rte:
      return FlagClass::Setter;
    case InstrKind::Addx: case InstrKind::Subx: case InstrKind::Negx: case InstrKind::Roxl: case InstrKind::Roxr:
    case InstrKind::Bcc: case InstrKind::Dbcc: case InstrKind::Scc:
      return FlagClass::Reader;
    default: return FlagClass::Neutral;
  }
}

bool copy_op_copy_plain(const VmInstr& in) { return !in.marked && !in.text; }

std::optional<VReg> data_vreg(const std::optional<VmOperand>& o) {
  auto r = o ? o->as_reg() : std::nullopt;
  return r && r->is_virtual() && r->reg_class() == RegClass::Data ? r : std::nullopt;
}

bool flags_free_after(const VmFunction& fn, const std::vector<char>& dead_on_entry, std::size_t b, std::size_t from) {
  const auto& ins = fn.blocks[b].instrs;
  for (std::size_t k = from; k < ins.size(); ++k) {
    if (ins[k].text) return false;
    switch (flag_class(ins[k].kind)) {
      case FlagClass::Setter: return true;
      case FlagClass::Reader: return false;
      case FlagClass::Neutral: break;
    }
  }
  const auto& succs = fn.blocks[b].succs;
  if (succs.empty()) return false;
  for (std::size_t s : succs)
    if (s >= dead_on_entry.size() || !dead_on_entry[s]) return false;
  return true;
}

}  // namespace

std::vector<char> flags_dead_on_entry(const VmFunction& fn) {
  std::vector<char> out(fn.blocks.size(), 0);
  for (std::size_t b = 0; b < fn.blocks.size(); ++b)
    for (const VmInstr& in : fn.blocks[b].instrs) {
      if (in.text) break;
      const FlagClass c = flag_class(in.kind);
      if (c == FlagClass::Neutral) continue;
      out[b] = c == FlagClass::Setter;
      break;
    }
  return out;
}

void rename_vreg_in_instr(VmInstr& in, const VReg& from, const VReg& to) {
  vmir_regalloc::replace_instr_register(in, from, to);
}

namespace {

// The shape of the fold at ins[j]: everything but the liveness of t and
// the flags after the copy back.
bool copy_op_copy_shape(const std::vector<VmInstr>& ins, std::size_t j) {
  if (j + 2 >= ins.size()) return false;
  const VmInstr &i0 = ins[j], &i1 = ins[j + 1], &i2 = ins[j + 2];
  auto a = data_vreg(i0.src), t = data_vreg(i0.dst);
  bool ok = i0.kind == InstrKind::Move && i0.size && a && t && a->index != t->index && !i0.reads_dst && copy_op_copy_plain(i0);
  if (ok) {
    switch (i1.kind) {
      case InstrKind::Add: case InstrKind::Addq: case InstrKind::Sub: case InstrKind::Subq: case InstrKind::And:
      case InstrKind::Or: case InstrKind::Eor: case InstrKind::Not: case InstrKind::Neg: case InstrKind::Lsl:
      case InstrKind::Lsr: case InstrKind::Asl: case InstrKind::Asr: break;
      default: ok = false;
    }
    ok = ok && i1.size == i0.size && !i1.reads_dst && copy_op_copy_plain(i1) && i1.dst && *i1.dst == VmOperand::reg(*t);
  }
  if (ok && i0.size != vmir::Size::Long && i1.src) {
    const auto regs = operand_registers(*i1.src);
    ok = std::find(regs.begin(), regs.end(), *t) == regs.end();
  }
  return ok && i2.kind == InstrKind::Move && i2.size == i0.size && copy_op_copy_plain(i2) && i2.src &&
         *i2.src == VmOperand::reg(*t) && i2.dst && *i2.dst == VmOperand::reg(*a);
}

bool has_shape(const std::vector<VmInstr>& ins) {
  for (std::size_t j = 0; j + 2 < ins.size(); ++j)
    if (copy_op_copy_shape(ins, j)) return true;
  return false;
}

using vmir_regalloc::names;

// Whether t is dead after the copy back without a liveness walk: the copy
// defines t without reading it and the op and the copy back are its only
// readers in the function. Every path back to a reader then runs through
// the copy first, so the full liveness would say the same.
struct LocalDeath {
  vmir::VRegMap<std::uint32_t> readers;  // instructions reading each temporary
  vmir::UsesDefs ud;

  explicit LocalDeath(const VmFunction& fn) {
    for (const VmBlock& b : fn.blocks)
      for (std::size_t j = 0; j + 2 < b.instrs.size(); ++j)
        if (copy_op_copy_shape(b.instrs, j)) readers.try_emplace(*data_vreg(b.instrs[j].dst), 0);
    for (const VmBlock& b : fn.blocks)
      for (const VmInstr& in : b.instrs) {
        vmir::instr_uses_defs_into(in, ud);
        for (std::size_t k = 0; k < ud.uses.size(); ++k) {
          auto it = readers.find(ud.uses[k]);
          if (it != readers.end() && std::find(ud.uses.begin(), ud.uses.begin() + k, ud.uses[k]) == ud.uses.begin() + k)
            ++it->second;
        }
      }
  }

  bool dead_after(const std::vector<VmInstr>& ins, std::size_t j, const VReg& t) {
    vmir::instr_uses_defs_into(ins[j], ud);
    if (names(ud.uses, t) || !names(ud.defs, t)) return false;
    std::uint32_t local = 0;
    for (std::size_t k = j + 1; k <= j + 2; ++k) {
      vmir::instr_uses_defs_into(ins[k], ud);
      local += names(ud.uses, t);
    }
    return readers.at(t) == local;
  }
};

}  // namespace

bool fold_copy_op_copy(VmFunction& fn) {
  // Liveness is the expensive part: it is computed, over the function as it
  // stands, only when some candidate's temporary is not plainly dead.
  if (std::none_of(fn.blocks.begin(), fn.blocks.end(), [](const VmBlock& b) { return has_shape(b.instrs); }))
    return false;
  LocalDeath local(fn);
  std::optional<vmir::VmLiveness> live;
  for (std::size_t b = 0; b < fn.blocks.size() && !live; ++b) {
    const auto& ins = fn.blocks[b].instrs;
    for (std::size_t j = 0; j + 2 < ins.size() && !live; ++j)
      if (copy_op_copy_shape(ins, j) && !local.dead_after(ins, j, *data_vreg(ins[j].dst)))
        live = vmir::compute_liveness(fn);
  }
  const std::vector<char> dead_on_entry = flags_dead_on_entry(fn);
  bool changed = false;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    auto& ins = fn.blocks[b].instrs;
    if (!has_shape(ins)) continue;
    std::vector<VmInstr> out;
    out.reserve(ins.size());
    bool folded = false;
    for (std::size_t j = 0; j < ins.size();) {
      bool ok = copy_op_copy_shape(ins, j);
      const VmInstr& i1 = ins[std::min(j + 1, ins.size() - 1)];
      std::optional<VReg> a, t;
      if (ok) a = data_vreg(ins[j].src), t = data_vreg(ins[j].dst);
      ok = ok && (local.dead_after(ins, j, *t) || !vmir_regalloc::live_after_handle(*live, b, j + 2).contains(*t));
      if (ok && i1.kind != InstrKind::And && i1.kind != InstrKind::Or && i1.kind != InstrKind::Eor &&
          i1.kind != InstrKind::Not)
        ok = flags_free_after(fn, dead_on_entry, b, j + 3);
      if (!ok) {
        out.push_back(ins[j++]);
        continue;
      }
      VmInstr op = i1;
      rename_vreg_in_instr(op, *t, *a);
      out.push_back(std::move(op));
      folded = true;
      j += 3;
    }
    if (folded) {
      ins = std::move(out);
      changed = true;
    }
  }
  return changed;
}

}  // namespace cc_core::vmir_memfold
