// The IR text form and the debug forms of IR records.
//
// Dump files are compared between runs, so every character here is fixed:
// each instruction and terminator is formatted on its own and appended to
// one growing string.
#include <fmt/compile.h>
#include <fmt/format.h>

#include "cc-core/ir/print.hpp"

namespace cc_core::ir {
namespace {

constexpr std::string_view kBinopNames[] = {"add", "sub", "mul", "div", "rem",    "and",
                                            "or",  "xor", "shl", "shr", "mulhiu", "ceq",
                                            "cne", "clt", "cle", "cgt", "cge"};
constexpr std::string_view kBinopDebug[] = {"Add",   "Sub",   "Mul",   "Div",   "Rem",    "And",
                                            "Or",    "Xor",   "Shl",   "Shr",   "MulHiU", "CmpEq",
                                            "CmpNe", "CmpLt", "CmpLe", "CmpGt", "CmpGe"};
constexpr std::string_view kCastNames[] = {"sext",    "zext", "trunc",  "int2ptr", "ptr2int",
                                           "bitcast", "fext", "ftrunc", "f2i",     "i2f"};
constexpr std::string_view kCastDebug[] = {"Sext",       "Zext",      "Trunc",    "IntToPtr",
                                           "PtrToInt",   "Bitcast",   "FloatExt", "FloatTrunc",
                                           "FloatToInt", "IntToFloat"};
constexpr std::string_view kConvNames[] = {"fc", "sa", "irq", "pc", "pcc"};
constexpr std::string_view kConvDebug[] = {"Fastcall", "Stdargs", "Interrupt", "PureC",
                                           "PureCCdecl"};
constexpr std::string_view kKindNames[] = {
    "binop",       "cast",       "neg",  "not",   "alloca", "dynalloca",
    "save_sp",     "restore_sp", "load", "store", "gep",    "global_addr",
    "stdarg_base", "call",       "phi",  "asm",   "nop"};

std::string val(ValId v) {
  return fmt::format(FMT_COMPILE("%{}"), v);
}
std::string blk(BlockId b) {
  return fmt::format(FMT_COMPILE("bb{}"), b);
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += ", ";
    out += parts[i];
  }
  return out;
}

std::string mem_suffix(bool noalias, bool is_volatile) {
  std::string s;
  if (noalias) s += ".noalias";
  if (is_volatile) s += ".volatile";
  return s;
}

std::string asm_template_text(std::string_view t) {
  std::string out;
  for (char c : t) {
    if (c == '\n')
      out += "; ";
    else if (c == '\t')
      out += ' ';
    else
      out += c;
  }
  return out;
}

}  // namespace

std::string_view binop_name(IrBinOp op) {
  return kBinopNames[static_cast<int>(op)];
}
std::string_view cast_kind_name(IrCastKind k) {
  return kCastNames[static_cast<int>(k)];
}
std::string_view call_conv_name(IrCallConv c) {
  return kConvNames[static_cast<int>(c)];
}
std::string_view inst_kind_name(IrInstKind k) {
  return kKindNames[static_cast<int>(k)];
}
std::string_view binop_debug(IrBinOp op) {
  return kBinopDebug[static_cast<int>(op)];
}
std::string_view cast_kind_debug(IrCastKind k) {
  return kCastDebug[static_cast<int>(k)];
}
std::string_view call_conv_debug(IrCallConv c) {
  return kConvDebug[static_cast<int>(c)];
}

std::string operand_text(const IrOperand& op) {
  return op.is_value() ? val(op.id()) : std::to_string(op.constant());
}

std::string inst_text(const IrInst& inst) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, inst::BinOp>) {
          return fmt::format(FMT_COMPILE("  {} = {}.{} {}, {}"), val(x.dst), binop_name(x.op),
                             type_name(x.ty), operand_text(x.lhs), operand_text(x.rhs));
        } else if constexpr (std::is_same_v<T, inst::Cast>) {
          return fmt::format(FMT_COMPILE("  {} = {}.{}.{} {}"), val(x.dst), cast_kind_name(x.kind),
                             type_name(x.from), type_name(x.to), operand_text(x.src));
        } else if constexpr (std::is_same_v<T, inst::Neg>) {
          return fmt::format(FMT_COMPILE("  {} = neg.{} {}"), val(x.dst), type_name(x.ty),
                             operand_text(x.src));
        } else if constexpr (std::is_same_v<T, inst::Not>) {
          return fmt::format(FMT_COMPILE("  {} = not.{} {}"), val(x.dst), type_name(x.ty),
                             operand_text(x.src));
        } else if constexpr (std::is_same_v<T, inst::Alloca>) {
          if (x.size != 0)
            return fmt::format(FMT_COMPILE("  {} = alloca {} [{}] align {}"), val(x.dst),
                               type_name(x.ty), x.size, x.align);
          if (x.align < 2)
            return fmt::format(FMT_COMPILE("  {} = alloca {}"), val(x.dst), type_name(x.ty));
          return fmt::format(FMT_COMPILE("  {} = alloca {} align {}"), val(x.dst), type_name(x.ty),
                             x.align);
        } else if constexpr (std::is_same_v<T, inst::DynAlloca>) {
          return fmt::format(FMT_COMPILE("  {} = dynalloca {}"), val(x.dst), operand_text(x.size));
        } else if constexpr (std::is_same_v<T, inst::SaveSP>) {
          return fmt::format(FMT_COMPILE("  {} = save_sp"), val(x.dst));
        } else if constexpr (std::is_same_v<T, inst::RestoreSP>) {
          return fmt::format(FMT_COMPILE("  restore_sp {}"), operand_text(x.sp));
        } else if constexpr (std::is_same_v<T, inst::Load>) {
          return fmt::format(FMT_COMPILE("  {} = load{}.{} {}"), val(x.dst),
                             mem_suffix(x.noalias, x.is_volatile), type_name(x.ty),
                             operand_text(x.ptr));
        } else if constexpr (std::is_same_v<T, inst::Store>) {
          return fmt::format(FMT_COMPILE("  store{}.{} {}, {}"),
                             mem_suffix(x.noalias, x.is_volatile), type_name(x.ty),
                             operand_text(x.val), operand_text(x.ptr));
        } else if constexpr (std::is_same_v<T, inst::Gep>) {
          if (x.stride < 2)
            return fmt::format(FMT_COMPILE("  {} = gep.{} {}, {}"), val(x.dst), type_name(x.ty),
                               operand_text(x.base), operand_text(x.offset));
          return fmt::format(FMT_COMPILE("  {} = gep.{} {}, {}, stride={}"), val(x.dst),
                             type_name(x.ty), operand_text(x.base), operand_text(x.offset),
                             x.stride);
        } else if constexpr (std::is_same_v<T, inst::GlobalAddr>) {
          return fmt::format(FMT_COMPILE("  {} = global_addr @{}"), val(x.dst), x.name);
        } else if constexpr (std::is_same_v<T, inst::StdArgBase>) {
          return fmt::format(FMT_COMPILE("  {} = stdarg_base({})"), val(x.dst), x.named_bytes);
        } else if constexpr (std::is_same_v<T, inst::Call>) {
          const CallData& c = *x.data;
          std::string prefix = c.dst ? val(*c.dst) + " = " : std::string();
          std::string callee = c.fn_name ? "@" + *c.fn_name : operand_text(c.func);
          std::vector<std::string> args;
          for (const auto& a : c.args) args.push_back(operand_text(a));
          return fmt::format(FMT_COMPILE("  {}call.{}.{} {}({})"), prefix, call_conv_name(c.conv),
                             type_name(c.ret_ty), callee, join(args));
        } else if constexpr (std::is_same_v<T, inst::Phi>) {
          std::vector<std::string> in;
          for (const auto& a : x.args)
            in.push_back(fmt::format(FMT_COMPILE("[{}, {}]"), operand_text(a.value), blk(a.block)));
          return fmt::format(FMT_COMPILE("  {} = phi.{} {}"), val(x.dst), type_name(x.ty),
                             join(in));
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          const AsmData& a = *x.data;
          std::vector<std::string> outs, ins;
          for (const auto& o : a.outputs)
            outs.push_back(fmt::format(FMT_COMPILE("\"{}\"({})"), o.constraint, val(o.value)));
          for (const auto& i : a.inputs)
            ins.push_back(
                fmt::format(FMT_COMPILE("\"{}\"({})"), i.constraint, operand_text(i.operand)));
          return fmt::format(FMT_COMPILE("  asm{} \"{}\" : {} : {} : {}"),
                             a.is_volatile ? " volatile" : "", asm_template_text(a.templ),
                             join(outs), join(ins), join(a.clobbers));
        } else {
          return "  nop";
        }
      },
      inst);
}

std::string terminator_text(const IrTerminator& t) {
  if (auto* r = std::get_if<term::Ret>(&t))
    return r->value ? "  ret " + operand_text(*r->value) : std::string("  ret void");
  if (auto* br = std::get_if<term::Br>(&t))
    return fmt::format(FMT_COMPILE("  br {}, {}, {}"), operand_text(br->cond), blk(br->then_bb),
                       blk(br->else_bb));
  if (auto* j = std::get_if<term::Jmp>(&t)) return "  jmp " + blk(j->target);
  if (auto* s = std::get_if<term::Switch>(&t)) {
    std::string out =
        fmt::format(FMT_COMPILE("  switch {}, {} ["), operand_text(s->val), blk(s->default_bb));
    for (std::size_t i = 0; i < s->arms.size(); ++i) {
      if (i) out += ", ";
      out += fmt::format(FMT_COMPILE("{}: {}"), s->arms[i].value, blk(s->arms[i].target));
    }
    out += "]";
    return out;
  }
  return "  unreachable";
}

std::string dump_function(const IrFunction& f) {
  std::vector<std::string> params;
  for (const auto& p : f.params)
    params.push_back(fmt::format(FMT_COMPILE("{} {}"), type_name(p.ty), val(p.id)));
  std::string out =
      fmt::format(FMT_COMPILE("fn @{}({}) -> {} {{\n"), f.name, join(params), type_name(f.ret_ty));
  for (const auto& b : f.blocks) {
    out += blk(b.id);
    out += ":\n";
    for (const auto& i : b.insts) {
      out += inst_text(i);
      out += '\n';
    }
    out += terminator_text(b.term);
    out += '\n';
  }
  out += "}\n";
  return out;
}

std::string dump_module(const IrModule& m) {
  std::string out = fmt::format(FMT_COMPILE("; module: {}\n\n"), m.name);
  for (const auto& f : m.functions) {
    out += dump_function(f);
    out += '\n';
  }
  return out;
}

// ---- debug forms ----------------------------------------------------------

namespace {

std::string dv(ValId v) {
  return fmt::format(FMT_COMPILE("ValId({})"), v);
}
std::string db(BlockId b) {
  return fmt::format(FMT_COMPILE("BlockId({})"), b);
}
std::string dq(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}
template <class T, class F>
std::string dlist(const std::vector<T>& xs, F f) {
  std::string out = "[";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (i) out += ", ";
    out += f(xs[i]);
  }
  return out + "]";
}
std::string dty(IrType t) {
  return std::string(type_debug_name(t));
}
std::string dbool(bool b) {
  return b ? "true" : "false";
}

}  // namespace

std::string debug_operand(const IrOperand& op) {
  return op.is_value() ? fmt::format(FMT_COMPILE("V({})"), dv(op.id()))
                       : fmt::format(FMT_COMPILE("Const({})"), op.constant());
}

std::string debug_inst(const IrInst& inst) {
  return std::visit(
      [](const auto& x) -> std::string {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, inst::BinOp>) {
          return fmt::format(FMT_COMPILE("BinOp {{ dst: {}, op: {}, ty: {}, lhs: {}, rhs: {} }}"),
                             dv(x.dst), binop_debug(x.op), dty(x.ty), debug_operand(x.lhs),
                             debug_operand(x.rhs));
        } else if constexpr (std::is_same_v<T, inst::Cast>) {
          return fmt::format(FMT_COMPILE("Cast {{ dst: {}, kind: {}, from: {}, to: {}, src: {} }}"),
                             dv(x.dst), cast_kind_debug(x.kind), dty(x.from), dty(x.to),
                             debug_operand(x.src));
        } else if constexpr (std::is_same_v<T, inst::Neg> || std::is_same_v<T, inst::Not>) {
          return fmt::format(FMT_COMPILE("{} {{ dst: {}, ty: {}, src: {} }}"),
                             std::is_same_v<T, inst::Neg> ? "Neg" : "Not", dv(x.dst), dty(x.ty),
                             debug_operand(x.src));
        } else if constexpr (std::is_same_v<T, inst::Alloca>) {
          return fmt::format(FMT_COMPILE("Alloca {{ dst: {}, ty: {}, size: {}, align: {} }}"),
                             dv(x.dst), dty(x.ty), x.size, x.align);
        } else if constexpr (std::is_same_v<T, inst::DynAlloca>) {
          return fmt::format(FMT_COMPILE("DynAlloca {{ dst: {}, size: {} }}"), dv(x.dst),
                             debug_operand(x.size));
        } else if constexpr (std::is_same_v<T, inst::SaveSP>) {
          return fmt::format(FMT_COMPILE("SaveSP {{ dst: {} }}"), dv(x.dst));
        } else if constexpr (std::is_same_v<T, inst::RestoreSP>) {
          return fmt::format(FMT_COMPILE("RestoreSP {{ sp: {} }}"), debug_operand(x.sp));
        } else if constexpr (std::is_same_v<T, inst::Load>) {
          return fmt::format(
              FMT_COMPILE("Load {{ dst: {}, ty: {}, ptr: {}, noalias: {}, volatile: {} }}"),
              dv(x.dst), dty(x.ty), debug_operand(x.ptr), dbool(x.noalias), dbool(x.is_volatile));
        } else if constexpr (std::is_same_v<T, inst::Store>) {
          return fmt::format(
              FMT_COMPILE("Store {{ ty: {}, val: {}, ptr: {}, noalias: {}, volatile: {} }}"),
              dty(x.ty), debug_operand(x.val), debug_operand(x.ptr), dbool(x.noalias),
              dbool(x.is_volatile));
        } else if constexpr (std::is_same_v<T, inst::Gep>) {
          return fmt::format(
              FMT_COMPILE("Gep {{ dst: {}, ty: {}, base: {}, offset: {}, stride: {} }}"), dv(x.dst),
              dty(x.ty), debug_operand(x.base), debug_operand(x.offset), x.stride);
        } else if constexpr (std::is_same_v<T, inst::GlobalAddr>) {
          return fmt::format(FMT_COMPILE("GlobalAddr {{ dst: {}, name: {} }}"), dv(x.dst),
                             dq(x.name));
        } else if constexpr (std::is_same_v<T, inst::StdArgBase>) {
          return fmt::format(FMT_COMPILE("StdArgBase {{ dst: {}, named_bytes: {} }}"), dv(x.dst),
                             x.named_bytes);
        } else if constexpr (std::is_same_v<T, inst::Call>) {
          const CallData& c = *x.data;
          return fmt::format(
              "Call(CallData {{ dst: {}, ret_ty: {}, conv: {}, func: {}, fn_name: {}, args: {}, "
              "param_tys: {}, regcall_regs: {} }})",
              c.dst ? fmt::format(FMT_COMPILE("Some({})"), dv(*c.dst)) : std::string("None"),
              dty(c.ret_ty), call_conv_debug(c.conv), debug_operand(c.func),
              c.fn_name ? fmt::format(FMT_COMPILE("Some({})"), dq(*c.fn_name))
                        : std::string("None"),
              dlist(c.args, debug_operand), dlist(c.param_tys, dty),
              dlist(c.regcall_regs, [](const std::string& s) { return dq(s); }));
        } else if constexpr (std::is_same_v<T, inst::Phi>) {
          return fmt::format(FMT_COMPILE("Phi {{ dst: {}, ty: {}, args: {} }}"), dv(x.dst),
                             dty(x.ty), dlist(x.args, [](const PhiIncoming& p) {
                               return fmt::format(FMT_COMPILE("({}, {})"), debug_operand(p.value),
                                                  db(p.block));
                             }));
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          const AsmData& a = *x.data;
          return fmt::format(
              "Asm(AsmData {{ template: {}, outputs: {}, inputs: {}, clobbers: {}, volatile: {}, "
              "unresolved_pc_equate: {} }})",
              dq(a.templ),
              dlist(a.outputs,
                    [](const AsmOutput& o) {
                      return fmt::format(FMT_COMPILE("({}, {}, {})"), dq(o.constraint), dv(o.value),
                                         dty(o.ty));
                    }),
              dlist(a.inputs,
                    [](const AsmInput& i) {
                      return fmt::format(FMT_COMPILE("({}, {})"), dq(i.constraint),
                                         debug_operand(i.operand));
                    }),
              dlist(a.clobbers, [](const std::string& s) { return dq(s); }), dbool(a.is_volatile),
              dbool(a.unresolved_pc_equate));
        } else {
          return "Nop";
        }
      },
      inst);
}

std::string debug_terminator(const IrTerminator& t) {
  if (auto* r = std::get_if<term::Ret>(&t))
    return r->value ? fmt::format(FMT_COMPILE("Ret(Some({}))"), debug_operand(*r->value))
                    : std::string("Ret(None)");
  if (auto* br = std::get_if<term::Br>(&t))
    return fmt::format(FMT_COMPILE("Br {{ cond: {}, then_bb: {}, else_bb: {} }}"),
                       debug_operand(br->cond), db(br->then_bb), db(br->else_bb));
  if (auto* j = std::get_if<term::Jmp>(&t))
    return fmt::format(FMT_COMPILE("Jmp({})"), db(j->target));
  if (auto* s = std::get_if<term::Switch>(&t))
    return fmt::format(FMT_COMPILE("Switch {{ val: {}, default: {}, arms: {} }}"),
                       debug_operand(s->val), db(s->default_bb),
                       dlist(s->arms, [](const SwitchArm& a) {
                         return fmt::format(FMT_COMPILE("({}, {})"), a.value, db(a.target));
                       }));
  return "Unreachable";
}

std::string debug_block(const IrBlock& b) {
  return fmt::format(FMT_COMPILE("IrBlock {{ insts: {}, lines: {}, term: {}, id: {} }}"),
                     dlist(b.insts, debug_inst),
                     dlist(b.lines, [](std::uint32_t l) { return std::to_string(l); }),
                     debug_terminator(b.term), db(b.id));
}

}  // namespace cc_core::ir
