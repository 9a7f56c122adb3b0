// Return tails: a repeated return sequence that only its own labels reach
// goes, its labels pointing at an identical tail; copies of an ending that
// restores three or more registers become a bra to one kept copy.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <algorithm>
#include <bit>
#include <tuple>

#include <boost/unordered/unordered_flat_set.hpp>

#include "backend/mi_size/mi_size.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;

namespace {


// A PC-relative operand depends on the address the instruction runs from, so tail_entry stops a
// tail at one.
bool pc_form(const std::optional<Operand>& op) {
  return op && (std::holds_alternative<ea::PcDisp>(*op) || std::holds_alternative<ea::PcIdx>(*op));
}

// Whether an entry may belong to a tail. Labels, data, raw text and the control transfers listed
// here end it, so a tail is straight-line code entered at its top and left by its rts.
bool tail_entry(const MiInstr& mi) {
  if (mi.label || mi.data || mi.raw) return false;
  switch (mi.kind) {
    case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
    case K::Rte: case K::Trap: case K::Nop: case K::Illegal: case K::Rtd:
      return false;
    default: return !pc_form(mi.src) && !pc_form(mi.dst);
  }
}

// Matches a movem that pops from (a7)+ with at least three bits in its register mask: d2/d3/a2
// counts, d2/d3 does not.
bool is_restore_of_more_than_two(const MiInstr& mi) {
  if (mi.kind != K::Movem || !mi.src || *mi.src != Operand(ea::AddrPostInc{7}) || !mi.dst) return false;
  const auto* r = std::get_if<ea::RegList>(&*mi.dst);
  return r && std::popcount(r->mask) > 2;
}

// Positions in the list, not iterators. Labels fill run up to but not including start,
// instructions fill start through rts. With run 8, start 10 and rts 12 there are two labels and
// length() is 3.
struct Tail {
  std::size_t rts, start, run;
  bool removable;
  // removed means labels and code are both gone, target that another tail's branches now land
  // here, merged that the ending has become a bra. A target can still be removed or merged later;
  // its cached labels then move on.
  bool removed = false, target = false, merged = false;
  std::size_t length() const { return rts - start + 1; }
};

// Bookkeeping for the merge. deleted and cache run parallel to list by position, so the list must
// keep its size until the output is rebuilt. Redirects are collected here and applied in one pass
// at the end.
struct Merger {
  std::vector<MiInstr>& list;
  std::vector<std::uint8_t> deleted;
  std::vector<std::optional<MachineSymbol>> cache;
  std::vector<std::pair<std::string, MachineSymbol>> redirects;
  boost::unordered_flat_set<std::string> used;
  unsigned counter = 0;
  // Local labels are seen by the whole unit: fresh ones carry the function.
  std::string suffix;

  // Gives a label that lands on position p. A live label-only entry right in front is reused;
  // otherwise a fresh name is cached and emitted before entry p in the rebuild. Asking twice gives
  // the same label.
  MachineSymbol label_for_position(std::size_t p) {
    if (p > 0 && is_label_only(list[p - 1]) && !deleted[p - 1]) return *list[p - 1].label;
    if (cache[p]) return *cache[p];
    std::string name;
    do name = ".Lepi" + std::to_string(counter++) + suffix;
    while (used.contains(name));
    used.insert(name);
    cache[p] = MachineSymbol::local_raw(name);
    return *cache[p];
  }

  void redirect(const std::string& old_text, const MachineSymbol& to) {
    // A label redirected to itself would make the lookup in redirected() circle, so that pair is
    // not stored.
    if (machine::fmt_symbol(to) != old_text) redirects.emplace_back(old_text, to);
  }

  // The cached labels of `from` move to the matching positions of `to`.
  void move_cached_labels(std::size_t from, std::size_t to, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!cache[from + i]) continue;
      const MachineSymbol old = *cache[from + i];
      // The slot has to be emptied: the rebuild emits a cached label even where the entry itself
      // is deleted, and it would then land on whatever code follows.
      cache[from + i].reset();
      const MachineSymbol now = label_for_position(to + i);
      if (!(old == now)) redirects.emplace_back(machine::fmt_symbol(old), now);
    }
  }

  // Follows chains, since a tail that took over labels may itself be removed later: with A to B
  // and B to C stored, A yields C. The hop limit bounds the walk. Empty when the symbol has no
  // redirect.
  std::optional<MachineSymbol> redirected(const MachineSymbol& s) const {
    std::string text = machine::fmt_symbol(s);
    std::optional<MachineSymbol> out;
    for (int hop = 0; hop < 16; ++hop) {
      const auto it = std::find_if(redirects.begin(), redirects.end(), [&](const auto& r) { return r.first == text; });
      if (it == redirects.end()) break;
      out = it->second;
      text = machine::fmt_symbol(it->second);
    }
    return out;
  }

  void retarget(MachineSymbol& s) const {
    if (auto r = redirected(s)) s = *r;
  }
};

bool same_entries(std::span<const MiInstr> list, std::size_t a, std::size_t b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!same_instruction(list[a + i], list[b + i])) return false;
  return true;
}

// The class of the instruction before an ending: 0 a result set from a
// constant other than zero, 1 a zero result, 2 anything else.
int class_before(std::span<const MiInstr> list, std::size_t first) {
  // With nothing in front of the ending there is no result to classify.
  if (first == 0) return 2;
  std::size_t i = first - 1;
  const auto sp_adjust = [](const MiInstr& mi) {
    if (mi.label || !mi.dst || *mi.dst != Operand(ea::AddrReg{7})) return false;
    if (mi.kind == K::Lea) return mi.src && std::holds_alternative<ea::AddrDisp>(*mi.src) &&
                                  std::get<ea::AddrDisp>(*mi.src).an == 7;
    return mi.kind == K::Adda || mi.kind == K::Addq;
  };
  while (i > 0 && ((list[i].kind == K::Nop && !list[i].label) || sp_adjust(list[i]))) --i;
  const MiInstr& mi = list[i];
  if (!mi.dst || *mi.dst != Operand(ea::DataReg{0})) return 2;
  // For example moveq #5,d0 gives 0, moveq #0,d0 gives 1, and an add of an immediate to d0 gives
  // 2.
  if (mi.src && std::holds_alternative<ea::Immediate>(*mi.src)) {
    const bool zero = std::get<ea::Immediate>(*mi.src).value == 0;
    if (mi.kind == K::Clr || (zero && (mi.kind == K::Move || mi.kind == K::Moveq))) return 1;
    return mi.kind == K::Move || mi.kind == K::Moveq ? 0 : 2;
  }
  return mi.kind == K::Clr ? 1 : 2;
}

}  // namespace

// The label is not compared, so equal instructions under different labels match.
bool same_instruction(const MiInstr& a, const MiInstr& b) {
  return a.kind == b.kind && a.size == b.size && a.src == b.src && a.dst == b.dst && a.cond == b.cond &&
         a.target == b.target && a.raw == b.raw && a.data == b.data && a.volatile_access == b.volatile_access &&
         a.symbol == b.symbol;
}

void merge_return_tails(std::vector<MiInstr>& list) {
  if (std::any_of(list.begin(), list.end(), [](const MiInstr& mi) { return mi.kind == K::Rte; })) return;
  // Redirected branches may reach further than a word displacement does on
  // a function this long; it is left as it is.
  std::uint64_t bytes = 0;
  // An estimate meant to run high: raw text counts as 64 bytes and an instruction without a known
  // length as 10. The 30000 limit leaves room below the 32767 bytes a word displacement reaches.
  for (const MiInstr& mi : list)
    if (!is_label_only(mi) && !is_deleted_entry(mi)) bytes += mi.raw ? 64 : mi_size::encoded_length(mi).value_or(10);
  if (bytes > 30000) return;
  const auto bare_rts = [](const MiInstr& mi) { return mi.kind == K::Rts && !mi.label; };
  if (std::count_if(list.begin(), list.end(), bare_rts) < 2) return;
  // Must come before any position is recorded, because tails, deleted and cache all index the list
  // as it stands from here on.
  std::erase_if(list, [](const MiInstr& mi) { return is_blank_entry(mi); });

  // Labels that raw text may name cannot be redirected.
  std::vector<std::string_view> raw_texts;
  for (const MiInstr& mi : list)
    if (mi.raw && !is_deleted_entry(mi)) raw_texts.push_back(*mi.raw);
  const auto named_in_text = [&](const MachineSymbol& s) {
    const std::string t = machine::fmt_symbol(s);
    // A plain substring search, so .L1 is also found inside .L12. That errs towards keeping a
    // tail.
    return std::any_of(raw_texts.begin(), raw_texts.end(), [&](std::string_view r) { return r.find(t) != r.npos; });
  };

  std::vector<Tail> tails;
  for (std::size_t r = 0; r < list.size(); ++r) {
    if (!bare_rts(list[r])) continue;
    std::size_t start = r;
    // At most 15 instructions in front of the rts, so a tail has up to 16 entries.
    for (int step = 0; step < 15 && start > 0 && tail_entry(list[start - 1]); ++step) --start;
    std::size_t run = start;
    while (run > 0 && is_label_only(list[run - 1]) && !list[run - 1].raw && !list[run - 1].data) --run;
    // Removal needs at least one label in front, because redirecting those labels is how the
    // tail's users are sent elsewhere, and an entry before them to show that nothing falls in.
    bool removable = run > 0 && run < start;
    for (std::size_t i = run; removable && i < start; ++i)
      removable = block_local(*list[i].label) && !named_in_text(*list[i].label);
    if (removable) {
      const K k = list[run - 1].kind;
      // The entry before the labels has to leave unconditionally; otherwise control would fall
      // through into the tail and deleting it would change the path.
      removable = (k == K::Bra || k == K::Jmp || k == K::Rts || k == K::Rtr || k == K::Rte || k == K::Rtd) &&
                  !list[run - 1].raw;
    }
    tails.push_back({r, start, run, removable});
  }
  if (tails.size() < 2) return;

  Merger m{list, std::vector<std::uint8_t>(list.size(), 0), std::vector<std::optional<MachineSymbol>>(list.size()),
           {}, {}, 0, {}};
  for (const MiInstr& mi : list)
    if (is_label_only(mi)) {
      m.used.insert(machine::fmt_symbol(*mi.label));
      // The first label that is not block local supplies the suffix, without leading _ or @: after
      // _main the first fresh label is .Lepi0_main.
      if (m.suffix.empty() && !block_local(*mi.label)) {
        std::string_view name = mi.label->name;
        while (!name.empty() && (name.front() == '_' || name.front() == '@')) name.remove_prefix(1);
        m.suffix = "_" + std::string(name);
      }
    }

  // Whole tails.
  for (std::size_t pi = 0; pi < tails.size(); ++pi) {
    Tail& p = tails[pi];
    if (!p.removable || p.removed) continue;
    const std::size_t n = p.length();
    std::optional<std::size_t> chosen, remembered;
    for (std::size_t ji = 0; ji < tails.size() && !chosen; ++ji) {
      const Tail& j = tails[ji];
      // The other tail may be longer, since its last n entries are what is compared. A lone rts
      // pairs with another lone rts, not with the end of a longer tail.
      if (ji == pi || j.removed || j.length() < n || (n == 1 && j.length() != 1)) continue;
      // With j.rts at 20 and n of 3, entries 18 to 20 are compared.
      const std::size_t from = j.rts + 1 - n;
      bool clean = true;
      for (std::size_t i = j.start; i < from; ++i)
        if (list[i].kind == K::Movem || list[i].kind == K::Unlk) clean = false;
      if (!clean || !same_entries(list, p.start, from, n)) continue;
      // A tail that stays anyway, being longer, not removable or already a target, is taken at
      // once. Otherwise the last match is remembered as a fallback.
      if (j.length() > n || !j.removable || j.target) chosen = ji;
      else remembered = ji;
    }
    if (!chosen) chosen = remembered;
    if (!chosen) continue;
    Tail& j = tails[*chosen];
    const std::size_t from = j.rts + 1 - n;
    // Comes before the deletion, so that labels earlier merges placed inside this tail follow its
    // code to the matching entries.
    m.move_cached_labels(p.start, from, n);
    const MachineSymbol l = m.label_for_position(from);
    for (std::size_t i = p.run; i < p.start; ++i) m.redirect(machine::fmt_symbol(*list[i].label), l);
    for (std::size_t i = p.run; i <= p.rts; ++i) m.deleted[i] = 1;
    p.removed = true;
    j.target = true;
  }

  // Shared endings that restore registers.
  std::size_t alive = 0, longest = 0;
  for (const Tail& t : tails)
    if (!t.removed) {
      ++alive;
      longest = std::max(longest, t.length());
    }
  if (alive > 2) {
    // Longest endings first, so copies share as much as they can before shorter matches are tried.
    // A kept copy is not marked merged and can take part again at a smaller k.
    for (std::size_t k = longest; k >= 2; --k) {
      std::vector<std::size_t> eligible;
      for (std::size_t ti = 0; ti < tails.size(); ++ti) {
        const Tail& t = tails[ti];
        if (t.removed || t.merged || t.length() < k) continue;
        bool restores = false;
        // The restoring movem must lie within the last k entries, the part that would be shared.
        for (std::size_t i = t.rts + 1 - k; i < t.rts; ++i) restores = restores || is_restore_of_more_than_two(list[i]);
        if (restores) eligible.push_back(ti);
      }
      std::vector<std::uint8_t> visited(eligible.size(), 0);
      for (std::size_t a = 0; a < eligible.size(); ++a) {
        if (visited[a]) continue;
        visited[a] = 1;
        std::vector<std::size_t> group{eligible[a]};
        const std::size_t first_a = tails[eligible[a]].rts + 1 - k;
        for (std::size_t b = a + 1; b < eligible.size(); ++b) {
          if (visited[b] || !same_entries(list, first_a, tails[eligible[b]].rts + 1 - k, k)) continue;
          visited[b] = 1;
          group.push_back(eligible[b]);
        }
        if (group.size() < 2) continue;
        const auto key = [&](std::size_t ti) {
          const Tail& t = tails[ti];
          // The smallest key is kept: a non-zero constant result before the ending wins, then a
          // zero one. Ties go to a removable tail, then to one already a target, then to the later
          // one, as ~rts shrinks when rts grows.
          return std::make_tuple(class_before(list, t.rts + 1 - k), !t.removable, !t.target, ~t.rts);
        };
        const std::size_t kept = *std::min_element(group.begin(), group.end(),
                                                   [&](std::size_t x, std::size_t y) { return key(x) < key(y); });
        Tail& r = tails[kept];
        r.target = true;
        const std::size_t r_first = r.rts + 1 - k;
        const MachineSymbol l = m.label_for_position(r_first);
        for (std::size_t ti : group) {
          if (ti == kept) continue;
          Tail& mt = tails[ti];
          const std::size_t s = mt.rts + 1 - k;
          m.move_cached_labels(s, r_first, k);
          // When the shared part is the whole tail, its labels go straight to the kept copy, which
          // spares their branches a stop at the bra.
          if (s == mt.start && mt.removable && mt.run < mt.start) {
            for (std::size_t i = mt.run; i < mt.start; ++i) {
              m.redirect(machine::fmt_symbol(*list[i].label), l);
              m.deleted[i] = 1;
            }
          }
          // The bra takes over the slot of the first shared entry, so positions recorded for other
          // tails stay valid.
          list[s] = machine::mi_branch(K::Bra, l);
          for (std::size_t i = s + 1; i <= mt.rts; ++i) m.deleted[i] = 1;
          mt.merged = true;
        }
      }
    }
  }

  const bool any_deleted = std::any_of(m.deleted.begin(), m.deleted.end(), [](std::uint8_t d) { return d != 0; });
  const bool any_cached = std::any_of(m.cache.begin(), m.cache.end(), [](const auto& c) { return c.has_value(); });
  if (!any_deleted && !any_cached) return;

  if (!m.redirects.empty()) {
    // Symbols are also held by data items, such as label differences, and by aux, so those are
    // rewritten along with branch targets; a reference left behind would name a deleted label.
    for (MiInstr& mi : list) {
      if (mi.target) m.retarget(*mi.target);
      if (mi.data)
        for (machine::DataItem& item : mi.data->items)
          std::visit(
              [&](auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, machine::item::Difference>) {
                  m.retarget(v.a);
                  m.retarget(v.b);
                } else if constexpr (std::is_same_v<T, machine::item::SelfRelative> ||
                                     std::is_same_v<T, machine::item::SymbolOffset>) {
                  m.retarget(v.s);
                }
              },
              item);
      if (mi.aux) {
        machine::MiAux aux = *mi.aux;
        m.retarget(aux.a);
        m.retarget(aux.b);
        m.retarget(aux.c);
        if (aux.d) m.retarget(*aux.d);
        mi.aux = std::move(aux);
      }
    }
  }

  std::vector<MiInstr> out;
  out.reserve(list.size() + 8);
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Emitted whether or not the entry itself survives, and ahead of it, so the label marks that
    // position.
    if (m.cache[i]) {
      MachineSymbol l = *m.cache[i];
      m.retarget(l);
      out.push_back(machine::mi_label(std::move(l)));
    }
    if (!m.deleted[i]) out.push_back(std::move(list[i]));
  }
  // A branch that now lands on its own label goes.
  std::vector<std::uint8_t> drop(out.size(), 0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const MiInstr& mi = out[i];
    // Deleting what lay between can leave a branch directly before its target. Taken or not, a Bcc
    // then reaches the same place, so it can go like a bra. A branch carrying a label stays, as
    // the label would go with it.
    if ((mi.kind != K::Bra && mi.kind != K::Bcc) || !mi.target || mi.label) continue;
    const std::string t = machine::fmt_symbol(*mi.target);
    // Several labels may share one address, so the whole run of labels after the branch is
    // searched.
    for (std::size_t j = i + 1; j < out.size() && is_label_only(out[j]); ++j)
      if (machine::fmt_symbol(*out[j].label) == t) {
        drop[i] = 1;
        break;
      }
  }
  std::vector<MiInstr> kept;
  kept.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i)
    if (!drop[i]) kept.push_back(std::move(out[i]));
  list = std::move(kept);
}

}  // namespace cc_core::mi_peephole
