// The routines every selector shares: type facts, constant fitting, operand
// mapping, and the binding of results (with copies into registers the
// function selector handed out in advance).
#include "backend/vmir_select/select_shared.hpp"

#include "cc-core/ir/ir.hpp"

namespace cc_core::vmir_select {

namespace {

// Answers questions about IR types and operands, and records which register holds each IR value.
// Lookups keep no state of their own: the definition index, the register maps and the instruction
// list all belong to the caller and are passed in. The definition index is rebuilt when the
// function it describes appears to have changed. The first register bound to a value stays its
// home, and a later result is copied there by instructions appended to the list. An operand
// without a register gives an empty optional, which lets a selector give up.
constexpr std::string_view kTypeNames[] = {"I8",  "I16", "I32", "I64", "U8",  "U16", "U32",
                                           "U64", "F32", "F64", "F80", "Ptr", "Void"};
// Both tables are indexed by the numeric value of IrType, so their entries must keep the order of
// that enumeration and change together with it.
constexpr std::uint32_t kTypeSizes[] = {1, 2, 4, 8, 1, 2, 4, 8, 4, 8, 12, 4, 0};

std::size_t inst_count(const IrFunction& f) {
  std::size_t n = 0;
  for (const auto& b : f.blocks) n += b.insts.size();
  return n;
}

ValId defined_value(const IrInst& i) {
  if (auto* c = inst_as<inst::Cast>(i)) return c->dst;
  if (auto* g = inst_as<inst::GlobalAddr>(i)) return g->dst;
  return 0;
}

// The kind test must come with the comparison: defined_value returns 0 for every other
// instruction, which would otherwise pass as a definition of value 0.
bool defines(const IrInst& i, ValId v) {
  return (inst_as<inst::Cast>(i) || inst_as<inst::GlobalAddr>(i)) && defined_value(i) == v;
}

// Stores positions instead of pointers, together with the facts that later tell whether the index
// still fits the function. If a value is defined twice, try_emplace keeps the first position in
// block order.
void index_function(DefinitionIndex& idx, const IrFunction& f) {
  idx.f = &f;
  idx.first_block = f.blocks.empty() ? nullptr : f.blocks.data();
  idx.blocks = f.blocks.size();
  idx.insts = inst_count(f);
  idx.next_value = f.next_value;
  idx.name = f.name;
  idx.defs.clear();
  for (std::uint32_t b = 0; b < f.blocks.size(); ++b)
    for (std::uint32_t i = 0; i < f.blocks[b].insts.size(); ++i) {
      const IrInst& x = f.blocks[b].insts[i];
      if (inst_as<inst::Cast>(x) || inst_as<inst::GlobalAddr>(x)) idx.defs.try_emplace(defined_value(x), b, i);
    }
}

}  // namespace

// The result points into the function's own blocks, so it should not be kept across changes to
// their instruction lists.
const IrInst* defining_cast_or_address(const IrFunction& f, DefinitionIndex& idx, ValId v) {
  // Compares only what is cheap to read. The instruction count needs a walk over all blocks and is
  // left for the case where a lookup fails.
  auto same = [&] {
    return idx.f == &f && idx.first_block == (f.blocks.empty() ? nullptr : f.blocks.data()) &&
           idx.blocks == f.blocks.size() && idx.next_value == f.next_value && idx.name == f.name;
  };
  auto lookup = [&]() -> const IrInst* {
    auto it = idx.defs.find(v);
    if (it == idx.defs.end()) return nullptr;
    auto [b, i] = it->second;
    // A stored position can be stale after instructions were inserted or removed, so it counts
    // only if the instruction there still defines v.
    if (b < f.blocks.size() && i < f.blocks[b].insts.size() && defines(f.blocks[b].insts[i], v))
      return &f.blocks[b].insts[i];
    return nullptr;
  };
  if (!same()) index_function(idx, f);
  if (const IrInst* r = lookup()) return r;
  // The first lookup failed. Either v is indexed at a stale position or the instruction count has
  // changed, and both call for one rebuild and a second try. Otherwise the index is taken as
  // current and v has no cast or address definition.
  if (idx.defs.contains(v) || idx.insts != inst_count(f)) {
    index_function(idx, f);
    return lookup();
  }
  return nullptr;
}

bool is_narrow(IrType t) {
  return t == IrType::I8 || t == IrType::I16 || t == IrType::U8 || t == IrType::U16;
}
bool is_int32_or_less(IrType t) {
  return is_narrow(t) || t == IrType::I32 || t == IrType::U32;
}
bool is_float(IrType t) {
  return t == IrType::F32 || t == IrType::F64 || t == IrType::F80;
}
bool is_int64(IrType t) {
  return t == IrType::I64 || t == IrType::U64;
}

Size int_size(IrType t) {
  switch (t) {
    case IrType::I8:
    case IrType::U8: return Size::Byte;
    case IrType::I16:
    case IrType::U16: return Size::Word;
    default: return Size::Long;
  }
}

std::uint32_t ir_type_size(IrType t) {
  auto i = static_cast<std::size_t>(t);
  return i < std::size(kTypeSizes) ? kTypeSizes[i] : 0;
}

std::string_view ir_type_debug(IrType t) {
  auto i = static_cast<std::size_t>(t);
  return i < std::size(kTypeNames) ? kTypeNames[i] : "Void";
}

std::int32_t fit_constant(std::int64_t c, Size z, bool sign) {
  switch (z) {
    case Size::Byte:
      if (c >= -128 && c <= 255) return static_cast<std::int32_t>(c);
      // For example, 511 is outside the byte range and has low bits 0xFF, so it becomes -1 when
      // signed and 255 when unsigned. A signed 200 never gets here and stays 200.
      return sign ? static_cast<std::int8_t>(c) : static_cast<std::uint8_t>(c);
    case Size::Word:
      if (c >= -32768 && c <= 65535) return static_cast<std::int32_t>(c);
      return sign ? static_cast<std::int16_t>(c) : static_cast<std::uint16_t>(c);
    case Size::Long: break;
  }
  return static_cast<std::int32_t>(c);
}

// The register sets come from the caller and are not derived from the text; with the defaults the
// line is recorded as touching no registers.
VmInstr text_line(std::string text, RegSet writes, RegSet reads) {
  VmInstr i = vmir::make_raw(std::move(text), false);
  i.clobbers = writes;
  i.uses = reads;
  return i;
}

VmInstr branch_line(std::string text, std::optional<vmir::CondCode> cond) {
  VmInstr i = vmir::make_raw(std::move(text), false);
  i.cond = cond;
  return i;
}

VmInstr label_def(std::string name) {
  return vmir::make_label(MachineSymbol::local_raw(std::move(name)));
}

std::optional<VmOperand> value_operand(const IrOperand& o, const ValueRegs& regs) {
  if (o.is_const()) return imm_low(o.constant());
  auto it = regs.find(o.id());
  if (it == regs.end()) return std::nullopt;
  return reg_op(it->second);
}

std::optional<VReg> value_register(const IrOperand& o, const ValueRegs& regs) {
  // A constant and an unmapped value look the same to the caller, so one that must tell them apart
  // has to test is_const first.
  if (o.is_const()) return std::nullopt;
  auto it = regs.find(o.id());
  if (it == regs.end()) return std::nullopt;
  return it->second;
}

IrType value_type(const IrFunction& f, const IrOperand& o) {
  if (o.is_const()) return IrType::I32;
  auto it = f.value_types.find(o.id());
  return it == f.value_types.end() ? IrType::I32 : it->second;
}

// An existing binding is never replaced, because other code may already rely on that register. The
// result is copied from r into it instead, so `out` must already hold the instructions that
// compute r.
void bind_value_reg(ValId v, VReg r, ValueRegs& regs, InstrList& out) {
  auto [it, fresh_entry] = regs.try_emplace(v, r);
  if (fresh_entry || it->second == r) return;
  VReg have = it->second;
  bool addr = have.is_virtual() && have.reg_class() == RegClass::Addr;
  out.push_back(ins(addr ? InstrKind::Movea : InstrKind::Move, Size::Long, reg_op(r), reg_op(have)));
}

// Each half is compared by itself, so only a half that landed elsewhere is copied. The high copy
// runs first, so the bound high register must not be the one that holds the new low word.
void bind_value_pair(ValId v, VReg hi, VReg lo, PairRegs& pairs, InstrList& out) {
  auto [it, fresh_entry] = pairs.try_emplace(v, std::pair{hi, lo});
  if (fresh_entry) return;
  auto [have_hi, have_lo] = it->second;
  if (have_hi != hi) out.push_back(ins(InstrKind::Move, Size::Long, reg_op(hi), reg_op(have_hi)));
  if (have_lo != lo) out.push_back(ins(InstrKind::Move, Size::Long, reg_op(lo), reg_op(have_lo)));
}

// The copy must be appended before anything else overwrites d0.
VReg copy_d0_to_new_vreg(InstrList& out, VRegCounter& counter) {
  VReg n = fresh_d(counter);
  out.push_back(ins(InstrKind::Move, Size::Long, reg_op(phys_d(0)), reg_op(n)));
  return n;
}

}  // namespace cc_core::vmir_select
