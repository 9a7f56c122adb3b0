// Constant arithmetic of IR binops, integer and float.
//
// Signed rules read the whole canonical words; narrow unsigned types mask
// their operands where the width matters (division, remainder, right shift,
// ordered comparisons). Results are narrowed to the operand type.
#include "cc-core/const_arith.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "cc-core/ir/query.hpp"
#include "cc-core/ir/types.hpp"

namespace cc_core {
namespace dce {
namespace {

enum class Class { Signed, NarrowUnsigned, WideUnsigned };

Class class_of(IrType ty) {
  switch (ty) {
    case IrType::I8:
    case IrType::I16:
    case IrType::I32:
    case IrType::I64:
      return Class::Signed;
    case IrType::U8:
    case IrType::U16:
    case IrType::U32:
      return Class::NarrowUnsigned;
    default:
      return Class::WideUnsigned;
  }
}

std::uint64_t mask_of(IrType ty) {
  return (1ull << ir::int_width(ty)) - 1;  // narrow types only: width below 64
}

}  // namespace

std::optional<std::int64_t> eval_binop(IrBinOp op, IrType ty, std::int64_t lhs, std::int64_t rhs) {
  const Class cls = class_of(ty);
  const auto ul = static_cast<std::uint64_t>(lhs);
  const auto ur = static_cast<std::uint64_t>(rhs);
  auto narrow = [&](std::uint64_t v) {
    return ir::normalize_to_type(static_cast<std::int64_t>(v), ty);
  };
  switch (op) {
    case IrBinOp::Add:
      return narrow(ul + ur);
    case IrBinOp::Sub:
      return narrow(ul - ur);
    case IrBinOp::Mul:
      return narrow(ul * ur);
    case IrBinOp::And:
      return narrow(ul & ur);
    case IrBinOp::Or:
      return narrow(ul | ur);
    case IrBinOp::Xor:
      return narrow(ul ^ ur);
    case IrBinOp::Div:
    case IrBinOp::Rem: {
      if (rhs == 0) return std::nullopt;
      const bool div = op == IrBinOp::Div;
      if (cls == Class::Signed) {
        if (rhs == -1) {
          if (!div) return 0;
          return narrow(0 - ul);  // -2^63 / -1 wraps to -2^63
        }
        return narrow(static_cast<std::uint64_t>(div ? lhs / rhs : lhs % rhs));
      }
      if (cls == Class::NarrowUnsigned) {
        const std::uint64_t m = mask_of(ty);
        const std::uint64_t a = ul & m, b = ur & m;
        if (b == 0) return std::nullopt;
        return narrow(div ? a / b : a % b);
      }
      return narrow(div ? ul / ur : ul % ur);
    }
    case IrBinOp::Shl:
      if (ur >= 64) return std::nullopt;
      return narrow(ul << ur);
    case IrBinOp::Shr:
      if (ur >= 64) return std::nullopt;
      if (cls == Class::Signed) return narrow(static_cast<std::uint64_t>(lhs >> ur));
      if (cls == Class::NarrowUnsigned) return narrow((ul & mask_of(ty)) >> ur);
      return narrow(ul >> ur);
    case IrBinOp::MulHiU: {
      const unsigned __int128 p = static_cast<unsigned __int128>(ul) * ur;
      return narrow(static_cast<std::uint64_t>(p >> 64));
    }
    case IrBinOp::CmpEq:
      return lhs == rhs ? 1 : 0;
    case IrBinOp::CmpNe:
      return lhs != rhs ? 1 : 0;
    case IrBinOp::CmpLt:
    case IrBinOp::CmpLe:
    case IrBinOp::CmpGt:
    case IrBinOp::CmpGe: {
      int c;
      if (cls == Class::Signed) {
        c = lhs < rhs ? -1 : lhs > rhs ? 1 : 0;
      } else {
        std::uint64_t a = ul, b = ur;
        if (cls == Class::NarrowUnsigned) a &= mask_of(ty), b &= mask_of(ty);
        c = a < b ? -1 : a > b ? 1 : 0;
      }
      bool r = op == IrBinOp::CmpLt   ? c < 0
               : op == IrBinOp::CmpLe ? c <= 0
               : op == IrBinOp::CmpGt ? c > 0
                                      : c >= 0;
      return r ? 1 : 0;
    }
  }
  return std::nullopt;
}

}  // namespace dce

namespace const_eval {
namespace {

float f32_of(std::int64_t w) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(w) >> 32));
}
double f64_of(std::int64_t w) {
  return std::bit_cast<double>(w);
}

template <class T>
std::optional<T> arith(IrBinOp op, T a, T b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  T r;
  switch (op) {
    case IrBinOp::Add:
      r = a + b;
      break;
    case IrBinOp::Sub:
      r = a - b;
      break;
    case IrBinOp::Mul:
      r = a * b;
      break;
    case IrBinOp::Div:
      if (b == 0) return std::nullopt;
      r = a / b;
      break;
    default:
      return std::nullopt;
  }
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

}  // namespace

std::optional<std::int64_t> eval_float_binop(IrBinOp op, IrType ty, std::int64_t lhs,
                                             std::int64_t rhs) {
  const bool single = ty == IrType::F32;
  const double a = single ? static_cast<double>(f32_of(lhs)) : f64_of(lhs);
  const double b = single ? static_cast<double>(f32_of(rhs)) : f64_of(rhs);
  switch (op) {
    case IrBinOp::Add:
    case IrBinOp::Sub:
    case IrBinOp::Mul:
    case IrBinOp::Div: {
      if (single) {
        auto r = arith<float>(op, f32_of(lhs), f32_of(rhs));
        if (!r) return std::nullopt;
        return static_cast<std::int64_t>(static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(*r))
                                         << 32);
      }
      auto r = arith<double>(op, a, b);
      if (!r) return std::nullopt;
      return std::bit_cast<std::int64_t>(*r);
    }
    case IrBinOp::CmpEq:
    case IrBinOp::CmpNe:
    case IrBinOp::CmpLt:
    case IrBinOp::CmpLe:
    case IrBinOp::CmpGt:
    case IrBinOp::CmpGe: {
      if (std::isnan(a) || std::isnan(b)) return std::nullopt;
      bool r = op == IrBinOp::CmpEq   ? a == b
               : op == IrBinOp::CmpNe ? a != b
               : op == IrBinOp::CmpLt ? a < b
               : op == IrBinOp::CmpLe ? a <= b
               : op == IrBinOp::CmpGt ? a > b
                                      : a >= b;
      return r ? 1 : 0;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace const_eval
}  // namespace cc_core
