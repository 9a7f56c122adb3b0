// The IR text form and the debug forms of IR records.
//
// Dump files are compared between runs, so every character here is fixed.
// The text form is written a piece at a time into one string reserved for
// about its length; the debug forms, used only in tests and traces, format
// field by field.
#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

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

namespace {

// The text form is gathered in a small buffer and handed to one string a
// buffer at a time: a piece of text is one test of the room left and a
// copy, and no instruction, operand or number makes a string of its own.
// The buffer stays short of the size at which the C library copies with
// string instructions, so each hand-over is one cheap copy. Whatever is
// still gathered goes to the string when the writer goes.
class Out {
 public:
  explicit Out(std::string& s) : s_(s) {}
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;
  ~Out() { s_.append(buf_, n_); }

  // The fixed pieces are put in line, so that each is a copy of known
  // length.
  [[gnu::always_inline]] Out& operator<<(std::string_view t) {
    put(t.data(), t.size());
    return *this;
  }
  [[gnu::always_inline]] Out& operator<<(char c) {
    if (n_ == kRoom) flush();
    buf_[n_++] = c;
    return *this;
  }
  // A number's digits go straight into the buffer.
  template <class T>
    requires std::is_integral_v<T>
  [[gnu::always_inline]] Out& num(T x) {
    if constexpr (std::is_signed_v<T>) {
      if (x < 0) {
        *this << '-';
        return digits(0 - static_cast<unsigned long long>(x));
      }
    }
    return digits(static_cast<unsigned long long>(x));
  }
  [[gnu::always_inline]] Out& val(ValId v) {
    *this << '%';
    return num(v);
  }
  [[gnu::always_inline]] Out& blk(BlockId b) {
    *this << "bb";
    return num(b);
  }
  [[gnu::always_inline]] Out& op(const IrOperand& o) {
    return o.is_value() ? val(o.id()) : num(o.constant());
  }
  Out& ty(IrType t) { return *this << type_name(t); }
  Out& mem(bool noalias, bool is_volatile) {
    if (noalias) *this << ".noalias";
    if (is_volatile) *this << ".volatile";
    return *this;
  }
  // "  %N = "
  Out& def(ValId v) {
    *this << "  ";
    val(v);
    return *this << " = ";
  }
  template <class T, class F>
  Out& list(const std::vector<T>& xs, F each) {
    for (std::size_t i = 0; i < xs.size(); ++i) {
      if (i) *this << ", ";
      each(xs[i]);
    }
    return *this;
  }

 private:
  static constexpr std::size_t kRoom = 1024;

  // How many decimal digits x has.
  static std::size_t digit_count(unsigned long long x) {
    std::size_t n = 1;
    for (;;) {
      if (x < 10) return n;
      if (x < 100) return n + 1;
      if (x < 1000) return n + 2;
      if (x < 10000) return n + 3;
      x /= 10000;
      n += 4;
    }
  }
  // The decimal digits of x, two at a time from the last.
  Out& digits(unsigned long long x) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const std::size_t n = digit_count(x);
    if (n > kRoom - n_) flush();
    char* p = buf_ + n_ + n;
    n_ += n;
    while (x >= 100) {
      const std::size_t at = static_cast<std::size_t>(x % 100) * 2;
      x /= 100;
      p -= 2;
      p[0] = kPairs[at];
      p[1] = kPairs[at + 1];
    }
    if (x < 10) {
      p[-1] = static_cast<char>('0' + x);
    } else {
      p[-2] = kPairs[x * 2];
      p[-1] = kPairs[x * 2 + 1];
    }
    return *this;
  }

  [[gnu::always_inline]] void put(const char* p, std::size_t n) {
    if (n > kRoom - n_) return put_long(p, n);
    std::memcpy(buf_ + n_, p, n);
    n_ += n;
  }
  [[gnu::noinline]] void put_long(const char* p, std::size_t n) {
    flush();
    if (n > kRoom) {
      s_.append(p, n);
      return;
    }
    std::memcpy(buf_, p, n);
    n_ = n;
  }
  [[gnu::noinline]] void flush() {
    s_.append(buf_, n_);
    n_ = 0;
  }

  std::string& s_;
  std::size_t n_ = 0;
  char buf_[kRoom];
};

// About the length of a module's text, a little over as a rule: reserving
// it spares the text the copies of growing, and room never written costs
// no memory the system hands out.
std::size_t text_estimate(const IrModule& m) {
  std::size_t n = m.name.size() + 16;
  for (const IrFunction& f : m.functions) {
    n += f.name.size() + 32 + 16 * f.params.size();
    for (const IrBlock& b : f.blocks) n += 48 + 40 * b.insts.size();
  }
  return n;
}

void put_inst(Out& o, const IrInst& inst) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, inst::BinOp>) {
          o.def(x.dst) << binop_name(x.op) << '.';
          o.ty(x.ty) << ' ';
          o.op(x.lhs) << ", ";
          o.op(x.rhs);
        } else if constexpr (std::is_same_v<T, inst::Cast>) {
          o.def(x.dst) << cast_kind_name(x.kind) << '.';
          o.ty(x.from) << '.';
          o.ty(x.to) << ' ';
          o.op(x.src);
        } else if constexpr (std::is_same_v<T, inst::Neg> || std::is_same_v<T, inst::Not>) {
          o.def(x.dst) << (std::is_same_v<T, inst::Neg> ? "neg." : "not.");
          o.ty(x.ty) << ' ';
          o.op(x.src);
        } else if constexpr (std::is_same_v<T, inst::Alloca>) {
          o.def(x.dst) << "alloca ";
          o.ty(x.ty);
          if (x.size != 0) {
            o << " [";
            o.num(x.size) << "] align ";
            o.num(x.align);
          } else if (x.align >= 2) {
            o << " align ";
            o.num(x.align);
          }
        } else if constexpr (std::is_same_v<T, inst::DynAlloca>) {
          o.def(x.dst) << "dynalloca ";
          o.op(x.size);
        } else if constexpr (std::is_same_v<T, inst::SaveSP>) {
          o.def(x.dst) << "save_sp";
        } else if constexpr (std::is_same_v<T, inst::RestoreSP>) {
          o << "  restore_sp ";
          o.op(x.sp);
        } else if constexpr (std::is_same_v<T, inst::Load>) {
          o.def(x.dst) << "load";
          o.mem(x.noalias, x.is_volatile) << '.';
          o.ty(x.ty) << ' ';
          o.op(x.ptr);
        } else if constexpr (std::is_same_v<T, inst::Store>) {
          o << "  store";
          o.mem(x.noalias, x.is_volatile) << '.';
          o.ty(x.ty) << ' ';
          o.op(x.val) << ", ";
          o.op(x.ptr);
        } else if constexpr (std::is_same_v<T, inst::Gep>) {
          o.def(x.dst) << "gep.";
          o.ty(x.ty) << ' ';
          o.op(x.base) << ", ";
          o.op(x.offset);
          if (x.stride >= 2) {
            o << ", stride=";
            o.num(x.stride);
          }
        } else if constexpr (std::is_same_v<T, inst::GlobalAddr>) {
          o.def(x.dst) << "global_addr @" << x.name;
        } else if constexpr (std::is_same_v<T, inst::StdArgBase>) {
          o.def(x.dst) << "stdarg_base(";
          o.num(x.named_bytes) << ')';
        } else if constexpr (std::is_same_v<T, inst::Call>) {
          const CallData& c = *x.data;
          if (c.dst)
            o.def(*c.dst);
          else
            o << "  ";
          o << "call." << call_conv_name(c.conv) << '.';
          o.ty(c.ret_ty) << ' ';
          if (c.fn_name)
            o << '@' << *c.fn_name;
          else
            o.op(c.func);
          o << '(';
          o.list(c.args, [&](const IrOperand& a) { o.op(a); }) << ')';
        } else if constexpr (std::is_same_v<T, inst::Phi>) {
          o.def(x.dst) << "phi.";
          o.ty(x.ty) << ' ';
          o.list(x.args, [&](const PhiIncoming& a) {
            o << '[';
            o.op(a.value) << ", ";
            o.blk(a.block) << ']';
          });
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          const AsmData& a = *x.data;
          o << "  asm" << (a.is_volatile ? " volatile" : "") << " \""
            << asm_template_text(a.templ) << "\" : ";
          o.list(a.outputs, [&](const AsmOutput& out) {
            o << '"' << out.constraint << "\"(";
            o.val(out.value) << ')';
          }) << " : ";
          o.list(a.inputs, [&](const AsmInput& in) {
            o << '"' << in.constraint << "\"(";
            o.op(in.operand) << ')';
          }) << " : ";
          o.list(a.clobbers, [&](const std::string& c) { o << c; });
        } else {
          o << "  nop";
        }
      },
      inst);
}

void put_terminator(Out& o, const IrTerminator& t) {
  if (auto* r = std::get_if<term::Ret>(&t)) {
    if (r->value) {
      o << "  ret ";
      o.op(*r->value);
    } else {
      o << "  ret void";
    }
  } else if (auto* br = std::get_if<term::Br>(&t)) {
    o << "  br ";
    o.op(br->cond) << ", ";
    o.blk(br->then_bb) << ", ";
    o.blk(br->else_bb);
  } else if (auto* j = std::get_if<term::Jmp>(&t)) {
    o << "  jmp ";
    o.blk(j->target);
  } else if (auto* sw = std::get_if<term::Switch>(&t)) {
    o << "  switch ";
    o.op(sw->val) << ", ";
    o.blk(sw->default_bb) << " [";
    o.list(sw->arms, [&](const SwitchArm& a) {
      o.num(a.value) << ": ";
      o.blk(a.target);
    }) << ']';
  } else {
    o << "  unreachable";
  }
}

void put_function(Out& o, const IrFunction& f) {
  o << "fn @" << f.name << '(';
  o.list(f.params, [&](const IrParam& p) {
    o.ty(p.ty) << ' ';
    o.val(p.id);
  }) << ") -> ";
  o.ty(f.ret_ty) << " {\n";
  for (const auto& b : f.blocks) {
    o.blk(b.id) << ":\n";
    for (const auto& i : b.insts) {
      put_inst(o, i);
      o << '\n';
    }
    put_terminator(o, b.term);
    o << '\n';
  }
  o << "}\n";
}

// The text one of the writers above gives for x, as a string of its own.
template <class X>
std::string text_of(void (*put)(Out&, const X&), const X& x) {
  std::string s;
  {
    Out o(s);
    put(o, x);
  }
  return s;
}

}  // namespace

std::string operand_text(const IrOperand& op) {
  std::string s;
  {
    Out o(s);
    o.op(op);
  }
  return s;
}

std::string inst_text(const IrInst& inst) {
  return text_of(put_inst, inst);
}

std::string terminator_text(const IrTerminator& t) {
  return text_of(put_terminator, t);
}

std::string dump_function(const IrFunction& f) {
  return text_of(put_function, f);
}

std::string dump_module(const IrModule& m) {
  std::string s;
  s.reserve(text_estimate(m));
  {
    Out o(s);
    o << "; module: " << m.name << "\n\n";
    for (const auto& f : m.functions) {
      put_function(o, f);
      o << '\n';
    }
  }
  return s;
}

namespace {

// Frees what x holds now rather than when its owner goes.
template <class T>
void let_go(T& x) {
  T gone = std::move(x);
}

}  // namespace

std::string dump_module_releasing(IrModule&& m) {
  IrModule gone = std::move(m);
  for (IrFunction& f : gone.functions) {
    f.pure_names.clear();
    f.const_names.clear();
    f.impure_names.clear();
    f.module_facts.clear();
  }
  let_go(gone.tag_types);
  let_go(gone.strings);
  let_go(gone.globals);
  let_go(gone.fastcall_functions);
  let_go(gone.register_signatures);
  let_go(gone.asm_blocks);
  let_go(gone.aliases);
  let_go(gone.returns_twice_functions);
  std::string s;
  s.reserve(text_estimate(gone));
  {
    Out o(s);
    o << "; module: " << gone.name << "\n\n";
    for (IrFunction& f : gone.functions) {
      put_function(o, f);
      o << '\n';
      // The bulk of a function; the rest goes with the module.
      let_go(f.blocks);
      let_go(f.value_types);
    }
  }
  return s;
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

// ---- module lines ------------------------------------------------------------

std::string quoted_text(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  out += '"';
  return out;
}

namespace {

void put_hex(Out& o, const std::vector<std::uint8_t>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::uint8_t b : bytes) o << kHex[b >> 4] << kHex[b & 15];
}

template <class Set>
std::vector<std::string> sorted_names(const Set& set) {
  std::vector<std::string> names;
  for (const auto& x : set) {
    if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>)
      names.push_back(x);
    else
      names.push_back(x.first);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void put_global(Out& o, const IrGlobal& g) {
  o << "global @" << g.name << " size=";
  o.num(g.size) << " align=";
  o.num(g.align);
  if (!g.external) o << " static";
  if (g.is_volatile) o << " volatile";
  if (g.read_only) o << " const";
  if (g.weak) o << " weak";
  if (g.section) o << " section=" << quoted_text(*g.section);
  if (g.visibility) o << " visibility=" << quoted_text(*g.visibility);
  if (g.line != 0) {
    o << " line=";
    o.num(g.line);
  }
  if (g.init) {
    o << " init=";
    put_hex(o, *g.init);
  }
  o << '\n';
  for (const GlobalReloc& r : g.relocs) {
    o << "  reloc ";
    o.num(r.offset) << " @" << r.symbol << '\n';
  }
}

bool default_attributes(const IrFunction& f) {
  return f.external && !f.saveds && !f.noreturn && !f.returns_twice && !f.weak &&
         !f.always_inline && !f.noinline && !f.flatten && f.conv == IrCallConv::Fastcall &&
         !f.section && !f.visibility && f.line == 0;
}

void put_attributes(Out& o, const IrFunction& f) {
  o << "attrs @" << f.name;
  if (!f.external) o << " static";
  if (f.weak) o << " weak";
  if (f.saveds) o << " saveds";
  if (f.noreturn) o << " noreturn";
  if (f.returns_twice) o << " returns_twice";
  if (f.always_inline) o << " always_inline";
  if (f.noinline) o << " noinline";
  if (f.flatten) o << " flatten";
  if (f.conv != IrCallConv::Fastcall) o << " conv=" << call_conv_name(f.conv);
  if (f.section) o << " section=" << quoted_text(*f.section);
  if (f.visibility) o << " visibility=" << quoted_text(*f.visibility);
  if (f.line != 0) {
    o << " line=";
    o.num(f.line);
  }
  o << '\n';
}

void put_module_lines(Out& o, const IrModule& m) {
  bool any = false;
  for (const IrGlobal& g : m.globals) put_global(o, g), any = true;
  for (const StringLiteral& s : m.strings) {
    o << "literal @" << s.name << " width=";
    o.num(s.width) << " bytes=";
    put_hex(o, s.bytes);
    o << '\n';
    any = true;
  }
  for (const std::string& a : m.asm_blocks) o << "asm " << quoted_text(a) << '\n', any = true;
  for (const auto& [alias, target] : m.aliases)
    o << "alias @" << alias << " @" << target << '\n', any = true;
  for (const std::string& n : sorted_names(m.fastcall_functions))
    o << "fastcall @" << n << '\n', any = true;
  for (const std::string& n : sorted_names(m.returns_twice_functions))
    o << "returns_twice @" << n << '\n', any = true;
  for (const std::string& n : sorted_names(m.register_signatures)) {
    o << "signature @" << n << '(';
    o.list(m.register_signatures.at(n), [&](IrType t) { o.ty(t); }) << ")\n";
    any = true;
  }
  for (const std::string& n : sorted_names(m.tag_types))
    o << "tag " << quoted_text(n) << ' ' << quoted_text(m.tag_types.at(n).text) << '\n', any = true;
  if (any) o << '\n';
}

void put_module(Out& o, const IrModule& m) {
  put_module_lines(o, m);
  for (const auto& f : m.functions) {
    if (!default_attributes(f)) put_attributes(o, f);
    put_function(o, f);
    o << '\n';
  }
}

}  // namespace

std::string module_text(const IrModule& m) {
  std::string s;
  s.reserve(text_estimate(m));
  {
    Out o(s);
    o << "; module: " << m.name << "\n\n";
    put_module(o, m);
  }
  return s;
}

std::string units_text(const std::vector<IrModule>& units) {
  std::string s;
  {
    Out o(s);
    for (const IrModule& m : units) {
      o << "unit " << m.name << "\n\n";
      put_module(o, m);
    }
  }
  return s;
}

}  // namespace cc_core::ir
