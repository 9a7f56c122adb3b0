// Address arithmetic folded into the access that uses it: a base plus
// index built in an address register becomes the indexed mode of the one
// move through it, and a byte copied through a second register to be
// zero-extended is loaded where it is extended.
#include "backend/mi_peephole/mi_peephole.hpp"
#include "backend/mi_peephole/phase2.hpp"

#include "backend/mi_liveness/mi_liveness.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {

// The next live entry after `pos`; none at a label or a data line.
std::optional<std::size_t> next_plain(std::span<const MiInstr> list, std::size_t pos) {
  for (std::size_t i = pos + 1; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    // Another path could enter at a label, so the callers' patterns must run unbroken from entry
    // to entry.
    if (mi.label || mi.data) return std::nullopt;
    return i;
  }
  return std::nullopt;
}

// The displacement of (Am) or d(Am).
std::optional<std::int32_t> through(const std::optional<Operand>& op, std::uint8_t am) {
  if (!op) return std::nullopt;
  // Only the two forms that leave Am unchanged match; postincrement and predecrement give none.
  if (const auto* i = std::get_if<ea::AddrInd>(&*op); i && i->reg == am) return 0;
  if (const auto* d = std::get_if<ea::AddrDisp>(&*op); d && d->an == am) return d->disp;
  return std::nullopt;
}

// A move through Am into or from a data register: the operand slot it
// reaches memory by, and the displacement.
struct Access {
  // A pointer to member, so that fold can overwrite src for a load and dst for a store with the
  // same code.
  std::optional<Operand> MiInstr::*slot;
  std::int32_t disp;
};

std::optional<Access> access_through(const MiInstr& mi, std::uint8_t am) {
  if (mi.kind != K::Move || !mi.size || mi.label) return std::nullopt;
  if (data_register_of(mi.dst))
    if (const auto d = through(mi.src, am)) return Access{&MiInstr::src, *d};
  if (data_register_of(mi.src))
    if (const auto d = through(mi.dst, am)) return Access{&MiInstr::dst, *d};
  return std::nullopt;
}

// The brief extension word of the indexed mode holds a signed 8-bit displacement. Callers add in
// 64 bits, so the sum is checked before it could wrap.
bool fits_brief(std::int64_t d) { return d >= -128 && d <= 127; }

}  // namespace

// Turns move.b M,Da / moveq #0,Db / move.b Da,Db into moveq #0,Db / move.b M,Db. The last
// instruction still moves the same byte into Db, so the condition codes end up the same.
void load_zero_extended_bytes(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  std::optional<std::vector<RegSet>> live_in;
  constexpr KindSet kStarts{K::Move};
  for (std::size_t i0 = next_of_kind(list, 0, kStarts); i0 < list.size(); i0 = next_of_kind(list, i0 + 1, kStarts)) {
    const MiInstr& load = list[i0];
    if (is_deleted_entry(load) || load.label || load.data || load.kind != K::Move || load.size != MiSize::Byte ||
        !load.src)
      continue;
    const auto da = data_register_of(load.dst);
    const auto i1 = next_plain(list, i0);
    if (!da || !i1) continue;
    const MiInstr& clear = list[*i1];
    const auto db = data_register_of(clear.dst);
    if (clear.kind != K::Moveq || clear.src != Operand(ea::Immediate{0}) || !db || *db == *da) continue;
    const auto i2 = next_plain(list, *i1);
    if (!i2) continue;
    const MiInstr& copy = list[*i2];
    if (copy.kind != K::Move || copy.size != MiSize::Byte || data_register_of(copy.src) != da || data_register_of(copy.dst) != db)
      continue;
    // The clear now runs ahead of the load, so M must not use Db: with M = (a0,d1.l) and Db = d1
    // the address would be formed from zero. Volatile accesses stay as they are.
    if (operand_reads_data_register(*load.src, *db) || load.volatile_access || copy.volatile_access) continue;
    if (!live_in) live_in = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
    // Da no longer receives the byte, so nothing later may read it. With no entry after the copy
    // there is no liveness to consult, and the rewrite is declined.
    if (*i2 + 1 >= list.size() || ((*live_in)[*i2 + 1] & m680x0::reg_d(*da))) continue;
    // Taken by value because load refers to the entry that is overwritten next.
    const Operand from = *load.src;
    rewrite_entry(list, i0) = machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{0}, ea::DataReg{*db});
    rewrite_entry(list, *i1) = machine::mi_op(K::Move, MiSize::Byte, from, ea::DataReg{*db});
    delete_instruction(list, deleted, *i2);
    // Resumes the search after the deleted copy.
    i0 = *i2;
  }
}

void fold_indexed_addressing(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  std::optional<std::vector<RegSet>> live_in;
  const auto dead_after = [&](std::size_t pos, std::uint8_t am) {
    if (!live_in) live_in = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
    // Liveness is worked out on the first query and kept for the rest of the pass. A register
    // counts as dead only when a following entry exists to show it.
    return pos + 1 < list.size() && !((*live_in)[pos + 1] & m680x0::reg_a(am));
  };
  // Rewrites the access's memory operand; the address entries go.
  const auto fold = [&](std::size_t at, const Access& a, const ea::AddrIdx& idx, std::initializer_list<std::size_t> gone) {
    // The volatile marks of the access and of the entries that go are gathered before the rewrite,
    // then set on the rewritten access.
    bool marked = list[at].volatile_access;
    for (std::size_t g : gone) marked |= list[g].volatile_access;
    rewrite_entry(list, at).*(a.slot) = Operand(idx);
    list[at].volatile_access = marked;
    for (std::size_t g : gone) delete_instruction(list, deleted, g);
  };
  for (std::size_t e = 0; e < list.size(); ++e) {
    const MiInstr& mi = list[e];
    if (is_deleted_entry(mi) || mi.label || mi.data) continue;
    const auto am = address_register_of(mi.dst);
    if (!am || !mi.src) continue;
    if (mi.kind == K::Lea && !mi.size) {
      // Takes only a plain base, index and displacement; a suppressed index or a memory-indirect
      // form is left alone.
      if (const auto* x = std::get_if<ea::AddrIdx>(&*mi.src); x && !x->idx.suppressed && !x->indirect && !x->outer) {
        const auto at = next_plain(list, e);
        if (!at) continue;
        const auto a = access_through(list[*at], *am);
        // For example lea 4(a0,d1.l),a1 / move.w 6(a1),d0 becomes move.w 10(a0,d1.l),d0. The lea
        // disappears, so a1 must be dead after the access.
        if (!a || !fits_brief(std::int64_t{x->disp} + a->disp) || !dead_after(*at, *am)) continue;
        fold(*at, *a, ea::AddrIdx{x->an, x->idx, x->disp + a->disp, std::nullopt, false}, {e});
        continue;
      }
    }
    std::optional<std::uint8_t> base;
    std::int32_t d0 = 0;
    // The longer pattern starts with a copy of the base, displacement 0, or with lea d(base),Am,
    // whose displacement is carried in d0.
    if ((mi.kind == K::Move || mi.kind == K::Movea) && mi.size == MiSize::Long) {
      base = address_register_of(mi.src);
    } else if (mi.kind == K::Lea && !mi.size) {
      if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.src)) {
        base = d->an;
        d0 = d->disp;
      }
    }
    if (!base || *base == *am) continue;
    const auto f = next_plain(list, e);
    if (!f) continue;
    const MiInstr& add = list[*f];
    const auto dx = data_register_of(add.src);
    // The add must be long, since the index built from it uses all 32 bits of Dx.
    if (add.kind != K::Adda || add.size != MiSize::Long || !dx || address_register_of(add.dst) != am) continue;
    const m680x0::IndexReg index{m680x0::IndexKind::Data, *dx, m680x0::IndexSize::Long, 1, false};
    const auto g = next_plain(list, *f);
    if (!g) continue;
    if (const auto a = access_through(list[*g], *am)) {
      // For example lea 2(a0),a1 / adda.l d1,a1 / move.b 3(a1),d0 becomes move.b 5(a0,d1.l),d0.
      if (fits_brief(std::int64_t{d0} + a->disp) && dead_after(*g, *am))
        fold(*g, *a, ea::AddrIdx{*base, index, d0 + a->disp, std::nullopt, false}, {e, *f});
      continue;
    }
    const MiInstr& copy = list[*g];
    const auto ak = address_register_of(copy.dst);
    // The sum may instead be copied once more, movea.l Am,Ak, with the access going through Ak.
    if ((copy.kind != K::Move && copy.kind != K::Movea) || copy.size != MiSize::Long || address_register_of(copy.src) != am ||
        !ak)
      continue;
    const auto h = next_plain(list, *g);
    if (!h) continue;
    const auto a = access_through(list[*h], *ak);
    // Both Am and Ak lose their values, so both must be dead. Ak may be the base itself: its
    // overwriting copy is deleted too, so the access still finds the old base there.
    if (!a || !fits_brief(std::int64_t{d0} + a->disp) || !dead_after(*h, *am) || (*ak != *am && !dead_after(*h, *ak)))
      continue;
    fold(*h, *a, ea::AddrIdx{*base, index, d0 + a->disp, std::nullopt, false}, {e, *f, *g});
  }
}

}  // namespace cc_core::mi_peephole
