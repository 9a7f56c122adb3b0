// Folds the spilling driver asks for: a value loaded once and read only by
// register arithmetic, compares, tests and pushes later in its block can be
// read from its memory at each use, so the register is not needed at all.
//
// Two guards go beyond the bare shape test. A flag reader between the load
// and its first use would lose the flags the load set, so such a load stays.
// A volatile load read more than once stays too: folding it would read the
// device as often as the value is used.
#include <algorithm>

#include "backend/codegen/instr_cost.hpp"
#include "backend/mi_size/mi_size.hpp"
#include "backend/vmir/vmir_bind.hpp"
#include "backend/vmir_memfold/memfold.hpp"

namespace cc_core::vmir_memfold {

namespace {

using m680x0::InstrKind;
namespace op = vmir::op;
using vmir::VRegMap;

const VReg kSp = VReg::phys(vmir::PhysReg::a(7));

bool plain_shape(const VmInstr& in) { return !in.marked && !in.text; }

// The register of a destination operand that is a register and nothing else.
std::optional<VReg> dst_register(const VmInstr& in) { return in.dst ? in.dst->as_reg() : std::nullopt; }

// Where one register is defined and read, walking the blocks in order.
struct Refs {
  std::uint32_t defs = 0;
  std::size_t def_block = 0, def_index = 0;
  std::vector<std::pair<std::size_t, std::size_t>> uses;
};

// True when the instruction at index i reads r in one of the forms a memory
// operand can take instead.
bool foldable_use(const VmInstr& in, const VReg& r) {
  if (alu_register_source(in) == r) return dst_register(in) != r;
  if (pushed_register(in) == r) return true;
  if ((in.kind == InstrKind::Tst || in.kind == InstrKind::Cmpi) && plain_shape(in) && dst_register(in) == r)
    return !in.src || !in.src->as_reg() || *in.src->as_reg() != r;
  return false;
}

// Per block, the definitions of each instruction, when a caller keeps them.
using DefsCache = std::vector<std::vector<std::vector<VReg>>>;

// `clear(block, from, to, regs)` tells whether nothing strictly between
// from and to in the block stands in the way of reading memory addressed
// through regs at to instead of at from (`span_is_clear` without the uses).
template <class Clear>
std::optional<FoldSite> site_from(const VmFunction& fn, const VReg& r, const Refs& refs, Clear clear) {
  if (refs.defs != 1 || refs.uses.empty()) return std::nullopt;
  for (const auto& [b, i] : refs.uses)
    if (b != refs.def_block) return std::nullopt;
  const auto& instrs = fn.blocks[refs.def_block].instrs;
  const VmInstr& def = instrs[refs.def_index];
  if (!is_plain_load(def) || !def.src || dst_register(def) != r) return std::nullopt;
  switch (def.src->tag()) {
    case VmOperand::Tag::PostInc:
    case VmOperand::Tag::PreDec:
    case VmOperand::Tag::Indexed: return std::nullopt;
    default: break;
  }
  if (def.volatile_access && refs.uses.size() > 1) return std::nullopt;
  std::size_t last = 0;
  for (const auto& [b, i] : refs.uses) {
    const VmInstr& use = instrs[i];
    if (i <= refs.def_index || !foldable_use(use, r) || use.size != def.size) return std::nullopt;
    last = std::max(last, i);
  }
  const std::vector<VReg> regs = operand_registers(*def.src);
  if (!clear(refs.def_block, refs.def_index, last, regs)) return std::nullopt;
  for (std::size_t i = refs.def_index + 1; i < refs.uses.front().second; ++i)
    if (reads_condition_codes(instrs[i])) return std::nullopt;
  FoldSite site;
  site.block = refs.def_block;
  site.def_index = refs.def_index;
  site.source = def.src->clone();
  for (const auto& [b, i] : refs.uses) site.uses.push_back(i);
  return site;
}

// Enters one instruction's definitions and uses of the registers `wanted`
// accepts.
template <class Wanted>
void gather_instr(VRegMap<Refs>& out, std::size_t b, std::size_t i, std::span<const VReg> defs,
                  std::span<const VReg> uses, Wanted& wanted) {
  for (std::size_t j = 0; j < defs.size(); ++j) {
    const VReg& d = defs[j];
    if (!wanted(d) || std::find(defs.begin(), defs.begin() + j, d) != defs.begin() + j) continue;
    Refs& rec = out[d];
    if (rec.defs++ == 0) {
      rec.def_block = b;
      rec.def_index = i;
    }
  }
  for (const VReg& u : uses) {
    if (!wanted(u)) continue;
    Refs& rec = out[u];
    if (rec.uses.empty() || rec.uses.back() != std::pair{b, i}) rec.uses.emplace_back(b, i);
  }
}

// Gathers the definitions and uses of the registers `wanted` accepts.
// When `cache` is given it receives every instruction's definitions.
template <class Wanted>
VRegMap<Refs> gather(const VmFunction& fn, Wanted wanted, DefsCache* cache = nullptr) {
  VRegMap<Refs> out;
  if (cache) cache->assign(fn.blocks.size(), {});
  vmir::UsesDefs ud;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    const auto& instrs = fn.blocks[b].instrs;
    if (cache) (*cache)[b].reserve(instrs.size());
    for (std::size_t i = 0; i < instrs.size(); ++i) {
      vmir::instr_uses_defs_into(instrs[i], ud);
      if (cache) (*cache)[b].push_back(ud.defs);
      gather_instr(out, b, i, ud.defs, ud.uses, wanted);
    }
  }
  return out;
}

// The same from lists a caller keeps.
template <class Wanted>
VRegMap<Refs> gather_from(const VmFunction& fn, Wanted wanted,
                          const std::function<const InstrRegisterLists&(std::size_t)>& lists_of) {
  VRegMap<Refs> out;
  for (std::size_t b = 0; b < fn.blocks.size(); ++b) {
    const InstrRegisterLists& lists = lists_of(b);
    for (std::size_t i = 0; i < fn.blocks[b].instrs.size(); ++i)
      gather_instr(out, b, i, lists.defs(i), lists.uses(i), wanted);
  }
  return out;
}

}  // namespace

std::optional<VReg> alu_register_source(const VmInstr& in) {
  switch (in.kind) {
    case InstrKind::Add: case InstrKind::Sub: case InstrKind::And: case InstrKind::Or:
    case InstrKind::Mulu: case InstrKind::Muls: case InstrKind::Cmp: break;
    default: return std::nullopt;
  }
  if (!plain_shape(in) || !dst_register(in) || !in.src) return std::nullopt;
  auto s = in.src->as_reg();
  if (!s || !s->is_virtual()) return std::nullopt;
  return s;
}

std::optional<VReg> pushed_register(const VmInstr& in) {
  if (in.kind != InstrKind::Move || !plain_shape(in) || !in.src || !in.dst) return std::nullopt;
  auto* p = in.dst->as<op::PreDec>();
  if (!p || p->base != kSp) return std::nullopt;
  auto s = in.src->as_reg();
  if (!s || !s->is_virtual()) return std::nullopt;
  return s;
}

std::optional<FoldSite> collect_foldable_uses(const VmFunction& fn, std::uint32_t index, RegClass cls) {
  const VReg r = VReg::virt(index, cls);
  VRegMap<Refs> refs = gather(fn, [&](const VReg& v) { return v == r; });
  auto it = refs.find(r);
  if (it == refs.end()) return std::nullopt;
  return site_from(fn, r, it->second, [&](std::size_t b, std::size_t from, std::size_t to, std::span<const VReg> regs) {
    return span_is_clear(fn.blocks[b].instrs, from, to, regs, false);
  });
}

vmir::VRegMap<FoldSite> collect_all_foldable_uses(const VmFunction& fn, RegClass cls) {
  const auto c = static_cast<std::uint8_t>(cls);
  DefsCache cache;
  VRegMap<Refs> refs = gather(fn, [&](const VReg& v) { return v.is_virtual() && v.cls == c; }, &cache);
  VRegMap<FoldSite> out;
  for (const auto& [r, rec] : refs)
    if (auto site = site_from(fn, r, rec, [&](std::size_t b, std::size_t from, std::size_t to, std::span<const VReg> regs) {
          return span_is_clear(fn.blocks[b].instrs, from, to, regs, false, cache[b]);
        }))
      out.emplace(r, std::move(*site));
  return out;
}

std::optional<std::size_t> first_foldable(const VmFunction& fn, RegClass cls, std::span<const VReg> regs) {
  auto found = first_fold_site(fn, cls, regs);
  if (!found) return std::nullopt;
  return found->first;
}

namespace {

std::optional<std::pair<std::size_t, FoldSite>> first_site(
    const VmFunction& fn, RegClass cls, std::span<const VReg> regs,
    const std::function<const InstrRegisterLists&(std::size_t)>* lists_of) {
  if (regs.empty()) return std::nullopt;
  const auto c = static_cast<std::uint8_t>(cls);
  // Only the registers asked about are counted: a register's record does
  // not depend on the others'.
  std::vector<char> asked;
  for (const VReg& r : regs) {
    if (r.index >= asked.size()) asked.resize(std::size_t{r.index} + 1, 0);
    asked[r.index] = 1;
  }
  auto wanted = [&](const VReg& v) {
    return v.is_virtual() && v.cls == c && v.index < asked.size() && asked[v.index];
  };
  VRegMap<Refs> refs = lists_of ? gather_from(fn, wanted, *lists_of) : gather(fn, wanted);
  if (lists_of) {
    // The kept lists hold every instruction's definitions.
    auto clear = [&](std::size_t b, std::size_t from, std::size_t to, std::span<const VReg> regs) {
      return span_is_clear(fn.blocks[b].instrs, from, to, regs, (*lists_of)(b));
    };
    for (std::size_t k = 0; k < regs.size(); ++k) {
      auto it = refs.find(regs[k]);
      if (it == refs.end()) continue;
      if (auto site = site_from(fn, regs[k], it->second, clear)) return std::pair{k, std::move(*site)};
    }
    return std::nullopt;
  }
  // Definitions are made only for the instructions a span asks about, and
  // each once.
  DefsCache cache(fn.blocks.size());
  std::vector<std::vector<char>> made(fn.blocks.size());
  auto known = [&](std::size_t b, std::size_t from, std::size_t to) {
    const auto& instrs = fn.blocks[b].instrs;
    auto& defs = cache[b];
    if (defs.size() != instrs.size()) {
      defs.resize(instrs.size());
      made[b].assign(instrs.size(), 0);
    }
    vmir::UsesDefs ud;
    for (std::size_t i = from + 1; i < to; ++i) {
      if (made[b][i]) continue;
      vmir::instr_uses_defs_into(instrs[i], ud);
      defs[i] = ud.defs;
      made[b][i] = 1;
    }
    return std::span<const std::vector<VReg>>(defs);
  };
  auto clear = [&](std::size_t b, std::size_t from, std::size_t to, std::span<const VReg> watched) {
    return span_is_clear(fn.blocks[b].instrs, from, to, watched, false, known(b, from, to));
  };
  for (std::size_t k = 0; k < regs.size(); ++k) {
    auto it = refs.find(regs[k]);
    if (it == refs.end()) continue;
    if (auto site = site_from(fn, regs[k], it->second, clear)) return std::pair{k, std::move(*site)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::size_t, FoldSite>> first_fold_site(const VmFunction& fn, RegClass cls,
                                                                std::span<const VReg> regs) {
  return first_site(fn, cls, regs, nullptr);
}

std::optional<std::pair<std::size_t, FoldSite>> first_fold_site(
    const VmFunction& fn, RegClass cls, std::span<const VReg> regs,
    const std::function<const InstrRegisterLists&(std::size_t)>& lists_of) {
  return first_site(fn, cls, regs, &lists_of);
}

std::optional<std::pair<std::size_t, FoldSite>> first_fold_site(
    const VmFunction& fn, RegClass cls, std::span<const VReg> regs, const RegisterRefIndex& index,
    const std::function<const InstrRegisterLists&(std::size_t)>& lists_of) {
  const auto c = static_cast<std::uint8_t>(cls);
  auto clear = [&](std::size_t b, std::size_t from, std::size_t to, std::span<const VReg> watched) {
    return span_is_clear(fn.blocks[b].instrs, from, to, watched, lists_of(b));
  };
  Refs rec;
  for (std::size_t k = 0; k < regs.size(); ++k) {
    if (!regs[k].is_virtual() || regs[k].cls != c) continue;
    const auto refs = index.refs(regs[k]);
    if (refs.empty()) continue;
    rec.defs = 0;
    rec.uses.clear();
    // A second definition, or a use not after the definition in its
    // block, leaves no site, so the rest of a long list is not read.
    bool ruled_out = false;
    for (const RegisterRefIndex::Ref& ref : refs) {
      const std::size_t pos = index.position(ref);
      if (ref.def && rec.defs++ == 0) {
        rec.def_block = ref.block;
        rec.def_index = pos;
      }
      if (rec.defs > 1 || (ref.use && (rec.defs == 0 || ref.def || ref.block != rec.def_block))) {
        ruled_out = true;
        break;
      }
      if (ref.use) rec.uses.emplace_back(ref.block, pos);
    }
    if (ruled_out) continue;
    if (auto site = site_from(fn, regs[k], rec, clear)) return std::pair{k, std::move(*site)};
  }
  return std::nullopt;
}

VmFunction substitute_operand_at_uses(const VmFunction& fn, const FoldSite& site) {
  VmFunction out = fn;
  substitute_operand_at_uses_in_place(out, site);
  return out;
}

void substitute_operand_at_uses_in_place(VmFunction& fn, const FoldSite& site) {
  auto& instrs = fn.blocks.at(site.block).instrs;
  const bool volatile_def = instrs.at(site.def_index).volatile_access;
  for (std::size_t i : site.uses) {
    VmInstr& use = instrs.at(i);
    if (use.kind == InstrKind::Tst || use.kind == InstrKind::Cmpi) use.dst = site.source.clone();
    else use.src = site.source.clone();
    use.volatile_access = use.volatile_access || volatile_def;
  }
  instrs.erase(instrs.begin() + static_cast<std::ptrdiff_t>(site.def_index));
}

std::optional<std::uint32_t> encoded_length(std::uint8_t timing_model, const machine::MiInstr& mi) {
  (void)timing_model;  // one size model serves every CPU
  return mi_size::encoded_length(mi);
}

// A volatile load nobody reads must still read its device, but it needs no
// register to do so: a test of the same memory reads it too. The test is
// taken only where it is neither longer nor slower than the load, measured
// with the load's registers bound to stand-ins.
bool fold_move_if_cheaper(VmFunction& fn, std::uint32_t index, RegClass cls, std::uint8_t timing_model) {
  if (cls != RegClass::Data || timing_model != 0) return false;
  const VReg r = VReg::virt(index, cls);
  VRegMap<Refs> refs = gather(fn, [&](const VReg& v) { return v == r; });
  auto it = refs.find(r);
  if (it == refs.end() || !it->second.uses.empty() || it->second.defs != 1) return false;
  VmInstr& def = fn.blocks.at(it->second.def_block).instrs.at(it->second.def_index);
  if (def.kind != InstrKind::Move || !def.volatile_access || !def.size || dst_register(def) != r) return false;
  if (def.target || def.text || def.opaque || def.cond || def.soft_float || def.compare || def.marked ||
      def.reads_dst || !def.constraints.empty() || def.clobbers != 0 || def.uses != 0 || !def.src)
    return false;
  switch (def.src->tag()) {
    case VmOperand::Tag::Ind:
    case VmOperand::Tag::PostInc:
    case VmOperand::Tag::PreDec:
    case VmOperand::Tag::Disp: break;
    case VmOperand::Tag::Machine: {
      const auto& o = def.src->as<op::Machine>()->op;
      if (!std::holds_alternative<m680x0::ea::AbsShort>(o) && !std::holds_alternative<m680x0::ea::AbsLong>(o))
        return false;
      break;
    }
    default: return false;
  }
  vmir::Assignment stand_ins;
  for (const VReg& v : operand_registers(*def.src)) {
    if (v.is_phys()) continue;
    if (v.reg_class() != RegClass::Addr) return false;
    stand_ins[v] = vmir::PhysReg::a(0);
  }
  stand_ins[r] = vmir::PhysReg::d(0);
  VmInstr test = def;
  test.kind = InstrKind::Tst;
  test.dst = std::move(test.src);
  test.src.reset();
  auto bound_load = vmir::bind_instr_registers(def, stand_ins);
  auto bound_test = vmir::bind_instr_registers(test, stand_ins);
  if (!bound_load || !bound_test) return false;
  const codegen::InstrCost load_cost = codegen::instruction_cost(bound_load.value(), timing_model);
  const codegen::InstrCost test_cost = codegen::instruction_cost(bound_test.value(), timing_model);
  if (!load_cost.cycles.is_known() || !test_cost.cycles.is_known()) return false;
  if (load_cost.extension || test_cost.extension) return false;
  auto load_len = encoded_length(timing_model, bound_load.value());
  auto test_len = encoded_length(timing_model, bound_test.value());
  if (!load_len || !test_len) return false;
  if (*test_len > *load_len || test_cost.cycles.amount > load_cost.cycles.amount) return false;
  def = std::move(test);
  return true;
}

}  // namespace cc_core::vmir_memfold
