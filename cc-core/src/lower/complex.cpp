// Complex values: the address of a two-part object in memory, real part
// first. Operations load the parts, compute part by part in the floating
// IR type and build a fresh temporary for the result.
#include <fmt/format.h>

#include "lower/expr_parts.hpp"

namespace cc_core::lower::body {

using namespace types;
using ast::Expr;

// Both parts share this one scalar IR type, so a single type serves the real and the imaginary
// half of an operation.
IrType complex_part_type(Body& B, std::uint8_t kind) {
  return sema::ir_type_of(ctx(B), float_type(kind));
}

std::uint32_t complex_part_size(Body& B, std::uint8_t kind) {
  return sema::type_size(ctx(B), float_type(kind));
}

// The result is one stack slot of two adjacent parts, and the operand returned is its address, not
// a value. With 4-byte parts the slot is 8 bytes, the real part at offset 0 and the imaginary part
// at offset 4.
IrOperand make_complex(Body& B, std::uint8_t kind, IrOperand re, IrOperand im) {
  const std::uint32_t part = complex_part_size(B, kind);
  const IrType t = complex_part_type(B, kind);
  // The size is held at 1 or more, so even a part size of 0 asks for a non-empty slot.
  IrOperand tmp = IrOperand::v(ir::emit_alloca(B.st.b, std::max<std::uint32_t>(2 * part, 1), 1));
  mark_known_even(B, tmp);
  guarded_store(B, t, re, tracked_gep(B, IrType::I8, tmp, IrOperand::c(0), 1), false, false);
  guarded_store(B, t, im, tracked_gep(B, IrType::I8, tmp, IrOperand::c(part), 1), false, false);
  return tmp;
}

// A part of 0 picks the real half; any other value picks the imaginary half, one part size further
// on.
IrOperand load_complex_part(Body& B, IrOperand c, std::uint8_t kind, int part) {
  const std::uint32_t off = part == 0 ? 0 : complex_part_size(B, kind);
  return guarded_load(B, complex_part_type(B, kind),
                      tracked_gep(B, IrType::I8, c, IrOperand::c(off), 1), false, false);
}

// Takes v, the already lowered value of e, to a complex of the wanted kind. A complex of another
// kind is converted part by part; a real value becomes the real part beside a zero imaginary part.
IrOperand complex_from_lowered(Body& B, const Expr& e, IrOperand v, std::uint8_t kind) {
  CType t = type_of(B, e);
  const IrType pt = complex_part_type(B, kind);
  if (const auto* c = t.get_if<ComplexType>()) {
    // The same kind returns the source's own address with no copy, so the result may be the
    // operand's object itself and must not be written through.
    if (c->kind == kind) return v;
    const IrType from = complex_part_type(B, c->kind);
    IrOperand re = load_complex_part(B, v, c->kind, 0);
    IrOperand im = load_complex_part(B, v, c->kind, 1);
    // Two kinds can share one IR type; the parts then need no conversion, yet a new object is
    // still built.
    if (from != pt) {
      re = convert_value(B, re, from, pt);
      im = convert_value(B, im, from, pt);
    }
    return make_complex(B, kind, re, im);
  }
  IrType own = sema::ir_type_of(ctx(B), t);
  v = convert_lowered(B, e, v, own);
  // Together with the next line this settles the source type: an integer constant or a void-typed
  // operand uses the operand's own type, while a constant of a floating expression keeps the
  // expression's type.
  IrType from = own == IrType::Void || v.is_const() ? operand_type(B, v) : own;
  if (v.is_const() && !ir::is_integer_type(own) && own != IrType::Void) from = own;
  v = convert_value(B, v, from, pt);
  ast::FloatKind fk = kind == kFloat    ? ast::FloatKind::F32
                      : kind == kDouble ? ast::FloatKind::F64
                                        : ast::FloatKind::F80;
  return make_complex(B, kind, v, float_literal(B, 0.0, fk));
}

IrOperand lower_to_complex(Body& B, const Expr& e, std::uint8_t kind) {
  return complex_from_lowered(B, e, lower_expr(B, e), kind);
}

// Compares both parts with zero and ORs the results, without branches, so 0+2i is true although
// its real part is zero.
IrOperand complex_truth(Body& B, IrOperand c, std::uint8_t kind) {
  FunctionBuilder& b = B.st.b;
  const IrType pt = complex_part_type(B, kind);
  IrOperand re = load_complex_part(B, c, kind, 0);
  IrOperand im = load_complex_part(B, c, kind, 1);
  ValId r = ir::emit_binop(b, IrBinOp::CmpNe, pt, re, IrOperand::c(0));
  ValId i = ir::emit_binop(b, IrBinOp::CmpNe, pt, im, IrOperand::c(0));
  return IrOperand::v(
      ir::emit_binop(b, IrBinOp::Or, IrType::I32, IrOperand::v(r), IrOperand::v(i)));
}

// Both a and c are addresses of complex objects already of this kind, since their parts are loaded
// with its type and offsets. Arithmetic returns the address of a new temporary, while Eq and Ne
// return an I32 truth value.
IrOperand lower_complex_binop(Body& B, ast::CBinaryOp op, IrOperand a, IrOperand c,
                              std::uint8_t kind, const Expr& at) {
  using O = ast::CBinaryOp;
  FunctionBuilder& b = B.st.b;
  switch (op) {
    case O::Rem:
    case O::BitAnd:
    case O::BitOr:
    case O::BitXor:
    case O::Shl:
    case O::Shr: {
      // The operator's enumerator value is the index, so this order must match CBinaryOp; the
      // first four entries keep the others in place.
      static const char* const kText[] = {"+", "-", "*", "/", "%", "&", "|", "^", "<<", ">>"};
      expr_error(B, at,
                 fmt::format("operator '{}' requires integer operands, not a complex "
                             "operand (C99 §6.5.10-12)",
                             kText[static_cast<int>(op)]));
      return IrOperand::c(0);
    }
    case O::Lt:
    case O::Le:
    case O::Gt:
    case O::Ge:
      expr_error(B, at,
                 "relational operator is not allowed on a complex operand (C99 §6.5.8p2); "
                 "compare creal()/cimag() instead");
      return IrOperand::c(0);
    default:
      break;
  }
  const IrType p = complex_part_type(B, kind);
  IrOperand ar = load_complex_part(B, a, kind, 0);
  IrOperand ai = load_complex_part(B, a, kind, 1);
  IrOperand br = load_complex_part(B, c, kind, 0);
  IrOperand bi = load_complex_part(B, c, kind, 1);
  auto bin = [&](IrBinOp o, IrOperand x, IrOperand y) {
    return IrOperand::v(ir::emit_binop(b, o, p, x, y));
  };
  IrOperand re, im;
  switch (op) {
    case O::Add:
    case O::Sub: {
      IrBinOp o = op == O::Add ? IrBinOp::Add : IrBinOp::Sub;
      re = bin(o, ar, br);
      im = bin(o, ai, bi);
      break;
    }
    // For (1+2i)*(3+4i) the products are rr 3, ii 8, ri 4 and ir_ 6, which gives -5+10i.
    case O::Mul: {
      IrOperand rr = bin(IrBinOp::Mul, ar, br), ii = bin(IrBinOp::Mul, ai, bi);
      IrOperand ri = bin(IrBinOp::Mul, ar, bi), ir_ = bin(IrBinOp::Mul, ai, br);
      re = bin(IrBinOp::Sub, rr, ii);
      im = bin(IrBinOp::Add, ri, ir_);
      break;
    }
    // The divisor's squared magnitude d serves both quotients. For (1+2i)/(3+4i), d is 25, the
    // real part 11/25 and the imaginary part 2/25.
    case O::Div: {
      IrOperand d = bin(IrBinOp::Add, bin(IrBinOp::Mul, br, br), bin(IrBinOp::Mul, bi, bi));
      re = bin(IrBinOp::Div,
               bin(IrBinOp::Add, bin(IrBinOp::Mul, ar, br), bin(IrBinOp::Mul, ai, bi)), d);
      im = bin(IrBinOp::Div,
               bin(IrBinOp::Sub, bin(IrBinOp::Mul, ai, br), bin(IrBinOp::Mul, ar, bi)), d);
      break;
    }
    case O::Eq:
    case O::Ne: {
      IrBinOp cmp = op == O::Eq ? IrBinOp::CmpEq : IrBinOp::CmpNe;
      ValId x = ir::emit_binop(b, cmp, p, ar, br);
      ValId y = ir::emit_binop(b, cmp, p, ai, bi);
      // Equality needs both parts equal, hence And; inequality needs one differing part, hence Or.
      return IrOperand::v(ir::emit_binop(b, op == O::Eq ? IrBinOp::And : IrBinOp::Or, IrType::I32,
                                         IrOperand::v(x), IrOperand::v(y)));
    }
    default:
      return IrOperand::c(0);
  }
  return make_complex(B, kind, re, im);
}

IrOperand complex_to_scalar(Body& B, IrOperand c, std::uint8_t kind, const CType& target) {
  CType t = sema::resolve_type(ctx(B), target);
  // Bool is handled before the real part is taken because it depends on both parts: 0+2i becomes 1
  // as a Bool but 0 as an int.
  if (t.is(TypeTag::Bool)) {
    IrOperand v = complex_truth(B, c, kind);
    return ir::emit_cast(B.st.b, IrCastKind::Trunc, IrType::I32, IrType::I8, v);
  }
  IrOperand re = load_complex_part(B, c, kind, 0);
  IrType to = sema::ir_type_of(ctx(B), t);
  IrType from = complex_part_type(B, kind);
  // A void target takes the real part just as it was loaded.
  if (to == from || to == IrType::Void) return re;
  return convert_value(B, re, from, to);
}

}  // namespace cc_core::lower::body
