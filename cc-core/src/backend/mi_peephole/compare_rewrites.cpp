// Cheaper or shared comparisons: cmpa #0 of a copy of a data register, a
// moveq moved in front of a flag setter so its test goes, one compare for two
// Scc, and a boolean copied instead of re-derived.
#include "backend/mi_peephole/mi_peephole.hpp"
#include "backend/mi_peephole/phase2.hpp"

#include <algorithm>
#include <array>

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

bool is_immediate(const std::optional<Operand>& op, std::uint32_t v) {
  return op && *op == Operand(ea::Immediate{v});
}

// The search includes `pos` itself, so callers pass the position after the entry they hold.
std::optional<std::size_t> compare_rewrites_next_live(std::span<const MiInstr> list, std::size_t pos) {
  for (; pos < list.size(); ++pos)
    if (!is_deleted_entry(list[pos])) return pos;
  return std::nullopt;
}

// The next instruction after `pos`, skipping deleted entries; none at a
// label-only entry or the end.
std::optional<std::size_t> next_instruction(std::span<const MiInstr> list, std::size_t pos) {
  const auto p = compare_rewrites_next_live(list, pos + 1);
  // Only a label-only entry stops the walk. An instruction carrying its own label is returned,
  // which is why callers test `.label` themselves.
  if (!p || is_label_only(list[*p])) return std::nullopt;
  return p;
}

// Whether the register copies followed so far must be forgotten at this entry: at a label control
// may arrive with other register contents, and a call may change registers.
bool resets_copy_table(const MiInstr& mi) {
  if (is_label_only(mi) || mi.label) return true;
  switch (mi.kind) {
    case K::Movem: case K::Exg: case K::Bsr: case K::Jsr: case K::Bra: case K::Jmp: case K::Rts: case K::Rtr:
    case K::Rte:
      return true;
    default: break;
  }
  if (mi.raw) {
    std::string_view t = *mi.raw;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    if (t.starts_with("jsr") || t.starts_with("bsr")) return true;
    if (is_raw_line(mi) && t.find('\n') != std::string_view::npos) return true;
  }
  return false;
}

// The long size matters: it clears the upper 31 bits, so Dn is exactly 0 or 1 afterwards, which a
// byte mask would not ensure.
bool is_and_one(const MiInstr& mi, std::uint8_t n) {
  return (mi.kind == K::And || mi.kind == K::Andi) && mi.size == MiSize::Long && is_immediate(mi.src, 1) &&
         data_register_of(mi.dst) == n;
}

// Once this holds, callers may dereference both `cond` and `data_register_of(mi.dst)` unchecked.
bool is_scc_into_data(const MiInstr& mi) { return mi.kind == K::Scc && mi.cond && data_register_of(mi.dst); }

}  // namespace

// Walks the list once, remembering which address registers still equal a data register. After
// move.l d3,a0 a cmpa #0,a0 becomes tst.l d3, unless a0 or d3 was written in between.
void test_copied_data_register(RuleList& list, DeletedMap& deleted) {
  (void)deleted;
  // Only a cmpa #0 is rewritten; without one nothing is followed.
  if (std::none_of(list.begin(), list.end(),
                   [](const MiInstr& mi) { return mi.kind == K::Cmpa && is_immediate(mi.src, 0) && !mi.data; }))
    return;
  // Indexed by address register: the data register whose long value it still holds, or none.
  std::array<std::optional<std::uint8_t>, 8> copy_of{};
  for (std::size_t i = 0; i < list.size(); ++i) {
    MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    if (resets_copy_table(mi)) {
      copy_of.fill(std::nullopt);
      continue;
    }
    if ((mi.kind == K::Move || mi.kind == K::Movea) && mi.size == MiSize::Long && !mi.data) {
      const auto d = data_register_of(mi.src);
      const auto a = address_register_of(mi.dst);
      if (d && a) {
        copy_of[*a] = *d;
        continue;
      }
    }
    if (mi.kind == K::Cmpa && is_immediate(mi.src, 0) && !mi.data) {
      if (const auto a = address_register_of(mi.dst); a && copy_of[*a]) {
        // The test is long whatever size the cmpa has, because cmpa compares all 32 bits of An.
        rewrite_entry(list, i) = machine::mi_op(K::Tst, MiSize::Long, std::nullopt, ea::DataReg{*copy_of[*a]});
        continue;
      }
    }
    // Every register the entry writes, both of an exchange, all of a list.
    const RegSet written = register_effects(mi).written;
    for (std::uint8_t a = 0; a < 8; ++a) {
      // A write to either side ends the pair. Several address registers may copy one data
      // register, so each slot is checked.
      if (written & m680x0::reg_a(a)) copy_of[a].reset();
      if (copy_of[a] && (written & m680x0::reg_d(*copy_of[a]))) copy_of[a].reset();
    }
  }
}

// A moveq between a writer and the test of what it wrote.
constexpr StartKinds kMoveqHoistStarts{{K::Moveq}, {K::Tst, K::Cmpi}};

// Matches a writer W of Dn, a moveq into another register and a zero test of Dn at the written
// size. W / moveq #5,d2 / tst d0 becomes moveq #5,d2 / W / tst d0, so the test directly follows
// the write it examines. The test itself stays in the list here.
void hoist_moveq_before_flag_setter(RuleList& list, DeletedMap& deleted) {
  (void)deleted;
  for (std::size_t i0 = 0; i0 < list.size(); ++i0) {
    if (is_deleted_entry(list[i0]) || list[i0].label || list[i0].data || list[i0].raw) continue;
    // The moveq after it first: most entries are followed by none.
    const auto i1 = next_instruction(list, i0);
    if (!i1 || list[*i1].kind != K::Moveq || list[*i1].label || list[*i1].data) continue;
    const auto w = written_location(list[i0]);
    if (!w) continue;
    const auto n = data_register_of(w->operand);
    if (!n) continue;
    const auto m = data_register_of(list[*i1].dst);
    if (!m || *m == *n) continue;
    const auto i2 = next_instruction(list, *i1);
    if (!i2 || list[*i2].label || list[*i2].data) continue;
    const auto z = zero_tested_register(list[*i2]);
    if (!z || z->first != *n || z->second != w->size) continue;
    const Effects e = register_effects(list[i0]);
    // If the writer read Dm, it would see the constant too early; if it wrote Dm, it would
    // overwrite the constant.
    if ((e.written | e.read) & m680x0::reg_d(*m)) continue;
    std::swap(rewrite_entry(list, i0), rewrite_entry(list, *i1));
    i0 = *i2;
  }
}

// Two scc into data registers after the compare.
constexpr StartKinds kSharedSccStarts{{K::Scc}, {}};

// Matches five adjacent instructions: cmp.l d1,d0 / seq d2 / and.l #1,d2 / cmp.l d1,d0 / sgt d3
// becomes cmp.l d1,d0 / seq d2 / sgt d3 / and.l #1,d2. Scc leaves the flags alone, so the second
// can read the first compare's result once the and, which sets flags, is moved behind it.
void share_compare_of_two_scc(RuleList& list, DeletedMap& deleted) {
  for (std::size_t p0 = 0; p0 < list.size(); ++p0) {
    const MiInstr& i0 = list[p0];
    if (is_deleted_entry(i0) || i0.label || i0.data || i0.raw) continue;
    const auto zt = zero_tested_register(i0);
    std::optional<std::uint8_t> n, other;
    // A cmpi recognised as a zero test of a narrower size matches neither branch and is skipped.
    if (zt && zt->second == MiSize::Long) {
      n = zt->first;
    } else if ((i0.kind == K::Cmp || (i0.kind == K::Cmpi && !zt)) && i0.src) {
      n = data_register_of(i0.dst);
      const Operand& s = *i0.src;
      // An address register source needs no tracking, since the scc and the and write only data
      // registers.
      if (const auto* d = std::get_if<ea::DataReg>(&s)) other = d->reg;
      else if (!std::holds_alternative<ea::Immediate>(s) && !std::holds_alternative<ea::AddrReg>(s)) n.reset();
    }
    if (!n) continue;
    std::size_t at[5] = {p0};
    bool ok = true;
    for (int j = 1; j <= 4 && ok; ++j) {
      const auto p = next_instruction(list, at[j - 1]);
      ok = p && !list[*p].label && !list[*p].data;
      if (ok) at[j] = *p;
    }
    if (!ok) continue;
    const MiInstr &i1 = list[at[1]], &i2 = list[at[2]], &i3 = list[at[3]], &i4 = list[at[4]];
    if (!is_scc_into_data(i1) || !is_scc_into_data(i4)) continue;
    const std::uint8_t x = *data_register_of(i1.dst), y = *data_register_of(i4.dst);
    // x must not be a compared register, or the second compare would see a changed value. With y
    // equal to x, the moved and would mask the second result. y may be a compared register, as it
    // is written after both compares.
    if (x == *n || (other && x == *other) || y == x || !is_and_one(i2, x)) continue;
    // Zero tests match by register and size, so their instruction kinds may differ; other compares
    // must agree in kind, size and both operands.
    const bool same = zt ? (zero_tested_register(i3) == zt)
                         : (i3.kind == i0.kind && i3.size == i0.size && i3.src == i0.src && i3.dst == i0.dst);
    if (!same || i3.volatile_access || i0.volatile_access) continue;
    // The flags after the sequence now come from the and.
    const auto after = compare_rewrites_next_live(list, at[4] + 1);
    if (!after || !condition_codes_dead_after(list, *after, 1)) continue;
    // A copy is needed because `i2` refers to the slot that the next statement overwrites.
    const MiInstr and_one = i2;
    rewrite_entry(list, at[2]) = i4;
    rewrite_entry(list, at[3]) = and_one;
    delete_instruction(list, deleted, at[4]);
    p0 = at[4];
  }
}

// An scc between the two masks.
constexpr StartKinds kNormalisedBooleanStarts{{K::Scc}, {}};

// After and.l #1,Dn the register is 0 or 1, so sne Dm / and.l #1,Dm yields Dn itself and seq
// yields its inverse. The closing move or eor leaves the same N, Z, V and C as the removed mask,
// so no flag check is needed.
void copy_normalised_boolean(RuleList& list, DeletedMap& deleted) {
  std::optional<LabelReferences> refs;
  for (std::size_t p0 = 0; p0 < list.size(); ++p0) {
    const MiInstr& i0 = list[p0];
    if (is_deleted_entry(i0) || i0.data || i0.raw) continue;
    const auto n = data_register_of(i0.dst);
    if (!n || !is_and_one(i0, *n)) continue;
    // Built only at the first candidate and then reused; the entries removed below are no
    // branches, so the references stay valid.
    if (!refs) refs.emplace(list);
    const auto p1 = next_instruction_past_dead_labels(list, p0 + 1, *refs);
    if (!p1) continue;
    std::optional<std::size_t> drop;
    std::size_t p2 = *p1;
    // The test is optional, since the and already sets Z. Its size is not checked: with Dn 0 or 1,
    // every size gives the same answer.
    if (const auto z = zero_tested_register(list[*p1])) {
      if (z->first != *n) continue;
      drop = *p1;
      const auto q = next_instruction_past_dead_labels(list, *p1 + 1, *refs);
      if (!q) continue;
      p2 = *q;
    }
    const MiInstr& i2 = list[p2];
    if (!is_scc_into_data(i2) || (*i2.cond != CondCode::Ne && *i2.cond != CondCode::Eq) || i2.data) continue;
    const std::uint8_t m = *data_register_of(i2.dst);
    const auto p3 = next_instruction_past_dead_labels(list, p2 + 1, *refs);
    if (!p3 || !is_and_one(list[*p3], m) || list[*p3].data) continue;
    // A label on a rewritten entry stays with it.
    if ((drop && list[*drop].label) || i2.label || list[*p3].label) continue;
    const bool eq = *i2.cond == CondCode::Eq;
    if (drop) delete_instruction(list, deleted, *drop);
    if (m != *n) {
      MiInstr copy = machine::mi_op(K::Move, MiSize::Long, ea::DataReg{*n}, ea::DataReg{m});
      copy.volatile_access = i2.volatile_access;
      rewrite_entry(list, p2) = std::move(copy);
    } else {
      delete_instruction(list, deleted, p2);
    }
    if (eq) {
      // A byte is enough because the upper bits are already zero: Dn = 1 gives 1 ^ 1 = 0, as seq
      // and the mask would.
      MiInstr flip = machine::mi_op(K::Eor, MiSize::Byte, ea::Immediate{1}, ea::DataReg{m});
      flip.volatile_access = list[*p3].volatile_access;
      rewrite_entry(list, *p3) = std::move(flip);
    } else {
      delete_instruction(list, deleted, *p3);
    }
    p0 = *p3;
  }
}

}  // namespace cc_core::mi_peephole
