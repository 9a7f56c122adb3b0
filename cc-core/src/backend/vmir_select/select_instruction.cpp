// The per-instruction driver: walks one IR block in order, marks source
// lines, names each instruction's kind as the bail-out reason, leaves out
// what the function selector folded elsewhere, and routes the rest by kind,
// operator and type to the selectors; it appends what they return and binds
// the IR destination to the result. After the general integer path it also
// keeps the extension bookkeeping: which values' registers hold them
// extended to 32 bits, so later readers can skip the ext or and.
#include <fmt/format.h>

#include <array>

#include "backend/vmir_select/select_inline_asm.hpp"
#include "backend/vmir_select/selectors.hpp"
#include "cc-core/ir/print.hpp"
#include "cc-core/ir/query.hpp"

namespace cc_core::vmir_select {

namespace {

// Indexed by the variant index of the IR instruction, so the entries must stand in the order of
// the alternatives of IrInst. The lookup in run has no bounds check: a new instruction kind needs
// its entry here, at the same position.
constexpr std::array<const char*, 17> kKindReasons = {
    "lower-binop",      "lower-cast",  "lower-neg",  "lower-not",        "lower-alloca",
    "lower-dynalloca",  "lower-savesp", "lower-restoresp", "lower-load", "lower-store",
    "lower-gep",        "lower-globaladdr", "lower-stdargbase", "lower-call", "lower-phi",
    "lower-inline-asm", "lower-nop",
};

// Indexed by the numeric value of IrBinOp and read only for the bail-out detail in integer_binop.
// The order has to follow the enumeration, or a failure is reported under another operator's name.
constexpr std::string_view kBinopNames[] = {"Add", "Sub", "Mul", "Div", "Rem", "And",
                                            "Or",  "Xor", "Shl", "Shr", "MulHiU", "CmpEq",
                                            "CmpNe", "CmpLt", "CmpLe", "CmpGt", "CmpGe"};

const HashSet<ValId> kNoValues;

// The largest alignment among the function's allocas, at least 4.
std::uint32_t max_alloca_alignment(const IrFunction& f) {
  std::uint32_t m = 4;
  for (const auto& b : f.blocks)
    for (const auto& i : b.insts)
      if (auto* a = inst_as<inst::Alloca>(i)) m = std::max(m, a->align);
  return m;
}

// One Driver serves one block. It keeps references into the context, so registers, pairs and
// instructions it produces land directly in the caller's tables, and a failure part way leaves
// there what was appended so far.
class Driver {
 public:
  // The facts, both register maps, the counter and the output list are dereferenced here and must
  // be present. The block facts, definitions, prototypes, extended_values and sign_kept are tested
  // for null where they are used and may be absent.
  explicit Driver(SelectionContext& cx)
      : cx_(cx), f_(*cx.facts), regs_(*cx.value_regs), pairs_(*cx.pair_regs),
        counter_(*cx.counter), out_(*cx.out), cpu_(cx.settings.cpu), fpu_(cx.settings.fpu) {}

  bool run() {
    const IrBlock& b = *cx_.block;
    for (std::size_t i = 0; i < b.insts.size(); ++i) {
      cx_.current = i;
      if (i < b.lines.size() && b.lines[i] != 0) cx_.line_marks->push_back({out_.size(), b.lines[i]});
      const IrInst& inst = b.insts[i];
      set_bailout_reason(kKindReasons[inst.index()]);
      if (skipped_index(i)) continue;
      set_bailout_reason(kKindReasons[inst.index()]);
      // Three outcomes: empty means that no fused form applies and the instruction is selected by
      // its kind; false means that a planned form could not be made and the block fails; true
      // means that it is done.
      if (auto planned = memory_plan(i)) {
        if (!*planned) return false;
        continue;
      }
      if (!select_one(inst, i)) return false;
    }
    return true;
  }

 private:
  SelectionContext& cx_;
  const FunctionFacts& f_;
  ValueRegs& regs_;
  PairRegs& pairs_;
  VRegCounter& counter_;
  InstrList& out_;
  std::uint8_t cpu_, fpu_;
  HashMap<std::uint32_t, std::uint32_t> deposit_from_;  // folded binop index to its load's index
  std::optional<DefinitionIndex> own_definitions_;  // for a context that brings none

  const IrFunction& func() const { return *cx_.func; }
  // The fallback index is created on first use and then kept for the life of this Driver, so the
  // later calls and divisions of the block share it.
  DefinitionIndex& definitions() {
    if (cx_.definitions) return *cx_.definitions;
    if (!own_definitions_) own_definitions_.emplace();
    return *own_definitions_;
  }
  bool in(const FactSet<ValId>& s, ValId v) const { return s.contains(v); }
  // Whether register r holds the operand's value and no other: a cast that
  // shares its source's register binds a second value to it, and extending
  // it in place would then change that value too.
  bool holds_only(VReg r, const IrOperand& o) const {
    for (const auto& [v, reg] : regs_)
      if (reg == r && !o.is_value_of(v)) return false;
    return true;
  }
  bool extended(ValId v) const { return cx_.extended_values && cx_.extended_values->contains(v); }
  // Without a set nothing is recorded and extended() answers no for each value. The code stays
  // correct in that case, since readers then make their own extension.
  void mark_extended(ValId v) {
    if (cx_.extended_values) cx_.extended_values->insert(v);
  }
  // Narrow signed values whose readers take the register as already sign-extended: cast() shares
  // such a register without an ext. Each path that produces one therefore has to emit the
  // extension itself, which is why this test recurs in the selectors below.
  bool sign_kept(ValId v) const { return cx_.sign_kept && cx_.sign_kept->contains(v); }
  // A constant counts as 0 uses, and so does a value without an entry. Tests such as uses(x) < 2
  // therefore hold for constants too, and callers that need a register check is_value()
  // separately.
  std::uint32_t uses(const IrOperand& o) const {
    if (!o.is_value()) return 0;
    auto it = f_.use_counts.find(o.id());
    return it == f_.use_counts.end() ? 0 : it->second;
  }
  InstrPos pos(std::size_t i) const { return {cx_.block->id, static_cast<std::uint32_t>(i)}; }
  RangeQuery ranges() const { return RangeQuery{&f_.range_facts, cx_.block_index}; }
  AddressMaps address_maps() const {
    return AddressMaps{f_.displacement_folds, f_.pointer_steps, f_.pre_decrements, regs_};
  }

  // The step of a marked pointer: its accesses' (An)+ or -(An) make it, and
  // the stepped value shares the pointer's register.
  bool absorbed_step(ValId d) const { return f_.increment_stepped.contains(d) || f_.decrement_stepped.contains(d); }

  // copied_stores is planned before the walk, while the other two sets are filled by memory_plan
  // during it. A fused form is emitted at the load, the earliest of its instructions, so the later
  // operation and store are already listed when the walk reaches them.
  bool skipped_index(std::size_t i) const {
    auto k = static_cast<std::uint32_t>(i);
    if (cx_.block_facts && cx_.block_facts->copied_stores.contains(k)) return true;
    return cx_.working.copy_absorbed_stores.contains(k) || cx_.working.rmw_absorbed.contains(k);
  }

  void append(InstrList& l) {
    for (auto& x : l) out_.push_back(std::move(x));
  }
  // The list goes out before the binding because the binding functions get out_ as well, and
  // anything they add has to follow the code that computes the result. With lo set, reg is the
  // high word of a pair; otherwise reg holds the whole value.
  bool bind(std::optional<ValId> dst, Selected& s) {
    append(s.list);
    if (!dst) return true;
    if (s.lo) bind_value_pair(*dst, s.reg, *s.lo, pairs_, out_);
    else bind_value_reg(*dst, s.reg, regs_, out_);
    return true;
  }
  bool bind(std::optional<ValId> dst, SelResult s) {
    if (!s) return false;
    return bind(dst, *s);
  }

  bool select_one(const IrInst& inst, std::size_t i) {
    switch (inst_kind(inst)) {
      case IrInstKind::BinOp: return binop(std::get<inst::BinOp>(inst), i);
      case IrInstKind::Cast: return cast(std::get<inst::Cast>(inst));
      case IrInstKind::Neg: return neg_not(std::get<inst::Neg>(inst).dst, std::get<inst::Neg>(inst).ty,
                                           std::get<inst::Neg>(inst).src, true);
      case IrInstKind::Not: return neg_not(std::get<inst::Not>(inst).dst, std::get<inst::Not>(inst).ty,
                                           std::get<inst::Not>(inst).src, false);
      case IrInstKind::Alloca: {
        ValId d = std::get<inst::Alloca>(inst).dst;
        // Slot offsets are assigned before selection; an alloca without one cannot be addressed
        // and ends the selection of the block.
        auto it = f_.slot_offsets.find(d);
        if (it == f_.slot_offsets.end()) return false;
        Selected s = select_far_frame_address(it->second, counter_);
        return bind(d, s);
      }
      case IrInstKind::DynAlloca: return dynalloca(std::get<inst::DynAlloca>(inst));
      case IrInstKind::SaveSP: {
        VReg n = fresh_a(counter_);
        out_.push_back(ins(InstrKind::Movea, Size::Long, reg_op(sp_reg()), reg_op(n)));
        bind_value_reg(std::get<inst::SaveSP>(inst).dst, n, regs_, out_);
        return true;
      }
      case IrInstKind::RestoreSP: {
        auto s = value_operand(std::get<inst::RestoreSP>(inst).sp, regs_);
        if (!s) return false;
        out_.push_back(ins(InstrKind::Movea, Size::Long, *s, reg_op(sp_reg())));
        return true;
      }
      case IrInstKind::Load: return load(std::get<inst::Load>(inst));
      case IrInstKind::Store: return store(std::get<inst::Store>(inst), i);
      case IrInstKind::Gep: {
        const auto& g = std::get<inst::Gep>(inst);
        // No code and no binding of its own here: a folded address is rebuilt inside the operands
        // of its accesses, and an absorbed step is made by the (An)+ or -(An) of the access.
        if (in(f_.folded_values, g.dst) || absorbed_step(g.dst)) return true;
        auto preferred = preferred_addr(g.dst);
        // This replaces even an address register found just above, so that the pointer is computed
        // in a data register.
        if (in(f_.data_bank_pointers, g.dst)) preferred = fresh_d(counter_);
        return bind(g.dst, select_gep(g.base, g.offset, value_type(func(), g.offset), g.stride, cpu_,
                                      f_.displacement_folds, regs_, counter_, preferred));
      }
      case IrInstKind::GlobalAddr: {
        const auto& g = std::get<inst::GlobalAddr>(inst);
        if (in(f_.folded_values, g.dst)) return true;
        Selected s = select_global_addr(g.name, counter_);
        return bind(g.dst, s);
      }
      case IrInstKind::StdArgBase: {
        const auto& s = std::get<inst::StdArgBase>(inst);
        // Alignments of 4 or less keep the ordinary base; from 5 up the argument base is taken
        // from frame register 6 without the extra 8. With named_bytes 12 the displacement is 20 on
        // base 5, or 12 on base 6. Interrupt functions use base 5 whatever their allocas ask for.
        bool over_aligned = func().conv != IrCallConv::Interrupt && max_alloca_alignment(func()) >= 5;
        std::int64_t disp = (over_aligned ? 0 : 8) + std::int64_t{static_cast<std::uint16_t>(s.named_bytes)};
        Selected r = select_frame_address(over_aligned ? 6 : 5, static_cast<std::int16_t>(disp), counter_);
        return bind(s.dst, r);
      }
      case IrInstKind::Call: return call(*std::get<inst::Call>(inst).data);
      case IrInstKind::Asm: return select_inline_asm(std::get<inst::Asm>(inst));
      case IrInstKind::Phi:
      case IrInstKind::Nop: return true;
    }
    return false;
  }

  // A destination that already has a virtual address register keeps it as the target, so the
  // address is computed where its other readers expect it. A physical register or a data register
  // yields no preference.
  std::optional<VReg> preferred_addr(ValId d) const {
    auto it = regs_.find(d);
    if (it != regs_.end() && it->second.is_virtual() && it->second.reg_class() == RegClass::Addr)
      return it->second;
    return std::nullopt;
  }

  // The statement's operands are bound and its outputs mapped there.
  bool select_inline_asm(const inst::Asm& a) {
    auto r = vmir_select::select_inline_asm(*a.data, func(), regs_, counter_, cx_.settings.far_branches);
    if (!r) return false;
    append(*r);
    return true;
  }

  // Rounds the size up to a multiple of 4, lowers the stack pointer by it and returns the new
  // stack pointer. A size of 5 becomes 5 + 3 = 8, and 8 & -4 = 8; a size of 8 gives 11 & -4 = 8; 0
  // stays 0.
  bool dynalloca(const inst::DynAlloca& a) {
    IrType t = value_type(func(), a.size);
    Size z = int_size(t);
    auto s = sized_operand(a.size, z, is_signed(t), regs_);
    if (!s) return false;
    VReg n = fresh_d(counter_);
    InstrList l;
    l.push_back(ins(InstrKind::Move, z, *s, reg_op(n)));
    // The move wrote only the low byte or word of n for a narrow size. The following add, and and
    // sub work on all 32 bits, so the upper part has to be filled first.
    emit_extend(l, t, reg_op(n), cpu_);
    l.push_back(ins(InstrKind::Add, Size::Long, imm(3), reg_op(n)));
    l.push_back(ins(InstrKind::And, Size::Long, imm(-4), reg_op(n)));
    l.push_back(ins(InstrKind::Sub, Size::Long, reg_op(n), reg_op(sp_reg())));
    VReg m = fresh_a(counter_);
    l.push_back(ins(InstrKind::Move, Size::Long, reg_op(sp_reg()), reg_op(m)));
    Selected r{std::move(l), m, std::nullopt};
    return bind(a.dst, r);
  }

  bool call(const CallData& c) {
    CallEnv env{func(), definitions(), regs_, pairs_, counter_,
                cx_.prototypes ? *cx_.prototypes : kNoPrototypes(), f_.data_bank_pointers, cpu_, fpu_,
                cx_.callee_clobbers};
    auto r = select_call(c, env);
    if (!r) return false;
    append(r->first);
    // A call without a result register leaves its destination unbound.
    if (c.dst && r->second) bind_value_reg(*c.dst, *r->second, regs_, out_);
    return true;
  }
  static const Prototypes& kNoPrototypes() {
    static const Prototypes p;
    return p;
  }

  // ---- memory ----

  std::optional<MemOperand> memory_operand(const IrOperand& p, IrType t) {
    if (const AddressPlan* plan = find_index_plan(p, f_.indexed_addresses))
      return indexed_operand(*plan, cpu_, regs_, counter_, cx_.working.scaled_index_cache);
    return address_operand(p, t, address_maps(), counter_);
  }

  // The memory operand of a plan's address: an indexed plan's operand, or
  // (An) / d16(An) of the pointer's address register.
  std::optional<MemOperand> plan_operand(const IrOperand& p) {
    if (const AddressPlan* plan = find_index_plan(p, f_.indexed_addresses))
      return indexed_operand(*plan, cpu_, regs_, counter_, cx_.working.scaled_index_cache);
    auto m = simple_memory_operand(p, address_maps(), f_.indexed_addresses);
    if (!m) return std::nullopt;
    return MemOperand{{}, *m};
  }

  // (An)+ or -(An) of a pointer the step tables give for an access of t.
  std::optional<VmOperand> stepped_operand(const IrOperand& p, IrType t) const {
    const std::uint32_t size = ir_type_size(t);
    if (p.is_const()) return std::nullopt;
    // (An)+ moves the pointer by the size of the access, so the form fits only when the recorded
    // step equals that size. A 2-byte access through a pointer stepped by 4 gets nothing here.
    if (auto it = f_.pointer_steps.find(p.id()); it != f_.pointer_steps.end() && it->second == size)
      if (auto r = value_register(p, regs_)) return VmOperand::post_inc(*r);
    // The table is keyed by the decremented pointer and names the pointer it came from. The
    // operand uses the register of that earlier pointer, because -(An) performs the subtraction
    // itself.
    if (auto it = f_.pre_decrements.find(p.id()); it != f_.pre_decrements.end() && it->second.second == size)
      if (auto r = value_register(IrOperand::v(it->second.first), regs_)) return VmOperand::pre_dec(*r);
    return std::nullopt;
  }

  // The fused memory forms planned at instruction i: nothing when no plan
  // applies (the instruction is then selected by its kind), else whether
  // the planned form was selected.
  std::optional<bool> memory_plan(std::size_t i) {
    const BlockFacts* bf = cx_.block_facts;
    if (!bf) return std::nullopt;
    auto k = static_cast<std::uint32_t>(i);
    // A copy between two stepping pointers has no fallback: if either operand cannot be formed,
    // the block fails. The forms further down drop through to ordinary selection instead.
    if (auto it = bf->stepped_copies.find(k); it != bf->stepped_copies.end()) {
      const SteppedCopy& c = it->second;
      auto s = stepped_operand(c.src, c.ty), t = stepped_operand(c.dst, c.ty);
      if (!s || !t) return false;
      VmInstr m = ins(InstrKind::Move, int_size(c.ty), *s, *t);
      m.volatile_access = c.is_volatile;
      out_.push_back(std::move(m));
      return true;
    }
    if (auto it = bf->memory_moves.find(k); it != bf->memory_moves.end()) {
      const MemoryMove& mv = it->second;
      auto a = plan_operand(mv.src);
      auto b = a ? plan_operand(mv.dst) : std::nullopt;
      // Setup code is appended only once both operands exist, so a plan given up here leaves no
      // instructions behind. The store at store_pos is then recorded as absorbed, otherwise it
      // would write a second time.
      if (a && b) {
        append(a->setup);
        append(b->setup);
        VmInstr m = ins(InstrKind::Move, int_size(mv.ty), a->op, b->op);
        m.volatile_access = mv.is_volatile;
        out_.push_back(std::move(m));
        cx_.working.copy_absorbed_stores.insert(mv.store_pos);
        return true;
      }
    }
    // Load, operation and store become one instruction on memory, emitted at the load. A
    // one-operand operation has no other operand and so no source. A variable source has to sit in
    // a virtual data register; when it does not, the plan is dropped and the three instructions
    // are selected one by one.
    if (auto it = bf->memory_rmw.find(k); it != bf->memory_rmw.end()) {
      const MemoryRmw& r = it->second;
      if (auto m = plan_operand(r.ptr)) {
        Size z = int_size(r.ty);
        std::optional<VmOperand> src;
        bool usable = true;
        if (r.other && r.other->is_const()) {
          src = imm(fit_constant(r.other->constant(), z, is_signed(r.ty)));
        } else if (r.other) {
          auto reg = value_register(*r.other, regs_);
          usable = reg && !reg->is_phys() && reg->reg_class() == RegClass::Data;
          if (usable) src = reg_op(*reg);
        }
        if (usable) {
          append(m->setup);
          VmInstr x = ins(r.kind, z, src, m->op);
          x.volatile_access = r.is_volatile;
          out_.push_back(std::move(x));
          cx_.working.rmw_absorbed.insert(r.op_pos);
          cx_.working.rmw_absorbed.insert(r.store_pos);
          return true;
        }
      }
    }
    // Only the address setup is emitted here. The access itself is deferred: the operand is
    // deposited under the index of the binary operation, and folded_load_binop reads memory there.
    // If no operand can be formed, nothing is deposited and both instructions take their ordinary
    // paths.
    if (auto it = bf->load_operands.find(k); it != bf->load_operands.end()) {
      auto m = plan_operand(it->second.ptr);
      if (auto step = m ? std::nullopt : stepped_operand(it->second.ptr, it->second.ty)) m = MemOperand{{}, *step};
      if (m) {
        append(m->setup);  // the address registers are ready here as well
        cx_.working.deposits.insert_or_assign(it->second.op_pos, m->op);
        deposit_from_.insert_or_assign(it->second.op_pos, k);
        return true;
      }
    }
    return std::nullopt;
  }

  // The binop at index i with a load folded into it: move.<size> other,n;
  // <kind>.<size> M,n.
  std::optional<bool> folded_load_binop(ValId d, std::size_t i) {
    auto k = static_cast<std::uint32_t>(i);
    auto it = cx_.working.deposits.find(k);
    if (it == cx_.working.deposits.end() || !cx_.block_facts) return std::nullopt;
    VmOperand m = it->second;
    cx_.working.deposits.erase(it);
    auto from = deposit_from_.find(k);
    if (from == deposit_from_.end()) return false;
    auto lo = cx_.block_facts->load_operands.find(from->second);
    if (lo == cx_.block_facts->load_operands.end()) return false;
    const LoadOperand* plan = &lo->second;
    Size z = int_size(plan->ty);
    std::optional<VmOperand> other;
    if (plan->other.is_const()) other = imm(fit_constant(plan->other.constant(), z, is_signed(plan->ty)));
    else other = value_operand(plan->other, regs_);
    if (!other) return false;
    VReg n = fresh_d(counter_);
    out_.push_back(ins(InstrKind::Move, z, *other, reg_op(n)));
    // The memory operand is the right-hand side: for a subtraction with other = 10 and 3 in
    // memory, n becomes 10 - 3 = 7.
    out_.push_back(ins(plan->kind, z, m, reg_op(n)));
    // A plain sign extension of the result shares this register, so a kept
    // sign is made here, as for any narrow arithmetic result.
    const IrType t = value_type(func(), IrOperand::v(d));
    if ((t == IrType::I8 || t == IrType::I16) && sign_kept(d)) {
      emit_extend(out_, t, reg_op(n), cpu_);
      mark_extended(d);
    }
    bind_value_reg(d, n, regs_, out_);
    return true;
  }

  // Types that live in a register pair: the 64-bit integers, and F64 and F80 at the fpu levels
  // below 2. Loads and stores of these go through the 64-bit selectors and do not use indexed
  // address plans.
  bool wide_in_data(IrType t) const {
    return is_int64(t) || ((t == IrType::F64 || t == IrType::F80) && fpu_ < 2);
  }

  static void mark_volatile(InstrList& l, bool v) {
    if (v)
      for (auto& x : l) x.volatile_access = true;
  }

  bool load(const inst::Load& l) {
    if (in(f_.folded_values, l.dst)) return true;
    if (wide_in_data(l.ty)) {
      auto m = address_operand(l.ptr, l.ty, address_maps(), counter_);
      if (!m) return false;
      append(m->setup);
      auto s = select_load64(m->op, counter_);
      if (!s) return false;
      mark_volatile(s->list, l.is_volatile);
      return bind(l.dst, *s);
    }
    auto m = memory_operand(l.ptr, l.ty);
    if (!m) return false;
    append(m->setup);
    // For a value in narrow_loads the extension is left out because its upper bits are not needed.
    // It must then not be marked as extended, or a later cast would share a register whose upper
    // part is stale.
    bool no_ext = in(f_.narrow_loads, l.dst);
    Selected s = select_load(l.ty, m->op, counter_, no_ext, in(f_.data_bank_pointers, l.dst), cpu_, fpu_);
    mark_volatile(s.list, l.is_volatile);
    bind(l.dst, s);
    if (is_narrow(l.ty) && !no_ext) mark_extended(l.dst);
    return true;
  }

  // The tables are consulted from the most specific to the general. A merged store is emitted at
  // the one position that carries its entry, and the other members of the group are listed as
  // skips and produce nothing. A plain store is selected only when none of the tables knows this
  // position.
  bool store(const inst::Store& st, std::size_t i) {
    InstrPos p = pos(i);
    if (f_.absorbed_stores.contains(p)) return true;
    if (auto it = f_.merged_byte_stores.find(p); it != f_.merged_byte_stores.end()) {
      auto l = select_merged_store(it->second, regs_, counter_);
      if (!l) return false;
      for (auto& x : *l)  // the base copy is no access
        if (x.kind != InstrKind::Movea) x.volatile_access = it->second.is_volatile;
      append(*l);
      return true;
    }
    if (auto it = f_.merged_constant_stores.find(p); it != f_.merged_constant_stores.end()) {
      auto l = select_merged_constant_store(it->second, regs_, counter_);
      if (!l) return false;
      append(*l);
      return true;
    }
    if (f_.merged_byte_skips.contains(p) || f_.merged_constant_skips.contains(p)) return true;
    // This read-modify-write match is made for the whole function and emitted at the store, unlike
    // the block plan in memory_rmw, which is emitted at the load.
    if (auto it = f_.rmw_stores.find(p); it != f_.rmw_stores.end()) {
      auto m = memory_operand(it->second.address, it->second.ty);
      if (!m) return false;
      append(m->setup);
      return select_memory_update(it->second, m->op, regs_, out_, cpu_);
    }
    // The 68000's clr reads its destination before it writes, which a
    // device register may not survive: a volatile zero there is a move.
    bool keep_clr = !(st.is_volatile && cpu_ == 0);
    std::optional<InstrList> l;
    if (wide_in_data(st.ty)) {
      auto m = address_operand(st.ptr, st.ty, address_maps(), counter_);
      if (!m) return false;
      append(m->setup);
      l = select_store64(st.val, m->op, pairs_, keep_clr);
    } else {
      auto m = memory_operand(st.ptr, st.ty);
      if (!m) return false;
      append(m->setup);
      l = select_store(st.ty, st.val, m->op, regs_, counter_, fpu_, f_.stored_global_addresses, keep_clr);
    }
    if (!l) return false;
    mark_volatile(*l, st.is_volatile);
    append(*l);
    return true;
  }

  // ---- casts, neg and not ----

  bool cast(const inst::Cast& c);
  bool neg_not(ValId d, IrType t, const IrOperand& src, bool negate);

  // ---- binary operators ----

  bool binop(const inst::BinOp& b, std::size_t i);
  bool bit_field(ValId d, const BitFieldMatch& m);
  bool integer_binop(const inst::BinOp& b, std::size_t i);
  bool binop64(const inst::BinOp& b);
  std::optional<bool> paired_division(const inst::BinOp& b);
  void extension_bookkeeping(const inst::BinOp& b, const IrOperand& lhs, const IrOperand& rhs,
                             Selected& s);
};

// A 68020 bit-field instruction as a text line on d0 (the field's value or
// container), d1 (an inserted value) and a0 (a field in memory).
bool Driver::bit_field(ValId d, const BitFieldMatch& m) {
  using K = BitFieldMatch::Kind;
  // Register sets are bit masks with d0 to d7 in bits 0 to 7 and the address registers from bit 8,
  // so a0 is 0x100. The text line is opaque to later passes, and these masks are how they learn
  // which registers it touches.
  constexpr RegSet kD0 = 0x1, kD1 = 0x2, kA0 = 0x100;
  struct Row {
    K kind;
    const char* reg_line;
    const char* mem_line;
    RegSet reg_writes, reg_reads, mem_writes, mem_reads;
  };
  // In the patterns the doubled braces print as literal ones: offset 4 and width 8 turn the first
  // into "bfextu d0{4:8},d0". The processor counts the offset from the most significant bit, so
  // this field is bits 27 to 20 of d0.
  static constexpr Row kRows[] = {
      {K::ExtractUnsigned, "bfextu d0{{{}:{}}},d0", "bfextu (a0){{{}:{}}},d0", kD0, kD0, kD0 | kA0, kA0},
      {K::ExtractSigned, "bfexts d0{{{}:{}}},d0", "bfexts (a0){{{}:{}}},d0", kD0, kD0, kD0 | kA0, kA0},
      {K::Insert, "bfins d1,d0{{{}:{}}}", "bfins d1,(a0){{{}:{}}}", kD0, kD0 | kD1, kD1 | kA0, kD1 | kA0},
      {K::Set, "bfset d0{{{}:{}}}", "bfset (a0){{{}:{}}}", kD0, kD0, kA0, kA0},
      {K::Clear, "bfclr d0{{{}:{}}}", "bfclr (a0){{{}:{}}}", kD0, kD0, kA0, kA0},
      {K::Change, "bfchg d0{{{}:{}}}", "bfchg (a0){{{}:{}}}", kD0, kD0, kA0, kA0},
  };
  const Row* row = nullptr;
  for (const auto& r : kRows)
    if (r.kind == m.kind) row = &r;
  if (!row) return false;
  auto mv = [](InstrList& l, VmOperand s, VmOperand t) { l.push_back(ins(InstrKind::Move, Size::Long, std::move(s), std::move(t))); };
  InstrList l;
  if (m.kind == K::Insert) {
    auto v = value_operand(m.value, regs_);
    if (!v) return false;
    mv(l, *v, reg_op(phys_d(1)));
  }
  if (!m.operand.memory) {
    auto s = value_operand(m.operand.operand, regs_);
    if (!s) return false;
    mv(l, *s, reg_op(phys_d(0)));
    l.push_back(text_line(fmt::format(fmt::runtime(row->reg_line), m.offset, m.width), row->reg_writes, row->reg_reads));
    append(l);
    // The copy takes the result out of d0 at once, so the fixed register is free again for the
    // next instruction that needs it.
    bind_value_reg(d, copy_d0_to_new_vreg(out_, counter_), regs_, out_);
    return true;
  }
  auto mem = memory_operand(m.operand.operand, IrType::U32);
  if (!mem) return false;
  VReg a0 = phys_a(0);
  // The text knows no operand but (a0), so each address is reduced to it: a bare register is
  // copied, (a0) itself needs nothing, and a displaced or indexed operand is computed with lea.
  if (auto r = mem->op.as_reg()) {
    if (*r != a0) mem->setup.push_back(ins(InstrKind::Movea, Size::Long, mem->op, reg_op(a0)));
  } else if (auto ind = mem->op.as<vmir::op::Ind>(); !(ind && ind->base == a0)) {
    mem->setup.push_back(ins(InstrKind::Lea, Size::Long, mem->op, reg_op(a0)));
  }
  for (auto& x : mem->setup) l.push_back(std::move(x));
  l.push_back(text_line(fmt::format(fmt::runtime(row->mem_line), m.offset, m.width), row->mem_writes, row->mem_reads));
  append(l);
  // The insert, set, clear and change forms work directly on memory and leave no value in a
  // register, so d stays unbound for them.
  if (m.kind == K::ExtractUnsigned || m.kind == K::ExtractSigned)
    bind_value_reg(d, copy_d0_to_new_vreg(out_, counter_), regs_, out_);
  return true;
}

// Matches made over the whole function come first, because the parts of such a pattern may have
// been left out elsewhere and the plain operation could not find its operands. After them the
// choice goes by type, and what is left is an integer operation of at most 32 bits or one on a
// pointer.
bool Driver::binop(const inst::BinOp& b, std::size_t i) {
  ValId d = b.dst;
  IrType t = b.ty;
  if (f_.fused_compares.contains(d)) return true;
  if (auto it = f_.combined_loads.find(d); it != f_.combined_loads.end())
    return bind(d, select_combined_load(it->second, regs_, counter_));
  if (in(f_.folded_values, d) || in(f_.bit_field_claimed, d)) return true;
  if (t == IrType::Ptr && absorbed_step(d)) return true;
  if (auto it = f_.idiom_matches.find(d); it != f_.idiom_matches.end())
    return bind(d, select_idiom(it->second, t, regs_, counter_));
  if (auto it = f_.bit_field_matches.find(d); it != f_.bit_field_matches.end()) return bit_field(d, it->second);
  // For a comparison ty is the type of the operands, not of the result. This branch must stand
  // before the type tests below, or a 64-bit or float comparison would be taken for arithmetic of
  // that type.
  if (is_comparison(b.op)) {
    if (is_int64(t))
      return bind(d, select_compare64(b.op, t, b.lhs, b.rhs, pairs_, f_.const_extensions, counter_));
    if (is_float(t))
      return bind(d, select_set_condition(b.op, t, b.lhs, b.rhs, regs_, pairs_, f_.negated_float_zeros,
                                          counter_, fpu_));
    return bind(d, select_int_compare(b.op, t, b.lhs, b.rhs, regs_, counter_));
  }
  if (is_float(t)) return bind(d, select_float_binop(b.op, t, b.lhs, b.rhs, regs_, pairs_, counter_, fpu_));
  // This stands before the 64-bit test since pairs exist for both widths. An empty answer means
  // that this division has no partner, and selection continues as usual.
  if (b.op == IrBinOp::Div || b.op == IrBinOp::Rem)
    if (auto r = paired_division(b)) return *r;
  if (is_int64(t)) return binop64(b);
  if (t == IrType::Ptr && b.op == IrBinOp::Add) {
    return bind(d, select_gep(b.lhs, b.rhs, value_type(func(), b.rhs), 1, cpu_, f_.displacement_folds,
                              regs_, counter_, preferred_addr(d)));
  }
  if (t == IrType::Ptr && b.op == IrBinOp::Sub) {
    // Subtracting a constant is an address step the other way: p - 8 is selected as p + (-8) and
    // can use the displacement forms.
    if (b.rhs.is_const())
      return bind(d, select_gep(b.lhs, IrOperand::c(-b.rhs.constant()), IrType::I32, 1, cpu_,
                                f_.displacement_folds, regs_, counter_, preferred_addr(d)));
    auto l = value_register(b.lhs, regs_);
    auto r = value_register(b.rhs, regs_);
    if (!l || !r) return false;
    // The subtraction overwrites its destination, so it runs on a copy and the original pointer
    // stays valid for its other readers.
    VReg n = fresh_a(counter_);
    out_.push_back(ins(InstrKind::Movea, Size::Long, reg_op(*l), reg_op(n)));
    out_.push_back(ins(InstrKind::Suba, Size::Long, reg_op(*r), reg_op(n)));
    bind_value_reg(d, n, regs_, out_);
    return true;
  }
  return integer_binop(b, i);
}

bool Driver::binop64(const inst::BinOp& b) {
  ValId d = b.dst;
  switch (b.op) {
    case IrBinOp::Shl:
    case IrBinOp::Shr:
      // The unsigned conversion lets one comparison reject both ends: a count of 64 or more fails,
      // and so does -1, which becomes 2^64 - 1. Such counts go to the general shift.
      if (b.rhs.is_const() && static_cast<std::uint64_t>(b.rhs.constant()) < 64)
        return bind(d, select_shift64_by_constant(b.op, b.ty, b.lhs, static_cast<std::uint32_t>(b.rhs.constant()),
                                                  pairs_, counter_, in(f_.high_word_read, d)));
      return bind(d, select_i64_shift(b.op, b.ty, b.lhs, b.rhs, pairs_, regs_, counter_,
                                      in(f_.inline_i64_shifts, d)));
    case IrBinOp::Add:
    case IrBinOp::Sub:
    case IrBinOp::And:
    case IrBinOp::Or:
    case IrBinOp::Xor:
      return bind(d, select_i64_add_logic(b.op, b.lhs, b.rhs, pairs_, counter_, in(f_.high_word_read, d),
                                          in(f_.low_word_read, d)));
    default: break;
  }
  // Levels 1 to 3 have the long multiply and divide forms. The division form needs in addition
  // that both operands are shown to fit 32 bits; without that, and on the other levels, the
  // operation ends at emit_i64_binop or, for a multiplication marked hot, at select_mul64_call.
  bool long_forms = cpu_ >= 1 && cpu_ <= 3;
  if (b.op == IrBinOp::Div || b.op == IrBinOp::Rem) {
    if (long_forms && div64_operands_fit_32(func(), definitions(), b.ty, b.lhs, b.rhs))
      return bind(d, select_div_or_rem64_long(b.op, b.ty, b.lhs, b.rhs, pairs_, counter_));
  } else if (b.op == IrBinOp::Mul) {
    if (long_forms) return bind(d, select_mul64_long(b.lhs, b.rhs, pairs_, counter_));
    if (in(f_.hot_i64_muls, d)) return bind(d, select_mul64_call(b.lhs, b.rhs, pairs_, counter_));
  }
  return bind(d, emit_i64_binop(b.op, b.ty, b.lhs, b.rhs, pairs_, counter_));
}

// A division and a remainder of the same operands that the function
// selector paired: both come from one division, at whichever comes first.
std::optional<bool> Driver::paired_division(const inst::BinOp& b) {
  ValId d = b.dst;
  auto partner_in = [&](const DivRemPairs& m) -> std::optional<ValId> {
    auto it = m.find(d);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
  auto& done = cx_.working.div_done;
  bool is_div = b.op == IrBinOp::Div;
  auto bind_both = [&](ValId partner, std::pair<VReg, VReg> q, std::pair<VReg, VReg> r, bool pairs) {
    // Either instruction may come first. When it is the remainder, d is the remainder and the
    // partner takes the quotient.
    ValId qv = is_div ? d : partner, rv = is_div ? partner : d;
    if (pairs) {
      bind_value_pair(qv, q.first, q.second, pairs_, out_);
      bind_value_pair(rv, r.first, r.second, pairs_, out_);
    } else {
      bind_value_reg(qv, q.first, regs_, out_);
      bind_value_reg(rv, r.first, regs_, out_);
    }
    done.emplace(d, q);
    done.emplace(partner, r);
  };
  if (is_int64(b.ty)) {
    auto p = partner_in(f_.i64_div_pairs);
    if (!p) return std::nullopt;
    if (done.contains(d)) return true;
    std::optional<DivRem64> r;
    if (cpu_ >= 1 && cpu_ <= 3 && div64_operands_fit_32(func(), definitions(), b.ty, b.lhs, b.rhs))
      r = select_divrem64_long(b.ty, b.lhs, b.rhs, pairs_, counter_);
    else
      r = select_i64_divmod(b.ty, b.lhs, b.rhs, pairs_, counter_);
    if (!r) return false;
    append(r->list);
    bind_both(*p, r->quotient, r->remainder, true);
    return true;
  }
  bool sign = is_signed(b.ty);
  if (cpu_ >= 1 && cpu_ <= 3)
    if (auto p = partner_in(f_.divl_pairs)) {
      if (done.contains(d)) return true;
      auto x = value_operand(b.lhs, regs_), y = value_operand(b.rhs, regs_);
      if (!x || !y) return false;
      VReg q = fresh_d(counter_), r = fresh_d(counter_);
      out_.push_back(ins(InstrKind::Move, Size::Long, *x, reg_op(q)));
      // One instruction yields both results, with the remainder in the first register of the pair
      // and the quotient in the second, which held the dividend on entry: 17 divided by 5 leaves q
      // = 3 and r = 2. Both are fresh registers, so the operands survive.
      out_.push_back(ins(sign ? InstrKind::Divs : InstrKind::Divu, Size::Long, *y, VmOperand::pair(r, q)));
      bind_both(*p, {q, q}, {r, r}, false);
      return true;
    }
  // Emits nothing when the selector gave no result. For constant and short pairs that false fails
  // the block; the long pairs below use it to go on to their next form.
  auto word_form = [&](ValId partner, std::optional<WordDivRem> w) {
    if (!w) return false;
    append(w->list);
    bind_both(partner, {w->quotient, w->quotient}, {w->remainder, w->remainder}, false);
    return true;
  };
  if (auto p = partner_in(f_.udiv_const_pairs)) {
    if (done.contains(d)) return true;
    return word_form(*p, select_divrem_by_const(b.lhs, b.rhs, regs_, counter_, ranges()));
  }
  if (auto p = partner_in(f_.short_div_pairs)) {
    if (done.contains(d)) return true;
    return word_form(*p, select_divrem_word(b.lhs, b.rhs, regs_, counter_, ranges()));
  }
  if (auto p = partner_in(f_.long_div_pairs)) {
    if (done.contains(d)) return true;
    if (!sign) {
      // Proven ranges choose a shorter unsigned form. 60000 / 7 has both operands within 16 bits;
      // 100000 / 7 has only the divisor there and takes the second form; 100000 / 70000 goes on to
      // the helper call.
      RangeQuery rq = ranges();
      bool word_divisor = rq.within(b.rhs, 0, 65535);
      if (word_divisor && rq.within(b.lhs, 0, 65535))
        if (word_form(*p, select_udivmod_u16_pair(b.lhs, b.rhs, regs_, counter_))) return true;
      if (word_divisor)
        if (word_form(*p, select_udivrem_u16_divisor(b.lhs, b.rhs, regs_, counter_))) return true;
    }
    auto x = value_operand(b.lhs, regs_), y = value_operand(b.rhs, regs_);
    if (!x || !y) return false;
    ValId qv = is_div ? d : *p, rv = is_div ? *p : d;
    auto mv = [&](VmOperand s, VmOperand t) { out_.push_back(ins(InstrKind::Move, Size::Long, std::move(s), std::move(t))); };
    // The helper takes the dividend in d0 and the divisor in d1 and returns the quotient in d0,
    // which is copied out before either register is used again.
    mv(*x, reg_op(phys_d(0)));
    mv(*y, reg_op(phys_d(1)));
    out_.push_back(int_helper_call(sign ? "___divsi3" : "___udivsi3", b.lhs, b.rhs));
    VReg q = copy_d0_to_new_vreg(out_, counter_);
    // The signed path derives the remainder as x - q * y with a second helper call: for -17 / 5
    // the quotient is -3, the product -15 and the remainder -2. The quotient is bound before that
    // call because the call names it as an IR operand and its register is then read back from the
    // map.
    if (sign) {
      bind_value_reg(qv, q, regs_, out_);
      VReg qs = regs_.at(qv);
      mv(reg_op(qs), reg_op(phys_d(0)));
      mv(*y, reg_op(phys_d(1)));
      out_.push_back(int_helper_call("___mulsi3", IrOperand::v(qv), b.rhs));
      VReg prod = copy_d0_to_new_vreg(out_, counter_);
      VReg r = fresh_d(counter_);
      mv(*x, reg_op(r));
      out_.push_back(ins(InstrKind::Sub, Size::Long, reg_op(prod), reg_op(r)));
      bind_value_reg(rv, r, regs_, out_);
    } else {
      // The unsigned helper leaves the remainder in d1. It has to be copied right after the
      // quotient, before other code writes d1.
      VReg r = fresh_d(counter_);
      mv(reg_op(phys_d(1)), reg_op(r));
      bind_value_reg(qv, q, regs_, out_);
      bind_value_reg(rv, r, regs_, out_);
    }
    done.emplace(d, std::pair{q, q});
    done.emplace(*p, std::pair{q, q});
    return true;
  }
  return std::nullopt;
}

bool Driver::integer_binop(const inst::BinOp& b, std::size_t i) {
  ValId d = b.dst;
  // A deposited load has to be used before anything else is tried: its value was not loaded into a
  // register, so the general path would find no operand.
  if (auto r = folded_load_binop(d, i)) return *r;
  IrOperand lhs = b.lhs, rhs = b.rhs;
  bool logic = b.op == IrBinOp::And || b.op == IrBinOp::Or || b.op == IrBinOp::Xor;
  // For x & ~y where x is read again and ~y only here, the operands are exchanged so that the
  // value that ends here comes first. And, or and xor commute, so the result is the same. The Not
  // is looked for in this block only.
  if (logic && lhs.is_value() && rhs.is_value() && f_.use_counts.contains(lhs.id()) &&
      f_.use_counts.contains(rhs.id()) && uses(lhs) >= 2 && uses(rhs) == 1) {
    bool rhs_is_not = false;
    for (const auto& x : cx_.block->insts)
      if (auto* n = inst_as<inst::Not>(x); n && n->dst == rhs.id()) rhs_is_not = true;
    if (rhs_is_not) std::swap(lhs, rhs);
  }
  BinopArgs a{b.op, b.ty, lhs, rhs, regs_, counter_, ranges(), cpu_,
              b.op == IrBinOp::Mul && in(f_.hot_i32_muls, d),
              b.op == IrBinOp::Mul && in(f_.narrow_muls, d), &pairs_};
  auto s = select_integer_binop(a);
  if (!s) {
    set_bailout_detail(fmt::format("op={} ty={} lhs={} rhs={}", kBinopNames[static_cast<int>(b.op)],
                                   ir_type_debug(b.ty), ir::debug_operand(lhs), ir::debug_operand(rhs)));
    return false;
  }
  extension_bookkeeping(b, lhs, rhs, *s);
  return true;
}

// Looks at the selected code, expected as a move into r and then the operation, and widens it
// where this leaves a value extended to 32 bits. It also appends the list and binds d, so the
// caller must do neither.
void Driver::extension_bookkeeping(const inst::BinOp& b, const IrOperand& lhs, const IrOperand& rhs,
                                   Selected& s) {
  ValId d = b.dst;
  IrType t = b.ty;
  InstrList& l = s.list;
  VReg r = s.reg;
  auto is_move_into_r = [&](const VmInstr& x) {
    return x.kind == InstrKind::Move && x.dst && x.dst->as_reg() == r;
  };
  auto from_data_reg = [&](const VmInstr& x) {
    return x.src && x.src->as_reg() && is_data_reg(*x.src->as_reg());
  };
  bool low_bits = in(f_.narrow_results, d);
  bool rebound = false;
  // 1. A small and-mask: moveq the mask, and the operand into it.
  if (b.op == IrBinOp::And && is_narrow(t) && l.size() == 2 && rhs.is_const()) {
    std::int64_t m = rhs.constant() & (int_size(t) == Size::Byte ? 0xff : 0xffff);
    bool reason = (lhs.is_value() && uses(lhs) >= 2) || (!low_bits && cx_.settings.narrow_copy);
    // moveq sign-extends its 8-bit immediate, so masks up to 127 leave the upper 24 bits zero. For
    // a U16 x & 15 the code becomes moveq #15,r and and.w x,r. The result lies between 0 and 127
    // and is correctly extended for signed and unsigned types alike.
    if (m >= 1 && m <= 127 && reason && is_move_into_r(l[0])) {
      VmOperand src = *l[0].src;
      l[0] = ins(InstrKind::Moveq, std::nullopt, imm(static_cast<std::int32_t>(m)), reg_op(r));
      l[1] = ins(InstrKind::And, int_size(t), src, reg_op(r));
      mark_extended(d);
      append(l);
      bind_value_reg(d, r, regs_, out_);
      return;
    }
  }
  auto ext_of = [&](const IrOperand& o) {
    return o.is_value() && extended(o.id());
  };
  IrType lt = value_type(func(), lhs);
  bool same_shape = ir_type_size(lt) == ir_type_size(t) && is_signed(lt) == is_signed(t);
  // A word or byte operation leaves the upper bits of r alone, so a long copy of a zero-extended
  // operand stays zero-extended: 0x0000FFFF + 1 gives 0x00000000, the right U16. Signed addition
  // is excluded, as 0x7FFF + 1 would give 0x00008000 without its sign. Right shifts keep the sign
  // and qualify for all narrow types.
  bool e = ext_of(lhs) && same_shape &&
           (((b.op == IrBinOp::Add || b.op == IrBinOp::Sub || b.op == IrBinOp::And || b.op == IrBinOp::Or ||
              b.op == IrBinOp::Xor || b.op == IrBinOp::Shl) &&
             (t == IrType::U8 || t == IrType::U16)) ||
            (b.op == IrBinOp::Shr && is_narrow(t)));
  // With both operands extended from the same type, a 32-bit logic operation gives an extended
  // result. Move and operation must be widened together: for I16, -1 & 1 done in word size on a
  // long copy would leave 0xFFFF0001, while the long form gives 1.
  bool f = (b.op == IrBinOp::And || b.op == IrBinOp::Or || b.op == IrBinOp::Xor) && is_narrow(t) &&
           ext_of(lhs) && ext_of(rhs) && lt == t && value_type(func(), rhs) == lt;
  // Here the upper bits are either not read or filled again by the extension below. The copy may
  // therefore be long, but the result is not marked extended on this ground.
  bool w = (low_bits || sign_kept(d)) && lhs.is_value() && uses(lhs) < 2;
  auto logic_kind = [](InstrKind k) { return k == InstrKind::And || k == InstrKind::Or || k == InstrKind::Eor; };
  if (f && l.size() == 2 && is_move_into_r(l[0]) && from_data_reg(l[0]) && logic_kind(l[1].kind) &&
      from_data_reg(l[1])) {
    l[0].size = Size::Long;
    l[1].size = Size::Long;
    mark_extended(d);
  } else if ((e || w) && !l.empty() && is_move_into_r(l[0]) && from_data_reg(l[0])) {
    l[0].size = Size::Long;
    if (e) mark_extended(d);
  }
  if (!extended(d) && (t == IrType::I8 || t == IrType::I16) && sign_kept(d)) {
    emit_extend(l, t, reg_op(r), cpu_);
    mark_extended(d);
  }
  append(l);
  bool shift32 = (b.op == IrBinOp::Shl || b.op == IrBinOp::Shr) && (t == IrType::I32 || t == IrType::U32);
  // With several readers, d is bound to a copy and not to r. The copy has to be long: the extended
  // mark belongs to the value, not to the register, and must hold for n too.
  if ((extended(d) || shift32) && uses(IrOperand::v(d)) >= 2) {
    VReg n = fresh_d(counter_);
    out_.push_back(ins(InstrKind::Move, Size::Long, reg_op(r), reg_op(n)));
    bind_value_reg(d, n, regs_, out_);
    rebound = true;
  }
  if (!rebound) bind_value_reg(d, r, regs_, out_);
}

bool Driver::neg_not(ValId d, IrType t, const IrOperand& src, bool negate) {
  if (negate && is_float(t)) {
    bool zero = false;
    if (src.is_value())
      if (auto it = f_.negated_float_zeros.find(src.id()); it != f_.negated_float_zeros.end())
        zero = it->second == t;
    return bind(d, select_float_neg(t, src, regs_, pairs_, counter_, fpu_, zero));
  }
  if (in(f_.folded_values, d)) return true;
  if (is_int64(t)) return bind(d, select_neg_not64(negate, src, pairs_, counter_));
  auto s = select_int_neg_not(negate ? InstrKind::Neg : InstrKind::Not, t, src, regs_, counter_, cpu_);
  if (!s) return false;
  InstrList& l = s->list;
  IrType st = value_type(func(), src);
  // The unsigned case: neg.w or not.w on a long copy leaves the zero upper half untouched.
  // Negating the U16 value 1 gives 0x0000FFFF, which is 65535 in all 32 bits.
  bool z = (t == IrType::U8 || t == IrType::U16) && src.is_value() && extended(src.id()) &&
           ir_type_size(st) == ir_type_size(t) && !is_signed(st);
  // The signed case takes not only, done in 32 bits: ~5 is 0xFFFFFFFA, still -6. Negation is left
  // out because the I16 value -32768 would become 0x00008000, which is not a sign-extended I16.
  bool sx = !negate && (t == IrType::I8 || t == IrType::I16) && src.is_value() && extended(src.id()) && st == t;
  bool w = (in(f_.narrow_results, d) || sign_kept(d)) && src.is_value() && uses(src) < 2;
  if (sx && l.size() == 2 && l[0].kind == InstrKind::Move && l[1].kind == InstrKind::Not) {
    l[0].size = Size::Long;
    l[1].size = Size::Long;
    mark_extended(d);
  } else if ((w || z) && !l.empty() && l[0].kind == InstrKind::Move) {
    l[0].size = Size::Long;
    if (z) mark_extended(d);
  }
  if (!extended(d) && (t == IrType::I8 || t == IrType::I16) && sign_kept(d)) {
    emit_extend(l, t, reg_op(s->reg), cpu_);
    mark_extended(d);
  }
  return bind(d, *s);
}

// Tries the cases that need little or no code first, mostly by letting the result share the
// operand's register, and ends with the general integer cast. Sharing is allowed where the upper
// bits of the register already suit the readers of the result; the order of the cases follows from
// that.
bool Driver::cast(const inst::Cast& c) {
  ValId d = c.dst;
  if (in(f_.folded_values, d)) return true;
  IrCastKind k = c.kind;
  if (k == IrCastKind::Bitcast && c.src.is_const() && is_float(c.to) &&
      !(c.to == IrType::F32 && (c.from == IrType::I32 || c.from == IrType::U32)))
    return bind(d, select_float_constant(c.from, c.to, c.src.constant(), counter_, fpu_));
  if ((k == IrCastKind::Sext || k == IrCastKind::Zext) && is_int64(c.to)) {
    bool sign = k == IrCastKind::Sext;
    bool narrow_ext = (sign && (c.from == IrType::I8 || c.from == IrType::I16)) ||
                      (!sign && (c.from == IrType::U8 || c.from == IrType::U16));
    // A register already extended to 32 bits serves unchanged as the low word, so only the high
    // word is made. The result then shares the operand's register.
    if (narrow_ext && c.src.is_value() && extended(c.src.id()))
      if (auto r = value_register(c.src, regs_)) {
        Selected h = emit_extension_high_word(sign, *r, counter_);
        h.lo = *r;
        return bind(d, h);
      }
    return bind(d, select_extend_to_64(sign, c.from, c.src, regs_, counter_, cpu_));
  }
  if (k == IrCastKind::Trunc && is_int64(c.from) && c.src.is_const()) {
    // Left unfolded by the front end (a sign change between the 64-bit
    // types, or a narrowing): the constant at the destination's type.
    std::int64_t v = ir::normalize_to_type(c.src.constant(), c.to);
    auto word = [&](std::uint64_t w) {
      VReg r = fresh_d(counter_);
      out_.push_back(ins(InstrKind::Move, Size::Long, imm_low(static_cast<std::int64_t>(w)), reg_op(r)));
      return r;
    };
    auto u = static_cast<std::uint64_t>(v);
    if (is_int64(c.to)) {
      // The constant is split by its unsigned pattern: -2 gives the high word 0xFFFFFFFF and the
      // low word 0xFFFFFFFE.
      VReg hi = word(u >> 32);
      VReg lo = word(u & 0xFFFFFFFFu);
      bind_value_pair(d, hi, lo, pairs_, out_);
      return true;
    }
    bind_value_reg(d, word(u & 0xFFFFFFFFu), regs_, out_);
    // The value was normalized to the destination type and is moved as a long, so the register
    // holds it with its upper bits already right.
    if (is_narrow(c.to)) mark_extended(d);
    return true;
  }
  if (k == IrCastKind::Trunc && is_int64(c.from)) {
    auto it = pairs_.find(c.src.id());
    if (it == pairs_.end()) return false;
    auto [hi, lo] = it->second;
    if (is_int64(c.to)) {
      bind_value_pair(d, hi, lo, pairs_, out_);
      return true;
    }
    if (is_narrow(c.to)) {
      // Masking or extending in place would change the low word of the 64-bit value, which may be
      // read again, so a narrow result gets its own copy. A result of 32 bits needs no change and
      // shares the low word directly.
      VReg n = fresh_d(counter_);
      out_.push_back(ins(InstrKind::Move, Size::Long, reg_op(lo), reg_op(n)));
      if ((c.to == IrType::I8 || c.to == IrType::I16) && sign_kept(d)) {
        // The sign extension that reads this shares its register.
        InstrList l;
        emit_extend(l, c.to, reg_op(n), cpu_);
        append(l);
      } else {
        // An I8 or I16 that is not sign-kept is masked as well: -1 as I16 leaves 0x0000FFFF. That
        // is not its sign extension, so the value is not marked extended.
        out_.push_back(
            ins(InstrKind::And, Size::Long, imm(int_size(c.to) == Size::Byte ? 0xff : 0xffff), reg_op(n)));
      }
      bind_value_reg(d, n, regs_, out_);
      return true;
    }
    bind_value_reg(d, lo, regs_, out_);
    return true;
  }
  if (is_float(c.from) || is_float(c.to))
    return bind(d, select_float_cast(k, c.from, c.to, c.src, regs_, pairs_, counter_, fpu_, cpu_));
  auto src_reg = value_register(c.src, regs_);
  // Dereferences src_reg, so each use has to test first that the operand has a register.
  auto share = [&]() {
    bind_value_reg(d, *src_reg, regs_, out_);
    return true;
  };
  // A plain extension shares its operand's register only when that register
  // already holds the extended value: a word division, for one, leaves the
  // quotient in the upper half beside a word remainder.
  if (in(f_.plain_sign_extensions, d) && uses(IrOperand::v(d)) == 1 && src_reg &&
      (extended(c.src.id()) || sign_kept(c.src.id())))
    return share();
  if (in(f_.mul16_extensions, d) && src_reg && is_data_reg(*src_reg)) return share();
  bool narrow_sext = k == IrCastKind::Sext && (c.from == IrType::I8 || c.from == IrType::I16);
  bool narrow_zext = k == IrCastKind::Zext && (c.from == IrType::U8 || c.from == IrType::U16);
  if ((narrow_sext && c.to != IrType::U8 && c.to != IrType::U16) || narrow_zext) {
    // A narrow parameter widened in the entry block is extended in its own register. The low bits
    // do not change, so the parameter keeps its value, and both values are marked extended: a
    // later widening of the same parameter finds that and emits nothing.
    if (narrow_sext && c.to == IrType::I32 && cx_.block_index == 0 && src_reg && is_data_reg(*src_reg) &&
        std::any_of(func().params.begin(), func().params.end(),
                    [&](const IrParam& p) { return c.src.is_value_of(p.id); })) {
      InstrList l;
      emit_extend(l, c.from, reg_op(*src_reg), cpu_);
      append(l);
      bind_value_reg(d, *src_reg, regs_, out_);
      mark_extended(d);
      mark_extended(c.src.id());
      return true;
    }
    if (c.src.is_value() && extended(c.src.id())) {
      if (!src_reg) return false;
      bind_value_reg(d, *src_reg, regs_, out_);
      mark_extended(d);
      return true;
    }
  } else if (k == IrCastKind::Trunc && src_reg) {
    // In a data register a truncation is free when the upper bits of the result are not read. An
    // address register can be shared only for 2 bytes or more, since the processor has no byte
    // access to address registers.
    if (is_data_reg(*src_reg)) {
      if (in(f_.narrow_results, d) && !sign_kept(d)) return share();
    } else if (ir_type_size(c.to) >= 2 && in(f_.narrow_store_truncs, d)) {
      return share();
    }
  } else if (k == IrCastKind::PtrToInt && c.from == IrType::Ptr &&
             (c.to == IrType::I32 || c.to == IrType::U32) && src_reg) {
    return share();
  }

  // The general path.
  IntCastFlags flags;
  flags.clearing = uses(c.src) >= 2 || cx_.settings.narrow_copy;
  flags.low_word = in(f_.short_sign_extensions, d);
  if (k == IrCastKind::Zext && (c.to == IrType::I32 || c.to == IrType::U32) &&
      (c.from == IrType::U8 || c.from == IrType::U16)) {
    auto [lo, hi] = ranges().range(c.src);
    // Below the sign bit both extensions agree: a U8 of at most 127 gives the same 32 bits either
    // way, while 200 would become -56. The test lo <= hi rules out an empty range.
    flags.zext_as_sext = lo <= hi && lo >= 0 && hi < (c.from == IrType::U8 ? 128 : 32768);
  }
  IrCastKind kind = k;
  IrType from = c.from, to = c.to;
  // The reader of a sign-kept value expects a full register, so the truncation is selected as a
  // sign extension from the narrow type to I32: 0x12380 cut to I8 becomes 0xFFFFFF80.
  bool rewritten = k == IrCastKind::Trunc && (to == IrType::I8 || to == IrType::I16) && sign_kept(d);
  if (rewritten) {
    kind = IrCastKind::Sext;
    from = to;
    to = IrType::I32;
  }
  auto s = select_int_cast(kind, from, to, c.src, in(f_.data_bank_pointers, d), regs_, counter_, flags, cpu_);
  if (!s) return false;
  bool zext_replaced = false;
  InstrList& l = s->list;
  // When this cast is the last reader, the operand is extended in its own register and then
  // copied, in place of copying first. holds_only is what makes this sound: a second value bound
  // to that register would change with it. The selected list is replaced as a whole and only its
  // target register is kept.
  if ((k == IrCastKind::Sext || rewritten) && uses(c.src) < 2 && !flags.low_word && c.to != IrType::U8 &&
      c.to != IrType::U16 && !l.empty() && l[0].kind == InstrKind::Move && l[0].src && l[0].src->as_reg() &&
      is_virtual_data(*l[0].src->as_reg()) && holds_only(*l[0].src->as_reg(), c.src)) {
    VReg sreg = *l[0].src->as_reg();
    InstrList nl;
    Size fz = int_size(from);
    if (fz != Size::Long) emit_extend(nl, fz == Size::Byte ? IrType::I8 : IrType::I16, reg_op(sreg), cpu_);
    nl.push_back(ins(InstrKind::Move, Size::Long, reg_op(sreg), reg_op(s->reg)));
    // The same for a byte widened to 16 bits. The final move is a word move and says nothing about
    // bits 16 to 31 of the target, so zext_replaced keeps the result from being marked as extended
    // to 32 bits.
    l = std::move(nl);
  } else if (k == IrCastKind::Zext && c.from == IrType::U8 && (c.to == IrType::I16 || c.to == IrType::U16) &&
             uses(c.src) < 2 && src_reg && is_virtual_data(*src_reg) && holds_only(*src_reg, c.src)) {
    InstrList nl;
    nl.push_back(ins(InstrKind::And, Size::Word, imm(0xff), reg_op(*src_reg)));
    nl.push_back(ins(InstrKind::Move, Size::Word, reg_op(*src_reg), reg_op(s->reg)));
    l = std::move(nl);
    zext_replaced = true;
  }
  append(l);
  // A truncation to U8 or U16 counts because the general path clears the upper bits; one to I8 or
  // I16 counts only when it was rewritten as a sign extension. A low-word extension stops at 16
  // bits and is not recorded.
  bool records = k == IrCastKind::Sext || k == IrCastKind::Zext || rewritten ||
                 (k == IrCastKind::Trunc && (c.to == IrType::U8 || c.to == IrType::U16));
  if (!flags.low_word && !zext_replaced && records) mark_extended(d);
  bool copy_out = !rewritten && (k == IrCastKind::Zext || (k == IrCastKind::Trunc && (c.to == IrType::U8 || c.to == IrType::U16)));
  // As in the binary operations, a value with several readers gets a register of its own, and the
  // long move carries the extension along.
  if (copy_out && uses(IrOperand::v(d)) >= 2) {
    VReg m = fresh_d(counter_);
    out_.push_back(ins(InstrKind::Move, Size::Long, reg_op(s->reg), reg_op(m)));
    bind_value_reg(d, m, regs_, out_);
    return true;
  }
  bind_value_reg(d, s->reg, regs_, out_);
  return true;
}

}  // namespace

// Selects the whole block of the context, not a single instruction. Each call makes a new Driver,
// so the link from a deposit to its load does not outlive the call: a folded load and its
// operation have to be selected in the same run.
bool select_instruction(SelectionContext& ctx) {
  return Driver(ctx).run();
}

}  // namespace cc_core::vmir_select
