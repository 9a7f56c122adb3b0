// The block loop: for every IR block its body, then the register copies
// that give the phis of its successors their values, then its terminator.
//
// All copies for all outgoing edges sit at the end of the block as one
// parallel copy (edges where that would clobber a live value were split
// before selection). A register the terminator still reads but a copy is
// about to overwrite is saved first, and the terminator reads the saved one.
#include <algorithm>

#include <fmt/format.h>

#include "backend/layout/layout.hpp"
#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select_internal.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

using vmir::InstrKind;
using vmir::Size;
using vmir::VmBlock;
using vmir::VRegSet;

namespace {

std::optional<Size> move_size(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::U8: return Size::Byte;
    case IrType::I16: case IrType::U16: return Size::Word;
    default: return Size::Long;
  }
}

// The base register and displacement of an address source.
std::optional<std::pair<VReg, std::int16_t>> address_source(const VmOperand& o) {
  if (auto* d = o.as<vmir::op::Disp>()) return std::pair{d->base, d->disp};
  return std::nullopt;
}

bool reads(const EdgeCopy& c, VReg r) {
  if (r.is_phys()) return false;
  if (auto s = c.src.as_reg()) return *s == r;
  if (auto a = address_source(c.src)) return a->first == r;
  return false;
}

std::int64_t in_type_range(std::int64_t v, IrType t) {
  switch (t) {
    case IrType::I8: return static_cast<std::int8_t>(v);
    case IrType::I16: return static_cast<std::int16_t>(v);
    case IrType::U8: return static_cast<std::uint8_t>(v);
    case IrType::U16: return static_cast<std::uint16_t>(v);
    default: return v;
  }
}

}  // namespace

void emit_copy(IrType ty, const VmOperand& src, VReg dst, std::vector<VmInstr>& out, VRegCounter& counter) {
  if (auto a = address_source(src)) {
    if (a->first == dst && a->second == 0) return;
    if (!dst.is_phys() && dst.reg_class() == RegClass::Addr) {
      out.push_back(vmir::make_instr(InstrKind::Lea, std::nullopt, src, VmOperand::reg(dst)));
      return;
    }
    VReg t = counter.fresh(RegClass::Addr);
    out.push_back(vmir::make_instr(InstrKind::Lea, std::nullopt, src, VmOperand::reg(t)));
    out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, VmOperand::reg(t), VmOperand::reg(dst)));
    return;
  }
  RegClass cls = dst.is_phys() ? static_cast<RegClass>(dst.phys_reg().bank) : dst.reg_class();
  if (cls == RegClass::Addr) {
    out.push_back(vmir::make_instr(InstrKind::Movea, move_size(ty), src, VmOperand::reg(dst)));
    return;
  }
  if (cls == RegClass::Data) {
    if (auto imm = src.as_imm()) {
      switch (ty) {
        case IrType::I8: case IrType::I16: case IrType::I32:
        case IrType::U8: case IrType::U16: case IrType::U32: case IrType::Ptr: {
          std::int64_t v = in_type_range(*imm, ty);
          if (v >= -128 && v <= 127) {
            out.push_back(vmir::make_instr(InstrKind::Moveq, std::nullopt,
                                           VmOperand::imm(static_cast<std::int32_t>(v)), VmOperand::reg(dst)));
            return;
          }
          break;
        }
        default: break;
      }
    }
  }
  out.push_back(vmir::make_instr(InstrKind::Move, move_size(ty), src, VmOperand::reg(dst)));
}

std::vector<VmInstr> sequence_copies(std::vector<EdgeCopy> copies, VRegCounter& counter) {
  std::vector<VmInstr> out;
  std::erase_if(copies, [](const EdgeCopy& c) {
    auto s = c.src.as_reg();
    return s && !s->is_phys() && *s == c.dst;
  });
  while (!copies.empty()) {
    // A destination another remaining copy still reads is blocked.
    std::vector<bool> blocked(copies.size(), false);
    bool any_ready = false;
    for (std::size_t i = 0; i < copies.size(); ++i) {
      for (std::size_t j = 0; j < copies.size() && !blocked[i]; ++j)
        if (j != i && reads(copies[j], copies[i].dst)) blocked[i] = true;
      any_ready = any_ready || !blocked[i];
    }
    if (any_ready) {
      std::vector<EdgeCopy> rest;
      for (std::size_t i = 0; i < copies.size(); ++i) {
        if (blocked[i]) rest.push_back(std::move(copies[i]));
        else emit_copy(copies[i].ty, copies[i].src, copies[i].dst, out, counter);
      }
      copies = std::move(rest);
      continue;
    }
    // Every copy lies on a cycle: save the first destination and let its
    // readers read the saved register.
    VReg d = copies[0].dst;
    RegClass cls = d.reg_class() == RegClass::Addr || d.reg_class() == RegClass::Float ? d.reg_class()
                                                                                       : RegClass::Data;
    VReg t = counter.fresh(cls);
    emit_copy(copies[0].ty, VmOperand::reg(d), t, out, counter);
    for (auto& c : copies) {
      if (auto s = c.src.as_reg(); s && *s == d) c.src = VmOperand::reg(t);
      else if (auto a = address_source(c.src); a && a->first == d) c.src = VmOperand::disp(t, a->second);
    }
  }
  return out;
}

std::vector<VmInstr> sequence_copies_for_test(std::vector<CopyForTest> copies, VRegCounter& counter) {
  std::vector<EdgeCopy> c;
  for (auto& x : copies) c.push_back({std::move(x.src), x.dst, x.ty});
  return sequence_copies(std::move(c), counter);
}

std::vector<VmInstr> entry_parameter_moves(FunctionState& st) {
  const IrFunction& f = *st.func;
  std::vector<VmInstr> out;
  bool over_aligned = false;
  if (f.conv != IrCallConv::Interrupt)
    for (const auto& b : f.blocks)
      for (const auto& i : b.insts)
        if (auto* a = std::get_if<inst::Alloca>(&i); a && a->align > 4) over_aligned = true;
  const vmir::PhysReg frame = over_aligned ? vmir::PhysReg::a(6) : vmir::PhysReg::a(5);
  const std::int32_t first = over_aligned ? 0 : 8;
  std::uint32_t data_limit = f.conv == IrCallConv::Fastcall ? 2 : f.conv == IrCallConv::PureC ? 3 : 0;
  // A function with named parameter registers takes exactly those from
  // registers and every other parameter from the stack, as its callers pass
  // them; the convention's own register parameters are off.
  const bool named_regs = !f.param_regs.empty();
  bool reg_params = data_limit != 0 && !named_regs;
  std::int32_t offset = 0;
  std::uint32_t data_seen = 0, ptr_seen = 0;
  auto slot = [&](std::int32_t bytes) {
    VmOperand o = VmOperand::machine(m680x0::ea::AddrDisp{frame.num, static_cast<std::int16_t>(first + offset)});
    offset += bytes;
    return o;
  };
  for (const auto& p : f.params) {
    if (named_regs)
      if (auto it = f.param_regs.find(p.id); it != f.param_regs.end())
        if (auto r = named_register(it->second, st.settings.fpu >= 2)) {
          VReg dst;
          if (p.ty == IrType::Ptr) dst = st.counter.fresh(st.facts.data_bank_pointers.contains(p.id) ? RegClass::Data
                                                                                                    : RegClass::Addr);
          else dst = st.counter.fresh(r->bank == vmir::PhysReg::fp(0).bank ? RegClass::Float : RegClass::Data);
          st.value_regs[p.id] = dst;
          const InstrKind kind = dst.reg_class() == RegClass::Addr ? InstrKind::Movea : InstrKind::Move;
          const std::optional<Size> size = r->bank == vmir::PhysReg::fp(0).bank ? std::nullopt : std::optional<Size>(Size::Long);
          out.push_back(vmir::make_instr(kind, size, VmOperand::reg(VReg::phys(*r)), VmOperand::reg(dst)));
          if (p.ty == IrType::Ptr) ++ptr_seen;
          else ++data_seen;
          continue;
        }
    if (p.ty == IrType::Ptr) {
      bool data = st.facts.data_bank_pointers.contains(p.id);
      VReg r = st.counter.fresh(data ? RegClass::Data : RegClass::Addr);
      st.value_regs[p.id] = r;
      VmOperand src = reg_params && ptr_seen < 2 ? VmOperand::reg(VReg::phys(vmir::PhysReg::a(static_cast<std::uint8_t>(ptr_seen))))
                                                 : slot(4);
      out.push_back(vmir::make_instr(data ? InstrKind::Move : InstrKind::Movea, Size::Long, src, VmOperand::reg(r)));
      ++ptr_seen;
    } else if (takes_pair(p.ty, st.settings.fpu)) {
      VReg h = st.counter.fresh(RegClass::Data), l = st.counter.fresh(RegClass::Data);
      st.pair_regs[p.id] = {h, l};
      VmOperand hi = slot(8);
      out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, hi, VmOperand::reg(h)));
      out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, *vmir::operand_with_offset(hi, 4), VmOperand::reg(l)));
    } else if (p.ty == IrType::F32 || p.ty == IrType::F64 || p.ty == IrType::F80) {
      bool fpu = st.settings.fpu >= 2;
      VReg r = st.counter.fresh(fpu ? RegClass::Float : RegClass::Data);
      st.value_regs[p.id] = r;
      std::int32_t bytes = p.ty == IrType::F32 ? 4 : p.ty == IrType::F64 ? 8 : 12;
      std::optional<Size> size = Size::Long;
      if (fpu) size = p.ty == IrType::F32 ? std::optional<Size>(Size::Long)
                      : p.ty == IrType::F64 ? std::nullopt : std::optional<Size>(Size::Byte);
      out.push_back(vmir::make_instr(InstrKind::Move, size, slot(bytes), VmOperand::reg(r)));
    } else {
      VReg r = st.counter.fresh(RegClass::Data);
      st.value_regs[p.id] = r;
      bool narrow = p.ty == IrType::I8 || p.ty == IrType::I16 || p.ty == IrType::U8 || p.ty == IrType::U16;
      if (reg_params && data_seen < data_limit) {
        out.push_back(vmir::make_instr(InstrKind::Move, move_size(p.ty),
                                       VmOperand::reg(VReg::phys(vmir::PhysReg::d(static_cast<std::uint8_t>(data_seen)))),
                                       VmOperand::reg(r)));
      } else if (narrow && (f.conv == IrCallConv::PureC || f.conv == IrCallConv::PureCCdecl)) {
        out.push_back(vmir::make_instr(InstrKind::Move, Size::Word, slot(2), VmOperand::reg(r)));
      } else {
        out.push_back(vmir::make_instr(InstrKind::Move, Size::Long, slot(4), VmOperand::reg(r)));
      }
      ++data_seen;
    }
  }
  return out;
}

namespace {

// The copy source of a single-register phi input: its register, or the
// register and displacement of its folded address.
bool phi_value_source(FunctionState& st, ValId v, IrType ty, VReg dst, std::vector<VmInstr>& body,
                      std::vector<EdgeCopy>& copies) {
  if (auto it = st.value_regs.find(v); it != st.value_regs.end()) {
    copies.push_back({VmOperand::reg(it->second), dst, ty});
    return true;
  }
  auto fold = st.facts.displacement_folds.find(v);
  if (fold == st.facts.displacement_folds.end()) {
    set_bailout_reason("phi-edge-unmapped-val");
    return false;
  }
  std::int64_t d = fold->second.displacement;
  IrOperand base = fold->second.base;
  std::optional<VReg> reg;
  while (base.is_value()) {
    if (auto it = st.value_regs.find(base.id()); it != st.value_regs.end()) {
      reg = it->second;
      break;
    }
    auto next = st.facts.displacement_folds.find(base.id());
    if (next == st.facts.displacement_folds.end()) {
      set_bailout_reason("phi-edge-ptr-mreg-miss");
      return false;
    }
    d += next->second.displacement;
    base = next->second.base;
  }
  if (!reg) {
    copies.push_back({VmOperand::imm(static_cast<std::int32_t>(base.constant() + d)), dst, ty});
    return true;
  }
  if (d == 0) {
    copies.push_back({VmOperand::reg(*reg), dst, ty});
  } else if (d < -32768 || d > 32767) {
    VReg t = st.counter.fresh(RegClass::Addr);
    body.push_back(vmir::make_instr(InstrKind::Movea, Size::Long, VmOperand::reg(*reg), VmOperand::reg(t)));
    body.push_back(vmir::make_instr(InstrKind::Adda, Size::Long, VmOperand::imm(static_cast<std::int32_t>(d)),
                                    VmOperand::reg(t)));
    copies.push_back({VmOperand::reg(t), dst, ty});
  } else {
    copies.push_back({VmOperand::disp(*reg, static_cast<std::int16_t>(d)), dst, ty});
  }
  return true;
}

bool phi_copies(FunctionState& st, const IrBlock& b, std::vector<VmInstr>& body, std::vector<EdgeCopy>& copies) {
  std::vector<BlockId> succs = ir::successors(b.term);
  std::sort(succs.begin(), succs.end());
  succs.erase(std::unique(succs.begin(), succs.end()), succs.end());
  for (BlockId s : succs) {
    auto slots = st.phi_table.find(s);
    if (slots == st.phi_table.end()) continue;
    for (const PhiSlot& slot : slots->second) {
      auto in = slot.incoming.end();
      if (!slot.first_from.empty()) {
        if (auto k = slot.first_from.find(b.id); k != slot.first_from.end()) in = slot.incoming.begin() + k->second;
      } else {
        in = std::find_if(slot.incoming.begin(), slot.incoming.end(),
                          [&](const PhiIncoming& x) { return x.block == b.id; });
      }
      if (in == slot.incoming.end()) continue;
      const IrOperand& v = in->value;
      if (v.is_const()) {
        auto c = static_cast<std::uint64_t>(v.constant());
        if (slot.second) {
          copies.push_back({VmOperand::imm(static_cast<std::int32_t>(c >> 32)), slot.first, IrType::I32});
          copies.push_back({VmOperand::imm(static_cast<std::int32_t>(c)), *slot.second, IrType::I32});
        } else {
          copies.push_back({VmOperand::imm(static_cast<std::int32_t>(c)), slot.first, slot.ty});
        }
        continue;
      }
      if (slot.second) {
        auto it = st.pair_regs.find(v.id());
        if (it == st.pair_regs.end()) {
          set_bailout_reason("phi-edge-pair-unmapped-val");
          return false;
        }
        copies.push_back({VmOperand::reg(it->second.first), slot.first, IrType::I32});
        copies.push_back({VmOperand::reg(it->second.second), *slot.second, IrType::I32});
        continue;
      }
      if (!phi_value_source(st, v.id(), slot.ty, slot.first, body, copies)) return false;
    }
  }
  return true;
}

// The values the terminator of b will read.
std::vector<ValId> terminator_values(const FunctionState& st, const IrBlock& b) {
  std::vector<IrOperand> ops;
  if (auto* br = std::get_if<term::Br>(&b.term); br && br->cond.is_value()) {
    if (auto fc = st.facts.fused_compares.find(br->cond.id()); fc != st.facts.fused_compares.end()) {
      ops.push_back(fc->second.lhs);
      ops.push_back(fc->second.rhs);
    } else {
      ops.push_back(br->cond);
    }
    if (auto bt = st.facts.bit_test_branches.find(br->cond.id());
        bt != st.facts.bit_test_branches.end() && bt->second.form == 1)
      ops.push_back(bt->second.operand);
  }
  if (auto* sw = std::get_if<term::Switch>(&b.term)) ops.push_back(sw->val);
  if (auto sn = st.facts.switch_narrowing.find(b.id); sn != st.facts.switch_narrowing.end())
    ops.push_back(sn->second.source);
  std::vector<ValId> out;
  for (const auto& o : ops)
    if (o.is_value()) out.push_back(o.id());
  return out;
}

std::string terminator_detail(const FunctionState& st, const IrBlock& b, const ValueRegs& regs) {
  const auto& br = std::get<term::Br>(b.term);
  std::string cmp = "None", ops = "[";
  if (auto fc = st.facts.fused_compares.find(br.cond.id()); fc != st.facts.fused_compares.end()) {
    const FusedCompare& c = fc->second;
    cmp = fmt::format("Some(FusedCompare {{ lhs: {}, ty: {}, op: {}, rhs: {} }})", ir::debug_operand(c.lhs),
                      ir::type_debug_name(c.ty), ir::binop_debug(c.op), ir::debug_operand(c.rhs));
    bool first = true;
    for (const IrOperand& o : {c.lhs, c.rhs}) {
      if (!o.is_value()) continue;
      ops += fmt::format("{}(ValId({}), {}, {})", first ? "" : ", ", o.id(), regs.contains(o.id()),
                         st.facts.folded_values.contains(o.id()));
      first = false;
    }
  }
  ops += "]";
  return fmt::format("function '{}', block BlockId({}), {}; comparison {}; operand (value, mapped, folded-address): {}",
                     st.func->name, b.id, ir::debug_terminator(b.term), cmp, ops);
}

}  // namespace

std::optional<std::vector<VmBlock>> select_blocks(FunctionState& st) {
  const IrFunction& f = *st.func;
  const std::size_t n = f.blocks.size();
  // Fall-through follows the layout order the emitter uses, so a branch is
  // left out only where the next block in the emitted text is its target.
  st.layout_next.assign(n, std::nullopt);
  const std::vector<std::size_t> layout = layout::order_blocks_or_identity(f);
  for (std::size_t i = 0; i + 1 < layout.size(); ++i)
    if (layout[i] < n) st.layout_next[layout[i]] = layout[i + 1];
  std::vector<VmBlock> blocks(n);
  for (std::size_t pos : st.order) {
    const IrBlock& b = f.blocks[pos];
    std::vector<VmInstr> list;
    if (pos == 0) list = entry_parameter_moves(st);
    auto body = select_block(st, pos);
    if (!body) return std::nullopt;
    list.insert(list.end(), std::make_move_iterator(body->begin()), std::make_move_iterator(body->end()));
    set_bailout_reason("select-edge-or-term");
    set_bailout_reason("select-phi-edge-copy");
    std::vector<EdgeCopy> copies;
    if (!phi_copies(st, b, list, copies)) return std::nullopt;
    // Save a register the terminator reads before a copy overwrites it. The
    // terminator reads only its own operands, so the private maps hold just
    // those values; nothing here costs more than the block's own size.
    std::vector<ValId> tvals = terminator_values(st, b);
    VRegSet term_reads;
    for (ValId v : tvals) {
      if (auto it = st.value_regs.find(v); it != st.value_regs.end()) term_reads.insert(it->second);
      if (auto it = st.pair_regs.find(v); it != st.pair_regs.end()) {
        term_reads.insert(it->second.first);
        term_reads.insert(it->second.second);
      }
    }
    std::optional<ValueRegs> own_regs;
    std::optional<PairRegs> own_pairs;
    std::vector<EdgeCopy> pre;
    VRegSet saved;
    for (const EdgeCopy& c : copies) {
      if (!term_reads.contains(c.dst) || c.src.as_reg() == c.dst || saved.contains(c.dst)) continue;
      saved.insert(c.dst);
      VReg t = st.counter.fresh(c.dst.reg_class());
      pre.push_back({VmOperand::reg(c.dst), t, c.ty});
      if (!own_regs) {
        own_regs.emplace();
        own_pairs.emplace();
        for (ValId v : tvals) {
          if (auto it = st.value_regs.find(v); it != st.value_regs.end()) (*own_regs)[v] = it->second;
          if (auto it = st.pair_regs.find(v); it != st.pair_regs.end()) (*own_pairs)[v] = it->second;
        }
      }
      for (auto& [v, r] : *own_regs)
        if (r == c.dst) r = t;
      for (auto& [v, pr] : *own_pairs) {
        if (pr.first == c.dst) pr.first = t;
        if (pr.second == c.dst) pr.second = t;
      }
    }
    auto pre_instrs = sequence_copies(std::move(pre), st.counter);
    list.insert(list.end(), pre_instrs.begin(), pre_instrs.end());
    auto copy_instrs = sequence_copies(std::move(copies), st.counter);
    list.insert(list.end(), copy_instrs.begin(), copy_instrs.end());
    const ValueRegs& tregs = own_regs ? *own_regs : st.value_regs;
    const PairRegs& tpairs = own_pairs ? *own_pairs : st.pair_regs;
    auto term = select_terminator(st, pos, list, tregs, tpairs);
    if (!term) {
      if (auto* br = std::get_if<term::Br>(&b.term); br && br->cond.is_value() && br->then_bb != br->else_bb)
        set_bailout_detail(terminator_detail(st, b, tregs));
      return std::nullopt;
    }
    std::uint32_t line = 0;
    if (auto it = f.term_lines.find(pos); it != f.term_lines.end()) line = it->second;
    for (auto& i : term->instrs) {
      if (i.line == 0) i.line = line;
      list.push_back(std::move(i));
    }
    VmBlock& out = blocks[pos];
    out.instrs = std::move(list);
    out.succs = std::move(term->succs);
    if (st.branch_targets.contains(b.id)) out.label = machine::MachineSymbol::local(b.id);
    out.terminator = vmir::BlockTerminator{static_cast<std::uint8_t>(b.term.index()), line};
  }
  return blocks;
}

}  // namespace cc_core::vmir_select
