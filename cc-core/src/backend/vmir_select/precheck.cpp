// The pre-check: whether selection can handle a function at all, and if
// not, the first reason why. It tests the attributes, the size, switch
// selectors, comparisons and parameters, then every instruction against the
// forms the selectors support, in block and instruction order, so the
// reason is always the first failing test.
#include <fmt/format.h>

#include <cctype>

#include "backend/vmir_select/bailout.hpp"
#include "backend/vmir_select/select.hpp"
#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core::vmir_select {

namespace {

constexpr std::size_t kMaxInstructions = 0x20000;

bool is_data_int(IrType t) {
  switch (t) {
    case IrType::I8: case IrType::I16: case IrType::I32:
    case IrType::U8: case IrType::U16: case IrType::U32: return true;
    default: return false;
  }
}
bool precheck_is_int64(IrType t) {
  return t == IrType::I64 || t == IrType::U64;
}
bool is_integer(IrType t) {
  return is_data_int(t) || precheck_is_int64(t);
}
bool is_floating(IrType t) {
  return t == IrType::F32 || t == IrType::F64 || t == IrType::F80;
}

std::optional<IrType> recorded(const IrFunction& f, const IrOperand& o) {
  if (!o.is_value()) return std::nullopt;
  auto it = f.value_types.find(o.id());
  if (it == f.value_types.end()) return std::nullopt;
  return it->second;
}
bool is_pointer_value(const IrFunction& f, const IrOperand& o) {
  return recorded(f, o) == IrType::Ptr;
}
bool is_long_int_value(const IrFunction& f, const IrOperand& o) {
  auto t = recorded(f, o);
  return t == IrType::I32 || t == IrType::U32;
}

// Every incoming value passes `ok` on its recorded type; constants pass,
// untyped values fail.
template <class Pred>
bool phi_inputs(const IrFunction& f, const inst::Phi& p, Pred ok) {
  for (const auto& in : p.args) {
    if (in.value.is_const()) continue;
    auto t = recorded(f, in.value);
    if (!t || !ok(*t)) return false;
  }
  return true;
}

// "fp0".."fp7", optionally in braces.
bool names_fp_register(std::string_view c) {
  if (c.size() >= 2 && c.front() == '{' && c.back() == '}') c = c.substr(1, c.size() - 2);
  return c.size() == 3 && (c[0] == 'f' || c[0] == 'F') && (c[1] == 'p' || c[1] == 'P') && c[2] >= '0' &&
         c[2] <= '7';
}
bool asm_type_ok(IrType t, std::string_view constraint) {
  if (t == IrType::Void || precheck_is_int64(t)) return false;
  return !is_floating(t) || names_fp_register(constraint);
}
bool asm_operands_supported(const IrFunction& f, const AsmData& a) {
  for (const auto& o : a.outputs)
    if (!asm_type_ok(o.ty, o.constraint)) return false;
  for (const auto& in : a.inputs)
    if (auto t = recorded(f, in.operand); t && !asm_type_ok(*t, in.constraint)) return false;
  return true;
}

bool binop_supported(const IrFunction& f, const inst::BinOp& b) {
  if (is_comparison(b.op)) return b.ty != IrType::Void;
  using Op = IrBinOp;
  switch (b.ty) {
    case IrType::I8: case IrType::U8:
      return b.op != Op::Div && b.op != Op::Rem && b.op != Op::MulHiU;
    case IrType::I16: case IrType::I32: case IrType::U16: case IrType::U32:
      return b.op != Op::MulHiU;
    case IrType::I64: case IrType::U64: return true;
    case IrType::F32: case IrType::F64: case IrType::F80:
      return b.op == Op::Add || b.op == Op::Sub || b.op == Op::Mul || b.op == Op::Div;
    case IrType::Ptr: {
      if (b.op != Op::Add && b.op != Op::Sub) return false;
      if (!is_pointer_value(f, b.lhs)) return false;
      if (b.rhs.is_const()) return true;
      auto t = recorded(f, b.rhs);
      return t && is_data_int(*t);
    }
    default: return false;
  }
}

bool cast_supported(const inst::Cast& c) {
  IrType from = c.from, to = c.to;
  auto width = [](IrType t) { return ir::type_byte_size(t); };
  switch (c.kind) {
    case IrCastKind::Sext:
    case IrCastKind::Zext: return is_data_int(from) && (is_data_int(to) || precheck_is_int64(to));
    case IrCastKind::Trunc:
      return (is_data_int(from) && is_data_int(to)) || (precheck_is_int64(from) && (is_data_int(to) || precheck_is_int64(to)));
    case IrCastKind::IntToPtr: return is_data_int(from) && to == IrType::Ptr;
    case IrCastKind::PtrToInt: return from == IrType::Ptr && is_data_int(to);
    case IrCastKind::Bitcast:
      if (from == IrType::Ptr && to == IrType::Ptr) return true;
      if (is_integer(from) && is_floating(to) && c.src.is_const()) return true;
      if ((from == IrType::I32 || from == IrType::U32) && to == IrType::F32) return true;
      if (from == IrType::F32 && (to == IrType::I32 || to == IrType::U32)) return true;
      if (precheck_is_int64(from) && to == IrType::F64) return true;
      return from == IrType::F64 && precheck_is_int64(to);
    case IrCastKind::FloatExt: return is_floating(from) && is_floating(to) && width(to) > width(from);
    case IrCastKind::FloatTrunc: return is_floating(from) && is_floating(to) && width(to) < width(from);
    case IrCastKind::FloatToInt: return is_floating(from) && is_integer(to);
    case IrCastKind::IntToFloat: return is_integer(from) && is_floating(to);
  }
  return false;
}

bool address_ok(const IrFunction& f, const IrOperand& p) {
  return p.is_const() || is_pointer_value(f, p) || is_long_int_value(f, p);
}

// The parameter types a call's arguments are banked by: its own list, else
// the prototype of the callee when the lengths agree, else none.
const std::vector<IrType>* call_param_types(const CallData& c, const Prototypes& prototypes) {
  if (!c.param_tys.empty() && c.param_tys.size() == c.args.size()) return &c.param_tys;
  if (c.fn_name)
    if (auto it = prototypes.find(*c.fn_name); it != prototypes.end() && it->second.size() == c.args.size())
      return &it->second;
  return nullptr;
}

bool wide_or_float(IrType t) {
  return t == IrType::Void || precheck_is_int64(t) || is_floating(t);
}

const char* call_failure_reason(const IrFunction& f, const CallData& c, const Prototypes& prototypes) {
  if (!c.fn_name && c.func.is_value() && !is_pointer_value(f, c.func)) return "call-indirect-non-ptr-callee";
  const auto* params = call_param_types(c, prototypes);
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    const IrOperand& a = c.args[i];
    if (a.is_value()) {
      auto t = recorded(f, a);
      if (!t) return "call-arg-untyped";
      if (wide_or_float(*t)) return "call-arg-float-i64";
    } else if (params) {
      if (wide_or_float((*params)[i])) return "call-arg-float-i64";
    } else if (c.conv != IrCallConv::Stdargs && c.conv != IrCallConv::PureCCdecl) {
      return "call-arg-const-unbanked";
    } else if (a.constant() < -2147483648LL || a.constant() > 4294967295LL) {
      return "call-arg-float-i64";
    }
  }
  return "call-args-other";
}

void record_call_bailout_detail(const char* reason, const CallData& c, const Prototypes& prototypes) {
  std::string name = c.fn_name ? *c.fn_name : "<indirect call>";
  if (std::string_view(reason) == "call-arg-const-unbanked") {
    const auto* params = call_param_types(c, prototypes);
    for (std::size_t i = 0; i < c.args.size() && !params; ++i) {
      if (!c.args[i].is_const()) continue;
      set_bailout_detail(fmt::format(
          "call to `{0}`: argument {1} is a constant and `{0}` has no known parameter type to bank it "
          "into (no prototype in scope, or a zero-sized argument type). Give `{0}` a prototype, or "
          "fix the argument's type.",
          name, i));
      return;
    }
    set_bailout_detail(fmt::format("call to `{}`: a constant argument could not be banked", name));
    return;
  }
  set_bailout_detail(fmt::format("call to `{}` ({})", name, reason));
}

// The reason an unsupported instruction gives, or nothing when it passes.
std::optional<const char*> check_inst(const IrFunction& f, const IrInst& inst, const Prototypes& prototypes) {
  if (auto* b = std::get_if<inst::BinOp>(&inst)) {
    if (binop_supported(f, *b)) return std::nullopt;
    if (!is_comparison(b->op) && is_data_int(b->ty)) return "dataint-div-rem-or-unsupported-binop";
    if (!is_comparison(b->op) && is_floating(b->ty)) return "float-binop";
    return "binop-other";
  }
  if (auto* c = std::get_if<inst::Cast>(&inst)) {
    if (cast_supported(*c)) return std::nullopt;
    return "cast-unsupported";
  }
  if (auto* n = std::get_if<inst::Neg>(&inst)) {
    if (is_integer(n->ty) || is_floating(n->ty)) return std::nullopt;
    return "insn-other";
  }
  if (auto* n = std::get_if<inst::Not>(&inst)) {
    if (is_integer(n->ty)) return std::nullopt;
    return "insn-other";
  }
  if (auto* l = std::get_if<inst::Load>(&inst)) {
    if (l->ty != IrType::Void && address_ok(f, l->ptr)) return std::nullopt;
    return "mem-const-addr-or-type";
  }
  if (auto* s = std::get_if<inst::Store>(&inst)) {
    if (s->ty != IrType::Void && address_ok(f, s->ptr)) return std::nullopt;
    return "mem-const-addr-or-type";
  }
  if (auto* g = std::get_if<inst::Gep>(&inst)) {
    if (g->offset.is_const()) return std::nullopt;
    auto t = recorded(f, g->offset);
    if (t && is_data_int(*t)) return std::nullopt;
    return "insn-other";
  }
  if (auto* call = std::get_if<inst::Call>(&inst)) {
    const CallData& c = *call->data;
    if (c.conv == IrCallConv::Interrupt) return "call-interrupt-conv";
    for (std::size_t k = 0; k < c.args.size() && k < c.regcall_regs.size(); ++k) {
      auto t = c.args[k].is_value() ? recorded(f, c.args[k])
                                    : std::optional<IrType>(k < c.param_tys.size() ? c.param_tys[k] : IrType::I32);
      if (t && !named_register_fits(c.regcall_regs[k], *t)) return "reg-precolor";
    }
    bool callee_ok = c.fn_name || c.func.is_const() || is_pointer_value(f, c.func);
    if (callee_ok && bank_call_args(f, c.conv, c.fn_name, c.args, prototypes, c.param_tys)) return std::nullopt;
    const char* reason = call_failure_reason(f, c, prototypes);
    record_call_bailout_detail(reason, c, prototypes);
    return reason;
  }
  if (auto* p = std::get_if<inst::Phi>(&inst)) {
    bool ok = false;
    if (is_data_int(p->ty) || p->ty == IrType::Ptr)
      ok = phi_inputs(f, *p, [&](IrType t) { return (t == IrType::Ptr) == (p->ty == IrType::Ptr); });
    else if (is_floating(p->ty))
      ok = phi_inputs(f, *p, is_floating);
    else if (precheck_is_int64(p->ty))
      ok = phi_inputs(f, *p, precheck_is_int64);
    if (ok) return std::nullopt;
    return is_floating(p->ty) ? "float-phi" : "phi-cross-bank";
  }
  if (auto* a = std::get_if<inst::Asm>(&inst)) {
    if (asm_operands_supported(f, *a->data)) return std::nullopt;
    return "lower-inline-asm";
  }
  return std::nullopt;
}

}  // namespace

IrType value_bank(const IrFunction& func, const IrOperand& o) {
  return recorded(func, o).value_or(IrType::I32);
}

std::optional<HashMap<ValId, FusedCompare>> build_fused_compares(const std::vector<IrBlock>& blocks) {
  HashMap<ValId, FusedCompare> out;
  for (const auto& b : blocks)
    for (const auto& i : b.insts)
      if (auto* bin = std::get_if<inst::BinOp>(&i); bin && is_comparison(bin->op)) {
        if (bin->ty == IrType::Void) return std::nullopt;
        out[bin->dst] = FusedCompare{bin->lhs, bin->ty, bin->op, bin->rhs};
      }
  if (out.empty()) return out;
  auto drop = [&](const IrOperand& o) {
    if (o.is_value()) out.erase(o.id());
  };
  for (const auto& b : blocks) {
    for (const auto& i : b.insts) {
      if (std::holds_alternative<inst::DynAlloca>(i) || std::holds_alternative<inst::RestoreSP>(i) ||
          std::holds_alternative<inst::Asm>(i))
        continue;
      if (auto* c = std::get_if<inst::Call>(&i)) {
        if (!c->data->fn_name) drop(c->data->func);
        for (const auto& a : c->data->args) drop(a);
        continue;
      }
      ir::for_each_operand(i, drop);
    }
    if (auto* r = std::get_if<term::Ret>(&b.term); r && r->value) drop(*r->value);
    if (auto* s = std::get_if<term::Switch>(&b.term)) drop(s->val);
  }
  return out;
}

std::optional<const char*> precheck_function(const IrFunction& func, const Prototypes& prototypes) {
  if (func.saveds) return "fn-saveds";
  for (const auto& p : func.params)
    if (auto it = func.param_regs.find(p.id); it != func.param_regs.end() && !named_register_fits(it->second, p.ty))
      return "reg-precolor";
  if (func.blocks.empty()) return "empty-blocks";
  std::size_t count = 0;
  for (const auto& b : func.blocks) count += b.insts.size();
  if (count > kMaxInstructions) return "fn-too-large-for-vreg-path";
  if (!func.value_types.empty())
    for (const auto& b : func.blocks)
      if (auto* s = std::get_if<term::Switch>(&b.term))
        if (auto t = recorded(func, s->val); t && !is_data_int(*t)) return "term-switch-non-dataint";
  // The comparisons that build_fused_compares refuses; the table itself is
  // built once the function passes.
  for (const auto& b : func.blocks)
    for (const auto& i : b.insts)
      if (auto* bin = std::get_if<inst::BinOp>(&i); bin && is_comparison(bin->op) && bin->ty == IrType::Void)
        return "cmp-not-branch-fused";
  for (const auto& p : func.params)
    if (p.ty == IrType::Void) return "param-unsupported";
  for (const auto& b : func.blocks)
    for (const auto& i : b.insts)
      if (auto r = check_inst(func, i, prototypes)) return r;
  return std::nullopt;
}

bool is_selectable(const IrFunction& func) {
  return !precheck_function(func, {}).has_value();
}
bool is_selectable_with(const IrFunction& func, const Prototypes& prototypes) {
  return !precheck_function(func, prototypes).has_value();
}

}  // namespace cc_core::vmir_select
