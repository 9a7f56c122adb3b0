// Reads the IR text form back into records (tests only; the compiler never
// reads IR text).
//
// Line-oriented: a function header opens a function, "bbN:" opens a block,
// instruction lines append to it, a terminator line closes it and "}" ends
// the function. Each line is read by a small cursor over its characters.
#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"

namespace cc_core::ir {
namespace {

struct Cursor {
  std::string_view s;
  std::size_t i = 0;
  std::string err;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool done() {
    ws();
    return i >= s.size();
  }
  bool eat(std::string_view t) {
    ws();
    if (s.substr(i, t.size()) == t) {
      i += t.size();
      return true;
    }
    return false;
  }
  bool expect(std::string_view t) {
    if (eat(t)) return true;
    fail(fmt::format("expected '{}'", t));
    return false;
  }
  void fail(std::string m) {
    if (err.empty()) err = fmt::format("{} at column {}", m, i + 1);
  }
  // An identifier-like word: letters, digits, '_', '.', '$'.
  std::string_view word() {
    ws();
    std::size_t st = i;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_' ||
                            s[i] == '.' || s[i] == '$'))
      ++i;
    return s.substr(st, i - st);
  }
  bool number(std::int64_t& out) {
    ws();
    const char* b = s.data() + i;
    auto r = std::from_chars(b, s.data() + s.size(), out);
    if (r.ec != std::errc()) {
      fail("expected a number");
      return false;
    }
    i += static_cast<std::size_t>(r.ptr - b);
    return true;
  }
  bool unsigned32(std::uint32_t& out) {
    std::int64_t v;
    if (!number(v)) return false;
    if (v < 0 || v > 0xFFFFFFFFll) {
      fail("number out of range");
      return false;
    }
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  bool value(ValId& out) {
    if (!expect("%")) return false;
    std::uint32_t v;
    if (!unsigned32(v)) return false;
    out = v;
    return true;
  }
  bool operand(IrOperand& out) {
    ws();
    if (i < s.size() && s[i] == '%') {
      ValId v;
      if (!value(v)) return false;
      out = IrOperand::v(v);
      return true;
    }
    std::int64_t c;
    if (!number(c)) return false;
    out = IrOperand::c(c);
    return true;
  }
  bool block(BlockId& out) {
    if (!expect("bb")) return false;
    return unsigned32(out);
  }
  bool type(IrType& out) {
    std::string_view w = word();
    if (!parse_type_name(w, out)) {
      fail(fmt::format("unknown type '{}'", w));
      return false;
    }
    return true;
  }
  bool quoted(std::string& out) {
    if (!expect("\"")) return false;
    std::size_t e = s.find('"', i);
    if (e == std::string_view::npos) {
      fail("unterminated string");
      return false;
    }
    out = std::string(s.substr(i, e - i));
    i = e + 1;
    return true;
  }
  // Characters up to (not including) any of the stop characters.
  std::string_view until(std::string_view stops) {
    ws();
    std::size_t st = i;
    while (i < s.size() && stops.find(s[i]) == std::string_view::npos) ++i;
    std::string_view r = s.substr(st, i - st);
    while (!r.empty() && r.back() == ' ') r.remove_suffix(1);
    return r;
  }
};

// Splits "load.noalias.volatile.i32" style opcode words.
std::vector<std::string_view> split_dots(std::string_view w) {
  std::vector<std::string_view> parts;
  std::size_t st = 0;
  while (true) {
    std::size_t d = w.find('.', st);
    parts.push_back(w.substr(st, d == std::string_view::npos ? w.size() - st : d - st));
    if (d == std::string_view::npos) break;
    st = d + 1;
  }
  return parts;
}

template <class E, std::size_t N>
bool find_name(const std::string_view (&names)[N], std::string_view w, E& out) {
  for (std::size_t k = 0; k < N; ++k) {
    if (names[k] == w) {
      out = static_cast<E>(k);
      return true;
    }
  }
  return false;
}

constexpr std::string_view kBinops[] = {"add", "sub", "mul", "div", "rem",    "and",
                                        "or",  "xor", "shl", "shr", "mulhiu", "ceq",
                                        "cne", "clt", "cle", "cgt", "cge"};
constexpr std::string_view kCasts[] = {"sext",    "zext", "trunc",  "int2ptr", "ptr2int",
                                       "bitcast", "fext", "ftrunc", "f2i",     "i2f"};
constexpr std::string_view kConvs[] = {"fc", "sa", "irq", "pc", "pcc"};

struct FnState {
  IrFunction f;
  bool in_block = false;
};

void set_type(IrFunction& f, ValId v, IrType t) {
  f.value_types[v] = t;
  if (v >= f.next_value) f.next_value = v + 1;
}

bool memory_flags(const std::vector<std::string_view>& parts, bool& noalias, bool& vol, IrType& ty,
                  Cursor& c) {
  noalias = vol = false;
  for (std::size_t k = 1; k + 1 < parts.size(); ++k) {
    if (parts[k] == "noalias")
      noalias = true;
    else if (parts[k] == "volatile")
      vol = true;
    else {
      c.fail(fmt::format("unknown memory flag '{}'", parts[k]));
      return false;
    }
  }
  if (parts.size() < 2 || !parse_type_name(parts.back(), ty)) {
    c.fail("bad memory access type");
    return false;
  }
  return true;
}

bool parse_call(Cursor& c, std::string_view opword, std::optional<ValId> dst, IrInst& out) {
  auto parts = split_dots(opword);
  CallData cd;
  if (parts.size() != 3 || !find_name(kConvs, parts[1], cd.conv) ||
      !parse_type_name(parts[2], cd.ret_ty)) {
    c.fail("bad call opcode");
    return false;
  }
  cd.dst = dst;
  c.ws();
  if (c.eat("@")) {
    cd.fn_name = std::string(c.until("("));
    cd.func = IrOperand::c(0);
  } else if (!c.operand(cd.func)) {
    return false;
  }
  if (!c.expect("(")) return false;
  if (!c.eat(")")) {
    do {
      IrOperand a;
      if (!c.operand(a)) return false;
      cd.args.push_back(a);
    } while (c.eat(","));
    if (!c.expect(")")) return false;
  }
  out = inst::Call{Box<CallData>(std::move(cd))};
  return true;
}

bool parse_asm(Cursor& c, IrInst& out) {
  AsmData a;
  a.is_volatile = c.eat("volatile");
  if (!c.quoted(a.templ)) return false;
  if (!c.expect(":")) return false;
  c.ws();
  while (c.i < c.s.size() && c.s[c.i] == '"') {
    AsmOutput o;
    if (!c.quoted(o.constraint) || !c.expect("(") || !c.value(o.value) || !c.expect(")"))
      return false;
    a.outputs.push_back(o);
    if (!c.eat(",")) break;
    c.ws();
  }
  if (!c.expect(":")) return false;
  c.ws();
  while (c.i < c.s.size() && c.s[c.i] == '"') {
    AsmInput in;
    if (!c.quoted(in.constraint) || !c.expect("(") || !c.operand(in.operand) || !c.expect(")"))
      return false;
    a.inputs.push_back(in);
    if (!c.eat(",")) break;
    c.ws();
  }
  if (!c.expect(":")) return false;
  while (!c.done()) {
    std::string_view cl = c.until(",");
    a.clobbers.emplace_back(cl);
    if (!c.eat(",")) break;
  }
  out = inst::Asm{Box<AsmData>(std::move(a))};
  return true;
}

bool parse_defining(Cursor& c, ValId d, IrInst& out) {
  std::string_view opword = c.word();
  auto parts = split_dots(opword);
  std::string_view op = parts[0];
  IrBinOp bop;
  IrCastKind ck;
  if (parts.size() == 2 && find_name(kBinops, op, bop)) {
    inst::BinOp b{d, bop, IrType::I32, {}, {}};
    if (!parse_type_name(parts[1], b.ty)) return c.fail("bad type"), false;
    if (!c.operand(b.lhs) || !c.expect(",") || !c.operand(b.rhs)) return false;
    out = b;
  } else if (parts.size() == 3 && find_name(kCasts, op, ck)) {
    inst::Cast x{d, ck, IrType::I32, IrType::I32, {}};
    if (!parse_type_name(parts[1], x.from) || !parse_type_name(parts[2], x.to))
      return c.fail("bad cast types"), false;
    if (!c.operand(x.src)) return false;
    out = x;
  } else if ((op == "neg" || op == "not") && parts.size() == 2) {
    IrType t;
    IrOperand src;
    if (!parse_type_name(parts[1], t)) return c.fail("bad type"), false;
    if (!c.operand(src)) return false;
    if (op == "neg")
      out = inst::Neg{d, t, src};
    else
      out = inst::Not{d, t, src};
  } else if (op == "alloca" && parts.size() == 1) {
    inst::Alloca a{d, IrType::I8, 0, 1};
    if (!c.type(a.ty)) return false;
    if (c.eat("[")) {
      if (!c.unsigned32(a.size) || !c.expect("]")) return false;
    }
    if (c.eat("align")) {
      if (!c.unsigned32(a.align)) return false;
    }
    out = a;
  } else if (op == "dynalloca") {
    inst::DynAlloca x{d, {}};
    if (!c.operand(x.size)) return false;
    out = x;
  } else if (op == "save_sp") {
    out = inst::SaveSP{d};
  } else if (op == "load") {
    inst::Load l{d, IrType::I32, {}, false, false};
    if (!memory_flags(parts, l.noalias, l.is_volatile, l.ty, c)) return false;
    if (!c.operand(l.ptr)) return false;
    out = l;
  } else if (op == "gep" && parts.size() == 2) {
    inst::Gep g{d, IrType::I8, {}, {}, 1};
    if (!parse_type_name(parts[1], g.ty)) return c.fail("bad type"), false;
    if (!c.operand(g.base) || !c.expect(",") || !c.operand(g.offset)) return false;
    if (c.eat(",")) {
      if (!c.expect("stride=") || !c.unsigned32(g.stride)) return false;
    }
    out = g;
  } else if (op == "global_addr") {
    if (!c.expect("@")) return false;
    out = inst::GlobalAddr{d, std::string(c.until(""))};
  } else if (op == "stdarg_base") {
    inst::StdArgBase x{d, 0};
    if (!c.expect("(") || !c.unsigned32(x.named_bytes) || !c.expect(")")) return false;
    out = x;
  } else if (op == "call") {
    return parse_call(c, opword, d, out);
  } else if (op == "phi" && parts.size() == 2) {
    inst::Phi p{d, IrType::I32, {}};
    if (!parse_type_name(parts[1], p.ty)) return c.fail("bad type"), false;
    while (c.eat("[")) {
      PhiIncoming in;
      if (!c.operand(in.value) || !c.expect(",") || !c.block(in.block) || !c.expect("]"))
        return false;
      p.args.push_back(in);
      if (!c.eat(",")) break;
    }
    out = p;
  } else {
    c.fail(fmt::format("unknown instruction '{}'", opword));
    return false;
  }
  return true;
}

// Records the type of every value the instruction defines.
void type_defs(IrFunction& f, const IrInst& i) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, inst::BinOp>) {
          set_type(f, x.dst, is_comparison(x.op) ? IrType::I32 : x.ty);
        } else if constexpr (std::is_same_v<T, inst::Cast>) {
          set_type(f, x.dst, x.to);
        } else if constexpr (std::is_same_v<T, inst::Neg> || std::is_same_v<T, inst::Not> ||
                             std::is_same_v<T, inst::Load> || std::is_same_v<T, inst::Phi>) {
          set_type(f, x.dst, x.ty);
        } else if constexpr (std::is_same_v<T, inst::Call>) {
          if (x.data->dst) set_type(f, *x.data->dst, x.data->ret_ty);
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          for (const auto& o : x.data->outputs) set_type(f, o.value, o.ty);
        } else if constexpr (requires { x.dst; }) {
          set_type(f, x.dst, IrType::Ptr);
        }
      },
      i);
}

// A terminator line; false with no error when the line is not one.
bool parse_terminator(Cursor& c, IrTerminator& out, bool& is_term) {
  std::size_t save = c.i;
  std::string_view w = c.word();
  is_term = true;
  if (w == "ret") {
    if (c.eat("void")) {
      out = term::Ret{};
    } else {
      IrOperand op;
      if (!c.operand(op)) return false;
      out = term::Ret{op};
    }
  } else if (w == "br") {
    term::Br b;
    if (!c.operand(b.cond) || !c.expect(",") || !c.block(b.then_bb) || !c.expect(",") ||
        !c.block(b.else_bb))
      return false;
    out = b;
  } else if (w == "jmp") {
    term::Jmp j;
    if (!c.block(j.target)) return false;
    out = j;
  } else if (w == "unreachable") {
    out = term::Unreachable{};
  } else if (w == "switch") {
    term::Switch s;
    if (!c.operand(s.val) || !c.expect(",") || !c.block(s.default_bb) || !c.expect("["))
      return false;
    if (!c.eat("]")) {
      do {
        SwitchArm a;
        if (!c.number(a.value) || !c.expect(":") || !c.block(a.target)) return false;
        s.arms.push_back(a);
      } while (c.eat(","));
      if (!c.expect("]")) return false;
    }
    out = s;
  } else {
    is_term = false;
    c.i = save;
    return true;
  }
  return true;
}

bool parse_inst_line(Cursor& c, IrFunction& f, IrInst& out) {
  c.ws();
  if (c.i < c.s.size() && c.s[c.i] == '%') {
    ValId d;
    if (!c.value(d) || !c.expect("=")) return false;
    if (!parse_defining(c, d, out)) return false;
  } else {
    std::string_view opword = c.word();
    auto parts = split_dots(opword);
    if (parts[0] == "store") {
      inst::Store s;
      if (!memory_flags(parts, s.noalias, s.is_volatile, s.ty, c)) return false;
      if (!c.operand(s.val) || !c.expect(",") || !c.operand(s.ptr)) return false;
      out = s;
    } else if (parts[0] == "restore_sp") {
      inst::RestoreSP r;
      if (!c.operand(r.sp)) return false;
      out = r;
    } else if (parts[0] == "nop") {
      out = inst::Nop{};
    } else if (parts[0] == "call") {
      if (!parse_call(c, opword, std::nullopt, out)) return false;
    } else if (parts[0] == "asm") {
      if (!parse_asm(c, out)) return false;
    } else {
      c.fail(fmt::format("unknown instruction '{}'", opword));
      return false;
    }
  }
  if (!c.done()) {
    c.fail("unexpected text after the instruction");
    return false;
  }
  type_defs(f, out);
  return true;
}

bool parse_header(Cursor& c, IrFunction& f) {
  if (!c.expect("fn") || !c.expect("@")) return false;
  f.name = std::string(c.until("("));
  if (!c.expect("(")) return false;
  if (!c.eat(")")) {
    do {
      IrParam p;
      if (!c.type(p.ty) || !c.value(p.id)) return false;
      f.params.push_back(p);
      set_type(f, p.id, p.ty);
    } while (c.eat(","));
    if (!c.expect(")")) return false;
  }
  if (!c.expect("->") || !c.type(f.ret_ty) || !c.expect("{")) return false;
  return c.done();
}

base::Result<std::vector<IrFunction>, std::string> parse_functions(std::string_view text,
                                                                   std::string* module_name) {
  std::vector<IrFunction> fns;
  std::optional<IrFunction> cur;
  bool block_open = false;
  std::size_t lineno = 0;
  std::size_t pos = 0;
  auto error = [&](const std::string& m) {
    return base::err(fmt::format("line {}: {}", lineno, m));
  };
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineno;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Cursor c{line, 0, {}};
    if (c.done()) continue;
    if (line.substr(0, 10) == "; module: " && module_name && fns.empty() && !cur) {
      *module_name = std::string(line.substr(10));
      continue;
    }
    c.ws();
    if (line[c.i] == ';') continue;
    if (!cur) {
      IrFunction f;
      f.next_value = 1;
      if (!parse_header(c, f)) return error(c.err.empty() ? "bad function header" : c.err);
      cur = std::move(f);
      block_open = false;
      continue;
    }
    if (c.eat("}")) {
      if (block_open) return error("block without terminator");
      fns.push_back(std::move(*cur));
      cur.reset();
      continue;
    }
    {
      Cursor lc{line, 0, {}};
      lc.ws();
      if (lc.eat("bb")) {
        std::uint32_t id;
        if (lc.unsigned32(id) && lc.eat(":") && lc.done()) {
          if (block_open) return error("block without terminator");
          IrBlock b;
          b.id = id;
          cur->blocks.push_back(std::move(b));
          block_open = true;
          continue;
        }
      }
    }
    if (!block_open) return error("instruction outside a block");
    IrTerminator t;
    bool is_term = false;
    if (!parse_terminator(c, t, is_term)) return error(c.err);
    if (is_term) {
      if (!c.done()) return error("unexpected text after the terminator");
      cur->blocks.back().term = std::move(t);
      block_open = false;
      continue;
    }
    Cursor ic{line, 0, {}};
    IrInst inst = inst::Nop{};
    if (!parse_inst_line(ic, *cur, inst)) return error(ic.err);
    cur->blocks.back().insts.push_back(std::move(inst));
    cur->blocks.back().lines.push_back(0);
  }
  if (cur) return base::err(std::string("unterminated function at end of text"));
  return fns;
}

}  // namespace

base::Result<IrModule, std::string> parse_module(std::string_view text) {
  IrModule m;
  auto fns = parse_functions(text, &m.name);
  if (!fns.ok()) return base::err(fns.error());
  m.functions = std::move(fns.value());
  return m;
}

base::Result<IrFunction, std::string> parse_function(std::string_view text) {
  auto fns = parse_functions(text, nullptr);
  if (!fns.ok()) return base::err(fns.error());
  if (fns.value().size() != 1) return base::err(std::string("expected exactly one function"));
  return std::move(fns.value().front());
}

}  // namespace cc_core::ir
