// Multiplication of a data register by a constant without a multiply
// instruction: the multiplier splits into its trailing zero bits (one final
// shift) and an odd part, the odd part into elementary factors that a fixed
// sequence of at most five instructions multiplies by, or else into one
// addition per set bit. Immediate shift counts stop at 8, so longer shifts
// are lsl.l #8 steps. With the long multiply allowed (68020 and later) a
// multiplier that is not a power of two is one muls.l.
#include <bit>
#include <string>

#include "backend/vmir_select/selectors.hpp"

namespace cc_core::vmir_select {

namespace {

constexpr std::uint32_t kElementaryFactors[] = {257, 255, 225, 129, 127, 73, 65, 63,
                                                33,  31,  17,  15,  9,   7,  5,  3};

void add_l(InstrList& out, VReg s, VReg d) {
  out.push_back(ins(InstrKind::Add, Size::Long, reg_op(s), reg_op(d)));
}
void sub_l(InstrList& out, VReg s, VReg d) {
  out.push_back(ins(InstrKind::Sub, Size::Long, reg_op(s), reg_op(d)));
}
void move_l(InstrList& out, VReg s, VReg d) {
  out.push_back(ins(InstrKind::Move, Size::Long, reg_op(s), reg_op(d)));
}

bool is_pow2(std::uint32_t x) {
  return x != 0 && (x & (x - 1)) == 0;
}

// r × f in place for one elementary factor, t the factor's own temporary.
void multiply_by_factor(VReg r, std::uint32_t f, VReg t, InstrList& out) {
  auto plus_shifted = [&](unsigned k) {  // r + 2^k r
    move_l(out, r, t);
    shift_left_in_place(t, k, out);
    add_l(out, t, r);
  };
  auto shifted_minus = [&](unsigned k) {  // 2^k r - r
    move_l(out, r, t);
    shift_left_in_place(r, k, out);
    sub_l(out, t, r);
  };
  switch (f) {
    case 3:
      move_l(out, r, t);
      add_l(out, t, t);
      add_l(out, t, r);
      return;
    case 5: plus_shifted(2); return;
    case 7: shifted_minus(3); return;
    case 9: plus_shifted(3); return;
    case 15: shifted_minus(4); return;
    case 17: plus_shifted(4); return;
    default: break;
  }
  if (is_pow2(f + 1)) {
    shifted_minus(static_cast<unsigned>(std::countr_zero(f + 1)));
    return;
  }
  if (f == 73 || f == 225) {
    move_l(out, r, t);
    shift_left_in_place(r, 3, out);
    if (f == 73) add_l(out, t, r);
    else sub_l(out, t, r);
    shift_left_in_place(r, f == 73 ? 3 : 5, out);
    add_l(out, t, r);
    return;
  }
  if (is_pow2(f - 1)) {
    plus_shifted(static_cast<unsigned>(std::countr_zero(f - 1)));
    return;
  }
  std::string msg = "internal error: entered unreachable code: unsupported elementary factor " +
                    std::to_string(f);
  ir::internal_error(msg.c_str());
}

}  // namespace

void shift_left_in_place(VReg r, std::uint32_t n, InstrList& out) {
  while (n > 8) {
    out.push_back(ins(InstrKind::Lsl, Size::Long, imm(8), reg_op(r)));
    n -= 8;
  }
  if (n == 1) add_l(out, r, r);
  else if (n >= 2) out.push_back(ins(InstrKind::Lsl, Size::Long, imm(static_cast<std::int32_t>(n)), reg_op(r)));
}

std::optional<std::vector<std::uint32_t>> factor_elementary(std::uint32_t o) {
  if (o <= 1) return std::nullopt;
  for (std::uint32_t f : kElementaryFactors)
    if (f == o) return std::vector<std::uint32_t>{o};
  std::vector<std::uint32_t> out;
  for (std::uint32_t f : kElementaryFactors) {
    while (o % f == 0) {
      o /= f;
      out.push_back(f);
      if (o == 1) return out;
    }
  }
  return std::nullopt;
}

void mul_const_in_place(VReg r, std::uint32_t k, bool long_multiply, bool compact,
                        VRegCounter& counter, InstrList& out) {
  if (k <= 1) return;
  if (k == 2) {
    add_l(out, r, r);
    return;
  }
  if (is_pow2(k)) {
    shift_left_in_place(r, static_cast<std::uint32_t>(std::countr_zero(k)), out);
    return;
  }
  if (long_multiply) {
    out.push_back(ins(InstrKind::Muls, Size::Long, imm(static_cast<std::int32_t>(k)), reg_op(r)));
    return;
  }
  auto z = static_cast<std::uint32_t>(std::countr_zero(k));
  std::uint32_t o = k >> z;
  if (auto factors = factor_elementary(o)) {
    for (std::uint32_t f : *factors) multiply_by_factor(r, f, fresh_d(counter), out);
  } else if (compact) {
    VReg t = fresh_d(counter);
    move_l(out, r, t);
    std::uint32_t p = 0;
    for (std::uint32_t i = 1; i < 32; ++i) {
      if (!((o >> i) & 1)) continue;
      shift_left_in_place(t, i - p, out);
      add_l(out, t, r);
      p = i;
    }
  } else {
    VReg t = fresh_d(counter);
    move_l(out, r, t);
    for (std::uint32_t i = 1; i < 32; ++i) {
      if (!((o >> i) & 1)) continue;
      VReg u = fresh_d(counter);
      move_l(out, t, u);
      shift_left_in_place(u, i, out);
      add_l(out, u, r);
    }
  }
  if (z != 0) shift_left_in_place(r, z, out);
}

VReg mul_const_to_new_vreg(VReg r, std::uint32_t k, IrType ty, bool long_multiply, bool compact,
                           VRegCounter& counter, InstrList& out) {
  if (k <= 1) return r;
  VReg g = fresh_d(counter);
  out.push_back(ins(InstrKind::Move, int_size(ty), reg_op(r), reg_op(g)));
  if (is_narrow(ty)) emit_extend(out, ty, reg_op(g), long_multiply ? 1 : 0);
  mul_const_in_place(g, k, long_multiply, compact, counter, out);
  return g;
}

bool mul_const_is_cheap(std::int64_t k) {
  std::uint64_t m = k < 0 ? ~static_cast<std::uint64_t>(k) + 1 : static_cast<std::uint64_t>(k);
  if (m >= (std::uint64_t{1} << 32)) return false;
  if (m <= 1024) return true;
  auto m32 = static_cast<std::uint32_t>(m);
  std::uint32_t o = m32 >> std::countr_zero(m32);
  if (std::popcount(o) <= 3) return true;
  auto f = factor_elementary(o);
  return f && f->size() <= 4;
}

}  // namespace cc_core::vmir_select
