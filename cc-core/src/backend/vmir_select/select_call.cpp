// Calls under the five calling conventions. Stack arguments are pushed last
// first, register arguments then moved into d0-d2 and a0-a1 (or the
// registers the call names), the jsr declares what it reads and destroys,
// the caller pops the stack arguments and the result is copied out of d0,
// d0:d1, a0 or fp0 into fresh registers. The destroyed set is narrowed for
// callees whose effects are known: the module's own clobber table, or the
// runtime's integer helpers. The count-leading-zeros built-ins, and the
// compare-and-swap built-ins on the 68020 and later, become inline code.
#include <fmt/format.h>

#include <array>

#include "backend/vmir_select/selectors.hpp"
#include "cc-core/reg_name.hpp"

namespace cc_core::vmir_select {

namespace {

constexpr RegSet kD0 = 0x1, kD1 = 0x2, kD2 = 0x4, kA0 = 0x100, kA2 = 0x400;
constexpr RegSet kFp0 = 0x10000, kFp1 = 0x20000;

bool is_pure_c(IrCallConv c) {
  return c == IrCallConv::PureC || c == IrCallConv::PureCCdecl;
}

bool is_bankable_int(IrType t) {
  return is_int32_or_less(t);
}

// Bytes a stack argument takes, for the clean-up after the call.
std::uint32_t stack_bytes(IrType t, IrCallConv conv, bool hard_fpu) {
  switch (t) {
    case IrType::I64:
    case IrType::U64:
    case IrType::F64: return 8;
    case IrType::F80: return hard_fpu ? 12 : 8;
    case IrType::I8:
    case IrType::I16:
    case IrType::U8:
    case IrType::U16: return is_pure_c(conv) ? 2 : 4;
    default: return 4;
  }
}

RegSet default_destroyed(IrCallConv conv, bool hard_fpu) {
  RegSet s = 0x303;
  if (hard_fpu) s |= kFp0 | kFp1;
  if (is_pure_c(conv)) s |= kD2 | kA2;
  return s;
}

RegSet result_bit(IrType ret, IrCallConv conv) {
  return ret == IrType::Ptr && is_pure_c(conv) ? kA0 : kD0;
}

// The callee's name behind a call through a value: a global_addr, seen
// through at most three casts.
std::optional<std::string> trace_callee(const IrFunction& f, DefinitionIndex& defs, IrOperand o) {
  for (int casts = 0; casts <= 3 && o.is_value(); ++casts) {
    const IrInst* d = defining_cast_or_address(f, defs, o.id());
    if (!d) return std::nullopt;
    if (auto* g = inst_as<inst::GlobalAddr>(*d)) return g->name;
    o = inst_as<inst::Cast>(*d)->src;
  }
  return std::nullopt;
}

VmOperand push_slot() {
  return VmOperand::pre_dec(sp_reg());
}

struct Builder {
  const CallEnv& env;
  InstrList out;

  std::optional<VmOperand> operand(const IrOperand& o) { return value_operand(o, env.regs); }
  void move(InstrKind k, std::optional<Size> z, VmOperand s, VmOperand d) {
    out.push_back(ins(k, z, std::move(s), std::move(d)));
  }
};

std::optional<std::pair<InstrList, std::optional<VReg>>> select_clz(const CallData& c,
                                                                     const CallEnv& env,
                                                                     bool half) {
  Builder b{env, {}};
  auto x = b.operand(c.args[0]);
  if (!x) return std::nullopt;
  if (env.cpu != 0) {
    b.move(InstrKind::Move, Size::Long, *x, reg_op(phys_d(0)));
    if (half) {
      b.out.push_back(text_line("bfffo d0{16:16},d0", kD0, kD0));
      b.out.push_back(text_line("subi.l #16,d0", kD0, kD0));
    } else {
      b.out.push_back(text_line("bfffo d0{0:32},d0", kD0, kD0));
    }
    VReg n = fresh_d(env.counter);
    b.move(InstrKind::Move, Size::Long, reg_op(phys_d(0)), reg_op(n));
    return std::pair{std::move(b.out), n};
  }
  VReg a = fresh_d(env.counter), r = fresh_d(env.counter);
  std::string ld = fmt::format(".Lclz_d{}", next_label_number());
  std::string ll = fmt::format(".Lclz_l{}", next_label_number());
  Size z = half ? Size::Word : Size::Long;
  b.move(InstrKind::Move, Size::Long, *x, reg_op(a));
  b.out.push_back(ins(InstrKind::Moveq, std::nullopt, imm(half ? 16 : 32), reg_op(r)));
  b.out.push_back(ins(InstrKind::Tst, z, std::nullopt, reg_op(a)));
  b.out.push_back(text_line("beq.s " + ld));
  b.out.push_back(ins(InstrKind::Moveq, std::nullopt, imm(0), reg_op(r)));
  b.out.push_back(text_line(ll + ":"));
  b.out.push_back(ins(InstrKind::Add, z, reg_op(a), reg_op(a)));
  b.out.push_back(text_line("bcs.s " + ld));
  b.out.push_back(ins(InstrKind::Addq, Size::Long, imm(1), reg_op(r)));
  b.out.push_back(text_line("bra.s " + ll));
  b.out.push_back(text_line(ld + ":"));
  return std::pair{std::move(b.out), r};
}

std::optional<std::pair<InstrList, std::optional<VReg>>> select_cas(const CallData& c,
                                                                     const CallEnv& env,
                                                                     std::string_view name) {
  bool is_bool = name.starts_with("__sync_bool");
  std::string_view suffix;
  if (name.ends_with("_1") || name.ends_with("_2") || name.ends_with("_4")) suffix = name.substr(name.size() - 2);
  char s = suffix == "_1" ? 'b' : suffix == "_2" ? 'w' : 'l';
  Builder b{env, {}};
  auto p = b.operand(c.args[0]);
  auto o = b.operand(c.args[1]);
  auto n = b.operand(c.args[2]);
  if (!p || !o || !n) return std::nullopt;
  b.move(InstrKind::Move, Size::Long, *p, reg_op(phys_a(0)));
  b.move(InstrKind::Move, Size::Long, *n, reg_op(phys_d(1)));
  b.move(InstrKind::Move, Size::Long, *o, reg_op(phys_d(0)));
  std::string body = fmt::format("cas.{} d0,d1,(a0)", s);
  if (is_bool) body += "\nseq d0\nandi.l #1,d0";
  else if (suffix == "_1" || suffix == "_2") body += fmt::format("\nandi.l #{},d0", suffix == "_1" ? 255 : 65535);
  VmInstr t = text_line("; >>>kz-inline-asm\n" + body + "\n; <<<kz-inline-asm", kD0 | kD1 | kA0,
                        kD0 | kD1 | kA0);
  t.volatile_access = true;
  b.out.push_back(std::move(t));
  VReg r = copy_d0_to_new_vreg(b.out, env.counter);
  return std::pair{std::move(b.out), r};
}

constexpr std::array<std::string_view, 8> kCasNames = {
    "__sync_bool_compare_and_swap",   "__sync_bool_compare_and_swap_1",
    "__sync_bool_compare_and_swap_2", "__sync_bool_compare_and_swap_4",
    "__sync_val_compare_and_swap",    "__sync_val_compare_and_swap_1",
    "__sync_val_compare_and_swap_2",  "__sync_val_compare_and_swap_4",
};

}  // namespace

std::optional<RegSet> helper_clobber_set(std::string_view name) {
  struct Row {
    std::string_view base;
    RegSet set;
  };
  static constexpr Row kRows[] = {
      {"mulsi3", 0x3},    {"divsi3", 0x3},     {"udivsi3", 0x3},    {"modsi3", 0x3},
      {"umodsi3", 0x3},   {"ashldi3", 0x7},    {"lshrdi3", 0x7},    {"ashrdi3", 0x7},
      {"muldi3", 0xf},    {"divdi3", 0xf},     {"udivdi3", 0xf},    {"moddi3", 0xf},
      {"umoddi3", 0xf},   {"divmoddi4", 0xf},  {"udivmoddi4", 0xf}, {"umulhi64", 0xf},
  };
  // The runtime's helpers carry one to three leading underscores; the bare
  // names belong to the program, which may define them with any effects.
  std::size_t u = 0;
  while (u < name.size() && u < 4 && name[u] == '_') ++u;
  if (u == 0 || u > 3) return std::nullopt;
  std::string_view base = name.substr(u);
  for (const auto& r : kRows)
    if (r.base == base) return r.set;
  return std::nullopt;
}

std::optional<CallArgBanks> bank_call_args(const IrFunction& f, IrCallConv conv,
                                         const std::optional<std::string>& callee,
                                         const std::vector<IrOperand>& args,
                                         const Prototypes& prototypes,
                                         const std::vector<IrType>& param_tys) {
  const std::vector<IrType>* params = nullptr;
  if (!param_tys.empty() && param_tys.size() == args.size()) {
    params = &param_tys;
  } else if (callee) {
    auto it = prototypes.find(*callee);
    if (it != prototypes.end() && it->second.size() == args.size()) params = &it->second;
  }
  bool variadic_conv = conv == IrCallConv::Stdargs || conv == IrCallConv::PureCCdecl;
  if (conv == IrCallConv::Interrupt) return std::nullopt;
  CallArgBanks banks;
  std::size_t data_limit = conv == IrCallConv::PureC ? 3 : 2;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const IrOperand& a = args[i];
    IrType t;
    if (a.is_const()) {
      if (params) t = (*params)[i];
      else if (variadic_conv)
        t = a.constant() >= -(std::int64_t{1} << 31) && a.constant() <= (std::int64_t{1} << 32) - 1
                ? IrType::I32
                : IrType::I64;
      else return std::nullopt;
    } else {
      auto it = f.value_types.find(a.id());
      if (it == f.value_types.end()) return std::nullopt;
      t = it->second;
    }
    if (is_int64(t) || (a.is_value() && is_float(t))) {
      banks.stack.emplace_back(a, t);
      continue;
    }
    if (!is_bankable_int(t) && t != IrType::Ptr) return std::nullopt;
    if (variadic_conv) {
      banks.stack.emplace_back(a, t);
      if (f.conv == IrCallConv::Stdargs) {
        if (t == IrType::Ptr && banks.addr.size() < 2) banks.addr.push_back(a);
        else if (t != IrType::Ptr && banks.data.size() < 2) banks.data.push_back(a);
      }
      continue;
    }
    if (t == IrType::Ptr) {
      if (banks.addr.size() < 2) banks.addr.push_back(a);
      else banks.stack.emplace_back(a, t);
    } else {
      if (banks.data.size() < data_limit) banks.data.push_back(a);
      else banks.stack.emplace_back(a, t);
    }
  }
  return banks;
}

namespace {

// An argument the call names a register for.
struct ExplicitArg {
  IrOperand arg;
  PhysReg reg;
};

// A call that names its argument registers: those arguments go to them,
// the rest onto the stack.
bool bank_named_register_args(const CallData& c, const CallEnv& env, bool hard_fpu,
                              std::vector<ExplicitArg>& explicit_regs, CallArgBanks& banks) {
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const IrOperand& a = c.args[i];
    IrType t = IrType::I32;
    if (a.is_const()) {
      if (i < c.param_tys.size()) t = c.param_tys[i];
    } else {
      auto it = env.func.value_types.find(a.id());
      if (it == env.func.value_types.end()) return false;
      t = it->second;
    }
    if (i < c.regcall_regs.size())
      if (auto r = named_register(c.regcall_regs[i], hard_fpu)) {
        explicit_regs.push_back({a, *r});
        continue;
      }
    banks.stack.emplace_back(a, t);
  }
  return true;
}

// One stack argument pushed: a pair as two longs, a float on the FPU by
// its size, a narrow Pure C argument as a word, anything else as a long.
bool push_stack_arg(Builder& b, const IrOperand& a, IrType t, const CallData& c, bool hard_fpu) {
  const CallEnv& env = b.env;
  if (is_int64(t) || ((t == IrType::F64 || t == IrType::F80) && !hard_fpu)) {
    VmOperand hi = imm(0), lo = imm(0);
    if (a.is_const()) {
      hi = imm_low(a.constant() >> 32);
      lo = imm_low(a.constant());
    } else {
      auto p = env.pairs.find(a.id());
      if (p == env.pairs.end()) return false;
      hi = reg_op(p->second.first);
      lo = reg_op(p->second.second);
    }
    b.move(InstrKind::Move, Size::Long, lo, push_slot());
    b.move(InstrKind::Move, Size::Long, hi, push_slot());
    return true;
  }
  if (hard_fpu && is_float(t)) {
    auto s = b.operand(a);
    if (!s) return false;
    std::optional<Size> z;
    if (t == IrType::F32) z = Size::Long;
    else if (t == IrType::F80) z = Size::Byte;
    b.move(InstrKind::Move, z, *s, push_slot());
    return true;
  }
  if (is_pure_c(c.conv) && is_narrow(t)) {
    if (a.is_const() && a.constant() == 0) {
      b.out.push_back(ins(InstrKind::Clr, Size::Word, std::nullopt, push_slot()));
      return true;
    }
    auto s = b.operand(a);
    if (!s) return false;
    b.move(InstrKind::Move, Size::Word, *s, push_slot());
    return true;
  }
  if (a.is_const()) {
    auto v = static_cast<std::int32_t>(a.constant());
    if (v == 0) {
      b.out.push_back(ins(InstrKind::Clr, Size::Long, std::nullopt, push_slot()));
    } else if (v >= -128 && v <= 127) {
      VReg m = fresh_d(env.counter);
      b.out.push_back(ins(InstrKind::Moveq, Size::Long, imm(v), reg_op(m)));
      b.move(InstrKind::Move, Size::Long, reg_op(m), push_slot());
    } else {
      b.move(InstrKind::Move, Size::Long, imm(v), push_slot());
    }
    return true;
  }
  auto s = b.operand(a);
  if (!s) return false;
  b.move(InstrKind::Move, Size::Long, *s, push_slot());
  return true;
}

// Register arguments: the data and address banks in order, then the
// named registers. The registers the call reads.
std::optional<RegSet> move_register_args(Builder& b, const CallArgBanks& banks,
                                         const std::vector<ExplicitArg>& explicit_regs) {
  RegSet used = 0;
  for (std::size_t i = 0; i < banks.data.size(); ++i) {
    auto s = b.operand(banks.data[i]);
    if (!s) return std::nullopt;
    b.move(InstrKind::Move, Size::Long, *s, reg_op(phys_d(static_cast<std::uint8_t>(i))));
    used |= PhysReg::d(static_cast<std::uint8_t>(i)).mask();
  }
  for (std::size_t i = 0; i < banks.addr.size(); ++i) {
    auto s = b.operand(banks.addr[i]);
    if (!s) return std::nullopt;
    b.move(InstrKind::Movea, Size::Long, *s, reg_op(phys_a(static_cast<std::uint8_t>(i))));
    used |= PhysReg::a(static_cast<std::uint8_t>(i)).mask();
  }
  for (const auto& e : explicit_regs) {
    auto s = b.operand(e.arg);
    if (!s) return std::nullopt;
    InstrKind k = e.reg.bank == 1 ? InstrKind::Movea : InstrKind::Move;
    std::optional<Size> z = e.reg.bank == 2 ? std::nullopt : std::optional<Size>(Size::Long);
    b.move(k, z, *s, reg_op(VReg::phys(e.reg)));
    used |= e.reg.mask();
  }
  return used;
}

// What the call destroys: the convention's set, narrowed by the module's
// clobber table or a runtime helper's known set.
RegSet call_destroyed(const CallData& c, const CallEnv& env, bool hard_fpu) {
  RegSet dflt = default_destroyed(c.conv, hard_fpu);
  RegSet destroyed = dflt;
  std::optional<std::string> callee = c.fn_name ? c.fn_name : trace_callee(env.func, env.definitions, c.func);
  if (!callee) return destroyed;
  auto ret_regs = [&](bool table) -> RegSet {
    if (c.ret_ty == IrType::Void) return 0;
    if (is_int64(c.ret_ty)) return kD0 | kD1;
    if (table && is_float(c.ret_ty)) {
      if (hard_fpu) return kFp0;
      if (c.ret_ty != IrType::F32) return kD0 | kD1;
    }
    return result_bit(c.ret_ty, c.conv);
  };
  std::optional<RegSet> known;
  if (env.clobbers)
    if (auto it = env.clobbers->find(*callee); it != env.clobbers->end())
      destroyed = (dflt & it->second) | ret_regs(true), known = destroyed;
  if (!known)
    if (auto h = helper_clobber_set(*callee)) destroyed = *h | ret_regs(false);
  return destroyed;
}

// The jsr's target: the named function's symbol, or the called value in
// an address register.
bool set_call_target(Builder& b, VmInstr& call, const CallData& c) {
  const CallEnv& env = b.env;
  if (c.fn_name) {
    const std::string& n = *c.fn_name;
    if (n.starts_with("__tu_")) call.target = MachineSymbol::global(n);
    else if (c.conv == IrCallConv::Fastcall) call.target = MachineSymbol::fastcall(n);
    else call.target = MachineSymbol::global("_" + n);
    return true;
  }
  VReg a;
  if (c.func.is_const()) {
    a = fresh_a(env.counter);
    b.move(InstrKind::Movea, Size::Long, imm_low(c.func.constant()), reg_op(a));
  } else {
    auto r = value_register(c.func, env.regs);
    if (!r) return false;
    if (r->is_virtual() && r->reg_class() == RegClass::Addr) {
      a = *r;
    } else {
      a = fresh_a(env.counter);
      b.move(InstrKind::Movea, Size::Long, reg_op(*r), reg_op(a));
    }
  }
  call.dst = VmOperand::ind(a);
  return true;
}

// The result copied out of d0, d0:d1, a0 or fp0 into fresh registers.
std::optional<VReg> copy_call_result(Builder& b, const CallData& c, bool hard_fpu) {
  const CallEnv& env = b.env;
  std::optional<VReg> result;
  IrType rt = c.ret_ty;
  if (is_int64(rt) || ((rt == IrType::F64 || rt == IrType::F80) && !hard_fpu)) {
    VReg h = fresh_d(env.counter), l = fresh_d(env.counter);
    b.move(InstrKind::Move, Size::Long, reg_op(phys_d(0)), reg_op(h));
    b.move(InstrKind::Move, Size::Long, reg_op(phys_d(1)), reg_op(l));
    if (c.dst) bind_value_pair(*c.dst, h, l, env.pairs, b.out);
  } else if (hard_fpu && is_float(rt)) {
    VReg f = fresh(env.counter, RegClass::Float);
    b.move(InstrKind::Move, std::nullopt, reg_op(phys_fp(0)), reg_op(f));
    result = f;
  } else if (rt == IrType::Ptr) {
    VReg src = is_pure_c(c.conv) ? phys_a(0) : phys_d(0);
    bool in_data = c.dst && env.data_pointers.contains(*c.dst);
    VReg r = in_data ? fresh_d(env.counter) : fresh_a(env.counter);
    b.move(in_data ? InstrKind::Move : InstrKind::Movea, Size::Long, reg_op(src), reg_op(r));
    result = r;
  } else if (rt != IrType::Void) {
    result = copy_d0_to_new_vreg(b.out, env.counter);
  }
  return result;
}

}  // namespace

std::optional<std::pair<InstrList, std::optional<VReg>>> select_call(const CallData& c,
                                                                      const CallEnv& env) {
  bool hard_fpu = env.fpu >= 2;
  if (c.fn_name) {
    const std::string& n = *c.fn_name;
    if ((n == "__clzsi2" || n == "__builtin_clz" || n == "__builtin_clzl") && !c.args.empty())
      return select_clz(c, env, false);
    if (n == "__builtin_clzs" && !c.args.empty()) return select_clz(c, env, true);
    if (env.cpu != 0 && c.args.size() >= 3)
      for (auto cas : kCasNames)
        if (n == cas) return select_cas(c, env, n);
  }

  std::vector<ExplicitArg> explicit_regs;
  CallArgBanks banks;
  if (!c.regcall_regs.empty()) {
    if (!bank_named_register_args(c, env, hard_fpu, explicit_regs, banks)) return std::nullopt;
  } else {
    auto b = bank_call_args(env.func, c.conv, c.fn_name, c.args, env.prototypes, c.param_tys);
    if (!b) return std::nullopt;
    banks = std::move(*b);
  }

  Builder b{env, {}};
  // Pushes, last argument first.
  for (auto it = banks.stack.rbegin(); it != banks.stack.rend(); ++it)
    if (!push_stack_arg(b, it->first, it->second, c, hard_fpu)) return std::nullopt;
  const auto used = move_register_args(b, banks, explicit_regs);
  if (!used) return std::nullopt;

  VmInstr call = ins(InstrKind::Jsr, std::nullopt, std::nullopt, std::nullopt);
  call.uses = *used;
  call.clobbers = call_destroyed(c, env, hard_fpu);
  if (!set_call_target(b, call, c)) return std::nullopt;
  b.out.push_back(std::move(call));

  // The caller pops the stack arguments.
  if (!banks.stack.empty()) {
    std::uint64_t n = 0;
    for (const auto& [a, t] : banks.stack) n += stack_bytes(t, c.conv, hard_fpu);
    if (n > 32767) return std::nullopt;
    b.out.push_back(ins(InstrKind::Lea, std::nullopt, VmOperand::disp(sp_reg(), static_cast<std::int16_t>(n)),
                        reg_op(sp_reg())));
  }
  std::optional<VReg> result = copy_call_result(b, c, hard_fpu);
  return std::pair{std::move(b.out), result};
}

std::optional<PhysReg> named_register(std::string_view name, bool hard_fpu) {
  auto r = codegen::parse_reg_name(name);
  if (r.bank == codegen::RegBank::Data) return PhysReg::d(r.number);
  if (r.bank == codegen::RegBank::Address) return PhysReg::a(r.number);
  if (hard_fpu)
    if (auto fp = codegen::parse_fp_reg_name(name)) return PhysReg::fp(*fp);
  return std::nullopt;
}

bool named_register_fits(std::string_view name, IrType ty) {
  const bool floating = ty == IrType::F32 || ty == IrType::F64 || ty == IrType::F80;
  auto r = codegen::parse_reg_name(name);
  if (r.bank == codegen::RegBank::Address && r.number >= 5) return false;
  if (r.bank != codegen::RegBank::None) return !floating && ty != IrType::I64 && ty != IrType::U64;
  if (codegen::parse_fp_reg_name(name)) return floating;
  return true;
}

}  // namespace cc_core::vmir_select
