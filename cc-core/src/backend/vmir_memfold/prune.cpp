// Dead-instruction removal that respects the condition codes, and the fold
// of a conditional increment.
//
// Most 680x0 moves and arithmetic set N, Z, V and C, and the add family also
// sets X, which addx, subx, negx and the rotates through X read. An unread
// register result may only go when removing it cannot change a flag a later
// instruction reads; the condition codes count as live at the end of every
// block, X by a small liveness over the blocks.
//
// `scc d; and.l #1,d; add.l d,x` becomes `scc d; ext.w d; ext.l d; sub.l d,x`:
// scc gives 0 or -1 in the byte, the extensions carry it to the long, and
// subtracting it adds 1 exactly when the condition held.
#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;
using K = InstrKind;
namespace op = vmir::op;

template <std::size_t N>
bool one_of(InstrKind k, const InstrKind (&set)[N]) {
  for (InstrKind x : set)
    if (x == k) return true;
  return false;
}

constexpr InstrKind kCcWriters[] = {
    K::Move, K::Moveq, K::Swap, K::Ext, K::Add, K::Addi, K::Addq, K::Addx, K::Sub, K::Subi,
    K::Subq, K::Subx, K::And, K::Andi, K::Or, K::Ori, K::Eor, K::Eori, K::Not, K::Neg,
    K::Negx, K::Clr, K::Mulu, K::Muls, K::Divu, K::Divs, K::Cmp, K::Cmpi, K::Tst, K::Lsl,
    K::Lsr, K::Asl, K::Asr, K::Rol, K::Ror, K::Roxl, K::Roxr, K::Btst};
constexpr InstrKind kCcReaders[] = {K::Bcc, K::Dbcc, K::Scc};
constexpr InstrKind kXReaders[] = {K::Addx, K::Subx, K::Negx, K::Roxl,
                                   K::Roxr, K::Abcd, K::Sbcd, K::Nbcd};
constexpr InstrKind kXWritersAlways[] = {K::Add,  K::Addi, K::Addq, K::Addx, K::Sub, K::Subi,
                                         K::Subq, K::Subx, K::Neg,  K::Negx, K::Roxl, K::Roxr};
constexpr InstrKind kXClearersAlways[] = {K::Add, K::Addi, K::Addq, K::Sub, K::Subi, K::Subq, K::Neg};
constexpr InstrKind kShifts[] = {K::Lsl, K::Lsr, K::Asl, K::Asr};
constexpr InstrKind kRemovable[] = {
    K::Move, K::Movea, K::Moveq, K::Lea, K::Swap, K::Ext, K::Add, K::Adda, K::Addi,
    K::Addq, K::Addx, K::Sub, K::Suba, K::Subi, K::Subq, K::Subx, K::And, K::Andi,
    K::Or, K::Ori, K::Eor, K::Eori, K::Not, K::Neg, K::Clr, K::Mulu, K::Muls,
    K::Lsl, K::Lsr, K::Asl, K::Asr, K::Rol, K::Ror, K::Roxl, K::Roxr};
constexpr InstrKind kWholeWriters[] = {K::Movea, K::Moveq, K::Lea,  K::Adda, K::Suba,
                                       K::Mulu,  K::Muls,  K::Divu, K::Divs};
constexpr InstrKind kInternalBranches[] = {K::Bra, K::Bcc, K::Dbcc, K::Jmp};

bool nonzero_immediate_source(const VmInstr& in) {
  if (!in.src) return false;
  auto v = in.src->as_imm();
  return v && *v != 0;
}

bool x_writer(const VmInstr& in) {
  return one_of(in.kind, kXWritersAlways) || (one_of(in.kind, kShifts) && nonzero_immediate_source(in));
}
bool x_clearer(const VmInstr& in) {
  return one_of(in.kind, kXClearersAlways) || (one_of(in.kind, kShifts) && nonzero_immediate_source(in));
}

bool contains(const std::vector<VReg>& list, const VReg& r) {
  for (const VReg& x : list)
    if (x == r) return true;
  return false;
}

}  // namespace

bool prune_dead_instructions(VmFunction& fn) {
  const std::size_t n = fn.blocks.size();
  vmir::VRegMap<std::vector<std::size_t>> using_blocks;
  for (std::size_t b = 0; b < n; ++b) {
    for (const VmInstr& in : fn.blocks[b].instrs) {
      auto [defs, uses] = vmir::instr_uses_defs(in);
      for (const VReg& u : uses) {
        if (!u.is_virtual()) continue;
        auto& list = using_blocks[u];
        if (list.empty() || list.back() != b) list.push_back(b);
      }
    }
  }
  std::vector<char> on_cycle = blocks_on_cycles(fn), gen(n, 0), kill(n, 0);
  for (std::size_t b = 0; b < n; ++b) {
    bool written = false;
    for (const VmInstr& in : fn.blocks[b].instrs) {
      if (!written && (one_of(in.kind, kXReaders) || in.opaque)) gen[b] = 1;
      if (x_writer(in)) written = true;
    }
    kill[b] = written;
  }
  std::vector<char> x_in(gen), x_out(n, 0);
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t b = n; b-- > 0;) {
      bool out = false;
      for (std::size_t s : fn.blocks[b].succs) {
        if (s >= n) ir::internal_error("successor index out of range");
        out = out || x_in[s];
      }
      bool in = gen[b] || (out && !kill[b]);
      if (out != static_cast<bool>(x_out[b]) || in != static_cast<bool>(x_in[b])) changed = true;
      x_out[b] = out;
      x_in[b] = in;
    }
  }
  bool any = false;
  for (std::size_t c = 0; c < n; ++c) {
    auto& ins = fn.blocks[c].instrs;
    if (ins.size() >= 2) {
      bool ok = !one_of(ins[0].kind, kInternalBranches);
      for (std::size_t i = 0; ok && i + 1 < ins.size(); ++i) ok = !one_of(ins[i].kind, kInternalBranches);
      for (std::size_t i = 1; ok && i < ins.size(); ++i) ok = !ins[i].target;
      if (!ok) continue;
    }
    // A register starts live when some other block uses it (any block, when
    // this one lies on a cycle). The start set is not built: a register the
    // walk has not touched yet answers from its using blocks.
    vmir::VRegMap<bool> touched;
    auto is_live = [&](const VReg& r) {
      if (auto t = touched.find(r); t != touched.end()) return t->second;
      auto it = using_blocks.find(r);
      if (it == using_blocks.end()) return false;
      const auto& blocks = it->second;
      return on_cycle[c] ? !blocks.empty() : blocks.size() > 1 || blocks.front() != c;
    };
    bool x_live = x_out[c], cc_live = true;
    std::vector<char> keep(ins.size(), 1);
    bool deleted = false;
    for (std::size_t i = ins.size(); i-- > 0;) {
      const VmInstr& in = ins[i];
      bool flags_allow = true;
      if (cc_live && one_of(in.kind, kCcWriters)) flags_allow = false;
      else if (x_live && (x_writer(in) || one_of(in.kind, kShifts))) flags_allow = false;
      auto dst = in.dst ? in.dst->as_reg() : std::nullopt;
      bool shape = !in.volatile_access && !in.opaque && in.clobbers == 0 && in.uses == 0 && dst &&
                   dst->is_virtual() &&
                   !(in.src && (in.src->tag() == VmOperand::Tag::PostInc ||
                                in.src->tag() == VmOperand::Tag::PreDec)) &&
                   one_of(in.kind, kRemovable);
      if (shape && flags_allow && !is_live(*dst)) {
        keep[i] = 0;
        deleted = true;
        continue;
      }
      auto [defs, uses] = vmir::instr_uses_defs(in);
      if (in.size == vmir::Size::Long || one_of(in.kind, kWholeWriters))
        for (const VReg& d : defs)
          if (d.is_virtual() && !contains(uses, d)) touched[d] = false;
      for (const VReg& u : uses)
        if (u.is_virtual()) touched[u] = true;
      if (one_of(in.kind, kCcReaders)) cc_live = true;
      else if (one_of(in.kind, kCcWriters)) cc_live = false;
      if (one_of(in.kind, kXReaders)) x_live = true;
      else if (x_clearer(in)) x_live = false;
    }
    if (deleted) {
      keep_marked_instructions(ins, keep);
      any = true;
    }
  }
  return any;
}

bool fold_scc_and_add(VmFunction& fn) {
  vmir::VRegMap<std::uint32_t> use_count;
  for (const VmBlock& b : fn.blocks)
    for (const VmInstr& in : b.instrs) {
      auto [defs, uses] = vmir::instr_uses_defs(in);
      for (const VReg& u : uses)
        if (u.is_virtual()) ++use_count[u];
    }
  bool any = false;
  for (VmBlock& b : fn.blocks) {
    auto& ins = b.instrs;
    for (std::size_t i = 0; i + 2 < ins.size();) {
      const VmInstr& i0 = ins[i];
      const VmInstr& i1 = ins[i + 1];
      const VmInstr& i2 = ins[i + 2];
      auto reg = [](const std::optional<VmOperand>& o) { return o ? o->as_reg() : std::nullopt; };
      auto d0 = reg(i0.dst), d1 = reg(i1.dst), d2 = reg(i2.dst), s2 = reg(i2.src);
      bool match = i0.kind == K::Scc && (i1.kind == K::And || i1.kind == K::Andi) &&
                   i1.size == vmir::Size::Long && !i1.target && i1.src && i1.src->as_imm() == 1 &&
                   i2.kind == K::Add && i2.size == vmir::Size::Long && !i2.target && d0 && d1 && d2 &&
                   s2 && d0->is_virtual() && d1->is_virtual() && d2->is_virtual() &&
                   s2->is_virtual() && *d0 == *d1 && *d0 == *s2 &&
                   d2->reg_class() == RegClass::Data && !(*d2 == *d0);
      if (match) {
        auto it = use_count.find(*d0);
        match = it != use_count.end() && it->second == 2;
      }
      if (match && i + 3 < ins.size())
        match = !one_of(ins[i + 3].kind, kCcReaders) && !one_of(ins[i + 3].kind, kXReaders);
      if (!match) {
        ++i;
        continue;
      }
      const VReg d = *d0;
      ins[i + 1] = vmir::make_instr(K::Ext, vmir::Size::Word, std::nullopt, VmOperand::reg(d));
      ins[i + 2].kind = K::Sub;
      ins.insert(ins.begin() + static_cast<std::ptrdiff_t>(i + 2),
                 vmir::make_instr(K::Ext, vmir::Size::Long, std::nullopt, VmOperand::reg(d)));
      any = true;
      i += 4;
    }
  }
  return any;
}

}  // namespace cc_core::vmir_memfold
