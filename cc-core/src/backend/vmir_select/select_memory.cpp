// Loads, stores and the memory operands they go through. A builder turns an
// IR address into an operand — (An), d16(An), (An)+, -(An) or d(An,Xn) — as
// the function selector's address plans say, with at most one set-up
// instruction that puts a base into an address register; a load or store
// selector then emits the access through it. 64-bit values and doubles held
// in data registers move as two longs, the second at +4, so their operand
// must be (An) or d16(An) with room for the second displacement.
#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

bool select_memory_fits16(std::int64_t v) {
  return v >= -32768 && v <= 32767;
}

// The displacement is narrowed without a check, so callers must pass one that already fits 16
// bits; 40000 would come out as -25536. A zero displacement gives plain (An), which needs no
// extension word.
VmOperand base_disp(VReg r, std::int64_t d) {
  return d == 0 ? VmOperand::ind(r) : VmOperand::disp(r, static_cast<std::int16_t>(d));
}

// The floating-point size field of a move: long single, none double, byte extended.
std::optional<Size> float_size(IrType t) {
  if (t == IrType::F32) return Size::Long;
  if (t == IrType::F80) return Size::Byte;
  return std::nullopt;
}

// Step 6 of the address builder: forms that need no set-up.
std::optional<MemOperand> register_form(const IrOperand& p, std::uint32_t s, const AddressMaps& m) {
  ValId v = p.id();
  auto reg_of = [&](ValId x) -> std::optional<VReg> { return value_register(IrOperand::v(x), m.regs); };
  // Post-increment moves the register by the size of the access, so it fits only when the recorded
  // step equals the byte size s. A step of another size falls through to the forms below, which
  // leave the register unchanged.
  if (auto it = m.steps.find(v); it != m.steps.end() && it->second == s) {
    auto r = reg_of(v);
    if (!r) return std::nullopt;
    return MemOperand{{}, VmOperand::post_inc(*r)};
  }
  // The map pairs v with another value and a size. The operand goes through that other value's
  // register, not v's own, and again only when the size matches the access, since -(An) steps by
  // the access size.
  if (auto it = m.predecs.find(v); it != m.predecs.end() && it->second.second == s) {
    auto r = reg_of(it->second.first);
    if (!r) return std::nullopt;
    return MemOperand{{}, VmOperand::pre_dec(*r)};
  }
  if (auto it = m.base_offsets.find(v); it != m.base_offsets.end()) {
    // A constant base has no register to look up. address_operand deals with that case before it
    // calls here, so this return only guards the lookup below.
    if (it->second.base.is_const()) return std::nullopt;
    auto r = reg_of(it->second.base.id());
    if (!r) return std::nullopt;
    return MemOperand{{}, base_disp(*r, it->second.displacement)};
  }
  auto r = reg_of(v);
  if (!r) return std::nullopt;
  return MemOperand{{}, VmOperand::ind(*r)};
}

// The two long halves of a 64-bit access.
std::optional<std::pair<VmOperand, VmOperand>> long_halves(const VmOperand& m) {
  // The high long lies at the lower address. With (An)+ both halves are the same operand and the
  // first move steps the register by 4, so callers must emit the first half before the second, and
  // each exactly once.
  if (auto* i = m.as<vmir::op::Ind>()) return std::pair{m, VmOperand::disp(i->base, 4)};
  if (m.as<vmir::op::PostInc>()) return std::pair{m, m};  // the first half steps to the second
  if (auto* d = m.as<vmir::op::Disp>()) {
    // The second half adds 4 and must still fit 16 bits: 32763 gives 32767, while 32764 would give
    // 32768 and wrap to a negative displacement.
    if (d->disp > 32763) return std::nullopt;
    return std::pair{m, VmOperand::disp(d->base, static_cast<std::int16_t>(d->disp + 4))};
  }
  // Pre-decrement, indexed and machine operands are refused. With -(An) the first move would reach
  // the higher long, so the high half would land where the low half belongs.
  return std::nullopt;
}

}  // namespace

std::optional<MemOperand> address_operand(const IrOperand& p, IrType t, const AddressMaps& m,
                                          VRegCounter& counter) {
  std::uint32_t s = ir_type_size(t);
  // There is no register to reuse for a constant address, so it is loaded into a fresh address
  // register and accessed as plain (An). This load is the one set-up instruction the operand may
  // have.
  auto movea_const = [&](std::int64_t c) {
    VReg a = fresh_a(counter);
    MemOperand r{{}, VmOperand::ind(a)};
    r.setup.push_back(ins(InstrKind::Movea, Size::Long, imm_low(c), reg_op(a)));
    return r;
  };
  if (p.is_const()) return movea_const(p.constant());
  ValId v = p.id();
  auto bo = m.base_offsets.find(v);
  // A constant base and its displacement fold into one address: base 4096 with displacement 8
  // loads 4104 and uses (An), not 8(An).
  if (bo != m.base_offsets.end() && bo->second.base.is_const())
    return movea_const(bo->second.base.constant() + bo->second.displacement);
  // Stepping pointers must be taken before the copy into an address register below. An increment
  // applied to a copy would leave the pointer's own register where it was, and the next access
  // would reuse the old address.
  if (m.steps.contains(v) || m.predecs.contains(v)) return register_form(p, s, m);
  ValId b = v;
  std::int64_t d = 0;
  if (bo != m.base_offsets.end()) {
    b = bo->second.base.id();
    d = bo->second.displacement;
  }
  auto r = value_register(IrOperand::v(b), m.regs);
  // The 68000 family cannot use a data register as a base, so the pointer is copied into a fresh
  // address register. The displacement stays in the operand: a base in a data register with
  // displacement 12 becomes movea.l Dn,An and then 12(An).
  if (r && is_virtual_data(*r)) {
    VReg a = fresh_a(counter);
    MemOperand out{{}, base_disp(a, d)};
    out.setup.push_back(ins(InstrKind::Movea, Size::Long, reg_op(*r), reg_op(a)));
    return out;
  }
  // The base is already in a register that can serve as it stands, or has no register at all. In
  // the second case register_form repeats the lookup and returns nullopt.
  return register_form(p, s, m);
}

// Builds d(An,Xn): the base goes into an address register and the index is multiplied where the
// plan asks for it. The set-up must be emitted before the access. On a cache hit the product comes
// from the set-up of an earlier call and is not computed again, so a cache may be shared only
// between accesses that the earlier set-up always precedes, with the index register unchanged in
// between.
std::optional<MemOperand> indexed_operand(const AddressPlan& plan, std::uint8_t cpu,
                                          const ValueRegs& regs, VRegCounter& counter,
                                          ScaledIndexCache& cache) {
  MemOperand out;
  VReg base;
  if (plan.base.is_const()) {
    base = fresh_a(counter);
    out.setup.push_back(ins(InstrKind::Movea, Size::Long, imm_low(plan.base.constant()), reg_op(base)));
  } else {
    auto r = value_register(plan.base, regs);
    if (!r) return std::nullopt;
    if (is_virtual_data(*r)) {
      base = fresh_a(counter);
      out.setup.push_back(ins(InstrKind::Movea, Size::Long, reg_op(*r), reg_op(base)));
    } else {
      base = *r;
    }
  }
  auto x = value_register(IrOperand::v(plan.index), regs);
  if (!x) return std::nullopt;
  VReg index = *x;
  std::uint8_t index_size = plan.index_is_long ? 1 : 0;
  std::uint32_t k = plan.index_multiplier;
  if (k == 0xffffffffu) return std::nullopt;  // a factor beyond 32 bits
  // Multipliers 0 and 1 leave the index in its own register and at its own width. From 2 upwards
  // the product goes into a new register, so the original index keeps its value for other uses.
  if (k >= 2) {
    IrType ity = plan.index_is_long ? IrType::I32 : IrType::I16;
    std::uint64_t key = x->key() ^ (std::uint64_t{k} << 40) ^ (std::uint64_t{static_cast<std::uint8_t>(ity)} << 36);
    bool word_double = cpu == 0 && k == 2 && !plan.index_is_long;
    if (auto it = cache.find(key); it != cache.end()) {
      index = it->second;
    } else if (word_double) {
      // Doubled at 16 bits a word index of 16384 or more would wrap: the
      // word is widened first and doubled as a long.
      index = fresh_d(counter);
      out.setup.push_back(ins(InstrKind::Move, Size::Word, reg_op(*x), reg_op(index)));
      out.setup.push_back(ins(InstrKind::Ext, Size::Long, std::nullopt, reg_op(index)));
      out.setup.push_back(ins(InstrKind::Add, Size::Long, reg_op(index), reg_op(index)));
      cache.emplace(key, index);
    } else {
      // For cpu codes other than 0 a factor that is not a power of two becomes one muls.l. For cpu
      // 0 it becomes shifts and adds: 12 is a multiplication by 3 followed by a shift by 2. Below
      // optimisation level 2 the compact form is requested, which keeps one running temporary when
      // the factor does not split.
      index = mul_const_to_new_vreg(*x, k, ity, cpu != 0, counter.opt_level < 2, counter, out.setup);
      cache.emplace(key, index);
    }
    // The product is a full long even for a word index, because the index was widened first. Read
    // as a word, 20000 doubled to 40000 would address backwards by 25536.
    index_size = 1;
  }
  out.op = VmOperand(vmir::op::Indexed{base, index, plan.displacement, plan.scale, index_size});
  return out;
}

// Gives an operand only if the access needs no set-up instruction and has no side effect on a
// register. Stepping pointers are refused whatever their size, as are addresses with an index
// plan, constant addresses and bases outside virtual address registers. No register is allocated
// and nothing is emitted, so a caller may try it and fall back freely.
std::optional<VmOperand> simple_memory_operand(const IrOperand& p, const AddressMaps& m,
                                               const AddressPlans& plans) {
  if (p.is_const()) return std::nullopt;
  ValId v = p.id();
  if (m.steps.contains(v) || m.predecs.contains(v) || plans.contains(v)) return std::nullopt;
  ValId b = v;
  std::int64_t d = 0;
  if (auto bo = m.base_offsets.find(v); bo != m.base_offsets.end()) {
    if (bo->second.base.is_const()) return std::nullopt;
    b = bo->second.base.id();
    d = bo->second.displacement;
  }
  auto r = value_register(IrOperand::v(b), m.regs);
  if (!r || !r->is_virtual() || r->reg_class() != RegClass::Addr) return std::nullopt;
  return base_disp(*r, d);
}

// The result points into the caller's map, so it is valid only while that entry stays there. Null
// means the address is a constant or has no index plan.
const AddressPlan* find_index_plan(const IrOperand& p, const AddressPlans& plans) {
  if (p.is_const()) return nullptr;
  auto it = plans.find(p.id());
  return it == plans.end() ? nullptr : &it->second;
}

std::optional<VmOperand> operand_add_offset(const VmOperand& o, std::int64_t off, bool long_disp) {
  namespace ea = m680x0::ea;
  // A zero offset succeeds for every kind of operand, including (An)+ and -(An), which are refused
  // for any other offset.
  if (off == 0) return o;
  if (auto* i = o.as<vmir::op::Ind>()) return VmOperand::disp(i->base, static_cast<std::int16_t>(off));
  if (auto* d = o.as<vmir::op::Disp>()) {
    std::int64_t s = d->disp + off;
    if (!select_memory_fits16(s)) return std::nullopt;
    return VmOperand::disp(d->base, static_cast<std::int16_t>(s));
  }
  if (auto* x = o.as<vmir::op::Indexed>()) {
    std::int64_t s = std::int64_t{x->disp} + off;
    if (s < INT32_MIN || s > INT32_MAX) return std::nullopt;
    // The brief index format holds only a signed 8-bit displacement. Without long_disp, 126 moved
    // by 3 gives 129 and is refused; with it the limit is 32 bits. The sum is formed in 64 bits,
    // so the test itself cannot overflow.
    if (!long_disp && (s < -128 || s > 127)) return std::nullopt;
    vmir::op::Indexed r = *x;
    r.disp = static_cast<std::int32_t>(s);
    return VmOperand(r);
  }
  auto* mo = o.as<vmir::op::Machine>();
  if (!mo) return std::nullopt;
  // Absolute addresses are unsigned. A sum below 0 or above 4294967295 is refused instead of
  // wrapping round to the other end of the address space.
  auto add_addr = [&](std::uint32_t a) -> std::optional<std::uint32_t> {
    std::int64_t s = std::int64_t{a} + off;
    if (s < 0 || s > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(s);
  };
  auto add_disp = [&](std::int32_t a) -> std::optional<std::int32_t> {
    std::int64_t s = std::int64_t{a} + off;
    if (s < INT32_MIN || s > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(s);
  };
  // The variant is copied and the copy changed, so the operand passed in stays as it was. Machine
  // operands other than absolute addresses and symbol forms have no displacement to adjust here
  // and return nullopt.
  vmir::op::MachineOperand op = mo->op;
  if (auto* a = std::get_if<ea::AbsShort>(&op)) {
    auto n = add_addr(a->addr);
    if (!n) return std::nullopt;
    a->addr = *n;
  } else if (auto* a = std::get_if<ea::AbsLong>(&op)) {
    auto n = add_addr(a->addr);
    if (!n) return std::nullopt;
    a->addr = *n;
  } else if (auto* a = std::get_if<vmir::op::Sym>(&op)) {
    auto n = add_disp(a->disp);
    if (!n) return std::nullopt;
    a->disp = *n;
  } else if (auto* a = std::get_if<vmir::op::SymPc>(&op)) {
    auto n = add_disp(a->disp);
    if (!n) return std::nullopt;
    a->disp = *n;
  } else if (auto* a = std::get_if<vmir::op::SymBase>(&op)) {
    auto n = add_disp(a->disp);
    if (!n) return std::nullopt;
    a->disp = *n;
  } else {
    return std::nullopt;
  }
  return VmOperand::machine(std::move(op));
}

Selected select_load(IrType t, const VmOperand& m, VRegCounter& counter, bool no_extension,
                     bool ptr_in_data, std::uint8_t cpu, std::uint8_t fpu) {
  Selected r;
  // With a lower fpu value a float falls through to the code below and ends up in a data register.
  if (is_float(t) && fpu >= 2) {
    r.reg = fresh(counter, RegClass::Float);
    r.list.push_back(ins(InstrKind::Move, float_size(t), m, reg_op(r.reg)));
    return r;
  }
  if (t == IrType::Ptr) {
    // The register class matters later: a pointer put in a data register has to be copied by
    // address_operand before an access can go through it.
    r.reg = ptr_in_data ? fresh_d(counter) : fresh_a(counter);
    r.list.push_back(ins(ptr_in_data ? InstrKind::Move : InstrKind::Movea, Size::Long, m, reg_op(r.reg)));
    return r;
  }
  r.reg = fresh_d(counter);
  Size z = int_size(t);
  // The register's upper bits keep whatever they held, so no_extension is right only when every
  // use reads just the low byte or word.
  if (is_narrow(t) && no_extension) {
    r.list.push_back(ins(InstrKind::Move, z, m, reg_op(r.reg)));
    return r;
  }
  // Clearing the register first does the zero extension: a byte 0xF0 arrives as 0x000000F0. The
  // narrow move keeps the upper bits, and reads_dst records that dependence; without it the moveq
  // would look like a dead write.
  if (t == IrType::U8 || t == IrType::U16) {
    r.list.push_back(ins(InstrKind::Moveq, Size::Long, imm(0), reg_op(r.reg)));
    VmInstr mv = ins(InstrKind::Move, z, m, reg_op(r.reg));
    mv.reads_dst = true;
    r.list.push_back(std::move(mv));
    return r;
  }
  r.list.push_back(ins(InstrKind::Move, z, m, reg_op(r.reg)));
  emit_extend(r.list, t, reg_op(r.reg), cpu);
  return r;
}

// The high long goes into the result's first register and the low long into its second. The halves
// are checked before any register is taken, so a refused operand leaves the counter unchanged.
SelResult select_load64(const VmOperand& m, VRegCounter& counter) {
  auto halves = long_halves(m);
  if (!halves) return std::nullopt;
  VReg h = fresh_d(counter), l = fresh_d(counter);
  Selected r{{}, h, l};
  r.list.push_back(ins(InstrKind::Move, Size::Long, halves->first, reg_op(h)));
  r.list.push_back(ins(InstrKind::Move, Size::Long, halves->second, reg_op(l)));
  return r;
}

std::optional<InstrList> select_store(IrType t, const IrOperand& v, const VmOperand& m,
                                      const ValueRegs& regs, VRegCounter& counter,
                                      std::uint8_t fpu, const SymbolAddresses& symbols,
                                      bool keep_clr) {
  InstrList out;
  if (v.is_value()) {
    // The address of a symbol is stored straight from the instruction's target, with no source
    // operand and no register. It is a long move whatever t says.
    if (auto it = symbols.find(v.id()); it != symbols.end()) {
      VmInstr i = ins(InstrKind::Move, Size::Long, std::nullopt, m);
      i.target = MachineSymbol::global(it->second);
      out.push_back(std::move(i));
      return out;
    }
  }
  bool zero = v.is_const() && v.constant() == 0;
  auto store_as = [&](Size z) -> std::optional<InstrList> {
    std::optional<VmOperand> s;
    if (v.is_const()) s = imm(fit_constant(v.constant(), z, is_signed(t)));
    else s = value_operand(v, regs);
    if (!s) return std::nullopt;
    out.push_back(ins(InstrKind::Move, z, *s, m));
    return out;
  };
  if (is_narrow(t)) {
    // On the 68000 clr reads the location before writing it, which can matter for device
    // registers. With keep_clr false a zero is stored as an ordinary move of an immediate.
    if (zero && keep_clr) {
      out.push_back(ins(InstrKind::Clr, int_size(t), std::nullopt, m));
      return out;
    }
    return store_as(int_size(t));
  }
  // This has to come before the clr and long moves below. Those write four bytes, while a double
  // takes eight.
  if (is_float(t) && fpu >= 2) {
    auto s = value_operand(v, regs);
    if (!s) return std::nullopt;
    out.push_back(ins(InstrKind::Move, float_size(t), *s, m));
    return out;
  }
  if (zero && keep_clr) {
    out.push_back(ins(InstrKind::Clr, Size::Long, std::nullopt, m));
    return out;
  }
  if (v.is_const() && !zero) {
    // moveq with a register store is shorter than a long immediate: storing 100 through (An) takes
    // 4 bytes instead of 6. The cast lets an unsigned 4294967295 count as -1 and qualify, while
    // 200 does not fit moveq and is stored as an immediate.
    auto c = static_cast<std::int32_t>(v.constant());
    if (c >= -128 && c <= 127) {
      VReg q = fresh_d(counter);
      out.push_back(ins(InstrKind::Moveq, std::nullopt, imm(c), reg_op(q)));
      out.push_back(ins(InstrKind::Move, Size::Long, reg_op(q), m));
      return out;
    }
  }
  return store_as(Size::Long);
}

std::optional<InstrList> select_store64(const IrOperand& v, const VmOperand& m,
                                        const PairRegs& pairs, bool keep_clr) {
  auto halves = long_halves(m);
  if (!halves) return std::nullopt;
  InstrList out;
  if (v.is_value()) {
    auto it = pairs.find(v.id());
    if (it == pairs.end()) return std::nullopt;
    out.push_back(ins(InstrKind::Move, Size::Long, reg_op(it->second.first), halves->first));
    out.push_back(ins(InstrKind::Move, Size::Long, reg_op(it->second.second), halves->second));
  } else if (v.constant() == 0 && keep_clr) {
    out.push_back(ins(InstrKind::Clr, Size::Long, std::nullopt, halves->first));
    out.push_back(ins(InstrKind::Clr, Size::Long, std::nullopt, halves->second));
  } else {
    // The high long is stored first, as long_halves requires. The shift keeps the sign, so -2
    // stores 0xffffffff and then 0xfffffffe.
    out.push_back(ins(InstrKind::Move, Size::Long, imm_low(v.constant() >> 32), halves->first));
    out.push_back(ins(InstrKind::Move, Size::Long, imm_low(v.constant()), halves->second));
  }
  return out;
}

// Turns a load, operation and store of one location into a single instruction on memory. Each
// false return comes before anything is appended, so out is unchanged and the caller can emit the
// separate steps instead.
bool select_memory_update(const RmwStore& plan, const VmOperand& m,
                          const ValueRegs& regs, InstrList& out, std::uint8_t cpu) {
  IrType t = plan.ty;
  if (!is_int32_or_less(t) && t != IrType::Ptr) return false;
  Size z = int_size(t);
  std::int64_t mask = z == Size::Byte ? 0xff : z == Size::Word ? 0xffff : -1;
  // The immediate is read as signed at the width of the operation, so that quick can see small
  // negative steps. Adding 255 to a byte is the same as adding -1 and becomes subq.b #1.
  std::int64_t c = z == Size::Byte   ? static_cast<std::int8_t>(plan.imm)
                   : z == Size::Word ? static_cast<std::int16_t>(plan.imm)
                                     : plan.imm;
  auto masked = imm_low(plan.imm & mask);
  auto value_reg = [&]() -> std::optional<VReg> {
    // The register forms that write to memory take their source from a data register, so a value
    // held in an address register is refused.
    auto r = value_register(IrOperand::v(plan.operand), regs);
    if (!r || !is_virtual_data(*r)) return std::nullopt;
    return r;
  };
  // addq and subq hold 1 to 8 only. A negative amount swaps the two: subtracting -3 becomes addq
  // #3. Zero and amounts beyond 8 either way use the wide immediate form.
  auto quick = [&](InstrKind up, InstrKind down, InstrKind wide) {
    if (c >= 1 && c <= 8) return ins(up, z, imm(static_cast<std::int32_t>(c)), m);
    if (c >= -8 && c <= -1) return ins(down, z, imm(static_cast<std::int32_t>(-c)), m);
    return ins(wide, z, masked, m);
  };
  VmInstr i;
  // The cases and the kinds table go by the numeric value of the operation, so changing the order
  // of that enumeration silently selects other instructions.
  auto code = static_cast<std::uint8_t>(plan.op);
  switch (code) {
    case 0:
    case 1:
    case 2: {
      // Bit instructions on memory work on one byte, so the operand is moved to the byte that
      // holds the bit. In a big-endian long, bit 10 is bit 2 of the byte at offset 2. An operand
      // that cannot take the offset makes the whole update fail.
      auto mm = operand_add_offset(m, plan.byte_offset, cpu != 0);
      if (!mm) return false;
      constexpr InstrKind kinds[] = {InstrKind::Bset, InstrKind::Bclr, InstrKind::Bchg};
      i = ins(kinds[code], std::nullopt, imm(plan.bit), *mm);
      break;
    }
    case 3: i = quick(InstrKind::Addq, InstrKind::Subq, InstrKind::Addi); break;
    case 4: i = quick(InstrKind::Subq, InstrKind::Addq, InstrKind::Subi); break;
    case 7: i = ins(InstrKind::Andi, z, masked, m); break;
    case 9: i = ins(InstrKind::Ori, z, masked, m); break;
    case 11: i = ins(InstrKind::Eori, z, masked, m); break;
    case 5:
    case 6:
    case 8:
    case 10:
    case 12: {
      auto r = value_reg();
      if (!r) return false;
      InstrKind k = code == 5   ? InstrKind::Add
                    : code == 6 ? InstrKind::Sub
                    : code == 8 ? InstrKind::And
                    : code == 10 ? InstrKind::Or
                                      : InstrKind::Eor;
      i = ins(k, z, reg_op(*r), m);
      break;
    }
    case 13: i = ins(InstrKind::Neg, z, std::nullopt, m); break;
    case 14: i = ins(InstrKind::Not, z, std::nullopt, m); break;
    default: return false;
  }
  i.volatile_access = plan.is_volatile;
  out.push_back(std::move(i));
  return true;
}

}  // namespace cc_core::vmir_select
