// Top-tested loops get their test repeated at the bottom, where the branch
// back to the test stood, so that each round takes one branch fewer; when
// the test is known to pass on the first entry the copy at the top goes.
// A loop stepping a register by a constant from a known start towards a
// constant bound runs a known number of rounds: it counts them in a free
// register with dbra instead.
#include "backend/mi_peephole/mi_peephole.hpp"

#include <limits>

#include "backend/mi_liveness/mi_liveness.hpp"
#include "backend/mi_peephole/phase2.hpp"

namespace cc_core::mi_peephole {

using K = InstrKind;
namespace ea = m680x0::ea;
using m680x0::CondCode;

namespace {

bool is_setup(const MiInstr& mi) {
  switch (mi.kind) {
    case K::Move: case K::Movea: case K::Moveq: case K::Lea: case K::Swap: case K::Ext: case K::Addq: case K::Subq:
    case K::Not: case K::Neg: case K::Clr:
      break;
    default: return false;
  }
  return mi.dst && (std::holds_alternative<ea::DataReg>(*mi.dst) || std::holds_alternative<ea::AddrReg>(*mi.dst));
}

bool ends_block_search(K k) {
  switch (k) {
    case K::Bra: case K::Bsr: case K::Bcc: case K::Dbcc: case K::Jmp: case K::Jsr: case K::Rts: case K::Rtr:
    case K::Rte: case K::Trap: case K::Illegal:
      return true;
    default: return false;
  }
}

// The first setup copy, move.l Dy,Dx, adds nothing at the bottom of the
// loop when a copy between the same two registers comes shortly before the
// back branch with nothing between that writes either or can be entered
// from elsewhere: both hold one value already, and the compare that closes
// the block sets every flag the copy would have set.
bool copy_made_before_back(std::span<const MiInstr> list, std::size_t back, const MiInstr& copy) {
  if (list[back].label || copy.kind != K::Move || copy.size != MiSize::Long || !copy.src || !copy.dst) return false;
  const auto* s = std::get_if<ea::DataReg>(&*copy.src);
  const auto* d = std::get_if<ea::DataReg>(&*copy.dst);
  if (!s || !d || s->reg == d->reg || s->reg >= 8 || d->reg >= 8) return false;
  const RegSet pair = m680x0::reg_d(s->reg) | m680x0::reg_d(d->reg);
  int looked = 0;
  for (std::size_t p = back; p-- > 0 && looked < 8;) {
    const MiInstr& prev = list[p];
    if (is_deleted_entry(prev)) continue;
    ++looked;
    if (prev.raw || prev.data) return false;
    if (prev.kind == K::Move && prev.size == MiSize::Long && prev.src && prev.dst) {
      const auto* ps = std::get_if<ea::DataReg>(&*prev.src);
      const auto* pd = std::get_if<ea::DataReg>(&*prev.dst);
      if (ps && pd && ((ps->reg == d->reg && pd->reg == s->reg) || (ps->reg == s->reg && pd->reg == d->reg)))
        return true;
    }
    if (prev.label || prev.target || prev.kind == K::Bsr || prev.kind == K::Jsr || ends_block_search(prev.kind))
      return false;
    if (register_effects(prev).written & pair) return false;
  }
  return false;
}

std::optional<std::size_t> next_live(std::span<const MiInstr> list, std::size_t pos) {
  for (; pos < list.size(); ++pos)
    if (!is_deleted_entry(list[pos])) return pos;
  return std::nullopt;
}

std::int64_t at_size(std::uint32_t v, MiSize size, bool is_signed) {
  switch (size) {
    case MiSize::Byte: return is_signed ? static_cast<std::int8_t>(v) : static_cast<std::int64_t>(v & 0xff);
    case MiSize::Word: return is_signed ? static_cast<std::int16_t>(v) : static_cast<std::int64_t>(v & 0xffff);
    case MiSize::Long: return is_signed ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);
  }
  return 0;
}

// Whether `cmp v,k` at `size` takes a branch on `c`; none when not known.
std::optional<bool> branch_taken(CondCode c, std::uint32_t v, std::uint32_t k, MiSize size) {
  const std::int64_t uv = at_size(v, size, false), uk = at_size(k, size, false);
  const std::int64_t sv = at_size(v, size, true), sk = at_size(k, size, true);
  switch (c) {
    case CondCode::Hi: return uv > uk;
    case CondCode::Ls: return uv <= uk;
    case CondCode::Cc: return uv >= uk;
    case CondCode::Cs: return uv < uk;
    case CondCode::Ne: return uv != uk;
    case CondCode::Eq: return uv == uk;
    case CondCode::Pl: if (uk != 0) return std::nullopt; return sv >= 0;
    case CondCode::Mi: if (uk != 0) return std::nullopt; return sv < 0;
    case CondCode::Ge: return sv >= sk;
    case CondCode::Lt: return sv < sk;
    case CondCode::Gt: return sv > sk;
    case CondCode::Le: return sv <= sk;
    default: return std::nullopt;
  }
}

// The lines that may name a label other than as a branch target: raw
// lines, data lines and attached records, their targets dropped.
std::vector<MiInstr> lines_naming_labels(std::span<const MiInstr> list) {
  std::vector<MiInstr> others;
  for (const MiInstr& mi : list) {
    if (is_deleted_entry(mi) || !(mi.raw || mi.data || mi.aux)) continue;
    MiInstr alone = mi;
    alone.target.reset();
    others.push_back(std::move(alone));
  }
  return others;
}

// The register a save of registers to the stack ahead of every label and
// branch of the function keeps for its caller: only those are free to
// count in, since an early path may skip a save standing later.
std::uint16_t registers_saved_at_entry(std::span<const MiInstr> list) {
  for (const MiInstr& mi : list) {
    if (is_deleted_entry(mi)) continue;
    if (mi.kind == K::Movem && mi.dst && *mi.dst == Operand(ea::AddrPreDec{7}) && mi.src)
      if (const auto* r = std::get_if<ea::RegList>(&*mi.src)) return r->mask & 0xff;
    if (mi.target || mi.raw || mi.data) return 0;
    // The function's own name may stand first; a block label may not.
    if (mi.label && machine::fmt_symbol(*mi.label).starts_with('.')) return 0;
  }
  return 0;
}

bool is_call(const MiInstr& mi) {
  if (mi.kind == K::Bsr || mi.kind == K::Jsr) return true;
  return mi.raw && (mi.raw->starts_with("jsr") || mi.raw->starts_with("bsr"));
}

// The loop L: cmpi #k,Dn; bcc T; F: ... step of Dn ...; bra L; T: as a
// count of rounds, when it is known.
struct CountedLoop {
  std::size_t compare;
  std::size_t test_branch;
  std::size_t back;
  std::size_t first;  // the entry carrying F
  std::uint8_t counter;
  std::uint32_t rounds;
};

std::optional<std::uint32_t> round_count(CondCode c, bool up, std::int64_t v, std::int64_t k, std::int64_t s,
                                         MiSize size, bool is_signed) {
  const int bits = size == MiSize::Word ? 16 : 32;
  const std::int64_t lo = is_signed ? -(std::int64_t{1} << (bits - 1)) : 0;
  const std::int64_t hi = is_signed ? (std::int64_t{1} << (bits - 1)) - 1 : (std::int64_t{1} << bits) - 1;
  if (v < 0 || k < 0) return std::nullopt;
  std::int64_t n = 0;
  switch (c) {
    case CondCode::Hi: case CondCode::Gt:
      if (!up || k - v < 0) return std::nullopt;
      n = (k - v) / s + 1;
      break;
    case CondCode::Cc: case CondCode::Ge:
      if (!up || k - v < 1) return std::nullopt;
      n = (k - v + s - 1) / s;
      break;
    case CondCode::Cs: case CondCode::Lt:
      if (up || v - k < 0) return std::nullopt;
      n = (v - k) / s + 1;
      break;
    case CondCode::Ls: case CondCode::Le:
      if (up || v - k < 1) return std::nullopt;
      n = (v - k + s - 1) / s;
      break;
    default: return std::nullopt;
  }
  // The last step must not wrap at the compare's size: a wrapped value
  // would keep the loop going.
  const std::int64_t last = up ? v + n * s : v - n * s;
  if (last < lo || last > hi || n < 1 || n > 65536) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

struct Rotation {
  std::size_t back;                 // the bra back to the loop head
  std::vector<std::size_t> block;   // the setup and the compare at the head
  std::size_t test_branch;
  std::vector<MiInstr> bottom;      // copies, then the branches
  bool remove_top;
};

// Whether the loop at `l` counts a known number of rounds that a free data
// register can count with dbra: the compare alone at the head, one step of
// its register on every path through the body, a known start, nothing
// entering the loop but the fall-in, and the exit right after the back
// branch.
std::optional<CountedLoop> counted_loop(std::span<const MiInstr> list, std::size_t l, std::size_t compare,
                                        std::size_t test_branch, std::size_t first, std::size_t back,
                                        std::size_t exit_at, const LabelMap& labels, const LabelReferences& refs,
                                        const boost::unordered_flat_map<std::string, std::size_t>& branch_counts,
                                        const std::vector<RegSet>& live_in, std::uint16_t saved,
                                        const std::vector<CountedLoop>& taken, const LabelReferences& outside) {
  const MiInstr& cmp = list[compare];
  if (cmp.kind != K::Cmpi || !cmp.size || *cmp.size == MiSize::Byte || !cmp.src || !cmp.dst) return std::nullopt;
  const auto* imm = std::get_if<ea::Immediate>(&*cmp.src);
  const auto* reg = std::get_if<ea::DataReg>(&*cmp.dst);
  if (!imm || !reg || reg->reg > 7) return std::nullopt;
  const std::uint8_t n = reg->reg;
  const MiSize size = *cmp.size;
  const auto cond = *list[test_branch].cond;
  bool up = false, is_signed = false;
  switch (cond) {
    case CondCode::Hi: case CondCode::Cc: up = true; break;
    case CondCode::Gt: case CondCode::Ge: up = true; is_signed = true; break;
    case CondCode::Ls: case CondCode::Cs: break;
    case CondCode::Le: case CondCode::Lt: is_signed = true; break;
    default: return std::nullopt;
  }
  // Nothing but the fall-in and the back branch reaches the head, nothing
  // but the top test the exit.
  const std::string head = machine::fmt_symbol(*list[l].label);
  const std::string exit = machine::fmt_symbol(*list[exit_at].label);
  const auto count = [&](const std::string& t) {
    const auto it = branch_counts.find(t);
    return it == branch_counts.end() ? std::size_t{0} : it->second;
  };
  if (count(head) != 1 || count(exit) != 1 || outside.referenced(head) ||
      outside.referenced(exit))
    return std::nullopt;
  // The exit saw the top compare's flags; dbra leaves the body's.
  if (live_in[exit_at] & m680x0::kRegCcr) return std::nullopt;
  // The body: one step of Dn that every path passes, forward branches only.
  std::optional<std::size_t> step;
  std::int64_t s = 0;
  std::size_t furthest = 0;
  bool flags_set = false, calls = false;
  const std::string body = machine::fmt_symbol(*list[first].label);
  if (count(body) != 0 || outside.referenced(body)) return std::nullopt;
  for (std::size_t p = first; p < back; ++p) {
    const MiInstr& mi = list[p];
    if (is_deleted_entry(mi)) continue;
    if (mi.data) return std::nullopt;
    if (mi.label && p > first) {
      const std::string text = machine::fmt_symbol(*mi.label);
      if (refs.referenced(text) && outside.referenced(text)) return std::nullopt;
      for (std::size_t b = 0; b < list.size(); ++b)
        if (list[b].target && !is_deleted_entry(list[b]) && machine::fmt_symbol(*list[b].target) == text &&
            (b < first || b >= p || (step && p > *step)))
          return std::nullopt;
    }
    if (is_label_only(mi) && !mi.raw) continue;
    switch (mi.kind) {
      case K::Rts: case K::Rtr: case K::Rte: case K::Rtd: case K::Trap: case K::Illegal: case K::Dbcc:
        return std::nullopt;
      default: break;
    }
    if (is_call(mi)) calls = true;
    else if (mi.target || mi.kind == K::Bra || mi.kind == K::Bcc || mi.kind == K::Jmp) {
      // Forward to a label of the body no later than the step.
      if (!mi.target) return std::nullopt;
      const auto at = labels.find(machine::fmt_symbol(*mi.target));
      if (at == labels.end() || at->second <= p || at->second >= back) return std::nullopt;
      furthest = std::max(furthest, at->second);
    }
    if ((register_effects(mi).read & m680x0::kRegCcr) && !flags_set) return std::nullopt;
    const CcrEffects e = ccr_effects(mi.kind, mi.dst);
    if (!mi.raw && e.n && e.z && e.v && e.c) flags_set = true;
    if (!(register_effects(mi).written & m680x0::reg_d(n))) continue;
    if (step || mi.raw || (mi.kind != (up ? K::Addq : K::Subq)) || mi.size != size || !mi.src ||
        mi.dst != Operand(ea::DataReg{n}))
      return std::nullopt;
    const auto* by = std::get_if<ea::Immediate>(&*mi.src);
    if (!by || by->value < 1 || by->value > 8) return std::nullopt;
    s = by->value;
    step = p;
  }
  // No branch of the body may skip the step.
  if (!step || furthest > *step) return std::nullopt;
  for (std::size_t p = *step + 1; p < back; ++p)
    if (list[p].target && !is_deleted_entry(list[p]) && !is_call(list[p])) return std::nullopt;
  const auto v = known_constant_before(list, l, n, refs);
  if (!v) return std::nullopt;
  const std::int64_t start = at_size(*v, size, is_signed), bound = at_size(imm->value, size, is_signed);
  if (!is_signed && bound < 1) return std::nullopt;
  const auto rounds = round_count(cond, up, start, bound, s, size, is_signed);
  if (!rounds) return std::nullopt;
  // The counter: a register saved at entry, else d1 or d0 when the body
  // calls nothing; untouched by the loop, dead at the exit, and not the
  // counter of another loop around or inside this one.
  const auto usable = [&](std::uint8_t c) {
    if (c == n || (live_in[exit_at] & m680x0::reg_d(c))) return false;
    for (const CountedLoop& o : taken)
      if (o.counter == c && o.compare <= back && o.back >= l) return false;
    for (std::size_t p = l; p <= back; ++p)
      if (!is_deleted_entry(list[p]) && touches_data_register(list[p], c)) return false;
    return true;
  };
  std::optional<std::uint8_t> counter;
  for (std::uint8_t c = 0; c < 8 && !counter; ++c)
    if (((saved >> c) & 1) && usable(c)) counter = c;
  if (!counter && !calls)
    for (std::uint8_t c : {std::uint8_t{1}, std::uint8_t{0}})
      if (!counter && usable(c)) counter = c;
  if (!counter) return std::nullopt;
  // The counter's set-up against the compare and branch it saves each round.
  const std::int64_t per_round = size == MiSize::Word ? 8 : 14;
  const std::int64_t init = *rounds <= 128 ? 4 : 8;
  const std::int64_t top = per_round + 8;
  if (static_cast<std::int64_t>(*rounds) * per_round <= init - top) return std::nullopt;
  return CountedLoop{compare, test_branch, back, first, *counter, *rounds};
}

// Whether the entry at `p` lies in the block of the local label `block`:
// stepping back from it, the first local label found is that one.
bool in_local_block(std::span<const MiInstr> list, std::size_t p, std::size_t from, const MachineSymbol& block) {
  if (block.kind != MachineSymbol::Kind::Local) return false;
  for (std::size_t j = p + 1; j-- > from;) {
    const MiInstr& mi = list[j];
    if (mi.label && mi.label->kind == MachineSymbol::Kind::Local) return mi.label->number == block.number;
  }
  return false;
}

// The branch hint on the head label `l` of a rotation candidate: whether
// the test's target T counts as inside the loop when the hint overrides
// what the layout says (`inside`). The hint holds only when its two labels
// are T and the label after the test, the last local label before the back
// branch is its block, nothing but the back branch (and branches of that
// block) reaches the head, and its cycles favour the other side.
std::optional<bool> hinted_inside(std::span<const MiInstr> list, std::size_t l, std::size_t test_branch,
                                  std::size_t back, const std::string& target, bool inside) {
  if (!list[l].aux) return std::nullopt;
  const machine::MiAux& hint = *list[l].aux;
  const std::string s0 = machine::fmt_symbol(hint.a), s1 = machine::fmt_symbol(hint.b);
  std::optional<bool> h;
  if (s0 == target && label_run_after(list, test_branch + 1, s1)) h = true;
  else if (s1 == target && label_run_after(list, test_branch + 1, s0)) h = false;
  if (!h || *h == inside) return std::nullopt;
  std::size_t start = l, end = list.size();
  while (start > 0 && !is_function_boundary(list[start - 1])) --start;
  for (std::size_t p = back + 1; p < list.size(); ++p)
    if (is_function_boundary(list[p])) {
      end = p;
      break;
    }
  if (!in_local_block(list, back, start, hint.c)) return std::nullopt;
  const std::string head = machine::fmt_symbol(*list[l].label);
  for (std::size_t p = start; p < end; ++p) {
    if (p == back || is_deleted_entry(list[p]) || !list[p].target || machine::fmt_symbol(*list[p].target) != head)
      continue;
    const bool own = (list[p].kind == K::Bra || list[p].kind == K::Bcc) && in_local_block(list, p, start, hint.c);
    if (!own) return std::nullopt;
  }
  const auto range = mi::hint_decision(hint.iterations, label_run_after(list, back + 1, s0),
                                   label_run_after(list, back + 1, s1), hint.flags);
  if (!range || range->second >= range->first) return std::nullopt;
  return h;
}

}  // namespace

// Whether one of the labels standing at `pos` (label-only or deleted
// entries, then the first instruction) displays as `text`.
bool label_run_after(std::span<const MiInstr> list, std::size_t pos, const std::string& text) {
  for (; pos < list.size(); ++pos) {
    const MiInstr& mi = list[pos];
    if (is_deleted_entry(mi)) continue;
    if (!mi.label) return false;
    if (machine::fmt_symbol(*mi.label) == text) return true;
    if (!is_label_only(mi)) return false;
  }
  return false;
}

std::optional<std::uint32_t> known_constant_before(std::span<const MiInstr> list, std::size_t pos, std::uint8_t n,
                                                   const LabelReferences& refs) {
  for (std::size_t j = pos; j-- > 0;) {
    const MiInstr& mi = list[j];
    if (is_deleted_entry(mi)) continue;
    if (mi.label && refs.referenced(machine::fmt_symbol(*mi.label))) return std::nullopt;
    if (is_label_only(mi)) continue;
    if (mi.kind == K::Bra || mi.kind == K::Jmp || mi.kind == K::Rts || mi.kind == K::Rtr || mi.kind == K::Rte ||
        mi.kind == K::Rtd || mi.data)
      return std::nullopt;
    if (!(register_effects(mi).written & m680x0::reg_d(n))) continue;
    const bool full = mi.kind == K::Moveq || (mi.kind == K::Move && mi.size == MiSize::Long);
    if (!full || !mi.src || mi.dst != Operand(ea::DataReg{n})) return std::nullopt;
    if (const auto* imm = std::get_if<ea::Immediate>(&*mi.src)) return imm->value;
    return std::nullopt;
  }
  return std::nullopt;
}

void rotate_loops(RuleList& list, DeletedMap& deleted, PendingList& pending, std::uint8_t opt_level,
                  bool opt_size, RegSet live_out) {
  if (opt_level == 0) return;
  const bool setups_allowed = opt_level >= 2 && !opt_size;
  std::optional<LabelReferences> refs;
  std::optional<LabelTable> labels;
  // How many branches name each label; raw lines and data referring to a
  // label make it unknown (counted high).
  std::optional<boost::unordered_flat_map<std::string, std::size_t>> branch_counts;
  std::vector<Rotation> rotations;
  std::vector<CountedLoop> counted;
  std::vector<std::uint8_t> claimed(list.size(), 0);
  std::optional<std::vector<RegSet>> live_in;
  // The positions of the bra entries to each label, in list order, and the
  // labels named other than by branches.
  std::optional<boost::unordered_flat_map<std::string, std::vector<std::size_t>>> bras_to;
  std::vector<MiInstr> naming;  // what `outside` reads
  std::optional<LabelReferences> outside;
  const std::uint16_t saved = registers_saved_at_entry(list);
  for (std::size_t l = 0; l < list.size(); ++l) {
    if (!is_label_only(list[l]) || list[l].raw || list[l].data) continue;
    const std::string head = machine::fmt_symbol(*list[l].label);
    std::vector<std::size_t> block;
    std::optional<std::size_t> compare;
    for (std::size_t p = l + 1; p < list.size() && !compare; ++p) {
      const MiInstr& mi = list[p];
      if (is_deleted_entry(mi)) continue;
      if (mi.label || mi.data || mi.raw || ends_block_search(mi.kind)) break;
      if (mi.kind == K::Cmp || mi.kind == K::Cmpa || mi.kind == K::Cmpi || mi.kind == K::Tst) {
        compare = p;
      } else if (!is_setup(mi) || block.size() == 3) {
        break;
      }
      block.push_back(p);
    }
    if (!compare || (block.size() > 1 && !setups_allowed)) continue;
    const auto tb = next_live(list, *compare + 1);
    if (!tb || list[*tb].kind != K::Bcc || list[*tb].label) continue;
    const auto bt = branch_target(list[*tb]);
    if (!bt || bt->cls < 2 || bt->cls > 15) continue;
    const auto fp = next_live(list, *tb + 1);
    if (!fp || !is_label_only(list[*fp])) continue;
    const std::string first = machine::fmt_symbol(*list[*fp].label);
    if (!bras_to) {
      bras_to.emplace();
      for (std::size_t p = 0; p < list.size(); ++p)
        if (list[p].kind == K::Bra && list[p].target) (*bras_to)[machine::fmt_symbol(*list[p].target)].push_back(p);
    }
    std::optional<std::size_t> back;
    if (const auto it = bras_to->find(head); it != bras_to->end()) {
      const auto at = std::upper_bound(it->second.begin(), it->second.end(), *fp);
      if (at != it->second.end()) back = *at;
    }
    if (!back || claimed[*back]) continue;
    if (!labels) labels = label_positions(list);
    const auto t_at = labels->find(bt->text);
    if (t_at == labels->end()) continue;
    bool inside = t_at->second > l && t_at->second <= *back;
    if (const auto hinted = hinted_inside(list, l, *tb, *back, bt->text, inside)) inside = *hinted;
    const auto cond = static_cast<CondCode>(bt->cls);
    Rotation r{*back, block, *tb, {}, false};
    for (std::size_t p : block) {
      if (p == block.front() && p != *compare && copy_made_before_back(list, *back, list[p])) continue;
      MiInstr copy = list[p];
      copy.label.reset();
      r.bottom.push_back(std::move(copy));
    }
    const MachineSymbol& t_sym = *list[*tb].target;
    const MachineSymbol& f_sym = *list[*fp].label;
    // A rotation that needs a second branch grows the code for no round
    // saved when the loop is left: not when optimising for size.
    const bool needs_second = !label_run_after(list, *back + 1, inside ? first : bt->text);
    if (needs_second && opt_size) continue;
    if (inside) {
      r.bottom.push_back(machine::mi_branch(K::Bcc, t_sym, cond));
      if (needs_second) r.bottom.push_back(machine::mi_branch(K::Bra, f_sym));
    } else {
      r.bottom.push_back(machine::mi_branch(K::Bcc, f_sym, static_cast<CondCode>(bt->cls ^ 1)));
      if (needs_second) r.bottom.push_back(machine::mi_branch(K::Bra, t_sym));
    }
    // The top test goes when the first entry is known to fall through and
    // the head is reached by nothing but the fall-in and the back branch.
    const MiInstr& cmp = list[*compare];
    if (block.size() == 1 && cmp.size && cmp.dst && std::holds_alternative<ea::DataReg>(*cmp.dst) &&
        (cmp.kind == K::Tst ? !cmp.src : cmp.kind == K::Cmpi && cmp.src &&
                                             std::holds_alternative<ea::Immediate>(*cmp.src))) {
      if (!refs) refs.emplace(list);
      if (!branch_counts) {
        branch_counts.emplace();
        for (const MiInstr& mi : list)
          if (mi.target && !is_deleted_entry(mi)) ++(*branch_counts)[machine::fmt_symbol(*mi.target)];
      }
      const auto uses = branch_counts->find(head);
      const bool only_back = uses != branch_counts->end() && uses->second == 1;
      if (!outside) {
        naming = lines_naming_labels(list);
        outside.emplace(naming);
      }
      const bool only_branches = only_back && !outside->referenced(head);
      const std::uint8_t n = std::get<ea::DataReg>(*cmp.dst).reg;
      const std::uint32_t k = cmp.kind == K::Tst ? 0 : std::get<ea::Immediate>(*cmp.src).value;
      if (only_branches && n < 8)
        if (const auto v = known_constant_before(list, l, n, *refs))
          if (const auto taken = branch_taken(cond, *v, k, *cmp.size); taken && !*taken) r.remove_top = true;
    }
    if (!inside && !needs_second && block.size() == 1 && !list[*back].label) {
      if (!refs) refs.emplace(list);
      if (!branch_counts) {
        branch_counts.emplace();
        for (const MiInstr& mi : list)
          if (mi.target && !is_deleted_entry(mi)) ++(*branch_counts)[machine::fmt_symbol(*mi.target)];
      }
      if (!live_in) live_in = mi_liveness::liveness_at_exit(list, live_out, list.liveness());
      if (!outside) {
        naming = lines_naming_labels(list);
        outside.emplace(naming);
      }
      if (auto c = counted_loop(list, l, *compare, *tb, *fp, *back, t_at->second, *labels, *refs, *branch_counts,
                                *live_in, saved, counted, *outside)) {
        claimed[*back] = 1;
        counted.push_back(*c);
        continue;
      }
    }
    claimed[*back] = 1;
    rotations.push_back(std::move(r));
  }
  for (const CountedLoop& c : counted) {
    const Operand dc = Operand(ea::DataReg{c.counter});
    const Operand first = Operand(ea::Immediate{c.rounds - 1});
    MiInstr setup = c.rounds <= 128 ? machine::mi_op(K::Moveq, std::nullopt, first, dc)
                                     : machine::mi_op(K::Move, MiSize::Word, first, dc);
    rewrite_entry(list, c.compare) = std::move(setup);
    delete_instruction(list, deleted, c.test_branch);
    MiInstr dbra = machine::mi_branch(K::Dbcc, *list[c.first].label, CondCode::F);
    dbra.dst = dc;
    rewrite_entry(list, c.back) = std::move(dbra);
  }
  for (Rotation& r : rotations) {
    const std::optional<MachineSymbol> back_label = list[r.back].label;
    rewrite_entry(list, r.back) = std::move(r.bottom.front());
    list[r.back].label = back_label;
    for (std::size_t i = 1; i < r.bottom.size(); ++i) queue_insertion(pending, r.back, std::move(r.bottom[i]));
    if (r.remove_top) {
      for (std::size_t p : r.block) delete_instruction(list, deleted, p);
      delete_instruction(list, deleted, r.test_branch);
    }
  }
}

}  // namespace cc_core::mi_peephole

namespace cc_core::mi {

// With the 68000 branch timings: bra 10, a taken bcc 10, a bcc not taken 8
// (short) or 12 (word).
std::optional<std::pair<std::uint64_t, std::uint64_t>> hint_decision(std::uint64_t n, bool b, bool c,
                                                                      std::uint8_t flags) {
  if (flags != 0 || n == 0) return std::nullopt;
  const std::uint64_t u = b ? 0 : 10, w = c ? 0 : 10, rounds = n - 1;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (rounds > (kMax - 10) / (u + 8) || rounds > (kMax - 12 - w) / 10) return std::nullopt;
  return std::pair{10 + rounds * (u + 8), 10 * rounds + 12 + w};
}

}  // namespace cc_core::mi
