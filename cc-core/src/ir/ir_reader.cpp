// Reads the IR text form back into records (tests only; the compiler never
// reads IR text).
//
// Line-oriented: a function header opens a function, "bbN:" opens a block,
// instruction lines append to it, a terminator line closes it and "}" ends
// the function. Each line is read by a small cursor over its characters.
#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "cc-core/ir/print.hpp"
#include "cc-core/ir/reader.hpp"

namespace cc_core::ir {
namespace {

// Turns the text into functions and modules in one pass over the lines, without look-ahead or a
// separate token list. The parse_functions loop holds the state that lasts across lines: the
// function being filled, whether its last block still lacks a terminator, and attributes waiting
// for their function. For a line it makes a Cursor, and the parse helpers move that cursor
// forward, fill an output record and return false on a mismatch. The message travels in the
// cursor's err, and the loop adds the line number. The entry points at the end wrap this loop for
// a module, several units or a single function.
struct Cursor {
  std::string_view s;
  // Stays at or below s.size(); the substr calls below rely on this, since string_view::substr
  // throws for a start past the end.
  std::size_t i = 0;
  std::string err;

  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  bool done() {
    ws();
    return i >= s.size();
  }
  // Matches a bare prefix after skipping blanks and checks no word boundary, so the caller must
  // test what follows. On a mismatch the blanks stay skipped but nothing else is consumed.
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
  // The first message wins, so a helper may report a specific fault and its caller a general one
  // without hiding it. The column is 1-based and taken where the cursor stands now: after a bad
  // word has been read it points just past that word.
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
  // std::from_chars skips no blanks and takes no plus sign, hence the ws() first. A value that
  // does not fit 64 bits fails here too, with the same message as a missing number, and leaves out
  // and the cursor's place before the digits unchanged.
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
    // Reading through a signed 64-bit value lets -1 and 4294967296 be rejected instead of
    // wrapping; 4294967295 is the largest value accepted.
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
  // The percent sign alone decides the kind: "%7" becomes a value operand with id 7, and "7" or
  // "-7" a constant.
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
  // Yields just the number, so a branch or phi may name a block that has not been read yet;
  // nothing here checks that it turns up later.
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
  // Takes the text up to the next quote with no escape handling, so the content cannot hold a
  // quote. Module lines use unquote() instead, which does decode escapes.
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
    // With an empty stop set this runs to the end of the line, as global_addr uses it. Trailing
    // spaces are dropped from the result, yet the cursor still moves past them to the stop
    // character.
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
  // There is at least one part, even for an empty word, so callers can read parts[0] without a
  // size check. Adjacent dots give an empty part, which then fails as a flag or type name.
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

// The index of the match is cast straight to the enum, so a table passed here must list its names
// in the order of the enumerators, starting at value 0. On a miss, out is left as it was.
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

// Position is meaning in these three tables: "sub" at index 1 becomes IrBinOp value 1. Adding or
// moving an enumerator calls for the same change here, or later names map to the wrong operation.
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

// Keeps next_value above every id recorded through here, whatever order the ids come in: after %5
// and then %2 it is 6. A later definition of the same id replaces the type.
void set_type(IrFunction& f, ValId v, IrType t) {
  f.value_types[v] = t;
  if (v >= f.next_value) f.next_value = v + 1;
}

// Part 0 is the opcode, the last part the type, and those between are flags in any order. For
// "load.noalias.volatile.i32" the loop visits k = 1 and 2, and parts.back() is "i32".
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
  // The size test comes first because for a bare "load" the last part is the opcode itself.
  if (parts.size() < 2 || !parse_type_name(parts.back(), ty)) {
    c.fail("bad memory access type");
    return false;
  }
  return true;
}

// Shared by calls with a result and calls without one; dst is empty for the latter. In
// "call.fc.i32 @f(%1, 2)" part 1 gives the convention and part 2 the return type.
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
  // A direct call carries its target in fn_name and a constant 0 as a placeholder in func. An
  // indirect call fills func and gives no name.
  if (c.eat("@")) {
    cd.fn_name = std::string(c.until("("));
    cd.func = IrOperand::c(0);
  } else if (!c.operand(cd.func)) {
    return false;
  }
  if (!c.expect("(")) return false;
  if (!c.eat(")")) {
    // Once the empty list is ruled out, at least one operand must follow, and another after each
    // comma, so "(%1,)" is an error.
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

// The order is fixed: optional "volatile", template, outputs, inputs, clobbers. The three colons
// are required even where a list is empty, because they alone tell the lists apart.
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
  // Clobbers are unquoted and run to the end of the line. The done() test keeps an empty list from
  // adding an empty name.
  while (!c.done()) {
    std::string_view cl = c.until(",");
    a.clobbers.emplace_back(cl);
    if (!c.eat(",")) break;
  }
  out = inst::Asm{Box<AsmData>(std::move(a))};
  return true;
}

// Handles what follows "%d =". The number of dotted parts helps choose the case, so an operation
// with a missing or extra type part falls through to the unknown-instruction error.
bool parse_defining(Cursor& c, ValId d, IrInst& out) {
  std::string_view opword = c.word();
  auto parts = split_dots(opword);
  std::string_view op = parts[0];
  IrBinOp bop;
  IrCastKind ck;
  if (parts.size() == 2 && find_name(kBinops, op, bop)) {
    inst::BinOp b{d, bop, IrType::I32, {}, {}};
    // The comma expression records the error and then yields false, since fail() itself returns
    // nothing.
    if (!parse_type_name(parts[1], b.ty)) return c.fail("bad type"), false;
    if (!c.operand(b.lhs) || !c.expect(",") || !c.operand(b.rhs)) return false;
    out = b;
  } else if (parts.size() == 3 && find_name(kCasts, op, ck)) {
    inst::Cast x{d, ck, IrType::I32, IrType::I32, {}};
    // Source type first, result type second; type_defs later records the second one for the value.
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
    // The bracketed size and the align clause are both optional, but must come in this order.
    // Whatever is absent keeps the value given in this initialiser.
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
    // The stride is optional and must be written as "stride=" without a blank before the equals
    // sign, since expect() compares the characters exactly.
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
    // The list may be empty. An entry pairs a value with the block it comes from, as in "[%3,
    // bb1]".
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
          // A comparison's type part describes its operands; the result is recorded as I32
          // whatever that type is.
          set_type(f, x.dst, is_comparison(x.op) ? IrType::I32 : x.ty);
        } else if constexpr (std::is_same_v<T, inst::Cast>) {
          set_type(f, x.dst, x.to);
        } else if constexpr (std::is_same_v<T, inst::Neg> || std::is_same_v<T, inst::Not> ||
                             std::is_same_v<T, inst::Load> || std::is_same_v<T, inst::Phi>) {
          set_type(f, x.dst, x.ty);
        } else if constexpr (std::is_same_v<T, inst::Call>) {
          // Call and Asm keep their results inside the boxed data, so they need branches of their
          // own.
          if (x.data->dst) set_type(f, *x.data->dst, x.data->ret_ty);
        } else if constexpr (std::is_same_v<T, inst::Asm>) {
          // An asm statement can define several values, one for each output.
          for (const auto& o : x.data->outputs) set_type(f, o.value, o.ty);
        } else if constexpr (requires { x.dst; }) {
          // Must stay the last branch: any other instruction with a dst member is taken to produce
          // a pointer, such as Alloca, Gep or SaveSP. A new instruction with a different result
          // type needs its own branch above, or it is silently recorded as Ptr. Instructions
          // without dst record nothing.
          set_type(f, x.dst, IrType::Ptr);
        }
      },
      i);
}

// A terminator line; false with no error when the line is not one.
bool parse_terminator(Cursor& c, IrTerminator& out, bool& is_term) {
  // The return value reports whether parsing went well, and is_term whether the line was a
  // terminator. For an ordinary instruction the result is true with is_term false and the cursor
  // put back.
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
    // A switch may have no arms, written "[]". Otherwise an arm is a signed 64-bit value, a colon
    // and a block, as in "[0: bb2, -1: bb3]".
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

// A leading percent sign separates instructions that define a value from those that do not. Call
// occurs on both sides, and parse_call is told which through its dst argument.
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
  // Types are recorded after the whole line has been accepted, so a rejected line leaves the
  // function's value table untouched.
  type_defs(f, out);
  return true;
}

// Reads a line such as "fn @f(i32 %1) -> i32 {". Parameters go through set_type like instruction
// results, so next_value starts out above their ids.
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
  // Text after the brace returns false without a message; parse_functions then supplies "bad
  // function header".
  return c.done();
}

// A quoted text with the printer's C escapes.
bool unquote(Cursor& c, std::string& out) {
  // Appends to out and never clears it, so callers must pass an empty string. Blanks after the
  // opening quote are kept.
  if (!c.expect("\"")) return false;
  while (c.i < c.s.size() && c.s[c.i] != '"') {
    char ch = c.s[c.i++];
    if (ch != '\\') {
      out += ch;
      continue;
    }
    // A lone backslash at the end of the line leaves the loop, and the closing expect() then
    // reports the missing quote.
    if (c.i >= c.s.size()) break;
    ch = c.s[c.i++];
    if (ch == 'n') {
      out += '\n';
    } else if (ch == 't') {
      out += '\t';
    } else if (ch == 'x' && c.i + 2 <= c.s.size()) {
      unsigned v = 0;
      // Exactly two hex digits are read, so "41" after the x gives 65, the letter A, and any digit
      // after them is ordinary text. Comparing r.ptr with the end catches a pair whose second
      // character is not a digit.
      auto r = std::from_chars(c.s.data() + c.i, c.s.data() + c.i + 2, v, 16);
      if (r.ptr != c.s.data() + c.i + 2) {
        c.fail("bad escape");
        return false;
      }
      c.i += 2;
      out += static_cast<char>(v);
    } else {
      // Any other escaped character stands for itself, which covers the quote and the backslash.
      out += ch;
    }
  }
  return c.expect("\"");
}

// Two digits make one byte, in text order: "01ff" gives 1 and 255. An empty word is accepted and
// adds no bytes.
bool hex_bytes(Cursor& c, std::vector<std::uint8_t>& out) {
  std::string_view w = c.word();
  if (w.size() % 2 != 0) {
    c.fail("odd number of hex digits");
    return false;
  }
  for (std::size_t k = 0; k < w.size(); k += 2) {
    unsigned v = 0;
    auto r = std::from_chars(w.data() + k, w.data() + k + 2, v, 16);
    if (r.ptr != w.data() + k + 2) {
      c.fail("bad hex byte");
      return false;
    }
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

// "@name": the run of symbol characters after the at sign.
bool symbol(Cursor& c, std::string& out) {
  if (!c.expect("@")) return false;
  out = std::string(c.until(" ,()"));
  if (out.empty()) c.fail("expected a symbol name");
  return !out.empty();
}

// The "key=" of a keyed word, when the cursor is at one.
bool key(Cursor& c, std::string_view k) {
  c.ws();
  // The first comparison has to come first: it proves that k.size() characters remain, so the
  // second substr starts within the line. The equals sign must follow directly, and on a mismatch
  // just the leading blanks are consumed.
  if (c.s.substr(c.i, k.size()) != k || c.s.substr(c.i + k.size(), 1) != "=") return false;
  c.i += k.size() + 1;
  return true;
}

bool parse_conv(std::string_view w, IrCallConv& out) {
  // Walks the enum by number and compares printed names, so it relies on the values running from 0
  // to PureCCdecl without gaps. An enumerator placed after PureCCdecl would not be recognised
  // until this bound is moved.
  for (int k = 0; k <= static_cast<int>(IrCallConv::PureCCdecl); ++k)
    if (call_conv_name(static_cast<IrCallConv>(k)) == w) {
      out = static_cast<IrCallConv>(k);
      return true;
    }
  return false;
}

// Attributes may come in any order, and a repeated keyed one replaces the earlier value. Keyed
// forms are tried before bare words, because word() stops at the equals sign and would take the
// key for an unknown attribute.
bool parse_global(Cursor& c, IrGlobal& g) {
  g.external = true;  // the text marks the file-local ones
  if (!symbol(c, g.name)) return false;
  while (!c.done()) {
    // Declared inside the loop so that it starts empty for each attribute, as unquote() appends.
    std::string text;
    if (key(c, "size")) {
      if (!c.unsigned32(g.size)) return false;
    } else if (key(c, "align")) {
      if (!c.unsigned32(g.align)) return false;
    } else if (key(c, "line")) {
      if (!c.unsigned32(g.line)) return false;
    } else if (key(c, "section")) {
      if (!unquote(c, text)) return false;
      g.section = text;
    } else if (key(c, "visibility")) {
      if (!unquote(c, text)) return false;
      g.visibility = text;
    } else if (key(c, "init")) {
      // Created before the digits are read, so "init=" with no digits is still an initialiser, of
      // zero bytes, and differs from a global with no init at all.
      g.init.emplace();
      if (!hex_bytes(c, *g.init)) return false;
    } else {
      std::string_view w = c.word();
      if (w == "static") {
        g.external = false;
      } else if (w == "volatile") {
        g.is_volatile = true;
      } else if (w == "const") {
        g.read_only = true;
      } else if (w == "weak") {
        g.weak = true;
      } else {
        c.fail(fmt::format("unknown global attribute '{}'", w));
        return false;
      }
    }
  }
  return true;
}

// The attributes of an "attrs" line, kept in a function record of its own.
bool parse_attributes(Cursor& c, IrFunction& f) {
  if (!symbol(c, f.name)) return false;
  while (!c.done()) {
    std::string text;
    if (key(c, "conv")) {
      std::string_view w = c.word();
      if (!parse_conv(w, f.conv)) {
        c.fail(fmt::format("unknown convention '{}'", w));
        return false;
      }
    } else if (key(c, "section")) {
      if (!unquote(c, text)) return false;
      f.section = text;
    } else if (key(c, "visibility")) {
      if (!unquote(c, text)) return false;
      f.visibility = text;
    } else if (key(c, "line")) {
      if (!c.unsigned32(f.line)) return false;
    } else {
      std::string_view w = c.word();
      if (w == "static") f.external = false;
      else if (w == "weak") f.weak = true;
      else if (w == "saveds") f.saveds = true;
      else if (w == "noreturn") f.noreturn = true;
      else if (w == "returns_twice") f.returns_twice = true;
      else if (w == "always_inline") f.always_inline = true;
      else if (w == "noinline") f.noinline = true;
      else if (w == "flatten") f.flatten = true;
      else {
        c.fail(fmt::format("unknown function attribute '{}'", w));
        return false;
      }
    }
  }
  return true;
}

// Copies everything an attrs line can set, leaving the name, parameters, return type and blocks of
// f alone. An attribute added to parse_attributes must be added here too, or it is read and then
// lost. The two strings are moved out of a.
void take_attributes(IrFunction& f, IrFunction& a) {
  f.external = a.external;
  f.weak = a.weak;
  f.saveds = a.saveds;
  f.noreturn = a.noreturn;
  f.returns_twice = a.returns_twice;
  f.always_inline = a.always_inline;
  f.noinline = a.noinline;
  f.flatten = a.flatten;
  f.conv = a.conv;
  f.section = std::move(a.section);
  f.visibility = std::move(a.visibility);
  f.line = a.line;
}

// One module line outside the functions; false when the line is not one
// (err empty) or is a bad one (err set).
bool parse_module_line(Cursor& c, IrModule& m, std::optional<IrFunction>& attrs) {
  const std::size_t start = c.i;
  std::string_view w = c.word();
  std::string a, b;
  if (w == "global") {
    IrGlobal g;
    if (!parse_global(c, g)) return false;
    m.globals.push_back(std::move(g));
    return true;
  }
  if (w == "reloc") {
    GlobalReloc r;
    // A relocation belongs to the global read last, so its line must come after that global and
    // before the next one.
    if (m.globals.empty()) {
      c.fail("relocation without a global");
      return false;
    }
    if (!c.unsigned32(r.offset) || !symbol(c, r.symbol) || !c.done()) return false;
    m.globals.back().relocs.push_back(std::move(r));
    return true;
  }
  if (w == "literal") {
    StringLiteral lit;
    // The keys are required in this order. key() sets no error when it fails, so the general
    // message is supplied here; a more specific one recorded earlier is kept.
    if (!symbol(c, lit.name) || !key(c, "width") || !c.unsigned32(lit.width) || !key(c, "bytes") ||
        !hex_bytes(c, lit.bytes) || !c.done())
      return c.fail("bad literal line"), false;
    m.strings.push_back(std::move(lit));
    return true;
  }
  if (w == "asm") {
    if (!unquote(c, a) || !c.done()) return false;
    m.asm_blocks.push_back(std::move(a));
    return true;
  }
  if (w == "alias") {
    if (!symbol(c, a) || !symbol(c, b) || !c.done()) return false;
    m.aliases.emplace_back(std::move(a), std::move(b));
    return true;
  }
  if (w == "fastcall" || w == "returns_twice") {
    if (!symbol(c, a) || !c.done()) return false;
    (w == "fastcall" ? m.fastcall_functions : m.returns_twice_functions).insert(std::move(a));
    return true;
  }
  if (w == "signature") {
    std::vector<IrType> types;
    if (!symbol(c, a) || !c.expect("(")) return false;
    if (!c.eat(")")) {
      do {
        IrType t;
        if (!c.type(t)) return false;
        types.push_back(t);
      } while (c.eat(","));
      if (!c.expect(")")) return false;
    }
    if (!c.done()) return false;
    m.register_signatures[std::move(a)] = std::move(types);
    return true;
  }
  if (w == "tag") {
    if (!unquote(c, a) || !unquote(c, b) || !c.done()) return false;
    m.tag_types[std::move(a)] = IrTagType{std::move(b)};
    return true;
  }
  if (w == "attrs") {
    // Nothing goes into the module yet. The record waits in attrs until the next function header
    // picks it up, and another attrs line before that replaces it.
    IrFunction f;
    if (!parse_attributes(c, f)) return false;
    attrs = std::move(f);
    return true;
  }
  c.i = start;
  return false;
}

// With a null module, module lines are not recognised and anything but a comment or blank line
// outside a function must be a header.
base::Result<std::vector<IrFunction>, std::string> parse_functions(std::string_view text,
                                                                   IrModule* module) {
  std::string* module_name = module ? &module->name : nullptr;
  std::optional<IrFunction> attrs;
  std::vector<IrFunction> fns;
  std::optional<IrFunction> cur;
  bool block_open = false;
  std::size_t lineno = 0;
  std::size_t pos = 0;
  auto error = [&](const std::string& m) {
    return base::err(fmt::format("line {}: {}", lineno, m));
  };
  // The bound is inclusive so that an empty last line is still visited; a missing final newline
  // sets pos to size + 1, which ends the loop. For "a" plus a newline, pos goes 0, 2, 3.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line =
        text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++lineno;
    // Needed for CRLF text: ws() does not skip a carriage return, so the done() checks at line
    // ends would fail.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    Cursor c{line, 0, {}};
    if (c.done()) continue;
    // Must precede the comment test below, which would skip the line. It counts as the module name
    // at column 1, outside a function and before any function has been completed; elsewhere it is
    // a plain comment.
    if (line.substr(0, 10) == "; module: " && module_name && fns.empty() && !cur) {
      *module_name = std::string(line.substr(10));
      continue;
    }
    c.ws();
    if (line[c.i] == ';') continue;
    if (!cur) {
      if (module) {
        // A separate cursor leaves c at the start of the line, ready for parse_header if this is
        // no module line.
        Cursor mc{line, 0, {}};
        if (parse_module_line(mc, *module, attrs)) continue;
        // An empty err means the line may still be a function header, so control goes on instead
        // of stopping.
        if (!mc.err.empty()) return error(mc.err);
      }
      IrFunction f;
      // The floor for value ids: a function that defines no values ends up with 1, and set_type
      // raises it from there.
      f.next_value = 1;
      if (!parse_header(c, f)) return error(c.err.empty() ? "bad function header" : c.err);
      if (attrs) {
        // Comparing names keeps attributes from landing on the wrong function when lines are moved
        // or deleted.
        if (attrs->name != f.name)
          return error(fmt::format("attributes of '{}' before function '{}'", attrs->name, f.name));
        take_attributes(f, *attrs);
        attrs.reset();
      }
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
      // Tried on a throwaway cursor: if the line is not exactly "bbN:", it is parsed again from
      // its start as a terminator or instruction.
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
    // Starts again at column 1, so that error columns refer to the whole line.
    Cursor ic{line, 0, {}};
    IrInst inst = inst::Nop{};
    if (!parse_inst_line(ic, *cur, inst)) return error(ic.err);
    cur->blocks.back().insts.push_back(std::move(inst));
    // Kept the same length as insts, one entry for each instruction. The text form gives no source
    // line, so 0 is stored.
    cur->blocks.back().lines.push_back(0);
  }
  // Both leftovers can be detected only once the text has run out, so these messages carry no line
  // number; parse_units passes them on unchanged.
  if (cur) return base::err(std::string("unterminated function at end of text"));
  if (attrs) return base::err(fmt::format("attributes of '{}' without its function", attrs->name));
  return fns;
}

}  // namespace

base::Result<IrModule, std::string> parse_module(std::string_view text) {
  IrModule m;
  auto fns = parse_functions(text, &m);
  if (!fns.ok()) return base::err(fns.error());
  m.functions = std::move(fns.value());
  return m;
}

// Blank lines and comments may come before the first unit, and text with no unit at all gives an
// empty list. The first error in any unit discards the whole result.
base::Result<std::vector<IrModule>, std::string> parse_units(std::string_view text) {
  std::vector<IrModule> units;
  std::size_t pos = 0;
  std::size_t lineno = 0;
  // Each unit's text runs from its "unit" line to the next; its error
  // lines are counted from the start of the whole text.
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? text.size() - pos : nl - pos);
    ++lineno;
    if (line.substr(0, 5) != "unit ") {
      if (!line.empty() && line[0] != ';')
        return base::err(fmt::format("line {}: text before the first unit", lineno));
      pos = nl == std::string_view::npos ? text.size() : nl + 1;
      continue;
    }
    const std::size_t body = nl == std::string_view::npos ? text.size() : nl + 1;
    std::size_t end = body;
    std::size_t lines = 0;
    // Here end sits at the start of a line, so "unit " is matched at column 1 and closes the body
    // wherever it appears, even inside a function.
    while (end < text.size() && text.substr(end, 5) != "unit ") {
      std::size_t e = text.find('\n', end);
      end = e == std::string_view::npos ? text.size() : e + 1;
      ++lines;
    }
    IrModule m;
    auto fns = parse_functions(text.substr(body, end - body), &m);
    if (!fns.ok()) {
      const std::string& e = fns.error();
      std::size_t n = 0;
      if (e.substr(0, 5) == "line " && std::from_chars(e.data() + 5, e.data() + e.size(), n).ec == std::errc())
        return base::err(fmt::format("line {}{}", lineno + n, e.substr(e.find(':'))));
      return base::err(e);
    }
    // Set after parsing, so the unit line's name overrides one from a module comment in the body.
    m.name = std::string(line.substr(5));
    m.functions = std::move(fns.value());
    units.push_back(std::move(m));
    lineno += lines;
    pos = end;
  }
  return units;
}

// Passes no module, so an attrs or global line is an error here. Zero functions are refused as
// well as two, which makes the front() call below valid.
base::Result<IrFunction, std::string> parse_function(std::string_view text) {
  auto fns = parse_functions(text, nullptr);
  if (!fns.ok()) return base::err(fns.error());
  if (fns.value().size() != 1) return base::err(std::string("expected exactly one function"));
  return std::move(fns.value().front());
}

}  // namespace cc_core::ir
