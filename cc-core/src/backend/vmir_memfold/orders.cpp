// Small orders and filters of the folding steps: which stores of a block
// may land anywhere and which land in the function's own frame, the
// removal of symbol leas whose register nobody reads, a count of shared
// registers by class, the records of load descriptors and the stable
// order of return-path records.
//
// The two store marks walk a block once and decide each instruction's
// mark before they learn what it defines, so an instruction that both
// stores through a register and redefines it is judged by the old value.
#include <algorithm>

#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace op = vmir::op;
using m680x0::InstrKind;

namespace {

const VReg kFrameBase = VReg::phys(vmir::PhysReg::a(5));

// No raw text, no size suffix, and no register list, flag words or marker.
bool is_plain_lea(const VmInstr& in) {
  return in.kind == InstrKind::Lea && !in.text && !in.size && in.constraints.empty() && in.clobbers == 0 &&
         in.uses == 0 && !in.marked;
}

bool is_symbol_operand(const std::optional<VmOperand>& o) {
  const auto* m = o ? o->as<op::Machine>() : nullptr;
  return m && std::holds_alternative<op::Sym>(m->op);
}

// A lea whose source is a symbol address: the symbol as the source
// operand, or an absent or immediate source with the symbol as target.
bool loads_symbol_address(const VmInstr& in) {
  if (is_symbol_operand(in.src)) return true;
  return (!in.src || in.src->as_imm()) && in.target && in.target->kind == machine::MachineSymbol::Kind::Global;
}

std::optional<VReg> virtual_destination(const VmInstr& in) {
  const auto r = in.dst ? in.dst->as_reg() : std::nullopt;
  if (!r || !r->is_virtual()) return std::nullopt;
  return r;
}

// The base and displacement of a destination in memory through one
// register, with or without a 16-bit displacement.
std::optional<std::pair<VReg, std::int32_t>> register_memory(const std::optional<VmOperand>& o) {
  if (!o) return std::nullopt;
  if (const auto* x = o->as<op::Ind>()) return std::pair{x->base, std::int32_t{0}};
  if (const auto* x = o->as<op::Disp>()) return std::pair{x->base, std::int32_t{x->disp}};
  return std::nullopt;
}

std::optional<std::int16_t> negative_frame_displacement(const std::optional<VmOperand>& o) {
  const auto* x = o ? o->as<op::Disp>() : nullptr;
  if (!x || !(x->base == kFrameBase) || x->disp >= 0) return std::nullopt;
  return x->disp;
}

}  // namespace

std::vector<char> mark_wild_pointer_stores(const std::vector<VmInstr>& instrs, VRegSet& wild) {
  std::vector<char> marks;
  marks.reserve(instrs.size());
  vmir::UsesDefs ud;
  for (const VmInstr& in : instrs) {
    const auto through = register_memory(in.dst);
    marks.push_back((through && wild.contains(through->first)) || is_symbol_operand(in.dst));
    vmir::instr_uses_defs_into(in, ud);
    for (const VReg& d : ud.defs) wild.insert(d);
    if (is_plain_lea(in) && loads_symbol_address(in))
      if (const auto d = virtual_destination(in)) wild.erase(*d);
  }
  return marks;
}

std::vector<char> mark_local_slot_stores(const std::vector<VmInstr>& instrs, vmir::VRegMap<std::int32_t>& frame_offsets) {
  std::vector<char> marks;
  marks.reserve(instrs.size());
  vmir::UsesDefs ud;
  for (const VmInstr& in : instrs) {
    bool mark = false;
    if (const auto through = register_memory(in.dst)) {
      if (through->first == kFrameBase) {
        mark = negative_frame_displacement(in.dst).has_value();
      } else if (const auto it = frame_offsets.find(through->first); it != frame_offsets.end()) {
        mark = std::int64_t{through->second} + it->second < 0;
      }
    }
    marks.push_back(mark);
    vmir::instr_uses_defs_into(in, ud);
    for (const VReg& d : ud.defs) frame_offsets.erase(d);
    if (is_plain_lea(in))
      if (const auto d = negative_frame_displacement(in.src))
        if (const auto v = virtual_destination(in)) frame_offsets.insert_or_assign(*v, std::int32_t{*d});
  }
  return marks;
}

void remove_dead_symbol_leas(std::vector<VmInstr>& instrs, const VRegSet& dead) {
  if (dead.empty()) return;
  std::erase_if(instrs, [&](const VmInstr& in) {
    if (in.kind != InstrKind::Lea || in.text || (in.src && !in.src->as_imm()) || !in.target ||
        in.target->kind != machine::MachineSymbol::Kind::Global)
      return false;
    const auto d = virtual_destination(in);
    return d && dead.contains(*d);
  });
}

RegisterClassCounts count_registers_by_class(const VRegSet& a, const VRegSet& b, std::span<const VReg> excluded) {
  RegisterClassCounts n;
  for (const VReg& r : a) {
    if (!b.contains(r) || std::find(excluded.begin(), excluded.end(), r) != excluded.end()) continue;
    if (r.is_virtual()) {
      switch (r.reg_class()) {
        case RegClass::Data: ++n.data; break;
        case RegClass::Addr: ++n.addr; break;
        case RegClass::Float: ++n.fp; break;
      }
      continue;
    }
    const vmir::PhysReg p = r.phys_reg();
    if (p.bank == 0) ++n.data;
    else if (p.bank == 2) ++n.fp;
    else if (p.num < 5) ++n.addr;  // a5, a6 and a7 belong to the frame and the stack
  }
  return n;
}

std::vector<LoadRecord> load_descriptor_records(std::span<const LoadDescriptor> descriptors,
                                                const std::vector<VmInstr>& instrs) {
  std::vector<LoadRecord> out;
  out.reserve(descriptors.size());
  for (const LoadDescriptor& d : descriptors) {
    if (d.position >= instrs.size()) ir::internal_error("load descriptor past its instruction list");
    out.push_back({d.operand, instrs[d.position].volatile_access, d.flag});
  }
  return out;
}

void sort_return_path_records(std::vector<ReturnPathRecord>& records) {
  const auto key = [](const ReturnPathRecord& r) {
    if (r.second.empty()) ir::internal_error("return-path record without its second list");
    return r.second.front().second;
  };
  for (const ReturnPathRecord& r : records) key(r);
  const auto before = [&](const ReturnPathRecord& x, const ReturnPathRecord& y) { return key(x) < key(y); };
  if (records.size() <= 20) {
    // Few records: insertion, which moves a record only past larger keys.
    for (std::size_t i = 1; i < records.size(); ++i)
      for (std::size_t j = i; j > 0 && before(records[j], records[j - 1]); --j) std::swap(records[j], records[j - 1]);
    return;
  }
  std::stable_sort(records.begin(), records.end(), before);
}

}  // namespace cc_core::vmir_memfold
