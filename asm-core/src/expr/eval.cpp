// Expression evaluation.
//
// Total and silent: problems come back as Undefined or Error values and
// the caller reports them. The walk over Unary, Binary, HighWord and
// LowByte nodes keeps its own stack, since a source can chain operators
// as long as it likes; only the string operators recurse.
#include <boost/container/small_vector.hpp>
#include <cmath>
#include <limits>

#include "asm-core/expr.hpp"
#include "asm-core/macro.hpp"
#include "asm-core/source.hpp"
#include "asm-core/strlit.hpp"
#include "atari_text/codec.hpp"

namespace asm_core::expr {
namespace {

using VK = AsmValue::Kind;

// Reduces an expression tree to an absolute number, a float, a section-relative address, or an
// undefined or error value. evaluate drives the walk: leaves are looked up through the context,
// numeric operators are combined by apply_unary and apply_binary, and string operators go to
// eval_string_op. That function works on lists of text from evaluate_strings, which in turn calls
// evaluate for operands that are not strings, so the two sides recurse into each other. Symbol
// lookups go through the symbol table in the context, including its shared scratch buffer, and are
// recorded in the reference log when one is supplied.
constexpr std::string_view kNegateReloc = "cannot negate a relocatable symbol";
constexpr std::string_view kSubExternal =
    "cannot subtract external symbols: neither has a value until link time, and a relocation can "
    "carry only one symbol";
constexpr std::string_view kDivZero = "division by zero in expression";
constexpr std::string_view kNumericLabel =
    "undefined numeric label — a numeric label is scoped to the file, so it cannot be resolved by "
    "the linker either";

// The value for "true" in the builtin functions and in logical not: -1 (all bits set) unless the
// flag asks for 1.
std::int64_t truth(const EvalContext& ctx) {
  return (ctx.flags & kFlagTrueIsOne) ? 1 : -1;
}

// Signed overflow is undefined in C++, so the three wrap helpers compute in unsigned: the largest
// value plus 1 becomes the smallest.
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

// Truncates toward zero (2.9 gives 2, -2.9 gives -2). Casting a NaN or an out-of-range double is
// undefined, so NaN becomes 0 and the ends are clamped.
std::int64_t float_to_int(double d) {
  if (std::isnan(d)) return 0;
  // As a double this constant rounds up to 2^63, the first value that does not fit, so the
  // comparison has to include equality.
  if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Extra sections share one kind and are told apart by index; for other kinds the kind alone
// decides.
bool same_section(const SymbolSection& a, const SymbolSection& b) {
  return a.kind == b.kind && (a.kind != SymbolSection::Extra || a.index == b.index);
}

// The lock covers only the lookup; the result is returned by value, so callers work on it after
// the mutex is released.
std::optional<StringValue> string_var(const EvalContext& ctx, std::string_view name, bool local) {
  if (!ctx.symbols || !ctx.symbols->setstr_state) return std::nullopt;
  std::lock_guard lock(ctx.symbols->setstr_state->mutex);
  return ctx.symbols->setstr_state->find(name, ctx.scope, local);
}

void log_ref(const EvalContext& ctx, const AsmExpr& e, const AsmValue& v) {
  if (ctx.reference_log) ctx.reference_log->push_back(ReferenceLogEntry{e.start, e.end, v});
}

AsmValue eval_symbol(const EvalContext& ctx, const AsmExpr& e) {
  // A string variable takes precedence over a symbol of the same name and is read as a number.
  if (auto var = string_var(ctx, e.name, false))
    return AsmValue::absolute(strlit::value_as_number(*var));
  if (!ctx.symbols) return AsmValue::undefined();
  SymbolTable& t = *ctx.symbols;
  const SymbolEntry* s = symbol::reference(t, e.name);
  // A pending symbol is treated like a missing one: an external reference with offset 0 if the
  // table allows that, otherwise undefined.
  if (!s || symbol::is_pending(t, e.name)) {
    return t.undefined_as_external ? AsmValue::relocatable(0, SymbolSection::external())
                                   : AsmValue::undefined();
  }
  if (s->section.is_absolute()) {
    // The sy2 value replaces only absolute symbols; relocatable ones keep the value from their
    // entry.
    if (ctx.use_sy2) {
      if (auto it = t.sy2_values.find(e.name); it != t.sy2_values.end()) {
        return AsmValue::absolute(static_cast<std::int64_t>(it->second));
      }
    }
    return AsmValue::absolute(s->value);
  }
  // An external symbol has no address yet, so its offset is 0 whatever the entry holds.
  return AsmValue::relocatable(s->section.kind == SymbolSection::External ? 0 : s->value,
                               s->section);
}

AsmValue eval_local(const EvalContext& ctx, const AsmExpr& e) {
  if (auto var = string_var(ctx, e.name, true))
    return AsmValue::absolute(strlit::value_as_number(*var));
  if (!ctx.symbols) return AsmValue::undefined();
  SymbolTable& t = *ctx.symbols;
  // Builds the scope-qualified name in the table's scratch buffer, which the next local lookup
  // overwrites; nothing may hold on to it past this call.
  symbol::qualify_local_into(ctx.scope, e.name, (ctx.flags & kFlagLPrefixLocals) != 0, t.scratch);
  const SymbolEntry* s = symbol::reference(t, t.scratch);
  if (!s) {
    return t.undefined_as_external ? AsmValue::relocatable(0, SymbolSection::external())
                                   : AsmValue::undefined();
  }
  if (s->section.is_absolute()) return AsmValue::absolute(s->value);
  return AsmValue::relocatable(s->value, s->section);
}

// Section number 0 matches labels of any section, and the anywhere flag removes the position test.
AsmValue eval_numeric_label(const EvalContext& ctx, const AsmExpr& e) {
  const std::uint16_t g = ctx.section_number;
  const bool anywhere = (ctx.flags & kFlagLabelsAnywhere) != 0;
  auto matches = [&](const NumericLabelDef& d) {
    return d.number == e.number && (g == 0 || d.section.number() == g);
  };
  if (!e.forward) {
    // Searches from the end so the latest definition wins. A label at the current location counts
    // as backward: with label 1 at 10 and at 20 and the location at 20, the backward reference
    // gives 20, while a forward one needs a location above 20.
    for (auto it = ctx.backward_labels.rbegin(); it != ctx.backward_labels.rend(); ++it) {
      if (matches(*it) && (anywhere || it->location <= ctx.location)) {
        return AsmValue::relocatable(it->location, it->section);
      }
    }
  } else {
    for (const auto& d : ctx.forward_labels) {
      if (matches(d) && (anywhere || d.location > ctx.location)) {
        return AsmValue::relocatable(d.location, d.section);
      }
    }
  }
  // Where other unknown names would become external, a numeric label gives an error, because the
  // linker cannot resolve it.
  if (ctx.symbols && ctx.symbols->undefined_as_external) return AsmValue::error(kNumericLabel);
  return AsmValue::undefined();
}

// An argument of the wrong shape, or a table missing from the context, gives 0 rather than an
// error.
AsmValue eval_builtin(const EvalContext& ctx, const AsmExpr& e) {
  const std::int64_t yes = truth(ctx);
  const bool one_name = e.kind == ExprKind::BuiltinName;
  switch (e.func) {
    case BuiltinFunc::Defined:
      if (!one_name || !ctx.symbols) return AsmValue::absolute(0);
      return AsmValue::absolute(symbol::is_defined(*ctx.symbols, e.name) ? yes : 0);
    case BuiltinFunc::Referenced:
      if (!one_name || !ctx.symbols) return AsmValue::absolute(0);
      return AsmValue::absolute(symbol::is_referenced(*ctx.symbols, e.name) ? yes : 0);
    case BuiltinFunc::Streq:
      if (e.kind != ExprKind::BuiltinTexts) return AsmValue::absolute(0);
      return AsmValue::absolute(e.name == e.extra().name2 ? yes : 0);
    case BuiltinFunc::Macdef:
      if (!one_name || !ctx.macros) return AsmValue::absolute(0);
      return AsmValue::absolute(ctx.macros->is_macro_name(e.name) ? yes : 0);
    case BuiltinFunc::Abscount:
      return AsmValue::absolute(ctx.abscount);
    case BuiltinFunc::Date:
      return AsmValue::absolute(ctx.date);
    case BuiltinFunc::Time:
      return AsmValue::absolute(ctx.time);
    case BuiltinFunc::Filesize: {
      if (!one_name || !ctx.file_sizes) return AsmValue::absolute(0);
      auto it = ctx.file_sizes->find(std::string(e.name));
      return AsmValue::absolute(
          it == ctx.file_sizes->end() ? 0 : static_cast<std::int64_t>(it->second));
    }
    default:
      return AsmValue::absolute(0);
  }
}

// Op 0 negates, op 1 is not, and any other op gives the index of the highest set bit. Undefined
// and error values pass through unchanged.
AsmValue apply_unary(const EvalContext& ctx, std::uint8_t op, const AsmValue& v) {
  switch (v.kind) {
    case VK::Absolute:
      if (op == 0) return AsmValue::absolute(wrap_sub(0, v.value));
      if (op == 1) {
        if (ctx.flags & kFlagLogicalNot) return AsmValue::absolute(v.value == 0 ? truth(ctx) : 0);
        return AsmValue::absolute(~v.value);
      }
      // Zero has no set bit and gives 0, the same result as 1.
      if (v.value == 0) return AsmValue::absolute(0);
      {
        // Works on the magnitude in unsigned arithmetic, so the smallest 64-bit value becomes 2^63
        // without overflow. For example, -8 has magnitude 8 and gives bit 3.
        std::uint64_t m = static_cast<std::uint64_t>(v.value);
        if (v.value < 0) m = 0 - m;
        int bit = 63;
        while (bit > 0 && !(m & (std::uint64_t{1} << bit))) --bit;
        return AsmValue::absolute(bit);
      }
    case VK::Float:
      return op == 0 ? AsmValue::floating(-v.fvalue) : v;
    case VK::Relocatable:
      // The error is the same for every unary operator, as an address that may still move has no
      // fixed value to work on.
      return AsmValue::error(kNegateReloc);
    default:
      return v;
  }
}

// The span refers to the codec's result, so the bytes are copied into a string before that result
// goes out of scope.
std::string encode(std::string_view text) {
  auto b = atari_text::codec::encode_atari_text(text);
  auto s = b.bytes();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::string joined(const StringList& l) {
  std::string out;
  for (const auto& s : l.items) out += s;
  return out;
}

AsmValue eval_string_op(const EvalContext& ctx, const AsmExpr& e) {
  const auto op = static_cast<BinaryOp>(e.op);
  // The index and the string variable may stand on either side: a number on the left picks a
  // character of the right variable, a number on the right picks an item of the left one. String
  // variables themselves evaluate to numbers, so with two variables the right one is indexed. If
  // neither form fits, the result is 0.
  if (op == BinaryOp::StrIndex) {
    auto var_of = [&](const AsmExpr& x) -> std::optional<StringValue> {
      if (x.kind == ExprKind::Symbol) return string_var(ctx, x.name, false);
      if (x.kind == ExprKind::LocalSymbol) return string_var(ctx, x.name, true);
      return std::nullopt;
    };
    const AsmValue l = evaluate(ctx, *e.left);
    if (l.is_absolute()) {
      if (auto v = var_of(*e.right)) return AsmValue::absolute(strlit::char_at(*v, l.value));
    }
    const AsmValue r = evaluate(ctx, *e.right);
    if (r.is_absolute()) {
      if (auto v = var_of(*e.left)) return AsmValue::absolute(strlit::item_as_number(*v, r.value));
    }
    return AsmValue::absolute(0);
  }
  if (op == BinaryOp::StrConcat) {
    auto s = evaluate_strings(ctx, e);
    if (auto* fail = std::get_if<AsmValue>(&s)) return *fail;
    return AsmValue::absolute(
        strlit::value_as_number(StringValue::list(std::get<StringList>(std::move(s)).items)));
  }
  // The remaining string operators share one path, and whether each side is a list picks the
  // meaning: list with list searches, text with list selects an item, and text on the right
  // appends.
  auto ls = evaluate_strings(ctx, *e.left);
  if (auto* fail = std::get_if<AsmValue>(&ls)) return *fail;
  auto rs = evaluate_strings(ctx, *e.right);
  if (auto* fail = std::get_if<AsmValue>(&rs)) return *fail;
  const StringList& L = std::get<StringList>(ls);
  const StringList& R = std::get<StringList>(rs);
  const std::string_view t = L.items.empty() ? std::string_view() : lib::trim_spaces(L.items[0]);
  // Gives the 1-based position of the left list's first item in the right list, ignoring ASCII
  // case and outer spaces, or 0 if absent. Looking for "D1" in the items d0 and d1 gives 2.
  if (L.is_list && R.is_list) {
    for (std::size_t i = 0; i < R.items.size(); ++i) {
      const std::string_view item = lib::trim_spaces(R.items[i]);
      if (item.size() == t.size()) {
        bool eq = true;
        for (std::size_t k = 0; k < t.size() && eq; ++k) {
          char a = t[k], b = item[k];
          if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
          if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
          eq = a == b;
        }
        if (eq) return AsmValue::absolute(static_cast<std::int64_t>(i) + 1);
      }
    }
    return AsmValue::absolute(0);
  }
  // Reads the left text as a decimal, 1-based item number: 2 with the items 10 and 20 selects 20.
  // One leading plus is accepted; a minus, empty text or a number outside the list gives 0.
  if (!L.is_list && R.is_list) {
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    auto k = strlit::read_number(digits, 10);
    if (!digits.empty() && digits.front() != '-' && k && *k >= 1 &&
        static_cast<std::uint64_t>(*k) <= R.items.size()) {
      return AsmValue::absolute(strlit::value_as_number(StringValue::list({R.items[*k - 1]})));
    }
    return AsmValue::absolute(0);
  }
  // A list on the left keeps its items and the right text is appended to it; otherwise both sides
  // are joined as encoded bytes.
  StringValue target =
      L.is_list ? StringValue::list(L.items) : StringValue::bytes(encode(joined(L)));
  strlit::append_value(target, StringValue::bytes(encode(joined(R))));
  return AsmValue::absolute(strlit::value_as_number(target));
}

AsmValue leaf(const EvalContext& ctx, const AsmExpr& e) {
  switch (e.kind) {
    case ExprKind::Int:
      return AsmValue::absolute(e.int_value);
    case ExprKind::Float:
      return AsmValue::floating(e.extra().float_value);
    case ExprKind::EmptyList:
      return AsmValue::absolute(0);
    case ExprKind::String:
      return AsmValue::absolute(strlit::value_as_number(StringValue::bytes(e.extra().bytes)));
    case ExprKind::Location:
      // Section number 0 means there is no section to relocate against, so the location is a plain
      // number.
      if (ctx.section_number == 0) return AsmValue::absolute(ctx.location);
      return AsmValue::relocatable(ctx.location, current_section(ctx));
    case ExprKind::Symbol: {
      AsmValue v = eval_symbol(ctx, e);
      log_ref(ctx, e, v);
      return v;
    }
    case ExprKind::LocalSymbol: {
      AsmValue v = eval_local(ctx, e);
      log_ref(ctx, e, v);
      return v;
    }
    case ExprKind::NumericLabel:
      return eval_numeric_label(ctx, e);
    case ExprKind::BuiltinName:
    case ExprKind::BuiltinTexts:
    case ExprKind::BuiltinNone: {
      AsmValue v = eval_builtin(ctx, e);
      log_ref(ctx, e, v);
      return v;
    }
    default:
      return AsmValue::undefined();
  }
}

// Marks the nodes that evaluate keeps on its own stack. Binary nodes with an op above 15 are
// string operators and go to eval_string_op, so a new numeric operator must be numbered within
// this range to reach apply_binary.
bool is_inner(const AsmExpr& e) {
  return e.kind == ExprKind::Unary || e.kind == ExprKind::HighWord || e.kind == ExprKind::LowByte ||
         (e.kind == ExprKind::Binary && e.op <= 15);
}

}  // namespace

// Accepts an integer or one directly negated integer, without needing a context. Anything deeper,
// even if constant, gives no value.
std::optional<std::int64_t> literal_value(const AsmExpr& e) {
  if (e.kind == ExprKind::Int) return e.int_value;
  if (e.kind == ExprKind::Unary && e.op == 0 && e.left && !e.right && e.left->kind == ExprKind::Int)
    return wrap_sub(0, e.left->int_value);
  return std::nullopt;
}

SymbolSection current_section(const EvalContext& ctx) {
  return SymbolSection::from_number(ctx.section_number);
}

AsmValue evaluate(const EvalContext& ctx, const AsmExpr& root) {
  if (!is_inner(root)) {
    if (root.kind == ExprKind::Binary) return eval_string_op(ctx, root);
    return leaf(ctx, root);
  }
  // stage counts the operands already scheduled: 0 none, 1 the left, 2 both. For 2+3*4 the value
  // stack runs 2; 2 3; 2 3 4; 2 12; 14.
  struct Frame {
    const AsmExpr* e;
    int stage;
  };
  // Most trees are a few levels deep: their walk stays on the stack.
  boost::container::small_vector<Frame, 16> stack{{&root, 0}};
  boost::container::small_vector<AsmValue, 8> values;
  const SymbolSection cur = current_section(ctx);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const AsmExpr& e = *f.e;
    if (!is_inner(e)) {
      values.push_back(e.kind == ExprKind::Binary ? eval_string_op(ctx, e) : leaf(ctx, e));
      stack.pop_back();
      continue;
    }
    const bool binary = e.kind == ExprKind::Binary;
    if (f.stage == 0) {
      // The stage must be advanced before the push: push_back may move the stack's storage and
      // leave f dangling. e stays valid because it refers to the tree.
      f.stage = 1;
      stack.push_back({e.left.get(), 0});
      continue;
    }
    if (binary && f.stage == 1) {
      f.stage = 2;
      stack.push_back({e.right.get(), 0});
      continue;
    }
    if (binary) {
      // The left operand was evaluated first, so the right one is on top. Only one value is
      // popped; the result overwrites the left one's slot.
      AsmValue r = std::move(values.back());
      values.pop_back();
      AsmValue l = std::move(values.back());
      values.back() = apply_binary(static_cast<BinaryOp>(e.op), l, r, cur);
    } else {
      AsmValue& v = values.back();
      if (e.kind == ExprKind::Unary) {
        v = apply_unary(ctx, e.op, v);
      } else if (v.is_absolute()) {
        // 0x12345678 gives 0x1234 for the high word and 0x78 for the low byte. Values that are not
        // absolute pass through as they are.
        v = AsmValue::absolute(e.kind == ExprKind::HighWord ? ((v.value >> 16) & 0xFFFF)
                                                            : (v.value & 0xFF));
      }
    }
    stack.pop_back();
  }
  return values.back();
}

AsmValue apply_binary(BinaryOp op, const AsmValue& L, const AsmValue& R, SymbolSection cur) {
  // Zero times anything but an error is 0, even when the other side is undefined or relocatable,
  // so this test must come before the checks below.
  if (op == BinaryOp::Mul) {
    if (L.is_absolute() && L.value == 0) return R.kind == VK::Error ? R : AsmValue::absolute(0);
    if (R.is_absolute() && R.value == 0) return L.kind == VK::Error ? L : AsmValue::absolute(0);
  }
  // Undefined is tested before error, so an undefined operand hides an error on the other side.
  if (L.kind == VK::Undefined || R.kind == VK::Undefined) return AsmValue::undefined();
  if (L.kind == VK::Error) return L;
  if (R.kind == VK::Error) return R;
  const bool lrel = L.kind == VK::Relocatable;
  const bool rrel = R.kind == VK::Relocatable;
  // An address may take part only in address plus or minus number, number plus address, and
  // certain differences. Other combinations, floats included, come out undefined.
  if (lrel || rrel) {
    if (op == BinaryOp::Add) {
      if (lrel && R.is_absolute())
        return AsmValue::relocatable(wrap_add(L.value, R.value), L.section);
      if (rrel && L.is_absolute())
        return AsmValue::relocatable(wrap_add(L.value, R.value), R.section);
      return AsmValue::undefined();
    }
    if (op == BinaryOp::Sub) {
      if (lrel && R.is_absolute())
        return AsmValue::relocatable(wrap_sub(L.value, R.value), L.section);
      if (lrel && rrel) {
        if (L.section.kind == SymbolSection::External) {
          return R.section.kind == SymbolSection::External ? AsmValue::error(kSubExternal)
                                                           : AsmValue::undefined();
        }
        // The distance between two addresses in one section does not depend on where it is loaded:
        // 0x120 minus 0x100 is the absolute number 0x20.
        if (same_section(L.section, R.section))
          return AsmValue::absolute(wrap_sub(L.value, R.value));
        return AsmValue::undefined();
      }
      if (L.is_absolute() && rrel) {
        // A number minus an address is accepted only when the address belongs to the current
        // section; the number is then used like an offset in that section.
        const bool match = !cur.is_absolute() && same_section(cur, R.section) &&
                           (R.section.kind != SymbolSection::External || R.section.aux == 0);
        return match ? AsmValue::absolute(wrap_sub(L.value, R.value)) : AsmValue::undefined();
      }
      return AsmValue::undefined();
    }
    return AsmValue::undefined();
  }
  // Floats are truncated before the operator is applied, so 7.9 divided by 2 gives 3 and the
  // result is an absolute integer.
  const std::int64_t l = L.kind == VK::Float ? float_to_int(L.fvalue) : L.value;
  const std::int64_t r = R.kind == VK::Float ? float_to_int(R.fvalue) : R.value;
  // A value that fits in 32 unsigned bits is sign-extended from bit 31, so it shifts like a 32-bit
  // signed number: 0x80000000 shifted right by 4 gives -0x08000000. A value with any upper bit set
  // is shifted as it is.
  auto shift_base = [](std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    if ((u >> 32) == 0)
      return static_cast<std::int64_t>(static_cast<std::int32_t>(u & 0xFFFFFFFFu));
    return v;
  };
  switch (op) {
    case BinaryOp::Add:
      return AsmValue::absolute(wrap_add(l, r));
    case BinaryOp::Sub:
      return AsmValue::absolute(wrap_sub(l, r));
    case BinaryOp::Mul:
      return AsmValue::absolute(wrap_mul(l, r));
    case BinaryOp::Div:
      if (r == 0) return AsmValue::error(kDivZero);
      // The smallest value divided by -1 does not fit in 64 bits and would be undefined behaviour,
      // so it wraps to itself.
      if (l == std::numeric_limits<std::int64_t>::min() && r == -1) return AsmValue::absolute(l);
      return AsmValue::absolute(l / r);
    case BinaryOp::Mod:
      if (r == 0) return AsmValue::error(kDivZero);
      // Any remainder by -1 is 0; computing it for the smallest value would be undefined
      // behaviour.
      if (r == -1) return AsmValue::absolute(0);
      return AsmValue::absolute(l % r);
    case BinaryOp::And:
      return AsmValue::absolute(l & r);
    case BinaryOp::Or:
      return AsmValue::absolute(l | r);
    case BinaryOp::Xor:
      return AsmValue::absolute(l ^ r);
    case BinaryOp::Shl: {
      // The unsigned comparison also catches negative counts, so these give 0 just as counts of 32
      // or more do.
      if (static_cast<std::uint64_t>(r) >= 32) return AsmValue::absolute(0);
      return AsmValue::absolute(
          static_cast<std::int64_t>(static_cast<std::uint64_t>(shift_base(l)) << r));
    }
    case BinaryOp::Shr: {
      // Clamps the count to the range C++ defines for a 64-bit shift: a negative count shifts by
      // 0, and one above 63 leaves only the sign.
      const std::int64_t n = r < 0 ? 0 : (r > 63 ? 63 : r);
      return AsmValue::absolute(shift_base(l) >> n);
    }
    case BinaryOp::Eq:
      // True is -1, with all bits set, so comparison results can be combined with the bitwise And
      // and Or.
      return AsmValue::absolute(l == r ? -1 : 0);
    case BinaryOp::Ne:
      return AsmValue::absolute(l != r ? -1 : 0);
    case BinaryOp::Gt:
      return AsmValue::absolute(l > r ? -1 : 0);
    case BinaryOp::Lt:
      return AsmValue::absolute(l < r ? -1 : 0);
    case BinaryOp::Ge:
      return AsmValue::absolute(l >= r ? -1 : 0);
    case BinaryOp::Le:
      return AsmValue::absolute(l <= r ? -1 : 0);
    default:
      return AsmValue::undefined();
  }
}

// Yields the operand as text items, with is_list telling a list from a single text. If it has no
// text form, the value itself is returned for the caller to pass on.
std::variant<StringList, AsmValue> evaluate_strings(const EvalContext& ctx, const AsmExpr& e) {
  switch (e.kind) {
    case ExprKind::String:
      return StringList{{strlit::text_of(StringValue::bytes(e.extra().bytes))}, false};
    case ExprKind::EmptyList:
      return StringList{{}, true};
    case ExprKind::Symbol:
    case ExprKind::LocalSymbol:
      // A name that is not a string variable leaves the switch and is evaluated as an ordinary
      // symbol.
      if (auto v = string_var(ctx, e.name, e.kind == ExprKind::LocalSymbol)) {
        if (auto* l = std::get_if<StringValue::List>(&v->v)) return StringList{l->items, true};
        return StringList{{strlit::text_of(*v)}, false};
      }
      break;
    case ExprKind::Binary:
      if (static_cast<BinaryOp>(e.op) == BinaryOp::StrConcat) {
        StringList out{{}, true};
        // Follows the right-hand chain in a loop, so a long run of concatenations does not deepen
        // the recursion; only the left operands and the final one recurse. The result counts as a
        // list even if each part was a single text.
        const AsmExpr* node = &e;
        while (node->kind == ExprKind::Binary &&
               static_cast<BinaryOp>(node->op) == BinaryOp::StrConcat) {
          auto part = evaluate_strings(ctx, *node->left);
          if (auto* fail = std::get_if<AsmValue>(&part)) return *fail;
          for (auto& s : std::get<StringList>(part).items) out.items.push_back(std::move(s));
          node = node->right.get();
        }
        auto last = evaluate_strings(ctx, *node);
        if (auto* fail = std::get_if<AsmValue>(&last)) return *fail;
        for (auto& s : std::get<StringList>(last).items) out.items.push_back(std::move(s));
        return out;
      }
      break;
    default:
      break;
  }
  // Concatenations have returned above, so this call cannot lead back to the same node without
  // end.
  const AsmValue v = evaluate(ctx, e);
  // Numbers become decimal text: 10+6 gives the single item 16. Float, relocatable, undefined and
  // error values are returned unchanged.
  if (v.is_absolute()) return StringList{{std::to_string(v.value)}, false};
  return v;
}

}  // namespace asm_core::expr
