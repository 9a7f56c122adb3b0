// How the code generator builds a long out of parts: a clr.w after swap that
// clears an already zero word, and the four-byte big-endian gather through a
// second register.
#include "backend/mi_peephole/mi_peephole.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// Kinds the backward scan for the last writer does not look past.
bool is_scan_barrier(K k) {
  switch (k) {
    case K::Btst: case K::Bset: case K::Bclr: case K::Bchg: case K::Bra: case K::Bsr: case K::Bcc: case K::Jmp:
    case K::Jsr: case K::Rts: case K::Illegal: case K::Bkpt: case K::Bfextu: case K::Bfexts: case K::Bfchg:
    case K::Bfclr: case K::Bfins: case K::Bfset: case K::Bftst: case K::Bfffo:
      return true;
    default: return false;
  }
}

bool is_data_reg(const std::optional<Operand>& op, std::uint8_t n) {
  return op && *op == Operand(ea::DataReg{n});
}

bool is_immediate(const std::optional<Operand>& op, std::uint32_t v) {
  return op && *op == Operand(ea::Immediate{v});
}

bool is_clear_of(const MiInstr& mi, std::uint8_t n) { return mi.kind == K::Moveq && is_immediate(mi.src, 0) && is_data_reg(mi.dst, n); }

// The next entry after `pos` that is not deleted, when it is an instruction
// the gather may use: no label-only entry, no data line.
std::optional<std::size_t> next_plain(std::span<const MiInstr> list, std::size_t pos) {
  for (std::size_t i = pos + 1; i < list.size(); ++i) {
    if (is_deleted_entry(list[i])) continue;
    if (is_label_only(list[i]) || list[i].data) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

// Whether the upper word of Dr is zero where the scan from `from` down
// starts: its last full writer cleared it, and everything after that wrote
// at most the low word.
bool upper_word_zero_before(std::span<const MiInstr> list, std::size_t from, std::uint8_t r) {
  for (std::size_t j = from; j-- > 0;) {
    const MiInstr& w = list[j];
    if (is_deleted_entry(w) || w.data) continue;
    if (is_label_only(w) || w.label || is_scan_barrier(w.kind)) return false;
    // Every register the entry writes counts: both of exg, all of a movem.
    if (!(register_effects(w).written & m680x0::reg_d(r))) continue;
    if (w.kind == K::Move && w.size == MiSize::Byte && is_data_reg(w.dst, r)) continue;
    if ((w.kind == K::Lsl || w.kind == K::Lsr || w.kind == K::Asr) && w.size == MiSize::Word && is_data_reg(w.dst, r))
      continue;
    return is_clear_of(w, r) || (w.kind == K::Clr && w.size == MiSize::Long && written_data_register(w) == r);
  }
  return false;
}

MiInstr shift_left_8(std::uint8_t n) {
  return machine::mi_op(K::Lsl, MiSize::Long, ea::Immediate{8}, ea::DataReg{n});
}

MiInstr byte_move(const Operand& from, std::uint8_t n) {
  return machine::mi_op(K::Move, MiSize::Byte, from, ea::DataReg{n});
}

}  // namespace

void remove_clear_after_swap(RuleList& list, DeletedMap& deleted) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].kind != K::Swap) continue;
    const auto r = written_data_register(list[i]);
    if (!r || *r >= 8) continue;
    const auto k = next_plain(list, i);
    if (!k) continue;
    const MiInstr& clr = list[*k];
    if (clr.kind != K::Clr || clr.size != MiSize::Word || clr.label || written_data_register(clr) != r) continue;
    // clr.w leaves Z set where swap leaves Z of the whole register.
    if (!condition_codes_dead_after(list, *k + 1, 1)) continue;
    if (upper_word_zero_before(list, i, *r)) delete_instruction(list, deleted, *k);
  }
}

void gather_bytes_in_one_register(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  std::optional<std::vector<RegSet>> live_in;
  for (std::size_t i1 = 0; i1 < list.size(); ++i1) {
    if (list[i1].kind != K::Moveq || !is_immediate(list[i1].src, 0) || !list[i1].dst) continue;
    const auto* dn_op = std::get_if<ea::DataReg>(&*list[i1].dst);
    if (!dn_op || dn_op->reg >= 8) continue;
    const std::uint8_t n = dn_op->reg;
    // I2 to I15, each the next plain instruction after the one before.
    std::size_t at[16] = {};
    at[1] = i1;
    bool ok = true;
    for (int j = 2; j <= 15 && ok; ++j) {
      const auto p = next_plain(list, at[j - 1]);
      ok = p && (j == 2 || !list[*p].label);
      if (ok) at[j] = *p;
    }
    if (!ok) continue;
    const auto I = [&](int j) -> const MiInstr& { return list[at[j]]; };
    const auto m1 = byte_load_source(I(2), n);
    if (!m1 || I(3).kind != K::Swap || written_data_register(I(3)) != n) continue;
    if (I(4).kind != K::Lsl || I(4).size != MiSize::Long || !is_immediate(I(4).src, 8) || !is_data_reg(I(4).dst, n))
      continue;
    if (I(5).kind != K::Moveq || !is_immediate(I(5).src, 0) || !I(5).dst) continue;
    const auto* dm_op = std::get_if<ea::DataReg>(&*I(5).dst);
    if (!dm_op || dm_op->reg >= 8 || dm_op->reg == n) continue;
    const std::uint8_t m = dm_op->reg;
    const auto or_into_n = [&](int j) {
      return I(j).kind == K::Or && I(j).size == MiSize::Long && is_data_reg(I(j).src, m) && is_data_reg(I(j).dst, n);
    };
    const auto m2 = byte_load_source(I(6), m);
    const auto m3 = byte_load_source(I(10), m);
    const auto m4 = byte_load_source(I(14), m);
    if (!m2 || !m3 || !m4) continue;
    if (I(7).kind != K::Swap || written_data_register(I(7)) != m || !or_into_n(8) || !is_clear_of(I(9), m)) continue;
    if (I(11).kind != K::Lsl || I(11).size != MiSize::Long || !is_immediate(I(11).src, 8) ||
        !is_data_reg(I(11).dst, m))
      continue;
    if (!or_into_n(12) || !is_clear_of(I(13), m) || !or_into_n(15)) continue;
    // Device reads keep their own accesses.
    bool any_volatile = false;
    for (int j = 2; j <= 15; ++j) any_volatile |= I(j).volatile_access;
    if (any_volatile) continue;
    std::size_t after = at[15] + 1;
    while (after < list.size() && is_deleted_entry(list[after])) ++after;
    if (after >= list.size()) continue;
    // The chain ends with the flags of the last byte, not of the whole long.
    if (!condition_codes_dead_after(list, after, 1)) continue;
    if (!live_in) live_in = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
    if (((*live_in)[after] >> m) & 1) continue;
    rewrite_entry(list, at[3]) = shift_left_8(n);
    rewrite_entry(list, at[4]) = byte_move(*m2, n);
    rewrite_entry(list, at[5]) = shift_left_8(n);
    rewrite_entry(list, at[6]) = byte_move(*m3, n);
    rewrite_entry(list, at[7]) = shift_left_8(n);
    rewrite_entry(list, at[8]) = byte_move(*m4, n);
    for (int j = 9; j <= 15; ++j) delete_instruction(list, deleted, at[j]);
  }
}

}  // namespace cc_core::mi_peephole
