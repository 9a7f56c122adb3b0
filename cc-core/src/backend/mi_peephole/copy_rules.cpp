// Register copies and reloads: symbol addresses and copies the address
// registers already hold, register moves between equal values, a pointer
// copy used only through itself, a memory load forwarded into its store,
// merged masks, zero extension by moveq, a copy negated in its source and
// the copy-out, change, copy-back of a register.
#include <algorithm>
#include <limits>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

constexpr RegSet kAddressBits = 0xff00;
constexpr RegSet kDataBits = 0x00ff;

bool is_call(const MiInstr& mi) { return mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi); }
bool is_return(const MiInstr& mi) {
  return mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte || mi.kind == K::Rtd;
}
bool has_newline(const MiInstr& mi) { return mi.raw && mi.raw->find('\n') != std::string::npos; }

std::optional<std::uint8_t> addr_reg_of(const std::optional<Operand>& o) {
  if (!o) return std::nullopt;
  if (const auto* a = std::get_if<ea::AddrReg>(&*o); a && a->reg < 8) return a->reg;
  return std::nullopt;
}

// The first entry after `pos` that is not deleted, or none at the end.
std::optional<std::size_t> next_entry(std::span<const MiInstr> list, std::size_t pos) {
  for (std::size_t i = pos + 1; i < list.size(); ++i)
    if (!is_deleted_entry(list[i])) return i;
  return std::nullopt;
}

// An entry that starts a join point: a label line or an instruction that
// carries a label.
bool labelled(const MiInstr& mi) { return mi.label.has_value(); }

// A copy of a register into a register: move.l or movea.l between data and
// address registers.
struct RegCopy {
  std::uint8_t src, dst;  // slot numbers: Dn is n, An is 8+n
};
std::optional<RegCopy> copy_rules_register_copy(const MiInstr& mi) {
  if ((mi.kind != K::Move && mi.kind != K::Movea) || mi.size != MiSize::Long || !mi.src || !mi.dst || mi.raw)
    return std::nullopt;
  const auto slot = [](const Operand& o) -> std::optional<std::uint8_t> {
    if (const auto* d = std::get_if<ea::DataReg>(&o); d && d->reg < 8) return d->reg;
    if (const auto* a = std::get_if<ea::AddrReg>(&o); a && a->reg < 8) return static_cast<std::uint8_t>(8 + a->reg);
    return std::nullopt;
  };
  const auto s = slot(*mi.src), d = slot(*mi.dst);
  if (!s || !d) return std::nullopt;
  return RegCopy{*s, *d};
}

// The registers an operand reads to form its address or value, and whether
// it steps an address register.
struct Footprint {
  RegSet regs = 0;
  std::optional<std::uint8_t> stepped;
  bool unknown = false;
};
Footprint footprint(const Operand& o) {
  Footprint f;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ea::AddrInd> || std::is_same_v<T, ea::AddrDisp> ||
                      std::is_same_v<T, ea::SymBase>) {
          std::uint8_t r;
          if constexpr (std::is_same_v<T, ea::AddrInd>) r = v.reg;
          else r = v.an;
          if (r >= 8) f.unknown = true;
          else f.regs |= m680x0::reg_a(r);
        } else if constexpr (std::is_same_v<T, ea::AddrPostInc> || std::is_same_v<T, ea::AddrPreDec>) {
          if (v.reg >= 8) f.unknown = true;
          else {
            f.regs |= m680x0::reg_a(v.reg);
            f.stepped = v.reg;
          }
        } else if constexpr (std::is_same_v<T, ea::AddrIdx>) {
          if (v.an != ea::kNoBase) {
            if (v.an >= 8) f.unknown = true;
            else f.regs |= m680x0::reg_a(v.an);
          }
          if (!v.idx.suppressed) {
            if (v.idx.reg >= 8) f.unknown = true;
            else
              f.regs |= v.idx.kind == m680x0::IndexKind::Addr ? m680x0::reg_a(v.idx.reg) : m680x0::reg_d(v.idx.reg);
          }
        } else if constexpr (std::is_same_v<T, ea::PcIdx>) {
          if (!v.idx.suppressed) {
            if (v.idx.reg >= 8) f.unknown = true;
            else
              f.regs |= v.idx.kind == m680x0::IndexKind::Addr ? m680x0::reg_a(v.idx.reg) : m680x0::reg_d(v.idx.reg);
          }
        } else if constexpr (std::is_same_v<T, ea::AbsShort> || std::is_same_v<T, ea::AbsLong> ||
                             std::is_same_v<T, ea::Sym> || std::is_same_v<T, ea::SymPc> ||
                             std::is_same_v<T, ea::PcDisp>) {
        } else {
          f.unknown = true;
        }
      },
      o);
  return f;
}

bool operand_uses_areg(const Operand& o, std::uint8_t n) { return operand_uses_address_register(o, n); }

// Whether Dn is overwritten as a whole before anything else reads or
// writes it within the next six instructions after `pos`, on the straight
// path: a label, a branch, a call, a return or a raw line ends the search.
bool data_register_dead_soon(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n) {
  int seen = 0;
  for (std::size_t i = pos + 1; i < list.size() && seen < 6; ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi)) continue;
    if (mi.label || mi.raw || mi.data || mi.target || is_return(mi) || is_call(mi) || mi.kind == K::Jmp) return false;
    ++seen;
    const bool whole =
        mi.dst && *mi.dst == Operand(ea::DataReg{n}) &&
        (mi.kind == K::Moveq || (mi.kind == K::Move && mi.size == MiSize::Long && mi.src &&
                                 !operand_reads_data_register(*mi.src, n)) ||
         (mi.kind == K::Clr && (!mi.size || mi.size == MiSize::Long)));
    if (whole) return true;
    if (touches_data_register(mi, n)) return false;
  }
  return false;
}

// Whether Dn is written in full before it is read on every path from the
// successors of `pos`, visiting at most `budget` entries. A return reads D0
// and D1; a call reads its arguments (D0-D3 without a record).
bool data_register_dead_nearby(std::span<const MiInstr> list, const LabelMap& labels, std::size_t pos,
                               std::uint8_t n, int budget) {
  const auto first = successors(list, labels, pos);
  if (!first) return false;
  std::vector<std::size_t> work = *first;
  boost::unordered_flat_set<std::size_t> seen;
  const RegSet bit = m680x0::reg_d(n);
  while (!work.empty()) {
    const std::size_t p = work.back();
    work.pop_back();
    if (p >= list.size() || !seen.insert(p).second) continue;
    const MiInstr& mi = list[p];
    if (is_deleted_entry(mi) && !is_blank_entry(mi)) return false;
    if (!is_deleted_entry(mi) && !is_label_only(mi)) {
      if (--budget < 0) return false;
      if (is_return(mi)) {
        if (n <= 1) return false;
        continue;
      }
      if (mi.raw || mi.data) return false;
      const Effects e = register_effects(mi);
      if (e.read & bit) return false;
      if (is_call(mi)) {
        if (!mi.arg_data_regs && n <= 3) return false;
        if (e.written & bit) continue;
      } else {
        const bool whole =
            mi.dst && *mi.dst == Operand(ea::DataReg{n}) &&
            (mi.kind == K::Moveq || (mi.kind == K::Move && mi.size == MiSize::Long) ||
             (mi.kind == K::Clr && (!mi.size || mi.size == MiSize::Long)));
        if (whole) continue;
        if (mi.kind == K::Movem && mi.src && *mi.src == Operand(ea::AddrPostInc{7}) && mi.dst)
          if (const auto* r = std::get_if<ea::RegList>(&*mi.dst); r && (r->mask & bit)) continue;
        if (e.written & bit) return false;
      }
    }
    const auto next = successors(list, labels, p);
    if (!next) return false;
    work.insert(work.end(), next->begin(), next->end());
  }
  return true;
}

// The shared forgetting of the address-register trackers. Returns true when
// the entry is done with (it was passed over or cleared everything).
template <class Forget, class ForgetAll>
bool address_reset(const MiInstr& mi, Forget&& forget, ForgetAll&& forget_all) {
  if (mi.label || mi.kind == K::Movem || has_newline(mi)) {
    forget_all();
    return mi.kind == K::Movem || is_label_only(mi) || has_newline(mi);
  }
  if (mi.kind == K::Bsr || mi.kind == K::Jsr || is_raw_call_line(mi)) {
    forget(0);
    forget(1);
  }
  return false;
}

// Forgets every address register the entry writes: its written set (both
// registers of an exg, a stepped register, anything raw text may write).
template <class Forget>
void forget_written_addresses(const MiInstr& mi, Forget&& forget) {
  const RegSet w = register_effects(mi).written;
  for (std::uint8_t n = 0; n < 8; ++n)
    if (w & m680x0::reg_a(n)) forget(n);
}

}  // namespace

void reuse_cached_addresses(RuleList& list, DeletedMap& deleted) {
  struct Slot {
    std::string name;
    std::int32_t offset = 0;
    bool known = false;
  };
  // Every rewrite takes an address a lea of a symbol left: a list without
  // one is not followed.
  const auto symbol_lea = [](const MiInstr& mi) {
    if (mi.kind != K::Lea || mi.size || !mi.src || mi.raw) return false;
    const auto* s = std::get_if<ea::Sym>(&*mi.src);
    return s && !s->name.empty() && s->name.front() != '#';
  };
  if (std::none_of(list.begin(), list.end(), symbol_lea)) return;
  Slot slots[8];
  const auto forget = [&](std::uint8_t n) { slots[n].known = false; };
  const auto forget_all = [&] {
    for (Slot& s : slots) s.known = false;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    MiInstr& mi = list[i];
    if (is_deleted_entry(mi) && !mi.data) continue;
    if (address_reset(mi, forget, forget_all)) continue;
    if (mi.kind == K::Lea && !mi.size && mi.src && !mi.raw) {
      if (const auto n = addr_reg_of(mi.dst)) {
        if (const auto* s = std::get_if<ea::Sym>(&*mi.src); s && !s->name.empty() && s->name.front() != '#') {
          if (slots[*n].known && slots[*n].name == s->name && slots[*n].offset == s->disp && !mi.label) {
            delete_instruction(list, deleted, i);
          } else {
            slots[*n] = {s->name, s->disp, true};
          }
          continue;
        }
        if (const auto* d = std::get_if<ea::AddrDisp>(&*mi.src); d && d->an < 8 && slots[d->an].known) {
          const Slot base = slots[d->an];
          const std::int64_t off = std::int64_t{base.offset} + d->disp;
          if (off >= std::numeric_limits<std::int32_t>::min() && off <= std::numeric_limits<std::int32_t>::max()) {
            MiInstr fresh = machine::mi_op(K::Lea, std::nullopt, ea::Sym{base.name, static_cast<std::int32_t>(off)},
                                           ea::AddrReg{*n});
            fresh.label = mi.label;
            rewrite_entry(list, i) = std::move(fresh);
            slots[*n] = {base.name, static_cast<std::int32_t>(off), true};
            continue;
          }
        }
      }
    }
    forget_written_addresses(mi, forget);
  }
}

void remove_redundant_address_copies(RuleList& list, DeletedMap& deleted) {
  // Only a copy between address registers goes.
  const auto address_copy = [](const MiInstr& mi) {
    const auto c = copy_rules_register_copy(mi);
    return c && c->src >= 8 && c->dst >= 8;
  };
  if (std::none_of(list.begin(), list.end(), address_copy)) return;
  std::uint32_t numbers[8] = {};
  std::uint32_t counter = 0;
  const auto forget = [&](std::uint8_t n) { numbers[n] = 0; };
  const auto forget_all = [&] { std::fill(std::begin(numbers), std::end(numbers), 0u); };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi) && !mi.data) continue;
    if (address_reset(mi, forget, forget_all)) continue;
    if (const auto c = copy_rules_register_copy(mi); c && c->src >= 8 && c->dst >= 8) {
      const std::uint8_t a = c->src - 8, b = c->dst - 8;
      if (numbers[a] == 0) numbers[a] = ++counter;
      if (numbers[b] == numbers[a] && !mi.label) delete_instruction(list, deleted, i);
      else numbers[b] = numbers[a];
      continue;
    }
    forget_written_addresses(mi, forget);
  }
}

void remove_dead_address_copy(RuleList& list, DeletedMap& deleted) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    const auto c = copy_rules_register_copy(mi);
    if (!c || c->src < 8 || c->dst < 8 || mi.label || mi.volatile_access) continue;
    const std::uint8_t m = c->dst - 8;
    const auto j = next_entry(list, i);
    if (!j || labelled(list[*j])) continue;
    const MiInstr& next = list[*j];
    const bool whole_write = (next.kind == K::Lea && !next.size) ||
                             ((next.kind == K::Move || next.kind == K::Movea) && next.size == MiSize::Long);
    if (!whole_write || addr_reg_of(next.dst) != m || next.raw) continue;
    if (register_effects(next).read & m680x0::reg_a(m)) continue;
    delete_instruction(list, deleted, i);
  }
}

void propagate_address_copies(RuleList& list, DeletedMap& deleted, bool a5_reserved) {
  std::vector<RegSet> live;
  bool live_known = false;
  const auto live_at = [&](std::size_t k) {
    if (!live_known) {
      live = mi_liveness::liveness_plain(list, list.liveness());
      live_known = true;
    }
    return live[k];
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& copy = list[i];
    const auto c = copy_rules_register_copy(copy);
    if (!c || c->src < 8 || c->dst < 8 || copy.label || copy.volatile_access) continue;
    const std::uint8_t h = c->src - 8, m = c->dst - 8;
    if (h == 7 || m == 7 || h == m || (a5_reserved && (h == 5 || m == 5))) continue;
    std::vector<std::size_t> renames;
    bool commit = false;
    for (std::size_t k = i + 1; k < list.size(); ++k) {
      const MiInstr& q = list[k];
      if (is_deleted_entry(q) && !q.data && is_blank_entry(q)) continue;
      const auto stepped = [&](const std::optional<Operand>& o) {
        if (!o) return false;
        if (const auto* p = std::get_if<ea::AddrPostInc>(&*o)) return p->reg == m || p->reg == h;
        if (const auto* p = std::get_if<ea::AddrPreDec>(&*o)) return p->reg == m || p->reg == h;
        return false;
      };
      const auto decide = [&] {
        commit = !(live_at(k) & m680x0::reg_a(m));
        return true;
      };
      if (stepped(q.src) || stepped(q.dst)) break;
      const Effects e = register_effects(q);
      if (e.written & m680x0::reg_a(h)) break;
      const bool whole_write = !q.raw && addr_reg_of(q.dst) == m &&
                               ((q.kind == K::Lea && !q.size) ||
                                ((q.kind == K::Move || q.kind == K::Movea) && q.size == MiSize::Long)) &&
                               !(e.read & m680x0::reg_a(m));
      if (whole_write && !q.label) {
        commit = true;
        break;
      }
      if (e.written & m680x0::reg_a(m)) break;
      if (q.label || q.target || q.kind == K::Movem || q.kind == K::Bsr || q.kind == K::Jsr || is_return(q) ||
          q.kind == K::Jmp || q.kind == K::Bra || q.kind == K::Bcc || q.kind == K::Dbcc || is_raw_call_line(q)) {
        decide();
        break;
      }
      if (q.raw || q.data) break;  // opaque text
      if (names_address_register(q, m)) renames.push_back(k);
      else if (e.read & m680x0::reg_a(m)) break;
    }
    if (!commit) continue;
    const auto rebase = [&](std::optional<Operand>& o) {
      if (!o) return;
      std::visit(
          [&](auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ea::AddrReg> || std::is_same_v<T, ea::AddrInd>) {
              if (v.reg == m) v.reg = h;
            } else if constexpr (std::is_same_v<T, ea::AddrDisp>) {
              if (v.an == m) v.an = h;
            } else if constexpr (std::is_same_v<T, ea::AddrIdx>) {
              if (v.an == m) v.an = h;
              if (!v.idx.suppressed && v.idx.kind == m680x0::IndexKind::Addr && v.idx.reg == m) v.idx.reg = h;
            }
          },
          *o);
    };
    // Every renamed use must be in a form that can be rebased.
    bool rebasable = true;
    for (std::size_t k : renames) {
      MiInstr probe = list[k];
      rebase(probe.src);
      rebase(probe.dst);
      if (names_address_register(probe, m)) rebasable = false;
    }
    if (!rebasable) continue;
    for (std::size_t k : renames) {
      rebase(rewrite_entry(list, k).src);
      rebase(list[k].dst);
    }
    // The stale masks stay safe: the copy's register is live over less
    // than they say, and the source's range of new uses admits no copy
    // into it.
    delete_instruction(list, deleted, i);
  }
}

void remove_redundant_register_moves(RuleList& list, DeletedMap& deleted) {
  std::uint32_t numbers[16] = {};
  std::uint32_t counter = 0;
  // Whether any register may hold a number: while none does, what an entry
  // writes changes nothing.
  bool numbered = false;
  const auto reset_all = [&] {
    std::fill(std::begin(numbers), std::end(numbers), 0u);
    numbered = false;
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi) && !mi.data) continue;
    if (mi.label || mi.kind == K::Movem || is_call(mi) || has_newline(mi)) {
      reset_all();
      if (is_label_only(mi) || mi.kind == K::Movem || is_call(mi) || has_newline(mi)) continue;
    }
    if (const auto c = copy_rules_register_copy(mi)) {
      numbered = true;
      if (numbers[c->src] == 0) numbers[c->src] = ++counter;
      if (numbers[c->dst] != numbers[c->src] || mi.label || mi.volatile_access) {
        numbers[c->dst] = numbers[c->src];
        continue;
      }
      const auto j = next_entry(list, i);
      if (c->dst >= 8) {
        // A copy into an address register leaves the flags alone; one
        // kept before a restore or a return shows the register's value to
        // the frame code.
        if (!j || list[*j].kind == K::Movem || list[*j].kind == K::Rts) continue;
        delete_instruction(list, deleted, i);
      } else {
        // A copy into a data register sets the flags: only when the next
        // instruction sets them all again.
        if (!j) continue;
        const MiInstr& n = list[*j];
        const bool overwrites = !n.label && ((n.kind == K::Move && n.dst && !addr_reg_of(n.dst)) ||
                                             n.kind == K::Moveq || n.kind == K::Clr || n.kind == K::Rts);
        if (overwrites) delete_instruction(list, deleted, i);
      }
      continue;
    }
    // Everything the entry writes loses its number: a pair, both registers
    // of an exg, a stepped address register.
    if (!numbered) continue;
    const RegSet w = register_effects(mi).written;
    for (std::uint8_t r = 0; r < 8; ++r) {
      if (w & m680x0::reg_d(r)) numbers[r] = 0;
      if (w & m680x0::reg_a(r)) numbers[8 + r] = 0;
    }
  }
}

void propagate_data_copies(RuleList& list, DeletedMap& deleted) {
  const LabelTable labels = label_positions(list);
  const auto movem_order_run = [&](std::size_t at, bool load) {
    // The length of the run of long loads (or stores) through one base at
    // displacements 4 apart in register order that a movem could serve.
    const auto shape = [&](const MiInstr& mi, std::uint8_t& reg, std::uint8_t& base, std::int32_t& disp,
                           MiSize& size) {
      if (mi.volatile_access || mi.label || !mi.src || !mi.dst) return false;
      const Operand& mem = load ? *mi.src : *mi.dst;
      const Operand& r = load ? *mi.dst : *mi.src;
      if (load ? !((mi.kind == K::Move && std::holds_alternative<ea::DataReg>(r)) ||
                   (mi.kind == K::Movea && std::holds_alternative<ea::AddrReg>(r)))
               : mi.kind != K::Move)
        return false;
      if (!mi.size || (load && mi.size != MiSize::Long) || (!load && mi.size == MiSize::Byte)) return false;
      if (const auto* d = std::get_if<ea::DataReg>(&r)) reg = d->reg;
      else if (const auto* a = std::get_if<ea::AddrReg>(&r)) reg = static_cast<std::uint8_t>(8 + a->reg);
      else return false;
      if (const auto* ind = std::get_if<ea::AddrInd>(&mem)) {
        base = ind->reg;
        disp = 0;
      } else if (const auto* ad = std::get_if<ea::AddrDisp>(&mem)) {
        base = ad->an;
        disp = ad->disp;
      } else {
        return false;
      }
      if (reg == 8 + base) return false;
      size = *mi.size;
      return true;
    };
    std::uint8_t reg0, base0;
    std::int32_t disp0;
    MiSize size0;
    if (!shape(list[at], reg0, base0, disp0, size0)) return 1;
    const std::int32_t step = size0 == MiSize::Long ? 4 : 2;
    int run = 1;
    for (int dir : {-1, 1}) {
      std::uint8_t reg = reg0;
      std::int32_t disp = disp0;
      std::size_t p = at;
      for (;;) {
        if (dir < 0) {
          if (p == 0) break;
          --p;
        } else if (++p >= list.size()) {
          break;
        }
        if (is_deleted_entry(list[p]) && !list[p].data) continue;
        std::uint8_t r, b;
        std::int32_t d;
        MiSize z;
        if (!shape(list[p], r, b, d, z) || b != base0 || z != size0) break;
        if (dir < 0 ? !(r < reg && d == disp - step) : !(r > reg && d == disp + step)) break;
        reg = r;
        disp = d;
        ++run;
      }
    }
    return run;
  };
  constexpr KindSet kStarts{K::Move};
  for (std::size_t k = next_of_kind(list, 0, kStarts); k < list.size(); k = next_of_kind(list, k + 1, kStarts)) {
    const MiInstr& load = list[k];
    if (load.kind != K::Move || !load.size || !load.src || load.raw || load.data) continue;
    const auto n = data_register_of(load.dst);
    if (!n) continue;
    if (std::holds_alternative<ea::DataReg>(*load.src) || std::holds_alternative<ea::AddrReg>(*load.src) ||
        std::holds_alternative<ea::Immediate>(*load.src))
      continue;
    const Footprint fp = footprint(*load.src);
    if (fp.unknown) continue;  // not a memory operand the copy can read
    const MiSize z = *load.size;
    std::vector<std::size_t> extensions;
    MiSize width = z;
    int passed = 0;
    std::optional<std::size_t> store;
    for (std::size_t j = k + 1; j < list.size(); ++j) {
      const MiInstr& x = list[j];
      if (is_deleted_entry(x) && !x.data) continue;
      if (x.label || x.data || x.raw) break;
      if (x.kind == K::Ext && x.dst == Operand(ea::DataReg{*n}) && x.size) {
        if (*x.size == MiSize::Word && width == MiSize::Byte) width = MiSize::Word;
        else if (*x.size == MiSize::Long && width != MiSize::Long) width = MiSize::Long;
        else break;
        extensions.push_back(j);
        continue;
      }
      // A move of Dn into a float register converts the integer: the same
      // move from memory would read the memory as a float.
      if (x.kind == K::Move && x.size == z && x.src == Operand(ea::DataReg{*n}) && x.dst &&
          !std::holds_alternative<ea::DataReg>(*x.dst) && !std::holds_alternative<ea::AddrReg>(*x.dst) &&
          !std::holds_alternative<ea::AddrIdx>(*x.dst) && !std::holds_alternative<ea::Immediate>(*x.dst) &&
          !std::holds_alternative<ea::FpReg>(*x.dst)) {
        store = j;
        break;
      }
      if (passed >= 8 || load.volatile_access || x.volatile_access) break;
      if (x.target || is_call(x)) break;
      switch (x.kind) {
        case K::Move: case K::Movea: case K::Moveq: case K::Lea: case K::Swap: case K::Ext: case K::Add:
        case K::Adda: case K::Addi: case K::Addq: case K::Sub: case K::Suba: case K::Subi: case K::Subq:
        case K::And: case K::Andi: case K::Or: case K::Ori: case K::Eor: case K::Eori: case K::Not: case K::Neg:
        case K::Clr: case K::Mulu: case K::Muls: case K::Lsl: case K::Lsr: case K::Asl: case K::Asr: case K::Rol:
        case K::Ror: break;
        default: goto give_up;
      }
      if (!x.dst || !(std::holds_alternative<ea::DataReg>(*x.dst) || std::holds_alternative<ea::AddrReg>(*x.dst)))
        break;
      {
        const Effects e = register_effects(x);
        if (e.read & m680x0::kRegCcr) break;
        if (touches_data_register(x, *n)) break;
        if (e.written & fp.regs) break;
        if (fp.stepped && ((e.read | e.written) & m680x0::reg_a(*fp.stepped))) break;
      }
      ++passed;
    }
    if (!store) continue;
    {
      const std::size_t j = *store;
      const MiInstr& x = list[j];
      const Operand& s = *load.src;
      const Operand& d = *x.dst;
      if (passed > 0 && x.volatile_access) continue;
      if (const auto* a = std::get_if<ea::Sym>(&s)) {
        if (const auto* b = std::get_if<ea::Sym>(&d);
            b && !a->name.empty() && a->name.front() == '_' && !b->name.empty() && b->name.front() == '_')
          continue;
      }
      const auto stepped_reg = [](const Operand& o) -> std::optional<std::uint8_t> {
        if (const auto* p = std::get_if<ea::AddrPostInc>(&o)) return p->reg;
        if (const auto* p = std::get_if<ea::AddrPreDec>(&o)) return p->reg;
        return std::nullopt;
      };
      if (const auto r = stepped_reg(d); r && *r < 8 && operand_uses_areg(s, *r)) continue;
      if (const auto r = stepped_reg(s); r && *r < 8 && operand_uses_areg(d, *r)) continue;
      if (passed > 0) {
        const int loads = movem_order_run(k, true), stores = movem_order_run(j, false);
        if (loads > 2 || stores > 2 || (loads > 1 && stores > 1)) continue;
      }
      if (!data_register_dead_nearby(list, labels, j, *n, 64)) continue;
      MiInstr fresh = machine::mi_op(K::Move, z, s, d);
      fresh.volatile_access = load.volatile_access || x.volatile_access;
      if (passed > 0) {
        if (load.label) continue;
        rewrite_entry(list, j) = std::move(fresh);
        delete_instruction(list, deleted, k);
      } else {
        fresh.label = load.label;
        rewrite_entry(list, k) = std::move(fresh);
        delete_instruction(list, deleted, j);
      }
      for (std::size_t e : extensions) delete_instruction(list, deleted, e);
    }
  give_up:;
  }
}

// Every merge is of two masks.
constexpr StartKinds kAndMaskStarts{{}, {K::And, K::Andi}};

void merge_and_masks(RuleList& list, DeletedMap& deleted) {
  const auto mask_of = [](const MiInstr& mi) -> std::optional<std::pair<std::uint32_t, std::uint8_t>> {
    if ((mi.kind != K::And && mi.kind != K::Andi) || !mi.size || !mi.src || mi.raw) return std::nullopt;
    const auto* imm = std::get_if<ea::Immediate>(&*mi.src);
    const auto n = data_register_of(mi.dst);
    if (!imm || !n) return std::nullopt;
    return std::pair{imm->value, *n};
  };
  constexpr KindSet kMasks{K::And, K::Andi};
  // A run of masks folds into one: after a merge the walk looks at the
  // merged mask again.
  for (std::size_t i = next_of_kind(list, 0, kMasks); i < list.size(); i = next_of_kind(list, i + 1, kMasks)) {
    MiInstr& first = list[i];
    const auto a = mask_of(first);
    if (!a) continue;
    const auto j = next_entry(list, i);
    if (!j) continue;
    const MiInstr& second = list[*j];
    const auto b = mask_of(second);
    if (!b || second.label || b->second != a->second || second.size != first.size) continue;
    MiInstr fresh = machine::mi_op(K::And, first.size, ea::Immediate{a->first & b->first}, ea::DataReg{a->second});
    fresh.label = first.label;
    rewrite_entry(list, i) = std::move(fresh);
    delete_instruction(list, deleted, *j);
    --i;
  }
}

namespace {

// Whether, walking on from `pos`, a full setter of N, Z, V and C (or a
// return or a call) comes before anything that reads N or leaves the
// straight path.
bool n_flag_unread_after(std::span<const MiInstr> list, std::size_t pos) {
  for (std::size_t i = pos; i < list.size(); ++i) {
    const MiInstr& mi = list[i];
    if (is_deleted_entry(mi) || is_label_only(mi)) continue;
    if (is_return(mi) || is_call(mi)) return true;
    if (mi.cond) {
      switch (*mi.cond) {
        case CondCode::Pl: case CondCode::Mi: case CondCode::Ge: case CondCode::Lt: case CondCode::Gt:
        case CondCode::Le: return false;
        default: break;
      }
      if (mi.kind == K::Bcc || mi.kind == K::Dbcc || mi.kind == K::Scc) {
        // A branch leaves the straight path with the flags still live.
        if (mi.kind != K::Scc) return false;
        continue;
      }
    }
    if (mi.kind == K::Bra || mi.kind == K::Jmp || mi.raw || mi.data) return false;
    if (defines_nzvc(mi)) return true;
    switch (mi.kind) {
      case K::Movea: case K::Movem: case K::Movep: case K::Lea: case K::Pea: case K::Exg: case K::Link:
      case K::Unlk: continue;
      default: break;
    }
    if (!(register_effects(mi).written & m680x0::kRegCcr) && !(register_effects(mi).read & m680x0::kRegCcr))
      continue;
    return false;
  }
  return true;
}

}  // namespace

// A narrow load and the mask after it; a long load from d(An) and a mask
// keeping its low word or byte, which then is the narrow load's.
constexpr StartKinds kClearExtensionStarts{{K::Move}, {K::And, K::Andi}};

namespace {

// The low word (or byte, with `byte`) of a long at d(An), on the 68000's
// big-endian memory.
std::optional<Operand> low_part(const Operand& o, bool byte) {
  const auto* d = std::get_if<ea::AddrDisp>(&o);
  const std::int32_t at = d ? std::int32_t{d->disp} + (byte ? 3 : 2) : 0;
  if (!d || at > 32767) return std::nullopt;
  return Operand(ea::AddrDisp{d->an, static_cast<std::int16_t>(at)});
}

}  // namespace

void zero_extend_by_clear(RuleList& list, DeletedMap& deleted, std::optional<RegSet> live_out) {
  std::optional<std::vector<RegSet>> live_in;
  constexpr KindSet kLoads{K::Move};
  for (std::size_t j = next_of_kind(list, 0, kLoads); j < list.size(); j = next_of_kind(list, j + 1, kLoads)) {
    const MiInstr& load = list[j];
    if (load.kind != K::Move || !load.src || load.raw || load.volatile_access) continue;
    const bool long_load = load.size == MiSize::Long && std::holds_alternative<ea::AddrDisp>(*load.src);
    if (load.size != MiSize::Byte && load.size != MiSize::Word && !long_load) continue;
    const auto n = data_register_of(load.dst);
    if (!n || operand_reads_data_register(*load.src, *n)) continue;
    // A copy of another data register reads only that register.
    const auto m = data_register_of(load.src);
    Footprint fp = m ? Footprint{m680x0::reg_d(*m), std::nullopt, false} : footprint(*load.src);
    if (fp.unknown || std::holds_alternative<ea::AddrReg>(*load.src)) continue;
    const std::uint32_t mask = load.size == MiSize::Byte ? 0xff : 0xffff;
    int leas = 0;
    for (std::size_t k = j + 1; k < list.size(); ++k) {
      const MiInstr& mi = list[k];
      if (is_deleted_entry(mi) && !mi.data) continue;
      if (mi.label || mi.data || mi.raw || mi.target) break;
      if (mi.kind == K::And || mi.kind == K::Andi) {
        const bool byte_mask = long_load && mi.src == Operand(ea::Immediate{0xff});
        const auto narrow = long_load ? low_part(*load.src, byte_mask) : load.src;
        if (narrow && mi.size == MiSize::Long && (byte_mask || mi.src == Operand(ea::Immediate{mask})) &&
            mi.dst == Operand(ea::DataReg{*n}) && n_flag_unread_after(list, k + 1)) {
          const Operand src = *narrow;
          const MiSize z = byte_mask ? MiSize::Byte : long_load ? MiSize::Word : *load.size;
          // move.l d(An),Dm right before a copy of its low part, with Dm
          // dead after the copy: the copy loads the part itself.
          Operand from = src;
          if (m && live_out && !list[j].label && k == j + 1 && j > 0) {
            const MiInstr& wide = list[j - 1];
            const auto part = wide.src ? low_part(*wide.src, z == MiSize::Byte) : std::nullopt;
            if (!live_in) live_in = mi_liveness::liveness_at_exit(list, *live_out, list.liveness());
            if (part && wide.kind == K::Move && wide.size == MiSize::Long && !wide.raw && !wide.volatile_access &&
                !wide.data && !wide.label && data_register_of(wide.dst) == m && *m != *n && k + 1 < list.size() &&
                !((*live_in)[k + 1] & m680x0::reg_d(*m))) {
              from = *part;
              delete_instruction(list, deleted, j - 1);
            }
          }
          MiInstr clear = machine::mi_op(K::Moveq, std::nullopt, ea::Immediate{0}, ea::DataReg{*n});
          clear.label = list[j].label;
          rewrite_entry(list, j) = std::move(clear);
          rewrite_entry(list, k) = machine::mi_op(K::Move, z, from, ea::DataReg{*n});
        }
        break;
      }
      // Only address arithmetic that leaves the load's registers alone may
      // stand between.
      if (mi.kind != K::Lea || !addr_reg_of(mi.dst) || !mi.src || operand_reads_data_register(*mi.src, *n)) break;
      if (register_effects(mi).written & fp.regs) break;
      if (++leas >= 6) break;
    }
  }
}

// A copy, a not or neg of it, and its store.
constexpr StartKinds kCopyIntoUnaryStarts{{K::Move}, {K::Not, K::Neg}};

void fold_copy_into_unary(RuleList& list, DeletedMap& deleted) {
  constexpr KindSet kCopies{K::Move};
  for (std::size_t i = next_of_kind(list, 0, kCopies); i < list.size(); i = next_of_kind(list, i + 1, kCopies)) {
    const MiInstr& copy = list[i];
    if (copy.kind != K::Move || !copy.size || copy.label || copy.raw || copy.volatile_access) continue;
    const auto s = data_register_of(copy.src), d = data_register_of(copy.dst);
    if (!s || !d || *s == *d) continue;
    const auto j1 = next_entry(list, i);
    if (!j1) continue;
    MiInstr& op = list[*j1];
    if ((op.kind != K::Not && op.kind != K::Neg) || op.size != copy.size || op.label || op.src ||
        data_register_of(op.dst) != d)
      continue;
    const auto j2 = next_entry(list, *j1);
    if (!j2) continue;
    MiInstr& store = list[*j2];
    if (store.kind != K::Move || store.size != copy.size || store.label || !store.dst ||
        data_register_of(store.src) != d)
      continue;
    if (operand_reads_data_register(*store.dst, *s) || operand_reads_data_register(*store.dst, *d)) continue;
    if (!data_register_dead_soon(list, *j2, *s) || !data_register_dead_soon(list, *j2, *d)) continue;
    rewrite_entry(list, *j1).dst = ea::DataReg{*s};
    rewrite_entry(list, *j2).src = ea::DataReg{*s};
    delete_instruction(list, deleted, i);
  }
}

void exit_liveness_pass(RuleList& list, DeletedMap& deleted, RegSet live_out) {
  std::vector<RegSet> live;
  bool live_known = false;
  std::optional<LabelReferences> refs;
  const auto is_empty = [](const MiInstr& mi) { return is_blank_entry(mi) && !mi.data; };
  constexpr KindSet kCopies{K::Move};
  for (std::size_t h = next_of_kind(list, 0, kCopies); h < list.size(); h = next_of_kind(list, h + 1, kCopies)) {
    const MiInstr& i0 = list[h];
    if (i0.kind != K::Move || !i0.size || i0.volatile_access || i0.label || i0.raw) continue;
    const auto s = data_register_of(i0.src), d = data_register_of(i0.dst);
    if (!s || !d || *s == *d) continue;
    std::size_t p1 = h + 1;
    while (p1 < list.size() && is_empty(list[p1])) ++p1;
    if (p1 >= list.size()) continue;
    const MiInstr& i1 = list[p1];
    if (i1.label || i1.volatile_access || i1.size != i0.size || data_register_of(i1.dst) != d || i1.raw) continue;
    switch (i1.kind) {
      case K::Add: case K::Addq: case K::Sub: case K::Subq: case K::And: case K::Or: case K::Eor: case K::Not:
      case K::Neg: case K::Lsl: case K::Lsr: case K::Asl: case K::Asr: break;
      default: continue;
    }
    if (i1.src && operand_reads_data_register(*i1.src, *d)) continue;
    const bool logical = i1.kind == K::And || i1.kind == K::Or || i1.kind == K::Eor || i1.kind == K::Not;
    if (!refs) refs.emplace(list);
    bool flags_changed = false;
    std::size_t x = p1;
    for (int examined = 0; examined < 5; ++examined) {
      ++x;
      while (x < list.size() && is_empty(list[x])) ++x;
      if (x >= list.size()) break;
      const MiInstr& mx = list[x];
      if (mx.label) {
        if (refs->referenced(machine::fmt_symbol(*mx.label))) break;
        if (is_label_only(mx)) continue;
      }
      if (mx.volatile_access) break;
      switch (mx.kind) {
        case K::Movem: case K::Addx: case K::Subx: case K::Negx: case K::Roxl: case K::Roxr: case K::Bra:
        case K::Bsr: case K::Bcc: case K::Dbcc: case K::Scc: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
        case K::Rte: case K::Abcd: case K::Sbcd: case K::Nbcd: case K::Illegal: case K::Rtd: goto next_h;
        default: break;
      }
      if (mx.raw || mx.data) goto next_h;
      if (mx.kind == K::Move && mx.size == i0.size && data_register_of(mx.src) == d && data_register_of(mx.dst) == s) {
        if (mx.label) goto next_h;
        std::size_t after = x + 1;
        while (after < list.size() && is_deleted_entry(list[after]) && !list[after].data) ++after;
        if (after < list.size()) {
          if (!live_known) {
            live = mi_liveness::instr_liveness(list, true, live_out, true);
            live_known = true;
          }
          if (live[after] & m680x0::reg_d(*d)) goto next_h;
        } else if (*d <= 1) {
          goto next_h;
        }
        if ((flags_changed || !logical) && !condition_codes_dead_after(list, x + 1, 1)) goto next_h;
        rewrite_entry(list, p1).dst = ea::DataReg{*s};
        delete_instruction(list, deleted, h);
        // The masks stay safe for the rest: Dd is now dead where they may
        // say live, and nothing between touches Ds.
        delete_instruction(list, deleted, x);
        goto next_h;
      }
      if (touches_data_register(mx, *s) || touches_data_register(mx, *d)) goto next_h;
      if (!(mx.kind == K::Move && addr_reg_of(mx.dst)) && mx.kind != K::Lea && mx.kind != K::Nop)
        flags_changed = true;
    }
  next_h:;
  }
}

}  // namespace cc_core::mi_peephole
