// Integer, floating, complex and address constants over the syntax tree.
//
// Integer values travel as signed 64-bit numbers normalised to the width
// and signedness of their C type (an unsigned int holds 0..2^32-1), so
// every operator computes in its operands' converted type and wraps as the
// target does.
#include <bit>
#include <cmath>
#include <limits>

#include "cc-core/lower/const_eval.hpp"
#include "cc-core/lower/sema_support.hpp"
#include "cc-core/lower/state.hpp"
#include "cc-core/sema.hpp"

namespace cc_core::lower {

using namespace types;
using ast::CBinaryOp;
using ast::UnaryOp;

// Keeps the low bits that ty holds and extends them by its signedness: 200 becomes -56 in I8, and
// -1 becomes 4294967295 in U32. The 64-bit, pointer, floating and void types return v unchanged.
std::int64_t wrap_to_ir_type(IrType ty, std::int64_t v) {
  switch (ty) {
    case IrType::I8: return static_cast<std::int8_t>(v);
    case IrType::I16: return static_cast<std::int16_t>(v);
    case IrType::I32: return static_cast<std::int32_t>(v);
    case IrType::U8: return static_cast<std::uint8_t>(v);
    case IrType::U16: return static_cast<std::uint16_t>(v);
    case IrType::U32: return static_cast<std::uint32_t>(v);
    default: return v;
  }
}

// Both sides are wrapped to ty before they are compared, so -1 < 1 is false in U32, where it reads
// 4294967295 < 1. A type outside the four signed ones, pointers included, compares as unsigned.
bool compare_in_ir_type(CBinaryOp op, std::int64_t a, std::int64_t b, IrType ty) {
  a = wrap_to_ir_type(ty, a);
  b = wrap_to_ir_type(ty, b);
  bool sig = ty == IrType::I8 || ty == IrType::I16 || ty == IrType::I32 || ty == IrType::I64;
  auto cmp = [op](auto x, auto y) {
    switch (op) {
      case CBinaryOp::Eq: return x == y;
      case CBinaryOp::Ne: return x != y;
      case CBinaryOp::Lt: return x < y;
      case CBinaryOp::Le: return x <= y;
      case CBinaryOp::Gt: return x > y;
      case CBinaryOp::Ge: return x >= y;
      default: return false;
    }
  };
  if (sig) return cmp(a, b);
  // A U64 value of 2^63 or more sits in a negative int64, so it has to be read as unsigned to
  // order correctly.
  return cmp(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
}

// The range is tested before the cast, because converting an out-of-range double to an integer is
// undefined in C++. NaN gives 0, 1e30 the largest int64, and -2.9 gives -2.
std::int64_t saturating_trunc(double x) {
  if (std::isnan(x)) return 0;
  // The limit is 2^63, which a double holds exactly; the largest int64, one less, has no exact
  // double.
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

namespace {

// __builtin_types_compatible_p: the types as written may name typedefs at
// any level, so `myint` and `int` are one type, as are two names of one
// typedef.
bool written_types_compatible(const CType& a, const CType& b, const TypeContext& ctx) {
  return sema::types_compatible(ctx, sema::expand_type_full(ctx, a), sema::expand_type_full(ctx, b));
}

// Answers with a node inside the caller's tree, so nothing is copied: for (char)(long)x it is x.
// The conversions are lost, so this suits questions about the object underneath, not about the
// value.
const ast::Expr& strip_casts(const ast::Expr& e) {
  const ast::Expr* cur = &e;
  while (auto* c = std::get_if<ast::CastExpr>(&cur->kind)) cur = &*c->operand;
  return *cur;
}

// Bool is mapped to U8 here before ir_type_of is asked, so its constants wrap as unsigned bytes.
IrType ir_of(const TypeContext& ctx, const CType& t) {
  CType r = sema::resolve_type(ctx, t);
  if (r.is(TypeTag::Bool)) return IrType::U8;
  return sema::ir_type_of(ctx, r);
}

// Pointers count as unsigned, so constants of pointer type shift right with zeros and widen to
// double without a sign.
bool is_unsigned_ir(IrType t) {
  return t == IrType::U8 || t == IrType::U16 || t == IrType::U32 || t == IrType::U64 ||
         t == IrType::Ptr;
}

// Array layers are peeled off first, so an array of a struct whose members are not known is as
// incomplete as the struct itself.
bool incomplete_aggregate(const CType& r) {
  const CType* t = &r;
  while (auto* a = t->get_if<ArrayType>()) t = &*a->element;
  const auto* g = t->aggregate();
  return g && !g->members;
}

// A void type counts as one byte, as in GNU C. A size of zero comes back as no value, which lets
// sizeof_expr go on to its other sources for an array without a length.
std::optional<std::int64_t> sizeof_type(const TypeContext& ctx, const CType& t) {
  CType r = sema::resolve_type(ctx, t);
  if (r.is(TypeTag::Void)) return 1;
  if (incomplete_aggregate(r)) return std::nullopt;
  std::uint32_t s = sema::type_size(ctx, r);
  if (s == 0) return std::nullopt;
  return s;
}

// Asks three sources in turn: the size of the expression's type, the braces of a compound literal
// without a length, and last the sizes ctx records by object name.
std::optional<std::int64_t> sizeof_expr(const ast::Expr& e, const TypeContext& ctx) {
  if (auto s = sizeof_type(ctx, const_expr_type(e, ctx))) return s;
  // `(int[]){1, 2, 3}`: as many elements as the braces give.
  if (const auto* cl = std::get_if<ast::CompoundLitExpr>(&e.kind)) {
    CType r = sema::resolve_type(ctx, cl->type);
    if (const auto* a = r.get_if<ArrayType>(); a && !a->length) {
      // Braces around one string: a character array takes the string's size.
      if (cl->items.size() == 1 && cl->items[0].designators.empty() &&
          std::holds_alternative<ast::StrLit>(cl->items[0].value->kind))
        if (auto bytes = brace_array_size(cl->items, r, ctx)) return *bytes;
      std::uint64_t n = ast::brace_list_length(
          cl->items, [&](const ast::Expr& x) { return eval_constant(x, ctx); });
      // With 4-byte ints, three elements make 12 bytes. A product of zero or one that does not fit
      // 32 bits is not taken, and the search goes on below.
      std::uint64_t bytes = n * sema::type_size(ctx, sema::resolve_type(ctx, *a->element));
      if (bytes > 0 && bytes <= 0xFFFFFFFFu) return static_cast<std::int64_t>(bytes);
    }
  }
  // An incomplete struct or union stops here, so the tables keyed by name cannot lend it a size.
  CType own = sema::resolve_type(ctx, const_expr_type(e, ctx));
  if (own.is(TypeTag::Void) || incomplete_aggregate(own)) return std::nullopt;
  const ast::Expr& x = strip_casts(e);
  if (auto* v = std::get_if<ast::VarRef>(&x.kind)) {
    auto it = ctx.object_sizes.find(v->name);
    if (it != ctx.object_sizes.end()) return it->second;
    return std::nullopt;
  }
  // Finds the element size recorded under an array's name. It serves a[i], *a and *(a + i) alike;
  // the index plays no part, as all elements of one array have the same size.
  auto elem_of_ident = [&](const ast::Expr& base) -> std::optional<std::int64_t> {
    const ast::Expr& b = strip_casts(base);
    if (auto* v = std::get_if<ast::VarRef>(&b.kind)) {
      auto it = ctx.element_sizes.find(v->name);
      if (it != ctx.element_sizes.end()) return it->second;
    }
    return std::nullopt;
  };
  if (auto* ix = std::get_if<ast::IndexExpr>(&x.kind)) return elem_of_ident(*ix->base);
  if (auto* u = std::get_if<ast::UnOpExpr>(&x.kind); u && u->op == UnaryOp::Deref) {
    const ast::Expr& o = strip_casts(*u->operand);
    if (auto* b = std::get_if<ast::BinOpExpr>(&o.kind); b && b->op == CBinaryOp::Add)
      return elem_of_ident(*b->lhs);
    return elem_of_ident(o);
  }
  return std::nullopt;
}

// The value of one operator from its operands' values and types and the
// type of the result.
std::optional<std::int64_t> combine_int(CBinaryOp op, std::optional<std::int64_t> l,
                                        std::optional<std::int64_t> r, const CType& lt,
                                        const CType& rt, const CType& et, const TypeContext& ctx) {
  // The logical operators come before the test that both operands have values, because a known
  // left side can settle the answer: 0 && f() is 0 though f() has no constant value. An unknown
  // left side gives no value, whatever the right side is.
  if (op == CBinaryOp::And) {
    if (!l) return std::nullopt;
    if (*l == 0) return 0;
    if (!r) return std::nullopt;
    return *r != 0 ? 1 : 0;
  }
  if (op == CBinaryOp::Or) {
    if (!l) return std::nullopt;
    if (*l != 0) return 1;
    if (!r) return std::nullopt;
    return *r != 0 ? 1 : 0;
  }
  if (!l || !r) return std::nullopt;
  switch (op) {
    case CBinaryOp::Eq: case CBinaryOp::Ne: case CBinaryOp::Lt:
    case CBinaryOp::Le: case CBinaryOp::Gt: case CBinaryOp::Ge: {
      // A comparison is made in the operands' common type, not in its own result type et. With
      // 32-bit ints, -1 < 1u is compared as U32 and gives 0.
      IrType ct = ir_of(ctx, lower::common_type(ctx, lt, rt));
      return compare_in_ir_type(op, *l, *r, ct) ? 1 : 0;
    }
    case CBinaryOp::Shl: case CBinaryOp::Shr: {
      IrType t = ir_of(ctx, et);
      std::int64_t v = wrap_to_ir_type(t, *l);
      // The mask keeps the count below 64, since a longer shift of a 64-bit host value is
      // undefined. The final wrap then drops bits above the type: 1 << 40 in I32 gives 0.
      unsigned n = static_cast<unsigned>(*r) & 63;
      if (op == CBinaryOp::Shl)
        return wrap_to_ir_type(t, static_cast<std::int64_t>(static_cast<std::uint64_t>(v) << n));
      if (is_unsigned_ir(t))
        return wrap_to_ir_type(t, static_cast<std::int64_t>(static_cast<std::uint64_t>(v) >> n));
      // A signed value shifted right stays within its type's range, so no second wrap is needed:
      // -8 >> 1 is -4.
      return v >> n;
    }
    default: break;
  }
  IrType t = ir_of(ctx, et);
  // Integer constants combined with pointers compute plain offsets.
  if (t == IrType::Ptr || ir::is_float_type(t) || t == IrType::Void) t = IrType::I64;
  // Arithmetic runs on unsigned 64-bit values, where overflow wraps instead of being undefined,
  // and the last line cuts the result back to t. In I32, 2147483647 + 1 comes out as -2147483648.
  std::uint64_t x = static_cast<std::uint64_t>(wrap_to_ir_type(t, *l));
  std::uint64_t y = static_cast<std::uint64_t>(wrap_to_ir_type(t, *r));
  const bool uns = is_unsigned_ir(t);
  std::uint64_t out = 0;
  switch (op) {
    case CBinaryOp::Add: out = x + y; break;
    case CBinaryOp::Sub: out = x - y; break;
    case CBinaryOp::Mul: out = x * y; break;
    case CBinaryOp::Div:
    case CBinaryOp::Rem: {
      // A zero divisor leaves the expression without a constant value; the host division is not
      // reached.
      if (y == 0) return std::nullopt;
      if (uns) {
        out = op == CBinaryOp::Div ? x / y : x % y;
      } else {
        auto sx = static_cast<std::int64_t>(x), sy = static_cast<std::int64_t>(y);
        // This one signed quotient does not fit the host's 64 bits. Narrower types need no such
        // test: in I32, -2147483648 / -1 is computed as 2147483648 and wraps back to -2147483648.
        if (sx == std::numeric_limits<std::int64_t>::min() && sy == -1) return std::nullopt;
        out = static_cast<std::uint64_t>(op == CBinaryOp::Div ? sx / sy : sx % sy);
      }
      break;
    }
    case CBinaryOp::BitAnd: out = x & y; break;
    case CBinaryOp::BitOr: out = x | y; break;
    case CBinaryOp::BitXor: out = x ^ y; break;
    default: return std::nullopt;
  }
  return wrap_to_ir_type(t, static_cast<std::int64_t>(out));
}

// Walks the binary operators of a tree bottom-up with an explicit stack
// (operator chains are as deep as the input is long): `leaf` for every
// operand that is not a binary operator, `node` for every operator once
// both its operands are done.
template <class Leaf, class Node>
void walk_binops(const ast::Expr& root, Leaf&& leaf, Node&& node) {
  // An operator is met twice, once to queue its operands and once, with the flag set, to be
  // combined. For a + b * c the calls come in the order a, b, c, the product, the sum.
  std::vector<std::pair<const ast::Expr*, bool>> stack{{&root, false}};
  while (!stack.empty()) {
    auto [x, expanded] = stack.back();
    const auto* b = std::get_if<ast::BinOpExpr>(&x->kind);
    if (!b) {
      stack.pop_back();
      leaf(*x);
      continue;
    }
    if (!expanded) {
      // The flag has to be set before the pushes, after which back() is another entry. x and
      // expanded are copies, so they survive the vector growing.
      stack.back().second = true;
      // The right side is pushed first so that the left side is popped, and thus visited, first.
      stack.emplace_back(&*b->rhs, false);
      stack.emplace_back(&*b->lhs, false);
      continue;
    }
    stack.pop_back();
    node(*x, *b);
  }
}

// Comparisons and logical operators have this type; ctx.short_int selects the short rank for it.
CType unit_int(const TypeContext& ctx) { return int_type(ctx.short_int ? kRankShort : kRankInt, true); }

bool pointer_like(const CType& r) {
  return r.is(TypeTag::Pointer) || r.is(TypeTag::Array) || r.is(TypeTag::Vla);
}

// The type of a binary operator from its operands' types.
CType binop_type(const ast::BinOpExpr& b, const CType& l, const CType& r, const TypeContext& ctx) {
  switch (b.op) {
    case CBinaryOp::And: case CBinaryOp::Or: case CBinaryOp::Eq: case CBinaryOp::Ne:
    case CBinaryOp::Lt: case CBinaryOp::Le: case CBinaryOp::Gt: case CBinaryOp::Ge:
      return unit_int(ctx);
    // A shift takes its type from the promoted left operand alone; the type of the count has no
    // influence.
    case CBinaryOp::Shl: case CBinaryOp::Shr: return promoted_type(ctx, l);
    default: break;
  }
  if (b.op == CBinaryOp::Add || b.op == CBinaryOp::Sub) {
    CType rl = sema::resolve_type(ctx, l), rr = sema::resolve_type(ctx, r);
    // The difference of two pointers is a plain int. This test must come before the loop, which
    // would otherwise answer with a pointer type.
    if (b.op == CBinaryOp::Sub && pointer_like(rl) && pointer_like(rr))
      return int_type(kRankInt, true);
    // A pointer operand gives its type to the sum or difference, whichever side it is on. Arrays
    // decay on the way: for int a[3], both a + 1 and 1 + a are int *.
    for (CType* side : {&rl, &rr}) {
      if (!pointer_like(*side)) continue;
      if (side->is(TypeTag::Pointer)) return *side;
      if (auto* a = side->get_if<ArrayType>()) return pointer_to(*a->element);
      return pointer_to(*side->as<VlaType>().element);
    }
    return lower::common_type(ctx, rl, rr);
  }
  return lower::common_type(ctx, l, r);
}

using TypeMemo = HashMap<const ast::Expr*, CType>;

// Records the type of the root, of its operators and of its leaves, keyed by node address. The
// walk finishes operands before their operator, so both at() lookups find an entry.
TypeMemo binop_types(const ast::Expr& root, const TypeContext& ctx) {
  TypeMemo memo;
  walk_binops(
      root, [&](const ast::Expr& x) { memo.insert_or_assign(&x, sema::const_expr_type(ctx, x)); },
      [&](const ast::Expr& x, const ast::BinOpExpr& b) {
        memo.insert_or_assign(&x, binop_type(b, memo.at(&*b.lhs), memo.at(&*b.rhs), ctx));
      });
  return memo;
}

// Two walks over one tree: types first, since combine_int needs the types of both operands and of
// the result, then values. A leaf without a value is stored as empty instead of ending the walk,
// which lets && and || still settle on their left side.
std::optional<std::int64_t> eval_binop_tree(const ast::Expr& root, const TypeContext& ctx) {
  TypeMemo types = binop_types(root, ctx);
  HashMap<const ast::Expr*, std::optional<std::int64_t>> values;
  walk_binops(
      root, [&](const ast::Expr& x) { values.insert_or_assign(&x, eval_constant(x, ctx)); },
      [&](const ast::Expr& x, const ast::BinOpExpr& b) {
        values.insert_or_assign(&x, combine_int(b.op, values.at(&*b.lhs), values.at(&*b.rhs),
                                                types.at(&*b.lhs), types.at(&*b.rhs),
                                                types.at(&x), ctx));
      });
  return values.at(&root);
}

// Both operands must be known, even for && and ||, so there is no short cut on the left side as in
// combine_int. With single set the arithmetic runs in float: 16777216 + 1 stays 16777216, because
// a float has no room for the odd value.
std::optional<double> combine_float(const ast::BinOpExpr* b, std::optional<double> x,
                                    std::optional<double> y, bool single) {
  if (!x || !y) return std::nullopt;
    auto arith = [&](auto a, auto c) -> std::optional<double> {
      switch (b->op) {
        case CBinaryOp::Add: return static_cast<double>(a + c);
        case CBinaryOp::Sub: return static_cast<double>(a - c);
        case CBinaryOp::Mul: return static_cast<double>(a * c);
        case CBinaryOp::Div: return static_cast<double>(a / c);
        default: return std::nullopt;
      }
    };
    switch (b->op) {
      case CBinaryOp::Add: case CBinaryOp::Sub: case CBinaryOp::Mul: case CBinaryOp::Div:
        if (single) return arith(static_cast<float>(*x), static_cast<float>(*y));
        return arith(*x, *y);
      // NaN counts as true in both logical operators.
      case CBinaryOp::And: return ((*x != 0 || std::isnan(*x)) && (*y != 0 || std::isnan(*y))) ? 1.0 : 0.0;
      case CBinaryOp::Or: return ((*x != 0 || std::isnan(*x)) || (*y != 0 || std::isnan(*y))) ? 1.0 : 0.0;
      case CBinaryOp::Eq: return *x == *y ? 1.0 : 0.0;
      case CBinaryOp::Ne: return *x != *y ? 1.0 : 0.0;
      case CBinaryOp::Lt: return *x < *y ? 1.0 : 0.0;
      case CBinaryOp::Le: return *x <= *y ? 1.0 : 0.0;
      case CBinaryOp::Gt: return *x > *y ? 1.0 : 0.0;
      case CBinaryOp::Ge: return *x >= *y ? 1.0 : 0.0;
      default: return std::nullopt;
    }
}

// Works like eval_binop_tree but with double values, asking eval_float_constant for the leaves.
std::optional<double> eval_float_tree(const ast::Expr& root, const TypeContext& ctx) {
  TypeMemo types = binop_types(root, ctx);
  HashMap<const ast::Expr*, std::optional<double>> values;
  walk_binops(
      root, [&](const ast::Expr& x) { values.insert_or_assign(&x, eval_float_constant(x, ctx)); },
      [&](const ast::Expr& x, const ast::BinOpExpr& b) {
        CType rec = sema::resolve_type(ctx, types.at(&x));
        // Precision is decided per operator from its own result type, so a float sum inside a
        // double expression is rounded to float before the outer operator sees it.
        const bool single = rec.is(TypeTag::Float) && rec.as<FloatType>().kind == kFloat;
        // An integer division by zero has no value, even where the result
        // is wanted as a floating constant.
        const std::optional<double>& divisor = values.at(&*b.rhs);
        // A floating or complex result lets the zero divisor through to the host's division: 1.0 /
        // 0 is infinity, while 1 / 0 has no value.
        if ((b.op == CBinaryOp::Div || b.op == CBinaryOp::Rem) && divisor && *divisor == 0 &&
            !rec.is(TypeTag::Float) && !rec.is(TypeTag::Complex)) {
          values.insert_or_assign(&x, std::nullopt);
          return;
        }
        auto v = combine_float(&b, values.at(&*b.lhs), values.at(&*b.rhs), single);
        if (v && single) v = static_cast<double>(static_cast<float>(*v));
        values.insert_or_assign(&x, v);
      });
  return values.at(&root);
}

}  // namespace

// Binary operators go through the explicit-stack walk, so a long operator chain does not recurse
// here; other nodes are passed to sema directly.
CType const_expr_type(const ast::Expr& e, const TypeContext& ctx) {
  if (std::holds_alternative<ast::BinOpExpr>(e.kind)) return binop_types(e, ctx).at(&e);
  return sema::const_expr_type(ctx, e);
}

namespace {

// A label's address is a constant as soon as ctx holds a value for the label; until then the
// expression has none.
std::optional<std::int64_t> label_value(const TypeContext& ctx, NameRef label) {
  auto it = ctx.label_values.find_ref(label);
  if (it == ctx.label_values.end()) return std::nullopt;
  return static_cast<std::int64_t>(it->second);
}

}  // namespace

std::optional<std::int64_t> eval_constant(const ast::Expr& e, const TypeContext& ctx) {
  using namespace ast;
  // A literal whose type is kVoidId keeps its raw value; any other is wrapped to the type it
  // carries.
  if (auto* i = std::get_if<IntLit>(&e.kind))
    return i->type == types::TypeTable::kVoidId
               ? i->value
               : wrap_to_ir_type(ir_of(ctx, types::TypeTable::scalar_type(i->type)), i->value);
  if (auto* c = std::get_if<CharLit>(&e.kind)) return c->value;
  if (auto* v = std::get_if<VarRef>(&e.kind)) {
    // Enum constants are asked first, so they win over a named constant of the same name. A named
    // constant with a floating value has no integer value here and is left to eval_float_constant.
    if (auto ec = sema::lookup_enum_constant(ctx, v->ref())) return *ec;
    if (auto nc = sema::named_constant(ctx, v->name); nc && !nc->is_float) return nc->int_value;
    return std::nullopt;
  }
  if (std::holds_alternative<BinOpExpr>(e.kind)) return eval_binop_tree(e, ctx);
  if (auto* u = std::get_if<UnOpExpr>(&e.kind)) {
    // This serves the classic offset idiom: &((struct S *)0)->m is the number 4 when m lies at
    // offset 4.
    if (u->op == UnaryOp::AddrOf) return eval_address_constant(*u->operand, ctx);
    // Reading through a pointer or changing an object has no value at compile time.
    if (u->op == UnaryOp::Deref || u->op == UnaryOp::PreInc || u->op == UnaryOp::PreDec ||
        u->op == UnaryOp::PostInc || u->op == UnaryOp::PostDec)
      return std::nullopt;
    auto v = eval_constant(*u->operand, ctx);
    if (!v) return std::nullopt;
    // The result is wrapped to the type of the whole unary expression, so with 32-bit ints both
    // -1u and ~0u are 4294967295. Pointer, floating and void types fall back to plain 64-bit
    // arithmetic.
    IrType t = ir_of(ctx, const_expr_type(e, ctx));
    if (t == IrType::Ptr || ir::is_float_type(t) || t == IrType::Void) t = IrType::I64;
    switch (u->op) {
      case UnaryOp::Plus: return wrap_to_ir_type(t, *v);
      case UnaryOp::Neg:
        // Negating as unsigned keeps the smallest int64 defined; it wraps back to itself.
        return wrap_to_ir_type(t, static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(*v)));
      case UnaryOp::Not: return *v == 0 ? 1 : 0;
      case UnaryOp::BitNot: return wrap_to_ir_type(t, ~*v);
      default: return std::nullopt;
    }
  }
  if (auto* c = std::get_if<CastExpr>(&e.kind)) {
    CType r = sema::resolve_type(ctx, c->target);
    auto v = eval_constant(*c->operand, ctx);
    // Bool asks whether the value differs from zero instead of cutting bits: 256 becomes 1, where
    // a wrap to U8 would give 0. It also accepts a floating operand, so 0.5 and NaN become 1.
    if (r.is(TypeTag::Bool)) {
      if (v) return *v != 0 ? 1 : 0;
      auto f = eval_float_constant(*c->operand, ctx);
      if (!f) return std::nullopt;
      return (*f != 0.0 || std::isnan(*f)) ? 1 : 0;
    }
    if (!v) return std::nullopt;
    // A cast to a pointer type keeps all 64 bits of the number.
    if (r.is(TypeTag::Pointer)) return *v;
    return wrap_to_ir_type(sema::ir_type_of(ctx, r), *v);
  }
  if (auto* s = std::get_if<SizeofExpr>(&e.kind)) {
    if (auto* t = std::get_if<TypeRef>(&s->operand)) return sizeof_type(ctx, *t);
    return sizeof_expr(*std::get<Box<Expr>>(s->operand), ctx);
  }
  if (auto* a = std::get_if<AlignofExpr>(&e.kind)) {
    CType t;
    if (auto* ty = std::get_if<TypeRef>(&a->operand)) {
      t = *ty;
    } else {
      const Expr& x = strip_casts(*std::get<Box<Expr>>(a->operand));
      // A named object answers with the type ctx has recorded for it, and with no record there is
      // no value. Other expressions use their constant-expression type.
      if (auto* v = std::get_if<VarRef>(&x.kind)) {
        auto ot = object_type_of(ctx, v->name);
        if (!ot) return std::nullopt;
        t = *ot;
      } else {
        t = const_expr_type(x, ctx);
      }
    }
    std::uint32_t al = sema::type_align(ctx, sema::resolve_type(ctx, t));
    if (al == 0) return std::nullopt;
    return al;
  }
  if (auto* t = std::get_if<TernaryExpr>(&e.kind)) {
    // The arm not chosen is left unevaluated, so 1 ? 2 : f() is 2 although f() is no constant.
    // Where the middle operand is left out, as in c ?: y, a nonzero condition is itself the value.
    auto c = eval_constant(*t->cond, ctx);
    if (!c) return std::nullopt;
    std::optional<std::int64_t> v;
    if (*c != 0)
      v = t->then ? eval_constant(*t->then, ctx) : c;
    else
      v = eval_constant(*t->otherwise, ctx);
    if (!v) return std::nullopt;
    // The chosen arm takes the type of the whole expression: where that is a 32-bit unsigned int,
    // 1 ? -1 : 0u gives 4294967295.
    IrType rt = ir_of(ctx, const_expr_type(e, ctx));
    if (ir::is_integer_type(rt)) return wrap_to_ir_type(rt, *v);
    return v;
  }
  if (std::holds_alternative<OffsetOfExpr>(e.kind)) return eval_address_constant(e, ctx);
  if (auto* tc = std::get_if<TypesCompatibleExpr>(&e.kind))
    return written_types_compatible(tc->types->first, tc->types->second, ctx) ? 1 : 0;
  if (auto* l = std::get_if<LabelAddrExpr>(&e.kind)) return label_value(ctx, l->label);
  return std::nullopt;
}

// Works out an lvalue's address as a plain number, starting from an integer such as the null
// pointer and adding offsets. For &((struct S *)0)->b[2], with b at offset 4 and 4-byte elements,
// it is 0 + 4 + 8 = 12. A variable gives no value, since its address is not a number known here.
std::optional<std::int64_t> eval_address_constant(const ast::Expr& e, const TypeContext& ctx) {
  using namespace ast;
  if (auto* i = std::get_if<IntLit>(&e.kind)) return i->value;
  if (auto* u = std::get_if<UnOpExpr>(&e.kind)) {
    // The recursion deals in addresses, so * and & do no arithmetic of their own and simply pass
    // on the operand's number.
    if (u->op == UnaryOp::Deref || u->op == UnaryOp::AddrOf)
      return eval_address_constant(*u->operand, ctx);
    return std::nullopt;
  }
  if (auto* m = std::get_if<MemberExpr>(&e.kind)) {
    auto base = eval_address_constant(*m->base, ctx);
    if (!base) return std::nullopt;
    CType bt = sema::resolve_type(ctx, const_expr_type(*m->base, ctx));
    // With -> the base is a pointer or a decayed array, so the struct is what it points at; with a
    // dot the base's own type is the struct.
    if (m->arrow) {
      if (auto* p = bt.get_if<PointerType>())
        bt = *p->pointee;
      else if (auto* a = bt.get_if<ArrayType>())
        bt = *a->element;
      else if (auto* v = bt.get_if<VlaType>())
        bt = *v->element;
      else
        return std::nullopt;
    }
    auto mem = sema::lookup_member(ctx, sema::resolve_type(ctx, bt), m->member.str());
    if (!mem) return std::nullopt;
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(*base) + mem->second);
  }
  if (auto* ix = std::get_if<IndexExpr>(&e.kind)) {
    auto base = eval_address_constant(*ix->base, ctx);
    auto idx = eval_constant(*ix->index, ctx);
    if (!base || !idx) return std::nullopt;
    CType bt = sema::resolve_type(ctx, const_expr_type(*ix->base, ctx));
    CType el;
    if (auto* p = bt.get_if<PointerType>())
      el = *p->pointee;
    else if (auto* a = bt.get_if<ArrayType>())
      el = *a->element;
    else
      return std::nullopt;
    std::uint64_t s = sema::type_size(ctx, el);
    // The unsigned product lets a negative index step backwards by wrapping: base 8 with index -1
    // and 4-byte elements gives 4.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(*base) +
                                     static_cast<std::uint64_t>(*idx) * s);
  }
  if (auto* c = std::get_if<CastExpr>(&e.kind)) {
    auto v = eval_address_constant(*c->operand, ctx);
    if (!v) return std::nullopt;
    return wrap_to_ir_type(sema::ir_type_of(ctx, c->target), *v);
  }
  if (auto* o = std::get_if<OffsetOfExpr>(&e.kind)) {
    // The designator may be a path ("a.b[2]"); walk it piece by piece.
    CType cur = sema::resolve_type(ctx, o->type);
    // The offset sums up along the path: with a at 8, b at 4 inside it and 2-byte elements, a.b[2]
    // is 8 + 4 + 4 = 16.
    std::uint64_t off = 0;
    const std::string path = o->member.str();
    std::size_t i = 0;
    while (i < path.size()) {
      if (path[i] == '.') { ++i; continue; }
      if (path[i] == '[') {
        std::size_t j = path.find(']', i);
        if (j == std::string::npos) return std::nullopt;
        // Base 0 lets the index be written in decimal, octal or hexadecimal.
        std::int64_t k = std::strtoll(path.substr(i + 1, j - i - 1).c_str(), nullptr, 0);
        auto* a = cur.get_if<ArrayType>();
        if (!a) return std::nullopt;
        // cur is kept resolved after each step, so a typedef for an array or struct can be entered
        // by the next piece of the path.
        CType el = sema::resolve_type(ctx, *a->element);
        off += static_cast<std::uint64_t>(k) * sema::type_size(ctx, el);
        cur = el;
        i = j + 1;
        continue;
      }
      std::size_t j = i;
      while (j < path.size() && path[j] != '.' && path[j] != '[') ++j;
      // The name runs up to the next dot or bracket and is looked up in the type reached so far,
      // not in the type the path began with.
      auto mem = sema::lookup_member(ctx, cur, path.substr(i, j - i));
      if (!mem) return std::nullopt;
      off += mem->second;
      cur = sema::resolve_type(ctx, mem->first.type);
      i = j;
    }
    return static_cast<std::int64_t>(off);
  }
  if (auto* tc = std::get_if<TypesCompatibleExpr>(&e.kind))
    return written_types_compatible(tc->types->first, tc->types->second, ctx) ? 1 : 0;
  if (auto* l = std::get_if<LabelAddrExpr>(&e.kind)) return label_value(ctx, l->label);
  return std::nullopt;
}

// ---- floating and complex constants -----------------------------------------

std::optional<double> eval_float_constant(const ast::Expr& e, const TypeContext& ctx) {
  using namespace ast;
  CType rec = sema::resolve_type(ctx, const_expr_type(e, ctx));
  // An expression of type float is rounded to float by finish, so 0.1f does not keep the extra
  // digits of the double 0.1. Other types keep the double as it is.
  const bool single = rec.is(TypeTag::Float) && rec.as<FloatType>().kind == kFloat;
  auto finish = [&](double x) -> std::optional<double> {
    if (single) return static_cast<double>(static_cast<float>(x));
    return x;
  };
  if (auto* i = std::get_if<IntLit>(&e.kind)) {
    // eval_constant gives a value for every integer literal, which is why v is read below without
    // a test.
    auto v = eval_constant(e, ctx);
    // The largest 64-bit unsigned literal is stored as -1, so it must be read back as unsigned to
    // become about 1.8e19.
    if (is_unsigned_ir(ir_of(ctx, const_expr_type(e, ctx))))
      return finish(static_cast<double>(static_cast<std::uint64_t>(*v)));
    (void)i;
    return finish(static_cast<double>(*v));
  }
  if (auto* c = std::get_if<CharLit>(&e.kind)) return finish(static_cast<double>(c->value));
  if (auto* f = std::get_if<FloatLit>(&e.kind)) return finish(f->value);
  if (std::holds_alternative<SizeofExpr>(e.kind) || std::holds_alternative<AlignofExpr>(e.kind)) {
    auto v = eval_constant(e, ctx);
    if (!v) return std::nullopt;
    return finish(static_cast<double>(*v));
  }
  if (auto* v = std::get_if<VarRef>(&e.kind)) {
    if (auto ec = sema::lookup_enum_constant(ctx, v->ref())) return finish(static_cast<double>(*ec));
    auto nc = sema::named_constant(ctx, v->name);
    if (!nc) return std::nullopt;
    if (nc->is_float) return finish(nc->float_value);
    if (is_unsigned_ir(ir_of(ctx, const_expr_type(e, ctx))))
      return finish(static_cast<double>(static_cast<std::uint64_t>(nc->int_value)));
    return finish(static_cast<double>(nc->int_value));
  }
  if (std::holds_alternative<BinOpExpr>(e.kind)) return eval_float_tree(e, ctx);
  if (auto* u = std::get_if<UnOpExpr>(&e.kind)) {
    // Address, dereference, increment and complement operators give no floating constant.
    if (u->op != UnaryOp::Plus && u->op != UnaryOp::Neg && u->op != UnaryOp::Not)
      return std::nullopt;
    auto x = eval_float_constant(*u->operand, ctx);
    if (!x) return std::nullopt;
    if (u->op == UnaryOp::Plus) return finish(*x);
    if (u->op == UnaryOp::Neg) return finish(-*x);
    // NaN does not compare equal to zero, so !NaN is 0, in line with NaN being true elsewhere.
    return *x == 0.0 ? 1.0 : 0.0;
  }
  if (auto* c = std::get_if<CastExpr>(&e.kind)) {
    CType r = sema::resolve_type(ctx, c->target);
    if (!r.is(TypeTag::Float)) {
      // Integer targets: the exact integer value where there is one.
      if (auto iv = eval_constant(e, ctx)) {
        // An unsigned target reads the 64 bits without a sign, or large values would turn negative
        // on the way to double.
        if (is_unsigned_ir(ir_of(ctx, r)))
          return static_cast<double>(static_cast<std::uint64_t>(*iv));
        return static_cast<double>(*iv);
      }
      // Reached when the operand has no integer value, as in (int)2.9, which becomes 2. The value
      // is first limited to the int64 range and then wrapped for integer types, so 300.5 cast to
      // an 8-bit unsigned type is 44.
      auto x = eval_float_constant(*c->operand, ctx);
      if (!x) return std::nullopt;
      if (r.is(TypeTag::Bool)) return (*x != 0 || std::isnan(*x)) ? 1.0 : 0.0;
      std::int64_t t = saturating_trunc(*x);
      if (r.is(TypeTag::Int)) t = wrap_to_ir_type(sema::ir_type_of(ctx, r), t);
      return static_cast<double>(t);
    }
    auto x = eval_float_constant(*c->operand, ctx);
    if (!x) return std::nullopt;
    return finish(*x);
  }
  if (auto* call = std::get_if<CallExpr>(&e.kind)) {
    const auto* callee = std::get_if<VarRef>(&call->callee->kind);
    // A declaration of the name in the unit is a function like any other.
    if (!callee || object_type_of(ctx, callee->name)) return std::nullopt;
    auto fb = sema::floating_builtin(callee->name);
    if (!fb) return std::nullopt;
    // The infinity builtins are taken without arguments; a call that passes some is no constant.
    if (!fb->nan) return call->args.empty() ? finish(std::numeric_limits<double>::infinity())
                                            : std::nullopt;
    // Only the empty tag has a payload every target agrees on: the quiet
    // NaN with all mantissa bits set, as the 680x0 FPU makes it.
    const auto* tag = call->args.size() == 1 ? std::get_if<StrLit>(&call->args[0].kind) : nullptr;
    if (!tag || !tag->bytes().empty()) return std::nullopt;
    return finish(std::bit_cast<double>(std::uint64_t{0x7fffffffffffffff}));
  }
  if (auto* t = std::get_if<TernaryExpr>(&e.kind)) {
    bool pick_then;
    // The condition is tried as an integer first and as a floating value if that fails, so 0.5 ? a
    // : b picks a. The arm not chosen does not have to be constant.
    if (auto c = eval_constant(*t->cond, ctx)) {
      pick_then = *c != 0;
    } else {
      auto f = eval_float_constant(*t->cond, ctx);
      if (!f) return std::nullopt;
      pick_then = *f != 0.0 || std::isnan(*f);
    }
    const Expr& chosen = pick_then ? (t->then ? *t->then : *t->cond) : *t->otherwise;
    auto v = eval_float_constant(chosen, ctx);
    if (!v) return std::nullopt;
    return finish(*v);
  }
  return std::nullopt;
}

// The pair holds the real part first. Real expressions are constants here too, with a zero
// imaginary part, which lets 1.0 + 2.0i combine as (1, 0) and (0, 2) into (1, 2).
std::optional<std::pair<double, double>> eval_complex_constant(const ast::Expr& e,
                                                               const TypeContext& ctx) {
  using namespace ast;
  using C = std::pair<double, double>;
  if (auto* im = std::get_if<ImagLit>(&e.kind)) return C{0.0, im->value};
  // Tries the expression as an integer, then as a floating value. What remains is a cast from
  // complex to a real type, which keeps the real part: (double)(1.0 + 2.0i) is (1, 0).
  auto real_path = [&]() -> std::optional<C> {
    if (auto v = eval_constant(e, ctx)) return C{static_cast<double>(*v), 0.0};
    if (auto f = eval_float_constant(e, ctx)) return C{*f, 0.0};
    if (auto* c = std::get_if<CastExpr>(&e.kind))
      if (auto z = eval_complex_constant(*c->operand, ctx)) return C{z->first, 0.0};
    return std::nullopt;
  };
  if (auto* b = std::get_if<BinOpExpr>(&e.kind)) {
    // Operators other than these four, such as comparisons, are evaluated as real expressions.
    if (b->op != CBinaryOp::Add && b->op != CBinaryOp::Sub && b->op != CBinaryOp::Mul &&
        b->op != CBinaryOp::Div)
      return real_path();
    auto x = eval_complex_constant(*b->lhs, ctx);
    auto y = eval_complex_constant(*b->rhs, ctx);
    if (!x || !y) return std::nullopt;
    auto [a, bb] = *x;
    auto [c, d] = *y;
    switch (b->op) {
      case CBinaryOp::Add: return C{a + c, bb + d};
      case CBinaryOp::Sub: return C{a - c, bb - d};
      case CBinaryOp::Mul: return C{a * c - bb * d, a * d + bb * c};
      default: {
        // For (4+2i)/(1+1i), den is 2, the real part (4 + 2) / 2 = 3 and the imaginary part (2 -
        // 4) / 2 = -1.
        double den = c * c + d * d;
        return C{(a * c + bb * d) / den, (bb * c - a * d) / den};
      }
    }
  }
  if (auto* u = std::get_if<UnOpExpr>(&e.kind)) {
    if (u->op == UnaryOp::Plus) return eval_complex_constant(*u->operand, ctx);
    if (u->op == UnaryOp::Neg) {
      auto z = eval_complex_constant(*u->operand, ctx);
      if (!z) return std::nullopt;
      return C{-z->first, -z->second};
    }
    return real_path();
  }
  if (auto* c = std::get_if<CastExpr>(&e.kind)) {
    if (sema::resolve_type(ctx, c->target).is(TypeTag::Complex))
      return eval_complex_constant(*c->operand, ctx);
    return real_path();
  }
  if (auto* t = std::get_if<TernaryExpr>(&e.kind)) {
    bool pick_then;
    if (auto c = eval_constant(*t->cond, ctx)) {
      pick_then = *c != 0;
    } else {
      auto f = eval_float_constant(*t->cond, ctx);
      if (!f) return std::nullopt;
      pick_then = *f != 0.0 || std::isnan(*f);
    }
    return eval_complex_constant(pick_then ? (t->then ? *t->then : *t->cond) : *t->otherwise,
                                 ctx);
  }
  return real_path();
}

// ---- address constants --------------------------------------------------------

std::uint32_t element_or_object_size(const CType& t, const TypeContext& ctx) {
  // An array answers with the size of its element, since an array used as an address steps by
  // elements. With 4-byte ints, int[3] gives 4, while a struct gives its full size.
  CType r = sema::resolve_type(ctx, t);
  if (auto* a = r.get_if<ArrayType>()) return sema::type_size(ctx, *a->element);
  if (auto* v = r.get_if<VlaType>()) return sema::type_size(ctx, *v->element);
  return sema::type_size(ctx, r);
}

namespace {

// The object a constant pointer value points at: `a` for an array `a`,
// `&x`, a constant pointer plus or minus an integer constant, and casts
// between pointer types. The answer's type is the pointed-to type.
std::optional<AddressConstant> pointer_address_constant(const ast::Expr& e,
                                                        const TypeContext& ctx) {
  using namespace ast;
  if (auto* u = std::get_if<UnOpExpr>(&e.kind); u && u->op == UnaryOp::AddrOf)
    return lvalue_address_constant(strip_casts(*u->operand), ctx);
  if (auto* c = std::get_if<CastExpr>(&e.kind)) {
    CType r = sema::resolve_type(ctx, c->target);
    const auto* p = r.get_if<PointerType>();
    // A cast to a non-pointer type ends the search, as its result no longer points at an object.
    if (!p) return std::nullopt;
    auto a = pointer_address_constant(*c->operand, ctx);
    // The cast leaves base and offset alone and changes the pointed-to type, which sets the scale
    // of later steps: (char *)a + 1 moves one byte whatever a's elements are.
    if (a) a->type = *p->pointee;
    return a;
  }
  if (auto* b = std::get_if<BinOpExpr>(&e.kind)) {
    if (b->op != CBinaryOp::Add && b->op != CBinaryOp::Sub) return std::nullopt;
    const Expr* ptr = &*b->lhs;
    const Expr* count = &*b->rhs;
    auto a = pointer_address_constant(*ptr, ctx);
    // The operands are swapped for Add so that 1 + a works like a + 1. Subtraction is not tried
    // that way, since an integer minus a pointer is no address.
    if (!a && b->op == CBinaryOp::Add) {
      std::swap(ptr, count);
      a = pointer_address_constant(*ptr, ctx);
    }
    if (!a) return std::nullopt;
    auto k = eval_constant(*count, ctx);
    if (!k) return std::nullopt;
    CType pointee = sema::resolve_type(ctx, a->type);
    // Steps over void count single bytes, the same rule as in sizeof_type.
    const std::int64_t size = pointee.is(TypeTag::Void) ? 1 : sema::type_size(ctx, pointee);
    // The count is scaled in signed 64-bit arithmetic before it is cut to the 32-bit offset, so it
    // can move backwards: &a[3] - 1 with 4-byte elements is 12 - 4 = 8.
    const std::int64_t step = (b->op == CBinaryOp::Sub ? -*k : *k) * size;
    a->offset = static_cast<std::uint32_t>(static_cast<std::int64_t>(a->offset) + step);
    return a;
  }
  auto a = array_address_constant(e, ctx);
  if (!a) return std::nullopt;
  // The array decays, so the type becomes that of its element. as<ArrayType>() relies on
  // array_address_constant having let nothing but arrays through.
  a->type = *sema::resolve_type(ctx, a->type).as<ArrayType>().element;
  return a;
}

}  // namespace

std::optional<AddressConstant> lvalue_address_constant(const ast::Expr& e,
                                                       const TypeContext& ctx) {
  using namespace ast;
  // `*(a + 1)`: the object a constant pointer points at.
  if (auto* u = std::get_if<UnOpExpr>(&e.kind); u && u->op == UnaryOp::Deref)
    return pointer_address_constant(*u->operand, ctx);
  if (auto* v = std::get_if<VarRef>(&e.kind)) {
    // A name counts as an object when ctx has a type for it; that name then becomes the base, with
    // offset 0.
    auto t = object_type_of(ctx, v->name);
    if (!t) return std::nullopt;
    return AddressConstant{v->name.str(), 0, *t};
  }
  if (auto* u = std::get_if<UnOpExpr>(&e.kind); u && u->op == UnaryOp::AddrOf)
    return lvalue_address_constant(strip_casts(*u->operand), ctx);
  if (auto* c = std::get_if<CastExpr>(&e.kind)) return lvalue_address_constant(*c->operand, ctx);
  if (auto* m = std::get_if<MemberExpr>(&e.kind)) {
    // With -> the base must be a constant pointer value, with a dot an object. An array works
    // before the arrow, but a pointer variable does not, since its contents are not known here.
    auto base = m->arrow ? pointer_address_constant(*m->base, ctx)
                         : lvalue_address_constant(*m->base, ctx);
    if (!base) return std::nullopt;
    auto mem = sema::lookup_member(ctx, sema::resolve_type(ctx, base->type), m->member.str());
    if (!mem) return std::nullopt;
    // Offsets add up along nested members: s.in.x, with in at 8 and x at 4, ends at 12.
    base->offset += mem->second;
    base->type = mem->first.type;
    return base;
  }
  if (auto* ix = std::get_if<IndexExpr>(&e.kind)) {
    const Expr* arr = &*ix->base;
    const Expr* idx = &*ix->index;
    auto a = pointer_address_constant(*arr, ctx);
    if (!a) {
      // C also allows 2[a]. After the swap idx names the integer operand in both spellings.
      a = pointer_address_constant(*idx, ctx);
      std::swap(arr, idx);
    }
    if (!a) return std::nullopt;
    auto k = eval_constant(*idx, ctx);
    // A negative index gives no constant here, even though pointer subtraction above can step
    // back.
    if (!k || *k < 0) return std::nullopt;
    // The type left by the base sets the scale, which makes nested arrays work. For int a[2][3]
    // with 4-byte ints, a[1] is at 12 with type int[3], and a[1][2] adds 8 to reach 20.
    const std::int64_t step = *k * sema::type_size(ctx, sema::resolve_type(ctx, a->type));
    a->offset = static_cast<std::uint32_t>(static_cast<std::int64_t>(a->offset) + step);
    return a;
  }
  if (auto* cl = std::get_if<CompoundLitExpr>(&e.kind)) {
    if (cl->type.is(TypeTag::Void)) return std::nullopt;
    // The base is a pointer to this syntax node, so each literal is an object of its own, and the
    // tree must outlive the answer.
    return AddressConstant{&e, 0, cl->type};
  }
  // A string literal is an array of static storage: `&"ab"[1]`.
  if (std::holds_alternative<StrLit>(e.kind)) {
    CType t = sema::resolve_type(ctx, const_expr_type(e, ctx));
    if (!t.is(TypeTag::Array)) return std::nullopt;
    return AddressConstant{&e, 0, std::move(t)};
  }
  return std::nullopt;
}

// Computes the distance between two constant pointers in elements: &a[5] - &a[2] with 4-byte
// elements has offsets 20 and 8, so 12 / 4 = 3.
std::optional<std::int64_t> address_difference(const ast::Expr& e, const TypeContext& ctx) {
  using namespace ast;
  const auto* b = std::get_if<BinOpExpr>(&e.kind);
  if (!b || b->op != CBinaryOp::Sub) return std::nullopt;
  // The element a pointer operand steps over (an array decays to one).
  auto element = [&](const Expr& x) -> std::optional<CType> {
    CType t = sema::resolve_type(ctx, const_expr_type(x, ctx));
    if (auto* p = t.get_if<PointerType>()) return *p->pointee;
    if (auto* a = t.get_if<ArrayType>()) return *a->element;
    return std::nullopt;
  };
  auto le = element(*b->lhs);
  // Both sides must be pointers or arrays, which rules out a pointer minus an integer.
  if (!le || !element(*b->rhs)) return std::nullopt;
  auto l = pointer_address_constant(*b->lhs, ctx);
  auto r = pointer_address_constant(*b->rhs, ctx);
  // Only two addresses into one object have a distance known before linking.
  if (!l || !r || l->base != r->base) return std::nullopt;
  CType pointee = sema::resolve_type(ctx, *le);
  const std::int64_t size = pointee.is(TypeTag::Void) ? 1 : sema::type_size(ctx, pointee);
  // An element without a size has no distance to count, and dividing by it would fail.
  if (size <= 0) return std::nullopt;
  const std::int64_t bytes =
      static_cast<std::int64_t>(l->offset) - static_cast<std::int64_t>(r->offset);
  // The wrap to I32 matches binop_type, which gives pointer differences the type int.
  return wrap_to_ir_type(IrType::I32, bytes / size);
}

// An lvalue that is not an array gives no value, because it does not decay to a pointer to its
// first element.
std::optional<AddressConstant> array_address_constant(const ast::Expr& e,
                                                      const TypeContext& ctx) {
  auto a = lvalue_address_constant(e, ctx);
  if (!a || !sema::resolve_type(ctx, a->type).is(TypeTag::Array)) return std::nullopt;
  return a;
}

// The number of bytes that adding 1 to the address moves it; address_constant_offset multiplies
// its integer operands by this.
std::optional<std::uint32_t> address_stride(const ast::Expr& e, const TypeContext& ctx) {
  using namespace ast;
  if (auto* s = std::get_if<StrLit>(&e.kind))
    return s->encoding() == StrEncoding::U16 ? 2u
           : (s->encoding() == StrEncoding::Wide || s->encoding() == StrEncoding::U32) ? 4u : 1u;
  if (auto* v = std::get_if<VarRef>(&e.kind)) {
    auto t = object_type_of(ctx, v->name);
    if (!t) return std::nullopt;
    CType r = sema::resolve_type(ctx, *t);
    if (auto* a = r.get_if<ArrayType>()) return sema::type_size(ctx, *a->element);
    if (auto* w = r.get_if<VlaType>()) return sema::type_size(ctx, *w->element);
    return std::nullopt;
  }
  if (auto* b = std::get_if<BinOpExpr>(&e.kind)) {
    // The left side is asked first. In 1 + a the literal has no stride, so the array on the right
    // supplies it.
    if (auto s = address_stride(*b->lhs, ctx)) return s;
    return address_stride(*b->rhs, ctx);
  }
  if (auto* u = std::get_if<UnOpExpr>(&e.kind)) {
    if (u->op != UnaryOp::AddrOf) return std::nullopt;
    auto a = lvalue_address_constant(strip_casts(*u->operand), ctx);
    if (!a) return std::nullopt;
    // An address taken with & steps over the whole object, unlike the array member or element
    // handled next. For int a[3] with 4-byte ints, &a has a stride of 12, while a itself has 4.
    return sema::type_size(ctx, sema::resolve_type(ctx, a->type));
  }
  if (std::holds_alternative<MemberExpr>(e.kind) || std::holds_alternative<IndexExpr>(e.kind)) {
    auto a = lvalue_address_constant(e, ctx);
    if (!a) return std::nullopt;
    return element_or_object_size(a->type, ctx);
  }
  if (auto* c = std::get_if<CastExpr>(&e.kind)) {
    CType r = sema::resolve_type(ctx, c->target);
    if (auto* p = r.get_if<PointerType>()) {
      CType pt = sema::resolve_type(ctx, *p->pointee);
      // A cast to a pointer type sets the stride by its own pointee; a cast to another type keeps
      // the operand's stride.
      return pt.is(TypeTag::Void) ? 1u : sema::type_size(ctx, pt);
    }
    return address_stride(*c->operand, ctx);
  }
  if (auto* cl = std::get_if<CompoundLitExpr>(&e.kind)) return element_or_object_size(cl->type, ctx);
  return std::nullopt;
}

// Gives the byte offset from the start of the object an address is based on, without saying which
// object that is. For (a + 1) + 2 with 4-byte elements the sum is 4 + 8 = 12.
std::optional<std::uint64_t> address_constant_offset(const ast::Expr& e, const TypeContext& ctx) {
  using namespace ast;
  if (std::holds_alternative<StrLit>(e.kind) || std::holds_alternative<VarRef>(e.kind) ||
      std::holds_alternative<CompoundLitExpr>(e.kind))
    return 0;
  if (auto* b = std::get_if<BinOpExpr>(&e.kind)) {
    if (b->op == CBinaryOp::Add) {
      // An integer on the right is tried before one on the left; a sum with no integer constant on
      // either side gives no offset.
      if (auto c = eval_constant(*b->rhs, ctx)) {
        auto l = address_constant_offset(*b->lhs, ctx);
        if (!l) return std::nullopt;
        // Adding zero returns before the stride is asked for, so it also works where no stride can
        // be found.
        if (*c == 0) return l;
        auto s = address_stride(*b->lhs, ctx);
        if (!s) return std::nullopt;
        // A negative count wraps in unsigned arithmetic and so steps back: offset 8 plus -1 times
        // 4 is 4.
        return *l + static_cast<std::uint64_t>(*c) * *s;
      }
      if (auto c = eval_constant(*b->lhs, ctx)) {
        auto r = address_constant_offset(*b->rhs, ctx);
        if (!r) return std::nullopt;
        if (*c == 0) return r;
        auto s = address_stride(*b->rhs, ctx);
        if (!s) return std::nullopt;
        return *r + static_cast<std::uint64_t>(*c) * *s;
      }
      return std::nullopt;
    }
    if (b->op == CBinaryOp::Sub) {
      // For a difference the integer has to be on the right, as a pointer there gives no offset.
      auto c = eval_constant(*b->rhs, ctx);
      if (!c) return std::nullopt;
      auto l = address_constant_offset(*b->lhs, ctx);
      if (!l) return std::nullopt;
      if (*c == 0) return l;
      auto s = address_stride(*b->lhs, ctx);
      if (!s) return std::nullopt;
      return *l - static_cast<std::uint64_t>(*c) * *s;
    }
    return std::nullopt;
  }
  if (auto* u = std::get_if<UnOpExpr>(&e.kind)) {
    if (u->op != UnaryOp::AddrOf) return std::nullopt;
    const Expr& x = strip_casts(*u->operand);
    // The address of a whole variable or compound literal is its start, and no type has to be
    // known for it. Other operands go through lvalue_address_constant.
    if (std::holds_alternative<VarRef>(x.kind) || std::holds_alternative<CompoundLitExpr>(x.kind))
      return 0;
    auto a = lvalue_address_constant(x, ctx);
    if (!a) return std::nullopt;
    return a->offset;
  }
  if (std::holds_alternative<MemberExpr>(e.kind) || std::holds_alternative<IndexExpr>(e.kind)) {
    auto a = lvalue_address_constant(e, ctx);
    if (!a) return std::nullopt;
    return a->offset;
  }
  // A cast does not move the address; its effect on later steps comes from address_stride.
  if (auto* c = std::get_if<CastExpr>(&e.kind)) return address_constant_offset(*c->operand, ctx);
  return std::nullopt;
}

// Returns the printed type of the incomplete struct or union, looking through arrays, so an array
// of an incomplete struct reports the struct itself. A complete type gives no value.
std::optional<std::string> incomplete_type_name(const CType& t, const TypeContext& ctx) {
  CType r = sema::resolve_type(ctx, t);
  const CType* cur = &r;
  CType hold;
  while (auto* a = cur->get_if<ArrayType>()) {
    // a points into r, so the element is resolved into hold before r is overwritten.
    hold = sema::resolve_type(ctx, *a->element);
    r = hold;
    cur = &r;
  }
  if (const auto* g = cur->aggregate(); g && !g->members) return format_type(*cur);
  return std::nullopt;
}

}  // namespace cc_core::lower
